#include "colltree/colliders/ray_collider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "colltree/colliders/collider_fixtures.h"
#include "colltree/colliders/raycast_query.h"
#include "colltree/geometry/transform_matrix.h"
#include "colltree/tree/wide_tree.h"

namespace {

using collider_test::kLayouts;
using collider_test::town;

float floatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct Hit {
    uint32_t triangle;
    float distance;
};

// Every accepted hit of the ray over all triangles.
std::vector<Hit> bruteRay(const MeshInterface& mesh, const Ray& ray, float bound, bool segment, bool culling) {
    RayCollider scratch;
    std::memcpy(scratch.origin, ray.origin, sizeof ray.origin);
    std::memcpy(scratch.direction, ray.direction, sizeof ray.direction);
    scratch.culling = culling;
    std::vector<Hit> hits;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const float* v[3];
        MESH_getTriangleVertices(mesh, t, v);
        if (!RAYCOLLIDER_rayHitsTriangle(scratch, v[0], v[1], v[2])) continue;
        if (segment && !(scratch.hit.distance < bound)) continue;
        hits.push_back({t, scratch.hit.distance});
    }
    return hits;
}

std::vector<uint32_t> hitTriangles(const GrowableArray& list) {
    std::vector<uint32_t> triangles;
    for (uint32_t i = 0; i + 3 < list.count; i += 4) triangles.push_back(list.data[i]);
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<uint32_t> triangles(const std::vector<Hit>& hits) {
    std::vector<uint32_t> out;
    for (const Hit& h : hits) out.push_back(h.triangle);
    return out;
}

// The nearest hit in the list must be the nearest of brute force: the same triangle, or one at the
// same distance.
void expectNearest(const GrowableArray& list, const std::vector<Hit>& expected, const char* what, int i) {
    ASSERT_EQ(list.count >= 4, !expected.empty()) << what << " " << i;
    if (expected.empty()) return;
    const Hit best = *std::min_element(expected.begin(), expected.end(),
                                       [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
    const float distance = floatOf(list.data[1]);
    EXPECT_NEAR(distance, best.distance, 1e-5f * std::max(1.0f, best.distance)) << what << " " << i;
    if (list.data[0] != best.triangle) {
        const auto other =
            std::find_if(expected.begin(), expected.end(), [&](const Hit& h) { return h.triangle == list.data[0]; });
        ASSERT_NE(other, expected.end());
        EXPECT_EQ(other->distance, best.distance) << what << " " << i;
    }
}

TEST(RayCollider, TriangleTestCases) {
    const float v0[3] = {0, 0, 0}, v1[3] = {2, 0, 0}, v2[3] = {0, 2, 0};  // normal +z
    RayCollider c;
    auto shoot = [&](std::initializer_list<float> o, std::initializer_list<float> d, bool culling) {
        std::copy(o.begin(), o.end(), c.origin);
        std::copy(d.begin(), d.end(), c.direction);
        c.culling = culling;
        return RAYCOLLIDER_rayHitsTriangle(c, v0, v1, v2);
    };
    // From the front: hit with distance in units of the direction's length, and u, v that name
    // the hit point.
    ASSERT_TRUE(shoot({0.5f, 0.25f, 4}, {0, 0, -2}, true));
    EXPECT_FLOAT_EQ(c.hit.distance, 2.0f);
    EXPECT_FLOAT_EQ(c.hit.u, 0.25f);
    EXPECT_FLOAT_EQ(c.hit.v, 0.125f);
    // From the back: culled, or the same hit without culling.
    EXPECT_FALSE(shoot({0.5f, 0.25f, -4}, {0, 0, 2}, true));
    ASSERT_TRUE(shoot({0.5f, 0.25f, -4}, {0, 0, 2}, false));
    EXPECT_FLOAT_EQ(c.hit.distance, 2.0f);
    EXPECT_FLOAT_EQ(c.hit.u, 0.25f);
    EXPECT_FLOAT_EQ(c.hit.v, 0.125f);
    // Parallel to the plane: never, either way.
    EXPECT_FALSE(shoot({0.5f, 0.25f, 0}, {1, 0, 0}, true));
    EXPECT_FALSE(shoot({0.5f, 0.25f, 0}, {1, 0, 0}, false));
    EXPECT_FALSE(shoot({0.5f, 0.25f, 1}, {0, 0, 0}, false));  // no direction at all
    // Behind the origin: missed.
    EXPECT_FALSE(shoot({0.5f, 0.25f, -1}, {0, 0, -1}, false));
    // Exactly at the origin: +0.0 is a hit, -0.0 is not.
    ASSERT_TRUE(shoot({0.5f, 0.25f, 0}, {0, 0, -1}, true));
    EXPECT_EQ(c.hit.distance, 0.0f);
    EXPECT_FALSE(std::signbit(c.hit.distance));
    EXPECT_FALSE(shoot({0.5f, 0.25f, 0}, {0, 0, 1}, false));  // computes -0.0
    // On the edges and the far vertex.
    EXPECT_TRUE(shoot({0, 0, 1}, {0, 0, -1}, true));
    EXPECT_TRUE(shoot({1, 1, 1}, {0, 0, -1}, false));
    EXPECT_FALSE(shoot({1.01f, 1, 1}, {0, 0, -1}, false));
    EXPECT_EQ(c.triangleTests, 12u);
}

// A model of layered squares (two triangles each) facing +z at heights 0, 1, 2, ...
struct Layers {
    colltree_test::BuiltModel<PlainCollisionModel> plain;
    colltree_test::BuiltModel<GroupedCollisionModel> grouped;
    static tools::TriangleMesh mesh(int count) {
        tools::TriangleMesh m;
        for (int i = 0; i < count; ++i) {
            const uint32_t first = m.vertexCount();
            const float z = float(i);
            m.vertices.insert(m.vertices.end(), {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z});
            m.indices.insert(m.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
        return m;
    }
    explicit Layers(int count) : plain(mesh(count)), grouped(mesh(count)) {}
};

TEST(RayCollider, BoundsClosestHitAndFirstContact) {
    Layers layers(4);  // triangles 2k and 2k + 1 at height k
    ASSERT_TRUE(layers.plain.build());
    RayCollider c;
    GrowableArray hits;
    c.hitList = &hits;
    const Ray down{{0.3f, 0.2f, 10}, {0, 0, -1}};

    ASSERT_TRUE(RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, nullptr));
    EXPECT_EQ(hits.count, 16u);  // four layers, one triangle each
    EXPECT_EQ(c.hits, 4u);

    // A segment ending exactly on layer 2 (distance 8) does not reach it.
    c.bound = 8.0f;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, nullptr);
    EXPECT_EQ(hits.count, 4u);
    EXPECT_FLOAT_EQ(floatOf(hits.data[1]), 7.0f);
    c.bound = 8.001f;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, nullptr);
    EXPECT_EQ(hits.count, 8u);
    c.bound = 0.0f;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, nullptr);
    EXPECT_EQ(hits.count, 0u);
    EXPECT_FALSE(c.flags & COLLIDER_CONTACT);

    // Closest hit: one record, the nearest.
    c.bound = COLLTREE_FLOAT_MAX;
    c.closestHit = 1;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, nullptr);
    ASSERT_EQ(hits.count, 4u);
    EXPECT_EQ(hits.data[0] / 2, 3u);
    EXPECT_FLOAT_EQ(floatOf(hits.data[1]), 7.0f);
    // Of two equal distances the first recorded stays.
    c.hit = RayHit{20, 7.0f, 0.1f, 0.1f};
    RAYCOLLIDER_recordHit(c);
    EXPECT_NE(hits.data[0], 20u);
    c.hit = RayHit{21, 6.5f, 0.1f, 0.1f};
    RAYCOLLIDER_recordHit(c);
    EXPECT_EQ(hits.data[0], 21u);
    EXPECT_EQ(hits.count, 4u);

    // First contact: the walk stops at the first accepted hit and the cache learns it.
    c.closestHit = 0;
    c.flags = COLLIDER_FIRST_CONTACT;
    uint32_t cache = RAY_NO_CACHE;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, &cache);
    EXPECT_EQ(hits.count, 4u);
    EXPECT_EQ(c.hits, 1u);
    EXPECT_EQ(cache, hits.data[0]);
    const uint32_t firstBoxTests = c.boxTests;

    // Temporal coherence with first contact tries the cached triangle first.
    c.flags = COLLIDER_FIRST_CONTACT | COLLIDER_TEMPORAL_COHERENCE;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, &cache);
    EXPECT_EQ(c.flags & (COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT), COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
    EXPECT_EQ(c.boxTests, 0u);
    EXPECT_EQ(c.triangleTests, 1u);
    // A cache naming no triangle, or one beyond the mesh, is ignored.
    for (uint32_t ignored : {RAY_NO_CACHE, 1000u}) {
        cache = ignored;
        RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, &cache);
        EXPECT_FALSE(c.flags & COLLIDER_TEMPORAL_HIT);
        EXPECT_EQ(c.boxTests, firstBoxTests);
    }
    // Without first contact the cache is not tried.
    c.flags = COLLIDER_TEMPORAL_COHERENCE;
    RAYCOLLIDER_collide(c, &layers.plain.model, down, nullptr, &cache);
    EXPECT_FALSE(c.flags & COLLIDER_TEMPORAL_HIT);
    EXPECT_EQ(c.hits, 4u);
}

