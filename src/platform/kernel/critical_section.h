// Critical sections: recursive locks that the owning thread may enter again
// (it leaves as often as it entered). The record is the caller's storage;
// InitializeCriticalSection builds the lock in it and DeleteCriticalSection
// takes it down.
#pragma once

#include "platform/win_types.h"

struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[48];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the lock was taken (free, or already held by the calling thread).
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
