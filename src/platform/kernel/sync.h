// Events and waiting: manual- and auto-reset events, and waits on events and
// thread ends with a time-out in milliseconds (INFINITE waits for ever).
#pragma once

#include "platform/win_types.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// A named event is shared by every CreateEventA of that name in the process
// (the second gets ERROR_ALREADY_EXISTS and keeps the first one's settings).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A satisfied wait takes the signal of an auto-reset event. A thread handle is
// signalled once the thread has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// WAIT_OBJECT_0 + the lowest index signalled, or WAIT_OBJECT_0 when waitAll
// and all of them are (taken together, at one moment).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
