#pragma once

// FFmpeg's libraries, opened at run time by the programs that need them. They bring some 150
// shared libraries with them, so linking them would make every start of a program pay for
// mapping and relocating those, movie or not. Each user lists the functions it calls and
// loads them on first use through this one loader.

#include <cstddef>
#include <string>

namespace platform {

enum FfmpegLibrary {
    FFMPEG_AVUTIL,
    FFMPEG_AVCODEC,
    FFMPEG_AVFORMAT,
    FFMPEG_SWRESAMPLE,
    FFMPEG_SWSCALE,
    FFMPEG_LIBRARIES
};

// "libavutil", "libavcodec", ... in the order above.
extern const char* const g_ffmpegLibraryNames[FFMPEG_LIBRARIES];

// The soname of the version FFmpeg's headers describe, e.g. "libavcodec.so.60".
std::string ffmpegInstalledSoname(int library);

struct FfmpegFunction {
    int library;  // an FfmpegLibrary
    const char* name;
};

// Opens the libraries (one soname each, indexed by FfmpegLibrary) and looks every function up,
// the address of functions[i] going to addresses[i]. On failure the error names the library
// and what it lacks, the libraries opened so far are closed again and addresses are left
// as they were. On success the libraries stay loaded for the rest of the run.
bool loadFfmpegFunctions(const std::string* sonames, const FfmpegFunction* functions, size_t count, void** addresses,
                         std::string* error);

}  // namespace platform

// The pieces a user builds from its X-macro list of X(library, function) entries: the table's
// member, the list entry for loadFfmpegFunctions and the copy of a found address into the table.
#define FFMPEG_TABLE_MEMBER(library, name) decltype(&::name) name = nullptr;
#define FFMPEG_FUNCTION_ENTRY(library, name) {platform::library, #name},
#define FFMPEG_TABLE_FILL(table, addresses, index, name) \
    (table).name = reinterpret_cast<decltype(&::name)>((addresses)[(index)++]);
