/*
 * Keeps the list of modifier descriptors and connects it to material, batch and instance code
 * through three hook tables. LMMOD_install hands over the tables and sets registration as the
 * start hook; from then on descriptors are found by name hash, and drawing reaches their
 * operations through the small wrappers at the top. The rest writes the shader constants, bone
 * palette, stage states and streams that modifiers share. The list head and the slot-texture
 * instance are plain globals without locking.
 */
#include "lm/modifiers/lm_modifier.h"

#include "anim/anm_system.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_mod_projrcvr.h"
#include "lm/modifiers/lm_mod_skin.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cstring>

namespace {

LM_ModifierDesc* g_modifiers = nullptr;

// --- Material, batch and instance hooks -------------------------------------------------------

int bindMaterialPass(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass) {
    // The result tells the caller whether a bind operation ran, not whether it succeeded.
    if (!modifier->bind) return 0;
    modifier->bind(modifier, material, pass);
    return 1;
}

int unbindMaterialPass(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass) {
    if (!modifier->unbind) return 0;
    modifier->unbind(modifier, material, pass);
    return 1;
}

void linkBatchPass(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass) {
    if (modifier->link) modifier->link(modifier, batch, pass);
}

void releaseBatchPass(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass) {
    if (modifier->release) modifier->release(modifier, batch, pass);
}

int frameSetupPass(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass) {
    if (!modifier->frameSetup) return 0;
    modifier->frameSetup(modifier, material, pass);
    return 1;
}

void instanceSetupBatch(LM_PBatch* batch, uint32_t pass) {
    LM_ModifierDesc* modifier = batch->passModifiers[pass];
    if (modifier && modifier->instanceSetup) modifier->instanceSetup(modifier, batch, pass);
}

void renderBatch(LM_PBatch* batch, uint32_t pass) {
    // Neither pointer is tested: batchCallback gives out the record with this function only after
    // it has seen a modifier with a render operation.
    LM_ModifierDesc* modifier = batch->passModifiers[pass];
    modifier->render(modifier, batch, pass);
}

// Two shared records are enough because they hold no batch state; both functions look the modifier
// up again from the batch and pass.
LM_BatchCallback g_setupOnly{instanceSetupBatch, nullptr};
LM_BatchCallback g_setupAndRender{instanceSetupBatch, renderBatch};

// A batch with a modifier is set up by it and drawn by its render (or the standard draw without
// the fixed-function lights when it has none); a batch without one is drawn the standard way.
LM_BatchCallback* batchCallback(LM_PBatch* batch, uint32_t pass) {
    // A pass number at or past LM_MAX_PASSES counts as having no modifier and is not used as an
    // index.
    LM_ModifierDesc* modifier = pass < static_cast<uint32_t>(LM_MAX_PASSES) ? batch->passModifiers[pass] : nullptr;
    if (!modifier) return nullptr;
    return modifier->render ? &g_setupAndRender : &g_setupOnly;
}

const LMMAT_ModifierHooks kMaterialHooks{LMMOD_find, bindMaterialPass, unbindMaterialPass};
const LMPB_ModifierHooks kBatchHooks{LMMOD_find, linkBatchPass, releaseBatchPass};
const LMINSTANCE_ModifierHooks kInstanceHooks{frameSetupPass, batchCallback, nullptr};

// The instance whose texture slots stage textures resolve through.
const LM_Instance* g_slotInstance = nullptr;

LM_Texture* slotTexture(uint32_t index) {
    // Without an instance, or with an index at or past nameCount, the slot resolves to no texture
    // instead of reading beyond the names.
    if (!g_slotInstance || index >= g_slotInstance->nameCount) return nullptr;
    return g_slotInstance->names[index].texture;
}

D3DXMATRIX identityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

}  // namespace

LM_ModifierDesc* LMMOD_register(const char* name) {
    // The zero fill matters: a null operation is what the wrappers take as absent.
    auto* modifier = static_cast<LM_ModifierDesc*>(LM_alloc(sizeof(LM_ModifierDesc), MEM_ZERO));
    if (!modifier) return nullptr;
    modifier->nameHash = STRING_hashNoCase(0, name);
    modifier->next = g_modifiers;
    g_modifiers = modifier;
    return modifier;
}

