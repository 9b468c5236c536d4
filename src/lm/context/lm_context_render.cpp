/*
 * Takes a context's frame from cameras to the screen: each camera gets a view, the processes fill
 * the views, and a view's batches are grouped by material and drawn pass by pass.
 * LMCONTEXT_gatherViews builds the frame list of views. LMCONTEXT_bucketView and
 * LMCONTEXT_drawBuckets then work on one view at a time, and its buckets must be drawn before the
 * same scratch is used for the next. LMCONTEXT_beginRender opens the scene that
 * LMCONTEXT_endRender closes.
 */
#include "lm/context/lm_context_render.h"

#include "base/maths/matrix.h"
#include "lm/bloom/lm_bloom.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/draw/lm_render.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/state/lm_render_state.h"

#include <cstdint>
#include <limits>

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

void resetStages() {
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        LMRS_setStates(stage, -1);
        LMRS_setStageState(stage, LMRS_TSS_ALPHAARG1, D3DTA_TEXTURE);
        LMRS_setStageState(stage, LMRS_TSS_ALPHAARG2, D3DTA_CURRENT);
        LMRS_setStageState(stage, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
    }
}

// The rotation that stands a part modelled upright (z up, its face towards -y) before the camera:
// its y axis goes along the view, z along the camera's up. The camera's own world matrix follows.
MATRIX billboardBase() {
    MATRIX base;
    MAT_fromEuler(&base, 1.5707964f, 0.0f, 3.1415927f);
    return base;
}

struct WorldView {
    LM_Camera* camera;
    MATRIX billboard;
};

// An instance seen by another camera than last time has its camera-relative lights turned for
// this one before any of its batches is lit.
void prepareInstance(LM_Instance* instance, const LM_Camera* camera) {
    // The last camera is remembered, so further batches and passes of the same view skip this
    // work.
    if (!instance || instance->preparedFor == camera) return;
    instance->preparedFor = camera;
    LMINSTANCE_updateLightDirections(camera, instance);
    instance->flags |= LMINSTANCE_CHANGED;
}

void drawBatch(LM_PBatch* batch, uint32_t pass, const WorldView* view) {
    auto* object = static_cast<LM_Object*>(batch->owner);
    const bool ownMatrix = object && (object->flags & LMOBJECT_TRANSFORM);
    if (view && object) {
        LM_Instance* instance = object->ownerInstance;
        prepareInstance(instance, view->camera);
        // A billboard keeps its place and turns with the camera.
        if (ownMatrix && instance && (instance->flags & LMINSTANCE_FLAG4)) {
            // Only the translation row of the old world matrix survives; its rotation and scale
            // are replaced. As the position is kept, the next pass or camera can turn the object
            // again from the same place.
            MATRIX turned = view->billboard;
            for (int c = 0; c < 3; ++c) turned.m[3][c] = object->world.m[3][c];
            object->world = turned;
        }
    }
    const D3DXMATRIX* world = ownMatrix ? reinterpret_cast<const D3DXMATRIX*>(&object->world) : &kIdentity;
    LMRS_setMatrix(LMRS_WORLD, world, 0);
    LM_ModifierDesc* modifier = batch->passModifiers[pass];
    // A non-zero result from the modifier ends the draw here; zero, or no modifier, leads to the
    // ordinary lit pass.
    if (modifier && LMMOD_renderBatch(modifier, batch, pass)) return;
    LMRENDER_drawPassLit(batch, pass);
}

}  // namespace

void LMCONTEXT_gatherViews(LM_Context* context, bool uiRules) {
    for (PTRLIST_NODE* node = PTRLIST_next(&context->cameras, nullptr); node;
         node = PTRLIST_next(&context->cameras, node)) {
        LM_View* view = LM_takeView(static_cast<LM_Camera*>(node->value));
        // When no view can be taken the remaining cameras go without one, while the views already
        // pushed are still gathered.
        if (!view) break;
        view->next = static_cast<LM_View*>(context->frameList);
        context->frameList = view;
    }
    for (auto* view = static_cast<LM_View*>(context->frameList); view; view = view->next) {
        LM_Camera* camera = view->camera;
        if (!camera || (uiRules && camera->visibilityBit < 0)) continue;
        LMCAMERA_update(camera);
        for (PTRLIST_NODE* node = PTRLIST_next(&context->sceneObjects, nullptr); node;
             node = PTRLIST_next(&context->sceneObjects, node)) {
            auto* object = static_cast<LM_ContextObject*>(node->value);
            if ((object->flags & (LMPROC_ENABLED | LMPROC_LOADED)) != (LMPROC_ENABLED | LMPROC_LOADED)) continue;
            if (!object->gather) continue;
            object->flags |= LMPROC_MARKS;
            object->gather(object, context, reinterpret_cast<LM_RenderCell*>(view));
        }
    }
}

