// Opening and closing the library, "xSoundThread", servicing without the thread,
// and the small queries: reverb presets, voice usage, the sample query.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/memory_pool.h"
#include "base/sound/services.h"
#include "base/sound/sound_test_support.h"
#include "base/system/app_info.h"

using soundtest::kRate;
using soundtest::SoundTest;

namespace {

// Tests that need a normal library call the fixture's open(). Those that check opening itself make
// the setup calls directly, because output, enabled state and threading have to be set before
// SOUND_open.
class SoundLibrary : public SoundTest {};

TEST_F(SoundLibrary, DisabledLibraryAnswersAtOnce) {
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
    SOUND_setEnabled(0);
    SOUND_open(soundtest::kPoolSize);
    EXPECT_FALSE(SOUND_isOpen());
    const float at[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(SOUND_play(at, nullptr, 0, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_play2D(nullptr, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_isPlaying(0), 0);
    EXPECT_EQ(SOUND_getGroup(0), -1);
    EXPECT_EQ(SOUND_startVoice(0), E_FAIL);
    // With no voices to work on, stopping, servicing and closing only have to return.
    SOUND_stop(SOUND_ALL_HANDLES, 1);
    SOUND_serviceVoices();
    SOUND_close();
}

TEST_F(SoundLibrary, MissingDeviceLeavesTheLibraryOff) {
    // The one device is already taken, so the library cannot have it.
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
    IDirectSound8* other = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DS_OK);
    SOUND_setEnabled(1);
    SOUND_setThreadless(1);
    SOUND_open(soundtest::kPoolSize);
    EXPECT_FALSE(SOUND_isOpen());
    // A failed open also clears the enabled state, so SOUND_setEnabled(1) is needed again before
    // another try.
    EXPECT_FALSE(SOUND_isEnabled());
    EXPECT_EQ(SOUND_play2D(nullptr, 0), SOUND_NO_HANDLE);
    // Gives the device back; while it is held, a later open would fail just as this one did.
    other->Release();
}

TEST_F(SoundLibrary, OpenSetsUpVoicesListenerAndReverb) {
    open();
    EXPECT_EQ(SOUND_getReverbPreset(), 0);
    char usage[128];
    SOUND_formatVoiceUsage(usage, sizeof usage);
    EXPECT_EQ(std::string(usage), "CU:" + std::string(SOUND_VOICES, '.'));
    // Six bytes hold "CU:", two voice characters and the terminator, so the line is cut short but
    // still ended.
    char shortLine[6];
    SOUND_formatVoiceUsage(shortLine, sizeof shortLine);
    EXPECT_STREQ(shortLine, "CU:..");
    SOUND_open(1);  // already open: nothing changes
    EXPECT_TRUE(SOUND_isOpen());
    SOUND_close();
    EXPECT_FALSE(SOUND_isOpen());
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
    SOUND_close();  // twice is harmless
    // Opens again afresh.
    open();
    EXPECT_TRUE(SOUND_isOpen());
}

// The device cooperates with the application window, and the records of open bank files come
// from the library's own pool like the rest of its memory.
TEST_F(SoundLibrary, DeviceGetsTheAppWindowAndFileRecordsComeFromTheSoundPool) {
    // Only the address matters: it serves as a distinct, non-null handle to compare with later.
    static char windowStandIn;
    const HWND window = reinterpret_cast<HWND>(&windowStandIn);
    const HWND before = SYS_getWindow();
    SYS_setWindow(window);
    open();
    // The old window is restored before the check, so the expected value can only have been picked
    // up during open().
    SYS_setWindow(before);
    EXPECT_EQ(DSOUND_getCooperativeWindow(), window);

    std::FILE* host = std::fopen(hostPath("record.bin").c_str(), "wb");
    ASSERT_NE(host, nullptr);
    std::fputs("bytes", host);
    std::fclose(host);
    SOUND_FILE* file = SOUNDSVC_openFile(path("record.bin").c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(SOUNDSVC_fileSize(file), 5u);
    EXPECT_STREQ(MEM_getPoolNameByAddress(file), "sound_pool");
    SOUNDSVC_closeFile(file);
}

TEST_F(SoundLibrary, ThreadServicesTheVoicesUntilClosed) {
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
    SOUND_setEnabled(1);
    SOUND_setThreadless(0);
    SOUND_open(soundtest::kPoolSize);
    ASSERT_TRUE(SOUND_isOpen());
    bool serviced = false;
    // Waits up to 500 times 10 ms, about five seconds, and stops early once two passes are seen.
    // Two passes rather than one show that the thread keeps looping.
    for (int i = 0; i < 500 && !serviced; ++i) {
        serviced = SOUND_getServicePasses() >= 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(serviced);
    SOUND_close();  // returns once the thread has stopped
    EXPECT_FALSE(SOUND_isOpen());
}

// Kept outside the test because the hook is a plain function without arguments. It is reset before
// use so that the total matches the pass count.
int hookCalls = 0;
void countHook() {
    ++hookCalls;
}

TEST_F(SoundLibrary, TimedServiceCatchesUpInSixteenMillisecondSteps) {
    open();
    hookCalls = 0;
    SOUND_setServiceHook(countHook);
    SOUND_serviceTimedAt(1000);  // first call: one pass, the next due at 1016
    EXPECT_EQ(SOUND_getServicePasses(), 1u);
    SOUND_serviceTimedAt(1010);
    EXPECT_EQ(SOUND_getServicePasses(), 1u);
    SOUND_serviceTimedAt(1050);  // 1016, 1032, 1048
    EXPECT_EQ(SOUND_getServicePasses(), 4u);
    SOUND_serviceTimedAt(1900);  // 836 ms behind: catches up pass by pass, 1064 to 1896
    EXPECT_EQ(SOUND_getServicePasses(), 4u + 53u);
    // The next pass was due at 1912, which is 7088 ms back. Catching up would take 444 passes;
    // instead one runs, bringing the total from 57 to 58.
    SOUND_serviceTimedAt(9000);  // more than a second behind: restarts from now
    EXPECT_EQ(SOUND_getServicePasses(), 58u);
    EXPECT_EQ(hookCalls, 58);
    // One millisecond short of 9016, the next due time after the restart, so nothing runs.
    SOUND_serviceTimedAt(9015);
    EXPECT_EQ(SOUND_getServicePasses(), 58u);
}

TEST_F(SoundLibrary, ReverbPresetsAreFoundByNameWithoutCase) {
    open();
    struct Case {
        const char* name;
        int index;
    };
    // Unknown and empty names give -1, as does a null name below.
    const Case cases[] = {{"NoReverb", 0}, {"generic", 1}, {"STONECORRIDOR", 14}, {"Underwater", 23},
                          {"Sewer", -1},   {"", -1},       {"ParkingLot", 21}};
    for (const Case& c : cases) EXPECT_EQ(SOUND_findReverbPreset(c.name), c.index) << c.name;
    EXPECT_EQ(SOUND_findReverbPreset(nullptr), -1);
    SOUND_setReverbByName("cave");
    EXPECT_EQ(SOUND_getReverbPreset(), 9);
    // Preset 23 is valid but 24 is not. Neither this call nor the unknown name after it may change
    // the current preset, so the check for 9 covers both.
    SOUND_setReverbPreset(24);
    SOUND_setReverbByName("Nowhere");
    EXPECT_EQ(SOUND_getReverbPreset(), 9);
    SOUND_setReverbPreset(3);
    EXPECT_EQ(SOUND_getReverbPreset(), 3);
}

TEST_F(SoundLibrary, SampleQueryNeedsTheStartedWordAndAValidIndex) {
    open();
    SOUND_BANK* bank = SOUND_loadBankInMemory(
        writeBank("Q", {{"A", tools::makeConstant(kRate, 1, 10, 1), soundtest::unattenuated(4), {}}}).c_str());
    ASSERT_NE(bank, nullptr);
    // The bank and index are valid here, so the -1 comes only from the started state not being
    // set.
    EXPECT_EQ(SOUND_querySample(bank, 0), -1);
    SOUND_setStarted(1);
    // The answer is the 4 passed to unattenuated() when the bank was written, not the sound's
    // index.
    EXPECT_EQ(SOUND_querySample(bank, 0), 4);
    EXPECT_EQ(SOUND_querySample(bank, 1), -1);
    EXPECT_EQ(SOUND_querySample(bank, -1), -1);
    EXPECT_EQ(SOUND_querySample(nullptr, 0), -1);

    // A value set before the option flag is on reads back as 0. The same call has to be made again
    // after the flag is set.
    SOUND_setOptionValue(5);
    EXPECT_EQ(SOUND_getOptionValue(), 0);
    SOUND_setOptionFlag(1);
    SOUND_setOptionValue(5);
    EXPECT_EQ(SOUND_getOptionValue(), 5);
}

}  // namespace
