/*
 * Solves small dense linear systems and finds where a moving point leaves a cone. The one-shot
 * solves pivot on rows and set the last unknown to zero when its pivot is nearly zero. The factor
 * functions instead split a symmetric matrix once, without pivoting, so that the matching solve
 * can be repeated for many right-hand sides; their result must be checked before solving.
 * PHYS_coneExitFraction builds a quadratic and leaves the choice of root to PHYS_firstRoot.
 * Nothing is kept between calls, and the SSE2 and scalar paths follow the same steps.
 */
#include "dynamics/small_solvers.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

void VEC6_zero(float a[6]) {
    for (int i = 0; i < 6; ++i) a[i] = 0.0f;
}

void VEC3_zero(float a[3]) {
    for (int i = 0; i < 3; ++i) a[i] = 0.0f;
}

void VEC6_copy(float out[6], const float a[6]) {
    // memcpy requires that out and a do not overlap; the same holds for the two copies below.
    std::memcpy(out, a, 6 * sizeof(float));
}

void VEC4_copyTo(float out[4], const float a[4]) {
    std::memcpy(out, a, 4 * sizeof(float));
}

void VEC3_copyTo(float out[3], const float a[3]) {
    std::memcpy(out, a, 3 * sizeof(float));
}

void VEC6_add(float a[6], const float b[6]) {
    for (int i = 0; i < 6; ++i) a[i] += b[i];
}

void VEC6_subtract(float a[6], const float b[6]) {
    for (int i = 0; i < 6; ++i) a[i] -= b[i];
}

void VEC6_scale(float a[6], float s) {
    for (int i = 0; i < 6; ++i) a[i] *= s;
}

void VEC6_negateTo(float out[6], const float a[6]) {
    // Subtracting from zero turns a zero into +0, where a unary minus would give -0.
    for (int i = 0; i < 6; ++i) out[i] = 0.0f - a[i];
}

void VEC4_scaleTo(float out[4], const float a[4], float s) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] * s;
}

void VEC3_scaleTo(float out[3], const float a[3], float s) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * s;
}

