/*
 * Draws the aim mark as textured quads in the HUD context and eases its position towards a goal.
 * One shared state holds the textures, the pulse phase and the overlay's window, while position,
 * sizes and most tuning values live in the caller's TARGET. After LoadTextures, SetFromWeaponType
 * copies a weapon's textures and sizes into the record, Smooth moves it and Render draws it.
 * DrawDebug edits the same record from the keyboard.
 */
#include "game/view/crosshair.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/input/keyboard.h"
#include "base/input/keys.h"
#include "base/system/debug.h"
#include "game/common/screen_quad.h"
#include "game/common/target.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_lib.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "lm/text/lm_text_window.h"

namespace {

constexpr float kCrosshairPulsePeriod = 0.16f;
// Both halves come to 16 virtual pixels (0.05 * 320 and 0.0666667 * 240), so the ring's quad is
// square on that screen.
constexpr float kCrosshairRingHalfWidth = 0.05f;
constexpr float kCrosshairRingHalfHeight = 0.0666667f;
// Virtual-screen pixels to device units: half the screen's width and height.
constexpr float kCrosshairPixelsX = 320.0f;
constexpr float kCrosshairPixelsY = 240.0f;

// The overlay's keys: F9 shows it, F10 picks the next value, page up and down change it.
constexpr int kCrosshairDebugToggle = KEY_F1 + 8;
constexpr int kCrosshairDebugNext = KEY_F1 + 9;
constexpr int kCrosshairDebugItems = 15;

// One pulse serves every TARGET: each Render that gets as far as drawing advances it, so two draws
// a frame double its speed.
struct CrosshairState {
    LM_Texture* crosshair;
    LM_Texture* spreadX;
    LM_Texture* spreadY;
    float pulse;
    LM_TextWindow* text;
    int debugItem;
    float graphScale = 1.0f;
};

CrosshairState g_crosshair;

// A held texture comes back as it is, so repeated loads take no second reference that the single
// release would leave behind. With the library closed an empty slot stays null and a later load
// can fill it.
LM_Texture* crosshairAcquire(LM_Texture* held, const char* name) {
    if (held != nullptr || !LMLIB_isOpen()) return held;
    return LMTEXTURE_acquire(name);
}

// A quad about the centre (cx, cy) with half extents in device units.
void crosshairQuad(LM_Texture* texture, float cx, float cy, float halfWidth, float halfHeight, const float colour[4]) {
    SCREENQUAD_draw(texture, cx - halfWidth, cy + halfHeight, cx + halfWidth, cy - halfHeight, colour, 1.0f);
}

bool crosshairShift() {
    return KEYBOARD_isKeyDown(KEY_LEFT_SHIFT) || KEYBOARD_isKeyDown(KEY_RIGHT_SHIFT);
}

// The overlay's value `item` changed by `steps` (+1 or -1) within its limits.
void crosshairTune(TARGET* target, int item, int steps) {
    const float sign = static_cast<float>(steps);
    if (item < 4) {
        float* values[4] = {&target->accelerationGain, &target->accelerationTime, &target->accelerationRate,
                            &target->verticalScale};
        *values[item] = std::max(0.0f, *values[item] + 0.1f * sign);
    } else if (item == 4) {
        g_crosshair.graphScale = std::clamp(g_crosshair.graphScale + 0.01f * sign, 0.25f, 1.4f);
    } else if (item < 10) {
        const int slope = item - 5;
        const float step = slope == TARGET_SLOPES - 1 ? 0.02f : 0.01f;
        target->slopes[slope] = std::clamp(target->slopes[slope] + step * sign, 0.0f, 10.0f);
    } else {
        const int b = item - 9;  // breakpoints 1-4
        // Each breakpoint is held between its neighbours, with 1.0 above the last. std::clamp
        // needs its low bound no higher than its high one, so the stored values must already
        // ascend. From 0.300 with 0.301 above, a step up stops at 0.301.
        const float high = b == TARGET_BREAKPOINTS - 1 ? 1.0f : target->breakpoints[b + 1];
        target->breakpoints[b] = std::clamp(target->breakpoints[b] + 0.002f * sign, target->breakpoints[b - 1], high);
    }
}

}  // namespace

