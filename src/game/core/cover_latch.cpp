#include "game/core/cover_latch.h"

#include <atomic>

namespace {

// Drawn on the main thread (also under the loading screen) and read by the loader thread's model
// lighting while a level's characters are made.
std::atomic<uint32_t> g_coverLatch{0};

}  // namespace

uint32_t SCREENFX_getCoverLatch() {
    return g_coverLatch.load(std::memory_order_acquire);
}

void SCREENFX_setCoverLatch() {
    g_coverLatch.store(1, std::memory_order_release);
}

void SCREENFX_clearCoverLatch() {
    g_coverLatch.store(0, std::memory_order_release);
}
