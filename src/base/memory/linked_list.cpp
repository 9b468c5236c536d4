/*
 * Links and unlinks nodes that live inside the caller's records, so nothing is allocated or freed
 * here. Doubly linked insertions choose a predecessor and leave the pointer work to one routine,
 * which keeps head, tail and both neighbours in step. The singly linked searches walk the address
 * of each link rather than the node, so the head word needs no case of its own.
 */
#include "base/memory/linked_list.h"

#include <functional>

void LIST_insertAfter(LIST_HEADS* list, LIST_NODE* after, LIST_NODE* node) {
    node->previous = after;
    node->next = after != nullptr ? after->next : list->head;
    if (after != nullptr) {
        after->next = node;
    } else {
        list->head = node;
    }
    if (node->next != nullptr) {
        node->next->previous = node;
    } else {
        list->tail = node;
    }
}

void LIST_append(LIST_HEADS* list, LIST_NODE* node) {
    LIST_insertAfter(list, list->tail, node);
}

void LIST_prepend(LIST_HEADS* list, LIST_NODE* node) {
    LIST_insertAfter(list, nullptr, node);
}

// Searches from the tail, so a node above all others goes in at once. std::greater gives a total
// order even for pointers into unrelated objects, which the built-in operator does not promise.
void LIST_insertByAddress(LIST_HEADS* list, LIST_NODE* node) {
    LIST_NODE* after = list->tail;
    while (after != nullptr && std::greater<const LIST_NODE*>()(after, node)) {
        after = after->previous;
    }
    LIST_insertAfter(list, after, node);
}

// The node must be in this list: a null link is read as an end of the list, so a lone node leaves
// head and tail null.
void LIST_unlink(LIST_HEADS* list, LIST_NODE* node) {
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        list->head = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    } else {
        list->tail = node->previous;
    }
    node->next = nullptr;
    node->previous = nullptr;
}

int SLIST_unlink(SLIST_NODE** head, SLIST_NODE* node) {
    for (SLIST_NODE** link = head; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return 1;
        }
    }
    return 0;
}

void SLIST_insertByAddress(SLIST_NODE** head, SLIST_NODE* node) {
    SLIST_NODE** link = head;
    while (*link != nullptr && std::less<const SLIST_NODE*>()(*link, node)) {
        link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
}

void SLIST_append(SLIST_NODE** head, SLIST_NODE* node) {
    SLIST_NODE** link = head;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    node->next = nullptr;
    *link = node;
}

void SLIST_push(SLIST_NODE** head, SLIST_NODE* node) {
    node->next = *head;
    *head = node;
}
