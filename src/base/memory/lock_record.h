// Lock records: critical sections handed out from one process-wide block list.
//
// Shared block lists, the memory registry, the message queue and the thread
// queues each take one. The list starts in static storage (32 records, growing
// by 16) so that locks exist before any memory pool does; it is created on first
// use and torn down by LOCK_deleteAll at shutdown. Critical sections are
// recursive: a holder may enter again.
#pragma once

#include "platform/windows.h"

#include <cstdint>

struct LOCK_RECORD {
    uint32_t used;  // top bit marks the record taken
    CRITICAL_SECTION section;
};

// Creates the lock-record list when it does not exist yet.
void LOCK_initList();

// A fresh lock (its critical section initialised), or null when no record is left.
LOCK_RECORD* LOCK_create();

// Deletes the critical section and returns the record; null is ignored.
void LOCK_delete(LOCK_RECORD* lock);

void LOCK_enter(LOCK_RECORD* lock);
// Non-zero when the lock was taken.
int LOCK_tryEnter(LOCK_RECORD* lock);
void LOCK_leave(LOCK_RECORD* lock);

// Deletes every record's critical section, then the list itself. Every record taken before is
// gone with it: a holder that outlives the system's shut-down takes a new one (see
// LOCK_listGeneration).
void LOCK_deleteAll();

// Counts the list's tear-downs. A holder that keeps a record for the life of the program notes
// the count it took the record under and takes a new record once the count has moved on.
uint32_t LOCK_listGeneration();

// Number of lock records taken (for tests and statistics).
uint32_t LOCK_countTaken();

// Plain critical-section wrappers.
void CRITSEC_init(CRITICAL_SECTION* section);
void CRITSEC_delete(CRITICAL_SECTION* section);
void CRITSEC_enter(CRITICAL_SECTION* section);
int CRITSEC_tryEnter(CRITICAL_SECTION* section);
void CRITSEC_leave(CRITICAL_SECTION* section);
