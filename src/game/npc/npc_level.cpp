/*
 * Turns two sections of level.bin into tables that can be looked up by index, then builds one NPC
 * for each placement kept. Each loader drops its old data first and checks sizes against the
 * section before it reads. Definitions and parameter records are served out of one private copy of
 * their section, placements out of another buffer, all held in a single file-wide object. Pointers
 * handed out therefore last only until the next load or free of that data.
 */
#include "game/npc/npc_level.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/characters/character.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_bin.h"
#include "game/npc/npc_board.h"
#include "platform/little_endian.h"

namespace {

// Each entry of definitions points into responses, so the two are filled and cleared together, and
// responses must not grow once those pointers are set.
struct NpcLevel {
    std::vector<uint8_t> definitionsCopy;
    std::vector<NPC_DEFINITION> definitions;
    std::vector<NPC_RESPONSE> responses;
    // Each parameter record's offset in the copy and the bytes left after it.
    std::vector<uint32_t> parameterAt;
    // Packed records of NPC_PLACEMENT_SIZE bytes, placementCount of them, without the section's
    // leading count.
    std::vector<uint8_t> placements;
    int32_t placementCount = 0;
};
NpcLevel g_npcLevel;

// Always returns 0, so a loader can refuse and fail in one statement; the side check ignores the
// result and drops just one record.
int refuseNpcSection(const char* what, const char* problem, uint64_t value) {
    std::fprintf(stderr, "NPC > %s: %s (%llu)\n", what != nullptr ? what : "level.bin", problem,
                 static_cast<unsigned long long>(value));
    return 0;
}

void clearDefinitions() {
    g_npcLevel.definitionsCopy.clear();
    g_npcLevel.definitions.clear();
    g_npcLevel.responses.clear();
    g_npcLevel.parameterAt.clear();
}

}  // namespace

int NPC_loadDefinitions(const uint8_t* section, size_t size, const char* what) {
    clearDefinitions();
    if (section == nullptr || size == 0) return 1;
    if (size < 8) return refuseNpcSection(what, "the NPC definitions are too short for their counts", size);
    const uint32_t count = LE_getU32(section);
    const uint32_t parameters = LE_getU32(section + 4);
    // Walk the definitions first: nothing is kept until the whole section checks out.
    uint64_t at = 8;
    uint64_t responseTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The header must fit before its response count at byte 32 is read.
        if (at + NPC_DEFINITION_HEADER_SIZE > size)
            return refuseNpcSection(what, "an NPC definition runs past its section", i);
        const uint64_t responses = LE_getU32(section + at + 32);
        // A definition with 3 responses takes 40 + 3 * 8 = 64 bytes. The 64-bit sum cannot wrap
        // even for the largest 32-bit count, so the check below catches an absurd one.
        at += NPC_DEFINITION_HEADER_SIZE + responses * NPC_RESPONSE_SIZE;
        if (at > size) return refuseNpcSection(what, "the responses of an NPC definition run past their section", i);
        responseTotal += responses;
    }
    const uint64_t tableAt = at;
    const uint64_t recordsAt = tableAt + uint64_t{parameters} * 4;
    if (recordsAt > size) return refuseNpcSection(what, "the NPC parameter offsets run past their section", parameters);
    for (uint32_t i = 0; i < parameters; ++i) {
        // Offsets count from the end of the offset table. With records at 100 in a section of 140
        // bytes, 39 passes and 40 is refused. Only the first byte is checked here, since a
        // record's length is known only to whoever asks for it.
        if (recordsAt + LE_getU32(section + tableAt + uint64_t{i} * 4) >= size) {
            return refuseNpcSection(what, "an NPC parameter offset points outside its section", i);
        }
    }

    g_npcLevel.definitionsCopy.assign(section, section + size);
    const uint8_t* copy = g_npcLevel.definitionsCopy.data();
    // Sized in full before the loop takes addresses into it; a later reallocation would leave
    // every d.responses dangling.
    g_npcLevel.responses.resize(responseTotal);
    g_npcLevel.definitions.resize(count);
    at = 8;
    size_t response = 0;
    for (uint32_t i = 0; i < count; ++i) {
        NPC_DEFINITION& d = g_npcLevel.definitions[i];
        std::memcpy(d.name, copy + at, NPC_DEFINITION_NAME_SIZE);
        // A name may fill all 32 bytes without a terminator, hence the extra byte in the array.
        d.name[NPC_DEFINITION_NAME_SIZE] = '\0';
        d.responseCount = LE_getU32(copy + at + 32);
        d.listenMask = LE_getU32(copy + at + 36);
        d.responses = g_npcLevel.responses.data() + response;
        at += NPC_DEFINITION_HEADER_SIZE;
        for (uint32_t r = 0; r < d.responseCount; ++r, at += NPC_RESPONSE_SIZE) {
            g_npcLevel.responses[response++] = NPC_RESPONSE{LE_getU16(copy + at), LE_getU16(copy + at + 2),
                                                            LE_getU16(copy + at + 4), LE_getU16(copy + at + 6)};
        }
    }
    g_npcLevel.parameterAt.resize(parameters);
    for (uint32_t i = 0; i < parameters; ++i) {
        // Stored from the start of the copy, so a lookup needs no second base.
        g_npcLevel.parameterAt[i] = static_cast<uint32_t>(recordsAt + LE_getU32(copy + tableAt + uint64_t{i} * 4));
    }
    return 1;
}

