// Small hand-made figures shared by the collision-tree tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "colltree/tree_shapes.h"
#include "lib/mesh_generator.h"

namespace colltree_test {

using Point = std::array<float, 3>;

// One small triangle per centre (its centroid is the centre).
inline tools::TriangleMesh trianglesAt(const std::vector<Point>& centres, float size = 0.1f) {
    tools::TriangleMesh mesh;
    for (const Point& c : centres) {
        const uint32_t first = mesh.vertexCount();
        mesh.vertices.insert(mesh.vertices.end(), {c[0] - size, c[1] - size, c[2], c[0] + 2 * size, c[1] - size, c[2],
                                                   c[0] - size, c[1] + 2 * size, c[2]});
        mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
    }
    return mesh;
}

inline AABB box(Point centre, Point extents) {
    return AABB{{centre[0], centre[1], centre[2]}, {extents[0], extents[1], extents[2]}};
}

// True when [minimum, maximum] lies inside the box, the box's faces computed as centre -/+ half
// extent. A relative slack allows for rounding where the box was not made to hold exactly.
inline bool boxHolds(const AABB& outer, const float minimum[3], const float maximum[3], float slack = 0.0f) {
    for (int a = 0; a < 3; ++a) {
        const float low = outer.centre[a] - outer.extents[a], high = outer.centre[a] + outer.extents[a];
        const float allowed = slack * (1.0f + std::fabs(outer.centre[a]) + std::fabs(outer.extents[a]));
        if (low > minimum[a] + allowed) return false;
        if (high < maximum[a] - allowed) return false;
    }
    return true;
}

inline tools::TriangleMesh smallTown(uint32_t cells = 4, uint32_t buildings = 1, uint32_t seed = 5) {
    tools::TownSettings settings;
    settings.gridCells = cells;
    settings.buildings = buildings;
    settings.seed = seed;
    return tools::generateTown(settings);
}

}  // namespace colltree_test
