#include "collide/bounding_sphere.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "base/maths/crt_rand.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"

namespace {

// Points closer than this (squared) to a support point never join the support
// set: near duplicates would make every sphere through them degenerate.
constexpr float kDuplicateSq = 0.001f;
// Sets of up to this many points are ordered on the stack.
constexpr int kStackPoints = 64;

CSpherePrimitive makeSphere(const VEC3& centre, float radiusSq) {
    CSpherePrimitive s;
    COLSHAPE_initSphere(&s, centre, radiusSq, nullptr);
    return s;
}

CSpherePrimitive degenerate() {
    return makeSphere(cv::make(0.0f, 0.0f, 0.0f), COLL_DEGENERATE_RADIUS_SQ);
}

// |q - centre|^2 - r^2: at most 0 for a point the sphere holds.
float excess(const CSpherePrimitive& s, const VEC3& q) {
    return cv::lengthSq(cv::sub(q, s.position)) - s.radius;
}

CSpherePrimitive sphereThrough(const VEC3* const* points, int n) {
    switch (n) {
        case 2: return COLL_sphereFrom2(*points[0], *points[1]);
        case 3: return COLL_sphereFrom3(*points[0], *points[1], *points[2]);
        default: return COLL_sphereFrom4(*points[0], *points[1], *points[2], *points[3]);
    }
}

// The candidate subsets of the support points, as bit masks over T0 .. T3, in
// the order they are tried: single points, then pairs, then triples.
constexpr int kSubsets1[] = {0x1};
constexpr int kSubsets2[] = {0x1, 0x2};
constexpr int kSubsets3[] = {0x1, 0x2, 0x4, 0x3, 0x5, 0x6};
constexpr int kSubsets4[] = {0x1, 0x2, 0x4, 0x8, 0x3, 0x5, 0x9, 0x6, 0xA, 0xC, 0x7, 0xB, 0xD, 0xE};

// The smallest sphere through point i and a subset of the support that holds
// the support points the subset leaves out. With no such candidate: a set of
// two or three falls back to the sphere through all of them and i; a set of
// four to the candidate that missed its first left-out point by the least.
CSpherePrimitive updateSupport(int i, const VEC3* const* order, BSPHERE_SUPPORT* support, const int* subsets,
                               int subsetCount) {
    const int s = support->count;
    const VEC3* t[4];
    for (int k = 0; k < s; ++k) {
        t[k] = order[support->index[k]];
    }
    const VEC3* p = order[i];

    CSpherePrimitive best = degenerate();
    int winner = -1;
    CSpherePrimitive nearest = degenerate();
    int nearestMask = -1;
    float nearestExcess = 0.0f;
    for (int c = 0; c < subsetCount; ++c) {
        const int mask = subsets[c];
        const VEC3* through[4] = {};
        int n = 0;
        for (int k = 0; k < s; ++k) {
            if (mask & (1 << k)) {
                through[n++] = t[k];
            }
        }
        through[n++] = p;
        const CSpherePrimitive candidate = sphereThrough(through, n);
        if (!(candidate.radius < best.radius)) {
            continue;
        }
        bool holdsAll = true;
        for (int k = 0; k < s && holdsAll; ++k) {
            if (mask & (1 << k)) {
                continue;
            }
            const float miss = excess(candidate, *t[k]);
            if (miss > 0.0f) {
                holdsAll = false;
                if (nearestMask < 0 || miss < nearestExcess) {
                    nearest = candidate;
                    nearestMask = mask;
                    nearestExcess = miss;
                }
            }
        }
        if (holdsAll) {
            best = candidate;
            winner = mask;
        }
    }

    int chosen = winner;
    if (chosen < 0 && s < 4) {
        const VEC3* all[4];
        for (int k = 0; k < s; ++k) {
            all[k] = t[k];
        }
        all[s] = p;
        best = sphereThrough(all, s + 1);
        chosen = (1 << s) - 1;
    } else if (chosen < 0) {
        if (nearestMask < 0) {
            return degenerate();
        }
        best = nearest;
        chosen = nearestMask;
    }
    BSPHERE_SUPPORT next{0, {0, 0, 0, 0}};
    for (int k = 0; k < s; ++k) {
        if (chosen & (1 << k)) {
            next.index[next.count++] = support->index[k];
        }
    }
    next.index[next.count++] = i;
    *support = next;
    return best;
}

using UpdateFunction = CSpherePrimitive (*)(int, const VEC3* const*, BSPHERE_SUPPORT*);
const UpdateFunction kUpdates[5] = {nullptr, COLL_updateSupport1, COLL_updateSupport2, COLL_updateSupport3,
                                    COLL_updateSupport4};

// Writes the common fields of a fresh sphere with the given centre and radius.
CSpherePrimitive* writeSphere(CSpherePrimitive* out, const VEC3& centre, float radius) {
    COLSHAPE_initSphere(out, centre, radius, nullptr);
    return out;
}

// A sphere holding every point, however far from minimal: the centre of
// their bounding box and the farthest point's distance.
VEC3 boundingBoxCentre(int count, const VEC3* points) {
    VEC3 lo = points[0];
    VEC3 hi = points[0];
    for (int k = 1; k < count; ++k) {
        lo = cv::make(std::min(lo.x, points[k].x), std::min(lo.y, points[k].y), std::min(lo.z, points[k].z));
        hi = cv::make(std::max(hi.x, points[k].x), std::max(hi.y, points[k].y), std::max(hi.z, points[k].z));
    }
    return cv::scale(cv::add(lo, hi), 0.5f);
}

}  // namespace

