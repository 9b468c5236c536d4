// What the player's systems do to a camera: the aim input turns its orbit, cover moves pull it to
// the side, death replaces it with a slow orbit about the body, and a sniper camera behaves as a
// scope. Also the spherical conversions every camera uses.
#include <algorithm>
#include <cmath>

#include "base/maths/vector.h"
#include "game/camera/camera.h"
#include "game/camera/camera_collision.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/collision/world_query.h"
#include "game/core/person.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"

namespace {

constexpr float kPlayerFourPi = 12.566371f;
constexpr float kOrbitEaseRate = 6.0f;
constexpr float kCoverSideSpring = 8.0f;
constexpr float kCoverRadiusRate = 0.5f;
constexpr float kCoverRadiusOutRate = 2.0f;
constexpr float kScopeStand = 2.0f;
constexpr float kScopeRate = 3.0f;
constexpr float kScopeLift = 0.2f;
constexpr uint32_t kScopeFilter = 9;
constexpr uint32_t kScopeTypeMask = 170;
// The death view's eye counts as free when the probe reaches it within this.
constexpr float kDeathEyeSlack = 0.05f;
// The step of the search for a free angle of the death view's orbit (5 degrees).
constexpr float kDeathSearchStep = 5.0f * CAMERA_DEGREES_TO_RADIANS;

int32_t g_coverCodes[2] = {-1, -1};

// In cover, and leaving it until the view has come round to where it is placed, the view turns
// no more than this in a frame the mouse does not turn it: the cover's own moves (its look-at's
// side and lean, the eye's radius, the yaw limits, all given back at once on leaving) would
// otherwise swing the picture up to 37 degrees in a frame by a room's corner.
constexpr float kMostUnaskedTurn = 4.5f * CAMERA_DEGREES_TO_RADIANS;
// Out of cover the hold goes on this long: leaving gives the look-at's cover offsets and side
// back at once, and the eye goes back out to its radius over about a second.
constexpr float kUnaskedHoldAfterCover = 1.0f;
// The view direction the last frame showed (before the collision, which moves only the eye);
// whether the view still trails where the camera places it; how long the hold goes on out of
// cover; whether the mouse turned the orbit this frame.
struct UnaskedTurn {
    const CAMERA* camera = nullptr;
    VEC3 shown{};
    bool trailing = false;
    float afterCover = 0.0f;
    bool asked = false;
};
UnaskedTurn g_unasked;

// Player1's heading in degrees; 0 without a player.
float playerCameraHeading() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr ? player->heading : 0.0f;
}

// The angular distance in degrees, folded into [0, 180].
float playerAngleBetween(float a, float b) {
    float d = std::fabs(std::fmod(a - b, 360.0f));
    if (d > 180.0f) d = 360.0f - d;
    return d;
}

// The eased step both cover easings take: value moves towards target with the rate as spring and
// damper alike.
float playerEase(float value, float target, float previousTarget, float rate, float dt) {
    const float e = value - target;
    const float s = CAMERA_sign(e);
    return value - (e * rate - (target - previousTarget) * dt * s * s * rate) * dt;
}

// The dest state's side value (x of its offset vector) replaced.
void playerSetDestSide(CAMERA* camera, float side) {
    VEC3& o = camera->dest.desiredOffset;
    VEC3 v;
    VEC3_fromSpherical(&v, o.x, o.y, o.z);
    v.x = side;
    VEC3_toSpherical(&v, &o.x, &o.y, &o.z);
}

// An azimuth (degrees) held inside the arc from lo up to hi (through 360 when lo is the larger).
float playerHoldInArc(float azimuth, float lo, float hi) {
    const bool inside = lo <= hi ? (azimuth > lo && azimuth < hi) : (azimuth > lo || azimuth < hi);
    if (inside) return azimuth;
    return playerAngleBetween(azimuth, lo) < playerAngleBetween(azimuth, hi) ? lo : hi;
}

