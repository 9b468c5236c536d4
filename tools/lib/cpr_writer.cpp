/*
 * Lays typed shape records out as a binary image and reads the same records from a line-based
 * text. parseCprDescription sends the text through forEachDescriptionLine, which hands the words
 * of each line to parseCprLine, and that fills the image behind the untyped context pointer. Line
 * handlers return an empty string for success or a message, to which the loop adds the line
 * number. The loop and runDescriptionCommand know nothing of the record layout, so they work for
 * any format that supplies its own callbacks.
 */
#include "cpr_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "byte_writer.h"
#include "description_text.h"
#include "input_file.h"

namespace tools {

namespace {

CprRecord cprRecord(uint32_t type, const std::string& name, float radius) {
    CprRecord record;
    record.type = type;
    record.name = name;
    record.radius = radius;
    return record;
}

}  // namespace

CprRecord cprBox(const std::string& name, float x, float y, float z) {
    CprRecord record = cprRecord(0, name, 0.0f);
    record.size[0] = x;
    record.size[1] = y;
    record.size[2] = z;
    return record;
}

CprRecord cprSphere(const std::string& name, float radius) {
    return cprRecord(1, name, radius);
}

// The length goes into size[2], which writeCpr puts out directly after size[0].
CprRecord cprCapsule(const std::string& name, float radius, float length) {
    CprRecord record = cprRecord(2, name, radius);
    record.size[2] = length;
    return record;
}

CprRecord cprMarker(const std::string& name, float x, float y, float z) {
    CprRecord record = cprRecord(3, name, 0.0f);
    record.position[0] = x;
    record.position[1] = y;
    record.position[2] = z;
    return record;
}

// The image is a version and a count, then fixed-size records, then the names, zero-terminated and
// in record order. Each record holds the offset of its name from the start of the image.
std::vector<uint8_t> writeCpr(const CprDescription& image) {
    // Fifteen 4-byte fields make 60 bytes; version 2 adds the material for 64. The stride must
    // match what the loop writes, or every name offset is wrong.
    const uint32_t stride = image.version == 2 ? 64 : 60;
    ByteWriter out;
    out.u32(image.version);
    out.i32(static_cast<int32_t>(image.records.size()));
    // The names start after the 8-byte header and all records: two version 2 records named "body"
    // and "knob" put them at 8 + 128 = 136 and, after four letters and a zero, 141.
    uint32_t nameAt = 8 + stride * static_cast<uint32_t>(image.records.size());
    for (const CprRecord& record : image.records) {
        out.u32(record.type);
        out.u32(nameAt);
        nameAt += static_cast<uint32_t>(record.name.size()) + 1;
        for (float v : record.position) out.f32(v);
        for (float v : record.scale) out.f32(v);
        for (float v : record.angles) out.f32(v);
        // The last two sizes trade places in the image: a box of 1, 2, 0.5 is written as 1, 0.5,
        // 2.
        out.f32(record.size[0]);
        out.f32(record.size[2]);
        out.f32(record.size[1]);
        out.f32(record.radius);
        if (image.version == 2) out.i32(record.material);
    }
    for (const CprRecord& record : image.records) {
        out.text(record.name);
        out.u8(0);
    }
    return out.take();
}

bool parseFloatTriple(const std::string& text, float out[3]) {
    return parseFloatList(text, out, 3);
}

namespace {

// Applies one "key=value" word to the record. False means an unknown key, a missing '=' or a value
// that does not parse.
bool parseCprOption(const std::string& option, CprRecord* record) {
    const size_t equals = option.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = option.substr(0, equals);
    const std::string value = option.substr(equals + 1);
    if (key == "pos") return parseFloatTriple(value, record->position);
    if (key == "scale") return parseFloatTriple(value, record->scale);
    if (key == "rot") return parseFloatTriple(value, record->angles);
    if (key == "size") return parseFloatTriple(value, record->size);
    char* end = nullptr;
    // An empty value must be stopped here: the number parsers would leave the end pointer on the
    // terminating zero, and the check at the bottom would take it for a valid 0.
    if (value.empty()) return false;
    if (key == "radius") {
        record->radius = std::strtof(value.c_str(), &end);
    } else if (key == "length") {
        record->size[2] = std::strtof(value.c_str(), &end);
    } else if (key == "material") {
        record->material = static_cast<int32_t>(std::strtol(value.c_str(), &end, 10));
    } else if (key == "type") {
        // Base 0 also takes hexadecimal, so "0x10" is 16. This option replaces the type that the
        // line's first word chose.
        record->type = static_cast<uint32_t>(std::strtoul(value.c_str(), &end, 0));
    } else {
        return false;
    }
    // The whole value must have been read, so "0.5m" is refused.
    return *end == '\0';
}

std::string parseCprLine(const std::vector<std::string>& w, void* context) {
    auto* image = static_cast<CprDescription*>(context);
    // The version applies to the whole image when it is written, so its line may stand before or
    // after the items.
    if (w[0] == "version") {
        if (w.size() != 2 || (w[1] != "1" && w[1] != "2")) return "expected version <1|2>";
        image->version = w[1] == "1" ? 1 : 2;
        return {};
    }
    static const char* const kinds[] = {"box", "sphere", "capsule", "marker"};
    CprRecord record;
    // 4 is one past the known kinds and marks a first word that matched none of them.
    record.type = 4;
    for (uint32_t kind = 0; kind < 4; ++kind) {
        if (w[0] == kinds[kind]) record.type = kind;
    }
    if (record.type == 4) return "unknown item '" + w[0] + "'";
    // A '=' in the second word means the name was left out, as in "sphere radius=1"; without this
    // test the option would become the name.
    if (w.size() < 2 || w[1].find('=') != std::string::npos) return "expected " + w[0] + " <name> [options]";
    record.name = w[1];
    for (size_t i = 2; i < w.size(); ++i) {
        if (!parseCprOption(w[i], &record)) return "bad option '" + w[i] + "'";
    }
    // Reached only when every option parsed, so a bad line adds no record, though those of earlier
    // lines stay in the image.
    image->records.push_back(record);
    return {};
}

}  // namespace

bool parseCprDescription(const std::string& text, CprDescription* image, std::string* error) {
    *image = {};
    return forEachDescriptionLine(text, parseCprLine, image, error);
}

bool forEachDescriptionLine(const std::string& text, DescriptionLine line, void* context, std::string* error) {
    std::istringstream lines(text);
    std::string row;
    int number = 0;
    while (std::getline(lines, row)) {
        ++number;
        // '#' also ends stage names ("crate#"): only a '#' that starts a word opens a comment.
        for (size_t at = row.find('#'); at != std::string::npos; at = row.find('#', at + 1)) {
            // In "box crate# # lid" the first '#' follows a letter and stays in the name; the
            // second follows a space and cuts the rest.
            if (at == 0 || row[at - 1] == ' ' || row[at - 1] == '\t') {
                row.erase(at);
                break;
            }
        }
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // Handlers read w[0] unchecked and rely on this skip. Skipped lines still count towards
        // the number in messages.
        if (w.empty()) continue;
        const std::string what = line(w, context);
        if (!what.empty()) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        }
    }
    return true;
}

