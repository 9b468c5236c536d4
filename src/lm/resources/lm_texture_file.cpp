/*
 * Turns the raw bytes of an image file into a plan of offsets and sizes, without copying a pixel.
 * Each planner checks its own file header, has the shared image-header reader work out format,
 * sizes and level count, and then lets one routine lay the levels end to end from where the pixels
 * start. Every refusal returns false and, if asked, hands back a text saying why. The plan is
 * cleared first and filled as checks pass, so its contents mean something only after a true
 * result.
 */
#include "lm/resources/lm_texture_file.h"

#include "lm/resources/lm_texture.h"
#include "platform/little_endian.h"

#include <cstring>

namespace {

constexpr size_t kTexImageHeaderSize = 0x14;
// Four bytes longer than the plain header, for the format word at 0x14.
constexpr size_t kTexFourCCHeaderSize = 0x18;
constexpr size_t kTexWimFaceTable = 0x10;
constexpr size_t kTexWffHeaderSize = 0x20;
constexpr size_t kTexWffRecordSize = 12;

struct TexFormatEntry {
    uint32_t code;  // format code, or the FourCC word
    D3DFORMAT format;
    // The table an entry stands in decides how this is read: R5G6B5 has 2 bytes per pixel, while
    // DXT1 has 2 pixels per byte.
    uint32_t factor;
};

constexpr TexFormatEntry kTexFormatCodes[] = {
    {2, D3DFMT_P8, 1},
    {3, D3DFMT_R5G6B5, 2},
    {10, D3DFMT_A8R8G8B8, 4},
    {7, D3DFMT_A8R8G8B8, 4},
};

// The word at 0x14 holds the four characters most significant first: the file reads "1TXD".
constexpr TexFormatEntry kTexFourCCs[] = {
    {0x44585431u, D3DFMT_DXT1, 2},
    {0x44585433u, D3DFMT_DXT3, 1},
    {0x44585435u, D3DFMT_DXT5, 1},
};

// Levels a full chain of a width x height texture has.
uint32_t texFullChain(uint32_t width, uint32_t height) {
    // The longer side decides the count: 256 x 64 halves 8 times before reaching 1, which gives 9
    // levels.
    uint32_t side = width > height ? width : height;
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Returns false so that a check can refuse in one return statement. The text is kept by pointer,
// so it must outlive the call, as the string literals passed here do.
bool refuseTextureFile(const char** reason, const char* text) {
    if (reason) *reason = text;
    return false;
}

// Fills the plan's level offsets for one face whose level 0 starts at dataOffset: the skip
// largest levels are stepped over, then `levels` levels are taken. False when they overrun.
bool planTextureFace(const LM_TextureImageHeader& sizes, size_t dataOffset, size_t fileSize, uint32_t face,
                     LM_TextureCopyPlan* plan) {
    size_t at = dataOffset;
    for (uint32_t level = 0; level < plan->skip + plan->levels; ++level) {
        const size_t bytes = LMTEXFILE_levelBytes(sizes, sizes.width, sizes.height, level);
        // The first test keeps the subtraction from wrapping below zero. It also catches a start
        // offset that already lies past the end of the file.
        if (at > fileSize || bytes > fileSize - at) return false;
        if (level >= plan->skip) {
            plan->source[face][level - plan->skip] = at;
            // Sizes are kept once for all faces: each face is measured with face 0's header, so a
            // cube's later faces write the same numbers again.
            plan->bytes[level - plan->skip] = bytes;
        }
        // Skipped levels move the offset too, because the file stores the largest level first.
        // With a skip of 1 on a 64 x 64 DXT1 image, the first level taken starts 2048 bytes into
        // the pixels.
        at += bytes;
    }
    return true;
}

}  // namespace

// Halves both sides once per level, then divides or multiplies by the factor. Level 1 of a 128 x
// 64 image has 64 x 32 = 2048 pixels: 1024 bytes as DXT1, 8192 as A8R8G8B8.
size_t LMTEXFILE_levelBytes(const LM_TextureImageHeader& header, uint32_t width, uint32_t height, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++.
    if (level >= 32) return 0;
    const size_t pixels = size_t{width >> level} * size_t{height >> level};
    return header.perByte ? pixels / header.factor : pixels * header.factor;
}

bool LMTEXFILE_readImageHeader(const uint8_t* data, size_t size, size_t offset, LM_TextureImageHeader* header,
                               const char** reason) {
    // The offset comes from the file and may lie anywhere, so it is compared with the size before
    // it is subtracted.
    if (offset > size || size - offset < kTexImageHeaderSize)
        return refuseTextureFile(reason, "the image header is cut short");
    const uint8_t* image = data + offset;
    // The top bit of the first byte selects the FourCC form; otherwise the low seven bits are the
    // format code.
    const bool fourCC = (image[0] & 0x80) != 0;
    const TexFormatEntry* found = nullptr;
    if (fourCC) {
        // The check above covered only the shorter header, and the word read next lies just behind
        // it.
        if (size - offset < kTexFourCCHeaderSize) return refuseTextureFile(reason, "the image header is cut short");
        const uint32_t word = LE_getU32(image + 0x14);
        for (const TexFormatEntry& entry : kTexFourCCs) {
            if (entry.code == word) {
                found = &entry;
                break;
            }
        }
    } else {
        const uint32_t code = image[0] & 0x7Fu;
        for (const TexFormatEntry& entry : kTexFormatCodes) {
            if (entry.code == code) {
                found = &entry;
                break;
            }
        }
    }
    if (!found) return refuseTextureFile(reason, "the image format is not known");
    header->format = found->format;
    header->factor = found->factor;
    header->perByte = fourCC;
    header->roundUp = (image[1] & 1) != 0;
    header->imageWidth = LE_getU16(image + 0x02);
    header->imageHeight = LE_getU16(image + 0x08);
    if (header->imageWidth == 0 || header->imageHeight == 0)
        return refuseTextureFile(reason, "the image has no pixels");
    // The rounded sizes, not the declared ones, are what the level sizes and offsets are later
    // computed from.
    header->width = header->roundUp ? LMTEXTURE_nextPow2(header->imageWidth) : header->imageWidth;
    header->height = header->roundUp ? LMTEXTURE_nextPow2(header->imageHeight) : header->imageHeight;
    // The byte counts the levels below the largest, so 0 means one level.
    header->levelCount = uint32_t{image[0x12]} + 1;
    // The second limit matters for a side rounded up to 65536, whose full chain would be 17
    // levels. Together they keep level numbers inside the plan's arrays.
    if (header->levelCount > texFullChain(header->width, header->height) ||
        header->levelCount > LM_TEXFILE_MAX_LEVELS) {
        return refuseTextureFile(reason, "the image declares more levels than its size has");
    }
    header->dataOffset = offset + (fourCC ? kTexFourCCHeaderSize : kTexImageHeaderSize);
    return true;
}

bool LMTEXFILE_planWim(const uint8_t* data, size_t size, int32_t mipSkip, uint32_t detailLevel,
                       LM_TextureCopyPlan* plan, const char** reason) {
    std::memset(plan, 0, sizeof(*plan));
    if (size < kTexWimFaceTable) return refuseTextureFile(reason, "the file header is cut short");
    const uint32_t faces = LE_getU32(data + 0x08);
    if (faces != 1 && faces != 6) return refuseTextureFile(reason, "the face count is neither 1 nor 6");
    // The size was found to be at least 0x10 above, so the subtraction cannot wrap.
    if ((size - kTexWimFaceTable) / 8 < faces) return refuseTextureFile(reason, "the face table is cut short");
    size_t faceOffsets[LM_TEXFILE_MAX_FACES];
    // Table entries are 8 bytes apart and only the first word of each is used: face 2's offset is
    // read at 0x20.
    for (uint32_t face = 0; face < faces; ++face) faceOffsets[face] = LE_getU32(data + kTexWimFaceTable + 8 * face);

    // Face 0's header decides the format and the sizes for every face.
    LM_TextureImageHeader first{};
    if (!LMTEXFILE_readImageHeader(data, size, faceOffsets[0], &first, reason)) return false;
    if (faces == 6 && first.width != first.height) return refuseTextureFile(reason, "the cube faces are not square");

    const int32_t m = static_cast<int32_t>(first.levelCount);
    int32_t s = mipSkip;
    // A request for no skip, or a negative one, still drops the largest level when the image is
    // wider than 256, unless the detail level is 2.
    if (s < 1 && detailLevel != 2 && first.width > 256) s = 1;
    if (s > m) s = m;
    if (s < 0) s = 0;
    // Takes what is left after the skip, four levels at most. With 9 levels and a skip of 1,
    // levels 1 to 4 are taken; with 4 levels and the same skip, the remaining 3.
    int32_t n = m < s + 4 ? m - s : m;
    if (n > 4) n = 4;
    // A skip that uses up the whole chain falls back to the smallest level: 3 levels with a skip
    // of 5 give s = 3 and n = 0, which becomes s = 2 and n = 1.
    if (n <= 0) {
        s = m - 1;
        n = 1;
    }
    plan->faces = faces;
    plan->format = first.format;
    plan->skip = static_cast<uint32_t>(s);
    plan->levels = static_cast<uint32_t>(n);
    plan->width = first.width >> s;
    plan->height = first.height >> s;
    // A long thin image keeps at least one texel across, as its last levels do on the device.
    if (plan->width == 0) plan->width = 1;
    if (plan->height == 0) plan->height = 1;
    plan->imageWidth = static_cast<uint16_t>(first.imageWidth >> s);
    plan->imageHeight = static_cast<uint16_t>(first.imageHeight >> s);

    for (uint32_t face = 0; face < faces; ++face) {
        size_t dataOffset = first.dataOffset;
        if (face > 0) {
            // Only where the face's pixels start is its own: its header must still be whole.
            if (faceOffsets[face] > size || size - faceOffsets[face] < kTexImageHeaderSize) {
                return refuseTextureFile(reason, "a face's image header is cut short");
            }
            const bool fourCC = (data[faceOffsets[face]] & 0x80) != 0;
            // The longer header may end past the file although the check above passed; the level
            // walk then refuses the offset.
            dataOffset = faceOffsets[face] + (fourCC ? kTexFourCCHeaderSize : kTexImageHeaderSize);
        }
        if (!planTextureFace(first, dataOffset, size, face, plan))
            return refuseTextureFile(reason, "the levels overrun the file");
    }
    return true;
}

bool LMTEXFILE_planWff(const uint8_t* data, size_t size, LM_TextureCopyPlan* plan, const char** reason) {
    std::memset(plan, 0, sizeof(*plan));
    if (size < kTexWffHeaderSize) return refuseTextureFile(reason, "the file header is cut short");
    const size_t records = LE_getU16(data + 0x04);
    LM_TextureImageHeader image{};
    // The image header follows the records, so its place depends on their count: with 3 records it
    // is at 0x20 + 36 = 0x44. The reader checks that this lies inside the file.
    if (!LMTEXFILE_readImageHeader(data, size, kTexWffHeaderSize + kTexWffRecordSize * records, &image, reason)) {
        return false;
    }
    plan->faces = 1;
    plan->format = image.format;
    plan->skip = 0;
    plan->levels = image.levelCount;
    plan->width = image.width;
    plan->height = image.height;
    plan->imageWidth = image.imageWidth;
    plan->imageHeight = image.imageHeight;
    if (!planTextureFace(image, image.dataOffset, size, 0, plan))
        return refuseTextureFile(reason, "the levels overrun the file");
    return true;
}
