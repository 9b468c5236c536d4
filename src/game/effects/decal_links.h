// The list links quad decals and mesh decals share: each record sits in the pool's used list
// (oldest first, so recycling takes the head) and in at most one owner's list (newest first).
// A record type needs next/previous and owner/ownerNext/ownerPrevious; a list type first/count.
#pragma once

template <class Record, class List>
void DECAL_linkOwner(Record* record, List* owner) {
    record->owner = owner;
    record->ownerPrevious = nullptr;
    record->ownerNext = owner->first;
    if (owner->first != nullptr) owner->first->ownerPrevious = record;
    owner->first = record;
    ++owner->count;
}

template <class Record>
void DECAL_unlinkOwner(Record* record) {
    auto* owner = record->owner;
    if (owner == nullptr) return;
    if (record->ownerPrevious != nullptr) {
        record->ownerPrevious->ownerNext = record->ownerNext;
    } else {
        owner->first = record->ownerNext;
    }
    if (record->ownerNext != nullptr) record->ownerNext->ownerPrevious = record->ownerPrevious;
    --owner->count;
    record->owner = nullptr;
    record->ownerNext = record->ownerPrevious = nullptr;
}

template <class Record>
void DECAL_appendUsed(Record* record, Record** head, Record** tail) {
    record->next = nullptr;
    record->previous = *tail;
    if (*tail != nullptr) {
        (*tail)->next = record;
    } else {
        *head = record;
    }
    *tail = record;
}

template <class Record>
void DECAL_unlinkUsed(Record* record, Record** head, Record** tail) {
    if (record->previous != nullptr) {
        record->previous->next = record->next;
    } else {
        *head = record->next;
    }
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    } else {
        *tail = record->previous;
    }
    record->next = record->previous = nullptr;
}
