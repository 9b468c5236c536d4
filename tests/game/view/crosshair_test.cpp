// The crosshair's quads by render state, its textures and smoothing, and the mouse cursor's
// quad: what each draws is read back from the immediate-mode batches of the frame.
#include "game/view/crosshair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/input/keys.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/text/lm_text_window.h"

namespace {

// One drawn quad: its texture, its corners' device positions and its first vertex's colour.
struct CrosshairQuad {
    LM_Texture* texture;
    float x[4], y[4];
    uint32_t colour;
    float left() const { return x[0]; }
    float right() const { return x[1]; }
    float top() const { return y[0]; }
    float bottom() const { return y[2]; }
};

class Crosshair : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        ASSERT_EQ(ENV_setValue("LM", "engine"), ENV_DONE);
        plantSolid("engine/default.wim", 0xFFFFFFFFu);
        for (const char* name : {"HUD_tga1", "HUD_tgxx", "HUD_tgyy", "HUD_tg00"}) {
            plantSolid(std::string("ui/textures/") + name + ".wim", 0xFF808080u);
        }
        LM_immInit(64, 983040, 0, 0, 0, 0, 16);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        CONTEXT_select(CONTEXT_WORLD);
        VIEWPORT::Init();
        CROSSHAIR::LoadTextures();
        CROSSHAIR::ResetPulse();
        target = TARGET{};
        target.opacity = 1.0f;
        target.visible = 1;
        target.baseSize = 24.0f;
        target.spread = 24.0f;
    }
    void TearDown() override {
        CROSSHAIR::Shutdown();
        VIEWPORT::DestroyAll();
        CONTROLS::Reset();
        CONTEXT_destroyAll();
        for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) CONTEXT_setCallbackSet(slot, nullptr);
        LMCONTEXT_destroyAll();
        LM_immShutdown();
        LM_setImmEnabled(0);
        lmtest::TextureEngineTest::TearDown();
    }

    // The quads drawn since the last flip, in order.
    static std::vector<CrosshairQuad> quads() {
        std::vector<CrosshairQuad> out;
        LM_ImmSet* set = LM_immGetSet(0);
        const uint32_t index = LM_immGetBufferIndex();
        IDirect3DVertexBuffer9* buffer = set->temporary[index];
        void* data = nullptr;
        if (buffer == nullptr || buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return out;
        for (LM_ImmBatch* b = set->temporaryFirst[index]; b != nullptr; b = b->next) {
            CrosshairQuad q{};
            q.texture = b->state.stages[0].texture;
            for (uint32_t i = 0; i < 4 && i < b->vertexCount; ++i) {
                const auto* vertex = static_cast<const uint8_t*>(data) + b->offset + size_t{i} * b->stride;
                std::memcpy(&q.x[i], vertex, sizeof(float));
                std::memcpy(&q.y[i], vertex + 4, sizeof(float));
                if (i == 0) std::memcpy(&q.colour, vertex + 12, sizeof(uint32_t));
            }
            out.push_back(q);
        }
        buffer->Unlock();
        return out;
    }

    TARGET target{};
};

