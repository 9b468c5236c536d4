// Faults for tests: make the making of a new file, or the flush or the close of files opened for
// writing fail, as a full, failing or read-only disk does, so that the writers' paths for a
// failed save can be run (a read-only folder stops no one who runs as root).
#pragma once

#include "platform/win_types.h"

enum PLATFORM_FileCall {
    PLATFORM_FILE_FLUSH,   // FlushFileBuffers
    PLATFORM_FILE_CLOSE,   // CloseHandle of a file opened for writing
    PLATFORM_FILE_CREATE,  // CreateFileA making a file that was not there
    PLATFORM_FILE_CALL_COUNT
};

// The next `times` calls of that kind fail with `error` (the descriptor is still closed).
void PLATFORM_failFileCall(PLATFORM_FileCall call, DWORD error, int times);
// Drops queued faults.
void PLATFORM_clearFileFaults();
