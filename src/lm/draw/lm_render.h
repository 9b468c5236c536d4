// The draw path: the frame and its targets, drawing through a camera, and a few drawing
// operations the contexts and processes share (clear, depth layer, flat colour, border outline,
// four-tap filter quad). Every state change goes through the render-state cache.
//
// The frame: LMRENDER_beginFrame takes the back buffer and its depth-stencil surface; drawing
// with no target goes to the frame target; LMRENDER_endFrame presents. In off-screen frame mode
// (LMRS_getFrameMode() == 1) the frame is drawn into one of two off-screen targets, "frontBuffer"
// and "backBuffer", which swap every frame, and copied to the back buffer before presenting: the
// texture named "frontBuffer" then holds the previous frame and "backBuffer" the one being drawn.
//
// Main thread only.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_Camera;
struct LM_MATERIAL;
struct LM_PBatch;
struct LM_RenderTarget;
struct LM_Texture;

// Once per engine: the off-screen targets and the frame roles. Later calls do nothing until
// LMRENDER_releaseBuffers.
void LMRENDER_initBuffers();
// Makes "frontBuffer" and "backBuffer" unless they exist.
void LMRENDER_createBuffers();
// Destroys both off-screen targets and their textures and clears every role.
void LMRENDER_releaseBuffers();
void LMRENDER_destroyBuffers();

void LMRENDER_beginFrame();
void LMRENDER_endFrame();
void LMRENDER_prepareFrameBuffers();
// Draws the off-screen frame onto the back buffer; 1, or 0 when there is no current pair.
int LMRENDER_copyToBackBuffer();
// The current pair's colour surface (null before the buffers exist).
IDirect3DSurface9* LMRENDER_getFrameSurface();

// Device resets. Before the device's objects are released the frame records give back the
// surfaces they borrow (an open frame's back-buffer reference would also keep the device from
// resetting); once the objects are made again every record takes the new ones, an open frame's
// target included.
void LMRENDER_releaseDeviceSurfaces();
void LMRENDER_takeDeviceSurfaces();

// The target drawn to when none is named, and the one holding the other frame.
LM_RenderTarget* LMRENDER_getFrameTarget();
LM_RenderTarget* LMRENDER_getOtherTarget();
// The texture records showing them.
LM_Texture* LMRENDER_getFrameTexture();
LM_Texture* LMRENDER_getOtherTexture();
// The frame texture holding what the open frame has drawn so far, for an effect that reads the
// frame it draws over: off-screen it already does; drawn straight into the back buffer, the back
// buffer is copied into it first (a plain copy, paid only by the frames that ask). Null before
// the buffers exist or when the copy fails.
LM_Texture* LMRENDER_captureFrameTexture();

// Target, viewport, clear and matrices of a camera (null: the frame target, identity matrices).
// 0 when the engine is not open, has no device, or the camera's viewport covers no pixel.
int LMRENDER_beginCamera(LM_Camera* camera);
// Clears the current target: colour when colourFlag is 1, depth (and stencil on D24S8) when
// depthFlag is 1.
void LMRS_clear(float red, float green, float blue, float alpha, uint32_t colourFlag, uint32_t depthFlag);
// Re-applies the current camera's projection with its far distance moved out by 5 x layer.
void LMRENDER_setDepthLayer(uint32_t layer);
// Constant-colour drawing: texture factor and stage 0 selecting it, other stages off.
void LMRS_setFlatColour(float red, float green, float blue);
// A black one-pixel outline of a square target, when the device cannot clamp to a border colour.
// The outline's size is fixed by the first call.
void LMRS_drawBorder(float size);
// The texture on all four stages, drawn as one quad onto the target with four offset taps. The
// quad is built by the first call from that texture's size.
void LMRENDER_drawFilterQuad(LM_Texture* texture, LM_RenderTarget* target);

// --- Material passes -------------------------------------------------------------------------

// Depth bias, lighting, cull, fog and blend, depth test and write (write on pass 0 only), alpha
// test, then each stage's texture, addressing, filters, blend and coordinates; stages past the
// pass's count are switched off. The pass's vertex declaration and batches are the batch
// drawing's (the instances' draw, with the primitive batches of their object parts).
void LMRENDER_setPass(const LM_MATERIAL* material, uint32_t passIndex);
// The unlit pass's pixel shader for stage 1's blend mode: mode 4 sets the projector receivers'
// "projrcvr\projrcvr2_receive0_alpha" (found once and kept) and answers 0; any other mode
// answers 1 and sets nothing.
int LMRENDER_selectPassShader(int32_t mode);
// Gives back the kept pass shader (the engine's close, through LMRENDER_releaseBuffers).
void LMRENDER_releasePassShaders();
// Where a stage's texture code 1 looks its texture up (the current texture table, by index);
// without a lookup, or for an index it does not know, the stage gets no texture.
using LMRENDER_TextureTableLookup = LM_Texture* (*)(uint32_t index);
void LMRENDER_setTextureTableLookup(LMRENDER_TextureTableLookup lookup);
LM_Texture* LMRENDER_textureFromTable(uint32_t index);

// --- Batches ---------------------------------------------------------------------------------

// Draws the batch for one pass of its material with the pass's declaration and vertex shader:
// the pass's parameter identifiers name the batch streams bound to device streams 0, 1, ...
void LMRENDER_drawBatch(LM_PBatch* batch, uint32_t passIndex);
// The same, leaving the declaration and vertex shader as they are (modifiers set their own).
void LMRENDER_drawBatchNoDecl(LM_PBatch* batch, uint32_t passIndex);
// The batch's lights when no modifier is bound to the pass, then LMRENDER_drawBatch.
void LMRENDER_drawPassLit(LM_PBatch* batch, uint32_t passIndex);
// The device lights from the light slots of the instance holding the batch (none when no
// instance holds it) and the engine's ambient colour.
void LMRENDER_setBatchLights(const LM_PBatch* batch);
// The engine's ambient colour (red, green, blue, alpha; black and opaque until set).
void LMRENDER_setAmbient(float red, float green, float blue, float alpha);
const float* LMRENDER_getAmbient();
// The engine material's diffuse and ambient colour for the next draw; null: the default colour.
void LMRENDER_setMaterialColour(const float colour[4]);
// The default colour (white until set).
void LMRENDER_setDefaultColour(float red, float green, float blue, float alpha);
