// Engine database material chunks: a 16-byte chunk header, the 96-byte material body, the data
// block, the stream description, and per pass its 72-byte body, modifier name, pass data,
// parameter list, byte lists, pass streams and 64-byte stage records. The database writer puts
// these in its materials section; tests write them alone.
#pragma once

#include "lib/byte_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// One vertex element: element kind, size code, semantic class, and a byte kept with them.
struct LmdStreamElement {
    uint32_t kind = 0;
    uint32_t sizeCode = 0;
    uint32_t semantic = 0;
    uint8_t low = 0;
};

struct LmdStream {
    std::vector<LmdStreamElement> elements;
};

// Texture reference codes: a database texture index, a special slot, or the default texture.
constexpr uint32_t kLmdDefaultTexture = 0xC0000000u;
constexpr uint32_t lmdSpecialTexture(uint32_t slot) {
    return 0x40000000u | (slot & 0x3FFFFFFFu);
}

struct LmdStage {
    uint32_t textureCode = kLmdDefaultTexture;
    // Coordinate index, generation, address U, address V, a spare word, minification,
    // magnification, stage blend.
    int32_t words[8] = {0, 0, 0, 0, 0, 2, 1, 0};
    uint32_t dataOffset = 0xFFFFFFFFu;  // into the material's data block; all ones: none
};

struct LmdPass {
    int32_t cullMode = 0;
    int32_t blendMode = 0;
    bool depthTest = true;
    bool depthWrite = true;
    bool alphaTest = false;
    bool unlit = false;
    bool fogged = false;
    float alphaRef = 0.5f;
    std::string modifier;  // empty: none
    std::vector<uint8_t> data;
    std::vector<uint32_t> parameterIds;
    std::vector<std::vector<uint8_t>> byteLists;  // one per parameter
    std::vector<LmdStream> streams;
    std::vector<LmdStage> stages;
    // Written in place of the real stage count when set (for data that lies).
    int64_t stageCountField = -1;
};

struct LmdMaterial {
    std::string name;  // at most 63 characters are kept
    uint32_t version = 0;
    int32_t sortBias = 0;
    std::vector<uint8_t> data;  // texture programs live here
    std::vector<LmdStream> streams;
    uint32_t databaseWord = 0;
    bool flagBit = false;  // body byte 0x57 bit 7
    std::vector<LmdPass> passes;
    int64_t passCountField = -1;  // written in place of the real pass count when set
};

// Appends 32-bit words to a data block (little-endian) and returns the byte offset they start
// at, for a stage's data offset.
uint32_t appendLmdWords(std::vector<uint8_t>* data, const std::vector<uint32_t>& words);

// A stream's element count and its 16-byte elements (three words and the kept byte as a word).
void writeLmdElements(ByteWriter& out, const LmdStream& stream);

void writeLmdMaterial(ByteWriter& out, const LmdMaterial& material);
std::vector<uint8_t> lmdMaterialBytes(const LmdMaterial& material);

// A small material of every part: two passes (one with a modifier name and parameter tables),
// stages with a table texture, a special slot and the default texture, and a scrolling program.
LmdMaterial sampleLmdMaterial(const std::string& name);

}  // namespace tools
