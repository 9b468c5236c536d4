/*
 * Checks the profiler's counters and its three outputs: a CSV per counter, a summary file and the
 * overlay. Time is a global number that the tests raise by hand and the timer reads through
 * fakeClock, so each span and share is exact. A test adds a counter, opens a frame, marks spans
 * with begin and end, and closes the frame, after which the counter holds its frame, peak and
 * total values. Files are written in the scratch folders of the base fixture and read back;
 * drawing is caught by two renderer callbacks.
 */
#include "base/system/profiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/system/debug.h"
#include "base/system/renderer.h"
#include "base/system/timer.h"
#include "base/text/csv_reader.h"
#include "platform/scratch_folders.h"

namespace {

// In microseconds. Reading it does not move it, so profiler calls take no time of their own.
uint64_t g_now = 0;
uint64_t fakeClock() {
    return g_now;
}

struct DrawnRect {
    int32_t x, y, width, height;
    uint32_t colour;
};
std::vector<DrawnRect> g_profilerRects;
std::vector<std::string> g_profilerTexts;

// Copies the fields during the call, so the checks do not rely on the record staying alive.
int recordRect(void* record) {
    auto* r = static_cast<SYS_DEBUG_RECT*>(record);
    g_profilerRects.push_back({r->x, r->y, r->width, r->height, r->colour});
    return 1;
}

int recordText(void* record) {
    g_profilerTexts.emplace_back(static_cast<SYS_DEBUG_TEXT*>(record)->text);
    return 1;
}

class Profiler : public ScratchFolders {
protected:
    // Overriding hides the base fixture's SetUp, and TearDown likewise, so both are called by
    // hand: first on the way in, last on the way out.
    void SetUp() override {
        ScratchFolders::SetUp();
        g_now = 1000000;
        g_profilerRects.clear();
        g_profilerTexts.clear();
        TIMER_setClockSource(fakeClock);
        PROFILE_reset();
    }
    void TearDown() override {
        // The counters are members of the fixture and are destroyed after TearDown, so the
        // profiler has to let go of them here.
        PROFILE_reset();
        TIMER_setClockSource(nullptr);
        ScratchFolders::TearDown();
    }

    // Counters live as long as the fixture: TearDown unlinks them from the profiler.
    PROFILE_COUNTER counters_[3] = {};

