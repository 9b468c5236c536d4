/*
 * Answers the questions a top-down build asks about its primitives: the box around a list of them,
 * where to cut that box on an axis, and where one primitive lies on it. Triangles, boxes and
 * points each have a builder, while the base supplies the centre cut and the size test. Only
 * computeBox checks that the source array or mesh is set, so the position and mean calculations
 * rely on it being there.
 */
#include "colltree/tree/tree_builder.h"

#include "colltree/geometry/bounding_box.h"

float TreeBuilder::splitValue(const uint32_t*, uint32_t, const AABB& nodeBox, uint32_t axis) const {
    return nodeBox.centre[axis];
}

// With limit 1, a list of two is split and a single primitive stays whole.
bool TreeBuilder::wantSplit(const uint32_t*, uint32_t count, const AABB&) const {
    return count > limit;
}

bool TriangleTreeBuilder::computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const {
    if (!mesh || !mesh->triangles || !mesh->vertices) return false;
    // Inverted limits let the first corner set both ends on each axis.
    float minimum[3] = {COLLTREE_FLOAT_MAX, COLLTREE_FLOAT_MAX, COLLTREE_FLOAT_MAX};
    float maximum[3] = {-COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX};
    for (uint32_t i = 0; i < count; ++i) {
        const float* v[3];
        MESH_getTriangleVertices(*mesh, primitives[i], v);
        for (const float* p : v) {
            for (int a = 0; a < 3; ++a) {
                if (p[a] < minimum[a]) minimum[a] = p[a];
                if (p[a] > maximum[a]) maximum[a] = p[a];
            }
        }
    }
    AABB_fromMinMax(box, minimum, maximum);
    return true;
}

float TriangleTreeBuilder::splitValue(const uint32_t* primitives, uint32_t count, const AABB& nodeBox,
                                      uint32_t axis) const {
    // The default rules include SPLIT_AT_MEAN, so triangles are cut at the mean unless that bit is
    // cleared. An empty list takes the box centre, which avoids dividing by zero below.
    if (!(rules & SPLIT_AT_MEAN) || count == 0) return TreeBuilder::splitValue(primitives, count, nodeBox, axis);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float* v[3];
        MESH_getTriangleVertices(*mesh, primitives[i], v);
        sum += v[0][axis] + v[1][axis] + v[2][axis];
    }
    // The mean of all corners equals the mean of the centroids. Corners at 0, 0, 3 and 6, 6, 9 sum
    // to 24; divided by 6 that gives 4, midway between centroids 1 and 7.
    return sum / float(count * 3);
}

float TriangleTreeBuilder::primitiveValue(uint32_t primitive, uint32_t axis) const {
    return MESH_triangleCentroid(*mesh, primitive, axis);
}

bool BoxTreeBuilder::computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const {
    if (!boxes || count == 0) return false;
    // The union grows from the first listed box, which is why an empty list is refused above.
    box = boxes[primitives[0]];
    for (uint32_t i = 1; i < count; ++i) AABB_merge(box, boxes[primitives[i]]);
    return true;
}

float BoxTreeBuilder::primitiveValue(uint32_t primitive, uint32_t axis) const {
    return boxes[primitive].centre[axis];
}

bool PointTreeBuilder::computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const {
    if (!vertices) return false;
    // Starts from the empty box (centre 0, half extents -FLT_MAX) and grows it by each point.
    float minimum[3] = {COLLTREE_FLOAT_MAX, COLLTREE_FLOAT_MAX, COLLTREE_FLOAT_MAX};
    float maximum[3] = {-COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX};
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = vertices + size_t(primitives[i]) * 3;
        for (int a = 0; a < 3; ++a) {
            if (p[a] < minimum[a]) minimum[a] = p[a];
            if (p[a] > maximum[a]) maximum[a] = p[a];
        }
    }
    // With no points the corners still hold their starting values, whose difference overflows a
    // float, so the empty box is written directly.
    if (count == 0) {
        box = AABB{{0, 0, 0}, {-COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX}};
        return true;
    }
    AABB_fromMinMax(box, minimum, maximum);
    return true;
}

float PointTreeBuilder::primitiveValue(uint32_t primitive, uint32_t axis) const {
    return vertices[size_t(primitive) * 3 + axis];
}
