/*
 * Answers questions about a triangle held as three vertex numbers, reading positions from a flat
 * array with three floats per vertex. The members that take this array return early when it is
 * null, with false or, for the angle, 0. Edge lookups share one numbering, and normals rest on one
 * cross product, so their direction follows the order of the vertex numbers. The free measuring
 * functions work on nine packed floats instead and give 0 for a null pointer.
 */
#include "colltree/geometry/indexed_triangle.h"

#include <cmath>

#include "base/maths/crt_rand.h"
#include "colltree/support/random.h"
#include "colltree/tree/tree_shapes.h"

namespace {

constexpr float kPi = 3.14159265f;

float triangleDot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const float* a, const float* b, float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Both edges start at a, so the result is perpendicular to the triangle and twice its area long.
// Swapping b and c reverses it.
void edgeCross(const float* a, const float* b, const float* c, float out[3]) {
    const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    cross3(ab, ac, out);
}

float distance3(const float* a, const float* b) {
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return std::sqrt(triangleDot3(d, d));
}

// Corner points of an indexed triangle.
struct Corners {
    // These point into the caller's array rather than copying it, and the constructor does no null
    // check, so members test vertices before building this.
    const float* p[3];
    Corners(const IndexedTriangle& t, const float* vertices) {
        // The number is widened before the multiplication so that a large one does not wrap at 32
        // bits where size_t is wider.
        for (int k = 0; k < 3; ++k) p[k] = vertices + size_t(t.vref[k]) * 3;
    }
};

bool isEdge(uint32_t a, uint32_t b, uint32_t p, uint32_t q) {
    return (a == p && b == q) || (a == q && b == p);
}

}  // namespace

