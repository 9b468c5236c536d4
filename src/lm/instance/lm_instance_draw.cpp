// Drawing an instance through a camera: per-part visibility into the view masks, then every pass
// of every visible batch, through the batch's modifier and callback object where it has them.
#include "lm/camera/lm_camera.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cmath>

namespace {

LMINSTANCE_ModifierHooks g_instanceHooks{};

LM_Object* drawPartAt(const LM_Instance* instance, uint32_t index) {
    return index == 0 ? instance->firstPart : instance->parts[index - 1];
}

void drawBatchPasses(LM_PBatch* batch) {
    LM_MATERIAL* material = batch->material;
    if (!material) return;
    for (uint32_t p = 0; p < material->passCount && p < static_cast<uint32_t>(LM_MAX_PASSES); ++p) {
        const LM_PASS* pass = material->passes[p];
        if (!pass || (pass->flags & 1)) continue;
        LMRENDER_setMaterialColour(nullptr);
        LM_ModifierDesc* modifier = batch->passModifiers[p];
        const bool modifierSetUp =
            modifier && g_instanceHooks.setUpPass && g_instanceHooks.setUpPass(modifier, material, p) != 0;
        if (!modifierSetUp) LMRENDER_setPass(material, p);
        LM_BatchCallback* callback = g_instanceHooks.callback ? g_instanceHooks.callback(batch, p) : nullptr;
        if (callback) {
            if (callback->before) callback->before(batch, p);
            if (callback->draw) {
                callback->draw(batch, p);
                continue;
            }
        } else {
            LMRENDER_setBatchLights(batch);
        }
        LMRENDER_drawBatch(batch, p);
    }
}

}  // namespace

void LMINSTANCE_setModifierHooks(const LMINSTANCE_ModifierHooks* hooks) {
    g_instanceHooks = hooks ? *hooks : LMINSTANCE_ModifierHooks{};
}

uint32_t LMOBJECT_visibility(const LM_Object* part, const LM_Camera* camera) {
    const float radius = part->sphere.w;
    if (radius <= 0.0f) return 1;
    const D3DXVECTOR3 centre(part->sphere.x, part->sphere.y, part->sphere.z);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &centre, reinterpret_cast<const D3DXMATRIX*>(&part->world));
    uint32_t result = 1;
    // The fog plane bounds drawing only when fog is on; the other six always do.
    const int planeCount = (camera->projectionFlags & LM_CAMPROJ_FOG) ? LM_PLANE_COUNT : LM_PLANE_FOG;
    for (int i = 0; i < planeCount; ++i) {
        const float* plane = camera->planes[i];
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (length <= 0.0f) continue;
        const float distance = (plane[0] * world.x + plane[1] * world.y + plane[2] * world.z + plane[3]) / length;
        if (distance > radius) return 0;
        if (distance > -radius) result |= 2;
    }
    return result;
}

void LMINSTANCE_notifyBatches(LM_Instance* instance, uint32_t a, uint32_t b) {
    if (!g_instanceHooks.notice) return;
    for (uint32_t i = 0; i < instance->partCount; ++i) {
        LM_Object* part = drawPartAt(instance, i);
        if (!part) continue;
        for (uint32_t k = 0; k < part->batchCount; ++k) g_instanceHooks.notice(&part->batches[k], a, b);
    }
}

void LMINSTANCE_draw(LM_Instance* instance, LM_Camera* camera) {
    // Parts have no nodes of their own here: their world matrices are brought up to date from the
    // instance's node before they are tested and drawn.
    LMINSTANCE_updateWorld(instance);
    LMINSTANCE_updateLightDirections(camera, instance);
    instance->viewMask &= camera->masks[LM_CAMMASK_KEEP];
    // A camera without a visibility id records nothing in the masks but still draws.
    const int bit = camera->visibilityBit;
    for (uint32_t i = 0; i < instance->partCount; ++i) {
        LM_Object* part = drawPartAt(instance, i);
        if (!part) continue;
        const uint32_t visibility = LMOBJECT_visibility(part, camera);
        const uint64_t shifted = bit >= 0 ? uint64_t{visibility} << bit : 0;
        instance->viewMask |= shifted;
        if (!(visibility & 1)) continue;
        LMRS_setMatrix(LMRS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&part->world), 0);
        for (uint32_t k = 0; k < part->batchCount; ++k) {
            LM_PBatch& batch = part->batches[k];
            // The two per-copy words of a batch are its own view mask, low half first.
            batch.instanceWords[0] |= static_cast<uint32_t>(shifted);
            batch.instanceWords[1] |= static_cast<uint32_t>(shifted >> 32);
            drawBatchPasses(&batch);
        }
    }
}
