// Writer of collision primitive images (".cpr" files and the primitive block
// of a cell in COLLISION.BIN): the version word, the record count, the
// records (64 bytes in version 2, 60 without the material index in version
// 1) and the record names after them.
//
// The text form, one item a line ("#" starts a comment):
//   version <1|2>
//   box <name> size=<x>,<y>,<z> [options]
//   sphere <name> radius=<r> [options]
//   capsule <name> radius=<r> length=<end to end> [options]
//   marker <name> [options]
// options: pos=<x>,<y>,<z> scale=<x>,<y>,<z> rot=<x>,<y>,<z> (degrees)
//          material=<index> type=<raw type code>
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct CprRecord {
    uint32_t type = 0;  // 0 box, 1 sphere, 2 capsule, 3 marker
    std::string name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    // Full sizes along x, y and z; the file keeps z before y. A capsule's
    // overall length is its z size.
    float size[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    int32_t material = -1;
};

struct CprDescription {
    uint32_t version = 2;
    std::vector<CprRecord> records;
};

CprRecord cprBox(const std::string& name, float x, float y, float z);
CprRecord cprSphere(const std::string& name, float radius);
CprRecord cprCapsule(const std::string& name, float radius, float length);
CprRecord cprMarker(const std::string& name, float x, float y, float z);

std::vector<uint8_t> writeCpr(const CprDescription& image);

// Reads "a,b,c" into three floats; false unless exactly three numbers.
bool parseFloatTriple(const std::string& text, float out[3]);

// Walks a text description line by line: '#' at the start of a word opens a
// comment, the rest is split at blanks, and each line with words goes to
// `line` (which answers an error text, empty when the line is good). False
// with "line N: <error>" in error at the first bad line.
using DescriptionLine = std::string (*)(const std::vector<std::string>& words, void* context);
bool forEachDescriptionLine(const std::string& text, DescriptionLine line, void* context, std::string* error);

// The vantrel-tool commands over text descriptions: "<description> <out>"
// writes what `describe` makes of the text, "--fuzz-seeds <folder>" writes
// the seed files. The exit status: 0, 1 for refused input, 2 for bad usage.
using DescriptionToBytes = bool (*)(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);
int runDescriptionCommand(const char* command, const std::vector<std::string>& args, DescriptionToBytes describe,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& seeds);

// Reads the text form; false with "line N: what is wrong" in error.
bool parseCprDescription(const std::string& text, CprDescription* image, std::string* error);

// A model's image of every kind of record: a box, a sphere, a capsule, a
// ":cog" marker and the ":link", ":fire" and ":eject" markers.
CprDescription sampleCpr();

// Seed files of the collision primitive image's fuzz target: {file name, bytes}.
std::vector<std::pair<std::string, std::vector<uint8_t>>> cprFuzzSeeds();

}  // namespace tools
