/*
 * Keeps the start-up configuration in one process-wide record: heap sizes and flags, small lists,
 * environment sizes, the region override and the video mode. Most setters only store a value for a
 * later reader. Two reach further: a region override set after start-up is applied at once, and
 * applying a video mode calls the renderer. The video mode lives inside the same record, so
 * clearing the settings clears it too, and its defaults must be set afterwards. Nothing here
 * locks.
 */
#include "base/system/settings.h"

#include "base/files/environment.h"
#include "base/system/renderer.h"

#include <cstring>

namespace {

SYS_SETTINGS g_settings;
// The budget as the memory display reads it.
size_t g_budgetSize;
// These copies and the detail level lie outside the settings record, so clearing or resetting the
// settings leaves them as they were.
uint32_t g_budgetFlags;
int32_t g_detailLevel = 2;

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

const SYS_SETTINGS* SYS_getSettings() {
    return &g_settings;
}

void SYS_clearSettings() {
    std::memset(&g_settings, 0, sizeof(g_settings));
}

void SYS_resetSettings() {
    SYS_clearSettings();
    // Plain assignment after the clear: the started bit is gone, so a region override set now is
    // only stored until that bit is set again.
    g_settings.flags = SYS_RECORD_CLEARED;
    g_settings.mainHeapSize = SYS_CLEARED_HEAP_SIZE;
}

void SYS_setDetailLevel(int32_t level) {
    g_detailLevel = level;
}

int32_t SYS_getDetailLevel() {
    return g_detailLevel;
}

void SYS_setSettingsFlags(uint32_t flags) {
    // Replaces the whole word; a caller adding one bit must read the flags first and pass the old
    // ones along.
    g_settings.flags = flags;
}

uint32_t SYS_getSettingsFlags() {
    return g_settings.flags;
}

void SYS_setMainHeapSize(size_t bytes) {
    g_settings.mainHeapSize = bytes;
}

size_t SYS_getMainHeapSize() {
    return g_settings.mainHeapSize;
}

void SYS_setMainHeapFlags(uint32_t flags) {
    g_settings.mainHeapFlags = flags;
}

uint32_t SYS_getMainHeapFlags() {
    return g_settings.mainHeapFlags;
}

void SYS_setSmallLists(MEM_SMALL_LIST* lists, uint32_t count) {
    g_settings.smallLists = lists;
    g_settings.smallListCount = count;
}

MEM_SMALL_LIST* SYS_getSmallLists() {
    return g_settings.smallLists;
}

uint32_t SYS_getSmallListCount() {
    return g_settings.smallListCount;
}

void SYS_setExtraSize(size_t bytes) {
    g_settings.extraSize = bytes;
    // An address belongs to the size it was set for, so a new size drops it. Set the size first,
    // then the address.
    g_settings.extraAddress = nullptr;
}

size_t SYS_getExtraSize() {
    return g_settings.extraSize;
}

void SYS_setExtraAddress(void* address) {
    g_settings.extraAddress = address;
}

void* SYS_getExtraAddress() {
    return g_settings.extraAddress;
}

void SYS_setReservedWord(uint32_t value) {
    g_settings.reservedWord = value;
}

uint32_t SYS_getReservedWord() {
    return g_settings.reservedWord;
}

size_t SYS_getHeapBudgetSize() {
    return g_budgetSize;
}

uint32_t SYS_getHeapBudgetFlags() {
    return g_budgetFlags;
}

void SYS_setHeapBudget(size_t bytes, uint32_t flags) {
    g_settings.mainHeapSize = bytes;
    g_settings.mainHeapFlags = flags;
    // Only this setter updates the budget copies; setting the main heap size or flags alone leaves
    // the budget getters on their old values.
    g_budgetSize = bytes;
    g_budgetFlags = flags;
}

void SYS_setEnvSizes(uint32_t entries, uint32_t valueSize, uint32_t nameSize) {
    g_settings.envSizes = SYS_ENV_SIZES{1, entries, valueSize, nameSize};
}

SYS_ENV_SIZES SYS_getEnvSizes() {
    return g_settings.envSizes;
}

void SYS_setRegionOverride(const uintptr_t words[SYS_REGION_WORDS]) {
    g_settings.region.set = 1;
    for (int i = 0; i < SYS_REGION_WORDS; ++i) {
        // Null words store zeros, yet the override still counts as set.
        g_settings.region.words[i] = words != nullptr ? words[i] : 0;
    }
    // Start-up applies the region once; one handed over after that step
    // (from the application's init hook) applies at once.
    if ((g_settings.flags & SYS_RECORD_STARTED) != 0) ENV_applyStoredRegion(g_settings.region.words);
}

SYS_REGION_OVERRIDE SYS_getRegionOverride() {
    return g_settings.region;
}

MEM_HEAP_SETTINGS SYS_getHeapSettings() {
    return MEM_HEAP_SETTINGS{g_settings.mainHeapSize, g_settings.mainHeapFlags, g_settings.smallLists,
                             g_settings.smallListCount, g_settings.extraSize};
}

// ---------------------------------------------------------------------------
// Video mode
// ---------------------------------------------------------------------------

void SYS_setVideoMode(const SYS_VIDEOMODE_VALUES* values) {
    if (values == nullptr) {
        return;
    }
    SYS_VIDEOMODE& mode = g_settings.videoMode;
    mode.lead[0] = values->lead[0];
    mode.lead[1] = values->lead[1];
    mode.modeFlags = values->modeFlags;
    // The record's own flags word is not written here, so its cleared and started bits survive a
    // mode change.
    mode.value = 0.0f;
    // Sizes are kept in 16 bits: 1920 fits, while anything above 32767 would not keep its value.
    mode.requestedWidth = static_cast<int16_t>(values->width);
    mode.requestedHeight = static_cast<int16_t>(values->height);
    mode.requestedFormat = values->format;
    mode.currentWidth = static_cast<int16_t>(values->width);
    mode.currentHeight = static_cast<int16_t>(values->height);
    mode.currentFormat = values->format;
}

SYS_VIDEOMODE_VALUES SYS_getVideoMode() {
    const SYS_VIDEOMODE& mode = g_settings.videoMode;
    // Answers the requested size and format, not the current ones, which may differ after
    // SYS_setVideoModePicture.
    return SYS_VIDEOMODE_VALUES{
        {mode.lead[0], mode.lead[1]}, mode.requestedWidth, mode.requestedHeight, mode.requestedFormat, mode.modeFlags};
}

const SYS_VIDEOMODE* SYS_getVideoModeRecord() {
    return &g_settings.videoMode;
}

void SYS_applyVideoMode(SYS_VIDEOMODE_VALUES* values) {
    // Stored before the call, so a renderer that reads the record sees the new mode.
    SYS_setVideoMode(values);
    if (SYS_callRenderer(SYS_RENDERER_VIDEO_MODE, values) != 0) {
        // The renderer gets the caller's record and may change it; a non-zero result stores the
        // values again as it left them.
        SYS_setVideoMode(values);
    }
}

void SYS_setVideoModeSize(int32_t width, int32_t height) {
    SYS_VIDEOMODE& mode = g_settings.videoMode;
    mode.lead[0] = 0;
    mode.lead[1] = 0;
    // Requested and current size change together, while format, mode flags and value stay.
    mode.requestedWidth = static_cast<int16_t>(width);
    mode.requestedHeight = static_cast<int16_t>(height);
    mode.currentWidth = static_cast<int16_t>(width);
    mode.currentHeight = static_cast<int16_t>(height);
}

void SYS_setVideoModePicture(int32_t width, int32_t height) {
    SYS_VIDEOMODE& mode = g_settings.videoMode;
    // Only the current size moves. After a request for 1280 x 720 and a picture of 640 x 480,
    // SYS_getVideoMode still answers 1280 x 720.
    mode.currentWidth = static_cast<int16_t>(width);
    mode.currentHeight = static_cast<int16_t>(height);
}

void SYS_resetVideoMode() {
    SYS_clearVideoMode();
    const SYS_VIDEOMODE_VALUES defaults{
        {0, 0}, SYS_VIDEO_DEFAULT_WIDTH, SYS_VIDEO_DEFAULT_HEIGHT, SYS_VIDEO_DEFAULT_FORMAT, SYS_VIDEO_DEFAULT_FLAGS};
    SYS_setVideoMode(&defaults);
    // Set last and by assignment, which also leaves the started bit off until
    // SYS_markVideoModeStarted adds it.
    g_settings.videoMode.flags = SYS_RECORD_CLEARED;
}

void SYS_clearVideoMode() {
    std::memset(&g_settings.videoMode, 0, sizeof(g_settings.videoMode));
}

void SYS_markVideoModeStarted() {
    g_settings.videoMode.flags |= SYS_RECORD_STARTED;
}

uint32_t SYS_getVideoModeFlags() {
    // These are the mode's own flags, separate from the record's cleared and started bits.
    return g_settings.videoMode.modeFlags;
}

void SYS_setVideoModeFlags(uint32_t flags) {
    g_settings.videoMode.modeFlags = flags;
}
