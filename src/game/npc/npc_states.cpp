/*
 * Runs NPC states that play animation lists, cower, die, ride in cars, fight and follow a gang's
 * mode. Enter sets up the fields that Update relies on, so it has to come first. Where a state has
 * a parameter record, it copies it out with NPC_readRecord, which gives zeros for a null
 * parameter. The states animate through the shared play helpers, which work on the character's
 * base slot and its request queue, and several report progress by raising events on the owner's
 * brain. The gang state owns three other states and forwards its updates to the one in force.
 */
#include <cmath>
#include <new>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/common/target.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state_kinds.h"
#include "game/vehicles/car.h"

namespace {

constexpr float kNpcStandardBlend = 0.1333333f;
constexpr float kNpcCowerBlend = 0.4f;
constexpr int32_t kNpcCowerFighter = 249;
constexpr int32_t kNpcCowerOther = 248;
// Compared with a squared distance, so it stands for about 2.24 units, the root of 5.
constexpr float kNpcCowerSpeechDistance = 5.0f;
constexpr float kNpcCowerSpeechSeconds = 10.0f;
constexpr int32_t kNpcLineCower = 0;
constexpr uint32_t kNpcVehicleMaskBit = NPC_SEATED_MASK_BIT;
constexpr float kNpcDoorOpen = 180.0f;
constexpr float kNpcDoorSpeed = 180.0f;
// This table and the walk, seat and door tables below are indexed by the driver flag: entry 0 is
// the passenger's, entry 1 the driver's.
constexpr int32_t kNpcSeatedAnimation[2] = {413, 410};
constexpr int32_t kNpcGetInAnimation[2] = {412, 409};
constexpr int32_t kNpcGetOutAnimation[2] = {414, 411};
constexpr int32_t kNpcWalkSeat[2] = {2, 0};
constexpr int32_t kNpcSeat[2] = {2, 0};
constexpr CAR_PART kNpcDoor[2] = {CAR_PART_BACK_LEFT_DOOR, CAR_PART_FRONT_LEFT_DOOR};
// A squared distance: 5 units.
constexpr float kNpcMentalRunSquared = 25.0f;
// Added to a squared distance as slack, so that a tiny move of the target does not end the hold at
// once.
constexpr float kNpcMentalHoldPad = 0.25f;
constexpr int32_t kNpcStanceKind = 16;
constexpr int32_t kNpcFiringStanceKind = 17;
constexpr int32_t kNpcIdleKind = 0;
constexpr uint32_t kNpcCharacterGroupFlag = 0x2000;
// These numbers are both the group modes a boss sets and the keys of NpcGangState::embedded; 0 is
// left for no mode.
constexpr int32_t kNpcGangDefend = 1;
constexpr int32_t kNpcGangAttack = 2;
constexpr int32_t kNpcGangMental = 3;

struct GangStep {
    float seconds;
    int32_t mode;
};
// One round lasts about 38 seconds: defend for 5 and 12, then attack for 5 and 12, with a second
// of mental after each. The length 8 is repeated in the modulo of NpcGangState::Update.
constexpr GangStep kNpcBossCycle[8] = {{5.0f, 1}, {1.0f, 3}, {12.0f, 1}, {1.0f, 3},
                                       {5.0f, 2}, {1.0f, 3}, {12.0f, 2}, {1.0f, 3}};

NPC_BRAIN* brainOf(CHARACTER* c) {
    return &c->brain;
}

VEC3 targetPoint(const NPC_BRAIN* brain) {
    return VEC3{brain->target.position[0], brain->target.position[1], brain->target.position[2]};
}

}  // namespace

// --- shared ---------------------------------------------------------------------------------

void NPCSTATE_play(CHARACTER* character, int32_t animation, uint32_t requestFlags) {
    // Takes over the slot at once, dropping what waits in the queue, whereas NPCSTATE_playOnce
    // lines up behind it.
    CHARANIM* a = character->animation;
    if (a == nullptr) return;
    ANIMSLOT& slot = a->base;
    slot.flagsA = 0x200;
    slot.flagsB = 0x200;
    // Moving the read index up to the write index empties the ring.
    slot.queue.read = slot.queue.write;
    ANIM_endBlend(a);
    // An animation that is still running is left alone, so repeated calls do not restart it; a
    // finished one goes on to be requested again.
    if (slot.idA == animation && slot.current != nullptr && ANIMSLOT_isFinished(&slot) == 0) return;
    ANIM_endBlend(a);
    if (slot.current != nullptr) slot.flagsA &= ~0x40u;
    ANIM_queueRequest(&slot.queue, animation, requestFlags, 0.0f, kNpcStandardBlend, 0.0f, 1.0f, 0.0f);
}

