// What the furniture reaches of the effects, decal and animation modules,
// until those are built.
#include "game/furniture/standins_furniture.h"

#include "game/furniture/furniture.h"

#include <atomic>
#include <vector>

#include "base/maths/matrix.h"

namespace {
std::atomic<int32_t> g_furnStandinDecalsDrawn{0};
std::atomic<int32_t> g_furnStandinDecalsLive{0};
std::atomic<int32_t> g_furnStandinPlayerShots{0};
}  // namespace

void STANDIN_furnAddDecal(FURNITURE* instance, const VEC3& point, const VEC3& normal) {
    auto* decal = new STANDIN_DECAL{point, normal, static_cast<STANDIN_DECAL*>(instance->decals)};
    instance->decals = decal;
    ++instance->decalCount;
    ++g_furnStandinDecalsLive;
}

void STANDIN_furnDrawDecals(const STANDIN_DECAL* head, int32_t count, const MATRIX&) {
    for (const STANDIN_DECAL* d = head; d != nullptr && count > 0; d = d->next, --count) ++g_furnStandinDecalsDrawn;
}

void STANDIN_furnFreeDecals(STANDIN_DECAL* head) {
    while (head != nullptr) {
        STANDIN_DECAL* next = head->next;
        delete head;
        --g_furnStandinDecalsLive;
        head = next;
    }
}

int32_t STANDIN_furnDecalsDrawn() {
    return g_furnStandinDecalsDrawn.load();
}

int32_t STANDIN_furnDecalsLive() {
    return g_furnStandinDecalsLive.load();
}

void STANDIN_furnPlayerShot() {
    ++g_furnStandinPlayerShots;
}

int32_t STANDIN_furnPlayerShots() {
    return g_furnStandinPlayerShots.load();
}
