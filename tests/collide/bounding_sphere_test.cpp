/*
 * Checks the smallest enclosing sphere of a point set against an independent exhaustive search in
 * double precision. Points go through minimal to the library and through candidateSpheres and
 * bruteForce to the reference, and expectHoldsAll confirms that no point is left outside. The
 * library's result depends on the CRT random generator, so tests seed it before building spheres.
 * The sphere-from-points functions leave the squared radius in the radius field, whereas
 * COLL_minimalBoundingSphere leaves the plain radius.
 */
#include "collide/bounding_sphere.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "base/maths/crt_rand.h"
#include "collide/primitive.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

// Reference sphere with a plain, not squared, radius in r.
struct Ball {
    double x, y, z, r;
};

using D3 = std::array<double, 3>;

D3 toD(VEC3 v) {
    return {v.x, v.y, v.z};
}
D3 sub(D3 a, D3 b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dotD(D3 a, D3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 crossD(D3 a, D3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Every sphere through two, three or four of the points (diametral, the
// circumcircle's sphere, the circumsphere), in double precision.
std::vector<Ball> candidateSpheres(const std::vector<VEC3>& pts) {
    // The smallest enclosing sphere is fixed by at most four of the points on its surface, so it
    // is among these candidates. The ordered indexes i < j < k < l take each subset once: 9 points
    // give at most 9 + 36 + 84 + 126 = 255 spheres.
    std::vector<Ball> out;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const D3 p = toD(pts[i]);
        // A sphere of radius 0 can win only when the points coincide.
        out.push_back({p[0], p[1], p[2], 0.0});
        for (size_t j = i + 1; j < n; ++j) {
            const D3 q = toD(pts[j]);
            const D3 d = sub(q, p);
            out.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2, std::sqrt(dotD(d, d)) / 2});
            for (size_t k = j + 1; k < n; ++k) {
                const D3 a = sub(q, p);
                const D3 b = sub(toD(pts[k]), p);
                const D3 axb = crossD(a, b);
                const double den = 2 * dotD(axb, axb);
                // The cross product vanishes for collinear or coincident points, which have no
                // circumcircle. Skipping here also drops the quadruples built on this triple; they
                // are flat and have no single circumsphere.
                if (den < 1e-18) {
                    continue;
                }
                D3 w;
                for (int c = 0; c < 3; ++c) {
                    w[c] = dotD(a, a) * b[c] - dotD(b, b) * a[c];
                }
                // The circumcentre relative to p is (|a|^2 b - |b|^2 a) x (a x b) / (2 |a x b|^2).
                // With a = (2, 0, 0) and b = (0, 2, 0), w is (-8, 8, 0), a x b is (0, 0, 4) and
                // den is 32, giving (1, 1, 0).
                const D3 off = crossD(w, axb);
                const D3 o = {off[0] / den, off[1] / den, off[2] / den};
                // The offset o starts at p, which lies on the sphere, so its length is the radius.
                out.push_back({p[0] + o[0], p[1] + o[1], p[2] + o[2], std::sqrt(dotD(o, o))});
                for (size_t l = k + 1; l < n; ++l) {
                    const D3 c3 = sub(toD(pts[l]), p);
                    // Solve 2 [a; b; c3] x = (|a|^2, |b|^2, |c3|^2) by Cramer's rule.
                    const double det = 2 * dotD(a, crossD(b, c3));
                    // det is twice the triple product of the edges and goes to 0 as the four
                    // points become coplanar.
                    if (std::fabs(det) < 1e-12) {
                        continue;
                    }
                    const D3 rhs = {dotD(a, a), dotD(b, b), dotD(c3, c3)};
                    D3 x;
                    // Columns of the transposed system: x = (rhs0 (b x c) + rhs1 (c x a) + rhs2 (a x b)) / det.
                    const D3 bc = crossD(b, c3);
                    const D3 ca = crossD(c3, a);
                    // With edges of length 2 along the axes, det is 16, each rhs is 4 and each
                    // cross product has a single 4, so x is (1, 1, 1), the centre of the cube they
                    // span.
                    for (int c = 0; c < 3; ++c) {
                        x[c] = (rhs[0] * bc[c] + rhs[1] * ca[c] + rhs[2] * axb[c]) / det;
                    }
                    out.push_back({p[0] + x[0], p[1] + x[1], p[2] + x[2], std::sqrt(dotD(x, x))});
                }
            }
        }
    }
    return out;
}

// The smallest candidate holding every point.
Ball bruteForce(const std::vector<VEC3>& pts) {
    // The huge starting radius loses to any candidate that holds the points; an empty set would
    // return it unchanged.
    Ball best{0, 0, 0, 1e300};
    for (const Ball& b : candidateSpheres(pts)) {
        bool holds = true;
        for (const VEC3& p : pts) {
            const D3 d = sub(toD(p), {b.x, b.y, b.z});
            // The points that define a candidate lie on its surface, so rounding can put them
            // slightly outside. The absolute term serves candidates of radius 0, where a relative
            // allowance is nothing.
            holds = holds && std::sqrt(dotD(d, d)) <= b.r * (1 + 1e-9) + 1e-12;
        }
        if (holds && b.r < best.r) {
            best = b;
        }
    }
    return best;
}

CSpherePrimitive minimal(const std::vector<VEC3>& pts) {
    CSpherePrimitive out;
    out.id = reinterpret_cast<RIGIDBODY*>(&out);  // junk to be overwritten
    out.coefficientA = 9.0f;
    // The call must return the pointer it was given. An empty vector passes a count of 0, so its
    // data pointer must not be read.
    EXPECT_EQ(&out, COLL_minimalBoundingSphere(&out, static_cast<int>(pts.size()), pts.data()));
    return out;
}

void expectHoldsAll(const CSpherePrimitive& s, const std::vector<VEC3>& pts) {
    for (const VEC3& p : pts) {
        // The relative part follows float rounding at large radii, the absolute part covers a
        // radius of 0.
        EXPECT_LE(len(p - s.position), s.radius * (1.0f + 1e-6f) + 1e-6f);
    }
}

TEST(BoundingSphere, FewPoints) {
    CRT_srand(1);
    const CSpherePrimitive one = minimal({v3(1, 2, 3)});
    EXPECT_VEC_NEAR(v3(1, 2, 3), one.position, 0.0f);
    EXPECT_EQ(0.0f, one.radius);
    // The common fields are written afresh.
    EXPECT_EQ(COLSHAPE_SPHERE, one.type);
    EXPECT_EQ(nullptr, one.id);
    EXPECT_EQ(0.0f, one.coefficientA);
    EXPECT_EQ(1.0f, one.coefficientB);
    EXPECT_VEC_NEAR(COLSHAPE_DEFAULT_ORIENTATION[0], one.orientation[0], 0.0f);

    const CSpherePrimitive two = minimal({v3(1, 0, 0), v3(1, 4, 0)});
    EXPECT_VEC_NEAR(v3(1, 2, 0), two.position, 1e-6f);
    EXPECT_NEAR(2.0f, two.radius, 1e-6f);

    // An empty set yields a zero sphere at the origin, not an error.
    const CSpherePrimitive none = minimal({});
    EXPECT_EQ(0.0f, none.radius);
    EXPECT_VEC_NEAR(v3(0, 0, 0), none.position, 0.0f);
}

TEST(BoundingSphere, EqualsBruteForceOnSmallSets) {
    Random random(99);
    CRT_srand(12345);
    for (float scale : {0.2f, 1.0f, 25.0f}) {
        for (int n = 0; n < 300; ++n) {
            // Set sizes cycle from 2 to 9, small enough for the exhaustive search.
            const int count = 2 + n % 8;
            std::vector<VEC3> pts;
            for (int k = 0; k < count; ++k) {
                pts.push_back(random.point(scale));
            }
            // Points nearer than about 0.0316 count as one (see HoldsAwkwardSets).
            bool apart = true;
            for (size_t i = 0; i < pts.size(); ++i) {
                for (size_t j = i + 1; j < pts.size(); ++j) {
                    // The limit of 0.04 stays clear of the merging distance; a closer pair could
                    // be merged by the library while the search still treats it as two points.
                    apart = apart && len(pts[i] - pts[j]) > 0.04f;
                }
            }
            if (!apart) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "scale " << scale << " set " << n);
            const CSpherePrimitive got = minimal(pts);
            const Ball want = bruteForce(pts);
            expectHoldsAll(got, pts);
            // The allowance grows with the coordinates: 0.0025 at scale 25. The centre below is
            // given twenty times as much.
            EXPECT_NEAR(want.r, got.radius, 1e-4 * scale);
            EXPECT_VEC_NEAR(v3(float(want.x), float(want.y), float(want.z)), got.position, 2e-3f * scale);
        }
    }
}

