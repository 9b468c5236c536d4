// The World context: create, gather, render, end of frame and destroy, the follow light and the
// projector-receiver gather.
#include "lm/context/lm_context_std.h"

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context_internal.h"
#include "lm/context/lm_context_render.h"
#include "lm/context/lm_projector_gather.h"
#include "lm/core/lm_pool.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/scene/lm_scene.h"
#include "lm/shadow/lm_shadowmap.h"
#include "lm/text/lm_text_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct StdModule {
    uint32_t liveContexts;
    LM_BucketScratch scratch;
};

StdModule g_std;

// The camera the projector-receiver gather sees each projector light through in turn. It belongs
// to no camera list and no viewport, and takes no part in the views.
LM_Camera g_projectorCamera;

const LMCONTEXT_Callbacks kStdCallbacks = {LMCONTEXT_stdCreate,   LMCONTEXT_stdGather,  LMCONTEXT_stdRender,
                                           LMCONTEXT_stdEndFrame, LMCONTEXT_stdDestroy, LMCONTEXT_stdHint};

void placeFollowLight(LM_StdContextData* data, const LM_Camera* camera) {
    LM_LIGHT* light = data->followLight;
    if (!light || !(camera->flags & LM_CAMERA_FOLLOW_LIGHT)) return;
    const float position[3] = {camera->world._41, camera->world._42, camera->world._43};
    MATRIX& local = light->local;
    local = MATRIX{};
    local.m[0][0] = data->followScale[0];
    local.m[1][1] = data->followScale[1];
    local.m[2][2] = data->followScale[2];
    local.m[3][3] = 1.0f;
    for (int i = 0; i < 3; ++i) local.m[3][i] = data->followFactors[i] * position[i] + data->followOffset[i];
    // The light hangs below nothing: updating its node makes its world matrix its local one.
    light->world = local;
    LMLIGHT_prepareForCamera(light, camera);
}

// The sky about the camera's eye, then a depth clear: whatever the views draw lies in front of it.
void drawSky(LM_StdContextData* data, LM_Camera* camera) {
    LM_Instance* sky = data->sky;
    if (!sky || data->skyHidden) return;
    MATRIX& local = sky->node.local;
    local = MATRIX{};
    local.m[0][0] = data->skyScale[0];
    local.m[1][1] = data->skyScale[1];
    local.m[2][2] = data->skyScale[2];
    local.m[3][0] = camera->world._41 + data->skyOffset[0];
    local.m[3][1] = camera->world._42 + data->skyOffset[1];
    local.m[3][2] = camera->world._43 + data->skyOffset[2];
    local.m[3][3] = 1.0f;
    LMINSTANCE_updateWorld(sky);
    LMINSTANCE_draw(sky, camera);
    LMRS_clear(0.0f, 0.0f, 0.0f, 0.0f, 0, 1);
}

// The projectors registered with the batches of this frame's views are drawn: each batch's
// per-pass lists start empty again, before the receivers' slot pools are reused next frame.
void forgetProjectors(LM_Context* context) {
    for (auto* view = static_cast<LM_View*>(context->frameList); view; view = view->next) {
        for (LM_ViewObject* entry = view->objects; entry; entry = entry->next) {
            for (LM_ViewBatch* item = entry->batches; item; item = item->next) {
                LM_PBatch* batch = item->batch;
                if (!batch || !batch->material) continue;
                const uint32_t passes = std::min<uint32_t>(batch->material->passCount, LM_MAX_PASSES);
                for (uint32_t p = 0; p < passes; ++p) batch->passData[p] = nullptr;
            }
        }
    }
}

}  // namespace

const LMCONTEXT_Callbacks* LMCONTEXT_stdCallbacks() {
    return &kStdCallbacks;
}

LM_StdContextData* LMCONTEXT_stdData(LM_Context* context) {
    return context ? static_cast<LM_StdContextData*>(context->data) : nullptr;
}

void LMCONTEXT_stdCreate(LM_Context* context) {
    if (g_std.liveContexts == 0) {
        auto* bytes = static_cast<uint8_t*>(LM_alloc(LM_WORLD_BUCKET_BYTES, 3));
        if (!bytes) DEBUG_ABORT("[LM_CONTEXT_STD] No memory for the bucket scratch");
        g_std.scratch = LM_BucketScratch{bytes, LM_WORLD_BUCKET_BYTES, 0, false};
    }
    auto* data = static_cast<LM_StdContextData*>(LM_alloc(sizeof(LM_StdContextData), MEM_ZERO | 3));
    if (!data) DEBUG_ABORT("[LM_CONTEXT_STD] No memory for the context data");
    context->data = data;
    LMSHADOWMAP_clear();
    data->viewportProcess = LM_attachViewportProc(context);
    lmcontext::setFlags(context, LMCONTEXT_CLEAR_COLOUR | LMCONTEXT_CLEAR_DEPTH);
    ++g_std.liveContexts;
}