TEST(RayCollider, ASingleTriangleModelNeverWalks) {
    colltree_test::BuiltModel<PlainCollisionModel> one(colltree_test::trianglesAt({{0, 0, 0}}, 1.0f));
    ASSERT_TRUE(one.build());
    ASSERT_TRUE(one.model.flags & MODEL_SINGLE_LEAF);
    RayCollider c;
    GrowableArray hits;
    c.hitList = &hits;
    c.bound = 5.0f;
    RAYCOLLIDER_collide(c, &one.model, Ray{{0, 0, 5}, {0, 0, -1}}, nullptr, nullptr);
    EXPECT_FALSE(c.flags & COLLIDER_CONTACT);  // at the bound
    c.bound = 5.5f;
    RAYCOLLIDER_collide(c, &one.model, Ray{{0, 0, 5}, {0, 0, -1}}, nullptr, nullptr);
    EXPECT_TRUE(c.flags & COLLIDER_CONTACT);
    EXPECT_EQ(c.boxTests, 0u);
    EXPECT_EQ(c.triangleTests, 1u);
}

// Random rays and segments over the town in every layout against brute force.
void randomRaysAgainstBruteForce(const collider_test::TownModels& models) {
    collider_test::RandomPlacer random(61);
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(kLayouts[layout].name);
        RayCollider all, nearest;
        GroupedRayCollider grouped;
        GrowableArray allHits, nearestHits, groupedHits;
        all.hitList = &allHits;
        nearest.hitList = &nearestHits;
        nearest.closestHit = 1;
        grouped.hitList = &groupedHits;
        grouped.closestHit = 1;
        uint32_t hitting = 0;
        for (int i = 0; i < 800; ++i) {
            Ray ray;
            random.point(ray.origin);
            random.unitVector(ray.direction);
            if (i % 3 == 0) ray.direction[2] = -std::fabs(ray.direction[2]) - 0.5f;  // aim at the ground
            if (i % 5 == 0) {
                for (float& d : ray.direction) d *= 3.0f;  // distances in units of the direction
            }
            const bool segment = i % 2 == 0;
            const float bound = segment ? random.uniform(0.0f, i % 4 == 0 ? 4.0f : 60.0f) : COLLTREE_FLOAT_MAX;
            const bool culling = i % 7 != 0;
            all.bound = nearest.bound = grouped.bound = bound;
            all.culling = nearest.culling = grouped.culling = culling;
            const std::vector<Hit> expected = bruteRay(models.view, ray, bound, segment, culling);
            hitting += !expected.empty();

            ASSERT_TRUE(RAYCOLLIDER_collide(all, &models.plain[layout], ray, nullptr, nullptr));
            ASSERT_EQ(hitTriangles(allHits), triangles(expected)) << "all hits " << i;
            EXPECT_EQ((all.flags & COLLIDER_CONTACT) != 0, !expected.empty());

            RAYCOLLIDER_collide(nearest, &models.plain[layout], ray, nullptr, nullptr);
            expectNearest(nearestHits, expected, "plain", i);
            ASSERT_TRUE(RAYCAST_query(&models.grouped[layout], grouped, ray, nullptr, nullptr));
            expectNearest(groupedHits, expected, "grouped", i);
            EXPECT_EQ((grouped.flags & COLLIDER_CONTACT) != 0, !expected.empty());
        }
        EXPECT_GT(hitting, 250u);
    }
}

