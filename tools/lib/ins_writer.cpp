/*
 * Lays out two kinds of binary blob whose offsets count from the file start, and parses the text
 * form of instance records. Both writers work in two passes: the first writes the tables with
 * offsets computed ahead, the second appends the names and data. The passes must visit the items
 * in the same order, or the offsets point at the wrong bytes.
 */
#include "ins_writer.h"

#include "byte_writer.h"
#include "cpr_writer.h"

namespace tools {

std::vector<uint8_t> writeIns(const std::vector<InsRecord>& records) {
    ByteWriter out;
    out.u32(0);
    out.u32(static_cast<uint32_t>(records.size()));
    // A record is nine floats and two offsets, 44 bytes. With the single record "crate01", "crate"
    // the names start at 8 + 44 = 52, and the model name at 60, after 7 letters and a terminator.
    auto textAt = static_cast<uint32_t>(8 + 44 * records.size());
    for (const InsRecord& record : records) {
        for (float v : record.position) out.f32(v);
        for (float v : record.scale) out.f32(v);
        for (float v : record.angles) out.f32(v);
        out.u32(textAt);
        textAt += static_cast<uint32_t>(record.name.size()) + 1;
        out.u32(textAt);
        textAt += static_cast<uint32_t>(record.model.size()) + 1;
    }
    for (const InsRecord& record : records) {
        out.text(record.name);
        out.u8(0);
        out.text(record.model);
        out.u8(0);
    }
    return out.take();
}

namespace {

// Returns an empty string for a good line, else what is wrong with it. The context is the record
// vector that parseInsDescription passes in.
std::string parseInsLine(const std::vector<std::string>& w, void* context) {
    if (w[0] != "instance" || w.size() < 3) return "expected instance <name> <model> [options]";
    InsRecord record;
    record.name = w[1];
    record.model = w[2];
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string& option = w[i];
        const size_t equals = option.find('=');
        // An option without "=" gets an empty key, which matches no target and is refused below.
        const std::string key = option.substr(0, equals == std::string::npos ? 0 : equals);
        const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
        float* target = key == "pos"     ? record.position
                        : key == "scale" ? record.scale
                        : key == "rot"   ? record.angles
                                         : nullptr;
        if (target == nullptr || !parseFloatTriple(value, target)) return "bad option '" + option + "'";
    }
    // The record is added only once all its options have parsed, so a faulty line leaves none
    // behind; records of earlier lines stay.
    static_cast<std::vector<InsRecord>*>(context)->push_back(record);
    return {};
}

}  // namespace

bool parseInsDescription(const std::string& text, std::vector<InsRecord>* records, std::string* error) {
    records->clear();
    return forEachDescriptionLine(text, parseInsLine, records, error);
}

std::vector<uint8_t> writeGroupedBlob(const std::vector<BlobGroup>& groups) {
    // The group count takes 4 bytes, each group 8 and each item 8: one group of two items has its
    // name at 28.
    uint32_t headerSize = 4;
    for (const BlobGroup& group : groups) headerSize += 8 + 8 * static_cast<uint32_t>(group.items.size());
    uint32_t at = headerSize;
    ByteWriter out;
    out.i32(static_cast<int32_t>(groups.size()));
    for (const BlobGroup& group : groups) {
        out.u32(at);
        // A group's name is followed directly by its items' data, without alignment, before the
        // next group's name.
        at += static_cast<uint32_t>(group.name.size()) + 1;
        out.i32(static_cast<int32_t>(group.items.size()));
        for (const BlobItem& item : group.items) {
            out.u32(item.tag);
            out.u32(at);
            at += static_cast<uint32_t>(item.data.size());
        }
    }
    for (const BlobGroup& group : groups) {
        out.text(group.name);
        out.u8(0);
        for (const BlobItem& item : group.items) out.raw(item.data.data(), item.data.size());
    }
    return out.take();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> insFuzzSeeds() {
    InsRecord crate{"crate01", "crate", {1.0f, 2.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 90.0f}};
    // This record has a name with punctuation and angles above 360 and below 0.
    InsRecord staged{"barrel#:3", "barrel2", {0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, {370.0f, -10.0f, 0.0f}};
    return {{"empty.ins", writeIns({})}, {"two.ins", writeIns({crate, staged})}};
}

}  // namespace tools
