// The constraint solver on box scenes at 1/60 s: a stack of 10, a 15-box
// pyramid, and a pile that fills the world's 768-record contact list. Each
// benchmark settles its scene first, then times PHYS_step alone on a copy of
// one frame's contacts and bodies, so collision is not counted.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/dynamics/scene_harness.h"

namespace {

using physics_test::BoxScene;

constexpr float kDt = 1.0f / 60.0f;

void settle(BoxScene& scene, int frames) {
    for (int i = 0; i < frames; ++i) scene.step(kDt);
    for (auto& b : scene.boxes) {
        PHYS_integrate(&b->body, kDt);
        b->shape.MatchBody(b->body);
    }
    scene.collide();
}

void runSolver(benchmark::State& state, BoxScene& scene) {
    std::vector<RIGIDBODY> bodies;
    for (auto& b : scene.boxes) bodies.push_back(b->body);
    const std::vector<CONTACT> contacts = scene.contacts;
    scene.info.timestep = kDt;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < bodies.size(); ++i) scene.boxes[i]->body = bodies[i];
        scene.contacts = contacts;
        state.ResumeTiming();
        scene.solve();
        benchmark::DoNotOptimize(scene.boxes[0]->body.velocity);
    }
    state.counters["contacts"] = static_cast<double>(scene.contactCount);
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StackOfTen(benchmark::State& state) {
    BoxScene scene;
    physics_test::addStackOfTen(scene);
    settle(scene, 120);
    runSolver(state, scene);
}
BENCHMARK(BM_StackOfTen);

void BM_Pyramid15(benchmark::State& state) {
    BoxScene scene;
    physics_test::addPyramid15(scene);
    settle(scene, 120);
    runSolver(state, scene);
}
BENCHMARK(BM_Pyramid15);

void BM_FullContactList(benchmark::State& state) {
    BoxScene scene;
    physics_test::addThreeLayerPile(scene);
    settle(scene, 90);
    runSolver(state, scene);
}
BENCHMARK(BM_FullContactList);

// An 11-body rig lying on the floor: hinges at the elbows and knees,
// universal joints elsewhere. A frame's 12 ragdoll sub-steps need about
// 10,000 solver steps per second to stay within 1.2 ms.
void BM_RagdollRig(benchmark::State& state) {
    BoxScene scene;
    physics_test::addRagdollRig(scene);
    settle(scene, 60);
    runSolver(state, scene);
}
BENCHMARK(BM_RagdollRig);

}  // namespace
