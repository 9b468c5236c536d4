#include "platform/kernel/handles.h"

#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object = HANDLETABLE_get(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    KernelObjectKind kind = object->kind();
    if (kind != KernelObjectKind::Thread && kind != KernelObjectKind::Event && kind != KernelObjectKind::File) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object.reset();
    return HANDLETABLE_remove(handle, kind) ? TRUE : FALSE;
}
