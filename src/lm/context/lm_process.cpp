/*
 * Turns the frame's render cells into a view's linked lists and passes a context's scene-object
 * gather on to the process behind it. A view heads a list of objects and each object heads a list
 * of batches, with every push going to the front.
 */
#include "lm/context/lm_process.h"
#include "base/memory/memory_pool.h"

namespace {

template <typename T>
T* takeCell() {
    return reinterpret_cast<T*>(LM_takeRenderCell());
}

}  // namespace

LM_View* LM_takeView(LM_Camera* camera) {
    LM_View* view = takeCell<LM_View>();
    if (view) view->camera = camera;
    return view;
}

// Leaves `batches` as the cell had it: the caller sets it to null before the first
// LM_pushViewBatch, which links to it.
LM_ViewObject* LM_pushViewObject(LM_View* view, LM_Object* object) {
    LM_ViewObject* entry = takeCell<LM_ViewObject>();
    if (!entry) return nullptr;
    entry->object = object;
    entry->next = view->objects;
    view->objects = entry;
    return entry;
}

LM_ViewBatch* LM_pushViewBatch(LM_ViewObject* entry, LM_PBatch* batch) {
    LM_ViewBatch* item = takeCell<LM_ViewBatch>();
    if (!item) return nullptr;
    item->batch = batch;
    item->next = entry->batches;
    entry->batches = item;
    return item;
}

// The cast holds because the header is the first member of LM_Process.
void LMPROC_gatherObject(LM_ContextObject* object, LM_Context*, LM_RenderCell* view) {
    auto* process = reinterpret_cast<LM_Process*>(object);
    if (process->gather) process->gather(process, reinterpret_cast<LM_View*>(view));
}

void LMPROC_destroy(LM_Process* process) {
    // Runs before the free, since the callback still gets the record.
    if (process->destroy) process->destroy(process);
    MEM_freeMemory(process);
}

int LMPROC_enable(LM_Process* process) {
    if (process->header.flags & LMPROC_ENABLED) return 0;
    process->header.flags |= LMPROC_ENABLED;
    return 1;
}

int LMPROC_disable(LM_Process* process) {
    if (!(process->header.flags & LMPROC_ENABLED)) return 0;
    process->header.flags &= ~LMPROC_ENABLED;
    return 1;
}
