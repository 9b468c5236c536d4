#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/maths/math_test_support.h"
#include "base/maths/maths.h"

using namespace mathtest;

namespace {

QUAT slerp(const QUAT& from, const QUAT& to, float t) {
    QUAT out;
    QUAT_slerp(&to, &out, &from, t);
    return out;
}

// Angle between two rotations' quaternions on the 3-sphere (the short way).
float arcBetween(const QUAT& a, const QUAT& b) {
    const float d = std::fabs(QUAT_dot(&a, &b));
    return std::acos(d > 1.0f ? 1.0f : d);
}

QUAT axisAngle(const VEC3& axis, float a) {
    QUAT q;
    QUAT_fromAxisAngle(&q, a, axis.x, axis.y, axis.z);
    return q;
}

}  // namespace

TEST(MathQuaternion, MultiplyIsTheSecondTimesTheFirst) {
    // i then j: out = j i = -k.
    const QUAT i{1, 0, 0, 0}, j{0, 1, 0, 0};
    QUAT out;
    QUAT_multiply(&i, &j, &out);
    EXPECT_EQ(maxDifference(out, QUAT{0, 0, -1, 0}), 0.0f);

    // As matrices: the quaternion product's matrix is MAT_multiply of the two matrices.
    // Products of unit values: a few ulps of 1, bound 2e-6.
    Random random(201);
    for (int n = 0; n < 200; ++n) {
        const QUAT a = random.unitQuat(), b = random.unitQuat();
        QUAT_multiply(&a, &b, &out);
        MATRIX ma, mb, mOut, expected;
        QUAT_toMatrix(&a, &ma);
        QUAT_toMatrix(&b, &mb);
        QUAT_toMatrix(&out, &mOut);
        MAT_multiply(&ma, &mb, &expected);
        ASSERT_LT(maxDifference(mOut, expected), 2e-6f);
        QUAT alias = a;
        QUAT_multiply(&alias, &b, &alias);
        ASSERT_EQ(maxDifference(alias, out), 0.0f);
    }
}

TEST(MathQuaternion, InverseAndMulInverse) {
    // Quaternions of any length: q^-1 q is the identity within a few ulps.
    Random random(202);
    for (int n = 0; n < 200; ++n) {
        QUAT q = random.unitQuat();
        QUAT_scaleInPlace(&q, random.uniform(0.25f, 4.0f));
        QUAT inverse = q, product;
        QUAT_inverse(&inverse);
        QUAT_multiply(&q, &inverse, &product);
        ASSERT_LT(maxDifference(product, QUAT{0, 0, 0, 1}), 1e-6f);

        QUAT self = q;
        QUAT_mulInverse(&self, &q);
        ASSERT_LT(maxDifference(self, QUAT{0, 0, 0, 1}), 1e-6f);

        // a b^-1 as a product: mulInverse(a, b) then multiplying by b gives a back.
        const QUAT a = random.unitQuat();
        QUAT c = a;
        QUAT_mulInverse(&c, &q);
        QUAT_multiply(&c, &q, &c);
        ASSERT_LT(maxDifference(c, a), 2e-6f);
    }
    QUAT zero{0, 0, 0, 0};
    QUAT_inverse(&zero);
    EXPECT_EQ(maxDifference(zero, QUAT{0, 0, 0, 0}), 0.0f);
    QUAT a{1, 2, 3, 4};
    const QUAT zeroB{0, 0, 0, 0};
    QUAT_mulInverse(&a, &zeroB);
    EXPECT_EQ(maxDifference(a, QUAT{0, 0, 0, 0}), 0.0f);
}

TEST(MathQuaternion, NormalizeLeavesZeroAndNearUnitAlone) {
    QUAT zero{0, 0, 0, 0};
    QUAT_normalize(&zero);
    EXPECT_EQ(maxDifference(zero, QUAT{0, 0, 0, 0}), 0.0f);

    QUAT q{0, 3, 0, 4};
    QUAT_normalize(&q);
    EXPECT_LT(maxDifference(q, QUAT{0, 0.6f, 0, 0.8f}), 1e-7f);

    // Within the epsilon of unit length: untouched, bit for bit.
    const QUAT nearUnit{0.6f, 0.0f, 0.0f, 0.80000001f};
    QUAT copy = nearUnit;
    QUAT_normalize(&copy);
    EXPECT_EQ(std::memcmp(&copy, &nearUnit, sizeof(QUAT)), 0);
}

