// The close aim view: action 55 zooms the current camera towards the gun (its field of view and
// offset eased in over about 0.3 s and out in about 0.1 s); a reload drops it and it comes back
// by itself; with the sniper rifle the zoomed view becomes the scope, which hides the player.
#include <algorithm>
#include <cmath>

#include "game/camera/camera.h"
#include "game/controls/controls.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/view/viewport.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/camera/lm_camera.h"

namespace {

constexpr int kActionAimView = 55;
constexpr float kZoomInTime = 0.3f;
constexpr float kZoomOutTime = 0.1f;

const GunInstance* handOneGun(const PLAYER* player) {
    const WeaponInstance* weapon = player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
    if (weapon == nullptr || weapon->type == nullptr || weapon->type->kind != WEAPON_KIND_GUN) return nullptr;
    return static_cast<const GunInstance*>(weapon);
}

void setViewZoom(PLAYER* player, const float zoom[4], float f) {
    player->aimCameraOffset = VEC3{zoom[0] * f, zoom[1] * f, zoom[2] * f};
    const float fov0 = CAMERA_globalSettings()->fov;
    // A gun whose type gives no zoom field of view (no zoom line) keeps the view's: closing the
    // field of view towards 0 would draw nothing at all.
    const float fov = zoom[3] > 0.0f ? zoom[3] : fov0;
    if (LM_Camera* engine = CAMERA_currentEngineCamera()) {
        engine->fieldOfView = (fov0 - (fov0 - fov) * f) * CAMERA_DEGREES_TO_RADIANS;
        engine->flags |= LM_CAMERA_DIRTY;
    }
}

// The scope view hides the body and the gun in hand 1; leaving it shows them again.
void showPlayerModels(PLAYER* player, bool visible) {
    PLAYER_noteStep(visible ? "models shown" : "models hidden");
    player->anim.model.SetVisible(visible);
    if (const FURNITURE* gun = player->inventory->handModels[1]; gun->renderInstance != nullptr) {
        FURNITURE_lightModel(gun->renderInstance, visible ? 1 : 0);
    }
}

void lowerArms(PLAYER* player) {
    if (player->armedStance == 0) {
        PLAYER_noteStep("pose request");
        PLAYER::RequestPose(player, 4, 0.25f);
    }
}

}  // namespace

void PLAYER::ResetAim(PLAYER* player) {
    PLAYER_noteStep("PLAYER::ResetAim");
    lowerArms(player);
    player->aimResume = 0;
    player->aimView = 0;
    if (CAMERA* camera = CAMERA::Current()) CAMERA::Reset(camera);
    player->aimCameraOffset = VEC3{};
    if (player->scopeView != 0) LeaveScopeView(player);
}

void PLAYER::EnterScopeView(PLAYER* player) {
    if (player->inventory == nullptr || player->inventory->handModels[1] == nullptr) return;
    showPlayerModels(player, false);
    SetAimEnable(player, 0);
    std::fill(player->aimScreen, player->aimScreen + 4, 0.0f);
    player->scopeView = 1;
}

void PLAYER::LeaveScopeView(PLAYER* player) {
    if (player->inventory == nullptr || player->inventory->handModels[1] == nullptr) return;
    showPlayerModels(player, true);
    SetAimEnable(player, 1);
    std::fill(player->aimScreen, player->aimScreen + 4, 0.0f);
    player->scopeView = 0;
}

int PLAYER::IsAimEnabled(const PLAYER* player) {
    return player->target.aimEnable != 0 ? 1 : 0;
}

void PLAYER::SetAimEnable(PLAYER* player, int on) {
    player->target.aimEnable = on != 0 ? 1u : 0u;
}

float PLAYER::GetRaiseValue(PLAYER* player) {
    // The same WUMO reading as the raise check: its block word is the move's running word.
    if (player->wumoFinished != 0 && player->wumoBlock == 0) return 1.0f;
    if ((player->aimView != 0 && player->aimInput != 0) || player->wumoStarted != 0) {
        player->aimPostureTimer = 0.01f;
        return 0.01f;
    }
    return player->aimPostureTimer;
}

void PLAYER::UpdateAimView(PLAYER* player, int32_t input) {
    player->aimInput = input;
    const bool sniper = IsHoldingSniper(player) != 0;
    if (player->scopeView != 0 && !sniper) LeaveScopeView(player);
    const GunInstance* gun = handOneGun(player);
    if (player->wumoProtectionTime > 0.0f || player->wumoBlock != 0 || player->wumoStarted != 0 ||
        player->mountedGun != 0 || gun == nullptr || gun->empty != 0) {
        player->aimResume = 0;
        if (player->aimView != 0) ResetAim(player);
        return;
    }
    const auto* type = static_cast<const WeaponTypeGun*>(gun->type);
    const bool reloading =
        player->inventory->IsReloading(1) != 0 || (player->weaponState >= 12 && player->weaponState <= 14);
    if (reloading && !(type->shellByShell != 0 && gun->clip > 0)) {
        if (player->aimView != 0) {
            ResetAim(player);
            player->aimResume = 1;
        }
        return;
    }
    // Leaning out of cover the view zooms by the gun's cover values.
    const float* zoom = player->stateWord == PLAYER_STATE_COVER ? type->coverZoom : type->zoom;
    const float dt = player->frameTime;
    const bool toggle = player->aimResume != 0 || PLAYER_actionPressed(kActionAimView);
    if (toggle && !(player->aimView != 0 && player->aimViewPhase == 1) &&
        !(player->aimView == 0 && player->aimViewPhase == 3)) {
        player->aimView = player->aimView != 0 ? 0 : 1;
        player->aimResume = 0;
        player->aimViewTime = 0.0f;
        player->aimCameraOffset = VEC3{};
        if (player->aimView != 0) {
            if (sniper) {
                SetAimEnable(player, 0);
                std::fill(player->aimScreen, player->aimScreen + 4, 0.0f);
            }
            player->aimViewPhase = 1;
        } else {
            player->aimViewPhase = 3;
            player->aimPosture = 5;
            lowerArms(player);
        }
        return;
    }
    if (player->aimView != 0) {
        const float t = player->aimViewTime + dt;
        player->aimViewTime = std::min(t + 0.01f * t * t, kZoomInTime);
        if (player->aimViewTime >= kZoomInTime && sniper && player->scopeView == 0) EnterScopeView(player);
        setViewZoom(player, zoom, player->aimViewTime / kZoomInTime);
        player->aimViewPhase = 2;
    } else if (player->aimViewPhase == 3) {
        if (player->scopeView != 0) LeaveScopeView(player);
        const float t = player->aimViewTime + dt;
        player->aimViewTime = t + t * t;
        if (player->aimViewTime > kZoomOutTime) {
            player->aimViewPhase = 0;
            player->aimView = 0;
            setViewZoom(player, zoom, 0.0f);
        } else {
            setViewZoom(player, zoom, 1.0f - player->aimViewTime / kZoomOutTime);
        }
    }
}
