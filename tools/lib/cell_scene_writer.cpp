/*
 * Builds the visible geometry of a box-shaped cell, a floor and four walls with openings where
 * portals touch them, and derives a collision mesh from it. cellSceneMesh describes each side as a
 * CellWall; addWall asks doorwaysOf for the openings, sweeps along the wall and hands the solid
 * rectangles to addWallPiece, which winds them to face into the cell and stores them through
 * addQuad. Positions are absolute, taken from the cell's centre and half extents, and no ceiling
 * is made. cellSceneCollisionMesh works on the finished mesh, so its openings are the same. The
 * two texture functions draw the patterns whose scale the texture coordinates assume.
 */
#include "lib/cell_scene_writer.h"

#include <algorithm>
#include <utility>

#include "lib/texture_file_writer.h"

namespace tools {

namespace {

// One wall: the plane `axis` = `at` (axis 0 or 1), spanning [low, high] along the other
// horizontal axis and [bottom, top] in z; its normal points along +axis when `inward` is 1.
struct CellWall {
    int axis;
    float at;
    float inward;
    float low;
    float high;
    float bottom;
    float top;
};

// An opening already clipped to its wall, in the same coordinates as CellWall: low and high along
// the wall, bottom and top in z.
struct CellDoorway {
    float low;
    float high;
    float bottom;
    float top;
};

// A portal box within this distance of a wall's plane opens a doorway in it.
constexpr float kCellDoorwayReach = 0.05f;
// Texture repeats: one floor checker square and one block course per unit.
constexpr float kCellFloorTexelsPerUnit = 0.5f;
// Half a repeat per unit stretches the 64-texel image over 2 units, so a 32-texel block is 1 unit
// long and a 16-texel course half a unit high.
constexpr float kCellWallTexelsPerUnit = 0.5f;

// Any axis other than 0 and 1 reads z.
float component(const VEC3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The corners must run round the normal by the right-hand rule, which is not checked here. Each
// quad brings four vertices of its own, so neighbours can differ in normal and texture
// coordinates. Indices are 16 bits wide, which limits a part to 65536 vertices.
void addQuad(LmdMeshPart* part, const float corners[4][3], const float normal[3], const float uv[4][2]) {
    const auto base = static_cast<uint16_t>(part->vertices.size());
    for (int i = 0; i < 4; ++i) {
        LmdMeshVertex v;
        for (int k = 0; k < 3; ++k) {
            v.position[k] = corners[i][k];
            v.normal[k] = normal[k];
        }
        v.uv[0] = uv[i][0];
        v.uv[1] = uv[i][1];
        part->vertices.push_back(v);
    }
    for (uint16_t index : {0, 1, 2, 0, 2, 3}) part->indices.push_back(static_cast<uint16_t>(base + index));
}

// The rectangle [a0, a1] x [z0, z1] of the wall.
void addWallPiece(LmdMeshPart* part, const CellWall& wall, float a0, float a1, float z0, float z1) {
    // Drops empty and inverted rectangles as well as slivers. addWall relies on this: it asks for
    // pieces without checking whether a doorway reaches the floor, the ceiling or the previous
    // doorway.
    if (a1 - a0 <= 1e-4f || z1 - z0 <= 1e-4f) return;
    const int along = 1 - wall.axis;
    float corners[4][3];
    const float spans[4][2] = {{a0, z0}, {a1, z0}, {a1, z1}, {a0, z1}};
    float uv[4][2];
    for (int i = 0; i < 4; ++i) {
        corners[i][wall.axis] = wall.at;
        corners[i][along] = spans[i][0];
        corners[i][2] = spans[i][1];
        // Taken from the position and not from the piece's own corner, so the block pattern runs
        // on unbroken across the pieces of a wall.
        uv[i][0] = spans[i][0] * kCellWallTexelsPerUnit;
        uv[i][1] = spans[i][1] * kCellWallTexelsPerUnit;
    }
    float normal[3] = {0.0f, 0.0f, 0.0f};
    normal[wall.axis] = wall.inward;
    // The corners run round the normal, so that the triangles face into the cell as their
    // normals say (what cuts marks out of them takes the side a triangle faces).
    const float e1[3] = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1], corners[1][2] - corners[0][2]};
    const float e2[3] = {corners[2][0] - corners[0][0], corners[2][1] - corners[0][1], corners[2][2] - corners[0][2]};
    const float facing[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
    // Exchanging corners 1 and 3 reverses the winding and keeps the diagonal from 0 to 2. For axis
    // 0 the order above faces +x, so the wall with inward -1 is swapped; for axis 1 it faces -y,
    // so the wall with inward 1 is. The texture coordinates have to move with their corners.
    if (facing[wall.axis] * wall.inward < 0.0f) {
        for (int k = 0; k < 3; ++k) std::swap(corners[1][k], corners[3][k]);
        for (int k = 0; k < 2; ++k) std::swap(uv[1][k], uv[3][k]);
    }
    addQuad(part, corners, normal, uv);
}

// Portals are matched by position alone, so the list may hold portals that do not touch this wall.
std::vector<CellDoorway> doorwaysOf(const CellWall& wall, const std::vector<CellportPortal>& portals) {
    const int along = 1 - wall.axis;
    std::vector<CellDoorway> doorways;
    for (const CellportPortal& portal : portals) {
        const float distance = component(portal.centre, wall.axis) - wall.at;
        // The box has to reach the plane, give or take the margin: with the wall at 4, a portal
        // centred at 4.1 and 0.1 deep to each side is 0.1 away, within 0.1 + 0.05, and opens it.
        if (std::abs(distance) > component(portal.halfExtents, wall.axis) + kCellDoorwayReach) continue;
        CellDoorway d;
        d.low = std::max(wall.low, component(portal.centre, along) - component(portal.halfExtents, along));
        d.high = std::min(wall.high, component(portal.centre, along) + component(portal.halfExtents, along));
        d.bottom = std::max(wall.bottom, portal.centre.z - portal.halfExtents.z);
        d.top = std::min(wall.top, portal.centre.z + portal.halfExtents.z);
        // A portal beside, above or below the wall ends up with its limits crossed after the
        // clipping and is dropped here.
        if (d.high > d.low && d.top > d.bottom) doorways.push_back(d);
    }
    // addWall moves along the wall in one direction and needs the doorways in order of their low
    // edge.
    std::sort(doorways.begin(), doorways.end(),
              [](const CellDoorway& a, const CellDoorway& b) { return a.low < b.low; });
    return doorways;
}

// The wall less its doorways: whole-height pieces between them, and the pieces above and
// below each. Doorways that overlap along the wall share the span they overlap in.
void addWall(LmdMeshPart* part, const CellWall& wall, const std::vector<CellportPortal>& portals) {
    // Everything below cursor is done. For a wall from 0 to 4 and 3 high with a doorway from 1 to
    // 2 and 2.1 high, the pieces are 0 to 1 at full height, 1 to 2 from 2.1 up to 3, and 2 to 4 at
    // full height.
    float cursor = wall.low;
    for (const CellDoorway& d : doorwaysOf(wall, portals)) {
        addWallPiece(part, wall, cursor, d.low, wall.bottom, wall.top);
        // Starts past the span an earlier doorway has handled, so no piece is laid twice: after a
        // doorway from 1 to 2, one from 1.5 to 3 adds its pieces from 2 on.
        const float from = std::max(cursor, d.low);
        addWallPiece(part, wall, from, d.high, d.top, wall.top);
        addWallPiece(part, wall, from, d.high, wall.bottom, d.bottom);
        // A doorway lying within an earlier one must not move the cursor back, or the wall would
        // be filled in across the earlier opening.
        cursor = std::max(cursor, d.high);
    }
    addWallPiece(part, wall, cursor, wall.high, wall.bottom, wall.top);
}

// Squares of 32 texels, two each way in the 64-texel image, so the checker continues across
// repeats.
uint32_t floorTexel(uint32_t, uint32_t x, uint32_t y) {
    return ((x / 32) + (y / 32)) % 2 == 0 ? 0xFF8A8A84u : 0xFF5C5C58u;
}

uint32_t wallTexel(uint32_t, uint32_t x, uint32_t y) {
    // Courses 16 texels high, blocks 32 long, every other course shifted by half a block.
    const uint32_t course = y / 16;
    const uint32_t shifted = x + (course % 2) * 16;
    // The first row of each course and the first column of each block form the darker joints:
    // columns 0 and 32 in even courses, 16 and 48 in odd ones. The image holds four courses, an
    // even number, so the shift also fits where it repeats.
    if (y % 16 == 0 || shifted % 32 == 0) return 0xFF6E665Au;
    return 0xFFC8BCA4u;
}

}  // namespace

std::vector<uint8_t> cellSceneFloorWim() {
    return writeWim({makeWimImage(WimFormat::A8R8G8B8, 64, 64, false, 1, floorTexel)});
}

std::vector<uint8_t> cellSceneWallWim() {
    return writeWim({makeWimImage(WimFormat::A8R8G8B8, 64, 64, false, 1, wallTexel)});
}

LmdMesh cellSceneMesh(const CellportCell& cell, const std::vector<CellportPortal>& portals,
                      const std::string& textureFolder) {
    const VEC3 lo = {cell.centre.x - cell.halfExtents.x, cell.centre.y - cell.halfExtents.y,
                     cell.centre.z - cell.halfExtents.z};
    const VEC3 hi = {cell.centre.x + cell.halfExtents.x, cell.centre.y + cell.halfExtents.y,
                     cell.centre.z + cell.halfExtents.z};
    const auto texture = [&](const char* name) {
        return textureFolder.empty() ? std::string() : textureFolder + "\\" + name;
    };
    LmdMesh mesh;
    mesh.names = {cell.name};
    // The third value marks a material as unlit, so only a lit floor takes light; the walls never
    // do.
    mesh.materials = {{"cellfloor", texture(kCellSceneFloorTexture), !cell.litFloor},
                      {"cellwall", texture(kCellSceneWallTexture), true}};

    LmdMeshPart floor;
    floor.name = cell.name + "_floor";
    floor.material = "cellfloor";
    // Anticlockwise seen from above, so that the triangles face up as the normal says.
    const float floorCorners[4][3] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    float floorUv[4][2];
    for (int i = 0; i < 4; ++i) {
        floorUv[i][0] = floorCorners[i][0] * kCellFloorTexelsPerUnit;
        floorUv[i][1] = floorCorners[i][1] * kCellFloorTexelsPerUnit;
    }
    const float up[3] = {0.0f, 0.0f, 1.0f};
    addQuad(&floor, floorCorners, up, floorUv);
    // A lit floor's vertex colour is its own light (the engine takes it as the emissive colour):
    // below white, the cell's dynamic light has room to brighten it.
    if (cell.litFloor) {
        // Clamping keeps a channel from spilling into its neighbour's bits, and adding 0.5 rounds
        // to the nearest step: 0.5 becomes 128.
        const auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        const uint32_t colour = 0xFF000000u | channel(cell.floorColour.x) << 16 | channel(cell.floorColour.y) << 8 |
                                channel(cell.floorColour.z);
        for (LmdMeshVertex& v : floor.vertices) v.colour = colour;
    }
    mesh.parts.push_back(std::move(floor));

    LmdMeshPart walls;
    walls.name = cell.name + "_walls";
    walls.material = "cellwall";
    const CellWall sides[4] = {{0, lo.x, 1.0f, lo.y, hi.y, lo.z, hi.z},
                               {0, hi.x, -1.0f, lo.y, hi.y, lo.z, hi.z},
                               {1, lo.y, 1.0f, lo.x, hi.x, lo.z, hi.z},
                               {1, hi.y, -1.0f, lo.x, hi.x, lo.z, hi.z}};
    for (const CellWall& wall : sides) addWall(&walls, wall, portals);
    // Portals can open all four sides completely; the mesh then has the floor as its only part.
    if (!walls.vertices.empty()) mesh.parts.push_back(std::move(walls));
    return mesh;
}

// Vertex positions are copied as they stand and part origins are not added, so this suits meshes
// like cellSceneMesh's, whose vertices are already in place, and not ones that place parts by
// their origin.
TriangleMesh cellSceneCollisionMesh(const LmdMesh& scene) {
    TriangleMesh mesh;
    for (const LmdMeshPart& part : scene.parts) {
        // Part indices count from the part's own first vertex, so this offset has to be read
        // before that part's vertices are appended.
        const uint32_t first = mesh.vertexCount();
        for (const LmdMeshVertex& v : part.vertices) {
            mesh.vertices.insert(mesh.vertices.end(), {v.position[0], v.position[1], v.position[2]});
        }
        for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
            const LmdMeshVertex& a = part.vertices[part.indices[t]];
            const LmdMeshVertex& b = part.vertices[part.indices[t + 1]];
            const LmdMeshVertex& c = part.vertices[part.indices[t + 2]];
            float ab[3];
            float ac[3];
            for (int k = 0; k < 3; ++k) {
                ab[k] = b.position[k] - a.position[k];
                ac[k] = c.position[k] - a.position[k];
            }
            const float facing[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                                     ab[0] * ac[1] - ab[1] * ac[0]};
            // Negative when the winding opposes the first vertex's normal; the last two indices
            // are then exchanged to turn the triangle round. A triangle without area gives 0 and
            // keeps its order.
            const float agree = facing[0] * a.normal[0] + facing[1] * a.normal[1] + facing[2] * a.normal[2];
            const uint32_t i0 = first + part.indices[t];
            const uint32_t i1 = first + part.indices[t + 1];
            const uint32_t i2 = first + part.indices[t + 2];
            if (agree >= 0.0f) {
                mesh.indices.insert(mesh.indices.end(), {i0, i1, i2});
            } else {
                mesh.indices.insert(mesh.indices.end(), {i0, i2, i1});
            }
        }
    }
    return mesh;
}

}  // namespace tools