void LMCONTEXT_beginRender(LM_Context*) {
    LMRS_setDefaults();
    LMRS_beginScene();
    LMCONTEXT_clear();
}

LM_RenderBucket* LMCONTEXT_bucketView(LM_BucketScratch* scratch, const LM_View* view, uint32_t maskA, uint32_t maskB,
                                      bool testMarks) {
    scratch->used = 0;
    auto* sentinels = reinterpret_cast<LM_RenderBucket*>(scratch->bytes);
    LM_RenderBucket* head = &sentinels[0];
    LM_RenderBucket* tail = &sentinels[1];
    *head = LM_RenderBucket{};
    *tail = LM_RenderBucket{};
    head->sortKey = std::numeric_limits<int32_t>::min();
    // With the largest key at the tail, a search for the first equal or greater key stops there at
    // the latest, so it needs no null test.
    tail->sortKey = std::numeric_limits<int32_t>::max();
    head->next = head->nextGroup = tail;
    tail->previous = head;
    // Reserves the two sentinels, each size rounded up to 8 bytes. With 4-byte pointers a bucket
    // takes 28 bytes, which rounds to 32, so 64 bytes are marked used and the next record starts
    // on a multiple of 8.
    scratch->used = 2 * ((sizeof(LM_RenderBucket) + 7u) & ~7u);
    bool room = true;
    for (const LM_ViewObject* entry = view->objects; entry && room; entry = entry->next) {
        for (const LM_ViewBatch* item = entry->batches; item && room; item = item->next) {
            LM_PBatch* batch = item->batch;
            if (testMarks && !((batch->instanceWords[0] & maskA) | (batch->instanceWords[1] & maskB))) continue;
            room = LM_bucketBatch(scratch, head, batch);
        }
    }
    LM_RenderBucket* first = head->next;
    if (first == tail) return nullptr;
    // The sentinels are cut off so that callers walk a plain null-ended list. An empty list has
    // already returned, so tail->previous is a real bucket here.
    tail->previous->next = nullptr;
    first->previous = nullptr;
    return first;
}

void LMCONTEXT_drawBuckets(LM_RenderBucket* first, LM_Camera* camera, bool world) {
    static const MATRIX kBillboardBase = billboardBase();
    WorldView worldView{camera, {}};
    if (world && camera)
        MAT_multiply(reinterpret_cast<const MATRIX*>(&camera->world), &kBillboardBase, &worldView.billboard);
    const WorldView* view = world && camera ? &worldView : nullptr;
    LM_immBuildSortList(camera);
    int32_t previousKey = std::numeric_limits<int32_t>::min();
    for (LM_RenderBucket* bucket = first; bucket; bucket = bucket->next) {
        if (world) resetStages();
        // The immediate-mode layers are drawn once per key, before its first bucket: keys 5, 5, 9
        // give calls for 5 and 9, then the closing call after the loop.
        if (bucket->sortKey != previousKey) {
            LM_immDrawSorted(bucket->sortKey);
            previousKey = bucket->sortKey;
        }
        LM_MATERIAL* material = bucket->material;
        for (uint32_t p = 0; p < material->passCount && p < static_cast<uint32_t>(LM_MAX_PASSES); ++p) {
            const LM_PASS* pass = material->passes[p];
            // A skipped pass still uses up its index, so p keeps matching the batch's
            // passModifiers.
            if (!pass || (pass->flags & 1)) continue;
            if (world) LMRENDER_setDepthLayer(p);
            if (!pass->modifier || !LMMOD_frameSetUp(pass->modifier, material, p)) LMRENDER_setPass(material, p);
            for (LM_BatchPair* pair = bucket->batches; pair; pair = pair->next) drawBatch(pair->batch, p, view);
        }
        // The scratch is rewound for the next view, so the material must not keep a pointer to a
        // bucket in it.
        material->bucket = nullptr;
    }
    // Reached even with no buckets, so a view without batches still gets its immediate-mode
    // layers.
    LM_immDrawSorted(std::numeric_limits<int32_t>::max());
}

void LMCONTEXT_endRender(bool bloom, bool screenLayers) {
    if (!LM_getDevice()) return;
    LMRS_setRenderTarget(nullptr, nullptr, nullptr);
    LMRS_setMatrix(LMRS_VIEW, &kIdentity, 0);
    LMRS_setMatrix(LMRS_WORLD, &kIdentity, 0);
    LMRS_setMatrix(LMRS_PROJECTION, &kIdentity, 0);
    // Bloom runs first, so the layers and overlays drawn after it are not part of its input.
    if (bloom) LMBLOOM_render();
    if (screenLayers) LM_immDrawScreenLayers();
    LM_immDrawCameraPass(nullptr);
    LMRS_endScene();
}
