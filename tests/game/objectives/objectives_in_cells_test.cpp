// Objectives and generators over real cells and portals: portal conditions,
// the cells' destruction counters, and a generator placed in the cell that
// holds its position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/cells/cells_fixture.h"
#include "game/characters/character.h"
#include "game/objectives/monster_generator.h"
#include "game/objectives/objective.h"
#include "lib/objectives_ini_writer.h"

namespace {

// Every test starts with the three-room level and an empty generator manager, because generators
// and portal or cell conditions look up the cells built here.
class ObjectivesInCells : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        buildLevel(kCellsThreeRooms);
        MONSTERGEN_createManager();
    }
    // Objectives and generators go before the cells: a placed generator is linked into its cell's
    // entity list, so the cells must still exist while the manager is destroyed.
    void TearDown() override {
        OBJECTIVE_freeAll();
        MONSTERGEN_destroyManager();
        CellsLevelFixture::TearDown();
    }

    // The objective takes its target's name, so two goals for one target share a name. Free the
    // first before making the second, or the lookup by name could return either.
    static OBJECTIVE* goal(const std::string& type, const std::string& target) {
        const std::string text = tools::writeObjectivesIni({{.name = target, .conditionLines = {{{type, target}}}}});
        OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size()));
        return OBJECTIVE_find(target.c_str());
    }
};

TEST_F(ObjectivesInCells, PortalConditionsFollowTheDoorFlags) {
    PORTAL* door = portal("door_a");
    ASSERT_NE(door, nullptr);
    struct Case {
        uint32_t flags;
        bool open;
        bool closed;
    };
    const Case kCases[] = {
        {0, false, true},
        {PORTAL_FLAG_OPEN, false, false},  // opening, not yet fully open
        {PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN, true, false},
    };
    // Only the two door bits vary between cases; the portal's other flags stay as the level set
    // them.
    const uint32_t kept = door->flags & ~(PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);
    for (const Case& c : kCases) {
        OBJECTIVE_freeAll();
        door->flags = kept | c.flags;
        EXPECT_EQ(OBJECTIVE_check(goal("portal_open", "door_a")), c.open) << c.flags;
        OBJECTIVE_freeAll();
        EXPECT_EQ(OBJECTIVE_check(goal("portal_closed", "door_a")), c.closed) << c.flags;
    }
}

TEST_F(ObjectivesInCells, ACellsDestructionCounterMustReachTheValue) {
    CELL* hall = cell("hall");
    ASSERT_NE(hall, nullptr);
    // The number in the condition type is the threshold: with destroyed_3 a counter of 2 fails and
    // 3 passes.
    OBJECTIVE* wrecked = goal("destroyed_3", "hall");
    hall->furnitureChanges = 2;
    EXPECT_FALSE(OBJECTIVE_check(wrecked));
    hall->furnitureChanges = 3;
    EXPECT_TRUE(OBJECTIVE_check(wrecked));
}

TEST_F(ObjectivesInCells, AGeneratorLivesInTheCellThatHoldsItsPosition) {
    MONSTERGEN_SECTION inside{};
    std::snprintf(inside.name, sizeof inside.name, "kitchen_spawner");
    inside.position = VEC3{10.0f, 0.0f, 0.0f};
    MONSTERGEN_SECTION outside{};
    std::snprintf(outside.name, sizeof outside.name, "lost_spawner");
    // No room of the level holds this point, so creation must still succeed but leave the
    // generator without a cell or a list.
    outside.position = VEC3{100.0f, 100.0f, 0.0f};
    MONSTERGEN* placed = MONSTERGEN_create(ENTITY_MANAGER::CreateEntity(MONSTERGEN_manager()), &inside);
    MONSTERGEN* lost = MONSTERGEN_create(ENTITY_MANAGER::CreateEntity(MONSTERGEN_manager()), &outside);
    CELL* kitchen = cell("kitchen");
    EXPECT_EQ(placed->cell, kitchen);
    // The generator heads the list, and the list is empty again after the delete, so nothing else
    // was in it.
    EXPECT_EQ(kitchen->entities.first, placed);
    EXPECT_EQ(lost->cell, nullptr);
    EXPECT_EQ(lost->cellList, nullptr);
    placed->Delete(1);  // leaves the cell's list
    EXPECT_EQ(kitchen->entities.first, nullptr);
}

}  // namespace
