/*
 * Builds UI fonts, each a glyph table with a one-level texture that is white throughout and
 * carries the glyph shapes in alpha. renderUiFont checks a TrueType file and rasterises its
 * outlines; makeBoxFont fills plain rectangles and needs no font data. Both move a pen along rows,
 * record each glyph's rectangle in the table, and at the end let makeWimImage read the coverage
 * buffer through a callback.
 */
#include "lib/ui_font_writer.h"

#include <stb_truetype.h>

#include <cmath>

namespace tools {

namespace {

// Reads a big-endian word; the caller must have made sure that four bytes exist at that position.
// Widening before the shift keeps a high first byte out of the sign bit of int.
uint32_t trueTypeU32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// stb_truetype trusts the file's offsets: a single font whose table directory and tables all
// lie inside the data is what it may be given.
bool trueTypeIsWhole(const std::vector<uint8_t>& d) {
    if (d.size() < 12) return false;
    const uint32_t tag = trueTypeU32(d, 0);
    if (tag != 0x00010000u && tag != 0x74727565u && tag != 0x4F54544Fu) return false;  // 1.0, "true", "OTTO"
    const size_t tables = size_t{d[4]} << 8 | d[5];
    // The directory must fit before its entries are read: 10 tables need 12 + 160 = 172 bytes.
    if (12 + 16 * tables > d.size()) return false;
    for (size_t i = 0; i < tables; ++i) {
        // 64-bit sums cannot wrap: offset 0xFFFFFFF0 with length 0x20 would come out as 0x10 in 32
        // bits and pass the test.
        const uint64_t offset = trueTypeU32(d, 12 + 16 * i + 8);
        const uint64_t length = trueTypeU32(d, 12 + 16 * i + 12);
        if (offset + length > d.size()) return false;
    }
    return true;
}

}  // namespace

// Printable ASCII, the upper half of Latin-1 and the Cyrillic range 0x401 to 0x45F: 95 + 96 + 95 =
// 286 codes in ascending order.
std::vector<uint16_t> uiFontDefaultCodes() {
    std::vector<uint16_t> codes;
    for (uint16_t c = 32; c < 127; ++c) codes.push_back(c);
    for (uint16_t c = 160; c < 256; ++c) codes.push_back(c);
    for (uint16_t c = 0x401; c < 0x460; ++c) codes.push_back(c);
    return codes;
}

const std::vector<std::string>& uiFontSuffixes() {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<std::string> kSuffixes = {"", "_FR", "_DE", "_IT", "_SP", "_RU"};
    return kSuffixes;
}

std::optional<UiFont> renderUiFont(const std::vector<uint8_t>& trueType, float pixelHeight,
                                   const std::vector<uint16_t>& codes, uint16_t textureWidth, uint16_t textureHeight) {
    stbtt_fontinfo info;
    // The order matters: the whole-file check has to pass before stb_truetype reads any offset.
    if (!trueTypeIsWhole(trueType) ||
        stbtt_InitFont(&info, trueType.data(), stbtt_GetFontOffsetForIndex(trueType.data(), 0)) == 0)
        return std::nullopt;
    const float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int upper = static_cast<int>(std::ceil(ascent * scale));
    // The descent is negative below the baseline, hence the sign change. Both parts round up, so
    // 14.2 above and 3.6 below give 15 + 4 = 19 texels.
    const int lower = static_cast<int>(std::ceil(-descent * scale));
    // Each part has to fit the single byte it gets in the file header.
    if (upper <= 0 || upper > 255 || lower < 0 || lower > 255) return std::nullopt;

    UiFont font;
    font.table.lineUpper = static_cast<uint8_t>(upper);
    font.table.lineLower = static_cast<uint8_t>(lower);
    std::vector<uint8_t> coverage(size_t{textureWidth} * textureHeight, 0);
    // Starting at 1 and stepping by the glyph size plus 1 leaves an empty texel around each glyph.
    int penX = 1, penY = 1, rowHeight = 0;
    for (uint16_t code : codes) {
        const int index = stbtt_FindGlyphIndex(&info, code);
        // Index 0 means that the font lacks the character. Such codes are left out, so the table
        // can be shorter than codes, but the space keeps its entry.
        if (index == 0 && code != 32) continue;
        int advance = 0, leftSide = 0;
        stbtt_GetGlyphHMetrics(&info, index, &advance, &leftSide);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w > 255 || h > 255) return std::nullopt;
        // Starts a new row below the tallest glyph of this one. In a 256-wide texture a 6-wide
        // glyph at pen 250 needs 257 and wraps.
        if (penX + w + 1 > textureWidth) {
            penX = 1;
            penY += rowHeight + 1;
            rowHeight = 0;
        }
        // One glyph that does not fit fails the whole font; no partial table is returned.
        if (penY + h + 1 > textureHeight) return std::nullopt;
        if (w > 0 && h > 0) {
            // Draws straight into the texture-sized buffer, with the texture width as the distance
            // between rows.
            stbtt_MakeGlyphBitmap(&info, coverage.data() + size_t(penY) * textureWidth + penX, w, h, textureWidth,
                                  scale, scale, index);
        }
        const int pixelAdvance = static_cast<int>(std::lround(advance * scale));
        WffGlyph glyph;
        glyph.code = code;
        glyph.left = static_cast<uint16_t>(penX);
        glyph.top = static_cast<uint16_t>(penY);
        glyph.width = static_cast<uint8_t>(w);
        glyph.height = static_cast<uint8_t>(h);
        glyph.bearingLeft = static_cast<int8_t>(-x0);
        // y0 counts downwards from the baseline and upper is the baseline's distance from the
        // line's top. With upper 15 and y0 -12 the result is -3: the quad starts 3 texels below
        // the top.
        glyph.bearingTop = static_cast<int8_t>(-(upper + y0));
        // Chosen so that right - bearingLeft gives back the advance: advance 9 and x0 1 store 8
        // and -1, and 8 + 1 = 9.
        glyph.right = static_cast<int8_t>(pixelAdvance - x0);
        font.table.glyphs.push_back(glyph);
        penX += w + 1;
        if (h > rowHeight) rowHeight = h;
    }
    font.image =
        makeWimImage(WimFormat::A8R8G8B8, textureWidth, textureHeight, false, 1, [&](uint32_t, uint32_t x, uint32_t y) {
            return (uint32_t{coverage[size_t(y) * textureWidth + x]} << 24) | 0xFFFFFFu;
        });
    return font;
}

