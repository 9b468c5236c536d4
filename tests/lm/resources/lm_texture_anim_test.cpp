// Texture-coordinate programs: the transform operations, the token interpreter on given timers,
// the zero-divisor and timer-index guards, and the length check the material loader relies on.
#include "lm/resources/lm_texture_anim.h"
#include "lm/lm_test_device.h"
#include "lm/state/lm_render_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kTexAnimEps = 1e-5f;

LM_ClockReading readingAt(uint32_t milliseconds) {
    return LM_clockReading(milliseconds);
}

// Runs a program on one timer at `milliseconds`.
void runAt(const std::vector<uint32_t>& program, uint32_t milliseconds, LM_TexTransform out) {
    const LM_ClockReading timer = readingAt(milliseconds);
    LMTEXANIM_runWith(program.data(), &timer, 1, 0, out);
}

// Where the transform takes texture point (u, v).
void mapPoint(const LM_TexTransform m, float u, float v, float* outU, float* outV) {
    *outU = u * m[0][0] + v * m[1][0] + m[3][0];
    *outV = u * m[0][1] + v * m[1][1] + m[3][1];
}

bool isIdentity(const LM_TexTransform m) {
    LM_TexTransform identity;
    LMTEXMAT_identity(identity);
    return std::memcmp(identity, m, sizeof(LM_TexTransform)) == 0;
}

std::vector<uint32_t> program(std::initializer_list<uint32_t> words) {
    return std::vector<uint32_t>(words);
}

uint32_t bits(float value) {
    uint32_t b;
    std::memcpy(&b, &value, 4);
    return b;
}

TEST(TexAnimProgram, NullAndEmptyProgramsGiveTheIdentity) {
    LM_TexTransform m;
    m[3][0] = 7.0f;
    LMTEXANIM_run(nullptr, m);
    EXPECT_TRUE(isIdentity(m));
    runAt(program({LMTOK_END}), 12345, m);
    EXPECT_TRUE(isIdentity(m));
}

TEST(TexAnimProgram, ScrollMovesByTheTimedAmount) {
    // u speed 0.5 at 3.0 s: t = fmod(3, 2) + 0 = 1, so u moves by 0.5; v speed 0 stays put.
    LM_TexTransform m;
    runAt(program({LMTOK_SCROLL, bits(0.5f), bits(0.0f), LMTOK_END}), 3000, m);
    EXPECT_NEAR(m[3][0], 0.5f, kTexAnimEps);
    EXPECT_NEAR(m[3][1], 0.0f, kTexAnimEps);
    EXPECT_EQ(m[0][0], 1.0f);
    EXPECT_EQ(m[1][1], 1.0f);
}

TEST(TexAnimProgram, FlipbookShowsTheFrameOfTheTime) {
    struct Case {
        uint32_t ms;
        float u, v;
    } cases[] = {
        {150, 0.25f, 0.0f},  // frame 1: column 1, row 0
        {800, 0.0f, 0.0f},   // frame 8 wraps to 0
        {450, 0.0f, 0.5f},   // frame 4: column 0, row 1
        {790, 0.75f, 0.5f},  // frame 7: the last
    };
    for (const Case& c : cases) {
        LM_TexTransform m;
        runAt(program({LMTOK_FLIPBOOK, 4, 2, bits(0.1f), LMTOK_END}), c.ms, m);
        EXPECT_NEAR(m[3][0], c.u, kTexAnimEps) << c.ms << " ms";
        EXPECT_NEAR(m[3][1], c.v, kTexAnimEps) << c.ms << " ms";
    }
}

TEST(TexAnimProgram, ZeroDivisorsAnimateNothing) {
    const std::vector<std::vector<uint32_t>> still = {
        program({LMTOK_ROTATE, bits(0.0f), LMTOK_END}),
        program({LMTOK_SCROLL, bits(0.0f), bits(0.0f), LMTOK_END}),
        program({LMTOK_FLIPBOOK, 4, 2, bits(0.0f), LMTOK_END}),
        program({LMTOK_FLIPBOOK, 0, 2, bits(0.1f), LMTOK_END}),
        program({LMTOK_FLIPBOOK, 4, 0, bits(0.1f), LMTOK_END}),
        program({LMTOK_FLIPBOOK, 4, 2, bits(-0.1f), LMTOK_END}),
        program({LMTOK_SCALE, bits(0.0f), LMTOK_TRANSLATE, bits(0.5f), bits(0.5f), LMTOK_END}),
    };
    for (size_t i = 0; i < still.size(); ++i) {
        LM_TexTransform m;
        runAt(still[i], 123456, m);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(m[r][c])) << "case " << i;
        }
        if (i < 6) {
            EXPECT_TRUE(isIdentity(m)) << "case " << i;
        }
    }
}

