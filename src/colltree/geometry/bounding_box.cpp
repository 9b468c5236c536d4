/*
 * Answers small geometric questions about boxes and capsules, helped by constant tables that share
 * one corner numbering. Tests on a box's limits first turn centre and half extents into minimum
 * and maximum, and a merge turns them back. For a silhouette, the eye's position picks an outline
 * from a table built at compile time, and the projection sends those corners through the matrix to
 * the screen. Capsule containment comes down to one sphere test, run for both ends. No mutable
 * state is kept between calls, so they need no set order.
 */
#include "colltree/geometry/bounding_box.h"

#include <cmath>
#include <initializer_list>

#include "colltree/geometry/segment_distance.h"

namespace {

// One over the square root of two; the next constant is one over the square root of three. They
// give length 1 to a sum of two or three axis directions.
constexpr float S = 0.70710677f;
constexpr float C = 0.57735026f;

// Row i belongs to the edge in row i of kEdges, so the two tables must be reordered together. Edge
// 0 joins corners 0 and 1, where the -y and -z faces meet, hence (0, -S, -S).
constexpr float kEdgeNormals[12][3] = {
    {0, -S, -S}, {S, 0, -S}, {0, S, -S}, {-S, 0, -S}, {0, S, S},  {S, 0, S},
    {0, -S, S},  {-S, 0, S}, {S, -S, 0}, {S, S, 0},   {-S, S, 0}, {-S, -S, 0},
};

constexpr uint8_t kEdges[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 6}, {6, 5}, {5, 4}, {4, 7}, {1, 5}, {6, 2}, {3, 7}, {4, 0},
};

constexpr float kCornerNormals[8][3] = {
    {-C, -C, -C}, {C, -C, -C}, {C, C, -C}, {-C, C, -C}, {-C, -C, C}, {C, -C, C}, {C, C, C}, {-C, C, C},
};

// Sign of each corner's offset from the centre, per axis.
constexpr float kCornerSigns[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

struct SilhouetteTable {
    uint8_t entries[64][8];
};

// Outlines have four or six corners. With six, the closing corner lands in byte 6, just before the
// count in byte 7, so a longer outline would not fit.
constexpr void setOutline(SilhouetteTable& table, int code, std::initializer_list<uint8_t> corners) {
    uint8_t* entry = table.entries[code];
    int i = 0;
    for (uint8_t corner : corners) entry[i++] = corner;
    entry[i] = *corners.begin();  // the outline closes on its first corner
    entry[7] = static_cast<uint8_t>(corners.size());
}

// Each axis puts the eye below, within or above the box, which gives 27 cases; the 26 with the eye
// outside get an outline. Codes with both bits of one axis set keep a count of 0, as does code 0.
constexpr SilhouetteTable makeSilhouetteTable() {
    SilhouetteTable table{};
    for (auto& entry : table.entries) {
        for (int i = 0; i < 7; ++i) entry[i] = 255;
        entry[7] = 0;
    }
    setOutline(table, 1, {0, 4, 7, 3});
    setOutline(table, 2, {1, 2, 6, 5});
    setOutline(table, 4, {0, 1, 5, 4});
    setOutline(table, 5, {0, 1, 5, 4, 7, 3});
    setOutline(table, 6, {0, 1, 2, 6, 5, 4});
    setOutline(table, 8, {2, 3, 7, 6});
    setOutline(table, 9, {0, 4, 7, 6, 2, 3});
    setOutline(table, 10, {1, 2, 3, 7, 6, 5});
    setOutline(table, 16, {0, 3, 2, 1});
    setOutline(table, 17, {0, 4, 7, 3, 2, 1});
    setOutline(table, 18, {0, 3, 2, 6, 5, 1});
    setOutline(table, 20, {0, 3, 2, 1, 5, 4});
    // With three faces visible, the nearest and the farthest corner both drop out. Code 21 is 1 +
    // 4 + 16, the eye beyond -x, -y and -z, so corners 0 and 6 are absent.
    setOutline(table, 21, {1, 5, 4, 7, 3, 2});
    setOutline(table, 22, {0, 3, 2, 6, 5, 4});
    setOutline(table, 24, {0, 3, 7, 6, 2, 1});
    setOutline(table, 25, {0, 4, 7, 6, 2, 1});
    setOutline(table, 26, {0, 3, 7, 6, 5, 1});
    setOutline(table, 32, {4, 5, 6, 7});
    setOutline(table, 33, {0, 4, 5, 6, 7, 3});
    setOutline(table, 34, {1, 2, 6, 7, 4, 5});
    setOutline(table, 36, {0, 1, 5, 6, 7, 4});
    setOutline(table, 37, {0, 1, 5, 6, 7, 3});
    setOutline(table, 38, {0, 1, 2, 6, 7, 4});
    setOutline(table, 40, {2, 3, 7, 4, 5, 6});
    setOutline(table, 41, {0, 4, 5, 6, 2, 3});
    setOutline(table, 42, {1, 2, 3, 7, 4, 5});
    return table;
}

constexpr SilhouetteTable kSilhouettes = makeSilhouetteTable();

}  // namespace

