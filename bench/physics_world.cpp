// Contact generation of resting shapes against a level's collision tree: box,
// sphere and capsule generations per second (CONSTRAINTS_generateContacts,
// query through the world's collider, triangle fetch, mesh contacts) on a
// generated floor of about 100,000 triangles, at seeded spots so that every
// generation touches a few triangles as a resting body does. The goal for a
// box resting on a floor is 200,000 generations per second or more. No
// reference library is compared here: Bullet is not part of the build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "collide/primitive.h"
#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"
#include "lib/collision_model_writer.h"
#include "lib/mesh_generator.h"
#include "physics/dynamics/sim_world.h"
#include "physics/dynamics/tree_contacts.h"
#include "physics/sim.h"

namespace {

constexpr uint32_t kCells = 224;  // 224 x 224 x 2 = 100,352 triangles, 1 m apart
constexpr size_t kSpots = 1024;

struct FloorWorld {
    tools::TriangleMesh mesh;
    MeshInterface view;
    GroupedCollisionModel model;
    TREE_OWNER owner;
    std::vector<VEC3> spots;
    bool ok = false;

    FloorWorld() {
        tools::appendTerrain(mesh, kCells, kCells, 1.0f, 0.0f, 1);
        std::vector<uint8_t> bytes;
        if (!tools::buildCollisionModel(mesh, {}, bytes, nullptr)) return;
        view = mesh.view();
        SpanModelReader reader(bytes.data(), bytes.size());
        ok = model.load(reader) && AABBTREE_attachMesh(model, &view);
        owner.model = &model;
        owner.mesh = &view;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-100.0f, 100.0f);
        for (size_t k = 0; k < kSpots; ++k) spots.push_back(VEC3{place(random), place(random), 0.0f});
        if (SIM_world == nullptr) SIM_create();
        ok = ok && SIM_world != nullptr;
    }
};

FloorWorld& floorWorld() {
    static FloorWorld world;
    return world;
}

template <typename Shape, typename Place>
void runGenerations(benchmark::State& state, Shape& shape, Place place) {
    FloorWorld& world = floorWorld();
    if (!world.ok) {
        state.SkipWithError("the floor could not be built");
        return;
    }
    size_t next = 0, contacts = 0;
    for (auto _ : state) {
        place(shape, world.spots[next]);
        next = (next + 1) % world.spots.size();
        SIM_world->contactCount = 0;
        contacts += size_t(CONSTRAINTS_generateContacts(nullptr, SIM_world, shape, world.owner, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["contacts_per_generation"] = double(contacts) / double(state.iterations());
}

void BM_BoxRestingOnFloor(benchmark::State& state) {
    CBoxPrimitive box;
    COLSHAPE_initBox(&box, VEC3{0, 0, 0}, 1.0f, 1.0f, 1.0f, nullptr);
    box.orientation[0] = VEC3{1, 0, 0};
    box.orientation[1] = VEC3{0, 1, 0};
    box.orientation[2] = VEC3{0, 0, 1};
    runGenerations(state, box, [](CBoxPrimitive& b, const VEC3& at) { b.position = VEC3{at.x, at.y, 0.49f}; });
}
BENCHMARK(BM_BoxRestingOnFloor);

void BM_SphereRestingOnFloor(benchmark::State& state) {
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, VEC3{0, 0, 0}, 0.5f, nullptr);
    runGenerations(state, sphere, [](CSpherePrimitive& s, const VEC3& at) { s.position = VEC3{at.x, at.y, 0.49f}; });
}
BENCHMARK(BM_SphereRestingOnFloor);

void BM_CapsuleLyingOnFloor(benchmark::State& state) {
    CCapsulePrimitive capsule;
    COLSHAPE_initCapsule(&capsule, VEC3{0, 0, 0}, 0.3f, 1.0f, nullptr);
    capsule.axis = VEC3{1, 0, 0};
    runGenerations(state, capsule, [](CCapsulePrimitive& c, const VEC3& at) { c.position = VEC3{at.x, at.y, 0.29f}; });
}
BENCHMARK(BM_CapsuleLyingOnFloor);

}  // namespace
