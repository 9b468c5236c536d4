// The player camera's step as the game runs it, from its own profiler report (the "Game>Camera"
// slot, every camera's update of a frame): the sample level's first room, the view turned onto
// the standing wall, 600 frames on one core. Goal: at most 0.1 ms a frame on average and no frame
// over 1 ms, in cover as in the open.
//
//   BM_CameraStep/<case>: 0 the open view (he stands and the view holds still), 1 settled at the
//     wall, 2 shuffling along it to and fro, 3 leant out at its west end and aiming. `camera_us`
//     is the average over the frames after the first 60, `peak_us` the slowest frame, and
//     `to_open` the average over the open view's, timed in the same iteration (its peer); each the
//     median, least and most of three runs (on a loaded machine the least is the camera's own).
//     Its label names where the view stood: a digest of the call log's `CAMERA` lines of one
//     more run (the eye, its direction and the points it was placed from, every frame, to the
//     millimetre), so that a change meant to make the step cheaper shows that it left the view
//     where it was: the digests before and after are the same.
#include <cstdint>
#include <cstdio>

#include "bench_game_run.h"

namespace {

using bench_game::profileSlot;
using bench_game::reportSpread;
using bench_game::RunTree;

constexpr int kFrames = 600;
constexpr int kFirstFrames = 60;

const char* const kCases[] = {
    // The open view.
    "30 mouse_move 650 0\n",
    // Settled at the wall.
    "30 mouse_move 650 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n",
    // Shuffling along it, one way and back, and again.
    "30 mouse_move 650 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n100 key_down DIK_A\n200 key_up DIK_A\n"
    "200 key_down DIK_D\n300 key_up DIK_D\n300 key_down DIK_A\n400 key_up DIK_A\n400 key_down DIK_D\n"
    "500 key_up DIK_D\n",
    // Leant out at the west end and aiming.
    "30 mouse_move 650 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n120 key_down DIK_A\n230 key_up DIK_A\n"
    "240 mouse_down right\n590 mouse_up right\n",
};

// The camera's average a frame after the first frames, and its slowest frame, in microseconds.
bool cameraStep(const RunTree& tree, const char* keys, double* averageUs, double* peakUs) {
    if (!tree.addFile("keys.txt", keys)) return false;
    std::string report;
    double first = 0.0, all = 0.0, calls = 0.0, firstCalls = 0.0, ignored = 0.0;
    const std::string words = "level=places/sample/s02 inputscript=keys.txt width=320 height=240 frames=";
    if (tree.run(1, words + std::to_string(kFirstFrames), &report) != 0 ||
        !profileSlot(report, "Game>Camera", &first, &firstCalls, &ignored)) {
        return false;
    }
    if (tree.run(1, words + std::to_string(kFrames), &report) != 0 ||
        !profileSlot(report, "Game>Camera", &all, &calls, peakUs) || calls <= firstCalls) {
        return false;
    }
    *averageUs = (all - first) / (calls - firstCalls);
    return true;
}

// A digest (64-bit FNV-1a) of the view's call-log lines over the case's frames, as 16 hex digits;
// empty when the run failed or logged no view.
std::string viewDigest(const RunTree& tree, const char* keys) {
    std::string report;
    if (!tree.addFile("keys.txt", keys) ||
        tree.run(1,
                 "level=places/sample/s02 inputscript=keys.txt width=320 height=240 calllog=camera.log frames=" +
                     std::to_string(kFrames),
                 &report) != 0) {
        return {};
    }
    std::istringstream log(tree.fileText("camera.log"));
    uint64_t digest = 1469598103934665603u;
    int lines = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("CAMERA eye ", 0) != 0) continue;
        ++lines;
        for (const unsigned char c : line + "\n") digest = (digest ^ c) * 1099511628211u;
    }
    if (lines == 0) return {};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

void BM_CameraStep(benchmark::State& state) {
    const auto which = static_cast<size_t>(state.range(0));
    RunTree tree;
    if (!tree.open()) {
        state.SkipWithError("no data tree");
        return;
    }
    const std::string digest = viewDigest(tree, kCases[which]);
    if (digest.empty()) {
        state.SkipWithError("the game logged no view");
        return;
    }
    std::vector<double> average, peak, toOpen;
    for (auto _ : state) {
        double us = 0.0, most = 0.0, openUs = 0.0, openMost = 0.0;
        if (!cameraStep(tree, kCases[which], &us, &most) || !cameraStep(tree, kCases[0], &openUs, &openMost)) {
            state.SkipWithError("the game did not run the level");
            return;
        }
        average.push_back(us);
        peak.push_back(most);
        toOpen.push_back(openUs > 0.0 ? us / openUs : 0.0);
    }
    reportSpread(state, "camera_us", average);
    reportSpread(state, "peak_us", peak);
    reportSpread(state, "to_open", toOpen);
    state.SetLabel("view " + digest);
}
BENCHMARK(BM_CameraStep)
    ->DenseRange(0, 3)
    ->ArgNames({"case"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