CSpherePrimitive COLL_sphereFrom2(const VEC3& a, const VEC3& b) {
    return makeSphere(cv::scale(cv::add(a, b), 0.5f), cv::lengthSq(cv::sub(a, b)) * 0.25f);
}

CSpherePrimitive COLL_sphereFrom3(const VEC3& p0, const VEC3& p1, const VEC3& p2) {
    const VEC3 e1 = cv::sub(p1, p0);
    const VEC3 e2 = cv::sub(p2, p0);
    const float a = cv::dot(e1, e1);
    const float b = cv::dot(e1, e2);
    const float c = cv::dot(e2, e2);
    const float det = a * c - b * b;
    // det is a c sin^2 of the angle at p0: compared with a c, the test does
    // not depend on the size of the triangle.
    if (!(std::fabs(det) > 1e-6f * a * c)) {
        return degenerate();
    }
    const float k = 0.5f / det;
    const float u = (a - b) * k * c;
    const float w = (c - b) * k * a;
    const VEC3 centre = cv::add(cv::add(cv::scale(p1, u), cv::scale(p2, w)), cv::scale(p0, 1.0f - u - w));
    return makeSphere(centre, cv::lengthSq(cv::add(cv::scale(e1, u), cv::scale(e2, w))));
}

CSpherePrimitive COLL_sphereFrom4(const VEC3& p0, const VEC3& p1, const VEC3& p2, const VEC3& p3) {
    const VEC3 e[3] = {cv::sub(p1, p0), cv::sub(p2, p0), cv::sub(p3, p0)};
    float m[3][3];
    float rhs[3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[r][c] = cv::dot(e[r], e[c]);
        }
        rhs[r] = 0.5f * m[r][r];
    }
    // Cofactors of the symmetric Gram matrix.
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float c11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    const float c12 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    const float c22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // The Gram determinant is at most the product of the squared edge
    // lengths; a small fraction of it means the four points are (nearly)
    // coplanar, whatever their scale.
    if (!(std::fabs(det) > 1e-5f * m[0][0] * m[1][1] * m[2][2])) {
        return degenerate();
    }
    const float inv = 1.0f / det;
    const float l0 = (c00 * rhs[0] + c01 * rhs[1] + c02 * rhs[2]) * inv;
    const float l1 = (c01 * rhs[0] + c11 * rhs[1] + c12 * rhs[2]) * inv;
    const float l2 = (c02 * rhs[0] + c12 * rhs[1] + c22 * rhs[2]) * inv;
    const VEC3 offset = cv::add(cv::add(cv::scale(e[0], l0), cv::scale(e[1], l1)), cv::scale(e[2], l2));
    return makeSphere(cv::add(p0, offset), cv::lengthSq(offset));
}

