/*
 * Maps opaque handle values to shared kernel objects through one process-wide array of slots
 * guarded by a mutex. Adding an object takes a freed slot or appends one, and packs the slot's
 * index and generation into the handle. Lookup and removal unpack the value and accept it only if
 * the generation still matches and the slot is occupied. Removal advances the generation before
 * the slot can be reused, so an old handle does not reach the slot's next object.
 */
#include "platform/kernel/handle_table.h"

#include <mutex>
#include <new>

namespace {

// Handle value: (generation << 32) | ((slot + 1) << 2). Never null, never one of
// the pseudo handles (-1, -2), and a slot's generation moves on at every close.
constexpr uint64_t kSlotLimit = 1u << 24;

struct Slot {
    std::shared_ptr<KernelObject> object;
    uint32_t generation = 1;
};

struct HandleTable {
    std::mutex mutex;
    PlatformVector<Slot> slots;
    PlatformVector<uint32_t> freeSlots;
};

// Never destroyed: detached threads may still close handles while the process exits.
HandleTable& table() {
    static HandleTable* instance = new (std::malloc(sizeof(HandleTable))) HandleTable();
    return *instance;
}

// Checks only the form of the value; callers must still compare index and generation with the
// table under the lock. The first handle, 0x100000004, has low half 4, giving index (4 >> 2) - 1 =
// 0 and generation 1. The pseudo handles fail on their two lowest bits.
bool decode(HANDLE handle, uint32_t* slot, uint32_t* generation) {
    uint64_t value = reinterpret_cast<uintptr_t>(handle);
    uint64_t low = value & 0xFFFFFFFFu;
    if ((low & 3) != 0 || low == 0) return false;
    uint64_t index = (low >> 2) - 1;
    if (index >= kSlotLimit) return false;
    *slot = static_cast<uint32_t>(index);
    *generation = static_cast<uint32_t>(value >> 32);
    return true;
}

}  // namespace

HANDLE HANDLETABLE_add(std::shared_ptr<KernelObject> object) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t index;
    if (!t.freeSlots.empty()) {
        index = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        if (t.slots.size() >= kSlotLimit) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    Slot& slot = t.slots[index];
    slot.object = std::move(object);
    uint64_t value = (static_cast<uint64_t>(slot.generation) << 32) | ((static_cast<uint64_t>(index) + 1) << 2);
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

std::shared_ptr<KernelObject> HANDLETABLE_get(HANDLE handle) {
    uint32_t index, generation;
    if (!decode(handle, &index, &generation)) return nullptr;
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (index >= t.slots.size()) return nullptr;
    Slot& slot = t.slots[index];
    // The object test matters as well: a made-up value could carry the current generation of a
    // slot that is free.
    if (slot.generation != generation || !slot.object) return nullptr;
    // Returns a shared reference, so the object outlives a close on another thread while the
    // caller uses it.
    return slot.object;
}

bool HANDLETABLE_remove(HANDLE handle, KernelObjectKind kind) {
    uint32_t index, generation;
    std::shared_ptr<KernelObject> released;
    {
        HandleTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!decode(handle, &index, &generation) || index >= t.slots.size() ||
            t.slots[index].generation != generation || !t.slots[index].object ||
            t.slots[index].object->kind() != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        Slot& slot = t.slots[index];
        released = std::move(slot.object);
        slot.object.reset();
        // Wrapping skips 0, so small plain numbers such as 4, which decode to generation 0, match
        // no slot.
        slot.generation = slot.generation == 0xFFFFFFFFu ? 1 : slot.generation + 1;
        t.freeSlots.push_back(index);
    }
    // The object's destructor (closing a descriptor, say) runs outside the table lock.
    released.reset();
    return true;
}
