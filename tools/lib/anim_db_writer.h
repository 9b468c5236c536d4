// Writer of animation databases: the entry table (.ENT, 40-byte entries) and the concatenated
// animation images (.DAT) of the global table or of one animation class.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct AnimDbEntry {
    std::string name;
    std::vector<uint8_t> animation;  // empty: a name-only placeholder
    uint32_t flags = 0;
    float speed = 1.0f;
    uint32_t morphMap = 0xFFFFFFFFu;
    float vector[3] = {0.0f, 0.0f, 0.0f};
    uint32_t word = 0;
};

struct AnimDbFiles {
    std::vector<uint8_t> ent;
    std::vector<uint8_t> dat;
};

// Each animation starts on a 16-byte boundary of the DAT, so its chunks keep their alignment.
AnimDbFiles writeAnimDb(const std::vector<AnimDbEntry>& entries);

// A table that starts with the ids the game keeps for itself (placeholders "reserved<n>", 0 to
// 10), then the looping walk cycle (id 11) under the name given.
std::vector<AnimDbEntry> walkAnimDbEntries(const std::string& walkName = "walk");

// Reads the text form; animation files are looked up under `folder`. False with "line N: ..."
// in error.
bool parseAnimDbList(const std::string& text, const std::string& folder, std::vector<AnimDbEntry>* entries,
                     std::string* error);

}  // namespace tools
