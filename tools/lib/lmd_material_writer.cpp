/*
 * Serialises materials into a ByteWriter: chunk header, body, data block, streams, then the
 * passes. Both writeLmdMaterial and writePass build their variable parts as separate byte blocks
 * first, since the bodies that precede those blocks state their sizes. A part with nothing in it
 * becomes an empty block with size 0, without even a count.
 */
#include "lib/lmd_material_writer.h"

#include <bit>

namespace tools {

void writeLmdElements(ByteWriter& out, const LmdStream& stream) {
    out.u32(static_cast<uint32_t>(stream.elements.size()));
    for (const LmdStreamElement& e : stream.elements) {
        out.u32(e.kind);
        out.u32(e.sizeCode);
        out.u32(e.semantic);
        out.u32(e.low);
    }
}

namespace {

// The material's form of the stream list: a zero word follows the count and two more follow each
// stream. passStreams has none of these, so the two can't stand in for each other.
std::vector<uint8_t> materialStreams(const std::vector<LmdStream>& streams) {
    ByteWriter out;
    if (streams.empty()) return {};
    out.u32(static_cast<uint32_t>(streams.size()));
    out.u32(0);
    for (const LmdStream& s : streams) {
        writeLmdElements(out, s);
        out.u32(0);
        out.u32(0);
    }
    return out.take();
}

std::vector<uint8_t> passStreams(const std::vector<LmdStream>& streams) {
    ByteWriter out;
    if (streams.empty()) return {};
    out.u32(static_cast<uint32_t>(streams.size()));
    for (const LmdStream& s : streams) writeLmdElements(out, s);
    return out.take();
}

std::vector<uint8_t> parameterList(const LmdPass& pass) {
    ByteWriter out;
    if (pass.parameterIds.empty()) return {};
    out.u32(static_cast<uint32_t>(pass.parameterIds.size()));
    for (uint32_t id : pass.parameterIds) out.u32(id);
    return out.take();
}

// Bytes are widened to 32-bit words here, while the count stays a count of entries. The lists {0,
// 1, 2} and {5} give 4 + 12 and 4 + 4, 24 bytes in all.
std::vector<uint8_t> byteLists(const LmdPass& pass) {
    ByteWriter out;
    for (const std::vector<uint8_t>& list : pass.byteLists) {
        out.u32(static_cast<uint32_t>(list.size()));
        for (uint8_t b : list) out.u32(b);
    }
    return out.take();
}

void writePass(ByteWriter& out, const LmdPass& pass) {
    const std::vector<uint8_t> parameters = parameterList(pass);
    const std::vector<uint8_t> lists = byteLists(pass);
    const std::vector<uint8_t> streams = passStreams(pass.streams);
    // The size counts the terminator, so "SKIN_D3D" gives 9; 0 means that neither text nor
    // terminator is written.
    const uint32_t nameSize = pass.modifier.empty() ? 0 : static_cast<uint32_t>(pass.modifier.size() + 1);
    // An override changes just this number: the stages written at the end are still the real ones.
    out.u32(pass.stageCountField >= 0 ? static_cast<uint32_t>(pass.stageCountField)
                                      : static_cast<uint32_t>(pass.stages.size()));
    out.i32(pass.cullMode);
    out.i32(pass.blendMode);
    out.u32(pass.depthTest ? 1 : 0);
    out.u32(pass.depthWrite ? 1 : 0);
    out.u32(pass.alphaTest ? 1 : 0);
    out.f32(pass.alphaRef);
    out.u32(pass.unlit ? 1 : 0);
    out.u32(pass.fogged ? 1 : 0);
    out.u32(nameSize);
    out.u32(static_cast<uint32_t>(pass.data.size()));
    out.u32(static_cast<uint32_t>(parameters.size()));
    out.u32(static_cast<uint32_t>(lists.size()));
    out.u32(static_cast<uint32_t>(streams.size()));
    out.zeros(16);
    if (nameSize) {
        out.text(pass.modifier);
        out.u8(0);
    }
    out.raw(pass.data.data(), pass.data.size());
    out.raw(parameters.data(), parameters.size());
    out.raw(lists.data(), lists.size());
    out.raw(streams.data(), streams.size());
    // Each record is 64 bytes: the texture code, eight words, a zero word, the data offset and 20
    // zeros.
    for (const LmdStage& stage : pass.stages) {
        out.u32(stage.textureCode);
        for (int32_t word : stage.words) out.i32(word);
        out.u32(0);
        out.u32(stage.dataOffset);
        out.zeros(20);
    }
}

}  // namespace

uint32_t appendLmdWords(std::vector<uint8_t>* data, const std::vector<uint32_t>& words) {
    // Taken before anything is appended, so it is the offset of the first new word; an empty block
    // gives 0.
    const auto offset = static_cast<uint32_t>(data->size());
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) data->push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return offset;
}

