// The simulation world: its life, the contact writers and their room, the
// contact-group table, collider options and the world's shape services.
#include "dynamics/sim_world.h"

#include <gtest/gtest.h>

#include "collide/primitive.h"
#include "collide/sphere_box_pairs.h"
#include "dynamics/body.h"
#include "dynamics/sim_info.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

namespace {

// Gives each test a fresh world, reached through the global SIM_world that SIM_create sets. If
// creation fails, GoogleTest skips the test body but still runs TearDown, which is fine because
// SIM_destroy accepts null. Tests that manage the world themselves, or need none, use plain TEST
// instead.
class SimWorldTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(SIM_create(), nullptr); }
    void TearDown() override { SIM_destroy(SIM_world); }
};

// Radius 1 with its centre on the x axis and no body, so two of these overlap by 2 minus the
// distance between their x values.
CSpherePrimitive unitSphere(float x) {
    CSpherePrimitive s;
    COLSHAPE_initSphere(&s, VEC3{x, 0, 0}, 1.0f, nullptr);
    return s;
}

// Takes half the edge length, while COLSHAPE_initBox wants full sizes, hence the doubling.
CBoxPrimitive worldCube(VEC3 centre, float half) {
    CBoxPrimitive b;
    COLSHAPE_initBox(&b, centre, 2 * half, 2 * half, 2 * half, nullptr);
    return b;
}

TEST(SimWorldLife, CreateBuildsThePublishedWorldAndDestroyClearsIt) {
    SIM* sim = SIM_create();
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(SIM_world, sim);
    EXPECT_EQ(sim->parameters, nullptr);
    EXPECT_EQ(sim->contactCount, 0);
    EXPECT_EQ(sim->contactsPerCall, 80);
    EXPECT_EQ(sim->triangleFilter, 0u);
    EXPECT_EQ(sim->rayCollider.hitList, &sim->rayHits);
    EXPECT_EQ(sim->rayCollider.closestHit, 1u);
    EXPECT_EQ(sim->rayCollider.culling, 1u);
    EXPECT_EQ(sim->rayCollider.bound, COLLTREE_FLOAT_MAX);
    EXPECT_TRUE(sim->boxCollider.fullBoxTest);
    EXPECT_EQ(sim->rayHits.growth, 2.0f);
    // The six colliders are viewed through their common base, since the option flags live there.
    for (const TreeCollider* c :
         {static_cast<const TreeCollider*>(&sim->rayCollider), static_cast<const TreeCollider*>(&sim->sphereCollider),
          static_cast<const TreeCollider*>(&sim->aabbCollider), static_cast<const TreeCollider*>(&sim->boxCollider),
          static_cast<const TreeCollider*>(&sim->capsuleCollider),
          static_cast<const TreeCollider*>(&sim->planesCollider)}) {
        EXPECT_EQ(c->flags, 0u);
    }
    // Index 767 is the last slot of the table, so this shows that the contacts are cleared right
    // to the end.
    EXPECT_EQ(sim->contacts[767].depth, 0.0f);

    // Working arrays in use are freed by the release and again usable.
    ASSERT_TRUE(AABBTREE_containerPush(sim->rayHits, 7));
    ASSERT_TRUE(AABBTREE_containerPush(sim->sphereCollider.leaves, 3));
    CONSTRAINTS_releaseColliders(sim);
    EXPECT_EQ(sim->rayHits.data, nullptr);
    EXPECT_EQ(sim->rayHits.count, 0u);
    EXPECT_EQ(sim->sphereCollider.leaves.capacity, 0u);
    // A second release finds the arrays already empty and must do no harm. SIM_destroy then has to
    // cope with the same emptied world.
    CONSTRAINTS_releaseColliders(sim);
    SIM_destroy(sim);
    EXPECT_EQ(SIM_world, nullptr);
    SIM_destroy(nullptr);
    CONSTRAINTS_releaseColliders(nullptr);
}

