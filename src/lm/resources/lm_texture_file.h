// The "wim" and "wff" image files read into a plan of block copies: the texture to create and,
// for every face and level, where its bytes start in the file and how many there are. Every
// field is checked against the file's length here, so the loaders copy only what the plan
// names.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t LM_TEXFILE_MAX_FACES = 6;
constexpr uint32_t LM_TEXFILE_MAX_LEVELS = 16;

// One image header (a "wim" face, or the image of a "wff" file).
struct LM_TextureImageHeader {
    D3DFORMAT format;
    uint32_t factor;      // bytes per pixel, or pixels per byte for the FourCC forms
    bool perByte;         // a FourCC form
    bool roundUp;         // sizes rounded up to powers of two
    uint16_t imageWidth;  // as declared
    uint16_t imageHeight;
    uint32_t width;  // possibly rounded
    uint32_t height;
    uint32_t levelCount;  // as declared
    size_t dataOffset;    // of level 0 from the start of the file
};

struct LM_TextureCopyPlan {
    uint32_t faces;  // 1 (2D) or 6 (cube map)
    D3DFORMAT format;
    uint32_t width;  // of the texture to create, after the level skip
    uint32_t height;
    uint16_t imageWidth;  // declared sizes after the level skip
    uint16_t imageHeight;
    uint32_t levels;                                             // levels to create
    uint32_t skip;                                               // largest source levels dropped
    size_t source[LM_TEXFILE_MAX_FACES][LM_TEXFILE_MAX_LEVELS];  // offset of each level's bytes
    size_t bytes[LM_TEXFILE_MAX_LEVELS];                         // bytes of each level
};

// Bytes of level `level` of an image of width x height (before any skip) in its format.
size_t LMTEXFILE_levelBytes(const LM_TextureImageHeader& header, uint32_t width, uint32_t height, uint32_t level);
// Reads the image header at offset. False with a reason when it is not a valid image header or
// its levels do not fit in the file.
bool LMTEXFILE_readImageHeader(const uint8_t* data, size_t size, size_t offset, LM_TextureImageHeader* header,
                               const char** reason);
// The plan for a "wim" file: the level skip from mipSkip and the detail level (0 to 2), at most
// four levels. False with a reason for data that is not a valid "wim" file.
bool LMTEXFILE_planWim(const uint8_t* data, size_t size, int32_t mipSkip, uint32_t detailLevel,
                       LM_TextureCopyPlan* plan, const char** reason);
// The plan for a "wff" file: its one image, every level it declares.
bool LMTEXFILE_planWff(const uint8_t* data, size_t size, LM_TextureCopyPlan* plan, const char** reason);
