// The tallies of every thread that draws, and their sum. With VANTREL_PIXEL_COUNTS naming a
// file, the sum is written there when the program ends, for a benchmark that runs the whole game
// as a child process and cannot ask the device itself.
#include "platform/d3d9/pixel_counts.h"

#include "platform/d3d9/d3d9_sim.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace d3d9sim {
namespace {

// Defined before the writer below, so it is still there when the writer runs at exit.
struct PixelTallies {
    std::mutex mutex;
    std::vector<const PixelTally*> living;
    uint64_t endedSpans = 0, endedWritten = 0;  // the counts of threads that have ended
};
PixelTallies gTallies;
std::atomic<uint64_t> gFinishes{0};

struct PixelCountWriter {
    ~PixelCountWriter() {
        const char* path = std::getenv("VANTREL_PIXEL_COUNTS");
        if (path == nullptr || path[0] == '\0') return;
        if (std::FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "span_pixels %llu\nwritten_pixels %llu\nfinishes %llu\n",
                         static_cast<unsigned long long>(PIXELCOUNT_spanPixels()),
                         static_cast<unsigned long long>(PIXELCOUNT_writtenPixels()),
                         static_cast<unsigned long long>(gFinishes.load(std::memory_order_relaxed)));
            std::fclose(out);
        }
    }
};
PixelCountWriter gPixelCountWriter;

}  // namespace

PixelTally::PixelTally() {
    std::lock_guard<std::mutex> lock(gTallies.mutex);
    gTallies.living.push_back(this);
}

PixelTally::~PixelTally() {
    std::lock_guard<std::mutex> lock(gTallies.mutex);
    gTallies.endedSpans += spans();
    gTallies.endedWritten += written();
    gTallies.living.erase(std::remove(gTallies.living.begin(), gTallies.living.end(), this), gTallies.living.end());
}

PixelTally& PIXELCOUNT_tally() {
    thread_local PixelTally tally;
    return tally;
}

constinit thread_local uint64_t gSpanPixelsWritten = 0;

void PIXELCOUNT_finished() {
    gFinishes.fetch_add(1, std::memory_order_relaxed);
}

uint64_t PIXELCOUNT_spanPixels() {
    std::lock_guard<std::mutex> lock(gTallies.mutex);
    uint64_t sum = gTallies.endedSpans;
    for (const PixelTally* tally : gTallies.living) sum += tally->spans();
    return sum;
}

uint64_t PIXELCOUNT_writtenPixels() {
    std::lock_guard<std::mutex> lock(gTallies.mutex);
    uint64_t sum = gTallies.endedWritten;
    for (const PixelTally* tally : gTallies.living) sum += tally->written();
    return sum;
}

}  // namespace d3d9sim

uint64_t D3D9SIM_spanPixels() {
    return d3d9sim::PIXELCOUNT_spanPixels();
}

uint64_t D3D9SIM_writtenPixels() {
    return d3d9sim::PIXELCOUNT_writtenPixels();
}

uint64_t D3D9SIM_finishes() {
    return d3d9sim::gFinishes.load(std::memory_order_relaxed);
}
