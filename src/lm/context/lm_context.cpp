/*
 * Keeps a linked list of render contexts and runs their callbacks each frame, and hands out render
 * cells from one fixed block. Most calls act on a shared current context, which the frame and
 * creation loops set before each callback and put back afterwards. LMCONTEXT_init comes first,
 * then contexts are created, given callbacks and rendered in creation order. A frame is closed at
 * the start of the next one, so what is drawn between two steps belongs to the open frame.
 */
#include "lm/context/lm_context.h"

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/context/lm_context_internal.h"
#include "lm/context/lm_render_list.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_device_reset.h"
#include "lm/draw/lm_render.h"
#include "platform/ascii_case.h"

#include <cstring>

namespace {

// `tail` allows appending without a walk. `current` may be null, and ids count up from 0 without
// reuse until the whole list is reset.
struct ContextList {
    LM_Context* head;
    LM_Context* tail;
    LM_Context* current;
    uint32_t nextId;
};

ContextList g_contexts;

// The cursor runs from `frameStart` up to one past `last`, which is the final usable cell.
// `warned` limits the message to one per frame.
struct RenderCells {
    LM_RenderCell* start;
    LM_RenderCell* frameStart;
    LM_RenderCell* last;
    LM_RenderCell* cursor;
    bool warned;
};

RenderCells g_cells;

LM_RenderList* allLists(LM_Context* context, int index) {
    LM_RenderList* lists[] = {
        &context->cameras,      &context->objects,         &context->sceneObjects,         &context->parts2,
        &context->parts,        &context->deferredObjects, &context->deferredSceneObjects, &context->deferredParts2,
        &context->deferredParts};
    // Null past the end lets callers loop without knowing the count; the 9 has to match the array
    // above.
    return index < 9 ? lists[index] : nullptr;
}

// Bit 0 of `on` into one flag.
void copyBit(LM_Context* context, uint32_t flag, uint32_t on) {
    // Only the lowest bit counts, so a value of 2 switches the flag off.
    if (on & 1) {
        lmcontext::setFlags(context, flag);
    } else {
        lmcontext::clearFlags(context, flag);
    }
}

void runCallbacks(LM_Context* context) {
    // Each callback is looked up just before its call, so one set by an earlier callback takes
    // effect in the same run. The context has to outlive all three calls.
    if (context->callbacks.gather) context->callbacks.gather(context);
    if (context->callbacks.render) context->callbacks.render(context);
    if (context->callbacks.endFrame) context->callbacks.endFrame(context);
}

}  // namespace

// --- Render cells ----------------------------------------------------------------------------

void LM_initRenderCells() {
    // Frees the block of an earlier initialisation, so calling this again does not leak it.
    LM_freeRenderCells();
    auto* cells = static_cast<LM_RenderCell*>(MEM_allocThreadPoolFlagged(sizeof(LM_RenderCell) * LM_RENDER_CELLS));
    if (!cells) DEBUG_ABORT("[LM] No memory for the render cells");
    g_cells.start = g_cells.frameStart = g_cells.cursor = cells;
    g_cells.last = cells + (LM_RENDER_CELLS - 1);
    g_cells.warned = false;
}

void LM_freeRenderCells() {
    if (g_cells.start) MEM_freeMemory(g_cells.start);
    g_cells = RenderCells{};
}

LM_RenderCell* LM_takeRenderCell() {
    // A null cursor means there is no block and fails silently; running past the last cell is
    // reported once. Callers have to handle null in both cases.
    if (!g_cells.cursor || g_cells.cursor > g_cells.last) {
        if (g_cells.cursor && !g_cells.warned) {
            DEBUG_printf("[LM] Out of render cells: the rest of this frame's list is dropped\n");
            g_cells.warned = true;
        }
        return nullptr;
    }
    // Cells are reused from frame to frame, so each is cleared before it is handed out.
    LM_RenderCell* cell = g_cells.cursor++;
    *cell = LM_RenderCell{};
    return cell;
}