TEST(TexAnimProgram, TimerTokensChooseATimerAndIgnoreOnesThatDoNotExist) {
    const LM_ClockReading timers[2] = {readingAt(0), readingAt(3000)};
    const std::vector<uint32_t> onSecond = program({LMTOK_TIMER, 1, LMTOK_SCROLL, bits(0.25f), bits(0.0f), LMTOK_END});
    const std::vector<uint32_t> onMissing = program({LMTOK_TIMER, 9, LMTOK_SCROLL, bits(0.25f), bits(0.0f), LMTOK_END});
    LM_TexTransform m;
    LMTEXANIM_runWith(onSecond.data(), timers, 2, 0, m);
    EXPECT_NEAR(m[3][0], 0.75f, kTexAnimEps);
    // Timer 9 does not exist: the default timer (0, at 0 s) stays in use.
    LMTEXANIM_runWith(onMissing.data(), timers, 2, 0, m);
    EXPECT_NEAR(m[3][0], 0.0f, kTexAnimEps);
    // A default timer beyond the table falls back to the first.
    LMTEXANIM_runWith(onSecond.data() + 2, timers, 2, 7, m);
    EXPECT_NEAR(m[3][0], 0.0f, kTexAnimEps);
}

TEST(TexAnimProgram, WavesFollowTheirRule) {
    const LM_ClockReading at = readingAt(1250);
    EXPECT_EQ(LMTEXANIM_wave(LM_TexWave{1, 0.75f, 3.0f, 0.1f, 2.0f}, at), 0.75f);
    // t = fmod(1, 1) + 0.25; value = 1 + 2 sin(2 pi (0.25 x 1 + 0)) = 3.
    EXPECT_NEAR(LMTEXANIM_wave(LM_TexWave{0, 1.0f, 2.0f, 0.0f, 1.0f}, at), 3.0f, kTexAnimEps);
    // Frequency 0 holds the wave at its phase.
    EXPECT_NEAR(LMTEXANIM_wave(LM_TexWave{0, 1.0f, 2.0f, 0.25f, 0.0f}, at), 3.0f, kTexAnimEps);
}

TEST(TexAnimTransform, ScaleAndRotateKeepTheCentreWhereItWas) {
    LM_TexTransform m;
    LMTEXMAT_identity(m);
    LMTEXMAT_translate(m, 0.3f, -0.2f);
    float cu, cv;
    mapPoint(m, 0.5f, 0.5f, &cu, &cv);
    LMTEXMAT_scale(m, 2.0f);
    float u, v;
    mapPoint(m, 0.5f, 0.5f, &u, &v);
    EXPECT_NEAR(u, cu, kTexAnimEps);
    EXPECT_NEAR(v, cv, kTexAnimEps);
    mapPoint(m, 1.0f, 0.5f, &u, &v);
    EXPECT_NEAR(u - cu, 1.0f, kTexAnimEps);  // half a unit from the centre, doubled
    LMTEXMAT_rotate(m, 1.0f);
    mapPoint(m, 0.5f, 0.5f, &u, &v);
    EXPECT_NEAR(u, cu, kTexAnimEps);
    EXPECT_NEAR(v, cv, kTexAnimEps);
}

TEST(TexAnimTransform, TranslateMovesAlongTheTransformsOwnAxes) {
    LM_TexTransform m;
    LMTEXMAT_identity(m);
    LMTEXMAT_rotate(m, 1.5707963f);  // a quarter turn: the u axis now points along v
    // The rotation about the centre left the translation at (0, 1) and the u axis at (0, -1).
    EXPECT_NEAR(m[3][0], 0.0f, kTexAnimEps);
    EXPECT_NEAR(m[3][1], 1.0f, kTexAnimEps);
    LMTEXMAT_translate(m, 0.5f, 0.0f);
    EXPECT_NEAR(m[3][0], 0.0f, kTexAnimEps);
    EXPECT_NEAR(m[3][1], 0.5f, kTexAnimEps);
}