TEST_F(SimWorldTest, CollidePairIsAScratchOverlapTest) {
    const CSpherePrimitive a = unitSphere(0.0f), b = unitSphere(1.5f), far = unitSphere(5.0f);
    // With ten contacts in the table the first free slot is index 10, and that is where the
    // scratch result appears.
    SIM_world->contactCount = 10;
    // A shape paired with itself is turned away before anything is written, so the slot's depth
    // stays 0.
    EXPECT_EQ(SIM_collidePair(a, a), 0);
    EXPECT_EQ(SIM_world->contacts[10].depth, 0.0f);
    EXPECT_EQ(SIM_collidePair(a, b), 1);
    // The centres are 1.5 apart and the radii add up to 2, which leaves a depth of 0.5.
    EXPECT_NEAR(SIM_world->contacts[10].depth, 0.5f, 1e-6f);
    // The count does not move, so the scratch contact is not part of the frame's list and the next
    // writer may overwrite the slot.
    EXPECT_EQ(SIM_world->contactCount, 10);
    EXPECT_EQ(SIM_collidePair(a, far), 0);
    // A full table still answers.
    SIM_world->contactCount = SIM_CONTACT_CAPACITY;
    // At full capacity the slot at contactCount would lie past the end of the array, so the answer
    // must not depend on having a free one.
    EXPECT_EQ(SIM_collidePair(a, b), 1);
}

TEST_F(SimWorldTest, CollidePairInCountsWithinTheRoom) {
    // Two boxes resting face on face make four contacts.
    const CBoxPrimitive lower = worldCube(VEC3{0, 0, 0}, 0.5f), upper = worldCube(VEC3{0.1f, 0.1f, 0.95f}, 0.5f);
    // The number added is the smallest of the four contacts found, the per-call limit and the room
    // left of 768. Starting from 766 there is room for 2, and a per-call limit of 3 cuts the four
    // to 3.
    const struct {
        int32_t countBefore;
        int32_t perCall;
        int32_t added;
    } cases[] = {{0, 80, 4}, {760, 80, 4}, {766, 80, 2}, {767, 80, 1}, {768, 80, 0}, {0, 3, 3}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.countBefore << " / " << c.perCall);
        SIM_world->contactCount = c.countBefore;
        SIM_world->contactsPerCall = c.perCall;
        EXPECT_EQ(SIM_collidePairIn(SIM_world, lower, upper), c.added);
        EXPECT_EQ(SIM_world->contactCount, c.countBefore + c.added);
        EXPECT_LE(SIM_world->contactCount, SIM_CONTACT_CAPACITY);
    }
    SIM_world->contactCount = 0;
    // Neither a shape against itself nor a null world is an error; both simply add nothing.
    EXPECT_EQ(SIM_collidePairIn(SIM_world, lower, lower), 0);
    EXPECT_EQ(SIM_collidePairIn(nullptr, lower, upper), 0);
    SIM_world->contacts[5].depth = 3.0f;
    SIM_initContact(SIM_world, 5);
    EXPECT_EQ(SIM_world->contacts[5].depth, 0.0f);
    // The capacity is one past the last valid index, and the call must ignore it rather than clear
    // memory behind the table.
    SIM_initContact(SIM_world, SIM_CONTACT_CAPACITY);
}

TEST(SimWorldLife, BindingParamsPointsThePublishedWorldAtSimInfo) {
    SIM_bindParams();  // no world: nothing to bind
    SIM* sim = SIM_create();
    ASSERT_NE(sim, nullptr);
    sim->parameters = nullptr;
    SIM_bindParams();
    // The world keeps a pointer to the global record, not a copy, so later changes to SimInfo are
    // seen through it.
    EXPECT_EQ(sim->parameters, &SimInfo);
    SIM_destroy(sim);
}

TEST(SimWorldLife, WritersWithoutAWorldDoNothing) {
    // This relies on every earlier test having destroyed its world, as SIM_destroy is what sets
    // the global back to null.
    ASSERT_EQ(SIM_world, nullptr);
    const CSpherePrimitive a = unitSphere(0.0f), b = unitSphere(1.5f);
    EXPECT_EQ(SIM_collidePair(a, b), 0);
}

