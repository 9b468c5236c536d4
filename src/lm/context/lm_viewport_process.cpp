// The viewport process: lists the model parts a context holds directly (not through a scene
// octree) that a view's camera sees, and keeps their visibility marks.
#include "lm/context/lm_process.h"

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_render_list.h"
#include "lm/core/lm_pool.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"

namespace {

// A part without an owner instance counts as not drawable, so callers may use the instance once
// this returns true.
bool drawable(const LM_Object* part) {
    return part->ownerInstance && (part->ownerInstance->flags & 1);
}

LM_ViewObject* listPart(LM_View* view, LM_Object* part) {
    LM_ViewObject* entry = LM_pushViewObject(view, part);
    if (!entry) return nullptr;
    // The push leaves this field unset, and the first batch would otherwise link to whatever the
    // cell held.
    entry->batches = nullptr;
    for (uint32_t k = 0; k < part->batchCount; ++k) {
        // Out of cells, the part stays listed with the batches it has so far. Batches 0, 1, 2 read
        // back as 2, 1, 0, since each goes to the front.
        if (!LM_pushViewBatch(entry, &part->batches[k])) break;
    }
    return entry;
}

// Writes no visibility words, which lets a projector's camera list parts without disturbing the
// marks of the drawn views.
void LMVPPROC_gatherPlain(LM_Context* context, LM_View* view) {
    const LM_Camera* camera = view->camera;
    for (PTRLIST_NODE* node = PTRLIST_next(&context->parts, nullptr); node;
         node = PTRLIST_next(&context->parts, node)) {
        auto* part = static_cast<LM_Object*>(node->value);
        if (!drawable(part)) continue;
        if (LMCAMERA_testObject(camera, part) != 0) listPart(view, part);
    }
}

// Refreshes the camera's bits and leaves the bits in its keep mask alone. Say keep clears bits 0
// and 1, visible is bit 0 and partial is bit 1: a part word of 13 drops to 12, then becomes 13
// when the part is wholly seen or 15 when partly seen.
void gatherWithMarks(LM_Context* context, LM_View* view) {
    const LM_Camera* camera = view->camera;
    const uint64_t keep = camera->masks[LM_CAMMASK_KEEP];
    const uint32_t keepA = LMCAMERA_maskA(camera, LM_CAMMASK_KEEP), keepB = LMCAMERA_maskB(camera, LM_CAMMASK_KEEP);
    const uint32_t visibleA = LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE);
    const uint32_t visibleB = LMCAMERA_maskB(camera, LM_CAMMASK_VISIBLE);
    const uint32_t partialA = LMCAMERA_maskA(camera, LM_CAMMASK_PARTIAL);
    const uint32_t partialB = LMCAMERA_maskB(camera, LM_CAMMASK_PARTIAL);
    const uint32_t extraA = LMCAMERA_maskA(camera, LM_CAMMASK_EXTRA_PLANE);
    const uint32_t extraB = LMCAMERA_maskB(camera, LM_CAMMASK_EXTRA_PLANE);
    for (PTRLIST_NODE* node = PTRLIST_next(&context->parts, nullptr); node;
         node = PTRLIST_next(&context->parts, node)) {
        auto* part = static_cast<LM_Object*>(node->value);
        LM_Instance* instance = part->ownerInstance;
        if (instance) {
            instance->viewMask &= keep;
            instance->instanceWord = 0;
        }
        if (!drawable(part)) continue;
        const uint32_t classified = LMCAMERA_classifyObject(camera, part);
        const bool intersecting = (classified & LMCAMERA_OBJECT_PARTLY) != 0;
        // Cleared before the result is looked at, so a part that has gone out of sight loses this
        // camera's old marks.
        part->masks[0] &= keepA;
        part->masks[1] &= keepB;
        // The batches must lose their marks too, as LMPROJ_handOver tests their words separately
        // from the part's.
        if (classified == 0) {
            for (uint32_t k = 0; k < part->batchCount; ++k) {
                part->batches[k].instanceWords[0] &= keepA;
                part->batches[k].instanceWords[1] &= keepB;
            }
            continue;
        }
        part->masks[0] |= visibleA;
        part->masks[1] |= visibleB;
        if ((classified & LMCAMERA_OBJECT_EXTRA_PLANE) != 0) {
            part->masks[0] |= extraA;
            part->masks[1] |= extraB;
        }
        if (intersecting) {
            part->masks[0] |= partialA;
            part->masks[1] |= partialB;
        }
        // Word B is the high half: words A = 5 and B = 1 give 0x100000005.
        const uint64_t seen = (static_cast<uint64_t>(part->masks[1]) << 32) | part->masks[0];
        instance->viewMask |= seen & ~keep;
        LM_ViewObject* entry = LM_pushViewObject(view, part);
        if (!entry) continue;
        entry->batches = nullptr;
        // Batches get the visible and partial bits only; the extra-plane bits stay on the part.
        const uint32_t wordA = visibleA | (intersecting ? partialA : 0);
        const uint32_t wordB = visibleB | (intersecting ? partialB : 0);
        for (uint32_t k = 0; k < part->batchCount; ++k) {
            LM_PBatch& batch = part->batches[k];
            // The result is not checked because the words below are due even when no cell is left,
            // so this loop goes on where listPart stops.
            LM_pushViewBatch(entry, &batch);
            batch.instanceWords[0] = (keepA & batch.instanceWords[0]) | wordA;
            batch.instanceWords[1] = (keepB & batch.instanceWords[1]) | wordB;
        }
    }
}

}  // namespace

