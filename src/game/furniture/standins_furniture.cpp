// What the furniture reaches of the effects, decal and animation modules,
// until those are built.
#include "game/furniture/standins_furniture.h"

#include "game/furniture/furniture.h"

#include <atomic>
#include <vector>

#include "base/maths/matrix.h"

namespace {
std::atomic<int32_t> g_furnStandinPlayerShots{0};
}  // namespace

void STANDIN_furnPlayerShot() {
    ++g_furnStandinPlayerShots;
}

int32_t STANDIN_furnPlayerShots() {
    return g_furnStandinPlayerShots.load();
}