const float (*AABB_edgeNormals())[3] {
    return kEdgeNormals;
}
const uint8_t (*AABB_edges())[2] {
    return kEdges;
}
const float (*AABB_cornerNormals())[3] {
    return kCornerNormals;
}

bool AABB_toPlanes(const AABB& box, Plane planes[6]) {
    for (int a = 0; a < 3; ++a) {
        for (int side = 0; side < 2; ++side) {
            Plane& plane = planes[a * 2 + side];
            const float sign = side == 0 ? 1.0f : -1.0f;
            float face[3] = {box.centre[0], box.centre[1], box.centre[2]};
            face[a] += sign * box.extents[a];
            for (int k = 0; k < 3; ++k) plane.normal[k] = k == a ? sign : 0.0f;
            // With this sign, normal . p + w is negative inside the box. For centre x 5 and half
            // extent 2, the +x face gives w = -7 and the -x face w = 3; the centre scores -2 on
            // both.
            plane.w = -(plane.normal[0] * face[0] + plane.normal[1] * face[1] + plane.normal[2] * face[2]);
        }
    }
    return true;
}

bool AABB_contains(const AABB& a, const AABB& b) {
    float aMin[3], aMax[3], bMin[3], bMax[3];
    AABB_minMax(a, aMin, aMax);
    AABB_minMax(b, bMin, bMax);
    for (int k = 0; k < 3; ++k)
        if (bMin[k] < aMin[k] || bMax[k] > aMax[k]) return false;
    return true;
}

// The largest extent is found before anything is written, so box and cube may be the same object.
void AABB_toCube(const AABB& box, AABB& cube) {
    float largest = box.extents[0];
    if (box.extents[1] > largest) largest = box.extents[1];
    if (box.extents[2] > largest) largest = box.extents[2];
    for (int k = 0; k < 3; ++k) {
        cube.centre[k] = box.centre[k];
        cube.extents[k] = largest;
    }
}

void AABB_toSphere(const AABB& box, Sphere& sphere) {
    const float* e = box.extents;
    for (int k = 0; k < 3; ++k) sphere.centre[k] = box.centre[k];
    // The slight enlargement keeps rounding in the square root from leaving a corner just outside.
    // Half extents (1, 2, 2) give a length of 3 and a radius of about 3.00003.
    sphere.radius = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) * 1.00001f;
}

bool AABB_toCorners(const AABB& box, float corners[8][3]) {
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) corners[i][k] = box.centre[k] + kCornerSigns[i][k] * box.extents[k];
    return true;
}

// Growing one side moves the centre as well as the extent, so the union is formed on minimum and
// maximum and the box is rebuilt from them at the end.
void AABB_merge(AABB& box, const AABB& other) {
    float aMin[3], aMax[3], bMin[3], bMax[3];
    AABB_minMax(box, aMin, aMax);
    AABB_minMax(other, bMin, bMax);
    for (int k = 0; k < 3; ++k) {
        if (bMin[k] < aMin[k]) aMin[k] = bMin[k];
        if (bMax[k] > aMax[k]) aMax[k] = bMax[k];
    }
    AABB_fromMinMax(box, aMin, aMax);
}

const uint8_t* AABB_outcode(const AABB& box, const float eye[3], uint32_t* count) {
    float minimum[3], maximum[3];
    AABB_minMax(box, minimum, maximum);
    uint32_t code = 0;
    for (int k = 0; k < 3; ++k) {
        // Two bits per axis, with strict comparisons, so an eye level with a face does not count
        // as outside it. An eye beyond -x and +y gives 1 | 8 = 9, a six-corner outline.
        if (eye[k] < minimum[k]) code |= 1u << (2 * k);
        if (eye[k] > maximum[k]) code |= 2u << (2 * k);
    }
    const uint8_t* entry = kSilhouettes.entries[code];
    if (count) *count = entry[7];
    return entry[7] ? entry : nullptr;
}

