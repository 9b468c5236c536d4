/*
 * Runs timed screen overlays from a small ring of records. A caller takes a record with
 * FLASH_nextSlot and fills it through FLASH_start; from then on each FLASH_update ages the active
 * records, turns age into strength with FLASH_strength and issues one FLASH_draw per running
 * flash. Overlapping flashes are therefore blended over one another, not merged into one. The ring
 * and its next index are shared by all callers and exist between FLASH_init and FLASH_shutdown.
 */
#include "game/screen/flash.h"

#include "base/memory/memory_pool.h"
#include "game/core/game_state.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/draw/lm_render.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/state/lm_render_state.h"

#include <algorithm>

namespace {

// The records with their count ahead of them, as one block.
struct FlashRing {
    int32_t count;
    FLASH_RECORD records[FLASH_RING_SIZE];
};

FlashRing* g_flashRing = nullptr;
int g_flashNext = 0;
FLASH_TUNING g_flashTuning = {1.0f, 0.6f, 0.1f};

constexpr uint32_t kFlashBlendOver = 8;
// Screen quads go with the UI+HUD context's screen layers, which draw without a camera's matrices
// over the World: above the screen fog, under the HUD.
constexpr int32_t kFlashDrawKey = -0x7FFFFE00;

}  // namespace

FLASH_TUNING* FLASH_tuning() {
    return &g_flashTuning;
}

void FLASH_init() {
    g_flashNext = 0;
    g_flashRing = static_cast<FlashRing*>(MEM_allocThreadPoolFlagged(sizeof(FlashRing)));
    if (g_flashRing == nullptr) return;
    g_flashRing->count = FLASH_RING_SIZE;
}

void FLASH_shutdown() {
    FLASH_stopAll();
    MEM_freeMemory(g_flashRing);
    g_flashRing = nullptr;
    g_flashNext = 0;
}

// The index moves on whether or not the record is still active, and after 3 it returns to 0.
FLASH_RECORD* FLASH_nextSlot() {
    if (g_flashRing == nullptr) return nullptr;
    FLASH_RECORD* flash = &g_flashRing->records[g_flashNext];
    g_flashNext = (g_flashNext + 1) % FLASH_RING_SIZE;
    return flash;
}

FLASH_RECORD* FLASH_slot(int i) {
    if (g_flashRing == nullptr || i < 0 || i >= FLASH_RING_SIZE) return nullptr;
    return &g_flashRing->records[i];
}

void FLASH_start(FLASH_RECORD* flash, float intensity, float fadeIn, float hold, float fadeOut) {
    if (flash == nullptr) return;
    *flash = FLASH_RECORD{1, 0.0f, intensity, fadeIn, hold, fadeOut};
}

void FLASH_stop(FLASH_RECORD* flash) {
    if (flash != nullptr) flash->active = 0;
}

void FLASH_stopAll() {
    for (int i = 0; i < FLASH_RING_SIZE; ++i) FLASH_stop(FLASH_slot(i));
}

// With intensity 0.8, fade-in 0.5, hold 1 and fade-out 2, age 0.25 gives 0.4, age 1 gives 0.8, age
// 2.5 gives 0.4 and age 3.5 gives 0. A fade time of zero fails its own comparison, so the division
// by it is not reached. The record must not be null.
float FLASH_strength(const FLASH_RECORD* flash) {
    if (flash->age < flash->fadeIn) return flash->intensity * flash->age / flash->fadeIn;
    const float held = flash->age - flash->fadeIn;
    if (held < flash->hold) return flash->intensity;
    const float falling = held - flash->hold;
    if (falling < flash->fadeOut) return flash->intensity * (flash->fadeOut - falling) / flash->fadeOut;
    return 0.0f;
}

int FLASH_updateOne(FLASH_RECORD* flash, float dt) {
    if (flash == nullptr) return 0;
    flash->age += dt;
    const float held = flash->age - flash->fadeIn - flash->hold;
    if (flash->age >= flash->fadeIn && held >= flash->fadeOut) return 0;
    // While the game is paused the overlay goes out with zero alpha, but the age still advances by
    // the dt passed in.
    FLASH_draw(GAME_STATE.paused != 0 ? 0.0f : FLASH_strength(flash));
    return 1;
}

void FLASH_update(float dt) {
    if (g_flashRing == nullptr) return;
    for (FLASH_RECORD& flash : g_flashRing->records) {
        if (flash.active != 0) FLASH_updateOne(&flash, dt);
    }
}

void FLASH_draw(float strength) {
    strength = std::clamp(strength, 0.0f, 1.0f);
    // The frame the renderer finished last: the one being drawn cannot be read while it is.
    LM_Texture* frame = LMRENDER_getOtherTexture();
    if (frame == nullptr) return;
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setBlendMode(kFlashBlendOver);
    LMRS_setTexture(frame, 0);
    LMRS_setStates(0, 1);
    LM_ImmBatch* batch = LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 7, 1, 0, kFlashDrawKey, nullptr, 0);
    if (batch == nullptr) return;
    // The trim shrinks as the strength grows. With a tuning inset of 0.1, strength 0.25 trims
    // 0.075 from each edge, and full strength samples the whole frame.
    const float inset = (1.0f - strength) * g_flashTuning.inset;
    const float cornerAlpha = strength * g_flashTuning.cornerAlpha;
    const float centreAlpha = strength * g_flashTuning.centreAlpha;
    struct FlashVertex {
        float x, y, u, v, alpha;
    };
    // Seven vertices make four triangles around the centre: top, right, bottom and left. The
    // centre comes twice, which costs one empty triangle in the middle of the strip but lets the
    // alpha run from the corners to a different value at the centre.
    const FlashVertex strip[7] = {
        {-1.0f, 1.0f, inset, inset, cornerAlpha}, {1.0f, 1.0f, 1.0f - inset, inset, cornerAlpha},
        {0.0f, 0.0f, 0.5f, 0.5f, centreAlpha},    {1.0f, -1.0f, 1.0f - inset, 1.0f - inset, cornerAlpha},
        {0.0f, 0.0f, 0.5f, 0.5f, centreAlpha},    {-1.0f, -1.0f, inset, 1.0f - inset, cornerAlpha},
        {-1.0f, 1.0f, inset, inset, cornerAlpha},
    };
    for (const FlashVertex& v : strip) {
        LM_immVertex3(v.x, v.y, 1.0f);
        LM_immColor(1.0f, 1.0f, 1.0f, v.alpha);
        LM_immTexCoord(0, v.u, v.v);
    }
    LM_immEnd();
    // Set after LM_immEnd through the pointer kept from LM_immBegin; without a UI+HUD context the
    // batch keeps the context it had.
    if (const LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD)) batch->contextId = static_cast<int32_t>(ui->id);
}
