#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/maths/math_test_support.h"
#include "base/maths/maths.h"

using namespace mathtest;

namespace {

// A matrix whose sixteen elements are all different (1 to 16), so that any element taken
// from the wrong place shows.
MATRIX numbered() {
    MATRIX m;
    for (int i = 0; i < 16; ++i) {
        m.m[i / 4][i % 4] = float(i + 1);
    }
    return m;
}

MATRIX eulerX(float a) {
    MATRIX m;
    MAT_fromEuler(&m, a, 0.0f, 0.0f);
    return m;
}

MATRIX eulerY(float a) {
    MATRIX m;
    MAT_fromEuler(&m, 0.0f, a, 0.0f);
    return m;
}

MATRIX eulerZ(float a) {
    MATRIX m;
    MAT_fromEuler(&m, 0.0f, 0.0f, a);
    return m;
}

}  // namespace

TEST(MathMatrix, WorkedValuesOfEulerAndRotation) {
    MATRIX m;
    MAT_fromEuler(&m, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(MAT_isIdentity(&m), 1);

    MAT_fromEuler(&m, 0.0f, kPi / 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(m.m[0][2], -1.0f);

    // Row vectors: a quarter turn about z carries +x to +y, and the same matrix from the
    // dedicated constructor.
    MAT_fromEuler(&m, 0.0f, 0.0f, kPi / 2.0f);
    const VEC3 moved = transformRow(VEC3{1.0f, 0.0f, 0.0f}, m);
    EXPECT_LT(maxDifference(moved, VEC3{0.0f, 1.0f, 0.0f}), 1e-7f);
    MATRIX z;
    MAT_rotationZ(&z, kPi / 2.0f);
    EXPECT_EQ(maxDifference(m, z), 0.0f);

    MAT_translation(&m, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(MAT_isIdentity(&m), 0);
    EXPECT_EQ(maxDifference(transformRow(VEC3{1.0f, 1.0f, 1.0f}, m), VEC3{2.0f, 3.0f, 4.0f}), 0.0f);

    MAT_scale(&m, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(maxDifference(transformRow(VEC3{1.0f, 1.0f, 1.0f}, m), VEC3{2.0f, 3.0f, 4.0f}), 0.0f);
    MAT_scaleUniform(&m, 5.0f);
    EXPECT_EQ(m.m[0][0] + m.m[1][1] + m.m[2][2] + m.m[3][3], 16.0f);
}

TEST(MathMatrix, IsIdentityComparesEveryElementExactly) {
    for (int i = 0; i < 16; ++i) {
        MATRIX m = identity();
        m.m[i / 4][i % 4] += 1e-7f;
        EXPECT_EQ(MAT_isIdentity(&m), 0) << "element " << i;
    }
    MATRIX m = identity();
    EXPECT_EQ(MAT_isIdentity(&m), 1);
}

TEST(MathMatrix, EulerIsTheProductOfTheThreeAxisRotations) {
    // Rx Ry Rz as a plain product; the single-axis turns and MAT_rotationZ agree with it.
    // Elements are sums of three products of values at most 1: a few units in the last place
    // of 1 (1.2e-7) each, so 1e-6 leaves room without hiding a wrong sign or order (those
    // are off by order 1).
    Random random(101);
    for (int n = 0; n < 200; ++n) {
        const VEC3 e = random.angles();
        const float x = e.x, y = e.y, z = e.z;
        MATRIX m;
        MAT_fromEuler(&m, x, y, z);
        const MATRIX expected = product(product(eulerX(x), eulerY(y)), eulerZ(z));
        ASSERT_LT(maxDifference(m, expected), 1e-6f) << x << " " << y << " " << z;
    }
}

TEST(MathMatrix, MultiplyAppliesTheSecondArgumentFirst) {
    MATRIX scale, move, out;
    MAT_scale(&scale, 2.0f, 2.0f, 2.0f);
    MAT_translation(&move, 1.0f, 0.0f, 0.0f);
    // Scale first, then move: (1, 0, 0) -> (2, 0, 0) -> (3, 0, 0).
    MAT_multiply(&move, &scale, &out);
    EXPECT_EQ(maxDifference(transformRow(VEC3{1.0f, 0.0f, 0.0f}, out), VEC3{3.0f, 0.0f, 0.0f}), 0.0f);

    Random random(102);
    for (int n = 0; n < 50; ++n) {
        const MATRIX a = random.affine(10.0f);
        const MATRIX b = random.affine(10.0f);
        MAT_multiply(&a, &b, &out);
        // Sums of four products of values up to about 20: rounding stays below 1e-4 there.
        ASSERT_LT(maxDifference(out, product(b, a)), 1e-4f);
        // The output may be either input.
        MATRIX aliasA = a, aliasB = b;
        MAT_multiply(&aliasA, &b, &aliasA);
        MAT_multiply(&a, &aliasB, &aliasB);
        ASSERT_EQ(maxDifference(aliasA, out), 0.0f);
        ASSERT_EQ(maxDifference(aliasB, out), 0.0f);
    }
}

TEST(MathMatrix, Multiply3x3KeepsTheFirstMatrixsFourthRowAndColumn) {
    const MATRIX a = numbered();
    MATRIX b;
    MAT_scale(&b, 2.0f, 3.0f, 4.0f);
    b.m[3][0] = 100.0f;
    b.m[0][3] = 200.0f;
    MATRIX out;
    MAT_multiply3x3(&a, &b, &out);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float scales[3] = {2.0f, 3.0f, 4.0f};
            const float expected = (r < 3 && c < 3) ? a.m[r][c] * scales[c] : a.m[r][c];
            EXPECT_EQ(out.m[r][c], expected) << r << "," << c;
        }
    }
}

TEST(MathMatrix, TransposesMoveEveryElement) {
    const MATRIX a = numbered();
    MATRIX t;
    MAT_transposeTo(&a, &t);
    MATRIX inPlace = a;
    MAT_transpose(&inPlace);
    MATRIX t3;
    MAT_transpose3x3(&a, &t3);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(t.m[r][c], a.m[c][r]);
            EXPECT_EQ(inPlace.m[r][c], a.m[c][r]);
            EXPECT_EQ(t3.m[r][c], (r < 3 && c < 3) ? a.m[c][r] : a.m[r][c]);
        }
    }
}

