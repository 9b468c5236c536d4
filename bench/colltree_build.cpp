// Building, compacting, saving and loading collision models of a 100k-triangle generated town.
#include <benchmark/benchmark.h>

#include "colltree/model/saved_model.h"
#include "lib/mesh_generator.h"

namespace {

// Times the grouped build, the bare tree build, the compaction and the load, all on one mesh that
// is generated on the first call and then shared. Each benchmark fetches the mesh before its loop,
// so generating it is never timed. The loops make a new result object per iteration, so its
// construction and destruction count in the time. Saving runs once, as set-up for the load.
tools::TriangleMesh& town() {
    static tools::TriangleMesh mesh = [] {
        tools::TownSettings settings;
        settings.gridCells = 220;  // 96800 terrain triangles
        settings.buildings = 300;  // 3600 more
        return tools::generateTown(settings);
    }();
    return mesh;
}

void BM_GroupedBuild(benchmark::State& state) {
    tools::TriangleMesh& mesh = town();
    MeshInterface view = mesh.view();
    ModelBuildParams params;
    params.mesh = &view;
    // Argument 1 builds the quantized form and 0 the other.
    params.quantized = state.range(0) != 0;
    for (auto _ : state) {
        GroupedCollisionModel model;
        if (!model.build(params)) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(model.tree);
    }
    state.counters["triangles"] = double(view.triangleCount);
}
BENCHMARK(BM_GroupedBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_TriangleBuildTree(benchmark::State& state) {
    tools::TriangleMesh& mesh = town();
    MeshInterface view = mesh.view();
    for (auto _ : state) {
        TriangleTreeBuilder builder;
        builder.mesh = &view;
        builder.primitiveCount = view.triangleCount;
        builder.limit = uint32_t(state.range(0));
        builder.rules = SPLIT_LARGEST_SPREAD | SPLIT_AT_MEAN;
        BuildTree tree;
        if (!tree.build(&builder)) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(tree.nodeCount);
    }
}
BENCHMARK(BM_TriangleBuildTree)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_QuantizedCompact(benchmark::State& state) {
    tools::TriangleMesh& mesh = town();
    MeshInterface view = mesh.view();
    TriangleTreeBuilder builder;
    builder.mesh = &view;
    builder.primitiveCount = view.triangleCount;
    BuildTree tree;
    // Built once outside the loop, so only the compaction is timed; every iteration reads this
    // same tree, which buildFrom must therefore leave usable.
    tree.build(&builder);
    for (auto _ : state) {
        QuantizedNoLeafTree compact;
        if (!compact.buildFrom(&tree)) state.SkipWithError("compact failed");
        benchmark::DoNotOptimize(compact.nodes);
    }
}
BENCHMARK(BM_QuantizedCompact)->Unit(benchmark::kMillisecond);

void BM_LoadGrouped(benchmark::State& state) {
    tools::TriangleMesh& mesh = town();
    MeshInterface view = mesh.view();
    ModelBuildParams params;
    params.mesh = &view;
    GroupedCollisionModel built;
    built.build(params);
    BufferModelWriter writer;
    built.save(writer);
    for (auto _ : state) {
        // A new reader per iteration starts again at the first saved byte; the writer must outlive
        // the loop because the reader is given its data pointer.
        SpanModelReader reader(writer.data(), writer.size());
        GroupedCollisionModel model;
        if (!model.load(reader)) state.SkipWithError(reader.message());
        benchmark::DoNotOptimize(model.tree);
    }
    // Counts the whole saved image once per iteration: 100 loads of 2,000,000 bytes report
    // 200,000,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(writer.size()));
}
BENCHMARK(BM_LoadGrouped)->Unit(benchmark::kMillisecond);

}  // namespace
