/*
 * Finds impulses for two coupled contacts with friction, each with a normal and two tangential
 * components, working to bring their errors to zero within the friction cones. The walk is a chain
 * of stages: run picks the first from the signs of the normal errors, and a stage solves for a
 * step, shortens it at an event such as a cone exit or a contact closing, applies it, then returns
 * or hands on. The stages share L, e and the last increments, and e is updated along with L. The
 * result is 0 when no impulse is needed, with L zero, and 1 otherwise.
 */
#include "dynamics/cone_solve.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "dynamics/small_solvers.h"

namespace {

// The walk's shared state; each stage is a member that ends in a return value
// or hands over to the next stage.
class ConeWalk {
public:
    ConeWalk(const float A[36], float e[6], float L[6], float mu1, float mu2)
        : e_(e), L_(L), mu1_(mu1), mu2_(mu2), k1_(mu1 * mu1), k2_(mu2 * mu2) {
        // Only the upper triangle of A is read: the rows are copied whole, then the lower
        // triangle is made its mirror.
        for (int i = 0; i < 6; ++i) {
            std::memcpy(S_[i], A + 6 * i, 6 * sizeof(float));
            S_[i][6] = S_[i][7] = 0.0f;
        }
        for (int i = 0; i < 6; ++i) {
            for (int j = i + 1; j < 6; ++j) S_[j][i] = S_[i][j];
        }
    }

    int32_t run() {
        VEC6_zero(L_);
        VEC6_zero(last_);
        // A negative normal error asks for a push. With opposite signs the contact that needs it
        // is pushed first, since that may close the other; if neither error is positive, the pair
        // is solved together.
        if (e_[0] < 0.0f && e_[3] > 0.0f) {
            return push1();
        }
        if (e_[0] > 0.0f && e_[3] < 0.0f) {
            return push2();
        }
        if (e_[0] > 0.0f || e_[3] > 0.0f) {
            return 0;
        }
        return normalPair();
    }

    int32_t solves = 0;

private:
    // L += s d, e += A (s d).
    void apply(const float d[6], float s) {
        float inc[6];
        for (int i = 0; i < 6; ++i) {
            inc[i] = s * d[i];
            L_[i] += inc[i];
            // Kept because the slide stages take their direction from the last step.
            last_[i] = inc[i];
        }
#if defined(__SSE2__)
        // Row i's sum in lane i, its terms added in the same order (j = 0 to 5) as one row at a
        // time would; A is symmetric, so column j is row j.
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int j = 0; j < 6; ++j) {
            const __m128 x = _mm_set1_ps(inc[j]);
            // The aligned loads rely on S_ being aligned to 16 bytes with rows of 32 bytes. e_ is
            // the caller's array and has no such guarantee, hence the unaligned access below.
            lo = _mm_add_ps(lo, _mm_mul_ps(_mm_load_ps(S_[j]), x));
            hi = _mm_add_ps(hi, _mm_mul_ps(_mm_load_ps(S_[j] + 4), x));
        }
        _mm_storeu_ps(e_, _mm_add_ps(_mm_loadu_ps(e_), lo));
        alignas(16) float sum[4];
        _mm_store_ps(sum, hi);
        // Only two lanes of hi are real rows; adding them singly keeps the write within the six
        // floats of e_.
        e_[4] += sum[0];
        e_[5] += sum[1];
#else
        for (int i = 0; i < 6; ++i) {
            float sum = 0.0f;
            for (int j = 0; j < 6; ++j) sum += S_[i][j] * inc[j];
            e_[i] += sum;
        }
#endif
    }

    float cone1(const float d[6]) const {
        return PHYS_coneExitFraction(L_[0], d[0], L_[1], d[1], L_[2], d[2], k1_);
    }

    float cone2(const float d[6]) const {
        return PHYS_coneExitFraction(L_[3], d[3], L_[4], d[4], L_[5], d[5], k2_);
    }

    // The fraction at which contact j's normal error (j = 0 or 3) reaches zero along d.
    float normalLimit(int j, const float d[6]) const {
        float w = 0.0f;
        // w is the change of the normal error over the whole step: with an error of 0.5 and w = -2
        // it reaches zero at 0.25. The result can be negative or above 1, so callers test its
        // range.
        for (int i = 0; i < 6; ++i) w += S_[j][i] * d[i];
        return w == 0.0f ? 1.0f : 0.0f - e_[j] / w;
    }

