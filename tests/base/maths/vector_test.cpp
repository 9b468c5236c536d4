/*
 * Checks the three-component vector routines against small inputs worked out by hand, where most
 * results are exact and compared with a tolerance of zero. Rounded results get a tight bound
 * instead. Outputs are often preset to 7, or still hold an earlier result, so a routine that
 * returns without writing is caught. Zero, NaN, infinite and denormal inputs pin down the edge
 * behaviour, and calls with the output aliasing an input check that nothing is overwritten too
 * early. The tests share only constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/maths/math_test_support.h"
#include "base/maths/maths.h"

using namespace mathtest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

}  // namespace

TEST(MathVector, SmallestAndLargestAxis) {
    struct Case {
        VEC3 v;
        int smallest;
        int largest;
    };
    // In {1, 1, 2} axes 0 and 1 tie for smallest and 1 is expected; in {2, 1, 1} the tie between 1
    // and 2 gives 2. Comparing with < instead of <=, or the reverse, would show up here.
    const Case cases[] = {
        {{3, 1, 2}, 1, 0},
        {{1, 2, 3}, 0, 2},
        {{2, 3, 1}, 2, 1},
        {{-5, 0, 5}, 0, 2},
        // Ties go to the later axis.
        {{1, 1, 1}, 2, 2},
        {{1, 1, 2}, 1, 2},
        {{2, 1, 1}, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VEC3_smallestAxis(&c.v), c.smallest) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(VEC3_largestAxis(&c.v), c.largest) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(MathVector, NormaliseReturnsTheLengthAndZeroesDegenerateVectors) {
    VEC3 out{7, 7, 7};
    const VEC3 v{3, 0, 4};
    EXPECT_EQ(VEC_normalise(&v, &out), 5.0f);
    EXPECT_LT(maxDifference(out, VEC3{0.6f, 0.0f, 0.8f}), 1e-7f);

    for (const VEC3& degenerate : {VEC3{0, 0, 0}, VEC3{kNaN, 1, 1}, VEC3{-0.0f, 0, 0}}) {
        // Preset again on each pass, so the zeros below must have been written for this vector and
        // are not left over from the previous one.
        out = VEC3{7, 7, 7};
        EXPECT_EQ(VEC_normalise(&degenerate, &out), 0.0f);
        // A NaN compares unequal to everything, so these checks also fail if the NaN input leaks
        // into the output. The sign of a zero is not checked, since -0 equals 0.
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.y, 0.0f);
        EXPECT_EQ(out.z, 0.0f);
    }

    VEC3 inPlace{0, -2, 0};
    EXPECT_EQ(VEC_normalise(&inPlace, &inPlace), 2.0f);
    EXPECT_EQ(maxDifference(inPlace, VEC3{0, -1, 0}), 0.0f);
}

TEST(MathVector, InPlaceNormalisingForms) {
    // The two-axis forms must measure and scale only their own axes. The 9 marks the axis left
    // out: "xz" turns {3, 9, 4} into {0.6, 9, 0.8} and returns 5, with the 9 counted in neither.
    struct Case {
        const char* name;
        float (*normalise)(VEC3*);
        VEC3 in;
        float length;
        VEC3 out;
    };
    const Case cases[] = {
        {"xyz", VEC3_normalize, {3, 0, 4}, 5, {0.6f, 0, 0.8f}},
        {"xyz zero", VEC3_normalize, {0, 0, 0}, 0, {0, 0, 0}},
        {"yz", VEC3_normalizeYZ, {9, 3, 4}, 5, {9, 0.6f, 0.8f}},
        {"xz", VEC3_normalizeXZ, {3, 9, 4}, 5, {0.6f, 9, 0.8f}},
        {"xy", VEC3_normalizeXY, {3, 4, 9}, 5, {0.6f, 0.8f, 9}},
        {"xy zero", VEC3_normalizeXY, {0, 0, 9}, 0, {0, 0, 9}},
    };
    for (const Case& c : cases) {
        VEC3 v = c.in;
        EXPECT_EQ(c.normalise(&v), c.length) << c.name;
        EXPECT_LT(maxDifference(v, c.out), 1e-7f) << c.name;
    }
}

TEST(MathVector, CallerHelpersNormaliseAndMeasure) {
    VEC3 v{3, 0, 4};
    VEC3_normalizeInPlace(&v);
    EXPECT_LT(maxDifference(v, VEC3{0.6f, 0, 0.8f}), 1e-7f);
    VEC3 zero{0, 0, 0};
    VEC3_normalizeInPlace(&zero);
    EXPECT_EQ(maxDifference(zero, VEC3{0, 0, 0}), 0.0f);
    // A denormal vector: 1 / length does not fit in a float, the unit vector still comes out.
    VEC3 tiny{1e-40f, 0, 0};
    // The square of 1e-40 is 1e-80, which is zero in a float, so a length summed in single
    // precision would make this vector look degenerate and give zero instead of {1, 0, 0}.
    VEC3_normalizeInPlace(&tiny);
    EXPECT_EQ(maxDifference(tiny, VEC3{1, 0, 0}), 0.0f);

    VEC3 copy{7, 7, 7};
    const VEC3 source{0, 0, -2};
    VEC3_normalizedCopy(&copy, &source);
    EXPECT_EQ(maxDifference(copy, VEC3{0, 0, -1}), 0.0f);
    // The copy still holds {0, 0, -1} from the call above, so a zero source has to overwrite it
    // with zeros.
    VEC3_normalizedCopy(&copy, &zero);
    EXPECT_EQ(maxDifference(copy, zero), 0.0f);

    VEC3_copy(&copy, &source);
    EXPECT_EQ(maxDifference(copy, source), 0.0f);

    const VEC3 p{1, 2, 3};
    // The fourth component must not count: only z differs, so the result is (5 - 3)^2 = 4 whatever
    // w holds.
    EXPECT_EQ(VEC3_distanceSquared(&p, VEC4{1, 2, 5, 99}), 4.0f);
    EXPECT_EQ(VEC3_length(&source), 2.0f);
    // Summed in double: squares that overflow a float still give the length.
    const VEC3 huge{3e20f, 4e20f, 0};
    // 3e20 squared is 9e40, beyond the float maximum of about 3.4e38, while the length itself
    // fits.
    EXPECT_FLOAT_EQ(VEC3_length(&huge), 5e20f);
}

TEST(MathVector, LengthsDistancesAndDots) {
    const VEC3 a{1, 2, 2}, b{4, 6, 2};
    EXPECT_EQ(VEC_length(&a), 3.0f);
    EXPECT_EQ(VEC_lengthSquared(&a), 9.0f);
    EXPECT_FLOAT_EQ(VEC_inverseLength(&a), 1.0f / 3.0f);
    EXPECT_EQ(VEC_distance(&a, &b), 5.0f);
    EXPECT_EQ(VEC_distanceSquared(&a, &b), 25.0f);
    EXPECT_EQ(VEC_dot(&a, &b), 20.0f);
    // A zero vector has no inverse length; 0 keeps a vector scaled by it zero.
    const VEC3 zero{0, 0, 0};
    EXPECT_EQ(VEC_inverseLength(&zero), 0.0f);

    const VEC3 v{3, 4, 12};
    EXPECT_EQ(VEC_length2DYZ(&v), std::sqrt(160.0f));
    EXPECT_EQ(VEC_length2DXZ(&v), std::sqrt(153.0f));
    EXPECT_EQ(VEC_length2DXY(&v), 5.0f);
    // The 100 sits on the axis each form must ignore. For YZ the sum is 4 * 1 + 12 * 2 = 28; for
    // XZ it is 3 * 1 + 12 * 2 = 27.
    EXPECT_EQ(VEC_dot2DYZ(&v, 100, 1, 2), 28.0f);
    EXPECT_EQ(VEC_dot2DXZ(&v, 1, 100, 2), 27.0f);
    EXPECT_EQ(VEC_dot2DXY(&v, 1, 2, 100), 11.0f);
}

TEST(MathVector, ComponentwiseOperationsAcceptAliasedOutputs) {
    const VEC3 a{1, 2, 3}, b{4, 6, 8};
    VEC3 out;
    VEC_scale(&a, 2, &out);
    EXPECT_EQ(maxDifference(out, VEC3{2, 4, 6}), 0.0f);
    // The output is the middle argument here and in the lerp and component product, but the last
    // one in the scale, negate and cross calls. Swapping them still compiles where both are
    // non-const vectors.
    VEC_add(&a, &out, &b);
    EXPECT_EQ(maxDifference(out, VEC3{5, 8, 11}), 0.0f);
    VEC_mulComponents(&a, &out, &b);
    EXPECT_EQ(maxDifference(out, VEC3{4, 12, 24}), 0.0f);
    VEC_lerp(&a, &out, &b, 0.0f);
    EXPECT_EQ(maxDifference(out, a), 0.0f);
    VEC_lerp(&a, &out, &b, 1.0f);
    EXPECT_EQ(maxDifference(out, b), 0.0f);
    VEC_lerp(&a, &out, &b, 0.5f);
    EXPECT_EQ(maxDifference(out, VEC3{2.5f, 4, 5.5f}), 0.0f);
    VEC_negate(&a, &out);
    EXPECT_EQ(maxDifference(out, VEC3{-1, -2, -3}), 0.0f);

    // x cross y = z; in place the inputs are read before the output is written.
    VEC3 x{1, 0, 0};
    VEC_cross(&x, 0, 1, 0, &x);
    EXPECT_EQ(maxDifference(x, VEC3{0, 0, 1}), 0.0f);
    VEC3 c = a;
    VEC_cross(&c, b.x, b.y, b.z, &c);
    // This is {-2, 4, -2}. Storing x before computing y would give y = 3 * 4 - (-2) * 8 = 28
    // instead of 4, so the aliased call exposes a missing temporary.
    EXPECT_EQ(maxDifference(c, VEC3{2 * 8 - 3 * 6, 3 * 4 - 1 * 8, 1 * 6 - 2 * 4}), 0.0f);

    VEC3 r = a;
    // The turn maps (x, y, z) to (z, y, -x). In place, the old x must be kept until z is written,
    // or z would come out as -3 instead of -1.
    VEC3_rotate90Y(&r, &r);
    EXPECT_EQ(maxDifference(r, VEC3{3, 2, -1}), 0.0f);
    VEC3 s = a;
    VEC_add(&s, &s, &s);
    EXPECT_EQ(maxDifference(s, VEC3{2, 4, 6}), 0.0f);
}

TEST(MathVector, ReflectNormalisesTheIncomingDirection) {
    const VEC3 n{0, 1, 0};
    const VEC3 v{3, -3, 0};
    VEC3 out;
    // The incoming vector becomes {h, -h, 0}, whose dot product with n is -h; taking away twice
    // that along n flips y to h. The result has length 1, not the length of v.
    VEC3_reflect(&v, &n, &out);
    const float h = std::sqrt(0.5f);
    EXPECT_LT(maxDifference(out, VEC3{h, h, 0}), 1e-7f);

    const VEC3 zero{0, 0, 0};
    VEC3_reflect(&zero, &n, &out);
    EXPECT_EQ(maxDifference(out, zero), 0.0f);

    VEC3 alias = v;
    VEC3_reflect(&alias, &n, &alias);
    EXPECT_LT(maxDifference(alias, VEC3{h, h, 0}), 1e-7f);
}

TEST(MathVector, FinitenessLooksAtTheExponentBits) {
    const float largest = std::numeric_limits<float>::max();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        VEC3 v;
        int finite;
    };
    // The largest float and the smallest denormal lie at the two ends of the finite range, so
    // neither may be mistaken for infinity or NaN.
    const Case cases[] = {
        {{0, 0, 0}, 1},    {{largest, -largest, denormal}, 1},
        {{kInf, 0, 0}, 0}, {{0, -kInf, 0}, 0},
        {{0, 0, kNaN}, 0}, {{-0.0f, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VEC3_isFinite(&c.v), c.finite) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(MathVector, MaxAbsMicroRoundsAndSaturates) {
    struct Case {
        VEC3 v;
        int expected;
    };
    // The result is the largest magnitude times a million, so -1.25 gives 1250000. An input of 1e6
    // would need 1e12, which does not fit in 32 bits. NaN also gives the maximum, though it would
    // lose every ordinary comparison in a search for the largest component.
    const Case cases[] = {
        {{0.5f, -1.25f, 0.125f}, 1250000},
        {{0, 0, 0}, 0},
        {{0.0000024f, 0, 0}, 2},   // 2.4 rounds down
        {{0, -0.0000026f, 0}, 3},  // 2.6 rounds up
        {{1e6f, 0, 0}, std::numeric_limits<std::int32_t>::max()},
        {{0, kInf, 0}, std::numeric_limits<std::int32_t>::max()},
        {{0, 0, kNaN}, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VEC_maxAbsMicro(&c.v), c.expected) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(MathVector, SphericalFormRoundTrips) {
    float azimuth, polar, length;
    const VEC3 up{0, 0, 2};
    VEC3_toSpherical(&up, &azimuth, &polar, &length);
    // The polar angle is measured up from the horizontal plane, so straight up is a quarter turn.
    // The azimuth is not compared because this vector has no horizontal direction.
    EXPECT_FLOAT_EQ(polar, kPi / 2.0f);
    EXPECT_EQ(length, 2.0f);
    // Azimuth 0 points along -y, minus a quarter turn along +x.
    VEC3 out;
    VEC3_fromSpherical(&out, 0.0f, 0.0f, 1.0f);
    EXPECT_LT(maxDifference(out, VEC3{0, -1, 0}), 1e-7f);
    VEC3_fromSpherical(&out, -kPi / 2.0f, 0.0f, 1.0f);
    EXPECT_LT(maxDifference(out, VEC3{1, 0, 0}), 1e-7f);

    const VEC3 zero{0, 0, 0};
    polar = 7.0f;
    // Null is accepted for outputs the caller does not want. The 7 set beforehand shows that polar
    // is still written for a zero vector.
    VEC3_toSpherical(&zero, nullptr, &polar, nullptr);
    EXPECT_EQ(polar, 0.0f);
    // A length this small is treated as zero and yields an exact zero vector, not a tiny one.
    VEC3_fromSpherical(&out, 1.0f, 0.5f, 1e-8f);
    EXPECT_EQ(maxDifference(out, zero), 0.0f);

    // Angles come back up to a whole turn (azimuth) within a few ulps of the trig functions
    // divided by the horizontal part (polar kept 0.05 away from the poles): 1e-4.
    Random random(301);
    for (int n = 0; n < 500; ++n) {
        // This range covers more than three turns, so the azimuth that comes back can differ from
        // a by whole turns and is compared through angleDifference.
        const float a = random.uniform(-10.0f, 10.0f);
        const float p = random.uniform(-kPi / 2.0f + 0.05f, kPi / 2.0f - 0.05f);
        const float l = random.uniform(0.1f, 100.0f);
        VEC3_fromSpherical(&out, a, p, l);
        VEC3_toSpherical(&out, &azimuth, &polar, &length);
        ASSERT_LT(std::fabs(angleDifference(azimuth, a)), 1e-4f) << a << " " << p << " " << l;
        ASSERT_LT(std::fabs(polar - p), 1e-4f) << a << " " << p << " " << l;
        // The bound scales with l because float rounding is relative: 1e-6 at length 0.1, 1e-3 at
        // length 100.
        ASSERT_LT(std::fabs(length - l), 1e-5f * l) << a << " " << p << " " << l;
    }
}