void CROSSHAIR::LoadTextures() {
    g_crosshair.crosshair = crosshairAcquire(g_crosshair.crosshair, "ui/textures/HUD_tga1");
    g_crosshair.spreadX = crosshairAcquire(g_crosshair.spreadX, "ui/textures/HUD_tgxx");
    g_crosshair.spreadY = crosshairAcquire(g_crosshair.spreadY, "ui/textures/HUD_tgyy");
}

void CROSSHAIR::FreeTextures() {
    if (g_crosshair.crosshair != nullptr) LMTEXTURE_release(g_crosshair.crosshair);
    g_crosshair.crosshair = nullptr;
}

LM_Texture* CROSSHAIR::DefaultTexture() {
    return g_crosshair.crosshair;
}

LM_Texture* CROSSHAIR::SpreadTextureX() {
    return g_crosshair.spreadX;
}

LM_Texture* CROSSHAIR::SpreadTextureY() {
    return g_crosshair.spreadY;
}

// Copies pointers without taking references, so the textures must outlive their use in the record.
// A null secondTexture selects Render's single quad.
void CROSSHAIR::SetFromWeaponType(TARGET* target, const CROSSHAIR_SETTINGS* type) {
    target->baseSize = type->baseSize;
    target->spread = type->spread;
    target->texture = type->texture != nullptr ? type->texture : g_crosshair.crosshair;
    target->secondTexture = type->secondTexture;
    target->thirdTexture = type->thirdTexture;
}

// Each axis closes 6 * dt of its distance per call: from 0.7 towards a still goal of 0.5 with dt
// 0.05 it moves 0.2 * 6 * 0.05 = 0.06, to 0.64. A goal that moved since the previous value adds a
// small push the same way. The previous values are only read here, so the caller keeps them
// current.
void CROSSHAIR::Smooth(TARGET* target, float dt) {
    const auto step = [dt](float& value, float goal, float previous) {
        if (value == goal) return;
        const float d = value - goal;
        // s is squared below, so its sign drops out: it only switches the push off once the
        // distance is under float epsilon.
        const float s = std::fabs(d) < std::numeric_limits<float>::epsilon() ? 0.0f : (d > 0.0f ? 1.0f : -1.0f);
        value -= (6.0f * d - (goal - previous) * dt * s * s * 4.0f) * dt;
    };
    step(target->x, target->targetX, target->previousX);
    step(target->y, target->targetY, target->previousY);
}

void CROSSHAIR::Render(const TARGET* target, int state, float pulseStep, float kick) {
    bool ring = false;
    switch (state) {
        // State 1 draws no ring, though it shares the red tint below.
        case 0:
        case 1:
        case 3: break;
        case 2:
        case 4: ring = true; break;
        case CROSSHAIR_HIDDEN: return;
        default: DEBUG_setAbortLocation("crosshair", 207); DEBUG_abortPrintf("Unknown crosshair render state\n");
    }
    // Both early exits come before the pulse and the context are touched, so an undrawn crosshair
    // keeps its phase and has nothing to restore.
    if (!target->visible) return;
    LM_Texture* texture = target->texture != nullptr ? target->texture : g_crosshair.crosshair;

    LM_resetStateCache();
    const int previousSlot = CONTEXT_getCurrentSlot();
    CONTEXT_select(CONTEXT_UI_HUD);

    // The centre follows the "player1" view's rectangle.
    float left = 0.0f, top = 0.0f, width = 1.0f, height = 1.0f;
    const VIEWPORT* view = VIEWPORT::Player1();
    if (view != nullptr && view->engineViewport != nullptr) {
        left = view->engineViewport->left;
        top = view->engineViewport->top;
        width = view->engineViewport->width;
        height = view->engineViewport->height;
    }
    const float cx = target->x * width + 2.0f * left;
    const float cy = target->y * height - 2.0f * top;
    // With baseSize 16, spread 8 and kick 0.5 this is 20 pixels, a half extent of 20 / 320 =
    // 0.0625 across.
    const float size = target->baseSize + target->spread * kick;
    g_crosshair.pulse = std::fmod(g_crosshair.pulse + pulseStep, kCrosshairPulsePeriod);
    // The phase stays from 0 to below 0.16 as long as pulseStep is not negative; p falls from 1 to
    // 0 at 0.08 and climbs back. The untinted colour thus swings between (0.7, 0.8, 1.0) and
    // white.
    const float p = std::fabs(g_crosshair.pulse - kCrosshairPulsePeriod * 0.5f) * 12.5f;
    float colour[4] = {1.0f - 0.3f * p, 1.0f - 0.2f * p, 1.0f, target->opacity};
    if (state == 1 || state == 2 || state == 4) {
        colour[0] = 1.0f;
        colour[1] = colour[2] = 0.12f * p;
    }
    const float base = target->baseSize;
    if (target->secondTexture != nullptr) {
        // The first part spreads sideways with the kick, the second upwards.
        crosshairQuad(texture, cx, cy, size / kCrosshairPixelsX, base / kCrosshairPixelsY, colour);
        crosshairQuad(target->secondTexture, cx, cy, base / kCrosshairPixelsX, size / kCrosshairPixelsY, colour);
    } else {
        crosshairQuad(texture, cx, cy, base / kCrosshairPixelsX, base / kCrosshairPixelsY, colour);
    }
    if (ring) {
        const float white[4] = {1.0f, 1.0f, 1.0f, target->opacity};
        crosshairQuad(g_crosshair.crosshair, cx, cy, kCrosshairRingHalfWidth, kCrosshairRingHalfHeight, white);
    }
    if (previousSlot >= 0) CONTEXT_select(previousSlot);
}

