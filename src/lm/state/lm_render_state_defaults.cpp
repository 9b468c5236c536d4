// The whole state at once: forcing the device into the engine's defaults, re-applying a saved
// record, and resetting the record alone.
#include "lm/state/lm_render_state_internal.h"

// Handles the cached render state as a whole, in three ways that differ in what they touch.
// Setting the defaults writes both the record and the device, going round the setters' change
// checks where a stale record could suppress a call. Applying a pass replays a saved record
// through the ordinary setters, in an order that matters because some of them read state set by
// others. Resetting the cache rewrites the record alone and makes no device call.
void LMRS_setDefaults() {
    LM_RenderState& rs = lmrs::record();
    IDirect3DDevice9* d = lmrs::device();

    rs.viewport = nullptr;
    rs.target = nullptr;
    // With no target this binds the frame target or back buffer. It does not write rs.target or
    // rs.viewport, which is why they are cleared by hand.
    LMRS_setRenderTarget(nullptr, nullptr, nullptr);
    LMRS_setRenderTarget(nullptr, nullptr, nullptr);

    rs.pixelShader = nullptr;
    // The record is reset even when there is no device; only the device calls are skipped.
    if (d) d->SetPixelShader(nullptr);
    rs.indices = nullptr;
    rs.indexWord = 0;
    if (d) d->SetIndices(nullptr);
    for (uint32_t i = 0; i < LMRS_STREAMS; ++i) {
        rs.streams[i] = nullptr;
        rs.strides[i] = 0;
        if (d) d->SetStreamSource(i, nullptr, 0, 0);
    }
    rs.streamsInUse = LMRS_STREAMS;

    // The final 0 forces the send even if the slot already points at the identity matrix.
    LMRS_setMatrix(LMRS_WORLD, &rs.identity, 0);
    LMRS_setMatrix(LMRS_VIEW, &rs.identity, 0);
    LMRS_setMatrix(LMRS_PROJECTION, &rs.identity, 0);
    rs.cameraMatrix = &rs.identity;

    rs.flags |= LMRS_FLAG_ZTEST;
    lmrs::renderState(D3DRS_ZENABLE, TRUE);
    lmrs::renderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    rs.flags |= LMRS_FLAG_ZWRITE;
    lmrs::renderState(D3DRS_ZWRITEENABLE, TRUE);
    rs.flags &= ~LMRS_FLAG_ALPHATEST;
    lmrs::renderState(D3DRS_ALPHATESTENABLE, FALSE);
    rs.alphaRef = 0;
    lmrs::renderState(D3DRS_ALPHAREF, 0);
    rs.cullMode = LMRS_CULL_NONE;
    lmrs::renderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Must be cleared before the blend mode is set, because that call reads the flag to decide
    // whether fog is on.
    rs.flags &= ~LMRS_FLAG_FOG;
    // A recorded mode that can never be asked for makes the blend setter send its states.
    rs.blendMode = 0xFFFFFFFF;
    LMRS_setBlendMode(0);
    rs.flags &= ~LMRS_FLAG_LIGHTING;
    lmrs::renderState(D3DRS_LIGHTING, FALSE);
    lmrs::forceColourWrites();

    LMRS_setDepthBias(0);

    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        LM_StageState& s = rs.stages[stage];
        s.texture = nullptr;
        if (d) d->SetTexture(stage, nullptr);
        s.generationMode = 0;
        s.program = nullptr;
        lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, s.coordIndex);
        s.coordIndex = stage;
        lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        s.addressU = LMRS_ADDRESS_WRAP;
        lmrs::forceAddress(stage, D3DSAMP_ADDRESSU, LMRS_ADDRESS_WRAP);
        s.addressV = LMRS_ADDRESS_WRAP;
        lmrs::forceAddress(stage, D3DSAMP_ADDRESSV, LMRS_ADDRESS_WRAP);
        s.minMode = 2;
        lmrs::forceMinFilter(stage, 2);
        s.magMode = 1;
        lmrs::forceMagFilter(stage, 1);
        // Matches the disabled operations set below, which are the ones LMRS_setStates uses for
        // mode -1.
        s.blendMode = -1;
        LMRS_setStageState(stage, LMRS_TSS_ALPHAARG1, D3DTA_TEXTURE);
        LMRS_setStageState(stage, LMRS_TSS_ALPHAARG2, D3DTA_CURRENT);
        LMRS_setStageState(stage, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
        LMRS_setStageState(stage, LMRS_TSS_COLOROP, D3DTOP_DISABLE);
        LMRS_setStageState(stage, LMRS_TSS_ALPHAOP, D3DTOP_DISABLE);
        // Record and device are both written directly here, so the device receives the value
        // whatever the record held.
        s.states[LMRS_TSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        lmrs::stageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        s.states[LMRS_TSS_RESULTARG] = D3DTA_CURRENT;
        lmrs::stageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
    }
}

