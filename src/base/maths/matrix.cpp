/*
 * Builds, combines, inverts and decomposes 4x4 matrices. Results that depend on an input are
 * worked out in locals before they are stored, which is what lets an output share storage with an
 * input. Two conventions meet here: MAT_fromEuler and the rotateX, rotateY and rotateZ functions
 * build rotations for row vectors, whereas the quaternion conversions, MAT_toEuler and
 * MAT_transformPoint treat the 3x3 part as acting on a column. Passing a rotation from one group
 * to the other needs its 3x3 part transposed.
 */
#include "base/maths/matrix.h"

#include <cmath>

#include "base/maths/quaternion.h"

namespace {

// The fourth row (translation and corner) and the fourth column of rows 0-2 are the parts a
// 3x3 operation carries over from one of its inputs.
void copyFourthRowAndColumn(const MATRIX& from, MATRIX* to) {
    for (int r = 0; r < 3; ++r) {
        to->m[r][3] = from.m[r][3];
    }
    for (int c = 0; c < 4; ++c) {
        to->m[3][c] = from.m[3][c];
    }
}

// Scales the 3x3 part by s3x3, the translation by sTranslation and the fourth column (with
// the corner) by sFourth.
void scaleParts(const MATRIX* in, float s3x3, float sTranslation, float sFourth, MATRIX* out) {
    // A factor of 1 carries a part over unchanged, so the three public scaling functions differ
    // only in the factors they pass.
    MATRIX r;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) {
            r.m[row][c] = in->m[row][c] * s3x3;
        }
        r.m[row][3] = in->m[row][3] * sFourth;
    }
    for (int c = 0; c < 3; ++c) {
        r.m[3][c] = in->m[3][c] * sTranslation;
    }
    r.m[3][3] = in->m[3][3] * sFourth;
    *out = r;
}

// Writes the inverse 3x3 `inverse` into out with the affine column and the translation
// -(t inverse) that goes with it.
void writeAffineInverse(const float inverse[3][3], const float t[3], MATRIX* out) {
    // Since p' = p R + t, going back is p = p' R^-1 - t R^-1. Example: scale 2 with translation 6
    // inverts to scale 0.5 with translation -3.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out->m[r][c] = inverse[r][c];
        }
        out->m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
        out->m[3][c] = -(t[0] * inverse[0][c] + t[1] * inverse[1][c] + t[2] * inverse[2][c]);
    }
    out->m[3][3] = 1.0f;
}

// Turns rows p and q of in by angle a: row p' = c row p + s row q, row q' = c row q - s row p.
void rotateRows(const MATRIX* in, int p, int q, float a, MATRIX* out) {
    const float s = std::sin(a);
    const float c = std::cos(a);
    // The copy supplies the two rows that do not turn. Both new rows are computed from in, not r,
    // because row q still needs the old row p.
    MATRIX r = *in;
    for (int col = 0; col < 4; ++col) {
        r.m[p][col] = c * in->m[p][col] + s * in->m[q][col];
        r.m[q][col] = c * in->m[q][col] - s * in->m[p][col];
    }
    *out = r;
}

}  // namespace

void MAT_identity(MATRIX* out) {
    MAT_scaleUniform(out, 1.0f);
}

// The comparison has no tolerance, so a product that misses the identity by one rounding step
// gives 0, as does a not-a-number element.
int MAT_isIdentity(const MATRIX* m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) {
                return 0;
            }
        }
    }
    return 1;
}

void MAT_scaleUniform(MATRIX* out, float s) {
    MAT_scale(out, s, s, s);
}

