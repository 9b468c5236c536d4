#include "game/app/loading_screen.h"

#include "base/memory/memory_pool.h"
#include "base/system/clock.h"
#include "base/system/frame.h"
#include "game/app/game_main.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/screen/screen_fx.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_font.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_device_reset.h"
#include "lm/draw/lm_render.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

const char* const LOADSCREEN_TEXTURE_NAMES[LOADSCREEN_TEXTURES] = {
    "ui\\textures\\loading_bgd0", "ui\\textures\\loading_bgd1", "ui\\textures\\loading_bgd2",
    "ui\\textures\\loading_logo"};

namespace {

constexpr float kLoadscreenWidth = 640.0f;
constexpr float kLoadscreenHeight = 480.0f;
constexpr float kLoadscreenScrollStart = 110.0f;
constexpr float kLoadscreenScrollSpeed = 75.0f;
constexpr uint32_t kLoadscreenStringEntry = 12;

int g_loadscreenSkipPresent;
int g_loadscreenFlag;

// Pictures keep their own colours; plain quads are opaque black. Depth is
// ignored: the screen is drawn over whatever the frame holds.
void loadscreenSetQuadState(LM_Texture* texture) {
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    if (texture != nullptr) {
        LMRS_setBlendMode(8);
        LMRS_setTexture(texture, 0);
        LMRS_setStates(0, 1);
    } else {
        LMRS_setBlendMode(0);
        LMRS_setTexture(nullptr, 0);
        LMRS_setStates(0, -1);
    }
}

// A quad on the virtual screen as one immediate-mode strip in the sorted pass.
void loadscreenQuad(float x, float y, float width, float height, LM_Texture* texture) {
    loadscreenSetQuadState(texture);
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, texture != nullptr ? 1 : 0, 0, 0, nullptr, 0) == nullptr) return;
    const float corners[4][2] = {{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}};
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        LM_immVertex3(LOADSCREEN_clipX(corners[i][0]), LOADSCREEN_clipY(corners[i][1]), 0.5f);
        if (texture != nullptr) {
            LM_immColor(1.0f, 1.0f, 1.0f, 1.0f);
            LM_immTexCoord(0, uv[i][0], uv[i][1]);
        } else {
            LM_immColor(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    LM_immEnd();
}

}  // namespace

float LOADSCREEN_clipX(float x) {
    return UI_clipX(x);
}

float LOADSCREEN_clipY(float y) {
    return UI_clipY(y);
}

LOADING_SCREEN* LOADSCREEN_create(uint32_t mode) {
    auto* screen = static_cast<LOADING_SCREEN*>(MEM_allocThreadPoolFlagged(sizeof(LOADING_SCREEN)));
    if (screen == nullptr) return nullptr;
    *screen = LOADING_SCREEN{};
    screen->mode = mode;
    for (float& c : screen->colour) c = 1.0f;
    screen->textX = 192.0f;
    screen->textY = 370.0f;
    screen->textWidth = 256.0f;
    screen->textHeight = 20.0f;
    screen->font = "UI\\FONTS\\impact";
    screen->textEntry = kLoadscreenStringEntry;
    screen->scroll = kLoadscreenScrollStart;
    if (mode != 1 && LMLIB_isOpen()) {
        for (int i = 0; i < LOADSCREEN_TEXTURES; ++i)
            screen->textures[i] = LMTEXTURE_acquire(LOADSCREEN_TEXTURE_NAMES[i]);
    }
    // The front end holds the font while it runs; a level started straight from the command
    // line has no front end, and the screen takes the font for itself.
    screen->printFont = LMFONT_find(screen->font);
    if (screen->printFont == nullptr && mode != 1) {
        screen->printFont = LMFONT_acquire(screen->font);
        screen->ownsFont = screen->printFont != nullptr ? 1 : 0;
    }
    const LM_PrintStyle saved = LMPRINT_getStyle();
    LMPRINT_reset();
    LMPRINT_setFont(screen->printFont);
    LMPRINT_setColour(screen->colour[0], screen->colour[1], screen->colour[2], screen->colour[3]);
    LMPRINT_setBox(screen->textX, screen->textY, screen->textWidth, screen->textHeight);
    LMPRINT_setLayout(1);
    LMPRINT_setAlign(LMPRINT_ALIGN_CENTRE | LMPRINT_ALIGN_VCENTRE);
    screen->style = LMPRINT_getStyle();
    LMPRINT_setStyle(saved);
    return screen;
}

