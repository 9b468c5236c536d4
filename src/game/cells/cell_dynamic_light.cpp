// The level's one dynamic light. It lights the scenes of a cell and its active
// neighbours for a short time; only the first model instance of each scene
// takes it, which is where the cell's own lighting is gathered.
#include "game/cells/cell.h"
#include "game/cells/cell_internal.h"
#include "game/cells/cell_scene.h"
#include "game/cells/portal.h"
#include "game/cells/standins_cells.h"

namespace {

CELL_LIGHT g_dynamicLight = {};
CELL* g_dynamicCell = nullptr;
float g_dynamicLifetime = 0.0f;

constexpr uint32_t kDynamicLightKind = 2;

bool activeWithScene(const CELL* cell) {
    return cell != nullptr && (cell->flags & CELL_FLAG_ACTIVE) != 0 && cell->scene != nullptr;
}

void giveLight(CELL* cell) {
    CELL_SCENE_INSTANCE& instance = cell->scene->first;
    int free = -1;
    for (int i = 0; i < 4; ++i) {
        if (instance.lights[i] == &g_dynamicLight) return;
        if (instance.lights[i] == nullptr) free = i;
    }
    if (free < 0) return;
    instance.lights[free] = &g_dynamicLight;
    ++instance.lightCount;
    instance.flags |= CELL_INSTANCE_LIGHTS_CHANGED;
}

// The cell and every active neighbour with a scene.
template <typename Action>
void forLitCells(CELL* cell, Action action) {
    if (activeWithScene(cell)) action(cell);
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        CELL* other = CELL_otherCell(CELL_portal(cell, i), cell);
        if (activeWithScene(other)) action(other);
    }
}

}  // namespace

void CELLS_INTERNAL_resetDynamicLight() {
    g_dynamicLight = {};
    g_dynamicLight.kind = kDynamicLightKind;
    g_dynamicCell = nullptr;
    g_dynamicLifetime = 0.0f;
}

void CELL::ReleaseDynamicLight() {
    if (g_dynamicCell == nullptr) return;
    forLitCells(g_dynamicCell, [](CELL* cell) { STANDIN_detachLight(&cell->scene->first, &g_dynamicLight); });
    g_dynamicCell = nullptr;
}

void CELL::AddDynamicLight(VEC3 position, VEC3 colour, CELL* cell, float lifetime, float intensity) {
    ReleaseDynamicLight();
    g_dynamicCell = cell;
    g_dynamicLifetime = lifetime;
    g_dynamicLight = {};
    g_dynamicLight.kind = kDynamicLightKind;
    g_dynamicLight.position = position;
    g_dynamicLight.colour = colour;
    g_dynamicLight.parameters[0] = intensity;
    g_dynamicLight.active = 1;
    if (cell == nullptr || !activeWithScene(cell)) return;
    forLitCells(cell, giveLight);
}

const CELL_LIGHT* CELL::DynamicLight() {
    return &g_dynamicLight;
}

CELL* CELL::DynamicLightCell() {
    return g_dynamicCell;
}

void CELLS_INTERNAL_ageDynamicLight(float dt) {
    if (g_dynamicCell == nullptr) return;
    g_dynamicLifetime -= dt;
    if (g_dynamicLifetime <= 0.0f) CELL::ReleaseDynamicLight();
}
