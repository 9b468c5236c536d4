// A cell's scene in the "World" context on the software device: the level builder's room loads
// hidden into a scene slot, draws only while shown, and leaves its slot when freed; a scene whose
// files are missing is named on stderr and leaves the cell a record that draws nothing.
#include "game/cells/cell_scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/cell_scene_writer.h"
#include "lib/smd_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/scene/lm_scene.h"
#include "world_view_fixture.h"

namespace {

constexpr const char* kRoom = "places\\t\\cells\\room";

class CellSceneTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        ENV_setValue("LM", "lm");
        plant("lm/default.wim",
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [](uint32_t, uint32_t, uint32_t) { return 0xFFFF00FFu; })}));
        plant("places/t/cells/floor.wim", tools::cellSceneFloorWim());
        plant("places/t/cells/wall.wim", tools::cellSceneWallWim());
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        world = CONTEXT_get(CONTEXT_WORLD);
        ASSERT_NE(world, nullptr);
    }

    void TearDown() override {
        CONTEXT_destroyAll();
        worldview::destroyWorldCamera(&view);
        LMCONTEXT_destroyAll();
        lmtest::TextureEngineTest::TearDown();
    }

    // A 10 x 10 x 4 room from (0, 0, 0), without portals.
    void plantRoom(bool database, bool octree) {
        tools::CellportCell cell;
        cell.name = "room";
        cell.centre = {5, 5, 2};
        cell.halfExtents = {5, 5, 2};
        const tools::LmdMesh mesh = tools::cellSceneMesh(cell, {}, "places/t/cells");
        if (database) plant("places/t/cells/room.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh)));
        if (octree) plant("places/t/cells/room.smd", tools::smdBytes(tools::buildSmdTree(mesh)));
    }

    // From the middle of the room at eye height, looking at the floor ahead and down.
    void addCamera() { view = worldview::addWorldCamera(D3DXVECTOR3(5, 1, 1.7f), D3DXVECTOR3(5, 5, 0)); }

    // The middle pixel of the frame the game's contexts draw.
    static uint32_t middlePixel() { return worldview::middlePixel(); }

    LM_Context* world = nullptr;
    worldview::WorldCamera view;
};

// Between the floor checker's two greys (filtering mixes them where squares meet).
bool isFloorGrey(uint32_t rgb) {
    for (int shift : {16, 8, 0}) {
        const uint32_t channel = (rgb >> shift) & 0xFFu;
        if (channel < 0x58u || channel > 0x8Au) return false;
    }
    return true;
}

TEST_F(CellSceneTest, ASceneLoadsHiddenDrawsOnlyWhileShownAndLeavesItsSlot) {
    plantRoom(true, true);
    addCamera();
    CELL_SCENE* scene = CELL_loadScene(kRoom);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->slot, nullptr);
    EXPECT_EQ(scene->slot, &LMCONTEXT_stdData(world)->scenes[0]);
    EXPECT_TRUE(LM_contextHasSceneObject(world, &scene->slot->octree->header));
    // Loaded, but hidden until shown.
    EXPECT_EQ(scene->slot->octree->header.flags & LMPROC_ENABLED, 0u);
    EXPECT_EQ(middlePixel(), 0u);

    CELL_showScene(scene, 1);
    EXPECT_EQ(scene->shown, 1);
    const uint32_t shown = middlePixel();
    EXPECT_TRUE(isFloorGrey(shown)) << std::hex << shown;
    CELL_showScene(scene, 0);
    EXPECT_EQ(scene->shown, 0);
    EXPECT_EQ(middlePixel(), 0u);

    LM_ContextObject* octree = &scene->slot->octree->header;
    CELL_freeScene(scene);
    EXPECT_FALSE(LM_contextHasSceneObject(world, octree));
    EXPECT_EQ(LMCONTEXT_stdData(world)->scenes[0].root, nullptr);
    EXPECT_EQ(middlePixel(), 0u);
}

TEST_F(CellSceneTest, AMissingSceneIsNamedAndTheCellKeepsARecordThatDrawsNothing) {
    const struct {
        const char* what;
        bool database;
        bool octree;
    } cases[] = {{"no files", false, false}, {"no octree", true, false}, {"no database", false, true}};
    for (const auto& c : cases) {
        std::filesystem::remove(folder.path() / "places/t/cells/room.lmd");
        std::filesystem::remove(folder.path() / "places/t/cells/room.smd");
        plantRoom(c.database, c.octree);
        testing::internal::CaptureStderr();
        CELL_SCENE* scene = CELL_loadScene(kRoom);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(scene, nullptr) << c.what;
        EXPECT_EQ(scene->slot, nullptr) << c.what;
        EXPECT_NE(said.find(kRoom), std::string::npos) << c.what << ": " << said;
        CELL_showScene(scene, 1);
        EXPECT_EQ(scene->shown, 1) << c.what;
        CELL_freeScene(scene);
        EXPECT_EQ(LMCONTEXT_stdData(world)->scenes[0].root, nullptr) << c.what;
    }
}

}  // namespace
