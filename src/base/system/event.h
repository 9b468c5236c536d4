// Events: auto-reset, unnamed, created non-signalled, handed out as records of
// one process-wide block list so that shutdown can close every handle at once.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

struct EVENT_RECORD {
    uint32_t used;  // top bit marks the record taken
    HANDLE handle;
};

// Clears the list storage and creates the list (start-up); EVENT_create makes
// the list on first use when start-up has not run.
void EVENT_initList();

// A fresh event, or null when no record or handle could be had.
EVENT_RECORD* EVENT_create();

// 1 done, 0 for a null event or a failed call.
int EVENT_set(EVENT_RECORD* event);
// Waits without time-out until the event is set (and takes the signal).
int EVENT_wait(EVENT_RECORD* event);

// Closes the handle and returns the record; null is ignored.
void EVENT_close(EVENT_RECORD* event);

// Closes every handle, then destroys the list (shutdown).
void EVENT_closeAll();

// Events taken (for tests and statistics).
uint32_t EVENT_countOpen();
