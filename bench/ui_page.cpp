// A UI page of 256 keyframed objects, read from a layout file made by the page writer, updated
// and drawn through the pip update as a frame would (goal: at most 0.2 ms a frame, and no
// allocation). The objects are flat boxes, so no texture is read; each plays four interpolated
// keys, and the page starts over when they are done.
#include "base/memory/memory_pool.h"
#include "bench_engine.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "lib/ui_page_writer.h"
#include "lm/immediate/lm_immediate.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kPageObjects = 256;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kPageSeconds = 2.0f;

std::string benchPageText() {
    tools::SlfPage page;
    for (int i = 0; i < kPageObjects; ++i) {
        tools::SlfObject object;
        object.name = "box" + std::to_string(i);
        object.type = "SHAPE";
        object.x = static_cast<float>(i % 16 * 40);
        object.y = static_cast<float>(i / 16 * 30);
        object.width = 36;
        object.height = 26;
        object.layer = i % 8;
        for (int k = 0; k < 4; ++k) {
            tools::SlfKey key;
            key.time = static_cast<float>(k * 15);
            key.x = object.x + static_cast<float>(k * 4);
            key.y = object.y;
            key.width = 36;
            key.height = 26;
            key.colour[1] = 64 * k;
            key.interpolate = true;
            object.keys.push_back(key);
        }
        page.objects.push_back(object);
    }
    return tools::writeSlfPage(page);
}

void BM_KeyframedPageFrame(benchmark::State& state) {
    if (!BENCH_openEngine()) {
        state.SkipWithError("the engine does not open on the simulated device");
        return;
    }
    PIP_PAGE* page = BENCH_loadPage(benchPageText());
    BENCH_showPage(page);
    if (page->lay.count != kPageObjects) {
        state.SkipWithError("the page did not read its objects");
        return;
    }
    const auto frame = [&] {
        LM_immFlip();
        if (page->lay.time > kPageSeconds) LayPage_restart(&page->lay);
        PIPS_update(kFrame);
    };
    for (auto _ : state) frame();
    const size_t before = MEM_getAllocationsMade();
    for (int i = 0; i < 64; ++i) frame();
    state.counters["allocations_per_frame"] = static_cast<double>(MEM_getAllocationsMade() - before) / 64.0;
    state.counters["objects"] = kPageObjects;
    PIPS_shutdown();
}
BENCHMARK(BM_KeyframedPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
