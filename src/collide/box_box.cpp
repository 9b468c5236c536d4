#include "collide/box_box.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "collide/contact_output.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

// A separating-axis test over the fifteen candidate axes (the faces of A, the
// faces of B, and the nine directions across an edge of each) keeps the axis
// of least penetration. That axis gives one contact. When two faces are nearly
// parallel, the facing rectangles are clipped against each other, and their
// contacts replace the single one unless they look implausibly deep.

namespace {

using collide_detail::ContactGeometry;

// The single contact, eight corners and sixteen edge crossings.
constexpr int kMaxFound = 25;
// Two edge directions closer than this to parallel (the squared sine of their
// angle) span no usable axis: the direction across them is rounding, and the
// face axes already hold the separation of parallel edges.
constexpr float kParallelEdgesSq = 1e-6f;
constexpr float kCrossingEpsilon = 0.000001f;

int next(int k) {
    return k == 2 ? 0 : k + 1;
}
int after(int k) {
    return k == 0 ? 2 : k - 1;
}

float sign(float x) {
    return x > 0.0f ? 1.0f : -1.0f;
}

// What both routines need of the pair, computed once.
struct PairAxes {
    const VEC3* rowA;
    const VEC3* rowB;
    float ha[3];
    float hb[3];
    VEC3 d;         // B.position - A.position
    float R[3][3];  // A_i . B_j
    float Q[3][3];  // |R|
    float tA[3];    // d . A_i
    float tB[3];    // d . B_j
};

// False when the bounding spheres alone keep the boxes apart.
bool setUp(const CBoxPrimitive& a, const CBoxPrimitive& b, PairAxes* f) {
    f->d = cv::sub(b.position, a.position);
    const float reach = a.halfDiagonal + b.halfDiagonal;
    if (cv::lengthSq(f->d) >= reach * reach) {
        return false;
    }
    f->rowA = a.orientation;
    f->rowB = b.orientation;
    for (int k = 0; k < 3; ++k) {
        f->ha[k] = cv::at(a.halfExtents, k);
        f->hb[k] = cv::at(b.halfExtents, k);
        f->tA[k] = cv::dot(f->d, a.orientation[k]);
        f->tB[k] = cv::dot(f->d, b.orientation[k]);
        for (int j = 0; j < 3; ++j) {
            f->R[k][j] = cv::dot(a.orientation[k], b.orientation[j]);
            f->Q[k][j] = std::fabs(f->R[k][j]);
        }
    }
    return true;
}

// The projected radius of both boxes on A_i x B_j (unnormalised), and the
// centre distance projected on it.
void edgeAxis(const PairAxes& f, int i, int j, float* radius, float* distance) {
    const int i1 = next(i);
    const int i2 = after(i);
    const int j1 = next(j);
    const int j2 = after(j);
    *radius = f.ha[i1] * f.Q[i2][j] + f.ha[i2] * f.Q[i1][j] + f.hb[j1] * f.Q[i][j2] + f.hb[j2] * f.Q[i][j1];
    *distance = f.tA[i2] * f.R[i1][j] - f.tA[i1] * f.R[i2][j];
}

float edgeAxisLengthSq(const PairAxes& f, int i, int j) {
    return f.R[next(i)][j] * f.R[next(i)][j] + f.R[after(i)][j] * f.R[after(i)][j];
}

struct FoundContacts {
    ContactGeometry c[kMaxFound];
    int count = 0;
    // Faces or edges whose directions' cosine exceeds this count as parallel.
    float cosine = 1.0f;
};

// The primary contact from the best axis.
ContactGeometry primaryContact(const CBoxPrimitive& a, const CBoxPrimitive& b, const PairAxes& f, int axis,
                               float depth) {
    ContactGeometry out{};
    out.depth = depth;
    if (axis < 3) {
        const int i = axis;
        // B's corner deepest across A's face i.
        const float side = f.tA[i] > 0.0f ? -1.0f : 1.0f;
        VEC3 point = b.position;
        for (int j = 0; j < 3; ++j) {
            point = cv::madd(point, f.rowB[j], side * sign(f.R[i][j]) * f.hb[j]);
        }
        out.point = point;
        out.normal = cv::scale(f.rowA[i], side);
        return out;
    }
    if (axis < 6) {
        const int j = axis - 3;
        // A's corner deepest across B's face j.
        const float side = f.tB[j] > 0.0f ? 1.0f : -1.0f;
        VEC3 point = a.position;
        for (int i = 0; i < 3; ++i) {
            point = cv::madd(point, f.rowA[i], side * sign(f.R[i][j]) * f.ha[i]);
        }
        out.point = point;
        out.normal = cv::scale(f.rowB[j], -side);
        return out;
    }
    // Edge A_i against edge B_j: the edges of each box that face the other.
    const int i = (axis - 6) / 3;
    const int j = (axis - 6) % 3;
    const int i1 = next(i);
    const int i2 = after(i);
    const int j1 = next(j);
    const int j2 = after(j);
    float radius = 0.0f;
    float towardB = 0.0f;
    edgeAxis(f, i, j, &radius, &towardB);
    const float towardA = f.tB[j1] * f.R[i][j2] - f.tB[j2] * f.R[i][j1];
    const float sigma = towardB > 0.0f ? 1.0f : -1.0f;
    const float tau = towardA >= 0.0f ? 1.0f : -1.0f;
    VEC3 pa = cv::madd(a.position, f.rowA[i], -f.ha[i]);
    pa = cv::madd(pa, f.rowA[i1], sigma * sign(-f.R[i2][j]) * f.ha[i1]);
    pa = cv::madd(pa, f.rowA[i2], sigma * sign(f.R[i1][j]) * f.ha[i2]);
    VEC3 pb = cv::madd(b.position, f.rowB[j], -f.hb[j]);
    pb = cv::madd(pb, f.rowB[j1], tau * sign(-f.R[i][j2]) * f.hb[j1]);
    pb = cv::madd(pb, f.rowB[j2], tau * sign(f.R[i][j1]) * f.hb[j2]);
    float u = 0.0f;
    float v = 0.0f;
    COLL_closestLineParams(pa, f.rowA[i], pb, f.rowB[j], &u, &v);
    out.point = cv::madd(pa, f.rowA[i], u);
    const VEC3 gap = cv::sub(cv::madd(pb, f.rowB[j], v), out.point);
    if (VEC_normalise(&gap, &out.normal) > 0.0f) {
        return out;
    }
    // The edges meet exactly: the axis across them, turned from B toward A.
    const VEC3 across = cv::cross(f.rowA[i], f.rowB[j]);
    VEC_normalise(&across, &out.normal);
    if (cv::dot(out.normal, f.d) > 0.0f) {
        out.normal = cv::neg(out.normal);
    }
    return out;
}

// The signs of the four corners of a face over its two in-plane axes.
constexpr float kCornerSigns[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};

// A's face I against B's face J: the face heights, the normal of B's face toward A, and A's
// corners in B's face coordinates, which the clipping steps below share.
struct FacePair {
    const CBoxPrimitive* a;
    const CBoxPrimitive* b;
    const PairAxes* f;
    int I, I1, I2, J, J1, J2;
    float fA;  // height of A's face I along A_I
    float fB;  // height of B's face J along B_J
    bool aAboveB;
    VEC3 normalB;
    float x[4];
    float y[4];
    float w[4];  // a corner's height along B_J, computed when first needed
    bool hasW[4];