// Adds a request only if the animation is neither in the slot nor the newest one waiting, so
// states can call it every frame. An animation still held in the slot is not requested again even
// when it has finished.
void NPCSTATE_playOnce(CHARACTER* character, int32_t animation, float blendTime) {
    CHARANIM* a = character->animation;
    if (a == nullptr) return;
    ANIMSLOT& slot = a->base;
    if (slot.idA == animation || slot.idB == animation) return;
    if (slot.queue.read != slot.queue.write) {
        // The write index points past the newest entry. Adding the ring size before the modulo
        // covers the wrap: with write at 0 the newest entry is the last of the ring.
        const int32_t last = (slot.queue.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE;
        if (slot.queue.entries[last].id == animation) return;
    }
    ANIM_queueRequest(&slot.queue, animation, 1, 0.0f, blendTime, 0.0f, 1.0f, 0.0f);
}

// A character without animation counts as idle, so a state waiting on it is not stuck. A waiting
// request counts as busy even when the current animation is over.
bool NPCSTATE_animationIdle(const CHARACTER* character) {
    const CHARANIM* a = character->animation;
    if (a == nullptr) return true;
    if (a->base.queue.read != a->base.queue.write) return false;
    return a->base.current == nullptr || ANIMSLOT_isFinished(&a->base) != 0;
}

// --- state_anim -----------------------------------------------------------------------------

void NpcAnimState::Enter(const void* parameter) {
    // -1 means nothing has been played yet and lets the first Update skip its wait for an idle
    // slot.
    index = -1;
    record = NPC_readRecord<NPC_ANIM_RECORD>(parameter);
    // The count comes from raw record bytes and indexes a fixed array, so it is forced into 0 to 8
    // before use.
    if (record.count > NPC_ANIM_RECORD_MOST) record.count = NPC_ANIM_RECORD_MOST;
    if (record.count < 0) record.count = 0;
    if (record.count < 2) {
        // With no list to work through, the brain is told at once, before a lone animation has
        // played.
        NPC_raiseEvent(brainOf(owner), NPC_EVENT_FORCE);
    } else if ((record.flags & (NPC_ANIM_RANDOM | NPC_ANIM_SINGLE)) != 0) {
        // Shuffles by swapping random pairs. The single flag needs this too, because Update then
        // plays just the last entry.
        for (int32_t i = 0; i < record.count; ++i) {
            const uint32_t a = RAND_next() % static_cast<uint32_t>(record.count);
            const uint32_t b = RAND_next() % static_cast<uint32_t>(record.count);
            std::swap(record.animations[a], record.animations[b]);
        }
    }
    // Home has to be taken before the Update below, which may already pin the owner to it.
    home = CHAR_position(owner);
    Update(0.0f, parameter);
}

void NpcAnimState::Update(float, const void*) {
    // index names the next animation to start, so nothing happens until the running one is over.
    if (index != -1 && !NPCSTATE_animationIdle(owner)) return;
    if (record.count <= 0) return;
    // With three animations the index reaches 3 after the last. Loop sends it back to 0; loop-last
    // sets it to 2, and as it becomes 3 again the final animation repeats. Loop wins if both are
    // set.
    if (index >= record.count) {
        if ((record.flags & NPC_ANIM_LOOP) != 0) {
            index = 0;
        } else if ((record.flags & NPC_ANIM_LOOP_LAST) != 0) {
            index = record.count - 1;
        } else {
            // The list has played: the brain hears so every frame until it answers.
            NPC_raiseEvent(brainOf(owner), NPC_EVENT_FORCE);
            return;
        }
    }
    // A single pick starts on the last entry: with a count of 3 it plays entry 2, the index
    // becomes 3 and the list is over unless a loop flag is set.
    if (index < 0) index = (record.flags & NPC_ANIM_SINGLE) != 0 ? record.count - 1 : 0;
    const int32_t animation = record.animations[index];
    if ((record.flags & NPC_ANIM_BLEND) != 0) {
        NPCSTATE_playOnce(owner, animation, kNpcStandardBlend);
    } else {
        NPCSTATE_play(owner, animation);
    }
    // Undoes sideways drift when an animation starts, not on the frames between. Height is kept as
    // it is now.
    if ((record.flags & NPC_ANIM_PIN_HOME) != 0) {
        const VEC3 now = CHAR_position(owner);
        CHAR_setPosition(owner, home.x, home.y, now.z);
    }
    index += 1;
}

// --- state_cower ----------------------------------------------------------------------------

void NpcCowerState::Enter(const void*) {
    timer = 0.0f;
    brainOf(owner)->aiFlags &= ~NPC_AI_LOOK_MASK;
    if (owner->animation != nullptr) owner->animation->flags &= ~CHARANIM_LOOK_TARGET;
}

void NpcCowerState::Update(float dt, const void* parameter) {
    const NPC_COWER_RECORD record = NPC_readRecord<NPC_COWER_RECORD>(parameter);
    int32_t animation = record.animation;
    // Covers both the -1 of a line without a name and the 0 of a missing record. Sides 2 to 5 get
    // 249, others 248.
    if (animation < 1) animation = owner->side >= 2 && owner->side <= 5 ? kNpcCowerFighter : kNpcCowerOther;
    NPCSTATE_playOnce(owner, animation, kNpcCowerBlend);
    timer += dt;
    const NPC_BRAIN* brain = brainOf(owner);
    // The timer runs on while the player is far off, so after ten seconds the line comes as soon
    // as the player is near.
    if (brain->perception.player1DistanceSquared < kNpcCowerSpeechDistance && timer > kNpcCowerSpeechSeconds) {
        NPC_speak(brainOf(owner), kNpcLineCower);
        timer = 0.0f;
    }
}

// --- state_die ------------------------------------------------------------------------------

void NpcDieState::Update(float dt, const void* parameter) {
    const NPC_DIE_RECORD record = NPC_readRecord<NPC_DIE_RECORD>(parameter);
    // Nothing here remembers an earlier run, so all these steps repeat on each call. The flags are
    // set before the last move step and the kill.
    owner->characterFlags |= CHARACTER_FLAG_DEAD;
    if ((record.flags & NPC_DIE_ON_FIRE) != 0) CHAR_setOnFire(owner);
    if ((record.flags & NPC_DIE_DELETE) != 0) owner->characterFlags |= CHARACTER_FLAG_LOST;
    CHAR_moveStep(owner, dt);
    CHAR_kill(owner, nullptr, nullptr);
}

// --- vehicles -------------------------------------------------------------------------------

VEC3 NPCSEAT_worldPos(const MATRIX* m, int32_t seat, const VEC3& fallback) {
    // Offsets are in the car's own space. A seat number not listed below keeps the zero offset,
    // the car's origin.
    VEC3 offset{0.0f, 0.0f, 0.0f};
    if (seat == 0 || seat == 1) offset = VEC3{-0.4f, 1.0f, 0.5f};
    if (seat == 2 || seat == 3) offset = VEC3{0.4f, 1.0f, 0.5f};
    if (seat == NPC_RIDER_SEAT) offset = VEC3{0.0f, 0.0f, 0.8f};
    // Without a matrix the fallback is returned as it is, with no seat offset.
    if (m == nullptr) return fallback;
    // Rows 0 to 2 are the car's axes and row 3 its position. For an unrotated car at (10, 5, 0),
    // seat 0 gives (9.6, 6.0, 0.5).
    return VEC3{offset.x * m->m[0][0] + offset.y * m->m[1][0] + offset.z * m->m[2][0] + m->m[3][0],
                offset.x * m->m[0][1] + offset.y * m->m[1][1] + offset.z * m->m[2][1] + m->m[3][1],
                offset.x * m->m[0][2] + offset.y * m->m[1][2] + offset.z * m->m[2][2] + m->m[3][2]};
}

void NPCSEAT_place(CHARACTER* character, const MATRIX* m, int32_t seat, const VEC3& fallback) {
    if (m != nullptr && character->animation != nullptr) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        MAT_toEuler(m, &x, &y, &z);
        float* o = character->animation->orientation;
        o[2] = std::fmod(z, 360.0f);
        // Seats 1 and 3 and the rider also take the car's tilt; other seats follow its z angle
        // alone.
        if (seat == 1 || seat == 3 || seat == NPC_RIDER_SEAT) {
            o[0] = std::fmod(x, 360.0f);
            o[1] = std::fmod(y, 360.0f);
        }
    }
    // The position is set even when there is no matrix or animation to take angles for.
    const VEC3 p = NPCSEAT_worldPos(m, seat, fallback);
    CHAR_setPosition(character, p.x, p.y, p.z);
}

