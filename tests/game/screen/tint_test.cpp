// The screen tint: the fade speed and its "bloom" section, overrides (timed, without end, ended
// by black or a change of cell), the cell targets weighted by the camera, and the bloom it drives.
#include "game/screen/tint.h"

#include "../entities/section_line.h"
#include "game/cells/cell.h"
#include "lm/bloom/lm_bloom.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "screen_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class TintTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        lmtest::EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        LMBLOOM_create();
        ASSERT_NE(LMBLOOM_getFlags() & LMBLOOM_CREATED, 0u);
        FADE_reset();
        camera = LMCAMERA_create(1.0f, 1.0f, 0.1f, 100.0f, 0);
        view = std::make_unique<screen_test::ScreenCamera>(camera);
    }

    void TearDown() override {
        view.reset();
        FADE_reset();
        LMBLOOM_release();
        lmtest::EngineTest::TearDown();
    }

    void placeEye(float x, float y, float z) {
        camera->world.m[3][0] = x;
        camera->world.m[3][1] = y;
        camera->world.m[3][2] = z;
    }

    static float red() { return FADE_get()->colour[0]; }

    LM_Camera* camera = nullptr;
    std::unique_ptr<screen_test::ScreenCamera> view;
};

TEST_F(TintTest, TheFadeSpeedComesFromTheBloomSection) {
    EXPECT_FLOAT_EQ(FADE_getSpeed(), 0.5f);
    sectionLine(FADE_sectionHandler, 1, {"bloom"});
    sectionLine(FADE_sectionHandler, 0, {"FadeSpeed", "4"});
    EXPECT_FLOAT_EQ(FADE_getSpeed(), 0.25f);
    // Without a positive time the speed stays.
    sectionLine(FADE_sectionHandler, 0, {"fadespeed", "0"});
    sectionLine(FADE_sectionHandler, 0, {"fadespeed", "-2"});
    sectionLine(FADE_sectionHandler, 0, {"other", "8"});
    EXPECT_FLOAT_EQ(FADE_getSpeed(), 0.25f);
    FADE_setTarget(FADE_get(), 1.0f, 0.0f, 0.0f, 0.0f);
    FADE_update(1.0f);
    EXPECT_FLOAT_EQ(red(), 0.25f);
    FADE_update(2.0f);
    EXPECT_FLOAT_EQ(red(), 0.75f);
    FADE_update(2.0f);
    EXPECT_FLOAT_EQ(red(), 1.0f);  // never past the target
}

