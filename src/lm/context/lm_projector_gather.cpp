/*
 * Registers a projector light with the modifiers of the batches it reaches. A caller gets the
 * drawn views' masks from LMPROJ_viewMasks, may ask LMPROJ_reachesAView whether the projector
 * matters at all, then calls LMPROJ_handOver with a view on the projector's camera. That runs the
 * context's processes one at a time into the view and reads the list back after each one. The part
 * and batch words it tests are the marks left by the drawn views' gathers, so those must have run
 * first.
 */
#include "lm/context/lm_projector_gather.h"

#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_process.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"

#include <algorithm>

namespace {

// Each distinct receiver of the batch's passes hears of the projector once: a receiver bound to
// two passes would otherwise take the same projector twice. The receivers told.
uint32_t tellReceivers(LM_PBatch* batch, LM_LIGHT* light, uint32_t code) {
    const LM_MATERIAL* material = batch->material;
    LM_ModifierDesc* told[LM_MAX_PASSES] = {};
    uint32_t toldCount = 0;
    // The clamp keeps `told` within its LM_MAX_PASSES entries.
    const uint32_t passes = std::min<uint32_t>(material->passCount, LM_MAX_PASSES);
    for (uint32_t p = 0; p < passes; ++p) {
        const LM_PASS* pass = material->passes[p];
        LM_ModifierDesc* modifier = pass ? pass->modifier : nullptr;
        if (!modifier || !modifier->control) continue;
        // Passes bound to modifiers A, B, A call A and B once each and return 2.
        if (std::find(told, told + toldCount, modifier) != told + toldCount) continue;
        told[toldCount++] = modifier;
        modifier->control(modifier, batch, code, light);
    }
    return toldCount;
}

// The batches a gather listed that some drawn view sees receive the projector; how many had a
// receiver.
uint32_t tellListedBatches(const LM_View* view, const LMPROJ_HandOver& h) {
    uint32_t received = 0;
    for (const LM_ViewObject* entry = view->objects; entry; entry = entry->next) {
        const LM_Object* part = entry->object;
        // Masks A and B are two separate 32-bit halves, and a hit in either is enough. With both
        // masks zero nothing is handed over.
        if (!part || !((part->masks[0] & h.maskA) | (part->masks[1] & h.maskB))) continue;
        for (const LM_ViewBatch* item = entry->batches; item; item = item->next) {
            LM_PBatch* batch = item->batch;
            if (!batch || !batch->material) continue;
            // Batches carry words of their own, so a part that passes can still have batches that
            // are skipped.
            if (!((batch->instanceWords[0] & h.maskA) | (batch->instanceWords[1] & h.maskB))) continue;
            if (tellReceivers(batch, h.light, h.code) != 0) ++received;
        }
    }
    return received;
}

// The shared gather function is what marks a scene object as a process. Only after this test may
// the object be cast to LM_Process.
bool isProcess(const LM_ContextObject* object) {
    return object->gather == LMPROC_gatherObject;
}

}  // namespace

void LMPROJ_viewMasks(LM_Context* context, uint32_t* maskA, uint32_t* maskB) {
    *maskA = *maskB = 0;
    for (auto* view = static_cast<LM_View*>(context->frameList); view; view = view->next) {
        const LM_Camera* camera = view->camera;
        if (!camera || camera->visibilityBit < 0) continue;
        *maskA |= LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE) | LMCAMERA_maskA(camera, LM_CAMMASK_PARTIAL);
        *maskB |= LMCAMERA_maskB(camera, LM_CAMMASK_VISIBLE) | LMCAMERA_maskB(camera, LM_CAMMASK_PARTIAL);
    }
}

bool LMPROJ_reachesAView(LM_Context* context, const LM_Camera* projector) {
    // A conservative overlap of two volumes: the projector's corners are not all outside one same
    // plane of the view camera.
    D3DXVECTOR3 corners[8];
    // Copied once, ahead of the loop, because every view tests the same eight points.
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(projector->corners[i][0], projector->corners[i][1], projector->corners[i][2]);
    for (auto* view = static_cast<LM_View*>(context->frameList); view; view = view->next) {
        const LM_Camera* camera = view->camera;
        if (camera && camera->visibilityBit >= 0 && LMCAMERA_pointsVisible(camera, corners) != 0) return true;
    }
    return false;
}

uint32_t LMPROJ_handOver(LM_Context* context, LM_View* view, const LMPROJ_HandOver& h) {
    constexpr uint32_t kWanted = LMPROC_ENABLED | LMPROC_LOADED;
    uint32_t received = 0;
    for (PTRLIST_NODE* node = PTRLIST_next(&context->sceneObjects, nullptr); node;
         node = PTRLIST_next(&context->sceneObjects, node)) {
        auto* object = static_cast<LM_ContextObject*>(node->value);
        if (!isProcess(object)) continue;
        auto* process = reinterpret_cast<LM_Process*>(object);
        view->objects = nullptr;
        // With marks on, the gather would rewrite the very words tellListedBatches tests next,
        // using the projector's camera. The bit is cleared even on processes skipped below and is
        // not put back, so a gather that wants marks must set it again.
        process->header.flags &= ~LMPROC_MARKS;
        // `kinds` 2 picks only the viewport process (1 << 1); 3 picks octrees too.
        if (!(h.kinds & (1u << process->kind)) || (process->header.flags & kWanted) != kWanted || !process->gather)
            continue;
        // The process's own filter bits come back as they were.
        const uint32_t filter = process->filter;
        process->filter |= h.filter;
        process->gather(process, view);
        process->filter = filter;
        received += tellListedBatches(view, h);
        view->objects = nullptr;
    }
    return received;
}