CSpherePrimitive COLL_updateSupport1(int i, const VEC3* const* order, BSPHERE_SUPPORT* support) {
    return updateSupport(i, order, support, kSubsets1, 1);
}

CSpherePrimitive COLL_updateSupport2(int i, const VEC3* const* order, BSPHERE_SUPPORT* support) {
    return updateSupport(i, order, support, kSubsets2, 2);
}

CSpherePrimitive COLL_updateSupport3(int i, const VEC3* const* order, BSPHERE_SUPPORT* support) {
    return updateSupport(i, order, support, kSubsets3, 6);
}

CSpherePrimitive COLL_updateSupport4(int i, const VEC3* const* order, BSPHERE_SUPPORT* support) {
    return updateSupport(i, order, support, kSubsets4, 14);
}

CSpherePrimitive* COLL_minimalBoundingSphere(CSpherePrimitive* out, int count, const VEC3* points) {
    if (count < 1) {
        return writeSphere(out, cv::make(0.0f, 0.0f, 0.0f), 0.0f);
    }

    const VEC3* stackOrder[kStackPoints];
    std::unique_ptr<const VEC3*[]> heapOrder;
    const VEC3** order = stackOrder;
    if (count > kStackPoints) {
        heapOrder.reset(new (std::nothrow) const VEC3*[static_cast<size_t>(count)]);
        order = heapOrder.get();
    }

    VEC3 centre = points[0];
    float radiusSq = 0.0f;
    if (order == nullptr) {
        // No memory to shuffle in: a sphere that holds the points all the same.
        centre = boundingBoxCentre(count, points);
    } else {
        for (int k = 0; k < count; ++k) {
            order[k] = &points[k];
        }
        for (int k = count - 1; k >= 1; --k) {
            const int j = CRT_rand() % (k + 1);
            if (j != k) {
                std::swap(order[j], order[k]);
            }
        }

        centre = *order[0];
        BSPHERE_SUPPORT support{1, {0, 0, 0, 0}};
        // Every accepted sphere is at least as large as the one before and
        // most are larger; a few per point is plenty.
        const int budget = 16 + 8 * count;
        int restarts = 0;
        int i = 1;
        while (i < count) {
            const VEC3& p = *order[i];
            bool nearSupport = false;
            for (int k = 0; k < support.count; ++k) {
                if (cv::lengthSq(cv::sub(p, *order[support.index[k]])) < kDuplicateSq) {
                    nearSupport = true;
                }
            }
            if (nearSupport || cv::lengthSq(cv::sub(p, centre)) - radiusSq <= 0.0f) {
                ++i;
                continue;
            }
            BSPHERE_SUPPORT trial = support;
            const CSpherePrimitive grown = kUpdates[support.count](i, order, &trial);
            // A sphere that takes the point in without growing (in float) is
            // taken too: rounding can leave the true, slightly larger sphere
            // equal to the current one. The budget ends any cycle among such
            // equal spheres.
            if (grown.radius < COLL_DEGENERATE_RADIUS_SQ && grown.radius >= radiusSq && restarts < budget) {
                centre = grown.position;
                radiusSq = grown.radius;
                support = trial;
                ++restarts;
                i = 0;
            } else {
                ++i;
            }
        }
    }

    // Points skipped as near duplicates, or passed over when rounding left
    // no larger sphere to take, may lie just outside: take them in.
    float radius = std::sqrt(radiusSq);
    for (int k = 0; k < count; ++k) {
        radius = std::max(radius, cv::length(cv::sub(points[k], centre)));
    }
    return writeSphere(out, centre, radius);
}
