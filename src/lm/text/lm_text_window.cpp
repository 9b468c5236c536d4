// Text windows: life, fonts, the print calls and measuring.
#include "lm/text/lm_text_window.h"

#include "base/memory/memory_pool.h"
#include "lm/context/lm_context.h"
#include "lm/resources/lm_texture.h"
#include "lm/text/lm_text_internal.h"
#include "lm/text/lm_text_layout.h"
#include "platform/d3d9/d3d9.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lmtext {

// One state for all windows, built on first use: the current window, the window list and the
// shared queue that the functions below read and change.
PrintState& printState() {
    static PrintState state;
    return state;
}

// Compares the window's generation with the queue's. A window stamped 3 while the queue is at 4
// loses its list and is restamped 4; a second call then returns whatever was queued since. Read a
// window's items through here, because the raw pointer may lead into bytes that have been reused
// or freed.
LM_TextItem* liveItems(LM_TextWindow* window) {
    if (window->itemsFrame != printState().queueFrame) {
        window->items = nullptr;
        // The restamp matters as much as the reset: an item added next must count as belonging to
        // the present generation, or the next call would drop it too.
        window->itemsFrame = printState().queueFrame;
    }
    return window->items;
}

}  // namespace lmtext

namespace {

using lmtext::printState;

// Items are built in place inside a byte queue, so each has to start at a multiple of this.
constexpr size_t kItemAlign = alignof(LM_TextItem);

// One formatted print, held on the caller's stack until it is copied into a buffer or the queue.
// The length leaves out the terminator.
struct FormattedText {
    char text[LMTEXTWIN_FORMAT_SIZE];
    size_t length;
};

// Formats into the fixed array and always leaves a terminated string; a formatting error gives an
// empty one.
void formatPrintText(FormattedText* out, const char* format, va_list args) {
    const int written = std::vsnprintf(out->text, sizeof(out->text), format, args);
    if (written < 0) {
        out->text[0] = '\0';
        out->length = 0;
        return;
    }
    // vsnprintf returns the length the full text would have had, so a cut text has to be measured
    // again: 3000 characters of output are stored as 2047 plus the terminator, and the length must
    // say 2047.
    out->length = std::strlen(out->text);
}

// Whole or not at all: a part of the text would leave a colour prefix or a word cut.
void appendPrintBytes(LM_TextWindow* window, const void* bytes, size_t count) {
    if (!window || !window->buffer) return;
    // No write position is stored; the terminator marks the end of the text. Emptying the buffer
    // therefore takes no more than a zero in its first byte.
    const size_t used = std::strlen(window->buffer);
    // The extra one is the terminator. With a 16-byte buffer holding 10 bytes, 5 more fit exactly
    // (10 + 5 + 1), while 6 are refused and the buffer stays as it was.
    if (used + count + 1 > window->bufferSize) return;
    std::memcpy(window->buffer + used, bytes, count);
    window->buffer[used + count] = '\0';
}

// Puts a colour code into the buffered text. The layout walk keeps a colour until it meets the
// next code, so it also applies to later prints that bring no colour of their own.
void appendPrintColour(LM_TextWindow* window, float r, float g, float b, float a) {
    uint8_t prefix[5];
    LMTEXTWIN_encodeColour(r, g, b, a, prefix);
    appendPrintBytes(window, prefix, sizeof(prefix));
}

// Rounds up to the next item boundary. With an alignment of 4, 13 becomes 16 / 4 * 4 = 16, and 16
// becomes 19 / 4 * 4 = 16, so an aligned offset does not move.
size_t alignTextItem(size_t offset) {
    return (offset + kItemAlign - 1) / kItemAlign * kItemAlign;
}

// Stores one positioned print as a block in the shared queue: the item, the optional five-byte
// colour prefix, then the text with its terminator. A block that does not fit is dropped whole,
// with the queue and the window unchanged. The window is linked to the block but does not own it,
// since the bytes belong to the queue.
void queueItem(LM_TextWindow* window, float x, float y, const uint8_t* prefix, const FormattedText& text) {
    lmtext::PrintState& state = printState();
    if (!window || !state.queue) return;
    const size_t start = alignTextItem(state.queueUsed);
    const size_t textStart = start + sizeof(LM_TextItem);
    const size_t prefixBytes = prefix ? 5 : 0;
    const size_t end = textStart + prefixBytes + text.length + 1;
    // Rounding up after an item can leave queueUsed a few bytes above the capacity. The next start
    // then lies past the end as well, so this test refuses it before anything is written.
    if (end > state.queueCapacity) return;
    char* bytes = reinterpret_cast<char*>(state.queue + textStart);
    if (prefix) std::memcpy(bytes, prefix, prefixBytes);
    // The copy takes the terminator along, which is what ends the layout walk over this item.
    std::memcpy(bytes + prefixBytes, text.text, text.length + 1);
    auto* item = reinterpret_cast<LM_TextItem*>(state.queue + start);
    item->x = x;
    item->y = y;
    // Fetching the old head through liveItems has to come before the new head is stored: it drops
    // a stale list and stamps the window with the present generation. New items go in front, so
    // the list runs from newest to oldest.
    item->next = lmtext::liveItems(window);
    item->text = bytes;
    window->items = item;
    // A coloured item keeps one byte more behind its text before the next item starts.
    state.queueUsed = static_cast<uint32_t>(alignTextItem(end + (prefix ? 1 : 0)));
}

// The prefix travels inside the item's own text, so the colour is set before its first glyph and
// the window's buffered text is not affected.
void queueColourItem(LM_TextWindow* window, float r, float g, float b, float a, float x, float y,
                     const FormattedText& text) {
    uint8_t prefix[5];
    LMTEXTWIN_encodeColour(r, g, b, a, prefix);
    queueItem(window, x, y, prefix, text);
}

// Runs the same layout as drawing, from the window's top left corner, and keeps the farthest right
// edge of any line. With left at -1, a glyph at -0.5 that is 0.1 wide gives 0.6. Only emitted
// glyphs count, so trailing spaces add nothing, nor do glyphs the window clips.
float measurePrintText(LM_TextWindow* window, const FormattedText& text) {
    if (!window || !window->buffer) return 0.0f;
    float farthest = 0.0f;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    lmtext::layoutText(*window, reinterpret_cast<const uint8_t*>(text.text), window->left, window->top, white,
                       [&](int, float x, float, float width, const float*) {
                           if (x + width - window->left > farthest) farthest = x + width - window->left;
                       });
    return farthest;
}

// The first and last texel column of [x0, x1) x [y0, y1) with non-zero alpha; false when none.
bool inkedColumns(const uint8_t* bits, int pitch, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t* first,
                  uint32_t* last) {
    // The outputs are written only when ink is found, so the caller has to check the result before
    // using them.
    bool found = false;
    for (uint32_t x = x0; x < x1; ++x) {
        bool inked = false;
        for (uint32_t y = y0; y < y1 && !inked; ++y) {
            // Rows are stepped by the locked pitch in bytes, which may be larger than four times
            // the width. Alpha is the fourth byte of a 32-bit texel in memory.
            inked = bits[static_cast<size_t>(y) * static_cast<size_t>(pitch) + size_t{x} * 4 + 3] != 0;
        }
        if (!inked) continue;
        // The first column is set once and the last one moves on with every inked column, so a gap
        // inside a glyph, as in a double quote, stays within its span.
        if (!found) *first = x;
        *last = x;
        found = true;
    }
    return found;
}

}  // namespace

