// Writers of the level blobs that the game reads whole and uses in place:
// furniture instance files ("%s.ins" with the cell name) and grouped blobs.
//
// Instance file: u32 word 0, u32 record count, 44-byte records (position,
// scale, rotation in degrees, offsets of the instance name and the model name
// from the file start), then the names.
// Text form, one item a line ("#" starts a comment):
//   instance <name> <model> [pos=<x>,<y>,<z>] [scale=<x>,<y>,<z>] [rot=<x>,<y>,<z>]
//
// Grouped blob: s32 group count, then per group the u32 offset of its name, the
// s32 item count and the items (u32 tag, u32 data offset); then the names and
// the items' data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct InsRecord {
    std::string name;
    std::string model;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
};

std::vector<uint8_t> writeIns(const std::vector<InsRecord>& records);

// Reads the text form; false with "line N: what is wrong" in error.
bool parseInsDescription(const std::string& text, std::vector<InsRecord>* records, std::string* error);

// Seed files of the instance file's fuzz target: {file name, bytes}.
std::vector<std::pair<std::string, std::vector<uint8_t>>> insFuzzSeeds();

struct BlobItem {
    uint32_t tag = 0;
    std::vector<uint8_t> data;
};

struct BlobGroup {
    std::string name;
    std::vector<BlobItem> items;
};

std::vector<uint8_t> writeGroupedBlob(const std::vector<BlobGroup>& groups);

}  // namespace tools
