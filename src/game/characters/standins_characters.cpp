#include "game/characters/standins_characters.h"

#include "game/player/player.h"

namespace {

int32_t g_footsteps[2] = {0, 0};

// The stand-in record of an NPC or a corpse (the player is its own record).
STANDIN_PERSON* standinPersonOrCorpse(CELL_ENTITY* entity) {
    if (entity == nullptr || !(CELL_ENTITY_isPerson(entity->type) || entity->type == CELL_ENTITY_CORPSE)) {
        return nullptr;
    }
    return dynamic_cast<STANDIN_PERSON*>(entity);
}

PLAYER* standinPlayer(CELL_ENTITY* entity) {
    return entity != nullptr && entity->type == CELL_ENTITY_PLAYER ? dynamic_cast<PLAYER*>(entity) : nullptr;
}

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

STANDIN_PERSON::STANDIN_PERSON(ENTITY_MANAGER* manager, const char* name, uint32_t type)
    : CELL_ENTITY(manager, name, type, 0) {}

STANDIN_PERSON::~STANDIN_PERSON() {
    RAGDOLL_forgetEntity(this);
}

void STANDIN_PERSON::Update(float) {}

void STANDIN_PERSON::GetPosition(VEC3* out) {
    if (animation != nullptr && animation->model.instance != nullptr) {
        const MATRIX& w = *CHARMODEL_world(&animation->model);
        *out = VEC3{w.m[3][0], w.m[3][1], w.m[3][2]};
        return;
    }
    *out = position;
}

void STANDIN_PERSON::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

RAGDOLL* CHAR_ragdollOf(CELL_ENTITY* entity) {
    if (PLAYER* player = standinPlayer(entity)) return &player->ragdoll;
    STANDIN_PERSON* person = standinPersonOrCorpse(entity);
    return person != nullptr ? &person->ragdoll : nullptr;
}

CHARANIM* CHAR_animationOf(CELL_ENTITY* entity) {
    if (PLAYER* player = standinPlayer(entity)) return &player->anim;
    STANDIN_PERSON* person = standinPersonOrCorpse(entity);
    return person != nullptr ? person->animation : nullptr;
}

// The player stands on the floor at its feet.
float CHAR_floorHeightOf(CELL_ENTITY* entity) {
    if (PLAYER* player = standinPlayer(entity)) return player->ModelPosition().z;
    STANDIN_PERSON* person = standinPersonOrCorpse(entity);
    return person != nullptr ? person->floorHeight : 0.0f;
}
