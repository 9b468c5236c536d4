// Where the mix goes: the SDL2 audio output, the real-time memory clock, the
// capture's limit and its WAV file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dsound_test_support.h"

namespace {

// Waits (up to a generous bound) until the live device has mixed something.
bool waitForMixing() {
    for (int i = 0; i < 500; ++i) {
        if (DSOUND_getMixedFrames() > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DsoundOutput, SdlOutputOpensPullsTheMixAndCloses) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_TRUE(waitForMixing());
    EXPECT_EQ(DSOUND_advance(100), 0u);  // SDL's thread drives this clock, not the test
    EXPECT_EQ(ds->Release(), 0u);

    // Closed for good: a new device opens again.
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(ds->Release(), 0u);
}

// SDL's output keeps what it played only when a recording was asked for, and then writes it
// like the memory outputs do when the device goes.
TEST(DsoundOutput, SdlOutputRecordsWhatItPlaysOnlyWhenAsked) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    DSOUND_clearCapture();
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_TRUE(waitForMixing());
    ds->Release();
    EXPECT_TRUE(DSOUND_getCapture().empty());

    const std::string path = ::testing::TempDir() + "dsound_sdl_capture.wav";
    std::remove(path.c_str());
    DSOUND_setCaptureFile(path.c_str());
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_TRUE(waitForMixing());
    ds->Release();
    DSOUND_setCaptureFile(nullptr);
    const size_t captured = DSOUND_getCapture().size();
    EXPECT_GT(captured, 0u);
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 44 + captured * 2);
    std::remove(path.c_str());
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
}

// A one-shot of a tenth of a second on the live device, playing.
IDirectSoundBuffer* playShortSound(IDirectSound8* ds) {
    const WAVEFORMATEX format = dstest::pcmFormat(44100, 2, 16);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = format.nAvgBytesPerSec / 10;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&format);
    IDirectSoundBuffer* buffer = nullptr;
    if (ds->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) return nullptr;
    buffer->Play(0, 0, 0);
    return buffer;
}

