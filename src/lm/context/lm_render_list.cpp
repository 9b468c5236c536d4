/*
 * Keeps a context's lists and decides, per call, whether the real list or its deferred twin is
 * meant. The choice rests on the calling thread: the one that claimed the context works on the
 * twins, others on the real lists. LMCONTEXT_claimLists starts this split and
 * LM_renderListCommitDeferred empties the twins into the real lists. The functions on the current
 * context only look that context up and forward to those that take one.
 */
#include "lm/context/lm_render_list.h"

#include "lm/context/lm_context_internal.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "platform/kernel/threads.h"

namespace {

// The claim flag is tested before the owner is read, matching the order in which
// LMCONTEXT_claimLists writes them.
bool deferred(const LM_Context* context) {
    return (lmcontext::flags(context) & LMCONTEXT_CLAIMED) && lmcontext::ownerThread(context) == GetCurrentThreadId();
}

LM_RenderList* partsOf(LM_Context* context, bool isDeferred) {
    return isDeferred ? &context->deferredParts : &context->parts;
}

LM_RenderList* parts2Of(LM_Context* context, bool isDeferred) {
    return isDeferred ? &context->deferredParts2 : &context->parts2;
}

LM_RenderList* objectsOf(LM_Context* context) {
    return deferred(context) ? &context->deferredObjects : &context->objects;
}

LM_RenderList* sceneObjectsOf(LM_Context* context) {
    return deferred(context) ? &context->deferredSceneObjects : &context->sceneObjects;
}

// Every entry must be an LM_Object, as its owner field is read. The owner is only compared by
// address, so the instance itself is not touched.
bool ownedIn(const LM_RenderList* list, const void* owner) {
    for (const PTRLIST_NODE* node = PTRLIST_next(list, nullptr); node; node = PTRLIST_next(list, node)) {
        if (static_cast<const LM_Object*>(node->value)->ownerInstance == owner) return true;
    }
    return false;
}

// Moves every entry of a deferred list to the head of its list, unless the list holds it.
void moveAll(LM_RenderList* from, LM_RenderList* to) {
    while (PTRLIST_NODE* node = PTRLIST_next(from, nullptr)) {
        // The value is read before the removal, which may take the node with it. The loop then
        // starts again from the front until the list is empty.
        void* value = node->value;
        PTRLIST_remove(from, value);
        PTRLIST_add(to, value);
    }
}

// The functions below use this pointer as it comes, so a context must be current before they are
// called.
LM_Context* currentContext() {
    return LMCONTEXT_getCurrent();
}

}  // namespace

LM_Instance* LM_renderListAddInstance(LM_Context* context, LM_Instance* instance) {
    if (!instance->firstPart) return instance;
    PTRLIST_add(partsOf(context, deferred(context)), instance->firstPart);
    // `partCount` includes the first part, while `parts` holds only the others. A count of 3 means
    // firstPart, parts[0] and parts[1].
    for (uint32_t i = 1; i < instance->partCount; ++i) {
        PTRLIST_add(partsOf(context, deferred(context)), instance->parts[i - 1]);
    }
    return instance;
}

void LM_renderListRemoveInstance(LM_Context* context, LM_Instance* instance) {
    if (!instance->firstPart) return;
    // Goes through LM_renderListRemove rather than the list itself, so that scene objects hear of
    // each part.
    LM_renderListRemove(context, instance->firstPart);
    for (uint32_t i = 1; i < instance->partCount; ++i) LM_renderListRemove(context, instance->parts[i - 1]);
}

// Answers for the calling thread's side only. The claiming thread gets 0 for an instance that is
// already on the real lists but not on the deferred ones.
int LM_renderListContains(LM_Context* context, const LM_Instance* instance) {
    const bool isDeferred = deferred(context);
    const void* owner = instance;
    return ownedIn(partsOf(context, isDeferred), owner) || ownedIn(parts2Of(context, isDeferred), owner) ? 1 : 0;
}

void LM_renderListAddPart(LM_Context* context, void* part) {
    PTRLIST_add(partsOf(context, deferred(context)), part);
}

void LM_renderListRemove(LM_Context* context, void* part) {
    const bool isDeferred = deferred(context);
    // The second list is tried only when the first did not hold the part, so one call takes off at
    // most one entry.
    if (!PTRLIST_remove(partsOf(context, isDeferred), part)) PTRLIST_remove(parts2Of(context, isDeferred), part);
    // The notice stays on the caller's side as well: a removal by the claiming thread reaches only
    // the deferred scene objects, not those the main thread is using.
    LM_RenderList* objects = isDeferred ? &context->deferredSceneObjects : &context->sceneObjects;
    for (PTRLIST_NODE* node = PTRLIST_next(objects, nullptr); node; node = PTRLIST_next(objects, node)) {
        auto* object = static_cast<LM_ContextObject*>(node->value);
        // The enabled bit plays no part here, so a disabled but active object still hears the
        // removal. The walk continues from this node after the callback, so a callback must leave
        // its own entry on the list.
        if ((object->flags & LM_CONTEXTOBJECT_ACTIVE) && object->partRemoved)
            object->partRemoved(object, context, part);
    }
}

