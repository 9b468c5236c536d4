// Clocks and sleeping. Every clock here is monotonic (it never jumps with the
// wall clock). The performance counter ticks at 10 MHz.
#pragma once

#include "platform/win_types.h"

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds on the monotonic clock, wrapping at 2^32 like the original.
DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The host's sleeps are already as fine as the timer periods ask; the calls
// check their arguments and change nothing. Periods run from 1 to 1000000 ms.
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// Sleep(0) gives up the time slice. A thread suspended by another one stops here.
void Sleep(DWORD milliseconds);
