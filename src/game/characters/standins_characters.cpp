/*
 * Tallies footprints in two counters, left foot then right; other bones change neither and read
 * back as 0, and the counts run on until they are reset.
 */
#include "game/characters/standins_characters.h"

namespace {

int32_t g_footsteps[2] = {0, 0};

}  // namespace

uint32_t STANDIN_surfaceOf(CELL_ENTITY*) {
    return 0xFFFFu;
}

void STANDIN_placeFootprint(CHARANIM*, int32_t bone, const VEC3&) {
    if (bone == ANIM_LEFT_FOOT_BONE) ++g_footsteps[0];
    if (bone == ANIM_RIGHT_FOOT_BONE) ++g_footsteps[1];
}

int32_t STANDIN_footprints(int32_t bone) {
    return bone == ANIM_LEFT_FOOT_BONE ? g_footsteps[0] : bone == ANIM_RIGHT_FOOT_BONE ? g_footsteps[1] : 0;
}

void STANDIN_resetFootprints() {
    g_footsteps[0] = g_footsteps[1] = 0;
}
