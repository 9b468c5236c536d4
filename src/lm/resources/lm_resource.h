// Typed engine resources: records of seven kinds (lights, directional lights, materials,
// viewports, cameras, textures, pixel shaders) that begin with a common header, come from a
// fixed-capacity block list of their kind, overflow into "LM POOL" when it is full, and sit
// on a doubly linked list of their kind. Each kind has its own lock, so loader threads and the
// render thread may take and give back records of one kind at the same time.
#pragma once

#include <cstdint>

struct BLOCKLIST;
struct LOCK_RECORD;

// At the start of every typed resource record.
struct LM_BaseResource {
    LM_BaseResource* previous;
    LM_BaseResource* next;
    uint16_t count;  // 1 after allocation; the kind's own code counts references
    uint8_t type;    // the kind's type byte
    uint8_t flags;   // bits 0-1 the allocation method, bits 2-7 the kind's own
};

// Allocation methods (low two bits of the header flags).
constexpr uint8_t LM_ALLOC_METHOD_MASK = 3;
constexpr uint8_t LM_ALLOC_FROM_LIST = 2;
constexpr uint8_t LM_ALLOC_FROM_POOL = 3;

constexpr uint8_t LM_TYPEFLAG_OVERFLOW = 1;

struct LM_ResourceType {
    uint8_t type;
    uint8_t typeFlags;  // bit 0: overflow into the pool allowed
    BLOCKLIST* list;    // null when the capacity is 0
    int32_t capacity;
    int32_t itemSize;
    int32_t alignment;  // bytes
    const char* name;
    int32_t used;      // records taken from the block list
    int32_t overflow;  // records taken from the pool
    int32_t peak;      // highest used + overflow seen
    LM_BaseResource* head;
    LM_BaseResource* tail;
    LOCK_RECORD* lock;
};

// Slots of the engine's table of kinds (also the set-up order).
enum LM_ResourceKind {
    LM_KIND_LIGHT = 0,
    LM_KIND_DIRECTIONAL_LIGHT = 1,
    LM_KIND_MATERIAL = 2,
    LM_KIND_VIEWPORT = 3,
    LM_KIND_CAMERA = 4,
    LM_KIND_TEXTURE = 5,
    LM_KIND_PSHADER = 6,
    LM_KIND_COUNT = 7
};

// The engine's table of kinds.
LM_ResourceType* LM_getResourceTypes();
LM_ResourceType* LM_getResourceType(LM_ResourceKind kind);

// Fills the seven kinds of the table (block lists in "LM POOL", which must exist).
void LM_initResources(LM_ResourceType* types);
void LM_initResourceType(LM_ResourceType* type, const char* name, int32_t itemSize, int32_t capacity,
                         int overflowAllowed, int32_t alignment, uint8_t typeByte);
// A zero-filled record with count 1 on the kind's list. Never null: a kind that is full and may
// not overflow, or a pool that has no room left, ends the program.
LM_BaseResource* LM_allocResource(LM_ResourceType* type);
// Unlinks the record and gives it back to where it came from, whatever its count says. Null is
// ignored.
void LM_freeResource(LM_BaseResource* record, LM_ResourceType* type);
// Appends an existing record at the tail of the kind's list (the Locked form takes the kind's
// lock). Returns the record.
LM_BaseResource* LM_linkResource(LM_BaseResource* record, LM_ResourceType* type);
LM_BaseResource* LM_linkResourceLocked(LM_BaseResource* record, LM_ResourceType* type);
void LM_destroyResourceType(LM_ResourceType* type);
// Tears the kinds down in the reverse order of set-up.
void LM_destroyResources(LM_ResourceType* types);

// The kind's lock, for walks over its list.
void LM_lockResourceType(LM_ResourceType* type);
void LM_unlockResourceType(LM_ResourceType* type);

// Typed conveniences over the engine's table.
template <class T>
T* LM_allocResourceOf(LM_ResourceKind kind) {
    return reinterpret_cast<T*>(LM_allocResource(LM_getResourceType(kind)));
}
template <class T>
void LM_freeResourceOf(T* record, LM_ResourceKind kind) {
    LM_freeResource(reinterpret_cast<LM_BaseResource*>(record), LM_getResourceType(kind));
}
