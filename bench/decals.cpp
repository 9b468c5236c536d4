// Mesh decal cutting: source triangles clipped a second by the six planes of a decal's box, on a
// floor of small triangles under and around the square (about half of them cross it). The
// build budget is 250 triangles a frame in 50 microseconds: 5 million a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/effects/decal_mesh.h"

namespace {

struct FloorTriangle {
    VEC3 a, b, c;
};

// A grid of 0.1-unit squares, two triangles each, over 1.6 x 1.6 units: 512 triangles.
std::vector<FloorTriangle> floorGrid() {
    std::vector<FloorTriangle> triangles;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const float x0 = -0.8f + 0.1f * x, y0 = -0.8f + 0.1f * y, x1 = x0 + 0.1f, y1 = y0 + 0.1f;
            triangles.push_back({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}});
            triangles.push_back({{x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
        }
    }
    return triangles;
}

void BM_DecalClipTriangles(benchmark::State& state) {
    const std::vector<FloorTriangle> floor = floorGrid();
    DECAL_FRAME frame;
    DECAL_frame(VEC3{0.01f, -0.02f, 0.03f}, VEC3{0, 0, 1}, 1.0f, 0.3f, &frame);
    DECAL_BUILD build;
    int64_t clipped = 0;
    for (auto _ : state) {
        build.vertexCount = 0;
        build.triangleCount = 0;
        // The budget of one frame.
        for (int i = 0; i < 250; ++i) {
            const FloorTriangle& t = floor[static_cast<size_t>(i) * 2 % floor.size()];
            benchmark::DoNotOptimize(DECAL_clipTriangle(&build, frame, t.a, t.b, t.c));
            if (build.vertexCount > 200) build.vertexCount = build.triangleCount = 0;
        }
        clipped += 250;
    }
    state.SetItemsProcessed(clipped);
    state.counters["target_per_s"] = 5e6;
}
BENCHMARK(BM_DecalClipTriangles);

}  // namespace