TEST(RayCollider, RandomRaysHitWhatBruteForceHitsInEveryLayout) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    collider_test::forEachWideForm([&] { randomRaysAgainstBruteForce(models); });
}

// What closest-hit mode must report: the first record of an all-hits query (which keeps the
// positive-first walk's order) at the smallest distance.
std::vector<uint32_t> firstNearest(const GrowableArray& all) {
    if (all.count < 4) return {};
    uint32_t best = 0;
    for (uint32_t i = 4; i + 3 < all.count; i += 4)
        if (floatOf(all.data[i + 1]) < floatOf(all.data[best + 1])) best = i;
    return {all.data[best], all.data[best + 1], all.data[best + 2], all.data[best + 3]};
}

std::vector<uint32_t> firstRecord(const GrowableArray& list) {
    return list.count >= 4 ? std::vector<uint32_t>(list.data, list.data + 4) : std::vector<uint32_t>{};
}

// Closest-hit queries walk nearest box first and skip what lies beyond their nearest hit, and
// first-contact queries stop at their first hit; their answers stay those of the positive-first
// walk that lists every hit, record for record, bit for bit (ties included).
struct NearestCase {
    const char* name;
    const PlainCollisionModel* plain;
    const GroupedCollisionModel* grouped;
};

void expectWalkOrderAnswers(const NearestCase& model, const Ray& ray, float bound, bool culling, int i) {
    collider_test::forEachWideForm([&] {
        RayCollider all, nearest, first;
        GroupedRayCollider groupedAll, grouped, groupedFirst;
        GrowableArray lists[6];
        RayCollider* colliders[6] = {&all, &nearest, &first, &groupedAll, &grouped, &groupedFirst};
        for (int k = 0; k < 6; ++k) {
            colliders[k]->hitList = &lists[k];
            colliders[k]->bound = bound;
            colliders[k]->culling = culling;
        }
        nearest.closestHit = grouped.closestHit = 1;
        first.flags = groupedFirst.flags = COLLIDER_FIRST_CONTACT;
        RAYCOLLIDER_collide(all, model.plain, ray, nullptr, nullptr);
        RAYCOLLIDER_collide(nearest, model.plain, ray, nullptr, nullptr);
        RAYCOLLIDER_collide(first, model.plain, ray, nullptr, nullptr);
        RAYCAST_query(model.grouped, groupedAll, ray, nullptr, nullptr);
        RAYCAST_query(model.grouped, grouped, ray, nullptr, nullptr);
        RAYCAST_query(model.grouped, groupedFirst, ray, nullptr, nullptr);

        EXPECT_EQ(firstRecord(lists[1]), firstNearest(lists[0])) << model.name << " plain " << i;
        EXPECT_EQ(firstRecord(lists[4]), firstNearest(lists[3])) << model.name << " grouped " << i;
        EXPECT_EQ(hitTriangles(lists[0]), hitTriangles(lists[3])) << model.name << " grouped hits " << i;
        // First contact ends the walk at the walk's first hit.
        for (int k : {2, 5}) {
            const GrowableArray& every = lists[k == 2 ? 0 : 3];
            EXPECT_EQ(firstRecord(lists[k]), firstRecord(every)) << model.name << " first contact " << i;
            EXPECT_EQ(colliders[k]->hits, every.count ? 1u : 0u);
        }
    });
}