// --- Life ------------------------------------------------------------------------------------

LM_TextWindow* LMTEXTWIN_init(const char* fontName, uint32_t rows, uint32_t columns, float charWidth, float charHeight,
                              uint32_t fixedWidth, float charSpacing, float lineSpacing, float spaceWidth,
                              uint8_t tabSize, uint32_t bufferSize, uint32_t queueSize, uint32_t clip, uint32_t wrap) {
    // Sets up the default window and the print state together. The window is linked, so destroyAll
    // frees it with the rest.
    lmtext::PrintState& state = printState();
    LM_TextWindow* window =
        LMTEXTWIN_create(fontName, rows, columns, charWidth, charHeight, fixedWidth, charSpacing, lineSpacing,
                         spaceWidth, tabSize, bufferSize, -1.0f, 1.0f, 2.0f, 2.0f, clip, wrap, 1);
    // A queue size of 0 is allowed: positioned prints are then dropped, while buffered prints
    // still work.
    state.queue = queueSize ? static_cast<uint8_t*>(MEM_allocThreadPoolFlagged(queueSize)) : nullptr;
    state.queueCapacity = state.queue ? queueSize : 0;
    state.queueUsed = 0;
    state.current = window;
    state.context = nullptr;
    for (float& component : state.colour) component = 1.0f;
    return window;
}

