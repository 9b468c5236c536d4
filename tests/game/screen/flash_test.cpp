// Screen flashes: the strength envelope, the ring of four, an ended or absent flash drawing
// nothing, and the zoomed copy of the previous frame blended over the frame in pixels.
#include "game/screen/flash.h"

#include "base/memory/memory_pool.h"
#include "game/core/game_state.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/draw/lm_render.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        MEM_init();
        GAME_STATE = GAME_STATE_RECORD{};
        FLASH_init();
        ASSERT_NE(FLASH_slot(0), nullptr);
    }
    void TearDown() override { FLASH_shutdown(); }
};

TEST_F(FlashTest, StrengthRisesHoldsAndFalls) {
    struct Case {
        float fadeIn, hold, fadeOut, age, strength;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 2.0f, 0.5f, 0.4f},   // rising
        {1.0f, 1.0f, 2.0f, 1.5f, 0.8f},   // holding
        {1.0f, 1.0f, 2.0f, 3.0f, 0.4f},   // half-way down
        {1.0f, 1.0f, 2.0f, 4.5f, 0.0f},   // over
        {0.0f, 1.0f, 1.0f, 0.0f, 0.8f},   // no fade-in: full at once
        {0.0f, 0.0f, 0.0f, 0.25f, 0.0f},  // nothing to show
    };
    for (const Case& c : cases) {
        FLASH_RECORD flash{};
        FLASH_start(&flash, 0.8f, c.fadeIn, c.hold, c.fadeOut);
        flash.age = c.age;
        EXPECT_FLOAT_EQ(FLASH_strength(&flash), c.strength) << c.fadeIn << " " << c.hold << " " << c.age;
    }
}

TEST_F(FlashTest, TheFifthFlashTakesTheOldestRecord) {
    FLASH_RECORD* taken[5];
    for (FLASH_RECORD*& flash : taken) {
        flash = FLASH_nextSlot();
        FLASH_start(flash, 1.0f, 0.0f, 10.0f, 1.0f);
    }
    EXPECT_EQ(taken[0], FLASH_slot(0));
    EXPECT_EQ(taken[3], FLASH_slot(3));
    EXPECT_EQ(taken[4], taken[0]);
    EXPECT_EQ(taken[4]->age, 0.0f);
    FLASH_stopAll();
    for (int i = 0; i < FLASH_RING_SIZE; ++i) EXPECT_EQ(FLASH_slot(i)->active, 0);
}

TEST_F(FlashTest, AnEndedFlashStaysActiveAndDrawsNothing) {
    FLASH_RECORD* flash = FLASH_nextSlot();
    FLASH_start(flash, 1.0f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(FLASH_updateOne(flash, 0.15f), 1);
    EXPECT_EQ(FLASH_updateOne(flash, 0.2f), 0);
    EXPECT_EQ(flash->active, 1);
}

TEST_F(FlashTest, WithoutARingEveryOperationDoesNothing) {
    FLASH_shutdown();
    EXPECT_EQ(FLASH_nextSlot(), nullptr);
    FLASH_start(FLASH_nextSlot(), 1.0f, 0.0f, 1.0f, 1.0f);
    FLASH_stopAll();
    FLASH_update(0.5f);
    EXPECT_EQ(FLASH_updateOne(nullptr, 0.5f), 0);
}

// The overlay in pixels: the previous frame is red with a blue band along its left edge, the
// current one green. The copy is zoomed in, so the band leaves the screen.
class FlashPixelTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        lmtest::EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        MEM_init();
        GAME_STATE = GAME_STATE_RECORD{};
        FLASH_init();
        LM_immInit(64, 983040, 0, 0, 0, 0, 16);
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        LMRS_setFrameMode(1);
        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create("Flash")));
        LMCONTEXT_setRender([](LM_Context*) {
            LMRS_beginScene();
            step()();
            LMRS_endScene();
        });
    }

    void TearDown() override {
        FLASH_shutdown();
        // A paused case leaves the game paused: a later player would take no damage.
        GAME_STATE = GAME_STATE_RECORD{};
        LMRS_setFrameMode(0);
        LMCONTEXT_destroyAll();
        LM_immShutdown();
        LM_setImmEnabled(0);
        step() = nullptr;
        lmtest::EngineTest::TearDown();
    }

    static std::function<void()>& step() {
        static std::function<void()> s;
        return s;
    }

    static void fill(uint32_t colour, const D3DRECT* rect) {
        LMRENDER_beginCamera(nullptr);
        LM_getDevice()->Clear(rect ? 1 : 0, rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
    }

    // A frame with the band, then one of green with the flash's overlay over it.
    std::vector<uint32_t> flashedFrame(float strength, int paused) {
        step() = [] {
            fill(0xFFFF0000, nullptr);
            const D3DRECT band = {0, 0, 12, 240};
            fill(0xFF0000FF, &band);
        };
        LM_immFlip();
        LMCONTEXT_renderFrame();
        LM_immFlip();
        GAME_STATE.paused = paused;
        FLASH_stopAll();
        FLASH_RECORD* flash = FLASH_nextSlot();
        FLASH_start(flash, strength, 0.0f, 1.0f, 1.0f);
        FLASH_update(0.0f);
        step() = [] {
            fill(0xFF00FF00, nullptr);
            LM_immDrawScreenLayers();
        };
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        return lmtest::presentedFrame(LM_getDevice());
    }

    static uint32_t blend(float alpha, uint32_t over, uint32_t under) {
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const float a = static_cast<float>((over >> shift) & 0xFF);
            const float b = static_cast<float>((under >> shift) & 0xFF);
            out |= static_cast<uint32_t>(a * alpha + b * (1.0f - alpha) + 0.5f) << shift;
        }
        return out;
    }
};

TEST_F(FlashPixelTest, TheZoomedCopyIsBlendedAtItsStrength) {
    struct Probe {
        int x;
        float alphaPerStrength;  // the strip's alpha there: between the corners' and the centre's
    };
    // (6, 120) lies just inside the left edge: without the zoom it would show the band.
    const Probe probes[] = {{6, 0.98f}, {80, 0.8f}};
    struct Case {
        float strength;
        int paused;
    };
    const Case cases[] = {{0.5f, 0}, {1.0f, 0}, {1.0f, 1}};
    for (const Case& c : cases) {
        const std::vector<uint32_t> pixels = flashedFrame(c.strength, c.paused);
        ASSERT_EQ(pixels.size(), 320u * 240u);
        const float strength = c.paused ? 0.0f : c.strength;
        for (const Probe& p : probes) {
            const uint32_t pixel = pixels[120 * 320 + p.x] & 0xFFFFFF;
            // At full strength the copy is not zoomed and the band shows again.
            const uint32_t copy = p.x < 12 && c.strength >= 1.0f ? 0x0000FF : 0xFF0000;
            const uint32_t expected = blend(p.alphaPerStrength * strength, copy, 0x00FF00);
            EXPECT_TRUE(d3d9test::near(pixel, expected, 8))
                << "strength " << c.strength << " paused " << c.paused << " x " << p.x << ": " << d3d9test::hex(pixel)
                << " not " << d3d9test::hex(expected);
        }
    }
}

}  // namespace