TEST(RayCollider, NearestFirstWalksAnswerAsTheWalkOrderDoes) {
    const auto& models = town();
    ASSERT_TRUE(models.built);
    collider_test::RandomPlacer random(63);
    for (int layout = 0; layout < 4; ++layout) {
        const NearestCase model{kLayouts[layout].name, &models.plain[layout], &models.grouped[layout]};
        for (int i = 0; i < 400; ++i) {
            Ray ray;
            random.point(ray.origin);
            random.unitVector(ray.direction);
            if (i % 3 == 0) ray.direction[2] = -std::fabs(ray.direction[2]) - 0.5f;
            if (i % 11 == 0) ray.direction[i % 2] = 0.0f;  // parallel to the slabs of an axis
            const bool segment = i % 2 == 0;
            const float bound = segment ? random.uniform(0.0f, 60.0f) : COLLTREE_FLOAT_MAX;
            expectWalkOrderAnswers(model, ray, bound, i % 7 != 0, i);
        }
    }

    // Every triangle twice, in different places of the triangle order: each hit distance is met
    // twice, and the walk order decides which of the two is the closest hit.
    std::vector<colltree_test::Point> centres;
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < 60; ++i) centres.push_back({float(i % 10), float(i / 10), float(i % 3) * 0.5f});
    for (int layout = 0; layout < 4; ++layout) {
        colltree_test::BuiltModel<PlainCollisionModel> plain(colltree_test::trianglesAt(centres, 0.4f));
        colltree_test::BuiltModel<GroupedCollisionModel> grouped(colltree_test::trianglesAt(centres, 0.4f));
        ASSERT_TRUE(plain.build({kLayouts[layout].noLeaf, kLayouts[layout].quantized}));
        ASSERT_TRUE(grouped.build({kLayouts[layout].noLeaf, kLayouts[layout].quantized}));
        const NearestCase model{kLayouts[layout].name, &plain.model, &grouped.model};
        for (int i = 0; i < 60; ++i) {
            const Ray ray{{float(i % 10) + 0.1f, float(i / 10) - 0.05f, 5.0f}, {0.01f * float(i % 5), 0.0f, -1.0f}};
            expectWalkOrderAnswers(model, ray, i % 2 ? 20.0f : COLLTREE_FLOAT_MAX, i % 3 != 0, i);
        }
    }
}

