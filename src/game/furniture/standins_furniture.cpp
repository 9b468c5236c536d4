// What the furniture reaches of the player, until the player is built.
#include "game/furniture/standins_furniture.h"

#include "game/furniture/furniture.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_furnStandinPlayerShots{0};
}  // namespace

void STANDIN_furnPlayerShot() {
    ++g_furnStandinPlayerShots;
}

int32_t STANDIN_furnPlayerShots() {
    return g_furnStandinPlayerShots.load();
}
