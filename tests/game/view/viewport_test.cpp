// Named views: the list and its lookup, rectangles, game cameras attached to views, activation
// in the current render context, and "player1".
#include "game/view/viewport.h"

#include <gtest/gtest.h>

#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_render_list.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_engine_fixture.h"

namespace {

// Exercises named views against a live engine and render contexts, checking both the view records
// and the engine objects behind them. Views are created or looked up by name, and what is set on a
// view is then read back from its engine camera, engine viewport or the camera list of a context.
// The fixture makes the world context current before each test, because activation acts on
// whichever context is current. Views and contexts are shared state, so both are destroyed after
// each test.
class Views : public lmtest::EngineTest {
protected:
    void SetUp() override {
        lmtest::EngineTest::SetUp();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(LMLIB_open(), 1);
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        LMCONTEXT_setCurrent(CONTEXT_get(CONTEXT_WORLD));
    }
    void TearDown() override {
        // Views go before the contexts, since destroying an active view takes its camera out of a
        // context's list.
        VIEWPORT::DestroyAll();
        CONTEXT_destroyAll();
        for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) CONTEXT_setCallbackSet(slot, nullptr);
        LMCONTEXT_destroyAll();
        lmtest::EngineTest::TearDown();
    }
};

TEST_F(Views, TheNewestViewOfANameIsFoundAndEachOwnsAnEngineCameraOnItsViewport) {
    VIEWPORT* first = VIEWPORT::Create("Scope", 0, 0, 1, 1, LM_VIEWPORT_NORMAL);
    VIEWPORT* other = VIEWPORT::Create("map", 0.5f, 0.5f, 0.25f, 0.25f, LM_VIEWPORT_CLIPPED);
    // Differs from the first name only in case, so the lookups below show that case is ignored and
    // the newest match wins.
    VIEWPORT* second = VIEWPORT::Create("scope", 0, 0, 0.5f, 0.5f, LM_VIEWPORT_NORMAL);
    EXPECT_EQ(VIEWPORT::Find("SCOPE"), second);
    EXPECT_EQ(VIEWPORT::Find("map"), other);
    EXPECT_EQ(VIEWPORT::Find("nowhere"), nullptr);
    EXPECT_EQ(second->active, 0);
    ASSERT_NE(other->engineCamera, nullptr);
    EXPECT_EQ(other->engineCamera->viewport, other->engineViewport);
    EXPECT_TRUE(LMVIEWPORT_holdsCamera(other->engineViewport, other->engineCamera));
    EXPECT_EQ(other->engineViewport->type, LM_VIEWPORT_CLIPPED);
    EXPECT_EQ(other->engineViewport->left, 0.5f);
    // 65 degrees in radians, the field of view before any game camera is attached: 65 * pi / 180 =
    // 1.134464.
    EXPECT_NEAR(other->engineCamera->fieldOfView, 1.1344640f, 1e-6f);

    // Destroyed, the newer one gives the name back to the older.
    VIEWPORT::Destroy(second);
    EXPECT_EQ(VIEWPORT::Find("scope"), first);
}

TEST_F(Views, RectanglesReachTheEngineViewportAndOnlyTheVirtualScreenIsFullScreen) {
    VIEWPORT* view = VIEWPORT::Create("hud3d", 0, 0, 0.5f, 0.5f, LM_VIEWPORT_NORMAL);
    const struct {
        float rect[4];
        // Only an exact 0, 0, 640, 480 counts: a unit rectangle, a left edge of 1 or a height of
        // 479 each give 0.
        int fullScreen;
    } cases[] = {{{0, 0, 640, 480}, 1}, {{0, 0, 1, 1}, 0}, {{1, 0, 640, 480}, 0}, {{0, 0, 640, 479}, 0}};
    for (const auto& c : cases) {
        // Cleared on every pass, so the check below proves that this SetRect marked the camera
        // dirty and not an earlier one.
        view->engineCamera->flags &= ~LM_CAMERA_DIRTY;
        VIEWPORT::SetRect(view, c.rect);
        EXPECT_EQ(view->fullScreen, c.fullScreen) << c.rect[2] << " x " << c.rect[3];
        EXPECT_EQ(view->engineViewport->width, c.rect[2]);
        EXPECT_NE(view->engineCamera->flags & LM_CAMERA_DIRTY, 0u);
    }
}