    // Block b (0 or 1) . d = (0, -e_t1, -e_t2) into d[3b .. 3b+2].
    void solveBlock(int b, float d[6]) {
        const int o = 3 * b;
        const float M[9] = {S_[o][o],         S_[o][o + 1], S_[o][o + 2],     S_[o + 1][o],    S_[o + 1][o + 1],
                            S_[o + 1][o + 2], S_[o + 2][o], S_[o + 2][o + 1], S_[o + 2][o + 2]};
        // The leading zero holds this contact's normal error while its tangential errors are
        // driven to zero. The other contact gets no impulse, but its errors still change through
        // A.
        const float rhs[3] = {0.0f, 0.0f - e_[o + 1], 0.0f - e_[o + 2]};
        VEC6_zero(d);
        PHYS_solve3x3(M, rhs, d + o);
        ++solves;
    }

    void solve4(const float M[16], const float rhs[4], float x[4]) {
        PHYS_solve4x4(M, rhs, x);
        ++solves;
    }

    void solve6(const float rhs[6], float x[6]) {
        float null[6];
        PHYS_solve6x6Padded(S_, rhs, x, null);
        ++solves;
    }

    int32_t push1() {
        // The normal impulse that alone would clear e[0]; w is its effect on e[3]. With S[0][0] =
        // 2, S[0][3] = -1, e[0] = -1 and e[3] = 0.2, d is 0.5, w is -0.5 and t is 0.4. Contact 2
        // closes there, and normalPair goes on from e[0] = -0.6 and e[3] = 0.
        float d[6] = {0.0f - e_[0] / S_[0][0], 0, 0, 0, 0, 0};
        const float w = S_[0][3] * d[0];
        const float t = std::fabs(static_cast<double>(w)) < 1e-10 ? 1.0f : 0.0f - e_[3] / w;
        if (t > 0.0f && t < 1.0f) {
            apply(d, t);
            return normalPair();
        }
        apply(d, 1.0f);
        return stick1(true);
    }

    // The mirror of push1: contact 2 is pushed and contact 1 may close.
    int32_t push2() {
        float d[6] = {0, 0, 0, 0.0f - e_[3] / S_[3][3], 0, 0};
        const float w = S_[0][3] * d[3];
        const float t = w == 0.0f ? 1.0f : 0.0f - e_[0] / w;
        if (t > 0.0f && t < 1.0f) {
            apply(d, t);
            return normalPair();
        }
        apply(d, 1.0f);
        return stick2First();
    }

    // Contact 1 sticks while contact 2 is separated. The first form reads a
    // cone fraction of 0 as the whole step; the second takes it as it is.
    int32_t stick1(bool firstForm) {
        float d[6];
        solveBlock(0, d);
        float s = cone1(d);
        if (firstForm && (s <= 0.0f || s >= 1.0f)) {
            s = 1.0f;
        }
        const float t = normalLimit(3, d);
        bool touch = false;
        // In the first form s is at most 1, so t < s is enough; in the second it may be larger, so
        // t < 1 is tested too.
        if (t > 0.0f && t < s && (firstForm || t < 1.0f)) {
            s = t;
            touch = true;
        }
        apply(d, s);
        return touch ? stick1Normal2(firstForm) : 1;
    }

    // A step cut short where contact 1 closes ends the walk here, whereas stick2Second hands on to
    // normal1Stick2.
    int32_t stick2First() {
        float d[6];
        solveBlock(1, d);
        float s = cone2(d);
        if (s <= 0.0f || s >= 1.0f) {
            s = 1.0f;
        }
        const float t = normalLimit(0, d);
        if (t > 0.0f && t < s) {
            s = t;
        }
        apply(d, s);
        return 1;
    }

    int32_t stick2Second() {
        float d[6];
        solveBlock(1, d);
        float s = cone2(d);
        const float t = normalLimit(0, d);
        bool touch = false;
        if (t > 0.0f && t < 1.0f && t < s) {
            s = t;
            touch = true;
        }
        apply(d, s);
        return touch ? normal1Stick2() : 1;
    }

    int32_t normalPair() {
        // Cramer's rule on the two normal errors. With diagonals 2 and coupling 1, errors of -3
        // and -3 give p = q = 1. Errors of -3 and -1 give q = -1/3: contact 2 would have to pull,
        // so contact 1 acts alone.
        const float r = 1.0f / (S_[3][3] * S_[0][0] - S_[0][3] * S_[0][3]);
        const float p = (S_[3][3] * (0.0f - e_[0]) - (0.0f - e_[3]) * S_[0][3]) * r;
        const float q = ((0.0f - e_[3]) * S_[0][0] - (0.0f - e_[0]) * S_[0][3]) * r;
        if (p <= 0.0f) {
            return only2();
        }
        if (q <= 0.0f) {
            return only1();
        }
        const float d[6] = {p, 0, 0, q, 0, 0};
        apply(d, 1.0f);
        return stickBothFull();
    }