LM_ModifierDesc* LMMOD_registerAs(const char* name, const LM_ModifierDesc& operations) {
    LM_ModifierDesc* modifier = LMMOD_register(name);
    if (!modifier) return nullptr;
    // The struct copy below overwrites the hash and the link. The descriptor is already the list
    // head by then, so without restoring the link every older modifier would drop off the list.
    const uint32_t hash = modifier->nameHash;
    LM_ModifierDesc* next = modifier->next;
    *modifier = operations;
    modifier->nameHash = hash;
    modifier->next = next;
    return modifier;
}

LM_ModifierDesc* LMMOD_find(uint32_t nameHash) {
    for (LM_ModifierDesc* modifier = g_modifiers; modifier; modifier = modifier->next) {
        if (modifier->nameHash == nameHash) return modifier;
    }
    return nullptr;
}

LM_ModifierDesc* LMMOD_getList() {
    return g_modifiers;
}

void LMMOD_registerAll() {
    LMMOD_registerSkin();
    LMMOD_registerProjRcvr0();
    LMPR1_register();
    LMMOD_registerProjRcvr2();
    // Inits start only after all four are on the list. The loop covers the whole list, so
    // descriptors that were there before this call have their init run again.
    for (LM_ModifierDesc* modifier = g_modifiers; modifier; modifier = modifier->next) {
        if (modifier->init) modifier->init(modifier);
    }
}

void LMMOD_shutdownAll() {
    while (LM_ModifierDesc* modifier = g_modifiers) {
        // Shutdown runs while the descriptor is still on the list, so LMMOD_find can still return
        // it. The link is read before the memory is freed.
        if (modifier->shutdown) modifier->shutdown(modifier);
        g_modifiers = modifier->next;
        MEM_freeMemory(modifier);
    }
}

void LMMOD_control(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t code, void* argument) {
    if (modifier && modifier->control) modifier->control(modifier, batch, code, argument);
}

int LMMOD_frameSetUp(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass) {
    return modifier ? frameSetupPass(modifier, material, pass) : 0;
}

int LMMOD_renderBatch(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass) {
    if (!modifier) return 0;
    // Set-up runs even when there is no render, because the caller's standard draw then uses the
    // state it made. A 0 result therefore doesn't mean that nothing was changed.
    if (modifier->instanceSetup) modifier->instanceSetup(modifier, batch, pass);
    if (!modifier->render) return 0;
    modifier->render(modifier, batch, pass);
    return 1;
}

void LMMOD_install() {
    // The tables have static lifetime, so the receivers may keep these pointers. No modifier is
    // registered here; that waits until the start hook runs.
    LMMAT_setModifierHooks(&kMaterialHooks);
    LMPB_setModifierHooks(&kBatchHooks);
    LMINSTANCE_setModifierHooks(&kInstanceHooks);
    LMMOD_setStartHook(LMMOD_registerAll);
}

// --- Shared pieces ---------------------------------------------------------------------------

void LMMOD_setConstants(uint32_t reg, const float* values, uint32_t count) {
    // The count is in registers of four floats, so values must hold 4 x count floats.
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetVertexShaderConstantF(reg, values, count);
}

void LMMOD_setConstant(uint32_t reg, float x, float y, float z, float w) {
    const float values[4] = {x, y, z, w};
    LMMOD_setConstants(reg, values, 1);
}

void LMMOD_setMatrixTransposed(uint32_t reg, const D3DMATRIX* matrix) {
    float values[16];
    for (int r = 0; r < 4; ++r) {
        // Each register receives one matrix column, so a shader can form each output component
        // with one dot product. The translation x in m[3][0], for example, lands in values[3], the
        // w of the first register.
        for (int c = 0; c < 4; ++c) values[r * 4 + c] = matrix->m[c][r];
    }
    LMMOD_setConstants(reg, values, 4);
}