TEST(MathMatrix, InvertTimesMatrixIsIdentity) {
    // Random rotations with row scales in [0.5, 2] and translations within +-10. The product's
    // error is bounded by the condition number (at most 4) times the translation size times a
    // few single-precision epsilons: 4 x 10 x 4 x 1.2e-7 = 2e-5 (measured about 2e-6).
    Random random(103);
    for (int n = 0; n < 500; ++n) {
        const MATRIX m = random.affine(10.0f);
        MATRIX inverse, both;
        ASSERT_EQ(MAT_invert(&m, &inverse), 1);
        MAT_multiply(&inverse, &m, &both);
        ASSERT_LT(maxDifference(both, identity()), 2e-5f) << "sample " << n;
        MAT_multiply(&m, &inverse, &both);
        ASSERT_LT(maxDifference(both, identity()), 2e-5f) << "sample " << n;
    }
}

TEST(MathMatrix, InvertRefusesSingularMatricesAndLeavesTheOutput) {
    MATRIX zeroRow = numbered();
    zeroRow.m[1][0] = zeroRow.m[1][1] = zeroRow.m[1][2] = 0.0f;
    MATRIX tiny;  // det = 1e-8, below the epsilon although invertible on paper
    MAT_scale(&tiny, 1e-4f, 1e-2f, 1e-2f);
    MATRIX notANumber = identity();
    notANumber.m[0][0] = std::nanf("");
    MATRIX dependentRows = identity();
    dependentRows.m[2][0] = 1.0f;
    dependentRows.m[2][1] = 1.0f;
    dependentRows.m[2][2] = 0.0f;
    dependentRows.m[0][1] = 1.0f;  // row 2 = row 0 now

    for (const MATRIX& singular : {zeroRow, tiny, notANumber, dependentRows}) {
        MATRIX out = numbered();
        EXPECT_EQ(MAT_invert(&singular, &out), 0);
        EXPECT_EQ(maxDifference(out, numbered()), 0.0f);
    }
}