TEST_F(TintTest, OverridesEndByTimeBlackOrACellChange) {
    FADE_TINT* tint = FADE_get();
    CELL cellA{};
    CELL cellB{};
    FADE_setCell(tint, &cellA);

    // A negative time jumps at once and holds.
    FADE_setTarget(tint, 0.5f, 0.25f, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(tint->colour[0], 0.5f);
    for (int i = 0; i < 5; ++i) FADE_update(1.0f);
    EXPECT_FLOAT_EQ(tint->colour[1], 0.25f);
    FADE_setCell(tint, &cellA);
    EXPECT_EQ(tint->overrideOn, 1);
    FADE_setCell(tint, &cellB);
    EXPECT_EQ(tint->overrideOn, 0);

    // A timed override still shows its colour on its last frame, then the cells take over.
    FADE_reset();
    FADE_setTarget(tint, 1.0f, 0.0f, 0.0f, 1.0f);
    FADE_setCell(tint, &cellA);
    EXPECT_EQ(tint->overrideOn, 1);  // only an override without end gives way to a cell
    FADE_update(1.0f);
    EXPECT_EQ(tint->overrideOn, 0);
    EXPECT_FLOAT_EQ(red(), 0.5f);
    FADE_update(0.5f);
    EXPECT_FLOAT_EQ(red(), 0.25f);

    FADE_setTarget(tint, 1.0f, 0.0f, 0.0f, 0.0f);
    FADE_setTarget(tint, 0.0f, 1e-8f, 0.0f, 0.0f);
    EXPECT_EQ(tint->overrideOn, 0);
}

TEST_F(TintTest, CellTargetsAreWeightedByTheCamera) {
    CELL cell{};
    cell.bloomColour = {1.0f, 0.0f, 0.0f};
    FADE_setCell(FADE_get(), &cell);
    struct Case {
        uint32_t kind;
        VEC4 vector;
        VEC3 eye;
        float expected;
    };
    // The camera looks down +z (its world matrix is the identity).
    const Case cases[] = {
        {1, {0.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0}, 1.0f},       // facing the direction
        {1, {0.0f, 0.6f, 0.8f, 0.0f}, {0, 0, 0}, 0.8f},       // at an angle
        {1, {0.0f, 0.0f, -1.0f, 0.0f}, {0, 0, 0}, 0.0f},      // facing away
        {2, {0.0f, 0.0f, 0.0f, 10.0f}, {10, 0, 0}, 0.0f},     // at the range
        {2, {0.0f, 0.0f, 0.0f, 10.0f}, {7.5f, 0, 0}, 0.25f},  // fading in linearly
        {2, {0.0f, 0.0f, 0.0f, 10.0f}, {0, 2, 0}, 0.8f},
        {2, {0.0f, 0.0f, 0.0f, 10.0f}, {20, 0, 0}, 0.0f},  // beyond it
        {2, {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0}, 0.0f},    // no range: no weight
        {0, {0.0f, 0.0f, -1.0f, 0.0f}, {5, 5, 5}, 1.0f},   // other kinds: unweighted
    };
    for (const Case& c : cases) {
        cell.bloomKind = c.kind;
        cell.bloomVector = c.vector;
        placeEye(c.eye.x, c.eye.y, c.eye.z);
        FADE_get()->colour[0] = 0.0f;
        FADE_update(100.0f);  // far enough to reach any target
        EXPECT_NEAR(red(), c.expected, 1e-5f) << "kind " << c.kind << " eye " << c.eye.x << " " << c.eye.y;
    }
    // Without a camera the colour counts whole.
    CAMERA::SetCurrent(nullptr);
    cell.bloomKind = 2;
    cell.bloomVector = {0.0f, 0.0f, 0.0f, 0.0f};
    FADE_update(100.0f);
    EXPECT_FLOAT_EQ(red(), 1.0f);
}

TEST_F(TintTest, TheBloomShowsMagnitudesAndSubtractsForANegativeComponent) {
    struct Case {
        float colour[3];
        uint32_t enabled;
        uint32_t subtract;
        float bloom[3];
    };
    const Case cases[] = {
        {{0.5f, -0.2f, 0.0f}, LMBLOOM_ENABLED, LMBLOOM_SUBTRACT, {0.5f, 0.2f, 0.0f}},
        {{0.25f, 0.5f, 0.75f}, LMBLOOM_ENABLED, 0, {0.25f, 0.5f, 0.75f}},
        {{0.0f, 0.0f, 0.0f}, 0, 0, {0.25f, 0.5f, 0.75f}},  // off, with the colour it had
    };
    for (const Case& c : cases) {
        FADE_setTarget(FADE_get(), c.colour[0], c.colour[1], c.colour[2], -1.0f);
        if (c.enabled == 0) FADE_get()->colour[0] = FADE_get()->colour[1] = FADE_get()->colour[2] = 0.0f;
        FADE_update(0.0f);
        EXPECT_EQ(LMBLOOM_getFlags() & LMBLOOM_ENABLED, c.enabled) << c.colour[0];
        if (c.enabled == 0) continue;
        EXPECT_EQ(LMBLOOM_getFlags() & LMBLOOM_SUBTRACT, c.subtract) << c.colour[0];
        float bloom[3];
        LMBLOOM_getColour(bloom);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(bloom[i], c.bloom[i]) << c.colour[0] << " " << i;
    }
}

}  // namespace
