// The level's sky slots: model names to slots (shared, the last free one first, none past eight),
// the "skybox" section's default sky (selected at once in a level without sections) and its
// "enable" key marking the cells.
#include "game/cells/skybox.h"

#include "../entities/section_line.h"
#include "cells_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// A line of the "skybox" section.
void skyLine(std::vector<std::string> words) {
    sectionLine(SKYBOX_sectionHandler, 0, std::move(words));
}

int slotIndex(uint32_t id) {
    for (int i = 0; i < SKYBOX_SLOTS; ++i) {
        if (SKYBOX_slotOfNumber(i + 1)->nameId == id) return i;
    }
    return -1;
}

class SkyboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        SECTION::LoadAllFrom("no sections.ini");
        SKYBOX_register(nullptr);
    }
    void TearDown() override {
        SKYBOX_unloadAll();
        SKYBOX_register(nullptr);
    }
};

TEST_F(SkyboxTest, ModelsTakeTheLastFreeSlotAndShareIt) {
    const uint32_t sky = SKYBOX_addModel("skies\\dusk");
    ASSERT_NE(sky, 0u);
    EXPECT_EQ(slotIndex(sky), 7);
    EXPECT_EQ(SKYBOX_addModel("skies\\dusk"), sky);  // a second section naming it
    EXPECT_EQ(SKYBOX_addModel("SKIES\\DUSK"), sky);
    EXPECT_EQ(slotIndex(SKYBOX_addModel("skies\\dawn")), 6);
    EXPECT_EQ(SKYBOX_addModel(""), 0u);  // no default yet
    EXPECT_EQ(SKYBOX_addModel(nullptr), 0u);

    // With the first three slots taken, a new model still goes to the top.
    SKYBOX_register(nullptr);
    for (int i = 1; i <= 3; ++i) SKYBOX_slotOfNumber(i)->nameId = 100u + static_cast<uint32_t>(i);
    EXPECT_EQ(slotIndex(SKYBOX_addModel("skies\\noon")), 7);

    // Past eight different models the rest get no sky.
    SKYBOX_register(nullptr);
    for (int i = 0; i < SKYBOX_SLOTS; ++i) EXPECT_NE(SKYBOX_addModel(("skies\\s" + std::to_string(i)).c_str()), 0u);
    EXPECT_EQ(SKYBOX_addModel("skies\\ninth"), 0u);
    EXPECT_EQ(slotIndex(SKYBOX_addModel("skies\\s0")), 7);
}

TEST_F(SkyboxTest, TheDefaultSkyIsSelectedAtOnceInALevelWithoutSections) {
    skyLine({"Model", "skies\\dusk"});
    const uint32_t sky = SKYBOX_getDefault();
    ASSERT_NE(sky, 0u);
    EXPECT_EQ(SKYBOX_addModel(""), sky);  // sections without a sky of their own take it
    SKYBOX_SLOT* slot = SKYBOX_findSlot(sky);
    ASSERT_NE(slot, nullptr);
    // The loader's work is handed over: the sky becomes current at the main thread's commit.
    EXPECT_EQ(SKYBOX_getCurrent(), nullptr);
    SKYBOX_commit();
    EXPECT_EQ(SKYBOX_getCurrent(), slot);
    EXPECT_EQ(SKYBOX_findSlot(sky), nullptr);  // current: nothing to request
    EXPECT_EQ(SKYBOX_getCurrentIfOther(sky), nullptr);
    EXPECT_EQ(SKYBOX_getCurrentIfOther(12345u), slot);
    // No engine here: the model did not load, so nothing is drawn and nothing is unloaded.
    EXPECT_EQ(SKYBOX_isLoaded(slot), 0);
    EXPECT_EQ(SKYBOX_setCurrent(slot), 0);
    EXPECT_EQ(SKYBOX_getCurrent(), nullptr);
}

class SkyboxCellsTest : public CellsLevelFixture {};

TEST_F(SkyboxCellsTest, EnableFalseMarksEveryCellWithoutItsOwnSetting) {
    buildLevel(kCellsThreeRooms);
    cell("hall")->flags |= CELL_FLAG_SKYBOX_SET;
    skyLine({"enable", "yes"});
    for (int32_t i = 0; i < CELL::Count(); ++i) EXPECT_EQ(CELL::At(i)->flags & CELL_FLAG_NO_SKY, 0u);
    skyLine({"ENABLE", "false"});
    EXPECT_EQ(cell("hall")->flags & CELL_FLAG_NO_SKY, 0u);
    EXPECT_NE(cell("kitchen")->flags & CELL_FLAG_NO_SKY, 0u);
    EXPECT_NE(cell("yard")->flags & CELL_FLAG_NO_SKY, 0u);
}

}  // namespace