// Whether the death view's orbit eye at an angle about the body stands where the view's probe
// from above the body reaches it whole. Where it does not, the collision pulls the eye in towards
// the point above the body, and from there the orbit's line looked past the body at bare floor.
bool playerDeathEyeFree(const CAMERA_VIEWSTATE* s, const VEC3& body, float angle) {
    const VEC3 origin{body.x, body.y, body.z + CAMERA_DEATH_ORIGIN_HEIGHT};
    const VEC3 eye{body.x + std::cos(angle) * s->deathRadius, body.y - std::sin(angle) * s->deathRadius,
                   body.z + s->deathHeight};
    const float arm = VEC_distance(&origin, &eye);
    return CAMERA_freeReach(origin, eye, CAMERA_probeRadius(), false) >= arm - kDeathEyeSlack;
}

// The free angle nearest to one whose eye a wall cuts short (the angle itself when none is free).
float playerDeathNearestFreeAngle(const CAMERA_VIEWSTATE* s, const VEC3& body, float angle) {
    for (int step = 1; step * kDeathSearchStep <= 0.5f * CAMERA_TWO_PI; ++step) {
        for (const float side : {1.0f, -1.0f}) {
            const float tried = angle + side * static_cast<float>(step) * kDeathSearchStep;
            if (playerDeathEyeFree(s, body, tried)) return tried;
        }
    }
    return angle;
}

float playerWrapAngle(float angle) {
    if (angle > CAMERA_TWO_PI) return angle - CAMERA_TWO_PI;
    if (angle < 0.0f) return angle + CAMERA_TWO_PI;
    return angle;
}

// The death step about the place where his body lies. The orbit keeps to the stretch of its
// circle the walls leave open: a body by a wall is circled on the room's side, the eye swinging
// back at the wall, never pulled in over the body.
void playerDeathStep(CAMERA_VIEWSTATE* s, const VEC3& body, float dt) {
    if (!playerDeathEyeFree(s, body, s->deathAngle)) {
        s->deathAngle = playerWrapAngle(playerDeathNearestFreeAngle(s, body, s->deathAngle));
    }
    s->fixedPosition = VEC3{body.x, body.y, body.z + s->deathHeight};
    s->orbitFirstAxis = VEC3{1.0f, 0.0f, 0.0f};
    s->orbitSecondAxis = VEC3{0.0f, 1.0f, 0.0f};
    s->orbitAxis = VEC3{0.0f, 0.0f, 1.0f};
    s->orbitRadius = s->deathRadius;
    s->orbitAngle = s->deathAngle;
    const float turn = s->deathTurn < 0.0f ? -1.0f : 1.0f;
    const float next = s->deathAngle + turn * s->deathSpeed * 60.0f * dt;
    if (playerDeathEyeFree(s, body, next)) {
        s->deathAngle = playerWrapAngle(next);
    } else {
        s->deathTurn = -turn;
    }
    s->deathSpeed = std::max(s->deathSpeed - dt * 0.0006f, 0.005f);
    s->deathRadius = std::min(s->deathRadius + dt * 0.09f, 2.0f);
    s->deathHeight = std::min(s->deathHeight + dt * 0.3f, 4.0f);
}

}  // namespace

VEC3 CAMERA_playerBodyAt() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return VEC3{};
    VEC3 body{};
    player->GetPosition(&body);
    if (!PLAYER::IsDead()) return body;
    // Where his body lies: a limp body is drawn about its model's origin, which the ragdoll keeps
    // at his hips, and stays there once the ragdoll comes to rest; a body that plays its death
    // stands on its origin, its hips where the posed skeleton has them.
    if (player->ragdoll.stateCopy == RAGDOLL_STATE_RAGDOLL) return body;
    return ANIM_bodyCentre(&player->anim, body);
}

int32_t* CAMERA_coverCodes() {
    return g_coverCodes;
}