VEC3 NPCVEHICLE_seatWorldPos(const CCar* car, int32_t seat) {
    return NPCSEAT_worldPos(car->World(), seat, car->Position());
}

void NPCVEHICLE_updateSeat(CHARACTER* character, const CCar* car, int32_t seat) {
    NPCSEAT_place(character, car->World(), seat, car->Position());
}

CCar* NPCVEHICLE_findCar(uint32_t nameId) {
    for (int32_t i = 0; i < LEVEL::GlobalEntityCount(); ++i) {
        ENTITY* e = LEVEL::GlobalEntityAt(i);
        if (e != nullptr && e->nameId == nameId) {
            // An entity of the same name that is not a car is passed over and the search goes on.
            if (auto* car = dynamic_cast<CCar*>(e)) return car;
        }
    }
    return nullptr;
}

NpcVehicleState::Record NpcVehicleState::read(const void* parameter) const {
    if (driver) {
        const NPC_DRIVER_RECORD r = NPC_readRecord<NPC_DRIVER_RECORD>(parameter);
        return Record{r.car, r.path, r.flags, r.place};
    }
    const NPC_PASSENGER_RECORD r = NPC_readRecord<NPC_PASSENGER_RECORD>(parameter);
    // A passenger has no path; the 0 fills the shared form.
    return Record{r.car, 0, r.flags, r.place};
}

