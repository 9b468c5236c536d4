#include "base/system/clock.h"

#include "base/system/timer.h"

#include <atomic>
#include <cstring>

namespace {

SYS_CLOCK g_clock;
// Published for readers on other threads.
std::atomic<uint32_t> g_quit{0};
std::atomic<float> g_frameRate{0.0f};
std::atomic<float> g_dt{0.0f};
std::atomic<float> g_dt30{0.0f};
std::atomic<float> g_dt60{0.0f};
float g_fixedFrameTime = 0.0f;

}  // namespace

void SYS_resetClock() {
    std::memset(&g_clock, 0, sizeof(g_clock));
    g_quit.store(0);
}

void SYS_startClock() {
    SYS_setQuit(0);
    // Both clocks start from the millisecond reading itself and count from base 0.
    const uint32_t now = SYS_getMilliseconds();
    g_clock.gameMs = now;
    g_clock.pausedMs = now;
    g_clock.baseMs = 0;
    // Seeding the microsecond readings with milliseconds makes the first frame
    // look very long, so it runs with the longest frame time, 1/15 s.
    g_clock.previous = now;
    g_clock.current = now;
    g_clock.frameCount = 0;
}

void SYS_advanceFrameClock() {
    g_clock.previous = g_clock.current;
    g_clock.current = TIMER_getMicroseconds();
    ++g_clock.frameCount;
    if (g_fixedFrameTime > 0.0f) {
        SYS_setFrameValues(SYS_FRAME_VALUES{1.0f / g_fixedFrameTime, g_fixedFrameTime, g_fixedFrameTime * 30.0f,
                                            g_fixedFrameTime * 60.0f});
        return;
    }
    const uint64_t delta = g_clock.current - g_clock.previous;
    // A zero interval gives an infinite rate and dt 0.
    float rate = static_cast<float>(1.0 / TIMER_toSeconds(delta));
    if (rate < SYS_MIN_FRAME_RATE) {
        rate = SYS_MIN_FRAME_RATE;
    }
    const float dt = 1.0f / rate;
    g_frameRate.store(rate, std::memory_order_relaxed);
    g_dt.store(dt, std::memory_order_relaxed);
    g_dt30.store(dt * 30.0f, std::memory_order_relaxed);
    g_dt60.store(dt * 60.0f, std::memory_order_relaxed);
}

void SYS_setFixedFrameTime(float seconds) {
    g_fixedFrameTime = seconds > 0.0f ? seconds : 0.0f;
}

float SYS_getFixedFrameTime() {
    return g_fixedFrameTime;
}

const SYS_CLOCK* SYS_getClock() {
    g_clock.quit = g_quit.load();
    return &g_clock;
}

SYS_FRAME_VALUES SYS_getFrameValues() {
    return SYS_FRAME_VALUES{SYS_getFrameRate(), SYS_getFrameTime(), SYS_getFrameTime30(), SYS_getFrameTime60()};
}

void SYS_setFrameValues(const SYS_FRAME_VALUES& values) {
    g_frameRate.store(values.frameRate, std::memory_order_relaxed);
    g_dt.store(values.dt, std::memory_order_relaxed);
    g_dt30.store(values.dt30, std::memory_order_relaxed);
    g_dt60.store(values.dt60, std::memory_order_relaxed);
}

float SYS_getFrameRate() {
    return g_frameRate.load(std::memory_order_relaxed);
}

float SYS_getFrameTime() {
    return g_dt.load(std::memory_order_relaxed);
}

float SYS_getFrameTime30() {
    return g_dt30.load(std::memory_order_relaxed);
}

float SYS_getFrameTime60() {
    return g_dt60.load(std::memory_order_relaxed);
}

uint32_t SYS_getFrameCount() {
    return g_clock.frameCount;
}

uint64_t SYS_getFrameMicroseconds() {
    return g_clock.current;
}

uint32_t SYS_getFrameIntervalMs() {
    const uint64_t ms = (g_clock.current - g_clock.previous) / 1000u;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

uint32_t SYS_getQuit() {
    return g_quit.load();
}

void SYS_setQuit(uint32_t quit) {
    g_quit.store(quit);
    g_clock.quit = quit;
}

uint32_t SYS_getMilliseconds() {
    return TIMER_getMilliseconds();
}

uint32_t SYS_getGameTimeMs() {
    if (g_clock.paused == 0) {
        g_clock.gameMs = SYS_getMilliseconds() - g_clock.baseMs;
    }
    return g_clock.gameMs;
}

uint32_t SYS_getPausedTimeMs() {
    if (g_clock.paused != 0) {
        g_clock.pausedMs = SYS_getMilliseconds() - g_clock.baseMs;
    }
    return g_clock.pausedMs;
}

void SYS_setTimePaused(uint32_t paused) {
    if (paused == g_clock.paused) {
        return;
    }
    // The running clock stops at now whether or not anyone read it since the last change, so
    // neither clock loses the time before a pause or a resume.
    const uint32_t now = SYS_getMilliseconds();
    if (g_clock.paused != 0) {
        g_clock.pausedMs = now - g_clock.baseMs;
    } else {
        g_clock.gameMs = now - g_clock.baseMs;
    }
    g_clock.paused = paused;
    g_clock.baseMs = now - (paused != 0 ? g_clock.pausedMs : g_clock.gameMs);
}

uint32_t SYS_isTimePaused() {
    return g_clock.paused;
}
