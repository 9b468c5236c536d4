/*
 * Drives the library's start-up and shutdown and checks what they leave behind. The fixture
 * installs an observer that appends each reported step name to one shared log, and an application
 * hook that counts its calls and answers 7, so a test can compare a whole run with a literal list.
 * Library state is process-wide, so set-up first closes a library left running, and tear-down
 * shuts down, clears the overrides and takes the hooks out. The video-mode tests plug in their own
 * renderer callback and watch how much of its answer reaches the mode record.
 */
#include "base/system/startup.h"

#include "base/files/environment.h"
#include "base/input/window.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/debug.h"
#include "base/system/event.h"
#include "base/system/library_test_support.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/thread.h"
#include "base/system/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The observer is a plain function with no context argument, so the log has to be reachable from
// anywhere. It outlives a test, which is why set-up clears it.
std::vector<std::string>& steps() {
    static std::vector<std::string> log;
    return log;
}

// Copies the text, so the pointer need only be valid during the call. The shutdown test also calls
// this from its own handler, to place an entry among the library's steps.
void recordStep(const char* step) {
    steps().push_back(step);
}

int g_appInitCalls;

int countingAppInit() {
    ++g_appInitCalls;
    // Differs from the 0 that a repeated SYS_init returns, so a test can tell the hook's answer
    // from a start-up that did nothing.
    return 7;
}

class SysInitTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes before the observer is installed, so the steps of closing an earlier test's
        // library stay out of this test's log.
        closeLibraryIfStarted();
        SYS_clearSettings();
        steps().clear();
        g_appInitCalls = 0;
        SYS_setStepObserver(recordStep);
        SYS_setAppHooks(countingAppInit, nullptr);
    }
    void TearDown() override {
        SYS_setStepObserver(nullptr);
        // The shutdown tests have already closed the library by now; the others leave it running.
        if (SYS_isInitialised()) SYS_sendShutdown();
        // Overrides handed over before a start-up outlive it; shutdown is what clears them.
        SYS_clearSettings();
        // The hooks outlive a shutdown, as the restart test relies on, so they have to be removed
        // by hand.
        SYS_setAppHooks(nullptr, nullptr);
    }
};

}  // namespace