// Reached from Enter or after getting in; both have checked the car and cleared the mask bit by
// then.
void NpcVehicleState::seated(const Record& record) {
    mode = 0;
    NPCVEHICLE_updateSeat(owner, car, kNpcSeat[driver]);
    NPCSTATE_play(owner, kNpcSeatedAnimation[driver]);
    // The driver takes the car along its path once seated.
    if (driver && record.path != 0) car->SetPath(record.path, 0);
}

void NpcVehicleState::closeDoor() {
    car->ClosePart(kNpcDoor[driver], kNpcDoorSpeed);
}

void NpcVehicleState::Enter(const void* parameter) {
    const Record record = read(parameter);
    car = NPCVEHICLE_findCar(record.car);
    if (car == nullptr) {
        // Without its car the character is marked for deletion. The car pointer stays null, which
        // makes Update do nothing.
        owner->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        return;
    }
    // Entering starts with the walk to the car; without the flag the owner is put in the seat at
    // once.
    if ((record.flags & NPC_VEHICLE_ENTER) != 0) {
        mode = 1;
        // A place named in the record wins, then the key of the owner's group, then 0.
        place = record.place != 0 ? record.place : (owner->group.group != nullptr ? owner->group.group->key : 0);
        return;
    }
    owner->collisionMask &= ~kNpcVehicleMaskBit;
    seated(record);
}

void NpcVehicleState::Update(float, const void* parameter) {
    if (car == nullptr) return;
    const Record record = read(parameter);
    // Mode 0 is seated, 1 walking to the car, 2 getting in and 3 getting out. A full ride goes 1,
    // 2, 0, 3.
    switch (mode) {
        case 0:
            // The car may be moving, so the owner is put back on the seat each frame until it
            // arrives.
            if (car->arrived == 0) {
                NPCVEHICLE_updateSeat(owner, car, kNpcSeat[driver]);
                NPCSTATE_playOnce(owner, kNpcSeatedAnimation[driver], kNpcStandardBlend);
            } else if ((record.flags & NPC_VEHICLE_EXIT) == 0) {
                // The mode stays 0, so the event is raised again on each update while the car
                // stands arrived.
                NPC_raiseEvent(brainOf(owner), NPC_EVENT_ARRIVED);
            } else {
                car->MovePart(kNpcDoor[driver], kNpcDoorSpeed, kNpcDoorOpen);
                mode = 3;
                NPCVEHICLE_updateSeat(owner, car, kNpcSeat[driver]);
                NPCSTATE_play(owner, kNpcGetOutAnimation[driver]);
            }
            break;
        case 1: {
            const VEC3 seat = NPCVEHICLE_seatWorldPos(car, kNpcWalkSeat[driver]);
            if (NPC_moveTo(brainOf(owner), seat) == 1) {
                car->MovePart(kNpcDoor[driver], kNpcDoorSpeed, kNpcDoorOpen);
                // Cleared before the owner is moved into the car, and set again once the get-out
                // animation ends.
                owner->collisionMask &= ~kNpcVehicleMaskBit;
                mode = 2;
                NPCVEHICLE_updateSeat(owner, car, kNpcSeat[driver]);
                NPCSTATE_play(owner, kNpcGetInAnimation[driver]);
            }
            break;
        }
        case 2:
            // A character without animation passes straight on instead of waiting for an end that
            // cannot come.
            if (owner->animation != nullptr && ANIM_isFinished(owner->animation) == 0) break;
            closeDoor();
            seated(record);
            break;
        case 3:
            if (owner->animation != nullptr && ANIM_isFinished(owner->animation) == 0) break;
            closeDoor();
            owner->collisionMask |= kNpcVehicleMaskBit;
            // The mode stays 3, so closing the door and raising the event repeat for as long as
            // this state is updated.
            NPC_raiseEvent(brainOf(owner), NPC_EVENT_ARRIVED);
            break;
        default: break;
    }
}