TEST(SimContactGroups, TableHolds256AndIgnoresBadIds) {
    // The group table is separate from any world and outlives a test, so it must be emptied before
    // ids can be expected to start at 0.
    SIM_resetContactGroups();
    // These are never given values, because the table stores only their addresses. There is one
    // more than the table can hold.
    int entities[257];
    for (int k = 0; k < 256; ++k) EXPECT_EQ(SIM_newContactGroup(&entities[k]), k);
    // The 257th request gets -1 and leaves the count at 256.
    EXPECT_EQ(SIM_newContactGroup(&entities[256]), -1);
    EXPECT_EQ(SIM_contactGroupCount(), 256);
    EXPECT_EQ(SIM_contactGroupLeader(7), &entities[7]);
    SIM_clearContactGroup(7);
    EXPECT_EQ(SIM_contactGroupLeader(7), nullptr);
    for (int32_t bad : {-1, 256, 100000}) {
        SIM_clearContactGroup(bad);
        EXPECT_EQ(SIM_contactGroupLeader(bad), nullptr);
    }
    // The last valid group survives the clearing of id 256, so the bad id was not clamped onto it.
    EXPECT_EQ(SIM_contactGroupLeader(255), &entities[255]);
    SIM_resetContactGroups();
    EXPECT_EQ(SIM_contactGroupCount(), 0);
    EXPECT_EQ(SIM_newContactGroup(&entities[0]), 0);
}

TEST_F(SimWorldTest, ColliderOptionsSetAndReadBack) {
    // Both start at -1, a value the getter does not give, so an output it failed to write would
    // show.
    int32_t first = -1, temporal = -1;
    SIM_world->capsuleCollider.flags = COLLIDER_CONTACT;
    // Any nonzero argument switches an option on: the 5 reads back as 1. COLLIDER_CONTACT, set
    // beforehand, must survive, so the setter may change only its own two bits.
    SIM_setColliderOptions(SIM_world->capsuleCollider, 5, 1);
    EXPECT_EQ(SIM_world->capsuleCollider.flags,
              COLLIDER_CONTACT | COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE);
    SIM_getColliderOptions(SIM_world->capsuleCollider, &first, &temporal);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(temporal, 1);
    SIM_setColliderOptions(SIM_world->capsuleCollider, 0, 1);
    SIM_getColliderOptions(SIM_world->capsuleCollider, &first, &temporal);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(temporal, 1);
    EXPECT_EQ(SIM_world->capsuleCollider.flags & COLLIDER_CONTACT, COLLIDER_CONTACT);
}

