// The cells' line tests and floor search over collision trees attached to a row
// of cells (cell k spans x from 10k - 5 to 10k + 5, y and z from -5 to 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../collision/collision_fixture.h"
#include "collide/primitive.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"

namespace {

using collision_test::appendWall;
using collision_test::SolidFixture;
using collision_test::WorldCollisionTest;

// A square of floor at height z over [x0, x1] x [y0, y1], facing up.
void appendFloor(tools::TriangleMesh& mesh, float x0, float x1, float y0, float y1, float z) {
    const float a[3] = {x0, y0, z}, b[3] = {x1, y0, z}, c[3] = {x1, y1, z}, d[3] = {x0, y1, z};
    tree_test::appendQuad(mesh, a, b, c, d);
}

class CellLineTest : public WorldCollisionTest {
protected:
    // A line query from the point along +x over length.
    static CELL_LINE_QUERY alongX(float length) {
        CELL_LINE_QUERY query;
        query.direction = VEC3{1.0f, 0.0f, 0.0f};
        query.length = length;
        query.hitHeight = 0.0f;
        return query;
    }
};

TEST_F(CellLineTest, ALineThroughAWallStopsAtItAndTheNearestOfWallShapeAndFurnitureWins) {
    buildRow(2);
    CELL* c0 = cellAt(0);
    tools::TriangleMesh wall;
    appendWall(wall, 3.0f, 4.0f, false);
    attachTree(c0, std::move(wall));
    SolidFixture* prober = addSolid(CELL_ENTITY_FURNITURE, c0);
    const VEC3 start{0.0f, 0.5f, 0.5f};

    CELL_LINE_QUERY query = alongX(8.0f);
    ASSERT_TRUE(CELL::LineTest(prober, &start, &query));
    EXPECT_NEAR(query.hitPoint.x, 3.0f, 1e-4f);
    EXPECT_NEAR(query.fraction, 3.0f / 8.0f, 1e-5f);
    EXPECT_NEAR(query.normal.x, -1.0f, 1e-5f);
    EXPECT_EQ(query.clear, 0u);
    EXPECT_GE(query.hitIndex, 0);
    // Short of the wall, or from behind it (its back faces are not hit): clear.
    query = alongX(2.5f);
    EXPECT_FALSE(CELL::LineTest(prober, &start, &query));
    EXPECT_EQ(query.clear, 1u);
    EXPECT_EQ(query.hitIndex, -1);
    const VEC3 behind{4.0f, 0.5f, 0.5f};
    query = alongX(3.0f);
    query.direction = VEC3{-1.0f, 0.0f, 0.0f};
    EXPECT_FALSE(CELL::LineTest(prober, &behind, &query));

    // A static shape and a piece of furniture in front of the wall: the nearest wins.
    CBoxPrimitive pillar;
    COLSHAPE_initBox(&pillar, VEC3{2.5f, 0.5f, 0.5f}, 0.5f, 0.5f, 0.5f, nullptr);
    CPrimitive* statics[1] = {&pillar};
    c0->collision.primitives = statics;
    c0->collision.primitiveCount = 1;
    SolidFixture* crate = addSolid(CELL_ENTITY_FURNITURE, c0);
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{1.5f, 0.5f, 0.5f}, 0.25f, nullptr);
    query = alongX(8.0f);
    ASSERT_TRUE(CELL::LineTest(prober, &start, &query));
    EXPECT_NEAR(query.hitPoint.x, 2.25f, 1e-4f);
    EXPECT_EQ(query.hitIndex, -1);
    crate->addShape(&ball);
    query = alongX(8.0f);
    ASSERT_TRUE(CELL::LineTest(prober, &start, &query));
    EXPECT_NEAR(query.hitPoint.x, 1.25f, 1e-4f);
    // Only furniture takes part: the same shape on a car is passed through.
    crate->CELL_ENTITY::type = CELL_ENTITY_CAR;
    query = alongX(8.0f);
    ASSERT_TRUE(CELL::LineTest(prober, &start, &query));
    EXPECT_NEAR(query.hitPoint.x, 2.25f, 1e-4f);
    c0->collision.primitives = nullptr;
    c0->collision.primitiveCount = 0;

    // No start point: the line runs from the entity's position; no cell: no test.
    prober->bodyPosition = start;
    query = alongX(8.0f);
    EXPECT_TRUE(CELL::LineTest(prober, nullptr, &query));
    CELL_ENTITY::SetCell(prober, nullptr);
    query = alongX(8.0f);
    EXPECT_FALSE(CELL::LineTest(prober, &start, &query));
}