// --- state_mental ---------------------------------------------------------------------------

void NpcMentalState::Enter(const void* parameter) {
    word = 0;
    // Zero means no hold is on; above zero it is the squared distance at which the hold breaks.
    heldDistance = 0.0f;
    holdTimer = 0.0f;
    group = owner->group.group != nullptr ? owner->group.group->key : 0;
    owner->characterFlags |= kNpcCharacterGroupFlag;
    // The gang state enters with null: the owner's own group key is kept and no opening animation
    // is played.
    if (parameter == nullptr) return;
    const NPC_MENTAL_RECORD record = NPC_readRecord<NPC_MENTAL_RECORD>(parameter);
    if (record.group != 0) group = record.group;
    if (record.preanim >= 0) {
        NPCSTATE_play(owner, record.preanim);
        NPC_BRAIN* brain = brainOf(owner);
        // Update returns early while the wait bit is set and does not clear it itself.
        brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | NPC_AI_WAIT_ANIMATION;
    }
}

void NpcMentalState::Update(float dt, const void*) {
    NPC_BRAIN* brain = brainOf(owner);
    CHARANIM* a = owner->animation;
    if (a != nullptr && a->lookWeight != 0.0f && !NPCSTATE_animationIdle(owner)) return;
    if ((brain->aiFlags & NPC_AI_WAIT_ANIMATION) != 0) return;
    // A target is chosen only when there is none. The idle animation plays if that choice answers
    // 0 and the brain still has no target.
    if (!NPC_hasTarget(brain) && NPC_chooseTarget(brain) == 0 && !NPC_hasTarget(brain)) {
        NPCSTATE_playOnce(owner, CHAR_selectAnim(owner, kNpcIdleKind), kNpcStandardBlend);
        return;
    }
    // A melee takes the whole frame: no approach and no shot follow.
    if (NPC_melee(brain) != 0) {
        owner->flags2 &= ~CHARACTER_FLAG2_RUNNING;
        return;
    }
    NPCTARGET_refreshAngles(brain);
    const VEC3 me = CHAR_position(owner);
    const VEC3 target = targetPoint(brain);
    const float dx = target.x - me.x, dy = target.y - me.y, dz = target.z - me.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Sets running but does not clear it when the target is near; holding, shooting and melee do
    // that.
    if (d2 > kNpcMentalRunSquared) owner->flags2 |= CHARACTER_FLAG2_RUNNING;
    if (heldDistance <= 0.0f) {
        if (NPCNAV_findApproach(&brain->route, owner, group) == 1) {
            // An approach that answers 1 starts a hold. At a squared distance of 16 the limit
            // becomes 16.25, so the owner stands until the target gets farther than that.
            heldDistance = d2 + kNpcMentalHoldPad;
            holdTimer = 0.0f;
        }
    } else {
        holdTimer += dt;
        // Far holds also time out: a limit above 25 (5 units) after 4 seconds, above 56.25 (7.5
        // units) after 1.5. One at 30.25 lasts up to 4 seconds, one at 16.25 has no time limit.
        if (d2 > heldDistance || (heldDistance > 25.0f && holdTimer > 4.0f) ||
            (heldDistance > 56.25f && holdTimer > 1.5f)) {
            // The approach starts again on the next update, since the search sits in the other
            // branch.
            heldDistance = 0.0f;
        }
    }
    const bool holding = heldDistance > 0.0f;
    if (holding) {
        owner->flags2 &= ~CHARACTER_FLAG2_RUNNING;
        NPCSTATE_playOnce(owner, CHAR_selectAnim(owner, kNpcStanceKind), kNpcStandardBlend);
        CHAR_turnTowards(owner, target, kNpcStanceKind);
    }
    // Tried while holding and while approaching. 2 leads to priming the weapon and waiting for the
    // animation, 0 to firing; other answers leave the frame as it is.
    const int answer = NPC_tryShoot(brain);
    if (answer == 2) {
        NPC_primeWeapon(brain);
        NPCSTATE_playOnce(owner, CHAR_selectAnim(owner, kNpcStanceKind), kNpcStandardBlend);
        brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | NPC_AI_WAIT_ANIMATION;
        owner->flags2 &= ~CHARACTER_FLAG2_RUNNING;
    } else if (answer == 0) {
        NPC_fireAt(brain);
        // The firing stance is requested just for a standing owner; during an approach the shot
        // changes no animation here.
        if (holding) NPCSTATE_playOnce(owner, CHAR_selectAnim(owner, kNpcFiringStanceKind), kNpcStandardBlend);
        owner->flags2 &= ~CHARACTER_FLAG2_RUNNING;
    }
}

