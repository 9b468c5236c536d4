// A clock the tests move by hand: installed as the timer's clock source, it
// drives the frame step's microseconds and the game and paused clocks.
#pragma once

#include "base/system/timer.h"

#include <atomic>
#include <cstdint>

class ManualClock {
public:
    // Starts well away from 0 so that millisecond and microsecond readings differ.
    explicit ManualClock(uint64_t startMicroseconds = 5000000000ull) {
        now().store(startMicroseconds);
        TIMER_setClockSource(read);
    }
    ~ManualClock() { TIMER_setClockSource(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    static void advance(uint64_t microseconds) { now().fetch_add(microseconds); }
    static uint64_t microseconds() { return now().load(); }

private:
    static std::atomic<uint64_t>& now() {
        static std::atomic<uint64_t> value{0};
        return value;
    }
    static uint64_t read() { return now().load(); }
};