TEST_F(CellLineTest, AFloorBelowIsFoundThroughThePortalTheEntityStandsIn) {
    buildRow(2);
    CELL* c0 = cellAt(0);
    CELL* c1 = cellAt(1);
    // The first room's floor stops short of the doorway; the second room's raised
    // floor reaches back through it.
    tools::TriangleMesh first;
    appendFloor(first, -5.0f, 4.0f, -5.0f, 5.0f, -5.0f);
    attachTree(c0, std::move(first));
    tools::TriangleMesh second;
    appendFloor(second, 4.0f, 15.0f, -5.0f, 5.0f, -4.8f);
    attachTree(c1, std::move(second));
    SolidFixture* crate = addSolid(CELL_ENTITY_FURNITURE, c0);
    const VEC3 doorway{4.5f, 0.0f, -4.5f};

    CELL_LINE_QUERY ground;
    ground.hitHeight = 0.0f;
    ground.length = 1.0f;
    EXPECT_FALSE(CELL::LineTest(crate, &doorway, &ground));
    crate->portal = PORTAL::FindByName("p1");
    ASSERT_NE(crate->portal, nullptr);
    ground = CELL_LINE_QUERY{};
    ground.hitHeight = 0.0f;
    ground.length = 1.0f;
    ASSERT_TRUE(CELL::LineTest(crate, &doorway, &ground));
    EXPECT_NEAR(ground.hitHeight, -4.8f, 1e-5f);
    EXPECT_NEAR(ground.normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(ground.fraction, 0.3f, 1e-5f);

    // A floor probe looks through every cell and always answers.
    CELL* found = nullptr;
    EXPECT_NEAR(CELL::FindFloorBelow(doorway, 0.5f, nullptr, &found), -4.8f, 1e-5f);
    EXPECT_EQ(found, c1);
    CELL_LINE_QUERY probe;
    crate->portal = nullptr;
    EXPECT_TRUE(CELL::LineTest(crate, &doorway, &probe));
    EXPECT_NEAR(probe.hitHeight, -4.8f, 1e-5f);
    EXPECT_NEAR(probe.normal.z, 1.0f, 1e-5f);
}

TEST_F(CellLineTest, FloorSearchTakesTheHighestSurfaceWithinToleranceElseTheNearest) {
    buildRow(2);
    // A shelf at z = 0 over the middle of the first room's floor at z = -4; the
    // second room's floor at -5. The first room's floor is of material 1, its
    // shelf of material 2; the second room has no material per triangle.
    tools::TriangleMesh room;
    appendFloor(room, -5.0f, 5.0f, -5.0f, 5.0f, -4.0f);
    const uint32_t floorTriangles = room.triangleCount();
    appendFloor(room, -2.0f, 2.0f, -2.0f, 2.0f, 0.0f);
    std::vector<uint16_t> materials(room.triangleCount(), 2);
    std::fill(materials.begin(), materials.begin() + floorTriangles, 1);
    attachTree(cellAt(0), std::move(room));
    cellAt(0)->collision.triangleMaterials = materials.data();
    tools::TriangleMesh next;
    appendFloor(next, 5.0f, 15.0f, -5.0f, 5.0f, -5.0f);
    attachTree(cellAt(1), std::move(next));
    const uint32_t none = 0xFFFFFFFFu;
    struct Case {
        VEC3 point;
        float tolerance;
        float floor;
        int cell;
        uint32_t material;
    } cases[] = {
        {{0, 0, 0.3f}, 0.5f, 0.0f, 0, 2},                // on the shelf
        {{0, 0, -3.8f}, 0.5f, -4.0f, 0, 1},              // under the shelf, on the floor
        {{0, 0, 3.0f}, 0.5f, 0.0f, 0, 2},                // high above: the nearest surface
        {{0, 0, -2.0f}, 0.5f, 0.0f, 0, 2},               // midway: the first seen of the two
        {{0, 0, -3.8f}, 5.0f, 0.0f, 0, 2},               // a tolerance reaching both: the higher
        {{4, 0, 0.0f}, 0.5f, -4.0f, 0, 1},               // beside the shelf
        {{10, 0, -4.9f}, 0.5f, -5.0f, 1, none},          // the next room
        {{30, 0, 0.0f}, 0.5f, CELL_NO_FLOOR, -1, 1234},  // no cell holds a surface there
    };
    for (const Case& c : cases) {
        VEC3 normal{};
        CELL* cell = nullptr;
        uint32_t material = 1234;
        EXPECT_NEAR(CELL::FindFloorBelow(c.point, c.tolerance, &normal, &cell, &material), c.floor, 1e-5f)
            << c.point.x << " " << c.point.z << " " << c.tolerance;
        EXPECT_EQ(cell, c.cell < 0 ? nullptr : cellAt(c.cell)) << c.point.x << " " << c.point.z;
        EXPECT_NEAR(normal.z, c.cell < 0 ? 0.0f : 1.0f, 1e-5f);
        EXPECT_EQ(material, c.material) << c.point.x << " " << c.point.z << " " << c.tolerance;
    }
    cellAt(0)->collision.triangleMaterials = nullptr;
}

}  // namespace
