// The cells' scenes the level builder writes: a floor over the box, four walls facing in, and
// a doorway cut exactly where a portal's box meets a wall, measured by the area the walls
// cover and the places no wall may cover.
#include "lib/cell_scene_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lib/cellport_writer.h"
#include "lib/level_builder.h"

namespace {

const tools::LmdMeshPart* partNamed(const tools::LmdMesh& mesh, const std::string& name) {
    for (const tools::LmdMeshPart& part : mesh.parts) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

double triangleArea(const tools::LmdMeshPart& part, size_t t) {
    const float* a = part.vertices[part.indices[t]].position;
    const float* b = part.vertices[part.indices[t + 1]].position;
    const float* c = part.vertices[part.indices[t + 2]].position;
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

double area(const tools::LmdMeshPart& part) {
    double sum = 0.0;
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3) sum += triangleArea(part, t);
    return sum;
}

// Whether some triangle of the part covers the point (all lie in axis planes).
bool covers(const tools::LmdMeshPart& part, const float p[3]) {
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
        const float* a = part.vertices[part.indices[t]].position;
        const float* b = part.vertices[part.indices[t + 1]].position;
        const float* c = part.vertices[part.indices[t + 2]].position;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const float lo = std::fmin(a[k], std::fmin(b[k], c[k]));
            const float hi = std::fmax(a[k], std::fmax(b[k], c[k]));
            inside = p[k] >= lo - 1e-4f && p[k] <= hi + 1e-4f;
        }
        if (!inside) continue;
        // The triangle's own test in its plane: barycentric signs over the two free axes.
        int axes[2];
        int n = 0;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(a[k] - b[k]) > 1e-6f || std::fabs(a[k] - c[k]) > 1e-6f) axes[n++] = k;
        }
        if (n != 2) continue;
        const auto edge = [&](const float* p0, const float* p1) {
            return (p1[axes[0]] - p0[axes[0]]) * (p[axes[1]] - p0[axes[1]]) -
                   (p1[axes[1]] - p0[axes[1]]) * (p[axes[0]] - p0[axes[0]]);
        };
        const float e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
        if ((e0 >= -1e-4f && e1 >= -1e-4f && e2 >= -1e-4f) || (e0 <= 1e-4f && e1 <= 1e-4f && e2 <= 1e-4f)) return true;
    }
    return false;
}

tools::CellportPortal portalAt(VEC3 centre, VEC3 half) {
    tools::CellportPortal portal;
    portal.name = "p";
    portal.centre = centre;
    portal.halfExtents = half;
    return portal;
}

TEST(CellSceneWriter, EveryTriangleFacesTheWayItsNormalsSay) {
    tools::CellportCell cell;
    cell.name = "room";
    cell.centre = VEC3{10, 0, 2};
    cell.halfExtents = VEC3{5, 5, 2};
    const tools::LmdMesh mesh =
        tools::cellSceneMesh(cell, {portalAt(VEC3{15, 0, 2}, VEC3{0.1f, 1, 1.5f})}, std::string());
    int triangles = 0;
    for (const tools::LmdMeshPart& part : mesh.parts) {
        for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
            const tools::LmdMeshVertex& a = part.vertices[part.indices[t]];
            const float* b = part.vertices[part.indices[t + 1]].position;
            const float* c = part.vertices[part.indices[t + 2]].position;
            const float u[3] = {b[0] - a.position[0], b[1] - a.position[1], b[2] - a.position[2]};
            const float v[3] = {c[0] - a.position[0], c[1] - a.position[1], c[2] - a.position[2]};
            const float face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            EXPECT_GT(face[0] * a.normal[0] + face[1] * a.normal[1] + face[2] * a.normal[2], 0.0f)
                << part.name << " triangle " << t / 3;
            ++triangles;
        }
    }
    EXPECT_GE(triangles, 2 + 4 * 2 + 4);  // the floor, four walls, a doorway's lintel and sill pieces
}

