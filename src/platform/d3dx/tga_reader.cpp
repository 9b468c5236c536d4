// TGA: an 18-byte header, an id field, an optional colour map, then the texels
// (plain, or in run-length packets that may cross rows). Descriptor bit 4 puts
// the first texel of a row at the right, bit 5 the first row at the top.
#include "platform/d3dx/image_reader.h"

#include "platform/d3d9/pixel_format.h"

#include <algorithm>
#include <string>

namespace d3dx {
namespace {

constexpr size_t kHeaderSize = 18;

// Always returns false, so a caller can record the reason and leave in one statement. A null
// reason is allowed.
bool refuseTga(std::string* reason, const std::string& text) {
    if (reason) *reason = "TGA: " + text;
    return false;
}

// One texel of `bytes` bytes (1: grey, 2: 5-5-5 or grey+alpha, 3: BGR, 4: BGRA).
uint32_t texel(const uint8_t* p, UINT bytes, bool grey, bool alpha) {
    switch (bytes) {
        // Multiplying by 0x010101 copies the grey value into all three colour channels: 0x80
        // becomes 0x808080.
        case 1: return 0xFF000000u | (uint32_t{p[0]} * 0x010101u);
        case 2: {
            if (grey) return (uint32_t{p[1]} << 24) | (uint32_t{p[0]} * 0x010101u);
            const uint32_t v = IMAGE_u16(p);
            // The top bit is opacity only when the image declares alpha; otherwise every texel is
            // opaque, whatever that bit holds.
            const uint32_t a = !alpha || (v & 0x8000u) ? 0xFF000000u : 0u;
            return a | (d3d9sim::FORMAT_expandBits((v >> 10) & 31, 5) << 16) |
                   (d3d9sim::FORMAT_expandBits((v >> 5) & 31, 5) << 8) | d3d9sim::FORMAT_expandBits(v & 31, 5);
        }
        case 3: return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        default:
            return (alpha ? uint32_t{p[3]} << 24 : 0xFF000000u) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
}

}  // namespace

// Checks the header, then that the file can hold what it claims, and only then allocates. Texels
// are decoded in file order and moved to their final place at the end, because run-length packets
// may cross rows. The format may already be set when a later check refuses the file, so image
// counts only after a true return.
bool TGA_read(const void* data, size_t size, bool decode, DecodedImage* image, std::string* reason) {
    const auto* file = static_cast<const uint8_t*>(data);
    if (!file || size < kHeaderSize) return refuseTga(reason, "the file is shorter than its 18-byte header");
    const UINT idLength = file[0], mapType = file[1], imageType = file[2];
    const UINT mapFirst = IMAGE_u16(file + 3), mapLength = IMAGE_u16(file + 5), mapDepth = file[7];
    const UINT width = IMAGE_u16(file + 12), height = IMAGE_u16(file + 14), depth = file[16];
    const UINT descriptor = file[17];
    const bool runLength = imageType >= 9;
    // Run-length types are the plain ones plus 8, so 10 becomes 2, true colour. Type 8 is not
    // above the limit, stays 8 and is refused by the next test.
    const UINT kind = runLength ? imageType - 8 : imageType;  // 1 mapped, 2 true colour, 3 grey
    if (kind < 1 || kind > 3)
        return refuseTga(
            reason, "image type " + std::to_string(imageType) + " is not a colour-mapped, true-colour or grey image");
    // A true-colour or grey image may carry a colour map it does not use; a colour-mapped one needs it.
    if (mapType > 1 || (kind == 1 && mapType != 1))
        return refuseTga(reason, "the colour map does not fit the image type");
    // Checked for unmapped images too, since the map's entry size is needed to skip over it to the
    // texels.
    if (mapType == 1 && mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
        return refuseTga(reason, "colour-map entries of " + std::to_string(mapDepth) + " bits");
    if (width == 0 || height == 0) return refuseTga(reason, "the image has no texels");
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        return refuseTga(
            reason, std::to_string(width) + " x " + std::to_string(height) + " is larger than 16384 texels a side");

    // Rounds up to whole bytes, so 15-bit entries take 2 bytes like 16-bit ones.
    const UINT mapBytes = (mapDepth + 7) / 8;
    bool alpha = false;
    bool grey = kind == 3;
    if (kind == 1) {
        if (depth != 8) return refuseTga(reason, "only 8-bit colour-map indices are read");
        // The low four descriptor bits give the number of alpha bits. They decide for 16-bit
        // entries, while 32-bit entries always count as having alpha and 15-bit and 24-bit ones
        // never do.
        alpha = mapDepth == 32 || (mapDepth == 16 && (descriptor & 15) != 0);
        image->format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    } else if (kind == 2) {
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return refuseTga(reason, std::to_string(depth) + "-bit true-colour texels");
        alpha = depth == 32 || (depth == 16 && (descriptor & 15) != 0);
        image->format = depth == 32   ? D3DFMT_A8R8G8B8
                        : depth == 24 ? D3DFMT_R8G8B8
                        : alpha       ? D3DFMT_A1R5G5B5
                                      : D3DFMT_X1R5G5B5;
    } else {
        if (depth != 8 && depth != 16) return refuseTga(reason, std::to_string(depth) + "-bit grey texels");
        image->format = depth == 16 ? D3DFMT_A8L8 : D3DFMT_L8;
    }
    const UINT bytes = (depth + 7) / 8;
    const size_t mapStart = kHeaderSize + idLength;
    // A map that is present takes up space even if the image does not use it; without one its
    // length field is ignored.
    const size_t mapSize = mapType == 1 ? size_t{mapLength} * mapBytes : 0;
    const size_t texelStart = mapStart + mapSize;
    const uint64_t texels = uint64_t{width} * height;
    // Every texel takes its bytes, or a run packet of up to 128 texels at least one header byte and one texel.
    const uint64_t leastBytes = runLength ? (texels + 127) / 128 * (1 + bytes) : texels * bytes;
    // For 100 x 100 run-length texels of 3 bytes the least is 79 packets of 4 bytes, 316 in all.
    // This stops a tiny file from claiming a huge image before memory is set aside. Testing
    // texelStart first keeps the subtraction from wrapping.
    if (texelStart > size || leastBytes > size - texelStart)
        return refuseTga(reason, "the file is cut short: " + std::to_string(width) + " x " + std::to_string(height) +
                                     " texels need more than its " + std::to_string(size) + " bytes");
    image->width = width;
    image->height = height;
    if (!decode) return true;

    std::vector<uint32_t> map;
    if (kind == 1) {
        // The entries are converted once here, so each texel later needs just a lookup.
        map.resize(mapLength);
        for (UINT i = 0; i < mapLength; ++i)
            map[i] = texel(file + mapStart + size_t{i} * mapBytes, mapBytes, false, alpha);
    }
    // Converts one stored texel or looks up its index, and returns false for an index the map does
    // not cover.
    auto colour = [&](const uint8_t* p, uint32_t* out) {
        if (kind != 1) {
            *out = texel(p, bytes, grey, alpha);
            return true;
        }
        // The stored entries begin at mapFirst: with a first entry of 16 and a length of 32,
        // indices 16 to 47 are valid. The first comparison keeps the unsigned subtraction from
        // wrapping.
        if (p[0] < mapFirst || p[0] - mapFirst >= mapLength) return false;
        *out = map[p[0] - mapFirst];
        return true;
    };

    // Texels in file order first, then placed by the origin bits.
    std::vector<uint32_t> order(static_cast<size_t>(texels));
    const uint8_t* p = file + texelStart;
    const uint8_t* end = file + size;
    for (size_t done = 0; done < order.size();) {
        // Plain texels need no bounds test here, because the size check above already proved that
        // texels * bytes are present.
        if (!runLength) {
            if (!colour(p, &order[done])) return refuseTga(reason, "a colour-map index lies outside the map");
            p += bytes;
            ++done;
            continue;
        }
        // The earlier check covered just the smallest possible size, so run-length data must be
        // tested again at each packet.
        if (end - p < 1) return refuseTga(reason, "the run-length data is cut short");
        const UINT header = *p++;
        // The low seven bits hold the count less one: 0x02 means 3 separate texels, 0x83 one texel
        // repeated 4 times. The count is cut to the texels still missing, so a last packet that
        // runs too long cannot write past order.
        const size_t count = std::min<size_t>((header & 0x7F) + 1, order.size() - done);
        const bool repeat = (header & 0x80) != 0;
        // A repeated packet stores one texel whatever its count; a plain one stores each of them.
        const size_t need = repeat ? bytes : count * bytes;
        if (static_cast<size_t>(end - p) < need) return refuseTga(reason, "the run-length data is cut short");
        for (size_t i = 0; i < count; ++i) {
            if (!colour(repeat ? p : p + i * bytes, &order[done + i]))
                return refuseTga(reason, "a colour-map index lies outside the map");
        }
        p += need;
        done += count;
    }
    const bool rightToLeft = (descriptor & 0x10) != 0;
    const bool topDown = (descriptor & 0x20) != 0;
    image->pixels.resize(order.size());
    for (UINT row = 0; row < height; ++row) {
        // Without the top-down bit the first stored row is the lowest: in an image 4 rows high,
        // file row 0 goes to row 3.
        const UINT y = topDown ? row : height - 1 - row;
        for (UINT column = 0; column < width; ++column) {
            const UINT x = rightToLeft ? width - 1 - column : column;
            image->pixels[size_t{y} * width + x] = order[size_t{row} * width + column];
        }
    }
    return true;
}

}  // namespace d3dx