void CAMERA::RotateOrbit(CAMERA* camera, float heading, float azimuthDelta, float polarDelta, float azimuthLimit0,
                         float azimuthLimit1, float polarLimit0, float polarLimit1, float dt, int absolute) {
    CAMERA_VIEWSTATE& source = camera->source;
    if (absolute || azimuthDelta != 0.0f || polarDelta != 0.0f) g_unasked.asked = true;
    float azimuth = 0.0f;
    float polar = 0.0f;
    if (absolute) {
        azimuth = azimuthDelta * CAMERA_DEGREES_TO_RADIANS;
        polar = polarDelta * CAMERA_DEGREES_TO_RADIANS;
    } else {
        heading = std::fmod(heading + 180.0f, 360.0f);
        polar = source.smoothedOffset.y + polarDelta * CAMERA_DEGREES_TO_RADIANS;
        float degrees = source.smoothedOffset.x * CAMERA_RADIANS_TO_DEGREES + azimuthDelta;
        degrees = std::fmod(degrees + 360.0f, 360.0f);
        if (azimuthLimit0 != 0.0f && azimuthLimit1 != 0.0f) {
            azimuthLimit0 =
                std::fmod(heading * CAMERA_DEGREES_TO_RADIANS + azimuthLimit0 + kPlayerFourPi, CAMERA_TWO_PI);
            azimuthLimit1 =
                std::fmod(heading * CAMERA_DEGREES_TO_RADIANS + azimuthLimit1 + kPlayerFourPi, CAMERA_TWO_PI);
        }
        if (azimuthLimit0 != 0.0f || azimuthLimit1 != 0.0f) {
            const float lo = std::fmod(azimuthLimit0 * CAMERA_RADIANS_TO_DEGREES + 360.0f, 360.0f);
            const float hi = std::fmod(azimuthLimit1 * CAMERA_RADIANS_TO_DEGREES + 360.0f, 360.0f);
            degrees = playerHoldInArc(degrees, lo, hi);
        }
        azimuth = degrees * CAMERA_DEGREES_TO_RADIANS;
        if (polarLimit0 != 0.0f && polarLimit1 != 0.0f) {
            if (polar < polarLimit0) {
                polar = polarLimit0;
            } else if (polar > polarLimit1) {
                polar = polarLimit1;
            }
        }
    }
    // Out of cover the eye goes back out to its own radius from where cover left it, as cover
    // brought it in: put back at once, the eye's jump turned the view round by tens of degrees
    // wherever the look-at stood off his axis.
    float radius = camera->coverRadius;
    if (!(camera->cameraFlags & CAMERA_FLAG_COVER)) {
        camera->easeTarget = 1.0f;
        const float own = camera->settings.sourceOffset[2];
        const float step = ENTITY_getFrameTime() * kCoverRadiusOutRate;
        radius = radius < own ? std::min(radius + step, own) : own;
        camera->coverRadius = radius;
    }
    camera->orbitEase =
        playerEase(camera->orbitEase, camera->easeTarget, camera->previousEaseTarget, kOrbitEaseRate, dt);
    camera->previousEaseTarget = camera->easeTarget;
    if (source.mode & CAMERA_MODE_SHORT_RADIUS) {
        radius = 0.5f;
    } else {
        VEC3& o = camera->dest.desiredOffset;
        VEC3 v;
        VEC3_fromSpherical(&v, o.x, o.y, o.z);
        VEC3_toSpherical(&v, &o.x, &o.y, nullptr);
        float d = camera->settings.destOffset[2] - (1.0f - camera->orbitEase) * 0.5f;
        if (polar >= 0.0f) {
            camera->dest.lift = 0.0f;
            if (!(camera->cameraFlags & CAMERA_FLAG_COVER)) radius -= std::fabs(polar) * 0.75f;
        } else {
            d += std::fabs(polar) * 0.25f;
            camera->dest.lift = std::fabs(polar) * 0.1f;
        }
        o.z = d;
    }
    source.smoothedOffset = VEC3{azimuth, polar, radius};
    source.desiredOffset = source.smoothedOffset;
}

