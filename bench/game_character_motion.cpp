// Character motion steps per second (CHARMOTION_move: gathering, sub-steps,
// push-outs from the cell's triangles) for a character walking through a
// generated town: rolling terrain of about 10,000 triangles with 40 box
// buildings, in one cell. The character walks a seeded path at 0.1 units per
// step (one sub-step) or 1.0 unit (several sub-steps) and turns every 50 steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"
#include "dynamics/sim_world.h"
#include "game/cells/cell.h"
#include "game/characters/character.h"
#include "game/collision/character_motion.h"
#include "lib/collision_model_writer.h"
#include "lib/mesh_generator.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

namespace {

struct TownLevel {
    tools::TriangleMesh mesh;
    MeshInterface view;
    GroupedCollisionModel model;
    CELL cell{};
    bool ok = false;

    TownLevel() {
        mesh = tools::generateTown(tools::TownSettings{});
        std::vector<uint8_t> bytes;
        if (!tools::buildCollisionModel(mesh, {}, bytes, nullptr)) return;
        view = mesh.view();
        SpanModelReader reader(bytes.data(), bytes.size());
        ok = model.load(reader) && AABBTREE_attachMesh(model, &view);
        cell.collision.tree.model = &model;
        cell.collision.tree.mesh = &view;
        if (SIM_world == nullptr) SIM_create();
        ok = ok && SIM_world != nullptr;
    }
};

TownLevel& townLevel() {
    static TownLevel level;
    return level;
}

void BM_CharacterMotionStep(benchmark::State& state) {
    TownLevel& level = townLevel();
    if (!level.ok) {
        state.SkipWithError("the town level could not be built");
        return;
    }
    const float stride = float(state.range(0)) / 10.0f;
    CHARACTER walker(nullptr, "walker");
    CHARMOTION_setCharacterShapes(&walker.body, new RIGIDBODY{});
    walker.cell = &level.cell;
    const MATRIX frame{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    VEC3 at{0.0f, 0.0f, 1.0f};
    VEC3 position = at;
    CHARMOTION_move(&walker.body, &walker, frame, &position);
    float heading = turn(random);
    int64_t steps = 0;
    for (auto _ : state) {
        if (steps % 50 == 0) heading = turn(random);
        position = VEC3{at.x + stride * std::cos(heading), at.y + stride * std::sin(heading), at.z};
        // Keep to the town: turn back at its edge.
        if (std::fabs(position.x) > 60.0f || std::fabs(position.y) > 60.0f) position = VEC3{0.0f, 0.0f, 1.0f};
        CHARMOTION_move(&walker.body, &walker, frame, &position);
        at = position;
        benchmark::DoNotOptimize(at);
        ++steps;
    }
    walker.cell = nullptr;
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_CharacterMotionStep)->Arg(1)->Arg(10);

}  // namespace
