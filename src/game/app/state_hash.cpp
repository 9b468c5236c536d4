// The end-of-level state line of a run: a hash over the poses and player1's place.
#include "game/app/state_hash.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/entities/entity.h"
#include "game/entities/entity_manager.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"

namespace {

// Folds a level's end state into one 64-bit number and prints it beside a few readable figures.
// The hash helpers build on one another, from point to float to word to byte, and all update one
// running value, so order counts: the same entities visited in another sequence give another
// number. Printing walks the managers again for the counts, and nothing is kept between calls.
constexpr uint64_t kFnvBasis = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Shifts the low byte out first, so the host's byte order does not matter: 0x01020304 goes in as
// 04, 03, 02, 01.
void hashWord(uint64_t* hash, uint32_t word) {
    for (int i = 0; i < 4; ++i) *hash = (*hash ^ ((word >> (8 * i)) & 0xFFu)) * kFnvPrime;
}

// Hashes the exact bits with no rounding, so the smallest drift changes the result, and 0.0 and
// -0.0 count as different.
void hashFloat(uint64_t* hash, float value) {
    hashWord(hash, std::bit_cast<uint32_t>(value));
}

void hashPoint(uint64_t* hash, const VEC3& at) {
    hashFloat(hash, at.x);
    hashFloat(hash, at.y);
    hashFloat(hash, at.z);
}

// Calls visit for every entity of the named manager, in the manager's order.
template <typename Visit>
void forEachOf(const char* name, Visit visit) {
    const ENTITY_MANAGER* manager = ENTITY_MANAGER::Find(name);
    // A manager that does not exist adds nothing to the hash or the counts.
    if (manager == nullptr) return;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) visit(e);
}

}  // namespace

uint64_t GAME_stateHash() {
    uint64_t hash = kFnvBasis;
    forEachOf(PLAYER_MANAGER_NAME, [&](ENTITY* e) {
        VEC3 at{};
        e->GetPosition(&at);
        hashPoint(&hash, at);
        if (const auto* player = dynamic_cast<const PLAYER*>(e)) hashFloat(&hash, player->health);
    });
    forEachOf(NPCS_MANAGER_NAME, [&](ENTITY* e) {
        VEC3 at{};
        e->GetPosition(&at);
        hashPoint(&hash, at);
        // An entity here that is not a character still adds its position.
        if (const auto* character = dynamic_cast<const CHARACTER*>(e)) {
            hashFloat(&hash, CHAR_heading(character));
            hashFloat(&hash, character->health);
            hashWord(&hash, character->Dead() ? 1u : 0u);
        }
    });
    // A corpse's two points (where it lies and the far end of its body) give its pose.
    forEachOf(CORPSES_MANAGER_NAME, [&](ENTITY* e) {
        VEC3 at{};
        e->GetPosition(&at);
        hashPoint(&hash, at);
        e->GetSecondPosition(&at);
        hashPoint(&hash, at);
    });
    forEachOf("Furniture", [&](ENTITY* e) {
        VEC3 at{};
        e->GetPosition(&at);
        hashPoint(&hash, at);
        const auto* furniture = dynamic_cast<const FURNITURE*>(e);
        // Without a render matrix only the position goes in; with one, its first three rows follow
        // and the fourth is left out.
        if (const MATRIX* m = furniture != nullptr ? FURNITURE_renderMatrix(furniture) : nullptr) {
            for (int row = 0; row < 3; ++row) hashPoint(&hash, VEC3{m->m[row][0], m->m[row][1], m->m[row][2]});
        }
    });
    if (const PLAYER* player = GAME_getPlayer1()) hashFloat(&hash, player->heading);
    return hash;
}

// The dead are counted among the npcs too: five characters with two dead give npcs 5, dead 2.
GAME_STATE_COUNTS GAME_stateCounts() {
    GAME_STATE_COUNTS counts{};
    forEachOf(NPCS_MANAGER_NAME, [&](ENTITY* e) {
        const auto* character = dynamic_cast<const CHARACTER*>(e);
        if (character == nullptr) return;
        ++counts.npcs;
        if (character->Dead()) ++counts.dead;
    });
    forEachOf(CORPSES_MANAGER_NAME, [&](ENTITY*) { ++counts.corpses; });
    return counts;
}

void GAME_printStateHash() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    const VEC3 at = player->ModelPosition();
    const GAME_STATE_COUNTS counts = GAME_stateCounts();
    std::printf("state: hash %016" PRIx64 " player %.3f %.3f %.3f heading %.1f npcs %d dead %d corpses %d\n",
                GAME_stateHash(), at.x, at.y, at.z, player->heading, counts.npcs, counts.dead, counts.corpses);
    std::fflush(stdout);
}
