// DXT1 to DXT5 block compression: the decoder used when DXT textures are sampled or read
// back, and a straightforward encoder (principal-axis end points, nearest palette entry).
#pragma once

#include "platform/d3d9/d3d9_constants.h"

#include <cstdint>

namespace d3d9sim {

// Decodes one 4x4 block into 16 words 0xAARRGGBB, row by row.
void DXT_decodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);
// Encodes 16 words 0xAARRGGBB (row by row) into one block (8 bytes for DXT1, 16 otherwise).
// DXT1 blocks with texels of alpha below 128 use the three-colour mode with transparency.
void DXT_encodeBlock(D3DFORMAT format, const uint32_t in[16], uint8_t* block);

}  // namespace d3d9sim
