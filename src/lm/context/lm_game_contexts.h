// The game's two render contexts, addressed by slot: slot 0 "World" (the 3D scene, drawn
// first) and slot 1 "UI+HUD" (drawn over it). Game code adds and removes model instances,
// cameras and objects by slot; the scene loader thread's additions to "World" go to its
// deferred lists once it has claimed the context.
//
// Main thread, apart from the scene loader's list operations.
#pragma once

#include <cstdint>

#include "lm/context/lm_context.h"

struct LM_Camera;
struct LM_Instance;

constexpr int CONTEXT_WORLD = 0;
constexpr int CONTEXT_UI_HUD = 1;
constexpr int CONTEXT_SLOTS = 2;

// The World and UI+HUD context code hand their callbacks over before CONTEXT_init; a slot
// without a set gets a context whose callbacks are all empty.
void CONTEXT_setCallbackSet(int slot, const LMCONTEXT_Callbacks* callbacks);

// Creates both contexts once ("World" clearing colour and depth to transparent black), runs
// their create callbacks and leaves both enabled, slot 1 current. A second call does nothing.
void CONTEXT_init();
uint32_t CONTEXT_getId(int slot);
// The slot's context, or null; the engine's current context does not change.
LM_Context* CONTEXT_get(int slot);
int CONTEXT_getCurrentSlot();
// Nothing when the slot is the current slot; else the slot's context becomes the engine's
// current context (none when it does not exist).
void CONTEXT_select(int slot);
void CONTEXT_enable(int slot);
void CONTEXT_disable(int slot);
// Bit 0 slot 0, bit 1 slot 1.
void CONTEXT_enableMask(uint32_t mask);
void CONTEXT_addInstance(int slot, LM_Instance* instance);
// Removes the instance only when the slot's context holds it (so no removal notice otherwise).
void CONTEXT_removeInstance(int slot, LM_Instance* instance);
void CONTEXT_addCamera(int slot, LM_Camera* camera);
void CONTEXT_removeCamera(int slot, LM_Camera* camera);
// Clears the camera's clear flags, then adds it to each slot of the mask.
void CONTEXT_addCameraMask(uint32_t mask, LM_Camera* camera);
void CONTEXT_removeCameraMask(uint32_t mask, LM_Camera* camera);
void CONTEXT_removeObject(int slot, void* object);
// LMCONTEXT_renderFrame with slot 0 current before and after.
void CONTEXT_renderFrame();
// Destroys slot 0's context, then slot 1's.
void CONTEXT_destroyAll();