TEST(CellSceneWriter, WallsLeaveADoorwayExactlyWhereAPortalMeetsThem) {
    // A 10 x 6 x 4 room from (0, 0, 0) to (10, 6, 4): walls cover 2 x (10 + 6) x 4 = 128.
    tools::CellportCell cell;
    cell.name = "room";
    cell.centre = {5, 3, 2};
    cell.halfExtents = {5, 3, 2};
    struct Case {
        const char* what;
        std::vector<tools::CellportPortal> portals;
        double wallArea;
        std::vector<std::vector<float>> open;    // points no wall covers
        std::vector<std::vector<float>> closed;  // points a wall covers
    };
    const Case cases[] = {
        {"no portal", {}, 128.0, {}, {{10, 3, 1}, {0, 3, 1}, {5, 0, 1}, {5, 6, 3}}},
        {"a doorway on the floor of the +x wall",
         {portalAt({10, 3, 1.5f}, {0.1f, 1, 1.5f})},
         128.0 - 2 * 3,
         {{10, 3, 1}, {10, 2.1f, 0.1f}, {10, 3.9f, 2.9f}},
         {{10, 3, 3.5f}, {10, 1.5f, 1}, {10, 4.5f, 1}, {0, 3, 1}}},
        {"a window off the floor of the -y wall",
         {portalAt({5, 0, 2}, {1, 0.2f, 1})},
         128.0 - 2 * 2,
         {{5, 0, 2}},
         {{5, 0, 0.5f}, {5, 0, 3.5f}, {3.5f, 0, 2}, {6.5f, 0, 2}}},
        {"a portal away from every wall", {portalAt({5, 3, 2}, {1, 1, 1})}, 128.0, {}, {{10, 3, 2}, {0, 3, 2}}},
        // The first box runs through the corner: it also opens 0.1 x 2 of the -y wall.
        {"two doorways on one wall, one running past its end",
         {portalAt({0, 1, 1}, {0.1f, 2, 1}), portalAt({0, 4.5f, 1}, {0.1f, 0.5f, 1})},
         128.0 - 3 * 2 - 1 * 2 - 0.1 * 2,
         {{0, 0.5f, 1}, {0, 4.5f, 1}},
         {{0, 3.5f, 1}, {0, 5.5f, 1}, {0, 1, 3}}},
    };
    for (const Case& c : cases) {
        const tools::LmdMesh mesh = tools::cellSceneMesh(cell, c.portals, "places\\x\\cells");
        const tools::LmdMeshPart* floor = partNamed(mesh, "room_floor");
        const tools::LmdMeshPart* walls = partNamed(mesh, "room_walls");
        ASSERT_NE(floor, nullptr) << c.what;
        ASSERT_NE(walls, nullptr) << c.what;
        EXPECT_NEAR(area(*floor), 60.0, 1e-3) << c.what;
        EXPECT_NEAR(area(*walls), c.wallArea, 1e-3) << c.what;
        for (const auto& p : c.open)
            EXPECT_FALSE(covers(*walls, p.data())) << c.what << " at " << p[0] << "," << p[1] << "," << p[2];
        for (const auto& p : c.closed)
            EXPECT_TRUE(covers(*walls, p.data())) << c.what << " at " << p[0] << "," << p[1] << "," << p[2];
        // Every wall faces into the room: its normal points from the wall towards the centre.
        for (const tools::LmdMeshVertex& v : walls->vertices) {
            const float towards[3] = {5 - v.position[0], 3 - v.position[1], 0};
            EXPECT_GT(towards[0] * v.normal[0] + towards[1] * v.normal[1], 0.0f) << c.what;
        }
        // The collision is the same floor and walls, every triangle wound to face into the room.
        const tools::TriangleMesh collision = tools::cellSceneCollisionMesh(mesh);
        EXPECT_EQ(collision.triangleCount(), (floor->indices.size() + walls->indices.size()) / 3) << c.what;
        for (uint32_t t = 0; t < collision.triangleCount(); ++t) {
            const float* corner[3];
            for (int k = 0; k < 3; ++k) corner[k] = &collision.vertices[3 * collision.indices[3 * t + k]];
            float u[3];
            float v[3];
            float towards[3];
            for (int k = 0; k < 3; ++k) {
                u[k] = corner[1][k] - corner[0][k];
                v[k] = corner[2][k] - corner[0][k];
                towards[k] = cell.centre.x * (k == 0) + cell.centre.y * (k == 1) + cell.centre.z * (k == 2) -
                             (corner[0][k] + corner[1][k] + corner[2][k]) / 3.0f;
            }
            const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            EXPECT_GT(n[0] * towards[0] + n[1] * towards[1] + n[2] * towards[2], 0.0f) << c.what << " triangle " << t;
        }
        ASSERT_EQ(mesh.materials.size(), 2u);
        EXPECT_EQ(mesh.materials[0].texture, "places\\x\\cells\\floor");
        EXPECT_TRUE(mesh.materials[0].unlit && mesh.materials[1].unlit);
    }
}