// Builds a window from the given metrics and rectangle. The window owns its buffer and holds one
// reference to its font; destroy gives both back.
LM_TextWindow* LMTEXTWIN_create(const char* fontName, uint32_t rows, uint32_t columns, float charWidth,
                                float charHeight, uint32_t fixedWidth, float charSpacing, float lineSpacing,
                                float spaceWidth, uint8_t tabSize, uint32_t bufferSize, float left, float top,
                                float width, float height, uint32_t clip, uint32_t wrap, uint32_t link) {
    auto* window = static_cast<LM_TextWindow*>(MEM_allocThreadPoolFlagged(sizeof(LM_TextWindow)));
    LMTEXTWIN_setFont(window, fontName, rows, columns);
    window->bufferSize = bufferSize;
    window->buffer = bufferSize ? static_cast<char*>(MEM_allocThreadPoolFlagged(bufferSize)) : nullptr;
    // Keeps the size in step with the pointer, so a window without a buffer never claims room for
    // text.
    if (!window->buffer) window->bufferSize = 0;
    window->clip = clip;
    window->wrap = wrap;
    window->fixedWidth = fixedWidth;
    window->left = left;
    window->top = top;
    window->width = width;
    window->height = height;
    window->charWidth = charWidth;
    window->charHeight = charHeight;
    window->charSpacing = charSpacing;
    window->lineSpacing = lineSpacing;
    window->spaceWidth = spaceWidth;
    window->tabSize = tabSize;
    window->items = nullptr;
    window->itemsFrame = printState().queueFrame;
    window->next = nullptr;
    // An unlinked window is not reached by destroyAll, so whoever created it has to destroy it.
    if (link) {
        window->next = printState().list;
        printState().list = window;
    }
    return window;
}

// Swaps the font and rebuilds everything derived from it: the cell size, then the glyph edges.
void LMTEXTWIN_setFont(LM_TextWindow* window, const char* fontName, uint32_t rows, uint32_t columns) {
    if (!window) return;
    // A second font replaces the first rather than keep a reference nobody releases.
    if (window->font) LMTEXTURE_release(window->font);
    window->font = LMTEXTURE_acquire(fontName);
    window->rows = rows;
    window->columns = columns;
    // The old font's measurements are cleared before the checks below can return. A cell width of
    // 0 makes the layout give every glyph the plain character width.
    window->cellWidth = 0.0f;
    window->cellHeight = 0.0f;
    std::memset(window->glyphLeft, 0, sizeof(window->glyphLeft));
    std::memset(window->glyphRight, 0, sizeof(window->glyphRight));
    const LM_Texture* font = window->font;
    if (!font || rows == 0 || columns == 0 || font->width == 0 || font->height == 0) return;
    // The cell size is one texel less than the grid's share, so a share of 1 would give an empty
    // cell, and a share of 0 would wrap around in unsigned arithmetic.
    if (font->width / columns < 2 || font->height / rows < 2) return;
    // A texture 256 texels wide with 16 columns has a share of 16, so the cell is 15 / 256 wide in
    // texture coordinates.
    window->cellWidth = static_cast<float>(font->width / columns - 1) / static_cast<float>(font->width);
    window->cellHeight = static_cast<float>(font->height / rows - 1) / static_cast<float>(font->height);
    LMTEXTWIN_measureGlyphs(window);
}

