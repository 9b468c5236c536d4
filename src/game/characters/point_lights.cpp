/*
 * Keeps one static entity manager and a flag that says whether it is built; creation frees the old
 * pool first, and lookups give null while the flag is down.
 */
#include "game/characters/point_lights.h"

#include "game/cells/cell_entity.h"
#include "game/entities/entity_manager.h"

namespace {

constexpr uint32_t kPointLightsPerBlock = 50;
constexpr uint32_t kPointLightGrowth = 20;

ENTITY_MANAGER g_pointLights{};
bool g_pointLightsMade = false;

}  // namespace

ENTITY_MANAGER* LIGHTS_createPointLightPool() {
    LIGHTS_freePointLightPool();
    ENTITY_MANAGER::Create(&g_pointLights, POINTLIGHT_MANAGER_NAME, sizeof(POINTLIGHT), kPointLightGrowth,
                           kPointLightsPerBlock);
    g_pointLightsMade = true;
    return &g_pointLights;
}

void LIGHTS_freePointLightPool() {
    // Without this guard the first creation would destroy a manager that was never made.
    if (!g_pointLightsMade) return;
    ENTITY_MANAGER::Destroy(&g_pointLights);
    g_pointLightsMade = false;
}

ENTITY_MANAGER* LIGHTS_getPointLightPool() {
    return g_pointLightsMade ? &g_pointLights : nullptr;
}
