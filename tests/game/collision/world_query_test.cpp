// Segment queries through a generated row of cells: the nearest hit among the
// cell's triangles, statics and entities, the walk through portals capped at
// five cells, the any-hit walk, the material filter and the box tests.
#include "game/collision/world_query.h"

#include <gtest/gtest.h>

#include "collide/material_filter.h"
#include "collide/world_line_tests.h"
#include "collision_fixture.h"
#include "game/collision/shape_query.h"
#include "game/furniture/furniture_model.h"
#include "physics/collision_material.h"

namespace {

using collision_test::appendWall;
using collision_test::SolidFixture;
using collision_test::WorldCollisionTest;

tools::TriangleMesh wallAt(float x) {
    tools::TriangleMesh mesh;
    appendWall(mesh, x, 2.0f, false);
    return mesh;
}

// A line query along +x at y = z = 0.5 from x = from over `length`.
bool castAlongX(CELL* start, float from, float length, uint32_t typeMask = 0, uint32_t testStatics = 0) {
    return WORLD_queryContactsLine(&WORLD_query, 0, testStatics, VEC3{from, 0.5f, 0.5f},
                                   VEC3{from + length, 0.5f, 0.5f}, start, typeMask, 0.0f);
}

TEST_F(WorldCollisionTest, SegmentHitsTheNearestWallThroughPortals) {
    buildRow(4);
    attachTree(cellAt(2), wallAt(27.0f));
    attachTree(cellAt(3), wallAt(33.0f));
    ASSERT_TRUE(castAlongX(cellAt(0), -4.0f, 40.0f));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 27.0f, 1e-4f);
    EXPECT_NEAR(WORLD_query.hitNormal.x, -1.0f, 1e-5f);
    EXPECT_EQ(WORLD_query.hitEntity, nullptr);
    EXPECT_EQ(WORLD_query.hitPrimitive, nullptr);
    EXPECT_NEAR(WORLD_query.bestDistSq, 31.0f * 31.0f, 1e-2f);
    // The default material stands for a cell without per-triangle materials.
    EXPECT_EQ(WORLD_query.hitMaterial, WORLD_defaultMaterial());

    // The same walk backwards from the last cell meets the back faces only:
    // the ray culls them, so nothing is hit.
    EXPECT_FALSE(
        WORLD_queryContactsLine(&WORLD_query, 0, 0, VEC3{34, 0.5f, 0.5f}, VEC3{-4, 0.5f, 0.5f}, cellAt(3), 0, 0.0f));
}

TEST_F(WorldCollisionTest, WalkFollowsAtMostFiveCells) {
    buildRow(6);
    // A wall in the fifth cell is found; one in the sixth is not.
    attachTree(cellAt(5), wallAt(52.0f));
    EXPECT_FALSE(castAlongX(cellAt(0), -4.0f, 60.0f));
    EXPECT_FALSE(WORLD_queryAnyLine(&WORLD_query, 0, 0, VEC3{-4, 0.5f, 0.5f}, VEC3{56, 0.5f, 0.5f}, cellAt(0), 0, 0));
    attachTree(cellAt(4), wallAt(44.0f));
    ASSERT_TRUE(castAlongX(cellAt(0), -4.0f, 60.0f));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 44.0f, 1e-4f);
    EXPECT_TRUE(WORLD_queryAnyLine(&WORLD_query, 0, 0, VEC3{-4, 0.5f, 0.5f}, VEC3{56, 0.5f, 0.5f}, cellAt(0), 0, 0));
    // Started one cell further on, the sixth cell is the fifth visited.
    cellAt(4)->collision.tree = TREE_OWNER{};
    ASSERT_TRUE(castAlongX(cellAt(1), 6.0f, 50.0f));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 52.0f, 1e-4f);
}

TEST_F(WorldCollisionTest, SegmentEndingInAPortalBoxStopsThere) {
    buildRow(2);
    attachTree(cellAt(1), wallAt(6.0f));
    // Ends at x = 5.05, inside the portal's box: the next cell is not visited.
    EXPECT_FALSE(castAlongX(cellAt(0), 0.0f, 5.05f));
    EXPECT_TRUE(castAlongX(cellAt(0), 0.0f, 6.5f));
}