TEST(MathMatrix, InvertAcceptsTheOutputAsInput) {
    Random random(104);
    const MATRIX m = random.affine(5.0f);
    MATRIX separate, inPlace = m;
    ASSERT_EQ(MAT_invert(&m, &separate), 1);
    ASSERT_EQ(MAT_invert(&inPlace, &inPlace), 1);
    EXPECT_EQ(maxDifference(separate, inPlace), 0.0f);
    MATRIX rigidInPlace = m;
    MAT_invertRigid(&rigidInPlace, &rigidInPlace);
    MATRIX rigidSeparate;
    MAT_invertRigid(&m, &rigidSeparate);
    EXPECT_EQ(maxDifference(rigidSeparate, rigidInPlace), 0.0f);
}

TEST(MathMatrix, RigidInverseEqualsGeneralInverseForRigidMatrices) {
    // For an orthonormal rotation the cofactor inverse is the transpose up to rounding:
    // elements of 1 differ by a few ulps, translations of up to 170 by a few ulps of 170
    // (1.5e-5 each; measured 4e-5 at worst), bound 1e-4. The rigid inverse times the matrix
    // cancels the translation exactly enough to stay within 1e-5 of the identity.
    Random random(105);
    for (int n = 0; n < 500; ++n) {
        const MATRIX m = random.rigid(100.0f);
        MATRIX general, rigid, both;
        ASSERT_EQ(MAT_invert(&m, &general), 1);
        MAT_invertRigid(&m, &rigid);
        ASSERT_LT(maxDifference(general, rigid), 1e-4f) << "sample " << n;
        MAT_multiply(&rigid, &m, &both);
        ASSERT_LT(maxDifference(both, identity()), 1e-5f) << "sample " << n;
    }
}

TEST(MathMatrix, ScalingAndDifferenceOperations) {
    const MATRIX a = numbered();
    MATRIX b = numbered();
    MAT_scaleAll(&b, 0.5f, &b);  // elements 0.5 .. 8
    const VEC3 scale{2.0f, 4.0f, 8.0f};
    const float factor[3] = {scale.x, scale.y, scale.z};

    struct Case {
        std::string name;
        std::function<void(MATRIX*)> apply;
        std::function<float(int r, int c)> expected;
    };
    const auto is3x3 = [](int r, int c) { return r < 3 && c < 3; };
    const std::vector<Case> cases = {
        {"scaleColumns", [&](MATRIX* o) { MAT_scaleColumns(&a, 2.0f, 4.0f, 8.0f, o); },
         [&](int r, int c) { return is3x3(r, c) ? a.m[r][c] * factor[c] : a.m[r][c]; }},
        {"removeScale", [&](MATRIX* o) { MAT_removeScale(&a, &scale, o); },
         [&](int r, int c) { return is3x3(r, c) ? a.m[r][c] / factor[c] : a.m[r][c]; }},
        {"scaleTranslation", [&](MATRIX* o) { MAT_scaleTranslation(&a, 3.0f, o); },
         [&](int r, int c) { return (r == 3 && c < 3) ? a.m[r][c] * 3.0f : a.m[r][c]; }},
        {"scaleAll", [&](MATRIX* o) { MAT_scaleAll(&a, 3.0f, o); }, [&](int r, int c) { return a.m[r][c] * 3.0f; }},
        {"scale3x3", [&](MATRIX* o) { MAT_scale3x3(&a, 3.0f, o); },
         [&](int r, int c) { return is3x3(r, c) ? a.m[r][c] * 3.0f : a.m[r][c]; }},
        {"subtractTranslation", [&](MATRIX* o) { MAT_subtractTranslation(&a, &b, o); },
         [&](int r, int c) { return (r == 3 && c < 3) ? a.m[r][c] - b.m[r][c] : a.m[r][c]; }},
        {"subtract3x3", [&](MATRIX* o) { MAT_subtract3x3(&a, &b, o); },
         [&](int r, int c) { return is3x3(r, c) ? a.m[r][c] - b.m[r][c] : b.m[r][c]; }},
    };
    for (const Case& test : cases) {
        MATRIX out;
        test.apply(&out);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(out.m[r][c], test.expected(r, c)) << test.name << " " << r << "," << c;
            }
        }
    }
}

