// Sound entities: looping positional sounds placed by entities.ini. One plays
// while the listener is within its range and in the right cells, and stops
// otherwise. Leaving the range is forgiven for a second, so a listener walking
// along the edge does not restart the loop over and over.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/audio/game_audio.h"
#include "game/entities/entity.h"

struct CELL;
struct ENTITY_MANAGER;
struct INIFILE_TOKENS;
struct PORTAL;

constexpr int SOUNDENTITY_CELL_LISTS = 4;
constexpr int SOUNDENTITY_LIST_PORTALS = 4;
constexpr int SOUNDENTITY_NAME_SIZE = 32;
constexpr float SOUNDENTITY_DEFAULT_RANGE = 5.0f;
constexpr float SOUNDENTITY_GRACE_SECONDS = 1.0f;

// Kinds ("type").
constexpr int32_t SOUNDENTITY_CELL = 0;        // plays in its own cell only
constexpr int32_t SOUNDENTITY_CELL_PLUS = 1;   // everywhere but in a listed cell whose portals are all shut
constexpr int32_t SOUNDENTITY_CELL_MINUS = 2;  // and in a listed cell none of whose portals is shut
constexpr int32_t SOUNDENTITY_WORLD = 3;       // everywhere in range

// Flags of the sound entity's own word.
constexpr uint32_t SOUNDENTITY_IN_RANGE = 1;
constexpr uint32_t SOUNDENTITY_PLAYING = 2;

// What the entities.ini line handler gathers for one sound entity; zero it first.
struct SOUNDENTITY_DESCRIPTION {
    VEC3 position;
    char bank[SOUNDENTITY_NAME_SIZE];
    char sample[SOUNDENTITY_NAME_SIZE];
    int32_t active;
    float distance;
    int32_t kind;
    int32_t listCount;
    struct {
        uint32_t cell;
        uint32_t portals[SOUNDENTITY_LIST_PORTALS];
    } lists[SOUNDENTITY_CELL_LISTS];
};

struct SOUNDENTITY_CELL_LIST {
    CELL* cell;
    PORTAL* portals[SOUNDENTITY_LIST_PORTALS];
};

class SoundEntity : public ENTITY {
public:
    SoundEntity(ENTITY_MANAGER* manager, const char* name, const SOUNDENTITY_DESCRIPTION* description);
    ~SoundEntity() override;

    void Update(float dt) override;
    void GetPosition(VEC3* out) override { *out = position; }
    void GetSecondPosition(VEC3* out) override { *out = position; }

    void Enable(bool on);
    // Starts the loop when enabled and in range and it is not playing; stops it otherwise.
    void Refresh();

    VEC3 position;
    uint32_t soundFlags = 0;
    GAMESOUND sound;
    float rangeSquared;
    float outOfRangeTime = 0.0f;
    int32_t kind;
    SOUNDENTITY_CELL_LIST lists[SOUNDENTITY_CELL_LISTS] = {};
    CELL* cell;
};

namespace SOUNDENTITY {

// One key line of a sound entity's section.
void ReadKey(SOUNDENTITY_DESCRIPTION* description, const INIFILE_TOKENS* tokens);
// The "Sound Entity" manager: made by the level load, destroyed at level unload.
ENTITY_MANAGER* CreateManager();
void DestroyManager();
ENTITY_MANAGER* Manager();
SoundEntity* Create(const char* name, const SOUNDENTITY_DESCRIPTION* description);
// The per-frame pass over every sound entity (with the game's unscaled dt).
void UpdateAll(float dt);
// The listener: the camera of the active view and its cell, handed over by the level update
// each frame (front and top, when given, orient the sound library's listener too).
void SetListener(const VEC3& position, CELL* cell, const float* front, const float* top);
void Listener(VEC3* position, CELL** cell);
void ResetListener();

}  // namespace SOUNDENTITY