void MAT_scale(MATRIX* out, float x, float y, float z) {
    *out = MATRIX{{{x, 0.0f, 0.0f, 0.0f}, {0.0f, y, 0.0f, 0.0f}, {0.0f, 0.0f, z, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void MAT_translation(MATRIX* out, float x, float y, float z) {
    MAT_identity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

void MAT_rotationZ(MATRIX* out, float a) {
    MATRIX identity;
    MAT_identity(&identity);
    MAT_rotateZ(&identity, a, out);
}

// The product of the three axis rotations written out. Example: only z = 90 degrees makes row 0
// equal (0, 1, 0), so the row vector (1, 0, 0) turns to (0, 1, 0).
void MAT_fromEuler(MATRIX* out, float x, float y, float z) {
    const float sa = std::sin(x), ca = std::cos(x);
    const float sb = std::sin(y), cb = std::cos(y);
    const float sc = std::sin(z), cc = std::cos(z);
    *out = MATRIX{{
        {cc * cb, sc * cb, -sb, 0.0f},
        {cc * sb * sa - sc * ca, sc * sb * sa + cc * ca, cb * sa, 0.0f},
        {cc * sb * ca + sc * sa, sc * sb * ca - cc * sa, cb * ca, 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    }};
}

// Computes b times a, the reverse of the argument order. Example: a moves by 5 in x and b scales
// by 2, so x = 1 goes to 2 and then 7; with the arguments swapped it would be 12.
void MAT_multiply(const MATRIX* a, const MATRIX* b, MATRIX* out) {
    MATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] =
                b->m[i][0] * a->m[0][j] + b->m[i][1] * a->m[1][j] + b->m[i][2] * a->m[2][j] + b->m[i][3] * a->m[3][j];
        }
    }
    *out = r;
}

// Unlike MAT_multiply this is a times b in argument order. The translation of b is dropped and
// that of a is kept without being turned.
void MAT_multiply3x3(const MATRIX* a, const MATRIX* b, MATRIX* out) {
    MATRIX r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
        }
    }
    copyFourthRowAndColumn(*a, &r);
    *out = r;
}

void MAT_transpose(MATRIX* m) {
    MAT_transposeTo(m, m);
}

void MAT_transposeTo(const MATRIX* in, MATRIX* out) {
    MATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = in->m[j][i];
        }
    }
    *out = r;
}

void MAT_transpose3x3(const MATRIX* in, MATRIX* out) {
    MATRIX r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = in->m[j][i];
        }
    }
    copyFourthRowAndColumn(*in, &r);
    *out = r;
}

// Divides the cofactors by the determinant; the fourth column of the input is not read. The
// threshold is absolute, so size matters as well as shape: a uniform scale of 0.004 has
// determinant 6.4e-8 and is refused, while 0.005 has 1.25e-7 and is inverted.
int MAT_invert(const MATRIX* in, MATRIX* out) {
    const float(&a)[4][4] = in->m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Written so that a not-a-number determinant also counts as singular.
    if (!(std::fabs(det) > MATH_EPSILON)) {
        return 0;
    }
    const float r = 1.0f / det;
    const float inverse[3][3] = {
        {c00 * r, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r},
        {c01 * r, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r},
        {c02 * r, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r},
    };
    // Copied because out may be in, and each translation element written would otherwise spoil the
    // input of the next.
    const float t[3] = {a[3][0], a[3][1], a[3][2]};
    writeAffineInverse(inverse, t, out);
    return 1;
}

void MAT_invertRigid(const MATRIX* in, MATRIX* out) {
    // Written out rather than through the cofactor path: this runs for every camera and
    // every bone each frame.
    const float(&a)[4][4] = in->m;
    // Transposing undoes the 3x3 only when its rows are perpendicular and of unit length. A scale
    // of 2 would come back as 2, not 0.5; such matrices need MAT_invert.
    const float tx = a[3][0], ty = a[3][1], tz = a[3][2];
    const MATRIX r = {{
        {a[0][0], a[1][0], a[2][0], 0.0f},
        {a[0][1], a[1][1], a[2][1], 0.0f},
        {a[0][2], a[1][2], a[2][2], 0.0f},
        {-(tx * a[0][0] + ty * a[0][1] + tz * a[0][2]), -(tx * a[1][0] + ty * a[1][1] + tz * a[1][2]),
         -(tx * a[2][0] + ty * a[2][1] + tz * a[2][2]), 1.0f},
    }};
    *out = r;
}