TEST(RayCollider, AWorldMatrixMovesTheRayIntoTheModel) {
    const auto& models = town();
    collider_test::RandomPlacer random(62);
    for (int i = 0; i < 50; ++i) {
        float rows[3][3], shift[3];
        random.rotation(rows);
        random.point(shift);
        const Matrix4x4 m = collider_test::rigid(rows, shift);
        Ray local;
        random.point(local.origin);
        local.direction[0] = random.uniform(-0.5f, 0.5f);
        local.direction[1] = random.uniform(-0.5f, 0.5f);
        local.direction[2] = -1;
        Ray world;
        AABBTREE_transformPoint(local.origin, m, world.origin);
        AABBTREE_rotateVector(local.direction, m, world.direction);
        GroupedRayCollider c;
        GrowableArray hits;
        c.hitList = &hits;
        c.closestHit = 1;
        RAYCAST_query(&models.grouped[2], c, world, &m, nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(c.origin[k], local.origin[k], 1e-3f);
            EXPECT_NEAR(c.direction[k], local.direction[k], 1e-4f);
        }
        Ray placed;
        std::memcpy(placed.origin, c.origin, sizeof placed.origin);
        std::memcpy(placed.direction, c.direction, sizeof placed.direction);
        expectNearest(hits, bruteRay(models.view, placed, COLLTREE_FLOAT_MAX, false, true), "moved", i);
    }
}

