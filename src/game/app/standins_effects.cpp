// Stand-ins for the visual effects' start-up and shutdown steps, and for player1's attack.
#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "game/app/standins.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "lm/camera/lm_camera.h"

namespace {

// player1 as the bullets see it while the player entity does not fire: a point at the view's
// eye, standing in the cell there, on the player's side.
class STANDIN_GUNNER final : public CELL_ENTITY {
public:
    STANDIN_GUNNER() : CELL_ENTITY(nullptr, "player1", CELL_ENTITY_PLAYER, 0) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = at; }
    void GetSecondPosition(VEC3* out) override { *out = at; }
    VEC3 at = {};
};

// How far ahead of the eye the shot is aimed, and where the pistol's muzzle is held: a little
// ahead of the eye, below and to the right of it.
constexpr float kGunnerAimDistance = 50.0f;
constexpr float kGunnerMuzzleAhead = 0.6f;
constexpr float kGunnerMuzzleDown = 0.3f;
constexpr float kGunnerMuzzleRight = 0.2f;

}  // namespace

void STANDIN_effectsInit() {
    GAME_noteCall("effects init");
}

void STANDIN_effectsShutdown() {
    GAME_noteCall("effects shutdown");
}

void STANDIN_playerAttack() {
    if (CONTROLS::IsActionActive(ACTION_ATTACK, CONTROLS_QUERY_PRESSED) == 0.0f) return;
    const LM_Camera* camera = CAMERA_currentEngineCamera();
    if (camera == nullptr) return;
    const auto& m = camera->world.m;
    // The first row points to the screen's left.
    const VEC3 right = {-m[0][0], -m[0][1], -m[0][2]};
    const VEC3 up = {m[1][0], m[1][1], m[1][2]};
    const VEC3 ahead = {m[2][0], m[2][1], m[2][2]};
    static STANDIN_GUNNER gunner;
    gunner.at = VEC3{m[3][0], m[3][1], m[3][2]};
    gunner.cell = CELL::FindCellContaining(gunner.at);
    GunInstance* pistol = WEAPON::AsGun(ARMOURY::CreateWeapon(NAMEID("Beretta"), -1, 0));
    if (pistol == nullptr || gunner.cell == nullptr) {
        if (pistol != nullptr) ARMOURY::DestroyWeapon(pistol);
        return;
    }
    GAME_noteCall("player1 attack");
    pistol->muzzle = cv::madd(cv::madd(cv::madd(gunner.at, ahead, kGunnerMuzzleAhead), up, -kGunnerMuzzleDown), right,
                              kGunnerMuzzleRight);
    ENTITY* previous = WEAPON_player();
    WEAPON_setPlayer(&gunner);
    FIRE_REQUEST request;
    request.source = gunner.at;
    request.target = cv::madd(gunner.at, ahead, kGunnerAimDistance);
    pistol->Fire(request);
    WEAPON_setPlayer(previous);
    ARMOURY::DestroyWeapon(pistol);
}
