// Contacts of boxes, spheres and capsules against generated collision trees:
// resting geometry, the 32-triangle rules, the motion and floor/wall filters,
// the box contact reduction and the collider options around a call.
#include "dynamics/tree_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collide/primitive.h"
#include "colltree/tree/tree_collider.h"
#include "dynamics/sim_world.h"
#include "physics/sim.h"
#include "tree_fixtures.h"

namespace {

using tree_test::BuiltTree;

// Absolute slack for the comparisons of normals, depths and points below. It is small beside the
// expected depths of 0.05 and 0.1, so the two cannot be mistaken for each other.
constexpr float kTreeTolerance = 1e-4f;

// Gives each test a fresh world, reached through the global SIM_world. Within one test the
// contacts pile up from call to call, so a test that loops over cases sets contactCount back to 0
// itself.
class TreeContactsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(SIM_create(), nullptr); }
    void TearDown() override { SIM_destroy(SIM_world); }

    // The contacts the last generation added.
    std::vector<CONTACT> added(int32_t n) const {
        // Takes the last n entries of the contact table, so n must be the result of the latest
        // generation and contactCount must not have changed since. With n = 0 the copy is empty.
        return std::vector<CONTACT>(SIM_world->contacts + SIM_world->contactCount - n,
                                    SIM_world->contacts + SIM_world->contactCount);
    }
    // Passes no query record, so the call works in the default record of the shape's kind. Tests
    // read that record afterwards through CONSTRAINTS_defaultQuery. A null direction means that no
    // triangle is dropped for motion.
    int32_t generate(const CPrimitive& shape, const BuiltTree& tree, const VEC3* direction = nullptr) {
        return CONSTRAINTS_generateContacts(nullptr, SIM_world, shape, tree.owner(), direction);
    }
};

tools::TriangleMesh treeFloorMesh(uint32_t cells = 4, float spacing = 1.0f) {
    tools::TriangleMesh mesh;
    tree_test::appendFloor(mesh, cells, spacing);
    return mesh;
}

// The wall stands at x = 1. A sphere of radius 0.5 centred at x = 0.6 reaches x = 1.1 and is
// therefore 0.1 deep in it.
tools::TriangleMesh treeCornerMesh() {
    tools::TriangleMesh mesh = treeFloorMesh();
    tree_test::appendWallFacingMinusX(mesh, 1.0f);
    return mesh;
}

CSpherePrimitive treeTestSphere(VEC3 centre, float radius) {
    CSpherePrimitive s;
    COLSHAPE_initSphere(&s, centre, radius, nullptr);
    // A set value, so that the friction check on sphere contacts compares against a known
    // coefficient.
    s.coefficientB = 0.6f;
    return s;
}

// Takes half extents, while COLSHAPE_initBox wants full side lengths, hence the doubling. The rows
// are replaced by the identity after the init call, which would otherwise leave the box lying
// along other axes than its half extents suggest.
CBoxPrimitive treeTestBox(VEC3 centre, VEC3 half) {
    CBoxPrimitive b;
    COLSHAPE_initBox(&b, centre, 2 * half.x, 2 * half.y, 2 * half.z, nullptr);
    b.orientation[0] = VEC3{1, 0, 0};
    b.orientation[1] = VEC3{0, 1, 0};
    b.orientation[2] = VEC3{0, 0, 1};
    return b;
}

// The base is one end of the inner segment, not its middle: base x = -0.7 with length 1 along x
// runs to x = 0.3. The axis is set after the init call, and callers pass a unit vector.
CCapsulePrimitive treeTestCapsule(VEC3 base, VEC3 axis, float length, float radius) {
    CCapsulePrimitive c;
    COLSHAPE_initCapsule(&c, base, radius, length, nullptr);
    c.axis = axis;
    return c;
}