TEST(RaycastQuery, GroupedQueriesAsTheGameRunsThem) {
    Layers layers(20);  // 40 triangles: several leaves
    ASSERT_TRUE(layers.grouped.build());
    ASSERT_FALSE(layers.grouped.model.flags & MODEL_SINGLE_LEAF);
    GroupedRayCollider c;
    GrowableArray hits;
    c.hitList = &hits;
    c.closestHit = 1;

    // Four layers on the segment: only the nearest stays; the cache learns it.
    uint32_t cache = 12345;
    c.bound = 3.5f;
    ASSERT_TRUE(RAYCAST_query(&layers.grouped.model, c, Ray{{0.3f, -0.4f, 12.2f}, {0, 0, -1}}, nullptr, &cache));
    ASSERT_TRUE(c.flags & COLLIDER_CONTACT);
    ASSERT_EQ(hits.count, 4u);
    EXPECT_EQ(hits.data[0] / 2, 12u);
    EXPECT_NEAR(floatOf(hits.data[1]), 0.2f, 1e-5f);
    EXPECT_EQ(cache, hits.data[0]);
    EXPECT_TRUE(c.flags & COLLIDER_SKIP_PRIMITIVE_TESTS);

    // A segment that touches no leaf box: no contact and the cache keeps its value.
    cache = 777;
    RAYCAST_query(&layers.grouped.model, c, Ray{{5, 5, 5}, {0, 0, -1}}, nullptr, &cache);
    EXPECT_FALSE(c.flags & COLLIDER_CONTACT);
    EXPECT_EQ(cache, 777u);
    EXPECT_EQ(c.triangleTests, 0u);

    // From below every layer is a back face.
    c.bound = 100.0f;
    RAYCAST_query(&layers.grouped.model, c, Ray{{0.3f, -0.4f, -5}, {0, 0, 1}}, nullptr, nullptr);
    EXPECT_FALSE(c.flags & COLLIDER_CONTACT);

    // In first-contact mode one hit ends the query.
    c.closestHit = 0;
    c.flags |= COLLIDER_FIRST_CONTACT;
    RAYCAST_query(&layers.grouped.model, c, Ray{{0.3f, -0.4f, 30}, {0, 0, -1}}, nullptr, nullptr);
    EXPECT_EQ(c.hits, 1u);
    EXPECT_EQ(hits.count, 4u);
}

// What the grouped query defines, stage by stage: the walk's touched leaves (an all-hits query
// collects every one, with nothing to stop it), then each leaf's triangles in order, every accepted
// hit with its leaf.
struct StagedHit {
    uint32_t triangle, distance, u, v, leaf;
};

std::vector<StagedHit> twoStageHits(const GroupedCollisionModel& model, const Ray& ray, float bound, bool culling) {
    GroupedRayCollider walk;
    GrowableArray ignored;
    walk.hitList = &ignored;
    walk.bound = bound;
    walk.culling = culling;
    RAYCAST_query(&model, walk, ray, nullptr, nullptr);
    RayCollider scratch;
    std::memcpy(scratch.origin, ray.origin, sizeof ray.origin);
    std::memcpy(scratch.direction, ray.direction, sizeof ray.direction);
    scratch.culling = culling;
    std::vector<StagedHit> hits;
    for (uint32_t i = 0; i < walk.touchedLeaves.count; ++i) {
        const uint32_t leaf = walk.touchedLeaves.data[i];
        const uint32_t word = model.leafTable[leaf];
        for (uint32_t k = 0; k < LEAFWORD_count(word); ++k) {
            const uint32_t triangle = model.triangleAt(LEAFWORD_first(word) + k);
            const float* v[3];
            MESH_getTriangleVertices(*model.mesh, triangle, v);
            if (!RAYCOLLIDER_rayHitsTriangle(scratch, v[0], v[1], v[2])) continue;
            if (bound != COLLTREE_FLOAT_MAX && !(scratch.hit.distance < bound)) continue;
            uint32_t words[3];
            std::memcpy(words, &scratch.hit.distance, sizeof words);
            hits.push_back({triangle, words[0], words[1], words[2], leaf});
        }
    }
    return hits;
}