TEST_F(Crosshair, EachRenderStateDrawsItsQuadsAndTheKickSpreadsTheTwoParts) {
    ASSERT_NE(CROSSHAIR::DefaultTexture(), nullptr);
    LM_Texture* crosshair = CROSSHAIR::DefaultTexture();
    struct Case {
        int state;
        bool second;
        float kick;
        size_t quads;
        bool ring;
    };
    const Case cases[] = {
        {CROSSHAIR_READY, false, 0.0f, 1, false},         {1, false, 0.0f, 1, false},
        {CROSSHAIR_RELOADING, false, 0.0f, 2, true},      {CROSSHAIR_COVER, true, 0.5f, 2, false},
        {CROSSHAIR_COVER_RELOADING, true, 1.0f, 3, true}, {CROSSHAIR_HIDDEN, true, 1.0f, 0, false},
    };
    for (const Case& c : cases) {
        LM_immFlip();
        target.texture = nullptr;  // the HUD crosshair
        target.secondTexture = c.second ? CROSSHAIR::SpreadTextureY() : nullptr;
        CROSSHAIR::Render(&target, c.state, 0.0f, c.kick);
        const std::vector<CrosshairQuad> drawn = quads();
        ASSERT_EQ(drawn.size(), c.quads) << "state " << c.state;
        if (c.quads == 0) continue;
        const float size = 24.0f + 24.0f * c.kick;
        // At the centre of the full view: the first part spreads sideways, the second upwards.
        EXPECT_EQ(drawn[0].texture, crosshair);
        EXPECT_FLOAT_EQ(drawn[0].right(), size / 320.0f) << "state " << c.state;
        EXPECT_FLOAT_EQ(drawn[0].left(), -size / 320.0f);
        EXPECT_FLOAT_EQ(drawn[0].top(), 24.0f / 240.0f);
        EXPECT_FLOAT_EQ(drawn[0].bottom(), -24.0f / 240.0f);
        if (c.second) {
            EXPECT_EQ(drawn[1].texture, CROSSHAIR::SpreadTextureY());
            EXPECT_FLOAT_EQ(drawn[1].right(), 24.0f / 320.0f);
            EXPECT_FLOAT_EQ(drawn[1].top(), size / 240.0f);
        }
        if (c.ring) {
            const CrosshairQuad& ring = drawn.back();
            EXPECT_EQ(ring.texture, crosshair);
            EXPECT_FLOAT_EQ(ring.right(), 0.05f);
            EXPECT_FLOAT_EQ(ring.top(), 0.0666667f);
            EXPECT_EQ(ring.colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(Crosshair, TheColourPulsesRedWhileReloadingAndTheCentreFollowsTheRecord) {
    target.x = 0.25f;
    target.y = -0.5f;
    target.opacity = 0.5f;
    // A pulse step of 0.08 puts the phase at the middle of its period: p = 0.
    CROSSHAIR::Render(&target, CROSSHAIR_READY, 0.08f, 0.0f);
    std::vector<CrosshairQuad> drawn = quads();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].colour & 0x00FFFFFFu, 0x00FFFFFFu);          // white
    EXPECT_NEAR(static_cast<int>(drawn[0].colour >> 24), 0x80, 1);  // at half opacity
    EXPECT_FLOAT_EQ((drawn[0].left() + drawn[0].right()) * 0.5f, 0.25f);
    EXPECT_FLOAT_EQ((drawn[0].top() + drawn[0].bottom()) * 0.5f, -0.5f);
    // Another 0.08 wraps the phase to 0: p = 1, reloading red with green and blue 0.12.
    LM_immFlip();
    CROSSHAIR::Render(&target, CROSSHAIR_RELOADING, 0.08f, 0.0f);
    drawn = quads();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].colour & 0x00FF0000u, 0x00FF0000u);
    EXPECT_LE(drawn[0].colour & 0xFFu, 0x1Fu);
    // Hidden, nothing is drawn in any state.
    LM_immFlip();
    target.visible = 0;
    CROSSHAIR::Render(&target, CROSSHAIR_RELOADING, 0.0f, 0.0f);
    EXPECT_TRUE(quads().empty());
}

TEST_F(Crosshair, AnUnknownRenderStateEndsTheProgram) {
    EXPECT_DEATH(CROSSHAIR::Render(&target, 6, 0.0f, 0.0f), "Unknown crosshair render state");
}

TEST_F(Crosshair, AWeaponTypeSetsTheCrosshairAndSmoothingFollowsTheTarget) {
    CROSSHAIR_SETTINGS type{nullptr, CROSSHAIR::SpreadTextureY(), CROSSHAIR::SpreadTextureX(), 16.0f, 8.0f};
    CROSSHAIR::SetFromWeaponType(&target, &type);
    EXPECT_EQ(target.texture, CROSSHAIR::DefaultTexture());
    EXPECT_EQ(target.secondTexture, CROSSHAIR::SpreadTextureY());
    EXPECT_EQ(target.thirdTexture, CROSSHAIR::SpreadTextureX());
    EXPECT_EQ(target.baseSize, 16.0f);
    EXPECT_EQ(target.spread, 8.0f);

    // From 0 towards 1 with a still target: x - 6 (x - t) dt, then the target's motion adds.
    target.targetX = 1.0f;
    target.previousX = 1.0f;
    CROSSHAIR::Smooth(&target, 0.1f);
    EXPECT_FLOAT_EQ(target.x, 0.6f);
    EXPECT_EQ(target.y, 0.0f);  // already there
    target.x = 0.0f;
    target.previousX = 0.5f;
    CROSSHAIR::Smooth(&target, 0.1f);
    EXPECT_FLOAT_EQ(target.x, 0.0f - (6.0f * -1.0f - 0.5f * 0.1f * 4.0f) * 0.1f);
}