// How many contacts have this normal (within the tolerance) and this depth.
int countContacts(const std::vector<CONTACT>& contacts, VEC3 normal, float depth) {
    int n = 0;
    for (const CONTACT& c : contacts) {
        // Normals are compared component by component, so an opposite normal does not match. A NaN
        // in the normal or the depth fails the comparison and leaves the contact uncounted.
        if (std::fabs(c.normal.x - normal.x) < kTreeTolerance && std::fabs(c.normal.y - normal.y) < kTreeTolerance &&
            std::fabs(c.normal.z - normal.z) < kTreeTolerance && std::fabs(c.depth - depth) < kTreeTolerance)
            ++n;
    }
    return n;
}

TEST_F(TreeContactsTest, ShapesOnAFloorARampAndInACorner) {
    const BuiltTree floor(treeFloorMesh());
    tools::TriangleMesh rampMesh;
    // 30 degrees in radians, which makes the ramp's normal about (-0.5, 0, 0.866).
    const float angle = 0.5235988f;
    tree_test::appendRamp(rampMesh, angle);
    const BuiltTree ramp(std::move(rampMesh));
    const BuiltTree corner(treeCornerMesh());
    ASSERT_TRUE(floor.ok() && ramp.ok() && corner.ok());
    const VEC3 up{0, 0, 1}, rampNormal{-std::sin(angle), 0, std::cos(angle)}, wall{-1, 0, 0};
    // A sphere of radius 0.5 whose centre lies 0.4 along the ramp's normal.
    const VEC3 onRamp{0.3f + 0.4f * rampNormal.x, 0.2f, 0.3f * std::tan(angle) + 0.4f * rampNormal.z};

    // Depths follow from the heights. This sphere's lowest point is 0.4 - 0.5 = -0.1, so it is 0.1
    // deep; the box below reaches 0.45 - 0.5 = -0.05, so its four bottom corners are 0.05 deep.
    const CSpherePrimitive floorSphere = treeTestSphere(VEC3{0.3f, 0.6f, 0.4f}, 0.5f);
    const CBoxPrimitive floorBox = treeTestBox(VEC3{0.3f, 0.2f, 0.45f}, VEC3{0.5f, 0.5f, 0.5f});
    const CCapsulePrimitive floorCapsule = treeTestCapsule(VEC3{-0.7f, 0.4f, 0.4f}, VEC3{1, 0, 0}, 1.0f, 0.5f);
    const CSpherePrimitive rampSphere = treeTestSphere(onRamp, 0.5f);
    const CSpherePrimitive cornerSphere = treeTestSphere(VEC3{0.6f, 0.3f, 0.4f}, 0.5f);
    const CBoxPrimitive cornerBox = treeTestBox(VEC3{0.55f, 0.3f, 0.45f}, VEC3{0.5f, 0.5f, 0.5f});
    // The shapes' default rows carry local z along world x: the half extents
    // (0.5, 0.3, 0.2) stand 0.2 along x, 0.5 along y and 0.3 along z.
    CBoxPrimitive defaultRowsBox;
    // The unequal sides show which row is used for height. With 0.3 along z the bottom is at 0.25
    // - 0.3 = -0.05 and touches; with 0.2 along z it would be at 0.05, clear of the floor.
    COLSHAPE_initBox(&defaultRowsBox, VEC3{0.3f, 0.2f, 0.25f}, 1.0f, 0.6f, 0.4f, nullptr);
    CBoxPrimitive turnedBox = treeTestBox(VEC3{0.3f, 0.2f, 0.45f}, VEC3{0.5f, 0.5f, 0.5f});
    const float c45 = std::sqrt(0.5f);
    // Turns the box about z. The third row stays as it was, so the bottom face remains level at
    // -0.05 and the same four contacts are due.
    turnedBox.orientation[0] = VEC3{c45, c45, 0};
    turnedBox.orientation[1] = VEC3{-c45, c45, 0};

    // Trees and shapes are held by reference, so they must outlive the table, and a shape keeps
    // its derived type when passed as a CPrimitive.
    const struct {
        const char* name;
        const BuiltTree& tree;
        const CPrimitive& shape;
        int total;
        std::vector<std::pair<VEC3, int>> byNormal;  // contacts of depth 0.1 (boxes 0.05) per normal
        float depth;
    } cases[] = {
        {"sphere on floor", floor, floorSphere, 1, {{up, 1}}, 0.1f},
        {"box on floor", floor, floorBox, 4, {{up, 4}}, 0.05f},
        {"capsule on floor", floor, floorCapsule, 2, {{up, 2}}, 0.1f},
        {"sphere on ramp", ramp, rampSphere, 1, {{rampNormal, 1}}, 0.1f},
        {"sphere in corner", corner, cornerSphere, 2, {{up, 1}, {wall, 1}}, 0.1f},
        {"box in corner", corner, cornerBox, 6, {{up, 4}, {wall, 2}}, 0.05f},
        {"box with the default rows", floor, defaultRowsBox, 4, {{up, 4}}, 0.05f},
        {"box turned 45 degrees", floor, turnedBox, 4, {{up, 4}}, 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_world->contactCount = 0;
        const int32_t n = generate(c.shape, c.tree);
        EXPECT_EQ(n, c.total);
        EXPECT_EQ(SIM_world->contactCount, n);
        const std::vector<CONTACT> contacts = added(n);
        // The counts per normal add up to the total checked above (4 + 2 = 6 for the box in the
        // corner), so together the two checks leave no room for a stray contact with another
        // normal or depth.
        for (const auto& [normal, expected] : c.byNormal) EXPECT_EQ(countContacts(contacts, normal, c.depth), expected);
        for (const CONTACT& contact : contacts) {
            // The tree's side of the contact has no body. Friction comes from the shape's own
            // coefficient.
            EXPECT_EQ(contact.bodyB, nullptr);
            EXPECT_EQ(contact.friction, c.shape.coefficientB);
        }
    }
}

TEST_F(TreeContactsTest, SphereContactPointLiesOnTheSphereUnderItsCentre) {
    const BuiltTree floor(treeFloorMesh());
    ASSERT_TRUE(floor.ok());
    ASSERT_EQ(generate(treeTestSphere(VEC3{0.3f, 0.6f, 0.4f}, 0.5f), floor), 1);
    const CONTACT& c = SIM_world->contacts[0];
    EXPECT_NEAR(c.point.x, 0.3f, kTreeTolerance);
    EXPECT_NEAR(c.point.y, 0.6f, kTreeTolerance);
    // The point is at 0.4 - 0.5 = -0.1, on the sphere's surface below the floor, and not at height
    // 0 where the floor itself lies.
    EXPECT_NEAR(c.point.z, -0.1f, kTreeTolerance);
}

TEST_F(TreeContactsTest, MoreThan32TouchedTriangles) {
    // A fine floor: every shape below touches more than 32 triangles.
    const BuiltTree fine(treeFloorMesh(20, 0.1f));
    ASSERT_TRUE(fine.ok());
    const CBoxPrimitive b = treeTestBox(VEC3{0.03f, 0.02f, 0.25f}, VEC3{0.3f, 0.3f, 0.3f});
    const CCapsulePrimitive c = treeTestCapsule(VEC3{-0.3f, 0.02f, 0.25f}, VEC3{1, 0, 0}, 0.6f, 0.3f);
    const CSpherePrimitive s = treeTestSphere(VEC3{0.03f, 0.02f, 0.45f}, 0.5f);

    // The bottom lies 0.05 below the floor, so the zero comes from the triangle limit and not from
    // a miss. The touched count is read from the default record to prove that the limit was
    // passed.
    EXPECT_EQ(generate(b, fine), 0);
    EXPECT_GT(static_cast<BoxQueryRecord*>(CONSTRAINTS_defaultQuery(COLSHAPE_BOX))->touched.count, 32u);
    EXPECT_EQ(generate(c, fine), 0);
    EXPECT_GT(static_cast<CapsuleQueryRecord*>(CONSTRAINTS_defaultQuery(COLSHAPE_CAPSULE))->touched.count, 32u);
    EXPECT_EQ(SIM_world->contactCount, 0);

    // The sphere uses the first 32.
    const int32_t n = generate(s, fine);
    EXPECT_GT(CONSTRAINTS_defaultQuery(COLSHAPE_SPHERE)->touched.count, 32u);
    EXPECT_EQ(CONSTRAINTS_fetchedTriangles().triangleCount, 32u);
    // The 32 triangles taken need not give a contact each, so n is only bounded above. The next
    // check asks that each contact added has the floor's normal and the depth 0.5 - 0.45 = 0.05.
    EXPECT_LE(n, 32);
    EXPECT_EQ(countContacts(added(n), VEC3{0, 0, 1}, 0.05f), n);
}

TEST_F(TreeContactsTest, MotionAndFilterDropTriangles) {
    const BuiltTree corner(treeCornerMesh());
    ASSERT_TRUE(corner.ok());
    const CSpherePrimitive s = treeTestSphere(VEC3{0.6f, 0.3f, 0.4f}, 0.5f);
    // The still vector has a positive z, as rising does, yet the floor must stay: motion this
    // small counts as rest. Rising is at right angles to the wall's normal, which is why the wall
    // is kept there.
    const VEC3 falling{0, 0, -1}, rising{0, 0, 1}, still{1e-6f, -1e-6f, 1e-6f};
    const struct {
        const char* name;
        const VEC3* direction;
        uint32_t filter;
        int floors;
        int walls;
    } cases[] = {
        {"falling keeps the floor", &falling, 0, 1, 1},
        {"rising drops the floor", &rising, 0, 0, 1},
        {"at rest keeps everything", &still, 0, 1, 1},
        {"filter bit 0 drops floors", nullptr, SIM_FILTER_DROP_FLOORS, 0, 1},
        {"filter bit 1 drops walls", nullptr, SIM_FILTER_DROP_WALLS, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_world->contactCount = 0;
        // Set in each case, zero included, so that a filter from one case does not carry over to
        // the next.
        SIM_world->triangleFilter = c.filter;
        const std::vector<CONTACT> contacts = added(generate(s, corner, c.direction));
        EXPECT_EQ(countContacts(contacts, VEC3{0, 0, 1}, 0.1f), c.floors);
        EXPECT_EQ(countContacts(contacts, VEC3{-1, 0, 0}, 0.1f), c.walls);
        EXPECT_EQ(contacts.size(), size_t(c.floors + c.walls));
    }
}

TEST_F(TreeContactsTest, FetchStoresSharedVerticesOnce) {
    const BuiltTree floor(treeFloorMesh());
    ASSERT_TRUE(floor.ok());
    // One grid cell: two triangles over four vertices.
    ASSERT_EQ(generate(treeTestSphere(VEC3{0.5f, 0.5f, 0.3f}, 0.4f), floor), 2);
    // Shows what the last generation fetched, so it has to be read before another call. Two
    // triangles have six corners, and the two on the common edge are stored once, which leaves
    // four.
    const TREE_TRIANGLES& fetched = CONSTRAINTS_fetchedTriangles();
    EXPECT_EQ(fetched.triangleCount, 2u);
    EXPECT_EQ(fetched.vertexCount, 4u);
    for (uint32_t a = 0; a < fetched.vertexCount; ++a) {
        for (uint32_t b = a + 1; b < fetched.vertexCount; ++b)
            EXPECT_NE(fetched.vertexIndices[a], fetched.vertexIndices[b]);
    }
}

TEST_F(TreeContactsTest, RoomIsBoundedByTheTableAndThePerCallLimit) {
    const BuiltTree floor(treeFloorMesh());
    ASSERT_TRUE(floor.ok());
    const CBoxPrimitive b = treeTestBox(VEC3{0.3f, 0.2f, 0.45f}, VEC3{0.5f, 0.5f, 0.5f});
    // The box alone would give four contacts and the table ends at 768. From 765 there is room for
    // 3, from 768 for none, and a count already past the end (770) must also add nothing and stay
    // as it is.
    for (const auto& [count, expected] : {std::pair{765, 3}, std::pair{768, 0}, std::pair{770, 0}}) {
        SCOPED_TRACE(count);
        SIM_world->contactCount = count;
        EXPECT_EQ(generate(b, floor), expected);
        EXPECT_EQ(SIM_world->contactCount, count + expected);
    }
    SIM_world->contactCount = 0;
    // With the table empty the limit per call is the smaller bound, so two of the four contacts
    // are added.
    SIM_world->contactsPerCall = 2;
    EXPECT_EQ(generate(b, floor), 2);
}

TEST_F(TreeContactsTest, TemporalCoherenceBitIsPutBack) {
    const BuiltTree floor(treeFloorMesh());
    ASSERT_TRUE(floor.ok());
    const CSpherePrimitive s = treeTestSphere(VEC3{0.3f, 0.6f, 0.4f}, 0.5f);
    // Both settings are tried because the call may change these bits while it runs: bits that were
    // clear must end clear, and bits that were set must end set.
    for (uint32_t options : {0u, COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE}) {
        SIM_world->sphereCollider.flags = options;
        generate(s, floor);
        EXPECT_EQ(SIM_world->sphereCollider.flags & (COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE), options);
    }
    // With the caller's own record the options stay as set.
    SphereQueryRecord own;
    SIM_world->sphereCollider.flags = 0;
    SIM_world->contactCount = 0;
    EXPECT_EQ(CONSTRAINTS_generateContacts(&own, SIM_world, s, floor.owner(), nullptr), 1);
    EXPECT_GT(own.touched.count, 0u);
}

TEST_F(TreeContactsTest, QueryTreeAnswersInFirstContactMode) {
    const BuiltTree floor(treeFloorMesh());
    ASSERT_TRUE(floor.ok());
    SIM_world->boxCollider.flags = COLLIDER_TEMPORAL_COHERENCE;
    // The query answers 1 or 0 and is given no contact list. This box reaches 0.4 - 0.5 = -0.1 and
    // hits; the one further down stops at 0.6 - 0.5 = 0.1 and misses.
    EXPECT_EQ(
        CONSTRAINTS_queryTree(treeTestBox(VEC3{0, 0, 0.4f}, VEC3{0.5f, 0.5f, 0.5f}), nullptr, floor.owner(), SIM_world),
        1);
    // First-contact mode stops at the first triangle.
    EXPECT_EQ(CONSTRAINTS_defaultQuery(COLSHAPE_BOX)->touched.count, 1u);
    EXPECT_EQ(
        CONSTRAINTS_queryTree(treeTestBox(VEC3{0, 0, 0.6f}, VEC3{0.5f, 0.5f, 0.5f}), nullptr, floor.owner(), SIM_world),
        0);
    // Temporal coherence was on and first contact off before the queries, and both must be so
    // again afterwards, after a hit as well as after a miss.
    EXPECT_EQ(SIM_world->boxCollider.flags & (COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE),
              COLLIDER_TEMPORAL_COHERENCE);
    EXPECT_EQ(CONSTRAINTS_queryTree(treeTestSphere(VEC3{0, 0, 0.3f}, 0.5f), nullptr, floor.owner(), SIM_world), 1);
    // The capsule stands upright on its base, so its lowest point is 0.3 - 0.2 = 0.1, above the
    // floor.
    EXPECT_EQ(CONSTRAINTS_queryTree(treeTestCapsule(VEC3{0, 0, 0.3f}, VEC3{0, 0, 1}, 1.0f, 0.2f), nullptr,
                                    floor.owner(), SIM_world),
              0);
}

// For a pair of contacts with nearly perpendicular normals, the deeper one is dropped if it is
// past the threshold. Parallel normals do not contradict each other and both stay, however deep,
// and a single contact has no partner to lose against.
TEST(TreeContactReduction, DeepContradictoryContactsLoseTheDeeperOne) {
    CBoxPrimitive b = treeTestBox(VEC3{0, 0, 0}, VEC3{0.15f, 0.4f, 0.5f});  // threshold 0.25
    const VEC3 up{0, 0, 1}, side{1, 0, 0}, slanted{0.995f, 0, 0.0998f};
    const struct {
        const char* name;
        std::vector<std::pair<VEC3, float>> contacts;
        std::vector<float> kept;  // depths left, in order
    } cases[] = {
        {"perpendicular, one deep", {{up, 0.3f}, {side, 0.05f}}, {0.05f}},
        {"perpendicular, deeper second", {{up, 0.05f}, {side, 0.3f}}, {0.05f}},
        {"perpendicular, both shallow", {{up, 0.2f}, {side, 0.05f}}, {0.2f, 0.05f}},
        {"parallel normals", {{up, 0.3f}, {up, 0.05f}}, {0.3f, 0.05f}},
        {"nearly perpendicular (dot 0.0998)", {{up, 0.3f}, {slanted, 0.05f}}, {0.05f}},
        {"one contact", {{up, 0.9f}}, {0.9f}},
        {"marked contacts still compare", {{up, 0.3f}, {side, 0.05f}, {side, 0.4f}}, {0.05f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CONTACT> list;
        for (const auto& [normal, depth] : c.contacts) {
            CONTACT contact{};
            contact.normal = normal;
            contact.depth = depth;
            list.push_back(contact);
        }
        uint32_t count = uint32_t(list.size());
        // The count goes in as the list's length and comes back as the number kept. Survivors are
        // moved to the front in their old order, and their depths are unchanged, so exact
        // comparison is right.
        CONSTRAINTS_reduceBoxContacts(b, list.data(), &count);
        ASSERT_EQ(count, c.kept.size());
        for (uint32_t k = 0; k < count; ++k) EXPECT_EQ(list[k].depth, c.kept[k]);
    }
}

// The same kind gives the same record on each call, and spheres and lines share one. A later call
// without its own record can therefore overwrite what an earlier one left there.
TEST(TreeContactDefaults, DefaultQueryRecordsPerKind) {
    QueryRecord* boxRecord = CONSTRAINTS_defaultQuery(COLSHAPE_BOX);
    EXPECT_EQ(boxRecord, CONSTRAINTS_defaultQuery(COLSHAPE_BOX));
    EXPECT_EQ(static_cast<BoxQueryRecord*>(boxRecord)->kept.rotation[1][1], 1.0f);
    EXPECT_EQ(CONSTRAINTS_defaultQuery(COLSHAPE_SPHERE), CONSTRAINTS_defaultQuery(COLSHAPE_LINE));
    EXPECT_NE(CONSTRAINTS_defaultQuery(COLSHAPE_CAPSULE), CONSTRAINTS_defaultQuery(COLSHAPE_SPHERE));
    for (int32_t kind : {COLSHAPE_BOX, COLSHAPE_SPHERE, COLSHAPE_CAPSULE}) {
        EXPECT_FLOAT_EQ(CONSTRAINTS_defaultQuery(kind)->inflation, 1.1f);
        EXPECT_EQ(CONSTRAINTS_defaultQuery(kind)->touched.growth, 2.0f);
    }
}

TEST(TreeContactDeath, UnknownShapeTypeIsFatal) {
    ASSERT_NE(SIM_create(), nullptr);
    tools::TriangleMesh mesh = treeFloorMesh();
    const BuiltTree floor(std::move(mesh));
    // A line has a default query record, shared with spheres, but contact generation does not
    // handle the kind and ends the process.
    CLinePrimitive line;
    COLSHAPE_initLineDefault(&line);
    // The death happens in a child process, so the world in this process still exists and has to
    // be destroyed below. This test does not use the fixture, so it does both steps by hand.
    EXPECT_DEATH(CONSTRAINTS_generateContacts(nullptr, SIM_world, line, floor.owner(), nullptr),
                 "This really should never happen!");
    SIM_destroy(SIM_world);
}

}  // namespace
