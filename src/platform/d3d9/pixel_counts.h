// How many pixels the device's spans were handed, and how many of them they wrote: the measure
// of overdraw. Each thread adds into a tally of its own (a plain add a triangle, no shared cache
// line), and a reader sums the tallies of the living threads and of those that have ended.
#pragma once

#include <atomic>
#include <cstdint>

namespace d3d9sim {

class PixelTally {
public:
    PixelTally();
    ~PixelTally();
    PixelTally(const PixelTally&) = delete;
    PixelTally& operator=(const PixelTally&) = delete;

    // Only the owning thread adds, so a load and a store are enough; the reader sees each
    // count whole.
    void add(uint64_t pixels, uint64_t written) {
        spans_.store(spans_.load(std::memory_order_relaxed) + pixels, std::memory_order_relaxed);
        written_.store(written_.load(std::memory_order_relaxed) + written, std::memory_order_relaxed);
    }
    uint64_t spans() const { return spans_.load(std::memory_order_relaxed); }
    uint64_t written() const { return written_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> spans_{0}, written_{0};
};

// The pixels the spans running on this thread have written since the triangle began: the span
// routines add to it where they store a colour (no call, no shared line), and the triangle moves
// it into the thread's tally when its rows are done.
extern constinit thread_local uint64_t gSpanPixelsWritten;

PixelTally& PIXELCOUNT_tally();

// Counts a finish of the queued draws.
void PIXELCOUNT_finished();

// The span pixels counted so far on every thread, and those of them written.
uint64_t PIXELCOUNT_spanPixels();
uint64_t PIXELCOUNT_writtenPixels();

}  // namespace d3d9sim
