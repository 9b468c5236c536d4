/*
 * Opens the FFmpeg libraries with dlopen and resolves a caller's list of functions, all or
 * nothing. Callers pass one soname per library, which ffmpegInstalledSoname can supply.
 */
#include "platform/ffmpeg_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <vector>

namespace platform {

const char* const g_ffmpegLibraryNames[FFMPEG_LIBRARIES] = {"libavutil", "libavcodec", "libavformat", "libswresample",
                                                            "libswscale"};

std::string ffmpegInstalledSoname(int library) {
    // The headers give the types the callers compile against, so the libraries must be the
    // same major versions.
    static const int majors[FFMPEG_LIBRARIES] = {LIBAVUTIL_VERSION_MAJOR, LIBAVCODEC_VERSION_MAJOR,
                                                 LIBAVFORMAT_VERSION_MAJOR, LIBSWRESAMPLE_VERSION_MAJOR,
                                                 LIBSWSCALE_VERSION_MAJOR};
    return std::string(g_ffmpegLibraryNames[library]) + ".so." + std::to_string(majors[library]);
}

namespace {

// Skips null entries, so it also serves a half-filled array after a failed dlopen.
void ffmpegCloseLibraries(void* const* libraries) {
    for (int i = 0; i < FFMPEG_LIBRARIES; ++i) {
        if (libraries[i] != nullptr) dlclose(libraries[i]);
    }
}

}  // namespace

bool loadFfmpegFunctions(const std::string* sonames, const FfmpegFunction* functions, size_t count, void** addresses,
                         std::string* error) {
    void* libraries[FFMPEG_LIBRARIES] = {};
    for (int i = 0; i < FFMPEG_LIBRARIES; ++i) {
        // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps
        // the names out of global lookup.
        libraries[i] = dlopen(sonames[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (libraries[i] == nullptr) {
            // Read once into a variable, since dlerror clears its message when called.
            const char* why = dlerror();
            *error =
                "FFmpeg's \"" + sonames[i] + "\" cannot be loaded" + (why != nullptr ? std::string(": ") + why : "");
            ffmpegCloseLibraries(libraries);
            return false;
        }
    }
    // Gathered aside so that a missing function leaves the caller's addresses unchanged.
    std::vector<void*> found(count);
    for (size_t i = 0; i < count; ++i) {
        found[i] = dlsym(libraries[functions[i].library], functions[i].name);
        if (found[i] == nullptr) {
            *error = "FFmpeg's \"" + sonames[functions[i].library] + "\" has no " + functions[i].name;
            ffmpegCloseLibraries(libraries);
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) addresses[i] = found[i];
    // The handles are dropped without dlclose, because closing could unmap the code the addresses
    // point to.
    return true;
}

}  // namespace platform
