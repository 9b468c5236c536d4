// Speed of the maths the engine and animation run every frame: matrix products and rigid
// inverses (node hierarchies, cameras, skinning palettes), point transforms over arrays and
// quaternion interpolation (animation sampling).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "base/maths/maths.h"

namespace {

// A fixed set of inputs so that every run measures the same work.
struct Inputs {
    explicit Inputs(std::size_t count) {
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
        std::uniform_real_distribution<float> position(-100.0f, 100.0f);
        for (std::size_t i = 0; i < count; ++i) {
            MATRIX m;
            MAT_fromEuler(&m, angle(engine), angle(engine), angle(engine));
            m.m[3][0] = position(engine);
            m.m[3][1] = position(engine);
            m.m[3][2] = position(engine);
            matrices.push_back(m);
            points.push_back(VEC3{position(engine), position(engine), position(engine)});
            QUAT q;
            QUAT_fromEuler(&q, angle(engine), angle(engine), angle(engine));
            quats.push_back(q);
        }
    }
    std::vector<MATRIX> matrices;
    std::vector<VEC3> points;
    std::vector<QUAT> quats;
};

constexpr std::size_t kCount = 1024;

void BM_MatMultiply(benchmark::State& state) {
    const Inputs in(kCount);
    std::vector<MATRIX> out(kCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i + 1 < kCount; ++i) {
            MAT_multiply(&in.matrices[i], &in.matrices[i + 1], &out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (kCount - 1));
}
BENCHMARK(BM_MatMultiply);

void BM_MatInvertRigid(benchmark::State& state) {
    const Inputs in(kCount);
    std::vector<MATRIX> out(kCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) {
            MAT_invertRigid(&in.matrices[i], &out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_MatInvertRigid);

// The general inverse beside the rigid one, to show what the rigid form saves.
void BM_MatInvert(benchmark::State& state) {
    const Inputs in(kCount);
    std::vector<MATRIX> out(kCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) {
            benchmark::DoNotOptimize(MAT_invert(&in.matrices[i], &out[i]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_MatInvert);

// One matrix over an array of points, as a vertex or particle batch is transformed.
void BM_TransformPoints(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Inputs in(count);
    std::vector<VEC3> out(count);
    const MATRIX& m = in.matrices[0];
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            MAT_transformPoint(&m, &in.points[i], &out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_TransformPoints)->Arg(64)->Arg(1024)->Arg(16384);

// Arg 0: random pairs (mostly the spherical weights); arg 1: neighbouring keys a few degrees
// apart (the straight blend), as consecutive animation keys are.
void BM_QuatSlerp(benchmark::State& state) {
    const Inputs in(kCount);
    std::vector<QUAT> targets(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        if (state.range(0) == 0) {
            targets[i] = in.quats[(i + 1) % kCount];
        } else {
            QUAT step;
            QUAT_fromAxisAngle(&step, 0.1f, 0.0f, 0.6f, 0.8f);
            QUAT_multiply(&in.quats[i], &step, &targets[i]);
        }
    }
    std::vector<QUAT> out(kCount);
    float t = 0.0f;
    for (auto _ : state) {
        t = t > 0.9f ? 0.05f : t + 0.1f;
        for (std::size_t i = 0; i < kCount; ++i) {
            QUAT_slerp(&targets[i], &out[i], &in.quats[i], t);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_QuatSlerp)->Arg(0)->Arg(1);

}  // namespace
