// "level.bin": a level's precomputed data in three sections: A the node graph
// of the NPC code, B the level's NPC placements, C the furniture types with
// their string-offset blocks, followed by the string area. The image is read
// whole at the start of the level load and freed at its end; everything is
// reached through the accessors below, by offsets checked when the file was
// read, and the image itself is never written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t LEVELBIN_HEADER_SIZE = 24;
constexpr uint32_t LEVELBIN_NODE_SIZE = 40;
constexpr uint32_t LEVELBIN_NODE_LINK_COUNT_AT = 32;
constexpr uint32_t LEVELBIN_LINK_SIZE = 8;
constexpr uint32_t LEVELBIN_NPC_SIZE = 164;
constexpr uint32_t LEVELBIN_TYPE_SIZE = 396;
constexpr uint32_t LEVELBIN_TYPE_STRINGS_SIZE = 28;
constexpr uint32_t LEVELBIN_NO_STRING = 0xFFFFFFFFu;
constexpr int32_t LEVELBIN_MAX_STAGES = 8;

// Fields of a furniture type record that the reader checks or the level code reads.
constexpr uint32_t LEVELBIN_TYPE_NAME_ID_AT = 0;
constexpr uint32_t LEVELBIN_TYPE_KIND_AT = 148;
constexpr uint32_t LEVELBIN_TYPE_STAGE_COUNT_AT = 156;
constexpr uint32_t LEVELBIN_TYPE_THRESHOLDS_AT = 160;

// Words of a type's string-offset block.
enum LEVELBIN_STRING_WORD : uint32_t {
    LEVELBIN_EFFECT_DESTRUCTION = 0,
    LEVELBIN_EFFECT_STAGE_CHANGE = 1,
    LEVELBIN_EFFECT_LAST_STAGE = 2,
    LEVELBIN_SOUND_DESTRUCTION = 3,
    LEVELBIN_SOUND_STAGE_CHANGE = 4,
    LEVELBIN_SOUND_LAST_STAGE = 5,
    LEVELBIN_EFFECT_IDLE = 6,
};

struct LEVELBIN {
    const uint8_t* image;
    uint32_t size;
    uint32_t offsetA, offsetB, offsetC;
    uint32_t sizeA, sizeB, sizeC;
    uint32_t stringOffset;  // the string area runs from here to the end of the file
    uint32_t stringSize;
    uint32_t nodeCount;
    uint32_t targetCount;
    uint32_t targetsAt;  // offset array, from the start of section A
    uint32_t npcCount;
    uint32_t typeCount;
};

// Checks a whole image: the sections lie in the file, their counts fit their
// sizes, the node graph's links and offsets stay in section A, every string
// reference names a terminated string of the string area and every type has
// 0 to 8 damage stages. 1 and *bin filled (pointing into data, which the
// caller keeps), or 0 with a message naming fileName on stderr.
int LEVELBIN_parse(const uint8_t* data, size_t size, const char* fileName, LEVELBIN* bin);

const uint8_t* LEVELBIN_sectionA(const LEVELBIN* bin);
const uint8_t* LEVELBIN_sectionB(const LEVELBIN* bin);
const uint8_t* LEVELBIN_sectionC(const LEVELBIN* bin);
const uint8_t* LEVELBIN_stringArea(const LEVELBIN* bin);
// The i-th offset of the node graph, as an offset from the start of section A
// (the word counts from the first byte after the offset array).
uint32_t LEVELBIN_graphTarget(const LEVELBIN* bin, uint32_t i);
// The i-th NPC record (164 bytes) and the i-th furniture type record (396 bytes).
const uint8_t* LEVELBIN_npcRecord(const LEVELBIN* bin, uint32_t i);
const uint8_t* LEVELBIN_typeRecord(const LEVELBIN* bin, uint32_t i);
uint32_t LEVELBIN_typeNameId(const LEVELBIN* bin, uint32_t i);
// The type's damage stages and their thresholds (thresholds[LEVELBIN_MAX_STAGES]).
int32_t LEVELBIN_typeStages(const LEVELBIN* bin, uint32_t i, float* thresholds);
// An effect string: the particle-system name (null for none) and its parameter.
const char* LEVELBIN_effectName(const LEVELBIN* bin, uint32_t type, uint32_t word, uint32_t* parameter);
// A sound string: the bank name (null for none) and the sample name.
const char* LEVELBIN_soundName(const LEVELBIN* bin, uint32_t type, uint32_t word, const char** sample);

// The damage stage of a type for a damage value: 0 without stages; else the
// first stage i from 1 whose threshold is above the damage gives i - 1, and
// the last stage when there is none.
int32_t LEVELBIN_stageForDamage(int32_t stages, const float* thresholds, float damage);

namespace LEVEL {

// Loads "<level folder>\level.bin" of the current selection and publishes it:
// 1, or 0 with a message when the file is missing or refused.
int ReadLevelBin();
// The same for a given folder.
int ReadLevelBinFrom(const char* folder);
// The published image, or null.
const LEVELBIN* LevelBin();
// Frees the image and clears what was published.
void FreeLevelBin();

}  // namespace LEVEL