void CAMERA::UpdatePlayerCamera(CAMERA* camera, int32_t coverCode, COVER_RECORD* cover) {
    camera->cameraFlags |= CAMERA_FLAG_COVER;
    camera->easeTarget = 1.0f - (1.0f - cover->cameraFactor) * 0.6f;
    switch (coverCode) {
        case 0:
        case 2:
        case 3:
        case 4:
        case 8:
        case 9:
        case 11:
        case 12:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 25:
        case 26:
        case 27:
        case 28: {
            const float playerHeading = std::fmod(playerCameraHeading() + 180.0f, 360.0f);
            PlacePlayerCamera(camera, cover, playerHeading * CAMERA_DEGREES_TO_RADIANS, camera->source.desiredOffset.x);
            break;
        }
        case 22: {
            camera->cameraFlags &= ~CAMERA_FLAG_COVER;
            g_coverCodes[0] = -1;
            g_coverCodes[1] = -1;
            // The look-at's whole offset goes back, its height too: with the side alone put back,
            // the height the cover's wider side had taken from it (the orbit holds the offset's
            // length) stayed lost, and after a lean at the standing wall's end the look-at stood
            // 0.07 over his eyes instead of 0.42, his body over 16 % of the middle fifth.
            camera->dest.desiredOffset = CAMERA_settingsDestOffset(camera->settings);
            break;
        }
        default: return;
    }
    // Leaving cover forgets the codes before it and is itself the last one seen.
    if (coverCode != g_coverCodes[0]) {
        g_coverCodes[1] = g_coverCodes[0];
        g_coverCodes[0] = coverCode;
    }
}

void CAMERA::PlacePlayerCamera(CAMERA* camera, COVER_RECORD* cover, float heading0, float heading1) {
    float angle = playerAngleBetween(heading0 * CAMERA_RADIANS_TO_DEGREES, heading1 * CAMERA_RADIANS_TO_DEGREES);
    angle = playerAngleBetween(angle, cover->facing ? 180.0f : 0.0f);
    angle = std::min(angle, 90.0f);
    const float raw = camera->settings.destOffset[0];
    const float target = raw + (90.0f - angle) / 90.0f * (cover->sideValue - raw);
    const float dt = ENTITY_getFrameTime();
    cover->currentSide = playerEase(cover->currentSide, target, cover->previousSide, kCoverSideSpring, dt);
    cover->previousSide = cover->currentSide;
    playerSetDestSide(camera, cover->currentSide);
    float& radius = camera->source.desiredOffset.z;
    const float step = dt * kCoverRadiusRate;
    if (radius < cover->distance) {
        radius = std::min(radius + step, cover->distance);
    } else {
        radius = std::max(radius - step, cover->distance);
    }
    camera->coverRadius = radius;
}

void CAMERA::HoldUnaskedTurn(CAMERA* camera, const VEC3& eye, VEC3* lookAt, float dt) {
    const bool asked = g_unasked.asked;
    g_unasked.asked = false;
    camera->orbitTurned = asked ? 1 : 0;
    VEC3 towards{lookAt->x - eye.x, lookAt->y - eye.y, lookAt->z - eye.z};
    VEC3 wanted{};
    const float reach = VEC_normalise(&towards, &wanted);
    if (reach <= 0.0f) return;
    const bool follows = camera->controlMode == CAMERA_CONTROL_SYSTEM_1 && PLAYER::IsAlive();
    if (!follows || g_unasked.camera != camera) g_unasked = UnaskedTurn{camera, wanted};
    if ((camera->cameraFlags & CAMERA_FLAG_COVER) != 0) {
        g_unasked.afterCover = kUnaskedHoldAfterCover;
    } else {
        g_unasked.afterCover = std::max(g_unasked.afterCover - dt, 0.0f);
    }
    const float cosine = std::clamp(VEC_dot(&g_unasked.shown, &wanted), -1.0f, 1.0f);
    const bool held = g_unasked.afterCover > 0.0f || g_unasked.trailing;
    g_unasked.trailing = held && !asked && std::acos(cosine) > kMostUnaskedTurn;
    // Round from the direction shown towards the one wanted, in their common plane.
    const VEC3 across{wanted.x - g_unasked.shown.x * cosine, wanted.y - g_unasked.shown.y * cosine,
                      wanted.z - g_unasked.shown.z * cosine};
    VEC3 side{};
    if (!g_unasked.trailing || VEC_normalise(&across, &side) <= 0.0f) {
        g_unasked.trailing = false;
        g_unasked.shown = wanted;
        return;
    }
    const float c = std::cos(kMostUnaskedTurn), s = std::sin(kMostUnaskedTurn);
    const VEC3 shown{g_unasked.shown.x * c + side.x * s, g_unasked.shown.y * c + side.y * s,
                     g_unasked.shown.z * c + side.z * s};
    g_unasked.shown = shown;
    *lookAt = VEC3{eye.x + shown.x * reach, eye.y + shown.y * reach, eye.z + shown.z * reach};
}