void LMMOD_setAmbientConstant(uint32_t reg, bool fullBright) {
    if (fullBright) {
        LMMOD_setConstant(reg, 1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    // Stays 0 without a device, which gives black with alpha 1. The colour is packed with red in
    // bits 16 to 23: 0x00804020 becomes about 0.502, 0.251, 0.125.
    DWORD ambient = 0;
    if (IDirect3DDevice9* device = LM_getDevice()) device->GetRenderState(D3DRS_AMBIENT, &ambient);
    LMMOD_setConstant(reg, static_cast<float>((ambient >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((ambient >> 8) & 0xFF) / 255.0f, static_cast<float>(ambient & 0xFF) / 255.0f,
                      1.0f);
}

void LMMOD_setSlotTable(const LM_Instance* instance) {
    // Only the pointer is kept, so the instance must stay alive until another one or null is set
    // here.
    g_slotInstance = instance;
    LMRENDER_setTextureTableLookup(instance ? slotTexture : nullptr);
}

LM_Instance* LMMOD_batchInstance(const LM_PBatch* batch) {
    // The cast is unchecked: the batch's owner must be an LM_Object or null.
    const auto* part = static_cast<const LM_Object*>(batch->owner);
    return part ? part->ownerInstance : nullptr;
}

void LMMOD_setBonePalette(const LM_PBatch* batch) {
    LMMOD_setConstant(0, 4.0f, 4.0f, 4.0f, 4.0f);
    const LM_Instance* instance = LMMOD_batchInstance(batch);
    const D3DXMATRIX identity = identityMatrix();
    const uint32_t capacity = LMPB_paletteCapacity();
    // Palette entries past the capacity are not written, which keeps the constants within the
    // palette's registers.
    const uint32_t count = batch->boneCount < capacity ? batch->boneCount : capacity;
    for (uint32_t u = 0; u < count; ++u) {
        const int32_t bone = batch->boneIndices[u];
        // An entry without a bone is skipped, and its four registers keep what they held before.
        if (bone < 0) continue;
        const auto b = static_cast<uint32_t>(bone);
        // The template's bone table holds each bone's inverse bind matrix; the skeleton its pose.
        D3DXMATRIX inverseBind = identity;
        // A missing bone table or a bone number out of range leaves the identity here, as a
        // missing animation or a failed lookup does for the pose below. With both missing, the
        // bone leaves vertices unmoved.
        if (instance && instance->bones && b < instance->boneCount)
            std::memcpy(&inverseBind.m, instance->bones[b].m, sizeof inverseBind.m);
        D3DXMATRIX pose = identity;
        MATRIX poseMatrix;
        if (instance && instance->animation && ANM_getBoneMatrix(instance->animation, bone, &poseMatrix))
            std::memcpy(&pose.m, poseMatrix.m, sizeof pose.m);
        D3DXMATRIX skin;
        // With row vectors the left matrix applies first: the inverse bind takes the vertex into
        // the bone's space, then the pose places it. Swapping them would give a wrong result.
        D3DXMatrixMultiply(&skin, &inverseBind, &pose);
        // The register follows the palette position, not the bone number: with the palette
        // starting at c40, entry 2 fills c48 to c51 whatever bone it names.
        LMMOD_setMatrixTransposed(LMPB_PALETTE_FIRST_REGISTER + 4 * u, &skin);
    }
}

void LMMOD_resetStages() {
    LM_RenderState* rs = LMRS_get();
    IDirect3DDevice9* device = LM_getDevice();
    for (uint8_t n = 0; n < LMRS_STAGES; ++n) {
        LM_StageState& stage = rs->stages[n];
        stage.generationMode = 0;
        stage.program = nullptr;
        // Re-sending the coordinate index drops any generation flags the device holds with it.
        if (device) device->SetTextureStageState(n, D3DTSS_TEXCOORDINDEX, stage.coordIndex);
        if (LMRS_getStageState(n, LMRS_TSS_TEXTURETRANSFORMFLAGS) != 0)
            LMRS_setStageState(n, LMRS_TSS_TEXTURETRANSFORMFLAGS, 0);
        // The direct device call above repeats the recorded index; this one moves stage n to its
        // own set n through the state layer.
        LMRS_setTexCoordIndex(n, n);
    }
}

void LMMOD_bindSkinStream(const LM_PBatch* batch, uint32_t pass) {
    // Besides having nothing to bind, a count of 0 would wrap in the unsigned subtraction below
    // and index far outside the array.
    if (batch->streamCount == 0) return;
    const LM_PBatchStream& last = batch->streams[batch->streamCount - 1];
    // parameterCount serves as the stream number: a pass with 3 parameters on streams 0 to 2 gets
    // the blend weights on stream 3.
    LMRS_setStream(batch->material->passes[pass]->parameterCount, last.vertexBuffer, last.stride);
}

void LMMOD_useShader(LM_VShader* shader) {
    if (!shader) return;
    LMRS_setVertexShader(shader);
    // The shader has already been set at this point, so a failure here leaves it paired with
    // another declaration.
    if (FAILED(LMRS_setDecl(shader->declaration))) DEBUG_ABORT("Error Setting Vertex Declaration ");
}
