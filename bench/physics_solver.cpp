// The constraint solver on box scenes at 1/60 s: a stack of 10, a 15-box
// pyramid, and a pile that fills the world's 768-record contact list. Each
// benchmark settles its scene first, then times PHYS_step alone on a copy of
// one frame's contacts and bodies, so collision is not counted.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/physics/scene_harness.h"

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
        PHYS_step(scene.contacts.data(), scene.contactCount, nullptr, 0, nullptr, 0, nullptr, 0, &scene.info);
        benchmark::DoNotOptimize(scene.boxes[0]->body.velocity);
    }
    state.counters["contacts"] = static_cast<double>(scene.contactCount);
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StackOfTen(benchmark::State& state) {
    BoxScene scene;
    for (int k = 0; k < 10; ++k) scene.addBox(VEC3{0.0f, 0.0f, 0.52f + 1.04f * k}, VEC3{1, 1, 1}, 2.0f);
    settle(scene, 120);
    runSolver(state, scene);
}
BENCHMARK(BM_StackOfTen);

void BM_Pyramid15(benchmark::State& state) {
    BoxScene scene;
    int row = 5;
    for (int level = 0; row > 0; ++level, --row) {
        for (int k = 0; k < row; ++k) {
            const float x = (static_cast<float>(k) - 0.5f * static_cast<float>(row - 1)) * 1.05f;
            scene.addBox(VEC3{x, 0.0f, 0.52f + 1.04f * static_cast<float>(level)}, VEC3{1, 1, 1}, 2.0f);
        }
    }
    settle(scene, 120);
    runSolver(state, scene);
}
BENCHMARK(BM_Pyramid15);

void BM_FullContactList(benchmark::State& state) {
    BoxScene scene;
    for (int layer = 0; layer < 3; ++layer) {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                const float off = layer % 2 == 0 ? 0.0f : 0.25f;
                scene.addBox(VEC3{0.6f * static_cast<float>(i) + off, 0.6f * static_cast<float>(j) + off,
                                  0.3f + 0.6f * static_cast<float>(layer)},
                             VEC3{0.5f, 0.5f, 0.5f}, 1.0f);
            }
        }
    }
    settle(scene, 90);
    runSolver(state, scene);
}
BENCHMARK(BM_FullContactList);

}  // namespace