int NPC_loadPlacements(const uint8_t* section, size_t size, const char* what) {
    g_npcLevel.placements.clear();
    g_npcLevel.placementCount = 0;
    if (section == nullptr || size == 0) return 1;
    if (size < 4) return refuseNpcSection(what, "the NPC placements are too short for their count", size);
    const uint32_t count = LE_getU32(section);
    if (4 + uint64_t{count} * NPC_PLACEMENT_SIZE > size) {
        return refuseNpcSection(what, "the NPC placements run past their section", count);
    }
    g_npcLevel.placements.reserve(uint64_t{count} * NPC_PLACEMENT_SIZE);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = section + 4 + uint64_t{i} * NPC_PLACEMENT_SIZE;
        const int32_t side = static_cast<int32_t>(LE_getU32(record + NPC_PLACEMENT_SIDE_AT));
        // The side tables have 8 entries: a side past them would be read outside.
        if (side < 0 || side >= NPC_SIDE_COUNT) {
            refuseNpcSection(what, "an NPC placement has a side outside 0-7 and is left out", i);
            // Later records move up: if the second of three is left out, NPC_placement(1) gives
            // the third.
            continue;
        }
        g_npcLevel.placements.insert(g_npcLevel.placements.end(), record, record + NPC_PLACEMENT_SIZE);
        g_npcLevel.placementCount += 1;
    }
    return 1;
}

void NPC_freeLevel() {
    g_npcLevel = NpcLevel{};
}

int32_t NPC_definitionCount() {
    return static_cast<int32_t>(g_npcLevel.definitions.size());
}

const NPC_DEFINITION* NPC_definition(uint32_t index) {
    if (index >= g_npcLevel.definitions.size()) {
        std::fprintf(stderr, "NPC > definition %u does not exist (%zu definitions)\n", index,
                     g_npcLevel.definitions.size());
        return nullptr;
    }
    return &g_npcLevel.definitions[index];
}

int32_t NPC_parameterCount() {
    return static_cast<int32_t>(g_npcLevel.parameterAt.size());
}

const void* NPC_parameter(uint16_t index, uint32_t size) {
    if (index == NPC_NO_PARAMETER) return nullptr;
    if (index >= g_npcLevel.parameterAt.size()) {
        std::fprintf(stderr, "NPC > parameter record %u does not exist (%zu records)\n", index,
                     g_npcLevel.parameterAt.size());
        return nullptr;
    }
    const uint32_t at = g_npcLevel.parameterAt[index];
    // Summed in 64 bits so that a large size cannot wrap. In a copy of 200 bytes, a record at 190
    // can give 10 bytes but not 16.
    if (uint64_t{at} + size > g_npcLevel.definitionsCopy.size()) {
        std::fprintf(stderr, "NPC > parameter record %u is cut short by the end of its section\n", index);
        return nullptr;
    }
    return g_npcLevel.definitionsCopy.data() + at;
}

int32_t NPC_placementCount() {
    return g_npcLevel.placementCount;
}

const uint8_t* NPC_placement(int32_t i) {
    // Out of range gives null without a message, unlike the definition lookup.
    if (i < 0 || i >= g_npcLevel.placementCount) return nullptr;
    return g_npcLevel.placements.data() + static_cast<size_t>(i) * NPC_PLACEMENT_SIZE;
}

void NPC_createFromLevel() {
    const LEVELBIN* bin = LEVEL::LevelBin();
    // Freed before the null test, so a level without level.bin does not keep the previous level's
    // NPCs.
    NPC_freeLevel();
    if (bin == nullptr) return;
    if (!NPC_loadDefinitions(LEVELBIN_sectionA(bin), bin->sizeA, "level.bin")) return;
    // Refused placements create no NPCs, but the definitions already loaded stay available.
    if (!NPC_loadPlacements(LEVELBIN_sectionB(bin), bin->sizeB, "level.bin")) return;
    ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
    if (npcs == nullptr) return;
    for (int32_t i = 0; i < g_npcLevel.placementCount; ++i) {
        void* record = ENTITY_MANAGER::CreateEntity(npcs);
        // One failed creation skips that placement only; the rest are still tried.
        if (record == nullptr) continue;
        CHAR_createNPC(record, reinterpret_cast<const NPC_PLACEMENT*>(NPC_placement(i)));
    }
}
