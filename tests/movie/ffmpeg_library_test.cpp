// The run-time loader of FFmpeg's libraries that the movie decoder and the movie writer share:
// what a load fills in, and that a load that fails leaves its caller's table as it was.
#include "platform/ffmpeg_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void installedSonames(std::string (&sonames)[platform::FFMPEG_LIBRARIES]) {
    for (int i = 0; i < platform::FFMPEG_LIBRARIES; ++i) sonames[i] = platform::ffmpegInstalledSoname(i);
}

}  // namespace

TEST(FfmpegLibrary, InstalledSonamesNameEachLibraryWithItsMajorVersion) {
    for (int i = 0; i < platform::FFMPEG_LIBRARIES; ++i) {
        const std::string soname = platform::ffmpegInstalledSoname(i);
        const std::string prefix = std::string(platform::g_ffmpegLibraryNames[i]) + ".so.";
        ASSERT_EQ(soname.compare(0, prefix.size(), prefix), 0) << soname;
        EXPECT_GT(std::stoi(soname.substr(prefix.size())), 0) << soname;
    }
}

TEST(FfmpegLibrary, ALoadFillsEveryAddressOrNoneNamingWhatFailed) {
    const platform::FfmpegFunction functions[] = {
        {platform::FFMPEG_AVUTIL, "av_strerror"},
        {platform::FFMPEG_AVCODEC, "avcodec_find_encoder"},
        {platform::FFMPEG_SWSCALE, "sws_scale"},
    };
    std::string sonames[platform::FFMPEG_LIBRARIES];
    installedSonames(sonames);
    void* const untouched = reinterpret_cast<void*>(&installedSonames);
    struct Case {
        int library;         // the library given another soname, or -1
        const char* soname;  // that soname
        const char* reason;  // what the error says, or null when the load succeeds
    };
    const Case cases[] = {
        {-1, nullptr, nullptr},
        {platform::FFMPEG_AVFORMAT, "libvantrel-absent.so.1", "\"libvantrel-absent.so.1\" cannot be loaded"},
        // The function looked up in the wrong library is missing there.
        {platform::FFMPEG_SWSCALE, "libc.so.6", "\"libc.so.6\" has no sws_scale"},
    };
    for (const Case& c : cases) {
        std::string names[platform::FFMPEG_LIBRARIES];
        for (int i = 0; i < platform::FFMPEG_LIBRARIES; ++i) names[i] = i == c.library ? c.soname : sonames[i];
        void* addresses[3] = {untouched, untouched, untouched};
        std::string error;
        const bool loaded = platform::loadFfmpegFunctions(names, functions, 3, addresses, &error);
        if (c.reason == nullptr) {
            ASSERT_TRUE(loaded) << error;
            for (void* address : addresses) {
                EXPECT_NE(address, nullptr);
                EXPECT_NE(address, untouched);
            }
            EXPECT_NE(addresses[0], addresses[2]);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            for (void* address : addresses) EXPECT_EQ(address, untouched);
        }
    }
}