TEST_F(Views, ASecondCameraTakesTheViewFromTheFirst) {
    VIEWPORT* view = VIEWPORT::Create("cutscene", 0, 0, 1, 1, LM_VIEWPORT_NORMAL);
    *VIEWPORT::CameraSettings() = {90.0f, 0.25f, 200.0f};
    VIEWCAMERA first{};
    VIEWCAMERA second{};
    VIEWPORT::AttachCamera(view, &first);
    EXPECT_EQ(first.view, view);
    EXPECT_EQ(first.flags & VIEWCAMERA_ATTACHED, VIEWCAMERA_ATTACHED);
    // The settings hold degrees and the engine camera radians: 90 becomes pi / 2.
    EXPECT_NEAR(view->engineCamera->fieldOfView, 1.5707963f, 1e-6f);
    EXPECT_EQ(view->engineCamera->nearDistance, 0.25f);
    EXPECT_EQ(view->engineCamera->farDistance, 200.0f);
    VIEWPORT::AttachCamera(view, &second);
    EXPECT_EQ(first.flags & VIEWCAMERA_ATTACHED, 0u);
    EXPECT_EQ(second.flags & VIEWCAMERA_ATTACHED, VIEWCAMERA_ATTACHED);
    EXPECT_EQ(view->camera, &second);
    // Attaching null only detaches, which clears the flag on the camera that held the view.
    VIEWPORT::AttachCamera(view, nullptr);
    EXPECT_EQ(second.flags & VIEWCAMERA_ATTACHED, 0u);

    // With an override view, camera operations act on the other view's engine camera.
    VIEWPORT* other = VIEWPORT::Create("other", 0, 0, 1, 1, LM_VIEWPORT_NORMAL);
    view->overrideView = other;
    VIEWPORT::SetCameraFlags(view, VIEWPORT_CAMERA_FLAG_1);
    EXPECT_EQ(other->engineCamera->flags & VIEWPORT_CAMERA_FLAG_1, VIEWPORT_CAMERA_FLAG_1);
    EXPECT_EQ(view->engineCamera->flags & VIEWPORT_CAMERA_FLAG_1, 0u);
}

TEST_F(Views, Player1IsMadeActiveInTheCurrentContextOnceAndLeavesItWhenDestroyed) {
    VIEWPORT::Init();
    VIEWPORT* player1 = VIEWPORT::Find("player1");
    ASSERT_EQ(player1, VIEWPORT::Player1());
    EXPECT_EQ(player1->active, 1);
    EXPECT_EQ(player1->rect[2], 1.0f);
    EXPECT_EQ(player1->rect[3], 1.0f);
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    EXPECT_TRUE(LM_contextHasCamera(world, player1->engineCamera));
    // Activating an active view changes nothing; deactivated, the camera leaves the list.
    VIEWPORT::Activate(player1);
    // One Deactivate must undo both activations: had the second added a duplicate entry, the
    // camera would still be found in the list.
    VIEWPORT::Deactivate(player1);
    EXPECT_EQ(player1->active, 0);
    EXPECT_FALSE(LM_contextHasCamera(world, player1->engineCamera));
    // Made active while another context is current, it joins that one.
    LMCONTEXT_setCurrent(CONTEXT_get(CONTEXT_UI_HUD));
    VIEWPORT::Activate(player1);
    EXPECT_TRUE(LM_contextHasCamera(CONTEXT_get(CONTEXT_UI_HUD), player1->engineCamera));
    EXPECT_FALSE(LM_contextHasCamera(world, player1->engineCamera));
    // The view stays in the HUD context while the world is current again, so DestroyAll below has
    // to remove its camera from the context it joined, not from the current one.
    LMCONTEXT_setCurrent(world);

    // The test owns this camera and it outlives the view, so destruction must clear its view
    // pointer and attached flag.
    VIEWCAMERA camera{};
    VIEWPORT::AttachCamera(player1, &camera);
    // Saved now because the view can't be read after DestroyAll; afterwards the pointer serves
    // only for the list lookup.
    LM_Camera* engineCamera = player1->engineCamera;
    VIEWPORT::DestroyAll();
    EXPECT_EQ(VIEWPORT::Player1(), nullptr);
    EXPECT_EQ(VIEWPORT::Find("player1"), nullptr);
    EXPECT_EQ(camera.view, nullptr);
    EXPECT_EQ(camera.flags & VIEWCAMERA_ATTACHED, 0u);
    EXPECT_FALSE(LM_contextHasCamera(CONTEXT_get(CONTEXT_UI_HUD), engineCamera));

    // A second start-up makes an active "player1" again.
    VIEWPORT::Init();
    EXPECT_EQ(VIEWPORT::Player1()->active, 1);
}

}  // namespace