// --- state_gang -----------------------------------------------------------------------------

NpcGangState::NpcGangState(CHARACTER* character)
    : NPC_STATE(character),
      attack(NPCSTATE_createAttack(character)),
      defend(NPCSTATE_createDefend(character)),
      mental(new (std::nothrow) NpcMentalState(character)) {}

// The three states belong to this one. Any of them may be null if creation failed, which delete
// accepts.
NpcGangState::~NpcGangState() {
    delete attack;
    delete defend;
    delete mental;
}

// Null stands for mode 0, an unknown mode or a state that could not be created, so callers test
// the result.
NPC_STATE* NpcGangState::embedded(int32_t mode) const {
    switch (mode) {
        case kNpcGangDefend: return defend;
        case kNpcGangAttack: return attack;
        case kNpcGangMental: return mental;
        default: return nullptr;
    }
}

void NpcGangState::switchTo(int32_t mode) {
    // Update asks for the mode each frame; without this check the embedded state would be entered
    // again each time and lose its timers.
    if (mode == subMode) return;
    if (NPC_STATE* current = embedded(subMode)) current->Exit();
    subMode = mode;
    if (NPC_STATE* next = embedded(subMode)) next->Enter(nullptr);
}

void NpcGangState::Enter(const void* parameter) {
    timer = 0.0f;
    bossIndex = 0;
    flags = NPC_readRecord<NPC_GANG_RECORD>(parameter).flags;
    if ((flags & NPC_GANG_BOSS) != 0) owner->flags2 |= CHARACTER_FLAG2_GROUP_BOSS;
    owner->flags2 |= CHARACTER_FLAG2_RUNNING;
    // Set directly instead of through switchTo, which would skip Enter if the mode were still
    // defend from an earlier run.
    subMode = kNpcGangDefend;
    if (defend != nullptr) defend->Enter(nullptr);
}

// A boss writes the mode of the group from its timed cycle, and members read it and switch. The
// boss branch does not itself switch the boss's embedded state. Without a group, or once the boss
// is dead, a member turns mental.
void NpcGangState::Update(float dt, const void*) {
    timer += dt;
    ENTITY_GROUP* group = owner->group.group;
    if (group == nullptr) {
        switchTo(kNpcGangMental);
    } else if ((flags & NPC_GANG_BOSS) != 0) {
        if (timer > kNpcBossCycle[bossIndex].seconds) {
            timer = 0.0f;
            bossIndex = (bossIndex + 1) % 8;
        }
        const int32_t mode = kNpcBossCycle[bossIndex].mode;
        const bool seesPlayer = (brainOf(owner)->perception.seenBits & NPC_SEES_PLAYER) != 0;
        // Mental is passed on only while the boss sees the player; otherwise the group keeps its
        // earlier mode through that step.
        if (mode != kNpcGangMental || seesPlayer) NPC_setGroupMode(group, mode);
        // Comes last so that it overrides the cycle: a boss with fewer than two members in the
        // group sets defend.
        if (group->memberCount < 2) NPC_setGroupMode(group, kNpcGangDefend);
    } else if (NPC_groupBossDead(group)) {
        switchTo(kNpcGangMental);
    } else if (NPC_groupMode(group) != 0) {
        switchTo(NPC_groupMode(group));
    }
    // Runs after the switch, so a newly entered state already acts in this frame.
    if (NPC_STATE* current = embedded(subMode)) current->Update(dt, nullptr);
}