void CAMERA::DeathStep(CAMERA_VIEWSTATE* s, float dt) {
    playerDeathStep(s, CAMERA_playerBodyAt(), dt);
}

void CAMERA::StartDeathView(CAMERA* camera) {
    camera->controlMode = CAMERA_CONTROL_DEATH_VIEW;
    // The body is still in the pose he died in: its hips are the skeleton's, whether the ragdoll
    // takes it from here or a death animation does.
    PLAYER* player = GAME_getPlayer1();
    VEC3 body{};
    if (player != nullptr) {
        player->GetPosition(&body);
        body = ANIM_bodyCentre(&player->anim, body);
    }
    for (CAMERA_VIEWSTATE* s : {&camera->source, &camera->dest}) {
        s->deathAngle = 0.0f;
        s->deathHeight = 1.0f;
        s->deathRadius = 1.0f;
        s->deathSpeed = 0.01f;
        s->deathTurn = 1.0f;
        s->smoothingOn = 1;
    }
    camera->source.mode = CAMERA_MODE_ORBIT | CAMERA_MODE_FIXED | CAMERA_MODE_NO_OFFSET;
    playerDeathStep(&camera->source, body, 1.0f / 60.0f);
    camera->dest.mode = CAMERA_MODE_FIXED | CAMERA_MODE_NO_OFFSET;
    camera->dest.fixedPosition = body;
    // The view cuts to the orbit: both states snap to their new places. Snapped where the follow
    // view left them, the springs would carry the eye a tenth of the way over and the collision's
    // snap the rest a frame later, a picture between the two views and a second cut.
    for (CAMERA_VIEWSTATE* s : {&camera->source, &camera->dest}) {
        UpdateViewState(camera, s, 0.0f);
        Snap(s);
    }
    // The follow view's pull is no measure of the walls about the body.
    camera->collision.pull = 0.0f;
    camera->collision.previousObstruction = 0.0f;
}

void CAMERA::SetPlayerMode(CAMERA* camera) {
    camera->controlMode = CAMERA_CONTROL_SYSTEM_1;
    camera->source.smoothingOn = 1;
    camera->source.mode = CAMERA_MODE_RELATIVE | CAMERA_MODE_PLAYER_ANCHOR | CAMERA_MODE_TARGET;
    camera->dest.smoothingOn = 1;
    camera->dest.mode = CAMERA_MODE_PLAYER_ANCHOR | CAMERA_MODE_TARGET;
    camera->source.smoothing = 3;
    camera->dest.smoothing = 3;
}

void CAMERA::SetViewMode(CAMERA* camera, uint32_t mode) {
    camera->source.mode = mode;
    camera->source.smoothingOn = 1;
    for (CAMERA_VIEWSTATE* s : {&camera->source, &camera->dest}) {
        s->localOffset = VEC3{};
        s->secondLocalOffset = VEC3{};
    }
    // The short eye (a manned gun's) looks straight along the barrel: the look-at's side offset,
    // which sets the player's view past his shoulder, would leave the gunner beside the aim. The
    // player's modes take the side back from the settings.
    playerSetDestSide(camera, (mode & CAMERA_MODE_SHORT_RADIUS) ? 0.0f : camera->settings.destOffset[0]);
    Snap(&camera->dest);
}

void CAMERA::SetFieldOfView(CAMERA* camera, float degrees) {
    LM_Camera* engine = camera->view.view != nullptr ? VIEWPORT::EngineCamera(camera->view.view) : nullptr;
    if (engine == nullptr) return;
    engine->fieldOfView = degrees * CAMERA_DEGREES_TO_RADIANS;
    engine->flags |= LM_CAMERA_DIRTY;
}

