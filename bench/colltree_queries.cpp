// Collision-tree queries against generated towns of about 10,000, 100,000 and 1,000,000 triangles
// (the "size" argument: 0, 1, 2): rays (first hit and closest hit, short and long) and sphere and
// capsule queries per second, and the same rays through Embree when the build found it. Each of our
// ray cases also reports "vs_embree": its rate over Embree's on the same rays and query kind; each
// grouped ray case reports "time_vs_plain": its time over the plain form's on the same rays, query
// kind and culling. The machine is shared and a process's speed drifts by up to twice within
// seconds, so a ratio of two benchmarks run at different moments says more about the moments than
// the code: these two ratios are measured with the two sides taking turns at whole passes of the ray
// set, and are the median of the rounds' ratios. The rates and other counters come from the
// benchmark loop.
//
// Rays are segments (origin, unit direction, length as the bound), as every game query is. Embree
// is asked with the same segments (tnear 0, tfar the length); it has no back-face culling, so the
// comparison runs our colliders with culling off, and once more with the game's setting (on).
// Our rays, spheres and capsules walk the trees' eight-wide form where the processor has AVX2;
// the *FourWide cases measure the four-wide form beside it, the *Grid and *FloatBoxes cases the
// eight-wide boxes read from their grid copy and from the float nodes at every size.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colltree/colliders/capsule_collider.h"
#include "colltree/colliders/ray_collider.h"
#include "colltree/colliders/raycast_query.h"
#include "colltree/colliders/sphere_collider.h"
#include "colltree/model/collision_model.h"
#include "colltree/tree/wide_tree.h"
#include "lib/mesh_generator.h"

#if defined(VANTREL_EMBREE_VERSION)
#if VANTREL_EMBREE_VERSION >= 4
#include <embree4/rtcore.h>
#else
#include <embree3/rtcore.h>
#endif
#endif

namespace {

constexpr size_t kQueries = 4096;

struct Segment {
    Ray ray;
    float length;
};

struct Town {
    tools::TriangleMesh mesh;
    MeshInterface view;
    GroupedCollisionModel grouped;  // the game's form: quantized, no leaf nodes, 16 triangles per leaf
    PlainCollisionModel plain;      // one triangle per leaf, same layout
    std::vector<Segment> shortRays, longRays;
    std::vector<Sphere> spheres;
    std::vector<Capsule> capsules;

