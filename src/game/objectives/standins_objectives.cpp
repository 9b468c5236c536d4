/*
 * Keeps one section id in memory, which reads 0 until one is set.
 */
#include "game/objectives/standins_objectives.h"

namespace {

uint32_t g_standinSectionId = 0;

}  // namespace

uint32_t STANDIN_currentSectionId() {
    return g_standinSectionId;
}

void STANDIN_setCurrentSectionId(uint32_t id) {
    g_standinSectionId = id;
}