void LM_resetRenderCells() {
    // This hands the same cells out again, so pointers taken before the reset must no longer be
    // used.
    g_cells.cursor = g_cells.frameStart;
    g_cells.warned = false;
}

uint32_t LM_renderCellsUsed() {
    // Refused requests do not move the cursor, so the count stops at LM_RENDER_CELLS.
    return g_cells.cursor ? static_cast<uint32_t>(g_cells.cursor - g_cells.frameStart) : 0;
}

// --- The context list ------------------------------------------------------------------------

int LMCONTEXT_init() {
    LM_initRenderCells();
    // Forgets the list without freeing its contexts; any that exist should go through
    // LMCONTEXT_destroyAll first.
    g_contexts = ContextList{};
    return 0;
}

uint32_t LMCONTEXT_create(const char* name) {
    auto* context = static_cast<LM_Context*>(MEM_allocThreadPoolFlagged(sizeof(LM_Context)));
    if (!context) DEBUG_ABORT("[LM] No memory for the render context %s", name ? name : "");
    context->id = g_contexts.nextId++;
    // Only the pointer is kept, so the name has to live as long as the context.
    context->name = name;
    for (int i = 0; LM_RenderList* list = allLists(context, i); ++i) PTRLIST_init(list);
    if (g_contexts.tail) {
        g_contexts.tail->next = context;
    } else {
        g_contexts.head = context;
    }
    g_contexts.tail = context;
    // A new context is enabled at once but does not become the current one.
    lmcontext::setFlags(context, LMCONTEXT_ENABLED);
    return context->id;
}

void LMCONTEXT_createAll() {
    LM_Context* previous = g_contexts.current;
    for (LM_Context* context = g_contexts.head; context; context = context->next) {
        // A context without a create callback is not marked as created, so a later call still
        // picks it up once it has one. Contexts already marked are skipped, which makes repeated
        // calls harmless to them.
        if ((lmcontext::flags(context) & LMCONTEXT_CREATED) || !context->callbacks.create) continue;
        g_contexts.current = context;
        context->callbacks.create(context);
        lmcontext::setFlags(context, LMCONTEXT_CREATED);
    }
    g_contexts.current = previous;
}

void LMCONTEXT_destroy() {
    LM_Context* context = g_contexts.current;
    if (!context) return;
    LM_Context* before = nullptr;
    // The list is singly linked, so the predecessor has to be found by walking from the head.
    for (LM_Context* c = g_contexts.head; c && c != context; c = c->next) before = c;
    if (before) {
        before->next = context->next;
    } else if (g_contexts.head == context) {
        g_contexts.head = context->next;
    }
    if (g_contexts.tail == context) g_contexts.tail = before;
    // The context is already out of the list but still current, and its render lists are still
    // filled, so the callback can use them.
    if (context->callbacks.destroy) context->callbacks.destroy(context);
    for (LM_RenderList* list : {&context->parts, &context->parts2}) {
        while (PTRLIST_NODE* node = PTRLIST_next(list, nullptr)) {
            // The value is read before the removals, which may do away with the node. The loop
            // takes the first node afresh each time for the same reason.
            void* part = node->value;
            // A part held by both lists leaves the parts list first; take it off this one too.
            LM_renderListRemove(context, part);
            PTRLIST_remove(list, part);
        }
    }
    for (LM_RenderList* list : {&context->cameras, &context->sceneObjects}) {
        while (PTRLIST_NODE* node = PTRLIST_next(list, nullptr)) PTRLIST_remove(list, node->value);
    }
    // The list structures go only after the parts, cameras and scene objects have been taken out.
    for (int i = 0; LM_RenderList* list = allLists(context, i); ++i) PTRLIST_destroy(list);
    MEM_freeMemory(context);
    g_contexts.current = nullptr;
}

void LMCONTEXT_destroyAll() {
    for (LM_Context* context = g_contexts.head; context;) {
        // The next pointer is saved because LMCONTEXT_destroy frees the context that holds it.
        LM_Context* next = context->next;
        g_contexts.current = context;
        LMCONTEXT_destroy();
        context = next;
    }
    LM_freeRenderCells();
    g_contexts = ContextList{};
}