// Finds each glyph's inked span by reading the texture's top level. All checks come before the
// first table write, so a return of 0 changes nothing.
int LMTEXTWIN_measureGlyphs(LM_TextWindow* window) {
    const LM_Texture* font = window ? window->font : nullptr;
    if (!font || !font->d3dTexture || font->textureKind != LM_TEXKIND_2D || !window->rows || !window->columns) return 0;
    auto* texture = static_cast<IDirect3DTexture9*>(font->d3dTexture);
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelDesc(0, &desc) != D3D_OK) return 0;
    // Both formats take four bytes a texel, which the column scan relies on.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return 0;
    if (desc.Width / window->columns < 2 || desc.Height / window->rows < 2) return 0;
    D3DLOCKED_RECT locked{};
    // From here on there is no early return, so the unlock at the end is always reached.
    if (texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0;
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    // Cells lie pitch texels apart from texel 1, one texel less than the grid's share of the
    // texture, the same pitch the cell size in texture coordinates describes.
    const uint32_t pitchX = desc.Width / window->columns - 1;
    const uint32_t pitchY = desc.Height / window->rows - 1;
    const float width = static_cast<float>(desc.Width);
    for (uint32_t glyph = 0; glyph < LMTEXTWIN_GLYPHS; ++glyph) {
        const uint32_t column = glyph % window->rows, row = glyph / window->rows;
        const uint32_t x0 = 1 + column * pitchX, y0 = 1 + row * pitchY;
        uint32_t first = 0, last = 0;
        window->glyphLeft[glyph] = 0.0f;
        window->glyphRight[glyph] = 0.0f;
        // A grid with too few cells for all 94 glyphs runs off the texture; such glyphs keep zero
        // edges.
        if (x0 >= desc.Width || y0 >= desc.Height) continue;
        const uint32_t x1 = x0 + pitchX < desc.Width ? x0 + pitchX : desc.Width;
        const uint32_t y1 = y0 + pitchY < desc.Height ? y0 + pitchY : desc.Height;
        if (!inkedColumns(bits, locked.Pitch, x0, x1, y0, y1, &first, &last)) continue;
        // The span is widened by one texel on the left, and the right edge is the far side of the
        // last inked column. With 256 texels and ink in columns 33 to 40, the edges are 32 / 256
        // and 41 / 256. At a cell of 15 / 256 the glyph advances 9 / 15 of the character width.
        // The subtraction cannot wrap, as cells start at texel 1 or later.
        window->glyphLeft[glyph] = static_cast<float>(first - 1) / width;
        window->glyphRight[glyph] = static_cast<float>(last + 1) / width;
    }
    texture->UnlockRect(0);
    return 1;
}

// Unlinks the window, then frees what it owns. Its queued items are left alone because they are
// part of the shared queue.
void LMTEXTWIN_destroy(LM_TextWindow* window) {
    if (!window) return;
    lmtext::PrintState& state = printState();
    // Walking the links rather than the windows lets the head and a middle entry be removed the
    // same way. A window that was never linked simply finds no match.
    for (LM_TextWindow** link = &state.list; *link; link = &(*link)->next) {
        if (*link == window) {
            *link = window->next;
            break;
        }
    }
    // Prints to the current window then find null and do nothing, instead of writing to freed
    // memory.
    if (state.current == window) state.current = nullptr;
    if (window->font) LMTEXTURE_release(window->font);
    if (window->buffer) MEM_freeMemory(window->buffer);
    MEM_freeMemory(window);
}

// Each destroy unlinks the list's head, which is what ends the loop.
void LMTEXTWIN_destroyAll() {
    lmtext::PrintState& state = printState();
    while (state.list) LMTEXTWIN_destroy(state.list);
    if (state.queue) MEM_freeMemory(state.queue);
    state.queue = nullptr;
    state.queueCapacity = 0;
    state.queueUsed = 0;
    // Unlinked windows outlive this call. The new generation makes them drop items that pointed
    // into the queue just freed.
    ++state.queueFrame;
    state.current = nullptr;
}