void writeLmdMaterial(ByteWriter& out, const LmdMaterial& material) {
    const std::vector<uint8_t> streams = materialStreams(material.streams);
    // Chunk header: only the version is read.
    out.u32(0);
    out.u32(0);
    out.u32(material.version);
    out.u32(0);
    // Body.
    out.fixedText(material.name.substr(0, 63), 64);
    out.i32(material.sortBias);
    out.u32(material.passCountField >= 0 ? static_cast<uint32_t>(material.passCountField)
                                         : static_cast<uint32_t>(material.passes.size()));
    out.u32(static_cast<uint32_t>(material.data.size()));
    out.u32(static_cast<uint32_t>(streams.size()));
    out.u32(material.databaseWord);
    // The body is 84 bytes long at this point, so three zeros put the flag in byte 87 (0x57), and
    // the 8 zeros after it complete the 96 bytes.
    out.zeros(3);
    out.u8(material.flagBit ? 0x80 : 0);
    out.zeros(8);
    out.raw(material.data.data(), material.data.size());
    out.raw(streams.data(), streams.size());
    for (const LmdPass& pass : material.passes) writePass(out, pass);
}

std::vector<uint8_t> lmdMaterialBytes(const LmdMaterial& material) {
    ByteWriter out;
    writeLmdMaterial(out, material);
    return out.take();
}

// Builds fixed contents that reach the optional branches of the writers: the first pass has no
// modifier, data or parameters, the second has all of them. The name is the one thing that varies.
LmdMaterial sampleLmdMaterial(const std::string& name) {
    LmdMaterial m;
    m.name = name;
    m.sortBias = -5;
    m.databaseWord = 0x1234;
    m.flagBit = true;
    // A scroll of half a unit per second along u: token 96, u speed, v speed, then the end.
    const uint32_t scroll =
        appendLmdWords(&m.data, {96, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.0f), 0});
    m.streams.push_back(LmdStream{{{1, 2, 0, 0}, {2, 1, 1, 0}}});

    LmdPass base;
    base.blendMode = 0;
    base.cullMode = 1;
    base.alphaTest = true;
    base.alphaRef = 0.5f;
    base.streams.push_back(LmdStream{{{0, 2, 0, 0}, {6, 1, 2, 0}}});  // position, texture coordinates
    LmdStage table;
    table.textureCode = 0;
    // Points this stage at the scroll words; the other stages keep all ones and so have no
    // program.
    table.dataOffset = scroll;
    base.stages.push_back(table);
    LmdStage fallback;
    fallback.textureCode = 0xFFFFFFFBu;
    fallback.words[7] = 3;
    base.stages.push_back(fallback);
    m.passes.push_back(base);

    LmdPass modified;
    modified.blendMode = 2;
    modified.modifier = "SKIN_D3D";
    modified.data = {1, 2, 3, 4, 5};
    modified.parameterIds = {7, 9};
    // Two lists for the two parameter ids above, in the same order; the unequal lengths show that
    // each list carries its own count.
    modified.byteLists = {{0, 1, 2}, {5}};
    // Position in one stream, a texture coordinate pair in the other: a declaration the
    // device takes when no modifier of that name is registered.
    modified.streams.push_back(LmdStream{{{0, 2, 0, 0}}});
    modified.streams.push_back(LmdStream{{{6, 1, 1, 0}}});
    LmdStage special;
    special.textureCode = lmdSpecialTexture(3);
    modified.stages.push_back(special);
    m.passes.push_back(modified);
    return m;
}

}  // namespace tools
