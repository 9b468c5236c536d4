// A level's NPCs as level.bin describes them: the definitions (what each kind of NPC answers to
// which event, and the parameter records of the states it enters) and the placements (one
// 164-byte record a character). Both are copied at level load, checked, and freed at unload.
//
// Level loader thread (under the level lock) and main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// One answer of a definition: in state `fromState`, event `event` switches to `newState` with
// the parameter record `parameter` (NPC_NO_PARAMETER: none).
struct NPC_RESPONSE {
    uint16_t fromState;
    uint16_t event;
    uint16_t newState;
    uint16_t parameter;
};
constexpr uint16_t NPC_NO_PARAMETER = 0xFFFF;

constexpr uint32_t NPC_DEFINITION_HEADER_SIZE = 40;
constexpr uint32_t NPC_DEFINITION_NAME_SIZE = 32;
constexpr uint32_t NPC_RESPONSE_SIZE = 8;

struct NPC_DEFINITION {
    char name[NPC_DEFINITION_NAME_SIZE + 1];  // the leading 32 bytes, as text
    uint32_t listenMask;                      // bit n: reacts to event n
    uint32_t responseCount;
    const NPC_RESPONSE* responses;
};

// The placement record: field offsets.
constexpr uint32_t NPC_PLACEMENT_SIZE = 164;
constexpr uint32_t NPC_PLACEMENT_NAME_SIZE = 24;
constexpr uint32_t NPC_PLACEMENT_SIDE_AT = 116;
constexpr uint32_t NPC_PLACEMENT_INITIAL_STATE_AT = 104;
constexpr uint32_t NPC_PLACEMENT_INITIAL_PARAMETER_AT = 106;
constexpr uint32_t NPC_PLACEMENT_DEFINITION_AT = 108;

// Reads a copy of the definitions section (count D, count P, D definitions, P offsets, the
// parameter records). Anything that does not fit the section is refused with a message naming
// `what`: 1 on success, 0 with nothing kept. A section of size 0 holds no definitions (1).
int NPC_loadDefinitions(const uint8_t* section, size_t size, const char* what);
// Copies the placements section (count N, N records); the same checks. Placements whose side
// lies outside 0-7 are refused one by one (message) and left out.
int NPC_loadPlacements(const uint8_t* section, size_t size, const char* what);
// Frees both copies.
void NPC_freeLevel();

int32_t NPC_definitionCount();
// Null (with a message) for an index at or past the count.
const NPC_DEFINITION* NPC_definition(uint32_t index);
int32_t NPC_parameterCount();
// The parameter record of an index, when `size` bytes of it lie in the section; null for
// NPC_NO_PARAMETER, and null with a message for an index past the count or a record cut short.
const void* NPC_parameter(uint16_t index, uint32_t size);

int32_t NPC_placementCount();
const uint8_t* NPC_placement(int32_t i);

// At level load: the definitions and placements of the level's level.bin copied, and one NPC of
// the "NPCS" manager built for each placement. A level without level.bin has none.
void NPC_createFromLevel();