    explicit Town(int64_t size) {
        tools::TownSettings settings;
        // Terrain triangles and 12 per building: 10368 + 480, 96800 + 3600, 980000 + 20400.
        static constexpr uint32_t kCells[3] = {72, 220, 700};
        static constexpr uint32_t kBuildings[3] = {40, 300, 1700};
        settings.gridCells = kCells[size];
        settings.buildings = kBuildings[size];
        mesh = tools::generateTown(settings);
        view = mesh.view();
        ModelBuildParams params;
        params.mesh = &view;
        grouped.build(params);
        plain.build(params);

        std::mt19937 rng(7);
        auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
        auto direction = [&](float out[3]) {
            float length = 0.0f;
            do {
                for (int k = 0; k < 3; ++k) out[k] = uniform(-1.0f, 1.0f);
                length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            } while (length < 0.1f || length > 1.0f);
            for (int k = 0; k < 3; ++k) out[k] /= length;
        };
        const float reach = 0.45f * settings.spacing * float(settings.gridCells);
        for (size_t i = 0; i < kQueries; ++i) {
            // Short: probes and line tests near the ground, 2 units long.
            Segment s{{{uniform(-reach, reach), uniform(-reach, reach), uniform(-2.0f, 4.0f)}, {0, 0, 0}}, 2.0f};
            direction(s.ray.direction);
            shortRays.push_back(s);
            // Long: sight lines and bullets across the town, 200 units long, mostly level.
            Segment l{{{uniform(-reach, reach), uniform(-reach, reach), uniform(0.0f, 20.0f)}, {0, 0, 0}}, 200.0f};
            direction(l.ray.direction);
            l.ray.direction[2] *= 0.3f;
            const float n =
                std::sqrt(l.ray.direction[0] * l.ray.direction[0] + l.ray.direction[1] * l.ray.direction[1] +
                          l.ray.direction[2] * l.ray.direction[2]);
            for (float& d : l.ray.direction) d /= n;
            longRays.push_back(l);

            spheres.push_back(
                Sphere{{uniform(-reach, reach), uniform(-reach, reach), uniform(-2.0f, 4.0f)}, uniform(0.3f, 1.5f)});
            Capsule c;
            c.start[0] = uniform(-reach, reach);
            c.start[1] = uniform(-reach, reach);
            c.start[2] = uniform(-2.0f, 4.0f);
            for (int k = 0; k < 3; ++k) c.end[k] = c.start[k];
            c.end[2] += 1.8f;  // a standing character
            c.radius = 0.4f;
            capsules.push_back(c);
        }
    }
};

Town& town(int64_t size) {
    static std::array<std::unique_ptr<Town>, 3> towns;
    if (!towns[size]) towns[size] = std::make_unique<Town>(size);
    return *towns[size];
}

// CPU time of the calling thread, as the benchmark's own rates use: other work on the machine
// does not count.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

const std::vector<Segment>& raysOf(const Town& t, int64_t which) {
    return which ? t.longRays : t.shortRays;
}

// Whether Embree's scene of this size could be made (never when the build has no Embree), and one
// pass of its query over a ray set: the number of hits.
bool embreeReady(int64_t size);
size_t embreePass(int64_t size, const std::vector<Segment>& rays, bool closest);

// One pass over a ray set as the benchmark loop runs it: each ray with its length as the bound. The
// hits are returned so that the caller can keep the pass from being optimised away.
template <typename Query>
size_t rayPass(const std::vector<Segment>& rays, RayCollider& collider, Query&& query) {
    size_t hits = 0;
    for (const Segment& s : rays) {
        collider.bound = s.length;
        query(s.ray);
        hits += (collider.flags & COLLIDER_CONTACT) != 0;
    }
    return hits;
}

// A paired measurement runs at least this many rounds, and each side for at least this long in
// timed passes: a few milliseconds would be at the mercy of one interruption.
constexpr int kMinimumRounds = 8;
constexpr double kMinimumSeconds = 0.2;
// A side's turn in a round: passes that are not timed, then passes timed as one span of at least
// kTurnSeconds. A side that runs right after the other finds the caches full of the other's tree
// and runs slower for its first few passes (at a million triangles still after two of them), so
// timing its first pass would measure which side went first more than either side. And with spans
// of a pass or a few the median came out well above the ratio of the two sides' rates measured
// apart; spans of tens of milliseconds agree with it (each holds its share of a side's occasional
// slow passes, which its rate pays for).
constexpr int kSettlingPasses = 4;
constexpr double kTurnSeconds = 0.025;

struct Turn {
    double seconds = 0.0;
    int passes = 0;
    double perPass() const { return seconds / double(passes); }
};

template <typename Pass>
Turn takeTurn(Pass& pass) {
    for (int k = 0; k < kSettlingPasses; ++k) pass();
    Turn turn;
    const double start = threadSeconds();
    do {
        pass();
        ++turn.passes;
        turn.seconds = threadSeconds() - start;
    } while (turn.seconds < kTurnSeconds);
    return turn;
}

// The time of a pass of `numerator` over the time of a pass of `denominator`: the median of the
// ratios of rounds in which the two sides take a turn each, back to back, so that both sides of a
// ratio see nearly the same machine. The side that goes first alternates, so that neither always
// follows the other; the median keeps a round that an interruption slowed from moving the result.
template <typename Numerator, typename Denominator>
double pairedTimeRatio(Numerator&& numerator, Denominator&& denominator) {
    std::vector<double> ratios;
    double numeratorSeconds = 0.0, denominatorSeconds = 0.0;
    for (int round = 0;
         round < kMinimumRounds || numeratorSeconds < kMinimumSeconds || denominatorSeconds < kMinimumSeconds;
         ++round) {
        Turn top, bottom;
        if (round % 2 == 0) {
            top = takeTurn(numerator);
            bottom = takeTurn(denominator);
        } else {
            bottom = takeTurn(denominator);
            top = takeTurn(numerator);
        }
        numeratorSeconds += top.seconds;
        denominatorSeconds += bottom.seconds;
        ratios.push_back(top.perPass() / bottom.perPass());  // a turn lasts kTurnSeconds at least
    }
    const auto middle = ratios.begin() + std::ptrdiff_t(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    if (ratios.size() % 2 != 0) return *middle;
    return 0.5 * (*middle + *std::max_element(ratios.begin(), middle));
}

// Google Benchmark calls a case's function several times while it settles the iteration count (1,
// 10, 100, ... iterations) and reports the last call only. A paired measurement takes half a
// second or more, so it is made in the first of those calls and carried to the reported one; a repetition
// (--benchmark_repetitions) calls again with the settled count, and so measures afresh.
struct PairedCounters {
    double vsEmbree = 0.0;
    double timeVsPlain = 0.0;
};
PairedCounters carriedPairs;

bool measuresPairs(const benchmark::State& state) {
    static benchmark::IterationCount previous = 0;
    const bool fresh = state.max_iterations == 1 || state.max_iterations == previous;
    previous = state.max_iterations;
    return fresh;
}

// Runs one ray query per iteration over the ray set, each with its length as the bound. The
// counters besides the rate are means per query: node boxes and triangles tested. "vs_embree" is
// our rate over Embree's on the same rays and query kind, and "time_vs_plain" (given a pass of the
// plain form over the same rays) the query's time over the plain form's, both paired as above.
template <typename Query>
void runRays(benchmark::State& state, const std::vector<Segment>& rays, RayCollider& collider, Query&& query,
             const std::function<size_t()>& plainPass = nullptr) {
    size_t i = 0, hitCount = 0, boxes = 0, triangles = 0;
    for (auto _ : state) {
        const Segment& s = rays[i++ % rays.size()];
        collider.bound = s.length;
        query(s.ray);
        hitCount += (collider.flags & COLLIDER_CONTACT) != 0;
        boxes += collider.boxTests;
        triangles += collider.triangleTests;
    }
    const double n = double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hit_rate"] = double(hitCount) / n;
    state.counters["box_tests"] = double(boxes) / n;
    state.counters["triangle_tests"] = double(triangles) / n;

    if (measuresPairs(state)) {
        carriedPairs = {};
        const int64_t size = state.range(0);
        const bool closest = state.range(2) != 0;
        auto ours = [&] { benchmark::DoNotOptimize(rayPass(rays, collider, query)); };
        if (embreeReady(size)) {
            carriedPairs.vsEmbree =
                pairedTimeRatio([&] { benchmark::DoNotOptimize(embreePass(size, rays, closest)); }, ours);
        }
        if (plainPass) carriedPairs.timeVsPlain = pairedTimeRatio(ours, [&] { benchmark::DoNotOptimize(plainPass()); });
    }
    if (carriedPairs.vsEmbree > 0.0) state.counters["vs_embree"] = carriedPairs.vsEmbree;
    if (carriedPairs.timeVsPlain > 0.0) state.counters["time_vs_plain"] = carriedPairs.timeVsPlain;
}

// First hit: first-contact mode, any hit ends the query; closest hit: the nearest is kept.
void setUpRays(RayCollider& collider, GrowableArray& hits, bool closest, bool culling) {
    collider.hitList = &hits;
    collider.closestHit = closest ? 1 : 0;
    collider.flags = closest ? 0 : COLLIDER_FIRST_CONTACT;
    collider.culling = culling ? 1 : 0;
}

// Arguments: size; 0 short / 1 long rays; 0 first hit / 1 closest hit; culling.
void BM_RaycastGrouped(benchmark::State& state) {
    Town& t = town(state.range(0));
    const bool closest = state.range(2) != 0, culling = state.range(3) != 0;
    GroupedRayCollider collider;
    GrowableArray hits;
    setUpRays(collider, hits, closest, culling);
    // The plain form beside it, with the same query kind and culling.
    RayCollider plain;
    GrowableArray plainHits;
    setUpRays(plain, plainHits, closest, culling);
    const auto& rays = raysOf(t, state.range(1));
    runRays(
        state, rays, collider, [&](const Ray& ray) { RAYCAST_query(&t.grouped, collider, ray, nullptr, nullptr); },
        [&] {
            return rayPass(rays, plain,
                           [&](const Ray& ray) { RAYCOLLIDER_collide(plain, &t.plain, ray, nullptr, nullptr); });
        });
}
BENCHMARK(BM_RaycastGrouped)
    ->ArgNames({"size", "long", "closest", "culling"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1}});

// The grouped rays again with the eight-wide boxes read from their grid copy and the leaf records
// at every size, and from the float nodes at every size (BM_RaycastGrouped reads the grid where
// the float nodes are large), first-hit and closest-hit alike.
void BM_RaycastGroupedGrid(benchmark::State& state) {
    COLLTREE_setGridWalks(GridWalks::ALWAYS);
    BM_RaycastGrouped(state);
    COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
}
BENCHMARK(BM_RaycastGroupedGrid)
    ->ArgNames({"size", "long", "closest", "culling"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1}});

