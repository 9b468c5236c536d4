// What every collider shares: the growable array, the settings rules, missing models, first
// contact, temporal coherence, deep trees and the steady state without allocation. The sphere
// collider serves as the vehicle where one kind stands for all.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colltree/colliders/aabb_collider.h"
#include "colltree/colliders/capsule_collider.h"
#include "colltree/colliders/collider_fixtures.h"
#include "colltree/colliders/oriented_box_collider.h"
#include "colltree/colliders/planes_collider.h"
#include "colltree/colliders/ray_collider.h"
#include "colltree/colliders/raycast_query.h"
#include "colltree/colliders/sphere_collider.h"
#include "colltree/support/alloc.h"
#include "colltree/support/growable_array.h"

namespace {

using collider_test::sorted;
using collider_test::town;

// Keeps the array's own order, where `sorted` does not, so it serves the checks on order. An empty
// array gives an empty vector.
std::vector<uint32_t> values(const GrowableArray& a) {
    return std::vector<uint32_t>(a.data, a.data + a.count);
}

// Restores the allocator whatever a test does.
struct AllocationLimit {
    // From here the library gets `count` more allocations and is then refused; 0 refuses the very
    // next one. The limit outlives the statement, so keep the object in the smallest scope that
    // needs it.
    explicit AllocationLimit(long count) { COLLTREE_refuseAllocationsAfter(count); }
    // Runs on an early return from a failed ASSERT too, so later tests do not inherit the limit;
    // -1 lifts it.
    ~AllocationLimit() { COLLTREE_refuseAllocationsAfter(-1); }
};

// ---- GrowableArray

TEST(GrowableArray, GrowsByItsFactorAndAtLeastByWhatIsNeeded) {
    // The first push takes room for two, then capacity doubles whenever a push finds the array
    // full: the third push makes it 4, the fifth 8, the ninth 16.
    GrowableArray a;
    std::vector<uint32_t> capacities;
    for (uint32_t v = 0; v < 9; ++v) {
        ASSERT_TRUE(AABBTREE_containerPush(a, v));
        capacities.push_back(a.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{2, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(values(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    GrowableArray b;
    AABBTREE_containerPush(b, 1);
    AABBTREE_containerPush(b, 2);
    // The second argument is extra room, not a total: two values held plus five asked for needs 7.
    // Doubling gives only 4, so the need decides. No values are added.
    ASSERT_TRUE(AABBTREE_containerResize(b, 5));
    EXPECT_EQ(b.capacity, 7u);  // 2 x 2 = 4 would be too few
    EXPECT_EQ(values(b), (std::vector<uint32_t>{1, 2}));

    GrowableArray slow(3, 1.5f);
    EXPECT_EQ(slow.capacity, 3u);
    slow.count = 3;
    ASSERT_TRUE(AABBTREE_containerResize(slow, 1));
    EXPECT_EQ(slow.capacity, 4u);  // 3 x 1.5 truncates to 4
    EXPECT_EQ(slow.usedBytes(), 4u * 4 + 16);
}

// Both calls look the value up and replace it with its neighbour in the list. Past either end they
// go round when wrap is set and otherwise leave the value alone; a value not in the list stays as
// it is, as 99 shows.
TEST(GrowableArray, PreviousAndNextWrapOnRequest) {
    GrowableArray a;
    for (uint32_t v : {10u, 20u, 30u}) AABBTREE_containerPush(a, v);
    struct Case {
        bool next;
        uint32_t value;
        bool wrap;
        uint32_t expected;
    };
    const Case cases[] = {
        {false, 10, true, 30}, {false, 10, false, 10}, {false, 20, false, 10}, {false, 99, true, 99},
        {true, 30, true, 10},  {true, 30, false, 30},  {true, 20, false, 30},  {true, 99, true, 99},
    };
    for (const Case& c : cases) {
        uint32_t v = c.value;
        if (c.next)
            a.next(v, c.wrap);
        else
            a.previous(v, c.wrap);
        EXPECT_EQ(v, c.expected) << (c.next ? "next " : "previous ") << c.value << " wrap " << c.wrap;
    }
}

TEST(GrowableArray, ContainsAndDeletes) {
    GrowableArray a;
    for (uint32_t v : {5u, 6u, 7u, 6u, 8u}) AABBTREE_containerPush(a, v);
    uint32_t position = 99;
    EXPECT_TRUE(a.contains(6, &position));
    EXPECT_EQ(position, 1u);
    EXPECT_FALSE(a.contains(42));

    // Only the first match goes, and later values move down: 5, 6, 7, 6, 8 becomes 5, 7, 6, 8, so
    // the second 6 survives.
    EXPECT_TRUE(a.deleteInOrder(6));
    EXPECT_EQ(values(a), (std::vector<uint32_t>{5, 7, 6, 8}));
    // Fills the gap with the last value instead, so 8 takes the place of 5. Use it only where the
    // order of the list does not matter.
    EXPECT_TRUE(a.deleteFast(5));
    EXPECT_EQ(values(a), (std::vector<uint32_t>{8, 7, 6}));
    EXPECT_FALSE(a.deleteFast(5));
    EXPECT_FALSE(a.deleteInOrder(5));
}

TEST(GrowableArray, CopiesAssignsAndShrinks) {
    GrowableArray a(0, 3.0f);
    for (uint32_t v = 1; v <= 5; ++v) AABBTREE_containerPush(a, v);
    // A copy takes the values alone: its capacity is just the five in use and its growth the
    // default 2, not the source's 3. Assignment, further down, likewise keeps the target's own
    // factor.
    GrowableArray copy(a);
    EXPECT_EQ(values(copy), values(a));
    EXPECT_EQ(copy.capacity, 5u);
    EXPECT_EQ(copy.growth, 2.0f);

    GrowableArray assigned;
    assigned.growth = 4.0f;
    assigned = a;
    EXPECT_EQ(values(assigned), values(a));
    EXPECT_EQ(assigned.growth, 4.0f);
    GrowableArray& same = assigned;
    // Storage released before the values are copied would lose them here, because source and
    // target are the same array.
    assigned = same;  // self-assignment keeps the values
    EXPECT_EQ(values(assigned), values(a));

    ASSERT_GT(a.capacity, a.count);
    EXPECT_TRUE(a.shrinkToFit());
    EXPECT_EQ(a.capacity, 5u);
    EXPECT_EQ(values(a), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(a.shrinkToFit());

    // reset drops the values and keeps the storage for reuse; it is the shrink after it that
    // brings the capacity to 0.
    a.reset();
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.capacity, 5u);
    a.shrinkToFit();
    EXPECT_EQ(a.capacity, 0u);
    a.empty();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_FALSE(a.setSize(0));
}

TEST(GrowableArray, RefusedMemoryLeavesTheArrayConsistent) {
    GrowableArray a;
    for (uint32_t v = 0; v < 4; ++v) AABBTREE_containerPush(a, v);
    AABBTREE_containerPush(a, 4);  // capacity 8
    AABBTREE_containerPush(a, 5);
    AABBTREE_containerPush(a, 6);
    {
        AllocationLimit none(0);
        // Count goes from 7 to 8 within the capacity of 8, so no memory is asked for. Each call
        // after it has to grow, is refused, and must leave count, capacity and values alone.
        EXPECT_TRUE(AABBTREE_containerPush(a, 7));  // still room
        EXPECT_FALSE(AABBTREE_containerPush(a, 8));
        EXPECT_FALSE(AABBTREE_containerPushFour(a, 1, 2, 3, 4));
        const uint32_t more[2] = {9, 9};
        EXPECT_FALSE(AABBTREE_containerAppend(a, more, 2));
    }
    EXPECT_EQ(a.count, 8u);
    EXPECT_EQ(a.capacity, 8u);
    EXPECT_EQ(values(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A hit record is never split: with room for two words the four go in only after a growth.
    GrowableArray hits;
    AABBTREE_containerPush(hits, 0);
    AABBTREE_containerPush(hits, 0);
    AABBTREE_containerPush(hits, 0);  // capacity 4, count 3
    {
        AllocationLimit none(0);
        // One word is free, yet the count stays at 3 rather than 4: all four words go in or none
        // do. A reader stepping through hits four words at a time would otherwise lose its place.
        EXPECT_FALSE(AABBTREE_containerPushFour(hits, 1, 2, 3, 4));
        EXPECT_EQ(hits.count, 3u);
    }
    // The limit ended with its scope, so the same call now grows the array: 3 + 4 = 7.
    EXPECT_TRUE(AABBTREE_containerPushFour(hits, 1, 2, 3, 4));
    EXPECT_EQ(hits.count, 7u);
}

// ---- Query records

TEST(QueryRecords, StartEmptyAndReturnThereWhenInitialised) {
    // Round one looks at the records as constructed, round two at the same records after use and
    // initialisation, with the same expectations. A field added to a record has to be changed at
    // the end of the loop as well, or round two proves nothing about it.
    BoxQueryRecord box;
    CapsuleQueryRecord capsule;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(box.touched.count, 0u);
        EXPECT_EQ(box.model, nullptr);
        EXPECT_FLOAT_EQ(box.inflation, 1.1f);
        EXPECT_EQ(box.touched.growth, 2.0f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(box.kept.centre[i], 0.0f);
            EXPECT_EQ(box.kept.extents[i], 0.0f);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(box.kept.rotation[i][j], i == j ? 1.0f : 0.0f);
            EXPECT_EQ(capsule.keptStart[i], 0.0f);
            EXPECT_EQ(capsule.keptEnd[i], 0.0f);
        }
        EXPECT_EQ(capsule.keptRadius2, 0.0f);
        EXPECT_FLOAT_EQ(capsule.inflation, 1.1f);
        // Used, then initialised again.
        AABBTREE_containerPush(box.touched, 3);
        box.kept.extents[1] = 5.0f;
        box.kept.rotation[0][0] = 0.0f;
        box.inflation = 2.0f;
        box.model = &town().plain[0];
        capsule.keptEnd[2] = 4.0f;
        capsule.keptRadius2 = 9.0f;
        COLLIDER_initBoxQuery(box);
        COLLIDER_initCapsuleQuery(capsule);
    }
}

// ---- Settings rules

TEST(ColliderSettings, EachKindReportsItsFirstBrokenRule) {
    RayCollider ray;
    struct Case {
        float bound;
        uint32_t flags;
        uint32_t closest;
        const char* expected;
    };
    // The first case breaks two rules at once, and the bound is the one reported. The next three
    // break one rule each: temporal coherence without first contact, closest hit together with
    // first contact, and skipped primitive tests. The last two are allowed and show that a bound
    // of 0 passes.
    const Case rayCases[] = {
        {-1.0f, COLLIDER_TEMPORAL_COHERENCE, 0, COLLIDER_RULE_BOUND},
        {1.0f, COLLIDER_TEMPORAL_COHERENCE, 0, COLLIDER_RULE_TEMPORAL},
        {1.0f, COLLIDER_FIRST_CONTACT, 1, COLLIDER_RULE_CLOSEST},
        {1.0f, COLLIDER_SKIP_PRIMITIVE_TESTS, 0, COLLIDER_RULE_SKIP},
        {1.0f, COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE, 0, nullptr},
        {0.0f, 0, 1, nullptr},
    };
    for (const Case& c : rayCases) {
        ray.bound = c.bound;
        ray.flags = c.flags;
        ray.closestHit = c.closest;
        const char* message = ray.validateSettings();
        if (c.expected)
            EXPECT_STREQ(message, c.expected);
        else
            EXPECT_EQ(message, nullptr);
    }
    EXPECT_STREQ(COLLIDER_RULE_BOUND, "Higher distance bound must be positive!");
    EXPECT_STREQ(COLLIDER_RULE_SKIP, "SkipPrimitiveTests not possible for RayCollider ! (not implemented)");

    BoxTreeCollider box;
    GroupedPlanesTreeCollider planes;
    SphereTreeCollider sphere;
    CapsuleTreeCollider capsule;
    AabbTreeCollider aabb;
    // These two accept temporal coherence only together with first contact, so adding the second
    // flag clears the complaint. The three colliders in the next loop accept it on its own.
    for (TreeCollider* c : std::vector<TreeCollider*>{&box, &planes}) {
        c->flags = COLLIDER_TEMPORAL_COHERENCE;
        EXPECT_STREQ(c->validateSettings(), "Temporal coherence only works with First contact mode!");
        c->flags |= COLLIDER_FIRST_CONTACT;
        EXPECT_EQ(c->validateSettings(), nullptr);
    }
    for (TreeCollider* c : std::vector<TreeCollider*>{&sphere, &capsule, &aabb}) {
        c->flags = COLLIDER_TEMPORAL_COHERENCE;
        EXPECT_EQ(c->validateSettings(), nullptr);
    }
    EXPECT_TRUE(box.fullBoxTest);
}

// ---- Queries that cannot run

TEST(ColliderQuery, MissingModelOrMeshChangesNothing) {
    const auto& models = town();
    GroupedCollisionModel meshless;  // no mesh attached
    SphereQueryRecord sphereRecord;
    AABBTREE_containerPush(sphereRecord.touched, 77);
    const Sphere sphere{{0, 0, 0}, 5};
    GroupedSphereTreeCollider sphereCollider;
    // Both flags are set beforehand to see that a refused query does not clear them. A caller must
    // therefore go by the false result, not by the contact flag, which can still be that of an
    // earlier query. The 77 in the list does the same for the touched triangles.
    sphereCollider.flags = COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT;
    EXPECT_FALSE(AABBTREE_sphereCollide(nullptr, nullptr, sphereRecord, sphereCollider, sphere, nullptr));
    EXPECT_FALSE(AABBTREE_sphereCollide(&meshless, nullptr, sphereRecord, sphereCollider, sphere, nullptr));
    EXPECT_FALSE(AABBTREE_spherePlainCollide(nullptr, nullptr, sphereRecord, sphereCollider, sphere, nullptr));
    EXPECT_EQ(sphereCollider.flags & (COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT),
              COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);

    CapsuleQueryRecord capsuleRecord;
    GroupedCapsuleTreeCollider capsuleCollider;
    const Capsule capsule{{0, 0, 0}, {1, 0, 0}, 1};
    EXPECT_FALSE(AABBTREE_capsuleCollide(&meshless, capsuleRecord, capsuleCollider, capsule, nullptr, nullptr));
    EXPECT_FALSE(AABBTREE_capsulePlainCollide(nullptr, capsuleRecord, capsuleCollider, capsule, nullptr, nullptr));

    BoxQueryRecord boxRecord;
    GroupedBoxTreeCollider boxCollider;
    const OBB box{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}};
    EXPECT_FALSE(AABBTREE_obbCollide(boxCollider, boxRecord, box, nullptr, &meshless, nullptr));
    EXPECT_FALSE(AABBTREE_obbPlainCollide(boxCollider, boxRecord, box, nullptr, nullptr, nullptr));

    AabbQueryRecord aabbRecord;
    GroupedAabbTreeCollider aabbCollider;
    const AABB aabb{{0, 0, 0}, {1, 1, 1}};
    EXPECT_FALSE(AABBTREE_aabbCollideGrouped(&meshless, aabb, aabbRecord, aabbCollider));
    EXPECT_FALSE(AABBTREE_aabbCollidePlain(nullptr, aabb, aabbRecord, aabbCollider));
    EXPECT_FALSE(AABBTREE_aabbCollideBuildTree(aabbRecord, aabb, aabbCollider, nullptr));

    QueryRecord planesRecord;
    GroupedPlanesTreeCollider planesCollider;
    EXPECT_FALSE(AABBTREE_planesCollideGrouped(&meshless, 0, nullptr, planesRecord, nullptr, planesCollider));
    EXPECT_FALSE(AABBTREE_planesCollidePlain(nullptr, 0, nullptr, planesRecord, nullptr, planesCollider));

    GroupedRayCollider rayCollider;
    const Ray ray{{0, 0, 50}, {0, 0, -1}};
    EXPECT_FALSE(RAYCAST_query(&meshless, rayCollider, ray, nullptr, nullptr));
    EXPECT_FALSE(RAYCOLLIDER_collide(rayCollider, nullptr, ray, nullptr, nullptr));
    GrowableArray indices;
    EXPECT_FALSE(RAYCOLLIDER_collideBuildTree(rayCollider, ray, nullptr, indices));

    EXPECT_EQ(values(sphereRecord.touched), std::vector<uint32_t>{77});
    for (const GrowableArray* list :
         {&capsuleRecord.touched, &boxRecord.touched, &aabbRecord.touched, &planesRecord.touched})
        EXPECT_EQ(list->count, 0u);
    (void)models;
}

// ---- First contact

TEST(ColliderQuery, FirstContactStopsAtOneTouchedTriangleUnlessPrimitiveTestsAreSkipped) {
    // The full query sets the measure in each layout: it must touch more than one triangle, or
    // stopping at the first would show nothing.
    const auto& models = town();
    ASSERT_TRUE(models.built);
    const Sphere sphere{{3.0f, -2.0f, 0.0f}, 4.0f};
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(collider_test::kLayouts[layout].name);
        SphereTreeCollider all;
        SphereQueryRecord allRecord;
        ASSERT_TRUE(AABBTREE_spherePlainCollide(&models.plain[layout], nullptr, allRecord, all, sphere, nullptr));
        ASSERT_GT(allRecord.touched.count, 1u);

        SphereTreeCollider first;
        first.flags = COLLIDER_FIRST_CONTACT;
        SphereQueryRecord firstRecord;
        AABBTREE_spherePlainCollide(&models.plain[layout], nullptr, firstRecord, first, sphere, nullptr);
        ASSERT_EQ(firstRecord.touched.count, 1u);
        EXPECT_TRUE(allRecord.touched.contains(firstRecord.touched.data[0]));
        // Fewer boxes tested shows that the walk itself stopped, rather than the list being cut
        // afterwards.
        EXPECT_LT(first.nodeTests, all.nodeTests);

        // Grouped models: the second stage stops at the first touched triangle as well.
        GroupedSphereTreeCollider grouped;
        grouped.flags = COLLIDER_FIRST_CONTACT;
        SphereQueryRecord groupedRecord;
        AABBTREE_sphereCollide(&models.grouped[layout], nullptr, groupedRecord, grouped, sphere, nullptr);
        ASSERT_EQ(groupedRecord.touched.count, 1u);
        EXPECT_TRUE(allRecord.touched.contains(groupedRecord.touched.data[0]));

        // Skipping primitive tests, first contact cuts nothing short.
        SphereTreeCollider skip, skipFirst;
        skip.flags = COLLIDER_SKIP_PRIMITIVE_TESTS;
        skipFirst.flags = COLLIDER_SKIP_PRIMITIVE_TESTS | COLLIDER_FIRST_CONTACT;
        SphereQueryRecord skipRecord, skipFirstRecord;
        AABBTREE_spherePlainCollide(&models.plain[layout], nullptr, skipRecord, skip, sphere, nullptr);
        AABBTREE_spherePlainCollide(&models.plain[layout], nullptr, skipFirstRecord, skipFirst, sphere, nullptr);
        // Leaves accepted without a triangle test do not count as a proven touch, so first contact
        // has nothing to stop at, and both runs give the same list in the same order.
        EXPECT_EQ(values(skipRecord.touched), values(skipFirstRecord.touched));
        EXPECT_GE(skipRecord.touched.count, allRecord.touched.count);
        for (uint32_t t : sorted(allRecord.touched)) EXPECT_TRUE(skipRecord.touched.contains(t));
        EXPECT_EQ(skip.primitiveTests, 0u);
    }
}

// ---- Temporal coherence

TEST(ColliderTemporalCoherence, ARegionKeptByOneQueryAnswersTheNextWithoutAWalk) {
    const auto& models = town();
    GroupedSphereTreeCollider collider;
    collider.flags = COLLIDER_TEMPORAL_COHERENCE;
    SphereQueryRecord record;
    const Sphere sphere{{-4.0f, 6.0f, 0.0f}, 3.0f};
    const GroupedCollisionModel& model = models.grouped[3];

    ASSERT_TRUE(AABBTREE_sphereCollide(&model, nullptr, record, collider, sphere, nullptr));
    ASSERT_TRUE(collider.flags & COLLIDER_CONTACT);
    EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
    EXPECT_EQ(record.model, &model);
    // Squared radius 9 inflated by 1.1 gives 9.9, a kept radius of about 3.146.
    EXPECT_FLOAT_EQ(record.keptRadius2, 9.0f * 1.1f);
    const std::vector<uint32_t> first = values(record.touched);
    EXPECT_GT(collider.nodeTests, 0u);

    ASSERT_TRUE(AABBTREE_sphereCollide(&model, nullptr, record, collider, sphere, nullptr));
    EXPECT_EQ(collider.flags & (COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT), COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
    // Counters start anew with each query, so zero means that no box was tested for this answer.
    EXPECT_EQ(collider.nodeTests, 0u);
    EXPECT_EQ(collider.primitiveTests, 0u);
    EXPECT_EQ(values(record.touched), first);

    // The same sphere against another model walks again.
    ASSERT_TRUE(AABBTREE_sphereCollide(&models.grouped[0], nullptr, record, collider, sphere, nullptr));
    // The kept region still contains the sphere, but it belongs to grouped[3]. A list is good only
    // for the model it was made on, so the model is part of the match.
    EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
    EXPECT_GT(collider.nodeTests, 0u);
    EXPECT_EQ(record.model, &models.grouped[0]);

    // A kept empty answer stands as well: no contact, and still no walk.
    const Sphere high{{0.0f, 0.0f, 200.0f}, 1.0f};
    // The record last answered for grouped[0], so this query walks and keeps an empty answer,
    // which the next one reuses. The contact flag has to follow from the kept list and not be set
    // merely because the region matched.
    AABBTREE_sphereCollide(&model, nullptr, record, collider, high, nullptr);
    EXPECT_FALSE(collider.flags & COLLIDER_CONTACT);
    AABBTREE_sphereCollide(&model, nullptr, record, collider, high, nullptr);
    EXPECT_FALSE(collider.flags & COLLIDER_CONTACT);
    EXPECT_EQ(collider.nodeTests, 0u);
}

TEST(ColliderTemporalCoherence, WithFirstContactTheLastTriangleIsTriedFirst) {
    const auto& models = town();
    const PlainCollisionModel& model = models.plain[1];
    SphereTreeCollider collider;
    collider.flags = COLLIDER_TEMPORAL_COHERENCE | COLLIDER_FIRST_CONTACT;
    SphereQueryRecord record;
    const Sphere sphere{{5.0f, 5.0f, 0.0f}, 3.0f};
    AABBTREE_spherePlainCollide(&model, nullptr, record, collider, sphere, nullptr);
    ASSERT_EQ(record.touched.count, 1u);
    EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
    const uint32_t kept = record.touched.data[0];

    // Still touching: answered by that triangle alone.
    const Sphere moved{{5.1f, 5.0f, 0.0f}, 3.0f};
    AABBTREE_spherePlainCollide(&model, nullptr, record, collider, moved, nullptr);
    EXPECT_EQ(collider.flags & (COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT), COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
    EXPECT_EQ(values(record.touched), std::vector<uint32_t>{kept});
    EXPECT_EQ(collider.nodeTests, 0u);
    EXPECT_EQ(collider.primitiveTests, 1u);

    // Far away: the kept triangle misses and a full walk finds another one.
    const Sphere far{{-15.0f, -15.0f, 0.0f}, 3.0f};
    // The two spheres are about 28 apart with radius 3 each. A miss on the kept triangle says
    // nothing about the rest of the mesh, so a walk must follow before the query may answer no.
    AABBTREE_spherePlainCollide(&model, nullptr, record, collider, far, nullptr);
    EXPECT_EQ(collider.flags & (COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT), COLLIDER_CONTACT);
    ASSERT_EQ(record.touched.count, 1u);
    EXPECT_NE(record.touched.data[0], kept);
    EXPECT_GT(collider.nodeTests, 0u);
}

TEST(ColliderTemporalCoherence, AKeptTriangleIsNeverTriedOnAnotherModel) {
    const auto& models = town();
    // A record filled on the town, then used on a one-triangle-per-leaf model of 30 triangles: the
    // town's triangle number is beyond that mesh.
    std::vector<colltree_test::Point> centres;
    for (int i = 0; i < 30; ++i) centres.push_back({float(i), 0.0f, 0.0f});
    colltree_test::BuiltModel<PlainCollisionModel> small(colltree_test::trianglesAt(centres));
    ASSERT_TRUE(small.build());

    SphereTreeCollider collider;
    collider.flags = COLLIDER_TEMPORAL_COHERENCE | COLLIDER_FIRST_CONTACT;
    SphereQueryRecord record;
    AABBTREE_spherePlainCollide(&models.plain[0], nullptr, record, collider, Sphere{{10, 10, 0}, 4}, nullptr);
    ASSERT_EQ(record.touched.count, 1u);
    // Condition for the test: a number below 30 would exist in the small mesh too, and trying it
    // there would go unnoticed.
    ASSERT_GE(record.touched.data[0], 30u);

    AABBTREE_spherePlainCollide(&small.model, nullptr, record, collider, Sphere{{3, 0, 0}, 0.5f}, nullptr);
    // The record names the town as its model, so the candidate has to be dropped before its
    // vertices are looked up; its number would index past the end of the small mesh.
    EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
    ASSERT_EQ(record.touched.count, 1u);
    EXPECT_LT(record.touched.data[0], 30u);

    // A region kept on one model is not an answer for another that happens to have the record's
    // list made on it under first contact.
    collider.flags = COLLIDER_TEMPORAL_COHERENCE;
    // Three queries in order: the first keeps a region and a list for the town, the second puts a
    // triangle of the small mesh in the same list, and the third asks the town again with the very
    // sphere of the first. The region would match, but the list no longer belongs to it.
    AABBTREE_spherePlainCollide(&models.plain[0], nullptr, record, collider, Sphere{{10, 10, 0}, 4}, nullptr);
    collider.flags = COLLIDER_TEMPORAL_COHERENCE | COLLIDER_FIRST_CONTACT;
    AABBTREE_spherePlainCollide(&small.model, nullptr, record, collider, Sphere{{3, 0, 0}, 0.5f}, nullptr);
    collider.flags = COLLIDER_TEMPORAL_COHERENCE;
    AABBTREE_spherePlainCollide(&models.plain[0], nullptr, record, collider, Sphere{{10, 10, 0}, 4}, nullptr);
    EXPECT_FALSE(collider.flags & COLLIDER_TEMPORAL_HIT);
    EXPECT_GT(record.touched.count, 1u);
}

// ---- Walks

TEST(ColliderWalk, DeepTreesAreWalkedWholeInPositiveFirstOrder) {
    // Each node's negative leaf has to wait while the walk goes down the positive side, so up to
    // 1500 links are pending at once. A stack of fixed, smaller size would lose leaves. The nodes
    // hold 1501 leaves: one each, and a second in the last.
    constexpr uint32_t kDepth = 1500;
    collider_test::ChainModel chain(kDepth);
    SphereTreeCollider collider;
    SphereQueryRecord record;
    ASSERT_TRUE(
        AABBTREE_spherePlainCollide(&chain.model, nullptr, record, collider, Sphere{{18, 20.5f, 0}, 60}, nullptr));
    ASSERT_EQ(record.touched.count, kDepth + 1);
    // The whole chain lies inside the sphere: the root's subtree is dumped, positive side first,
    // so the deepest leaf comes first and leaf 0 last.
    EXPECT_EQ(record.touched.data[0], kDepth);
    EXPECT_EQ(record.touched.data[kDepth], 0u);
    EXPECT_EQ(collider.primitiveTests, 0u);

    // A sphere that contains no node box tests every leaf instead.
    SphereQueryRecord tested;
    // The node box has half sizes 19, 21.5 and 1, so its corners are about 28.7 from the sphere's
    // centre and radius 28 does not contain it. The farthest triangle, number 0, is centred about
    // 27.3 away, so all of them are still touched.
    AABBTREE_spherePlainCollide(&chain.model, nullptr, tested, collider, Sphere{{18, 20.5f, 0}, 28}, nullptr);
    EXPECT_EQ(collider.nodeTests, kDepth);
    EXPECT_EQ(sorted(tested.touched), sorted(record.touched));

    GroupedRayCollider ray;
    GrowableArray hits;
    ray.hitList = &hits;
    RAYCOLLIDER_collide(ray, &chain.model, Ray{{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -1.0f}}, nullptr, nullptr);
    // Every box covers the whole mesh, so the ray cannot skip any and tests all 1500, yet it
    // passes through triangle 0 alone. A hit takes four words, the triangle's number first.
    EXPECT_EQ(ray.boxTests, kDepth);
    ASSERT_EQ(hits.count, 4u);
    EXPECT_EQ(hits.data[0], 0u);
}

TEST(ColliderWalk, ASteadyStreamOfQueriesAllocatesNothingAfterWarmUp) {
    const auto& models = town();
    GroupedSphereTreeCollider sphere;
    SphereQueryRecord sphereRecord;
    GroupedCapsuleTreeCollider capsule;
    CapsuleQueryRecord capsuleRecord;
    GroupedRayCollider ray;
    GrowableArray hits;
    ray.hitList = &hits;
    ray.closestHit = 1;
    ray.bound = 100.0f;
    const Sphere big{{0, 0, 0}, 12};
    const Capsule long_{{-20, 0, 0}, {20, 0, 0}, 3};
    const Ray down{{1, 1, 40}, {0, 0, -1}};
    // Warm-up: these three queries let the lists and the colliders' own buffers grow to the size
    // the repeats need.
    AABBTREE_sphereCollide(&models.grouped[3], nullptr, sphereRecord, sphere, big, nullptr);
    AABBTREE_capsuleCollide(&models.grouped[3], capsuleRecord, capsule, long_, nullptr, nullptr);
    RAYCAST_query(&models.grouped[3], ray, down, nullptr, nullptr);
    const std::vector<uint32_t> sphereFirst = values(sphereRecord.touched);
    const std::vector<uint32_t> capsuleFirst = values(capsuleRecord.touched);

    // Refuses the library's allocations from here to the end of the test; the vectors made by
    // `values` do not go through that allocator. A query that still had to grow something would be
    // refused, and its list would differ from the first one.
    AllocationLimit none(0);
    for (int i = 0; i < 3; ++i) {
        AABBTREE_sphereCollide(&models.grouped[3], nullptr, sphereRecord, sphere, big, nullptr);
        AABBTREE_capsuleCollide(&models.grouped[3], capsuleRecord, capsule, long_, nullptr, nullptr);
        RAYCAST_query(&models.grouped[3], ray, down, nullptr, nullptr);
        EXPECT_EQ(values(sphereRecord.touched), sphereFirst);
        EXPECT_EQ(values(capsuleRecord.touched), capsuleFirst);
        EXPECT_EQ(hits.count, 4u);
    }
}

// ---- Grouped models

TEST(GroupedQuery, ASingleLeafModelTestsEveryTriangleInOrderInEitherMode) {
    std::vector<colltree_test::Point> centres;
    for (int i = 0; i < 12; ++i) centres.push_back({float(i % 4), float(i / 4), 0.0f});
    colltree_test::BuiltModel<GroupedCollisionModel> single(colltree_test::trianglesAt(centres, 0.2f));
    ASSERT_TRUE(single.build());
    ASSERT_TRUE(single.model.flags & MODEL_SINGLE_LEAF);
    for (uint32_t flags : {0u, COLLIDER_FIRST_CONTACT}) {
        GroupedSphereTreeCollider collider;
        collider.flags = flags;
        SphereQueryRecord record;
        AABBTREE_sphereCollide(&single.model, nullptr, record, collider, Sphere{{1.0f, 1.0f, 0.0f}, 0.9f}, nullptr);
        // Triangle n sits at (n % 4, n / 4). Triangle 5 is at the sphere's centre; 1, 4, 6 and 9
        // are centred 1 away and come within 0.9 through their own size; the diagonal neighbours,
        // about 1.41 away, do not.
        EXPECT_EQ(values(record.touched), (std::vector<uint32_t>{1, 4, 5, 6, 9}));
        // All 12 triangles are tested in both rounds: first contact does not cut a single-leaf
        // model short, so a caller can get several triangles back from it.
        EXPECT_EQ(collider.primitiveTests, 12u);
    }
}

// A grouped model made by hand: leaf 0 is the run of 16 triangles from position 0 (leaf word 0xF),
// leaf 1 the single triangle at position 16 (low bits 0), through a remap table that reverses the
// mesh's order.
struct HandGrouped {
    // The model points at `view`, a member of this object, so the object must stay where it was
    // built; a copy would leave its model with the old address.
    tools::TriangleMesh mesh;
    MeshInterface view;
    GroupedCollisionModel model;
    HandGrouped() {
        std::vector<colltree_test::Point> centres;
        for (int i = 0; i < 17; ++i) centres.push_back({float(i), 0.0f, 0.0f});
        mesh = colltree_test::trianglesAt(centres, 0.2f);
        view = mesh.view();
        auto* tree = new (std::nothrow) NoLeafTree();
        tree->nodes = COLLTREE_allocArray<NoLeafTreeNode>(1);
        tree->nodeCount = 1;
        // The box is centred at x = 8 with half size 9, so it spans -1 to 17 and covers all 17
        // triangles.
        tree->nodes[0] = NoLeafTreeNode{AABB{{8, 0, 0}, {9, 1, 1}}, LINK_fromLeaf(0), LINK_fromLeaf(1)};
        model.tree = tree;
        model.flags = MODEL_NO_LEAF;
        model.leafCount = 2;
        model.leafTable = COLLTREE_allocArray<uint32_t>(2);
        // The low bits hold the count less one and the bits above them the first position: 0xF is
        // position 0 with 15 + 1 triangles.
        model.leafTable[0] = 0xF;
        model.leafTable[1] = LEAFWORD_make(16, 1);
        model.remapCount = 17;
        model.remapTable = COLLTREE_allocArray<uint32_t>(17);
        // Position 0 names triangle 16 and position 16 names triangle 0. Were the table to map
        // each position to itself, a walk that skipped it would go unnoticed.
        for (uint32_t i = 0; i < 17; ++i) model.remapTable[i] = 16 - i;
        model.mesh = &view;
    }
};

TEST(GroupedQuery, LeafWordsNameRunsOfOneToSixteenTrianglesThroughTheRemapTable) {
    HandGrouped hand;
    const char* problem = nullptr;
    ASSERT_TRUE(hand.model.fitsMesh(hand.view, &problem)) << problem;
    GroupedSphereTreeCollider sphere;
    SphereQueryRecord record;
    AABBTREE_sphereCollide(&hand.model, nullptr, record, sphere, Sphere{{8, 0, 0}, 20}, nullptr);
    // Leaf 0 first (positions 0 to 15: triangles 16 down to 1), then leaf 1 (triangle 0).
    std::vector<uint32_t> expected;
    for (uint32_t t = 17; t-- > 0;) expected.push_back(t);
    EXPECT_EQ(values(record.touched), expected);

    GroupedRayCollider ray;
    GrowableArray hits;
    ray.hitList = &hits;
    // The three rays cover both leaves and the ends of the long run: triangle 0 is leaf 1,
    // triangle 1 is position 15, the last of leaf 0, and triangle 16 is position 0, its first. The
    // list holds one hit after each ray, so a query empties it before filling it.
    for (uint32_t t : {0u, 1u, 16u}) {
        RAYCAST_query(&hand.model, ray, Ray{{float(t), 0.0f, 3.0f}, {0, 0, -1}}, nullptr, nullptr);
        ASSERT_EQ(hits.count, 4u);
        EXPECT_EQ(hits.data[0], t);
    }
}

}  // namespace