namespace {

// This is an absolute limit on the last pivot, so what counts as singular depends on the scale of
// the matrix.
constexpr float kSingularPivot = 0.001f;

// Forward elimination with row pivoting on an n x n system held in a[n][6];
// `reciprocal` normalises pivot rows by multiplying with 1/pivot instead of dividing.
template <int N>
void eliminate(float (&a)[N][N], float (&b)[N], bool reciprocal) {
    // For rows (1, 2 | 5) and (4, 4 | 12) the second row becomes the pivot row and is normalised
    // to (1, 1 | 3). The other row then reduces to 1 * x1 = 2, and back substitution gives x0 = 3
    // - 2 = 1.
    for (int k = 0; k < N - 1; ++k) {
        int p = k;
        float largest = std::fabs(a[k][k]);
        for (int i = k + 1; i < N; ++i) {
            const float m = std::fabs(a[i][k]);
            if (m > largest) {
                largest = m;
                p = i;
            }
        }
        if (p != k) {
            // Columns left of k are finished and not read again, so the swap can start at k.
            for (int j = k; j < N; ++j) {
                const float t = a[k][j];
                a[k][j] = a[p][j];
                a[p][j] = t;
            }
            const float t = b[k];
            b[k] = b[p];
            b[p] = t;
        }
        const float pivot = a[k][k];
        if (reciprocal) {
            const float inv = 1.0f / pivot;
            // The diagonal keeps the raw pivot and is not overwritten with 1; back substitution
            // treats it as 1 for all rows but the last.
            for (int j = k + 1; j < N; ++j) a[k][j] *= inv;
            b[k] *= inv;
        } else {
            for (int j = k + 1; j < N; ++j) a[k][j] /= pivot;
            b[k] /= pivot;
        }
        for (int i = k + 1; i < N; ++i) {
            const float m = a[i][k];
            for (int j = k + 1; j < N; ++j) a[i][j] -= a[k][j] * m;
            b[i] -= b[k] * m;
        }
    }
}

// The last component and back substitution; whether the last pivot was singular.
template <int N>
bool backSubstitute(const float (&a)[N][N], const float (&b)[N], float* x) {
    const bool singular = std::fabs(a[N - 1][N - 1]) <= kSingularPivot;
    x[N - 1] = singular ? 0.0f : b[N - 1] / a[N - 1][N - 1];
    for (int i = N - 2; i >= 0; --i) {
        float sum = b[i];
        for (int j = i + 1; j < N; ++j) sum -= a[i][j] * x[j];
        x[i] = sum;
    }
    return singular;
}

#if defined(__SSE2__)

// eliminate<N> (dividing) for N of 3 or 4 with each row in four lanes. Each lane of a row
// operation does what eliminate<N> does to that element, so the results are the same bit for
// bit; the lanes left of the pivot column change too, but nothing reads them again.
template <int N>
void solveDense(const float* A, const float* b, float* x) {
    static_assert(N <= 4, "a row must fit four lanes");
    // The aligned loads and stores need 16-byte rows, and the zero fill gives the unused fourth
    // lane a defined value when N is 3.
    alignas(16) float a[N][4] = {};
    float rhs[N];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) a[i][j] = A[N * i + j];
        rhs[i] = b[i];
    }
    for (int k = 0; k < N - 1; ++k) {
        int p = k;
        float largest = std::fabs(a[k][k]);
        for (int i = k + 1; i < N; ++i) {
            const float m = std::fabs(a[i][k]);
            if (m > largest) {
                largest = m;
                p = i;
            }
        }
        if (p != k) {
            const __m128 t = _mm_load_ps(a[k]);
            _mm_store_ps(a[k], _mm_load_ps(a[p]));
            _mm_store_ps(a[p], t);
            const float tb = rhs[k];
            rhs[k] = rhs[p];
            rhs[p] = tb;
        }
        const float pivot = a[k][k];
        // Dividing matches the scalar path; multiplying by 1/pivot would round twice and could
        // change the last bits.
        const __m128 row = _mm_div_ps(_mm_load_ps(a[k]), _mm_set1_ps(pivot));
        _mm_store_ps(a[k], row);
        rhs[k] /= pivot;
        for (int i = k + 1; i < N; ++i) {
            // The multiplier must be read before the row is stored, because the store also
            // overwrites column k.
            const float m = a[i][k];
            _mm_store_ps(a[i], _mm_sub_ps(_mm_load_ps(a[i]), _mm_mul_ps(row, _mm_set1_ps(m))));
            rhs[i] -= rhs[k] * m;
        }
    }
    const bool singular = std::fabs(a[N - 1][N - 1]) <= kSingularPivot;
    x[N - 1] = singular ? 0.0f : rhs[N - 1] / a[N - 1][N - 1];
    for (int i = N - 2; i >= 0; --i) {
        float sum = rhs[i];
        for (int j = i + 1; j < N; ++j) sum -= a[i][j] * x[j];
        x[i] = sum;
    }
}

#else

template <int N>
void solveDense(const float* A, const float* b, float* x) {
    float a[N][N];
    float rhs[N];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) a[i][j] = A[N * i + j];
        rhs[i] = b[i];
    }
    eliminate<N>(a, rhs, false);
    // The singular flag is dropped here, so callers of the 3x3 and 4x4 solves see a singular last
    // pivot only as a zero last component.
    backSubstitute<N>(a, rhs, x);
}

#endif

}  // namespace

#if defined(__SSE2__)

namespace {

// The cone solve's 6x6 elimination a row at a time, four lanes at once, rows
// padded to eight floats. Each lane of a row operation does what eliminate<6>
// does to that element, so the results are the same bit for bit; the lanes left
// of the pivot column change too, but nothing reads them again (elimination
// reads the columns right of the pivot, back substitution the upper triangle).
void eliminateRows6(float (&a)[6][8], float (&b)[6]) {
    // The rows must be 16-byte aligned, which both callers ensure by declaring their copy with
    // alignas(16).
    for (int k = 0; k < 5; ++k) {
        int p = k;
        float largest = std::fabs(a[k][k]);
        for (int i = k + 1; i < 6; ++i) {
            const float m = std::fabs(a[i][k]);
            if (m > largest) {
                largest = m;
                p = i;
            }
        }
        if (p != k) {
            for (int half = 0; half < 8; half += 4) {
                const __m128 t = _mm_load_ps(a[k] + half);
                _mm_store_ps(a[k] + half, _mm_load_ps(a[p] + half));
                _mm_store_ps(a[p] + half, t);
            }
            const float t = b[k];
            b[k] = b[p];
            b[p] = t;
        }
        const float inv = 1.0f / a[k][k];
        const __m128 lo = _mm_mul_ps(_mm_load_ps(a[k]), _mm_set1_ps(inv));
        const __m128 hi = _mm_mul_ps(_mm_load_ps(a[k] + 4), _mm_set1_ps(inv));
        _mm_store_ps(a[k], lo);
        _mm_store_ps(a[k] + 4, hi);
        b[k] *= inv;
        for (int i = k + 1; i < 6; ++i) {
            // The register keeps the multiplier after the first store has overwritten a[i][k], so
            // the right-hand side below takes it from lane 0.
            const __m128 m = _mm_set1_ps(a[i][k]);
            _mm_store_ps(a[i], _mm_sub_ps(_mm_load_ps(a[i]), _mm_mul_ps(lo, m)));
            _mm_store_ps(a[i] + 4, _mm_sub_ps(_mm_load_ps(a[i] + 4), _mm_mul_ps(hi, m)));
            b[i] -= b[k] * _mm_cvtss_f32(m);
        }
    }
}

}  // namespace