int LM_renderListContainsPart(LM_Context* context, const void* part) {
    const bool isDeferred = deferred(context);
    return PTRLIST_contains(partsOf(context, isDeferred), part) || PTRLIST_contains(parts2Of(context, isDeferred), part)
               ? 1
               : 0;
}

void LM_contextAddObject(LM_Context* context, void* object) {
    PTRLIST_add(objectsOf(context), object);
}

// Unlike a part's removal, this gives no notice to the scene objects.
void LM_contextRemoveObject(LM_Context* context, void* object) {
    PTRLIST_remove(objectsOf(context), object);
}

int LM_contextHasObject(LM_Context* context, const void* object) {
    return PTRLIST_contains(objectsOf(context), object);
}

void LM_contextAddSceneObject(LM_Context* context, LM_ContextObject* object) {
    PTRLIST_add(sceneObjectsOf(context), object);
}

void LM_contextRemoveSceneObject(LM_Context* context, LM_ContextObject* object) {
    PTRLIST_remove(sceneObjectsOf(context), object);
}

int LM_contextHasSceneObject(LM_Context* context, const LM_ContextObject* object) {
    return PTRLIST_contains(sceneObjectsOf(context), object);
}

// There is no deferred() test here: a call from the claiming thread would change the list the main
// thread reads, so cameras are for the main thread.
void LM_contextAddCamera(LM_Context* context, LM_Camera* camera) {
    PTRLIST_add(&context->cameras, camera);
}

void LM_contextRemoveCamera(LM_Context* context, LM_Camera* camera) {
    PTRLIST_remove(&context->cameras, camera);
}

int LM_contextHasCamera(LM_Context* context, const LM_Camera* camera) {
    return PTRLIST_contains(&context->cameras, camera);
}

void LMCONTEXT_claimLists(LM_Context* context) {
    // The owner first: a thread that sees the claim sees whose it is.
    lmcontext::setOwnerThread(context, GetCurrentThreadId());
    lmcontext::setFlags(context, LMCONTEXT_CLAIMED);
}

int LMCONTEXT_isDeferred(const LM_Context* context) {
    return deferred(context) ? 1 : 0;
}

// Names both sides outright instead of asking deferred(), so the result does not depend on the
// calling thread. The claiming thread must be idle, because the loops run until its lists are
// empty.
void LM_renderListCommitDeferred(LM_Context* context) {
    moveAll(&context->deferredParts, &context->parts);
    moveAll(&context->deferredParts2, &context->parts2);
    moveAll(&context->deferredObjects, &context->objects);
    moveAll(&context->deferredSceneObjects, &context->sceneObjects);
}

// Writes the object directly, whichever list holds it. The active bit is separate and stays as it
// was.
LM_ContextObject* LMCONTEXTOBJECT_enable(LM_ContextObject* object) {
    object->flags |= LM_CONTEXTOBJECT_ENABLED;
    return object;
}

LM_ContextObject* LMCONTEXTOBJECT_disable(LM_ContextObject* object) {
    object->flags &= ~LM_CONTEXTOBJECT_ENABLED;
    return object;
}

// --- On the current context ------------------------------------------------------------------

LM_Instance* LMCONTEXT_addInstance(LM_Instance* instance) {
    return LM_renderListAddInstance(currentContext(), instance);
}

void LMCONTEXT_removeInstance(LM_Instance* instance) {
    LM_renderListRemoveInstance(currentContext(), instance);
}

int LMCONTEXT_containsInstance(const LM_Instance* instance) {
    return LM_renderListContains(currentContext(), instance);
}

void LMCONTEXT_addPart(void* part) {
    LM_renderListAddPart(currentContext(), part);
}

// Notifies the context's active scene objects too, even when the part was not listed.
void LMCONTEXT_removePart(void* part) {
    LM_renderListRemove(currentContext(), part);
}

int LMCONTEXT_containsPart(const void* part) {
    return LM_renderListContainsPart(currentContext(), part);
}

void LMCONTEXT_addObject(void* object) {
    LM_contextAddObject(currentContext(), object);
}

void LMCONTEXT_removeObject(void* object) {
    LM_contextRemoveObject(currentContext(), object);
}

// Like the other queries, sees only the calling thread's side of the lists.
int LMCONTEXT_hasObject(const void* object) {
    return LM_contextHasObject(currentContext(), object);
}

void LMCONTEXT_addSceneObject(LM_ContextObject* object) {
    LM_contextAddSceneObject(currentContext(), object);
}

void LMCONTEXT_removeSceneObject(LM_ContextObject* object) {
    LM_contextRemoveSceneObject(currentContext(), object);
}

int LMCONTEXT_hasSceneObject(const LM_ContextObject* object) {
    return LM_contextHasSceneObject(currentContext(), object);
}

// Takes effect at once on any thread, with no commit needed.
void LMCONTEXT_addCamera(LM_Camera* camera) {
    LM_contextAddCamera(currentContext(), camera);
}

void LMCONTEXT_removeCamera(LM_Camera* camera) {
    LM_contextRemoveCamera(currentContext(), camera);
}

int LMCONTEXT_hasCamera(const LM_Camera* camera) {
    return LM_contextHasCamera(currentContext(), camera);
}
