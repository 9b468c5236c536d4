/*
 * Implements the comparing setters and their getters over one shared record, reached through
 * lmrs::record(). A setter returns early when the record already holds the value; otherwise it
 * records it, translates engine codes through the lmrs helpers and calls the device if there is
 * one. Without a device the record still changes and setters that return a result give 0. The lmrs
 * force functions send without comparing, so they serve both the setters, after their own
 * comparison, and the device defaults. On/off states share one flags word, changed through
 * changeFlag.
 */
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state_internal.h"

#include <cstring>

namespace lmrs {

// The static record starts as all zeros, so until something else is recorded a request for 0 or
// null counts as unchanged and is not sent.
LM_RenderState& record() {
    static LM_RenderState state{};
    return state;
}

// The table follows the order of LMRS_StageStateIndex, so a new index needs its entry at the same
// position. The index is not checked here; it must be below LMRS_TSS_COUNT.
D3DTEXTURESTAGESTATETYPE stageStateType(LMRS_StageStateIndex index) {
    static constexpr D3DTEXTURESTAGESTATETYPE kTypes[LMRS_TSS_COUNT] = {D3DTSS_TEXTURETRANSFORMFLAGS,
                                                                        D3DTSS_RESULTARG,
                                                                        D3DTSS_COLOROP,
                                                                        D3DTSS_COLORARG0,
                                                                        D3DTSS_COLORARG1,
                                                                        D3DTSS_COLORARG2,
                                                                        D3DTSS_ALPHAOP,
                                                                        D3DTSS_ALPHAARG0,
                                                                        D3DTSS_ALPHAARG1,
                                                                        D3DTSS_ALPHAARG2};
    return kTypes[index];
}

// Returns false for an unknown code and leaves *value unwritten, so callers must test the result
// before using it.
bool addressValue(uint32_t mode, DWORD* value) {
    switch (mode) {
        case LMRS_ADDRESS_WRAP: *value = D3DTADDRESS_WRAP; return true;
        case LMRS_ADDRESS_CLAMP: *value = D3DTADDRESS_CLAMP; return true;
        case LMRS_ADDRESS_MIRROR: *value = D3DTADDRESS_MIRROR; return true;
        // Devices without border addressing get clamp instead. The stage record still holds the
        // border code, so comparisons work on engine codes, not on what was sent.
        case LMRS_ADDRESS_BORDER:
            *value = LM_getDeviceCapsFlags()->borderAddressing ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
            return true;
        default: return false;
    }
}

bool cullValue(uint32_t mode, DWORD* value) {
    switch (mode) {
        case LMRS_CULL_NONE: *value = D3DCULL_NONE; return true;
        case LMRS_CULL_CCW: *value = D3DCULL_CCW; return true;
        case LMRS_CULL_CW: *value = D3DCULL_CW; return true;
        default: return false;
    }
}

void forceAddress(uint8_t stage, D3DSAMPLERSTATETYPE state, uint32_t mode) {
    DWORD value;
    if (addressValue(mode, &value)) samplerState(stage, state, value);
}

// One code drives two sampler states: mode 2 gives linear minification with linear mipmapping,
// mode 1 point for both, and mode 0 point with no mipmaps. Codes above 3 would read past the
// tables.
void forceMinFilter(uint8_t stage, uint32_t mode) {
    static constexpr DWORD kMin[4] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC};
    static constexpr DWORD kMip[4] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
    if (mode > 3) return;
    samplerState(stage, D3DSAMP_MINFILTER, kMin[mode]);
    samplerState(stage, D3DSAMP_MIPFILTER, kMip[mode]);
}

void forceMagFilter(uint8_t stage, uint32_t mode) {
    if (mode > 1) DEBUG_ABORT("[LM] Unrecognised tex mag mode");
    samplerState(stage, D3DSAMP_MAGFILTER, mode == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
}

}  // namespace lmrs

using lmrs::record;

// Sets the bits without asking whether they were set, so the mask is sent even if the record
// already had it. Starting from no channels, the masks sent are 1, 3, 7 and 15.
void lmrs::forceColourWrites() {
    for (uint32_t channel = 0; channel < 4; ++channel) {
        record().flags |= LMRS_FLAG_WRITE_RED << channel;
        LMRS_applyColourWrite();
    }
}

// The pointer is to the live, writable record. A value written through it reaches no device, and a
// later setter with the same value will see no change and send nothing.
LM_RenderState* LMRS_get() {
    return &record();
}

void LMRS_init() {
    LM_RenderState& rs = record();
    std::memset(static_cast<void*>(&rs), 0, sizeof(rs));
    // Must follow the memset, which would wipe the matrix.
    D3DXMatrixIdentity(&rs.identity);
}

// --- Shaders, declarations and streams ------------------------------------------------------