#endif

namespace {

// Eliminates and substitutes on rows a, symmetric and whole, each padded to eight floats.
void solveSymmetric6(float (&a)[6][8], const float b[6], float x[6], float y[6]) {
    // The matrix a is used up by the elimination, while b is copied and stays intact.
    float rhs[6];
    for (int i = 0; i < 6; ++i) rhs[i] = b[i];
#if defined(__SSE2__)
    eliminateRows6(a, rhs);
#else
    float square[6][6];
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) square[i][j] = a[i][j];
    }
    // The true argument selects multiplication by the reciprocal, as eliminateRows6 does, so both
    // builds round alike.
    eliminate<6>(square, rhs, true);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) a[i][j] = square[i][j];
    }
#endif
    const bool singular = std::fabs(a[5][5]) <= kSingularPivot;
    x[5] = singular ? 0.0f : rhs[5] / a[5][5];
    for (int i = 4; i >= 0; --i) {
        float sum = rhs[i];
        for (int j = i + 1; j < 6; ++j) sum -= a[i][j] * x[j];
        x[i] = sum;
    }
    // When singular, the last unknown is free. Substituting again with it set to 1 and subtracting
    // x leaves a direction y along which the first five reduced rows stay satisfied: for a row x0
    // + 2 * x1 = 3, x is (3, 0), the second solution is (1, 1) and y is (-2, 1). When not
    // singular, y is left untouched, so a caller that reads it must set it beforehand.
    if (singular) {
        y[5] = 1.0f;
        for (int i = 4; i >= 0; --i) {
            float sum = rhs[i];
            for (int j = i + 1; j < 6; ++j) sum -= a[i][j] * y[j];
            y[i] = sum;
        }
        for (int i = 0; i < 5; ++i) y[i] -= x[i];
    }
}

}  // namespace

void PHYS_solve6x6(const float A[36], const float b[6], float x[6], float y[6]) {
    alignas(16) float a[6][8];
    for (int i = 0; i < 6; ++i) {
        // Only the upper triangle of A is read; the lower one is filled by mirroring, because row
        // swaps need whole rows.
        for (int j = i; j < 6; ++j) a[i][j] = a[j][i] = A[6 * i + j];
        a[i][6] = a[i][7] = 0.0f;
    }
    solveSymmetric6(a, b, x, y);
}

void PHYS_solve6x6Padded(const float rows[6][8], const float b[6], float x[6], float y[6]) {
    alignas(16) float a[6][8];
    // The copy protects the caller's rows and provides the alignment. Nothing is mirrored here, so
    // both triangles must already be filled in.
    std::memcpy(a, rows, sizeof(a));
    solveSymmetric6(a, b, x, y);
}

// A is row-major and both triangles are read, so it need not be symmetric; the same goes for the
// 3x3 form.
void PHYS_solve4x4(const float A[16], const float b[4], float x[4]) {
    solveDense<4>(A, b, x);
}

void PHYS_solve3x3(const float A[9], const float b[3], float x[3]) {
    solveDense<3>(A, b, x);
}

int32_t PHYS_firstRootQuadratic(float a, float b, float c, float* t) {
    const float D = b * b - a * c * 4.0f;
    if (D < 0.0f) {
        *t = a > 0.0f ? 0.0f : -1.0f;
        return 0;
    }
    // The root taken is (-b + sqrt(D)) / 2a. For a = -1, b = 3, c = -2 the roots are 1 and 2 and
    // it gives 1, the earlier one; for a = 1, b = -1, c = -2 it gives 2, the only positive one.
    // PHYS_firstRoot has already ruled out a = 0.
    const bool root = (a < 0.0f) ? (b > 0.0f && c < 0.0f) : (b <= 0.0f || c < 0.0f);
    if (!root) {
        *t = (a < 0.0f && b <= 0.0f) ? -1.0f : 0.0f;
        return 0;
    }
    *t = static_cast<float>(((std::sqrt(static_cast<double>(D)) - b) / a) * 0.5);
    return 1;
}