// The points array needs room for six entries. The repeated closing corner is not projected, so a
// caller drawing a closed line must return to the first point itself.
uint32_t AABB_projectSilhouette(const float eye[3], const AABB& box, uint32_t* count, const Matrix4x4& viewProjection,
                                float halfWidth, float halfHeight, float points[][3]) {
    uint32_t n = 0;
    const uint8_t* entry = AABB_outcode(box, eye, &n);
    if (count) *count = n;
    if (!entry) return 0;
    float corners[8][3];
    AABB_toCorners(box, corners);
    const auto& m = viewProjection.m;
    for (uint32_t i = 0; i < n; ++i) {
        const float* p = corners[entry[i]];
        float h[4];
        // Points are row vectors: the matrix multiplies from the right and its row 3 holds the
        // translation.
        for (int c = 0; c < 4; ++c) h[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
        points[i][0] = halfWidth + halfWidth * h[0] / h[3];
        // Screen y grows downwards, hence the subtraction: y/w = 1 maps to 0 and y/w = -1 to twice
        // halfHeight.
        points[i][1] = halfHeight - halfHeight * h[1] / h[3];
        points[i][2] = h[2] / h[3];
    }
    return n;
}

void AABB_triangleBounds(const float* a, const float* b, const float* c, float minimum[3], float maximum[3]) {
    for (int k = 0; k < 3; ++k) {
        minimum[k] = maximum[k] = a[k];
        if (b[k] < minimum[k]) minimum[k] = b[k];
        if (b[k] > maximum[k]) maximum[k] = b[k];
        if (c[k] < minimum[k]) minimum[k] = c[k];
        if (c[k] > maximum[k]) maximum[k] = c[k];
    }
}

float AABB_pointDistSq(const float point[3], const AABB& box) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // How far the point lies beyond the faces on this axis; negative means between them, which
        // adds nothing. With half extents of 1 and an offset of (4, 5, 0), the excesses are 3, 4
        // and -1, so the sum is 25.
        const float excess = std::fabs(point[k] - box.centre[k]) - box.extents[k];
        if (excess > 0.0f) sum += excess * excess;
    }
    return sum;
}

float AABB_segmentDistSq(const float start[3], const float end[3], const AABB& box) {
    return AABBTREE_segmentBoxSqrDistance(start, end, box.centre, box.extents);
}

// The length of direction sets where the segment ends, so a unit vector tests only one unit of the
// ray.
float AABB_segmentFromRay(const float origin[3], const float direction[3], const AABB& box) {
    const float end[3] = {origin[0] + direction[0], origin[1] + direction[1], origin[2] + direction[2]};
    return AABBTREE_segmentBoxSqrDistance(origin, end, box.centre, box.extents);
}

void OBB_transform(const OBB& box, const Matrix4x4& transform, OBB& out) {
    const auto& m = transform.m;
    // Built in a local because every output component reads several inputs; this lets out be the
    // same object as box.
    OBB result;
    for (int c = 0; c < 3; ++c) {
        result.centre[c] = box.centre[0] * m[0][c] + box.centre[1] * m[1][c] + box.centre[2] * m[2][c] + m[3][c];
        for (int r = 0; r < 3; ++r)
            result.rotation[r][c] =
                box.rotation[r][0] * m[0][c] + box.rotation[r][1] * m[1][c] + box.rotation[r][2] * m[2][c];
        result.extents[c] = box.extents[c];
    }
    out = result;
}

// The sphere fits when its centre is no farther from the capsule's axis than the difference of the
// radii. With radii 3 and 1 the centre may be up to 2 away, and exactly 2 still passes.
bool AABBTREE_capsuleContainsSphere(const Capsule& capsule, const Sphere& sphere) {
    const float room = capsule.radius - sphere.radius;
    // This must come before the squared comparison at the end, where a negative room would pass as
    // a positive one.
    if (room < 0.0f) return false;
    float axis[3], offset[3];
    for (int k = 0; k < 3; ++k) {
        axis[k] = capsule.end[k] - capsule.start[k];
        offset[k] = sphere.centre[k] - capsule.start[k];
    }
    const float projection = offset[0] * axis[0] + offset[1] * axis[1] + offset[2] * axis[2];
    const float lengthSq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    float closest[3];
    for (int k = 0; k < 3; ++k) {
        // Clamps to the ends of the axis. If start and end coincide, projection is 0 and this
        // branch is taken, so the division by lengthSq is never reached with zero.
        if (projection <= 0.0f)
            closest[k] = capsule.start[k];
        else if (projection >= lengthSq)
            closest[k] = capsule.end[k];
        else
            closest[k] = capsule.start[k] + axis[k] * (projection / lengthSq);
    }
    float distSq = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = sphere.centre[k] - closest[k];
        distSq += d * d;
    }
    return distSq <= room * room;
}

// Testing the ends is enough because a capsule is convex: if both end spheres lie inside, so does
// everything swept between them.
bool AABBTREE_capsuleContainsCapsule(const Capsule& outer, const Capsule& inner) {
    Sphere end{{inner.start[0], inner.start[1], inner.start[2]}, inner.radius};
    if (!AABBTREE_capsuleContainsSphere(outer, end)) return false;
    for (int k = 0; k < 3; ++k) end.centre[k] = inner.end[k];
    return AABBTREE_capsuleContainsSphere(outer, end);
}
