// NPC watchers: a camera that follows a character follows its watcher instead, a small entity
// that copies the character's position every frame and, once the character is gone and its
// corpse of the same name lies in its place, carries on with the corpse. So a camera keeps
// looking at a character that has died. One watcher per character name; the "NPCWATCHER"
// manager lives from level load to level unload.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/entities/entity.h"

constexpr const char* NPCWATCHER_MANAGER_NAME = "NPCWATCHER";

enum : int32_t {
    NPCWATCHER_CHARACTER = 0,
    NPCWATCHER_CORPSE = 1,
};

class NPCWATCHER : public ENTITY {
public:
    NPCWATCHER(ENTITY_MANAGER* manager, ENTITY* character);

    void Update(float dt) override;
    void GetPosition(VEC3* out) override { *out = position; }
    void GetSecondPosition(VEC3* out) override { *out = position; }
    float Query() override { return 0.0f; }

    // What it watches is found by its name id each frame, in "NPCS" or "CORPSEs": a body freed
    // meanwhile is never read.
    int32_t kind = NPCWATCHER_CHARACTER;
    VEC3 position = {};
    float heading = 0.0f;

    // Level load: ends the start-up, sets every persistent camera up again and makes the manager.
    static void Init();
    static void DestroyManager();
    static ENTITY_MANAGER* Manager();
    // The watcher of the character of that name id; with create, made when the character exists
    // and none watches it yet. Null without the manager or the character.
    static NPCWATCHER* ForCharacter(uint32_t nameId, bool create);
};
