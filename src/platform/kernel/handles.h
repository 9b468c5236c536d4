// Closing handles. Threads, events and open files are closed here (searches
// with FindClose, registry keys with RegCloseKey). A closed or unknown handle
// gives FALSE and ERROR_INVALID_HANDLE, never a crash. Closing a thread's
// handle does not end the thread.
#pragma once

#include "platform/win_types.h"

BOOL CloseHandle(HANDLE handle);
