// The game program run as a player runs it, headless, on a copy of the sample data tree, and its
// profiler report read: what the benchmarks that time whole frames of the game share.
#pragma once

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

#include "lib/level_builder.h"

namespace bench_game {

namespace fs = std::filesystem;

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
    // A file beside the tree (an input script the run's words name).
    bool addFile(const std::string& name, const std::string& text) const {
        std::ofstream out(base_ / name);
        out << text;
        return static_cast<bool>(out);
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

    // The text of a file the last run wrote beside the tree (a call log its words named); empty
    // when there is none.
    std::string fileText(const std::string& name) const {
        std::ifstream in(base_ / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// The median, least and most of a few runs' figures, as counters named <name>, <name>_min and
// <name>_max.
inline void reportSpread(benchmark::State& state, const std::string& name, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[name] = values[values.size() / 2];
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_max"] = values.back();
}

// A slot's total and call count from the profile report ("<slot> <name> <label> <calls> <total>
// <average> <peak>"), by its label, and its peak frame when asked; false when it is not there.
inline bool profileSlot(const std::string& report, const std::string& label, double* totalUs, double* calls,
                        double* peakUs = nullptr) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" " + label + " ");
        if (at == std::string::npos) continue;
        std::istringstream rest(line.substr(at + label.size() + 2));
        double average = 0.0, peak = 0.0;
        if (!(rest >> *calls >> *totalUs)) continue;
        if (peakUs != nullptr && !(rest >> average >> peak)) continue;
        if (peakUs != nullptr) *peakUs = peak;
        return true;
    }
    return false;
}

}  // namespace bench_game
