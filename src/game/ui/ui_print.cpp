/*
 * Formats UTF-16 text, turns it into a list of glyph pointers, splits that list into lines and
 * draws them as quads in a chosen render context. Everything works on one global state, g_print,
 * whose current style steers measuring, wrapping and drawing alike. LMPRINT_init sets the context
 * and default style, but formatted text prints only once LMPRINT_allocBuffers has run, and the
 * font must be set again after each reset. LMPRINT_vtext passes its glyphs through LMPRINT_wrap to
 * printLine, which draws background, glyphs and icons in that order. Saved styles are a linked
 * list of copies that do not return to the current style by themselves.
 */
#include "game/ui/ui_print.h"

#include "base/memory/memory_pool.h"
#include "base/text/wide_string.h"
#include "game/ui/ui_font.h"
#include "lm/context/lm_context.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <cstring>
#include <iterator>

namespace {

constexpr float kPrintVirtualWidth = 640.0f;
constexpr float kPrintVirtualHeight = 480.0f;
// A style whose alpha is below this prints no text: LMPRINT_vtext returns before it formats
// anything.
constexpr float kPrintMinAlpha = 1.1920929e-7f;
constexpr float kPrintBackgroundMargin = 3.0f;
constexpr uint32_t kPrintBlendMode = 8;
// Vertices written to immediate mode in one call: a stack run of whole glyphs.
constexpr uint32_t kPrintVertexRun = 96;

LM_PrintState g_print;
LM_PrintRecorder g_printRecorder;
void* g_printRecorderUser;
// A line feed in the glyph list: the walk reads its code and never draws it.
const LM_Glyph kPrintLineFeed = {10, 0, 0, 0, 0, 0, 0, 0, 0};

// The gap of one unit after the glyph is not scaled: an advance of 10 at scale 0.5 gives 6, not
// 5.5. Wrapping, measuring, alignment and both drawing passes all step by this function, so a
// change here keeps them in agreement, while a change in one of them alone would not.
float printStep(const LM_Glyph* glyph) {
    return LMFONT_advance(g_print.style.font, glyph) * g_print.style.scale + 1.0f;
}

// The sum includes the gap after the last glyph. Line feeds are known by the address of the shared
// record, not by their code, and add nothing.
float printLineWidth(const LM_Glyph* const* glyphs, uint32_t count) {
    float width = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        if (glyphs[i] != &kPrintLineFeed) width += printStep(glyphs[i]);
    }
    return width;
}

float printLineHeight() {
    return static_cast<float>(LMFONT_lineHeight(g_print.style.font)) * g_print.style.scale;
}

// The marks after which LMPRINT_wrap may break a line; the mark itself stays at the end of the
// line.
bool printIsMark(uint32_t code) {
    switch (code) {
        case '!':
        case ',':
        case '-':
        case '.':
        case ':':
        case ';':
        case '?': return true;
        default: return false;
    }
}

// Two triangles of a quad, in the order top-left, top-right, bottom-left, then bottom-left,
// top-right, bottom-right.
void printQuadVertices(const LM_PrintQuad& quad, LM_ImmVertex* out) {
    const float l = UI_clipX(quad.left), r = UI_clipX(quad.right);
    const float t = UI_clipY(quad.top), b = UI_clipY(quad.bottom);
    out[0] = {{l, t, 0.0f}, quad.argb, quad.u0, quad.v0};
    out[1] = {{r, t, 0.0f}, quad.argb, quad.u1, quad.v0};
    out[2] = {{l, b, 0.0f}, quad.argb, quad.u0, quad.v1};
    out[3] = out[2];
    out[4] = out[1];
    out[5] = {{r, b, 0.0f}, quad.argb, quad.u1, quad.v1};
}

void printRecord(const LM_PrintQuad& quad) {
    if (g_printRecorder != nullptr) g_printRecorder(quad, g_printRecorderUser);
}

