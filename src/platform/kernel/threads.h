// Threads as the program creates and steers them: created suspended or
// running, a thread suspending itself and another resuming it, priorities
// (recorded; the host scheduler is left alone), waiting for a thread's end
// through WaitForSingleObject, and its exit code.
//
// Suspension counts as on Windows: SuspendThread raises the count and returns
// the old one, ResumeThread lowers it and the thread runs at 0. A thread can
// only be stopped where it cooperates: at once when it suspends itself; when
// another thread suspends it, at its next Sleep or the end of its next wait.
#pragma once

#include "platform/win_types.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD MAXIMUM_SUSPEND_COUNT = 127;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The stack size is the host's default; security attributes are ignored.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);

// Both return the previous suspend count, or 0xFFFFFFFF on failure.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);

BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Thread ids are unique for the life of the process and never 0.
DWORD GetCurrentThreadId();
// The pseudo handle that stands for the calling thread wherever a thread handle is taken.
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE thread);

// STILL_ACTIVE while the thread runs, then the value its procedure returned.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Gives up the rest of the time slice; TRUE when another thread ran.
BOOL SwitchToThread();

// The cores the calling thread may run on (its affinity mask, which a process started under
// taskset, a container's cpuset or a pinned parent inherits), at least 1. Pools that want a
// thread a core size themselves by this, not by the machine's count: eight workers on two
// allowed cores only take turns. Asked anew each call (one system call).
int PLATFORM_usableCores();
