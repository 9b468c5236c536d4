/*
 * Hands out raw heap blocks under an optional countdown that, once used up, makes further requests
 * return nullptr.
 */
#include "colltree/colltree_alloc.h"

namespace {
// Negative means no limit.
long g_allocationsLeft = -1;
}

void* COLLTREE_alloc(size_t size) {
    if (size == 0) return nullptr;
    if (g_allocationsLeft == 0) return nullptr;
    void* block = ::operator new(size, std::nothrow);
    if (block && g_allocationsLeft > 0) --g_allocationsLeft;
    return block;
}

void COLLTREE_free(void* block) {
    if (block) ::operator delete(block);
}

void COLLTREE_refuseAllocationsAfter(long count) {
    g_allocationsLeft = count < 0 ? -1 : count;
}
