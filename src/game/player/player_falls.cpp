// The player on the ground: the ground under the feet each frame, the walls through the motion
// body, falling off edges back to the last safe place, and the falling and landing animations.
#include <algorithm>
#include <cmath>

#include "game/cells/cell.h"
#include "game/collision/world_query.h"
#include "game/player/player.h"

namespace {

constexpr float kGravity = 19.62f;
constexpr float kFallLimit = 1.5f;
// How far off the last safe place the feet may stray before gravity takes them (0.15 units).
constexpr float kSafeReach2 = 225.0f;
// The ground may lie this far above the feet (a step up) or below them (a step down) and still
// carry the player.
constexpr float kStepUp = 0.5f;
constexpr float kStepDown = 0.35f;
constexpr float kLandingProbe = 2.0f;
constexpr uint32_t kLandingProbeMask = 0x82;

// The ground height under the feet, or false when there is none within a step.
bool groundUnder(PLAYER* player, const VEC3& at, float drop, float* height) {
    CELL_LINE_QUERY query;
    query.length = kStepUp;
    const VEC3 feet{at.x, at.y, at.z - player->footOffset};
    const VEC3 from{feet.x, feet.y, feet.z + kStepUp};
    if (!CELL::LineTest(player, &from, &query)) return false;
    const float h = query.hitHeight;
    if (h == CELL_NO_FLOOR || h > from.z || h < feet.z - kStepDown - drop) return false;
    *height = h;
    return true;
}

}  // namespace

void PLAYER::FallStep(PLAYER* player, float dt) {
    if (player->mountedGun != 0) {
        player->fallTime = 0.0f;
        return;
    }
    if (player->groundMode != 0 && player->groundMode != 1) return;
    VEC3 at = player->ModelPosition();
    const float drop = std::fmax(0.0f, -player->verticalSpeed * dt);
    at.z += player->verticalSpeed * dt;
    CELL_ENTITY::MoveToCell(player, at);
    if (player->cell == nullptr) {
        // Outside every cell there is no world to stand on or fall through.
        at.z -= player->verticalSpeed * dt;
        player->SetModelPosition(at);
        return;
    }
    float ground = 0.0f;
    bool found = groundUnder(player, at, drop, &ground);
    if (found) {
        at.z = ground + player->footOffset;
        player->verticalSpeed = 0.0f;
    }

    // The walls: the motion body steps to the new place and answers where it may stand.
    VEC3 stepped = at;
    MoveBody(player, &stepped);
    if (player->motionAnswer != 0) {
        at.x = stepped.x;
        at.y = stepped.y;
        CELL_ENTITY::MoveToCell(player, at);
        found = groundUnder(player, at, drop, &ground);
        if (found) {
            at.z = ground + player->footOffset;
            player->verticalSpeed = 0.0f;
        }
    } else {
        player->motionBlend = 0.0f;
    }

    if (!found && player->lastSafeKnown != 0) {
        player->fallTime += dt;
        if (player->fallTime > kFallLimit) {
            at = player->lastSafePosition;
            player->SetModelPosition(at);
            CELL_ENTITY::MoveToCell(player, at);
            player->health = 0.0f;
            Die(0);
            return;
        }
        const float dx = at.x - player->lastSafePosition.x;
        const float dy = at.y - player->lastSafePosition.y;
        if ((dx * dx + dy * dy) * 10000.0f >= kSafeReach2) {
            player->verticalSpeed = std::fmax(player->verticalSpeed - kGravity * dt, -kGravity);
            player->falling = 1;
        } else {
            at.z = player->lastSafePosition.z;
        }
    } else {
        player->lastSafePosition = at;
        player->lastSafeKnown = 1;
        player->fallTime = 0.0f;
        player->falling = 0;
    }
    player->SetModelPosition(at);
    CELL_ENTITY::MoveToCell(player, at);
}

int PLAYER::FallAnimationStep(PLAYER* player, float dt) {
    (void)dt;
    ANIMSLOT& base = player->anim.base;
    if (player->landingState == 2) {
        if (base.incoming == nullptr && ANIMSLOT_isFinished(&base)) {
            player->gaitBlend = 0.0f;
            player->landingState = 0;
            return 0;
        }
        ANIM_setSpeed(&player->anim, player->landingSpeed);
        return 1;
    }
    const auto land = [player] {
        ANIM_playBase(&player->anim, player->stanceAnims[PLAYER_STANCE_LANDING],
                      ANIM_PLAY_EMPTY_QUEUE | ANIM_PLAY_ALLOW_DUPLICATE, 0.0f, 0.000001f, 0.0f, 1.0f, 0.0f);
        player->anim.base.flagsA = player->anim.base.flagsB = 512;
        player->landingSpeed = 1.0f - (player->fallDepth - 1.0f) * 0.25f;
        player->landingState = 2;
        player->fallDepth = 0.0f;
        player->fallAnimStarted = 0;
    };
    if (player->falling == 0) {
        if (player->wasFalling != 0 && player->fallDepth > 1.0f) land();
        player->wasFalling = 0;
        return 0;
    }
    if (player->crouched != 0) {
        player->crouched = 0;
        StandingStanceSet(player);
        ChooseIdle(player);
    }
    player->wasFalling = 1;
    const VEC3 at = player->ModelPosition();
    const VEC3 feet{at.x, at.y, at.z - player->footOffset};
    const VEC3 below{feet.x, feet.y, feet.z - kLandingProbe};
    VEC3 point{};
    VEC3 normal{};
    CELL_ENTITY* hit = nullptr;
    const bool ground =
        WORLD_queryContactsLine(&WORLD_query, 0, 1, feet, below, player->cell, kLandingProbeMask, 0.0f) &&
        WORLD_getQueryHit(&WORLD_query, &point, &normal, &hit);
    const int32_t falling = player->stanceAnims[PLAYER_STANCE_FALLING];
    if (ground) {
        const float depth = player->lastSafePosition.z - point.z;
        if (depth > player->fallDepth) player->fallDepth = depth;
        if (player->fallDepth > 1.0f && feet.z - point.z < 0.5f) {
            land();
            return 1;
        }
        if (player->fallDepth > 1.2f && player->fallAnimStarted == 0) {
            ANIM_playBase(&player->anim, falling, ANIM_PLAY_EMPTY_QUEUE | ANIM_PLAY_ALLOW_DUPLICATE, 0.0f,
                          (player->fallDepth - 1.0f) * 0.25f + 0.18f, 0.0f, 1.0f, 0.0f);
            player->fallAnimStarted = 1;
        }
    } else {
        player->fallDepth = 2.0f;
        if (base.idA != falling && base.idB != falling) {
            ANIM_playBase(&player->anim, falling, ANIM_PLAY_EMPTY_QUEUE, 0.0f, 0.43f, 0.0f, 1.0f, 0.0f);
        }
    }
    return 1;
}
