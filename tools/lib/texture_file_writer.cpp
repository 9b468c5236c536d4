/*
 * Packs texels into the image record that both file kinds share and puts the file headers around
 * it. makeWimImage asks a callback for every texel, encodeWimLevel packs each level, and
 * writeWimImage emits the finished record. writeWim places records behind an offset table, while
 * the writeWff forms place one record behind 12-byte entries. The writers copy level bytes as they
 * are, so a WimImage built by hand must already hold levels of the right length, largest first.
 */
#include "lib/texture_file_writer.h"

#include "lib/byte_writer.h"

namespace tools {
namespace {

bool isWimBlockFormat(WimFormat format) {
    return format == WimFormat::DXT1 || format == WimFormat::DXT3 || format == WimFormat::DXT5;
}

uint8_t wimFormatByte(WimFormat format) {
    switch (format) {
        case WimFormat::P8: return 2;
        case WimFormat::R5G6B5: return 3;
        case WimFormat::A8R8G8B8: return 10;
        case WimFormat::A8R8G8B8Alt: return 7;
        // The DXT forms share this byte and are told apart by the FourCC that writeWimImage adds.
        default: return 0x80;
    }
}

// The word at 0x14: the characters most significant first, so the file reads "1TXD".
uint32_t wimFourCC(WimFormat format) {
    switch (format) {
        case WimFormat::DXT1: return 0x44585431u;
        case WimFormat::DXT3: return 0x44585433u;
        default: return 0x44585435u;
    }
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFFF8040 gives 31, 32
// and 8, packed as 0xFC08.
uint16_t wimTo565(uint32_t argb) {
    return static_cast<uint16_t>((((argb >> 16) & 0xFF) >> 3) << 11 | (((argb >> 8) & 0xFF) >> 2) << 5 |
                                 ((argb & 0xFF) >> 3));
}

// A block of one colour: both end points equal, every index 0.
void wimColourBlock(ByteWriter& out, uint32_t argb) {
    const uint16_t c = wimTo565(argb);
    out.u16(c);
    out.u16(c);
    // Sixteen 2-bit indices, one per texel of the 4 x 4 block.
    out.u32(0);
}

// The fields before the FourCC add up to 20 bytes, which puts that word at 0x14. Other formats
// have no such word, so their level data starts there instead.
void writeWimImage(ByteWriter& out, const WimImage& image) {
    const bool block = isWimBlockFormat(image.format);
    out.u8(wimFormatByte(image.format));
    out.u8(image.roundUp ? 1 : 0);
    out.u16(image.width);
    out.zeros(4);
    out.u16(image.height);
    out.zeros(8);
    // Stores the levels beyond the first: 4 levels give 3. The test for an empty list keeps size()
    // - 1 from wrapping around.
    out.u8(static_cast<uint8_t>(image.levels.empty() ? 0 : image.levels.size() - 1));
    out.u8(0);
    if (block) out.u32(wimFourCC(image.format));
    for (const auto& level : image.levels) out.raw(level.data(), level.size());
}

// 100 gives 128 and 64 stays 64; 0 and 1 both give 1. The callers pass 16-bit sizes, so the shift
// cannot overflow.
uint32_t wimRoundUpPow2(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

size_t wimLevelBytes(WimFormat format, uint32_t width, uint32_t height, uint32_t level) {
    // The sizes are not raised to 1: an 8 x 2 image has 2 x 0 texels at level 2 and so takes no
    // bytes.
    const size_t texels = size_t{width >> level} * size_t{height >> level};
    switch (format) {
        case WimFormat::P8: return texels;
        case WimFormat::R5G6B5: return texels * 2;
        case WimFormat::A8R8G8B8:
        case WimFormat::A8R8G8B8Alt: return texels * 4;
        case WimFormat::DXT1: return texels / 2;
        default: return texels;
    }
}

std::vector<uint8_t> encodeWimLevel(WimFormat format, uint32_t width, uint32_t height,
                                    const std::vector<uint32_t>& texels, size_t bytes) {
    ByteWriter out;
    auto at = [&](uint32_t x, uint32_t y) { return texels[size_t{y} * width + x]; };
    if (isWimBlockFormat(format)) {
        // Reads only the top-left texel of each block, so sizes that are not multiples of 4 stay
        // within the level. A partial block still emits a whole one.
        for (uint32_t by = 0; by < height; by += 4) {
            for (uint32_t bx = 0; bx < width; bx += 4) {
                const uint32_t argb = at(bx, by);
                const uint8_t alpha = static_cast<uint8_t>(argb >> 24);
                if (format == WimFormat::DXT3) {
                    // DXT3 keeps 4 bits of alpha per texel, two texels to a byte: alpha 0xC8
                    // becomes 0xCC, eight times over.
                    const uint8_t nibble = alpha >> 4;
                    for (int i = 0; i < 8; ++i) out.u8(static_cast<uint8_t>(nibble | nibble << 4));
                } else if (format == WimFormat::DXT5) {
                    // Two equal alpha end points, then six zero bytes: sixteen 3-bit indices that
                    // all pick the first end point.
                    out.u8(alpha);
                    out.u8(alpha);
                    out.zeros(6);
                }
                wimColourBlock(out, argb);
            }
        }
    } else {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t argb = at(x, y);
                switch (format) {
                    case WimFormat::P8: out.u8(static_cast<uint8_t>(argb)); break;
                    case WimFormat::R5G6B5: out.u16(wimTo565(argb)); break;
                    default: out.u32(argb); break;
                }
            }
        }
    }
    std::vector<uint8_t> packed = out.take();
    // Brings the level to its size in the file. A 2 x 2 DXT1 level packs to one 8-byte block, but
    // wimLevelBytes allows it 2 bytes, so the rest is cut.
    packed.resize(bytes, 0);
    return packed;
}

WimImage makeWimImage(WimFormat format, uint16_t width, uint16_t height, bool roundUp, uint32_t levelCount,
                      const std::function<uint32_t(uint32_t level, uint32_t x, uint32_t y)>& pixel) {
    WimImage image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.roundUp = roundUp;
    // Only the levels use the rounded size; the image keeps the declared one. With roundUp, 100 x
    // 60 is stored as declared while level 0 holds 128 x 64 texels.
    const uint32_t fullWidth = roundUp ? wimRoundUpPow2(width) : width;
    const uint32_t fullHeight = roundUp ? wimRoundUpPow2(height) : height;
    for (uint32_t level = 0; level < levelCount; ++level) {
        // The callback sees at least one texel per side even on the smallest levels, while the
        // byte count passed below comes from the unraised size. levelCount must not exceed 32, as
        // a wider shift of a 32-bit value is undefined.
        const uint32_t w = fullWidth >> level > 0 ? fullWidth >> level : 1;
        const uint32_t h = fullHeight >> level > 0 ? fullHeight >> level : 1;
        std::vector<uint32_t> texels(size_t{w} * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) texels[size_t{y} * w + x] = pixel(level, x, y);
        }
        image.levels.push_back(
            encodeWimLevel(format, w, h, texels, wimLevelBytes(format, fullWidth, fullHeight, level)));
    }
    return image;
}

std::vector<uint8_t> writeWim(const std::vector<WimImage>& faces) {
    ByteWriter out;
    out.text("WIM1");
    out.zeros(4);
    out.u32(static_cast<uint32_t>(faces.size()));
    out.u32(0);
    const size_t table = out.size();
    // Reserves 8 bytes per face, because a record's position is known only once those before it
    // are written.
    for (size_t i = 0; i < faces.size(); ++i) {
        out.u32(0);
        out.u32(0);
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        // Fills the first word of the face's entry; the second stays 0. With one face the table
        // starts at 16 and the image at 24.
        out.patchU32(table + 8 * i, static_cast<uint32_t>(out.size()));
        writeWimImage(out, faces[i]);
    }
    return out.take();
}

std::vector<uint8_t> writeWff(const WimImage& image, uint16_t recordCount) {
    ByteWriter out;
    out.text("WFF1");
    out.u16(recordCount);
    // Completes the 32-byte header: 4 + 2 + 26.
    out.zeros(26);
    out.zeros(size_t{12} * recordCount);
    writeWimImage(out, image);
    return out.take();
}

std::vector<uint8_t> writeWff(const WimImage& image, const WffTable& table) {
    ByteWriter out;
    out.text("WFF1");
    out.u32(static_cast<uint32_t>(table.glyphs.size()));
    out.u8(table.lineUpper);
    out.u8(table.lineLower);
    // Again 32 bytes in all: 4 + 4 + 1 + 1 + 22.
    out.zeros(22);
    for (const WffGlyph& glyph : table.glyphs) {
        out.u16(glyph.code);
        out.u16(glyph.left);
        out.u16(glyph.top);
        out.u8(glyph.width);
        out.u8(glyph.height);
        out.u8(glyph.slot);
        // The casts keep the bits of signed values, so -2 is written as 0xFE.
        out.u8(static_cast<uint8_t>(glyph.bearingLeft));
        out.u8(static_cast<uint8_t>(glyph.bearingTop));
        out.u8(static_cast<uint8_t>(glyph.right));
    }
    writeWimImage(out, image);
    return out.take();
}

std::optional<WimFormat> wimFormatFromName(const std::string& name) {
    static const std::pair<const char*, WimFormat> kNames[] = {{"p8", WimFormat::P8},
                                                               {"r5g6b5", WimFormat::R5G6B5},
                                                               {"a8r8g8b8", WimFormat::A8R8G8B8},
                                                               {"a8r8g8b8-alt", WimFormat::A8R8G8B8Alt},
                                                               {"dxt1", WimFormat::DXT1},
                                                               {"dxt3", WimFormat::DXT3},
                                                               {"dxt5", WimFormat::DXT5}};
    // The match is exact, case included: "DXT1" finds nothing.
    for (const auto& [text, format] : kNames) {
        if (name == text) return format;
    }
    return std::nullopt;
}

}  // namespace tools
