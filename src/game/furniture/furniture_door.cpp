/*
 * Moves door and sliding furniture through an update hook on the instance. Hook and parameter
 * record are installed together, and Door() reads the hook to tell whether the record is a door's.
 * PushDoor and TurnBack only change the state; DoorUpdate then steps the opening amount, and
 * SetDoorAmount turns that amount into the rotation or shift still to be applied. The portal's
 * open flags are updated along the way, and its locked flag holds an open door open.
 */
#include "game/furniture/furniture_door.h"

#include <new>

#include "base/maths/matrix.h"
#include "game/audio/game_audio.h"
#include "game/cells/portal.h"
#include "game/core/call_trace.h"
#include "game/furniture/furniture.h"

namespace FURNITURE_DOORS {

namespace {

constexpr float DOOR_DEGREES_TO_RADIANS = 3.14159265f / 180.0f;

// Clears before it sets, so a bit named in both masks ends up set.
void doorSetPortalFlags(FURNITURE_DOOR* door, uint32_t set, uint32_t clear) {
    if (door->portal == nullptr) return;
    door->portal->flags = (door->portal->flags & ~clear) | set;
}

void doorSlideUpdate(FURNITURE* instance, float dt) {
    auto* slide = static_cast<FURNITURE_SLIDE*>(instance->parameters);
    if (slide == nullptr) return;
    const float step = slide->speed * dt;
    // A slide can carry the object through a portal: moving it as any placed object moves finds the
    // cell it ends in, so it is drawn, lit and queried with that cell's contents.
    VEC3 at{};
    instance->GetPosition(&at);
    FURNITURE::MoveTo(instance, VEC3{at.x + slide->direction.x * step, at.y + slide->direction.y * step,
                                     at.z + slide->direction.z * step});
    slide->remaining -= dt;
    // Hook and record pointer go together. The record belongs to whoever passed it to
    // SetSlideHook, so it is dropped here and not freed.
    if (slide->remaining <= 0.0f) {
        instance->updateHook = nullptr;
        instance->parameters = nullptr;
    }
}

}  // namespace

FURNITURE_DOOR* MakeDoor(FURNITURE* instance, PORTAL* portal) {
    // Raw operator new pairs with the ::operator delete on parameters, which runs no destructor,
    // so the record has to stay a plain struct.
    auto* door = static_cast<FURNITURE_DOOR*>(::operator new(sizeof(FURNITURE_DOOR)));
    *door = FURNITURE_DOOR{portal, DOOR_IDLE, 0.0f, 0.0f, 0.0f, 1.0f, DOOR_SWING, 90.0f, 0.5f, 5.0f, 1.0f};
    if (instance->ownsParameters) ::operator delete(instance->parameters);
    instance->parameters = door;
    instance->ownsParameters = 1;
    instance->updateHook = DoorUpdate;
    return door;
}

// The parameters pointer carries no type, so the installed hook decides what it points to. With
// the slide hook or none the answer is null, and the door calls below then do nothing.
FURNITURE_DOOR* Door(FURNITURE* instance) {
    return instance->updateHook == DoorUpdate ? static_cast<FURNITURE_DOOR*>(instance->parameters) : nullptr;
}

void RotateZ(FURNITURE* instance, float degrees) {
    MATRIX* world = FURNITURE_renderMatrix(instance);
    if (world == nullptr) return;
    MATRIX turned;
    MAT_rotateZ(world, degrees * DOOR_DEGREES_TO_RADIANS, &turned);
    FURNITURE_setRenderMatrix(instance, turned);
    // The collision shapes go with the wing: an open door must not stop what walks through.
    FURNITURE::BuildBody(instance);
}

void MoveBy(FURNITURE* instance, const VEC3& displacement) {
    MATRIX* world = FURNITURE_renderMatrix(instance);
    if (world == nullptr) return;
    world->m[3][0] += displacement.x;
    world->m[3][1] += displacement.y;
    world->m[3][2] += displacement.z;
    FURNITURE_refreshRender(instance);
    FURNITURE::BuildBody(instance);
}

void SetDoorAmount(FURNITURE* instance, float amount) {
    FURNITURE_DOOR* door = Door(instance);
    if (door == nullptr) return;
    door->amount = amount;
    // Scales the amount to degrees or distance: with the defaults, 0.25 / 0.5 * 90 gives 45.
    // fullAmount is the divisor and must not be zero.
    const float travel = amount / door->fullAmount * door->fullTravel;
    switch (door->motion) {
        case DOOR_SWING: {
            const float d = door->direction * travel;
            // RotateZ turns from the present pose, so only the difference from what is already
            // applied is passed. Opening from 0 to 45 gives 0 - 45 = -45, wrapped to 315; closing
            // again gives 45 - 0 = 45.
            float angle = door->applied - d;
            if (angle < 0.0f) angle += 360.0f;
            RotateZ(instance, angle);
            door->applied = d;
            break;
        }
        case DOOR_SLIDE_X:
        case DOOR_SLIDE_Y: {
            const float d = door->direction * travel;
            // The same difference as a shift: with direction +1 the leaf opens towards negative X
            // or Y, and closing adds the distance back.
            const float step = door->applied - d;
            MoveBy(instance, door->motion == DOOR_SLIDE_X ? VEC3{step, 0.0f, 0.0f} : VEC3{0.0f, step, 0.0f});
            door->applied = d;
            break;
        }
        default:
            MoveBy(instance, VEC3{0.0f, 0.0f, door->applied - travel});
            door->applied = travel;
            break;
    }
}

void OpenDoorTowards(FURNITURE* instance, float signedAmount) {
    FURNITURE_DOOR* door = Door(instance);
    if (door == nullptr) return;
    float amount = signedAmount;
    // Direction is settled before SetDoorAmount, which reads it. A swing door given -0.25 opens by
    // 0.25 with direction -1; a sliding one keeps the negative amount and so moves the opposite
    // way.
    door->direction = 1.0f;
    if (door->motion == DOOR_SWING && amount < 0.0f) {
        amount = -amount;
        door->direction = -1.0f;
    }
    SetDoorAmount(instance, amount);
    if (amount == 0.0f) {
        doorSetPortalFlags(door, 0, PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);
    } else {
        // Compared against the travel, as the door code always has.
        doorSetPortalFlags(door, PORTAL_FLAG_OPEN | (amount >= door->fullTravel ? PORTAL_FLAG_FULLY_OPEN : 0), 0);
    }
    door->state = DOOR_IDLE;
    door->timer = 0.0f;
}

void PushDoor(FURNITURE* instance, float direction, float speed, GAMESOUND* sound) {
    FURNITURE_DOOR* door = Door(instance);
    if (door == nullptr || door->state != DOOR_IDLE) return;
    // Only a fully shut or fully open door reacts. One left idle and part open, as OpenDoorTowards
    // can do, is passed over.
    if (door->amount == 0.0f) {
        GAME_noteCall("DOOR opens");
        door->direction = direction;
        door->speed = speed;
        door->state = DOOR_START_OPENING;
        if (sound != nullptr) {
            VEC3 position;
            instance->GetPosition(&position);
            const float at[3] = {position.x, position.y, position.z};
            AUDIO::PlayHandleAtPosition(sound, at);
        }
    } else if (door->amount >= door->fullAmount) {
        door->timer = 0.0f;
    }
}

void TurnBack(FURNITURE* instance) {
    FURNITURE_DOOR* door = Door(instance);
    // A shut door stays shut: only a leaf still in the doorway goes back.
    if (door == nullptr || door->state != DOOR_CLOSING || door->amount <= 0.0f) return;
    GAME_noteCall("DOOR turns back");
    door->state = DOOR_OPENING;
    door->speed = 1.0f;
}

void DoorUpdate(FURNITURE* instance, float dt) {
    FURNITURE_DOOR* door = Door(instance);
    if (door == nullptr) return;
    // The timer counts only while the door is idle, open and not locked. Locking stops the count
    // without resetting it, so unlocking resumes where it stood.
    if (door->state == DOOR_IDLE) {
        const bool locked = door->portal != nullptr && (door->portal->flags & PORTAL_FLAG_LOCKED) != 0;
        if (door->amount != 0.0f && !locked) {
            door->timer += dt;
            if (door->timer > door->autoCloseTime) door->state = DOOR_CLOSING;
        }
        return;
    }
    doorSetPortalFlags(door, PORTAL_FLAG_OPEN, 0);
    switch (door->state) {
        case DOOR_START_OPENING:
            door->state = DOOR_OPENING;
            SetDoorAmount(instance, door->amount);
            break;
        case DOOR_OPENING: {
            float a = door->amount + door->speed * dt;
            if (a >= door->fullAmount) {
                a = door->fullAmount;
                doorSetPortalFlags(door, PORTAL_FLAG_FULLY_OPEN, 0);
                door->timer = 0.0f;
                door->state = DOOR_IDLE;
                door->speed = 1.0f;
            }
            SetDoorAmount(instance, a);
            break;
        }
        default: {
            door->speed = 1.0f;
            // Closing runs at one unit of amount per second, whatever speed the door opened with.
            // Landing on exactly 0 leaves the state closing until the next update goes below it,
            // which is the case TurnBack's amount test turns away.
            float a = door->amount - dt;
            if (a < 0.0f) {
                a = 0.0f;
                door->state = DOOR_IDLE;
                doorSetPortalFlags(door, 0, PORTAL_FLAG_OPEN);
            }
            doorSetPortalFlags(door, 0, PORTAL_FLAG_FULLY_OPEN);
            SetDoorAmount(instance, a);
            break;
        }
    }
}

namespace {

// A non-door answers zero, which for the motion equals DOOR_SWING, so a caller that must tell them
// apart asks Door() first.
template <typename T>
T doorGetField(FURNITURE* instance, T FURNITURE_DOOR::*field) {
    const FURNITURE_DOOR* door = Door(instance);
    return door != nullptr ? door->*field : T{};
}

template <typename T>
void setDoorField(FURNITURE* instance, T FURNITURE_DOOR::*field, T value) {
    if (FURNITURE_DOOR* door = Door(instance)) door->*field = value;
}

}  // namespace

float GetAutoCloseTime(FURNITURE* instance) {
    return doorGetField(instance, &FURNITURE_DOOR::autoCloseTime);
}
void SetAutoCloseTime(FURNITURE* instance, float seconds) {
    setDoorField(instance, &FURNITURE_DOOR::autoCloseTime, seconds);
}
float GetFullAmount(FURNITURE* instance) {
    return doorGetField(instance, &FURNITURE_DOOR::fullAmount);
}
void SetFullAmount(FURNITURE* instance, float amount) {
    setDoorField(instance, &FURNITURE_DOOR::fullAmount, amount);
}
float GetFullTravel(FURNITURE* instance) {
    return doorGetField(instance, &FURNITURE_DOOR::fullTravel);
}
void SetFullTravel(FURNITURE* instance, float travel) {
    setDoorField(instance, &FURNITURE_DOOR::fullTravel, travel);
}
uint32_t GetMotion(FURNITURE* instance) {
    return doorGetField(instance, &FURNITURE_DOOR::motion);
}
// The applied value is degrees for a swing and a distance for a slide, so change the motion only
// while the door is shut and applied is 0.
void SetMotion(FURNITURE* instance, uint32_t motion) {
    setDoorField(instance, &FURNITURE_DOOR::motion, motion);
}

// The slide record must live until its time runs out or the hook is replaced, since
// doorSlideUpdate reads it on each update. An owned door record is freed here, and Door() then
// answers null.
void SetSlideHook(FURNITURE* instance, FURNITURE_SLIDE* slide) {
    if (instance->ownsParameters) ::operator delete(instance->parameters);
    instance->ownsParameters = 0;
    instance->parameters = slide;
    instance->updateHook = doorSlideUpdate;
}

}  // namespace FURNITURE_DOORS