int32_t PHYS_firstRootLinear(float a, float b, float c, float* t) {
    // This is the root with the square term ignored. It divides by b, which PHYS_firstRoot has
    // checked to be nonzero.
    const float r = 0.0f - c / b;
    if (a == 0.0f) {
        if (b < 0.0f) {
            *t = -1.0f;
            return 0;
        }
        if (r <= 0.0f) {
            *t = 0.0f;
            return 0;
        }
        *t = r;
        return 1;
    }
    if (a > 0.0f) {
        // With the parabola opening upward and b not positive, the wanted root is the far one,
        // found by ignoring c instead: a = 2, b = -6, c = 0 gives t = 3.
        if (b <= 0.0f) {
            *t = (-1.0f / a) * b;
            return 1;
        }
        if (r <= 0.0f) {
            *t = 0.0f;
            return 0;
        }
        *t = r;
        return 1;
    }
    if (b <= 0.0f) {
        *t = -1.0f;
        return 0;
    }
    if (r < 0.0f) {
        *t = 0.0f;
        return 0;
    }
    *t = r;
    return 1;
}

int32_t PHYS_firstRoot(float a, float b, float c, float* t) {
    if (a == 0.0f && b == 0.0f) {
        *t = -1.0f;
        return 0;
    }
    // This test has to come before the linear form, which divides by b; the next one likewise
    // keeps zero a and c out of the ratio below.
    if (b == 0.0f) {
        return PHYS_firstRootQuadratic(a, b, c, t);
    }
    if (a == 0.0f || c == 0.0f) {
        return PHYS_firstRootLinear(a, b, c, t);
    }
    // The ratio is b squared over |a * c|. When it is large, sqrt(D) is almost |b| and their
    // difference loses precision, so the linear form is used: a = 1, b = 1000, c = -1 gives 1e6
    // and t = 0.001, while b = 10 gives 100 and stays quadratic.
    const double q = std::fabs(((1.0 / static_cast<double>(c)) / a) * b * b);
    // The decision is log10(q) <= 4; the logarithm is only taken near the
    // boundary, where its rounding could tell, since the solver asks this on
    // almost every cone solve.
    const bool quadratic = q < 9999.0 || (!(q > 10001.0) && std::log10(q) <= 4.0);
    if (quadratic) {
        return PHYS_firstRootQuadratic(a, b, c, t);
    }
    return PHYS_firstRootLinear(a, b, c, t);
}

// The cone is x * x + y * y <= k * z * z, and the result is the part of the step, 0 to 1, that
// stays inside it. From (0, 0, 1) with dx = 2, the other deltas 0 and k = 1, the terms are a = 4,
// b = 0, c = -1 and the exit is at 0.5.
float PHYS_coneExitFraction(float z0, float dz, float x0, float dx, float y0, float dy, float k) {
    if (z0 == 0.0f && dz < 0.0f) {
        return 0.0f;
    }
    constexpr double kSmall = 1e-5;
    if (std::fabs(static_cast<double>(dz)) < kSmall && std::fabs(static_cast<double>(dx)) < kSmall &&
        std::fabs(static_cast<double>(dy)) < kSmall) {
        return 1.0f;
    }
    const float c = x0 * x0 + y0 * y0 - z0 * z0 * k;
    // A positive c means the start is already outside, so none of the step is allowed.
    if (c > 0.0f) {
        return 0.0f;
    }
    const float b = (x0 * dx + y0 * dy - z0 * dz * k) * 2.0f;
    const float a = dx * dx + dy * dy - dz * dz * k;
    if (std::fabs(static_cast<double>(x0)) < kSmall && std::fabs(static_cast<double>(y0)) < kSmall &&
        std::fabs(static_cast<double>(z0)) < kSmall) {
        // Starting at the apex makes c practically zero, leaving a * t + b = 0. If a is zero the
        // quotient is infinite or NaN, the range test fails and the full step is returned.
        const float t = 0.0f - b / a;
        return (t > 0.0f && t < 1.0f) ? t : 1.0f;
    }
    float t = 0.0f;
    if (PHYS_firstRoot(a, b, c, &t) == 0) {
        return 1.0f;
    }
    return t < 1.0f ? t : 1.0f;
}

int32_t PHYS_nearlyEqual(float x, float y, float tol) {
    // A tolerance of exactly 1e-6f is widened to 0.001, so 1.0 and 1.0005 then compare equal;
    // other values are used as given.
    if (tol == 1e-6f) {
        tol = 0.001f;
    }
    return tol >= std::fabs(x - y) ? 1 : 0;
}