void MAT_scaleColumns(const MATRIX* in, float x, float y, float z, MATRIX* out) {
    MATRIX r = *in;
    for (int row = 0; row < 3; ++row) {
        r.m[row][0] *= x;
        r.m[row][1] *= y;
        r.m[row][2] *= z;
    }
    *out = r;
}

void MAT_removeScale(const MATRIX* in, const VEC3* scale, MATRIX* out) {
    // A zero scale would turn its column into infinities and not-a-numbers; that column can
    // only have been scaled to zero, so it is left as it is.
    const auto inverse = [](float s) { return s != 0.0f ? 1.0f / s : 1.0f; };
    MAT_scaleColumns(in, inverse(scale->x), inverse(scale->y), inverse(scale->z), out);
}

void MAT_scaleTranslation(const MATRIX* in, float s, MATRIX* out) {
    scaleParts(in, 1.0f, s, 1.0f, out);
}

// The corner is scaled too, so unless s is 1 an affine matrix does not stay one.
void MAT_scaleAll(const MATRIX* in, float s, MATRIX* out) {
    scaleParts(in, s, s, s, out);
}

void MAT_scale3x3(const MATRIX* in, float s, MATRIX* out) {
    scaleParts(in, s, 1.0f, 1.0f, out);
}

void MAT_subtractTranslation(const MATRIX* in, const MATRIX* t, MATRIX* out) {
    MATRIX r = *in;
    for (int c = 0; c < 3; ++c) {
        r.m[3][c] = in->m[3][c] - t->m[3][c];
    }
    *out = r;
}

void MAT_subtract3x3(const MATRIX* a, const MATRIX* b, MATRIX* out) {
    MATRIX r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a->m[i][j] - b->m[i][j];
        }
    }
    copyFourthRowAndColumn(*b, &r);
    *out = r;
}

void MAT_rotateX(const MATRIX* in, float a, MATRIX* out) {
    rotateRows(in, 1, 2, a, out);
}

// The row order (2, 0) sets the sense of the turn; passing (0, 2) would turn the other way and
// disagree with MAT_fromEuler.
void MAT_rotateY(const MATRIX* in, float a, MATRIX* out) {
    rotateRows(in, 2, 0, a, out);
}

void MAT_rotateZ(const MATRIX* in, float a, MATRIX* out) {
    rotateRows(in, 0, 1, a, out);
}

// Multiplies on the right of in, whereas rotateRows works on its left, and uses the column form of
// the rotation. From the identity with axis (0, 0, 1), m[0][1] becomes -sin a, where MAT_rotateZ
// puts +sin a.
void MAT_rotateAxis(const MATRIX* in, const VEC3* axis, float a, MATRIX* out) {
    QUAT q;
    QUAT_fromAxisAngle(&q, a, axis->x, axis->y, axis->z);
    MATRIX rotation;
    QUAT_toMatrix(&q, &rotation);
    MAT_multiply3x3(in, &rotation, out);
}

void MAT_toEuler(const MATRIX* m, float* x, float* y, float* z) {
    const float(&e)[4][4] = m->m;
    // The first column holds cos y cos z and cos y sin z, so its length is the magnitude of cos y,
    // and y comes out between -90 and 90 degrees.
    const float cy = std::sqrt(e[0][0] * e[0][0] + e[1][0] * e[1][0]);
    *y = std::atan2(-e[2][0], cy);
    if (cy > MATH_EPSILON) {
        *x = std::atan2(e[2][1], e[2][2]);
        *z = std::atan2(e[1][0], e[0][0]);
    } else {
        *x = std::atan2(-e[1][2], e[1][1]);
        *z = 0.0f;
    }
}

// Each single-angle getter runs the full decomposition; code needing several angles is cheaper
// with one MAT_toEuler call.
float MAT_getEulerX(const MATRIX* m) {
    float x, y, z;
    MAT_toEuler(m, &x, &y, &z);
    return x;
}

