// The render-state cache: every change of device state the engine makes goes through here. The
// record `LM_RenderState` shadows what the device holds; a setter compares the new value with
// the recorded one and calls the device only on a change (recording first, then calling). The
// module also turns the engine's mode codes (address, filter, stage blend, frame-buffer blend,
// texture-coordinate generation) into device states, keeps the world, view and projection
// matrices with their transposed product for vertex shaders, sets render targets and viewports,
// forces the device into the engine's defaults and re-applies a saved record.
//
// Main thread only: the record has no lock.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cstddef>
#include <cstdint>

struct LM_Camera;
struct LM_PShader;
struct LM_RenderTarget;
struct LM_Texture;
struct LM_Viewport;
struct LM_VShader;

constexpr int LMRS_STAGES = 4;
constexpr int LMRS_STREAMS = 8;

// Address modes.
constexpr uint32_t LMRS_ADDRESS_WRAP = 0;
constexpr uint32_t LMRS_ADDRESS_CLAMP = 1;
constexpr uint32_t LMRS_ADDRESS_MIRROR = 2;
constexpr uint32_t LMRS_ADDRESS_BORDER = 3;
// Cull modes.
constexpr uint32_t LMRS_CULL_NONE = 0;
constexpr uint32_t LMRS_CULL_CCW = 1;
constexpr uint32_t LMRS_CULL_CW = 2;

// Flags word bits.
constexpr uint32_t LMRS_FLAG_ZTEST = 1u << 0;
constexpr uint32_t LMRS_FLAG_ZWRITE = 1u << 1;
constexpr uint32_t LMRS_FLAG_ALPHATEST = 1u << 2;
constexpr uint32_t LMRS_FLAG_WRITE_RED = 1u << 3;
constexpr uint32_t LMRS_FLAG_WRITE_GREEN = 1u << 4;
constexpr uint32_t LMRS_FLAG_WRITE_BLUE = 1u << 5;
constexpr uint32_t LMRS_FLAG_WRITE_ALPHA = 1u << 6;
constexpr uint32_t LMRS_FLAG_FOG = 1u << 7;
constexpr uint32_t LMRS_FLAG_LIGHTING = 1u << 8;
constexpr uint32_t LMRS_FLAG_WIREFRAME = 1u << 9;

// The texture-stage states a stage record keeps, in record order.
enum LMRS_StageStateIndex {
    LMRS_TSS_TEXTURETRANSFORMFLAGS = 0,
    LMRS_TSS_RESULTARG,
    LMRS_TSS_COLOROP,
    LMRS_TSS_COLORARG0,
    LMRS_TSS_COLORARG1,
    LMRS_TSS_COLORARG2,
    LMRS_TSS_ALPHAOP,
    LMRS_TSS_ALPHAARG0,
    LMRS_TSS_ALPHAARG1,
    LMRS_TSS_ALPHAARG2,
    LMRS_TSS_COUNT
};

struct LM_StageState {
    LM_Texture* texture;  // the texture actually bound (an animated texture's current frame)
    uint32_t generationMode;
    uint8_t coordIndex;
    uint32_t addressU;
    uint32_t addressV;
    uint32_t minMode;
    uint32_t magMode;
    int32_t blendMode;    // -1: stage off
    const void* program;  // texture-coordinate program, or null
    uint32_t states[LMRS_TSS_COUNT];
};

struct LM_RenderState {
    // The part immediate-mode batches copy (fields 1 to 19).
    LM_VShader* vertexShader;
    IDirect3DVertexDeclaration9* declaration;
    uint32_t fvf;
    LM_PShader* pixelShader;
    IDirect3DIndexBuffer9* indices;
    uint32_t indexWord;
    uint32_t streamsInUse;
    IDirect3DVertexBuffer9* streams[LMRS_STREAMS];
    uint32_t strides[LMRS_STREAMS];
    uint32_t textureFactor;
    uint32_t depthBias;
    uint32_t cullMode;
    uint32_t blendMode;
    LM_Viewport* viewport;
    LM_RenderTarget* target;
    LM_StageState stages[LMRS_STAGES];
    uint32_t time;
    uint32_t alphaRef;
    uint32_t flags;
    // Not copied.
    const D3DXMATRIX* world;
    const D3DXMATRIX* view;
    const D3DXMATRIX* projection;
    D3DXMATRIX worldViewProjection;  // transposed, ready for vertex-shader constants
    const D3DXMATRIX* cameraMatrix;
    LM_RenderTarget* frameTarget;
    IDirect3DTexture9* frameTexture;
    LM_RenderTarget* otherFrameTarget;
    IDirect3DTexture9* otherFrameTexture;
    D3DXMATRIX identity;
    LM_Camera* camera;
};

// The part of the record that LMRS_applyPass re-applies and immediate mode copies.
constexpr size_t LMRS_COPIED_SIZE = offsetof(LM_RenderState, world);

LM_RenderState* LMRS_get();
// Zero-fills the record and fills its identity matrix (the engine's open does this).
void LMRS_init();

// Evaluates a texture-coordinate program at a time (milliseconds) into a 4x3 matrix (rows: u
// axis, v axis, a third row, translation). The texture-animation code installs it; without one
// a program reads as the identity.
using LMRS_ProgramEvaluator = void (*)(const void* program, uint32_t timeMs, float out[4][3]);
void LMRS_setProgramEvaluator(LMRS_ProgramEvaluator evaluator);

