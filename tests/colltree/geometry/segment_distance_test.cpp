// The squared-distance routines of the capsule and sphere colliders against numeric minimisation:
// each distance is a convex function of the parameters, so nested golden-section searches in double
// precision find the true minimum.
#include "colltree/geometry/segment_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "colltree/geometry/bounding_box.h"

namespace {

using Vec = std::array<double, 3>;

Vec at(const float* p) {
    return {p[0], p[1], p[2]};
}
double dist2(const Vec& a, const Vec& b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}
Vec along(const Vec& o, const Vec& d, double t) {
    return {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
}

// Minimum of a convex function on [low, high] by golden-section search: each step keeps 0.618 of
// the interval for one evaluation (a ternary search keeps 2/3 for two), which the nested searches
// below multiply into most of this file's running time. 51 steps narrow the interval to 2.2e-11 of
// its width, 85 to 1.7e-18.
template <typename F>
double minimumOf(double low, double high, const F& f, int steps = 85) {
    const double keep = (std::sqrt(5.0) - 1) / 2;
    double a = high - keep * (high - low), b = low + keep * (high - low);
    double fa = f(a), fb = f(b);
    for (int i = 0; i < steps; ++i) {
        if (fa < fb) {
            high = b;
            b = a;
            fb = fa;
            a = high - keep * (high - low);
            fa = f(a);
        } else {
            low = a;
            a = b;
            fa = fb;
            b = low + keep * (high - low);
            fb = f(b);
        }
    }
    return f((low + high) / 2);
}

double pointTriangle(const Vec& p, const float* v0, const float* v1, const float* v2) {
    const Vec a = at(v0), b = at(v1), c = at(v2);
    return minimumOf(
        0, 1,
        [&](double s) {
            return minimumOf(
                0, 1 - s,
                [&](double t) {
                    const Vec q = {a[0] + s * (b[0] - a[0]) + t * (c[0] - a[0]),
                                   a[1] + s * (b[1] - a[1]) + t * (c[1] - a[1]),
                                   a[2] + s * (b[2] - a[2]) + t * (c[2] - a[2])};
                    return dist2(p, q);
                },
                51);
        },
        51);
}

double pointBox(const Vec& p, const float* c, const float* e) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double excess = std::fabs(p[k] - c[k]) - e[k];
        if (excess > 0) sum += excess * excess;
    }
    return sum;
}

bool near(float value, double reference) {
    return std::fabs(value - reference) <= 1e-4 * std::max(1.0, reference);
}

struct Random {
    std::mt19937 rng{1234};
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); }
    void point(float* p, float reach) {
        for (int k = 0; k < 3; ++k) p[k] = uniform(-reach, reach);
    }
    // Directions that are often parallel to an axis or zero on one component, where the case
    // analyses branch.
    void direction(float* d, float length) {
        point(d, length);
        const int shape = int(rng() % 6);
        if (shape == 1) d[rng() % 3] = 0.0f;
        if (shape == 2) {
            const int keep = int(rng() % 3);
            for (int k = 0; k < 3; ++k)
                if (k != keep) d[k] = 0.0f;
        }
        if (shape == 3) d[0] = d[1] = d[2] = 0.0f;
    }
};

TEST(SegmentDistance, PointTriangleMatchesNumericMinimisation) {
    Random random;
    for (int i = 0; i < 300; ++i) {
        float v[3][3], p[3];
        for (auto& vertex : v) random.point(vertex, 3.0f);
        random.point(p, 5.0f);
        const float value = AABBTREE_pointTriangleSqrDistance(p, v[0], v[1], v[2]);
        const double reference = pointTriangle(at(p), v[0], v[1], v[2]);
        ASSERT_TRUE(near(value, reference)) << i << ": " << value << " vs " << reference;
    }
}

TEST(SegmentDistance, SegmentSegmentMatchesNumericMinimisation) {
    Random random;
    for (int i = 0; i < 400; ++i) {
        float o0[3], d0[3], o1[3], d1[3];
        random.point(o0, 3.0f);
        random.point(o1, 3.0f);
        random.direction(d0, 4.0f);
        if (i % 5 == 0) {
            // Parallel and anti-parallel pairs.
            const float scale = random.uniform(-2.0f, 2.0f);
            for (int k = 0; k < 3; ++k) d1[k] = d0[k] * scale;
        } else {
            random.direction(d1, 4.0f);
        }
        const float value = AABBTREE_segmentSegmentSqrDistance(o0, d0, o1, d1);
        const double reference = minimumOf(0, 1, [&](double s) {
            return minimumOf(0, 1, [&](double t) { return dist2(along(at(o0), at(d0), s), along(at(o1), at(d1), t)); });
        });
        ASSERT_TRUE(near(value, reference)) << i << ": " << value << " vs " << reference;
        // Symmetric in its two segments.
        EXPECT_TRUE(near(AABBTREE_segmentSegmentSqrDistance(o1, d1, o0, d0), reference));
    }
}