TEST(BoundingSphere, HoldsAwkwardSets) {
    CRT_srand(7);
    Random random(5);
    std::vector<std::vector<VEC3>> sets;
    // Near duplicates of one point (closer than the duplicate distance).
    sets.push_back({v3(0, 0, 0), v3(0.01f, 0, 0), v3(0, 0.02f, 0), v3(0.02f, 0.02f, 0.02f)});
    // Collinear, coplanar and repeated points.
    sets.push_back({v3(0, 0, 0), v3(1, 1, 1), v3(2, 2, 2), v3(3, 3, 3), v3(0.5f, 0.5f, 0.5f)});
    sets.push_back({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0), v3(0.5f, 0.2f, 0), v3(1, 1, 0)});
    // A large cloud.
    std::vector<VEC3> cloud;
    for (int k = 0; k < 500; ++k) {
        cloud.push_back(v3(3, -2, 7) + random.point(4.0f));
    }
    sets.push_back(cloud);
    for (const auto& pts : sets) {
        const CSpherePrimitive got = minimal(pts);
        // An infinite radius would pass every containment check, so finiteness is required first.
        ASSERT_TRUE(std::isfinite(got.radius));
        expectHoldsAll(got, pts);
    }
    // The collinear set's sphere spans its ends.
    const CSpherePrimitive line = minimal(sets[1]);
    // The ends (0, 0, 0) and (3, 3, 3) are 3 sqrt(3) apart, and half of that is the radius. Index
    // 1 relies on the order in which the sets were pushed.
    EXPECT_NEAR(1.5f * std::sqrt(3.0f), line.radius, 1e-4f);
}

