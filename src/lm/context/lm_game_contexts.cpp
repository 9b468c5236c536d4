/*
 * Gives the game a fixed set of numbered slots over the render contexts, which are otherwise found
 * by id. Callback sets are stored per slot first, then CONTEXT_init creates the contexts and hands
 * the sets over. After that the other calls look a context up by slot and do nothing when there is
 * none. CONTEXT_destroyAll returns to the state in which CONTEXT_init can run again.
 */
#include "lm/context/lm_game_contexts.h"

#include "lm/camera/lm_camera.h"
#include "lm/context/lm_render_list.h"
#include "lm/text/lm_text_window.h"

namespace {

const char* const kNames[CONTEXT_SLOTS] = {"World", "UI+HUD"};

struct GameContexts {
    uint32_t ids[CONTEXT_SLOTS];
    int currentSlot = -1;
    uint32_t created;
    LMCONTEXT_Callbacks callbacks[CONTEXT_SLOTS];
};

GameContexts g_game;

bool validSlot(int slot) {
    return slot >= 0 && slot < CONTEXT_SLOTS;
}

}  // namespace

// The set is copied, so the caller's need not outlive the call; null empties the slot's set.
void CONTEXT_setCallbackSet(int slot, const LMCONTEXT_Callbacks* callbacks) {
    if (!validSlot(slot)) return;
    g_game.callbacks[slot] = callbacks ? *callbacks : LMCONTEXT_Callbacks{};
}

void CONTEXT_init() {
    if (g_game.created) return;
    // Raised before the lookups below, because CONTEXT_get returns null while it is zero.
    g_game.created = 1;
    g_game.currentSlot = -1;
    for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) {
        g_game.ids[slot] = LMCONTEXT_create(kNames[slot]);
        LMCONTEXT_select(g_game.ids[slot]);
        if (slot == CONTEXT_WORLD) {
            LMCONTEXT_setClearTarget(1);
            LMCONTEXT_setClearDepth(1);
        }
        LMCONTEXT_setCallbacks(&g_game.callbacks[slot]);
        if (slot == CONTEXT_WORLD) LMCONTEXT_setClearColour(0.0f, 0.0f, 0.0f, 0.0f);
        LMCONTEXT_createAll();
        LMCONTEXT_disable();
    }
    // On-screen print draws its text windows on "UI+HUD".
    LMTEXTWIN_setContext(CONTEXT_get(CONTEXT_UI_HUD));
    // Bit n stands for slot n, so 1 enables slot 0 and 2 enables slot 1. Enabling also selects,
    // which leaves slot 1 current.
    CONTEXT_enableMask(1);
    CONTEXT_enableMask(2);
}

uint32_t CONTEXT_getId(int slot) {
    return validSlot(slot) ? g_game.ids[slot] : 0xFFFFFFFFu;
}

LM_Context* CONTEXT_get(int slot) {
    if (!validSlot(slot) || !g_game.created) return nullptr;
    return LMCONTEXT_findById(g_game.ids[slot]);
}

int CONTEXT_getCurrentSlot() {
    return g_game.currentSlot;
}

// Returns early on the remembered slot, so code that calls LMCONTEXT_setCurrent directly must
// bring currentSlot into line as well. A slot without a context makes the current context null.
void CONTEXT_select(int slot) {
    if (slot == g_game.currentSlot) return;
    g_game.currentSlot = slot;
    LMCONTEXT_setCurrent(CONTEXT_get(slot));
}

void CONTEXT_enable(int slot) {
    CONTEXT_select(slot);
    if (LMCONTEXT_getCurrent()) LMCONTEXT_enable();
}

void CONTEXT_disable(int slot) {
    CONTEXT_select(slot);
    if (LMCONTEXT_getCurrent()) LMCONTEXT_disable();
}

void CONTEXT_enableMask(uint32_t mask) {
    for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) {
        if (mask & (1u << slot)) CONTEXT_enable(slot);
    }
}

void CONTEXT_addInstance(int slot, LM_Instance* instance) {
    if (LM_Context* context = CONTEXT_get(slot)) LM_renderListAddInstance(context, instance);
}

void CONTEXT_removeInstance(int slot, LM_Instance* instance) {
    LM_Context* context = CONTEXT_get(slot);
    if (context && LM_renderListContains(context, instance)) LM_renderListRemoveInstance(context, instance);
}

void CONTEXT_addCamera(int slot, LM_Camera* camera) {
    if (LM_Context* context = CONTEXT_get(slot)) LM_contextAddCamera(context, camera);
}

void CONTEXT_removeCamera(int slot, LM_Camera* camera) {
    if (LM_Context* context = CONTEXT_get(slot)) LM_contextRemoveCamera(context, camera);
}

void CONTEXT_addCameraMask(uint32_t mask, LM_Camera* camera) {
    // Cleared even when the mask is empty, and not restored by CONTEXT_removeCameraMask;
    // CONTEXT_addCamera alone leaves these flags as they are.
    camera->flags &= ~(LM_CAMERA_CLEAR_COLOUR | LM_CAMERA_CLEAR_DEPTH);
    for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) {
        if (mask & (1u << slot)) CONTEXT_addCamera(slot, camera);
    }
}

void CONTEXT_removeCameraMask(uint32_t mask, LM_Camera* camera) {
    for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) {
        if (mask & (1u << slot)) CONTEXT_removeCamera(slot, camera);
    }
}

void CONTEXT_removeObject(int slot, void* object) {
    if (LM_Context* context = CONTEXT_get(slot)) LM_contextRemoveObject(context, object);
}

void CONTEXT_renderFrame() {
    LMCONTEXT_setCurrent(CONTEXT_get(CONTEXT_WORLD));
    LMCONTEXT_renderFrame();
    // Written directly, since CONTEXT_select would return early if World was already the
    // remembered slot and leave whatever context the frame made current.
    g_game.currentSlot = CONTEXT_WORLD;
    LMCONTEXT_setCurrent(CONTEXT_get(CONTEXT_WORLD));
}

void CONTEXT_destroyAll() {
    // On-screen print must not keep a context that is gone.
    if (LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD);
        ui != nullptr && LMTEXTWIN_getContextId() == static_cast<int32_t>(ui->id))
        LMTEXTWIN_setContext(nullptr);
    for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) {
        LM_Context* context = CONTEXT_get(slot);
        if (!context) continue;
        LMCONTEXT_setCurrent(context);
        LMCONTEXT_destroy();
    }
    // Cleared only after the loop: with it at zero CONTEXT_get would return null and no context
    // would be destroyed. The callback sets stay for the next CONTEXT_init.
    g_game.created = 0;
    g_game.currentSlot = -1;
}