TEST_F(SysInitTest, StartsEveryModuleOnceInOrderAndEndsWithTheApplication) {
    ASSERT_EQ(SYS_isInitialised(), 0);
    EXPECT_EQ(SYS_init(), 7);
    // Comparing the whole list makes a missing, repeated or moved step fail. APP_init is last, so
    // the application's hook runs with the other modules already up.
    EXPECT_EQ(steps(), (std::vector<std::string>{"SYS_initAppInfo", "FILE_reset", "INPUT_reset", "ENV_reset",
                                                 "LOCK_initList", "MSG_init", "SYSMSG_init", "FILE_init", "TIMER_init",
                                                 "EVENT_initList", "THREAD_initMain", "MEM_init",
                                                 "THREAD_resetDirectories", "INPUT_init", "ENV_open", "APP_init"}));
    EXPECT_EQ(g_appInitCalls, 1);

    // A second call changes nothing and calls no module again.
    steps().clear();
    // 800 differs from the 640 that a fresh start-up leaves, so setting the mode up a second time
    // would show in the width.
    const SYS_VIDEOMODE_VALUES changed{{0, 0}, 800, 600, 16, 0};
    SYS_setVideoMode(&changed);
    EXPECT_EQ(SYS_init(), 0);
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(g_appInitCalls, 1);
    EXPECT_EQ(SYS_getVideoMode().width, 800);
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

TEST_F(SysInitTest, LeavesTheRecordsStarted) {
    SYS_init();
    const SYS_SETTINGS* settings = SYS_getSettings();
    EXPECT_EQ(settings->flags, SYS_RECORD_CLEARED | SYS_RECORD_STARTED);
    // 0x58 is 88 and 0x100000 bytes are one MiB, so this is 88 MiB. The heap budget below must
    // report the same size and flags.
    EXPECT_EQ(settings->mainHeapSize, size_t{0x5800000});
    EXPECT_EQ(settings->mainHeapFlags, 0x400000u);
    EXPECT_EQ(SYS_getHeapBudgetSize(), size_t{0x5800000});
    EXPECT_EQ(SYS_getHeapBudgetFlags(), 0x400000u);
    EXPECT_EQ(settings->reservedWord, 0u);

    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    EXPECT_EQ(mode->flags, SYS_RECORD_CLEARED | SYS_RECORD_STARTED);
    EXPECT_EQ(mode->modeFlags, 4u);
    EXPECT_EQ(mode->requestedWidth, 640);
    EXPECT_EQ(mode->requestedHeight, 480);
    EXPECT_EQ(mode->requestedFormat, 32);
    EXPECT_EQ(mode->currentWidth, 640);
    EXPECT_EQ(mode->currentHeight, 480);
    EXPECT_EQ(mode->currentFormat, 32);
    EXPECT_EQ(mode->value, 0.0f);

    EXPECT_EQ(SYS_getRenderer()->flags, SYS_RENDERER_CLEARED | SYS_RENDERER_STARTED);
    // Only the low two bits are compared; other debug flags may be set without failing the test.
    EXPECT_EQ(DEBUG_getRecord()->flags & 3u, 3u);
    EXPECT_EQ(DEBUG_getOutput(), 1);
    EXPECT_EQ(SYS_getAppInfo()->active, 1u);
    EXPECT_EQ(SYS_getQuit(), 0u);
    EXPECT_NE(TIMER_getEventId(), 0u);
    EXPECT_EQ(MEM_isInitialised(), 1);
    ASSERT_NE(THREAD_getRecord(), nullptr);
    // Compares addresses: the memory layer must use the pools inside the thread's record, not a
    // copy of them.
    EXPECT_EQ(MEM_getThreadPools(), &THREAD_getRecord()->pools);
}

TEST_F(SysInitTest, RegistersTheSystemMessagesWithTheirIds) {
    SYS_init();
    struct Expected {
        const char* name;
        uint32_t id;
        uint32_t types;
    };
    // Ids are fixed values and do not follow the order of the rows: SYSMSG_ASSERT is 3 but
    // SYSMSG_SHUTDOWN is 2.
    const Expected expected[] = {
        {"SYSMSG_FRAMESYNC", 0, MSG_TYPES()},
        {"SYSMSG_ASSERT", 3, MSG_TYPES(MSG_ARG_WORD)},
        {"SYSMSG_SHUTDOWN", 2, MSG_TYPES(MSG_ARG_WORD)},
        {"SYSMSG_VIDEO_INIT", 4, MSG_TYPES(MSG_ARG_WORD)},
        {"SYSMSG_VIDEO_RESIZE", 5, MSG_TYPES(MSG_ARG_WORD)},
        {"SYSMSG_VIDEO_HWNDCHANGED", 6, MSG_TYPES()},
        {"SYSMSG_WIN_ACTIVATE", 8, MSG_TYPES(MSG_ARG_WORD)},
    };
    MSG_MESSAGE* root = MSG_findEntry("SYSMSG");
    ASSERT_NE(root, nullptr);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        MSG_MESSAGE* message = MSG_findEntry(e.name);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->id, e.id);
        EXPECT_EQ(message->types, e.types);
        EXPECT_EQ(message->parent, root);
        // The mask limits the check to the low byte, so higher flag bits may differ between
        // messages.
        EXPECT_EQ(message->flags & 0xFFu, SYSMSG_FLAGS);
    }
    // The system messages survive the application's clean-up of its messages.
    MSG_unregisterAll();
    EXPECT_NE(MSG_findEntry("SYSMSG_SHUTDOWN"), nullptr);
}

namespace {

// The fixture does not reset this counter; a test that reads it sets it to 0 first.
int g_rendererCalls;

// Like the engine's video-mode callback: windowed modes become full screen.
int fullScreenRenderer(void* record) {
    ++g_rendererCalls;
    auto* values = static_cast<SYS_VIDEOMODE_VALUES*>(record);
    values->modeFlags |= SYS_VIDEO_FULL_SCREEN;
    return 1;
}

// Writes a width of 1 and then answers 0, so that a caller which kept the refused values would be
// caught by the width.
int refusingRenderer(void* record) {
    ++g_rendererCalls;
    static_cast<SYS_VIDEOMODE_VALUES*>(record)->width = 1;
    return 0;
}

}  // namespace

