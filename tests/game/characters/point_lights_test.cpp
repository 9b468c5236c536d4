// The level's point-light pool: made again at each level load (its lights gone), found by name,
// and gone with the level.
#include "game/characters/point_lights.h"

#include <gtest/gtest.h>

#include <new>

#include "game/cells/cell_entity.h"
#include "game/entities/entity_manager.h"

namespace {

TEST(PointLightPool, EachLoadMakesItAfreshAndTheLevelEndTakesItAway) {
    ENTITY_MANAGER* pool = LIGHTS_createPointLightPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ENTITY_MANAGER::Find(POINTLIGHT_MANAGER_NAME), pool);
    const int32_t records = ENTITY_MANAGER_liveRecords();
    new (ENTITY_MANAGER::CreateEntity(pool)) POINTLIGHT(pool, "lamp");
    EXPECT_EQ(ENTITY_MANAGER_liveRecords(), records + 1);
    // A second load: one pool, its lights gone.
    EXPECT_EQ(LIGHTS_createPointLightPool(), pool);
    EXPECT_EQ(ENTITY_MANAGER_liveRecords(), records);
    EXPECT_EQ(ENTITY_MANAGER::Find(POINTLIGHT_MANAGER_NAME), pool);
    LIGHTS_freePointLightPool();
    EXPECT_EQ(LIGHTS_getPointLightPool(), nullptr);
    EXPECT_EQ(ENTITY_MANAGER::Find(POINTLIGHT_MANAGER_NAME), nullptr);
    LIGHTS_freePointLightPool();  // twice is harmless
}

}  // namespace
