// The particle engine's frame: (a) the engine's immediate-mode budget as particles, 3,000
// billboards in 10 emitters with 6 simulation operations each, stepped and written into
// immediate mode (goal: at most 0.25 ms a frame); (b) 100,000 hidden particles, simulated only
// (goal: at least 20 million particle-operation steps a second). Both report the blocks
// allocated per steady frame, which must be 0. The effects are written by the project's .pea
// writer.
#include "base/memory/memory_pool.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "bench_engine.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"
#include "lib/pea_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "platform/d3d9/d3d9_sim.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kEmitters = 10;
constexpr int kSimulationOps = 6;

// One emitter that keeps `live` particles alive: `perFrame` born each step, each living
// live / perFrame steps, with six simulation operations after the emitter.
std::string effect(int emitters, int live, int perFrame, bool draw) {
    tools::PeaWriter w;
    w.group("bench");
    for (int i = 0; i < emitters; ++i) {
        w.newSystem(live + perFrame, {{"ENABLED", "1"}, {"WARMUP", std::to_string(live / perFrame + 2)}})
            .addpop("POINTEMITTERS", {{"COUNT", std::to_string(perFrame)},
                                      {"LIFESPAN", std::to_string(live / perFrame)},
                                      {"POSITION", tools::peaVector(static_cast<float>(i), 0, 5)},
                                      {"VELOCITY", tools::peaVector(0, 0.1f, 0)},
                                      {"FRAMECOMP", "0"}})
            .addpop("TICKAGE", {{"FRAMECOMP", "0"}})
            .addpop("WIND", {{"DIRECTION", tools::peaVector(0.01f, 0, 0)}})
            .addpop("DRAG", {{"POWER", "0.98"}})
            .addpop("UPDATEPOS_VEL")
            .addpop("ALPHAFADEUPDOWN", {{"FADEUP", "5"}, {"FADEDOWN", "10"}})
            .addpop("KILLBYAGE");
        if (draw) w.addpop("SETRENDERSTATES", {{"BLEND", "alpha"}}).addpop("RENDERBILLBOARDS", {{"SIZE", "0.1"}});
    }
    return w.text();
}

int hidden(PE_EMITTER*) {
    return 0;
}

uint32_t liveParticles() {
    uint32_t live = 0;
    for (const PE_SYSTEM* s = PE_getState()->systems; s != nullptr; s = s->next) {
        for (const PE_EMITTER* e = s->firstEmitter; e != nullptr; e = e->next) live += e->liveCount;
    }
    return live;
}

// Blocks taken from any pool per steady frame, counted over frames outside the timed loop (the
// benchmark library allocates while it times).
template <class Frame>
double allocationsPerFrame(Frame frame) {
    constexpr int kFrames = 16;
    const size_t before = MEM_getAllocationsMade();
    for (int i = 0; i < kFrames; ++i) frame();
    return static_cast<double>(MEM_getAllocationsMade() - before) / kFrames;
}

void BM_ParticlesBillboardFrame(benchmark::State& state) {
    if (!BENCH_openEngine()) {
        state.SkipWithError("the engine does not open");
        return;
    }
    PE_init(4u << 20, nullptr, 0);
    LM_Camera* camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 500.0f, 0);
    PE_setCamera(camera);
    const std::string text = effect(kEmitters, 300, 10, true);
    PE_parseSystemText(text.data(), text.size(), 1, "bench.pea");
    // Warm-up and the first frames take their arrays and scratch space.
    for (int i = 0; i < 4; ++i) {
        LM_immFlip();
        PE_update(1.0f);
    }
    for (auto _ : state) {
        LM_immFlip();
        PE_update(1.0f);
    }
    state.counters["particles"] = liveParticles();
    state.counters["allocations_per_frame"] = allocationsPerFrame([] {
        LM_immFlip();
        PE_update(1.0f);
    });
    PE_shutdown();
    LMCAMERA_destroy(camera);
}
BENCHMARK(BM_ParticlesBillboardFrame)->Unit(benchmark::kMicrosecond);

void BM_ParticlesHiddenSimulation(benchmark::State& state) {
    SYS_init();
    PE_init(16u << 20, nullptr, 0);
    const std::string text = effect(kEmitters, 10000, 100, false);
    PE_SYSTEM* system = PE_parseSystemText(text.data(), text.size(), 1, "bench.pea");
    for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) e->visibility = hidden;
    for (int i = 0; i < 4; ++i) PE_update(1.0f);
    const uint32_t live = liveParticles();
    for (auto _ : state) PE_update(1.0f);
    // Each live particle passes through the six simulation operations once a frame.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(live) * kSimulationOps);
    state.counters["particles"] = live;
    state.counters["allocations_per_frame"] = allocationsPerFrame([] { PE_update(1.0f); });
    PE_shutdown();
}
BENCHMARK(BM_ParticlesHiddenSimulation)->Unit(benchmark::kMillisecond);

}  // namespace