// --- Print state -----------------------------------------------------------------------------

LM_TextWindow* LMTEXTWIN_getCurrent() {
    return printState().current;
}

// Null is accepted: prints to the current window are then dropped and measuring gives 0.
void LMTEXTWIN_setCurrent(LM_TextWindow* window) {
    printState().current = window;
}

LM_TextWindow* LMTEXTWIN_getList() {
    return printState().list;
}

void LMTEXTWIN_setContext(LM_Context* context) {
    // Only the pointer is kept and the id is read on each query, so the context has to stay alive
    // until another one or null is set.
    printState().context = context;
}

int32_t LMTEXTWIN_getContextId() {
    const LM_Context* context = printState().context;
    return context ? static_cast<int32_t>(context->id) : -1;
}

// Counts whole blocks, with item headers, terminators and alignment padding, not just characters.
uint32_t LMTEXTWIN_getQueueUsed() {
    return printState().queueUsed;
}

void LMTEXTWIN_encodeColour(float r, float g, float b, float a, uint8_t out[5]) {
    out[0] = LMTEXTWIN_COLOUR_CODE;
    const float components[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) {
        // The fraction is cut off, not rounded: 1.0 gives 255, 0.5 gives 127 (from 127.5), and
        // 0.003 gives 0, which is then stored as 1.
        const auto byte = static_cast<uint8_t>(static_cast<int32_t>(components[i] * 255.0f));
        // A zero byte would end the text in the middle of its own colour.
        out[1 + i] = byte ? byte : 1;
    }
}

// --- Printing --------------------------------------------------------------------------------

#define LMTEXTWIN_FORMAT(text, format)        \
    FormattedText text;                       \
    {                                         \
        va_list args;                         \
        va_start(args, format);               \
        formatPrintText(&text, format, args); \
        va_end(args);                         \
    }

// The text is formatted in full on the stack first, so the buffer is touched only once the final
// length is known.
void LMTEXTWIN_print(const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    appendPrintBytes(printState().current, text.text, text.length);
}

void LMTEXTWIN_printTo(LM_TextWindow* window, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    appendPrintBytes(window, text.text, text.length);
}

// The colour goes in ahead of the text and stays in force for later buffered prints.
void LMTEXTWIN_printColourBuffered(float r, float g, float b, float a, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    appendPrintColour(printState().current, r, g, b, a);
    appendPrintBytes(printState().current, text.text, text.length);
}

void LMTEXTWIN_printColourTo(LM_TextWindow* window, float r, float g, float b, float a, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    appendPrintColour(window, r, g, b, a);
    appendPrintBytes(window, text.text, text.length);
}

// Does not touch the window's buffer, so it also works for a window created without one.
void LMTEXTWIN_printAt(float x, float y, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    queueItem(printState().current, x, y, nullptr, text);
}

void LMTEXTWIN_printAtTo(LM_TextWindow* window, float x, float y, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    queueItem(window, x, y, nullptr, text);
}

// The colour ends with this item, unlike that of a buffered coloured print.
void LMTEXTWIN_printColourAt(float r, float g, float b, float a, float x, float y, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    queueColourItem(printState().current, r, g, b, a, x, y, text);
}

void LMTEXTWIN_printColour(LM_TextWindow* window, float r, float g, float b, float a, float x, float y,
                           const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    queueColourItem(window, r, g, b, a, x, y, text);
}

// Neither the buffer nor the queue changes. Colour codes in the text are walked over and add no
// width.
float LMTEXTWIN_measure(LM_TextWindow* window, const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    return measurePrintText(window, text);
}

float LMTEXTWIN_measureCurrent(const char* format, ...) {
    LMTEXTWIN_FORMAT(text, format);
    return measurePrintText(printState().current, text);
}

#undef LMTEXTWIN_FORMAT
