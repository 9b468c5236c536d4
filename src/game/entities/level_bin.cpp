/*
 * Loads a level's binary file into memory and reads its graph, NPC and furniture type data in
 * place. Parsing checks the header, the three sections and the string area behind section C once,
 * then hands out a small descriptor of offsets and counts. The accessors work straight from that
 * descriptor, check little more than indices and rely on the parse for everything else, so they
 * need a descriptor that parsed successfully. The pointers they return lead into the image and end
 * with it. One image is current at a time, and loading another frees it first.
 */
#include "game/entities/level_bin.h"

#include <cstdio>
#include <cstring>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "game/entities/level_selection.h"
#include "platform/little_endian.h"

namespace {

LEVELBIN g_levelBin = {};
uint8_t* g_levelBinImage = nullptr;

// Returns 0 in every case, so a check can report and fail in a single return statement.
int refuseLevelBin(const char* fileName, const char* what, uint32_t value) {
    std::fprintf(stderr, "LEVEL > %s: %s (%u)\n", fileName, what, value);
    return 0;
}

uint32_t levelBinWord(const uint8_t* p, uint64_t offset) {
    return LE_getU32(p + offset);
}

// A NUL-terminated string starting at offset inside the area: its length, or -1.
int64_t levelBinStringLength(const uint8_t* area, uint32_t areaSize, uint64_t offset) {
    // Tested before the subtraction below, which would wrap to a huge length for an offset past
    // the area.
    if (offset >= areaSize) return -1;
    const void* end = std::memchr(area + offset, 0, areaSize - offset);
    return end == nullptr ? -1 : static_cast<const uint8_t*>(end) - (area + offset);
}

// The sample name starts after the bank name and its terminator, with that length rounded up to a
// multiple of 4. A bank name of 5 characters at offset 8 takes 6 bytes, rounded to 8, so the
// sample is at 16. The rounding applies to the length, not to the final offset.
uint64_t levelBinSampleOffset(uint64_t bankOffset, int64_t bankLength) {
    return bankOffset + ((static_cast<uint64_t>(bankLength) + 1 + 3) & ~uint64_t{3});
}

// An effect entry is a four-byte parameter followed by its name, so the string is checked from
// offset + 4.
bool levelBinEffectValid(const LEVELBIN& bin, uint32_t offset) {
    if (offset == LEVELBIN_NO_STRING) return true;
    const uint8_t* area = bin.image + bin.stringOffset;
    return uint64_t{offset} + 4 <= bin.stringSize &&
           levelBinStringLength(area, bin.stringSize, uint64_t{offset} + 4) >= 0;
}

// A sound entry is two strings, bank then sample; both must end inside the area, because the
// reader later runs strlen on the bank to find the sample.
bool levelBinSoundValid(const LEVELBIN& bin, uint32_t offset) {
    if (offset == LEVELBIN_NO_STRING) return true;
    const uint8_t* area = bin.image + bin.stringOffset;
    const int64_t bank = levelBinStringLength(area, bin.stringSize, offset);
    return bank >= 0 && levelBinStringLength(area, bin.stringSize, levelBinSampleOffset(offset, bank)) >= 0;
}

// Section A holds two counts, then the nodes, each followed by its own links, then a table of
// target offsets and the data they point into. Nodes vary in length, so the table's position is
// known only after walking them all.
int checkLevelBinGraph(LEVELBIN* bin, const char* fileName) {
    const uint8_t* a = bin->image + bin->offsetA;
    if (bin->sizeA < 8) return refuseLevelBin(fileName, "section A is too small for its counts", bin->sizeA);
    bin->nodeCount = levelBinWord(a, 0);
    bin->targetCount = levelBinWord(a, 4);
    uint64_t at = 8;
    for (uint32_t i = 0; i < bin->nodeCount; ++i) {
        // The fixed part must fit before the link count inside it can be read; the links are
        // checked once that count is known.
        if (at + LEVELBIN_NODE_SIZE > bin->sizeA) return refuseLevelBin(fileName, "node runs past section A", i);
        const uint64_t links = levelBinWord(a, at + LEVELBIN_NODE_LINK_COUNT_AT);
        at += LEVELBIN_NODE_SIZE + links * LEVELBIN_LINK_SIZE;
        if (at > bin->sizeA) return refuseLevelBin(fileName, "links of a node run past section A", i);
    }
    const uint64_t after = at + uint64_t{bin->targetCount} * 4;
    if (after > bin->sizeA) return refuseLevelBin(fileName, "graph offsets run past section A", bin->targetCount);
    bin->targetsAt = static_cast<uint32_t>(at);
    for (uint32_t i = 0; i < bin->targetCount; ++i) {
        // Targets count from the end of the table, not from the start of the section, and must
        // fall strictly inside it.
        if (after + levelBinWord(a, at + uint64_t{i} * 4) >= bin->sizeA) {
            return refuseLevelBin(fileName, "graph offset points outside section A", i);
        }
    }
    return 1;
}

// Section C is a count, then all type records, then one block of seven string offsets per type in
// the same order, 28 bytes each.
int checkLevelBinTypes(LEVELBIN* bin, const char* fileName) {
    const uint8_t* c = bin->image + bin->offsetC;
    if (bin->sizeC < 4) return refuseLevelBin(fileName, "section C is too small for its count", bin->sizeC);
    bin->typeCount = levelBinWord(c, 0);
    const uint64_t needed = 4 + uint64_t{bin->typeCount} * (LEVELBIN_TYPE_SIZE + LEVELBIN_TYPE_STRINGS_SIZE);
    if (needed > bin->sizeC) return refuseLevelBin(fileName, "furniture types run past section C", bin->typeCount);
    for (uint32_t i = 0; i < bin->typeCount; ++i) {
        const uint8_t* type = LEVELBIN_typeRecord(bin, i);
        // Read as signed, so a count with the top bit set shows up as negative and is refused.
        const int32_t stages = static_cast<int32_t>(levelBinWord(type, LEVELBIN_TYPE_STAGE_COUNT_AT));
        if (stages < 0 || stages > LEVELBIN_MAX_STAGES)
            return refuseLevelBin(fileName, "furniture type has bad stages", i);
        const uint8_t* strings = c + 4 + uint64_t{bin->typeCount} * LEVELBIN_TYPE_SIZE + uint64_t{i} * 28;
        for (uint32_t word = 0; word < 7; ++word) {
            const uint32_t offset = levelBinWord(strings, word * 4);
            const bool isSound = word >= LEVELBIN_SOUND_DESTRUCTION && word <= LEVELBIN_SOUND_LAST_STAGE;
            if (!(isSound ? levelBinSoundValid(*bin, offset) : levelBinEffectValid(*bin, offset))) {
                return refuseLevelBin(fileName, "furniture type names a string outside the string area", i);
            }
        }
    }
    return 1;
}

const uint8_t* levelBinStringBlock(const LEVELBIN* bin, uint32_t type) {
    return LEVELBIN_sectionC(bin) + 4 + uint64_t{bin->typeCount} * LEVELBIN_TYPE_SIZE +
           uint64_t{type} * LEVELBIN_TYPE_STRINGS_SIZE;
}

}  // namespace