// Splits K into L * D * L^T: D goes on the diagonal of f, L below it, and only the upper triangle
// of K is read. No square roots are taken, so negative pivots are accepted. K with rows (4, 2, 0),
// (2, 5, 4), (0, 4, 6) gives D = (4, 4, 2), l10 = 0.5, l20 = 0 and l21 = 1.
int32_t PHYS_factorSym3(const float K[3][3], float f[3][3]) {
    const float d0 = K[0][0];
    const float l10 = K[0][1] / d0;
    const float l20 = K[0][2] / d0;
    const float d1 = K[1][1] - l10 * K[0][1];
    const float m = K[1][2] - l20 * K[0][1];
    const float l21 = m / d1;
    const float d2 = K[2][2] - l20 * K[0][2] - l21 * m;
    f[0][0] = d0;
    f[0][1] = f[0][2] = f[1][2] = 0.0f;
    f[1][0] = l10;
    f[2][0] = l20;
    f[2][1] = l21;
    f[1][1] = d1;
    f[2][2] = d2;
    // A zero pivot shows up as an infinity or NaN in later terms; f has been written by then, so
    // its contents must not be used when 0 is returned.
    for (float d : {d0, d1, d2, l10, l20, l21}) {
        if (!std::isfinite(d)) return 0;
    }
    return d0 != 0.0f && d1 != 0.0f && d2 != 0.0f;
}

// Needs an f whose factoring succeeded, since it divides by the diagonal unchecked. Each entry of
// b is read before the same entry of x is written, so both may be one array.
void PHYS_solveFactoredSym3(const float f[3][3], const float b[3], float x[3]) {
    const float y1 = b[1] - f[1][0] * b[0];
    const float y2 = b[2] - f[2][0] * b[0] - f[2][1] * y1;
    x[2] = y2 / f[2][2];
    x[1] = y1 / f[1][1] - f[2][1] * x[2];
    x[0] = b[0] / f[0][0] - (f[1][0] * x[1] + f[2][0] * x[2]);
}

namespace {

int32_t factorSym(const float K[6][6], float F[6][6], int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) F[i][j] = F[j][i] = K[i][j];
    }
    for (int i = 0; i < n; ++i) {
        const float pivot = F[i][i];
        if (pivot == 0.0f || !std::isfinite(pivot)) return 0;
        for (int j = i + 1; j < n; ++j) {
            const float m = F[i][j] / pivot;
            for (int k = j; k < n; ++k) F[j][k] -= m * F[i][k];
            // The multiplier goes below the diagonal, while the reduced row above it is still
            // needed for the remaining j. An early return leaves F half reduced.
            F[j][i] = m;
        }
    }
    return 1;
}

// Runs forward through L, divides by D, then goes back through the transpose of L, which is why
// the last pass reads F[k][i] by column. The local y limits n to 6.
void solveFactored(const float F[6][6], const float b[6], float x[6], int n) {
    float y[6];
    for (int j = 0; j < n; ++j) {
        float v = b[j];
        for (int i = 0; i < j; ++i) v -= F[j][i] * y[i];
        y[j] = v;
    }
    for (int j = 0; j < n; ++j) y[j] /= F[j][j];
    for (int i = n - 1; i >= 0; --i) {
        float v = y[i];
        for (int k = i + 1; k < n; ++k) v -= F[k][i] * x[k];
        x[i] = v;
    }
}

}  // namespace

int32_t PHYS_factorSymN(const float K[6][6], float F[6][6], int32_t n) {
    return factorSym(K, F, n);
}

void PHYS_solveFactoredN(const float F[6][6], const float b[6], float x[6], int32_t n) {
    solveFactored(F, b, x, n);
}

// Works on the leading 5x5 block of 6x6 storage; the last row and column of F are not written.
int32_t PHYS_factorSym5(const float K[6][6], float F[6][6]) {
    return factorSym(K, F, 5);
}

int32_t PHYS_factorSym6(const float K[6][6], float F[6][6]) {
    return factorSym(K, F, 6);
}

// The sixth entry of b is not read and that of x is not written, so x[5] keeps whatever the caller
// had there.
void PHYS_solveFactored5(const float F[6][6], const float b[6], float x[6]) {
    solveFactored(F, b, x, 5);
}

void PHYS_solveFactored6(const float F[6][6], const float b[6], float x[6]) {
    solveFactored(F, b, x, 6);
}