HRESULT LMRS_setVertexShader(LM_VShader* shader) {
    LM_RenderState& rs = record();
    // Compares the engine's shader object, not the Direct3D shader inside it. Swapping the inner
    // shader of the recorded object is therefore not noticed here.
    if (rs.vertexShader == shader) return 0;
    rs.vertexShader = shader;
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->SetVertexShader(shader ? shader->shader : nullptr) : 0;
}

LM_VShader* LMRS_getVertexShader() {
    return record().vertexShader;
}

HRESULT LMRS_setDecl(IDirect3DVertexDeclaration9* declaration) {
    LM_RenderState& rs = record();
    if (rs.declaration == declaration) return 0;
    rs.declaration = declaration;
    // In Direct3D 9 a declaration and a vertex format replace each other. After setFVF(A) and
    // setDecl(D), a second setFVF(A) must be sent again, which a record still holding A would
    // prevent.
    rs.fvf = 0;
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->SetVertexDeclaration(declaration) : 0;
}

IDirect3DVertexDeclaration9* LMRS_getDecl() {
    return record().declaration;
}

HRESULT LMRS_setFVF(uint32_t fvf) {
    LM_RenderState& rs = record();
    if (rs.fvf == fvf) return 0;
    rs.fvf = fvf;
    // The reverse of LMRS_setDecl: forgetting the declaration makes the next request for it reach
    // the device.
    rs.declaration = nullptr;
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->SetFVF(fvf) : 0;
}

HRESULT LMRS_setPixelShader(LM_PShader* shader) {
    LM_RenderState& rs = record();
    if (rs.pixelShader == shader) return 0;
    rs.pixelShader = shader;
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->SetPixelShader(shader ? shader->shader : nullptr) : 0;
}

LM_PShader* LMRS_getPixelShader() {
    return record().pixelShader;
}

HRESULT LMRS_setIndices(IDirect3DIndexBuffer9* indices, uint32_t word) {
    LM_RenderState& rs = record();
    // The word is compared and recorded but not passed to the device; a new word with the same
    // buffer just binds that buffer again.
    if (rs.indices == indices && rs.indexWord == word) return 0;
    rs.indices = indices;
    rs.indexWord = word;
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->SetIndices(indices) : 0;
}

HRESULT LMRS_setStream(uint32_t index, IDirect3DVertexBuffer9* buffer, uint32_t stride) {
    LM_RenderState& rs = record();
    if (index >= LMRS_STREAMS) return D3DERR_INVALIDCALL;
    if (rs.streams[index] == buffer && rs.strides[index] == stride) return 0;
    rs.streams[index] = buffer;
    rs.strides[index] = stride;
    // A high-water mark, not a count of bound streams: binding only stream 2 makes it 3. Binding
    // null does not lower it.
    if (buffer && rs.streamsInUse < index + 1) rs.streamsInUse = index + 1;
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->SetStreamSource(index, buffer, 0, stride) : 0;
}

// Clears the streams from first up to the high-water mark. With three in use and first = 1,
// streams 1 and 2 are unbound and the mark drops to 1.
void LMRS_unbindStreams(uint32_t first) {
    LM_RenderState& rs = record();
    for (uint32_t i = first; i < rs.streamsInUse && i < LMRS_STREAMS; ++i) {
        if (!rs.streams[i]) continue;
        rs.streams[i] = nullptr;
        rs.strides[i] = 0;
        if (IDirect3DDevice9* d = lmrs::device()) d->SetStreamSource(i, nullptr, 0, 0);
    }
    rs.streamsInUse = first;
}

// --- Render states --------------------------------------------------------------------------

void LMRS_setTextureFactor(uint32_t colour) {
    LM_RenderState& rs = record();
    if (rs.textureFactor == colour) return;
    rs.textureFactor = colour;
    lmrs::renderState(D3DRS_TEXTUREFACTOR, colour);
}

uint32_t LMRS_getTextureFactor() {
    return record().textureFactor;
}