    // A q of zero or less means that contact 2 ends up open or just touching: diagonals 2,
    // coupling 1 and errors -3 and -1 give L[0] = 1.5 and e[3] = 0.5. last_ is not set here.
    int32_t only1() {
        L_[0] = 0.0f - e_[0] / S_[0][0];
        e_[0] = 0.0f;
        for (int j = 1; j < 6; ++j) e_[j] += S_[0][j] * L_[0];
        return stick1(false);
    }

    int32_t only2() {
        L_[3] = 0.0f - e_[3] / S_[3][3];
        for (int j = 0; j < 6; ++j) e_[j] += S_[3][j] * L_[3];
        return stick2Second();
    }

    int32_t stick1Normal2(bool firstForm) {
        const float M[16] = {S_[0][0], S_[0][1], S_[0][2], S_[0][3], S_[0][1], S_[1][1], S_[1][2], S_[1][3],
                             S_[0][2], S_[1][2], S_[2][2], S_[2][3], S_[0][3], S_[1][3], S_[2][3], S_[3][3]};
        // The zeros hold both normal errors, so contact 2 stays closed while contact 1's
        // tangential errors are cleared. Contact 2 gets only a normal increment, so only contact
        // 1's cone is tested.
        const float rhs[4] = {0.0f, 0.0f - e_[1], 0.0f - e_[2], 0.0f};
        float x[4];
        solve4(M, rhs, x);
        const float d[6] = {x[0], x[1], x[2], x[3], 0, 0};
        const float s = cone1(d);
        apply(d, s);
        const bool stickBoth = firstForm ? s == 1.0f : (s <= 0.0f || s >= 1.0f);
        return stickBoth ? stickBothTangential() : slide1();
    }

    // The unknowns are contact 1's normal impulse, then contact 2's normal and tangential ones.
    int32_t normal1Stick2() {
        const float M[16] = {S_[0][0], S_[0][3], S_[0][4], S_[0][5], S_[0][3], S_[3][3], S_[3][4], S_[3][5],
                             S_[0][4], S_[3][4], S_[4][4], S_[4][5], S_[0][5], S_[3][5], S_[4][5], S_[5][5]};
        const float rhs[4] = {0.0f, 0.0f, 0.0f - e_[4], 0.0f - e_[5]};
        float x[4];
        solve4(M, rhs, x);
        const float d[6] = {x[0], 0, 0, x[1], x[2], x[3]};
        const float s = cone2(d);
        apply(d, s);
        return (s <= 0.0f || s >= 1.0f) ? stickBothFull() : slide2();
    }

    int32_t stickBothFull() {
        if (std::fabs(static_cast<double>(e_[1])) <= 1e-6 && std::fabs(static_cast<double>(e_[2])) <= 1e-6 &&
            std::fabs(static_cast<double>(e_[4])) <= 1e-6 && std::fabs(static_cast<double>(e_[5])) <= 1e-6) {
            return 1;
        }
        float rhs[6];
        VEC6_negateTo(rhs, e_);
        float x[6];
        solve6(rhs, x);
        float s = cone1(x);
        int event = s < 1.0f ? 1 : 0;
        const float f2 = cone2(x);
        // The earlier cone exit decides which contact slides; the comparison is strict, so a tie
        // goes to contact 1.
        if (f2 < 1.0f && f2 < s) {
            s = f2;
            event = 2;
        }
        apply(x, s);
        if (event == 1) {
            return slide1();
        }
        return event == 2 ? slide2() : 1;
    }

    int32_t stickBothTangential() {
        // After a full step of stick1Normal2 only contact 2's tangential errors are left to clear.
        const float rhs[6] = {0, 0, 0, 0, 0.0f - e_[4], 0.0f - e_[5]};
        float x[6];
        solve6(rhs, x);
        float s = cone1(x);
        bool event2 = false;
        const float f2 = cone2(x);
        if (f2 > 0.0f && f2 < s) {
            s = f2;
            event2 = true;
        }
        apply(x, s);
        // An exit from contact 2's cone ends the walk; one from contact 1's goes on to slide1.
        if (s == 1.0f || event2) {
            return 1;
        }
        return slide1();
    }

    // The unit sliding direction of the last step's tangential increments, scaled by mu.
    static void slideDirection(float a, float b, float mu, float* c, float* c2) {
        // Increments 3 and 4 with mu = 0.5 give root 5 and (0.3, 0.4). The threshold keeps a zero
        // root out of the divisions.
        const float q = a * a + b * b;
        if (q >= FLT_MIN) {
            const double root = std::sqrt(static_cast<double>(q));
            *c = static_cast<float>(a / root * mu);
            *c2 = static_cast<float>(b / root * mu);
        } else {
            *c = 1.0f;
            *c2 = 0.0f;
        }
    }