TEST_F(Crosshair, TheTuningOverlayTurnsOnItsKeyAndKeepsEachValueInItsRange) {
    INPUT_reset();
    const auto tap = [this](int key, bool shift = false) {
        INPUT_state().down[KEY_LEFT_SHIFT] = shift ? 1 : 0;
        INPUT_state().newPress[key] = 1;
        CROSSHAIR::DrawDebug(&target);
        INPUT_state().newPress[key] = 0;
        INPUT_state().down[KEY_LEFT_SHIFT] = 0;
    };
    tap(KEY_F1 + 8, true);
    EXPECT_EQ(target.debug, 0u) << "not with the modifier";
    tap(KEY_PAGE_UP);
    EXPECT_EQ(target.accelerationGain, 0.0f) << "keys do nothing while the overlay is off";
    tap(KEY_F1 + 8);
    ASSERT_EQ(target.debug, 1u);
    // Its text window, made on the first draw: from (-0.9, 0.8), 1.8 across and down, with
    // characters of 0.05 x 0.08 and tabs of four spaces.
    const LM_TextWindow* window = LMTEXTWIN_getList();
    ASSERT_NE(window, nullptr);
    const float placed[6] = {window->left,   window->top,       window->width,
                             window->height, window->charWidth, window->charHeight};
    const float expected[6] = {-0.9f, 0.8f, 1.8f, 1.8f, 0.05f, 0.08f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(placed[i], expected[i]) << i;
    EXPECT_EQ(window->tabSize, 4u);
    // The first value, the acceleration gain, never goes below 0.
    tap(KEY_PAGE_UP);
    EXPECT_FLOAT_EQ(target.accelerationGain, 0.1f);
    tap(KEY_PAGE_DOWN);
    tap(KEY_PAGE_DOWN);
    EXPECT_EQ(target.accelerationGain, 0.0f);
    // Past the four acceleration values and the graph scale: slope 0, up to 10.
    for (int i = 0; i < 5; ++i) tap(KEY_F1 + 9);
    target.slopes[0] = 9.995f;
    tap(KEY_PAGE_UP);
    EXPECT_FLOAT_EQ(target.slopes[0], 10.0f);
    // Breakpoint 1 stays between breakpoints 0 and 2.
    for (int i = 0; i < 5; ++i) tap(KEY_F1 + 9);
    target.breakpoints[0] = 0.0f;
    target.breakpoints[1] = 0.2f;
    target.breakpoints[2] = 0.201f;
    tap(KEY_PAGE_UP);
    EXPECT_FLOAT_EQ(target.breakpoints[1], 0.201f);
    tap(KEY_F1 + 8);
    EXPECT_EQ(target.debug, 0u);
    INPUT_reset();
}

TEST_F(Crosshair, AnAimRayThatHitsNothingEndsAThousandViewDepthsOut) {
    // The "player1" camera at (1, 2, 3) looking along +y (row 2), no level loaded.
    LM_Camera* camera = VIEWPORT::EngineCamera(VIEWPORT::Player1());
    ASSERT_NE(camera, nullptr);
    D3DXMatrixIdentity(&camera->world);
    camera->world._21 = 0.0f;
    camera->world._22 = 0.0f;
    camera->world._23 = 1.0f;
    camera->world._31 = 0.0f;
    camera->world._32 = 1.0f;
    camera->world._33 = 0.0f;
    camera->world._41 = 1.0f;
    camera->world._42 = 2.0f;
    camera->world._43 = 3.0f;
    VEC3 point{};
    EXPECT_EQ(TARGET::GetAimPoint(0.0f, 0.0f, &point), 1);
    // The screen's centre is the view direction: start one depth out, then 1000 depths further.
    EXPECT_NEAR(point.x, 1.0f, 1e-3f);
    EXPECT_NEAR(point.y, 2.0f + 1.0f + 1000.0f, 1e-2f);
    EXPECT_NEAR(point.z, 3.0f, 1e-3f);
    // Off centre the ray leans the way the screen point lies, up with sy.
    EXPECT_EQ(TARGET::GetAimPoint(0.0f, 0.5f, &point), 1);
    EXPECT_GT(point.z, 3.0f + 100.0f);
}

TEST_F(Crosshair, TheCursorIsOneQuadCentredOnThePointerWhileShown) {
    // The pointer starts hidden, whatever an earlier test left, and is left as it was found.
    struct KeptCursor {
        int shown = CONTROLS::IsMouseCursorShown();
        ~KeptCursor() { CONTROLS::ShowMouseCursor(shown); }
    } kept;
    CONTROLS::ShowMouseCursor(0);
    CONTROLS::InitMouse();
    SYS_VIDEOMODE* mode = const_cast<SYS_VIDEOMODE*>(SYS_getVideoModeRecord());
    const int16_t width = mode->currentWidth;
    const int16_t height = mode->currentHeight;
    mode->currentWidth = 1280;
    mode->currentHeight = 960;
    INPUT_setCursorPosition(640, 480);
    CONTROLS::DrawMouseCursor();
    EXPECT_TRUE(quads().empty()) << "hidden until the UI shows it";
    CONTROLS::ShowMouseCursor(1);
    CONTROLS::DrawMouseCursor();
    std::vector<CrosshairQuad> drawn = quads();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, CONTROLS::CursorTexture());
    // 16 x 16 virtual pixels about the screen's middle.
    EXPECT_NEAR(drawn[0].left(), -8.0f / 320.0f, 1e-6f);
    EXPECT_NEAR(drawn[0].right(), 8.0f / 320.0f, 1e-6f);
    EXPECT_NEAR(drawn[0].top(), 8.0f / 240.0f, 1e-6f);
    EXPECT_NEAR(drawn[0].bottom(), -8.0f / 240.0f, 1e-6f);
    // A window with no size draws nothing.
    LM_immFlip();
    mode->currentHeight = 0;
    CONTROLS::DrawMouseCursor();
    EXPECT_TRUE(quads().empty());
    mode->currentWidth = width;
    mode->currentHeight = height;
}

}  // namespace