void LMRS_setDepthBias(uint32_t value) {
    LM_RenderState& rs = record();
    if (rs.depthBias == value) return;
    rs.depthBias = value;
    lmrs::renderState(D3DRS_DEPTHBIAS, 0);
    lmrs::renderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

uint32_t LMRS_getDepthBias() {
    return record().depthBias;
}

void LMRS_setCullMode(uint32_t mode) {
    LM_RenderState& rs = record();
    if (rs.cullMode == mode) return;
    rs.cullMode = mode;
    DWORD value;
    if (lmrs::cullValue(mode, &value)) lmrs::renderState(D3DRS_CULLMODE, value);
}

uint32_t LMRS_getCullMode() {
    return record().cullMode;
}

void LMRS_setAlphaRef(uint32_t value) {
    LM_RenderState& rs = record();
    // The reference is an 8-bit value. Masking before the comparison makes 0x180 and 0x80 the same
    // request.
    value &= 0xFF;
    if (rs.alphaRef == value) return;
    rs.alphaRef = value;
    lmrs::renderState(D3DRS_ALPHAREF, value);
}

uint32_t LMRS_getAlphaRef() {
    return record().alphaRef;
}

namespace {

// Sets or clears a flag bit; true when it changed.
bool changeFlag(uint32_t bit, bool on) {
    LM_RenderState& rs = record();
    // Reducing the masked bit to true or false first matters: lighting's bit is 0x100, which would
    // never equal a bool directly.
    if (((rs.flags & bit) != 0) == on) return false;
    rs.flags = on ? (rs.flags | bit) : (rs.flags & ~bit);
    return true;
}

}  // namespace

void LMRS_setAlphaTest(uint32_t on) {
    if (!changeFlag(LMRS_FLAG_ALPHATEST, on != 0)) return;
    lmrs::renderState(D3DRS_ALPHATESTENABLE, on ? TRUE : FALSE);
    // The comparison function is sent with each switch to on, so a pixel passes when its alpha is
    // at least the reference; with reference 0 all pass.
    if (on) lmrs::renderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
}

void LMRS_enableAlphaTest() {
    LMRS_setAlphaTest(1);
}

void LMRS_disableAlphaTest() {
    LMRS_setAlphaTest(0);
}

uint32_t LMRS_getAlphaTest() {
    return (record().flags & LMRS_FLAG_ALPHATEST) ? 1 : 0;
}

void LMRS_enableZ() {
    if (!changeFlag(LMRS_FLAG_ZTEST, true)) return;
    lmrs::renderState(D3DRS_ZENABLE, TRUE);
    lmrs::renderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// The depth-write flag is left alone, so LMRS_getZWrite keeps reporting what was last recorded for
// it.
void LMRS_disableZ() {
    if (changeFlag(LMRS_FLAG_ZTEST, false)) lmrs::renderState(D3DRS_ZENABLE, FALSE);
}

uint32_t LMRS_getZEnable() {
    return (record().flags & LMRS_FLAG_ZTEST) ? 1 : 0;
}

void LMRS_enableZWrite() {
    if (changeFlag(LMRS_FLAG_ZWRITE, true)) lmrs::renderState(D3DRS_ZWRITEENABLE, TRUE);
}

void LMRS_disableZWrite() {
    if (changeFlag(LMRS_FLAG_ZWRITE, false)) lmrs::renderState(D3DRS_ZWRITEENABLE, FALSE);
}

uint32_t LMRS_getZWrite() {
    return (record().flags & LMRS_FLAG_ZWRITE) ? 1 : 0;
}

void LMRS_enableLighting() {
    if (changeFlag(LMRS_FLAG_LIGHTING, true)) lmrs::renderState(D3DRS_LIGHTING, TRUE);
}

void LMRS_disableLighting() {
    if (changeFlag(LMRS_FLAG_LIGHTING, false)) lmrs::renderState(D3DRS_LIGHTING, FALSE);
}

uint32_t LMRS_getLighting() {
    return (record().flags & LMRS_FLAG_LIGHTING) ? 1 : 0;
}

void LMRS_setWireframe() {
    if (changeFlag(LMRS_FLAG_WIREFRAME, true)) lmrs::renderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
}

void LMRS_setSolid() {
    if (changeFlag(LMRS_FLAG_WIREFRAME, false)) lmrs::renderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

// The device keeps all four channels in one state, so the whole mask is rebuilt from the flags;
// red and alpha alone give 1 | 8 = 9. It is sent without comparing.
void LMRS_applyColourWrite() {
    const uint32_t flags = record().flags;
    DWORD mask = 0;
    if (flags & LMRS_FLAG_WRITE_RED) mask |= D3DCOLORWRITEENABLE_RED;
    if (flags & LMRS_FLAG_WRITE_GREEN) mask |= D3DCOLORWRITEENABLE_GREEN;
    if (flags & LMRS_FLAG_WRITE_BLUE) mask |= D3DCOLORWRITEENABLE_BLUE;
    if (flags & LMRS_FLAG_WRITE_ALPHA) mask |= D3DCOLORWRITEENABLE_ALPHA;
    lmrs::renderState(D3DRS_COLORWRITEENABLE, mask);
}

void LMRS_setColourWrite(uint32_t channel, uint32_t on) {
    // The channel is a shift from the red bit. Channel 4 would land on LMRS_FLAG_FOG, so the range
    // check protects the neighbouring flags.
    if (channel > 3) return;
    if (changeFlag(LMRS_FLAG_WRITE_RED << channel, on != 0)) LMRS_applyColourWrite();
}

uint32_t LMRS_getColourWrite(uint32_t channel) {
    return channel <= 3 && (record().flags & (LMRS_FLAG_WRITE_RED << channel)) ? 1 : 0;
}

void LMRS_setFogFlag(uint32_t on) {
    // Only the record changes; no device call is made here.
    changeFlag(LMRS_FLAG_FOG, on != 0);
}

uint32_t LMRS_getFogFlag() {
    return (record().flags & LMRS_FLAG_FOG) ? 1 : 0;
}

// --- Texture stages -------------------------------------------------------------------------

void LMRS_setTexture(LM_Texture* texture, uint8_t stage) {
    if (stage >= LMRS_STAGES) return;
    // Resolved before the comparison, so setting the same animated texture again binds its new
    // frame once that has changed. The record holds the frame, not the animated texture.
    if (texture && texture->textureKind == LM_TEXKIND_ANIMATED) texture = LMTEXTURE_getFrame(texture);
    LM_StageState& s = record().stages[stage];
    if (s.texture == texture) return;
    s.texture = texture;
    if (IDirect3DDevice9* d = lmrs::device()) d->SetTexture(stage, texture ? texture->d3dTexture : nullptr);
}

void LMRS_setTexCoordIndex(uint8_t stage, uint8_t index) {
    if (stage >= LMRS_STAGES) return;
    LM_StageState& s = record().stages[stage];
    if (s.coordIndex == index) return;
    s.coordIndex = index;
    // Direct3D keeps the coordinate index and the generation flags in the same stage state. While
    // generation is on, sending a bare index would switch it off, so the index is only recorded.
    if (s.generationMode == 0) lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, index);
}

void LMRS_setAddressU(uint8_t stage, uint32_t mode) {
    if (stage >= LMRS_STAGES) return;
    LM_StageState& s = record().stages[stage];
    if (s.addressU == mode) return;
    s.addressU = mode;
    lmrs::forceAddress(stage, D3DSAMP_ADDRESSU, mode);
}

void LMRS_setAddressV(uint8_t stage, uint32_t mode) {
    if (stage >= LMRS_STAGES) return;
    LM_StageState& s = record().stages[stage];
    if (s.addressV == mode) return;
    s.addressV = mode;
    lmrs::forceAddress(stage, D3DSAMP_ADDRESSV, mode);
}

void LMRS_setMinFilter(uint8_t stage, uint32_t mode) {
    if (stage >= LMRS_STAGES) return;
    LM_StageState& s = record().stages[stage];
    if (s.minMode == mode) return;
    s.minMode = mode;
    lmrs::forceMinFilter(stage, mode);
}

void LMRS_setTexFilter(uint8_t stage, uint32_t mode) {
    if (stage >= LMRS_STAGES) return;
    LM_StageState& s = record().stages[stage];
    if (s.magMode == mode) return;
    s.magMode = mode;
    lmrs::forceMagFilter(stage, mode);
}

void LMRS_setStageState(uint8_t stage, LMRS_StageStateIndex state, uint32_t value) {
    // Both limits guard array accesses: the stage record, its states and the table in
    // lmrs::stageStateType.
    if (stage >= LMRS_STAGES || state >= LMRS_TSS_COUNT) return;
    LM_StageState& s = record().stages[stage];
    if (s.states[state] == value) return;
    s.states[state] = value;
    lmrs::stageState(stage, lmrs::stageStateType(state), value);
}

// An out-of-range stage or state also reads as 0, which can't be told from a recorded 0.
uint32_t LMRS_getStageState(uint8_t stage, LMRS_StageStateIndex state) {
    if (stage >= LMRS_STAGES || state >= LMRS_TSS_COUNT) return 0;
    return record().stages[stage].states[state];
}

// Points into the live record, so later setters change what the caller sees; null for a stage out
// of range.
const LM_StageState* LMRS_getStage(uint8_t stage) {
    return stage < LMRS_STAGES ? &record().stages[stage] : nullptr;
}

// --- Frame, scene, time ---------------------------------------------------------------------

void LMRS_setFrameMode(uint32_t mode) {
    // The frame mode lives in the engine's words, not in the record, so LMRS_init does not reset
    // it and copies of the record don't carry it.
    LM_getEngineWords()->frameMode = mode;
}

uint32_t LMRS_getFrameMode() {
    return LM_getEngineWords()->frameMode;
}

HRESULT LMRS_beginScene() {
    IDirect3DDevice9* d = lmrs::device();
    // Unlike the setters, this reports failure without a device, so a caller can tell that no
    // scene was opened.
    return d ? d->BeginScene() : D3DERR_INVALIDCALL;
}

HRESULT LMRS_endScene() {
    IDirect3DDevice9* d = lmrs::device();
    return d ? d->EndScene() : D3DERR_INVALIDCALL;
}

// The time sits in the copied part of the record, so a saved copy carries the time it was taken
// with. LMRS_init sets it to 0.
uint32_t LMRS_getTime() {
    return record().time;
}