TEST_F(WorldCollisionTest, NearestOfStaticsEntitiesAndTrianglesWins) {
    buildRow(2);
    CELL* c0 = cellAt(0);
    attachTree(c0, wallAt(4.0f));
    CBoxPrimitive pillar;
    COLSHAPE_initBox(&pillar, VEC3{3.0f, 0.5f, 0.5f}, 0.5f, 0.5f, 0.5f, nullptr);
    CPrimitive* statics[1] = {&pillar};
    COLLISMATERIAL* materials[1] = {WORLD_defaultMaterial()};
    c0->collision.primitives = statics;
    c0->collision.primitiveMaterials = materials;
    c0->collision.primitiveCount = 1;
    SolidFixture* crate = addSolid(CELL_ENTITY_FURNITURE, c0);
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{2.0f, 0.5f, 0.5f}, 0.25f, nullptr);
    crate->addShape(&ball);

    ASSERT_TRUE(castAlongX(c0, 0.0f, 5.0f, 0, 0));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 4.0f, 1e-4f);
    ASSERT_TRUE(castAlongX(c0, 0.0f, 5.0f, 0, 1));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 2.75f, 1e-4f);
    EXPECT_EQ(WORLD_query.hitPrimitive, &pillar);
    EXPECT_EQ(WORLD_query.hitEntity, nullptr);
    ASSERT_TRUE(castAlongX(c0, 0.0f, 5.0f, 1u << CELL_ENTITY_FURNITURE, 1));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 1.75f, 1e-4f);
    EXPECT_EQ(WORLD_query.hitEntity, crate);
    EXPECT_EQ(WORLD_query.hitPrimitive, &ball);

    // Entities a query never sees: a pickup with neither testable bit, a held
    // prop, one being deleted, a corpse even with its bit set.
    crate->CELL_ENTITY::type = CELL_ENTITY_PICKUP;
    EXPECT_FALSE(castAlongX(c0, 0.0f, 2.5f, 0xFF, 0));
    crate->flags |= 0x1;
    EXPECT_TRUE(castAlongX(c0, 0.0f, 2.5f, 0xFF, 0));
    crate->owner = crate;
    EXPECT_FALSE(castAlongX(c0, 0.0f, 2.5f, 0xFF, 0));
    crate->owner = nullptr;
    crate->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    EXPECT_FALSE(castAlongX(c0, 0.0f, 2.5f, 0xFF, 0));
    addPerson(CELL_ENTITY_CORPSE, c0, VEC3{1.0f, 0.5f, 0.5f});
    EXPECT_FALSE(castAlongX(c0, 0.0f, 2.5f, 0xFF, 0));
    // A character is hit by its body parts only: one without a posed model is passed, one
    // whose body parts stand across the line is hit there (tests/game/characters).
    auto* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, c0, VEC3{1.0f, 0.5f, 0.5f}));
    EXPECT_FALSE(castAlongX(c0, 0.0f, 2.5f, 0xFF, 0));
    EXPECT_TRUE(WORLD_queryAnyLine(&WORLD_query, 0, 0, VEC3{0.0f, 0.5f, 0.5f}, VEC3{2.5f, 0.5f, 0.5f}, c0, 0xFF, 0.0f));
    guard->characterFlags = 0;
    c0->collision = CELL_COLLISION{};
}

TEST_F(WorldCollisionTest, NoCellOrZeroLengthFindsNothing) {
    buildRow(1);
    attachTree(cellAt(0), wallAt(2.0f));
    WORLD_query.hitPoint = VEC3{7, 7, 7};
    EXPECT_FALSE(castAlongX(nullptr, 0.0f, 5.0f));
    EXPECT_FLOAT_EQ(WORLD_query.hitPoint.x, 7.0f);
    EXPECT_FALSE(castAlongX(cellAt(0), 2.0f, 0.0f));
    EXPECT_FALSE(WORLD_queryAnyLine(&WORLD_query, 0, 0, VEC3{0, 0, 0}, VEC3{0, 0, 0}, cellAt(0), 0, 0.0f));
}

TEST_F(WorldCollisionTest, TriangleMaterialIndexBeyondTheTableIsTheDefault) {
    buildRow(1);
    attachTree(cellAt(0), wallAt(2.0f));
    const uint16_t materials[2] = {999, 999};
    cellAt(0)->collision.triangleMaterials = materials;
    ASSERT_TRUE(castAlongX(cellAt(0), 0.0f, 5.0f));
    EXPECT_EQ(WORLD_query.hitMaterial, WORLD_defaultMaterial());
    cellAt(0)->collision.triangleMaterials = nullptr;
}

