// The UI printer: one global print state and style. A UTF-16 text is formatted printf-style,
// split into at most 20 lines inside a layout box, aligned and drawn as textured, coloured
// triangles through immediate mode into the UI's render context. Coordinates are in the
// 640 x 480 virtual screen.
//
// Main thread only.
#pragma once

#include "platform/win_types.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct LM_Font;
struct LM_Glyph;
struct LM_Texture;

constexpr uint32_t LMPRINT_TEXT_UNITS = 1024;  // 1,023 formatted units and a terminator
constexpr uint32_t LMPRINT_MAX_GLYPHS = 3072;
constexpr uint32_t LMPRINT_MAX_LINES = 20;
constexpr uint32_t LMPRINT_DEFAULT_ORDER = 200;
constexpr uint32_t LMPRINT_FLAG_INIT = 1;
constexpr uint32_t LMPRINT_FLAG_BUFFERS = 2;

// Alignment: bits 0-2 horizontal, the vertical value under LMPRINT_ALIGN_VMASK.
constexpr uint32_t LMPRINT_ALIGN_LEFT = 1;
constexpr uint32_t LMPRINT_ALIGN_CENTRE = 2;
constexpr uint32_t LMPRINT_ALIGN_RIGHT = 4;
constexpr uint32_t LMPRINT_ALIGN_HMASK = 7;
constexpr uint32_t LMPRINT_ALIGN_VCENTRE = 16;
constexpr uint32_t LMPRINT_ALIGN_BOTTOM = 0x100;
constexpr uint32_t LMPRINT_ALIGN_VMASK = 0x318;

struct LM_PrintStyle {
    LM_Font* font;
    float colour[4];  // r g b a, 0..1
    uint32_t align;
    uint32_t wrap;  // non-zero wraps at the box width
    uint32_t spare0;
    uint32_t layout;      // 0: one line at the pen, no box, wrap or alignment
    uint32_t background;  // non-zero draws a box behind each line
    uint32_t hidden;      // non-zero draws nothing
    uint32_t spare1[2];
    float box[4];  // x y w h; the printer reads w and h, the pen standing for the corner
    float scale;
    float backColour[4];
    uint32_t spare2[2];
    uint32_t order;  // of the glyph batches; the background box goes one lower
    uint32_t kept[2];
};

struct LM_SavedStyle {
    LM_SavedStyle* next;
    LM_PrintStyle style;
};

struct LM_PrintState {
    uint32_t flags;
    LM_SavedStyle* saved;
    LM_PrintStyle style;
    uint32_t context;  // id of the render context all printing goes to
    WCHAR* text;
    const LM_Glyph** glyphs;
};

// One line of a split glyph list.
struct LM_PrintLine {
    uint32_t start;
    uint32_t count;
};

// What the printer hands to immediate mode, also offered to a recorder (tests, tools).
constexpr uint32_t LMPRINT_QUAD_BACKGROUND = 0;
constexpr uint32_t LMPRINT_QUAD_GLYPH = 1;
constexpr uint32_t LMPRINT_QUAD_ICON = 2;
struct LM_PrintQuad {
    uint32_t kind;
    float left, top, right, bottom;  // virtual screen
    float u0, v0, u1, v1;
    uint32_t argb;
    uint32_t order;
    const LM_Texture* texture;
    uint32_t code;
};
using LM_PrintRecorder = void (*)(const LM_PrintQuad& quad, void* user);
void LMPRINT_setRecorder(LM_PrintRecorder recorder, void* user);

// The 640 x 480 virtual screen in clip space.
float UI_clipX(float x);
float UI_clipY(float y);
// The render states of a UI quad: no depth, no lighting, no culling, blended (mode 8), the
// texture (none: flat colour) on stage 0.
void UI_setQuadState(LM_Texture* texture);
// A UI picture's states: those of a quad, and with a picture its edges clamped in both directions,
// so that a filtered edge never takes in the opposite one. Without one, a quad's.
void UI_setPictureState(LM_Texture* texture);
// The frame an animated texture shows now; any other texture itself.
LM_Texture* UI_textureFrame(LM_Texture* texture);

LM_PrintState* LMPRINT_getState();
void LMPRINT_init(uint32_t context);
void LMPRINT_allocBuffers();
void LMPRINT_shutdown();
void LMPRINT_reset();

void LMPRINT_setFont(LM_Font* font);
void LMPRINT_setColour(float r, float g, float b, float a);
void LMPRINT_setAlpha(float a);
void LMPRINT_scaleAlpha(float f);
void LMPRINT_setAlign(uint32_t align);
void LMPRINT_setWrap(uint32_t wrap);
void LMPRINT_setLayout(uint32_t layout);
void LMPRINT_setBackground(uint32_t background);
void LMPRINT_setBackColour(float r, float g, float b, float a);
void LMPRINT_setHidden(uint32_t hidden);
void LMPRINT_setBox(float x, float y, float w, float h);
void LMPRINT_setScale(float scale);
void LMPRINT_setOrder(uint32_t order);
void LMPRINT_setContext(uint32_t context);
uint32_t LMPRINT_getContext();
LM_PrintStyle LMPRINT_getStyle();
void LMPRINT_setStyle(const LM_PrintStyle& style);

// Formats and draws. The format is the program's own: a format that comes from data goes
// through LMPRINT_textChecked.
void LMPRINT_text(float x, float y, const WCHAR* format, ...);
void LMPRINT_vtext(float x, float y, const WCHAR* format, va_list args);
// A format from data, checked against the kinds of the arguments the caller passes ('i' a
// 32-bit integer, 'f' a double, one letter each, in order): a directive that does not match
// the next argument, any "%s", "%n", "%p" or "*" and any directive beyond the arguments print
// as text.
void LMPRINT_textChecked(float x, float y, const WCHAR* format, const char* kinds, ...);
// The checked copy of a format (as above) into out (size units, always terminated).
void LMPRINT_checkFormat(const WCHAR* format, const char* kinds, WCHAR* out, size_t size);

// Splits a glyph list into at most maxLines lines; wrapWidth 0 wraps only at line feeds.
uint32_t LMPRINT_wrap(const LM_Glyph* const* glyphs, uint32_t count, float wrapWidth, LM_PrintLine* lines,
                      uint32_t maxLines);
// Draws glyphs as one line at (x, y) with the style's horizontal alignment.
void LMPRINT_drawLine(const LM_Glyph* const* glyphs, uint32_t count, float x, float y);
// Width of a text in one line under the current style.
float LMPRINT_measure(const WCHAR* text);

LM_PrintStyle* LMPRINT_pushStyle();
void LMPRINT_dropFirstStyle();
void LMPRINT_dropLastStyle();
void LMPRINT_dropAllStyles();
