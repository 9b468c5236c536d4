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
    if (!HANDLETABLE_remove(handle, kind)) return FALSE;
    // The last holder closes here, so that a failed close (a write the disk could not take)
    // reaches the caller. An operation still running on another thread closes it when it ends.
    if (object.use_count() == 1 && !object->release()) return FALSE;
    return TRUE;
}
