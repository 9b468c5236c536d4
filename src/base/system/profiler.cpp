/*
 * Measures how long marked stretches of code take in each frame and reports them as overlay bars,
 * per-counter CSV rows and a common summary file. Counters belong to the caller and are chained
 * into one list; PROFILE_begin and PROFILE_end add microseconds to them between PROFILE_beginFrame
 * and PROFILE_endFrame. The end of the frame fixes the frame's length first, then evaluates, draws
 * and writes the enabled counters against it. Nothing here takes a lock, so the list and the
 * counters need one thread at a time.
 */
#include "base/system/profiler.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/system/debug.h"
#include "base/system/timer.h"
#include "base/text/string_format.h"
#include "platform/windows.h"

// Output files are written straight through the platform file layer: the profiler
// runs beside the game's own file use and must not disturb its records.
struct PROFILE_FILE {
    HANDLE handle;
};

namespace {

constexpr uint32_t kDefaultFlags = PROFILE_ENABLED | PROFILE_DRAWN | PROFILE_TOTAL_AVERAGE_BAR;
constexpr uint32_t kDefaultCounterFlags =
    PROFILE_ENABLED | PROFILE_FRAME_SHARE_BAR | PROFILE_FRAME_TIME_BAR | PROFILE_TOTAL_AVERAGE_BAR;
constexpr int32_t kAutomatic = -1;
constexpr uint32_t kDefaultWidth = 320;
constexpr uint32_t kDefaultBarHeight = 3;
constexpr int32_t kTextLineHeight = 16;

constexpr uint32_t kBarBackground = 0xff000000u;
constexpr uint32_t kFrameShareColour = 0xc0ffffffu;
constexpr uint32_t kFrameTimeColour = 0x80007f00u;
constexpr uint32_t kTotalAverageColour = 0x807f0000u;

// Times are in microseconds; frameTime is the length of the last finished frame and stays 0 until
// the first PROFILE_endFrame.
struct ProfilerState {
    PROFILE_COUNTER* first = nullptr;
    uint64_t frameTime = 0;
    uint64_t frameStart = 0;
    int32_t overlayRow = PROFILE_OVERLAY_FIRST_ROW;
    PROFILE_FILE* summary = nullptr;
};

ProfilerState g_profiler;

PROFILE_FILE* createFile(const char* fileName) {
    DeleteFileA(fileName);
    HANDLE handle = CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DEBUG_printf("PROFILE > Cannot create %s\n", fileName);
        return nullptr;
    }
    return new PROFILE_FILE{handle};
}