// --- Shaders, declarations and streams ------------------------------------------------------
HRESULT LMRS_setVertexShader(LM_VShader* shader);
LM_VShader* LMRS_getVertexShader();
HRESULT LMRS_setDecl(IDirect3DVertexDeclaration9* declaration);
IDirect3DVertexDeclaration9* LMRS_getDecl();
HRESULT LMRS_setFVF(uint32_t fvf);
HRESULT LMRS_setPixelShader(LM_PShader* shader);
LM_PShader* LMRS_getPixelShader();
HRESULT LMRS_setIndices(IDirect3DIndexBuffer9* indices, uint32_t word);
HRESULT LMRS_setStream(uint32_t index, IDirect3DVertexBuffer9* buffer, uint32_t stride);
void LMRS_unbindStreams(uint32_t first);

// --- Render states --------------------------------------------------------------------------
void LMRS_setTextureFactor(uint32_t colour);
uint32_t LMRS_getTextureFactor();
// Records the value; the device gets depth bias 0 and slope-scaled depth bias 0 on each change.
void LMRS_setDepthBias(uint32_t value);
uint32_t LMRS_getDepthBias();
void LMRS_setCullMode(uint32_t mode);
uint32_t LMRS_getCullMode();
// Frame-buffer blend; the fog set-up runs on every call. Unknown modes end the program.
void LMRS_setBlendMode(uint32_t mode);
uint32_t LMRS_getBlendMode();
void LMRS_setAlphaRef(uint32_t value);
uint32_t LMRS_getAlphaRef();
void LMRS_enableAlphaTest();
void LMRS_disableAlphaTest();
void LMRS_setAlphaTest(uint32_t on);
uint32_t LMRS_getAlphaTest();
void LMRS_enableZ();
void LMRS_disableZ();
uint32_t LMRS_getZEnable();
void LMRS_enableZWrite();
void LMRS_disableZWrite();
uint32_t LMRS_getZWrite();
void LMRS_enableLighting();
void LMRS_disableLighting();
uint32_t LMRS_getLighting();
void LMRS_setWireframe();
void LMRS_setSolid();
// Colour channels: 0 red, 1 green, 2 blue, 3 alpha.
void LMRS_setColourWrite(uint32_t channel, uint32_t on);
uint32_t LMRS_getColourWrite(uint32_t channel);
void LMRS_applyColourWrite();
void LMRS_setFogFlag(uint32_t on);
uint32_t LMRS_getFogFlag();

// --- Texture stages -------------------------------------------------------------------------
void LMRS_setTexture(LM_Texture* texture, uint8_t stage);
void LMRS_setTexCoordIndex(uint8_t stage, uint8_t index);
void LMRS_setAddressU(uint8_t stage, uint32_t mode);
void LMRS_setAddressV(uint8_t stage, uint32_t mode);
void LMRS_setMinFilter(uint8_t stage, uint32_t mode);
// Magnification mode 0 point or 1 linear; anything else ends the program.
void LMRS_setTexFilter(uint8_t stage, uint32_t mode);
void LMRS_setStageState(uint8_t stage, LMRS_StageStateIndex state, uint32_t value);
uint32_t LMRS_getStageState(uint8_t stage, LMRS_StageStateIndex state);
const LM_StageState* LMRS_getStage(uint8_t stage);
// Stage blend mode (-1 off, 0 to 16).
void LMRS_setStates(uint8_t stage, int32_t mode);
// Texture-coordinate generation mode and program (recorded without comparing).
void LMRS_setTexTransform(uint8_t stage, const void* program, uint32_t mode);

// --- Matrices -------------------------------------------------------------------------------
enum LMRS_Matrix { LMRS_WORLD = 0, LMRS_VIEW = 1, LMRS_PROJECTION = 2 };
// Records the pointer (the caller's matrix must outlive its use), sends the matrix and
// recomputes the transposed world-view-projection. With onlyWhenDifferent, nothing happens when
// the pointer is the recorded one.
void LMRS_setMatrix(LMRS_Matrix which, const D3DXMATRIX* matrix, int onlyWhenDifferent);
const D3DXMATRIX* LMRS_getWorld();
const D3DXMATRIX* LMRS_getView();
const D3DXMATRIX* LMRS_getProjection();
void LMRS_setCameraMatrix(const D3DXMATRIX* matrix);
const D3DXMATRIX* LMRS_getCameraMatrix();

// --- Targets --------------------------------------------------------------------------------
// Binds the target (null: the frame target) and sets the viewport's rectangle on it. 0 when the
// viewport clips to nothing (the camera then gets LM_CAMERA_EMPTY_VIEWPORT), else 1.
int LMRS_setRenderTarget(LM_RenderTarget* target, LM_Viewport* viewport, LM_Camera* camera);
void LMRS_setViewport(LM_Viewport* viewport);
void LMRS_setTarget(LM_RenderTarget* target);
LM_Viewport* LMRS_getViewport();
LM_RenderTarget* LMRS_getTarget();

// --- Whole state ----------------------------------------------------------------------------
// Forces the device into the engine's defaults, whatever the record says.
void LMRS_setDefaults();
// Re-applies a saved record's first part through the cache.
void LMRS_applyPass(const LM_RenderState* saved);
// Writes the record only (no device call): identity matrices, depth test and write on, alpha
// test, fog and lighting off, and default stage records.
void LM_resetStateCache();

void LMRS_setFrameMode(uint32_t mode);
uint32_t LMRS_getFrameMode();
HRESULT LMRS_beginScene();
HRESULT LMRS_endScene();
uint32_t LMRS_getTime();

// After every device creation and reset: marks the record's device-side entries unknown (so the
// next setters send them again) and sends the engine's device defaults, recording them.
void LMD3D_setDefaultStates();
