// The movie decoder over generated movies: sizes, frame counts and rates, pictures in order at
// the movie's frame rate, pauses, loops back to the start, the sound track in a DirectSound
// buffer with its volume, and files it refuses.
#include "platform/bink/bink.h"

#include "lib/movie_writer.h"
#include "platform/dsound_test_support.h"
#include "support/temp_folder.h"

#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t g_movieClockMs = 0;
uint32_t movieClock() {
    return g_movieClockMs;
}

// Within a few steps a channel: the pictures went through a lossy encoding.
bool nearColour(uint32_t a, uint32_t b) {
    return d3d9test::near(a & 0xFFFFFFu, b & 0xFFFFFFu, 6);
}

class BinkTest : public dstest::DsoundDeviceTest {
protected:
    void SetUp() override {
        g_movieClockMs = 1000;
        BINKSIM_setClock(movieClock);
    }
    void TearDown() override {
        BinkOpenDirectSound(0);
        BINKSIM_setClock(nullptr);
        dstest::DsoundDeviceTest::TearDown();
    }

    std::string write(const tools::MovieDescription& movie, const char* name = "intro.BIK") {
        const std::string path = (folder / name).string();
        std::string error;
        EXPECT_TRUE(tools::writeMovie(path, movie, &error)) << error;
        return path;
    }

    uint32_t centre(HBINK bink) {
        std::vector<uint32_t> pixels(bink->Width * bink->Height);
        EXPECT_EQ(BinkCopyToBuffer(bink, pixels.data(), static_cast<int32_t>(bink->Width * 4), bink->Height, 0, 0,
                                   BINKSURFACE32),
                  0);
        return pixels[(bink->Height / 2) * bink->Width + bink->Width / 2];
    }

    test_support::TempFolder folder;
};

