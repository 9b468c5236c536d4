// Cost of mapping a program path onto the disk: an exact spelling is one
// stat per component; a spelling in another case scans the folder.
#include "platform/kernel/path_resolver.h"
#include "platform/kernel/platform_folders.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A data root with global/inis holding 256 files, made once per run.
const std::string& dataRoot() {
    // The static initialiser builds the tree on the first call. Later calls return the same path,
    // so both spellings are looked up in one folder.
    static const std::string root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so from here on pattern holds the name of the
        // directory it made.
        if (!mkdtemp(pattern.data())) std::abort();
        std::filesystem::path inis = std::filesystem::path(pattern) / "data" / "global" / "inis";
        std::filesystem::create_directories(inis);
        for (int i = 0; i < 256; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "file%03d.ini", i);
            std::fclose(std::fopen((inis / name).c_str(), "w"));
        }
        std::filesystem::create_directories(std::filesystem::path(pattern) / "user");
        PLATFORM_setDataRoot((std::filesystem::path(pattern) / "data").c_str());
        PLATFORM_setUserDataFolder((std::filesystem::path(pattern) / "user").c_str());
        PLATFORM_setTempFolder((std::filesystem::path(pattern) / "user").c_str());
        // atexit takes a plain function, so the lambda can capture nothing and asks the platform
        // for the data root. Its parent is the temporary directory, so "user" goes with "data".
        // The error_code overload reports failure without throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(PLATFORM_getDataRoot()).parent_path(), ignored);
        });
        return pattern;
    }();
    return root;
}

void resolve(benchmark::State& state, const char* path) {
    // Called before the loop so that making the 256 files is not timed.
    dataRoot();
    ResolvedPath out;
    for (auto _ : state) {
        DWORD error = PLATFORM_resolvePath(path, PathLeafMode::MustExist, &out);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(out.host.data());
    }
}

void BM_ResolveExactSpelling(benchmark::State& state) {
    resolve(state, "global\\inis\\file200.ini");
}
void BM_ResolveOtherCase(benchmark::State& state) {
    // The same file as in the exact case, with all three components spelled differently from the
    // disk.
    resolve(state, "GLOBAL\\INIS\\FILE200.INI");
}

}  // namespace

BENCHMARK(BM_ResolveExactSpelling);
BENCHMARK(BM_ResolveOtherCase);
