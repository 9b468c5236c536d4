/*
 * Walks an NPC along a path by measuring how far it moved since the last update, turning that
 * distance into progress on the current segment and putting it back on the curve there. Enter
 * copies the record, finds the path and selects point 0. Update then works in a fixed order:
 * travel to the path, charge, waits, end of path, walking. SetPointIndex changes the points,
 * segment length, progress and wait bits together, so the point index should not be set alone. One
 * flags word holds both the record's options and the run-time bits.
 */
#include "game/npc/npc_patrol.h"

#include <algorithm>
#include <cmath>

#include "base/maths/random.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/common/target.h"
#include "game/entities/entity_group.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state_kinds.h"
#include "game/npc/npc_state_records.h"
#include "game/npc/npc_trigger_hooks.h"

namespace {

constexpr float kPatrolBlend = 0.1333333f;
constexpr float kPatrolIdleBlend = 0.4f;
constexpr int32_t kPatrolIdleKind = 0;
constexpr int32_t kPatrolWalkKind = 1;
constexpr int32_t kPatrolStanceKind = 16;
constexpr uint32_t kPatrolAlerted = 0x3;  // bits 1 and 2 of the second flag word
constexpr uint32_t kPatrolFastWalk = 0x8;
constexpr float kPatrolFastWalkSpeed = 22.5f;  // frames a second
constexpr float kPatrolLookAhead = 0.01f;
constexpr float kPatrolTurnRate = 20.0f;
constexpr float kPatrolHardTurn = 4.0f;
constexpr float kPatrolClearMoveTarget = 1.0f;

// fmod keeps the sign of its input, so a negative remainder gets one more turn: -90 becomes 270,
// and 725 becomes 5.
float patrolFolded(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

VEC3 patrolPoint(const WAYPOINT* w) {
    return VEC3{w->position[0], w->position[1], w->position[2]};
}

// The straight distance between two samples, not the length of the curve. Indices past the end
// fall back to the last sample, so a segment starting there has length 0. The path must have at
// least one sample.
float patrolSampleDistance(const PATH* path, int32_t a, int32_t b) {
    const int32_t last = path->sampleCount - 1;
    const float* p = path->samples[std::min(a, last)].position;
    const float* q = path->samples[std::min(b, last)].position;
    const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

NPC_STATE* NPCSTATE_createPatrol(CHARACTER* owner) {
    return new (std::nothrow) NpcPatrolState(owner);
}

int32_t NpcPatrolState::PointCount() const {
    return path != nullptr ? path->waypointCount : 0;
}

// Reads point 0 without checking the count; Enter has already dropped paths that have no points.
bool NpcPatrolState::Looping() const {
    return path != nullptr && path->waypoints[0] != nullptr && (path->waypoints[0]->flags & WAYPOINT_LOOPED) != 0;
}

// A wait needs both the record's option and matching data on the point: a delay of 0 or a group id
// of 0 gives no wait even with the option set.
uint32_t NpcPatrolState::WaitBits(const WAYPOINT* point) const {
    if (point == nullptr) return 0;
    uint32_t bits = 0;
    if ((flags & NPC_PATROL_DELAY) != 0 && point->delay > 0.0f) bits |= NPC_PATROL_WAIT_DELAY;
    if ((flags & NPC_PATROL_GROUP) != 0 && point->npcGroupId != 0) bits |= NPC_PATROL_WAIT_GROUP;
    if ((flags & NPC_PATROL_TRIGGER) != 0 && (point->flags & WAYPOINT_HAS_WAIT_TRIGGERS) != 0) {
        bits |= NPC_PATROL_WAIT_TRIGGER;
    }
    if ((flags & NPC_PATROL_ANIM) != 0 && WAYPOINTS::GetAnimCount(point, animList) > 0) bits |= NPC_PATROL_WAIT_ANIM;
    return bits;
}

int NpcPatrolState::SetPointIndex(int32_t index, float startDistance) {
    const int32_t count = PointCount();
    if (count <= 0 || path->sampleCount <= 0) return 1;
    pointIndex = std::clamp(index, 0, count - 1);
    current = path->waypoints[pointIndex];
    next = path->waypoints[std::min(pointIndex + 1, count - 1)];
    segmentLength = patrolSampleDistance(path, PATH_SAMPLES_PER_SEGMENT * pointIndex,
                                         PATH_SAMPLES_PER_SEGMENT * pointIndex + PATH_SAMPLES_PER_SEGMENT);
    // With no length to divide by, the start distance itself becomes the progress, so 1.0 still
    // means the end of the segment.
    progress = segmentLength != 0.0f ? startDistance / segmentLength : startDistance;
    waitTimer = current != nullptr ? current->delay : 0.0f;
    flags &= ~(NPC_PATROL_WAITS | NPC_PATROL_NEXT_WAITS);
    const uint32_t here = WaitBits(current);
    // The next point's waits sit four bits higher: 0x1000 to 0x8000 become 0x10000 to 0x80000, the
    // range of NPC_PATROL_NEXT_WAITS.
    flags |= here | (WaitBits(next) << 4);
    if ((here & NPC_PATROL_WAIT_ANIM) != 0) animCounter = -1;
    if ((flags & NPC_PATROL_TRIGGER) != 0 && current != nullptr) {
        NPC_BRAIN* brain = &owner->brain;
        for (int i = 0; i < WAYPOINTS::GetTripTriggerCount(current); ++i) {
            NPC_triggerHooks().fire(WAYPOINTS::GetTripTrigger(current, i));
            // A trigger can switch the NPC to another state. The remaining triggers are then left
            // unfired, and the 0 tells Update to stop working on this patrol.
            if ((brain->aiFlags & NPC_AI_STATE_CHANGED) != 0) return 0;
        }
    }
    return 1;
}

void NpcPatrolState::PlaceAt(int32_t index) {
    SetPointIndex(index, 0.0f);
    if (current == nullptr) return;
    const VEC3 at = patrolPoint(current);
    CHAR_setPosition(owner, at.x, at.y, at.z + 1.0f);
    // At the last point next equals current, which gives no direction to face.
    if (pointIndex > 0 && next != current && next != nullptr && owner->animation != nullptr) {
        owner->animation->orientation[2] = patrolFolded(CHAR_headingTo(at, patrolPoint(next)));
    }
    // The NPC now stands at the point, so Update must not route it there first.
    flags &= ~NPC_PATROL_NAVIGATE;
}

// The first match wins if an id occurs twice. An id that is not on the path leaves the NPC and its
// current point as they were.
bool NpcPatrolState::WarpToNode(uint32_t nodeId) {
    for (int32_t i = 0; i < PointCount(); ++i) {
        if (path->waypointIds[i] == nodeId) {
            PlaceAt(i);
            return true;
        }
    }
    return false;
}

void NpcPatrolState::Enter(const void* parameter) {
    const NPC_PATROL_RECORD record = NPC_readRecord<NPC_PATROL_RECORD>(parameter);
    // Overwriting the whole word also drops run-time bits left from an earlier patrol. Without
    // NPC_PATROL_REMEMBERED, the first walking update starts measuring from where the NPC stands
    // then.
    flags = record.flags;
    animList = record.anim;
    moveAnimation = (record.flags & NPC_PATROL_MOVEANIM) != 0 ? record.moveanim : -1;
    navigateSet = record.navigate;
    animCounter = -1;
    if ((flags & NPC_PATROL_CANNOT_FALL) != 0) owner->flags2 |= CHARACTER_FLAG2_NO_FALL;
    path = record.path != 0 ? PATH::FindById(record.path) : nullptr;
    current = next = nullptr;
    if (path == nullptr || PointCount() <= 0 || path->sampleCount <= 0) {
        // With path and current both null, Update neither navigates nor walks.
        path = nullptr;
        return;
    }
    // Must come before any placing: when the NPC is to navigate, Update needs current as its
    // destination.
    SetPointIndex(0, 0.0f);
    if (record.start != 0) {
        WarpToNode(record.start);
    } else if ((flags & NPC_PATROL_NAVIGATE) == 0) {
        PlaceAt(0);
    }
}

void NpcPatrolState::Exit() {
    owner->flags2 &= ~CHARACTER_FLAG2_NO_FALL;
}

void NpcPatrolState::PlayWalk() {
    const int32_t animation = moveAnimation >= 0 ? moveAnimation : CHAR_selectAnim(owner, kPatrolWalkKind);
    NPCSTATE_playOnce(owner, animation, kPatrolBlend);
    // Set on every call, even when the walk is already playing and is not queued again: 22.5 / 30
    // gives a speed of 0.75.
    if ((owner->flags2 & kPatrolFastWalk) != 0 && owner->animation != nullptr) {
        ANIM_setSpeed(owner->animation, kPatrolFastWalkSpeed / 30.0f);
    }
}

// Runs on every update once the end is reached. The NPC is held at the end in x and y but keeps
// its own height.
void NpcPatrolState::StopAtEnd() {
    NPCSTATE_playOnce(owner, CHAR_selectAnim(owner, kPatrolIdleKind), kPatrolIdleBlend);
    const PATH_POINT end = PATH::GetEndPosition(path);
    const VEC3 now = CHAR_position(owner);
    CHAR_setPosition(owner, end.x, end.y, now.z);
}

// Returns 1 while the NPC must stay and 0 once it may walk on. The delay doubles as a time limit:
// a group of which members remain after a 5 second delay no longer holds the NPC, while an emptied
// group or finished triggers cancel the delay early. Animations are not cut short by either.
int NpcPatrolState::WaitStep(float dt) {
    NPC_BRAIN* brain = &owner->brain;
    if ((flags & NPC_PATROL_WAIT_GROUP) != 0) {
        const ENTITY_GROUP* group = ENTITY_GROUP::Find(current->npcGroupId, 0);
        if (group == nullptr || group->memberCount <= 0) flags &= ~(NPC_PATROL_WAIT_GROUP | NPC_PATROL_WAIT_DELAY);
    }
    if ((flags & NPC_PATROL_WAIT_TRIGGER) != 0) {
        bool done = true;
        for (int i = 0; i < WAYPOINTS::GetWaitTriggerCount(current); ++i) {
            done = done && NPC_triggerHooks().done(WAYPOINTS::GetWaitTrigger(current, i)) != 0;
        }
        if (done) flags &= ~(NPC_PATROL_WAIT_TRIGGER | NPC_PATROL_WAIT_DELAY);
    }
    if ((flags & NPC_PATROL_WAIT_DELAY) != 0) {
        waitTimer -= dt;
        if (waitTimer <= 0.0f) {
            waitTimer = 0.0f;
            flags &= ~(NPC_PATROL_WAIT_DELAY | NPC_PATROL_WAIT_TRIGGER | NPC_PATROL_WAIT_GROUP);
        }
    }
    const VEC3 at = patrolPoint(current);
    const VEC3 now = CHAR_position(owner);
    // Repeated on each waiting step, so movement in the played clips cannot carry the NPC off the
    // point.
    CHAR_setPosition(owner, at.x, at.y, now.z);
    if ((flags & NPC_PATROL_WAIT_ANIM) != 0) {
        const int32_t count = WAYPOINTS::GetAnimCount(current, animList);
        // -1 means no clip has started here. In order, 3 clips play as 0, 1, 2 and the wait ends
        // when the counter reaches 3. A random pick starts the counter at the count, so it ends
        // after one clip. The modulo has a nonzero count because WaitBits sets this wait only for
        // a point with animations.
        if (animCounter < 0) {
            if ((flags & NPC_PATROL_RANDOM) != 0) {
                animCounter = count;
                NPCSTATE_play(owner, WAYPOINTS::GetAnim(current, static_cast<int>(RAND_next() % count), animList));
            } else {
                animCounter = 0;
                NPCSTATE_play(owner, WAYPOINTS::GetAnim(current, 0, animList));
            }
        } else if (NPCSTATE_animationIdle(owner)) {
            animCounter += 1;
            if (animCounter < count) {
                NPCSTATE_play(owner, WAYPOINTS::GetAnim(current, animCounter, animList));
            } else {
                flags &= ~NPC_PATROL_WAIT_ANIM;
            }
        }
        return 1;
    }
    if ((flags & (NPC_PATROL_WAIT_DELAY | NPC_PATROL_WAIT_TRIGGER | NPC_PATROL_WAIT_GROUP)) == 0) {
        owner->flags2 &= ~CHARACTER_FLAG2_GUARD;
        return 0;
    }
    NPCSTATE_playOnce(owner, CHAR_selectAnim(owner, kPatrolStanceKind), kPatrolIdleBlend);
    if ((flags & NPC_PATROL_WAIT_GROUP) == 0) {
        owner->flags2 &= ~CHARACTER_FLAG2_GUARD;
        return 1;
    }
    owner->flags2 |= CHARACTER_FLAG2_GUARD;
    if (NPC_hasTarget(brain) && (brain->target.flags & NPC_TARGET_POINT) == 0) {
        const int answer = NPC_tryShoot(brain);
        if (answer == NPC_SHOT_FIRE) {
            NPC_fireAt(brain);
        } else if (answer == NPC_SHOT_PRIME) {
            NPC_primeWeapon(brain);
            NPCSTATE_play(owner, CHAR_selectAnim(owner, kPatrolStanceKind));
            // Update returns at once while NPC_AI_WAIT_ANIMATION is set, so the patrol leaves the
            // priming animation undisturbed.
            brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | NPC_AI_WAIT_ANIMATION;
        }
    }
    return 1;
}

void NpcPatrolState::Update(float dt, const void*) {
    NPC_BRAIN* brain = &owner->brain;
    if ((brain->aiFlags & NPC_AI_WAIT_ANIMATION) != 0) return;
    if ((flags & NPC_PATROL_NAVIGATE) != 0 && current != nullptr) {
        const VEC3 at = patrolPoint(current);
        // NPC_moveTo compares ground distance only, and also reports arrival when the NPC and the
        // point share the same nearest node. The NPC may therefore still be short of the point
        // when the patrol takes over.
        if (NPC_moveTo(brain, VEC3{at.x, at.y, at.z + 1.0f}) != 1) {
            PlayWalk();
            return;
        }
        flags &= ~NPC_PATROL_NAVIGATE;
    }
    if (path == nullptr || current == nullptr) return;
    if ((owner->flags2 & kPatrolAlerted) != 0) {
        // The charge data is made on first need and stays with the brain. If memory runs out, the
        // NPC goes on patrolling.
        if (brain->charge == nullptr) brain->charge = new (std::nothrow) NPC_CHARGE{};
        if (brain->charge != nullptr && NPC_charge(brain, brain->charge, 0, dt) != 0) return;
    }
    // Waits are handled before the end of the path, so those of the last point still run before
    // the NPC settles into idling.
    if ((flags & NPC_PATROL_WAITS) != 0 && WaitStep(dt) != 0) return;
    if ((flags & NPC_PATROL_AT_END) != 0) {
        StopAtEnd();
        return;
    }
    PlayWalk();
    const VEC3 now = CHAR_position(owner);
    if ((flags & NPC_PATROL_REMEMBERED) == 0) {
        remembered = now;
        flags |= NPC_PATROL_REMEMBERED;
    }
    const float dx = now.x - remembered.x, dy = now.y - remembered.y, dz = now.z - remembered.z;
    const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (moved > kPatrolClearMoveTarget) CHARACTER::ClearMoveTarget(owner);
    // Movement during a hard turn is not counted, so the NPC stays at the same place on the curve
    // until it faces along it. Otherwise, 0.1 units moved on a segment of 4 adds 0.025.
    if ((flags & NPC_PATROL_TURNING) == 0) {
        // A segment of no length is passed at once.
        progress = segmentLength > 0.0f ? progress + moved / segmentLength : 1.0f;
    }
    flags &= ~NPC_PATROL_TURNING;
    if (progress >= 1.0f) {
        // The last segment starts at count - 2: with 5 points, index 2 moves on to 3, while
        // finishing segment 3 ends an open path.
        if (Looping() || pointIndex < PointCount() - 2) {
            if (SetPointIndex(pointIndex + 1, 0.0f) == 0) return;
        } else {
            SetPointIndex(pointIndex + 1, 0.0f);
            SetPointIndex(pointIndex, 1.0f);
            progress = 1.0f;
            NPC_raiseEvent(brain, NPC_EVENT_ARRIVED);
            // Later updates stop at this bit before reaching the walking code, so the arrival
            // event is raised once per patrol.
            flags |= NPC_PATROL_AT_END;
            StopAtEnd();
            return;
        }
    }
    const PATH_POINT p = PATH::SampleSegment(path, pointIndex, progress);
    // An NPC that cannot fall takes its height from the curve; another keeps its present height
    // and follows the curve only in x and y.
    const float z = (owner->flags2 & CHARACTER_FLAG2_NO_FALL) != 0 ? p.z : now.z;
    CHAR_setPosition(owner, p.x, p.y, z);
    if ((owner->flags2 & CHARACTER_FLAG2_NO_FALL) != 0) owner->groundHeight = p.z;
    remembered = CHAR_position(owner);
    // Nearer the end, the sample 0.01 ahead would lie past the segment, so the heading is kept.
    if (progress < 0.99f && owner->animation != nullptr) {
        const PATH_POINT ahead = PATH::SampleSegment(path, pointIndex, progress + kPatrolLookAhead);
        const float wanted = patrolFolded(CHAR_headingTo(VEC3{p.x, p.y, p.z}, VEC3{ahead.x, ahead.y, ahead.z}));
        float& heading = owner->animation->orientation[2];
        if ((owner->flags2 & kPatrolAlerted) == 0) {
            heading = wanted;
        } else {
            heading = patrolFolded(TARGET::TurnTowards(heading, wanted, kPatrolTurnRate, 0));
            float left = std::fabs(patrolFolded(wanted - heading));
            // Takes the shorter way round: wanted 350 with heading 10 folds to 340, which becomes
            // 20. That exceeds 4, so the next update counts no progress.
            left = std::min(left, 360.0f - left);
            if (left > kPatrolHardTurn) flags |= NPC_PATROL_TURNING;
        }
    }
}
