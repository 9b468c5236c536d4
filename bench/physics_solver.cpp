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

// An 11-body rig lying on the floor: hinges at the elbows and knees,
// universal joints elsewhere. A frame's 12 ragdoll sub-steps need about
// 10,000 solver steps per second to stay within 1.2 ms.
void BM_RagdollRig(benchmark::State& state) {
    BoxScene scene;
    struct Part {
        VEC3 centre, size;
    };
    const Part parts[11] = {
        {{0.0f, 0.0f, 0.1f}, {0.3f, 0.2f, 0.2f}},        // 0 pelvis
        {{0.0f, 0.42f, 0.1f}, {0.35f, 0.6f, 0.2f}},      // 1 torso
        {{0.0f, 0.9f, 0.1f}, {0.2f, 0.3f, 0.2f}},        // 2 head
        {{-0.38f, 0.55f, 0.1f}, {0.36f, 0.1f, 0.1f}},    // 3 left upper arm
        {{-0.76f, 0.55f, 0.1f}, {0.36f, 0.1f, 0.1f}},    // 4 left forearm
        {{0.38f, 0.55f, 0.1f}, {0.36f, 0.1f, 0.1f}},     // 5 right upper arm
        {{0.76f, 0.55f, 0.1f}, {0.36f, 0.1f, 0.1f}},     // 6 right forearm
        {{-0.1f, -0.34f, 0.1f}, {0.14f, 0.44f, 0.14f}},  // 7 left thigh
        {{-0.1f, -0.8f, 0.1f}, {0.12f, 0.44f, 0.12f}},   // 8 left shin
        {{0.1f, -0.34f, 0.1f}, {0.14f, 0.44f, 0.14f}},   // 9 right thigh
        {{0.1f, -0.8f, 0.1f}, {0.12f, 0.44f, 0.12f}},    // 10 right shin
    };
    RIGIDBODY* bodies[11];
    for (int i = 0; i < 11; ++i) bodies[i] = scene.addBox(parts[i].centre, parts[i].size, 5.0f);
    const VEC3 x{1, 0, 0}, z{0, 0, 1};
    auto universal = [&](int a, int b, const VEC3& anchor) {
        PHYS_UNIVERSAL j{};
        PHYS_createUniversal(&j, bodies[a], bodies[b], anchor, x, z, x, z, 0.6f, -0.6f, 0.4f, -0.4f, 0.3f, -0.3f, 0.0f);
        scene.universals.push_back(j);
    };
    auto hinge = [&](int a, int b, const VEC3& anchor) {
        PHYS_HINGE h{};
        PHYS_createHinge(&h, bodies[a], bodies[b], z, anchor, 2.5f, 0.0f, 0.0f);
        scene.hinges.push_back(h);
    };
    universal(0, 1, {0.0f, 0.11f, 0.1f});
    universal(1, 2, {0.0f, 0.73f, 0.1f});
    universal(1, 3, {-0.19f, 0.55f, 0.1f});
    hinge(3, 4, {-0.57f, 0.55f, 0.1f});
    universal(1, 5, {0.19f, 0.55f, 0.1f});
    hinge(5, 6, {0.57f, 0.55f, 0.1f});
    universal(0, 7, {-0.1f, -0.11f, 0.1f});
    hinge(7, 8, {-0.1f, -0.57f, 0.1f});
    universal(0, 9, {0.1f, -0.11f, 0.1f});
    hinge(9, 10, {0.1f, -0.57f, 0.1f});
    settle(scene, 60);
    runSolver(state, scene);
}
BENCHMARK(BM_RagdollRig);

}  // namespace
