// Triangles of the collision library: the indexed triangle (three vertex indices into a vertex
// array of 3-float points, as MeshInterface stores them), measures of a triangle given as nine
// floats, and the angle between two vectors. Operations given no vertex array return 0 or false
// and write nothing.
#pragma once

#include <cstdint>

#include "colltree/model/mesh_interface.h"

constexpr uint32_t TRIANGLE_NO_VERTEX = 0xFFFFFFFFu;

struct IndexedTriangle {
    uint32_t vref[3];

    // Edge k: 0 = (i0, i1) opposite i2, 1 = (i0, i2) opposite i1, 2 = (i1, i2) opposite i0.
    // False for k > 2.
    bool edge(uint32_t k, uint32_t* p, uint32_t* q, uint32_t* opposite) const;
    // The index not on edge (p, q), either order; TRIANGLE_NO_VERTEX when (p, q) is no edge.
    uint32_t oppositeVertex(uint32_t p, uint32_t q) const;
    // 0 for (i0, i1), 1 for (i0, i2), 2 for (i1, i2), either order; -1 otherwise.
    int edgeNumber(uint32_t p, uint32_t q) const;
    // The corner (0, 1 or 2) holding vertex v; false when v is not in the triangle.
    bool cornerOf(uint32_t v, uint32_t* corner) const;
    bool hasVertex(uint32_t v) const;
    bool isDegenerate() const;
    // Reverses the winding (swaps i1 and i2).
    void flip();
    // Each index of the other triangle is one of this triangle's.
    bool sameVertices(const IndexedTriangle& other) const;

    // (b - a) x (c - a).
    bool unnormalisedNormal(const float* vertices, float normal[3]) const;
    // Unit normal; the zero vector for a triangle without area.
    bool normal(const float* vertices, float normal[3]) const;
    bool centroid(const float* vertices, float centre[3]) const;
    // Centroid + unit normal.
    bool centroidPlusNormal(const float* vertices, float point[3]) const;
    // (p - a) . n >= 0.
    bool pointInFront(const float* vertices, const float point[3]) const;
    // d . n >= 0.
    bool facing(const float* vertices, const float direction[3]) const;
    // a (1 - u - v) + b u + c v; nearestVertex (optional) receives the vertex index nearest to that
    // point (ties: the earlier corner).
    bool barycentricPoint(const float* vertices, float u, float v, float point[3], uint32_t* nearestVertex) const;
    // A point with weights rand() / 32767 per corner, normalised (equal weights when all are 0).
    bool randomPoint(const float* vertices, float point[3]) const;
    // Angle between the two unit normals (0 .. pi); 0 without vertices.
    float angleTo(const float* vertices, const IndexedTriangle& other) const;
};

// Unit normal of the triangle (a, b, c); the zero vector when its squared length is 0.
void AABBTREE_triangleNormal(const float* a, const float* b, const float* c, float normal[3]);
// The point at barycentric (u, v) of mesh triangle t. False when the mesh has no arrays or t is
// not below the triangle count.
bool MESH_barycentricPoint(const MeshInterface& mesh, uint32_t t, float u, float v, float point[3],
                           uint32_t* nearestVertex = nullptr);

// Triangles given as three points (nine floats); no points gives 0.
float AABBTREE_trianglePerimeter(const float* points);
float AABBTREE_triangleLongestEdge(const float* points);
float AABBTREE_triangleShortestEdge(const float* points);
float AABBTREE_triangleArea(const float* points);
// 4 pi area / perimeter^2; 0 when the perimeter is 0.
float AABBTREE_triangleCompactness(const float* points);

// Angle between two vectors from the arc sine of |u x v| / (|u| |v|), pi minus it when u . v < 0;
// 0 when either vector has length 0.
float AABBTREE_vectorAngle(const float u[3], const float v[3]);