TEST(TexAnimWriters, ASizingPassMatchesTheWrittenProgramAndItRuns) {
    const LM_TexWave wave{0, 0.0f, 0.1f, 0.0f, 1.0f};
    auto write = [&](uint32_t* out) {
        uint32_t n = 0;
        n += LMTOK_timer(out ? out + n : nullptr, 0);
        n += LMTOK_rotate(out ? out + n : nullptr, 90.0f);
        n += LMTOK_rotateWave(out ? out + n : nullptr, wave);
        n += LMTOK_scale(out ? out + n : nullptr, 1.5f);
        n += LMTOK_scaleWave(out ? out + n : nullptr, wave);
        n += LMTOK_translate(out ? out + n : nullptr, 0.1f, 0.2f);
        n += LMTOK_translateWaveU(out ? out + n : nullptr, wave);
        n += LMTOK_translateWaveV(out ? out + n : nullptr, wave);
        n += LMTOK_scroll(out ? out + n : nullptr, 0.5f, 0.25f);
        n += LMTOK_end(out ? out + n : nullptr);
        return n;
    };
    const uint32_t words = write(nullptr);
    EXPECT_EQ(words, 2u + 2 + 6 + 2 + 6 + 3 + 6 + 6 + 3 + 1);
    std::vector<uint32_t> buffer(words + 1, 0xDEADBEEF);
    EXPECT_EQ(write(buffer.data()), words);
    EXPECT_EQ(buffer[words], 0xDEADBEEFu);
    EXPECT_EQ(LMTEXANIM_programWords(buffer.data(), words * 4), words);
    LM_TexTransform m;
    runAt(buffer, 2500, m);
    EXPECT_FALSE(isIdentity(m));
}

TEST(TexAnimProgram, LengthCheckFindsTheEndOrRefuses) {
    struct Case {
        std::vector<uint32_t> words;
        size_t bytes;
        size_t expected;
    } cases[] = {
        {{LMTOK_END}, 4, 1},
        {{LMTOK_SCROLL, 0, 0, LMTOK_END}, 16, 4},
        {{LMTOK_SCROLL, 0, 0, LMTOK_END}, 15, 0},    // the end word is cut
        {{LMTOK_SCROLL, 0, 0}, 12, 0},               // no end
        {{LMTOK_FLIPBOOK, 4, 2}, 12, 0},             // the token itself is cut
        {{LMTOK_TRANSLATE, 0, 0, 77, 1, 2}, 24, 4},  // an unknown code stops the program
        {{}, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LMTEXANIM_programWords(cases[i].words.data(), cases[i].bytes), cases[i].expected) << "case " << i;
    }
}

}  // namespace

namespace {

class TexAnimStateCacheTest : public lmtest::EngineDeviceTest {
protected:
    void TearDown() override {
        LMRS_setProgramEvaluator(nullptr);
        *LM_getFrameClock() = LM_FrameClock{};
        lmtest::EngineDeviceTest::TearDown();
    }
};

TEST_F(TexAnimStateCacheTest, AStagesProgramRunsOnTheEngineClockIntoTheTextureMatrix) {
    LMTEXANIM_install();
    LM_FrameClock* clock = LM_getFrameClock();
    clock->timers[LM_CLOCK_GAME] = LM_clockReading(3000);
    clock->timers[LM_CLOCK_REAL] = LM_clockReading(1000);
    clock->defaultTimer = LM_CLOCK_GAME;
    // Scroll u at 0.5 per second on the default timer, then v at 0.25 per second on the real one.
    std::vector<uint32_t> program(16);
    uint32_t n = LMTOK_scroll(program.data(), 0.5f, 0.0f);
    n += LMTOK_timer(program.data() + n, LM_CLOCK_REAL);
    n += LMTOK_scroll(program.data() + n, 0.0f, 0.25f);
    LMTOK_end(program.data() + n);
    LMRS_setTexTransform(0, program.data(), 0);
    D3DMATRIX m{};
    ASSERT_EQ(device->GetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    // Without the translation-row word the translation goes to the third row.
    EXPECT_NEAR(m.m[2][0], 0.5f, 1e-5f);
    EXPECT_NEAR(m.m[2][1], 0.25f, 1e-5f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[1][1], 1.0f);
}

}  // namespace