// Builds the descriptor in a local and copies it out only after every check passes, so on failure
// the caller holds an all-zero one. The image is not copied and must outlive the descriptor.
int LEVELBIN_parse(const uint8_t* data, size_t size, const char* fileName, LEVELBIN* out) {
    LEVELBIN bin = {};
    *out = bin;
    if (data == nullptr || size < LEVELBIN_HEADER_SIZE) {
        return refuseLevelBin(fileName, "too short for the header", static_cast<uint32_t>(size));
    }
    if (size > 0xFFFFFFFFu) return refuseLevelBin(fileName, "larger than 4 GiB", 0);
    bin.image = data;
    bin.size = static_cast<uint32_t>(size);
    bin.offsetA = levelBinWord(data, 0);
    bin.offsetB = levelBinWord(data, 4);
    bin.offsetC = levelBinWord(data, 8);
    bin.sizeA = levelBinWord(data, 12);
    bin.sizeB = levelBinWord(data, 16);
    bin.sizeC = levelBinWord(data, 20);
    const uint32_t offsets[3] = {bin.offsetA, bin.offsetB, bin.offsetC};
    const uint32_t sizes[3] = {bin.sizeA, bin.sizeB, bin.sizeC};
    for (int i = 0; i < 3; ++i) {
        // Summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (uint64_t{offsets[i]} + sizes[i] > size) {
            static const char* const kWhat[3] = {"section A lies outside the file", "section B lies outside the file",
                                                 "section C lies outside the file"};
            return refuseLevelBin(fileName, kWhat[i], offsets[i]);
        }
    }
    // The string area has no header entry: it is whatever follows section C up to the end of the
    // file. It must be set before the type check, which tests string offsets against it.
    bin.stringOffset = bin.offsetC + bin.sizeC;
    bin.stringSize = bin.size - bin.stringOffset;
    if (!checkLevelBinGraph(&bin, fileName)) return 0;
    if (bin.sizeB < 4) return refuseLevelBin(fileName, "section B is too small for its count", bin.sizeB);
    bin.npcCount = levelBinWord(data + bin.offsetB, 0);
    if (4 + uint64_t{bin.npcCount} * LEVELBIN_NPC_SIZE > bin.sizeB) {
        return refuseLevelBin(fileName, "NPC records run past section B", bin.npcCount);
    }
    if (!checkLevelBinTypes(&bin, fileName)) return 0;
    *out = bin;
    return 1;
}