    int32_t slide1() {
        float c, c2;
        slideDirection(last_[1], last_[2], mu1_, &c, &c2);
        // A sliding contact's friction follows its normal increment dn as (c dn, c2 dn), so the
        // first column folds columns 0 to 2 of A into one unknown. Contact 1's tangential errors
        // have no row, since it is allowed to slip.
        const float M[16] = {S_[0][0] + S_[0][1] * c + S_[0][2] * c2, S_[0][3], S_[0][4], S_[0][5],
                             S_[0][3] + S_[1][3] * c + S_[2][3] * c2, S_[3][3], S_[3][4], S_[3][5],
                             S_[0][4] + S_[1][4] * c + S_[2][4] * c2, S_[3][4], S_[4][4], S_[4][5],
                             S_[0][5] + S_[1][5] * c + S_[2][5] * c2, S_[3][5], S_[4][5], S_[5][5]};
        const float rhs[4] = {0.0f, 0.0f, 0.0f - e_[4], 0.0f - e_[5]};
        float x[4];
        solve4(M, rhs, x);
        const float dn = x[0];
        const float d[6] = {dn, c * dn, c2 * dn, x[1], x[2], x[3]};
        float s = cone2(d);
        // The fraction at which contact 1's normal impulse falls to zero: L[0] = 0.6 and dn = -2
        // give 0.3. Going further would make the contact pull.
        const float t = std::fabs(static_cast<double>(dn)) < 1e-10 ? 1.0f : 0.0f - L_[0] / dn;
        bool release = false;
        if (t > 0.0f && t < 1.0f && t < s) {
            s = t;
            release = true;
        }
        const float inc[6] = {s * dn, s * c * dn, s * c2 * dn, s * x[1], s * x[2], s * x[3]};
        apply(inc, 1.0f);
        if (!release) {
            return 1;
        }
        float f[6];
        // Contact 1 has let go, so contact 2 is solved alone, with its step cut by its own cone.
        solveBlock(1, f);
        apply(f, cone2(f));
        return 1;
    }

    int32_t slide2() {
        float c, c2;
        slideDirection(last_[4], last_[5], mu2_, &c, &c2);
        // As in slide1 with the contacts exchanged: the last column carries contact 2's normal and
        // friction together, and dn is the fourth unknown.
        const float M[16] = {S_[0][0], S_[0][1], S_[0][2], S_[0][3] + S_[0][4] * c + S_[0][5] * c2,
                             S_[0][1], S_[1][1], S_[1][2], S_[1][3] + S_[1][4] * c + S_[1][5] * c2,
                             S_[0][2], S_[1][2], S_[2][2], S_[2][3] + S_[2][4] * c + S_[2][5] * c2,
                             S_[0][3], S_[1][3], S_[2][3], S_[3][3] + S_[3][4] * c + S_[3][5] * c2};
        const float rhs[4] = {0.0f, 0.0f - e_[1], 0.0f - e_[2], 0.0f};
        float x[4];
        solve4(M, rhs, x);
        const float dn = x[3];
        const float d[6] = {x[0], x[1], x[2], dn, c * dn, c2 * dn};
        float s = cone1(d);
        const float t = dn == 0.0f ? 1.0f : 0.0f - L_[3] / dn;
        bool release = false;
        if (t > 0.0f && t < 1.0f && t < s) {
            s = t;
            release = true;
        }
        const float inc[6] = {s * x[0], s * x[1], s * x[2], s * dn, s * c * dn, s * c2 * dn};
        apply(inc, 1.0f);
        if (!release) {
            return 1;
        }
        float f[6];
        solveBlock(0, f);
        apply(f, cone1(f));
        return 1;
    }

    // The symmetric A, each row padded to eight floats for the lanes of apply.
    alignas(16) float S_[6][8];
    // The caller's arrays, updated in place, so they must outlive the walk.
    float* e_;
    float* L_;
    float mu1_, mu2_, k1_, k2_;
    // The increments of the last applied step.
    float last_[6];
};

}  // namespace

int32_t PHYS_solveConeImpulseCounted(const float A[36], float e[6], float L[6], float mu1, float mu2,
                                     int32_t* denseSolves) {
    // L is cleared by run, so its content on entry is not a starting value; e ends as the error
    // left after the impulses.
    ConeWalk walk(A, e, L, mu1, mu2);
    const int32_t result = walk.run();
    if (denseSolves != nullptr) {
        *denseSolves = walk.solves;
    }
    return result;
}

int32_t PHYS_solveConeImpulse(const float A[36], float e[6], float L[6], float mu1, float mu2) {
    return PHYS_solveConeImpulseCounted(A, e, L, mu1, mu2, nullptr);
}