UiFont makeBoxFont(const std::vector<uint16_t>& codes, uint8_t width, uint8_t height, uint8_t lineUpper,
                   uint8_t lineLower, uint16_t textureWidth, uint16_t textureHeight) {
    UiFont font;
    font.table.lineUpper = lineUpper;
    font.table.lineLower = lineLower;
    std::vector<uint8_t> solid(size_t{textureWidth} * textureHeight, 0);
    uint32_t penX = 0, penY = 0;
    for (uint16_t code : codes) {
        // One texel stays free between boxes: 8-wide boxes in a 32-wide texture sit at 0, 9 and
        // 18, and the fourth wraps because 27 + 8 exceeds 32.
        if (penX + width > textureWidth) {
            penX = 0;
            penY += height + 1u;
        }
        WffGlyph glyph;
        glyph.code = code;
        glyph.left = static_cast<uint16_t>(penX);
        glyph.top = static_cast<uint16_t>(penY);
        // The space has no ink, only its advance.
        glyph.width = code == ' ' ? 0 : width;
        glyph.height = code == ' ' ? 0 : height;
        // Both bearings stay 0, so this is the whole advance, for the space too.
        glyph.right = static_cast<int8_t>(width);
        font.table.glyphs.push_back(glyph);
        // The pen stays put, so the next glyph takes the position recorded for the space.
        if (code == ' ') continue;
        // Rows below the texture's last one are skipped, which keeps the writes inside the buffer.
        for (uint32_t y = penY; y < penY + height && y < textureHeight; ++y) {
            for (uint32_t x = penX; x < penX + width; ++x) solid[size_t(y) * textureWidth + x] = 0xFF;
        }
        penX += width + 1u;
    }
    font.image =
        makeWimImage(WimFormat::A8R8G8B8, textureWidth, textureHeight, false, 1, [&](uint32_t, uint32_t x, uint32_t y) {
            return (uint32_t{solid[size_t(y) * textureWidth + x]} << 24) | 0xFFFFFFu;
        });
    return font;
}

}  // namespace tools