const uint8_t* LEVELBIN_sectionA(const LEVELBIN* bin) {
    return bin->image + bin->offsetA;
}

const uint8_t* LEVELBIN_sectionB(const LEVELBIN* bin) {
    return bin->image + bin->offsetB;
}

const uint8_t* LEVELBIN_sectionC(const LEVELBIN* bin) {
    return bin->image + bin->offsetC;
}

const uint8_t* LEVELBIN_stringArea(const LEVELBIN* bin) {
    return bin->image + bin->stringOffset;
}

// Turns a stored target into an offset from the start of section A. With the table at 100 and 5
// targets the data begins at 120, so a stored 16 gives 136. An index out of range gives 0, which
// no real target can be, since the counts occupy the first 8 bytes.
uint32_t LEVELBIN_graphTarget(const LEVELBIN* bin, uint32_t i) {
    if (i >= bin->targetCount) return 0;
    const uint32_t after = bin->targetsAt + bin->targetCount * 4;
    return after + levelBinWord(LEVELBIN_sectionA(bin), bin->targetsAt + uint64_t{i} * 4);
}

const uint8_t* LEVELBIN_npcRecord(const LEVELBIN* bin, uint32_t i) {
    return i < bin->npcCount ? LEVELBIN_sectionB(bin) + 4 + uint64_t{i} * LEVELBIN_NPC_SIZE : nullptr;
}

const uint8_t* LEVELBIN_typeRecord(const LEVELBIN* bin, uint32_t i) {
    return i < bin->typeCount ? LEVELBIN_sectionC(bin) + 4 + uint64_t{i} * LEVELBIN_TYPE_SIZE : nullptr;
}

uint32_t LEVELBIN_typeNameId(const LEVELBIN* bin, uint32_t i) {
    const uint8_t* type = LEVELBIN_typeRecord(bin, i);
    return type != nullptr ? levelBinWord(type, LEVELBIN_TYPE_NAME_ID_AT) : 0;
}

// Writes all LEVELBIN_MAX_STAGES thresholds whatever the stage count, so the array must have room
// for them; for an index out of range it writes nothing and returns 0.
int32_t LEVELBIN_typeStages(const LEVELBIN* bin, uint32_t i, float* thresholds) {
    const uint8_t* type = LEVELBIN_typeRecord(bin, i);
    if (type == nullptr) return 0;
    for (int32_t s = 0; s < LEVELBIN_MAX_STAGES; ++s) {
        thresholds[s] = LE_getF32(type + LEVELBIN_TYPE_THRESHOLDS_AT + s * 4);
    }
    return static_cast<int32_t>(levelBinWord(type, LEVELBIN_TYPE_STAGE_COUNT_AT));
}

