// BMP: a 14-byte file header (with the offset of the texels), an info header
// of 12 (OS/2 core), 40, 52, 56, 108 or 124 bytes, colour masks or a palette,
// then rows padded to 4 bytes, from the bottom unless the height is negative.
// RLE8 and RLE4 rows are run-length packets with escapes for end of line, end
// of image and a jump; they are always stored from the bottom.
#include "platform/d3dx/image_reader.h"

#include "platform/d3d9/pixel_format.h"

#include <algorithm>
#include <bit>
#include <string>

namespace d3dx {
namespace {

constexpr size_t kFileHeaderSize = 14;
// The compression codes BMP_read accepts. kBitFields requires three colour masks, kAlphaBitFields
// a fourth for alpha.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Always returns false, so a failed check can store its reason and leave in one return statement.
// A null reason drops the text.
bool refuseBmp(std::string* reason, const std::string& text) {
    if (reason) *reason = "BMP: " + text;
    return false;
}

// Names the formats that are recognised but not decoded. Null covers both the readable codes and
// unknown ones, so BMP_read tests for those separately afterwards.
const char* compressionName(uint32_t compression) {
    switch (compression) {
        case 4: return "JPEG";
        case 5: return "PNG";
        case 11: return "CMYK";
        case 12: return "CMYK RLE8";
        case 13: return "CMYK RLE4";
        default: return nullptr;
    }
}

// A channel given by a bit mask, widened to 8 bits as the device's texel formats widen theirs
// (5 and 6 bits by repeating them), so a 16-bit file reads as the same texels in a 16-bit texture.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // The bit count equals the channel width only because BMP_read first refuses masks with gaps.
    // Mask 0x07E0 gives shift 5 and 6 bits. A zero mask returns early, since its trailing-zero
    // count of 32 would be an invalid shift.
    explicit Channel(uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    uint32_t read(uint32_t value, uint32_t whenAbsent) const {
        if (mask == 0) return whenAbsent;
        return d3d9sim::FORMAT_expandBits((value & mask) >> shift, bits);
    }
};

// Moves the lowest set bit to position 0; one run of ones then shares no bit with itself plus one.
// 0x7C00 becomes 0x1F, and 0x1F & 0x20 is 0; 0x0500 becomes 5, and 5 & 6 is 4, so it fails. A zero
// mask passes because it means an absent channel.
bool contiguous(uint32_t mask) {
    if (mask == 0) return true;
    const uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// RLE8 (indexBits 8) or RLE4 (4) packets into palette indices, rows from the bottom.
bool decodeRunLength(const uint8_t* p, const uint8_t* end, UINT width, UINT height, UINT indexBits,
                     std::vector<uint8_t>* indices, std::string* reason) {
    // Texels that a jump or an early end of line passes over are never written, so they keep index
    // 0 and take the first palette colour.
    indices->assign(size_t{width} * height, 0);
    UINT x = 0, y = 0;  // y counts rows from the bottom
    // Indices past the right edge are dropped, not wrapped to the next row, yet x still advances.
    // The y test matters because y may equal height between packets. With height 4, y = 0 writes
    // to output row 3.
    auto put = [&](uint8_t index) {
        if (x < width && y < height) (*indices)[size_t{height - 1 - y} * width + x] = index;
        ++x;
    };
    while (true) {
        // Only the end-of-image escape ends the loop successfully, so data that stops without it
        // is refused even when all rows are filled.
        if (end - p < 2) return refuseBmp(reason, std::string(indexBits == 8 ? "RLE8" : "RLE4") + " data is cut short");
        const UINT count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            // An RLE4 run alternates the two halves of its byte, high half first: count 5 with
            // value 0x3A gives 3, 10, 3, 10, 3.
            for (UINT i = 0; i < count; ++i)
                put(static_cast<uint8_t>(indexBits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15)));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of image
            return true;
        } else if (value == 2) {  // jump right and up
            if (end - p < 2) return refuseBmp(reason, "run-length data is cut short");
            x += p[0];
            y += p[1];
            p += 2;
        } else {  // `value` indices stored as they are, padded to 2 bytes
            // An RLE4 literal of 5 indices fills 3 bytes and is padded to 4. The padding must be
            // skipped too, or the next packet would be read one byte early.
            const size_t bytes = indexBits == 8 ? value : (value + 1) / 2;
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (static_cast<size_t>(end - p) < padded) return refuseBmp(reason, "run-length data is cut short");
            for (UINT i = 0; i < value; ++i)
                put(static_cast<uint8_t>(indexBits == 8 ? p[i] : (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15)));
            p += padded;
        }
        // y equal to height is allowed, because the last row may close with an end of line before
        // the end-of-image escape. Checking after each escape also keeps y from growing without
        // limit.
        if (y > height) return refuseBmp(reason, "run-length data runs past the last row");
    }
}

}  // namespace

bool BMP_isBmp(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return data && size >= 2 && p[0] == 'B' && p[1] == 'M';
}

