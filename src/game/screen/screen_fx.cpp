/*
 * Drives a small table of timed ramps and turns each into an alpha, which goes either to a quad or
 * to the HUD handler. The start functions write a slot's record; SCREENFX_update then counts down
 * its frame delay and its time, and SCREENFX_draw reads the alpha back from the same record. No
 * alpha is stored: it follows from the time left, the duration and the ramp flag. Both hooks are
 * optional, and the loading-screen query also decides whether the cover may start and whether
 * SCREENFX_stopAll acts.
 */
#include "game/screen/screen_fx.h"

#include <initializer_list>

#include "game/core/call_trace.h"
#include "game/core/cover_latch.h"
#include "game/core/game_state.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"

namespace {

constexpr float kScreenFxOpaque = 0.9999999f;
constexpr float kScreenFxWidth = 640.0f;
constexpr float kScreenFxHeight = 480.0f;
constexpr float kLetterboxBar = 60.0f;

SCREENFX_Slot SCREENFX_SLOTS[SCREENFX_SLOT_COUNT];
SCREENFX_LoadingScreenQuery g_loadingScreen = nullptr;
SCREENFX_HudAlphaHandler g_hudAlpha = nullptr;

bool screenFxValidSlot(int slot) {
    return slot >= 0 && slot < SCREENFX_SLOT_COUNT;
}

// With no query registered this is false, so ramps on the cover are refused and SCREENFX_stopAll
// does nothing.
bool loadingScreenUp() {
    return g_loadingScreen && g_loadingScreen() != 0;
}

// The cover belongs to loading and restarts; anything else asking for it is ignored.
bool screenFxRefused(int slot) {
    return slot == SCREENFX_COVER && !loadingScreenUp();
}

// Callers have already checked the slot. The flags are replaced, not merged, so a new ramp
// discards whatever the slot was doing, including a ramp the other way.
void startScreenFxRamp(int slot, uint32_t delayFrames, float duration, uint32_t ramp) {
    SCREENFX_Slot& s = SCREENFX_SLOTS[slot];
    s.frameDelay = delayFrames;
    s.duration = duration;
    s.remaining = duration;
    s.flags = SCREENFX_ACTIVE | ramp;
}

void applyHudAlpha(float alpha) {
    if (g_hudAlpha) g_hudAlpha(alpha);
}

// A quad of the 640 x 480 virtual screen, in the device coordinates the UI+HUD context draws its
// screen overlays in.
void screenFxQuad(float x0, float y0, float x1, float y1, float grey, float alpha, int32_t key) {
    LM_ImmBatch* batch = LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, key, nullptr, 0);
    if (!batch) return;
    // Strip order: the two upper corners, then the two lower ones, so four vertices make both
    // triangles.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (const auto& corner : corners) {
        float x, y;
        LMRENDER_toDeviceCoordinates(corner[0], corner[1], &x, &y);
        LM_immVertex2(x, y);
        LM_immColor(grey, grey, grey, alpha);
    }
    LM_immEnd();
    const LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD);
    batch->contextId = ui ? static_cast<int32_t>(ui->id) : -1;
}

}  // namespace

void SCREENFX_startRamp(int slot, uint32_t delayFrames, float duration, uint32_t ramp) {
    if (!screenFxValidSlot(slot) || screenFxRefused(slot)) return;
    // The mask keeps a caller from passing other flag bits. With neither ramp bit the slot is
    // still active and holds full alpha.
    startScreenFxRamp(slot, delayFrames, duration, ramp & (SCREENFX_RAMP_UP | SCREENFX_RAMP_DOWN));
}

void SCREENFX_fadeOut(int slot, uint32_t delayFrames, float duration) {
    if (!screenFxValidSlot(slot) || screenFxRefused(slot)) return;
    startScreenFxRamp(slot, delayFrames, duration, SCREENFX_RAMP_UP);
    // A ramp up starts at alpha 0, so the HUD gets its starting value now instead of at the next
    // update.
    if (slot == SCREENFX_HUD) SCREENFX_draw(slot, 0);
}

void SCREENFX_fadeIn(int slot, uint32_t delayFrames, float duration) {
    if (!screenFxValidSlot(slot) || screenFxRefused(slot)) return;
    startScreenFxRamp(slot, delayFrames, duration, SCREENFX_RAMP_DOWN);
    SCREENFX_draw(slot, 0);
}

void SCREENFX_set(int slot, uint32_t delayFrames, float duration, float remaining, uint32_t flags) {
    if (!screenFxValidSlot(slot)) return;
    // The flags go in unchanged, so they must include SCREENFX_ACTIVE for SCREENFX_update to
    // advance the slot.
    SCREENFX_SLOTS[slot] = SCREENFX_Slot{delayFrames, duration, remaining, flags};
}

float SCREENFX_getAlpha(int slot) {
    if (!screenFxValidSlot(slot)) return 0.0f;
    const SCREENFX_Slot& s = SCREENFX_SLOTS[slot];
    // Guards the divisions below. With a duration of 2 and 0.5 remaining, a ramp up gives 0.75 and
    // a ramp down 0.25.
    if (!(s.duration > SCREENFX_EPSILON)) return 1.0f;
    if (s.flags & SCREENFX_RAMP_UP) return 1.0f - s.remaining / s.duration;
    if (s.flags & SCREENFX_RAMP_DOWN) return s.remaining / s.duration;
    return 1.0f;
}