TEST(MathMatrix, RemoveScaleLeavesAColumnWithZeroScale) {
    MATRIX m;
    MAT_scale(&m, 2.0f, 0.0f, 4.0f);
    const VEC3 scale{2.0f, 0.0f, 4.0f};
    MATRIX out;
    MAT_removeScale(&m, &scale, &out);
    EXPECT_EQ(out.m[0][0], 1.0f);
    EXPECT_EQ(out.m[1][1], 0.0f);
    EXPECT_EQ(out.m[2][2], 1.0f);
    EXPECT_EQ(out.m[0][1], 0.0f);
}

TEST(MathMatrix, AxisTurnsApplyBeforeTheMatrix) {
    // Each turn of in equals the matching single-axis Euler rotation multiplied in front
    // (applied to points first). Elements of the affine inputs reach about 20; sums of two
    // products stay within 1e-5 of the reference.
    struct Axis {
        const char* name;
        void (*rotate)(const MATRIX*, float, MATRIX*);
        MATRIX (*rotation)(float);
    };
    const Axis axes[] = {{"x", MAT_rotateX, eulerX}, {"y", MAT_rotateY, eulerY}, {"z", MAT_rotateZ, eulerZ}};
    Random random(106);
    for (const Axis& axis : axes) {
        for (int n = 0; n < 50; ++n) {
            const MATRIX in = random.affine(10.0f);
            const float a = random.uniform(-kPi, kPi);
            MATRIX out;
            axis.rotate(&in, a, &out);
            ASSERT_LT(maxDifference(out, product(axis.rotation(a), in)), 1e-5f) << axis.name;
            MATRIX alias = in;
            axis.rotate(&alias, a, &alias);
            ASSERT_EQ(maxDifference(alias, out), 0.0f) << axis.name;
        }
    }
}

TEST(MathMatrix, RotateAxisMultipliesByTheQuaternionMatrix) {
    Random random(107);
    for (int n = 0; n < 50; ++n) {
        const MATRIX in = random.affine(10.0f);
        const VEC3 axis = random.unitVector();
        const float a = random.uniform(-kPi, kPi);
        QUAT q;
        QUAT_fromAxisAngle(&q, a, axis.x, axis.y, axis.z);
        MATRIX r, expected, out;
        QUAT_toMatrix(&q, &r);
        MAT_multiply3x3(&in, &r, &expected);
        MAT_rotateAxis(&in, &axis, a, &out);
        ASSERT_EQ(maxDifference(out, expected), 0.0f);
    }
    // About +z by a quarter turn: the quaternion's matrix turns columns, so it is the
    // row-vector turn by minus the angle.
    MATRIX in = identity(), out, expected;
    const VEC3 z{0.0f, 0.0f, 1.0f};
    MAT_rotateAxis(&in, &z, kPi / 2.0f, &out);
    MAT_rotationZ(&expected, -kPi / 2.0f);
    EXPECT_LT(maxDifference(out, expected), 2.4e-7f);  // two ulps of 1: different formulas
}

TEST(MathMatrix, EulerRoundTripsAwayFromGimbalLock) {
    // The angles come back from the transpose of the matrix they built. Each element is a
    // product of sines and cosines with a relative error of a few ulps, and atan2 of two such
    // products keeps that size, also as cos y shrinks towards the 0.05 margin: a few 1e-7,
    // bound 2e-6. Only cos y itself comes from a square root of a sum, which is as accurate.
    // Angles near +-pi may come back on the other side of the cut, so differences are folded.
    Random random(108);
    for (int n = 0; n < 1000; ++n) {
        const float x = random.uniform(-kPi, kPi);
        const float y = random.uniform(-kPi / 2.0f + 0.05f, kPi / 2.0f - 0.05f);
        const float z = random.uniform(-kPi, kPi);
        MATRIX m;
        MAT_fromEuler(&m, x, y, z);
        MAT_transpose(&m);
        float ex, ey, ez;
        MAT_toEuler(&m, &ex, &ey, &ez);
        ASSERT_LT(std::fabs(angleDifference(ex, x)), 2e-6f) << x << " " << y << " " << z;
        ASSERT_LT(std::fabs(angleDifference(ey, y)), 2e-6f) << x << " " << y << " " << z;
        ASSERT_LT(std::fabs(angleDifference(ez, z)), 2e-6f) << x << " " << y << " " << z;
        EXPECT_EQ(MAT_getEulerX(&m), ex);
        EXPECT_EQ(MAT_getEulerY(&m), ey);
        EXPECT_EQ(MAT_getEulerZ(&m), ez);
    }
}

