// Pointer lists: small sets of pointers kept as doubly linked nodes.
//
// The nodes of every pointer list come from one shared block list, "SET", made
// by the first PTRLIST_init and destroyed with the last PTRLIST_destroy. Adding
// prepends; a value is held at most once.
#pragma once

#include <cstdint>

struct PTRLIST_NODE {
    uint32_t mark;  // used mark of the node list
    void* value;
    PTRLIST_NODE* next;
    PTRLIST_NODE* previous;
};

struct PTRLIST {
    PTRLIST_NODE* first;
    uint32_t count;
};

// Makes an empty list (and the node list when no pointer list exists).
void PTRLIST_init(PTRLIST* list);

// Prepends value unless it is present. 1 added, 0 already present, -1 no node left.
int PTRLIST_add(PTRLIST* list, void* value);

// Removes value; 1 removed, 0 absent.
int PTRLIST_remove(PTRLIST* list, void* value);

int PTRLIST_contains(const PTRLIST* list, const void* value);
PTRLIST_NODE* PTRLIST_find(const PTRLIST* list, const void* value);

// The node after `node`, or the first node when given none; null at the end.
PTRLIST_NODE* PTRLIST_next(const PTRLIST* list, const PTRLIST_NODE* node);

int PTRLIST_isEmpty(const PTRLIST* list);
uint32_t PTRLIST_count(const PTRLIST* list);

// Removes every node; the node list goes when this was the last pointer list.
void PTRLIST_destroy(PTRLIST* list);

// Pointer lists alive (made by PTRLIST_init and not yet destroyed).
uint32_t PTRLIST_countLists();