TEST_F(BinkTest, TenFramesComeOutInOrderAtTheMoviesFrameRate) {
    HBINK bink = BinkOpen(write(tools::makeTestMovie(10, 25, 64, 48)).c_str(), 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(bink->Width, 64u);
    EXPECT_EQ(bink->Height, 48u);
    EXPECT_EQ(bink->Frames, 10u);
    EXPECT_EQ(bink->FrameNum, 0u);
    EXPECT_EQ(bink->FrameRate / bink->FrameRateDiv, 25u);

    for (uint32_t frame = 0; frame < 10; ++frame) {
        ASSERT_EQ(BinkWait(bink), 0) << frame;
        ASSERT_EQ(BinkDoFrame(bink), 0);
        const uint32_t colour = centre(bink);
        EXPECT_TRUE(nearColour(colour, tools::movieFrameColour(frame))) << frame << " " << std::hex << colour;
        EXPECT_EQ(colour >> 24, 0xFFu);
        BinkNextFrame(bink);
        // 40 ms a frame: 39 ms on, the next is not yet due; at 40 it is.
        g_movieClockMs += 39;
        EXPECT_EQ(BinkWait(bink), frame + 1 < 10 ? 1 : 0);
        g_movieClockMs += 1;
    }
    EXPECT_EQ(bink->FrameNum, bink->Frames);

    // Decoding past the end starts the movie again (how a loop plays).
    ASSERT_EQ(BinkWait(bink), 0);
    ASSERT_EQ(BinkDoFrame(bink), 0);
    EXPECT_EQ(bink->FrameNum, 0u);
    EXPECT_TRUE(nearColour(centre(bink), tools::movieFrameColour(0)));
    BinkClose(bink);
}

TEST_F(BinkTest, APauseHoldsTheClockAndGotoStartsAgain) {
    HBINK bink = BinkOpen(write(tools::makeTestMovie(4, 10, 32, 32)).c_str(), 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    ASSERT_EQ(BinkWait(bink), 0);
    BinkDoFrame(bink);
    BinkNextFrame(bink);
    g_movieClockMs += 50;
    EXPECT_EQ(BinkPause(bink, 1), 1);
    g_movieClockMs += 500;
    EXPECT_EQ(BinkWait(bink), 1);  // paused
    EXPECT_EQ(BinkPause(bink, 0), 0);
    EXPECT_EQ(BinkWait(bink), 1);  // 50 of 100 ms went by before the pause
    g_movieClockMs += 50;
    EXPECT_EQ(BinkWait(bink), 0);
    BinkDoFrame(bink);
    EXPECT_TRUE(nearColour(centre(bink), tools::movieFrameColour(1)));

    BinkGoto(bink, 0, 0);
    EXPECT_EQ(bink->FrameNum, 0u);
    ASSERT_EQ(BinkWait(bink), 0);
    BinkDoFrame(bink);
    EXPECT_TRUE(nearColour(centre(bink), tools::movieFrameColour(0)));
    BinkClose(bink);
}

TEST_F(BinkTest, CopiesAreCutToTheBufferAndPlacedAtTheOffset) {
    HBINK bink = BinkOpen(write(tools::makeTestMovie(1, 25, 32, 16)).c_str(), 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    BinkDoFrame(bink);
    // A 20 x 10 buffer, copied to (4, 2): 16 columns and 8 rows land; the rest stays 0.
    std::vector<uint32_t> small(20 * 10, 0);
    EXPECT_EQ(BinkCopyToBuffer(bink, small.data(), 20 * 4, 10, 4, 2, BINKSURFACE32), 0);
    EXPECT_EQ(small[2 * 20 + 3], 0u);
    EXPECT_EQ(small[1 * 20 + 4], 0u);
    EXPECT_TRUE(nearColour(small[2 * 20 + 4], tools::movieFrameColour(0)));
    EXPECT_TRUE(nearColour(small[9 * 20 + 19], tools::movieFrameColour(0)));
    BinkClose(bink);
}

TEST_F(BinkTest, TheSoundTrackPlaysThroughTheGivenDeviceAtTheGivenVolume) {
    openDevice(22050, 2);
    BinkSetSoundSystem(BinkOpenDirectSound, reinterpret_cast<uintptr_t>(ds_));
    HBINK bink = BinkOpen(write(tools::makeTestMovie(5, 25, 32, 32)).c_str(), 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    IDirectSoundBuffer* sound = BINKSIM_soundBuffer(bink);
    ASSERT_NE(sound, nullptr);
    DSBCAPS caps{};
    caps.dwSize = sizeof(caps);
    sound->GetCaps(&caps);
    // Five frames of 882 stereo 16-bit samples.
    EXPECT_EQ(caps.dwBufferBytes, 5u * 882u * 4u);
    DWORD status = 0;
    sound->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    BinkDoFrame(bink);
    sound->GetStatus(&status);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
    BinkPause(bink, 1);
    sound->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    BinkPause(bink, 0);

    BinkSetVolume(bink, 0, 16384);
    LONG volume = 0;
    sound->GetVolume(&volume);
    EXPECT_EQ(volume, -602);
    EXPECT_EQ(BINKSIM_directSoundVolume(32768), 0);
    EXPECT_EQ(BINKSIM_directSoundVolume(0), DSBVOLUME_MIN);
    EXPECT_EQ(BINKSIM_directSoundVolume(65536), 0);
    BinkClose(bink);

    // Without the sound flag the movie is silent.
    bink = BinkOpen(write(tools::makeTestMovie(2, 25, 32, 32), "quiet.BIK").c_str(), BINKNOSOUND);
    ASSERT_NE(bink, nullptr);
    EXPECT_EQ(BINKSIM_soundBuffer(bink), nullptr);
    BinkClose(bink);
}

// FFmpeg is loaded by the first open; a library that is missing, or lacks a function the
// decoder calls, fails every open with the library's name, and nothing crashes.
TEST_F(BinkTest, FfmpegThatCannotBeLoadedRefusesOpensNamingTheLibrary) {
    const std::string path = write(tools::makeTestMovie(2, 25, 32, 32));
    struct Case {
        const char* library;
        const char* soname;
        const char* reason;
    };
    const Case cases[] = {
        {"libavcodec", "libvantrel-absent.so.1", "\"libvantrel-absent.so.1\" cannot be loaded"},
        {"libswscale", "libc.so.6", "\"libc.so.6\" has no sws_getCachedContext"},
    };
    for (const Case& c : cases) {
        BINKSIM_setFfmpegLibrary(c.library, c.soname);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(BinkOpen(path.c_str(), 0), nullptr) << c.library;
            const std::string error = BinkGetError();
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_NE(error.find("intro.BIK"), std::string::npos) << error;
        }
        BINKSIM_setFfmpegLibrary(c.library, nullptr);
    }
    // The installed libraries play again.
    HBINK bink = BinkOpen(path.c_str(), 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(BinkDoFrame(bink), 0);
    EXPECT_EQ(bink->Frames, 2u);
    BinkClose(bink);
}

TEST_F(BinkTest, MissingAndBrokenFilesAreRefusedWithAReason) {
    EXPECT_EQ(BinkOpen((folder / "none.BIK").string().c_str(), 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()).find("none.BIK"), std::string::npos);
    EXPECT_EQ(BinkOpen(nullptr, 0), nullptr);

    std::ofstream((folder / "junk.BIK").string(), std::ios::binary) << std::string(300, 'x');
    EXPECT_EQ(BinkOpen((folder / "junk.BIK").string().c_str(), 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()).find("junk.BIK"), std::string::npos);

    // A good movie cut short still opens; only its whole pictures count.
    const std::string path = write(tools::makeTestMovie(6, 25, 32, 32), "cut.BIK");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    HBINK cut = BinkOpen(path.c_str(), 0);
    if (cut != nullptr) {
        EXPECT_LT(cut->Frames, 6u);
        for (uint32_t i = 0; i < cut->Frames; ++i) {
            BinkDoFrame(cut);
            BinkNextFrame(cut);
        }
        EXPECT_EQ(cut->FrameNum, cut->Frames);
        BinkClose(cut);
    }

    // Every call on no handle does nothing.
    EXPECT_EQ(BinkWait(nullptr), 1);
    EXPECT_EQ(BinkDoFrame(nullptr), 1);
    BinkNextFrame(nullptr);
    BinkGoto(nullptr, 0, 0);
    BinkSetVolume(nullptr, 0, 100);
    BinkClose(nullptr);
}

// Two threads failing opens at once: each reads a whole message, its own or the other's (the
// last error is whichever thread set it), never one torn between the two.
TEST(BinkThreads, OpensFailingOnTwoThreadsAtOnceEachReadAWholeMessage) {
    test_support::TempFolder folder;
    const std::string paths[2] = {(folder / "first-missing.BIK").string(),
                                  (folder / "second-missing-with-a-longer-name.BIK").string()};
    std::atomic<int> ready{0};
    std::string messages[2][2];
    std::vector<std::string> odd[2];
    auto failOpens = [&](int own) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(BinkOpen(paths[own].c_str(), 0), nullptr);
            const std::string message = BinkGetError();
            const bool names[2] = {message.find(paths[0]) != std::string::npos,
                                   message.find(paths[1]) != std::string::npos};
            if (names[0] == names[1]) {
                odd[own].push_back(message);
            } else {
                messages[own][names[0] ? 0 : 1] = message;
            }
        }
    };
    std::thread other(failOpens, 1);
    failOpens(0);
    other.join();
    for (int own = 0; own < 2; ++own) {
        EXPECT_TRUE(odd[own].empty()) << odd[own].front();
        EXPECT_FALSE(messages[own][own].empty()) << "thread " << own << " never read a message of its own";
    }
    // Both threads saw the same message for one path: the whole text, not a mix.
    for (int path = 0; path < 2; ++path) {
        if (!messages[0][path].empty() && !messages[1][path].empty()) {
            EXPECT_EQ(messages[0][path], messages[1][path]);
        }
    }
}

TEST(MovieWriterTest, RefusesMoviesItCannotWrite) {
    std::string error;
    EXPECT_FALSE(tools::writeMovie("/tmp/x.BIK", tools::makeTestMovie(0, 25, 32, 32), &error));
    EXPECT_FALSE(tools::writeMovie("/tmp/x.BIK", tools::makeTestMovie(2, 25, 33, 32), &error));
    EXPECT_FALSE(tools::writeMovie("/nonexistent-folder/x.BIK", tools::makeTestMovie(2, 25, 32, 32), &error));
    EXPECT_NE(error.find("nonexistent-folder"), std::string::npos) << error;
}

}  // namespace