void LMCONTEXT_setCurrent(LM_Context* context) {
    g_contexts.current = context;
}

LM_Context* LMCONTEXT_getCurrent() {
    return g_contexts.current;
}

LM_Context* LMCONTEXT_getFirst() {
    return g_contexts.head;
}

LM_Context* LMCONTEXT_findById(uint32_t id) {
    for (LM_Context* context = g_contexts.head; context; context = context->next) {
        if (context->id == id) return context;
    }
    return nullptr;
}

void LMCONTEXT_select(uint32_t id) {
    // An unknown id leaves no current context, and the setters below need one.
    g_contexts.current = LMCONTEXT_findById(id);
}

LM_Context* LMCONTEXT_findByName(const char* name) {
    // The search also selects: a match becomes current, and a miss or a null name leaves none. Of
    // several equal names, the first created wins.
    g_contexts.current = nullptr;
    if (!name) return nullptr;
    for (LM_Context* context = g_contexts.head; context; context = context->next) {
        if (context->name && PLATFORM_equalsIgnoringCase(context->name, name)) {
            g_contexts.current = context;
            break;
        }
    }
    return g_contexts.current;
}

int32_t LMCONTEXT_getCurrentId() {
    // 0 is a real id, so having no current context is reported as -1.
    return g_contexts.current ? static_cast<int32_t>(g_contexts.current->id) : -1;
}

const char* LMCONTEXT_getCurrentName() {
    return g_contexts.current->name;
}

uint32_t LMCONTEXT_getUserWord() {
    // No current context and a stored 0 look the same to the caller.
    return g_contexts.current ? g_contexts.current->userWord : 0;
}

void LMCONTEXT_setUserWord(uint32_t word) {
    g_contexts.current->userWord = word;
}

// --- The current context ---------------------------------------------------------------------

void LMCONTEXT_enable() {
    lmcontext::setFlags(g_contexts.current, LMCONTEXT_ENABLED);
}

void LMCONTEXT_disable() {
    lmcontext::clearFlags(g_contexts.current, LMCONTEXT_ENABLED);
}

int LMCONTEXT_isEnabled() {
    return (lmcontext::flags(g_contexts.current) & LMCONTEXT_ENABLED) ? 1 : 0;
}

int LMCONTEXT_isCreated() {
    return (lmcontext::flags(g_contexts.current) & LMCONTEXT_CREATED) ? 1 : 0;
}

void LMCONTEXT_setClearColour(float alpha, float red, float green, float blue) {
    // The colour is stored alpha first; LMCONTEXT_clear reorders it to red, green, blue, alpha for
    // the device call.
    float* colour = g_contexts.current->clearColour;
    colour[0] = alpha;
    colour[1] = red;
    colour[2] = green;
    colour[3] = blue;
}

void LMCONTEXT_setClearTarget(uint32_t on) {
    copyBit(g_contexts.current, LMCONTEXT_CLEAR_COLOUR, on);
}

void LMCONTEXT_setClearDepth(uint32_t on) {
    copyBit(g_contexts.current, LMCONTEXT_CLEAR_DEPTH, on);
}

void LMCONTEXT_clear() {
    const LM_Context* context = g_contexts.current;
    const uint32_t flags = lmcontext::flags(context);
    const float* c = context->clearColour;
    LMRS_clear(c[1], c[2], c[3], c[0], (flags & LMCONTEXT_CLEAR_COLOUR) ? 1 : 0,
               (flags & LMCONTEXT_CLEAR_DEPTH) ? 1 : 0);
}

void LMCONTEXT_setCallbacks(const LMCONTEXT_Callbacks* callbacks) {
    // The whole table is replaced, so entries left null in the argument remove callbacks set
    // earlier; a null argument removes all of them.
    g_contexts.current->callbacks = callbacks ? *callbacks : LMCONTEXT_Callbacks{};
}

