// Glyph layout shared by drawing and measuring, so that a measured width is exactly what a
// draw would cover.
#pragma once

#include "lm/text/lm_text_window.h"

#include <cstdint>

namespace lmtext {

// A glyph's advance width in clip space. Without a measured font (no cell width) every glyph
// takes the character width, so untextured text still lays out.
inline float glyphWidth(const LM_TextWindow& window, int glyph) {
    if (window.fixedWidth || window.cellWidth <= 0.0f) return window.charWidth;
    return (window.glyphRight[glyph] - window.glyphLeft[glyph]) / window.cellWidth * window.charWidth;
}

// Walks text from (x, y) and calls emit(glyph, x, y, width, colour) for every glyph that is not
// clipped; colour starts as given and follows the text's colour codes. New lines return to the
// window's left edge.
template <typename Emit>
void layoutText(const LM_TextWindow& window, const uint8_t* text, float x, float y, const float colour[4],
                Emit&& emit) {
    float current[4] = {colour[0], colour[1], colour[2], colour[3]};
    const float right = window.left + window.width;
    const float bottom = window.top - window.height;
    const float lineStep = window.charHeight + window.lineSpacing;
    for (const uint8_t* p = text; *p; ++p) {
        const uint8_t code = *p;
        if (code == LMTEXTWIN_COLOUR_CODE) {
            // A prefix cut short by the end of the text ends the walk rather than read past it.
            if (!p[1] || !p[2] || !p[3] || !p[4]) return;
            for (int i = 0; i < 4; ++i) current[i] = static_cast<float>(p[1 + i]) * (1.0f / 255.0f);
            p += 4;
        } else if (code == ' ') {
            x += window.spaceWidth;
        } else if (code == '\t') {
            x += static_cast<float>(window.tabSize) * window.spaceWidth;
        } else if (code == '\n') {
            x = window.left;
            y -= lineStep;
        } else if (code >= 33 && code <= 126) {
            const int glyph = code - 33;
            const float width = glyphWidth(window, glyph);
            if (window.wrap && x + width > right) {
                x = window.left;
                y -= lineStep;
            }
            if (window.clip &&
                (x + width > right || x < window.left || y - window.charHeight < bottom || y > window.top)) {
                continue;
            }
            emit(glyph, x, y, width, current);
            x += width + window.charSpacing;
        }
    }
}

// Bytes a draw may turn into glyphs: every byte above 32 other than 127 (colour bytes
// included, so this is an upper bound).
inline uint32_t countGlyphBytes(const uint8_t* text) {
    uint32_t count = 0;
    for (const uint8_t* p = text; *p; ++p) {
        if (*p > 32 && *p != 127) ++count;
    }
    return count;
}

}  // namespace lmtext