bool waitUntilStopped(IDirectSoundBuffer* buffer) {
    for (int i = 0; i < 500; ++i) {
        DWORD status = 0;
        buffer->GetStatus(&status);
        if ((status & DSBSTATUS_PLAYING) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whatever SDL's device search does, the device is there at once: without a driver the wall
// clock plays on for good (a sound still ends), and the failed search holds nothing.
TEST(DsoundOutput, SdlOutputWithoutADriverPlaysOnByTheClock) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    IDirectSoundBuffer* sound = playShortSound(ds);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(waitUntilStopped(sound)) << "the one-shot never ended";
    sound->Release();
    EXPECT_EQ(ds->Release(), 0u);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_TRUE(waitForMixing());
    ds->Release();
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
}

std::atomic<bool> g_searchEnded{false};
std::atomic<bool> g_searchReleased{false};

// A search that takes its time: DirectSoundCreate8 returns before it ends, sounds play and end
// meanwhile by the clock, and SDL's device takes over once found.
TEST(DsoundOutput, ASlowDeviceSearchHoldsUpNeitherTheDeviceNorItsSounds) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    g_searchReleased = false;
    g_searchEnded = false;
    DSOUND_setDeviceSearchHook([] {
        for (int i = 0; i < 2000 && !g_searchReleased; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g_searchEnded = true;
    });
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    IDirectSoundBuffer* sound = playShortSound(ds);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(waitUntilStopped(sound));
    EXPECT_FALSE(g_searchEnded) << "the device came only after its search";
    g_searchReleased = true;
    // Found, the device mixes on.
    const uint64_t mixed = DSOUND_getMixedFrames();
    bool more = false;
    for (int i = 0; i < 500 && !more; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        more = g_searchEnded && DSOUND_getMixedFrames() > mixed + 44100 / 10;
    }
    EXPECT_TRUE(more);
    sound->Release();
    EXPECT_EQ(ds->Release(), 0u);
    DSOUND_setDeviceSearchHook(nullptr);
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
}

std::atomic<bool> g_stuckSearchReleased{false};

bool waitUntilNoSearchRuns() {
    for (int i = 0; i < 1000 && DSOUND_getRunningDeviceSearches() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return DSOUND_getRunningDeviceSearches() == 0;
}

// A search that never answers (a hung sound server): releasing the device goes without it after a
// short wait, a device made meanwhile plays by the clock and asks SDL nothing, and once the search
// returns it closes what it found on its own, so a later device searches and plays again.
TEST(DsoundOutput, ASearchThatNeverAnswersHoldsUpNeitherTheReleaseNorTheNextDevice) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    ASSERT_TRUE(waitUntilNoSearchRuns());
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    g_stuckSearchReleased = false;
    DSOUND_setDeviceSearchHook([] {
        // Bounded only so that a broken release cannot hang the whole test program.
        for (int i = 0; i < 3000 && !g_stuckSearchReleased; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(DSOUND_getRunningDeviceSearches(), 1u);
    EXPECT_EQ(ds->Release(), 0u);
    EXPECT_FALSE(g_stuckSearchReleased) << "the release waited for the search";
    EXPECT_EQ(DSOUND_getRunningDeviceSearches(), 1u) << "the search was ended under its thread";

    // The next device while the first search still waits inside SDL: the clock plays its sound.
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(DSOUND_getRunningDeviceSearches(), 1u) << "a second search was started beside the stuck one";
    IDirectSoundBuffer* sound = playShortSound(ds);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(waitUntilStopped(sound));
    sound->Release();
    EXPECT_EQ(ds->Release(), 0u);

    // The search comes back, finds SDL's device and closes it itself.
    g_stuckSearchReleased = true;
    EXPECT_TRUE(waitUntilNoSearchRuns());
    DSOUND_setDeviceSearchHook(nullptr);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(DSOUND_getRunningDeviceSearches(), 1u);
    EXPECT_TRUE(waitForMixing());
    EXPECT_EQ(ds->Release(), 0u);
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
}

TEST(DsoundOutput, RealtimeClockMixesIntoTheCapture) {
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY_REALTIME);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_TRUE(waitForMixing());
    EXPECT_EQ(DSOUND_advanceFrames(10), 0u);  // the wall clock drives it
    ds->Release();
    EXPECT_FALSE(DSOUND_getCapture().empty());
}

class DsoundCapture : public dstest::DsoundDeviceTest {};

TEST_F(DsoundCapture, LimitKeepsTheFirstFramesAndTheFileHoldsThem) {
    const std::string path = ::testing::TempDir() + "dsound_capture.wav";
    std::remove(path.c_str());
    DSOUND_setCaptureFile(path.c_str());
    DSOUND_setCaptureLimit(6);
    openDevice(11025, 2);
    IDirectSoundBuffer* b = constantBuffer(11025, 100, -300, DSBCAPS_CTRLPAN);
    ASSERT_EQ(b->SetPan(DSBPAN_RIGHT), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(DSOUND_advanceFrames(10), 10u);
    EXPECT_EQ(DSOUND_getCapture(), (std::vector<int16_t>{0, -300, 0, -300, 0, -300, 0, -300, 0, -300, 0, -300}));
    b->Release();
    buffers_.clear();
    ds_->Release();
    ds_ = nullptr;

    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 44u + 24u);
    auto u32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 24u);
    EXPECT_EQ(u32(24), 11025u);  // rate
    EXPECT_EQ(file[22], 2);      // channels
    EXPECT_EQ(u32(40), 24u);     // data size
    EXPECT_EQ(file[46], 0xD4);   // -300 little-endian
    EXPECT_EQ(file[47], 0xFE);
    std::remove(path.c_str());
}

}  // namespace
