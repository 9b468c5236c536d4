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
    // How many enters are not yet left, over every thread: LOCK_deleteAll reports a record still
    // entered, whose holder would next leave a deleted lock.
    uint32_t entered;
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
// LOCK_listGeneration). A record still entered is a holder that has not finished with it: the
// call says how many on stderr, and stops a debug build.
void LOCK_deleteAll();

// Counts the list's tear-downs. A holder that keeps a record for the life of the program notes
// the count it took the record under and takes a new record once the count has moved on.
uint32_t LOCK_listGeneration();

// A lock record a module keeps across calls, with the list generation it was taken under: once a
// shut-down has freed the list, the record is no longer the module's (the list may have handed
// its slot to another holder), and the module takes a new one.
struct LOCK_HELD {
    LOCK_RECORD* record = nullptr;
    uint32_t generation = 0;

    bool current() const { return record != nullptr && generation == LOCK_listGeneration(); }
    // The record, taken anew when there is none of this generation.
    LOCK_RECORD* take() {
        if (!current()) {
            generation = LOCK_listGeneration();
            record = LOCK_create();
        }
        return record;
    }
    // Deletes the record when it is still this generation's, and forgets it either way.
    void release() {
        if (current()) LOCK_delete(record);
        *this = LOCK_HELD{};
    }
};

// Number of lock records taken (for tests and statistics).
uint32_t LOCK_countTaken();

// Plain critical-section wrappers.
void CRITSEC_init(CRITICAL_SECTION* section);
void CRITSEC_delete(CRITICAL_SECTION* section);
void CRITSEC_enter(CRITICAL_SECTION* section);
int CRITSEC_tryEnter(CRITICAL_SECTION* section);
void CRITSEC_leave(CRITICAL_SECTION* section);