// A cell described with "litfloor" gets a lit floor whose vertices carry the colour (the engine
// takes it as the floor's own light, which the cell's dynamic light adds to); walls stay unlit,
// and a colour that does not read is refused.
TEST(CellSceneWriter, ALitFloorCarriesItsColourAndTheWallsStayUnlit) {
    const struct {
        const char* line;
        bool read;
        bool lit;
        uint32_t colour;
    } cases[] = {
        {"cell room half=5,3,2", true, false, 0xFFFFFFFFu},
        {"cell room half=5,3,2 litfloor=0.6,0.6,0.65", true, true, 0xFF9999A6u},
        {"cell room half=5,3,2 litfloor=2,0,-1", true, true, 0xFFFF0000u},
        {"cell room half=5,3,2 litfloor=0.6", false, false, 0},
    };
    for (const auto& c : cases) {
        tools::CellportDescription level;
        std::string error;
        ASSERT_EQ(tools::parseCellportDescription(c.line, &level, &error), c.read) << c.line << ": " << error;
        if (!c.read) continue;
        const tools::LmdMesh mesh = tools::cellSceneMesh(level.cells[0], {}, std::string());
        ASSERT_EQ(mesh.materials.size(), 2u);
        EXPECT_EQ(mesh.materials[0].unlit, !c.lit) << c.line;
        EXPECT_TRUE(mesh.materials[1].unlit) << c.line;
        const tools::LmdMeshPart* floor = partNamed(mesh, "room_floor");
        ASSERT_NE(floor, nullptr);
        for (const tools::LmdMeshVertex& v : floor->vertices) EXPECT_EQ(v.colour, c.colour) << c.line;
    }
}

TEST(CellSceneWriter, TheSampleLevelHasAScenePerCellAndItsTextures) {
    std::vector<tools::LevelFile> files;
    std::string error;
    ASSERT_TRUE(tools::buildLevelFiles(tools::sampleLevelDescription(), "setup", &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byName(files.begin(), files.end());
    for (const char* cell : {"entry", "hall", "yard", "store", "roof"}) {
        for (const char* extension : {".lmd", ".smd"}) {
            const std::string name = std::string("cells/") + cell + extension;
            ASSERT_EQ(byName.count(name), 1u) << name;
            EXPECT_GT(byName[name].size(), 64u) << name;
        }
    }
    EXPECT_EQ(byName.count("cells/setup.lmd"), 0u);
    EXPECT_EQ(byName.count("cells/floor.wim"), 1u);
    EXPECT_EQ(byName.count("cells/wall.wim"), 1u);
    // The databases name the textures where the game finds them.
    const std::vector<uint8_t>& entry = byName["cells/entry.lmd"];
    const std::string text(entry.begin(), entry.end());
    EXPECT_NE(text.find("places/sample/s01/cells\\floor"), std::string::npos);
}

}  // namespace