void writeText(PROFILE_FILE* file, const char* text) {
    DWORD written = 0;
    WriteFile(file->handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// Takes the pointer by reference and nulls it, so closing the same file again does nothing.
void closeFile(PROFILE_FILE*& file) {
    if (file == nullptr) return;
    CloseHandle(file->handle);
    delete file;
    file = nullptr;
}

// Cuts to whole milliseconds: 1/120 s is 8.33 ms and is kept as 8. Anything below 1 ms, negative
// values included, becomes 0, which leaves the bars measured against it empty.
uint32_t thresholdMilliseconds(float seconds) {
    float ms = seconds * 1000.0f;
    return ms > 0.0f ? static_cast<uint32_t>(ms) : 0u;
}

// A bar's length: width x part / whole, never longer than the bar.
int32_t barLength(uint32_t width, uint64_t part, uint64_t whole) {
    if (whole == 0) return 0;
    // Multiplying first keeps the fraction: 4000 us against a threshold of 8000 us on a bar 320
    // wide gives 160, where dividing first would give 0.
    uint64_t length = static_cast<uint64_t>(width) * part / whole;
    return static_cast<int32_t>(length > width ? width : length);
}

uint64_t averagePerCall(uint64_t time, uint32_t calls) {
    return calls ? time / calls : 0;
}

// Draws one counter from row y down and returns the height it used.
int32_t drawCounter(const PROFILE_COUNTER* c, int32_t x, int32_t y) {
    const int32_t top = y;
    const int32_t step = static_cast<int32_t>(c->barHeight) + 1;
    const int32_t barHeight = static_cast<int32_t>(c->barHeight);
    const uint64_t thresholdUs = static_cast<uint64_t>(c->threshold) * 1000u;
    if (c->flags & PROFILE_TEXT_LINE) {
        DEBUG_printAt(x, y, "%s: count=%u (total=%u)", c->label ? c->label : "PROFILE", c->frameCount, c->totalCalls);
        y += kTextLineHeight;
    }
    if (c->flags & PROFILE_FRAME_SHARE_BAR) {
        DEBUG_drawAt(x, y, static_cast<int32_t>(c->width), barHeight, kBarBackground);
        DEBUG_drawAt(x, y, barLength(c->width, c->frameTime, g_profiler.frameTime), barHeight, kFrameShareColour);
        y += step;
    }
    if (c->flags & PROFILE_FRAME_TIME_BAR) {
        DEBUG_drawAt(x, y, barLength(c->width, c->frameTime, thresholdUs), barHeight, kFrameTimeColour);
        y += step;
    }
    if (c->flags & PROFILE_AVERAGE_BAR) {
        DEBUG_drawAt(x, y, barLength(c->width, averagePerCall(c->frameTime, c->frameCount), thresholdUs), barHeight,
                     kFrameTimeColour);
        y += step;
    }
    if (c->flags & PROFILE_TOTAL_AVERAGE_BAR) {
        DEBUG_drawAt(x, y, barLength(c->width, averagePerCall(c->totalTime, c->totalCalls), thresholdUs), barHeight,
                     kTotalAverageColour);
        y += step;
    }
    return y - top;
}

void drawOnOverlay(const PROFILE_COUNTER* c) {
    if (c->x == kAutomatic && c->y == kAutomatic) {
        // Automatic counters stack upwards from the bottom row, each drawn top-down
        // in the space it needs, so the overlay grows without leaving the screen.
        int32_t height = drawCounter(c, 0, g_profiler.overlayRow);
        g_profiler.overlayRow -= height;
        return;
    }
    drawCounter(c, c->x, c->y);
}

void writeSummaryEntry(const PROFILE_COUNTER* c) {
    char entry[320];
    STRING_snprintf(entry, sizeof entry, "%u%%-%s,", c->framePercent, c->label ? c->label : "UNKNOWN");
    writeText(g_profiler.summary, entry);
}

}  // namespace

void PROFILE_addCounter(PROFILE_COUNTER* counter, int32_t x, int32_t y, uint32_t width, uint32_t barHeight,
                        float thresholdSeconds) {
    // The counter must not be in the list already: clearing next would cut off the counters behind
    // it, and the append below would then link it to itself. An open CSV file would be forgotten
    // as well, so PROFILE_remove comes first.
    std::memset(counter, 0, sizeof *counter);
    counter->flags = kDefaultFlags;
    counter->x = x;
    counter->y = y;
    counter->width = width;
    counter->barHeight = barHeight;
    counter->threshold = thresholdMilliseconds(thresholdSeconds);
    PROFILE_COUNTER** link = &g_profiler.first;
    while (*link) link = &(*link)->next;
    *link = counter;
}

void PROFILE_addDefaultCounter(PROFILE_COUNTER* counter) {
    PROFILE_addCounter(counter, kAutomatic, kAutomatic, kDefaultWidth, kDefaultBarHeight, 1.0f / 120.0f);
    counter->flags = kDefaultCounterFlags;
}

void PROFILE_addLabelledCounter(PROFILE_COUNTER* counter, const char* label, uint32_t flags, float thresholdSeconds) {
    PROFILE_addCounter(counter, kAutomatic, kAutomatic, kDefaultWidth, kDefaultBarHeight, thresholdSeconds);
    counter->label = label;
    counter->flags = flags;
}

void PROFILE_setThreshold(PROFILE_COUNTER* counter, float seconds) {
    counter->threshold = thresholdMilliseconds(seconds);
}

void PROFILE_begin(PROFILE_COUNTER* counter) {
    if (!(counter->flags & PROFILE_ENABLED)) return;
    // Only the outermost begin reads the clock, so recursion counts once: begin, begin, end, end
    // is one call whose span runs from the first begin to the last end. PROFILE_ENABLED has to
    // stay unchanged in between, as both functions leave depth alone while it is off.
    if (++counter->depth == 1) counter->start = TIMER_getMicroseconds();
}

void PROFILE_end(PROFILE_COUNTER* counter) {
    // An end without a begin is ignored, which keeps the unsigned depth from wrapping.
    if (!(counter->flags & PROFILE_ENABLED) || counter->depth == 0) return;
    if (--counter->depth != 0) return;
    const uint64_t span = TIMER_getMicroseconds() - counter->start;
    counter->frameTime += span;
    counter->totalTime += span;
    counter->frameCount += 1;
    counter->totalCalls += 1;
}

void PROFILE_beginFrame() {
    for (PROFILE_COUNTER* c = g_profiler.first; c; c = c->next) {
        if (!(c->flags & PROFILE_ENABLED)) continue;
        // A span still open here is added whole to the frame in which it ends, since start and
        // depth are not touched.
        c->frameTime = 0;
        c->frameCount = 0;
    }
    g_profiler.frameStart = TIMER_getMicroseconds();
}

void PROFILE_evaluate(PROFILE_COUNTER* c) {
    if (g_profiler.frameTime != 0) {
        // 2500 us in a frame of 10000 us gives 25. A frame time of 0 keeps the earlier percentage.
        c->framePercent = static_cast<uint8_t>(c->frameTime * 100u / g_profiler.frameTime);
    }
    if (c->frameCount > c->peakCount) c->peakCount = c->frameCount;
    if (c->frameTime > c->peakTime) {
        c->peakTime = c->frameTime;
        // This share belongs to the longest frame time, so it need not be the highest share seen.
        c->peakPercent = c->framePercent;
    }
    // Frames without a finished call write no row, which also keeps the average below from
    // dividing by zero.
    if (c->frameCount == 0 || c->csvFile == nullptr) return;
    char line[256];
    // Average, sum and peak go out in seconds: 2500 us over 2 calls are 1250 us, written as
    // 0.001250. The average is cut to whole microseconds first.
    STRING_snprintf(line, sizeof line, "%f,%f,%u,%u,%f,%u,%u\n",
                    static_cast<double>(c->frameTime / c->frameCount) * 1e-6, static_cast<double>(c->frameTime) * 1e-6,
                    c->frameCount, c->framePercent, static_cast<double>(c->peakTime) * 1e-6, c->peakCount,
                    c->peakPercent);
    writeText(c->csvFile, line);
}

void PROFILE_endFrame() {
    // Taken before the loop, because the percentages and share bars divide by it, and drawing and
    // writing would otherwise be counted.
    g_profiler.frameTime = TIMER_getMicroseconds() - g_profiler.frameStart;
    g_profiler.overlayRow = PROFILE_OVERLAY_FIRST_ROW;
    for (PROFILE_COUNTER* c = g_profiler.first; c; c = c->next) {
        if (!(c->flags & PROFILE_ENABLED)) continue;
        PROFILE_evaluate(c);
        if (c->flags & PROFILE_DRAWN) drawOnOverlay(c);
        if (g_profiler.summary) writeSummaryEntry(c);
    }
    if (g_profiler.summary) writeText(g_profiler.summary, "\n");
}

int PROFILE_openCsv(PROFILE_COUNTER* counter, const char* fileName) {
    closeFile(counter->csvFile);
    counter->csvFile = createFile(fileName);
    if (counter->csvFile == nullptr) return 0;
    writeText(counter->csvFile, PROFILE_CSV_HEADER);
    return 1;
}

void PROFILE_remove(PROFILE_COUNTER* counter) {
    for (PROFILE_COUNTER** link = &g_profiler.first; *link; link = &(*link)->next) {
        if (*link == counter) {
            *link = counter->next;
            counter->next = nullptr;
            break;
        }
    }
    closeFile(counter->csvFile);
}

int PROFILE_openSummary(const char* fileName) {
    closeFile(g_profiler.summary);
    g_profiler.summary = createFile(fileName);
    return g_profiler.summary != nullptr;
}

void PROFILE_closeSummary() {
    closeFile(g_profiler.summary);
}

uint64_t PROFILE_getFrameTime() {
    return g_profiler.frameTime;
}

void PROFILE_reset() {
    while (g_profiler.first) PROFILE_remove(g_profiler.first);
    // The summary has to be closed before the state is overwritten, or its handle would be lost
    // with the pointer.
    PROFILE_closeSummary();
    g_profiler = ProfilerState{};
}
