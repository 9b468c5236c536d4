// Stand-ins for the weapon use's calls into modules being built beside it; see the header.
#include "game/player/standins_weapon.h"

#include "game/common/target.h"
#include "game/player/player.h"
#include "game/player/standins_player.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

// The one-handed pistol set and, for a pair, the dual set: their pose animations and windows.
void standinWriteHandSet(PLAYER* player, bool dual) {
    PLAYER_POSE_WINDOWS& s = player->poseWindows;
    const int32_t first = dual ? 226 : 223;
    s.poses[1] = first;
    s.poses[2] = first + 1;
    s.poses[3] = first + 2;
    s.poses[4] = first;
    s.posePair[0] = s.posePair[1] = static_cast<uint16_t>(first);
    s.restFrame = 0.0f;
    s.aim = {0.0f, 9.0f};
    s.raiseToAim = {120.0f, 135.0f};
    s.raise = {136.0f, 145.0f};
    s.raiseAlternate = {10.0f, 18.0f};
    s.recoil[0] = {19.0f, 26.0f};
    s.recoil[1] = {27.0f, 34.0f};
    s.recoil[2] = {35.0f, 39.0f};
    s.recoil[3] = {40.0f, 44.0f};
    s.recoil[4] = {45.0f, 49.0f};
    s.secondGunFrame = 0.0f;
    s.aimHold = {50.0f, 61.0f};
    s.lower = {146.0f, 161.0f};
    s.reloadStartShot = dual ? PLAYER_WINDOW{199.0f, 205.0f} : PLAYER_WINDOW{190.0f, 198.0f};
    s.reloadStartIdle = dual ? PLAYER_WINDOW{162.0f, 176.0f} : PLAYER_WINDOW{162.0f, 170.0f};
    s.shellLoop = dual ? PLAYER_WINDOW{73.0f, 106.0f} : PLAYER_WINDOW{73.0f, 100.0f};
    s.loopBackFrame = dual ? 94.0f : 85.0f;
    s.cartridgeInFrame = dual ? 104.0f : 96.0f;
    s.reloadSoundFrame = dual ? 98.0f : 82.0f;
    s.reloadEnd = dual ? PLAYER_WINDOW{177.0f, 198.0f} : PLAYER_WINDOW{171.0f, 189.0f};
    s.coverPopUp2 = dual ? PLAYER_WINDOW{206.0f, 219.0f} : PLAYER_WINDOW{199.0f, 210.0f};
    player->poseSet.turnSpeed = 1800.0f;
    player->poseSet.quarterTurnRate = 1000.0f;
}

}  // namespace

void STANDIN_playerChoosePoseSet(PLAYER* player, int32_t) {
    PLAYER_noteStep("PLAYER::ChoosePoseSet");
    WeaponInstance* held = player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
    player->poseSet.turnSpeed = 1600.0f;
    player->poseSet.quarterTurnRate = 520.0f;
    if (held == nullptr) {
        player->poseWindows.poses[1] = 223;
        player->poseWindows.poses[2] = 224;
        player->poseWindows.poses[3] = 225;
        return;
    }
    if (WEAPON::AsGun(held) != nullptr) standinWriteHandSet(player, held->dual != 0);
}

void STANDIN_playerDrawStanceSet(PLAYER*) {
    PLAYER_noteStep("PLAYER::DrawStanceSet");
}

// The point under the crosshair in the middle of the view.
void STANDIN_playerUpdateAimTarget(PLAYER* player, int32_t) {
    TARGET::GetAimPoint(0.0f, 0.0f, &player->shotTarget);
    PLAYER_noteStep("PLAYER::UpdateAimTarget");
}

void STANDIN_playerAimAtHeading(PLAYER*, float) {
    PLAYER_noteStep("PLAYER::AimAtHeading");
}

float STANDIN_playerCameraAimHeading(PLAYER* player) {
    return player->heading;
}

float STANDIN_playerRaiseValue(PLAYER*) {
    return 0.0f;
}

void STANDIN_playerAimTilt(PLAYER*) {}

void STANDIN_playerCoverFireStep(PLAYER*) {
    PLAYER_noteStep("PLAYER::CoverFireStep");
}

void STANDIN_playerIdleTurnStep(PLAYER*) {}
