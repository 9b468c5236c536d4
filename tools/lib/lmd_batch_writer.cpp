/*
 * Serialises batches and objects into a ByteWriter, front to back. writeLmdObject writes the
 * object header and batch counts, then passes its batches to writeLmdBatch. That builds the vertex
 * block in a separate buffer first, because the block's size goes in a header written before it.
 */
#include "lib/lmd_batch_writer.h"

namespace tools {

std::vector<uint8_t> writeLmdVertexBlock(const LmdBatch& batch) {
    ByteWriter out;
    out.u32(batch.vertexCount);
    out.u32(batch.boneInfluences);
    out.u32(static_cast<uint32_t>(batch.streams.size()));
    out.u32(static_cast<uint32_t>(batch.strides.size()));
    // Each buffer is its stride followed at once by its bytes; the stream descriptions come after
    // the buffers and pick one by index.
    for (size_t i = 0; i < batch.strides.size(); ++i) {
        out.u32(batch.strides[i]);
        if (i < batch.vertexData.size()) out.raw(batch.vertexData[i].data(), batch.vertexData[i].size());
    }
    for (const LmdBatchStream& stream : batch.streams) {
        writeLmdElements(out, stream.stream);
        out.u32(stream.bufferIndex);
        out.u32(0);
    }
    return out.take();
}

void writeLmdBatch(ByteWriter& out, const LmdBatch& batch) {
    out.zeros(16);
    const bool carriesData = batch.type == 1 || batch.type == 2;
    const std::vector<uint8_t> vertices = carriesData ? writeLmdVertexBlock(batch) : std::vector<uint8_t>{};
    out.fixedText(batch.material, 108);
    for (const auto& corner : batch.corners)
        for (float v : corner) out.f32(v);
    out.u32(static_cast<uint32_t>(batch.values.size()));
    out.u32(static_cast<uint32_t>(vertices.size()));
    out.u32(batch.type);
    out.u32(batch.d3dPrimitiveType);
    out.u32(batch.primitiveCount);
    out.zeros(16);
    for (uint32_t v : batch.values) out.u32(v);
    if (!carriesData) return;
    out.raw(vertices.data(), vertices.size());
    // Padding is measured from the first index, not from the file's start: three indices take 6
    // bytes and get 2 zeros.
    const size_t indexStart = out.size();
    for (uint16_t index : batch.indices) out.u16(index);
    while ((out.size() - indexStart) % 4 != 0) out.u8(0);
}

void writeLmdObject(ByteWriter& out, const LmdObject& object) {
    out.zeros(16);
    const size_t start = out.size();
    out.fixedText(object.name.substr(0, 63), 64);
    for (float v : object.matrix) out.f32(v);
    for (float v : object.sphere) out.f32(v);
    // Zeros up to byte 264 of the header, where the detail level count sits; it counts the written
    // level too, so no further levels gives 1.
    out.zeros(start + 0x108 - out.size());
    out.u32(static_cast<uint32_t>(1 + object.furtherLevels.size()));
    out.zeros(start + 292 - out.size());
    out.u32(static_cast<uint32_t>(object.batches.size()));
    for (uint32_t count : object.furtherLevels) out.u32(count);
    for (const LmdBatch& batch : object.batches) writeLmdBatch(out, batch);
}

}  // namespace tools