// The word must be one of the effect words: the range test also lets sound words through, whose
// entries have no parameter in front. When null is returned, parameter is left as it was.
const char* LEVELBIN_effectName(const LEVELBIN* bin, uint32_t type, uint32_t word, uint32_t* parameter) {
    if (type >= bin->typeCount || word > LEVELBIN_EFFECT_IDLE) return nullptr;
    const uint32_t offset = levelBinWord(levelBinStringBlock(bin, type), word * 4);
    if (offset == LEVELBIN_NO_STRING) return nullptr;
    if (parameter != nullptr) *parameter = levelBinWord(LEVELBIN_stringArea(bin), offset);
    return reinterpret_cast<const char*>(LEVELBIN_stringArea(bin) + offset + 4);
}

// Returns the bank name and, if asked, points sample at the second string. When null is returned,
// sample is left as it was.
const char* LEVELBIN_soundName(const LEVELBIN* bin, uint32_t type, uint32_t word, const char** sample) {
    if (type >= bin->typeCount || word > LEVELBIN_EFFECT_IDLE) return nullptr;
    const uint32_t offset = levelBinWord(levelBinStringBlock(bin, type), word * 4);
    if (offset == LEVELBIN_NO_STRING) return nullptr;
    const char* bank = reinterpret_cast<const char*>(LEVELBIN_stringArea(bin) + offset);
    if (sample != nullptr) {
        *sample = reinterpret_cast<const char*>(LEVELBIN_stringArea(bin) +
                                                levelBinSampleOffset(offset, static_cast<int64_t>(std::strlen(bank))));
    }
    return bank;
}

// Picks the last stage whose threshold the damage has reached, assuming thresholds rise. With 3
// stages and thresholds 0, 0.4 and 0.8, damage 0.5 passes 0.4, stops at 0.8 and gives stage 1;
// damage 0.8 gives stage 2. The first threshold is never looked at, so stage 0 is the floor.
int32_t LEVELBIN_stageForDamage(int32_t stages, const float* thresholds, float damage) {
    if (stages <= 0) return 0;
    for (int32_t i = 1; i < stages && i < LEVELBIN_MAX_STAGES; ++i) {
        if (thresholds[i] > damage) return i - 1;
    }
    return stages - 1;
}

namespace LEVEL {

int ReadLevelBinFrom(const char* folder) {
    // The old image goes before the new one is tried, so a failed load leaves no level file
    // current.
    FreeLevelBin();
    char name[LEVEL_PATH_SIZE];
    std::snprintf(name, sizeof name, "%s\\%s", folder, "level.bin");
    size_t size = 0;
    auto* image = static_cast<uint8_t*>(FILE_load(name, 0, &size));
    if (image == nullptr) {
        std::fprintf(stderr, "LEVEL > %s: missing or unreadable\n", name);
        return 0;
    }
    if (!LEVELBIN_parse(image, size, name, &g_levelBin)) {
        MEM_freeMemory(image);
        return 0;
    }
    // Set only after a successful parse; LevelBin takes this pointer as the sign that the
    // descriptor can be used.
    g_levelBinImage = image;
    return 1;
}

int ReadLevelBin() {
    return ReadLevelBinFrom(Folder());
}

const LEVELBIN* LevelBin() {
    return g_levelBinImage != nullptr ? &g_levelBin : nullptr;
}

// Works with nothing loaded too. Names and records obtained from the image must not be used after
// this.
void FreeLevelBin() {
    if (g_levelBinImage != nullptr) MEM_freeMemory(g_levelBinImage);
    g_levelBinImage = nullptr;
    g_levelBin = {};
}

}  // namespace LEVEL
