// Triggers: invisible boxes and spheres placed by the level that run their command list
// once, the first frame the player is inside. Cell entities of the "Triggers" manager, made
// by the entities.ini reader on the loader thread and tested on the main thread.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"

class CPrimitive;
struct INIFILE_TOKENS;

constexpr const char* TRIGGER_MANAGER_NAME = "Triggers";
constexpr uint32_t TRIGGER_RECORD_SIZE = 104;
constexpr int TRIGGER_OUTCOME_LINES = 10;
constexpr int TRIGGER_OUTCOME_SIZE = 128;  // 127 characters and the terminator

// Bits of TRIGGER::state.
constexpr uint32_t TRIGGER_STATE_ENABLED = 0x1;
constexpr uint32_t TRIGGER_STATE_INSIDE = 0x2;  // the player has been inside since it fired
constexpr uint32_t TRIGGER_STATE_FIRED = 0x4;

// What an entities.ini trigger section gives.
struct TRIGGER_DEFINITION {
    char name[ENTITY_NAME_SIZE];
    VEC3 position;
    int32_t box;  // 0 for a sphere
    float radius;
    VEC3 size;  // full extents
    int32_t enabled;
    // "O" then "," and each value of the key line: one script line each, empty when unused.
    char outcomes[TRIGGER_OUTCOME_LINES][TRIGGER_OUTCOME_SIZE];
    // The file and each outcome's line, so that what an outcome says when it runs names them.
    char file[160];
    uint32_t outcomeLines[TRIGGER_OUTCOME_LINES];
};

enum TRIGGER_KEY_RESULT {
    TRIGGER_KEY_READ = 0,
    TRIGGER_KEY_IGNORED,
    TRIGGER_KEY_OUTCOME_TOO_LONG,  // left empty: a cut line would be another command
    TRIGGER_KEY_OUTCOME_REFUSED,   // left empty: an NPC line that cannot run as written (or, a
                                   // slot given twice, left holding its first line)
    TRIGGER_KEY_VALUE_REFUSED,     // a place, size or radius no volume can have: the key keeps its value
};

// The farthest a trigger's size or radius may reach, in metres: no level is larger.
constexpr float TRIGGER_LARGEST_EXTENT = 100000.0f;

class TRIGGER : public CELL_ENTITY {
public:
    TRIGGER(ENTITY_MANAGER* manager, const char* name);
    // Frees the volume, destroys the list's commands and leaves its cell.
    ~TRIGGER() override;

    // The player test.
    void Update(float dt) override;
    // The volume's centre.
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;

    // The "Triggers" manager (104-byte records, 50 and 50 more); DestroyPool deletes every
    // trigger. The player looked up by the tests is forgotten with the pool.
    static void CreatePool();
    static void DestroyPool();
    static ENTITY_MANAGER* Pool();

    // Builds a trigger in a record of the manager: null (and the record given back) when
    // the record is null or its volume cannot be had.
    static TRIGGER* Create(const TRIGGER_DEFINITION* definition, void* record);
    // Marks it fired and inside and runs its list, whatever its state.
    static void Fire(TRIGGER* trigger);
    static void ClearInside(TRIGGER* trigger);
    // The active script commands, first in every game update.
    static void UpdateActive(float dt);

    // One key line of a trigger section into the definition. An NPC outcome that cannot run as
    // written (SCRIPT_npcLineFault) is left empty; RefusedBecause then says why.
    static TRIGGER_KEY_RESULT ReadKey(TRIGGER_DEFINITION* definition, const INIFILE_TOKENS* tokens);
    // The file and line of the key lines read next (a null path: none).
    static void SetReadingPlace(const char* path, uint32_t line);
    static const char* RefusedBecause();
    // A definition with its name and every other field cleared.
    static void BeginDefinition(TRIGGER_DEFINITION* definition, const char* name);

    uint32_t listId = 0;
    CPrimitive* volume = nullptr;
    int32_t box = 0;
    uint32_t state = 0;
    // Cell entity words the trigger sets and nothing reads yet.
    uint32_t spare[3] = {};
    int32_t link = -1;
    float distance = -100.0f;
};
