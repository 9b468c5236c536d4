// The end-of-level state line of a run: a hash over the poses and player1's place.
#include "game/app/state_hash.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

#include "game/characters/character.h"
#include "game/entities/entity.h"
#include "game/entities/entity_manager.h"
#include "game/player/player.h"

namespace {

constexpr uint64_t kFnvBasis = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
const char* const kHashedManagers[] = {PLAYER_MANAGER_NAME, NPCS_MANAGER_NAME, "Furniture"};

void hashFloat(uint64_t* hash, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) *hash = (*hash ^ ((bits >> (8 * i)) & 0xFFu)) * kFnvPrime;
}

}  // namespace

uint64_t GAME_stateHash() {
    uint64_t hash = kFnvBasis;
    for (const char* name : kHashedManagers) {
        const ENTITY_MANAGER* manager = ENTITY_MANAGER::Find(name);
        if (manager == nullptr) continue;
        for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) {
            VEC3 at{};
            e->GetPosition(&at);
            hashFloat(&hash, at.x);
            hashFloat(&hash, at.y);
            hashFloat(&hash, at.z);
        }
    }
    if (const PLAYER* player = GAME_getPlayer1()) hashFloat(&hash, player->heading);
    return hash;
}

void GAME_printStateHash() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    const VEC3 at = player->ModelPosition();
    std::printf("state: hash %016" PRIx64 " player %.3f %.3f %.3f heading %.1f\n", GAME_stateHash(), at.x, at.y, at.z,
                player->heading);
    std::fflush(stdout);
}
