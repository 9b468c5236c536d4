// The game as a player runs it, headless, timed from its own profiler report: the level load and
// the level frame. Each iteration starts the game program on the sample data tree, pinned with
// taskset to the first `cores` cores the benchmark may use (its raster threads follow the
// affinity mask), and reads "profile.txt".
//
//   BM_LevelLoad/<cells>/<cores>: a level of that many cells in a row, every one loaded by the
//     start section, three frames; `load_ms` is the main thread's time in the level update of
//     those frames (median, least and most of three runs): the whole load as the player waits
//     for it (loading screen, hand-over, the closing fade's frames), start-up left out.
//   BM_LevelFrame/<width>/<height>/<cores>: the sample level, frames 60 to 600 ("Main Loop"
//     average over frames that follow the first 60); `frame_ms` and `fps`, median, least and most
//     of three runs; `cpu_ms`, the processor time a frame on every thread (the two runs' times
//     subtracted alike); `overdraw`, the pixels the device's spans were handed a frame over the
//     window's pixels, and `written`, those of them that passed every test and were written.
//
// The game and the tree are the build's (`vantrel`, `sample_data`); VANTREL_BENCH_GAME names
// another game program to time on the same tree (an older build, to compare). The run's folders
// are made in a temporary folder and removed afterwards.
#include "bench_game_run.h"

namespace {

using bench_game::profileSlot;
using bench_game::reportSpread;
using bench_game::RunTree;

// A row of `cells` rooms along x, 10 m apart, each opening on the next; the one section loads
// them all.
std::string rowOfCells(int cells, const std::string& levelPath) {
    std::ostringstream text;
    text << "levelpath " << levelPath << "\ncell setup\nlight ambient colour=0.3,0.3,0.35\n"
         << "light light1 dir=0.3,0.2,-1 colour=0.9,0.85,0.8\n";
    for (int i = 0; i < cells; ++i) {
        text << "cell c" << i << " centre=" << i * 10 << ",0,2 half=5,5,2\n";
        if (i > 0) text << "ref p" << i - 1 << "\n";
        if (i + 1 < cells) text << "ref p" << i << "\n";
    }
    for (int i = 0; i + 1 < cells; ++i) {
        text << "portal p" << i << " c" << i << " c" << i + 1 << " centre=" << i * 10 + 5
             << ",0,1.75 half=0.1,1,1.75\n";
    }
    text << "section 1 cell=c0 pos=0,0,0.1 angle=90\n";
    for (int i = 0; i < cells; ++i) text << "load c" << i << "\n";
    return text.str();
}

void BM_LevelLoad(benchmark::State& state) {
    const int cells = static_cast<int>(state.range(0));
    const int cores = static_cast<int>(state.range(1));
    RunTree tree;
    const std::string levelPath = "places/bench/c" + std::to_string(cells);
    if (!tree.open() || !tree.addLevel(levelPath, rowOfCells(cells, levelPath))) {
        state.SkipWithError("no data tree");
        return;
    }
    std::vector<double> loadMs;
    for (auto _ : state) {
        std::string report;
        double total = 0.0, calls = 0.0;
        if (tree.run(cores, "level=" + levelPath + " frames=3 width=640 height=480", &report) != 0 ||
            !profileSlot(report, "Game>Level", &total, &calls)) {
            state.SkipWithError("the game did not run the level");
            return;
        }
        loadMs.push_back(total / 1000.0);
    }
    reportSpread(state, "load_ms", loadMs);
}
BENCHMARK(BM_LevelLoad)
    ->ArgsProduct({{1, 96}, {1, 2, 4}})
    ->ArgNames({"cells", "cores"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LevelFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int cores = static_cast<int>(state.range(2));
    RunTree tree;
    if (!tree.open()) {
        state.SkipWithError("no data tree");
        return;
    }
    std::vector<double> frameMs, cpuMs, fps, overdraw, written, finishes;
    for (auto _ : state) {
        // The first 60 frames (the cover clearing, the crates falling) are timed apart: frames=60
        // gives their total, frames=600 the whole.
        double first = 0.0, all = 0.0, calls = 0.0;
        std::string report;
        const std::string size = " windowed=on width=" + std::to_string(width) + " height=" + std::to_string(height);
        if (tree.run(cores, "level=places/sample/s01 frames=60" + size, &report) != 0 ||
            !profileSlot(report, "Main Loop", &first, &calls)) {
            state.SkipWithError("the game did not run the level");
            return;
        }
        const double firstPixels = tree.pixelCount("span_pixels"), firstWritten = tree.pixelCount("written_pixels");
        const double firstFinishes = tree.pixelCount("finishes");
        const double firstCpu = tree.cpuSeconds();
        if (tree.run(cores, "level=places/sample/s01 frames=600" + size, &report) != 0 ||
            !profileSlot(report, "Main Loop", &all, &calls)) {
            state.SkipWithError("the game did not run the level");
            return;
        }
        frameMs.push_back((all - first) / 540.0 / 1000.0);
        cpuMs.push_back((tree.cpuSeconds() - firstCpu) / 540.0 * 1000.0);
        fps.push_back(1000.0 / frameMs.back());
        // The span pixels of frames 60 to 600 over the screen's: how many times each pixel was
        // drawn (tested against depth at least) and written, clears not counted.
        const double screen = 540.0 * width * height;
        overdraw.push_back((tree.pixelCount("span_pixels") - firstPixels) / screen);
        written.push_back((tree.pixelCount("written_pixels") - firstWritten) / screen);
        // How often a frame's queued draws were drawn: each time the raster threads are woken
        // and waited for.
        finishes.push_back((tree.pixelCount("finishes") - firstFinishes) / 540.0);
    }
    reportSpread(state, "frame_ms", frameMs);
    reportSpread(state, "cpu_ms", cpuMs);
    reportSpread(state, "fps", fps);
    reportSpread(state, "overdraw", overdraw);
    reportSpread(state, "written", written);
    reportSpread(state, "finishes", finishes);
}
BENCHMARK(BM_LevelFrame)
    ->Args({640, 480, 2})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 8})
    ->ArgNames({"width", "height", "cores"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
