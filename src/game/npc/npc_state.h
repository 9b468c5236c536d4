// NPC states: what an NPC does at a moment. Thirteen kinds (ids 0-12), each a small class; the
// brain makes one object of a kind the first time it needs it, keeps it in its list and enters,
// updates and exits it as its responses switch. Parameter records come from level.bin or from a
// script line (NPCSTATE_readParams); states copy what they read of them.
#pragma once

#include <cstddef>
#include <cstdint>

class CHARACTER;

enum NPC_STATE_ID : uint16_t {
    NPC_STATE_ANIM = 0,
    NPC_STATE_PATROL = 1,
    NPC_STATE_FLEE = 2,
    NPC_STATE_COWER = 3,
    NPC_STATE_DIE = 4,
    NPC_STATE_DRIVER = 5,
    NPC_STATE_PASSENGER = 6,
    NPC_STATE_MENTAL = 7,
    NPC_STATE_ATTACK = 8,
    NPC_STATE_DEFEND = 9,
    NPC_STATE_ATTACH = 10,
    NPC_STATE_GANG = 11,
    NPC_STATE_CUTSCENE = 12,
};
constexpr int32_t NPC_STATE_KINDS = 13;
constexpr uint16_t NPC_STATE_NONE = 0xFFFF;

class NPC_STATE {
public:
    explicit NPC_STATE(CHARACTER* character) : owner(character) {}
    virtual ~NPC_STATE() = default;
    NPC_STATE(const NPC_STATE&) = delete;
    NPC_STATE& operator=(const NPC_STATE&) = delete;

    virtual void Update(float dt, const void* parameter) = 0;
    virtual void Enter(const void* parameter) = 0;
    virtual void Exit() = 0;
    virtual uint16_t Id() const = 0;

    CHARACTER* owner;
    NPC_STATE* next = nullptr;
};

// A new object of the kind, owned by the character; null for an id outside 0-12 or without
// memory.
NPC_STATE* NPCSTATE_create(uint16_t id, CHARACTER* owner);
void NPCSTATE_destroy(NPC_STATE* state);
// The name of a state id, "UNKNOWN" for any other.
const char* NPCSTATE_name(uint16_t id);
// The id of a name, compared without case; -1 for an empty or unknown name.
int32_t NPCSTATE_fromName(const char* name);
// The bytes of a kind's parameter record (0: the kind takes none).
uint32_t NPCSTATE_recordSize(uint16_t id);
// The kind's parameter record read from the words after the state's name on a script line into
// out: its size, or 0 when the kind takes none or out has too few bytes. A word the kind
// cannot take is left out with a message naming it.
uint32_t NPCSTATE_readParams(uint16_t id, const char* const* tokens, int32_t count, void* out, uint32_t bytes);