bool IndexedTriangle::edge(uint32_t k, uint32_t* p, uint32_t* q, uint32_t* opposite) const {
    // Each row holds the two ends and then the opposite corner. Edge 1 is corners 0 and 2, not 1
    // and 2, and edgeNumber must keep the same order.
    static constexpr int kEnds[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    if (k > 2) return false;
    if (p) *p = vref[kEnds[k][0]];
    if (q) *q = vref[kEnds[k][1]];
    if (opposite) *opposite = vref[kEnds[k][2]];
    return true;
}

// The ends may come in either order. For vertices (7, 9, 4), asking about 4 and 7 finds edge 1 and
// returns 9.
uint32_t IndexedTriangle::oppositeVertex(uint32_t p, uint32_t q) const {
    const int k = edgeNumber(p, q);
    if (k < 0) return TRIANGLE_NO_VERTEX;
    uint32_t opposite = TRIANGLE_NO_VERTEX;
    edge(uint32_t(k), nullptr, nullptr, &opposite);
    return opposite;
}

int IndexedTriangle::edgeNumber(uint32_t p, uint32_t q) const {
    if (isEdge(vref[0], vref[1], p, q)) return 0;
    if (isEdge(vref[0], vref[2], p, q)) return 1;
    if (isEdge(vref[1], vref[2], p, q)) return 2;
    return -1;
}

// If a number occurs twice, the lowest corner is reported. When nothing matches, corner is left
// unwritten.
bool IndexedTriangle::cornerOf(uint32_t v, uint32_t* corner) const {
    for (uint32_t k = 0; k < 3; ++k) {
        if (vref[k] == v) {
            if (corner) *corner = k;
            return true;
        }
    }
    return false;
}

bool IndexedTriangle::hasVertex(uint32_t v) const {
    return cornerOf(v, nullptr);
}

bool IndexedTriangle::isDegenerate() const {
    return vref[0] == vref[1] || vref[0] == vref[2] || vref[1] == vref[2];
}

// Reverses the winding and so the normal. Corner 0 stays put, while edges 0 and 1 trade numbers,
// so edge numbers saved earlier no longer fit.
void IndexedTriangle::flip() {
    const uint32_t t = vref[1];
    vref[1] = vref[2];
    vref[2] = t;
}

// Order and winding are ignored: (1, 2, 3) matches both (3, 1, 2) and (1, 3, 2).
bool IndexedTriangle::sameVertices(const IndexedTriangle& other) const {
    return hasVertex(other.vref[0]) && hasVertex(other.vref[1]) && hasVertex(other.vref[2]);
}

bool IndexedTriangle::unnormalisedNormal(const float* vertices, float out[3]) const {
    if (!vertices) return false;
    const Corners c(*this, vertices);
    edgeCross(c.p[0], c.p[1], c.p[2], out);
    return true;
}

bool IndexedTriangle::normal(const float* vertices, float out[3]) const {
    if (!vertices) return false;
    const Corners c(*this, vertices);
    AABBTREE_triangleNormal(c.p[0], c.p[1], c.p[2], out);
    return true;
}

bool IndexedTriangle::centroid(const float* vertices, float out[3]) const {
    if (!vertices) return false;
    const Corners c(*this, vertices);
    for (int k = 0; k < 3; ++k) out[k] = (c.p[0][k] + c.p[1][k] + c.p[2][k]) * 0.33333334f;
    return true;
}

// The offset is one unit long whatever the triangle's size. A zero-area triangle has a zero normal
// and yields just the centroid.
bool IndexedTriangle::centroidPlusNormal(const float* vertices, float out[3]) const {
    float n[3];
    if (!centroid(vertices, out) || !normal(vertices, n)) return false;
    for (int k = 0; k < 3; ++k) out[k] += n[k];
    return true;
}

// Only the sign matters, so the square root of a unit normal is spared. Points on the plane count
// as in front.
bool IndexedTriangle::pointInFront(const float* vertices, const float point[3]) const {
    float n[3];
    if (!unnormalisedNormal(vertices, n)) return false;
    const float* a = vertices + size_t(vref[0]) * 3;
    const float d[3] = {point[0] - a[0], point[1] - a[1], point[2] - a[2]};
    return triangleDot3(d, n) >= 0.0f;
}

// True when direction runs along the normal or at right angles to it, not when it runs against it.
bool IndexedTriangle::facing(const float* vertices, const float direction[3]) const {
    float n[3];
    if (!unnormalisedNormal(vertices, n)) return false;
    return triangleDot3(direction, n) >= 0.0f;
}

bool IndexedTriangle::barycentricPoint(const float* vertices, float u, float v, float point[3],
                                       uint32_t* nearestVertex) const {
    if (!vertices) return false;
    const Corners c(*this, vertices);
    // Corner 0 takes what u and v leave over: u = 0.25 and v = 0.5 give it 0.25. Nothing is
    // clamped, so u + v above 1 yields a point outside the triangle.
    const float w = 1.0f - u - v;
    for (int k = 0; k < 3; ++k) point[k] = c.p[0][k] * w + c.p[1][k] * u + c.p[2][k] * v;
    if (nearestVertex) {
        int best = 0;
        float bestDistSq = 0.0f;
        for (int corner = 0; corner < 3; ++corner) {
            const float d[3] = {c.p[corner][0] - point[0], c.p[corner][1] - point[1], c.p[corner][2] - point[2]};
            const float distSq = triangleDot3(d, d);
            // The strict comparison lets the lower corner win a tie.
            if (corner == 0 || distSq < bestDistSq) {
                best = corner;
                bestDistSq = distSq;
            }
        }
        *nearestVertex = vref[best];
    }
    return true;
}

bool IndexedTriangle::randomPoint(const float* vertices, float point[3]) const {
    if (!vertices) return false;
    float weights[3];
    // Each call uses three draws, and none when vertices is null. The divisor cancels in the
    // normalisation that follows.
    for (float& weight : weights) weight = float(CRT_rand()) / 32767.0f;
    const float sum = weights[0] + weights[1] + weights[2];
    // Dividing by the sum makes the weights add up to 1, which keeps the point on the triangle. If
    // all three draws are 0, equal thirds avoid dividing by zero.
    for (float& weight : weights) weight = sum > 0.0f ? weight / sum : 0.33333334f;
    const Corners c(*this, vertices);
    for (int k = 0; k < 3; ++k) point[k] = c.p[0][k] * weights[0] + c.p[1][k] * weights[1] + c.p[2][k] * weights[2];
    return true;
}

// Both triangles must index the same vertex array. The angle lies between the normals, from 0 for
// equal directions to pi for opposite ones.
float IndexedTriangle::angleTo(const float* vertices, const IndexedTriangle& other) const {
    float n0[3], n1[3];
    if (!normal(vertices, n0) || !other.normal(vertices, n1)) return 0.0f;
    const float d = triangleDot3(n0, n1);
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
    // return NaN.
    if (d > 1.0f) return 0.0f;
    if (d < -1.0f) return kPi;
    return std::acos(d);
}

void AABBTREE_triangleNormal(const float* a, const float* b, const float* c, float normal[3]) {
    float n[3];
    edgeCross(a, b, c, n);
    const float lengthSq = triangleDot3(n, n);
    // A triangle without area has no direction, so it gets a zero vector instead of a division by
    // zero.
    if (lengthSq == 0.0f) {
        normal[0] = normal[1] = normal[2] = 0.0f;
        return;
    }
    const float inverse = 1.0f / std::sqrt(lengthSq);
    for (int k = 0; k < 3; ++k) normal[k] = n[k] * inverse;
}

bool MESH_barycentricPoint(const MeshInterface& mesh, uint32_t t, float u, float v, float point[3],
                           uint32_t* nearestVertex) {
    if (!mesh.triangles || !mesh.vertices || t >= mesh.triangleCount) return false;
    const uint32_t* i = mesh.triangles + size_t(t) * 3;
    const IndexedTriangle triangle{{i[0], i[1], i[2]}};
    return triangle.barycentricPoint(mesh.vertices, u, v, point, nearestVertex);
}

float AABBTREE_trianglePerimeter(const float* points) {
    if (!points) return 0.0f;
    return distance3(points, points + 3) + distance3(points + 3, points + 6) + distance3(points + 6, points);
}

float AABBTREE_triangleLongestEdge(const float* points) {
    if (!points) return 0.0f;
    float longest = -COLLTREE_FLOAT_MAX;
    for (int k = 0; k < 3; ++k) {
        // The remainder wraps the last pair back to the start: 0-1, 1-2, 2-0.
        const float length = distance3(points + 3 * k, points + 3 * ((k + 1) % 3));
        if (length > longest) longest = length;
    }
    return longest;
}

float AABBTREE_triangleShortestEdge(const float* points) {
    if (!points) return 0.0f;
    float shortest = COLLTREE_FLOAT_MAX;
    for (int k = 0; k < 3; ++k) {
        const float length = distance3(points + 3 * k, points + 3 * ((k + 1) % 3));
        if (length < shortest) shortest = length;
    }
    return shortest;
}

float AABBTREE_triangleArea(const float* points) {
    if (!points) return 0.0f;
    float n[3];
    edgeCross(points, points + 3, points + 6, n);
    return std::sqrt(triangleDot3(n, n)) * 0.5f;
}

// Four pi times area over squared perimeter, which does not change with scale. Sides 3, 4 and 5
// give an area of 6 and a perimeter of 12, so about 0.52; an equilateral triangle reaches the
// maximum, about 0.60. A null pointer leaves through the zero perimeter.
float AABBTREE_triangleCompactness(const float* points) {
    const float perimeter = AABBTREE_trianglePerimeter(points);
    if (perimeter == 0.0f) return 0.0f;
    return 12.566371f * AABBTREE_triangleArea(points) / (perimeter * perimeter);
}

float AABBTREE_vectorAngle(const float u[3], const float v[3]) {
    const float lengths = std::sqrt(triangleDot3(u, u)) * std::sqrt(triangleDot3(v, v));
    if (lengths == 0.0f) return 0.0f;
    float n[3];
    cross3(u, v, n);
    float s = std::sqrt(triangleDot3(n, n)) / lengths;
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    const float angle = std::asin(s);
    // The arcsine only covers 0 to pi/2, so a negative dot product selects the obtuse angle. For
    // (1, 0, 0) and (-1, 1, 0), s is about 0.707, the arcsine 0.785 and the result 2.356.
    return triangleDot3(u, v) < 0.0f ? kPi - angle : angle;
}