    // Penetration of a point at height h along B_J below B's face J.
    float depthOverB(float h) const { return aAboveB ? fB - h : h - fB; }
    VEC3 onB(float px, float py) const {
        return cv::madd(cv::madd(cv::madd(b->position, f->rowB[J1], px), f->rowB[J2], py), f->rowB[J], fB);
    }
    float heightOfCorner(int k) {
        if (!hasW[k]) {
            const float s = kCornerSigns[k][0] * f->ha[I1];
            const float r = kCornerSigns[k][1] * f->ha[I2];
            w[k] = -f->tB[J] + fA * f->R[I][J] + s * f->R[I1][J] + r * f->R[I2][J];
            hasW[k] = true;
        }
        return w[k];
    }
};

FacePair facePair(const CBoxPrimitive& a, const CBoxPrimitive& b, const PairAxes& f, int I, int J) {
    FacePair p{};
    p.a = &a;
    p.b = &b;
    p.f = &f;
    p.I = I;
    p.I1 = next(I);
    p.I2 = after(I);
    p.J = J;
    p.J1 = next(J);
    p.J2 = after(J);
    p.fA = f.tA[I] >= 0.0f ? f.ha[I] : -f.ha[I];
    p.fB = f.tB[J] > 0.0f ? -f.hb[J] : f.hb[J];
    p.aAboveB = f.tB[J] < 0.0f;
    p.normalB = cv::scale(f.rowB[J], p.aAboveB ? 1.0f : -1.0f);
    for (int k = 0; k < 4; ++k) {
        const float s = kCornerSigns[k][0] * f.ha[p.I1];
        const float r = kCornerSigns[k][1] * f.ha[p.I2];
        p.x[k] = -f.tB[p.J1] + p.fA * f.R[I][p.J1] + s * f.R[p.I1][p.J1] + r * f.R[p.I2][p.J1];
        p.y[k] = -f.tB[p.J2] + p.fA * f.R[I][p.J2] + s * f.R[p.I1][p.J2] + r * f.R[p.I2][p.J2];
    }
    return p;
}

// A's corners that lie over B's face and below it.
void addCornersOfAOverFaceB(FacePair& p, FoundContacts* found) {
    const PairAxes& f = *p.f;
    for (int k = 0; k < 4; ++k) {
        if (!(-f.hb[p.J1] < p.x[k] && p.x[k] < f.hb[p.J1] && -f.hb[p.J2] < p.y[k] && p.y[k] < f.hb[p.J2])) {
            continue;
        }
        const float depth = p.depthOverB(p.heightOfCorner(k));
        if (depth > 0.0f) {
            found->c[found->count++] = ContactGeometry{p.onB(p.x[k], p.y[k]), depth, p.normalB};
        }
    }
}

// B's corners that lie over A's face and below it, in A's face coordinates.
void addCornersOfBOverFaceA(const FacePair& p, FoundContacts* found) {
    const PairAxes& f = *p.f;
    const int I = p.I, I1 = p.I1, I2 = p.I2, J = p.J, J1 = p.J1, J2 = p.J2;
    const bool bAboveA = f.tA[I] > 0.0f;
    const VEC3 normalA = cv::scale(f.rowA[I], bAboveA ? -1.0f : 1.0f);
    for (int k = 0; k < 4; ++k) {
        const float s = kCornerSigns[k][0] * f.hb[J1];
        const float r = kCornerSigns[k][1] * f.hb[J2];
        const float xa = f.tA[I1] + p.fB * f.R[I1][J] + s * f.R[I1][J1] + r * f.R[I1][J2];
        const float ya = f.tA[I2] + p.fB * f.R[I2][J] + s * f.R[I2][J1] + r * f.R[I2][J2];
        if (!(-f.ha[I1] < xa && xa < f.ha[I1] && -f.ha[I2] < ya && ya < f.ha[I2])) {
            continue;
        }
        const float wa = f.tA[I] + p.fB * f.R[I][J] + s * f.R[I][J1] + r * f.R[I][J2];
        const float depth = bAboveA ? p.fA - wa : wa - p.fA;
        if (depth > 0.0f) {
            const VEC3 point =
                cv::madd(cv::madd(cv::madd(p.a->position, f.rowA[I1], xa), f.rowA[I2], ya), f.rowA[I], p.fA);
            found->c[found->count++] = ContactGeometry{point, depth, normalA};
        }
    }
}

// Crossings of A's projected face edges with B's face edges, when the corners gave few contacts.
void addEdgeCrossings(FacePair& p, FoundContacts* found) {
    if (found->count >= 5) {
        return;
    }
    const PairAxes& f = *p.f;
    const float px[4] = {f.hb[p.J1], -f.hb[p.J1], -f.hb[p.J1], f.hb[p.J1]};
    const float py[4] = {f.hb[p.J2], f.hb[p.J2], -f.hb[p.J2], -f.hb[p.J2]};
    for (int m = 0; m < 4; ++m) {
        const int mn = (m + 1) & 3;
        const float dx = px[mn] - px[m];
        const float dy = py[mn] - py[m];
        for (int k = 0; k < 4; ++k) {
            const int kn = (k + 1) & 3;
            const float ex = p.x[kn] - p.x[k];
            const float ey = p.y[kn] - p.y[k];
            float s = 0.0f;
            float t = 0.0f;
            if ((m & 1) == 0) {
                if (std::fabs(ey) <= kCrossingEpsilon || std::fabs(dx) <= kCrossingEpsilon) {
                    continue;
                }
                s = (py[m] - p.y[k]) / ey;
                t = (px[m] - p.x[k] - s * ex) / -dx;
            } else {
                if (std::fabs(ex) <= kCrossingEpsilon || std::fabs(dy) <= kCrossingEpsilon) {
                    continue;
                }
                s = (px[m] - p.x[k]) / ex;
                t = (py[m] - p.y[k] - s * ey) / -dy;
            }
            if (!(s > 0.0f && s < 1.0f && t > 0.0f && t < 1.0f)) {
                continue;
            }
            const float hA = (k & 1) == 0 ? f.ha[p.I1] : f.ha[p.I2];
            const float gB = (m & 1) == 0 ? f.hb[p.J1] : f.hb[p.J2];
            if (!(std::fabs(ex * dx + ey * dy) < 4.0f * hA * gB * found->cosine)) {
                continue;
            }
            const float wk = p.heightOfCorner(k);
            const float wkn = p.heightOfCorner(kn);
            const float height = wk + s * (wkn - wk);
            const float depth = p.depthOverB(height);
            if (depth > 0.0f) {
                found->c[found->count++] = ContactGeometry{p.onB(px[m] + t * dx, py[m] + t * dy), depth, p.normalB};
            }
        }
    }
}

// Clips A's face I against B's face J and appends the contacts with depth.
void clipFaces(const CBoxPrimitive& a, const CBoxPrimitive& b, const PairAxes& f, int I, int J, FoundContacts* found) {
    FacePair pair = facePair(a, b, f, I, J);
    addCornersOfAOverFaceB(pair, found);
    addCornersOfBOverFaceA(pair, found);
    addEdgeCrossings(pair, found);
}

}  // namespace