// Every query kind over the wide copy and over the compact tree against the two-stage answer: the
// list in full for all hits, its first record for first contact, its first record at the smallest
// distance for the closest hit. Returns true when that smallest distance was hit in two leaves.
bool expectTwoStageAnswers(const GroupedCollisionModel& model, const Ray& ray, float bound, bool culling) {
    const std::vector<StagedHit> staged = twoStageHits(model, ray, bound, culling);
    std::vector<uint32_t> expected[3];  // all hits, first contact, closest hit
    bool tie = false;
    if (!staged.empty()) {
        size_t best = 0;
        for (size_t h = 0; h < staged.size(); ++h) {
            expected[0].insert(expected[0].end(), {staged[h].triangle, staged[h].distance, staged[h].u, staged[h].v});
            if (floatOf(staged[h].distance) < floatOf(staged[best].distance)) best = h;
        }
        expected[1].assign(expected[0].begin(), expected[0].begin() + 4);
        expected[2].assign(expected[0].begin() + 4 * best, expected[0].begin() + 4 * best + 4);
        for (const StagedHit& h : staged)
            tie = tie || (h.distance == staged[best].distance && h.leaf != staged[best].leaf);
    }
    // Every form of the walk: the wide copy in its eight-wide form (where the processor has AVX2)
    // and its four-wide form, and the compact tree.
    WideTree* const copy = model.tree->wide;
    for (const char* wide : {"eight-wide", "four-wide", "compact"}) {
        model.tree->wide = wide[0] != 'c' ? copy : nullptr;
        COLLTREE_allowEightWide(wide[0] == 'e');
        for (int kind = 0; kind < 3; ++kind) {
            GroupedRayCollider c;
            GrowableArray hits;
            c.hitList = &hits;
            c.bound = bound;
            c.culling = culling;
            c.closestHit = kind == 2;
            c.flags = kind == 1 ? COLLIDER_FIRST_CONTACT : 0;
            EXPECT_TRUE(RAYCAST_query(&model, c, ray, nullptr, nullptr));
            EXPECT_EQ(std::vector<uint32_t>(hits.data, hits.data + hits.count), expected[kind])
                << "kind " << kind << " wide " << wide << " culling " << culling;
            EXPECT_EQ((c.flags & COLLIDER_CONTACT) != 0, !staged.empty());
        }
    }
    model.tree->wide = copy;
    COLLTREE_allowEightWide(true);
    return tie;
}

// The early stops (first contact ends at its first hit, closest hit skips boxes beyond its nearest
// hit) where they could change the answer: equal distances met in different leaves, the nearest
// hit in a leaf the walk reaches late, hits at or near the bound.
TEST(RaycastQuery, EarlyStopsKeepTheTwoStageAnswer) {
    struct Case {
        const char* name;
        std::vector<float> layers;  // heights of the copies of a 6 x 6 grid of equal triangles
        float shift;                // each copy moved this far along x from the one before (exact
                                    // in binary, so that coplanar copies give equal distances)
        float slant;                // x component of the downward direction
        float bound;                // from z = 5
        uint32_t minTies;           // rays whose nearest distance is hit in two leaves
    };
    const Case cases[] = {
        {"coplanar copies tie at every grid point", {0, 0}, 0.0625f, 0.0f, COLLTREE_FLOAT_MAX, 4},
        {"three coplanar copies, segments", {0, 0, 0}, 0.03125f, 0.0f, 20.0f, 4},
        {"slanted rays through coplanar copies", {0, 0}, 0.0625f, 0.02f, COLLTREE_FLOAT_MAX, 0},
        {"nearest layer reached late", {-1, 1, 0, 0.5f}, 0.25f, 0.05f, COLLTREE_FLOAT_MAX, 0},
        {"a layer at the bound's distance", {0, 2, -1}, 0.125f, 0.0f, 5.0f, 0},
        {"nearest layer just inside the bound", {0, 2, -1}, 0.125f, 0.0f, 3.0001f, 0},
    };
    for (const Case& k : cases) {
        std::vector<colltree_test::Point> centres;
        for (size_t layer = 0; layer < k.layers.size(); ++layer)
            for (int i = 0; i < 36; ++i)
                centres.push_back({float(i % 6) + k.shift * float(layer), float(i / 6), k.layers[layer]});
        for (const auto& layout : kLayouts) {
            for (const bool remap : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + " " + layout.name + (remap ? " remapped" : ""));
                colltree_test::BuiltModel<GroupedCollisionModel> built(colltree_test::trianglesAt(centres, 0.5f));
                ASSERT_TRUE(built.build({layout.noLeaf, layout.quantized, false, remap}));
                ASSERT_FALSE(built.model.flags & MODEL_SINGLE_LEAF);
                ASSERT_NE(built.model.tree->wide, nullptr);
                uint32_t ties = 0;
                for (int i = 0; i < 36; ++i) {
                    const Ray ray{{float(i % 6) + 0.1f + 0.02f * float(i % 3), float(i / 6) - 0.05f, 5.0f},
                                  {k.slant, 0.0f, -1.0f}};
                    ties += expectTwoStageAnswers(built.model, ray, k.bound, true);
                    expectTwoStageAnswers(built.model, ray, k.bound, false);
                }
                EXPECT_GE(ties, k.minTies);
            }
        }
    }
}

