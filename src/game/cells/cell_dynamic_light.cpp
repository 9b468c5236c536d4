// The level's one dynamic light. It lights the scenes of a cell and its active
// neighbours for a short time; only the first model instance of each scene
// takes it, which is where the cell's own lighting is gathered.
#include "game/cells/cell.h"
#include "game/cells/cell_internal.h"
#include "game/cells/cell_scene.h"
#include "game/cells/portal.h"
#include "lm/instance/lm_instance.h"

namespace {

LM_LIGHT g_dynamicLight = {};
CELL* g_dynamicCell = nullptr;
float g_dynamicLifetime = 0.0f;

// An engine point light of its own, not on any resource list: the instances'
// slots hold it only while it shines.
void resetLight() {
    g_dynamicLight = {};
    LMLIGHT_initResource(&g_dynamicLight);
    g_dynamicLight.resource.type = LMLIGHT_TYPE;
    g_dynamicLight.kind = LMLIGHT_POINT;
    // No fall-off with distance: the draw lights whatever the scene's instance covers.
    g_dynamicLight.attenuation[0] = 1.0f;
}

bool activeWithScene(const CELL* cell) {
    return cell != nullptr && (cell->flags & CELL_FLAG_ACTIVE) != 0 && cell->scene != nullptr &&
           cell->scene->first != nullptr;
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
    resetLight();
    g_dynamicCell = nullptr;
    g_dynamicLifetime = 0.0f;
}

void CELL::ReleaseDynamicLight() {
    if (g_dynamicCell == nullptr) return;
    forLitCells(g_dynamicCell, [](CELL* cell) { LMINSTANCE_detachLight(cell->scene->first, &g_dynamicLight); });
    g_dynamicCell = nullptr;
}

void CELL::AddDynamicLight(VEC3 position, VEC3 colour, CELL* cell, float lifetime, float intensity) {
    ReleaseDynamicLight();
    g_dynamicCell = cell;
    g_dynamicLifetime = lifetime;
    resetLight();
    g_dynamicLight.world.m[3][0] = position.x;
    g_dynamicLight.world.m[3][1] = position.y;
    g_dynamicLight.world.m[3][2] = position.z;
    g_dynamicLight.colour[0] = colour.x;
    g_dynamicLight.colour[1] = colour.y;
    g_dynamicLight.colour[2] = colour.z;
    g_dynamicLight.parameter = intensity;
    if (cell == nullptr || !activeWithScene(cell)) return;
    forLitCells(cell, [](CELL* lit) { LMINSTANCE_attachLight(lit->scene->first, &g_dynamicLight); });
}

const LM_LIGHT* CELL::DynamicLight() {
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