void BM_RaycastGroupedFloatBoxes(benchmark::State& state) {
    COLLTREE_setGridWalks(GridWalks::NEVER);
    BM_RaycastGrouped(state);
    COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
}
BENCHMARK(BM_RaycastGroupedFloatBoxes)
    ->ArgNames({"size", "long", "closest", "culling"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1}});

void BM_RayPlain(benchmark::State& state) {
    Town& t = town(state.range(0));
    RayCollider collider;
    GrowableArray hits;
    setUpRays(collider, hits, state.range(2) != 0, false);
    runRays(state, raysOf(t, state.range(1)), collider,
            [&](const Ray& ray) { RAYCOLLIDER_collide(collider, &t.plain, ray, nullptr, nullptr); });
}
BENCHMARK(BM_RayPlain)->ArgNames({"size", "long", "closest"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

// The plain rays again through the wide copy's four-wide form, where the processor would use the
// eight-wide one (AVX2): the two forms side by side.
void BM_RayPlainFourWide(benchmark::State& state) {
    COLLTREE_allowEightWide(false);
    BM_RayPlain(state);
    COLLTREE_allowEightWide(true);
}
BENCHMARK(BM_RayPlainFourWide)->ArgNames({"size", "long", "closest"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

// The plain rays again with the eight-wide boxes read from their grid copy at every size, and
// from the float nodes at every size (BM_RayPlain reads the grid where the float nodes are large).
void BM_RayPlainGrid(benchmark::State& state) {
    COLLTREE_setGridWalks(GridWalks::ALWAYS);
    BM_RayPlain(state);
    COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
}
BENCHMARK(BM_RayPlainGrid)->ArgNames({"size", "long", "closest"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

void BM_RayPlainFloatBoxes(benchmark::State& state) {
    COLLTREE_setGridWalks(GridWalks::NEVER);
    BM_RayPlain(state);
    COLLTREE_setGridWalks(GridWalks::LARGE_TREES);
}
BENCHMARK(BM_RayPlainFloatBoxes)->ArgNames({"size", "long", "closest"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

// Runs one volume query per iteration; the counters are means per query: triangles touched, node
// boxes and triangles tested.
template <typename Volume, typename Query>
void runVolumes(benchmark::State& state, const std::vector<Volume>& volumes, const GrowableArray& touched,
                const VolumeTreeCollider& collider, Query&& query) {
    size_t i = 0, count = 0, nodes = 0, triangles = 0;
    for (auto _ : state) {
        query(volumes[i++ % volumes.size()]);
        count += touched.count;
        nodes += collider.nodeTests;
        triangles += collider.primitiveTests;
    }
    const double n = double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["touched"] = double(count) / n;
    state.counters["node_tests"] = double(nodes) / n;
    state.counters["triangle_tests"] = double(triangles) / n;
}

void BM_SphereGrouped(benchmark::State& state) {
    Town& t = town(state.range(0));
    GroupedSphereTreeCollider collider;
    SphereQueryRecord record;
    runVolumes(state, t.spheres, record.touched, collider, [&](const Sphere& sphere) {
        AABBTREE_sphereCollide(&t.grouped, nullptr, record, collider, sphere, nullptr);
    });
}
BENCHMARK(BM_SphereGrouped)->ArgName("size")->DenseRange(0, 2);

void BM_CapsuleGrouped(benchmark::State& state) {
    Town& t = town(state.range(0));
    GroupedCapsuleTreeCollider collider;
    CapsuleQueryRecord record;
    runVolumes(state, t.capsules, record.touched, collider, [&](const Capsule& capsule) {
        AABBTREE_capsuleCollide(&t.grouped, record, collider, capsule, nullptr, nullptr);
    });
}
BENCHMARK(BM_CapsuleGrouped)->ArgName("size")->DenseRange(0, 2);

// The volume queries again through the wide copy's four-wide form, where the processor would use
// the eight-wide one (AVX2).
void BM_SphereGroupedFourWide(benchmark::State& state) {
    COLLTREE_allowEightWide(false);
    BM_SphereGrouped(state);
    COLLTREE_allowEightWide(true);
}
BENCHMARK(BM_SphereGroupedFourWide)->ArgName("size")->DenseRange(0, 2);

void BM_CapsuleGroupedFourWide(benchmark::State& state) {
    COLLTREE_allowEightWide(false);
    BM_CapsuleGrouped(state);
    COLLTREE_allowEightWide(true);
}
BENCHMARK(BM_CapsuleGroupedFourWide)->ArgName("size")->DenseRange(0, 2);

// Bytes of each model's wide copy (the arrays the ray walks read), and of Embree's scene on the
// same mesh when the build has Embree: the memory a ray's walk draws its cache lines from.
double embreeBytes(int64_t size);

void BM_WideFootprint(benchmark::State& state) {
    Town& t = town(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(t.plain.tree);
    auto report = [&](const char* name, const CollisionModel& model) {
        const WideTree* wide = model.tree ? model.tree->wide : nullptr;
        if (!wide) return;
        const std::string prefix(name);
        state.counters[prefix + "_nodes"] = double(wide->nodeCount) * sizeof(WideTreeNode);
        state.counters[prefix + "_nodes8"] = double(wide->node8Count) * sizeof(WideTreeNode8);
        if (wide->nodes8q) state.counters[prefix + "_grid"] = double(wide->node8Count) * sizeof(WideTreeNode8Q);
        if (wide->leafRecords)
            state.counters[prefix + "_records"] = double(wide->leafRecordCount) * sizeof(WideLeafRecord);
        state.counters[prefix + "_runs"] = double(wide->runSlots) * sizeof(uint32_t);
        state.counters[prefix + "_corners"] = double(wide->runSlots) * WIDE_CORNER_ROWS * sizeof(float);
    };
    report("plain", t.plain);
    report("grouped", t.grouped);
    if (const double bytes = embreeBytes(state.range(0)); bytes > 0.0) state.counters["embree"] = bytes;
}
BENCHMARK(BM_WideFootprint)->ArgName("size")->DenseRange(0, 2)->Iterations(1);

#if defined(VANTREL_EMBREE_VERSION)

// The bytes Embree's devices hold, as their memory monitors report them.
std::atomic<int64_t> embreeHeld{0};

bool embreeMonitor(void*, ssize_t bytes, bool) {
    embreeHeld += int64_t(bytes);
    return true;
}

struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    explicit EmbreeScene(const Town& t) {
        device = rtcNewDevice(nullptr);
        if (!device) return;
        rtcSetDeviceMemoryMonitorFunction(device, embreeMonitor, nullptr);
        const int64_t before = embreeHeld;
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Embree's own buffers: they carry the padding its vector loads need.
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), t.mesh.vertexCount()));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), t.mesh.triangleCount()));
        std::copy(t.mesh.vertices.begin(), t.mesh.vertices.end(), vertices);
        std::copy(t.mesh.indices.begin(), t.mesh.indices.end(), indices);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
        bytes = double(embreeHeld - before);
    }
    double bytes = 0.0;  // held after the build (the monitor's count)
    ~EmbreeScene() {
        if (scene) rtcReleaseScene(scene);
        if (device) rtcReleaseDevice(device);
    }
};

EmbreeScene& embree(int64_t size) {
    static std::array<std::unique_ptr<EmbreeScene>, 3> scenes;
    if (!scenes[size]) scenes[size] = std::make_unique<EmbreeScene>(town(size));
    return *scenes[size];
}

void fillRay(RTCRay& ray, const Segment& s) {
    ray.org_x = s.ray.origin[0];
    ray.org_y = s.ray.origin[1];
    ray.org_z = s.ray.origin[2];
    ray.dir_x = s.ray.direction[0];
    ray.dir_y = s.ray.direction[1];
    ray.dir_z = s.ray.direction[2];
    ray.tnear = 0.0f;
    ray.tfar = s.length;
    ray.time = 0.0f;
    ray.mask = 0xFFFFFFFFu;
    ray.id = 0;
    ray.flags = 0;
}

// One Embree query: closest hit or occlusion; true on a hit.
bool embreeQuery(EmbreeScene& e, const Segment& s, bool closest) {
#if VANTREL_EMBREE_VERSION < 4
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
#endif
    {
        if (closest) {
            RTCRayHit hit;
            fillRay(hit.ray, s);
            hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
#if VANTREL_EMBREE_VERSION >= 4
            rtcIntersect1(e.scene, &hit);
#else
            rtcIntersect1(e.scene, &context, &hit);
#endif
            return hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        } else {
            RTCRay ray;
            fillRay(ray, s);
#if VANTREL_EMBREE_VERSION >= 4
            rtcOccluded1(e.scene, &ray);
#else
            rtcOccluded1(e.scene, &context, &ray);
#endif
            return ray.tfar < 0.0f;
        }
    }
}

// Arguments: size; 0 short / 1 long rays; 0 first hit (occlusion) / 1 closest hit.
void BM_Embree(benchmark::State& state) {
    const Town& t = town(state.range(0));
    EmbreeScene& e = embree(state.range(0));
    if (!e.scene) {
        state.SkipWithError("Embree device could not be made");
        return;
    }
    const auto& rays = raysOf(t, state.range(1));
    const bool closest = state.range(2) != 0;
    size_t i = 0, hitCount = 0;
    for (auto _ : state) hitCount += embreeQuery(e, rays[i++ % rays.size()], closest);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hit_rate"] = double(hitCount) / double(state.iterations());
}
BENCHMARK(BM_Embree)->ArgNames({"size", "long", "closest"})->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}});

bool embreeReady(int64_t size) {
    return embree(size).scene != nullptr;
}

size_t embreePass(int64_t size, const std::vector<Segment>& rays, bool closest) {
    EmbreeScene& e = embree(size);
    size_t hits = 0;
    for (const Segment& s : rays) hits += embreeQuery(e, s, closest);
    return hits;
}

double embreeBytes(int64_t size) {
    return embree(size).bytes;
}

#else

bool embreeReady(int64_t) {
    return false;
}
size_t embreePass(int64_t, const std::vector<Segment>&, bool) {
    return 0;
}
double embreeBytes(int64_t) {
    return 0.0;
}

#endif

}  // namespace
