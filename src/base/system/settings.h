// The system settings record (heap budget, small-block lists of the main heap,
// the extra area, the environment-size and region overrides an application
// hands over) and the video mode record.
#pragma once

#include "base/memory/memory_pool.h"
#include "platform/window/window_limits.h"

#include <cstddef>
#include <cstdint>

// Flags of both records: bit 0 cleared and usable, bit 1 started.
constexpr uint32_t SYS_RECORD_CLEARED = 1;
constexpr uint32_t SYS_RECORD_STARTED = 2;

// The main heap size of a cleared record; start-up raises it to the budget.
constexpr size_t SYS_CLEARED_HEAP_SIZE = 0x1000000;

// Video mode flags.
constexpr uint32_t SYS_VIDEO_ABORT_BOX = 8;   // the fatal abort may show its message box
constexpr uint32_t SYS_VIDEO_REAPPLIED = 16;  // a mode re-applied after a window change
constexpr uint32_t SYS_VIDEO_FULL_SCREEN = 0x80000000u;
constexpr uint32_t SYS_VIDEO_DEFAULT_FLAGS = 4;
constexpr int32_t SYS_VIDEO_DEFAULT_WIDTH = 640;
constexpr int32_t SYS_VIDEO_DEFAULT_HEIGHT = 480;
constexpr int32_t SYS_VIDEO_DEFAULT_FORMAT = 32;
// The largest picture the game draws: the largest window the settings may ask for, and the
// bound of a window's back buffer however large the window is made.
constexpr int32_t SYS_VIDEO_MAX_WIDTH = PLATFORM_MAX_WINDOW_WIDTH;
constexpr int32_t SYS_VIDEO_MAX_HEIGHT = PLATFORM_MAX_WINDOW_HEIGHT;

struct SYS_VIDEOMODE {
    uint32_t flags;
    uintptr_t lead[2];   // handed on unchanged; 0 for modes from the window's resize
    uint32_t modeFlags;  // SYS_VIDEO_*
    float value;         // handed on unchanged; 0.0 by default
    int16_t requestedWidth;
    int16_t requestedHeight;
    int32_t requestedFormat;  // bits per pixel
    int16_t currentWidth;
    int16_t currentHeight;
    int32_t currentFormat;
    int32_t secondFormat;
};

// The six words a mode is set from and read back as.
struct SYS_VIDEOMODE_VALUES {
    uintptr_t lead[2];
    int32_t width;
    int32_t height;
    int32_t format;
    uint32_t modeFlags;
};

// The argument of "SYSMSG_VIDEO_RESIZE": {0, 0, client width, client height}.
struct SYS_VIDEO_RESIZE {
    uintptr_t lead[2];
    int32_t width;
    int32_t height;
};

// Entry count and two sizes handed to the environment instead of its defaults.
struct SYS_ENV_SIZES {
    uint32_t set;  // raised by the setter
    uint32_t entries;
    uint32_t valueSize;
    uint32_t nameSize;
};

constexpr int SYS_REGION_WORDS = 9;

// Title, a second word, region, territory, language and television codes (15
// keeps the current one), two further words and a last word.
struct SYS_REGION_OVERRIDE {
    uint32_t set;  // raised by the setter
    uintptr_t words[SYS_REGION_WORDS];
};

struct SYS_SETTINGS {
    uint32_t flags;
    uint32_t reservedWord;  // kept for the application; start-up sets it 0, the library never reads it
    size_t mainHeapSize;
    uint32_t mainHeapFlags;
    MEM_SMALL_LIST* smallLists;
    uint32_t smallListCount;
    size_t extraSize;
    void* extraAddress;
    uint32_t reservedWord2;
    SYS_ENV_SIZES envSizes;
    SYS_REGION_OVERRIDE region;
    SYS_VIDEOMODE videoMode;
};

// --- Settings -------------------------------------------------------------------

const SYS_SETTINGS* SYS_getSettings();
// Zero-fills the record (the video mode inside it too).
void SYS_clearSettings();
// Zero-fills it, sets flags bit 0 and the cleared heap size.
void SYS_resetSettings();
void SYS_setSettingsFlags(uint32_t flags);
uint32_t SYS_getSettingsFlags();

void SYS_setMainHeapSize(size_t bytes);
size_t SYS_getMainHeapSize();
void SYS_setMainHeapFlags(uint32_t flags);
uint32_t SYS_getMainHeapFlags();
void SYS_setSmallLists(MEM_SMALL_LIST* lists, uint32_t count);
MEM_SMALL_LIST* SYS_getSmallLists();
uint32_t SYS_getSmallListCount();
// Also clears the extra area address.
void SYS_setExtraSize(size_t bytes);
size_t SYS_getExtraSize();
void SYS_setExtraAddress(void* address);
void* SYS_getExtraAddress();
void SYS_setReservedWord(uint32_t value);
uint32_t SYS_getReservedWord();

// The detail level, 0 to 2 (2 the highest, and the start value): the one copy every reader
// takes it from (the texture loader, the ragdoll slots at each level load). It lives beside
// the record, so that start-up's and shutdown's zero-fills leave it as it was set.
void SYS_setDetailLevel(int32_t level);
int32_t SYS_getDetailLevel();

// The heap budget the memory display reads (the same two numbers).
size_t SYS_getHeapBudgetSize();
uint32_t SYS_getHeapBudgetFlags();
void SYS_setHeapBudget(size_t bytes, uint32_t flags);

void SYS_setEnvSizes(uint32_t entries, uint32_t valueSize, uint32_t nameSize);
SYS_ENV_SIZES SYS_getEnvSizes();
// Region words for start-up; after start-up has applied them (settings flag
// bit 1), they apply at once. Both overrides survive start-up's reset.
void SYS_setRegionOverride(const uintptr_t words[SYS_REGION_WORDS]);
SYS_REGION_OVERRIDE SYS_getRegionOverride();

// The heap settings of the memory layer that the record describes.
MEM_HEAP_SETTINGS SYS_getHeapSettings();

// --- Video mode -------------------------------------------------------------------

// Width, height and format become both the requested and the current mode
// (width and height as 16-bit values); the lead words and mode flags are kept
// as given; the float becomes 0.
void SYS_setVideoMode(const SYS_VIDEOMODE_VALUES* values);
// The six words back (width and height sign-extended).
SYS_VIDEOMODE_VALUES SYS_getVideoMode();
const SYS_VIDEOMODE* SYS_getVideoModeRecord();
// Stores the mode, then lets a registered renderer's video-mode callback see
// it; when the callback answers non-zero, stores the record again (the
// renderer may have changed it).
void SYS_applyVideoMode(SYS_VIDEOMODE_VALUES* values);
// A new size, requested and current (16-bit values); the lead words become 0; the mode flags,
// the float and both formats are kept.
void SYS_setVideoModeSize(int32_t width, int32_t height);
// The size of the picture drawn, as the current size alone (16-bit values): a window keeps the
// size it asked for while the picture is fitted inside it at the picture's own shape.
void SYS_setVideoModePicture(int32_t width, int32_t height);
// The start-up default: 640 x 480, 32 bits, mode flags 4, float 0.0, flags 1.
void SYS_resetVideoMode();
void SYS_clearVideoMode();
// Sets the record's flags bit 1 (start-up).
void SYS_markVideoModeStarted();
// The mode flags (SYS_VIDEO_*).
uint32_t SYS_getVideoModeFlags();
// The flags alone; the renderer switches the display to follow the full-screen bit.
void SYS_setVideoModeFlags(uint32_t flags);