// Checks the headers and the data size before anything is allocated for texels. With decode false
// it stops after filling in width, height and format; with decode true it also fills pixels with
// 32-bit ARGB values, top row first. Header failures leave image untouched, but a run-length
// failure comes after its fields were set and its pixels zeroed.
bool BMP_read(const void* data, size_t size, bool decode, DecodedImage* image, std::string* reason) {
    const auto* file = static_cast<const uint8_t*>(data);
    if (!BMP_isBmp(data, size)) return refuseBmp(reason, "no \"BM\" at the start");
    // 18 bytes cover the texel offset at 10 and the info header's size field at 14, the two values
    // read next.
    if (size < kFileHeaderSize + 4) return refuseBmp(reason, "the file is shorter than its headers");
    const uint32_t texelOffset = IMAGE_u32(file + 10);
    const uint32_t infoSize = IMAGE_u32(file + kFileHeaderSize);
    const uint8_t* info = file + kFileHeaderSize;
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return refuseBmp(reason, "an info header of " + std::to_string(infoSize) + " bytes");
    // From here on, fields inside the declared info header can be read. Subtracting from size
    // avoids the overflow that adding to infoSize could cause.
    if (size - kFileHeaderSize < infoSize) return refuseBmp(reason, "the file is shorter than its headers");
    const bool core = infoSize == 12;
    // The core header has unsigned 16-bit sides, the others signed 32-bit ones. Holding them in 64
    // bits lets even a height of -2147483648 be negated without overflow.
    const int64_t width = core ? IMAGE_u16(info + 4) : static_cast<int32_t>(IMAGE_u32(info + 4));
    int64_t height = core ? IMAGE_u16(info + 6) : static_cast<int32_t>(IMAGE_u32(info + 8));
    const UINT planes = IMAGE_u16(info + (core ? 8 : 12));
    const UINT bits = IMAGE_u16(info + (core ? 10 : 14));
    const uint32_t compression = core ? kRgb : IMAGE_u32(info + 16);
    const uint32_t coloursUsed = core ? 0 : IMAGE_u32(info + 32);
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return refuseBmp(reason, "the image has no texels");
    // This limit also bounds the later products: at 32 bits a texel, a full-size image is 65536
    // bytes a row and 1 GiB in all.
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        return refuseBmp(
            reason, std::to_string(width) + " x " + std::to_string(height) + " is larger than 16384 texels a side");
    if (planes != 1) return refuseBmp(reason, std::to_string(planes) + " planes");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuseBmp(reason, std::to_string(bits) + " bits a texel");
    if (const char* name = compressionName(compression))
        return refuseBmp(reason, std::string(name) + " compression is not read");
    const bool runLength = compression == kRle8 || compression == kRle4;
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    if (compression != kRgb && !runLength && !fields)
        return refuseBmp(reason, "compression " + std::to_string(compression) + " is not read");
    if ((compression == kRle8 && bits != 8) || (compression == kRle4 && bits != 4) ||
        (fields && bits != 16 && bits != 32))
        return refuseBmp(reason, std::string(runLength ? (compression == kRle8 ? "RLE8" : "RLE4") : "bit-field") +
                                     " compression with " + std::to_string(bits) + " bits a texel");
    // decodeRunLength flips rows unconditionally and is not told about topDown.
    if (runLength && topDown) return refuseBmp(reason, "run-length rows cannot be stored from the top");

    // Masks: in the header from 52 bytes on, else after a 40-byte header; defaults without.
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t afterInfo = kFileHeaderSize + infoSize;
    if (fields) {
        const size_t wanted = compression == kAlphaBitFields ? 4 : 3;
        const uint8_t* at = info + 40;
        // After a 40-byte header the masks follow it; a longer header holds three or four itself.
        size_t count = wanted;
        if (infoSize == 40) {
            if (size - afterInfo < 4 * wanted) return refuseBmp(reason, "the file is shorter than its colour masks");
            afterInfo += 4 * wanted;
        } else {
            // A 52-byte header has room for (52 - 40) / 4 = 3 masks, and a 56-byte one for 4.
            // Longer headers are capped at 4, so their alpha mask is taken even when the
            // compression only requires three.
            count = std::min<size_t>(4, (infoSize - 40) / 4);
            if (count < wanted) return refuseBmp(reason, "the header has no room for an alpha mask");
        }
        for (size_t i = 0; i < count; ++i) masks[i] = IMAGE_u32(at + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    // Channel relies on this check. Zero masks pass, so an absent channel is not an error here,
    // and a 16-bit texel may not have mask bits above its own 16.
    for (uint32_t mask : masks) {
        if (!contiguous(mask) || (bits == 16 && mask > 0xFFFF))
            return refuseBmp(reason, "a colour mask is not one run of bits");
    }
    // An alpha mask alone is not enough, but one or two missing colours are accepted and read as
    // 0.
    if ((bits == 16 || bits == 32) && (masks[0] | masks[1] | masks[2]) == 0)
        return refuseBmp(reason, "no colour masks");

    std::vector<uint32_t> palette;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        // A stored count of 0 means a full palette, such as 16 colours for 4-bit texels.
        const uint32_t count = coloursUsed == 0 ? most : coloursUsed;
        if (count > most)
            return refuseBmp(reason,
                             std::to_string(count) + " palette colours for " + std::to_string(bits) + "-bit texels");
        // Core palettes hold blue, green and red; the others add a fourth byte, which is ignored
        // when the colours are built.
        const size_t entry = core ? 3 : 4;
        if (afterInfo > size || size - afterInfo < count * entry)
            return refuseBmp(reason, "the file is shorter than its palette");
        if (decode) {
            // Sized for every index the bit depth can express, not just for the colours stored. A
            // texel naming a missing colour therefore gets opaque black instead of reading past
            // the vector.
            palette.assign(most, 0xFF000000u);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* c = file + afterInfo + i * entry;
                palette[i] = 0xFF000000u | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
            }
        }
    }
    // The texels may not overlap the headers, masks or start of the palette. The upper bound keeps
    // the subtraction from size below from wrapping.
    if (texelOffset < afterInfo || texelOffset > size) return refuseBmp(reason, "the texels start outside the file");
    // Rounds the row up to whole 32-bit units: 3 texels of 24 bits are 72 bits, and (72 + 31) / 32
    // * 4 gives 12 bytes.
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    // A plain image takes every row. A run-length one takes a 2-byte packet for every 255
    // texels: its jump escape could skip more, but an image that is mostly skipped is not
    // worth allocating for on the word of a small file.
    const uint64_t texelCount = uint64_t(width) * uint64_t(height);
    // The run-length estimate rounds up: 640 x 480 is 307200 texels, which needs 1205 packets or
    // 2410 bytes.
    const uint64_t leastBytes = runLength ? (texelCount + 254) / 255 * 2 : rowBytes * uint64_t(height);
    if (leastBytes > size - texelOffset)
        return refuseBmp(reason, "the file is cut short: " + std::to_string(width) + " x " + std::to_string(height) +
                                     " texels need more than its " + std::to_string(size) + " bytes");

    const bool alpha = masks[3] != 0;
    image->width = static_cast<UINT>(width);
    image->height = static_cast<UINT>(height);
    // Describes the file's texels, while pixels is 32-bit whatever the format. Palette images
    // count as R8G8B8. For 16 bits, any alpha mask selects A1R5G5B5, and otherwise a green mask of
    // 0x07E0 distinguishes R5G6B5 from X1R5G5B5.
    image->format = bits <= 8 || bits == 24 ? D3DFMT_R8G8B8
                    : bits == 32            ? (alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8)
                    : alpha                 ? D3DFMT_A1R5G5B5
                    : masks[1] == 0x07E0    ? D3DFMT_R5G6B5
                                            : D3DFMT_X1R5G5B5;
    if (!decode) return true;

    const UINT w = image->width, h = image->height;
    image->pixels.assign(size_t{w} * h, 0);
    const uint8_t* texels = file + texelOffset;
    if (runLength) {
        std::vector<uint8_t> indices;
        if (!decodeRunLength(texels, file + size, w, h, bits, &indices, reason)) return false;
        // The lookup stays in range because RLE8 requires 8-bit texels and RLE4 4-bit ones,
        // matching palettes of 256 and 16 entries.
        for (size_t i = 0; i < indices.size(); ++i) image->pixels[i] = palette[indices[i]];
        return true;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alphaChannel(masks[3]);
    for (UINT row = 0; row < h; ++row) {
        const uint8_t* line = texels + rowBytes * row;
        // Only the destination row is flipped; the file is read forwards. In a bottom-up image of
        // 4 rows, file row 0 lands in output row 3.
        uint32_t* out = image->pixels.data() + size_t{topDown ? row : h - 1 - row} * w;
        for (UINT x = 0; x < w; ++x) {
            if (bits <= 8) {
                const size_t bit = size_t{x} * bits;
                // The leftmost texel is in the highest bits. For 4-bit texels, x = 3 starts at bit
                // 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is used.
                const UINT index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                out[x] = palette[index];
            } else if (bits == 24) {
                const uint8_t* c = line + size_t{x} * 3;
                out[x] = 0xFF000000u | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
            } else {
                const uint32_t v = bits == 16 ? IMAGE_u16(line + size_t{x} * 2) : IMAGE_u32(line + size_t{x} * 4);
                // A missing alpha mask gives 255, fully opaque, while a missing colour gives 0.
                out[x] = (alphaChannel.read(v, 255) << 24) | (red.read(v, 0) << 16) | (green.read(v, 0) << 8) |
                         blue.read(v, 0);
            }
        }
    }
    return true;
}

}  // namespace d3dx
