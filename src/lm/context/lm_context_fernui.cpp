// The UI+HUD context: a pending UI pass, a queue of render-to-texture jobs run newest first, then
// the layer's buckets drawn like the World's but without visibility marks or depth sorting.
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context_render.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_process.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_render_target.h"
#include "lm/draw/lm_render.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "lm/text/lm_text_window.h"

#include <cstring>

namespace {

// One instance serves every context that uses these callbacks: the bucket scratch and the pass
// drawer are shared, while jobs and the pending pass belong to each context's own data.
struct UIModule {
    uint32_t liveContexts;
    LM_BucketScratch scratch;
    LM_UIPassDrawer passDrawer;
};

UIModule g_ui;

// The order must follow the fields of LMCONTEXT_Callbacks. The first five have the same type, so
// two swapped entries would still compile.
const LMCONTEXT_Callbacks kUICallbacks = {LMCONTEXT_fernUICreate,   LMCONTEXT_fernUIGather,  LMCONTEXT_fernUIRender,
                                          LMCONTEXT_fernUIEndFrame, LMCONTEXT_fernUIDestroy, LMCONTEXT_fernUIHint};

LM_UIContextData* uiData(LM_Context* context) {
    return context ? static_cast<LM_UIContextData*>(context->data) : nullptr;
}

// The layout must match the vertex format set in the job code: four position floats, then one
// texture coordinate pair, 24 bytes per vertex.
struct JobVertex {
    float x, y, z, w;
    float u, v;
};

}  // namespace

const LMCONTEXT_Callbacks* LMCONTEXT_fernUICallbacks() {
    return &kUICallbacks;
}

void LMCONTEXT_setUIPassDrawer(LM_UIPassDrawer drawer) {
    g_ui.passDrawer = drawer;
}

void LMCONTEXT_fernUICreate(LM_Context* context) {
    // Only the first live context allocates the scratch; later ones find the count above zero and
    // share it.
    if (g_ui.liveContexts == 0) {
        auto* bytes = static_cast<uint8_t*>(LM_alloc(LM_UI_BUCKET_BYTES, 3));
        if (!bytes) DEBUG_ABORT("[LM_CONTEXT_UI] No memory for the bucket scratch");
        g_ui.scratch = LM_BucketScratch{bytes, LM_UI_BUCKET_BYTES, 0, false};
    }
    // The zero fill matters: it gives an empty job queue and no pending pass.
    auto* data = static_cast<LM_UIContextData*>(LM_alloc(sizeof(LM_UIContextData), MEM_ZERO | 3));
    if (!data) DEBUG_ABORT("[LM_CONTEXT_UI] No memory for the context data");
    context->data = data;
    data->viewportProcess = LM_attachViewportProc(context);
    ++g_ui.liveContexts;
}

void LMCONTEXT_fernUIGather(LM_Context* context) {
    LMCONTEXT_gatherViews(context, true);
    LMTEXTWIN_drawAll();
    LMTEXTWIN_setCurrent(nullptr);
}

// Draws the whole source texture into a rectangle of the target. Every state the quad depends on
// is set here, since earlier draws may have left others. A job without a usable target is skipped,
// and the caller has already taken it off the queue.
void LMCONTEXT_fernUIRunJob(const LM_UIRenderJob* job) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device || !job->target || !job->target->renderTarget) return;
    LMRS_setDefaults();
    LMRS_setMinFilter(0, 2);
    LMRS_setTexFilter(0, 1);
    LMRS_setAddressU(0, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(0, LMRS_ADDRESS_CLAMP);
    LMRS_setStates(0, 0);
    for (uint8_t stage = 1; stage < LMRS_STAGES; ++stage) {
        LMRS_setTexture(nullptr, stage);
        LMRS_setStates(stage, -1);
    }
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_CCW);
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableAlphaTest();
    for (uint32_t channel = 0; channel < 4; ++channel) LMRS_setColourWrite(channel, 1);
    LMRS_applyColourWrite();
    LMRS_setBlendMode(0);
    D3DXMATRIX projection;
    D3DXMatrixOrthoLH(&projection, static_cast<float>(job->width), static_cast<float>(job->height), 0.0f, 1.0f);
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    LMRS_setMatrix(LMRS_WORLD, &identity, 0);
    LMRS_setMatrix(LMRS_VIEW, &identity, 0);
    LMRS_setMatrix(LMRS_PROJECTION, &projection, 0);
    LMRS_setRenderTarget(job->target->renderTarget, nullptr, nullptr);
    LMRS_setTexture(job->source, 0);
    LMRS_setVertexShader(nullptr);
    // These positions are already target pixels, so the matrices do not move the quad.
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    const float x = static_cast<float>(job->x), y = static_cast<float>(job->y);
    const float w = static_cast<float>(job->width), h = static_cast<float>(job->height);
    // Strip order is bottom left, top left, bottom right, top right. With x 10, y 20, width 64 and
    // height 32 the corners are (10, 52), (10, 20), (74, 52) and (74, 20).
    const JobVertex quad[4] = {{x, y + h, 0.1f, 0.0f, 0.0f, 1.0f},
                               {x, y, 0.1f, 0.0f, 0.0f, 0.0f},
                               {x + w, y + h, 0.1f, 0.0f, 1.0f, 1.0f},
                               {x + w, y, 0.1f, 0.0f, 1.0f, 0.0f}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(JobVertex));
    LMRS_setRenderTarget(nullptr, nullptr, nullptr);
}

