// Writer of "level.bin" files from a description: the header of section
// offsets and sizes, section A (node count, offset count, nodes with their
// links, the offset array and any data after it), section B (NPC records),
// section C (furniture type records and their string-offset blocks) and the
// string area.
//
// The text form of a description, one item a line ("#" starts a comment):
//   node <links>                      a node of the graph with that many links
//   target <offset>                   an offset word, counted from the end of the offset array
//   tail <bytes>                      zero bytes after the offset array
//   npc [<word> ...]                  a 164-byte NPC record starting with the given u32 words
//   type <name> [stages=<n>] [thresholds=<f>,<f>,...] [kind=<n>] [folder=<text>]
//        [flags=<n>] [mass=<a>,<b>] [contact=<first>,<second>] [rest=<speed>,<time>]
//        [toughness=<f>] [massword=<f>] [material=<collis.ini index>] [explodes=<missile name>]
//        [joints=<points>,<hinges>,<universals>] [nopush=<0|1>]
//   effect <destruction|stage|last|idle> <parameter> <particle name>   (for the last type)
//   sound <destruction|stage|last> <bank> <sample>                    (for the last type)
//   definition, response, param, placement   the NPCs in named form (npc_description.h); a
//                                             description uses either these or node/target/tail
//                                             for section A
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/npc_description.h"

namespace tools {

struct LevelBinEffect {
    bool present = false;
    uint32_t parameter = 0;
    std::string name;
};

struct LevelBinSound {
    bool present = false;
    std::string bank;
    std::string sample;
};

struct LevelBinType {
    std::string name;
    uint32_t kind = 1;
    int32_t stages = 0;
    std::vector<float> thresholds;  // at most 8
    std::string folder;
    uint32_t flags = 0;               // 1: the instances move
    float mass[2] = {0.0f, 0.0f};     // the mass factors (the mass is a x b / 100)
    float contact[2] = {0.0f, 0.0f};  // the shapes' two contact coefficients
    float rest[2] = {0.0f, 0.0f};     // rest speed and rest time
    int32_t joints[3] = {0, 0, 0};    // the constraint records each instance with a body takes
    bool pushExempt = false;          // a radial push passes its instances by
    float toughness = 1.0f;
    float massWord = 0.0f;      // the body's word the mass sets with it
    uint32_t material = 0;      // index into collis.ini's materials
    std::string explodes;       // the armoury's thrown weapon it goes off as when it breaks
    LevelBinEffect effects[3];  // destruction, stage change, last stage
    LevelBinSound sounds[3];
    LevelBinEffect idle;
};

struct LevelBinDescription {
    std::vector<uint32_t> nodeLinks;  // link count of each node
    std::vector<uint32_t> targets;
    uint32_t tailBytes = 0;
    std::vector<std::vector<uint32_t>> npcs;  // leading words of each record
    std::vector<LevelBinType> types;
    NpcLevelText named;  // written after the raw npc records of section B
};

std::vector<uint8_t> writeLevelBin(const LevelBinDescription& level);

// One "key=value" option of a type line into the type; false when it is not one.
bool parseLevelBinTypeOption(const std::string& option, LevelBinType* type);

// An "effect" or "sound" line (split into words) into the type; false with what is wrong.
bool parseLevelBinEventLine(const std::vector<std::string>& words, LevelBinType* type, std::string* what);

// Reads the text form; false with "line N: what is wrong" in error.
bool parseLevelBinDescription(const std::string& text, LevelBinDescription* level, std::string* error);

// A small level of every kind of item: three nodes, two offsets, two NPCs and
// the types "default", "crate" (three stages) and "barrel" with effects and sounds.
LevelBinDescription sampleLevelBin();

// Seed files of the level.bin reader's fuzz target: {file name, bytes}.
std::vector<std::pair<std::string, std::vector<uint8_t>>> levelBinFuzzSeeds();

}  // namespace tools