TEST_F(SysInitTest, WindowSizeMessagesApplyAVideoModeThroughTheRenderer) {
    SYS_init();
    g_rendererCalls = 0;
    SYS_RENDERER_CALLBACK slots[SYS_RENDERER_SLOTS] = {};
    slots[SYS_RENDERER_VIDEO_MODE] = fullScreenRenderer;
    SYS_setRenderer("test", slots);

    const SYS_VIDEO_RESIZE resize{{0, 0}, 800, 600};
    MSG_send("SYSMSG_VIDEO_RESIZE", &resize);
    EXPECT_EQ(g_rendererCalls, 1);
    // Points at the live record, so the later checks see each new mode without fetching it again.
    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    EXPECT_EQ(mode->requestedWidth, 800);
    EXPECT_EQ(mode->currentHeight, 600);
    EXPECT_EQ(mode->currentFormat, 32);
    EXPECT_EQ(mode->modeFlags, 4u | SYS_VIDEO_FULL_SCREEN);  // stored again after the renderer's change

    MSG_send("SYSMSG_VIDEO_HWNDCHANGED");
    EXPECT_EQ(mode->modeFlags, 4u | SYS_VIDEO_FULL_SCREEN | SYS_VIDEO_REAPPLIED);
    EXPECT_EQ(mode->requestedWidth, 800);

    // A renderer answering 0 keeps the mode as given, whatever it wrote.
    slots[SYS_RENDERER_VIDEO_MODE] = refusingRenderer;
    // Handing the table over again makes the changed slot count whether or not the library keeps
    // its own copy.
    SYS_setRenderer("test", slots);
    const SYS_VIDEO_RESIZE smaller{{0, 0}, 320, 200};
    MSG_send("SYSMSG_VIDEO_RESIZE", &smaller);
    EXPECT_EQ(mode->requestedWidth, 320);

    // Video init and activation leave the mode alone; a frame-sync id sets the quit word.
    MSG_send("SYSMSG_VIDEO_INIT", &resize);
    // The message carried 800 by 600, so a handler that applied it would show 800 here.
    EXPECT_EQ(mode->requestedWidth, 320);
    MSG_MESSAGE* frameSync = MSG_findEntry("SYSMSG_FRAMESYNC");
    // Calls the handler directly with the frame-sync entry, whose id is 0 and not the shutdown's
    // 2. The quit word was 0 after start-up.
    EXPECT_EQ(SYS_close(frameSync, MSG_ARGS{}, nullptr), 0u);
    EXPECT_EQ(SYS_getQuit(), 1u);
}

TEST_F(SysInitTest, TheWindowsVideoModeHelpers) {
    SYS_init();
    SYS_VIDEOMODE_VALUES start{{7, 9}, 800, 600, 16, 4};
    SYS_setVideoMode(&start);
    // The cast allows writing fields that SYS_VIDEOMODE_VALUES does not carry, and giving the
    // current format (32) a value apart from the requested one (16), so a change to either is
    // visible.
    SYS_VIDEOMODE* record = const_cast<SYS_VIDEOMODE*>(SYS_getVideoModeRecord());
    record->value = 2.5f;
    record->secondFormat = 24;
    record->currentFormat = 32;
    // A size alone: both sizes, the lead words cleared, everything else as it was.
    WINDOW_setVideoModeSize(1024, 70000);
    EXPECT_EQ(record->lead[0], 0u);
    EXPECT_EQ(record->lead[1], 0u);
    EXPECT_EQ(record->requestedWidth, 1024);
    EXPECT_EQ(record->currentWidth, 1024);
    // 70000 does not fit in 16 bits: 70000 - 65536 leaves 4464.
    EXPECT_EQ(record->requestedHeight, static_cast<int16_t>(70000)) << "16-bit, as every size";
    EXPECT_EQ(record->currentHeight, static_cast<int16_t>(70000));
    EXPECT_EQ(record->value, 2.5f);
    EXPECT_EQ(record->requestedFormat, 16);
    EXPECT_EQ(record->currentFormat, 32);
    EXPECT_EQ(record->secondFormat, 24);
    EXPECT_EQ(record->modeFlags, 4u);

    // The query keeps the renderer's answer only when it gives one.
    g_rendererCalls = 0;
    EXPECT_EQ(WINDOW_queryVideoMode(), 0) << "no renderer";
    EXPECT_EQ(record->modeFlags, 4u);
    SYS_RENDERER_CALLBACK slots[SYS_RENDERER_SLOTS] = {};
    slots[SYS_RENDERER_VIDEO_MODE] = refusingRenderer;
    SYS_setRenderer("test", slots);
    EXPECT_EQ(WINDOW_queryVideoMode(), 0);
    EXPECT_EQ(record->requestedWidth, 1024) << "a refusal's writing is not kept";
    slots[SYS_RENDERER_VIDEO_MODE] = fullScreenRenderer;
    SYS_setRenderer("test", slots);
    EXPECT_EQ(WINDOW_queryVideoMode(), 1);
    // One call for the refusal and one for the accepted answer; the first query had no callback to
    // run.
    EXPECT_EQ(g_rendererCalls, 2);
    EXPECT_EQ(record->modeFlags, 4u | SYS_VIDEO_FULL_SCREEN);

    // Unlike the size-only helper, this replaces the lead words, format and flags too, so the
    // full-screen bit set above is gone afterwards.
    WINDOW_setVideoModeValues(1, 2, 320, 240, 8, 0);
    const SYS_VIDEOMODE_VALUES back = SYS_getVideoMode();
    EXPECT_EQ(back.lead[0], 1u);
    EXPECT_EQ(back.lead[1], 2u);
    EXPECT_EQ(back.width, 320);
    EXPECT_EQ(back.height, 240);
    EXPECT_EQ(back.format, 8);
    EXPECT_EQ(back.modeFlags, 0u);
}

