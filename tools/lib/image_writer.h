// Writers of the image files the texture loaders read: TGA (uncompressed 24 and 32 bit),
// BMP (24 bit and others, see BmpEncoding) and DDS (A8R8G8B8, DXT1, DXT5; mip levels; cube maps). Pixels are given as
// 0xAARRGGBB words, rows from the top.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// bottomUp stores the rows from the bottom (the usual TGA layout); else from the top.
// rightToLeft stores each row from its right end; runLength packs the texels in
// run-length packets (type 10).
std::vector<uint8_t> writeTga(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels, bool withAlpha,
                              bool bottomUp = true, bool rightToLeft = false, bool runLength = false);

enum class BmpEncoding {
    Rgb24,        // 24-bit texels
    Palette8,     // 8-bit indices into a palette of the image's colours (at most 256)
    Rle8,         // the same, run-length encoded
    Rle4,         // 4-bit indices (at most 16 colours), run-length encoded
    BitFields32,  // 32-bit texels with an alpha mask (a 124-byte header)
    Rgb16,        // 16-bit texels in the default 5-5-5 layout (no masks)
    BitFields16,  // 16-bit texels with 5-6-5 masks after a 40-byte header
};

// topDown stores the rows from the top (a negative height); not with run-length encodings.
std::vector<uint8_t> writeBmp(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels,
                              BmpEncoding encoding = BmpEncoding::Rgb24, bool topDown = false);

enum class DdsFormat { A8R8G8B8, DXT1, DXT5 };

// levels[face * levelCount + level] holds each level's pixels, largest first, sizes halving
// (at least 1); faces is 1 or 6 (a cube map in +X, -X, +Y, -Y, +Z, -Z order).
std::vector<uint8_t> writeDds(DdsFormat format, uint32_t width, uint32_t height, uint32_t levelCount,
                              const std::vector<std::vector<uint32_t>>& levels, uint32_t faces = 1);

// A box-filtered mip chain of an image, level 0 first, down to 1 x 1.
std::vector<std::vector<uint32_t>> makeMipChain(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

}  // namespace tools
