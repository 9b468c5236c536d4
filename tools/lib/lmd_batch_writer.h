// Engine database primitive batches: a 16-byte chunk header, the 240-byte batch header, the
// values that follow it, the vertex-stream block and the index block. The database writer puts
// these in its objects section; tests write them alone.
#pragma once

#include "lib/byte_writer.h"
#include "lib/lmd_material_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct LmdBatchStream {
    LmdStream stream;
    uint32_t bufferIndex = 0;  // the vertex buffer it reads
};

struct LmdBatch {
    std::string material;           // empty: no material
    float corners[8][3] = {};       // the batch's bounding box
    std::vector<uint32_t> values;   // kept with the batch
    uint32_t type = 2;              // 1 and 2 carry data; other types are skipped
    uint32_t d3dPrimitiveType = 4;  // 4 triangle list, 5 triangle strip
    uint32_t primitiveCount = 0;
    uint32_t vertexCount = 0;
    uint32_t boneInfluences = 0;                   // 0 to 4
    std::vector<uint32_t> strides;                 // one per vertex buffer
    std::vector<std::vector<uint8_t>> vertexData;  // stride x vertex count bytes each
    std::vector<LmdBatchStream> streams;
    std::vector<uint16_t> indices;  // list: 3 per triangle; strip: count + 2
};

// The vertex-stream block alone (its size goes in the batch header).
std::vector<uint8_t> writeLmdVertexBlock(const LmdBatch& batch);
// Chunk header, batch header, values and, for types 1 and 2, the vertex-stream and index blocks
// (indices padded with zero bytes to a multiple of 4).
void writeLmdBatch(ByteWriter& out, const LmdBatch& batch);

// An object chunk: chunk header, the 292-byte object header (name, local matrix, bounding
// sphere, value count), the batch counts per detail level, then the first level's batches.
struct LmdObject {
    std::string name;  // at most 63 characters are kept
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float sphere[4] = {};
    std::vector<LmdBatch> batches;
    std::vector<uint32_t> furtherLevels;  // batch counts of further detail levels (none written)
};
void writeLmdObject(ByteWriter& out, const LmdObject& object);

}  // namespace tools