float MAT_getEulerY(const MATRIX* m) {
    float x, y, z;
    MAT_toEuler(m, &x, &y, &z);
    return y;
}

float MAT_getEulerZ(const MATRIX* m) {
    float x, y, z;
    MAT_toEuler(m, &x, &y, &z);
    return z;
}

void MAT_toQuat(const MATRIX* m, QUAT* out) {
    const float(&e)[4][4] = m->m;
    const float trace = e[0][0] + e[1][1] + e[2][2];
    if (trace > 0.0f) {
        // For a rotation the trace is 4w^2 - 1, so s is 2w and each off-diagonal difference, such
        // as 4wx, is divided by 4w. The 3x3 must be free of scale.
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        *out = QUAT{(e[2][1] - e[1][2]) * f, (e[0][2] - e[2][0]) * f, (e[1][0] - e[0][1]) * f, s * 0.5f};
        return;
    }
    // Build from the largest diagonal element so that s stays well away from zero.
    int i = 0;
    if (e[1][1] > e[0][0]) {
        i = 1;
    }
    if (e[2][2] > e[i][i]) {
        i = 2;
    }
    // The cyclic order i, j, k keeps the sign of w right. Example: a half turn about z has
    // diagonal (-1, -1, 1), so i = 2, s = 2, and the result is (0, 0, 1, 0).
    static constexpr int kNext[3] = {1, 2, 0};
    const int j = kNext[i];
    const int k = kNext[j];
    const float s = std::sqrt(e[i][i] - e[j][j] - e[k][k] + 1.0f);
    const float f = 0.5f / s;
    float q[3];
    q[i] = s * 0.5f;
    q[j] = (e[i][j] + e[j][i]) * f;
    q[k] = (e[i][k] + e[k][i]) * f;
    *out = QUAT{q[0], q[1], q[2], (e[k][j] - e[j][k]) * f};
}

// Scale in a or b does not survive, as the 3x3 is rebuilt from a quaternion. The translation is
// computed before out is written because out may be a or b: from b at 4 to a at 10, t = 0.25 gives
// 5.5.
void MAT_interpolate(const MATRIX* a, const MATRIX* b, MATRIX* out, float t) {
    QUAT qa, qb, q;
    MAT_toQuat(a, &qa);
    MAT_toQuat(b, &qb);
    QUAT_slerp(&qa, &q, &qb, t);
    float translation[3];
    for (int c = 0; c < 3; ++c) {
        translation[c] = (a->m[3][c] - b->m[3][c]) * t + b->m[3][c];
    }
    QUAT_toMatrix(&q, out);
    for (int c = 0; c < 3; ++c) {
        out->m[3][c] = translation[c];
    }
}

void MAT_transformPoint(const MATRIX* m, const VEC3* p, VEC3* out) {
    const float(&e)[4][4] = m->m;
    const VEC3 r = {
        e[0][0] * p->x + e[0][1] * p->y + e[0][2] * p->z + e[3][0],
        e[1][0] * p->x + e[1][1] * p->y + e[1][2] * p->z + e[3][1],
        e[2][0] * p->x + e[2][1] * p->y + e[2][2] * p->z + e[3][2],
    };
    *out = r;
}

// Subtracts the translation first, then applies the transposed 3x3. With a scale of 2 it would
// scale again instead of undoing: 1 goes to 2 and returns as 4.
void MAT_transformPointInverse(const MATRIX* m, const VEC3* p, VEC3* out) {
    const float(&e)[4][4] = m->m;
    const float x = p->x - e[3][0];
    const float y = p->y - e[3][1];
    const float z = p->z - e[3][2];
    *out = VEC3{
        x * e[0][0] + y * e[1][0] + z * e[2][0],
        x * e[0][1] + y * e[1][1] + z * e[2][1],
        x * e[0][2] + y * e[1][2] + z * e[2][2],
    };
}