TEST(SegmentDistance, SegmentTriangleMatchesNumericMinimisation) {
    Random random;
    for (int i = 0; i < 200; ++i) {
        float v[3][3], o[3], d[3];
        for (auto& vertex : v) random.point(vertex, 3.0f);
        if (i % 7 == 0) {
            // A triangle without area.
            for (int k = 0; k < 3; ++k) v[2][k] = (v[0][k] + v[1][k]) * 0.5f;
        }
        random.point(o, 4.0f);
        random.direction(d, 5.0f);
        if (i % 4 == 0) {
            // Parallel to the triangle's plane (or nearly).
            const float e0[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
            const float s = random.uniform(-2.0f, 2.0f);
            for (int k = 0; k < 3; ++k) d[k] = e0[k] * s;
        }
        const float value = AABBTREE_segmentTriangleSqrDistance(o, d, v[0], v[1], v[2]);
        const double reference = minimumOf(
            0, 1, [&](double r) { return pointTriangle(along(at(o), at(d), r), v[0], v[1], v[2]); }, 51);
        ASSERT_TRUE(near(value, reference)) << i << ": " << value << " vs " << reference;
    }
}

TEST(SegmentDistance, LineAndSegmentAgainstBoxMatchNumericMinimisation) {
    Random random;
    for (int i = 0; i < 600; ++i) {
        float c[3], e[3], o[3], d[3];
        random.point(c, 2.0f);
        for (float& x : e) x = random.uniform(0.0f, 2.0f);
        if (i % 9 == 0) e[random.rng() % 3] = 0.0f;  // a flat box
        random.point(o, 5.0f);
        random.direction(d, 3.0f);

        float t = -99.0f;
        const float line = AABBTREE_lineBoxSqrDistance(o, d, c, e, &t);
        const bool moving = d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;
        const double lineReference =
            moving ? minimumOf(
                         -1e6, 1e6, [&](double s) { return pointBox(along(at(o), at(d), s), c, e); }, 253)
                   : pointBox(at(o), c, e);
        ASSERT_TRUE(near(line, lineReference))
            << i << ": " << line << " vs " << lineReference << " o " << o[0] << "," << o[1] << "," << o[2] << " d "
            << d[0] << "," << d[1] << "," << d[2] << " c " << c[0] << "," << c[1] << "," << c[2] << " e " << e[0] << ","
            << e[1] << "," << e[2] << " t " << t;
        // The returned parameter names a closest point.
        ASSERT_TRUE(near(float(pointBox(along(at(o), at(d), t), c, e)), lineReference)) << i << " t " << t;
        if (!moving) {
            EXPECT_EQ(t, 0.0f);
        }

        float end[3] = {o[0] + d[0], o[1] + d[1], o[2] + d[2]};
        const float segment = AABBTREE_segmentBoxSqrDistance(o, end, c, e);
        const double segmentReference =
            minimumOf(0, 1, [&](double s) { return pointBox(along(at(o), at(d), s), c, e); });
        ASSERT_TRUE(near(segment, segmentReference)) << i << ": " << segment << " vs " << segmentReference;
        const AABB box{{c[0], c[1], c[2]}, {e[0], e[1], e[2]}};
        EXPECT_EQ(AABB_segmentDistSq(o, end, box), segment);
        EXPECT_EQ(AABB_segmentFromRay(o, d, box), segment);
    }
}

TEST(SegmentDistance, WorkedCases) {
    const float v0[3] = {0, 0, 0}, v1[3] = {2, 0, 0}, v2[3] = {0, 2, 0};
    // A segment that pierces the triangle.
    const float o[3] = {0.5f, 0.5f, -1.0f}, down[3] = {0, 0, 2};
    EXPECT_EQ(AABBTREE_segmentTriangleSqrDistance(o, down, v0, v1, v2), 0.0f);
    // A zero-length segment is a point.
    const float p[3] = {0.5f, 0.5f, 3.0f}, none[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(AABBTREE_segmentTriangleSqrDistance(p, none, v0, v1, v2), 9.0f);
    EXPECT_FLOAT_EQ(AABBTREE_segmentSegmentSqrDistance(p, none, v0, v1), 0.25f + 9.0f);
    // A triangle without area in its interior region has no distance of its own there.
    const float flat[3] = {1, 0, 0};
    const float above[3] = {0.5f, 0.0f, 1.0f};
    EXPECT_EQ(AABBTREE_pointTriangleSqrDistance(above, v0, flat, v1), COLLTREE_FLOAT_MAX);
    // ... but segments still measure it through its edges.
    EXPECT_FLOAT_EQ(AABBTREE_segmentTriangleSqrDistance(above, none, v0, flat, v1), 1.0f);

    // Segment against box: closest line point before the start, beyond the end, in between.
    const float c[3] = {0, 0, 0}, e[3] = {1, 1, 1};
    const float a0[3] = {3, 0, 0}, a1[3] = {5, 0, 0};
    EXPECT_FLOAT_EQ(AABBTREE_segmentBoxSqrDistance(a0, a1, c, e), 4.0f);
    EXPECT_FLOAT_EQ(AABBTREE_segmentBoxSqrDistance(a1, a0, c, e), 4.0f);
    const float b0[3] = {-4, 3, 0}, b1[3] = {4, 3, 0};
    EXPECT_FLOAT_EQ(AABBTREE_segmentBoxSqrDistance(b0, b1, c, e), 4.0f);
    float t = 0.0f;
    const float dir[3] = {8, 0, 0};
    EXPECT_FLOAT_EQ(AABBTREE_lineBoxSqrDistance(b0, dir, c, e, &t), 4.0f);
    EXPECT_GE(t, 3.0f / 8.0f - 1e-6f);
    EXPECT_LE(t, 5.0f / 8.0f + 1e-6f);
}

}  // namespace
