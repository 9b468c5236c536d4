// How many pixels the device's spans were handed: the measure of overdraw. Each thread adds
// into a tally of its own (a plain add a triangle, no shared cache line), and a reader sums the
// tallies of the living threads and of those that have ended.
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
    void addSpans(uint64_t pixels) {
        spans_.store(spans_.load(std::memory_order_relaxed) + pixels, std::memory_order_relaxed);
    }
    uint64_t spans() const { return spans_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> spans_{0};
};

PixelTally& PIXELCOUNT_tally();

// The span pixels counted so far on every thread.
uint64_t PIXELCOUNT_spanPixels();

}  // namespace d3d9sim