void SCREENFX_update(float dt) {
    int stateSet = 0;
    for (int slot = 0; slot < SCREENFX_SLOT_COUNT; ++slot) {
        SCREENFX_Slot& s = SCREENFX_SLOTS[slot];
        if (!(s.flags & SCREENFX_ACTIVE)) continue;
        // A delayed frame uses up no time, so the slot is drawn at its starting alpha until the
        // delay is spent.
        if (s.frameDelay != 0) {
            --s.frameDelay;
        } else {
            s.remaining -= dt;
        }
        if ((s.flags & SCREENFX_RAMP_UP) && s.remaining < 0.0f) {
            // Fully faded out: the overlay stays at full alpha until it is stopped or ramped down.
            s.remaining = 0.0f;
            // ACTIVE stays set; without a ramp flag SCREENFX_getAlpha returns 1 whatever the time
            // left.
            s.flags &= ~SCREENFX_RAMP_UP;
        }
        if ((s.flags & SCREENFX_RAMP_DOWN) && s.remaining < 0.0f) {
            s.remaining = 0.0f;
            // Must come before the flags are cleared: with RAMP_DOWN gone the alpha would read 1
            // instead of 0. The slot is not drawn below, so this is the HUD's last value from the
            // ramp.
            if (slot == SCREENFX_HUD) applyHudAlpha(SCREENFX_getAlpha(slot));
            s.flags &= ~(SCREENFX_ACTIVE | SCREENFX_RAMP_DOWN);
        }
        // Passing stateSet along sets the overlay state at most once per update, and not at all
        // when no quad is needed.
        if (s.flags & SCREENFX_ACTIVE) stateSet = SCREENFX_draw(slot, stateSet);
    }
}

int SCREENFX_draw(int slot, int stateSet) {
    if (!screenFxValidSlot(slot)) return stateSet;
    const float alpha = SCREENFX_getAlpha(slot);
    if (slot == SCREENFX_HUD) {
        applyHudAlpha(alpha);
        return stateSet;
    }
    if (!(alpha > SCREENFX_EPSILON)) return stateSet;
    if (!stateSet) {
        LM_immSetOverlayState();
        stateSet = 1;
    }
    // The cover keeps the top key even while paused; the other drawn slots drop to the paused key.
    const int32_t key = slot != SCREENFX_COVER && GAME_STATE.paused != 0 ? SCREENFX_PAUSED_DRAW_KEY : SCREENFX_DRAW_KEY;
    switch (slot) {
        case SCREENFX_LETTERBOX:
            // The bars cover rows 0 to 60 and 420 to 480, leaving 360 rows of picture.
            screenFxQuad(0.0f, 0.0f, kScreenFxWidth, kLetterboxBar, 0.0f, alpha, key);
            screenFxQuad(0.0f, kScreenFxHeight - kLetterboxBar, kScreenFxWidth, kScreenFxHeight, 0.0f, alpha, key);
            break;
        case SCREENFX_WHITE: screenFxQuad(0.0f, 0.0f, kScreenFxWidth, kScreenFxHeight, 1.0f, alpha, key); break;
        case SCREENFX_COVER:
            // The latch is set only once the cover hides everything, and again on each draw while
            // it does.
            if (alpha >= kScreenFxOpaque) SCREENFX_setCoverLatch();
            screenFxQuad(0.0f, 0.0f, kScreenFxWidth, kScreenFxHeight, 0.0f, alpha, key);
            break;
        default: screenFxQuad(0.0f, 0.0f, kScreenFxWidth, kScreenFxHeight, 0.0f, alpha, key); break;
    }
    return stateSet;
}

void SCREENFX_stopAll() {
    if (!loadingScreenUp()) return;
    // Only ACTIVE is cleared; the times and ramp flags stay in the record.
    for (SCREENFX_Slot& s : SCREENFX_SLOTS) s.flags &= ~SCREENFX_ACTIVE;
}

int SCREENFX_isActive(int slot) {
    return screenFxValidSlot(slot) && (SCREENFX_SLOTS[slot].flags & SCREENFX_ACTIVE) ? 1 : 0;
}

const SCREENFX_Slot* SCREENFX_getSlot(int slot) {
    // Points at the live record, so later updates show through it.
    return screenFxValidSlot(slot) ? &SCREENFX_SLOTS[slot] : nullptr;
}

void SCREENFX_setLoadingScreenQuery(SCREENFX_LoadingScreenQuery query) {
    g_loadingScreen = query;
}

void SCREENFX_setHudAlphaHandler(SCREENFX_HudAlphaHandler handler) {
    g_hudAlpha = handler;
}

void SCREENFX_endLevelOverlays() {
    for (const int slot : {SCREENFX_LETTERBOX, SCREENFX_WHITE, SCREENFX_BLACK}) SCREENFX_SLOTS[slot] = SCREENFX_Slot{};
}

void SCREENFX_reset() {
    for (SCREENFX_Slot& s : SCREENFX_SLOTS) s = SCREENFX_Slot{};
    SCREENFX_clearCoverLatch();
    // Both hooks must be registered again after a reset.
    g_loadingScreen = nullptr;
    g_hudAlpha = nullptr;
}

void SCREENFX_frame(float dt) {
    GAME_noteCall("SCREENFX_update", dt);
    // While the engine is closed the timers stand still too, and ramps resume where they stopped.
    if (LMLIB_isOpen()) SCREENFX_update(dt);
}
