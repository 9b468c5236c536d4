// War bubbles: placed entities that stage a battle in the distance. Now and then a bubble picks
// one of its cells and one of its explosion effects, finds a spot on the ground there away from
// the player and from the NPCs and furniture it protects, and sets the explosion off: particles,
// sound, a tracer from the sky, a camera shake near the player, and a blast ring that grows at
// 300 units a second, killing people, hitting and pushing furniture and throwing corpses.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"
#include "game/cells/cell_entity.h"

struct CELL;
struct INIFILE_TOKENS;
struct PARTICLEDEF;

constexpr const char* WARBUBBLE_MANAGER_NAME = "WarBubble";
constexpr int32_t WARBUBBLE_LIST_SIZE = 32;
constexpr int32_t WARBUBBLE_NAME_SIZE = 128;
constexpr int32_t WARBUBBLE_ID_TAG_SIZE = 64;
constexpr int32_t WARBUBBLE_TARGETS = 64;
constexpr float WARBUBBLE_RING_SPEED = 300.0f;

struct WARBUBBLE_EFFECT {
    float radius;
    PARTICLEDEF* particles;
    GAMESOUND sound;
};

// "all" or up to 32 name ids.
struct WARBUBBLE_IDS {
    int32_t all;
    int32_t count;
    uint32_t ids[WARBUBBLE_LIST_SIZE];
};

// What an entities.ini "warbubble" section gives.
struct WARBUBBLE_SECTION {
    char idTag[WARBUBBLE_ID_TAG_SIZE];
    VEC3 position;
    int32_t active;
    int32_t flakActive;
    int32_t tracerActive;
    float fixedInterval;
    float randomInterval;
    float excludeRadius;
    WARBUBBLE_IDS npcs;
    WARBUBBLE_IDS furniture;
    int32_t cellCount;
    char cells[WARBUBBLE_LIST_SIZE][WARBUBBLE_NAME_SIZE];
    int32_t effectCount;
    WARBUBBLE_EFFECT effects[WARBUBBLE_LIST_SIZE];
};

// Blast states.
constexpr int32_t WARBUBBLE_IDLE = 0;
constexpr int32_t WARBUBBLE_FIRED = 1;
constexpr int32_t WARBUBBLE_EXPANDING = 2;
constexpr int32_t WARBUBBLE_FINISHED = 3;

// What the blast does to people and corpses, and the camera shake: the game's by default.
struct WARBUBBLE_SERVICES {
    // 1 when the person can still be hurt (the player: health above 0; an NPC: alive).
    int (*alive)(CELL_ENTITY* person);
    void (*damage)(CELL_ENTITY* person, float amount);
    void (*pushCorpse)(CELL_ENTITY* corpse, VEC3 direction, float strength);
    void (*shake)(float intensity, float amount);
};
// Null puts the game's back.
void WARBUBBLE_setServices(const WARBUBBLE_SERVICES* services);

class WarBubble : public CELL_ENTITY {
public:
    WarBubble(ENTITY_MANAGER* manager, const WARBUBBLE_SECTION& section);
    ~WarBubble() override;
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;

    // Level load: a fresh manager (the old one and its bubbles go).
    static void Init();
    // Level unload: the manager and its bubbles.
    static void Shutdown();
    static ENTITY_MANAGER* Manager();
    // The staging record of the section being read.
    static WARBUBBLE_SECTION* Staging();
    static void BeginSection(const char* name);
    static void ReadKey(INIFILE_TOKENS* tokens);
    // A bubble from the staging record; null without a manager.
    static WarBubble* Create();

    bool Fire();
    bool ChoosePosition(CELL* where);
    bool IsPositionGuarded(CELL* where, VEC3 point);
    void StepBlast(float dt);

    WARBUBBLE_SECTION setup;
    int32_t cellCount = 0;
    CELL* cells[WARBUBBLE_LIST_SIZE] = {};
    float countdown = 0.0f;
    int32_t lastCell = -1;
    int32_t currentEffect = -1;
    int32_t candidateEffect = -1;
    VEC3 blastCentre = {};
    VEC3 tracerOrigin = {};
    int32_t state = WARBUBBLE_IDLE;
    float radius = 0.0f;
    float finalRadius = 0.0f;
    CELL_ENTITY* playerSeen = nullptr;
    int32_t targetCount = 0;
    CELL_ENTITY* targets[WARBUBBLE_TARGETS] = {};
    CELL* blastCell = nullptr;
    int32_t killed = 0;

private:
    void GatherTargets();
    void AddCorpses();
    void ApplyBlast(float dt);
    bool IsTarget(const CELL_ENTITY* entity) const;
    bool StillInCell(const CELL_ENTITY* entity) const;
};