    // One frame of `frameUs` microseconds in which the counter runs `spans` spans of `spanUs`.
    static void frame(PROFILE_COUNTER* counter, uint64_t frameUs, int spans, uint64_t spanUs) {
        PROFILE_beginFrame();
        uint64_t used = 0;
        for (int i = 0; i < spans; ++i) {
            PROFILE_begin(counter);
            g_now += spanUs;
            PROFILE_end(counter);
            used += spanUs;
        }
        // Pads the frame to its full length: three spans of 100 in a frame of 1000 leave 700. The
        // spans must fit into frameUs, or the clock would end up behind the last mark.
        g_now += frameUs - used;
        PROFILE_endFrame();
    }
};

TEST_F(Profiler, NestedSpansCountOneCallWithTheOuterTime) {
    PROFILE_COUNTER& counter = counters_[0];
    PROFILE_addDefaultCounter(&counter);
    PROFILE_beginFrame();
    // Only the outermost pair counts: 100 + 50 + 25 = 175 us in one call. The 825 us after it
    // bring the frame to 1000.
    PROFILE_begin(&counter);
    g_now += 100;
    PROFILE_begin(&counter);
    g_now += 50;
    PROFILE_end(&counter);
    g_now += 25;
    PROFILE_end(&counter);
    g_now += 825;
    PROFILE_endFrame();
    EXPECT_EQ(counter.frameCount, 1u);
    EXPECT_EQ(counter.frameTime, 175u);
    EXPECT_EQ(counter.totalCalls, 1u);
    EXPECT_EQ(counter.framePercent, 17u);  // 175 x 100 / 1000, truncated
    // An end without a begin changes nothing.
    PROFILE_end(&counter);
    EXPECT_EQ(counter.totalCalls, 1u);
}

TEST_F(Profiler, DisabledCountersIgnoreMarksAndFrames) {
    PROFILE_COUNTER& counter = counters_[0];
    // Flags of 0 leave out PROFILE_ENABLED, so the two spans of 100 us below must leave no trace.
    PROFILE_addLabelledCounter(&counter, "OFF", 0, 0.01f);
    frame(&counter, 1000, 2, 100);
    EXPECT_EQ(counter.totalCalls, 0u);
    EXPECT_EQ(counter.frameTime, 0u);
}

TEST_F(Profiler, PeaksFollowTheWorstFrame) {
    PROFILE_COUNTER& counter = counters_[0];
    PROFILE_addDefaultCounter(&counter);
    frame(&counter, 1000, 3, 100);  // 300 us, 30 %
    frame(&counter, 1000, 1, 500);  // 500 us, 50 %: the peak time
    frame(&counter, 1000, 2, 50);   // 100 us
    // Each peak is kept by itself: time and percent come from the second frame, the count of 3
    // from the first. The totals add up all three frames: 3 + 1 + 2 calls and 300 + 500 + 100 us.
    EXPECT_EQ(counter.peakTime, 500u);
    EXPECT_EQ(counter.peakPercent, 50u);
    EXPECT_EQ(counter.peakCount, 3u);
    EXPECT_EQ(counter.totalCalls, 6u);
    EXPECT_EQ(counter.totalTime, 900u);
}

TEST_F(Profiler, AZeroLengthFrameKeepsTheLastPercent) {
    PROFILE_COUNTER& counter = counters_[0];
    PROFILE_addDefaultCounter(&counter);
    frame(&counter, 1000, 1, 250);
    ASSERT_EQ(counter.framePercent, 25u);
    // A share of a frame of length 0 cannot be worked out, so the 25 % of the frame before has to
    // stay.
    PROFILE_beginFrame();
    PROFILE_endFrame();  // no time passes
    EXPECT_EQ(PROFILE_getFrameTime(), 0u);
    EXPECT_EQ(counter.framePercent, 25u);
}

TEST_F(Profiler, CsvHasTheHeaderAndOneLinePerFrameInWhichTheCounterRan) {
    PROFILE_COUNTER& counter = counters_[0];
    PROFILE_addLabelledCounter(&counter, "MAIN", PROFILE_ENABLED, 1.0f / 60.0f);
    ASSERT_EQ(PROFILE_openCsv(&counter, "main.csv"), 1);
    frame(&counter, 20000, 2, 3000);  // two calls, 6 ms of a 20 ms frame
    frame(&counter, 20000, 0, 0);     // did not run: no line, peak count kept
    frame(&counter, 10000, 1, 8000);  // the new peak
    // Takes the counter out before the file is read, so its rows must have been written by then.
    PROFILE_remove(&counter);

    const std::string text = readHostFile("main.csv");
    // Finding the header at position 0 means that the text starts with it.
    ASSERT_EQ(text.rfind(PROFILE_CSV_HEADER, 0), 0u) << text;
    auto rows = parseCsv(text);
    ASSERT_TRUE(rows.has_value()) << text;
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0], (CsvRow{"Frame Average", "Frame Total", "Frame Count", "Frame Percent", "Peak Time",
                                  "Peak Count", "Peak Percent"}));
    struct Expected {
        double average, total;
        int count, percent;
        double peakTime;
        int peakCount, peakPercent;
    };
    // The file gives seconds. In the first frame 6000 us over 2 calls average 0.003, and 6000 of
    // 20000 is 30 %. In the last, 8000 of 10000 is 80 %, a new peak for time and percent, while
    // the peak count stays at the first frame's 2.
    const Expected expected[] = {{0.003, 0.006, 2, 30, 0.006, 2, 30}, {0.008, 0.008, 1, 80, 0.008, 2, 80}};
    for (size_t i = 0; i < 2; ++i) {
        // Row 0 is the header, so the frame rows start at 1.
        const CsvRow& row = (*rows)[i + 1];
        ASSERT_EQ(row.size(), 7u);
        const Expected& e = expected[i];
        EXPECT_DOUBLE_EQ(std::strtod(row[0].c_str(), nullptr), e.average) << i;
        EXPECT_DOUBLE_EQ(std::strtod(row[1].c_str(), nullptr), e.total) << i;
        EXPECT_EQ(std::atoi(row[2].c_str()), e.count) << i;
        EXPECT_EQ(std::atoi(row[3].c_str()), e.percent) << i;
        EXPECT_DOUBLE_EQ(std::strtod(row[4].c_str(), nullptr), e.peakTime) << i;
        EXPECT_EQ(std::atoi(row[5].c_str()), e.peakCount) << i;
        EXPECT_EQ(std::atoi(row[6].c_str()), e.peakPercent) << i;
    }
}