void CROSSHAIR::DrawDebug(TARGET* target) {
    if (KEYBOARD_isKeyNew(kCrosshairDebugToggle) && !crosshairShift()) target->debug = target->debug == 0;
    if (!target->debug) return;
    // The item moves on before the page keys are read, so pressing both in one frame changes the
    // new item.
    if (KEYBOARD_isKeyNew(kCrosshairDebugNext))
        g_crosshair.debugItem = (g_crosshair.debugItem + 1) % kCrosshairDebugItems;
    if (KEYBOARD_isKeyNew(KEY_PAGE_UP)) crosshairTune(target, g_crosshair.debugItem, 1);
    if (KEYBOARD_isKeyNew(KEY_PAGE_DOWN)) crosshairTune(target, g_crosshair.debugItem, -1);
    if (!LMLIB_isOpen()) return;
    if (g_crosshair.text == nullptr) {
        // A window of its own, kept for the whole run, nearly the whole screen from its top left:
        // the curve's lines below share the screen with it.
        g_crosshair.text = LMTEXTWIN_create("$(LM)/arial", 10, 10, 0.05f, 0.08f, 0, 0.003f, 0.0f, 0.01f, 4, 1024, -0.9f,
                                            0.8f, 1.8f, 1.8f, 1, 0, 1);
    }
    if (g_crosshair.text == nullptr) return;
    const float* s = target->slopes;
    const float* b = target->breakpoints;
    LMTEXTWIN_printTo(g_crosshair.text, "C:-   %.2f   %.2f   %.2f   %.2f   %.2f\n", s[0], s[1], s[2], s[3], s[4]);
    // Breakpoint 0 is left out because no key changes it; it only serves as the floor of
    // breakpoint 1.
    LMTEXTWIN_printTo(g_crosshair.text, "X:-   %.2f   %.2f   %.2f   %.2f\n", b[1], b[2], b[3], b[4]);
    LMTEXTWIN_printTo(g_crosshair.text, "Speed: %.1f    Time: %.1f    Acc: %.1f    Y-Scale %.1f\n",
                      target->accelerationGain, target->accelerationTime, target->accelerationRate,
                      target->verticalScale);
}

// The cleared pointers make a second call do nothing and let LoadTextures acquire afresh.
void CROSSHAIR::Shutdown() {
    FreeTextures();
    for (LM_Texture** texture : {&g_crosshair.spreadX, &g_crosshair.spreadY}) {
        if (*texture != nullptr) LMTEXTURE_release(*texture);
        *texture = nullptr;
    }
    if (g_crosshair.text != nullptr) LMTEXTWIN_destroy(g_crosshair.text);
    g_crosshair.text = nullptr;
}

void CROSSHAIR::ResetPulse() {
    g_crosshair.pulse = 0.0f;
}