TEST(MathMatrix, EulerAtGimbalLockRebuildsTheSameMatrix) {
    // At y = +-pi/2 only x - z (or x + z) is defined: z comes back 0 and x carries the turn,
    // and the rebuilt matrix is the original one.
    for (const float y : {kPi / 2.0f, -kPi / 2.0f}) {
        for (const float x : {0.3f, -2.0f, 1.0f}) {
            const float z = 0.5f;
            MATRIX m;
            MAT_fromEuler(&m, x, y, z);
            MAT_transpose(&m);
            float ex, ey, ez;
            MAT_toEuler(&m, &ex, &ey, &ez);
            EXPECT_EQ(ez, 0.0f);
            MATRIX rebuilt;
            MAT_fromEuler(&rebuilt, ex, ey, ez);
            MAT_transpose(&rebuilt);
            EXPECT_LT(maxDifference(rebuilt, m), 1e-6f) << x << " " << y;
        }
    }
}

TEST(MathMatrix, QuaternionMatrixRoundTrips) {
    // Matrix elements of a unit quaternion carry a few ulps of 1; the square root in the
    // conversion back keeps that size (s is at least 1 because the largest term is chosen).
    Random random(109);
    for (int n = 0; n < 1000; ++n) {
        const QUAT q = random.unitQuat();
        MATRIX m;
        QUAT_toMatrix(&q, &m);
        QUAT back;
        MAT_toQuat(&m, &back);
        ASSERT_LT(rotationDifference(back, q), 2e-6f) << q.x << " " << q.y << " " << q.z << " " << q.w;
        MATRIX again;
        QUAT_toMatrix(&back, &again);
        ASSERT_LT(maxDifference(again, m), 2e-6f);
    }
    // Half turns about each axis reach each branch of the conversion (trace -1).
    const QUAT halfTurns[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (const QUAT& q : halfTurns) {
        MATRIX m;
        QUAT_toMatrix(&q, &m);
        QUAT back;
        MAT_toQuat(&m, &back);
        EXPECT_EQ(rotationDifference(back, q), 0.0f);
    }
}

TEST(MathMatrix, InterpolateBlendsRotationAndTranslation) {
    MATRIX a, b, out;
    MAT_rotationZ(&a, kPi / 2.0f);
    a.m[3][0] = 10.0f;
    MAT_identity(&b);
    b.m[3][1] = 4.0f;

    MAT_interpolate(&a, &b, &out, 0.0f);
    EXPECT_LT(maxDifference(out, b), 1e-6f);
    MAT_interpolate(&a, &b, &out, 1.0f);
    EXPECT_LT(maxDifference(out, a), 1e-6f);

    MAT_interpolate(&a, &b, &out, 0.5f);
    MATRIX half;
    MAT_rotationZ(&half, kPi / 4.0f);
    half.m[3][0] = 5.0f;
    half.m[3][1] = 2.0f;
    EXPECT_LT(maxDifference(out, half), 1e-6f);

    MATRIX alias = a;
    MAT_interpolate(&alias, &b, &alias, 0.5f);
    EXPECT_EQ(maxDifference(alias, out), 0.0f);
}

TEST(MathMatrix, TransformPointUsesColumnsAndTheInverseUndoesIt) {
    MATRIX m = numbered();
    const VEC3 p{1.0f, 2.0f, 3.0f};
    VEC3 out;
    MAT_transformPoint(&m, &p, &out);
    // out_j = m[j][0] + 2 m[j][1] + 3 m[j][2] + t_j with t = (13, 14, 15).
    EXPECT_EQ(maxDifference(out, VEC3{1 + 4 + 9 + 13.0f, 5 + 12 + 21 + 14.0f, 9 + 20 + 33 + 15.0f}), 0.0f);

    // For rigid matrices the inverse transform gives the point back: values within +-100,
    // a few ulps of 100 (1e-5) per step, 1e-4 bound.
    Random random(110);
    for (int n = 0; n < 200; ++n) {
        m = random.rigid(100.0f);
        const VEC3 point = random.vector(100.0f);
        VEC3 there, back;
        MAT_transformPoint(&m, &point, &there);
        MAT_transformPointInverse(&m, &there, &back);
        ASSERT_LT(maxDifference(back, point), 1e-4f);
    }
}
