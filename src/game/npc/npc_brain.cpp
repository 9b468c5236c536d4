/*
 * Runs an NPC's mind: NPC_think is called with a time step and turns what the NPC sees and hears
 * into a target, events and state changes, then updates the current state. Looking, hearing and
 * group alerts raise bits in the brain's event word, and the definition's response table maps one
 * of them to a new state. The order inside a think matters, because target memory reads the bits
 * of the latest look and the response reads the events raised before it. States belong to the
 * brain's list, are made once per id and are reused until NPC_destroyBrain frees them.
 */
#include "game/npc/npc_brain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "base/maths/random.h"
#include "base/maths/vector.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/nav/game_clock.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_level.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state.h"
#include "game/player/player.h"

namespace {

constexpr float kNpcEyeRaise = 0.08f;
constexpr float kNpcDegreesPerRadian = 57.2957763671875f;
constexpr float kNpcCrouchedSight = 0.8f;
constexpr float kNpcPlayerSightRadius = 0.03f;
constexpr uint32_t kNpcSightFilter = 0x80;
constexpr uint32_t kNpcSightMask = 0x82;
// The bones of player1 that successive looks sample while PLAYER::IsCoverActionAllowed answers
// false; otherwise the looks go through bones 1 to 19.
constexpr int32_t kNpcCoverBones[4] = {2, 18, 19, 18};
constexpr int32_t kNpcLastSampleBone = 19;
constexpr float kNpcHearMinimumSquared = 1.0f;
// A look at the side's enemies reacts only for the sides that fight player1.
constexpr int32_t kNpcFirstHostileSide = 2;
constexpr int32_t kNpcLastHostileSide = 5;
constexpr int32_t kNpcGroupEventMost = 10;
// Target priorities share one scale with stimulus levels, since NPCTARGET_hearPoint compares the
// two. A character at 5 outranks a script's point at 4, which outranks a group alert at 3.
constexpr int32_t kNpcCharacterTargetPriority = 5;
constexpr int32_t kNpcScriptTargetPriority = 4;
constexpr int32_t kNpcGroupAlertPriority = 3;
constexpr int32_t kNpcWarningLevel = 3;
constexpr int32_t kNpcLoudWarningLevel = 4;
constexpr uint32_t kNpcEnemyArmedFlags = CHARACTER_FLAG_POSE_MASK;
constexpr uint32_t kNpcNewStateClearedFlags2 = 0xF680;
// Looks take turns among the NPCs and sample one bone of player1 each, so a guard face to face
// with him misses him on some of them; one who saw him this recently is still taken to know he is
// there.
constexpr float kNpcAwareMemory = 2.0f;

float npcDistanceSquared(const VEC3& a, const VEC3& b) {
    return VEC_distanceSquared(&a, &b);
}

VEC3 npcPosition(CELL_ENTITY* entity) {
    VEC3 p{};
    entity->GetPosition(&p);
    return p;
}

bool npcSideFightsPlayer(int32_t side) {
    return side >= kNpcFirstHostileSide && side <= kNpcLastHostileSide;
}

// Whether the bearing lies within half the view angle either side of the facing, both in
// degrees in [0, 360).
bool npcWithinView(float bearing, float facing, float half) {
    // Both angles are in [0, 360), so their difference can wrap past north. Bearing 350 and facing
    // 10 give 340, which with a half angle of 45 passes the second test (340 is at least 315); the
    // reverse gives -340 and passes the third.
    const float d = bearing - facing;
    return (d >= -half && d <= half) || (d >= 360.0f - half && d <= 360.0f) || (d >= -360.0f && d <= half - 360.0f);
}

float npcFolded(float degrees) {
    // fmod keeps the sign of its argument, so -30 stays -30 and needs the added turn to become
    // 330.
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

NPC_STATE* npcFindState(const NPC_BRAIN* brain, uint16_t id) {
    for (NPC_STATE* s = brain->states; s != nullptr; s = s->next) {
        if (s->Id() == id) return s;
    }
    return nullptr;
}

void npcPushState(NPC_BRAIN* brain, NPC_STATE* state) {
    // NPCSTATE_create's answer may be passed straight in: a null one leaves the list as it was.
    if (state == nullptr) return;
    state->next = brain->states;
    brain->states = state;
}

void npcCreateStateOnce(NPC_BRAIN* brain, uint16_t id) {
    if (npcFindState(brain, id) == nullptr) npcPushState(brain, NPCSTATE_create(id, brain->owner));
}

// The alive test of a target character.
bool npcCharacterLives(const CHARACTER* c) {
    return c != nullptr && !c->Dead() && (c->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0;
}

// A candidate is taken when there is no live target, when the target is a mere point, or when the
// candidate is nearer. The current target itself is accepted at any distance, so that its
// position, distance and age stay fresh while it moves away.
void npcTargetEntity(NPC_BRAIN* brain, CELL_ENTITY* candidate, float distanceSquared) {
    NPC_TARGET& t = brain->target;
    const bool take = t.age >= NPC_NO_TARGET_AGE || (t.flags & NPC_TARGET_POINT) != 0 ||
                      distanceSquared < t.distanceSquared || t.nameId == candidate->nameId;
    if (take) NPCTARGET_setEntity(brain, candidate, distanceSquared);
}

// Step 4 of a think: the nearest seen enemy becomes (or stays) the target; a lost one ages.
void npcTargetMemory(NPC_BRAIN* brain, float dt) {
    CHARACTER* self = brain->owner;
    NPC_PERCEPTION& seen = brain->perception;
    CELL_ENTITY* candidate = nullptr;
    float best = FLT_MAX;
    if (npcSideFightsPlayer(self->side) && (seen.seenBits & NPC_SEES_PLAYER) != 0) {
        if (PLAYER* player = GAME_getPlayer1()) {
            candidate = player;
            best = npcDistanceSquared(npcPosition(player), npcPosition(self));
            brain->aiFlags &= ~NPC_AI_NO_VISIBLE_TARGET;
        }
    }
    // The other enemy has to be nearer than player1 to become the candidate; best is still FLT_MAX
    // when player1 was not seen.
    if ((seen.seenBits & NPC_SEES_ENEMY) != 0 && seen.enemyDistanceSquared < best) {
        CHARACTER* enemy = NPC_findCharacter(seen.enemyNameId);
        if (enemy != nullptr && !enemy->Dead()) {
            candidate = enemy;
            best = seen.enemyDistanceSquared;
            brain->aiFlags &= ~NPC_AI_NO_VISIBLE_TARGET;
        } else if (self->memoryTime > 0.0f) {
            // The enemy has died or gone since the look. The age is pushed past the limit at once
            // instead of letting the memory time run out.
            NPC_TARGET& t = brain->target;
            if (t.age < self->memoryTime) {
                t.age += NPC_NO_TARGET_AGE;
            } else {
                t.age = NPC_NO_TARGET_AGE;
            }
        }
    }
    // A memory time of 0 or less switches ageing off, and the target is then kept until something
    // else replaces or forgets it.
    if (self->memoryTime > 0.0f) {
        NPC_TARGET& t = brain->target;
        if (t.age < self->memoryTime) {
            t.age += dt;
        } else {
            t.age = NPC_NO_TARGET_AGE;
        }
    }
    if (candidate != nullptr) npcTargetEntity(brain, candidate, best);
}

// Step 5: the stimuli of the bank being read.
void npcHear(NPC_BRAIN* brain) {
    CHARACTER* self = brain->owner;
    const VEC3 me = npcPosition(self);
    // Distances are compared squared, and the root is taken just for stimuli that are heard.
    const float reach = self->hearingRadius * self->hearingRadius;
    for (int32_t i = 0; i < NPC_stimulusCount(); ++i) {
        const NPC_STIMULUS* s = NPC_stimulus(i);
        // A listener reacts to posts from sides hostile to its own.
        if (s->level < 1 || !NPC_sidesHostile(self->side, s->group)) continue;
        const float d2 = npcDistanceSquared(VEC3{s->source.x, s->source.y, s->source.z}, me);
        // Stimuli within one unit of the NPC are ignored, as are those at or beyond its hearing
        // radius.
        if (!(d2 > kNpcHearMinimumSquared && d2 < reach)) continue;
        // The point may be refused when the present target ranks as high, but the event and the
        // speech follow in either case.
        NPCTARGET_hearPoint(brain, VEC3{s->point.x, s->point.y, s->point.z}, s->level, std::sqrt(d2));
        NPC_raiseEvent(brain, s->level >= kNpcWarningLevel ? NPC_EVENT_HEAR_WARNING : NPC_EVENT_HEAR_NOISE);
        NPC_speak(brain, s->level >= kNpcLoudWarningLevel ? NPC_LINE_HEAR_WARNING : NPC_LINE_HEAR_NOISE);
    }
}

// Step 6: the first response of the lowest raised event that the state answers to.
void npcRespond(NPC_BRAIN* brain) {
    const NPC_DEFINITION* definition = brain->definition;
    const uint32_t raised = brain->raisedEvents;
    // The word is emptied before any response runs, so events raised by the state change wait for
    // the next think. Events that find no response are dropped, not kept.
    brain->raisedEvents = 0;
    if (raised == 0 || definition == nullptr) return;
    // Ids are tried in ascending order, so with both SEE_ARMED (6) and SEE_ENEMY (7) raised and
    // answered, the armed response wins. Among responses to one event the first in the table wins.
    for (int32_t event = 0; event < NPC_EVENT_COUNT; ++event) {
        const uint32_t bit = 1u << event;
        if ((raised & bit) == 0 || (definition->listenMask & bit) == 0) continue;
        for (uint32_t r = 0; r < definition->responseCount; ++r) {
            const NPC_RESPONSE& response = definition->responses[r];
            if (response.fromState != brain->stateId || response.event != event) continue;
            NPC_changeState(brain, response.newState, response.parameter);
            if (event == NPC_EVENT_SEE_ENEMY) {
                const NPC_TARGET& t = brain->target;
                NPC_postStimulus(npcPosition(brain->owner), kNpcWarningLevel, brain->owner->side,
                                 VEC3{t.position[0], t.position[1], t.position[2]});
            }
            // One change a think: going on would match the remaining responses against the new
            // state.
            return;
        }
    }
}

// The animation object's base slot has nothing more to play.
bool npcAnimationDone(CHARACTER* c) {
    // Without an animation nothing could ever finish, so the wait counts as over.
    if (c->animation == nullptr) return true;
    const ANIMSLOT& slot = c->animation->base;
    // Differing read and write positions mean that another animation is still queued behind the
    // current one.
    if (slot.queue.read != slot.queue.write) return false;
    return slot.current == nullptr || ANIMSLOT_isFinished(&slot) != 0;
}

// The call log's line of a state change: "NPC <name> <state>".
void npcNoteState(const NPC_BRAIN* brain) {
    if (brain->owner == nullptr || brain->stateId == NPC_STATE_NONE) return;
    char note[64];
    std::snprintf(note, sizeof note, "NPC %s %s", brain->owner->name, NPCSTATE_name(brain->stateId));
    GAME_noteCall(note);
}

}  // namespace

int32_t NPC_startShotCount(const CHARACTER* character) {
    // Accuracy is a percentage of the allowance: with an allowance of 10 and an accuracy of 50 the
    // count starts at 5. The fraction is cut off. A higher start gives a smaller aim error from
    // the first shot.
    return static_cast<int32_t>(static_cast<float>(NPC_aiConstants()->shotAllowance) * character->accuracy * 0.01f);
}

void NPC_initBrain(NPC_BRAIN* brain, CHARACTER* character, int16_t initialState, uint16_t parameterIndex) {
    // The definition and the state list are saved across the reset, so callers set
    // brain->definition before the call, and states made earlier are reused. The current state
    // becomes null, so no Exit runs in the change below.
    const NPC_DEFINITION* definition = brain->definition;
    NPC_STATE* states = brain->states;
    *brain = NPC_BRAIN{};
    brain->definition = definition;
    brain->states = states;
    brain->owner = character;
    brain->target.age = NPC_NO_TARGET_AGE;
    brain->perception.enemyDistanceSquared = NPC_SEEN_DISTANCE_START;
    brain->stateId = NPC_STATE_NONE;
    brain->parameterIndex = NPC_NO_PARAMETER;
    brain->speechVoice = -1;
    brain->shots.shotCount = NPC_startShotCount(character);
    if (initialState >= 0) npcCreateStateOnce(brain, static_cast<uint16_t>(initialState));
    if (definition != nullptr) {
        // States that responses lead to are made in advance, because NPC_changeState looks a state
        // up but does not create it.
        for (uint32_t r = 0; r < definition->responseCount; ++r)
            npcCreateStateOnce(brain, definition->responses[r].newState);
    }
    NPC_changeState(brain, static_cast<uint16_t>(initialState), parameterIndex);
}

void NPC_initBrainByDefinition(NPC_BRAIN* brain, CHARACTER* character, uint32_t definitionIndex, int16_t initialState,
                               uint16_t parameterIndex) {
    brain->definition = NPC_definition(definitionIndex);
    NPC_initBrain(brain, character, initialState, parameterIndex);
}

// Copies the definition, state id and parameter index; target, perception and timers start afresh.
// A state begun through NPC_enterState has no parameter index, so its parameter is not carried
// over.
void NPC_initBrainLike(NPC_BRAIN* brain, CHARACTER* character, const NPC_BRAIN* from) {
    brain->definition = from->definition;
    NPC_initBrain(brain, character, static_cast<int16_t>(from->stateId), from->parameterIndex);
}

void NPC_initBrainEmpty(NPC_BRAIN* brain, CHARACTER* character) {
    brain->definition = nullptr;
    NPC_initBrain(brain, character, -1, NPC_NO_PARAMETER);
}

void NPC_destroyBrain(NPC_BRAIN* brain) {
    for (NPC_STATE* s = brain->states; s != nullptr;) {
        // The link is read before the state that holds it is destroyed. The current state's Exit
        // is not called on this path.
        NPC_STATE* next = s->next;
        NPCSTATE_destroy(s);
        s = next;
    }
    brain->states = nullptr;
    brain->currentState = nullptr;
    NPC_freeCharge(brain);
    NPCNAV_clear(&brain->route);
}

void NPC_changeState(NPC_BRAIN* brain, uint16_t stateId, uint16_t parameterIndex) {
    // Exit runs while the brain still carries the old state id and parameter.
    if (brain->currentState != nullptr) brain->currentState->Exit();
    brain->stateId = stateId;
    brain->parameterIndex = parameterIndex;
    NPC_STATE* state = npcFindState(brain, stateId);
    // An id without a state in the list leaves the brain with no current state, and NPC_think then
    // stops before the group alert and the update.
    brain->currentState = state;
    brain->stateParameter = state != nullptr ? NPC_parameter(parameterIndex, NPCSTATE_recordSize(stateId)) : nullptr;
    npcNoteState(brain);
    if (state == nullptr) return;
    // Flags are settled before Enter, so whatever the new state sets there survives.
    brain->owner->flags2 &= ~kNpcNewStateClearedFlags2;
    brain->aiFlags |= NPC_AI_STATE_CHANGED;
    state->Enter(brain->stateParameter);
}

// Unlike NPC_changeState, this creates a missing state and takes the parameter record directly.
// The brain keeps the pointer and passes it to every Update, so the record must outlive the
// state's time as the current one.
void NPC_enterState(NPC_BRAIN* brain, uint16_t stateId, const void* parameter) {
    if (brain->currentState != nullptr) brain->currentState->Exit();
    brain->stateId = stateId;
    brain->parameterIndex = NPC_NO_PARAMETER;
    NPC_STATE* state = npcFindState(brain, stateId);
    if (state == nullptr) {
        state = NPCSTATE_create(stateId, brain->owner);
        npcPushState(brain, state);
    }
    brain->currentState = state;
    brain->stateParameter = parameter;
    npcNoteState(brain);
    if (state == nullptr) return;
    brain->owner->flags2 &= ~kNpcNewStateClearedFlags2;
    brain->aiFlags |= NPC_AI_STATE_CHANGED;
    state->Enter(parameter);
}

void NPC_think(NPC_BRAIN* brain, float dt) {
    CHARACTER* self = brain->owner;
    NPC_updateSpeech(brain);
    if ((brain->aiFlags & NPC_AI_LOOK_TARGET_POINT) != 0 && NPC_hasTarget(brain)) {
        NPC_lookAtTarget(brain);
    } else if ((brain->aiFlags & NPC_AI_LOOK_MASK) != 0) {
        NPC_lookAtSubject(brain);
    }
    // Reactions run after a fresh look only; between turns the bits are unchanged and would tell
    // nothing new.
    if (NPC_perceive(brain)) NPC_reactToLook(brain);
    // A scripted target is not replaced by what the NPC sees. Once it is lost the flag goes, and
    // the next think returns to the NPC's own target memory.
    if ((brain->aiFlags & NPC_AI_SCRIPTED_TARGET) == 0) {
        npcTargetMemory(brain, dt);
    } else {
        NPCTARGET_refreshScripted(brain);
        if (brain->target.age >= NPC_NO_TARGET_AGE) brain->aiFlags &= ~NPC_AI_SCRIPTED_TARGET;
    }
    // An NPC busy with a character target does not listen, except in the ANIM state.
    if (!NPC_hasTarget(brain) || (brain->target.flags & NPC_TARGET_POINT) != 0 || brain->stateId == NPC_STATE_ANIM) {
        npcHear(brain);
    }
    npcRespond(brain);
    // The timer stops just below 0 instead of falling on, so below 0 means that the wait is over.
    if (brain->shots.shotTimer >= 0.0f) brain->shots.shotTimer -= dt;
    if (!NPC_hasCharacterTarget(brain)) {
        // Without a character to shoot at, the aim gained by earlier shots is lost: the count
        // falls back to the starting count but is never raised to it.
        brain->shots.shotCount = std::min(brain->shots.shotCount, NPC_startShotCount(self));
        // Spreads a random unit value over -1 to 1: 0.25 gives -0.5.
        brain->shots.randomValue = RAND_nextUnit() * 2.0f - 1.0f;
    }
    if (brain->currentState == nullptr) return;
    NPC_alertGroup(brain);
    if ((brain->aiFlags & NPC_AI_WAIT_ANIMATION) != 0) {
        // The throw is updated before the wait flag can be cleared, so it still gets its call in
        // the think in which the animation ends.
        if ((brain->aiFlags & NPC_AI_THROW_PENDING) != 0) NPC_updateThrow(brain);
        if (npcAnimationDone(self)) brain->aiFlags &= ~NPC_AI_WAIT_ANIMATION;
    }
    // Clears the mark of a change made earlier in this think. One made during Update stays set
    // until the next think gets here.
    brain->aiFlags &= ~NPC_AI_STATE_CHANGED;
    brain->currentState->Update(dt, brain->stateParameter);
    NPC_updateGunArm(brain, dt);
}

// Answers 1 when a look took place and 0 when it was not this NPC's turn; in the latter case the
// previous results stand.
int NPC_perceive(NPC_BRAIN* brain) {
    NPC_PERCEPTION& seen = brain->perception;
    NPC_TURN_QUEUE* queue = NPC_sightQueue();
    if (!NPC_takeTurn(queue, &seen.turnTicket, NPC_frameCounter())) return 0;
    // The new ticket is taken at once, so the early return below does not leave the NPC holding a
    // used one.
    NPC_requeue(queue, &seen.turnTicket);
    CHARACTER* self = brain->owner;
    seen.previousSeenBits = seen.seenBits;
    // Adds the look before this one. The accumulated bits therefore never include the present look
    // by themselves, which is how NPC_reactToLook recognises a first sighting.
    seen.accumulatedSeenBits |= seen.seenBits;
    seen.seenBits = 0;
    seen.player1Seen = nullptr;
    seen.enemyNameId = 0;
    seen.enemyDistanceSquared = NPC_SEEN_DISTANCE_START;
    // An NPC without an animation or a cell has looked and seen nothing: the cleared results above
    // stay.
    if (self->animation == nullptr || self->cell == nullptr) return 1;

    VEC3 eye{};
    ANIM_getBoneWorldPos(self->animation, 1, &eye);
    eye.z += kNpcEyeRaise;
    MATRIX bone{};
    ANIM_getBoneWorldMatrix(self->animation, 1, &bone);
    float facing = 0.0f;
    // The facing comes from the horizontal part of the head bone's first axis. When that axis is
    // almost vertical there is no usable direction and the facing stays 0.
    if (std::sqrt(bone.m[0][0] * bone.m[0][0] + bone.m[1][0] * bone.m[1][0]) > MATH_EPSILON) {
        facing = std::atan2(bone.m[1][0], bone.m[0][0]) * kNpcDegreesPerRadian;
        if (facing < 0.0f) facing += 360.0f;
    }
    float range = self->sightRange;
    const float half = self->viewAngle * 0.5f;

    PLAYER* player = GAME_getPlayer1();
    if (player != nullptr) {
        int32_t sampled = 0;
        if (!PLAYER::IsCoverActionAllowed()) {
            seen.boneCycle = (seen.boneCycle + 1) & 3;
            sampled = kNpcCoverBones[seen.boneCycle];
        } else {
            // Steps through 1 to 19 and back: 18 gives 19, and 19 gives 1. The remainder also
            // brings in any value left by the cover cycle.
            seen.boneCycle = seen.boneCycle % kNpcLastSampleBone + 1;
            sampled = seen.boneCycle;
        }
        VEC3 sample{};
        ANIM_getBoneWorldPos(&player->anim, sampled, &sample);
        // The heading is taken from the sampled bone to the eye, and the half turn reverses it
        // into the bearing as the NPC sees it.
        seen.player1Bearing = npcFolded(TARGET::HeadingFromVector(eye.x - sample.x, eye.y - sample.y) + 180.0f);
        seen.player1DistanceSquared = npcDistanceSquared(sample, eye);
        // A crouched player1 shortens the range to four fifths: 20 becomes 16.
        if (player->crouched != 0) range *= kNpcCrouchedSight;
        if ((self->characterFlags & CHARACTER_FLAG_PLAYER) == 0 && range * range > seen.player1DistanceSquared &&
            npcWithinView(seen.player1Bearing, facing, half)) {
            // The line runs from the sampled bone to the eye and so starts in player1's cell.
            // Anything it meets hides him in this look.
            WORLDQUERY_setLine(&WORLD_query, kNpcSightFilter, 1, &sample, &eye, player->cell, kNpcSightMask,
                               kNpcPlayerSightRadius);
            if (player->cell != nullptr && !WORLD_queryAny(&WORLD_query)) {
                seen.seenBits |= NPC_SEES_PLAYER;
                if (player->holstered == 0) seen.seenBits |= NPC_SEES_PLAYER_ARMED;
                seen.player1Seen = player;
                seen.player1EverSeen = true;
                // Kept through later looks that miss him, for NPC_awareOfPlayer1.
                seen.player1SeenAt = GAMECLOCK_now();
            }
        }
    }

    const float reach = range * range;
    CHARACTER* kept = nullptr;
    CELL_ENTITY_ITER iter{};
    CELL_ENTITY_ITER_init(&iter, self->cell, CELL_ITER_NEIGHBOURS | CELL_ITER_MATCH_TYPE, CELL_ENTITY_CHARACTER,
                          CELL_ENTITY_CHARACTER);
    for (ENTITY* e = iter.current; e != nullptr; e = CELL_ENTITY_ITER_advance(&iter)) {
        auto* other = static_cast<CHARACTER*>(e);
        if (other == self || (other->characterFlags & CHARACTER_FLAG_ACTIVE) == 0 || other->Dead()) continue;
        if ((other->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0 || !NPC_sidesHostile(self->side, other->side)) continue;
        if (other->animation == nullptr) continue;
        VEC3 point{};
        ANIM_getBoneWorldPos(other->animation, 1, &point);
        const float d2 = npcDistanceSquared(point, eye);
        // The distance kept so far shrinks with each accepted enemy, so the nearest one wins. It
        // changes only after the view and line tests pass, and a nearer enemy behind a wall does
        // not hide a farther one in plain sight.
        if (d2 >= reach || d2 >= seen.enemyDistanceSquared) continue;
        const float bearing = npcFolded(TARGET::HeadingFromVector(point.x - eye.x, point.y - eye.y));
        if (!npcWithinView(bearing, facing, half)) continue;
        // The world query comes last because the cheaper tests before it rule out most work.
        if (WORLD_queryAnyLine(&WORLD_query, kNpcSightFilter, 1, eye, point, self->cell, kNpcSightMask, 0.0f)) continue;
        kept = other;
        seen.enemyNameId = other->nameId;
        seen.enemyDistanceSquared = d2;
    }
    if (kept != nullptr) {
        seen.seenBits |= NPC_SEES_ENEMY;
        if ((kept->characterFlags & kNpcEnemyArmedFlags) != 0) seen.seenBits |= NPC_SEES_ENEMY_ARMED;
    }

    CELL_ENTITY_ITER_init(&iter, self->cell, CELL_ITER_NEIGHBOURS | CELL_ITER_MATCH_TYPE, CELL_ENTITY_CORPSE,
                          CELL_ENTITY_CORPSE);
    for (ENTITY* e = iter.current; e != nullptr; e = CELL_ENTITY_ITER_advance(&iter)) {
        auto* corpse = static_cast<CELL_ENTITY*>(e);
        if ((corpse->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0) continue;
        const VEC3 point = npcPosition(corpse);
        if (npcDistanceSquared(point, eye) >= reach) continue;
        const float bearing = npcFolded(TARGET::HeadingFromVector(point.x - eye.x, point.y - eye.y));
        if (!npcWithinView(bearing, facing, half)) continue;
        if (WORLD_queryAnyLine(&WORLD_query, kNpcSightFilter, 1, eye, point, self->cell, kNpcSightMask, 0.0f)) continue;
        seen.seenBits |= NPC_SEES_CORPSE;
        // One visible corpse is enough, whatever its side, so the search ends here.
        break;
    }
    return 1;
}

bool NPC_awareOfPlayer1(const NPC_BRAIN* brain) {
    const NPC_PERCEPTION& seen = brain->perception;
    if ((seen.seenBits & NPC_SEES_PLAYER) != 0) return true;
    return seen.player1EverSeen && GAMECLOCK_now() - seen.player1SeenAt < kNpcAwareMemory;
}

void NPC_reactToLook(NPC_BRAIN* brain) {
    const NPC_PERCEPTION& seen = brain->perception;
    if ((seen.seenBits & NPC_SEES_CORPSE) != 0) {
        // Raised on each look that shows a corpse, unlike the enemy events, which need a change
        // from unseen to seen. The spoken line comes with the first sighting alone.
        NPC_raiseEvent(brain, NPC_EVENT_SEE_CORPSE);
        if ((seen.accumulatedSeenBits & NPC_SEES_CORPSE) == 0) NPC_speak(brain, NPC_LINE_SEE_CORPSE);
    }
    const auto newly = [&seen](uint32_t bit) {
        return (seen.seenBits & bit) != 0 && (seen.previousSeenBits & bit) == 0;
    };
    // The call log's lines of player1 coming into and going out of the NPC's sight.
    const bool lost = (seen.seenBits & NPC_SEES_PLAYER) == 0 && (seen.previousSeenBits & NPC_SEES_PLAYER) != 0;
    if (newly(NPC_SEES_PLAYER) || lost) {
        GAME_noteCallf("NPC %s %s player1", brain->owner->name, lost ? "loses" : "sees");
    }
    // Sides outside 2 to 5 still get the log line above but raise no event for player1.
    if (newly(NPC_SEES_PLAYER) && npcSideFightsPlayer(brain->owner->side)) {
        NPC_raiseEvent(brain, NPC_EVENT_SEE_ENEMY);
        if ((seen.seenBits & NPC_SEES_PLAYER_ARMED) != 0) NPC_raiseEvent(brain, NPC_EVENT_SEE_ARMED);
        if ((seen.accumulatedSeenBits & NPC_SEES_PLAYER) == 0) NPC_speak(brain, NPC_LINE_SEE_ENEMY);
    }
    if (newly(NPC_SEES_ENEMY)) {
        NPC_raiseEvent(brain, NPC_EVENT_SEE_ENEMY);
        if ((seen.seenBits & NPC_SEES_ENEMY_ARMED) != 0) NPC_raiseEvent(brain, NPC_EVENT_SEE_ARMED);
        if ((seen.accumulatedSeenBits & NPC_SEES_ENEMY) == 0) NPC_speak(brain, NPC_LINE_SEE_ENEMY);
    }
}

// Counts the group's living members, the NPC included, and when it is fighting a character passes
// the target's position on to members who have no character target.
void NPC_alertGroup(NPC_BRAIN* brain) {
    CHARACTER* self = brain->owner;
    ENTITY_GROUP* group = self->group.group;
    brain->livingGroupMembers = 0;
    if (group == nullptr) return;
    for (ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        auto* member = static_cast<CHARACTER*>(link->member);
        if (member != nullptr && !member->Dead()) brain->livingGroupMembers += 1;
    }
    if (!NPC_hasCharacterTarget(brain)) return;
    // Only these states share their target; in any other the count above is all that happens.
    switch (brain->stateId) {
        case NPC_STATE_GANG:
        case NPC_STATE_ATTACK:
        case NPC_STATE_DEFEND:
        case NPC_STATE_MENTAL:
        case NPC_STATE_PATROL: break;
        default: return;
    }
    const VEC3 point{brain->target.position[0], brain->target.position[1], brain->target.position[2]};
    for (ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        auto* member = static_cast<CHARACTER*>(link->member);
        if (member == nullptr || member == self || member->Dead()) continue;
        NPC_BRAIN* other = &member->brain;
        if (NPC_hasCharacterTarget(other)) continue;
        // The event goes into the other brain's word and is answered in that NPC's own think, even
        // when its target is left alone below.
        NPC_raiseEvent(other, NPC_EVENT_HEAR_WARNING);
        // A member who already has a point of priority 3 or more keeps it, so repeated alerts do
        // not drag the point along each think.
        if (NPC_hasTarget(other) && other->target.priority >= kNpcGroupAlertPriority) continue;
        NPCTARGET_setPoint(other, point, kNpcGroupAlertPriority, npcDistanceSquared(npcPosition(member), point));
    }
}

void NPC_setTargetPoint(NPC_BRAIN* brain, const VEC3& point) {
    // The flag keeps npcTargetMemory from running, so enemies coming into sight do not displace
    // the point. A stimulus above priority 4 still can.
    brain->aiFlags |= NPC_AI_SCRIPTED_TARGET;
    NPCTARGET_forget(brain);
    NPCTARGET_setPoint(brain, point, kNpcScriptTargetPriority, npcDistanceSquared(npcPosition(brain->owner), point));
}

void NPCTARGET_forget(NPC_BRAIN* brain) {
    // An age at the limit is what marks a target as lost. The position remains, and the name id is
    // cleared so that no later candidate passes for the same target.
    brain->target.age = NPC_NO_TARGET_AGE;
    brain->target.nameId = 0;
}

void NPCTARGET_setEntity(NPC_BRAIN* brain, CELL_ENTITY* entity, float distanceSquared) {
    // An entity on its way out or in no cell is refused, and the previous target stays as it was.
    if ((entity->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0 || entity->cell == nullptr) return;
    NPC_TARGET& t = brain->target;
    const bool isPlayer = entity == GAME_getPlayer1();
    // Anything other than player1 is cast to CHARACTER, so callers may pass no other kind of
    // entity.
    CHARANIM* animation = isPlayer ? &static_cast<PLAYER*>(entity)->anim : static_cast<CHARACTER*>(entity)->animation;
    VEC3 first{}, second{};
    if (animation != nullptr) {
        ANIM_getBoneWorldPos(animation, 1, &first);
        ANIM_getBoneWorldPos(animation, 2, &second);
    } else {
        // Without an animation both aim positions fall back to the entity's own position.
        entity->GetPosition(&first);
        second = first;
    }
    t.position[0] = first.x, t.position[1] = first.y, t.position[2] = first.z, t.position[3] = 1.0f;
    t.secondPosition[0] = second.x, t.secondPosition[1] = second.y, t.secondPosition[2] = second.z;
    t.secondPosition[3] = 1.0f;
    t.age = 0.0f;
    t.flags = isPlayer ? NPC_TARGET_PLAYER : 0;
    t.nameId = entity->nameId;
    t.distanceSquared = distanceSquared;
    t.priority = kNpcCharacterTargetPriority;
}

void NPCTARGET_setPoint(NPC_BRAIN* brain, const VEC3& point, int32_t priority, float distanceSquared) {
    NPC_TARGET& t = brain->target;
    t.position[0] = point.x, t.position[1] = point.y, t.position[2] = point.z, t.position[3] = 1.0f;
    t.priority = priority;
    t.age = 0.0f;
    t.distanceSquared = distanceSquared;
    // A point has no entity behind it: the name id 0 and the point flag stop
    // NPCTARGET_refreshScripted from looking for one. The second position is left untouched here.
    t.nameId = 0;
    t.flags = NPC_TARGET_POINT;
}

void NPCTARGET_hearPoint(NPC_BRAIN* brain, const VEC3& point, int32_t level, float distance) {
    // An equal level does not replace the target: after a warning of level 3, another of level 3
    // leaves the point alone while one of level 4 moves it.
    if (NPC_hasTarget(brain) && level <= brain->target.priority) return;
    NPCTARGET_setPoint(brain, point, level, distance);
}

void NPCTARGET_refreshScripted(NPC_BRAIN* brain) {
    NPC_TARGET& t = brain->target;
    // Points stay where they were set; a target that is an entity is looked up again by name id,
    // since it may have been removed since the last think.
    if (!NPC_hasTarget(brain) || (t.flags & NPC_TARGET_POINT) != 0 || t.nameId == 0) return;
    PLAYER* player = GAME_getPlayer1();
    CELL_ENTITY* entity = nullptr;
    // player1 is compared first because NPC_findCharacter searches the NPC manager only.
    if (player != nullptr && t.nameId == player->nameId) {
        entity = player;
    } else {
        CHARACTER* c = NPC_findCharacter(t.nameId);
        if (npcCharacterLives(c)) entity = c;
    }
    if (entity == nullptr) {
        // Marks the target lost, upon which NPC_think drops the scripted flag.
        t.age = NPC_NO_TARGET_AGE;
        return;
    }
    NPCTARGET_setEntity(brain, entity, npcDistanceSquared(npcPosition(entity), npcPosition(brain->owner)));
}

void NPCTARGET_refreshAngles(NPC_BRAIN* brain) {
    NPC_TARGET& t = brain->target;
    const VEC3 me = npcPosition(brain->owner);
    const float dx = t.position[0] - me.x, dy = t.position[1] - me.y, dz = t.position[2] - me.z;
    t.heading = npcFolded(TARGET::HeadingFromVector(dx, dy));
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Rounding could push the ratio just past 1, where asin gives no number, and a target at the
    // NPC's own position has no direction, so its pitch is 0. An offset of 3 along x and 4 in
    // height gives 0.8, about 53 degrees.
    const float sine = length > MATH_EPSILON ? std::clamp(dz / length, -1.0f, 1.0f) : 0.0f;
    t.pitch = std::asin(sine) * kNpcDegreesPerRadian;
}

CHARACTER* NPC_findCharacter(uint32_t nameId) {
    if (nameId == 0) return nullptr;
    ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
    return npcs != nullptr ? static_cast<CHARACTER*>(ENTITY_MANAGER::FindById(npcs, nameId)) : nullptr;
}

void NPC_groupMemberDied(CHARACTER* dead) {
    ENTITY_GROUP* group = dead->group.group;
    if (group == nullptr) return;
    int32_t living = 0;
    for (ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        auto* member = static_cast<CHARACTER*>(link->member);
        if (member != nullptr && !member->Dead()) living += 1;
    }
    // Events exist for 1 to 10 survivors; with none or more than that nothing is raised and nobody
    // speaks.
    if (living < 1 || living > kNpcGroupEventMost) return;
    CHARACTER* speaker = nullptr;
    // Chooses which living member speaks. A sole survivor gets -1, which never counts down to 0,
    // so he stays silent.
    int32_t pick = living >= 2 ? static_cast<int32_t>(RAND_next() % static_cast<uint32_t>(living)) : -1;
    for (ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        auto* member = static_cast<CHARACTER*>(link->member);
        if (member == nullptr) continue;
        // With 3 alive this is 12 + 3 = 15. Dead members still in the list receive it too.
        NPC_raiseEvent(&member->brain, NPC_EVENT_GROUP_REMAINING_BASE + living);
        // The test for life comes first, so pick counts down over living members only: with pick 1
        // the second living one speaks.
        if (!member->Dead() && pick-- == 0) speaker = member;
    }
    if (speaker != nullptr) NPC_speak(&speaker->brain, NPC_LINE_GROUP_LOSS);
}

int32_t NPC_groupMode(const ENTITY_GROUP* group) {
    // The mode lives in the group's first spare word and the boss's death in the second, so other
    // uses of these words would disturb both. A missing group reads as mode 0.
    return group != nullptr ? static_cast<int32_t>(group->spare[0]) : 0;
}

void NPC_setGroupMode(ENTITY_GROUP* group, int32_t mode) {
    if (group != nullptr) group->spare[0] = static_cast<uint32_t>(mode);
}

bool NPC_groupBossDead(const ENTITY_GROUP* group) {
    return group != nullptr && group->spare[1] != 0;
}

void NPC_setGroupBossDead(ENTITY_GROUP* group) {
    // Once set, the mark stays as far as these functions go: none of them clears it.
    if (group != nullptr) group->spare[1] = 1;
}