TEST(BoundingSphere, SameSeedSameSphere) {
    Random random(8);
    std::vector<VEC3> pts;
    for (int k = 0; k < 50; ++k) {
        pts.push_back(random.point(3.0f));
    }
    CRT_srand(42);
    const CSpherePrimitive first = minimal(pts);
    // Without seeding again the second run would continue the random sequence where the first
    // stopped. The zero tolerances below ask for identical results, not merely close ones.
    CRT_srand(42);
    const CSpherePrimitive again = minimal(pts);
    EXPECT_VEC_NEAR(first.position, again.position, 0.0f);
    EXPECT_EQ(first.radius, again.radius);
}

TEST(BoundingSphere, ExactSpheres) {
    const CSpherePrimitive two = COLL_sphereFrom2(v3(0, 0, 0), v3(2, 0, 0));
    EXPECT_VEC_NEAR(v3(1, 0, 0), two.position, 0.0f);
    EXPECT_EQ(1.0f, two.radius);  // squared

    // The first two points are opposite ends of a diameter and the third lies on the same unit
    // circle, so the centre is (0, 0, 5).
    const CSpherePrimitive three = COLL_sphereFrom3(v3(1, 0, 5), v3(-1, 0, 5), v3(0, 1, 5));
    EXPECT_VEC_NEAR(v3(0, 0, 5), three.position, 1e-6f);
    EXPECT_NEAR(1.0f, three.radius, 1e-6f);

    const CSpherePrimitive four = COLL_sphereFrom4(v3(1, 0, 0), v3(-1, 0, 0), v3(0, 1, 0), v3(0, 0, -1));
    EXPECT_VEC_NEAR(v3(0, 0, 0), four.position, 1e-6f);
    EXPECT_NEAR(1.0f, four.radius, 1e-6f);

    // Triangles and tetrahedra of any size are exact; flat ones are not spheres.
    const CSpherePrimitive tiny = COLL_sphereFrom3(v3(0.01f, 0, 0), v3(-0.01f, 0, 0), v3(0, 0.01f, 0));
    // The circle has radius 0.01, so the squared value is 1e-4; a fixed threshold for flatness
    // would risk rejecting so small a triangle.
    EXPECT_NEAR(1e-4f, tiny.radius, 1e-9f);
    EXPECT_EQ(COLL_DEGENERATE_RADIUS_SQ, COLL_sphereFrom3(v3(0, 0, 0), v3(1, 1, 1), v3(3, 3, 3)).radius);
    EXPECT_EQ(COLL_DEGENERATE_RADIUS_SQ, COLL_sphereFrom3(v3(1, 1, 1), v3(1, 1, 1), v3(3, 3, 3)).radius);
    // The corners of a square share a circle and therefore lie on infinitely many spheres, so the
    // marker radius is expected here too.
    EXPECT_EQ(COLL_DEGENERATE_RADIUS_SQ, COLL_sphereFrom4(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)).radius);
}

}  // namespace
