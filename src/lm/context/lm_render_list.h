// The lists a render context draws from: cameras, two lists of model parts, objects, and scene
// objects with callbacks. One worker thread (the scene loader) may fill a context while the main
// thread draws from it: once that thread has claimed the context, its own additions and
// removals go to deferred twins of the lists (cameras have none), which the main thread moves
// into the real lists at a safe point. Every other thread's operations stay direct.
//
// The lists have no lock: the claim keeps the two threads on different lists, and the commit
// runs on the main thread while the claiming thread is idle.
#pragma once

#include "lm/context/lm_context.h"

#include <cstdint>

struct LM_Camera;
struct LM_Instance;

// Scene-object flags.
constexpr uint32_t LM_CONTEXTOBJECT_ENABLED = 1;
constexpr uint32_t LM_CONTEXTOBJECT_ACTIVE = 2;    // gathers and hears part removals
constexpr uint32_t LM_CONTEXTOBJECT_GATHERED = 4;  // gathered this frame

struct LM_RenderCell;
struct LM_ContextObject;

using LM_ContextObjectGather = void (*)(LM_ContextObject* object, LM_Context* context, LM_RenderCell* cameraCell);
using LM_ContextObjectPartRemoved = void (*)(LM_ContextObject* object, LM_Context* context, void* part);

// The head of every scene object.
struct LM_ContextObject {
    uint32_t flags;
    LM_ContextObjectGather gather;
    LM_ContextObjectPartRemoved partRemoved;
};

// --- On a given context ----------------------------------------------------------------------

// Adds each part of the instance unless there (parts, or deferred parts). Returns the instance.
// The part lists hold the instance's parts (LM_Object); a part belongs to the instance its owner
// field names.
LM_Instance* LM_renderListAddInstance(LM_Context* context, LM_Instance* instance);
// LM_renderListRemove for the first part and then each other part.
void LM_renderListRemoveInstance(LM_Context* context, LM_Instance* instance);
// 1 when a part owned by the instance is on the part lists.
int LM_renderListContains(LM_Context* context, const LM_Instance* instance);
void LM_renderListAddPart(LM_Context* context, void* part);
// Takes the part off the first part list holding it, then tells every active scene object with a
// removal callback, whether or not the part was there.
void LM_renderListRemove(LM_Context* context, void* part);
int LM_renderListContainsPart(LM_Context* context, const void* part);
void LM_contextAddObject(LM_Context* context, void* object);
void LM_contextRemoveObject(LM_Context* context, void* object);
int LM_contextHasObject(LM_Context* context, const void* object);
void LM_contextAddSceneObject(LM_Context* context, LM_ContextObject* object);
void LM_contextRemoveSceneObject(LM_Context* context, LM_ContextObject* object);
int LM_contextHasSceneObject(LM_Context* context, const LM_ContextObject* object);
void LM_contextAddCamera(LM_Context* context, LM_Camera* camera);
void LM_contextRemoveCamera(LM_Context* context, LM_Camera* camera);
int LM_contextHasCamera(LM_Context* context, const LM_Camera* camera);

// The calling thread claims the context's lists: from now on its operations are deferred.
void LMCONTEXT_claimLists(LM_Context* context);
// 1 when the calling thread's operations on the context go to the deferred lists.
int LMCONTEXT_isDeferred(const LM_Context* context);
// Moves every deferred entry into its list (unless there already), without removal notices.
void LM_renderListCommitDeferred(LM_Context* context);

LM_ContextObject* LMCONTEXTOBJECT_enable(LM_ContextObject* object);
LM_ContextObject* LMCONTEXTOBJECT_disable(LM_ContextObject* object);

// --- On the current context ------------------------------------------------------------------

LM_Instance* LMCONTEXT_addInstance(LM_Instance* instance);
void LMCONTEXT_removeInstance(LM_Instance* instance);
int LMCONTEXT_containsInstance(const LM_Instance* instance);
void LMCONTEXT_addPart(void* part);
void LMCONTEXT_removePart(void* part);
int LMCONTEXT_containsPart(const void* part);
void LMCONTEXT_addObject(void* object);
void LMCONTEXT_removeObject(void* object);
int LMCONTEXT_hasObject(const void* object);
void LMCONTEXT_addSceneObject(LM_ContextObject* object);
void LMCONTEXT_removeSceneObject(LM_ContextObject* object);
int LMCONTEXT_hasSceneObject(const LM_ContextObject* object);
void LMCONTEXT_addCamera(LM_Camera* camera);
void LMCONTEXT_removeCamera(LM_Camera* camera);
int LMCONTEXT_hasCamera(const LM_Camera* camera);
