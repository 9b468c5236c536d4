/*
 * Keeps one listener position and cell in file variables, handing them out as last set, or as zero
 * and null after a reset.
 */
#include "game/audio/standins_sound_entity.h"

namespace {

VEC3 g_standinListener = {};
CELL* g_standinListenerCell = nullptr;

}  // namespace

void SOUNDSTANDIN_listener(VEC3* position, CELL** cell) {
    *position = g_standinListener;
    *cell = g_standinListenerCell;
}

void SOUNDSTANDIN_setListener(const VEC3& position, CELL* cell) {
    g_standinListener = position;
    g_standinListenerCell = cell;
}

void SOUNDSTANDIN_reset() {
    g_standinListener = VEC3{};
    g_standinListenerCell = nullptr;
}