TEST_F(Profiler, ReopeningACsvStartsAFreshFile) {
    PROFILE_COUNTER& counter = counters_[0];
    PROFILE_addDefaultCounter(&counter);
    ASSERT_EQ(PROFILE_openCsv(&counter, "render.csv"), 1);
    frame(&counter, 1000, 1, 10);
    frame(&counter, 1000, 1, 10);
    // Opening the same name again drops the two rows written so far.
    ASSERT_EQ(PROFILE_openCsv(&counter, "render.csv"), 1);
    frame(&counter, 1000, 1, 10);
    PROFILE_remove(&counter);
    auto rows = parseCsv(readHostFile("render.csv"));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 2u);  // header and the one frame after reopening
}

TEST_F(Profiler, SummaryListsEveryEnabledCounterPerFrame) {
    PROFILE_COUNTER& main = counters_[0];
    PROFILE_COUNTER& render = counters_[1];
    PROFILE_COUNTER& off = counters_[2];
    PROFILE_addLabelledCounter(&main, "MAIN", PROFILE_ENABLED, 0.01f);
    PROFILE_addDefaultCounter(&render);  // no label
    PROFILE_addLabelledCounter(&off, "OFF", 0, 0.01f);
    ASSERT_EQ(PROFILE_openSummary("summary.txt"), 1);
    PROFILE_beginFrame();
    PROFILE_begin(&main);
    g_now += 400;
    PROFILE_begin(&render);
    g_now += 100;
    PROFILE_end(&render);
    PROFILE_end(&main);
    g_now += 500;
    PROFILE_endFrame();
    PROFILE_closeSummary();
    // The main span holds the render span, so it has 400 + 100 = 500 of 1000 us, and the render
    // time shows in both shares. A counter without a label is listed as UNKNOWN, and the disabled
    // one is left out.
    EXPECT_EQ(readHostFile("summary.txt"), "50%-MAIN,10%-UNKNOWN,\n");
}

TEST_F(Profiler, OverlayDrawsTheFlaggedBarsThroughTheRenderer) {
    SYS_RENDERER_CALLBACK callbacks[SYS_RENDERER_SLOTS] = {};
    callbacks[SYS_RENDERER_DEBUG_TEXT] = recordText;
    callbacks[SYS_RENDERER_DEBUG_RECT] = recordRect;
    SYS_setRenderer("test", callbacks);
    // With offsets of 0 the recorded positions are the ones the overlay asked for. Output is
    // switched on because debug text is dropped while it is off.
    DEBUG_setOffsets(0, 0);
    DEBUG_setOutput(1);

    PROFILE_COUNTER& counter = counters_[0];
    PROFILE_addLabelledCounter(
        &counter, "MAIN",
        PROFILE_ENABLED | PROFILE_DRAWN | PROFILE_TEXT_LINE | PROFILE_FRAME_SHARE_BAR | PROFILE_FRAME_TIME_BAR,
        0.004f);                     // 4 ms fills a bar
    frame(&counter, 8000, 1, 2000);  // a quarter of the frame, half the threshold

    ASSERT_EQ(g_profilerTexts.size(), 1u);
    EXPECT_EQ(g_profilerTexts[0], "MAIN: count=1 (total=1)");
    // Two bars give three rectangles, as the share bar brings a background. The full width is 320:
    // 2000 of 8000 us fills a quarter, 80, and 2 of the 4 ms threshold fills half, 160.
    ASSERT_EQ(g_profilerRects.size(), 3u);
    EXPECT_EQ(g_profilerRects[0].colour, 0xff000000u);  // background of the share bar
    EXPECT_EQ(g_profilerRects[0].width, 320);
    EXPECT_EQ(g_profilerRects[1].colour, 0xc0ffffffu);
    EXPECT_EQ(g_profilerRects[1].width, 80);
    EXPECT_EQ(g_profilerRects[2].colour, 0x80007f00u);
    EXPECT_EQ(g_profilerRects[2].width, 160);
    // Text first, then each bar one bar height plus one lower.
    EXPECT_EQ(g_profilerRects[0].y, PROFILE_OVERLAY_FIRST_ROW + 16);
    EXPECT_EQ(g_profilerRects[2].y, PROFILE_OVERLAY_FIRST_ROW + 16 + 4);
    // The fixture's TearDown leaves the renderer alone, so the test takes its callbacks off
    // itself.
    SYS_clearRenderer();
}

}  // namespace