void LOADSCREEN_draw(LOADING_SCREEN* screen, float dt) {
    if (screen == nullptr || screen->mode == 1) return;
    LM_Texture* const* t = screen->textures;
    if (screen->scroll > 0.0f) loadscreenQuad(0.0f, 176.0f, screen->scroll, 128.0f, nullptr);
    loadscreenQuad(screen->scroll, 135.0f, 420.0f, 210.0f, t[3]);
    loadscreenQuad(screen->scroll + 420.0f, 176.0f, 220.0f, 128.0f, nullptr);
    loadscreenQuad(screen->scroll + 640.0f, 135.0f, 420.0f, 210.0f, t[3]);
    loadscreenQuad(0.0f, 176.0f, 256.0f, 128.0f, t[0]);
    loadscreenQuad(256.0f, 176.0f, 256.0f, 128.0f, t[1]);
    loadscreenQuad(512.0f, 176.0f, 128.0f, 128.0f, t[2]);
    screen->scroll -= dt * kLoadscreenScrollSpeed;
    if (screen->scroll < -420.0f) screen->scroll += 640.0f;
    screen->drawnOnce = 1;
    // Drawn last but sorted first among equal keys, so it lies under the pictures.
    loadscreenQuad(0.0f, 0.0f, kLoadscreenWidth, kLoadscreenHeight, nullptr);
    const LM_PrintStyle saved = LMPRINT_getStyle();
    LMPRINT_setStyle(screen->style);
    // The line goes with the pictures: a loading frame renders their context alone, not the
    // UI's where the printer puts its text.
    const uint32_t printContext = LMPRINT_getContext();
    if (const int32_t current = LMCONTEXT_getCurrentId(); current >= 0)
        LMPRINT_setContext(static_cast<uint32_t>(current));
    // The line is text from the tables: it takes no arguments.
    LMPRINT_textChecked(screen->textX, screen->textY, STRDB_get(screen->textEntry), "");
    LMPRINT_setContext(printContext);
    LMPRINT_setStyle(saved);
}

void LOADSCREEN_release(LOADING_SCREEN* screen) {
    if (screen == nullptr) return;
    if (screen->mode != 1) {
        for (LM_Texture*& texture : screen->textures) {
            if (texture != nullptr) LMTEXTURE_release(texture);
            texture = nullptr;
        }
    }
    if (screen->ownsFont != 0) LMFONT_unref(screen->printFont);
    MEM_freeMemory(screen);
}

void LOADSCREEN_skipNextPresent() {
    g_loadscreenSkipPresent = 1;
}

namespace {

void loadscreenFrame(bool contextDrawn) {
    GAME_noteCall("LEVEL::RenderLoadingFrame");
    if (LMLIB_isOpen()) {
        if (g_loadscreenSkipPresent != 0) {
            g_loadscreenSkipPresent = 0;
            LMLIB_setNoFrameYet(1);
        }
        LMCONTEXT_frameStep();
        if (contextDrawn) {
            LMCONTEXT_renderNow(static_cast<uint32_t>(LMCONTEXT_getCurrentId()));
        } else {
            // The screen's own black quad covers the whole frame: a cleared frame under it shows
            // the same picture as the context would.
            LMRS_clear(0.0f, 0.0f, 0.0f, 1.0f, 1, 1);
        }
        LM_immDrawAllOnScreen();
    }
    SYS_frameSync();
    const float dt = SYS_getFrameTime();
    GAME_STATE.frameTimeMs = dt * 1000.0f;
    GAME_noteCall("CONTROLS::Update");
    CONTROLS::Update();
    SCREENFX_frame(dt);
}

}  // namespace

void LOADSCREEN_renderFrame() {
    loadscreenFrame(true);
}

void LOADSCREEN_renderScreenOnly() {
    loadscreenFrame(false);
}

void LOADSCREEN_drawBlackScreen() {
    loadscreenQuad(0.0f, 0.0f, kLoadscreenWidth, kLoadscreenHeight, nullptr);
}

void LOADSCREEN_setFlag(int up) {
    g_loadscreenFlag = up != 0 ? 1 : 0;
}

int LOADSCREEN_getFlag() {
    return g_loadscreenFlag;
}
