// Stand-ins for the player and the characters as the cameras see them; see the header.
#include "game/camera/standins_camera.h"

#include <algorithm>
#include <cmath>

#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/section.h"
#include "game/controls/controls.h"
#include "game/entities/entity.h"
#include "game/entities/entity_manager.h"
#include "game/player/player.h"

namespace {

constexpr float kWalkerAnchorHeight = 1.6f;

// The walk's own state: how long the stick has rested; the player's locomotion moves "player1".
struct CameraWalker {
    float idleTime = 0.0f;
};

CameraWalker& cameraWalker() {
    static CameraWalker walker;
    return walker;
}

ENTITY* cameraWalkerEntity() {
    return GAME_getPlayer1();
}

float cameraActionValue(int id) {
    INPUT_PAD* pad = CONTROLS::CurrentPad();
    const INPUT_ACTION* action = CONTROLS::Action(pad, id);
    float value = 0.0f;
    for (int b = 0; action != nullptr && b < action->bindingCount; ++b) {
        value =
            std::max(value, CONTROLS::EvaluateBinding(action->codes[b], action->devices[b], pad, CONTROLS_QUERY_HELD));
    }
    return value;
}

}  // namespace

ENTITY* STANDIN_cameraPlayerEntity(uint32_t nameId) {
    return nameId == NAMEID("player1") ? cameraWalkerEntity() : nullptr;
}

void STANDIN_cameraPlayerUpdate(float dt) {
    CameraWalker& walker = cameraWalker();
    ENTITY* player = cameraWalkerEntity();
    if (player == nullptr) {
        walker.idleTime = 0.0f;
        return;
    }
    // The aim input turns the player camera's orbit in the player's aim step (TARGET::Update).
    // In cover the player's own cover step moves him along the wall.
    if (PLAYER* covering = GAME_getPlayer1(); covering != nullptr && covering->stateWord == PLAYER_STATE_COVER) {
        walker.idleTime = 0.0f;
        return;
    }
    const float ahead = cameraActionValue(ACTION_FORWARD) - cameraActionValue(ACTION_BACKWARD);
    const float right = cameraActionValue(ACTION_RIGHT) - cameraActionValue(ACTION_LEFT);
    if (ahead == 0.0f && right == 0.0f) {
        walker.idleTime += dt;
        return;
    }
    // The player's own locomotion carries it.
    walker.idleTime = 0.0f;
}

void STANDIN_cameraPlayerForget() {
    cameraWalker().idleTime = 0.0f;
}

bool STANDIN_cameraPlayerPosition(VEC3* out) {
    *out = VEC3{};
    ENTITY* player = cameraWalkerEntity();
    if (player == nullptr) return false;
    player->GetPosition(out);
    return true;
}

void STANDIN_cameraPlayerAnchor(VEC3* out) {
    STANDIN_cameraPlayerPosition(out);
    out->z += kWalkerAnchorHeight;
}

float STANDIN_cameraPlayerIdleTime() {
    return cameraWalker().idleTime;
}

int STANDIN_cameraPlayerAlive() {
    return PLAYER::IsAlive();
}

float STANDIN_cameraPlayerHeading() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr ? player->heading : 0.0f;
}

float STANDIN_cameraEntityHeading(const ENTITY*) {
    return 0.0f;
}

void STANDIN_cameraSetPlayer(const VEC3& position, float idleTime) {
    PLAYER::SetPosition(position.x, position.y, position.z, HEADING_NONE);
    cameraWalker().idleTime = idleTime;
}
