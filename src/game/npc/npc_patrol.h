// The patrol state: an NPC walks the smooth curve of a named path of the level, waits at its
// points (a delay, a group to be cleared, triggers to finish, animations to play), fires the
// points' triggers as it reaches them and raises event_arrived at the end of an open path.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/npc/npc_state.h"

struct PATH;
struct WAYPOINT;

// The parameter record as level.bin stores it.
constexpr uint32_t NPC_PATROL_RUN = 1;
constexpr uint32_t NPC_PATROL_TRIGGER = 2;
constexpr uint32_t NPC_PATROL_GROUP = 4;
constexpr uint32_t NPC_PATROL_DELAY = 8;
constexpr uint32_t NPC_PATROL_ANIM = 16;
constexpr uint32_t NPC_PATROL_MOVEANIM = 32;
constexpr uint32_t NPC_PATROL_RANDOM = 64;
constexpr uint32_t NPC_PATROL_CANNOT_FALL = 128;
constexpr uint32_t NPC_PATROL_NAVIGATE = 256;
constexpr uint32_t NPC_PATROL_PICKUP_HEALTH = 0x100000;
struct NPC_PATROL_RECORD {
    uint32_t path;
    uint32_t flags;
    int32_t anim;
    int32_t moveanim;  // -1 none
    uint32_t navigate;
    uint32_t start;
};
static_assert(sizeof(NPC_PATROL_RECORD) == 24);

// Run-time bits of the state's flags.
constexpr uint32_t NPC_PATROL_AT_END = 0x200;
constexpr uint32_t NPC_PATROL_TURNING = 0x400;
constexpr uint32_t NPC_PATROL_REMEMBERED = 0x800;
constexpr uint32_t NPC_PATROL_WAIT_DELAY = 0x1000;
constexpr uint32_t NPC_PATROL_WAIT_TRIGGER = 0x2000;
constexpr uint32_t NPC_PATROL_WAIT_GROUP = 0x4000;
constexpr uint32_t NPC_PATROL_WAIT_ANIM = 0x8000;
constexpr uint32_t NPC_PATROL_WAITS = 0xF000;
constexpr uint32_t NPC_PATROL_NEXT_WAITS = 0xF0000;

class NpcPatrolState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override;
    uint16_t Id() const override { return NPC_STATE_PATROL; }

    // Sets the point index (clamped) and the progress for a start distance along the segment;
    // 0 when a fired trigger changed the NPC's state.
    int SetPointIndex(int32_t index, float startDistance);
    // Places the NPC one unit above a point of the path, facing the next.
    void PlaceAt(int32_t index);
    // The point of a waypoint id of the path, when it is one; whether it was.
    bool WarpToNode(uint32_t nodeId);
    // The points of the path (0 without one).
    int32_t PointCount() const;

    uint32_t flags = 0;
    float waitTimer = 0.0f;
    int32_t animList = 0;
    int32_t animCounter = -1;
    PATH* path = nullptr;
    WAYPOINT* current = nullptr;
    WAYPOINT* next = nullptr;
    VEC3 remembered{};
    int32_t pointIndex = 0;
    float progress = 0.0f;
    float segmentLength = 0.0f;
    int32_t moveAnimation = -1;
    uint32_t navigateSet = 0;

private:
    bool Looping() const;
    uint32_t WaitBits(const WAYPOINT* point) const;
    int WaitStep(float dt);
    void PlayWalk();
    void StopAtEnd();
};
