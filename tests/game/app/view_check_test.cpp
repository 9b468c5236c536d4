// The view check's question of what body the eye stands in: a portal's door leaf is in no cell's
// entity list, and is found there too.
#include "game/app/view_check.h"

#include <gtest/gtest.h>

#include <string>

#include "../simulation/sim_fixture.h"

namespace {

using ViewCheckBodies = SimLevelFixture;

TEST_F(ViewCheckBodies, AnEyeInAPortalsDoorLeafNamesTheDoor) {
    FURNITURE* leaf = door();
    ASSERT_NE(leaf, nullptr);
    const std::string name = leaf->name[0] != '\0' ? leaf->name : "unnamed";
    struct Case {
        VEC3 eye;
        std::string inside;
    };
    // The leaf stands 0.2 thick across the doorway at x 5, from the floor up.
    const Case cases[] = {
        {VEC3{5.0f, 0.0f, 1.5f}, name},
        {VEC3{5.05f, 0.5f, 0.5f}, name},
        {VEC3{4.5f, 0.0f, 1.5f}, "-"},
        {VEC3{0.0f, 0.0f, 1.5f}, "-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VIEWCHECK_bodyHolding(c.eye), c.inside) << c.eye.x << " " << c.eye.y << " " << c.eye.z;
    }
}

}  // namespace