TEST_F(WorldCollisionTest, ShapeQueriesReachOneCellBeyondThePortals) {
    buildRow(3);
    auto* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, cellAt(1), VEC3{6.0f, 0.0f, 0.0f}));
    CELL_ENTITY* hit = nullptr;
    // A sphere at the portal between c0 and c1 reaches the guard only with recurse.
    EXPECT_FALSE(WORLD_querySphere(VEC3{5.0f, 0, 0}, 1.0f, cellAt(0), 0xFFFF, 0, 0, 0, &hit, 0));
    ASSERT_TRUE(WORLD_querySphere(VEC3{5.0f, 0, 0}, 1.0f, cellAt(0), 0xFFFF, 0, 0, 0, &hit, 1));
    EXPECT_EQ(hit, guard);
    // The attacker itself is never reported, whatever its type: a thrown crate asking what its
    // sphere touches does not find itself.
    CELL_ENTITY* attacker = guard;
    EXPECT_FALSE(WORLD_querySphere(VEC3{5.0f, 0, 0}, 1.0f, cellAt(0), 0xFFFF, 0, 0, 0, &attacker, 1));
    SolidFixture* thrown = addSolid(CELL_ENTITY_FURNITURE, cellAt(0));
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{2.0f, 0.0f, 0.0f}, 0.25f, nullptr);
    thrown->addShape(&ball);
    CELL_ENTITY* self = thrown;
    EXPECT_FALSE(WORLD_querySphere(VEC3{2.0f, 0, 0}, 0.25f, cellAt(0), 0xFFFF, 0, 0, 0, &self, 0));
    CELL_ENTITY* none = nullptr;
    ASSERT_TRUE(WORLD_querySphere(VEC3{2.0f, 0, 0}, 0.25f, cellAt(0), 0xFFFF, 0, 0, 0, &none, 0));
    EXPECT_EQ(none, thrown);
    // Never two cells on.
    auto* far = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, cellAt(2), VEC3{15.5f, 0.0f, 0.0f}));
    hit = nullptr;
    EXPECT_FALSE(WORLD_queryCapsule(VEC3{14.0f, 0, 0}, 1.0f, 0.5f, VEC3{1, 0, 0}, cellAt(0), 0xFFFF, 0, 0, 0, &hit, 1));
    EXPECT_TRUE(WORLD_queryCapsule(VEC3{14.0f, 0, 0}, 1.0f, 0.5f, VEC3{1, 0, 0}, cellAt(1), 0xFFFF, 0, 0, 0, &hit, 1));
    EXPECT_EQ(hit, far);
    // The tree: a hit keeps the entity passed in.
    attachTree(cellAt(0), wallAt(2.0f));
    hit = attacker;
    EXPECT_TRUE(WORLD_querySphere(VEC3{1.8f, 0, 0}, 0.5f, cellAt(0), 0, 0, 0, 1, &hit, 0));
    EXPECT_EQ(hit, attacker);
    EXPECT_FALSE(WORLD_querySphere(VEC3{1.0f, 0, 0}, 0.5f, cellAt(0), 0, 0, 0, 1, &hit, 0));
}

TEST_F(WorldCollisionTest, PortalDoorsStopSegments) {
    buildLevel(kCellsThreeRooms);
    PORTAL* doorway = portal("door_a");
    ASSERT_EQ(doorway->doorCount, 2);
    // Both wings share their model: give it one panel, and the left wing (at y -1) its copy,
    // across y -2 .. 0.
    FURNITURE* wing = doorway->doors[0];
    FURNITURE_MODEL* model = wing->model;
    ASSERT_NE(model, nullptr);
    CBoxPrimitive panel;
    COLSHAPE_initBox(&panel, VEC3{0.0f, 0.0f, 0.5f}, 1.8f, 2.0f, 0.2f, nullptr);
    CPrimitive* parts[1] = {&panel};
    model->primitives = parts;
    model->primitiveCount = 1;
    FURNITURE::BuildPrimitives(wing);
    ASSERT_EQ(wing->primitiveCount, 1);
    const CPrimitive* placed = wing->primitives[0];
    ASSERT_NEAR(placed->position.x, 5.0f, 1e-4f);
    ASSERT_NEAR(placed->position.y, -1.0f, 1e-4f);

    const VEC3 from{0.0f, -1.0f, 0.5f};
    const VEC3 to{9.0f, -1.0f, 0.5f};
    ASSERT_TRUE(WORLD_queryContactsLine(&WORLD_query, 0, 0, from, to, cell("hall"), 1u << CELL_ENTITY_FURNITURE, 0));
    EXPECT_NEAR(WORLD_query.hitPoint.x, 4.9f, 1e-4f);
    EXPECT_EQ(WORLD_query.hitEntity, doorway->doors[0]);
    EXPECT_EQ(WORLD_query.hitPrimitive, placed);
    // Without the furniture bit the segment query passes the doors; the any
    // query tests them whatever the mask.
    EXPECT_FALSE(WORLD_queryContactsLine(&WORLD_query, 0, 0, from, to, cell("hall"), 0, 0));
    EXPECT_TRUE(WORLD_queryAnyLine(&WORLD_query, 0, 0, from, to, cell("hall"), 0, 0));
    // Beside the panel the doorway is open.
    EXPECT_FALSE(WORLD_queryAnyLine(&WORLD_query, 0, 0, VEC3{0, 0.5f, 0.5f}, VEC3{9, 0.5f, 0.5f}, cell("hall"), 0, 0));
    CELL_ENTITY* hit = nullptr;
    EXPECT_TRUE(WORLD_querySphere(VEC3{4.6f, -1.0f, 0.5f}, 0.5f, cell("hall"), 0, 0, 0, 0, &hit, 0));
    EXPECT_EQ(hit, doorway->doors[0]);
    model->primitives = nullptr;
    model->primitiveCount = 0;
}

