// The multimedia timer: one-shot and periodic timer events whose callbacks run
// on the platform's timer thread (one thread for every timer). A callback may
// kill its own timer and arm a new one; the base library re-arms a one-shot
// timer from inside its callback on every tick.
#pragma once

#include "platform/win_types.h"

using LPTIMECALLBACK = void(CALLBACK*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                       DWORD_PTR reserved2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

// Returns the timer id, or 0 on failure (no callback, a delay above 1000000 ms,
// or the pulse form, which is not offered). With TIME_CALLBACK_EVENT_SET the
// callback argument is an event handle that is set instead of calling anything.
// A delay of 0 fires as soon as the timer thread gets to it. The resolution is
// accepted and not used.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);

// Cancels a timer. Called from any thread but the timer thread, it also waits
// until a callback of that timer that is running has returned, so that the
// caller may free what the callback uses. MMSYSERR_INVALPARAM for an unknown id
// (a one-shot timer is gone once it has fired).
MMRESULT timeKillEvent(UINT timerId);