void LMCONTEXT_stdGather(LM_Context* context) {
    LMCONTEXT_gatherViews(context, false);
    LMCONTEXT_stdGatherProjRcvr(context);
    LMSHADOWMAP_gather(context);
    LMTEXTWIN_drawAll();
    LMTEXTWIN_setCurrent(nullptr);
}

void LMCONTEXT_stdRender(LM_Context* context) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    LMCONTEXT_beginRender(context);
    for (auto* view = static_cast<LM_View*>(context->frameList); view; view = view->next) {
        LM_Camera* camera = view->camera;
        if (!camera || LMRENDER_beginCamera(camera) == 0) continue;
        placeFollowLight(data, camera);
        drawSky(data, camera);
        const uint32_t maskA = LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE) | LMCAMERA_maskA(camera, LM_CAMMASK_PARTIAL);
        const uint32_t maskB = LMCAMERA_maskB(camera, LM_CAMMASK_VISIBLE) | LMCAMERA_maskB(camera, LM_CAMMASK_PARTIAL);
        LM_RenderBucket* first = LMCONTEXT_bucketView(&g_std.scratch, view, maskA, maskB, true);
        first = LM_depthSortBuckets(first, camera->planes[LM_PLANE_NEAR]);
        data->buckets = first;
        LMCONTEXT_drawBuckets(first, camera, true);
        data->buckets = nullptr;
    }
    forgetProjectors(context);
    LMCONTEXT_endRender(true, false);
}

void LMCONTEXT_stdEndFrame(LM_Context* context) {
    LM_resetRenderCells();
    context->frameList = nullptr;
    g_std.scratch.warned = false;
}

void LMCONTEXT_stdDestroy(LM_Context* context) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    if (!data) return;
    LMCONTEXT_stdSetFollowLight(context, nullptr, nullptr, nullptr, nullptr);
    LMCONTEXT_stdSetSky(context, nullptr);
    for (LM_SceneSlot& slot : data->scenes) {
        if (slot.root || slot.octree) LMSCENE_unload(context, &slot);
    }
    data->buckets = nullptr;
    LM_detachViewportProc(context, data->viewportProcess);
    data->viewportProcess = nullptr;
    MEM_freeMemory(data);
    context->data = nullptr;
    if (--g_std.liveContexts == 0) {
        MEM_freeMemory(g_std.scratch.bytes);
        g_std.scratch = LM_BucketScratch{};
    }
}

int LMCONTEXT_stdHint(LM_Context*, uint32_t, void*) {
    return 0;
}

LM_SceneSlot* LMCONTEXT_stdFindSceneSlot(LM_StdContextData* data) {
    for (LM_SceneSlot& slot : data->scenes) {
        if (!slot.root && !slot.octree) return &slot;
    }
    DEBUG_ABORT("[LM_CONTEXT_STD] Run out of allowed scenes\n");
    return nullptr;
}

void LMCONTEXT_stdSetSky(LM_Context* context, LM_Instance* sky) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    if (!data) return;
    if (data->sky && data->sky->instanceWord > 0) --data->sky->instanceWord;
    data->sky = sky;
    if (!sky) return;
    ++sky->instanceWord;
    for (int i = 0; i < 3; ++i) {
        data->skyScale[i] = 1.0f;
        data->skyOffset[i] = 0.0f;
        data->skyTint[i] = 1.0f;
    }
}

void LMCONTEXT_stdShowSky(LM_Context* context, int shown) {
    if (LM_StdContextData* data = LMCONTEXT_stdData(context)) data->skyHidden = shown ? 0u : 1u;
}

LM_Instance* LMCONTEXT_stdGetSky(LM_Context* context) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    return data ? data->sky : nullptr;
}

LM_LIGHT* LMCONTEXT_stdGetFollowLight(LM_Context* context) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    return data ? data->followLight : nullptr;
}

void LMCONTEXT_stdSetFollowLight(LM_Context* context, LM_LIGHT* light, const float factors[3], const float offset[3],
                                 const float scale[3]) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    if (!data) return;
    if (data->followLight) {
        --data->followLight->resource.count;
        data->followLight = nullptr;
    }
    if (!light) return;
    for (int i = 0; i < 3; ++i) {
        data->followFactors[i] = factors[i];
        data->followOffset[i] = offset[i];
        data->followScale[i] = scale[i];
    }
    data->followLight = light;
    ++light->resource.count;
}

