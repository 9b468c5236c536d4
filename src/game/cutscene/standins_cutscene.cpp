/*
 * Holds a game mode word and a table of NPC placements keyed by entity pointer, so that what one
 * caller stores another can read back. The getters fall back to the entity's own position and a
 * zero heading.
 */
#include "game/cutscene/standins_cutscene.h"

#include <cstring>
#include <unordered_map>

#include "game/characters/character.h"
#include "game/entities/entity_manager.h"

namespace {

uint32_t g_cutsceneGameMode = 0;

struct NpcPlace {
    VEC3 at;
    float heading;
};

std::unordered_map<const ENTITY*, NpcPlace>& npcPlaces() {
    static std::unordered_map<const ENTITY*, NpcPlace> places;
    return places;
}

}  // namespace

uint32_t STANDIN_gameModeWord() {
    return g_cutsceneGameMode;
}

void STANDIN_setGameModeWord(uint32_t word) {
    g_cutsceneGameMode = word;
}

float STANDIN_gameMinimumHealth() {
    return -1.0f;
}

void STANDIN_npcPlace(ENTITY* npc, const VEC3& at, float heading) {
    if (npc != nullptr) npcPlaces()[npc] = NpcPlace{at, heading};
}

VEC3 STANDIN_npcPosition(ENTITY* npc) {
    // A stored placement wins even if the entity has moved since; looking it up adds no entry.
    const auto found = npcPlaces().find(npc);
    if (found != npcPlaces().end()) return found->second.at;
    VEC3 at{};
    if (npc != nullptr) npc->GetPosition(&at);
    return at;
}

float STANDIN_npcHeading(ENTITY* npc) {
    const auto found = npcPlaces().find(npc);
    return found != npcPlaces().end() ? found->second.heading : 0.0f;
}

void STANDIN_cutsceneNpcReset() {
    // The keys are raw pointers: an entry left behind would be inherited by a new entity at the
    // same address.
    npcPlaces().clear();
}