TEST_F(SysInitTest, VideoModeSizesAreKeptAsSixteenBitValues) {
    // Width and height are chosen to overflow: 0x11280 keeps its low 16 bits, 0x1280 (4736), and
    // 0xFFFF reads back as -1 because the stored size is signed. The mode flags keep all 32 bits,
    // including the top one.
    const SYS_VIDEOMODE_VALUES wide{{11, 22}, 0x11280, 0xFFFF, 24, 0x8000000Cu};
    SYS_setVideoMode(&wide);
    const SYS_VIDEOMODE_VALUES back = SYS_getVideoMode();
    EXPECT_EQ(back.lead[0], 11u);
    EXPECT_EQ(back.lead[1], 22u);
    EXPECT_EQ(back.width, 0x1280);
    EXPECT_EQ(back.height, -1);
    EXPECT_EQ(back.format, 24);
    EXPECT_EQ(back.modeFlags, 0x8000000Cu);
    EXPECT_EQ(SYS_getVideoModeFlags(), 0x8000000Cu);
}

TEST_F(SysInitTest, SettingsSettersKeepTheirCompanionFields) {
    // A new extra area size asks for a new area: the old address is forgotten.
    int area;
    SYS_setExtraAddress(&area);
    // The order matters: setting the size clears the address, so a caller who wants both must set
    // the address last.
    SYS_setExtraSize(4096);
    EXPECT_EQ(SYS_getExtraAddress(), nullptr);

    // Setting an override raises its flag, so the environment and the region take it.
    EXPECT_EQ(SYS_getEnvSizes().set, 0u);
    SYS_setEnvSizes(80, 256, 48);
    EXPECT_EQ(SYS_getEnvSizes().set, 1u);
    // Still 0 after the environment sizes were set, so the two overrides have separate flags.
    EXPECT_EQ(SYS_getRegionOverride().set, 0u);
    const uintptr_t words[SYS_REGION_WORDS] = {1, 2, 3, 4, 5, 15, 7, 8, 9};
    SYS_setRegionOverride(words);
    EXPECT_EQ(SYS_getRegionOverride().set, 1u);
}

TEST_F(SysInitTest, ShutdownClosesTheLibraryAfterEveryOtherHandler) {
    SYS_init();
    // Left open on purpose, so that EVENT_closeAll has something to close and the count of 0 below
    // means something.
    EVENT_RECORD* event = EVENT_create();
    ASSERT_NE(event, nullptr);

    struct Seen {
        bool messagesOpen = false;
    };
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static Seen seen;
    MSG_addHandler(
        "SYSMSG_SHUTDOWN",
        [](MSG_MESSAGE*, const MSG_ARGS&, void*) -> uint32_t {
            recordStep("application handler");
            // MSG_close comes later in the sequence, so an application's handler can still use the
            // message system.
            seen.messagesOpen = MSG_isInitialised() != 0;
            return 0;
        },
        0);
    steps().clear();
    SYS_sendShutdown();
    EXPECT_TRUE(seen.messagesOpen);
    // The handler was added after start-up yet must log first. MEM_close follows the modules
    // listed before it, and LOCK_deleteAll ends the run, once the rest have closed.
    EXPECT_EQ(steps(), (std::vector<std::string>{"application handler", "ENV_close", "INPUT_close", "ENV_clearRegion",
                                                 "FILE_clear", "EVENT_closeAll", "TIMER_stop", "MSG_close",
                                                 "DEBUG_close", "MEM_close", "LOCK_deleteAll"}));
    EXPECT_EQ(MSG_isInitialised(), 0);
    EXPECT_EQ(EVENT_countOpen(), 0u);
    EXPECT_EQ(TIMER_getEventId(), 0u);
    EXPECT_EQ(LOCK_countTaken(), 0u);
    EXPECT_EQ(SYS_getSettings()->flags, 0u);
    EXPECT_EQ(SYS_getVideoModeRecord()->flags, 0u);
    EXPECT_EQ(SYS_getRenderer()->flags, 0u);
    EXPECT_EQ(DEBUG_getRecord()->flags, 0u);

    // A second shutdown finds no message system and closes nothing again.
    steps().clear();
    SYS_sendShutdown();
    EXPECT_TRUE(steps().empty());
}