int COLL_boxBox(const CBoxPrimitive& a, const CBoxPrimitive& b, CONTACT* records, uint32_t* count, float tol) {
    PairAxes f{};
    if (!setUp(a, b, &f)) {
        *count = 0;
        return 0;
    }

    // The fifteen axes; ties keep the earlier axis.
    float best = 0.0f;
    int bestAxis = 0;
    auto consider = [&](float depth, int axis) {
        if (axis == 0 || depth < best) {
            best = depth;
            bestAxis = axis;
        }
    };
    for (int i = 0; i < 3; ++i) {
        const float depth =
            f.ha[i] + f.hb[0] * f.Q[i][0] + f.hb[1] * f.Q[i][1] + f.hb[2] * f.Q[i][2] - std::fabs(f.tA[i]);
        if (depth < 0.0f) {
            *count = 0;
            return 0;
        }
        consider(depth, i);
    }
    for (int j = 0; j < 3; ++j) {
        const float depth =
            f.hb[j] + f.ha[0] * f.Q[0][j] + f.ha[1] * f.Q[1][j] + f.ha[2] * f.Q[2][j] - std::fabs(f.tB[j]);
        if (depth < 0.0f) {
            *count = 0;
            return 0;
        }
        consider(depth, 3 + j);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float lengthSq = edgeAxisLengthSq(f, i, j);
            if (lengthSq < kParallelEdgesSq) {
                continue;
            }
            float radius = 0.0f;
            float distance = 0.0f;
            edgeAxis(f, i, j, &radius, &distance);
            const float depth = (radius - std::fabs(distance)) / std::sqrt(lengthSq);
            if (depth < 0.0f) {
                *count = 0;
                return 0;
            }
            consider(depth, 6 + 3 * i + j);
        }
    }

    FoundContacts found;
    found.cosine = 1.0f - tol * tol * 0.5f;
    found.c[found.count++] = primaryContact(a, b, f, bestAxis, best);

    if (tol > 0.0f) {
        // The most parallel-looking face pair of least separation.
        int faceI = -1;
        int faceJ = -1;
        float least = std::numeric_limits<float>::max();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (!(f.Q[i][j] > found.cosine)) {
                    continue;
                }
                const float value = f.ha[i] + f.hb[j] - std::fabs(f.tB[j]);
                if (value < least) {
                    least = value;
                    faceI = i;
                    faceJ = j;
                }
            }
        }
        if (faceI >= 0) {
            clipFaces(a, b, f, faceI, faceJ, &found);
            if (found.count > 1) {
                float deepest = found.c[1].depth;
                for (int k = 2; k < found.count; ++k) {
                    deepest = std::fmax(deepest, found.c[k].depth);
                }
                if (deepest > 2.0f * found.c[0].depth) {
                    found.count = 1;
                } else {
                    for (int k = 1; k < found.count; ++k) {
                        found.c[k - 1] = found.c[k];
                    }
                    --found.count;
                }
            }
        }
    }
    collide_detail::emitContacts(found.c, static_cast<uint32_t>(found.count), records, count);
    return 1;
}

int COLL_boxBoxOverlap(const CBoxPrimitive& a, const CBoxPrimitive& b) {
    PairAxes f{};
    if (!setUp(a, b, &f)) {
        return 0;
    }
    for (int j = 0; j < 3; ++j) {
        if (std::fabs(f.tB[j]) > f.hb[j] + f.ha[0] * f.Q[0][j] + f.ha[1] * f.Q[1][j] + f.ha[2] * f.Q[2][j]) {
            return 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(f.tA[i]) > f.ha[i] + f.hb[0] * f.Q[i][0] + f.hb[1] * f.Q[i][1] + f.hb[2] * f.Q[i][2]) {
            return 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (edgeAxisLengthSq(f, i, j) < kParallelEdgesSq) {
                continue;
            }
            float radius = 0.0f;
            float distance = 0.0f;
            edgeAxis(f, i, j, &radius, &distance);
            if (std::fabs(distance) > radius) {
                return 0;
            }
        }
    }
    return 1;
}