// The box starts exactly at the pen and runs past the text on the right only: a width of 100 at
// left 20 ends at 123. It is a strip of four corners without a texture, one order below the glyphs
// so that they come out on top.
void printBackground(float left, float y, float width) {
    const LM_PrintStyle& s = g_print.style;
    LM_PrintQuad quad{};
    quad.kind = LMPRINT_QUAD_BACKGROUND;
    quad.left = left;
    quad.top = y;
    quad.right = left + width + kPrintBackgroundMargin;
    quad.bottom = y + printLineHeight();
    quad.argb = LM_immPackColour(s.backColour[0], s.backColour[1], s.backColour[2], s.backColour[3]);
    quad.order = s.order - 1;
    // Recorded before the batch is opened, so a recorder receives the quad even when immediate
    // mode refuses the batch.
    printRecord(quad);
    UI_setQuadState(nullptr);
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, static_cast<int32_t>(quad.order), nullptr, 0) == nullptr) return;
    const float corners[4][2] = {
        {quad.left, quad.top}, {quad.right, quad.top}, {quad.left, quad.bottom}, {quad.right, quad.bottom}};
    for (const auto& corner : corners) {
        LM_immVertex3(UI_clipX(corner[0]), UI_clipY(corner[1]), 0.0f);
        LM_immColorPacked(quad.argb);
    }
    LM_immEnd();
}