// A shutdown leaves the library as before its start-up: the next start-up runs every step again,
// with one record for the main thread in a registry of its own, and a shutdown after the message
// system was closed under the library still closes the rest.
TEST_F(SysInitTest, AfterAShutdownTheLibraryStartsAgain) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        steps().clear();
        // The hook set once by the fixture must answer in each round, so a shutdown may not drop
        // it.
        EXPECT_EQ(SYS_init(), 7);
        EXPECT_EQ(steps().front(), "SYS_initAppInfo");
        EXPECT_EQ(steps().back(), "APP_init");
        EXPECT_EQ(THREAD_countRecords(), 1u);
        ASSERT_NE(THREAD_getRecord(), nullptr);
        EXPECT_EQ(MEM_getThreadPools(), &THREAD_getRecord()->pools);
        // The registry's own lock is a live one: a worker starts and stops through it.
        THREAD_RECORD* worker = THREAD_start([](void*) -> DWORD { return 0; });
        ASSERT_NE(worker, nullptr);
        while (THREAD_isFinished(worker) == 0) SYS_yield();
        // A finished worker stays registered until it is reaped; without this call the count below
        // could still be 2.
        THREAD_reapFinished();
        EXPECT_EQ(THREAD_countRecords(), 1u);
        // Only the middle round closes the messages early. The library still counts as started, so
        // the shutdown must do its work without a message to send, unlike a second shutdown, which
        // closes nothing. Round 2 then shows that a start-up works after it.
        if (round == 1) MSG_close();
        SYS_sendShutdown();
        EXPECT_EQ(SYS_isInitialised(), 0);
        EXPECT_EQ(THREAD_countRecords(), 0u);
    }
    EXPECT_EQ(g_appInitCalls, 3);
}

TEST_F(SysInitTest, MediaClosesOnceMovieFirst) {
    static std::vector<std::string> closed;
    // The static list keeps its entries if the test is run again in the same process.
    closed.clear();
    SYS_setMediaCloseHooks(
        []() -> int {
            closed.push_back("movie");
            return 1;
        },
        [] { closed.push_back("archives"); });
    SYS_closeMedia();
    SYS_closeMedia();
    EXPECT_EQ(closed, (std::vector<std::string>{"movie", "archives"}));
}

// An application may hand over its region and environment sizes before start-up
// (they outlive start-up's reset) or from its init hook (the region then
// applies at once).
TEST_F(SysInitTest, RegionAndEnvironmentOverridesTakeEffect) {
    // The override carries this title as an address in a word, so the text must outlive the test
    // body; static storage ensures that.
    static const char title[] = "Override";
    // The words at indexes 2 to 4 differ, so the territory of 4 read below can be matched to index
    // 3.
    const uintptr_t before[SYS_REGION_WORDS] = {reinterpret_cast<uintptr_t>(title), 0, 3, 4, 5, 1, 0, 0, 0};
    SYS_setRegionOverride(before);
    SYS_setEnvSizes(8, 16, 16);
    SYS_init();
    EXPECT_STREQ(ENV_getTitle(), "Override");
    EXPECT_EQ(ENV_getTerritory(), 4u);
    // The terminator counts towards the value size of 16: 15 characters and the terminator just
    // fit, while 16 characters would need 17.
    EXPECT_EQ(ENV_setValue("SHORT", "fifteen chars.."), ENV_DONE);
    EXPECT_EQ(ENV_setValue("LONG", "sixteen chars..."), ENV_VALUE_TOO_LONG);

    const uintptr_t after[SYS_REGION_WORDS] = {reinterpret_cast<uintptr_t>(title), 0, 2, 6, 6, 0, 0, 0, 0};
    SYS_setRegionOverride(after);
    // No second SYS_init runs between the override and this check, so the new region must have
    // been applied by the setter's call itself.
    EXPECT_EQ(ENV_getTerritory(), 6u);
    EXPECT_EQ(ENV_getLanguage(), 6u);
}
