/*
 * Keeps small pointer sets as unsorted chains, so lookup, insertion and removal search in linear
 * time. PTRLIST_init and PTRLIST_destroy raise and lower a count that decides how long the shared
 * node list lives, so a set needs one of each around its other calls. The mutex covers only that
 * count and the node list's creation and dropping; threads sharing one set must do their own
 * locking.
 */
#include "base/memory/ptr_list.h"

#include "base/memory/block_list.h"

#include <mutex>

namespace {

constexpr uint32_t kNodesPerBlock = 64;

// The node list and the number of pointer lists that use it. The node list is
// shared between threads (it has its own lock); making and dropping it is
// serialised here.
std::mutex g_setGuard;
BLOCKLIST* g_nodes;
uint32_t g_lists;

}  // namespace

void PTRLIST_init(PTRLIST* list) {
    list->first = nullptr;
    list->count = 0;
    std::lock_guard<std::mutex> guard(g_setGuard);
    if (g_nodes == nullptr) {
        g_nodes = BLOCKLIST_create(nullptr, kNodesPerBlock, sizeof(PTRLIST_NODE), 1, kNodesPerBlock,
                                   BLOCKLIST_SHARED | BLOCKLIST_RECORDED_OPTION, "SET");
    }
    ++g_lists;
}

PTRLIST_NODE* PTRLIST_find(const PTRLIST* list, const void* value) {
    for (PTRLIST_NODE* node = list->first; node != nullptr; node = node->next) {
        if (node->value == value) {
            return node;
        }
    }
    return nullptr;
}

int PTRLIST_contains(const PTRLIST* list, const void* value) {
    return PTRLIST_find(list, value) != nullptr ? 1 : 0;
}

int PTRLIST_add(PTRLIST* list, void* value) {
    if (PTRLIST_find(list, value) != nullptr) {
        return 0;
    }
    auto* node = static_cast<PTRLIST_NODE*>(BLOCLIST_alloc(g_nodes));
    if (node == nullptr) {
        return -1;
    }
    node->value = value;
    node->previous = nullptr;
    node->next = list->first;
    if (list->first != nullptr) {
        list->first->previous = node;
    }
    list->first = node;
    ++list->count;
    return 1;
}

int PTRLIST_remove(PTRLIST* list, void* value) {
    PTRLIST_NODE* node = PTRLIST_find(list, value);
    if (node == nullptr) {
        return 0;
    }
    // A node without a predecessor is the head, so first has to move on instead.
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        list->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    }
    BLOCKLIST_free(g_nodes, node);
    --list->count;
    return 1;
}

// Passing the null from the end back in starts over at the head. Fetch the successor before
// removing a node, because removal frees it.
PTRLIST_NODE* PTRLIST_next(const PTRLIST* list, const PTRLIST_NODE* node) {
    return node != nullptr ? node->next : list->first;
}

int PTRLIST_isEmpty(const PTRLIST* list) {
    return list->count == 0 ? 1 : 0;
}

uint32_t PTRLIST_count(const PTRLIST* list) {
    return list->count;
}

void PTRLIST_destroy(PTRLIST* list) {
    while (list->first != nullptr) {
        // The search meets the head's value at once, so emptying costs one step per node.
        PTRLIST_remove(list, list->first->value);
    }
    std::lock_guard<std::mutex> guard(g_setGuard);
    // Lowered only after the removals above, which still need g_nodes. The zero test keeps the
    // count from wrapping.
    if (g_lists > 0 && --g_lists == 0) {
        BLOCKLIST_destroy(g_nodes);
        g_nodes = nullptr;
    }
}

uint32_t PTRLIST_countLists() {
    std::lock_guard<std::mutex> guard(g_setGuard);
    return g_lists;
}
