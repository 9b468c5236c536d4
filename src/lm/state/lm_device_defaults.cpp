// The device's default states after a creation or reset, and the unknown values that make the
// cache send everything again.
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state_internal.h"

#include <initializer_list>

namespace {

// Addresses no caller's object ever has: a recorded value that matches nothing.
D3DXMATRIX g_unknownMatrix;
// The setters compare these by address alone. Null would not do as a marker, because a caller may
// ask for a null shader and that request must still reach the device.
LM_PShader g_unknownPixelShader;
LM_VShader g_unknownVertexShader;
constexpr uintptr_t kUnknownWord = 0x12345;

}  // namespace

// States with a default are recorded and sent directly here. The caching setters would return
// early whenever the record already held the default, although a reset device may not hold it.
void LMD3D_setDefaultStates() {
    LM_RenderState& rs = lmrs::record();
    // A reset also clears the device's vertex shader, declaration and vertex format: the first
    // draw after it must send its own again, even when the cache last recorded the same ones.
    rs.vertexShader = &g_unknownVertexShader;
    rs.declaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(kUnknownWord);
    rs.fvf = kUnknownWord;
    rs.indices = reinterpret_cast<IDirect3DIndexBuffer9*>(kUnknownWord);
    rs.indexWord = kUnknownWord;
    // Being non-null, the marker also makes LMRS_unbindStreams send a null buffer for slots below
    // streamsInUse instead of skipping them as empty.
    for (int i = 0; i < LMRS_STREAMS; ++i) {
        rs.streams[i] = reinterpret_cast<IDirect3DVertexBuffer9*>(kUnknownWord);
        rs.strides[i] = kUnknownWord;
    }
    rs.world = rs.view = rs.projection = &g_unknownMatrix;

    rs.flags |= LMRS_FLAG_ZTEST;
    lmrs::renderState(D3DRS_ZENABLE, TRUE);
    lmrs::renderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    rs.flags |= LMRS_FLAG_ZWRITE;
    lmrs::renderState(D3DRS_ZWRITEENABLE, TRUE);
    rs.flags |= LMRS_FLAG_ALPHATEST;
    lmrs::renderState(D3DRS_ALPHATESTENABLE, TRUE);
    lmrs::renderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    rs.alphaRef = 0;
    lmrs::renderState(D3DRS_ALPHAREF, 0);
    rs.cullMode = LMRS_CULL_NONE;
    lmrs::renderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Mode 0 is the default wanted, so the record first gets a value that differs from it. A
    // recorded 0 then can't pass for a state the device already has.
    rs.blendMode = 0xFFFFFFFF;
    LMRS_setBlendMode(0);
    rs.flags &= ~LMRS_FLAG_LIGHTING;
    lmrs::renderState(D3DRS_LIGHTING, FALSE);
    lmrs::forceColourWrites();
    rs.textureFactor = 0xFFFFFFFF;
    lmrs::renderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);

    IDirect3DDevice9* d = lmrs::device();
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        LM_StageState& s = rs.stages[stage];
        s.texture = nullptr;
        if (d) d->SetTexture(stage, nullptr);
        // With generation mode 0, LMRS_setTexCoordIndex sends its index to the device; in other
        // modes it only records it.
        s.generationMode = 0;
        s.blendMode = 0;
        lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, s.coordIndex);
        s.states[LMRS_TSS_TEXTURETRANSFORMFLAGS] = 0;
        lmrs::stageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        s.coordIndex = 0;
        lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        s.addressU = s.addressV = LMRS_ADDRESS_CLAMP;
        lmrs::samplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        lmrs::samplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // Recorded codes must agree with the tables in lmrs::forceMinFilter and
        // lmrs::forceMagFilter: minification 0 is point without mipmaps, magnification 1 is
        // linear. Otherwise a later setter would skip a change that is needed.
        s.minMode = 0;
        lmrs::samplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        lmrs::samplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        s.magMode = 1;
        lmrs::samplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        for (LMRS_StageStateIndex state : {LMRS_TSS_COLOROP, LMRS_TSS_ALPHAOP}) {
            s.states[state] = D3DTOP_DISABLE;
            lmrs::stageState(stage, lmrs::stageStateType(state), D3DTOP_DISABLE);
        }
        for (LMRS_StageStateIndex state : {LMRS_TSS_COLORARG0, LMRS_TSS_COLORARG1, LMRS_TSS_COLORARG2,
                                           LMRS_TSS_ALPHAARG0, LMRS_TSS_ALPHAARG1, LMRS_TSS_ALPHAARG2}) {
            s.states[state] = 0;
            lmrs::stageState(stage, lmrs::stageStateType(state), 0);
        }
    }
    // The next LMRS_setPixelShader is sent even when it asks for null, the fixed-function
    // pipeline.
    rs.pixelShader = &g_unknownPixelShader;
}
