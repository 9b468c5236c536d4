// Profiler: named code spans timed in microseconds.
//
// The game names its counters at start-up (slots such as "MAIN" and "RENDER"),
// brackets its work with PROFILE_begin / PROFILE_end, clears the per-frame
// values with PROFILE_beginFrame before the frame and evaluates every counter
// with PROFILE_endFrame after it. Each counter keeps its frame, all-time and
// peak-frame figures, can draw itself on the debug overlay through the
// renderer's text and rectangle slots, and can write one CSV line per frame to
// its own file. Counters are records the caller owns; the profiler only links
// them into its list. Everything runs on the main thread.
#pragma once

#include <cstdint>

// An open output file of the profiler (a counter's CSV or the summary).
struct PROFILE_FILE;

// Counter flags.
constexpr uint32_t PROFILE_ENABLED = 0x01;
constexpr uint32_t PROFILE_DRAWN = 0x02;              // drawn on the debug overlay
constexpr uint32_t PROFILE_FRAME_SHARE_BAR = 0x04;    // share of the whole frame
constexpr uint32_t PROFILE_TEXT_LINE = 0x08;          // label and call counts
constexpr uint32_t PROFILE_FRAME_TIME_BAR = 0x10;     // frame time against the threshold
constexpr uint32_t PROFILE_AVERAGE_BAR = 0x20;        // this frame's average per call
constexpr uint32_t PROFILE_TOTAL_AVERAGE_BAR = 0x40;  // all-time average per call

// The first overlay row of automatically placed counters, set again at every frame end.
constexpr int32_t PROFILE_OVERLAY_FIRST_ROW = 440;

// The header line of a counter's CSV file.
inline constexpr const char PROFILE_CSV_HEADER[] =
    "Frame Average,Frame Total,Frame Count,Frame Percent,Peak Time,Peak Count,Peak Percent\n";

struct PROFILE_COUNTER {
    PROFILE_COUNTER* next;
    uint32_t spare;
    PROFILE_FILE* csvFile;
    uint32_t depth;       // nesting of begin marks
    uint64_t totalTime;   // microseconds since start
    uint32_t totalCalls;  // completed outermost spans since start
    uint32_t spare2;
    uint64_t peakTime;      // largest frame time seen
    uint32_t peakCount;     // most calls in one frame
    uint32_t peakPercent;   // frame percent of the peak frame
    uint64_t frameTime;     // microseconds in the current frame
    uint32_t frameCount;    // calls in the current frame
    uint32_t framePercent;  // frame time x 100 / whole frame time, kept as a byte
    uint64_t start;         // time of the outermost begin
    uint32_t flags;
    const char* label;  // shown and written; may be null
    int32_t x;          // overlay position; -1, -1 places counters automatically
    int32_t y;
    uint32_t width;      // bar width in pixels
    uint32_t barHeight;  // bar height in pixels
    uint32_t threshold;  // milliseconds of frame time that fill a bar
};

// Fills the record (enabled, drawn, all-time average bar; no label; all values
// zero) and appends it to the counter list. The threshold is in seconds.
void PROFILE_addCounter(PROFILE_COUNTER* counter, int32_t x, int32_t y, uint32_t width, uint32_t barHeight,
                        float thresholdSeconds);
// Automatic placement, width 320, bar height 3, threshold 1/120 s, flags: enabled,
// frame-share bar, frame-time bar, all-time average bar.
void PROFILE_addDefaultCounter(PROFILE_COUNTER* counter);
// Automatic placement, width 320, bar height 3, with the given label, flags and threshold.
void PROFILE_addLabelledCounter(PROFILE_COUNTER* counter, const char* label, uint32_t flags, float thresholdSeconds);

void PROFILE_setThreshold(PROFILE_COUNTER* counter, float seconds);

void PROFILE_begin(PROFILE_COUNTER* counter);
void PROFILE_end(PROFILE_COUNTER* counter);

void PROFILE_beginFrame();
void PROFILE_endFrame();
// Frame percent, peak values and the CSV line of one counter, after the frame.
void PROFILE_evaluate(PROFILE_COUNTER* counter);

// Starts a fresh CSV file for the counter (closing its previous one) and writes the
// header. Returns 1, or 0 when the file cannot be created (the counter then writes none).
int PROFILE_openCsv(PROFILE_COUNTER* counter, const char* fileName);
// Unlinks the counter from the list and closes its CSV file.
void PROFILE_remove(PROFILE_COUNTER* counter);

// The summary file: one line per frame with every enabled counter's frame percent.
int PROFILE_openSummary(const char* fileName);
void PROFILE_closeSummary();

// The whole-frame time of the last evaluated frame, in microseconds.
uint64_t PROFILE_getFrameTime();
// Forgets every counter (closing their files) and the summary; for shutdown and tests.
void PROFILE_reset();
