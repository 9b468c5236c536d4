// Setting the device up for one pass of a material.
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/draw/lm_render.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_pshader.h"
#include "lm/state/lm_render_state.h"

namespace {

// Pass flags.
constexpr uint32_t kUnlit = 8;
constexpr uint32_t kFogged = 16;
constexpr uint32_t kDepthTest = 32;
constexpr uint32_t kDepthWrite = 64;
constexpr uint32_t kAlphaTest = 128;

void uncachedRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = LM_getDevice()) d->SetRenderState(state, value);
}

// The texture a stage's reference names: a texture itself (low bits 0) or an entry of the
// current texture table (low bits 1); any other code is fatal.
LM_Texture* stageTexture(uintptr_t reference) {
    switch (reference & 3) {
        case 0: return reinterpret_cast<LM_Texture*>(reference);
        case 1: return LMRENDER_textureFromTable(static_cast<uint32_t>(reference >> 2));
        default: DEBUG_ABORT("[LM] Encountered unsupported texture code!");
    }
}

LMRENDER_TextureTableLookup g_tableLookup = nullptr;

// An unlit pass whose stage 1 blends its texture over stage 0 by the texture's alpha (blend code
// 4) draws with the projector receivers' alpha receive shader, as their receiving passes do. The
// shader is looked up the first time a pass asks for it and kept until the frame buffers go.
constexpr int32_t kAlphaReceiveBlend = 4;
const char kAlphaReceiveShader[] = "projrcvr\\projrcvr2_receive0_alpha";
LM_PShader* g_alphaReceive = nullptr;

}  // namespace

void LMRENDER_setTextureTableLookup(LMRENDER_TextureTableLookup lookup) {
    g_tableLookup = lookup;
}

LM_Texture* LMRENDER_textureFromTable(uint32_t index) {
    return g_tableLookup ? g_tableLookup(index) : nullptr;
}

int LMRENDER_selectPassShader(int32_t mode) {
    if (mode != kAlphaReceiveBlend) return 1;
    if (!g_alphaReceive) g_alphaReceive = LMPSHADER_acquire(kAlphaReceiveShader);
    // A shader whose file could not be read sets none.
    LMRS_setPixelShader(g_alphaReceive);
    return 0;
}

void LMRENDER_releasePassShaders() {
    if (!g_alphaReceive) return;
    if (LMRS_getPixelShader() == g_alphaReceive) LMRS_setPixelShader(nullptr);
    LMPSHADER_release(g_alphaReceive);
    g_alphaReceive = nullptr;
}

void LMRENDER_setPass(const LM_MATERIAL* material, uint32_t passIndex) {
    const LM_PASS* pass = material->passes[passIndex];
    const uint32_t flags = pass->flags;
    LMRS_setDepthBias(passIndex);
    if (flags & kUnlit) {
        LMRS_disableLighting();
        uncachedRenderState(D3DRS_SPECULARENABLE, FALSE);
    } else {
        LMRS_enableLighting();
        uncachedRenderState(D3DRS_SPECULARENABLE, TRUE);
    }
    LMRS_setCullMode(static_cast<uint32_t>(pass->cullMode));
    LMRS_setFogFlag((flags & kFogged) ? 1 : 0);
    LMRS_setBlendMode(static_cast<uint32_t>(pass->blendMode));
    if (flags & kDepthTest) {
        LMRS_enableZ();
    } else {
        LMRS_disableZ();
    }
    if ((flags & kDepthWrite) && passIndex == 0) {
        LMRS_enableZWrite();
    } else {
        LMRS_disableZWrite();
    }
    LMRS_setAlphaTest((flags & kAlphaTest) ? 1 : 0);
    if (flags & kAlphaTest) LMRS_setAlphaRef(pass->alphaRef);
    const uint32_t stageCount = pass->stageCount < LMRS_STAGES ? pass->stageCount : LMRS_STAGES;
    for (uint32_t s = 0; s < stageCount; ++s) {
        const LM_PassStage& stage = pass->stages[s];
        const auto index = static_cast<uint8_t>(s);
        LMRS_setTexture(stageTexture(stage.texture), index);
        LMRS_setAddressU(index, static_cast<uint32_t>(stage.words[LM_STAGE_ADDRESS_U]));
        LMRS_setAddressV(index, static_cast<uint32_t>(stage.words[LM_STAGE_ADDRESS_V]));
        LMRS_setMinFilter(index, static_cast<uint32_t>(stage.words[LM_STAGE_MIN_FILTER]));
        LMRS_setTexFilter(index, static_cast<uint32_t>(stage.words[LM_STAGE_MAG_FILTER]));
        LMRS_setStates(index, stage.words[LM_STAGE_BLEND]);
        LMRS_setTexTransform(index, stage.program, static_cast<uint32_t>(stage.words[LM_STAGE_GENERATION]));
        if (stage.words[LM_STAGE_GENERATION] == 0 && static_cast<uint32_t>(stage.words[LM_STAGE_COORD_INDEX]) <= 3) {
            LMRS_setTexCoordIndex(index, static_cast<uint8_t>(stage.words[LM_STAGE_COORD_INDEX]));
        }
    }
    const bool shaderKept =
        !pass->modifier && (flags & kUnlit) && LMRENDER_selectPassShader(pass->stages[1].words[LM_STAGE_BLEND]) == 0;
    if (!shaderKept) LMRS_setPixelShader(nullptr);
    for (uint32_t s = stageCount; s < LMRS_STAGES; ++s) {
        const auto index = static_cast<uint8_t>(s);
        LMRS_setTexture(nullptr, index);
        LMRS_setStates(index, -1);
        LMRS_setStageState(index, LMRS_TSS_ALPHAARG1, D3DTA_TEXTURE);
        LMRS_setStageState(index, LMRS_TSS_ALPHAARG2, D3DTA_CURRENT);
        LMRS_setStageState(index, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
        LMRS_setStageState(index, LMRS_TSS_COLOROP, D3DTOP_DISABLE);
        LMRS_setStageState(index, LMRS_TSS_ALPHAOP, D3DTOP_DISABLE);
        LMRS_setStageState(index, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}
