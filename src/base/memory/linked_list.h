// Intrusive linked-list helpers for records whose first word is the next link
// (and, for doubly linked lists, whose second word is the previous link). A
// record takes part by starting with an LIST_NODE or SLIST_NODE member.
#pragma once

struct LIST_NODE {
    LIST_NODE* next;
    LIST_NODE* previous;
};

// A doubly linked list: its first and last node.
struct LIST_HEADS {
    LIST_NODE* head;
    LIST_NODE* tail;
};

struct SLIST_NODE {
    SLIST_NODE* next;
};

// Doubly linked lists.
void LIST_append(LIST_HEADS* list, LIST_NODE* node);
void LIST_prepend(LIST_HEADS* list, LIST_NODE* node);
// Inserts node after `after`; at the head when `after` is null.
void LIST_insertAfter(LIST_HEADS* list, LIST_NODE* after, LIST_NODE* node);
// Inserts node into a list kept in ascending address order.
void LIST_insertByAddress(LIST_HEADS* list, LIST_NODE* node);
// Takes node out of the list.
void LIST_unlink(LIST_HEADS* list, LIST_NODE* node);

// Singly linked lists, given by the address of their head word.
// Takes node out; 1 when it was in the list, else 0.
int SLIST_unlink(SLIST_NODE** head, SLIST_NODE* node);
// Inserts node into a list kept in ascending address order.
void SLIST_insertByAddress(SLIST_NODE** head, SLIST_NODE* node);
void SLIST_append(SLIST_NODE** head, SLIST_NODE* node);
void SLIST_push(SLIST_NODE** head, SLIST_NODE* node);
