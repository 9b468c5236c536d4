// Start-up of the base library, the system messages, shutdown, and the
// application's entry points.

#include "base/system/startup.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/input/manager.h"
#include "base/input/window.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/debug.h"
#include "base/system/event.h"
#include "base/system/frame.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/thread.h"
#include "base/system/timer.h"
#include "platform/windows.h"

#include <atomic>

namespace {

std::atomic<bool> g_initialised{false};
std::atomic<bool> g_shutdownRequested{false};
std::atomic<SYS_STEP_OBSERVER> g_observer{nullptr};

SYS_APP_INIT g_appInit;
SYS_GAME_MAIN g_gameMain;
SYS_MOVIE_CLOSE g_movieClose;
SYS_ARCHIVES_CLOSE g_archivesClose;

void step(const char* name) {
    if (SYS_STEP_OBSERVER observer = g_observer.load()) {
        observer(name);
    }
}

int noAppInit() {
    return 0;
}

// The allocator hook of the memory registry: fresh committed read-write pages.
void* commitPages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

struct SystemMessage {
    const char* name;
    uint32_t types;
    uint32_t id;
};

constexpr SystemMessage kSystemMessages[] = {
    {"SYSMSG_FRAMESYNC", MSG_TYPES(), SYSMSG_ID_FRAMESYNC},
    {"SYSMSG_ASSERT", MSG_TYPES(MSG_ARG_WORD), SYSMSG_ID_ASSERT},
    {"SYSMSG_SHUTDOWN", MSG_TYPES(MSG_ARG_WORD), SYSMSG_ID_SHUTDOWN},
    {"SYSMSG_VIDEO_INIT", MSG_TYPES(MSG_ARG_WORD), SYSMSG_ID_VIDEO_INIT},
    {"SYSMSG_VIDEO_RESIZE", MSG_TYPES(MSG_ARG_WORD), SYSMSG_ID_VIDEO_RESIZE},
    {"SYSMSG_VIDEO_HWNDCHANGED", MSG_TYPES(), SYSMSG_ID_VIDEO_HWNDCHANGED},
    {"SYSMSG_WIN_ACTIVATE", MSG_TYPES(MSG_ARG_WORD), SYSMSG_ID_WIN_ACTIVATE},
};

// Closes the base library, in order (the shutdown message's work).
void closeLibrary() {
    step("ENV_close");
    ENV_close();
    step("INPUT_close");
    INPUT_close();
    SYS_clearRenderer();
    SYS_clearVideoMode();
    step("ENV_clearRegion");
    ENV_clearRegion();
    step("FILE_clear");
    FILE_clear();
    step("EVENT_closeAll");
    EVENT_closeAll();
    step("TIMER_stop");
    TIMER_stop();
    SYS_clearSettings();
    step("MSG_close");
    MSG_close();
    step("DEBUG_close");
    DEBUG_close();
    // The thread records still name pools of the heap that is about to be
    // forgotten; allocations after shutdown start from a fresh main heap.
    MEM_setThreadPoolsLocator(nullptr);
    THREAD_closeRegistry();
    step("MEM_close");
    MEM_close();
    step("LOCK_deleteAll");
    LOCK_deleteAll();
    // Closed: a later SYS_init starts the library afresh.
    g_initialised.store(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Application hooks
// ---------------------------------------------------------------------------

void SYS_setAppHooks(SYS_APP_INIT appInit, SYS_GAME_MAIN gameMain) {
    g_appInit = appInit;
    g_gameMain = gameMain;
}

SYS_APP_INIT SYS_getAppInit() {
    return g_appInit != nullptr ? g_appInit : noAppInit;
}

SYS_GAME_MAIN SYS_getGameMain() {
    return g_gameMain != nullptr ? g_gameMain : SYS_defaultGameMain;
}

void SYS_setMediaCloseHooks(SYS_MOVIE_CLOSE movieClose, SYS_ARCHIVES_CLOSE archivesClose) {
    g_movieClose = movieClose;
    g_archivesClose = archivesClose;
}

void SYS_closeMedia() {
    SYS_MOVIE_CLOSE movieClose = g_movieClose;
    SYS_ARCHIVES_CLOSE archivesClose = g_archivesClose;
    g_movieClose = nullptr;
    g_archivesClose = nullptr;
    if (movieClose != nullptr) {
        step("MOVIE_close");
        movieClose();
    }
    if (archivesClose != nullptr) {
        step("MFS_close");
        archivesClose();
    }
}

void SYS_defaultGameMain() {
    for (uint32_t frame = 0; frame < SYS_DEFAULT_FRAMES && SYS_getQuit() == 0; ++frame) {
        SYS_frameSync();
    }
    SYS_setQuit(1);
}

void SYS_setStepObserver(SYS_STEP_OBSERVER observer) {
    g_observer.store(observer);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

int SYS_init() {
    if (g_initialised.exchange(true)) {
        return 0;
    }
    SYS_resetClock();
    DEBUG_reset();
    // Overrides the application handed over before start-up outlive the reset.
    const SYS_REGION_OVERRIDE regionBefore = SYS_getRegionOverride();
    const SYS_ENV_SIZES envSizesBefore = SYS_getEnvSizes();
    SYS_resetSettings();
    if (regionBefore.set != 0) SYS_setRegionOverride(regionBefore.words);
    if (envSizesBefore.set != 0)
        SYS_setEnvSizes(envSizesBefore.entries, envSizesBefore.valueSize, envSizesBefore.nameSize);

    step("SYS_initAppInfo");
    SYS_initAppInfo(static_cast<uint32_t>(SYS_getUserLanguage()));

    // Module records. The memory registry and the message system clear
    // themselves when they start; a heap that exists already (static
    // initialisers allocate) is never cleared under its blocks.
    TIMER_clearAll();
    step("FILE_reset");
    FILE_reset();
    SYS_resetRenderer();
    SYS_resetVideoMode();
    DEBUG_setVideoModeFlagsSource(SYS_getVideoModeFlags);
    step("INPUT_reset");
    INPUT_reset();
    step("ENV_reset");
    ENV_reset();

    MEM_setAllocatorHook(commitPages);
    // No floating-point precision to set: float arithmetic on x86-64 (SSE) is
    // single precision already and has no precision control.

    SYS_setHeapBudget(MEM_MAIN_HEAP_SIZE, MEM_MAIN_HEAP_FLAGS);
    SYS_setReservedWord(0);
    const MEM_HEAP_SETTINGS heap = SYS_getHeapSettings();
    MEM_setHeapSettings(&heap);  // takes effect only while the main heap does not exist

    step("LOCK_initList");
    LOCK_initList();
    step("MSG_init");
    MSG_init();
    step("SYSMSG_init");
    SYSMSG_init();
    DEBUG_start();
    step("FILE_init");
    FILE_init();
    const SYS_REGION_OVERRIDE region = SYS_getRegionOverride();
    if (region.set != 0) {
        step("ENV_applyStoredRegion");
        ENV_applyStoredRegion(region.words);
    }
    SYS_setSettingsFlags(SYS_getSettingsFlags() | SYS_RECORD_STARTED);

    step("TIMER_init");
    TIMER_init();
    step("EVENT_initList");
    EVENT_initList();
    step("THREAD_initMain");
    THREAD_initMain();
    step("MEM_init");
    MEM_init();
    step("THREAD_resetDirectories");
    THREAD_resetDirectories();
    SYS_setRendererFlag1();
    SYS_markVideoModeStarted();

    step("INPUT_init");
    INPUT_init();
    const SYS_ENV_SIZES envSizes = SYS_getEnvSizes();
    if (envSizes.set != 0) {
        ENV_setSizes(envSizes.entries, envSizes.valueSize, envSizes.nameSize);
    }
    step("ENV_open");
    ENV_open();
    SYS_getAppInfo()->active = 1;

    step("APP_init");
    return SYS_getAppInit()();
}

int SYS_isInitialised() {
    return g_initialised.load() ? 1 : 0;
}

void SYSMSG_init() {
    MSG_register("SYSMSG", nullptr, MSG_TYPES(), SYSMSG_FLAGS);
    for (const SystemMessage& entry : kSystemMessages) {
        if (MSG_MESSAGE* message = MSG_register(entry.name, "SYSMSG", entry.types, SYSMSG_FLAGS)) {
            message->id = entry.id;
        }
    }
    MSG_addHandler("SYSMSG_SHUTDOWN", SYS_close, MSG_HANDLER_LAST);
    MSG_addHandler("SYSMSG_VIDEO_INIT", SYS_close, 0);
    MSG_addHandler("SYSMSG_VIDEO_RESIZE", SYS_close, 0);
    MSG_addHandler("SYSMSG_VIDEO_HWNDCHANGED", SYS_close, 0);
    SYS_startClock();
}

// ---------------------------------------------------------------------------
// System messages and shutdown
// ---------------------------------------------------------------------------

uint32_t SYS_close(MSG_MESSAGE* message, const MSG_ARGS& args, void*) {
    if (message == nullptr) {
        return 0;
    }
    switch (message->id) {
        case SYSMSG_ID_FRAMESYNC: SYS_setQuit(1); break;
        case SYSMSG_ID_SHUTDOWN:
            // Closing the message system from inside its own delivery would pull
            // the handler lists from under the passes still running; the close
            // waits until the send has returned (SYS_sendShutdown).
            g_shutdownRequested.store(true);
            break;
        case SYSMSG_ID_VIDEO_RESIZE:
            if (const auto* size = static_cast<const SYS_VIDEO_RESIZE*>(args.pointer(0))) {
                const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
                SYS_VIDEOMODE_VALUES values{
                    {size->lead[0], size->lead[1]}, size->width, size->height, mode->currentFormat, mode->modeFlags};
                SYS_applyVideoMode(&values);
            }
            break;
        case SYSMSG_ID_VIDEO_HWNDCHANGED: {
            const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
            SYS_VIDEOMODE_VALUES values{{0, 0},
                                        mode->requestedWidth,
                                        mode->requestedHeight,
                                        mode->requestedFormat,
                                        mode->modeFlags | SYS_VIDEO_REAPPLIED};
            SYS_applyVideoMode(&values);
            break;
        }
        default: break;
    }
    return 0;
}

void SYS_sendShutdown() {
    // With its message system closed under it, a started library still closes: there is no
    // handler left to hear the message, and nothing else would close the rest.
    if (MSG_isInitialised() == 0 && g_initialised.load()) {
        closeLibrary();
        return;
    }
    MSG_send("SYSMSG_SHUTDOWN");
    if (g_shutdownRequested.exchange(false)) {
        closeLibrary();
    }
}