TEST(WorldMaterialFilter, RulesRunInOrder) {
    COLLISMATERIAL camera{};
    camera.queryFlags = COLLISMATERIAL_FLAG_CAMERA;
    camera.collidePercent = 100;
    COLLISMATERIAL player{};
    player.queryFlags = COLLISMATERIAL_FLAG_PLAYER;
    player.collidePercent = 100;
    COLLISMATERIAL plain{};
    plain.collidePercent = 0;
    struct Case {
        uint32_t filter;
        const COLLISMATERIAL* material;
        bool pass;
    } cases[] = {
        {0x2, &plain, false},   // ground decals: every material rejected
        {0x0, &plain, true},    // no rule applies
        {0x4, &plain, false},   // by chance, and a chance of 0 never passes
        {0x0, &camera, false},  // a marked material is seen only when asked for
        {0x8, &camera, true},   // asked for
        {0x9, &camera, true},   // asked for, base pass
        {0x0, &player, false},  // "player" needs filter bit 0x40
        {0x40, &player, true},  // with it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WORLDQUERY_passesMaterial(c.filter, c.material), c.pass) << c.filter;
    }
    EXPECT_FALSE(WORLD_primitiveMaterialPasses(0, COLLISMATERIAL_FLAG_CAMERA));
    EXPECT_TRUE(WORLD_primitiveMaterialPasses(0x8, COLLISMATERIAL_FLAG_CAMERA));
    // The static set looks at the low eight bits only.
    EXPECT_TRUE(WORLD_primitiveMaterialPasses(0x100, 0x100));
}

TEST(WorldLineBox, CrossingsAndOverlaps) {
    const VEC3 lo{-1, -1, -1};
    const VEC3 hi{1, 1, 1};
    CLinePrimitive line;
    VEC3 p;
    COLSHAPE_initLine(&line, VEC3{-3, 0.5f, 0}, VEC3{6, 0, 0});
    ASSERT_TRUE(WORLD_lineBoxTest(line, lo, hi, &p));
    EXPECT_FLOAT_EQ(p.x, -1.0f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    // Ending inside: the end point itself.
    COLSHAPE_initLine(&line, VEC3{0, 0, 5}, VEC3{0, 0, -4.5f});
    ASSERT_TRUE(WORLD_lineBoxTest(line, lo, hi, &p));
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    // From above through the top face.
    COLSHAPE_initLine(&line, VEC3{0.2f, 0, 5}, VEC3{0, 0, -10});
    ASSERT_TRUE(WORLD_lineBoxTest(line, lo, hi, &p));
    EXPECT_FLOAT_EQ(p.z, 1.0f);
    // Beside the box on one side all along.
    COLSHAPE_initLine(&line, VEC3{2, -3, 0}, VEC3{0, 6, 0});
    EXPECT_FALSE(WORLD_lineBoxTest(line, lo, hi, &p));
    EXPECT_FALSE(WORLD_segmentOverlapsBox(line, lo, hi));
    // Passing a corner diagonally without touching.
    COLSHAPE_initLine(&line, VEC3{0, 2.5f, 0}, VEC3{2.5f, -2.5f, 0});
    EXPECT_FALSE(WORLD_segmentOverlapsBox(line, lo, hi));
    COLSHAPE_initLine(&line, VEC3{0, 1.5f, 0}, VEC3{1.5f, -1.5f, 0});
    EXPECT_TRUE(WORLD_segmentOverlapsBox(line, lo, hi));
    EXPECT_EQ(WORLD_boxOutcode(VEC3{2, -2, 2}, lo, hi), 1u | 8u | 32u);
}

}  // namespace
