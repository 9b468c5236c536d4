/*
 * Manages the table of resource kinds and the life of their records. LM_initResources sets up the
 * slots; after that LM_allocResource takes a record from the kind's block list or else from the
 * pool, marks its origin in the header flags and appends it to the kind's list. LM_freeResource
 * reads that mark to send the record back. Both change the list and the counters under the kind's
 * lock. LM_destroyResources must come last, since it deletes those locks.
 */
#include "lm/resources/lm_resource.h"

#include "base/memory/block_list.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_texture.h"

#include <cstring>

namespace {

LM_ResourceType g_types[LM_KIND_COUNT];

// Takes no lock itself: the caller holds the kind's lock or makes sure that no other thread is
// using the list.
void appendToList(LM_BaseResource* record, LM_ResourceType* type) {
    record->previous = type->tail;
    record->next = nullptr;
    if (type->tail) {
        type->tail->next = record;
    } else {
        type->head = record;
    }
    type->tail = record;
}

}  // namespace

LM_ResourceType* LM_getResourceTypes() {
    return g_types;
}

LM_ResourceType* LM_getResourceType(LM_ResourceKind kind) {
    return &g_types[kind];
}

// The name pointer is kept, not copied, so the string must outlive the kind; the table below
// passes literals.
void LM_initResourceType(LM_ResourceType* type, const char* name, int32_t itemSize, int32_t capacity,
                         int overflowAllowed, int32_t alignment, uint8_t typeByte) {
    type->type = typeByte;
    type->capacity = capacity;
    type->itemSize = itemSize;
    type->alignment = alignment;
    type->name = name ? name : "UNKNOWN";
    type->list = nullptr;
    if (capacity != 0) {
        MEM_pushThreadPool(LM_POOL_NAME);
        type->list = BLOCKLIST_create(nullptr, static_cast<uint32_t>(capacity), static_cast<uint32_t>(itemSize), 0, 0,
                                      LM_alignCode(static_cast<uint32_t>(alignment)) | 0x10010, nullptr);
        MEM_popThreadPool();
    }
    // Only the overflow bit is replaced and the other bits keep their old value, so the table has
    // to start out zeroed, as the static one does.
    type->typeFlags =
        static_cast<uint8_t>((type->typeFlags & ~LM_TYPEFLAG_OVERFLOW) | (overflowAllowed ? LM_TYPEFLAG_OVERFLOW : 0));
    type->used = 0;
    type->overflow = 0;
    type->peak = 0;
    type->head = nullptr;
    type->tail = nullptr;
    type->lock = LOCK_create();
}

void LM_initResources(LM_ResourceType* types) {
    // After the record size come capacity, overflow permission, alignment in bytes and type byte.
    // With 10 lights in the block list, the eleventh alive at once comes from the pool.
    LM_initResourceType(&types[LM_KIND_LIGHT], "LM_LIGHT", sizeof(LM_LIGHT), 10, 1, 4, 0xF0);
    LM_initResourceType(&types[LM_KIND_DIRECTIONAL_LIGHT], "LM_DirectionalLight", sizeof(LM_DirectionalLight), 3500, 1,
                        4, 0xF2);
    LM_initResourceType(&types[LM_KIND_MATERIAL], "LM_MATERIAL", sizeof(LM_MATERIAL), 1200, 1, 4, 0xE0);
    LM_initResourceType(&types[LM_KIND_VIEWPORT], "LM_Viewport", sizeof(LM_Viewport), 4, 1, 4, 0x10);
    LM_initResourceType(&types[LM_KIND_CAMERA], "LM_Camera", sizeof(LM_Camera), 12, 1, 8, 0x11);
    LM_initResourceType(&types[LM_KIND_TEXTURE], "LM_Texture", sizeof(LM_Texture), 300, 1, 4, 0xE1);
    // Pixel shaders have no block list: every record comes from the pool.
    LM_initResourceType(&types[LM_KIND_PSHADER], "LM_PShader", sizeof(LM_PShader), 0, 1, 4, 0xEF);
}