void CAMERA::Aim(CAMERA* camera, const VEC3& eye, const VEC3& lookAt) {
    const VEC3 points[2] = {eye, lookAt};
    CAMERA_VIEWSTATE* states[2] = {&camera->source, &camera->dest};
    for (int i = 0; i < 2; ++i) {
        CAMERA_VIEWSTATE* s = states[i];
        s->mode = CAMERA_MODE_FIXED;
        s->smoothingOn = 0;
        s->hasTarget = 0;
        s->fixedPosition = points[i];
        s->desiredOffset = s->smoothedOffset = VEC3{};
        s->localOffset = s->secondLocalOffset = VEC3{};
    }
    Snap(&camera->source);
    Snap(&camera->dest);
}

void CAMERA::PlaceBehindPlayer(CAMERA* camera, float heading) {
    // A placement starts the view afresh: no hold of its turn and no eye still coming back out
    // from cover carry over.
    g_unasked = UnaskedTurn{};
    camera->collision.eyeKept = false;
    camera->coverRadius = camera->settings.sourceOffset[2];
    // The eye's azimuth is the heading itself: at that angle the eye stands behind the body.
    camera->source.desiredOffset.x = std::fmod(heading, 360.0f) * CAMERA_DEGREES_TO_RADIANS;
    // And at the height the level starts it at: the pitch a finishing move or the mounted gun left
    // would otherwise aim every turn made after the place lower or higher than the same turn on a
    // fresh level.
    camera->source.desiredOffset.y = CAMERA_settingsPolar(camera->settings);
    Snap(&camera->source);
    Snap(&camera->dest);
    camera->savedOrbit = camera->source.desiredOffset;
}

void CAMERA::ControlModeStep(CAMERA* camera, float dt) {
    if (camera->controlMode == CAMERA_CONTROL_SYSTEM_1) {
        camera->cameraFlags &= ~CAMERA_FLAG_16;
        // The copy is a word of its own: kept in the no-steer flag, every shot would turn the
        // stick from the view's frame into the world's for the seconds the arms stay up.
        camera->armsRaisedMirror = camera->cameraFlags & CAMERA_FLAG_ARMS_RAISED;
    } else if (camera->controlMode == CAMERA_CONTROL_DEATH_VIEW) {
        DeathStep(&camera->source, dt);
        camera->dest.fixedPosition = CAMERA_playerBodyAt();
    }
}

void CAMERA::ScopeStep(CAMERA* camera, float dt) {
    const bool first = !(camera->cameraFlags & CAMERA_FLAG_SNIPER_STARTED);
    if (first) {
        camera->cameraFlags |= CAMERA_FLAG_SNIPER_STARTED;
        camera->scopeLookAt = camera->lookAt;
    } else {
        const VEC3& from = camera->scopeLookAt;
        const VEC3 d{camera->lookAt.x - from.x, camera->lookAt.y - from.y, camera->lookAt.z - from.z};
        const float length = VEC_length(&d);
        const float step = dt * kScopeRate;
        if (step >= length) {
            camera->scopeLookAt = camera->lookAt;
        } else {
            const float t = step / length;
            camera->scopeLookAt = VEC3{from.x + d.x * t, from.y + d.y * t, from.z + d.z * t};
        }
    }
    camera->lookAt = camera->scopeLookAt;
    camera->lookAt.z += kScopeLift;
    VEC3 dir{camera->lookAt.x - camera->eye.x, camera->lookAt.y - camera->eye.y, camera->lookAt.z - camera->eye.z};
    const float length = VEC_length(&dir);
    if (length >= CAMERA_EPSILON) VEC_scale(&dir, 1.0f / length, &dir);
    VEC3 stand;
    VEC_scale(&dir, kScopeStand, &stand);
    VEC_add(&camera->eye, &stand, &stand);
    if (first) {
        camera->eye = stand;
        return;
    }
    const bool blocked =
        camera->eyeCell != nullptr &&
        WORLD_queryAnyLine(&WORLD_query, kScopeFilter, 1, stand, camera->lookAt, camera->eyeCell, kScopeTypeMask, 0.0f);
    VEC3 back;
    VEC_scale(&dir, -kScopeStand, &back);
    VEC_add(&camera->lookAt, &back, &back);
    camera->eye = blocked ? stand : back;
}

float CAMERA_personHeading(ENTITY* entity) {
    const CHARANIM* animation = PERSON_animation(dynamic_cast<CELL_ENTITY*>(entity));
    return animation != nullptr ? animation->orientation[2] : 0.0f;
}