// Matrices, render target, viewport, streams and indices are not restored. Texture generation
// modes 3, 4 and 6 read the live view or projection, so those must be in place before this call.
void LMRS_applyPass(const LM_RenderState* saved) {
    LMRS_setDepthBias(0);
    const uint32_t flags = saved->flags;
    if (flags & LMRS_FLAG_ZTEST) {
        LMRS_enableZ();
    } else {
        LMRS_disableZ();
    }
    if (flags & LMRS_FLAG_ZWRITE) {
        LMRS_enableZWrite();
    } else {
        LMRS_disableZWrite();
    }
    LMRS_setAlphaTest((flags & LMRS_FLAG_ALPHATEST) ? 1 : 0);
    LMRS_setAlphaRef(saved->alphaRef);
    LMRS_setCullMode(saved->cullMode);
    // Goes before the blend mode, which sets up fog from this flag and from the live record's
    // camera, not the saved one.
    LMRS_setFogFlag((flags & LMRS_FLAG_FOG) ? 1 : 0);
    // The saved mode must be one the blend table knows; any other value aborts.
    LMRS_setBlendMode(saved->blendMode);
    if (flags & LMRS_FLAG_LIGHTING) {
        LMRS_enableLighting();
    } else {
        LMRS_disableLighting();
    }
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        const LM_StageState& s = saved->stages[stage];
        // Comes before the transform, because generation mode 4 derives its half-texel offset from
        // the stage's texture.
        LMRS_setTexture(s.texture, stage);
        LMRS_setTexTransform(stage, s.program, s.generationMode);
        // The transform call above sends the live record's index in mode 0, so the saved index has
        // to follow it.
        LMRS_setTexCoordIndex(stage, s.coordIndex);
        LMRS_setAddressU(stage, s.addressU);
        LMRS_setAddressV(stage, s.addressV);
        LMRS_setMinFilter(stage, s.minMode);
        LMRS_setTexFilter(stage, s.magMode);
        LMRS_setStates(stage, s.blendMode);
        // LMRS_setStates resets the result argument to D3DTA_CURRENT, so a saved value survives
        // only if it is set afterwards.
        LMRS_setStageState(stage, LMRS_TSS_RESULTARG, s.states[LMRS_TSS_RESULTARG]);
        const LM_StageState* now = LMRS_getStage(stage);
        // With a program or a generation mode, the flags belong to the matrix LMRS_setTexTransform
        // built, such as COUNT2 for mode 1, and the saved ones must not replace them.
        if (now->generationMode == 0 && !now->program) {
            LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, s.states[LMRS_TSS_TEXTURETRANSFORMFLAGS]);
        }
    }
    LMRS_setPixelShader(saved->pixelShader);
}

// The device keeps its states, so record and device may disagree afterwards. LMRS_setBlendMode(0)
// straight after this finds 0 recorded and sends no blend states.
void LM_resetStateCache() {
    LM_RenderState& rs = lmrs::record();
    rs.world = &rs.identity;
    rs.view = &rs.identity;
    rs.projection = &rs.identity;
    // Flag bits other than these five keep their values.
    rs.flags =
        (rs.flags | LMRS_FLAG_ZTEST | LMRS_FLAG_ZWRITE) & ~(LMRS_FLAG_ALPHATEST | LMRS_FLAG_FOG | LMRS_FLAG_LIGHTING);
    rs.pixelShader = nullptr;
    rs.alphaRef = 0;
    rs.cullMode = 0;
    rs.blendMode = 0;
    rs.viewport = nullptr;
    rs.target = nullptr;
    rs.time = 0;
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        LM_StageState& s = rs.stages[stage];
        s.texture = nullptr;
        s.generationMode = 0;
        s.coordIndex = stage;
        s.addressU = 0;
        s.addressV = 0;
        s.minMode = 2;
        s.magMode = 1;
        s.blendMode = 0;
        s.program = nullptr;
        // Only these two stage states are reset; the other entries keep what they held.
        s.states[LMRS_TSS_TEXTURETRANSFORMFLAGS] = 0;
        s.states[LMRS_TSS_RESULTARG] = D3DTA_CURRENT;
    }
}
