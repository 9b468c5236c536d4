// The collision-tree library's own figures. Every record is plain floats in the order given,
// so callers may fill them field by field or from arrays.
#pragma once

#include <cstdint>

// Axis-aligned box: centre, then half extents. Minimum corner = centre - extents.
struct AABB {
    float centre[3];
    float extents[3];
};

// Oriented box (15 floats): centre, rotation (row i is the box's axis i), half extents.
struct OBB {
    float centre[3];
    float rotation[3][3];
    float extents[3];
};

struct Sphere {
    float centre[3];
    float radius;
};

// Segment from start to end, swept by a sphere of the radius.
struct Capsule {
    float start[3];
    float end[3];
    float radius;
};

// Points p with normal . p + w = 0.
struct Plane {
    float normal[3];
    float w;
};

// Row-major 4x4 matrix for row vectors: p' = p x M, translation in row 3.
struct Matrix4x4 {
    float m[4][4];
};

constexpr float COLLTREE_FLOAT_MAX = 3.4028235e38f;

inline void AABB_fromMinMax(AABB& box, const float minimum[3], const float maximum[3]) {
    for (int a = 0; a < 3; ++a) {
        box.centre[a] = (maximum[a] + minimum[a]) * 0.5f;
        box.extents[a] = (maximum[a] - minimum[a]) * 0.5f;
    }
}

inline void AABB_minMax(const AABB& box, float minimum[3], float maximum[3]) {
    for (int a = 0; a < 3; ++a) {
        minimum[a] = box.centre[a] - box.extents[a];
        maximum[a] = box.centre[a] + box.extents[a];
    }
}