namespace {

// A projector light of the context's light list: a light record that is a projector, live and
// switched on; null for anything else on the list.
LM_LIGHT* projectorLight(void* entry) {
    auto* light = static_cast<LM_LIGHT*>(entry);
    if (!light || light->resource.type != LMLIGHT_TYPE) return nullptr;
    if (!(light->flags & LMLIGHT_PROJECTOR) || !(light->flags & LMLIGHT_LIVE)) return nullptr;
    return (light->resource.flags & LMLIGHT_RESOURCE_ACTIVE) ? light : nullptr;
}

// The projector camera takes the light's place: its world matrix is the light's with the third
// row negated, its near and far distances and projection are the light's (orthographic for an
// orthographic light), its volume the half extent the receivers' coordinates cover. The camera
// only bounds what the projector reaches, so the projection's mirrored axes count by their size.
LM_Camera* aimProjectorCamera(const LM_LIGHT* light) {
    LM_Camera* camera = &g_projectorCamera;
    LMCAMERA_detach(camera);
    LM_initCamera(camera, 1.0f, 0.0f, light->nearDistance, light->farDistance, 0);
    std::memcpy(&camera->world, &light->world, sizeof(camera->world));
    for (int c = 0; c < 3; ++c) camera->world.m[2][c] = -camera->world.m[2][c];
    std::memcpy(&camera->projectionMatrix, &light->projection, sizeof(camera->projectionMatrix));
    D3DXMATRIX& p = camera->projectionMatrix;
    p.m[0][0] = std::fabs(p.m[0][0]);
    p.m[1][1] = std::fabs(p.m[1][1]);
    camera->projectionFlags = LM_CAMPROJ_HALF;
    if (light->kind == LMLIGHT_ORTHOGRAPHIC) {
        camera->projectionFlags |= LM_CAMPROJ_ORTHO;
        if (p.m[0][0] > 0.0f) camera->orthoWidth = 1.0f / p.m[0][0];
        if (p.m[1][1] > 0.0f) camera->orthoHeight = 1.0f / p.m[1][1];
    }
    // The light's projection stands: applying the camera must not make one from its viewport.
    camera->flags &= ~LM_CAMERA_DIRTY;
    LMCAMERA_viewFromWorld(camera);
    LMCAMERA_buildFrustum(&camera->projectionMatrix, &camera->world, camera);
    LMCAMERA_computeCorners(camera);
    return camera;
}

}  // namespace

void LMCONTEXT_stdGatherProjRcvr(LM_Context* context) {
    static constexpr uint32_t kReceivers[3] = {LMMOD_PROJRCVR0_HASH, LMMOD_PROJRCVR1_HASH, LMMOD_PROJRCVR2_HASH};
    LM_ModifierDesc* receivers[3];
    for (int i = 0; i < 3; ++i) {
        receivers[i] = LMMOD_find(kReceivers[i]);
        if (!receivers[i]) return;
    }
    // A new frame of projectors.
    for (LM_ModifierDesc* receiver : receivers) LMMOD_control(receiver, nullptr, LMMOD_FORGET_PROJECTORS, nullptr);
    if (PTRLIST_isEmpty(&context->objects)) return;
    uint32_t maskA = 0, maskB = 0;
    LMPROJ_viewMasks(context, &maskA, &maskB);
    LM_View* view = LM_takeView(nullptr);
    if (!view) return;
    for (PTRLIST_NODE* node = PTRLIST_next(&context->objects, nullptr); node;
         node = PTRLIST_next(&context->objects, node)) {
        LM_LIGHT* light = projectorLight(node->value);
        if (!light) continue;
        view->camera = aimProjectorCamera(light);
        if (!LMPROJ_reachesAView(context, view->camera)) continue;
        const uint32_t kinds = ((light->flags & LMLIGHT_GATHER_SCENES) ? 1u << LMPROC_KIND_OCTREE : 0u) |
                               ((light->flags & LMLIGHT_GATHER_PARTS) ? 1u << LMPROC_KIND_VIEWPORT : 0u);
        const uint32_t code = (light->flags & LMLIGHT_ADDITIVE) ? LMMOD_PROJECTOR_ADD : LMMOD_PROJECTOR_SUBTRACT;
        LMPROJ_handOver(context, view, {light, code, kinds, 0, maskA, maskB});
    }
    *view = LM_View{};
}