TEST(MathQuaternion, ComponentOperations) {
    QUAT q;
    QUAT_set(&q, 1, 2, 3, 4);
    QUAT r = q;
    QUAT_add(&r, &q);
    EXPECT_EQ(maxDifference(r, QUAT{2, 4, 6, 8}), 0.0f);
    QUAT_sub(&r, &q);
    EXPECT_EQ(maxDifference(r, q), 0.0f);
    QUAT_scale(&q, 0.5f, &r);
    EXPECT_EQ(maxDifference(r, QUAT{0.5f, 1, 1.5f, 2}), 0.0f);
    QUAT_scaleInPlace(&r, 2.0f);
    EXPECT_EQ(maxDifference(r, q), 0.0f);
    QUAT_conjugate(&q, &r);
    EXPECT_EQ(maxDifference(r, QUAT{-1, -2, -3, 4}), 0.0f);
    QUAT_negate(&q, &r);
    EXPECT_EQ(maxDifference(r, QUAT{-1, -2, -3, -4}), 0.0f);
    EXPECT_EQ(QUAT_dot(&q, &r), -30.0f);
    EXPECT_EQ(QUAT_lengthSquared(&q), 30.0f);
    QUAT_identity(&r);
    EXPECT_EQ(maxDifference(r, QUAT{0, 0, 0, 1}), 0.0f);
    QUAT_zero(&r);
    EXPECT_EQ(maxDifference(r, QUAT{0, 0, 0, 0}), 0.0f);
    float s, c;
    QUAT_sinCos(&s, &c, kPi / 6.0f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(c, std::sqrt(3.0f) / 2.0f);
}

TEST(MathQuaternion, AxisAngleRoundTrips) {
    // Angles in (0.01, pi): acos loses accuracy as w nears 1 (d angle = dw / sin(angle/2)), so
    // the smallest angles get the widest bound; 1e-4 covers 0.01 rad with a single-ulp w.
    Random random(203);
    for (int n = 0; n < 500; ++n) {
        const VEC3 axis = random.unitVector();
        const float a = random.uniform(0.01f, kPi);
        const QUAT q = axisAngle(axis, a);
        float angle;
        VEC3 back;
        QUAT_toAxisAngle(&q, &angle, &back);
        ASSERT_LT(std::fabs(angle - a), 1e-4f);
        ASSERT_LT(maxDifference(back, axis), 1e-6f);
    }
    float angle = -1.0f;
    VEC3 axis{};
    const QUAT identity{0, 0, 0, 1};
    QUAT_toAxisAngle(&identity, &angle, &axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(maxDifference(axis, VEC3{1, 0, 0}), 0.0f);

    // w just above 1, as a single-precision rotation can carry: a tiny angle, not NaN.
    const QUAT overOne{1e-4f, 0.0f, 0.0f, 1.0000001f};
    QUAT_toAxisAngle(&overOne, &angle, &axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(maxDifference(axis, VEC3{1, 0, 0}), 0.0f);
}

TEST(MathQuaternion, EulerMatchesTheTransposedEulerMatrix) {
    // Sums of products of sines and cosines of half angles, squared into the matrix: a few
    // ulps of 1, bound 2e-6.
    Random random(204);
    for (int n = 0; n < 500; ++n) {
        const VEC3 e = random.angles();
        const float x = e.x, y = e.y, z = e.z;
        QUAT q;
        QUAT_fromEuler(&q, x, y, z);
        MATRIX fromQuat, fromEuler;
        QUAT_toMatrix(&q, &fromQuat);
        MAT_fromEuler(&fromEuler, x, y, z);
        ASSERT_LT(maxDifference(fromQuat, transposeOf(fromEuler)), 2e-6f);
    }
}

TEST(MathQuaternion, RotateVectorActsOnColumns) {
    const VEC3 z{0, 0, 1};
    const QUAT quarter = axisAngle(z, kPi / 2.0f);
    const VEC3 x{1, 0, 0};
    VEC3 out;
    QUAT_rotateVector(&quarter, &out, &x);
    EXPECT_LT(maxDifference(out, VEC3{0, 1, 0}), 1e-7f);

    // The same as q v q* (the Hamilton sandwich), written independently.
    Random random(205);
    for (int n = 0; n < 200; ++n) {
        const QUAT q = random.unitQuat();
        const VEC3 v = random.vector(10.0f);
        QUAT_rotateVector(&q, &out, &v);
        const QUAT pure{v.x, v.y, v.z, 0.0f};
        QUAT conjugate, step, sandwich;
        QUAT_conjugate(&q, &conjugate);
        QUAT_multiply(&pure, &q, &step);              // q v
        QUAT_multiply(&conjugate, &step, &sandwich);  // (q v) q*
        ASSERT_LT(maxDifference(out, VEC3{sandwich.x, sandwich.y, sandwich.z}), 1e-5f);
    }
}

TEST(MathQuaternion, ExpOfLogGivesTheQuaternionBack) {
    // acos near w = 1 is ill-conditioned but the sine divides it out again; errors stay at a
    // few ulps of 1 (measured 1e-6 at worst), bound 4e-6. The rare draws with |sin| < 0.001
    // take the plain branch of both.
    Random random(206);
    for (int n = 0; n < 1000; ++n) {
        const QUAT q = random.unitQuat();
        QUAT l, back;
        QUAT_log(&q, &l);
        ASSERT_EQ(l.w, 0.0f);
        QUAT_exp(&l, &back);
        ASSERT_LT(maxDifference(back, q), 4e-6f) << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    const QUAT identity{0, 0, 0, 1};
    QUAT l;
    QUAT_log(&identity, &l);
    EXPECT_EQ(maxDifference(l, QUAT{0, 0, 0, 0}), 0.0f);
    QUAT e;
    QUAT_exp(&l, &e);
    EXPECT_EQ(maxDifference(e, identity), 0.0f);
    // The logarithm is the half-angle rotation vector.
    const QUAT half = axisAngle(VEC3{0, 1, 0}, 1.0f);
    QUAT_log(&half, &l);
    EXPECT_LT(maxDifference(l, QUAT{0, 0.5f, 0, 0}), 1e-6f);
}

TEST(MathQuaternion, SlerpEndPointsUnitLengthAndConstantSpeed) {
    // The weights are exact at t = 0 and 1 (sin 0 = 0, sin a / sin a = 1, or 1 - t and t),
    // so the end points hold to the last bit up to `to` being taken on from's side. In between the
    // result is unit length within a few ulps and has covered t of the arc; arc angles from
    // acos near 1 lose accuracy (a few 1e-4 rad), hence the looser bound on the speed.
    Random random(207);
    for (int n = 0; n < 1000; ++n) {
        const QUAT from = random.unitQuat(), to = random.unitQuat();
        const QUAT start = slerp(from, to, 0.0f);
        const QUAT end = slerp(from, to, 1.0f);
        ASSERT_EQ(maxDifference(start, from), 0.0f);
        ASSERT_EQ(rotationDifference(end, to), 0.0f);

        const float t = random.uniform(0.0f, 1.0f);
        const QUAT mid = slerp(from, to, t);
        ASSERT_LT(std::fabs(QUAT_lengthSquared(&mid) - 1.0f), 2e-6f);
        const float arc = arcBetween(from, to);
        if (1.0f - std::cos(arc) > 0.1f) {
            ASSERT_LT(std::fabs(arcBetween(from, mid) - t * arc), 1e-3f);
        }
        QUAT unclamped;
        QUAT_slerpUnclamped(&to, &unclamped, &from, t);
        ASSERT_EQ(maxDifference(unclamped, mid), 0.0f);
        QUAT alias = from;
        QUAT_slerp(&to, &alias, &alias, t);
        ASSERT_EQ(maxDifference(alias, mid), 0.0f);
    }
}

TEST(MathQuaternion, SlerpOfCloseQuaternionsStaysUnitLength) {
    // 1 - dot just under 0.1 takes the straight blend; halfway its length would be
    // sqrt(0.95) without bringing it back to 1.
    const VEC3 axis{0, 0, 1};
    const QUAT from = axisAngle(axis, 0.0f);
    const QUAT to = axisAngle(axis, 2.0f * std::acos(0.91f));
    const QUAT mid = slerp(from, to, 0.5f);
    EXPECT_LT(std::fabs(QUAT_lengthSquared(&mid) - 1.0f), 1e-6f);
    // Halfway in direction too: the rotation by half the angle.
    EXPECT_LT(rotationDifference(mid, axisAngle(axis, std::acos(0.91f))), 1e-6f);
}

TEST(MathQuaternion, SlerpOfOppositeSignsIsTheSameRotation) {
    Random random(208);
    for (int n = 0; n < 50; ++n) {
        const QUAT q = random.unitQuat();
        QUAT negated;
        QUAT_negate(&q, &negated);
        // The blend of q with itself is brought back to unit length: within 2 ulps of 1.
        for (const float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
            ASSERT_LT(maxDifference(slerp(q, negated, t), q), 2.4e-7f);
        }
    }
}

TEST(MathQuaternion, SquadEndPoints) {
    Random random(209);
    for (int n = 0; n < 200; ++n) {
        const QUAT p = random.unitQuat(), a = random.unitQuat(), b = random.unitQuat(), q = random.unitQuat();
        QUAT out;
        QUAT_squad(&p, &a, &b, &q, 0.0f, &out);
        ASSERT_LT(maxDifference(out, p), 1e-7f);
        QUAT_squad(&p, &a, &b, &q, 1.0f, &out);
        ASSERT_LT(rotationDifference(out, q), 1e-7f);
    }
}

TEST(MathQuaternion, SquadThroughUniformKeysIsSlerp) {
    // Keys a constant 1.2 rad apart about one axis (far enough apart for the spherical
    // weights): the control point at each key is the key itself, and the curve between two
    // keys is the rotation growing at a constant rate.
    const VEC3 axis{0.6f, 0.0f, 0.8f};
    const QUAT prev = axisAngle(axis, 0.2f), cur = axisAngle(axis, 1.4f), next = axisAngle(axis, 2.6f);
    QUAT a, b;
    QUAT_squadControl(&prev, &cur, &next, &a, &b);
    EXPECT_LT(maxDifference(a, cur), 1e-6f);
    EXPECT_LT(maxDifference(b, cur), 1e-6f);
    const QUAT after = axisAngle(axis, 3.8f);
    QUAT a2, b2;
    QUAT_squadControl(&cur, &next, &after, &a2, &b2);
    for (const float t : {0.25f, 0.5f, 0.75f}) {
        QUAT out;
        QUAT_squad(&cur, &a, &b2, &next, t, &out);
        EXPECT_LT(rotationDifference(out, axisAngle(axis, 1.4f + 1.2f * t)), 2e-6f) << t;
    }
}

TEST(MathQuaternion, SquadSegmentsJoinSmoothly) {
    // Keys that turn by 1.0 to 1.3 rad about axes near a common one: the angular velocity
    // arriving at key 1 on the first segment equals the one leaving it on the second.
    // Velocities come from one-sided differences at steps h and 2h combined to cancel the
    // first-order term (error of h^2, 1e-6), with rounding of 1e-7 / h = 1e-4 per component.
    // The close control points take slerp's straight blend, which misstates their pull by
    // (2/3) |B|^3 with |B| <= 0.1 here (7e-4). Wrong control points make a kink of order 0.1.
    Random random(210);
    for (int n = 0; n < 100; ++n) {
        const VEC3 base = random.unitVector();
        QUAT keys[4];
        keys[0] = random.unitQuat();
        for (int k = 1; k < 4; ++k) {
            VEC3 axis = random.vector(0.2f);
            VEC_add(&axis, &axis, &base);
            VEC3_normalize(&axis);
            const QUAT step = axisAngle(axis, random.uniform(1.0f, 1.3f));
            QUAT_multiply(&step, &keys[k - 1], &keys[k]);  // keys[k - 1] step
        }
        QUAT control[4];
        for (int k = 1; k < 3; ++k) {
            QUAT other;
            QUAT_squadControl(&keys[k - 1], &keys[k], &keys[k + 1], &control[k], &other);
            ASSERT_EQ(maxDifference(control[k], other), 0.0f);
        }
        control[0] = keys[0];
        control[3] = keys[3];
        const auto curve = [&](int segment, float t) {
            QUAT out;
            QUAT_squad(&keys[segment], &control[segment], &control[segment + 1], &keys[segment + 1], t, &out);
            return out;
        };
        // The rotation from one sample to the other in the first one's frame, per unit of t.
        const auto rate = [&](const QUAT& before, const QUAT& after, float h) {
            QUAT delta = after;
            QUAT_mulInverse(&delta, &before);
            QUAT l;
            QUAT_log(&delta, &l);
            return VEC3{l.x / h, l.y / h, l.z / h};
        };
        const auto extrapolate = [](const VEC3& atH, const VEC3& at2H) {
            return VEC3{2.0f * atH.x - at2H.x, 2.0f * atH.y - at2H.y, 2.0f * atH.z - at2H.z};
        };
        const float h = 2e-3f;
        const VEC3 arriving = extrapolate(rate(curve(0, 1.0f - h), curve(0, 1.0f), h),
                                          rate(curve(0, 1.0f - 2.0f * h), curve(0, 1.0f), 2.0f * h));
        const VEC3 leaving =
            extrapolate(rate(curve(1, 0.0f), curve(1, h), h), rate(curve(1, 0.0f), curve(1, 2.0f * h), 2.0f * h));
        ASSERT_LT(maxDifference(arriving, leaving), 3e-3f) << "sample " << n;
    }
}
