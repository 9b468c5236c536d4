// Writers of the engine's own texture files: ".wim" (one 2D image or six cube faces) and
// ".wff" (a header, a table of 12-byte records and one image), each image a format byte, a
// flags byte, its sizes and level count, an optional FourCC and the packed bytes of every
// level, largest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tools {

enum class WimFormat {
    P8,           // code 2, one byte per texel
    R5G6B5,       // code 3
    A8R8G8B8,     // code 10
    A8R8G8B8Alt,  // code 7, the same texels
    DXT1,         // FourCC forms
    DXT3,
    DXT5,
};

struct WimImage {
    WimFormat format = WimFormat::A8R8G8B8;
    uint16_t width = 0;  // as declared
    uint16_t height = 0;
    bool roundUp = false;                      // the texture is the image rounded up to powers of two
    std::vector<std::vector<uint8_t>> levels;  // packed bytes of each level, largest first
};

// Bytes of level `level` of an image whose full (possibly rounded) size is width x height:
// (width >> level) x (height >> level) texels times the bytes per texel, or divided by the
// texels per byte of the DXT forms (2 for DXT1, 1 for DXT3 and DXT5).
size_t wimLevelBytes(WimFormat format, uint32_t width, uint32_t height, uint32_t level);

// Packs 0xAARRGGBB texels (rows from the top) of a width x height level into its file bytes,
// cut or zero-padded to `bytes`. DXT blocks take the colour (and alpha) of their top-left
// texel for the whole block, so a level of blocks of one colour each reads back exactly.
std::vector<uint8_t> encodeWimLevel(WimFormat format, uint32_t width, uint32_t height,
                                    const std::vector<uint32_t>& texels, size_t bytes);

// An image with levelCount levels whose texel (x, y) of level l is pixel(l, x, y).
WimImage makeWimImage(WimFormat format, uint16_t width, uint16_t height, bool roundUp, uint32_t levelCount,
                      const std::function<uint32_t(uint32_t level, uint32_t x, uint32_t y)>& pixel);

// A ".wim" file of one image (2D) or six (a cube map in +X, -X, +Y, -Y, +Z, -Z order).
std::vector<uint8_t> writeWim(const std::vector<WimImage>& faces);
// A ".wff" file with recordCount zeroed 12-byte records before its image.
std::vector<uint8_t> writeWff(const WimImage& image, uint16_t recordCount = 0);

// The glyph table a font keeps in its ".wff" header and records.
struct WffGlyph {
    uint16_t code = 0;
    uint16_t left = 0;  // of the glyph rectangle in the texture, texels
    uint16_t top = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t slot = 0;
    int8_t bearingLeft = 0;  // the quad starts this many texels left of the pen
    int8_t bearingTop = 0;   // and this many above the line's top
    int8_t right = 0;        // advance = right - bearingLeft
};
struct WffTable {
    uint8_t lineUpper = 0;  // the line height is their sum
    uint8_t lineLower = 0;
    std::vector<WffGlyph> glyphs;
};
// A ".wff" font file: the 32-byte header (32-bit glyph count at 4, the two line-height bytes
// at 8 and 9), the 12-byte glyph records in the table's order, then the image.
std::vector<uint8_t> writeWff(const WimImage& image, const WffTable& table);

// Format names as the command line spells them: p8, r5g6b5, a8r8g8b8, a8r8g8b8-alt, dxt1,
// dxt3, dxt5.
std::optional<WimFormat> wimFormatFromName(const std::string& name);

}  // namespace tools
