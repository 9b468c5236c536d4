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
#include "lib/level_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

// A temporary data tree: a copy of the sample tree (17 MB; the file layer follows no link that
// leaves the data folder), to which generated levels are added.
class RunTree {
public:
    bool open() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-bench-run-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        base_ = pattern;
        fs::create_directories(base_ / "user");
        std::error_code error;
        fs::copy(VANTREL_SAMPLE_TREE, base_ / "tree", fs::copy_options::recursive, error);
        return !error;
    }
    ~RunTree() {
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }
    bool addLevel(const std::string& levelPath, const std::string& description) const {
        std::string error;
        if (!tools::writeLevelFolder((base_ / "tree" / levelPath).string(), description, &error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return false;
        }
        return true;
    }
    // The game's status; its profile report in *report.
    int run(int cores, const std::string& words, std::string* report) const {
        const fs::path profile = base_ / "profile.txt";
        fs::remove(profile);
        fs::remove(pixelCounts());
        std::ostringstream command;
        // A desktop larger than the largest window measured, so that no window is cut to fit.
        command << "cd '" << base_.string()
                << "' && env VANTREL_BACKEND=headless VANTREL_HEADLESS_SCREEN=2560x1600 VANTREL_DATA_DIR='"
                << (base_ / "no-such-tree").string() << "' VANTREL_USER_DIR='" << (base_ / "user").string()
                << "' VANTREL_PIXEL_COUNTS='" << pixelCounts().string() << "' taskset -c " << coreList(cores) << " '"
                << game() << "' data=tree " << words << " profile=profile.txt >'" << (base_ / "run.log").string()
                << "' 2>&1";
        const double cpuBefore = childrenCpuSeconds();
        const int status = std::system(command.str().c_str());
        lastCpuSeconds_ = childrenCpuSeconds() - cpuBefore;
        std::ifstream in(profile);
        report->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (status != 0) {
            std::ifstream log(base_ / "run.log");
            std::fprintf(stderr, "bench: the game ended with status %d:\n%s\n", status,
                         std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()).c_str());
        }
        return status;
    }

    // A count the device wrote in the last run ("span_pixels": the pixels its spans were handed,
    // "written_pixels": those written); 0 when it did not say.
    double pixelCount(const std::string& name) const {
        std::ifstream in(pixelCounts());
        std::string word;
        double count = 0.0;
        while (in >> word >> count) {
            if (word == name) return count;
        }
        return 0.0;
    }

    // The processor time (user and system, every thread) the last run took.
    double cpuSeconds() const { return lastCpuSeconds_; }

private:
    static double childrenCpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    fs::path pixelCounts() const { return base_ / "pixels.txt"; }

    static const char* game() {
        const char* other = std::getenv("VANTREL_BENCH_GAME");
        return other != nullptr && other[0] != '\0' ? other : VANTREL_GAME;
    }

    // The first `cores` cores this process may run on, as taskset lists them.
    static std::string coreList(int cores) {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        std::string list;
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (!CPU_ISSET(cpu, &set)) continue;
            list += (taken++ == 0 ? "" : ",") + std::to_string(cpu);
        }
        return list;
    }

    fs::path base_;
    mutable double lastCpuSeconds_ = 0.0;
};

// A slot's total and call count from the profile report ("<slot> <name> <label> <calls> <total>
// ..."), by its label; false when it is not there.
// The median, least and most of a few runs' figures, as counters named <name>, <name>_min and
// <name>_max.
void reportSpread(benchmark::State& state, const std::string& name, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[name] = values[values.size() / 2];
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_max"] = values.back();
}

bool profileSlot(const std::string& report, const std::string& label, double* totalUs, double* calls) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" " + label + " ");
        if (at == std::string::npos) continue;
        std::istringstream rest(line.substr(at + label.size() + 2));
        if (rest >> *calls >> *totalUs) return true;
    }
    return false;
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