LM_BaseResource* LM_allocResource(LM_ResourceType* type) {
    LOCK_enter(type->lock);
    LM_BaseResource* record = nullptr;
    if (type->list && type->used < type->capacity) {
        record = static_cast<LM_BaseResource*>(BLOCLIST_alloc(type->list));
        if (record) {
            // The record is cleared here because a block may have been used before; pool records
            // are cleared by MEM_ZERO instead. The flags are set afterwards, or the clearing would
            // wipe them.
            std::memset(record, 0, static_cast<size_t>(type->itemSize));
            record->flags = LM_ALLOC_FROM_LIST;
            ++type->used;
        }
    }
    // Reached when the kind has no block list, when all its blocks are in use, or when the block
    // list itself returned null.
    if (!record) {
        if (!(type->typeFlags & LM_TYPEFLAG_OVERFLOW)) {
            LOCK_leave(type->lock);
            DEBUG_ABORT("[LM] No more %ss available from blocklist and overflow is disabled!", type->name);
        }
        record = static_cast<LM_BaseResource*>(LM_alloc(
            static_cast<size_t>(type->itemSize), LM_alignCode(static_cast<uint32_t>(type->alignment)) | MEM_ZERO));
        if (!record) {
            // A write through null is no way to report a full pool.
            LOCK_leave(type->lock);
            DEBUG_ABORT("[LM] No memory left in \"%s\" for another %s!", LM_POOL_NAME, type->name);
        }
        record->flags = LM_ALLOC_FROM_POOL;
        ++type->overflow;
    }
    if (type->used + type->overflow > type->peak) type->peak = type->used + type->overflow;
    record->type = type->type;
    record->count = 1;
    appendToList(record, type);
    LOCK_leave(type->lock);
    return record;
}

void LM_freeResource(LM_BaseResource* record, LM_ResourceType* type) {
    if (!record) return;
    LOCK_enter(type->lock);
    --record->count;
    // The neighbours are joined before the memory goes back, because the links are read from the
    // record itself. A missing neighbour means the record was the head or the tail.
    if (record->previous) {
        record->previous->next = record->next;
    } else {
        type->head = record->next;
    }
    if (record->next) {
        record->next->previous = record->previous;
    } else {
        type->tail = record->previous;
    }
    // The mask hides the kind's own bits: flags of 0x0E give 2, the block list. Code that sets its
    // own bits must leave the low two alone.
    switch (record->flags & LM_ALLOC_METHOD_MASK) {
        case LM_ALLOC_FROM_LIST:
            BLOCKLIST_free(type->list, record);
            --type->used;
            break;
        case LM_ALLOC_FROM_POOL:
            MEM_freeMemory(record);
            --type->overflow;
            break;
        default:
            LOCK_leave(type->lock);
            DEBUG_ABORT("[LM] %s has an unsupported/invalid allocation method!", type->name);
    }
    LOCK_leave(type->lock);
}

// Changes only the list, not used, overflow or the record's header flags. The caller must already
// hold the lock if other threads are active.
LM_BaseResource* LM_linkResource(LM_BaseResource* record, LM_ResourceType* type) {
    appendToList(record, type);
    return record;
}

LM_BaseResource* LM_linkResourceLocked(LM_BaseResource* record, LM_ResourceType* type) {
    LOCK_enter(type->lock);
    appendToList(record, type);
    LOCK_leave(type->lock);
    return record;
}

// Records in the block list go with it, but those from the pool are not freed here, so they have
// to be given back first.
void LM_destroyResourceType(LM_ResourceType* type) {
    if (type->capacity != 0 && type->list) BLOCKLIST_destroy(type->list);
    type->list = nullptr;
    LOCK_delete(type->lock);
    type->lock = nullptr;
}

void LM_destroyResources(LM_ResourceType* types) {
    for (int slot = LM_KIND_COUNT - 1; slot >= 0; --slot) LM_destroyResourceType(&types[slot]);
}

void LM_lockResourceType(LM_ResourceType* type) {
    LOCK_enter(type->lock);
}

void LM_unlockResourceType(LM_ResourceType* type) {
    LOCK_leave(type->lock);
}
