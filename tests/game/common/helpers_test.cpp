// The shared helpers: the spring step, the line probe record, the scratch ring and the heading
// arithmetic, against worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "base/text/name_hash.h"
#include "game/common/helpers.h"
#include "game/common/target.h"
#include "game/core/game_state.h"

namespace {

TEST(SharedHelpers, SpringStepPullsTowardsItsTargetAndWeighsTheSecondTerm) {
    // At the target the step changes nothing.
    EXPECT_EQ(SPRING_step(3.0f, 3.0f, 1.0f, 6.0f, 6.0f, 0.5f), 3.0f);
    struct Case {
        float x, t, p, k, c, dt, expected;
    };
    const Case cases[] = {
        // p = x: x - (k d - c (t - x) dt) dt with d = 2: 10 - (12 + 6 * 2 * 0.1) * 0.1.
        {10.0f, 8.0f, 10.0f, 6.0f, 6.0f, 0.1f, 10.0f - (12.0f + 1.2f) * 0.1f},
        // Below the target the sign squared still counts 1.
        {0.0f, 4.0f, 1.0f, 2.0f, 3.0f, 0.5f, 0.0f - (2.0f * -4.0f - 3.0f * 3.0f * 0.5f) * 0.5f},
        // No damping: a plain spring.
        {1.0f, 0.0f, 5.0f, 4.0f, 0.0f, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(SPRING_step(c.x, c.t, c.p, c.k, c.c, c.dt), c.expected) << c.x << " -> " << c.t;
    }
    // Within the float epsilon of the target the second term drops out.
    EXPECT_FLOAT_EQ(SPRING_step(1e-8f, 0.0f, 50.0f, 1.0f, 100.0f, 1.0f), 0.0f);
}

TEST(SharedHelpers, LineProbeKeepsTheWordsAndRunsTheLineFromStartToEnd) {
    LINEPROBE probe;
    probe.words[0] = probe.words[3] = 0xDEAD;
    EXPECT_EQ(LINEPROBE_init(&probe, 0xa2, 1, 0xba, VEC3{1, 2, 3}, VEC3{4, 0, 3}, 77), &probe);
    EXPECT_EQ(probe.words[0], 0xa2u);
    EXPECT_EQ(probe.words[1], 1u);
    EXPECT_EQ(probe.words[2], 0xbau);
    EXPECT_EQ(probe.words[3], 77u);
    EXPECT_EQ(probe.line.position.x, 1.0f);
    EXPECT_EQ(probe.line.position.y, 2.0f);
    EXPECT_EQ(probe.line.position.z, 3.0f);
    EXPECT_EQ(probe.line.vector.x, 3.0f);
    EXPECT_EQ(probe.line.vector.y, -2.0f);
    EXPECT_EQ(probe.line.vector.z, 0.0f);
    EXPECT_EQ(probe.line.radius, 0.0f);
    // The result line is in its default state: origin 0, vector +z, radius 0.
    EXPECT_EQ(probe.result.position.x, 0.0f);
    EXPECT_EQ(probe.result.vector.z, 1.0f);
    EXPECT_EQ(probe.result.radius, 0.0f);
}

TEST(SharedHelpers, ScratchRingHandsOutItsFourRecordsInTurnAndNeverClearsThem) {
    SCRATCH_RECORD* records = SCRATCHRING_records();
    // Wherever the ring stands, five calls come back to where they began.
    SCRATCH_RECORD* first = SCRATCHRING_next();
    const long start = first - records;
    first->words[0] = 1234;
    for (int i = 1; i < 4; ++i) EXPECT_EQ(SCRATCHRING_next() - records, (start + i) % 4);
    SCRATCH_RECORD* again = SCRATCHRING_next();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->words[0], 1234u);
}

TEST(SharedHelpers, NameIdsIgnoreCaseAndANullNameHasNone) {
    EXPECT_EQ(NAMEHASH_fromString("Beretta"), NAMEHASH_fromString("BERETTA"));
    EXPECT_EQ(NAMEHASH_fromString(nullptr), 0u);
    EXPECT_NE(NAMEHASH_fromString(""), 0u);
}

TEST(Headings, HeadingsOfVectorsAndAnglesBetweenThem) {
    struct Case {
        float dx, dy, heading;
    };
    const Case cases[] = {{0, 1, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {1, 1, 45}, {-1, 1, 315}, {0, 0, -1}};
    for (const Case& c : cases) {
        EXPECT_NEAR(TARGET::HeadingFromVector(c.dx, c.dy), c.heading, 1e-4f) << c.dx << ", " << c.dy;
    }
    // Every heading lies in [0, 360).
    for (int degrees = 0; degrees < 360; degrees += 7) {
        const double r = degrees * 3.14159265358979323846 / 180.0;
        const float h = TARGET::HeadingFromVector(static_cast<float>(std::sin(r)), static_cast<float>(std::cos(r)));
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 360.0f);
    }

    const struct {
        float a, b, between;
    } angles[] = {{350, 10, 20}, {10, 350, 20}, {0, 180, 180}, {90, 90, 0}, {-1, 10, -1}, {10, -1, -1}};
    for (const auto& c : angles) EXPECT_FLOAT_EQ(TARGET::AngleBetween(c.a, c.b), c.between) << c.a << ", " << c.b;
}

TEST(Headings, TurnTowardsTakesTheShorterWayOrTheOneAskedAndStopsOnTheHeading) {
    const float savedFrame = GAME_STATE.frameTimeMs;
    GAME_STATE.frameTimeMs = 100.0f;  // a tenth of a second
    struct Case {
        float current, wanted, rate;
        int mode;
        float heading, step;
    };
    const Case cases[] = {
        {10, 350, 50, TURN_SHORTEST, 5, -5},       // the short way is negative
        {10, 350, 1000, TURN_SHORTEST, 350, -20},  // lands exactly on the wanted heading
        {350, 10, 50, TURN_SHORTEST, 355, 5},     {0, 180, 50, TURN_SHORTEST, 5, 5},  // exactly opposite turns positive
        {10, 350, 50, TURN_POSITIVE, 15, 5},                                          // the long way round when asked
        {350, 10, 50, TURN_NEGATIVE, 345, -5},    {10, 350, 50, 7, 15, 5},            // an unknown mode turns positive
        {-30, 720, 1000, TURN_SHORTEST, 0, 30},  // headings out of range are brought in first
    };
    for (const Case& c : cases) {
        float step = 99.0f;
        EXPECT_EQ(TARGET::TurnTowards(c.current, c.wanted, c.rate, c.mode, &step), c.heading)
            << c.current << " -> " << c.wanted << " mode " << c.mode;
        EXPECT_FLOAT_EQ(step, c.step) << c.current << " -> " << c.wanted << " mode " << c.mode;
    }
    EXPECT_EQ(TARGET::TurnTowards(10, 350, 1000, TURN_SHORTEST), 350.0f);
    GAME_STATE.frameTimeMs = savedFrame;
}

}  // namespace
