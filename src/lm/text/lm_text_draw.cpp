// Drawing text windows: buffer text and queued items become textured quads in immediate mode.
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "lm/text/lm_text_internal.h"
#include "lm/text/lm_text_layout.h"
#include "lm/text/lm_text_window.h"

#include <cstring>

namespace {

// Stage blend mode that modulates the font's alpha by the vertex colour.
constexpr int32_t kTextStageBlend = 1;
// Frame-buffer blend by source alpha, the mode every screen overlay uses.
constexpr uint32_t kTextBlendMode = 8;

LM_ImmBatch* openTextBatch(const LM_TextWindow& window, uint32_t glyphBytes) {
    // Through the setters rather than into the record: the record also stands for what the
    // device holds, and the batch's copy is only re-applied where it differs from it.
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_setAlphaRef(0);
    LMRS_setBlendMode(kTextBlendMode);
    LMRS_setTexture(window.font ? LMTEXTURE_getFrame(window.font) : nullptr, 0);
    LMRS_setStates(0, kTextStageBlend);
    return LM_immBegin(LM_IMM_TRIANGLES, 1, glyphBytes * 6, 1, 0, LMTEXTWIN_DRAW_KEY, nullptr, 1);
}

void closeTextBatch(LM_ImmBatch* batch) {
    LM_immEnd();
    batch->contextId = LMTEXTWIN_getContextId();
}

void emitGlyph(const LM_TextWindow& window, int glyph, float x, float y, float width, const float colour[4]) {
    const uint32_t perRow = window.rows ? window.rows : 1;
    const uint32_t column = static_cast<uint32_t>(glyph) % perRow, row = static_cast<uint32_t>(glyph) / perRow;
    const float u0 = window.fixedWidth ? static_cast<float>(column) * window.cellWidth : window.glyphLeft[glyph];
    const float uExtent = window.fixedWidth ? window.cellWidth : window.glyphRight[glyph] - window.glyphLeft[glyph];
    const float v0 = static_cast<float>(row) * window.cellHeight;
    const float u1 = u0 + uExtent, v1 = v0 + window.cellHeight;
    const float x1 = x + width, y1 = y - window.charHeight;
    const float corners[6][4] = {{x, y, u0, v0},  {x1, y, u1, v0}, {x, y1, u0, v1},
                                 {x, y1, u0, v1}, {x1, y, u1, v0}, {x1, y1, u1, v1}};
    for (const auto& c : corners) {
        LM_immVertex3(c[0], c[1], 1.0f);
        LM_immColor(colour[0], colour[1], colour[2], colour[3]);
        LM_immTexCoord(0, c[2], c[3]);
    }
}

void drawBufferText(LM_TextWindow* window) {
    auto* text = reinterpret_cast<uint8_t*>(window->buffer);
    const uint32_t glyphBytes = lmtext::countGlyphBytes(text);
    if (glyphBytes == 0) {
        // Spaces and line breaks alone draw nothing; left behind they would move every later
        // print and slowly fill the buffer.
        text[0] = 0;
        return;
    }
    LM_ImmBatch* batch = openTextBatch(*window, glyphBytes);
    if (!batch) {
        window->items = nullptr;
        return;
    }
    lmtext::layoutText(*window, text, window->left, window->top, lmtext::printState().colour,
                       [&](int glyph, float x, float y, float width, const float* colour) {
                           emitGlyph(*window, glyph, x, y, width, colour);
                       });
    std::memset(text, 0, std::strlen(reinterpret_cast<const char*>(text)));
    closeTextBatch(batch);
}

void drawItems(LM_TextWindow* window) {
    LM_TextItem* items = lmtext::liveItems(window);
    uint32_t glyphBytes = 0;
    for (const LM_TextItem* item = items; item; item = item->next) {
        glyphBytes += lmtext::countGlyphBytes(reinterpret_cast<const uint8_t*>(item->text));
    }
    window->items = nullptr;
    if (glyphBytes == 0) return;
    LM_ImmBatch* batch = openTextBatch(*window, glyphBytes);
    if (!batch) return;
    for (const LM_TextItem* item = items; item; item = item->next) {
        const float x = window->left + window->width * 0.5f * (item->x + 1.0f);
        const float y = item->y * window->height * 0.5f + (window->top - window->height * 0.5f);
        lmtext::layoutText(*window, reinterpret_cast<const uint8_t*>(item->text), x, y, lmtext::printState().colour,
                           [&](int glyph, float gx, float gy, float width, const float* colour) {
                               emitGlyph(*window, glyph, gx, gy, width, colour);
                           });
    }
    closeTextBatch(batch);
}

}  // namespace

void LMTEXTWIN_draw(LM_TextWindow* window) {
    if (!window) return;
    if (window->buffer) drawBufferText(window);
    drawItems(window);
}

void LMTEXTWIN_drawAll() {
    lmtext::PrintState& state = lmtext::printState();
    for (LM_TextWindow* window = state.list; window; window = window->next) LMTEXTWIN_draw(window);
    state.queueUsed = 0;
    ++state.queueFrame;
}