// Returns the process exit code: 0 for success, 1 for a failed read, parse or write, and 2 for
// wrong arguments.
int runDescriptionCommand(const char* command, const std::vector<std::string>& args, DescriptionToBytes describe,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& seeds) {
    if (args.size() == 2 && args[0] == "--fuzz-seeds") {
        std::error_code failure;
        std::filesystem::create_directories(args[1], failure);
        for (const auto& [name, bytes] : seeds) {
            if (!writeFile((std::filesystem::path(args[1]) / name).string(), bytes)) return 1;
        }
        return 0;
    }
    // A first argument starting with "--" is never taken as a file name, so a mistyped option gets
    // the usage message.
    if (args.size() != 2 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "%s: expected <description.txt> <out> or --fuzz-seeds <folder>\n", command);
        return 2;
    }
    std::string text;
    std::string error;
    std::vector<uint8_t> bytes;
    // The description is parsed only if the file was read; whichever step fails has set the
    // message printed below.
    if (!readInputText(args[0], &text, &error) || !describe(text, &bytes, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", command, args[0].c_str(), error.c_str());
        return 1;
    }
    return writeFile(args[1], bytes) ? 0 : 1;
}

CprDescription sampleCpr() {
    CprDescription image;
    CprRecord body = cprBox("body", 1.0f, 2.0f, 0.5f);
    body.position[2] = 0.25f;
    body.material = 0;
    CprRecord knob = cprSphere("knob", 0.1f);
    knob.position[0] = 0.5f;
    CprRecord handle = cprCapsule("handle", 0.05f, 0.6f);
    handle.angles[0] = 90.0f;
    image.records = {body,
                     knob,
                     handle,
                     cprMarker("crate:cog", 0.0f, 0.0f, 0.2f),
                     cprMarker("crate:link", 0.0f, 1.0f, 0.0f),
                     cprMarker("crate:fire", 0.0f, 1.5f, 0.3f),
                     cprMarker("crate:eject", 0.2f, 0.0f, 0.3f)};
    return image;
}

// Covers an image with no records, which is just the 8-byte header, and the same seven records in
// both layouts, whose names start at 456 in version 2 and 428 in version 1.
std::vector<std::pair<std::string, std::vector<uint8_t>>> cprFuzzSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("empty.cpr", writeCpr(CprDescription{}));
    seeds.emplace_back("sample.cpr", writeCpr(sampleCpr()));
    CprDescription old = sampleCpr();
    old.version = 1;
    seeds.emplace_back("sample_v1.cpr", writeCpr(old));
    return seeds;
}

}  // namespace tools