TEST(RaycastQuery, SingleLeafModelsTestEveryTriangleWithTheBound) {
    Layers layers(3);  // 6 triangles: one leaf
    ASSERT_TRUE(layers.grouped.build());
    ASSERT_TRUE(layers.grouped.model.flags & MODEL_SINGLE_LEAF);
    GroupedRayCollider c;
    GrowableArray hits;
    c.hitList = &hits;
    c.bound = 3.0f;  // reaches layer 2 exactly: not reported
    RAYCAST_query(&layers.grouped.model, c, Ray{{0.5f, 0.25f, 5}, {0, 0, -1}}, nullptr, nullptr);
    EXPECT_EQ(c.triangleTests, 6u);
    EXPECT_EQ(hits.count, 0u);
    c.bound = 3.5f;
    RAYCAST_query(&layers.grouped.model, c, Ray{{0.5f, 0.25f, 5}, {0, 0, -1}}, nullptr, nullptr);
    EXPECT_EQ(hits.count, 4u);
}

TEST(RayCollider, DegenerateRaysGiveNoNumbersThatAreNotNumbers) {
    const auto& models = town();
    GroupedRayCollider c;
    GrowableArray hits;
    c.hitList = &hits;
    // Over the wide copy and over the compact tree, whose box tests read the segment's centre.
    const GroupedCollisionModel& model = models.grouped[3];
    WideTree* const copy = model.tree->wide;
    for (bool compact : {false, true}) {
        model.tree->wide = compact ? nullptr : copy;
        for (float bound : {COLLTREE_FLOAT_MAX, 10.0f, 0.0f, std::numeric_limits<float>::infinity()}) {
            c.bound = bound;
            c.segmentCentre[0] = c.segmentCentre[1] = c.segmentCentre[2] = 0.0f;
            RAYCAST_query(&model, c, Ray{{0, 0, 20}, {0, 0, 0}}, nullptr, nullptr);
            EXPECT_FALSE(c.flags & COLLIDER_CONTACT) << "bound " << bound << " compact " << compact;
            for (float value : c.segmentCentre) EXPECT_FALSE(std::isnan(value)) << "bound " << bound;
        }
    }
    model.tree->wide = copy;
    // An infinite bound is an unbounded ray.
    c.bound = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(RAYCOLLIDER_isSegment(c));
    RAYCAST_query(&models.grouped[3], c, Ray{{1, 1, 40}, {0, 0, -1}}, nullptr, nullptr);
    EXPECT_TRUE(c.flags & COLLIDER_CONTACT);
    for (uint32_t i = 0; i < hits.count; ++i) EXPECT_FALSE(std::isnan(floatOf(hits.data[i])));
}

TEST(RayCollider, BuildTreeQueryListsTheLeavesOnTheRay) {
    colltree_test::TriangleTree tree(colltree_test::smallTown(8, 2, 6), 4);
    ASSERT_TRUE(tree.build());
    RayCollider c;
    GrowableArray indices;
    collider_test::RandomPlacer random(63);
    for (int i = 0; i < 100; ++i) {
        Ray ray;
        random.point(ray.origin);
        random.unitVector(ray.direction);
        c.bound = i % 2 ? COLLTREE_FLOAT_MAX : 20.0f;
        indices.reset();
        ASSERT_TRUE(RAYCOLLIDER_collideBuildTree(c, ray, &tree.tree, indices));
        std::vector<uint32_t> listed(indices.data, indices.data + indices.count);
        std::sort(listed.begin(), listed.end());
        for (const Hit& h : bruteRay(tree.view, ray, c.bound, i % 2 == 0, true))
            EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), h.triangle)) << i;
        EXPECT_EQ((c.flags & COLLIDER_CONTACT) != 0, indices.count > 0);
    }
}

}  // namespace