// Draws the plain glyphs of one line in a single batch, as they share the font's texture. Entries
// with a non-zero slot are glyph sets: they only move the pen here and raise hasSets, which tells
// printLine to run printIcons over the same list.
void printGlyphs(const LM_Glyph* const* glyphs, uint32_t count, float x, float y, bool* hasSets) {
    const LM_PrintStyle& s = g_print.style;
    LM_Texture* texture = UI_textureFrame(s.font != nullptr ? s.font->texture : nullptr);
    // A missing texture or a zero size counts as 1, which keeps the divisions for the texture
    // coordinates below defined.
    const float texWidth = texture != nullptr && texture->width > 0 ? static_cast<float>(texture->width) : 1.0f;
    const float texHeight = texture != nullptr && texture->height > 0 ? static_cast<float>(texture->height) : 1.0f;
    const uint32_t argb = LM_immPackColour(s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
    UI_setQuadState(texture);
    // The count asked for is the upper bound of six vertices per entry; line feeds and glyph sets
    // write none. When the batch does not open, the loop still runs for the recorder and for
    // hasSets.
    const bool open =
        LM_immBegin(LM_IMM_TRIANGLES, 0, 6 * count, 1, 0, static_cast<int32_t>(s.order), nullptr, 0) != nullptr;
    LM_ImmVertex run[kPrintVertexRun];
    uint32_t inRun = 0;
    float pen = x;
    for (uint32_t i = 0; i < count; ++i) {
        const LM_Glyph* glyph = glyphs[i];
        if (glyph == &kPrintLineFeed) continue;  // a one-line print passes its feeds through
        if (glyph->slot != 0) {
            *hasSets = true;
        } else {
            LM_PrintQuad quad{};
            quad.kind = LMPRINT_QUAD_GLYPH;
            // Bearings are subtracted, so a positive one moves the quad left or up: pen 100,
            // bearingLeft 2 and scale 1.5 put the left edge at 97.
            quad.left = pen - glyph->bearingLeft * s.scale;
            quad.top = y - glyph->bearingTop * s.scale;
            quad.right = quad.left + glyph->width * s.scale;
            quad.bottom = quad.top + glyph->height * s.scale;
            // Texels become fractions of the texture: left 32 and width 16 in a texture 256 wide
            // give u from 0.125 to 0.1875. The style's scale plays no part here.
            quad.u0 = glyph->left / texWidth;
            quad.u1 = (glyph->left + glyph->width) / texWidth;
            quad.v0 = glyph->top / texHeight;
            quad.v1 = (glyph->top + glyph->height) / texHeight;
            quad.argb = argb;
            quad.order = s.order;
            quad.texture = texture;
            quad.code = glyph->code;
            printRecord(quad);
            if (open) {
                printQuadVertices(quad, run + inRun);
                inRun += 6;
                // The test for equality works because 96 is a multiple of the 6 vertices a glyph
                // takes: the run is full after exactly 16 glyphs. A run size that 6 does not
                // divide would be overrun.
                if (inRun == kPrintVertexRun) {
                    LM_immWriteVertices(run, inRun);
                    inRun = 0;
                }
            }
        }
        // Glyph sets move the pen too, which leaves the gap that printIcons fills.
        pen += printStep(glyph);
    }
    if (open) {
        if (inRun > 0) LM_immWriteVertices(run, inRun);
        LM_immEnd();
    }
}

// Second pass over a line, walking the pen exactly as printGlyphs does so that each icon lands in
// the gap left for it. Each icon has a texture of its own and so needs its own state and batch,
// which is why it cannot join the glyph batch. Its quad is a square as high as the line, whatever
// the advance of its entry.
void printIcons(const LM_Glyph* const* glyphs, uint32_t count, float x, float y) {
    const LM_PrintStyle& s = g_print.style;
    const uint32_t argb = LM_immPackColour(s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
    const float side = printLineHeight();
    float pen = x;
    for (uint32_t i = 0; i < count; ++i) {
        const LM_Glyph* glyph = glyphs[i];
        if (glyph == &kPrintLineFeed) continue;
        // The cast alone reads nothing; the set's own fields are read only after a non-zero slot
        // has shown that the entry is a set.
        const auto* set = reinterpret_cast<const LM_GlyphSet*>(glyph);
        if (glyph->slot != 0 && set->kind == LM_GLYPHSET_ICON && set->icon != nullptr) {
            LM_Texture* texture = UI_textureFrame(set->icon);
            const LM_PrintQuad quad{
                LMPRINT_QUAD_ICON, pen,     y,          pen + side, y + side, 0.0f, 0.0f, 1.0f, 1.0f, argb,
                s.order,           texture, glyph->code};
            printRecord(quad);
            UI_setQuadState(texture);
            if (LM_immBegin(LM_IMM_TRIANGLES, 0, 6, 1, 0, static_cast<int32_t>(s.order), nullptr, 0) != nullptr) {
                LM_ImmVertex vertices[6];
                printQuadVertices(quad, vertices);
                LM_immWriteVertices(vertices, 6);
                LM_immEnd();
            }
        }
        pen += printStep(glyph);
    }
}

// Draws one line with y as its top. With aligned set, x is the left edge, the centre or the right
// edge according to the style; otherwise it is the left edge. The caller's render context is put
// back at the end, so printing does not change which one is current.
void printLine(const LM_Glyph* const* glyphs, uint32_t count, float x, float y, bool aligned) {
    const LM_PrintStyle& s = g_print.style;
    if (count == 0 || s.hidden != 0) return;
    const int32_t previous = LMCONTEXT_getCurrentId();
    LMCONTEXT_select(g_print.context);
    const uint32_t horizontal = aligned ? s.align & LMPRINT_ALIGN_HMASK : 0;
    float width = 0.0f;
    // Left-aligned text without a background needs no width, so the extra walk over the glyphs is
    // skipped.
    if (horizontal == LMPRINT_ALIGN_CENTRE || horizontal == LMPRINT_ALIGN_RIGHT || s.background != 0)
        width = printLineWidth(glyphs, count);
    float start = x;
    // With x 320 and a width of 100, centred text starts at 270 and right-aligned text at 220.
    // Horizontal bits that match neither value exactly, such as both set together, leave the text
    // starting at x.
    if (horizontal == LMPRINT_ALIGN_CENTRE) start = x - width / 2.0f;
    if (horizontal == LMPRINT_ALIGN_RIGHT) start = x - width;
    if (s.background != 0) printBackground(start, y, width);
    bool hasSets = false;
    printGlyphs(glyphs, count, start, y, &hasSets);
    if (hasSets) printIcons(glyphs, count, start, y);
    // A negative id means that no context was current, and ~0u selects that condition again.
    if (previous >= 0) {
        LMCONTEXT_select(static_cast<uint32_t>(previous));
    } else {
        LMCONTEXT_select(~0u);
    }
}

// Zeroes the whole style, font included, then sets the fields for which zero is no useful default:
// a scale of 0 would shrink every glyph to nothing.
void printClearStyle(LM_PrintStyle* style) {
    *style = LM_PrintStyle{};
    style->align = LMPRINT_ALIGN_LEFT;
    style->scale = 1.0f;
    style->order = LMPRINT_DEFAULT_ORDER;
}

bool printFlagChar(WCHAR c) {
    return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0';
}

}  // namespace

// A null recorder turns recording off. The user pointer is only handed back with each quad.
void LMPRINT_setRecorder(LM_PrintRecorder recorder, void* user) {
    g_printRecorder = recorder;
    g_printRecorderUser = user;
}

// Maps 0 to -1, 320 to 0 and 640 to 1.
float UI_clipX(float x) {
    return x * (2.0f / kPrintVirtualWidth) - 1.0f;
}

// Flips the axis, as y grows downwards on the virtual screen and upwards in clip space: 0 becomes
// 1, 240 becomes 0 and 480 becomes -1.
float UI_clipY(float y) {
    return 1.0f - y * (2.0f / kPrintVirtualHeight);
}

LM_Texture* UI_textureFrame(LM_Texture* texture) {
    if (texture != nullptr && texture->textureKind == LM_TEXKIND_ANIMATED) return LMTEXTURE_getFrame(texture);
    return texture;
}

void UI_setQuadState(LM_Texture* texture) {
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setBlendMode(kPrintBlendMode);
    LMRS_setTexture(texture, 0);
    LMRS_setStates(0, texture != nullptr ? 1 : -1);
}

void UI_setPictureState(LM_Texture* texture) {
    UI_setQuadState(texture);
    if (texture == nullptr) return;
    LMRS_setAddressU(0, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(0, LMRS_ADDRESS_CLAMP);
}

// Hands out the live state, not a copy: a write through the pointer affects the next print.
LM_PrintState* LMPRINT_getState() {
    return &g_print;
}

void LMPRINT_init(uint32_t context) {
    // The saved styles must go before the state is overwritten below, or the head of their list
    // would be lost and their memory with it.
    LMPRINT_dropAllStyles();
    const uint32_t buffers = g_print.flags & LMPRINT_FLAG_BUFFERS;
    WCHAR* text = g_print.text;
    const LM_Glyph** glyphs = g_print.glyphs;
    g_print = LM_PrintState{};
    // A second start keeps the buffers it already has.
    g_print.flags = LMPRINT_FLAG_INIT | buffers;
    g_print.text = text;
    g_print.glyphs = glyphs;
    printClearStyle(&g_print.style);
    g_print.style.colour[0] = g_print.style.colour[1] = g_print.style.colour[2] = 1.0f;
    g_print.style.colour[3] = 0.5f;
    g_print.context = context;
    LMPRINT_reset();
}

void LMPRINT_allocBuffers() {
    if ((g_print.flags & LMPRINT_FLAG_BUFFERS) != 0) return;
    g_print.text = static_cast<WCHAR*>(MEM_allocThreadPoolFlagged(sizeof(WCHAR) * LMPRINT_TEXT_UNITS));
    g_print.glyphs =
        static_cast<const LM_Glyph**>(MEM_allocThreadPoolFlagged(sizeof(const LM_Glyph*) * LMPRINT_MAX_GLYPHS));
    g_print.flags |= LMPRINT_FLAG_BUFFERS;
}

// Frees the saved styles and both buffers, then zeroes the state. The cleared flag lets a later
// LMPRINT_allocBuffers allocate again, and until then LMPRINT_vtext draws nothing.
void LMPRINT_shutdown() {
    LMPRINT_dropAllStyles();
    if (g_print.text != nullptr) MEM_freeMemory(g_print.text);
    if (g_print.glyphs != nullptr) MEM_freeMemory(const_cast<LM_Glyph**>(g_print.glyphs));
    g_print = LM_PrintState{};
}

// Returns the current style to opaque white, left-aligned, at scale 1, without box, wrap or font;
// only the two kept values survive. Context, buffers and saved styles are outside the style and
// stay as they are.
void LMPRINT_reset() {
    const uint32_t kept[2] = {g_print.style.kept[0], g_print.style.kept[1]};
    printClearStyle(&g_print.style);
    for (float& c : g_print.style.colour) c = 1.0f;
    g_print.style.kept[0] = kept[0];
    g_print.style.kept[1] = kept[1];
}

// Stores the pointer and takes no reference here, so the font must outlive its use by the current
// style and by saved copies.
void LMPRINT_setFont(LM_Font* font) {
    g_print.style.font = font;
}

void LMPRINT_setColour(float r, float g, float b, float a) {
    g_print.style.colour[0] = r;
    g_print.style.colour[1] = g;
    g_print.style.colour[2] = b;
    g_print.style.colour[3] = a;
}

void LMPRINT_setAlpha(float a) {
    g_print.style.colour[3] = a;
}

// Multiplies what is already there, so calls add up: 0.5 twice on an alpha of 1 leaves 0.25.
void LMPRINT_scaleAlpha(float f) {
    g_print.style.colour[3] *= f;
}

// Replaces horizontal and vertical alignment together, so both must be passed in one value: 2 | 16
// centres in both directions.
void LMPRINT_setAlign(uint32_t align) {
    g_print.style.align = align;
}

void LMPRINT_setWrap(uint32_t wrap) {
    g_print.style.wrap = wrap;
}

void LMPRINT_setLayout(uint32_t layout) {
    g_print.style.layout = layout;
}

void LMPRINT_setBackground(uint32_t background) {
    g_print.style.background = background;
}

void LMPRINT_setBackColour(float r, float g, float b, float a) {
    g_print.style.backColour[0] = r;
    g_print.style.backColour[1] = g;
    g_print.style.backColour[2] = b;
    g_print.style.backColour[3] = a;
}

void LMPRINT_setHidden(uint32_t hidden) {
    g_print.style.hidden = hidden;
}

void LMPRINT_setBox(float x, float y, float w, float h) {
    g_print.style.box[0] = x;
    g_print.style.box[1] = y;
    g_print.style.box[2] = w;
    g_print.style.box[3] = h;
}

void LMPRINT_setScale(float scale) {
    g_print.style.scale = scale;
}

void LMPRINT_setOrder(uint32_t order) {
    g_print.style.order = order;
}

// The context is not part of the style, so saving or setting a style leaves it alone.
void LMPRINT_setContext(uint32_t context) {
    g_print.context = context;
}

uint32_t LMPRINT_getContext() {
    return g_print.context;
}

// Returns a copy, which LMPRINT_setStyle can put back later without using the saved list.
LM_PrintStyle LMPRINT_getStyle() {
    return g_print.style;
}

void LMPRINT_setStyle(const LM_PrintStyle& style) {
    g_print.style = style;
}

// Fills lines with start and count pairs that index into glyphs and returns how many it made; the
// glyphs themselves are not changed. Each pass of the outer loop makes one line, and text left
// over after maxLines is dropped. With steps of 10 and a width of 45, "ab cde" reaches 50 at the
// d, goes back to the space and gives {0, 2} and {3, 3}.
uint32_t LMPRINT_wrap(const LM_Glyph* const* glyphs, uint32_t count, float wrapWidth, LM_PrintLine* lines,
                      uint32_t maxLines) {
    uint32_t made = 0;
    uint32_t pos = 0;
    bool afterFeed = false;
    // afterFeed lets a text that ends in a line feed have a last, empty line: an A and a feed give
    // {0, 1} and {2, 0}. An empty list gives no lines.
    while (made < maxLines && (pos < count || afterFeed)) {
        const uint32_t start = pos;
        uint32_t breakEnd = 0, breakNext = 0;
        bool haveBreak = false;
        float width = 0.0f;
        uint32_t i = start;
        afterFeed = false;
        for (;; ++i) {
            if (i == count) {
                lines[made++] = {start, i - start};
                pos = i;
                break;
            }
            const uint32_t code = glyphs[i]->code;
            if (code == 10) {
                lines[made++] = {start, i - start};
                pos = i + 1;
                afterFeed = true;
                break;
            }
            // A space is dropped at a break: the line ends before it and the next starts after it.
            // It is noted before the width test, so a space that itself overflows can serve as the
            // break.
            if (code == 32) {
                haveBreak = true;
                breakEnd = i;
                breakNext = i + 1;
            }
            if (wrapWidth != 0.0f) {
                width += printStep(glyphs[i]);
                // Reaching the width exactly already wraps, and the gap after the last glyph
                // counts towards it.
                if (width >= wrapWidth) {
                    // The latest break wins. It lies past the start of the line, so each wrapped
                    // line uses up at least one glyph and the loop always ends.
                    if (haveBreak) {
                        lines[made++] = {start, breakEnd - start};
                        pos = breakNext;
                    } else {
                        // A glyph wider than the box alone still takes a line of its own.
                        const uint32_t end = i > start ? i : i + 1;
                        lines[made++] = {start, end - start};
                        pos = end;
                    }
                    break;
                }
            }
            // Noted after the width test, because a mark stays on its line and so must fit first;
            // one that overflows falls back to an earlier break or moves to the next line.
            if (printIsMark(code)) {
                haveBreak = true;
                breakEnd = i + 1;
                breakNext = i + 1;
            }
        }
    }
    return made;
}

// Needs neither the buffers nor a layout, as the glyphs come from the caller. The alpha test of
// LMPRINT_vtext does not apply here.
void LMPRINT_drawLine(const LM_Glyph* const* glyphs, uint32_t count, float x, float y) {
    printLine(glyphs, count, x, y, true);
}

// Formats into the shared text buffer, expands that into the shared glyph buffer and draws it, so
// each call overwrites the text and glyphs of the one before.
void LMPRINT_vtext(float x, float y, const WCHAR* format, va_list args) {
    const LM_PrintStyle& s = g_print.style;
    if (s.colour[3] < kPrintMinAlpha || format == nullptr) return;
    // The pointers are tested as well as the flag, since the flag is set without looking at what
    // the allocations returned.
    if ((g_print.flags & LMPRINT_FLAG_BUFFERS) == 0 || g_print.text == nullptr || g_print.glyphs == nullptr) return;
    WSTR_vsprintf(g_print.text, LMPRINT_TEXT_UNITS, format, args);
    uint32_t count = 0;
    for (const WCHAR* unit = g_print.text; *unit != 0 && count < LMPRINT_MAX_GLYPHS; ++unit) {
        if (*unit == 10) {
            g_print.glyphs[count++] = &kPrintLineFeed;
        } else {
            // One unit may yield several glyphs. The call is given the room that is left, and its
            // result moves count on.
            count += LMFONT_expandGlyph(s.font, *unit, g_print.glyphs + count, LMPRINT_MAX_GLYPHS - count);
        }
    }
    // Without a layout, alignment and wrapping are ignored and line feeds vanish: A, a feed and B
    // print as AB on one line.
    if (s.layout == 0) {
        printLine(g_print.glyphs, count, x, y, false);
        return;
    }
    const uint32_t vertical = s.align & LMPRINT_ALIGN_VMASK;
    // Vertical alignment takes two steps, since the height of the block is known only after
    // wrapping. With y 100, a box 200 high and three lines of 20, centring gives 100 + 100 - 30 =
    // 170 and bottom alignment 100 + 200 - 60 = 240.
    if (vertical == LMPRINT_ALIGN_VCENTRE) y += s.box[3] / 2.0f;
    if (vertical == LMPRINT_ALIGN_BOTTOM) y += s.box[3];
    const uint32_t horizontal = s.align & LMPRINT_ALIGN_HMASK;
    // Moves x to the centre or right edge of the box, the anchor from which printLine then
    // subtracts each line's own width.
    if (horizontal == LMPRINT_ALIGN_CENTRE) x += s.box[2] / 2.0f;
    if (horizontal == LMPRINT_ALIGN_RIGHT) x += s.box[2];
    const float lineHeight = printLineHeight();
    // Zero tells LMPRINT_wrap to break only at line feeds, so a box of width 0 does not wrap even
    // with wrapping on.
    const float wrapWidth = s.wrap != 0 ? s.box[2] : 0.0f;
    LM_PrintLine lines[LMPRINT_MAX_LINES];
    const uint32_t made = LMPRINT_wrap(g_print.glyphs, count, wrapWidth, lines, LMPRINT_MAX_LINES);
    if (vertical == LMPRINT_ALIGN_VCENTRE) y -= static_cast<float>(made) * lineHeight / 2.0f;
    if (vertical == LMPRINT_ALIGN_BOTTOM) y -= static_cast<float>(made) * lineHeight;
    for (uint32_t i = 0; i < made; ++i) {
        // An empty line draws nothing, but y still moves down, which keeps blank lines in the
        // text.
        if (lines[i].count > 0) printLine(g_print.glyphs + lines[i].start, lines[i].count, x, y, true);
        y += lineHeight;
    }
}

void LMPRINT_text(float x, float y, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    LMPRINT_vtext(x, y, format, args);
    va_end(args);
}

// Copies the format while tracking the next argument's kind. Kinds "if" with "%d %s %f" give "%d
// %%s %f": the middle directive matches nothing, turns into text and uses up no argument, so %f
// still meets the double.
void LMPRINT_checkFormat(const WCHAR* format, const char* kinds, WCHAR* out, size_t size) {
    if (size == 0) return;
    size_t used = 0;
    auto put = [&](WCHAR c) {
        // Keeps the last unit free for the terminator; whatever does not fit is dropped.
        if (used + 1 < size) out[used++] = c;
    };
    const char* kind = kinds != nullptr ? kinds : "";
    const WCHAR* p = format != nullptr ? format : u"";
    while (*p != 0) {
        if (*p != '%') {
            put(*p++);
            continue;
        }
        if (p[1] == '%') {
            put('%');
            put('%');
            p += 2;
            continue;
        }
        // Read the whole directive, then keep it only when it takes the next argument's kind.
        const WCHAR* q = p + 1;
        // A star would take an extra integer from the arguments, so one in the width or the
        // precision makes the directive text.
        bool star = false;
        while (printFlagChar(*q)) ++q;
        while ((*q >= '0' && *q <= '9') || *q == '*') star |= *q++ == '*';
        if (*q == '.') {
            ++q;
            while ((*q >= '0' && *q <= '9') || *q == '*') star |= *q++ == '*';
        }
        const WCHAR conversion = *q;
        char wanted = 0;
        // The null test is needed because strchr also finds the terminator. The limit of 128 stops
        // a wide unit from passing by its low byte: 0x164 cast to char is 'd'. Length letters are
        // not accepted, so "%ld" prints as text.
        if (conversion != 0 && std::strchr("diuoxXc", static_cast<char>(conversion)) != nullptr && conversion < 128)
            wanted = 'i';
        if (conversion != 0 && std::strchr("eEfgG", static_cast<char>(conversion)) != nullptr && conversion < 128)
            wanted = 'f';
        // Past the last kind, *kind is the terminator and equals no wanted letter, so surplus
        // directives become text.
        const bool keep = !star && wanted != 0 && *kind == wanted;
        if (keep) ++kind;
        if (!keep) put('%');  // doubled, so the directive reads as text
        // When the format ends inside a directive, the copy stops before the terminator; a lone
        // "%" at the end becomes "%%".
        const WCHAR* end = conversion != 0 ? q + 1 : q;
        for (; p < end; ++p) put(*p);
    }
    out[used] = 0;
}

void LMPRINT_textChecked(float x, float y, const WCHAR* format, const char* kinds, ...) {
    // Each lone percent sign can add one unit, so twice the size holds a format of 1,023 units
    // even if all of them double.
    WCHAR checked[LMPRINT_TEXT_UNITS * 2];
    LMPRINT_checkFormat(format, kinds, checked, std::size(checked));
    va_list args;
    va_start(args, kinds);
    LMPRINT_vtext(x, y, checked, args);
    va_end(args);
}

// Looks up one glyph per unit, skips units without one and includes the gap after the last. Line
// feeds start no new line here.
float LMPRINT_measure(const WCHAR* text) {
    float width = 0.0f;
    if (text == nullptr) return width;
    for (; *text != 0; ++text) {
        if (const LM_Glyph* glyph = LMFONT_findGlyph(g_print.style.font, *text)) width += printStep(glyph);
    }
    return width;
}

// Puts a copy of the current style at the head of the list and leaves the current style unchanged.
// The returned pointer belongs to the list and is valid until that entry is dropped; it is null
// when the allocation fails.
LM_PrintStyle* LMPRINT_pushStyle() {
    auto* saved = static_cast<LM_SavedStyle*>(MEM_allocThreadPool(sizeof(LM_SavedStyle)));
    if (saved == nullptr) return nullptr;
    saved->style = g_print.style;
    saved->next = g_print.saved;
    g_print.saved = saved;
    return &saved->style;
}

// Frees the newest copy without restoring it. To return to it, pass it to LMPRINT_setStyle before
// dropping it.
void LMPRINT_dropFirstStyle() {
    LM_SavedStyle* first = g_print.saved;
    if (first == nullptr) return;
    g_print.saved = first->next;
    MEM_freeMemory(first);
}

// Frees the oldest copy, at the tail. Walking the links instead of the entries lets the same code
// clear the list head when only one entry is left.
void LMPRINT_dropLastStyle() {
    LM_SavedStyle** link = &g_print.saved;
    if (*link == nullptr) return;
    while ((*link)->next != nullptr) link = &(*link)->next;
    MEM_freeMemory(*link);
    *link = nullptr;
}

void LMPRINT_dropAllStyles() {
    while (g_print.saved != nullptr) LMPRINT_dropFirstStyle();
}
