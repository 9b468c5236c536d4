// Paths come from data files and save names: whatever the text, a path that
// resolves must name a place inside the allowed folders.
#include "platform/kernel/path_resolver.h"
#include "platform/kernel/platform_folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A scratch tree, made on the first call and removed at exit, gives the resolver real folders to
// work in. Each input is cut at its first NUL and tried in three leaf modes. A refusal is
// acceptable in any of them, but a resolved path must pass inside() and contain no "/../", or the
// run aborts.
std::string g_scratch;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

void makeTreeOnce() {
    if (!g_scratch.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    // inside() compares paths as text, so the folders are set up from a root whose symlinks are
    // already resolved.
    g_scratch = std::filesystem::canonical(pattern).string();
    std::atexit(removeScratch);
    for (const char* folder : {"/data/global/inis", "/data/Places/M01", "/user/SaveGame", "/temp"}) {
        std::filesystem::create_directories(g_scratch + folder);
    }
    std::fclose(std::fopen((g_scratch + "/data/global/inis/control.ini").c_str(), "w"));
    if (!PLATFORM_setDataRoot((g_scratch + "/data").c_str()) ||
        !PLATFORM_setUserDataFolder((g_scratch + "/user").c_str()) ||
        !PLATFORM_setTempFolder((g_scratch + "/temp").c_str())) {
        std::abort();
    }
}

bool inside(const PlatformString& host) {
    for (const PlatformString& folder : PLATFORM_allowedFolders()) {
        // A matching prefix is not enough, the folder name must also end there: with the folder
        // /s/data, the path /s/data/a passes but /s/database/a does not.
        if (host.compare(0, folder.size(), folder) == 0 &&
            (host.size() == folder.size() || host[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    makeTreeOnce();
    const char* text = reinterpret_cast<const char*>(data);
    // The input need not hold a terminator, so strnlen stops the scan at size.
    std::string path = size > 0 ? std::string(text, strnlen(text, size)) : std::string();
    for (PathLeafMode mode : {PathLeafMode::MustExist, PathLeafMode::MayBeMissing, PathLeafMode::Pattern}) {
        ResolvedPath out;
        if (PLATFORM_resolvePath(path.c_str(), mode, &out) != 0) continue;
        if (!inside(out.host) || out.host.find("/../") != PlatformString::npos) {
            std::fprintf(stderr, "path \"%s\" resolved outside: %s\n", path.c_str(), out.host.c_str());
            std::abort();
        }
    }
    return 0;
}
