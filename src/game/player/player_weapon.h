// What the player's weapon-use files share: the trigger bits, the pose animation's rate, and
// the queries on the weapon in hand 1 (each false for an empty hand).
#pragma once

#include <cstdint>

class PLAYER;
class WeaponInstance;
class GunInstance;
class WeaponTypeGun;
struct PLAYER_WINDOW;

// Trigger flag bits.
constexpr uint32_t PLAYER_TRIGGER_DUAL = 0x4;        // a dual pair is in the hands
constexpr uint32_t PLAYER_TRIGGER_SECOND_GUN = 0x8;  // the second gun of the pair still fires
constexpr uint32_t PLAYER_TRIGGER_HELD = 0x10;       // the trigger is held for another shot
// The pose animations play at 24 frames a second (the armoury gives guns no rate of their own).
constexpr float PLAYER_POSE_RATE = 24.0f;
constexpr int32_t ACTION_RELOAD = 50;
constexpr int32_t ACTION_USE = 54;
constexpr int32_t ACTION_THROW = 59;
constexpr int32_t ACTION_PICKUP = 62;

// A press the move under way does not ask for waits this long for the first frame that does.
constexpr float PLAYER_PRESS_KEPT_SECONDS = 0.5f;
// The current pad's action, held (its analogue value) or pressed: this frame, or kept since a
// press no frame has asked for yet.
float PLAYER_actionHeld(int32_t action);
bool PLAYER_actionPressed(int32_t action);
// Once a frame, before the player's steps ask for presses: keeps this frame's new presses and
// lets go of those taken or too old.
void PLAYER_keepPresses(float frameTime);
// A new level or a respawn starts with no press kept from before.
void PLAYER_forgetPresses();

WeaponInstance* PLAYER_hand1(const PLAYER* player);
GunInstance* PLAYER_gun(const PLAYER* player);
WeaponTypeGun* PLAYER_gunType(const PLAYER* player);
// The recoil style is the gun's firing mode: 0 single shots, 1 bursts, 2 automatic.
int32_t PLAYER_recoilStyle(const WeaponTypeGun* type);
// A single-shot one-handed gun alternates its kick when the last recoil value is set.
bool PLAYER_alternateRecoil(const WeaponTypeGun* type);
// The recoil window plays over the time between two shots, so the window sets the rate of fire.
float PLAYER_recoilRate(const WeaponTypeGun* type, const PLAYER_WINDOW& window);
bool PLAYER_dualGun(const PLAYER* player);
bool PLAYER_cyclePending(const PLAYER* player);
bool PLAYER_canLoadCartridge(const PLAYER* player);
bool PLAYER_turnedAbout(const PLAYER* player);
bool PLAYER_canUseWeapon(const PLAYER* player);
bool PLAYER_isReloadState(const PLAYER* player);
// The reload begun from a shot (request 1) or from rest (2): the window, weapon state 12, the
// reload pose, the reload sound made ready again and the gun's countdown (-1.0: the type's own).
void PLAYER_startReload(PLAYER* player, int32_t request, const PLAYER_WINDOW& window, float countdown);
// The throw state of the weapon state machine (player_combat_input.cpp).
void PLAYER_throwState(PLAYER* player, float dt);

// The pad kick of a gun's shot.
struct PLAYER_GUN_RUMBLE {
    int32_t channel;
    float strength;
    float riseTime;
    float fallTime;
};
PLAYER_GUN_RUMBLE PLAYER_gunRumble(const WeaponTypeGun* type);
