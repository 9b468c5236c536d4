// Drawing a primitive batch for one pass, and the light and colour set-up that goes with it.
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"

namespace {

constexpr uint32_t kPrimitiveUnindexed = 1;  // LM_PRIMITIVETYPE_D3DPT
constexpr uint32_t kPrimitiveIndex16 = 2;    // LM_PRIMITIVETYPE_D3DPT_INDEX16

float g_ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
float g_defaultColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

const LM_PASS* batchPass(const LM_PBatch* batch, uint32_t passIndex) {
    return batch->material->passes[passIndex];
}

// Device streams 0, 1, ... take the batch streams the pass names; the stream after them (and the
// next one too when the batch's extra-stream word is set) keeps its binding for modifiers that
// feed streams of their own.
void bindStreams(const LM_PBatch* batch, const LM_PASS* pass) {
    for (uint32_t i = 0; i < pass->parameterCount; ++i) {
        const uint32_t id = pass->parameterIds[i];
        if (id >= batch->streamCount) DEBUG_ABORT("[LM] Batch stream %u does not exist!", id);
        LMRS_setStream(i, batch->streams[id].vertexBuffer, batch->streams[id].stride);
    }
    LMRS_unbindStreams(pass->parameterCount + (batch->extraStream ? 2 : 1));
}

bool drawableType(uint32_t d3dType) {
    return d3dType == D3DPT_TRIANGLELIST || d3dType == D3DPT_TRIANGLESTRIP;
}

void drawPrimitives(const LM_PBatch* batch) {
    IDirect3DDevice9* device = LM_getDevice();
    const auto type = static_cast<D3DPRIMITIVETYPE>(batch->d3dPrimitiveType);
    if (batch->primitiveType == kPrimitiveIndex16) {
        if (!drawableType(batch->d3dPrimitiveType)) {
            DEBUG_ABORT("Unsupported LM_PRIMITIVETYPE_D3DPT_INDEX16 primitive subtype!");
        }
        if (device) device->DrawIndexedPrimitive(type, 0, 0, batch->vertexCount, 0, batch->primitiveCount);
    } else if (batch->primitiveType == kPrimitiveUnindexed) {
        if (!drawableType(batch->d3dPrimitiveType))
            DEBUG_ABORT("Unsupported LM_PRIMITIVETYPE_D3DPT primitive subtype!");
        if (device) device->DrawPrimitive(type, 0, batch->primitiveCount);
    } else {
        DEBUG_ABORT("Unsupported Primitive Type!");
    }
}

}  // namespace

void LMRENDER_drawBatch(LM_PBatch* batch, uint32_t passIndex) {
    const LM_PASS* pass = batchPass(batch, passIndex);
    LM_VShader* record = pass->declaration;
    if (FAILED(LMRS_setDecl(record ? record->declaration : nullptr))) DEBUG_ABORT("Error Setting Vertex Declaration ");
    LMRS_setVertexShader(record && record->shader ? record : nullptr);
    bindStreams(batch, pass);
    LMRS_setIndices(batch->indexBuffer, 0);
    drawPrimitives(batch);
}

void LMRENDER_drawBatchNoDecl(LM_PBatch* batch, uint32_t passIndex) {
    bindStreams(batch, batchPass(batch, passIndex));
    LMRS_setIndices(batch->primitiveType == kPrimitiveIndex16 ? batch->indexBuffer : nullptr, 0);
    drawPrimitives(batch);
}

void LMRENDER_setBatchLights(const LM_PBatch* batch) {
    static LM_BaseResource* const kNoLights[4] = {nullptr, nullptr, nullptr, nullptr};
    const auto* part = static_cast<const LM_Object*>(batch->owner);
    const LM_Instance* instance = part ? part->ownerInstance : nullptr;
    // An instance is its own ambient source: the model lighting writes the ambient colour of where
    // it stands into the instance's colour each frame. A batch of no instance takes the engine's.
    LMLIGHT_setForDraw(instance ? instance->lights : kNoLights, instance ? instance->colour : g_ambient);
}

void LMRENDER_drawPassLit(LM_PBatch* batch, uint32_t passIndex) {
    // A pass a modifier prepares has its lights in the modifier's own constants; the device
    // lights would only be sent for nothing.
    if (!batch->passModifiers[passIndex]) LMRENDER_setBatchLights(batch);
    LMRENDER_drawBatch(batch, passIndex);
}

void LMRENDER_setAmbient(float red, float green, float blue, float alpha) {
    g_ambient[0] = red;
    g_ambient[1] = green;
    g_ambient[2] = blue;
    g_ambient[3] = alpha;
}

const float* LMRENDER_getAmbient() {
    return g_ambient;
}

void LMRENDER_setDefaultColour(float red, float green, float blue, float alpha) {
    g_defaultColour[0] = red;
    g_defaultColour[1] = green;
    g_defaultColour[2] = blue;
    g_defaultColour[3] = alpha;
}

void LMRENDER_setMaterialColour(const float colour[4]) {
    const float* c = colour ? colour : g_defaultColour;
    D3DMATERIAL9* material = LMLIGHT_getEngineMaterial();
    material->Diffuse = {c[0], c[1], c[2], c[3]};
    material->Ambient = {c[0], c[1], c[2], c[3]};
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetMaterial(material);
}