LM_Process* LM_createViewportProc(LM_Context* context) {
    // The zeroed record leaves `partRemoved` null, so LM_renderListRemove passes over this process
    // although its active bit is set, and `filter` starts at 0.
    auto* process = static_cast<LM_Process*>(LM_alloc(sizeof(LM_Process), MEM_ZERO | 3));
    if (!process) DEBUG_ABORT("[LM_CONTEXT_STD] No memory for the viewport process");
    process->header.gather = LMPROC_gatherObject;
    process->header.flags = LMPROC_ENABLED | LMPROC_LOADED;
    process->kind = LMPROC_KIND_VIEWPORT;
    process->size = sizeof(LM_Process);
    // Borrowed, not owned: each gather reads the context's part list through it, so the context
    // must outlive the process.
    process->data = context;
    process->load = LMVPPROC_enable;
    process->gather = LMVPPROC_gather;
    process->destroy = LMVPPROC_destroy;
    return process;
}

LM_Process* LM_attachViewportProc(LM_Context* context) {
    LM_Process* process = LM_createViewportProc(context);
    // On the claiming thread this lands on the deferred list, and the process joins the real one
    // at the commit.
    LM_contextAddSceneObject(context, &process->header);
    return process;
}

void LM_detachViewportProc(LM_Context* context, LM_Process* process) {
    if (!process) return;
    // Off the list first, so that no later walk of the scene objects meets a freed record.
    LM_contextRemoveSceneObject(context, &process->header);
    process->destroy(process);
    MEM_freeMemory(process);
}

// There is nothing to load, so root and path are ignored and the call always succeeds.
int LMVPPROC_enable(LM_Process* process, LM_Instance*, const char*) {
    process->header.flags |= LMPROC_ENABLED | LMPROC_LOADED;
    return 1;
}

void LMVPPROC_gather(LM_Process* process, LM_View* view) {
    auto* context = static_cast<LM_Context*>(process->data);
    // Both gathers hand the view's camera on without testing it, so a view without one stops here.
    if (!context || !view || !view->camera) return;
    if (process->header.flags & LMPROC_MARKS) {
        gatherWithMarks(context, view);
    } else {
        LMVPPROC_gatherPlain(context, view);
    }
}

// Nothing to release: `data` is the context's, and the record itself is freed by the caller.
void LMVPPROC_destroy(LM_Process*) {}
