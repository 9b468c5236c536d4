// The table behind every HANDLE (and HKEY) the platform layer gives out.
// A handle is an index with a generation count, so a closed or made-up handle
// is recognised and refused instead of reaching freed memory.
#pragma once

#include "platform/kernel/last_error.h"
#include "platform/platform_allocator.h"
#include "platform/win_types.h"

#include <memory>

enum class KernelObjectKind { Thread, Event, File, Find, RegistryKey };

class KernelObject {
public:
    explicit KernelObject(KernelObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    KernelObjectKind kind() const { return kind_; }
    // Gives back what the object holds outside the process (a file's descriptor) and says
    // whether that went well, for CloseHandle to report; the destructor does it otherwise.
    virtual bool release() { return true; }

private:
    KernelObjectKind kind_;
};

// Registers an object; null (ERROR_NOT_ENOUGH_MEMORY set) when the table is full.
HANDLE HANDLETABLE_add(std::shared_ptr<KernelObject> object);

// The object behind a live handle, or null for unknown and closed handles.
std::shared_ptr<KernelObject> HANDLETABLE_get(HANDLE handle);

// The object when it is of the given kind; otherwise null with ERROR_INVALID_HANDLE set.
template <class T>
std::shared_ptr<T> HANDLETABLE_getAs(HANDLE handle, KernelObjectKind kind) {
    std::shared_ptr<KernelObject> object = HANDLETABLE_get(handle);
    if (!object || object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Forgets a handle of the given kind; false (ERROR_INVALID_HANDLE set) when it is not one.
// The object itself lives on while anything still holds it.
bool HANDLETABLE_remove(HANDLE handle, KernelObjectKind kind);
