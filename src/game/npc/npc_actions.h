// What an NPC does with its target: the shot decision and the aimed shot, priming, grenades,
// the close strike, the direct charge, target choice and re-targeting, the head's look-at and
// its speech. The states call these; they share the brain's target and shot-timing records.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CHARACTER;
class ENTITY;
struct NPC_BRAIN;

// The direct charge's record, made on the first charge and freed with the brain.
struct NPC_CHARGE {
    float speed;
    uint32_t flags;  // NPC_CHARGE_NO_TURN, NPC_CHARGE_STORED
    int32_t mode;    // 0 approach, 2 close
    float stored[3];
};
constexpr uint32_t NPC_CHARGE_NO_TURN = 1;
constexpr uint32_t NPC_CHARGE_STORED = 2;

// NPC_tryShoot answers.
enum NPC_SHOT_ANSWER : int {
    NPC_SHOT_FIRE = 0,
    NPC_SHOT_NO_GUN = 1,
    NPC_SHOT_PRIME = 2,
    NPC_SHOT_NOT_NOW = 3,
    NPC_SHOT_BURST_PAUSE = 4,
    NPC_SHOT_PLAYER_DEAD = 5,
    NPC_SHOT_BLOCKED = 6,
};

// The weapon class that fires long bursts, and its cadence.
constexpr int32_t NPC_BURST_WEAPON_CLASS = 8;
constexpr int32_t NPC_LONG_BURST_SHOTS = 20;
constexpr float NPC_LONG_BURST_PAUSE = 1.2f;
constexpr float NPC_LONG_BURST_INTERVAL = 0.15f;

// Speech kinds the states say.
constexpr int32_t NPC_LINE_COWER = 0;
constexpr int32_t NPC_LINE_POP_OUT = 1;
constexpr int32_t NPC_LINE_COVER_LOST = 12;
constexpr int32_t NPC_LINE_COVER_MOVE = 13;
constexpr int32_t NPC_LINE_ATTACHED_HIDDEN = 14;
constexpr int32_t NPC_LINE_ATTACHED_MISSING = 15;

// Shot timing at character creation: counts 0, the first shot 0.5 to 2 s away, a fresh miss angle.
void NPC_initShotTimer(NPC_BRAIN* brain);
int NPC_tryShoot(NPC_BRAIN* brain);
// The aim error of a shot: (allowance - shots) / allowance, lowered near the target and raised
// for far shots of heavy weapons. An allowance below 1 counts as 1.
float NPC_aimError(int32_t allowance, int32_t shotCount, float distance, uint32_t characterFlags);
// The miss radius of an error for a random value r in [0, 1).
float NPC_missRadius(float error, float r);
// The point a shot at the target aims at (the target's second position moved off the line of
// fire by the miss radius), for a random value r in [0, 1).
VEC3 NPC_aimPoint(const NPC_BRAIN* brain, float r);
// Fires the current weapon at the target with the aim error; the weapon's Fire answer.
int32_t NPC_fireAt(NPC_BRAIN* brain);
// Raises the NPC's gun arm at the target he may fire at (player1 only once he has seen him), and
// lowers it when there is none or he holds no gun: a guard who fires is seen to aim, and his shots
// leave the gun at his shoulder's height rather than at his hip.
void NPC_updateGunArm(NPC_BRAIN* brain, float dt);
// A script's shot at a point, without aim error.
int32_t NPC_fireWeaponAt(CHARACTER* shooter, const VEC3& target);
void NPC_primeWeapon(NPC_BRAIN* brain);

int NPC_canThrow(const NPC_BRAIN* brain);
void NPC_playAnimKind21(NPC_BRAIN* brain);
// While a throw is pending: releases the grenade at the throw's frame.
void NPC_updateThrow(NPC_BRAIN* brain);
// The launch velocity of a throw at a horizontal offset and height: straight up for a target
// within 0.01 horizontally.
VEC3 NPC_throwVelocity(float dx, float dy);

// The melee animation's hit frame and sound (null: none).
float NPC_meleeHitFrame(int32_t animation, float time, const char** sound);
int NPC_melee(NPC_BRAIN* brain);
// The direct charge; `moving` 0 is the form that never walks. 0 when it does not apply.
int NPC_charge(NPC_BRAIN* brain, NPC_CHARGE* charge, int moving, float dt);
void NPC_freeCharge(NPC_BRAIN* brain);

int NPC_chooseTarget(NPC_BRAIN* brain);
struct NPC_RETARGET_TIMER {
    uint32_t armed;
    float countdown;
};
int NPC_shouldRetarget(NPC_BRAIN* brain, NPC_RETARGET_TIMER* timer, float dt);
void NPC_alertOnHit(NPC_BRAIN* brain, const VEC3& from, ENTITY* shooter);
void NPC_turnTowards(NPC_BRAIN* brain);

// Speech: a line of a kind (0-15) through the level's speech table; 1 when one started.
int NPC_speak(NPC_BRAIN* brain, int32_t kind);
// 1 while the NPC's voice plays; otherwise the voice is stopped.
int NPC_updateSpeech(NPC_BRAIN* brain);
void NPC_stopSpeech(NPC_BRAIN* brain);
// A voice a script started for the NPC becomes its speech (any voice before it stops); while it
// plays the head talks.
void NPC_say(NPC_BRAIN* brain, int32_t voice);

void NPC_lookAtTarget(NPC_BRAIN* brain);
void NPC_lookAtSubject(NPC_BRAIN* brain);