void LMCONTEXT_setCreate(LMCONTEXT_Callback callback) {
    // This and the setters after it replace one entry and leave the others alone; null switches
    // that step off.
    g_contexts.current->callbacks.create = callback;
}

void LMCONTEXT_setGather(LMCONTEXT_Callback callback) {
    g_contexts.current->callbacks.gather = callback;
}

void LMCONTEXT_setRender(LMCONTEXT_Callback callback) {
    g_contexts.current->callbacks.render = callback;
}

void LMCONTEXT_setEndFrame(LMCONTEXT_Callback callback) {
    g_contexts.current->callbacks.endFrame = callback;
}

void LMCONTEXT_setDestroy(LMCONTEXT_Callback callback) {
    g_contexts.current->callbacks.destroy = callback;
}

void LMCONTEXT_setHint(LMCONTEXT_HintCallback callback) {
    g_contexts.current->callbacks.hint = callback;
}

LMCONTEXT_Callback LMCONTEXT_getCreate() {
    return g_contexts.current->callbacks.create;
}

LMCONTEXT_Callback LMCONTEXT_getGather() {
    return g_contexts.current->callbacks.gather;
}

LMCONTEXT_Callback LMCONTEXT_getRender() {
    return g_contexts.current->callbacks.render;
}

LMCONTEXT_Callback LMCONTEXT_getEndFrame() {
    return g_contexts.current->callbacks.endFrame;
}

LMCONTEXT_Callback LMCONTEXT_getDestroy() {
    return g_contexts.current->callbacks.destroy;
}

LMCONTEXT_HintCallback LMCONTEXT_getHint() {
    return g_contexts.current->callbacks.hint;
}

int LMCONTEXT_hint(uint32_t code, void* data) {
    // Having no current context is allowed here, because LMCONTEXT_hintContext checks for null.
    return LMCONTEXT_hintContext(g_contexts.current, code, data);
}

int LMCONTEXT_hintContext(LM_Context* context, uint32_t code, void* data) {
    // 0 also stands for a missing context or callback, so a caller cannot tell these from a
    // callback that returned 0.
    return context && context->callbacks.hint ? context->callbacks.hint(context, code, data) : 0;
}

// --- Rendering -------------------------------------------------------------------------------

void LMCONTEXT_frameStep() {
    // The previous frame ends here rather than after its drawing. While the no-frame flag is set
    // there is nothing to end, so that step only begins a frame. The device is restored between
    // the two, when no frame is open.
    if (LMLIB_getNoFrameYet() == 0) LMRENDER_endFrame();
    LMLIB_setNoFrameYet(0);
    LMD3D_restoreDevice();
    LMRENDER_beginFrame();
}

void LMCONTEXT_renderFrame() {
    LM_Context* previous = g_contexts.current;
    LMCONTEXT_frameStep();
    for (LM_Context* context = g_contexts.head; context; context = context->next) {
        // The flag is read when the context's turn comes, so a callback can still enable or
        // disable a later context in the same frame.
        if (!(lmcontext::flags(context) & LMCONTEXT_ENABLED)) continue;
        g_contexts.current = context;
        runCallbacks(context);
    }
    g_contexts.current = previous;
}

void LMCONTEXT_renderNow(uint32_t id) {
    LM_Context* previous = g_contexts.current;
    LM_Context* context = LMCONTEXT_findById(id);
    if (context) {
        g_contexts.current = context;
        // No frame step is made here, so the drawing joins the frame that is already open. A
        // disabled or unknown context draws nothing.
        if (lmcontext::flags(context) & LMCONTEXT_ENABLED) runCallbacks(context);
    }
    g_contexts.current = previous;
}

void LMCONTEXT_renderByName(const char* name) {
    LM_Context* previous = g_contexts.current;
    LM_Context* context = LMCONTEXT_findByName(name);
    // LMCONTEXT_findByName has changed the current context, so it is put back before
    // LMCONTEXT_renderNow saves and restores it in turn.
    g_contexts.current = previous;
    if (context) LMCONTEXT_renderNow(context->id);
}
