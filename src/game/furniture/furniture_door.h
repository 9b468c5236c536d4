// Door furniture: an instance that a portal owns, swung or slid open by its
// door record's update hook and closed again after a time unless the portal
// is locked. The same hook slot carries a simpler sliding hook.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class FURNITURE;
struct GAMESOUND;
struct PORTAL;

enum DOOR_STATE : uint32_t {
    DOOR_IDLE = 0,
    DOOR_START_OPENING = 1,
    DOOR_OPENING = 2,
    DOOR_CLOSING = 3,
};

enum DOOR_MOTION : uint32_t {
    DOOR_SWING = 0,  // about the vertical axis
    DOOR_SLIDE_X = 1,
    DOOR_SLIDE_Y = 2,
    DOOR_SLIDE_Z = 3,  // direction ignored
};

struct FURNITURE_DOOR {
    // The owning portal (null: none), whose flags the door keeps: locked (no
    // auto-close), open and fully open.
    PORTAL* portal;
    uint32_t state;
    float applied;  // rotation (degrees) or displacement now applied
    float amount;   // opening amount, 0 = closed
    float timer;
    float direction;  // +1 or -1
    uint32_t motion;
    float fullTravel;  // travel at full opening
    float fullAmount;  // opening amount at full opening
    float autoCloseTime;
    float speed;
};

struct FURNITURE_SLIDE {
    float remaining;  // seconds
    float speed;
    VEC3 direction;
};

namespace FURNITURE_DOORS {

// Gives the instance an owned door record with the defaults (travel 90,
// amount 0.5, auto-close 5 s, speed 1) and installs the door hook.
FURNITURE_DOOR* MakeDoor(FURNITURE* instance, PORTAL* portal);
FURNITURE_DOOR* Door(FURNITURE* instance);
void SetDoorAmount(FURNITURE* instance, float amount);
// A negative amount swings the other way; sets the portal's open flags.
void OpenDoorTowards(FURNITURE* instance, float signedAmount);
// Starts a closed door opening (with the sound, when given); restarts the
// timer of a fully open one.
void PushDoor(FURNITURE* instance, float direction, float speed, GAMESOUND* sound);
void DoorUpdate(FURNITURE* instance, float dt);
// A closing door that is not yet shut opens again from where it stands, at the plain pace.
void TurnBack(FURNITURE* instance);

float GetAutoCloseTime(FURNITURE* instance);
void SetAutoCloseTime(FURNITURE* instance, float seconds);
float GetFullAmount(FURNITURE* instance);
void SetFullAmount(FURNITURE* instance, float amount);
float GetFullTravel(FURNITURE* instance);
void SetFullTravel(FURNITURE* instance, float travel);
uint32_t GetMotion(FURNITURE* instance);
void SetMotion(FURNITURE* instance, uint32_t motion);

// Installs the sliding hook with a record the instance does not own.
void SetSlideHook(FURNITURE* instance, FURNITURE_SLIDE* slide);

// Turns the instance about its own vertical axis by degrees.
void RotateZ(FURNITURE* instance, float degrees);
// Moves the instance by a displacement.
void MoveBy(FURNITURE* instance, const VEC3& displacement);

}  // namespace FURNITURE_DOORS
