#include "collide/segment_geometry.h"

#include <gtest/gtest.h>

#include "shape_fixtures.h"

namespace {

using namespace collide_test;

TEST(SegmentGeometry, SignVectorTreatsZeroAsPositive) {
    VEC3 s;
    PHYS_signVector(v3(0.0f, -0.5f, 2.0f), &s);
    EXPECT_VEC_NEAR(v3(1, -1, 1), s, 0.0f);
    PHYS_signVector(v3(-0.0f, -1e-30f, -3.0f), &s);
    EXPECT_VEC_NEAR(v3(1, -1, -1), s, 0.0f);
}

// Segment from (a1, a2) moving a3 along the first coordinate and g along the
// second per unit t; edge line second = a5 from first = a4, length a6.
struct LineParamsCase {
    const char* name;
    float a1, a2, a3, a4, a5, a6, g;
    int result;
    float t, u;
};

TEST(SegmentGeometry, LineParamsCrossingAndStrictRanges) {
    const LineParamsCase cases[] = {
        {"crossing inside both", 0, 0, 1, 0, 0.5f, 1, 1, 1, 0.5f, 0.5f},
        {"crossing at the segment start", 0, 0.5f, 1, -1, 0.5f, 2, 1, 0, 0.0f, 0.5f},
        {"crossing at the segment end", 0, 0, 0, -1, 2.0f, 2, 1, 0, 2.0f, 0.5f},
        {"crossing at the edge start", 0, 0, 1, 0.5f, 0.5f, 1, 1, 0, 0.5f, 0.0f},
        {"crossing at the edge end", 0, 0, 1, -0.5f, 0.5f, 1, 1, 0, 0.5f, 1.0f},
        {"crossing beyond the segment", 0, 0, 0, -1, 3.0f, 2, 1, 0, 3.0f, 0.5f},
        {"negative edge length", 0, 0, 1, 1, 0.5f, -1, 1, 1, 0.5f, 0.5f},
        {"segment along the edge line", 0, 0, 1, 0, 0.5f, 1, 1e-6f, 0, 0.0f, 0.0f},
        {"edge of no length", 0, 0, 1, 0, 0.5f, -1e-6f, 1, 0, 0.0f, 0.0f},
    };
    for (const LineParamsCase& c : cases) {
        float t = -9.0f;
        float u = -9.0f;
        EXPECT_EQ(PHYS_lineParams(c.a1, c.a2, c.a3, c.a4, c.a5, c.a6, c.g, &t, &u), c.result) << c.name;
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
        EXPECT_FLOAT_EQ(u, c.u) << c.name;

        // The swapped form with the two coordinates exchanged gives the same.
        float ts = -9.0f;
        float us = -9.0f;
        EXPECT_EQ(PHYS_lineParamsSwapped(c.a2, c.a1, c.a3, c.a5, c.a4, c.a6, c.g, &ts, &us), c.result) << c.name;
        EXPECT_FLOAT_EQ(ts, c.t) << c.name;
        EXPECT_FLOAT_EQ(us, c.u) << c.name;
    }
}

TEST(SegmentGeometry, ClosestPointsOfALineAndAnAxisLine) {
    float te = 0.0f;
    float tc = 0.0f;
    // Line 1 along x at height 1; line 2 along y through (2, 3, 0).
    PHYS_closestLinePoints(v3(0, 0, 1), v3(1, 0, 0), v3(2, 3, 0), 1, &te, &tc);
    EXPECT_FLOAT_EQ(te, -3.0f);
    EXPECT_FLOAT_EQ(tc, 2.0f);
    // Oblique line 1 against the z axis line.
    const VEC3 u = unit(v3(1, 0, 1));
    PHYS_closestLinePoints(v3(-1, 1, 0), u, v3(0, 0, 5), 2, &te, &tc);
    const VEC3 onLine1 = v3(-1, 1, 0) + u * tc;
    const VEC3 onLine2 = v3(0, 0, 5 + te);
    const VEC3 gap = onLine1 - onLine2;
    EXPECT_NEAR(dot(gap, u), 0.0f, 1e-5f);
    EXPECT_NEAR(gap.z, 0.0f, 1e-5f);
    // Along the axis itself or against it: parallel.
    for (const VEC3 dir : {v3(0, 1, 0), v3(0, -1, 0)}) {
        te = tc = 7.0f;
        PHYS_closestLinePoints(v3(1, 2, 3), dir, v3(0, 0, 0), 1, &te, &tc);
        EXPECT_EQ(te, 0.0f);
        EXPECT_EQ(tc, 0.0f);
    }
}

TEST(SegmentGeometry, ClosestSegmentPointsOfDegenerateAndParallelSegments) {
    struct Case {
        const char* name;
        VEC3 p0, d0, p1, d1;
        float distance;
    };
    const Case cases[] = {
        {"two points", v3(0, 0, 0), v3(0, 0, 0), v3(3, 4, 0), v3(0, 0, 0), 5.0f},
        {"point and segment", v3(0, 2, 0), v3(0, 0, 0), v3(-1, 0, 0), v3(2, 0, 0), 2.0f},
        {"segment and point past its end", v3(-1, 0, 0), v3(2, 0, 0), v3(4, 4, 0), v3(0, 0, 0), 5.0f},
        {"parallel and overlapping", v3(0, 0, 0), v3(4, 0, 0), v3(3, 1, 0), v3(4, 0, 0), 1.0f},
        {"parallel, starts far apart", v3(0, 0, 0), v3(10, 0, 0), v3(9, 0.5f, 0), v3(-3, 0, 0), 0.5f},
        {"parallel and end to end", v3(0, 0, 0), v3(1, 0, 0), v3(3, 0, 0), v3(1, 0, 0), 2.0f},
        {"crossing", v3(-1, 0, 0), v3(2, 0, 0), v3(0, -1, 1), v3(0, 2, 0), 1.0f},
        {"lines cross outside both", v3(0, 0, 0), v3(1, 0, 0), v3(2, 1, 0), v3(0.70710678f, -0.70710678f, 0),
         1.41421356f},
    };
    for (const Case& c : cases) {
        float s = -1.0f;
        float t = -1.0f;
        PHYS_closestSegmentParams(c.p0, c.d0, c.p1, c.d1, &s, &t);
        EXPECT_GE(s, 0.0f) << c.name;
        EXPECT_LE(s, 1.0f) << c.name;
        EXPECT_GE(t, 0.0f) << c.name;
        EXPECT_LE(t, 1.0f) << c.name;
        EXPECT_NEAR(len((c.p0 + c.d0 * s) - (c.p1 + c.d1 * t)), c.distance, 1e-5f) << c.name;
    }
}

TEST(SegmentGeometry, ClosestSegmentPointsMatchSampling) {
    Random random(1234);
    for (int i = 0; i < 300; ++i) {
        const VEC3 p0 = random.point(2.0f);
        const VEC3 p1 = random.point(2.0f);
        const VEC3 d0 = random.vector(0.0f, 3.0f);
        // Every fourth pair nearly parallel, where the closed form is fragile.
        VEC3 d1 = random.vector(0.0f, 3.0f);
        if (i % 4 == 0) {
            d1 = unit(d0 + unit(d1) * 1e-4f) * len(d1);
        }
        float s = 0.0f;
        float t = 0.0f;
        PHYS_closestSegmentParams(p0, d0, p1, d1, &s, &t);
        const float found = len((p0 + d0 * s) - (p1 + d1 * t));
        const float sampled = sampledSegmentDistance(p0, d0, p1, d1);
        // The found pair is a real pair of points, so it is never below the
        // true distance; sampling is at most |d0| / 8000 above it.
        EXPECT_LE(found, sampled + 1e-5f) << "case " << i;
        EXPECT_GE(found, sampled - len(d0) / 8000.0f - 1e-5f) << "case " << i;
    }
}

}  // namespace
