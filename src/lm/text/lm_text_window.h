// The engine's own printf-style text: text windows, each a rectangle of the screen in clip
// space (the whole screen is left -1, top 1, width 2, height 2, y upwards) with a bitmap font
// laid out as a grid of character cells in one texture. Print calls append to a window's text
// buffer or queue text items at positions inside the window; drawing a window turns its text
// into textured quads of immediate mode (key 0x400, camera pass, the debug set), consumes the
// buffer and forgets the window's items. The queued items of all windows share one queue that
// LMTEXTWIN_drawAll empties.
//
// Text stream codes: 8 starts a colour (four bytes red, green, blue, alpha, each the component
// x 255 with 0 stored as 1), 32 a space, 9 a tab, 10 a new line, 33 to 126 glyphs; every other
// byte is skipped.
//
// Main thread only: the print state and the queue are global, as are immediate mode's cursors.
#pragma once

#include <cstdint>

struct LM_Context;
struct LM_Texture;

constexpr int LMTEXTWIN_GLYPHS = 94;
constexpr int32_t LMTEXTWIN_DRAW_KEY = 0x400;
// Formatted text longer than this is cut.
constexpr uint32_t LMTEXTWIN_FORMAT_SIZE = 2048;
constexpr uint8_t LMTEXTWIN_COLOUR_CODE = 8;

// A positioned print in the shared queue, its text right behind it.
struct LM_TextItem {
    float x;  // window-relative, -1 to 1
    float y;
    LM_TextItem* next;
    const char* text;
};

struct LM_TextWindow {
    LM_Texture* font;
    uint32_t rows;
    uint32_t columns;
    float cellWidth;  // texture coordinates
    float cellHeight;
    float glyphLeft[LMTEXTWIN_GLYPHS];  // u of each glyph's first and last inked column, widened
    float glyphRight[LMTEXTWIN_GLYPHS];
    uint32_t bufferSize;
    char* buffer;  // NUL-terminated; null without a buffer
    uint32_t clip;
    uint32_t wrap;
    uint32_t fixedWidth;
    float left;  // clip space
    float top;
    float width;
    float height;
    float charWidth;
    float charHeight;
    float charSpacing;  // extra advance after each glyph
    float lineSpacing;  // extra gap between lines
    float spaceWidth;
    uint8_t tabSize;  // in spaces
    LM_TextItem* items;
    uint32_t itemsFrame;  // the queue generation the items belong to
    LM_TextWindow* next;
};

// --- Life ------------------------------------------------------------------------------------
// The default window over the whole screen (list head and current window), the shared queue of
// queueSize bytes, no text context and a white current colour.
LM_TextWindow* LMTEXTWIN_init(const char* fontName, uint32_t rows, uint32_t columns, float charWidth, float charHeight,
                              uint32_t fixedWidth, float charSpacing, float lineSpacing, float spaceWidth,
                              uint8_t tabSize, uint32_t bufferSize, uint32_t queueSize, uint32_t clip, uint32_t wrap);
// One window with its own rectangle, put at the front of the window list when link is set.
LM_TextWindow* LMTEXTWIN_create(const char* fontName, uint32_t rows, uint32_t columns, float charWidth,
                                float charHeight, uint32_t fixedWidth, float charSpacing, float lineSpacing,
                                float spaceWidth, uint8_t tabSize, uint32_t bufferSize, float left, float top,
                                float width, float height, uint32_t clip, uint32_t wrap, uint32_t link);
// Acquires the font texture, keeps the grid, and measures the glyphs.
void LMTEXTWIN_setFont(LM_TextWindow* window, const char* fontName, uint32_t rows, uint32_t columns);
// Left and right u of each glyph from the font's alpha; 0 when the font cannot be read as
// 32-bit texels (the tables are then left as they were).
int LMTEXTWIN_measureGlyphs(LM_TextWindow* window);
void LMTEXTWIN_destroy(LM_TextWindow* window);
void LMTEXTWIN_destroyAll();

// --- Print state -----------------------------------------------------------------------------
LM_TextWindow* LMTEXTWIN_getCurrent();
void LMTEXTWIN_setCurrent(LM_TextWindow* window);
LM_TextWindow* LMTEXTWIN_getList();
// The render context whose id the text batches carry; none gives -1.
void LMTEXTWIN_setContext(LM_Context* context);
int32_t LMTEXTWIN_getContextId();
uint32_t LMTEXTWIN_getQueueUsed();
// The colour prefix of a colour: code 8, then each component x 255 truncated, 0 stored as 1.
void LMTEXTWIN_encodeColour(float r, float g, float b, float a, uint8_t out[5]);

// --- Printing --------------------------------------------------------------------------------
void LMTEXTWIN_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LMTEXTWIN_printTo(LM_TextWindow* window, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LMTEXTWIN_printColourBuffered(float r, float g, float b, float a, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LMTEXTWIN_printColourTo(LM_TextWindow* window, float r, float g, float b, float a, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// Positions are window-relative in [-1, 1]: x -1 the left edge, y 1 the top.
void LMTEXTWIN_printAt(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LMTEXTWIN_printAtTo(LM_TextWindow* window, float x, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LMTEXTWIN_printColourAt(float r, float g, float b, float a, float x, float y, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
void LMTEXTWIN_printColour(LM_TextWindow* window, float r, float g, float b, float a, float x, float y,
                           const char* format, ...) __attribute__((format(printf, 8, 9)));

// --- Measuring and drawing -------------------------------------------------------------------
// Width of the text laid out as drawing would, from the window's left edge to the farthest
// glyph end; 0 when the window has no buffer.
float LMTEXTWIN_measure(LM_TextWindow* window, const char* format, ...) __attribute__((format(printf, 2, 3)));
float LMTEXTWIN_measureCurrent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Queues the buffer's text (consuming it) and the window's items as immediate batches.
void LMTEXTWIN_draw(LM_TextWindow* window);
// Draws every listed window, then empties the shared queue.
void LMTEXTWIN_drawAll();
