// Render contexts: named, independently drawable layers of the frame (the world, the user
// interface). The engine keeps them in a list in creation order and runs, once a frame, each
// enabled context's gather, render and end-of-frame callbacks; what a context draws is its
// callbacks' business. Almost every operation works on the current context.
//
// Also the frame's render cells: 12-byte records the callbacks take from one buffer by moving a
// cursor, and that the end-of-frame callbacks hand back as a whole.
//
// Contexts are made, rendered and destroyed on the main thread; other threads touch only a
// context's lists, under the claim rule of the render lists (lm_render_list.h).
#pragma once

#include "base/memory/ptr_list.h"

#include <cstdint>

struct LM_Context;

// A doubly linked pointer list whose nodes come from the shared node list "SET"; new entries
// go in at the head and a value is held at most once.
using LM_RenderList = PTRLIST;

using LMCONTEXT_Callback = void (*)(LM_Context* context);
using LMCONTEXT_HintCallback = int (*)(LM_Context* context, uint32_t code, void* data);

// Context flags.
constexpr uint32_t LMCONTEXT_ENABLED = 1;
constexpr uint32_t LMCONTEXT_CREATED = 2;
constexpr uint32_t LMCONTEXT_CLEAR_COLOUR = 4;
constexpr uint32_t LMCONTEXT_CLEAR_DEPTH = 8;
constexpr uint32_t LMCONTEXT_CLAIMED = 16;  // the lists are claimed by the owner thread

// The six callbacks of a context; each gets the context first, and a null one is skipped.
struct LMCONTEXT_Callbacks {
    LMCONTEXT_Callback create;    // once, by LMCONTEXT_createAll
    LMCONTEXT_Callback gather;    // first step of a frame
    LMCONTEXT_Callback render;    // second step
    LMCONTEXT_Callback endFrame;  // third step
    LMCONTEXT_Callback destroy;   // by LMCONTEXT_destroy
    LMCONTEXT_HintCallback hint;  // a context-specific command
};

struct LM_Context {
    uint32_t id;
    const char* name;  // the caller's string: it must outlive the context
    uint32_t flags;    // read and written atomically: a claiming thread sets bit 16
    uint32_t ownerThread;
    LM_Context* next;
    void* data;  // the callbacks' private data
    uint32_t userWord;
    LM_RenderList cameras;
    // The light list: projector lights the game has switched on, which the World gather hands to
    // the projector receivers for the batches they reach.
    LM_RenderList objects;
    LM_RenderList sceneObjects;
    LM_RenderList parts2;
    LM_RenderList parts;
    LM_RenderList deferredObjects;
    LM_RenderList deferredSceneObjects;
    LM_RenderList deferredParts2;
    LM_RenderList deferredParts;
    void* frameList;  // the gather's per-frame list, built in render cells
    LMCONTEXT_Callbacks callbacks;
    float clearColour[4];  // alpha, red, green, blue
};

// --- Render cells ----------------------------------------------------------------------------

struct LM_RenderCell {
    void* item;
    void* link;
    LM_RenderCell* next;
};

constexpr uint32_t LM_RENDER_CELLS = 8192;

// Allocates the cleared buffer (from the calling thread's pool) and sets the cursor to its start.
void LM_initRenderCells();
void LM_freeRenderCells();
// The next cell, cleared, or null when the frame has used all of them (then nothing is taken).
LM_RenderCell* LM_takeRenderCell();
// The cursor back to the frame start: every cell is free again.
void LM_resetRenderCells();
// Cells taken since the last reset.
uint32_t LM_renderCellsUsed();

// --- The context list ------------------------------------------------------------------------

// The render cells, an empty list and no current context. Returns 0.
int LMCONTEXT_init();
// A zero-filled, enabled context with empty lists at the tail of the list; returns its id. The
// current context does not change and no callback runs.
uint32_t LMCONTEXT_create(const char* name);
// Runs the create callback of every context not yet created (making each current meanwhile).
void LMCONTEXT_createAll();
// Destroys the current context: unlinks it, runs its destroy callback, removes its parts (with
// removal notices), cameras and scene objects, frees it; no context is current afterwards.
void LMCONTEXT_destroy();
// Destroys every context, frees the render cells and clears the id counter.
void LMCONTEXT_destroyAll();

void LMCONTEXT_setCurrent(LM_Context* context);
LM_Context* LMCONTEXT_getCurrent();
// The context with that id becomes current (none for an unknown id).
void LMCONTEXT_select(uint32_t id);
LM_Context* LMCONTEXT_findById(uint32_t id);
// The first context of that name (ASCII case ignored) becomes current and is returned; none
// becomes current when no context has the name.
LM_Context* LMCONTEXT_findByName(const char* name);
// -1 when no context is current.
int32_t LMCONTEXT_getCurrentId();
const char* LMCONTEXT_getCurrentName();
uint32_t LMCONTEXT_getUserWord();
void LMCONTEXT_setUserWord(uint32_t word);
// The first context of the list (then follow `next`).
LM_Context* LMCONTEXT_getFirst();

// --- The current context (one must be current) -----------------------------------------------

void LMCONTEXT_enable();
void LMCONTEXT_disable();
int LMCONTEXT_isEnabled();
int LMCONTEXT_isCreated();
void LMCONTEXT_setClearColour(float alpha, float red, float green, float blue);
void LMCONTEXT_setClearTarget(uint32_t on);
void LMCONTEXT_setClearDepth(uint32_t on);
// Clears the current render target with the context's colour and clear flags.
void LMCONTEXT_clear();
// All six at once.
void LMCONTEXT_setCallbacks(const LMCONTEXT_Callbacks* callbacks);
void LMCONTEXT_setCreate(LMCONTEXT_Callback callback);
void LMCONTEXT_setGather(LMCONTEXT_Callback callback);
void LMCONTEXT_setRender(LMCONTEXT_Callback callback);
void LMCONTEXT_setEndFrame(LMCONTEXT_Callback callback);
void LMCONTEXT_setDestroy(LMCONTEXT_Callback callback);
void LMCONTEXT_setHint(LMCONTEXT_HintCallback callback);
LMCONTEXT_Callback LMCONTEXT_getCreate();
LMCONTEXT_Callback LMCONTEXT_getGather();
LMCONTEXT_Callback LMCONTEXT_getRender();
LMCONTEXT_Callback LMCONTEXT_getEndFrame();
LMCONTEXT_Callback LMCONTEXT_getDestroy();
LMCONTEXT_HintCallback LMCONTEXT_getHint();
// The hint callback's result (0 without one).
int LMCONTEXT_hint(uint32_t code, void* data);
int LMCONTEXT_hintContext(LM_Context* context, uint32_t code, void* data);

// --- Rendering -------------------------------------------------------------------------------

// One frame: present the open frame (when one is open), restore a lost device, begin the next
// frame, then gather, render and end of frame of every enabled context in list order. What the
// contexts draw becomes visible when the next call begins.
void LMCONTEXT_renderFrame();
// The frame bracket alone: present, restore, begin.
void LMCONTEXT_frameStep();
// One enabled context's three callbacks, outside the frame loop (the caller brackets the frame).
void LMCONTEXT_renderNow(uint32_t id);
void LMCONTEXT_renderByName(const char* name);
