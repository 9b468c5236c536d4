// The loading screen a level load shows while the loader works: a strip of three
// background pieces with a logo scrolling across it over a black screen, and a line
// of text below, drawn on the 640 x 480 virtual screen through immediate mode. The
// frames outside the main loop (loading and settling) are drawn and presented here.
//
// Main thread only.
#pragma once

#include "game/ui/ui_print.h"

#include <cstdint>

struct LM_Texture;

constexpr int LOADSCREEN_TEXTURES = 4;

struct LOADING_SCREEN {
    uint32_t mode;  // 1: nothing is drawn and no textures are held
    uint32_t drawnOnce;
    float colour[4];
    float textX;
    float textY;
    float textWidth;
    float textHeight;
    const char* font;
    uint32_t textEntry;  // of the string table
    LM_Font* printFont;
    uint32_t ownsFont;  // the screen took the font's reference itself
    LM_PrintStyle style;
    // loading_bgd0, loading_bgd1, loading_bgd2, loading_logo; any may be null
    // (a texture that cannot be loaded is drawn as nothing).
    LM_Texture* textures[LOADSCREEN_TEXTURES];
    float scroll;
};

// Texture names of the screen's pictures, in the order of LOADING_SCREEN::textures.
extern const char* const LOADSCREEN_TEXTURE_NAMES[LOADSCREEN_TEXTURES];

// Null when the record cannot be allocated (the load then shows no screen).
LOADING_SCREEN* LOADSCREEN_create(uint32_t mode);
// Writes the screen's quads into immediate mode for the next loading frame and moves
// the logo on by dt seconds.
void LOADSCREEN_draw(LOADING_SCREEN* screen, float dt);
// Releases the pictures (unless mode 1) and frees the record; null is ignored.
void LOADSCREEN_release(LOADING_SCREEN* screen);

// One frame outside the main loop: presents the previous frame (unless skipped),
// begins a new one, renders the current context and the immediate-mode batches,
// flips the immediate-mode buffers, then pumps the window's messages and reads
// the controls. Nothing is drawn while the engine is closed.
void LOADSCREEN_renderFrame();
// The same frame without rendering any context: only the immediate-mode batches over a cleared
// frame. While a loader thread builds the level, the contexts' lists, cameras and engine
// records are its to write, and a frame that read them would race with it.
void LOADSCREEN_renderScreenOnly();
// The next LOADSCREEN_renderFrame does not present the frame before it.
void LOADSCREEN_skipNextPresent();
// The loading-screen flag: up while the game main draws loading frames of its own (the settle
// loop) and from the end of a settle until the next; the black cover of the screen effects
// starts only while it is up.
void LOADSCREEN_setFlag(int up);
int LOADSCREEN_getFlag();

// One untextured black quad over the whole virtual screen, in immediate mode.
void LOADSCREEN_drawBlackScreen();

// The 640 x 480 virtual screen as clip coordinates (x right, y down on the screen).
float LOADSCREEN_clipX(float x);
float LOADSCREEN_clipY(float y);