TEST(SimShapeServices, SphereBoxOverlapByDistanceToTheBox) {
    CBoxPrimitive box = worldCube(VEC3{1, 2, 3}, 1.0f);
    // The box spans 0 to 2, 1 to 3 and 2 to 4. The edge cases lie 0.6 and 0.8 outside it, a
    // distance of exactly 1, and touching counts as overlap. The corner cases lie 0.5 outside on
    // each axis, about 0.866 away, so radius 0.87 reaches and 0.86 does not.
    const struct {
        const char* name;
        VEC3 centre;
        float radius;
        int overlaps;
    } cases[] = {
        {"1.0 beyond a face, radius 1.0", VEC3{1, 2, 5}, 1.0f, 1},
        {"1.0 beyond a face, radius 0.99", VEC3{1, 2, 5}, 0.99f, 0},
        {"centre inside", VEC3{1.5f, 2, 3}, 0.01f, 1},
        {"beyond an edge, touching", VEC3{1 + 1.6f, 2 + 1.8f, 3}, 1.0f, 1},
        {"beyond an edge, apart", VEC3{1 + 1.6f, 2 + 1.8f, 3}, 0.99f, 0},
        {"beyond a corner", VEC3{2.5f, 3.5f, 4.5f}, 0.87f, 1},
        {"beyond a corner, apart", VEC3{2.5f, 3.5f, 4.5f}, 0.86f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSpherePrimitive s;
        COLSHAPE_initSphere(&s, c.centre, c.radius, nullptr);
        EXPECT_EQ(COLL_sphereBoxOverlap(box, s), c.overlaps);
        // The general entry point takes the box second and must agree with the direct test in
        // every case.
        EXPECT_EQ(CONSTRAINTS_overlapBox(s, box), c.overlaps);
    }
}

TEST(SimShapeServices, OverlapBoxAndCapsuleByShapeType) {
    const CBoxPrimitive box = worldCube(VEC3{0, 0, 0}, 1.0f);
    CBoxPrimitive touchingBox = worldCube(VEC3{1.9f, 0, 0}, 1.0f), farBox = worldCube(VEC3{5, 0, 0}, 1.0f);
    CSpherePrimitive sphere = unitSphere(1.5f);
    CCapsulePrimitive capsule, farCapsule;
    COLSHAPE_initCapsule(&capsule, VEC3{0, 0, 0.5f}, 0.3f, 2.0f, nullptr);
    COLSHAPE_initCapsule(&farCapsule, VEC3{0, 5, 0}, 0.3f, 2.0f, nullptr);
    CLinePrimitive line;
    COLSHAPE_initLine(&line, VEC3{-5, 0, 0}, VEC3{10, 0, 0});
    EXPECT_EQ(CONSTRAINTS_overlapBox(touchingBox, box), 1);
    EXPECT_EQ(CONSTRAINTS_overlapBox(farBox, box), 0);
    EXPECT_EQ(CONSTRAINTS_overlapBox(capsule, box), 1);
    EXPECT_EQ(CONSTRAINTS_overlapBox(farCapsule, box), 0);
    // The line runs straight through the box, so the 0 means that lines are not handled, not that
    // they miss.
    EXPECT_EQ(CONSTRAINTS_overlapBox(line, box), 0);
    CSpherePrimitive odd = sphere;
    // The sphere itself reaches into the box, from x = 0.5 to 2.5 against a face at 1. Only the
    // unknown type tag makes the result 0, which shows that the tag selects the test.
    odd.type = 9;
    EXPECT_EQ(CONSTRAINTS_overlapBox(odd, box), 0);

    EXPECT_EQ(CONSTRAINTS_overlapCapsule(capsule, box), 1);
    EXPECT_EQ(CONSTRAINTS_overlapCapsule(farCapsule, box), 0);
    // The radii add up to 1.3, so a sphere at 1.1 overlaps and one at 1.4 does not.
    EXPECT_EQ(CONSTRAINTS_overlapCapsule(capsule, unitSphere(1.1f)), 1);
    EXPECT_EQ(CONSTRAINTS_overlapCapsule(capsule, unitSphere(1.4f)), 0);
    // Unlike SIM_collidePair, this does not reject a shape tested against itself.
    EXPECT_EQ(CONSTRAINTS_overlapCapsule(capsule, capsule), 1);
    EXPECT_EQ(CONSTRAINTS_overlapCapsule(capsule, farCapsule), 0);
    EXPECT_EQ(CONSTRAINTS_overlapCapsule(capsule, line), 0);
}

TEST(SimShapeServices, PlacementScalesOffsetsByTheTransformDiagonal) {
    RIGIDBODY body;
    PHYS_initBody(&body);
    PHYS_setPosition(&body, VEC3{10, 20, 30});
    PHYS_integrate(&body, 0.0f);
    MATRIX scale{};
    // Only the diagonal is filled in, and each of its first three entries scales one axis of the
    // offsets.
    scale.m[0][0] = 2.0f, scale.m[1][1] = 3.0f, scale.m[2][2] = 4.0f, scale.m[3][3] = 1.0f;
    const PRIMITIVE_PLACEMENT identity{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    PRIMITIVE_PLACEMENT records[2] = {identity, identity};
    records[0].offset = VEC3{1, 1, 1};
    records[1].offset = VEC3{-1, 0, 0.5f};
    CSpherePrimitive bounding, first, second;
    COLSHAPE_initSphereDefault(&bounding);
    COLSHAPE_initSphereDefault(&first);
    COLSHAPE_initSphereDefault(&second);
    PRIMITIVE_PLACEMENT boundingRecord = identity;
    boundingRecord.offset = VEC3{0, 0, 1};
    CPrimitive* shapes[2] = {&first, &second};
    CONSTRAINTS_setPrimitivesScaled(scale, &boundingRecord, &bounding, body, records, shapes, 2);
    // Each position is the body's plus the scaled offset. For the first shape, 1, 1, 1 becomes 2,
    // 3, 4 and lands at 12, 23, 34; for the second, -1, 0, 0.5 becomes -2, 0, 2 and lands at 8,
    // 20, 32.
    const VEC3 expected[3] = {{10, 20, 34}, {12, 23, 34}, {8, 20, 32}};
    const CPrimitive* placed[3] = {&bounding, &first, &second};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(placed[k]->position.x, expected[k].x, 1e-5f);
        EXPECT_NEAR(placed[k]->position.y, expected[k].y, 1e-5f);
        EXPECT_NEAR(placed[k]->position.z, expected[k].z, 1e-5f);
    }
    // Without a bounding record the bounding shape stays where it is.
    bounding.position = VEC3{0, 0, 0};
    // The earlier call left the bounding shape at z = 34 and the body sits at 30, so a z still at
    // 0 proves that nothing placed it. The count of 0 leaves the other shapes alone too.
    CONSTRAINTS_setPrimitivesScaled(scale, nullptr, &bounding, body, records, shapes, 0);
    EXPECT_EQ(bounding.position.z, 0.0f);
}

TEST_F(SimWorldTest, ShapeSizeCheckAgainstTwiceTheBufferWidth) {
    SIMINFO info;
    SIM_initialInfo(&info);
    info.contact_buffer_width = 0.05f;  // minimum 0.1
    SIM_world->parameters = &info;
    // A shape fits only if its size is strictly above the minimum, so exactly 0.1 is refused. For
    // boxes the value compared is the half extent, since worldCube takes half sizes.
    const struct {
        const char* name;
        int32_t type;
        float size;  // every size of the shape
        int32_t fits;
    } cases[] = {
        {"box at the minimum", COLSHAPE_BOX, 0.1f, 0},         {"box above", COLSHAPE_BOX, 0.11f, 1},
        {"sphere below", COLSHAPE_SPHERE, 0.02f, 0},           {"sphere above", COLSHAPE_SPHERE, 0.5f, 1},
        {"capsule at the minimum", COLSHAPE_CAPSULE, 0.1f, 0}, {"capsule above", COLSHAPE_CAPSULE, 0.2f, 1},
    };
    for (const auto& c : cases) {
        for (int32_t enlarge : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << (enlarge ? ", enlarged" : ""));
            // The shapes are built anew on each pass, because an enlarging check changes the one
            // it is given.
            CBoxPrimitive box = worldCube(VEC3{0, 0, 0}, c.size);
            CSpherePrimitive sphere = unitSphere(0.0f);
            sphere.radius = c.size;
            CCapsulePrimitive capsule;
            COLSHAPE_initCapsule(&capsule, VEC3{0, 0, 0}, c.size, c.size, nullptr);
            CPrimitive* shape = c.type == COLSHAPE_BOX      ? static_cast<CPrimitive*>(&box)
                                : c.type == COLSHAPE_SPHERE ? static_cast<CPrimitive*>(&sphere)
                                                            : static_cast<CPrimitive*>(&capsule);
            // The result describes the size before any enlargement, so a shape that has just been
            // raised to the minimum still returns 0.
            EXPECT_EQ(CONSTRAINTS_checkShapeSize(shape, enlarge), c.fits);
            // Exact comparison works here because doubling a float is exact: 2 times 0.05f is the
            // same value as 0.1f.
            const float expected = !c.fits && enlarge ? 0.1f : c.size;
            if (c.type == COLSHAPE_BOX) {
                EXPECT_EQ(box.halfExtents.x, expected);
                EXPECT_EQ(box.halfExtents.z, expected);
            } else if (c.type == COLSHAPE_SPHERE) {
                EXPECT_EQ(sphere.radius, expected);
            } else {
                EXPECT_EQ(capsule.radius, expected);
                EXPECT_EQ(capsule.length, expected);
            }
        }
    }
    CLinePrimitive line;
    COLSHAPE_initLineDefault(&line);
    // An unsupported type ends the process instead of returning 0, so the call runs in a child
    // process and its message is matched there.
    EXPECT_DEATH(CONSTRAINTS_checkShapeSize(&line, 0), "ERROR:Unsupported primitive type");
}

}  // namespace
