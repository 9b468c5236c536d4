// DDS files read field by field with every size checked against the data: 2D textures and
// cube maps with their mip levels, DXT1 to DXT5 and the common uncompressed formats.
#pragma once

#include "platform/d3d9/d3d9_constants.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3dx {

struct DdsImage {
    UINT width = 0;
    UINT height = 0;
    UINT levels = 0;
    UINT faces = 0;  // 1, or 6 for a cube map
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Level l of face f starts at data + offsets[f * levels + l] (pointing into the file).
    std::vector<size_t> offsets;
    const uint8_t* data = nullptr;
};

bool DDS_isDds(const void* data, size_t size);
// False for anything malformed, truncated or of a layout this reader does not handle.
bool DDS_parse(const void* data, size_t size, DdsImage* image);

}  // namespace d3dx
