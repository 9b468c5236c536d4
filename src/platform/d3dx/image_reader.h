// TGA and BMP files read field by field: every size a header claims is checked
// against the file's length before anything is allocated, and a file cut short
// is refused rather than filled with made-up texels.
#pragma once

#include "platform/d3d9/d3d9_constants.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

// Images larger than this on either side are refused (the device's limit).
constexpr UINT IMAGE_MAX_SIDE = 16384;

struct DecodedImage {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;  // what the file holds, as D3DX reports it
    std::vector<uint32_t> pixels;       // 0xAARRGGBB, rows from the top; empty unless decoded
};

// True when the bytes start like a file of that kind (BMP: "BM"; TGA has no magic,
// so any file that is not another kind is tried as one).
bool BMP_isBmp(const void* data, size_t size);

// Read the header (and with decode, the texels). False with the reason in
// *reason (for the message to the user) for anything malformed, cut short or of
// a layout these readers do not handle.
// BMP: 1, 4, 8, 16, 24 and 32 bits; uncompressed, RLE8, RLE4 and bit fields;
// bottom-up or top-down rows. TGA: colour-mapped, true-colour and grey images,
// plain or run-length encoded, from any of the four origin corners.
bool BMP_read(const void* data, size_t size, bool decode, DecodedImage* image, std::string* reason);
bool TGA_read(const void* data, size_t size, bool decode, DecodedImage* image, std::string* reason);

// Little-endian fields of image files.
inline uint16_t IMAGE_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t IMAGE_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace d3dx