// The create callback must have run, because the data is used without a null test.
void LMCONTEXT_fernUIRender(LM_Context* context) {
    LM_UIContextData* data = uiData(context);
    LMCONTEXT_fernUIRunPass(context);
    LMRS_beginScene();
    while (data->jobCount > 0) {
        // Lowering the count first makes it the index of the newest job: with three queued, slots
        // 2, 1 and 0 run and the queue ends empty.
        --data->jobCount;
        LMCONTEXT_fernUIRunJob(&data->jobs[data->jobCount]);
    }
    LMRS_endScene();
    LMCONTEXT_beginRender(context);
    bool layersDrawn = false;
    for (auto* view = static_cast<LM_View*>(context->frameList); view; view = view->next) {
        // A view whose camera does not begin leaves layersDrawn alone, so if all are refused the
        // overlays take the path without a camera.
        if (LMRENDER_beginCamera(view->camera) != 1) continue;
        LM_RenderBucket* first = LMCONTEXT_bucketView(&g_ui.scratch, view, 0, 0, false);
        // Set only while the list is drawn, because its records lie in the scratch that the next
        // view uses again.
        data->buckets = first;
        LMCONTEXT_drawBuckets(first, view->camera, false);
        data->buckets = nullptr;
        layersDrawn = true;
    }
    // The layer's screen overlays (fades, letterbox bars, movies) are drawn whether or not a
    // camera drew the layer: without one they go straight onto the screen.
    LMCONTEXT_endRender(false, !layersDrawn);
}

void LMCONTEXT_fernUIEndFrame(LM_Context* context) {
    LM_resetRenderCells();
    // The list was built in the cells just handed back, so the pointer must go with them.
    context->frameList = nullptr;
    // Lets a full scratch be reported again next frame.
    g_ui.scratch.warned = false;
}

void LMCONTEXT_fernUIDestroy(LM_Context* context) {
    LM_UIContextData* data = uiData(context);
    // Returning before the count drops keeps a context that was never created, or is destroyed
    // twice, from releasing the scratch others still use.
    if (!data) return;
    LM_detachViewportProc(context, data->viewportProcess);
    MEM_freeMemory(data);
    context->data = nullptr;
    if (--g_ui.liveContexts == 0) {
        MEM_freeMemory(g_ui.scratch.bytes);
        // The zero capacity makes a later record request fail instead of writing into freed
        // memory.
        g_ui.scratch = LM_BucketScratch{};
    }
}

int LMCONTEXT_fernUIHint(LM_Context* context, uint32_t code, void* job) {
    LM_UIContextData* data = uiData(context);
    switch (code) {
        case LM_UIHINT_QUEUE_JOB:
            if (!data || !job) return 0;
            if (data->jobCount >= LM_UI_JOBS) {
                DEBUG_printf("[LM_CONTEXT_UI] Render-to-texture queue full (%u jobs): job refused\n", LM_UI_JOBS);
                return 0;
            }
            // The record is copied, so the caller may reuse its own, but the target and source it
            // points to must last until the job runs.
            std::memcpy(&data->jobs[data->jobCount++], job, sizeof(LM_UIRenderJob));
            return 1;
        case LM_UIHINT_DROP_JOBS:
            if (data) data->jobCount = 0;
            return 1;
        default: DEBUG_ABORT("Unrecognized hint detected in fernUI context"); return 0;
    }
}

// There is one slot: a second call before the render replaces the first, and a null first pointer
// cancels it.
void LMCONTEXT_fernUISetPass(LM_Context* context, void* first, void* second) {
    LM_UIContextData* data = uiData(context);
    if (!data) return;
    data->pendingPass[0] = first;
    data->pendingPass[1] = second;
}

void LMCONTEXT_fernUIRunPass(LM_Context* context) {
    LM_UIContextData* data = uiData(context);
    if (!data || !data->pendingPass[0]) return;
    if (g_ui.passDrawer) g_ui.passDrawer(data->pendingPass[0], data->pendingPass[1]);
    // Cleared even when no drawer is set, so a pass is never held back for a later frame.
    data->pendingPass[0] = data->pendingPass[1] = nullptr;
}

void LMCONTEXT_registerGameContexts() {
    CONTEXT_setCallbackSet(CONTEXT_WORLD, LMCONTEXT_stdCallbacks());
    CONTEXT_setCallbackSet(CONTEXT_UI_HUD, LMCONTEXT_fernUICallbacks());
}
