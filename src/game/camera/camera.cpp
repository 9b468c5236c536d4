// The camera entity, its view states and the "CAMERA" manager.
#include "game/camera/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/maths/vector.h"
#include "base/text/name_hash.h"
#include "game/audio/sound_entity.h"
#include "game/camera/npc_watcher.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/characters/char_bones.h"
#include "game/core/call_trace.h"
#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "game/nav/path.h"
#include "game/player/player.h"
#include "game/vehicles/car.h"
#include "lm/camera/lm_camera.h"

namespace {

constexpr float kCameraDefaultSpring = 6.0f;
constexpr float kCameraDefaultDamper = 1.0f;
constexpr float kCameraNoMinimumHeight = -10000.0f;
constexpr float kCameraDeadZone = 2.0f;
constexpr float kCameraIdleForDeadZone = 2.0f;
// The shaken rectangle's last two values grow by 2 percent, which matches the 0.02 by which
// cameraShakeStep moves its first two at a strength of 1.
constexpr float kCameraShakeGrowth = 1.02f;
constexpr float kCameraShakeScale = 1.33f;
constexpr float kCameraRandomScale = 2.3283064e-10f;  // 2^-32
constexpr float kCameraPi = 3.1415927f;
// Standing, his skeleton's head stands about this far over his eyes' height; going down into a
// crouch the anchor drops this many times as far as his head has.
constexpr float kCameraStandingHeadOverEyes = 0.05f;
constexpr float kCameraCrouchDropPerHeadDrop = 1.25f;

// The camera pointers here do not own their cameras. Shutdown and Destroy clear them before the
// entities go, and `made` tells whether the manager may be touched at all.
struct CameraManagerState {
    ENTITY_MANAGER manager;
    bool made;
    CAMERA* current;
    int32_t startingUp;
    CELL* mainLookAtCell;
    CAMERA* listener;  // the last visibility pass's
};
CameraManagerState g_cameras = {};

// Into (-pi, pi]: the azimuth's error takes the short way round.
float cameraWrapAngle(float a) {
    // fmod keeps the sign and leaves less than one turn, so a single shift is enough: an error of
    // 350 degrees becomes -10.
    a = std::fmod(a, CAMERA_TWO_PI);
    if (std::fabs(a) > kCameraPi) a = a > 0.0f ? a - CAMERA_TWO_PI : a + CAMERA_TWO_PI;
    return a;
}

// In the camera's matrices row 0 is right, row 1 up, row 2 forward and row 3 the eye's position.
VEC3 cameraRow(const MATRIX& m, int r) {
    return VEC3{m.m[r][0], m.m[r][1], m.m[r][2]};
}

void cameraSetRow(MATRIX* m, int r, const VEC3& v, float w) {
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
    m->m[r][3] = w;
}

// An offset from the settings as (azimuth, polar, radius) in radians.
VEC3 cameraSphericalOffset(const float offset[3], int32_t spherical) {
    if (spherical) {
        // The first two values are degrees and the third stays a length. {450, 90, 3} becomes
        // about {1.571, 1.571, 3}, the azimuth losing its full turn while the polar angle is not
        // wrapped.
        return VEC3{std::fmod(offset[0] * CAMERA_DEGREES_TO_RADIANS, CAMERA_TWO_PI),
                    offset[1] * CAMERA_DEGREES_TO_RADIANS, offset[2]};
    }
    VEC3 out{};
    const VEC3 cartesian{offset[0], offset[1], offset[2]};
    VEC3_toSpherical(&cartesian, &out.x, &out.y, &out.z);
    return out;
}

ENTITY_MANAGER* cameraManagerById(uint32_t id) {
    for (ENTITY_MANAGER* m = ENTITY_MANAGER_first(); m != nullptr; m = m->next) {
        if (m->nameId == id) return m;
    }
    return nullptr;
}

void cameraSprings(CAMERA_VIEWSTATE* s, float dt) {
    // Bit 1 springs the position and bit 2 the offset. Each moves the smoothed value by its error
    // times the spring times dt: with a still target, a gap of 1, the default spring of 6 and a dt
    // of 0.05, it closes 0.3 and leaves 0.7.
    if (s->smoothing & 1u) {
        const VEC3& smoothed = s->smoothedPosition;
        const VEC3 d{smoothed.x - s->desiredPosition.x, smoothed.y - s->desiredPosition.y,
                     smoothed.z - s->desiredPosition.z};
        const float length = VEC_length(&d);
        VEC3 n = d;
        // When the smoothed position is practically on the desired one the division is skipped,
        // and the tiny difference stands in for the direction.
        if (length > CAMERA_EPSILON) VEC_scale(&d, 1.0f / length, &n);
        VEC3 m{s->desiredPosition.x - s->previousPosition.x, s->desiredPosition.y - s->previousPosition.y,
               s->desiredPosition.z - s->previousPosition.z};
        VEC_scale(&m, dt, &m);
        VEC3 spring;
        VEC3 damper;
        VEC_scale(&d, -s->springs[0], &spring);
        // The damper uses the target's own movement along the line of the error. A target that
        // pulls away lessens the step towards it, and one that comes closer adds to it.
        VEC_scale(&n, VEC_dot(&n, &m) * s->springs[1], &damper);
        const VEC3 step{spring.x - damper.x, spring.y - damper.y, spring.z - damper.z};
        s->smoothedPosition = VEC3{smoothed.x + step.x * dt, smoothed.y + step.y * dt, smoothed.z + step.z * dt};
    }
    if (s->smoothing & 2u) {
        // Azimuth, polar angle and radius, each by its own spring.
        float VEC3::*const components[3] = {&VEC3::x, &VEC3::y, &VEC3::z};
        for (int c = 0; c < 3; ++c) {
            float VEC3::*const k = components[c];
            float e = s->smoothedOffset.*k - s->desiredOffset.*k;
            float m = (s->desiredOffset.*k - s->previousOffset.*k) * dt;
            // Only the azimuth goes round. Smoothed at 350 degrees and desired at 10, the error of
            // 340 wraps to -20, so the view turns on through 360 instead of swinging back the long
            // way.
            if (c == 0) {
                e = cameraWrapAngle(e);
                m = cameraWrapAngle(m);
            }
            const float sgn = CAMERA_sign(e);
            s->smoothedOffset.*k -= (e * s->springs[2] - m * sgn * sgn * s->springs[3]) * dt;
        }
    }
    // Stored after both springs, which measure the target's movement since the last frame against
    // these values.
    s->previousPosition = s->desiredPosition;
    s->previousOffset = s->desiredOffset;
}

// His camera anchor, kept from coming down into a crouch ahead of his body: the anchor's height
// eases down from the crouch key, while his posed body starts down a few frames later, and the
// view dropping first took the crosshair across his head. Crouched and settled, his head has come
// down far enough that the anchor is his own.
VEC3 cameraPlayerAnchor(const PLAYER* player) {
    VEC3 anchor = PLAYER::CameraAnchor(player);
    // Upright, or at a mounted gun, the anchor is used as it comes.
    if (player->crouched == 0 || player->mountedGun != 0) return anchor;
    VEC3 head;
    ANIM_getBoneWorldPos(&player->anim, ANIM_HEAD_BONE, &head);
    const float standing = player->ModelPosition().z - player->footOffset + player->eyeHeight;
    // Worked through with a standing eye height of 1.70 and the head bone at 1.45: the head has
    // dropped 0.30, so the anchor may be no lower than 1.70 - 0.375 = 1.325. An anchor already at
    // 1.10 is raised to that.
    const float headDrop = std::max(0.0f, standing + kCameraStandingHeadOverEyes - head.z);
    anchor.z = std::max(anchor.z, standing - headDrop * kCameraCrouchDropPerHeadDrop);
    return anchor;
}

// The anchor of a followed entity, and whether it asked to be deleted.
void cameraFollowTarget(CAMERA* camera, CAMERA_VIEWSTATE* s, ENTITY* target) {
    // UpdateViewState has cleared desiredPosition before this runs. The steps below add the
    // target's share to it, and fixed points, paths and orbits are added by the caller.
    VEC3 anchor{};
    target->GetPosition(&anchor);
    if (s->mode & CAMERA_MODE_PLAYER_ANCHOR) {
        const PLAYER* player = GAME_getPlayer1();
        if (player != nullptr) anchor = cameraPlayerAnchor(player);
        if (PLAYER::IsAlive() && player != nullptr && player->idleTime >= kCameraIdleForDeadZone) {
            // After he has idled long enough the anchor is held, so small sways of his body do not
            // move the view. A drift of 1.9 keeps the old anchor; one of 2.0 takes the new one and
            // holds that. While he is active lastAnchor follows him, so the hold starts where he
            // stopped.
            if (VEC_distance(&anchor, &s->lastAnchor) >= kCameraDeadZone) {
                s->lastAnchor = anchor;
            } else {
                anchor = s->lastAnchor;
            }
        } else {
            s->lastAnchor = anchor;
        }
    } else if (s->relative) {
        if (s->mode & CAMERA_MODE_TARGET_HEADING) {
            // A followed NPC is reached through its watcher, which keeps his heading. A person
            // looks along his heading and an azimuth of h sets the eye out along h + 180, so the
            // heading itself stands the eye behind him.
            const auto* watcher = dynamic_cast<const NPCWATCHER*>(target);
            const float heading = watcher != nullptr ? watcher->heading : CAMERA_personHeading(target);
            // The azimuth is replaced each frame by the heading plus the settings' own: a heading
            // of 370 degrees and a setting of 180 give 190 degrees, in radians. The polar angle
            // and the radius are left alone.
            s->desiredOffset.x = std::fmod(heading, 360.0f) * CAMERA_DEGREES_TO_RADIANS +
                                 camera->settings.sourceOffset[0] * CAMERA_DEGREES_TO_RADIANS;
        } else if ((s->mode & CAMERA_MODE_CAR_ANCHOR) && s->targetManagerId == NAMEID("ccar")) {
            VEC3 carOffset{};
            // The cast rests on the manager id tested above: entities of that manager are taken to
            // be cars.
            static_cast<CCar*>(target)->GetCameraOffset(&carOffset);
            VEC_add(&s->desiredPosition, &s->desiredPosition, &carOffset);
        }
    }
    if (s->relative && (s->mode & CAMERA_MODE_RELATIVE)) {
        // The source hangs from the look-at instead of from the target's anchor, so dest.result
        // has to be this frame's. Update works out dest first for this reason.
        VEC_add(&s->desiredPosition, &s->desiredPosition, &camera->dest.result);
    } else {
        VEC_add(&s->desiredPosition, &s->desiredPosition, &anchor);
    }
    if (target->flags & ENTITY_FLAG_DELETE_REQUESTED) {
        // From now on the camera keeps to where the target was last.
        s->mode &= ~CAMERA_MODE_TARGET;
        s->hasTarget = 0;
        s->targetId = 0;
        s->targetManagerId = 0;
        // The position gathered so far becomes the fixed point. desiredPosition is then emptied
        // because UpdateViewState adds fixedPosition right after this returns; left in place, the
        // position would count twice.
        if (!(s->mode & CAMERA_MODE_FIXED)) {
            s->mode |= CAMERA_MODE_FIXED;
            s->fixedPosition = s->desiredPosition;
            s->desiredPosition = VEC3{};
        }
    }
}

void cameraShakeStep(CAMERA* camera, float dt) {
    VIEWPORT* view = camera->view.view;
    if (view == nullptr) return;
    LM_Camera* engine = VIEWPORT::EngineCamera(view);
    // This part runs whether or not the camera shakes: the light that follows the camera is off
    // while the eye is in a cell without sky. With no known cell the flag keeps its last state.
    if (engine != nullptr && camera->eyeCell != nullptr) {
        if (camera->eyeCell->flags & CELL_FLAG_NO_SKY) {
            engine->flags &= ~LM_CAMERA_FOLLOW_LIGHT;
        } else {
            engine->flags |= LM_CAMERA_FOLLOW_LIGHT;
        }
    }
    // A frame of no time changes neither the shake's clock nor its rectangle.
    if (!(camera->cameraFlags & CAMERA_FLAG_SHAKING) || !(dt > 0.0f)) return;
    float rect[4] = {camera->shakeRect[0], camera->shakeRect[1], camera->shakeRect[2] * kCameraShakeGrowth,
                     camera->shakeRect[3] * kCameraShakeGrowth};
    camera->shakeElapsed += dt;
    // The saved rectangle goes back exactly, so no growth or shift is left behind by the shake.
    if (camera->shakeElapsed >= camera->shakeDuration) {
        camera->shakeElapsed = 0.0f;
        camera->cameraFlags &= ~CAMERA_FLAG_SHAKING;
        VIEWPORT::SetRect(view, camera->shakeRect);
        return;
    }
    // The strength fades to nothing as the time runs out, and a longer shake starts stronger. With
    // a duration of 1, an elapsed time of 0.25 and an intensity of 1 it is 0.75 * 1.33, about 1.0.
    const float a = (camera->shakeDuration - camera->shakeElapsed) * kCameraShakeScale * camera->shakeIntensity;
    const float u1 = static_cast<float>(RAND_next()) * kCameraRandomScale;
    const float u2 = static_cast<float>(RAND_next()) * kCameraRandomScale;
    // Always toward negative x and y: the shake leans to the top left as it always has.
    rect[0] += a * (u1 * 0.02f - 0.02f);
    rect[1] += a * (u2 * 0.02f - 0.02f);
    VIEWPORT::SetRect(view, rect);
}

// The engine camera takes the matrix unless it would turn its view into NaNs.
void cameraHandToEngine(CAMERA* camera) {
    LM_Camera* engine = camera->view.view != nullptr ? VIEWPORT::EngineCamera(camera->view.view) : nullptr;
    if (engine == nullptr) return;
    const MATRIX& m = camera->transform;
    const VEC3 right = cameraRow(m, 0);
    const VEC3 forward = cameraRow(m, 2);
    // BuildViewMatrix leaves forward near zero when the eye is on its look-at, and right near zero
    // when it looks straight up or down. The engine camera then keeps the last matrix it accepted.
    if (VEC_lengthSquared(&right) < CAMERA_EPSILON || VEC_lengthSquared(&forward) < CAMERA_EPSILON) return;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(m.m[r][c])) return;
        }
    }
    std::memcpy(&engine->world, &m, sizeof m);
}

// The cell of a point: the one it was in, its neighbours through their portals, then every
// cell; a crossed portal whose box holds the point decides by its plane.
CELL* cameraCellOfPoint(CELL* cell, PORTAL** crossed, const VEC3& p) {
    CELL* found = nullptr;
    // The cheap and likely answer comes first: a point seldom leaves its cell between two frames.
    if (cell != nullptr && CELL::ContainsPoint(cell, p)) {
        found = cell;
    } else if (cell != nullptr) {
        for (int32_t i = 0; i < cell->portalCount && found == nullptr; ++i) {
            PORTAL* portal = CELL_portal(cell, i);
            CELL* other = portal == nullptr ? nullptr : CELL_otherCell(portal, cell);
            if (other != nullptr && CELL::ContainsPoint(other, p)) {
                found = other;
                *crossed = portal;
            }
        }
    }
    if (found == nullptr) found = CELL::FindCellContaining(p);
    // A point in no cell at all keeps the cell it had, which may be null.
    if (found == nullptr) found = cell;
    // The portal is remembered between calls, so a point that lingers in the doorway's box is
    // sorted by the plane each frame, even when the search above found a cell by its bounds.
    const PORTAL* portal = *crossed;
    if (portal != nullptr && CAMERA_inPortalBox(portal, p)) found = CAMERA_portalSide(portal, p);
    return found;
}

// One call-log line a frame for the view of player1's window: where its eye stands, where it
// looks, the body point it is placed from, and the direction its view states put it in (the
// orbit the mouse turns, before any hold of the turn or the collision); then the characters
// close to the eye.
void cameraNoteView(const CAMERA* camera, const VEC3& origin, const VEC3& placed) {
    // A camera that is not the one attached to its viewport writes no line.
    if (camera->view.view == nullptr || camera->view.view->camera != &camera->view) return;
    const MATRIX& m = camera->transform;
    VEC3 feet{};
    if (PLAYER* player = GAME_getPlayer1()) player->GetPosition(&feet);
    GAME_noteCallf(
        "CAMERA eye %.3f %.3f %.3f dir %.4f %.4f %.4f from %.3f %.3f %.3f feet %.3f %.3f %.3f mode %d %s placed %.4f "
        "%.4f %.4f",
        m.m[3][0], m.m[3][1], m.m[3][2], m.m[2][0], m.m[2][1], m.m[2][2], origin.x, origin.y, origin.z, feet.x, feet.y,
        feet.z, static_cast<int>(camera->controlMode), camera->settings.name, placed.x, placed.y, placed.z);
    CAMERA_noteBodiesNear(cameraRow(m, 3));
}

}  // namespace

// --- Construction and set-up --------------------------------------------------------------

CAMERA::CAMERA(ENTITY_MANAGER* owner, const CAMERA_SETTINGS& from) : ENTITY(owner, from.name, nullptr) {
    // Both states start with their two springs switched on. Setup does not set `smoothing`, so it
    // has to be given here.
    source = CAMERA_VIEWSTATE{};
    dest = CAMERA_VIEWSTATE{};
    source.smoothing = 3;
    dest.smoothing = 3;
    Setup(from, false);
}

void CAMERA::Setup(const CAMERA_SETTINGS& from, bool keepPersistent) {
    const CAMERA_SETTINGS copy = from;  // from may be this camera's own settings
    const CAMERA_GLOBAL_SETTINGS* globals = CAMERA_globalSettings();
    transform = MATRIX{};
    cameraSetRow(&transform, 0, VEC3{1.0f, 0.0f, 0.0f}, 0.0f);
    cameraSetRow(&transform, 1, VEC3{0.0f, 0.0f, 1.0f}, 0.0f);
    cameraSetRow(&transform, 2, VEC3{0.0f, 1.0f, 0.0f}, 0.0f);
    cameraSetRow(&transform, 3, VEC3{0.0f, 0.0f, 0.0f}, 1.0f);
    // The first frame's local offsets are placed in aimFrame before any view has been built, so it
    // needs usable axes: level, looking along +y with z up.
    aimFrame = transform;

    CAMERA_VIEWSTATE* states[2] = {&source, &dest};
    const int32_t modes[2] = {copy.sourceMode, copy.destMode};
    const float* offsets[2] = {copy.sourceOffset, copy.destOffset};
    const int32_t spherical[2] = {copy.sourceSpherical, copy.destSpherical};
    const char* objects[2] = {copy.sourceObject, copy.destObject};
    const char* types[2] = {copy.sourceType, copy.destType};
    const char* splines[2] = {copy.sourceSpline, copy.destSpline};
    const float* positions[2] = {copy.sourcePosition, copy.destPosition};
    const float* springs[2] = {copy.sourceSprings, copy.destSprings};
    for (int i = 0; i < 2; ++i) {
        CAMERA_VIEWSTATE* s = states[i];
        s->mode = static_cast<uint32_t>(modes[i]);
        // The exact comparisons matter: a state that is nothing but fixed or nothing but spline
        // goes unsmoothed, while one that combines either with a target stays smoothed. This is
        // set before SetTarget, which may switch the smoothing off.
        s->smoothingOn =
            !(s->mode == CAMERA_MODE_FIXED || s->mode == CAMERA_MODE_SPLINE || (s->mode & CAMERA_MODE_UNSMOOTHED) != 0);
        // The source, which places the eye, is the relative state. The look-at is not, and
        // UpdateViewState and cameraFollowTarget choose their branches by this.
        s->relative = i == 0 ? 1 : 0;
        // Every mode takes its offset: a fixed camera sits at its point plus its offset.
        s->desiredOffset = cameraSphericalOffset(offsets[i], spherical[i]);
        s->smoothedOffset = s->desiredOffset;
        if (s->mode & CAMERA_MODE_TARGET) {
            SetTarget(s, NAMEHASH_fromString(types[i]), NAMEHASH_fromString(objects[i]));
        }
        if (s->mode & CAMERA_MODE_SPLINE) {
            s->pathId = NAMEHASH_fromString(splines[i]);
            // The path may not exist yet. The id is kept beside it so that UpdateViewState can
            // look again.
            s->path = PATH::FindById(s->pathId);
            s->pathParameter = 0.0f;
        }
        if (s->mode & CAMERA_MODE_FIXED) s->fixedPosition = VEC3{positions[i][0], positions[i][1], positions[i][2]};
        // The four values are spring and damper for the position, then spring and damper for the
        // offset; the defaults are 6, 1, 6, 1.
        for (int k = 0; k < 4; ++k) {
            s->springs[k] =
                copy.useDefaultSprings ? (k % 2 == 0 ? kCameraDefaultSpring : kCameraDefaultDamper) : springs[i][k];
        }
    }
    destOffset = VEC3{copy.destOffset[0], copy.destOffset[1], copy.destOffset[2]};

    obstructionStrategy = copy.obstructionStrategy;
    collision.strategy = static_cast<uint32_t>(copy.obstructionStrategy);
    // The reach grows as the view narrows. A near clip of 0.1 and a field of view of 90 degrees
    // give 0.8 / tan(45), which is 0.8.
    obstructionReach = globals->nearClip * 8.0f / std::tan(globals->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f);
    controlMode = copy.controlMode;
    // Flags outside these four, such as a running shake or the cover view, end with a new set-up.
    // The enabled and sniper bits are worked out anew further down.
    cameraFlags &= CAMERA_FLAG_ENABLED | CAMERA_FLAG_PERSISTENT | CAMERA_FLAG_SNIPER | CAMERA_FLAG_SNIPER_STARTED;
    shakeIntensity = 1.0f;
    shakeElapsed = 0.0f;
    // So low that the clamp in Update has no effect until another minimum is set.
    minimumEyeHeight = kCameraNoMinimumHeight;
    eyeCell = nullptr;
    lookAtCell = nullptr;
    settings = copy;
    coverRadius = copy.sourceOffset[2];
    easeTarget = 1.0f;
    orbitEase = 1.0f;
    previousEaseTarget = 1.0f;

    VIEWPORT* viewport = copy.viewport;
    if (viewport == nullptr && copy.viewportName[0] != '\0') viewport = VIEWPORT::Find(copy.viewportName);
    view.view = viewport;
    if (LM_Camera* engine = viewport != nullptr ? VIEWPORT::EngineCamera(viewport) : nullptr) {
        engine->fieldOfView = globals->fov * CAMERA_DEGREES_TO_RADIANS;
        engine->nearDistance = globals->nearClip;
        engine->farDistance = globals->farClip;
        engine->flags |= LM_CAMERA_DIRTY;
    }
    // A camera is enabled only if its settings ask for it and a viewport was found, given directly
    // or by name.
    cameraFlags &= ~CAMERA_FLAG_ENABLED;
    if (copy.enable && viewport != nullptr) cameraFlags |= CAMERA_FLAG_ENABLED;
    // Without keepPersistent the bit is decided afresh: cameras set up during start-up outlast the
    // level, later ones do not.
    if (!keepPersistent) {
        cameraFlags &= ~CAMERA_FLAG_PERSISTENT;
        if (g_cameras.startingUp) cameraFlags |= CAMERA_FLAG_PERSISTENT;
    }
    // The springs start at rest on the new offsets instead of sweeping over from those of the
    // previous set-up.
    Snap(&source);
    Snap(&dest);
    roll = copy.roll;
    cameraFlags &= ~CAMERA_FLAG_SNIPER;
    if (copy.isSniperCam) cameraFlags |= CAMERA_FLAG_SNIPER;
}

// --- Targets --------------------------------------------------------------------------------

void CAMERA::SetTarget(CAMERA_VIEWSTATE* state, uint32_t managerId, uint32_t entityId) {
    state->hasTarget = 0;
    state->targetManagerId = managerId;
    state->targetId = entityId;
    // The kind of target adds the mode bit that cameraFollowTarget branches on. NPCs and cars also
    // lose the smoothing, so the view keeps to them exactly.
    if (managerId == NAMEID("players")) {
        state->mode |= CAMERA_MODE_PLAYER_ANCHOR;
    } else if (managerId == NAMEID("npcs")) {
        state->mode |= CAMERA_MODE_TARGET_HEADING;
        state->smoothingOn = 0;
    } else if (managerId == NAMEID("ccar")) {
        state->mode |= CAMERA_MODE_CAR_ANCHOR;
        state->smoothingOn = 0;
    }
    state->hasTarget = ResolveTarget(state) != nullptr ? 1 : 0;
}

void CAMERA::SetTargetSpherical(CAMERA_VIEWSTATE* state, uint32_t managerId, uint32_t entityId, const VEC3& spherical) {
    SetTarget(state, managerId, entityId);
    // Smoothed, desired and previous are set alike, so the springs see neither an error nor a
    // movement and the view takes the new offset at once.
    state->smoothedOffset = spherical;
    state->desiredOffset = spherical;
    state->previousOffset = spherical;
}

void CAMERA::SetTargetVector(CAMERA_VIEWSTATE* state, uint32_t managerId, uint32_t entityId, const VEC3& offset) {
    VEC3 spherical{};
    VEC3_toSpherical(&offset, &spherical.x, &spherical.y, &spherical.z);
    SetTargetSpherical(state, managerId, entityId, spherical);
}

ENTITY* CAMERA::ResolveTarget(CAMERA_VIEWSTATE* state) {
    // The target is looked up by its ids each time instead of being kept as a pointer, so an
    // entity that has gone cannot be followed by mistake. An entity id of 0 means no target.
    if (state->targetId == 0) return nullptr;
    if (state->targetManagerId == NAMEID("npcs")) return NPCWATCHER::ForCharacter(state->targetId, true);
    ENTITY_MANAGER* manager = cameraManagerById(state->targetManagerId);
    ENTITY* target = manager != nullptr ? ENTITY_MANAGER::FindById(manager, state->targetId) : nullptr;
    return target;
}

// --- The per-frame steps ---------------------------------------------------------------------

void CAMERA::UpdateViewState(CAMERA* camera, CAMERA_VIEWSTATE* s, float dt) {
    // Rebuilt from nothing each frame: target, path point, fixed point and orbit are added up, so
    // modes can be combined.
    s->desiredPosition = VEC3{};
    if (s->mode & CAMERA_MODE_TARGET) {
        ENTITY* target = ResolveTarget(s);
        // A target met for the first time, or again after a gap, takes its offset without easing.
        // Its position is added to the smoothed one, which Shutdown left at zero for lasting
        // cameras, so the view starts at the target instead of travelling to it.
        if (!s->hasTarget) {
            s->smoothedOffset = s->desiredOffset;
            s->previousOffset = s->desiredOffset;
            if (target != nullptr) {
                VEC3 at{};
                target->GetPosition(&at);
                VEC_add(&s->smoothedPosition, &s->smoothedPosition, &at);
            }
        }
        // Set before the follow step, because that step clears it again when the target has asked
        // to be deleted.
        s->hasTarget = target != nullptr ? 1 : 0;
        if (target != nullptr) cameraFollowTarget(camera, s, target);
    }
    if (s->mode & CAMERA_MODE_SPLINE) {
        if (s->path == nullptr && s->pathId != 0) s->path = PATH::FindById(s->pathId);
        if (s->path != nullptr) {
            const PATH_POINT p = PATH::Sample(s->path, s->pathParameter);
            const VEC3 along{p.x, p.y, p.z};
            VEC_add(&s->desiredPosition, &s->desiredPosition, &along);
        }
    }
    // Has to follow the target step, which may have just switched this mode on to hold a deleted
    // target's last position.
    if (s->mode & CAMERA_MODE_FIXED) VEC_add(&s->desiredPosition, &s->desiredPosition, &s->fixedPosition);
    if (s->mode & CAMERA_MODE_ORBIT) {
        // At angle 0 the point lies one radius along the first axis, and at 90 degrees one radius
        // against the second.
        const float c = std::cos(s->orbitAngle) * s->orbitRadius;
        const float n = -std::sin(s->orbitAngle) * s->orbitRadius;
        VEC3 first;
        VEC3 second;
        VEC_scale(&s->orbitFirstAxis, c, &first);
        VEC_scale(&s->orbitSecondAxis, n, &second);
        VEC_add(&first, &first, &second);
        VEC_add(&s->desiredPosition, &s->desiredPosition, &first);
    }
    VEC3 offsetVector{};
    if (s->smoothingOn && s->smoothing != 0) {
        cameraSprings(s, dt);
        // Each bit chooses its own part, so the position can be smoothed while the offset follows
        // directly, or the other way round.
        s->result = (s->smoothing & 1u) ? s->smoothedPosition : s->desiredPosition;
        const VEC3& o = (s->smoothing & 2u) ? s->smoothedOffset : s->desiredOffset;
        VEC3_fromSpherical(&offsetVector, o.x, o.y, o.z);
    } else {
        s->result = s->desiredPosition;
        VEC3_fromSpherical(&offsetVector, s->desiredOffset.x, s->desiredOffset.y, s->desiredOffset.z);
    }
    VEC3 right = cameraRow(camera->aimFrame, 0);
    const VEC3 up = cameraRow(camera->aimFrame, 1);
    VEC3 forward = cameraRow(camera->aimFrame, 2);
    if (s == &camera->dest && (camera->cameraFlags & CAMERA_FLAG_COVER)) {
        // In cover the look-at stands off his shoulder in the level frame of the view's own
        // heading, level whatever the view's pitch: the lean's reach past the wall's end then
        // lies along the floor, at the side the lean names.
        const float a = camera->source.smoothedOffset.x;
        // An azimuth of 0 gives a forward of +y and a right of -x. Since the look-at is worked out
        // before the source, this is the azimuth the source had after the last frame.
        right = VEC3{-std::cos(a), std::sin(a), 0.0f};
        forward = VEC3{std::sin(a), std::cos(a), 0.0f};
    }
    VEC3 local;
    VEC_add(&s->localOffset, &local, &s->secondLocalOffset);
    VEC3 offset{};
    VEC3 across;
    VEC3 ahead;
    // The player's look-at gets two results. offsetResult includes the settings' sideways distance
    // but not the sideways part of `sum`; `result` gets that part and not the settings' distance.
    // In both, the height is added along the world's z, whatever the pitch.
    if (!s->relative && (s->mode & CAMERA_MODE_PLAYER_ANCHOR)) {
        VEC3 sum;
        VEC_add(&local, &sum, &offsetVector);
        VEC3 side;
        VEC_scale(&right, camera->settings.destOffset[0], &side);
        VEC_add(&s->result, &s->offsetResult, &side);
        VEC3& o = s->offsetResult;
        o = VEC3{o.x + forward.x * sum.y, o.y + forward.y * sum.y, o.z + forward.z * sum.y};
        o.z += sum.z;
        VEC_scale(&right, sum.x, &across);
        VEC_scale(&forward, sum.y, &ahead);
        VEC_add(&across, &offset, &ahead);
        offset.z += sum.z;
    } else {
        VEC3 above;
        // The local offset leans with the view, along its own three axes. The spherical offset is
        // already in world directions and is added as it is.
        VEC_scale(&right, local.x, &across);
        VEC_scale(&forward, local.y, &ahead);
        VEC_scale(&up, local.z, &above);
        VEC_add(&across, &offset, &ahead);
        VEC_add(&offset, &offset, &above);
        VEC_add(&offset, &offset, &offsetVector);
    }
    // The state's result then stays on its anchor. offsetResult was written above and is not
    // affected.
    if (s->mode & CAMERA_MODE_NO_OFFSET) offset = VEC3{};
    VEC_add(&s->result, &s->result, &offset);
}

void CAMERA::Update(float dt) {
    if (!(cameraFlags & CAMERA_FLAG_ENABLED)) {
        // A camera that is enabled again must not ease on from where its eye stood before it was
        // switched off.
        collision.eyeKept = false;
        return;
    }
    // The look-at goes first, since the source's position may be built on dest.result.
    UpdateViewState(this, &dest, dt);
    lookAt = dest.result;
    UpdateViewState(this, &source, dt);
    eye = source.result;
    if (PLAYER::IsAlive()) ControlModeStep(this, dt);
    // Read again because the control mode step works on the camera after the first copies were
    // taken, and may have moved either result.
    lookAt = dest.result;
    eye = source.result;
    if (cameraFlags & CAMERA_FLAG_SNIPER) ScopeStep(this, dt);
    if (eye.z < minimumEyeHeight) eye.z = minimumEyeHeight;
    // The direction the view states ask for, taken before the hold and the collision can alter it.
    // It is used for the log line alone.
    VEC3 placed{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
    VEC_normalise(&placed, &placed);
    HoldUnaskedTurn(this, eye, &lookAt, dt);
    BuildViewMatrix(this, eye, lookAt);
    // The next frame places its offsets in this frame's aim, taken before the collision moves the
    // eye: the collided picture of one frame never steers the next.
    aimFrame = transform;
    VEC3 origin{};
    // The free and the drop camera may pass through walls, so neither form of collision is run for
    // them.
    const bool collides = controlMode != CAMERA_CONTROL_FREECAM && controlMode != CAMERA_CONTROL_DROPCAM;
    if (collides && BodyOrigin(this, &origin)) {
        CAMERA_collideFromBody(this, &collision, origin, controlMode != CAMERA_CONTROL_DEATH_VIEW, dt);
    } else {
        // The next view that follows his body starts where it is placed.
        collision.eyeKept = false;
        if (collides) CAMERA_collide(this, &collision, dt);
    }
    // The collision works on the matrix, so the eye is read back from its last row for the cell
    // search and the listener.
    eye = cameraRow(transform, 3);
    // A view placed by its maker (a cutscene's, the WUMO move's) is logged with player1's anchor.
    if (!collides || !BodyOrigin(this, &origin)) {
        if (const PLAYER* player = GAME_getPlayer1()) origin = PLAYER::CameraAnchor(player);
    }
    cameraNoteView(this, origin, placed);
    // Handed over once the collision is done, so the engine does not get the view from before it.
    cameraHandToEngine(this);
    cameraShakeStep(this, dt);
}

bool CAMERA::BodyOrigin(const CAMERA* camera, VEC3* origin) {
    // True means the collision should run outwards from the point in `origin`. On false that point
    // is left as it was, and Update falls back to the plain collision.
    const PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return false;
    // The death view is settled first, as it needs none of the player anchor conditions below.
    if (camera->controlMode == CAMERA_CONTROL_DEATH_VIEW) {
        const VEC3 body = CAMERA_playerBodyAt();
        *origin = VEC3{body.x, body.y, body.z + CAMERA_DEATH_ORIGIN_HEIGHT};
        return true;
    }
    // A manned gun's short eye and a scope stand where they must, close to their look-at.
    if (camera->controlMode != CAMERA_CONTROL_SYSTEM_1 || !(camera->dest.mode & CAMERA_MODE_PLAYER_ANCHOR) ||
        (camera->source.mode & CAMERA_MODE_SHORT_RADIUS) || (camera->cameraFlags & CAMERA_FLAG_SNIPER) ||
        player->mountedGun != 0) {
        return false;
    }
    // His anchor stands on his body's axis at his eyes' height (lower crouched): inside him, so
    // in the open wherever he can stand.
    *origin = cameraPlayerAnchor(player);
    return true;
}

void CAMERA::BuildViewMatrix(CAMERA* camera, const VEC3& eye, const VEC3& lookAt) {
    VEC3 f{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
    const float length = VEC_length(&f);
    if (length >= CAMERA_EPSILON) VEC_scale(&f, 1.0f / length, &f);
    // Level and at right angles to the view: looking along +y gives a right of -x. Looking
    // straight up or down leaves nothing to normalise, and the vector stays near zero instead of
    // being divided by it.
    VEC3 right{-f.y, f.x, 0.0f};
    const float rightLength = VEC_length(&right);
    if (rightLength >= CAMERA_EPSILON) VEC_scale(&right, 1.0f / rightLength, &right);
    VEC3 up;
    VEC_cross(&f, right.x, right.y, right.z, &up);
    MATRIX& m = camera->transform;
    cameraSetRow(&m, 0, right, 0.0f);
    cameraSetRow(&m, 1, up, 0.0f);
    cameraSetRow(&m, 2, f, 0.0f);
    cameraSetRow(&m, 3, eye, 1.0f);
    if (camera->roll != 0.0f) MAT_rotateZ(&m, camera->roll * CAMERA_DEGREES_TO_RADIANS, &m);
}

void CAMERA::Snap(CAMERA_VIEWSTATE* state) {
    state->smoothedPosition = state->desiredPosition;
    // The previous values go along too; otherwise the dampers would take the jump for a movement
    // in the next frame.
    state->previousPosition = state->desiredPosition;
    state->smoothedOffset = state->desiredOffset;
    state->previousOffset = state->desiredOffset;
}

void CAMERA::StartShake(CAMERA* camera, float intensity, float duration) {
    // A second shake is refused while one runs. The viewport's rectangle is displaced at that
    // time, and saving it here would make the displacement permanent.
    if (camera == nullptr || camera->view.view == nullptr || (camera->cameraFlags & CAMERA_FLAG_SHAKING)) return;
    std::memcpy(camera->shakeRect, camera->view.view->rect, sizeof camera->shakeRect);
    camera->shakeIntensity = intensity;
    camera->shakeDuration = duration;
    camera->shakeElapsed = 0.0f;
    camera->cameraFlags |= CAMERA_FLAG_SHAKING;
}

void CAMERA::SetFogAll(int on, const float colour[4], float nearDistance, float farDistance) {
    ENTITY_MANAGER* manager = Manager();
    if (manager == nullptr) return;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) {
        auto* camera = static_cast<CAMERA*>(e);
        // Cameras that are disabled or have no viewport are passed over, so one that is enabled
        // later does not have this fog until it is set again.
        if (!(camera->cameraFlags & CAMERA_FLAG_ENABLED) || camera->view.view == nullptr) continue;
        LM_Camera* engine = VIEWPORT::EngineCamera(camera->view.view);
        if (engine == nullptr) continue;
        if (!on) {
            engine->projectionFlags &= ~LM_CAMPROJ_FOG;
            continue;
        }
        engine->projectionFlags |= LM_CAMPROJ_FOG;
        LMCAMERA_setFogColour(engine, colour[0], colour[1], colour[2], colour[3]);
        engine->fogStart = nearDistance;
        engine->fogEnd = farDistance;
    }
}

void CAMERA::Reset(CAMERA* camera) {
    for (CAMERA_VIEWSTATE* s : {&camera->source, &camera->dest}) {
        // Offsets laid on top by the view's users are dropped; the target, the settings' offset
        // and the springs stay.
        s->localOffset = VEC3{};
        s->secondLocalOffset = VEC3{};
    }
    if (LM_Camera* engine = camera->view.view != nullptr ? VIEWPORT::EngineCamera(camera->view.view) : nullptr) {
        engine->fieldOfView = CAMERA_globalSettings()->fov * CAMERA_DEGREES_TO_RADIANS;
        // The flag marks the changed field of view for the engine camera, as Setup does.
        engine->flags |= LM_CAMERA_DIRTY;
    }
}

void CAMERA::UpdateCells(CAMERA* camera) {
    // The eye goes first, and the portal it crosses is then the one the look-at is tested against,
    // since both share portalCrossed.
    camera->eyeCell = cameraCellOfPoint(camera->eyeCell, &camera->portalCrossed, camera->eye);
    camera->lookAtCell = cameraCellOfPoint(camera->lookAtCell, &camera->portalCrossed, camera->lookAt);
    // A forced cell beats the search, and the free camera beats both by using the eye's cell.
    if (camera->forcedLookAtCell != nullptr) camera->lookAtCell = camera->forcedLookAtCell;
    if (camera->controlMode == CAMERA_CONTROL_FREECAM) camera->lookAtCell = camera->eyeCell;
    if (LM_Camera* engine = camera->view.view != nullptr ? VIEWPORT::EngineCamera(camera->view.view) : nullptr) {
        LMCAMERA_update(engine);
    }
}

// --- The manager ----------------------------------------------------------------------------

ENTITY_MANAGER* CAMERA::Manager() {
    // Made on first use, so this does not return null. ExistingManager is the one to ask when
    // nothing should be created.
    if (!g_cameras.made) {
        ENTITY_MANAGER::Create(&g_cameras.manager, CAMERA_MANAGER_NAME, static_cast<uint32_t>(sizeof(CAMERA)), 30, 20);
        g_cameras.made = true;
    }
    return &g_cameras.manager;
}

ENTITY_MANAGER* CAMERA::ExistingManager() {
    return g_cameras.made ? &g_cameras.manager : nullptr;
}

CAMERA* CAMERA::Current() {
    return g_cameras.current;
}

void CAMERA::SetCurrent(CAMERA* camera) {
    // Lasts until CAMERA_visibilityPass next finds a camera to draw, which then becomes the
    // current one.
    g_cameras.current = camera;
}

CAMERA* CAMERA::FindById(uint32_t nameId) {
    if (!g_cameras.made) return nullptr;
    return static_cast<CAMERA*>(ENTITY_MANAGER::FindById(&g_cameras.manager, nameId));
}

CAMERA* CAMERA::FindByName(const char* name) {
    return FindById(NAMEHASH_fromString(name));
}

int32_t CAMERA::StartingUp() {
    return g_cameras.startingUp;
}

void CAMERA::SetStartingUp(int32_t on) {
    // While this is on, Setup marks cameras as persistent unless told to keep their mark.
    g_cameras.startingUp = on;
}

void CAMERA::Shutdown() {
    // The particles hold engine cameras from the last visibility pass, so they are let go before
    // cameras are deleted.
    PARTICLES_setViewCameras(nullptr, 0);
    NPCWATCHER::DestroyManager();
    SOUNDENTITY::ResetListener();
    g_cameras.mainLookAtCell = nullptr;
    if (!g_cameras.made) return;
    ENTITY_MANAGER* manager = &g_cameras.manager;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr;) {
        // Fetched before Delete, after which the entity may no longer be used to find its
        // successor.
        ENTITY* next = ENTITY_MANAGER::Next(manager, e);
        auto* camera = static_cast<CAMERA*>(e);
        if (camera->cameraFlags & CAMERA_FLAG_PERSISTENT) {
            Snap(&camera->source);
            Snap(&camera->dest);
            for (CAMERA_VIEWSTATE* s : {&camera->source, &camera->dest}) {
                // The next level's target is found afresh from here: a position kept from
                // this level would sweep the view across the new one.
                s->smoothedPosition = VEC3{};
                s->desiredPosition = VEC3{};
                s->previousPosition = VEC3{};
                s->hasTarget = 0;
                s->targetId = 0;
                s->targetManagerId = 0;
                // pathId is kept, so a spline camera finds its path again in the next level if one
                // has that id.
                s->path = nullptr;
            }
            // These point into the level that is going away, and the next cell search would start
            // from them.
            camera->eyeCell = nullptr;
            camera->lookAtCell = nullptr;
            camera->forcedLookAtCell = nullptr;
            camera->portalCrossed = nullptr;
            CAMERA_resetCollision(&camera->collision, 0);
        } else {
            if (g_cameras.current == camera) g_cameras.current = nullptr;
            if (g_cameras.listener == camera) g_cameras.listener = nullptr;
            // The viewport is released only if it still shows this camera; another may have taken
            // it over since.
            if (camera->view.view != nullptr && camera->view.view->camera == &camera->view) {
                VIEWPORT::AttachCamera(camera->view.view, nullptr);
            }
            camera->Delete(1);
        }
        e = next;
    }
}

void CAMERA::Destroy() {
    NPCWATCHER::DestroyManager();
    g_cameras.current = nullptr;
    g_cameras.listener = nullptr;
    g_cameras.mainLookAtCell = nullptr;
    // The start-up that made the file's cameras lasting ends with them: a camera made after this
    // is a level's again until the file is read anew.
    g_cameras.startingUp = 0;
    if (!g_cameras.made) return;
    // Persistent cameras are not spared here. The viewports are freed of them all first, because
    // destroying the manager ends the cameras they point to.
    for (ENTITY* e = ENTITY_MANAGER::First(&g_cameras.manager); e != nullptr;
         e = ENTITY_MANAGER::Next(&g_cameras.manager, e)) {
        auto* camera = static_cast<CAMERA*>(e);
        if (camera->view.view != nullptr && camera->view.view->camera == &camera->view) {
            VIEWPORT::AttachCamera(camera->view.view, nullptr);
        }
    }
    ENTITY_MANAGER::Destroy(&g_cameras.manager);
    g_cameras.made = false;
}

LM_Camera* CAMERA_currentEngineCamera() {
    CAMERA* current = g_cameras.current;
    return current != nullptr ? VIEWPORT::EngineCamera(current->view.view) : nullptr;
}

CELL* CAMERA_mainLookAtCell() {
    return g_cameras.mainLookAtCell;
}

CAMERA* CAMERA_listener() {
    return g_cameras.listener;
}

int32_t CAMERA_visibilityPass() {
    if (!g_cameras.made) return 0;
    int32_t count = 0;
    CAMERA* listener = nullptr;
    // The engine cameras that draw this frame: the particles advance once a frame whatever their
    // number, and test visibility against each.
    LM_Camera* drawing[4] = {};
    int32_t drawingCount = 0;
    ENTITY_MANAGER* manager = &g_cameras.manager;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) {
        auto* camera = static_cast<CAMERA*>(e);
        VIEWPORT* view = camera->view.view;
        // A camera counts as drawn only when it is enabled and its viewport is active.
        if (!(camera->cameraFlags & CAMERA_FLAG_ENABLED) || view == nullptr || !view->active) continue;
        LM_Camera* engine = VIEWPORT::EngineCamera(view);
        if (engine == nullptr) continue;
        // The visibility test below starts from the two cells found here, so they have to be this
        // frame's.
        CAMERA::UpdateCells(camera);
        ++count;
        // The particles get no more than four cameras. Further ones are still counted and still
        // have their visibility worked out.
        if (drawingCount < 4) drawing[drawingCount++] = engine;
        // With several cameras drawing, the last one visited stays current; the listener is
        // likewise the last that is not a sniper's.
        g_cameras.current = camera;
        PORTAL::UpdateVisibility(camera->lookAtCell, camera->eyeCell, engine);
        // A scope's view is drawn but not heard from: the player keeps hearing from the camera
        // that follows them.
        if (!(camera->cameraFlags & CAMERA_FLAG_SNIPER)) listener = camera;
    }
    g_cameras.listener = listener;
    // With no camera to hear from, the sound listener and the main look-at cell keep their last
    // values.
    if (listener != nullptr) {
        const MATRIX& m = listener->transform;
        const float front[3] = {m.m[2][0], m.m[2][1], m.m[2][2]};
        const float top[3] = {m.m[1][0], m.m[1][1], m.m[1][2]};
        SOUNDENTITY::SetListener(listener->eye, listener->eyeCell, front, top);
        g_cameras.mainLookAtCell = listener->lookAtCell;
    }
    // Called with a count of zero as well, so the particles do not keep the cameras of an earlier
    // frame.
    PARTICLES_setViewCameras(drawing, drawingCount);
    return count;
}

float CAMERA_settingsPolar(const CAMERA_SETTINGS& settings) {
    // In radians, even when the settings give the offset as a plain vector, which is converted
    // first.
    return cameraSphericalOffset(settings.sourceOffset, settings.sourceSpherical).y;
}

VEC3 CAMERA_settingsDestOffset(const CAMERA_SETTINGS& settings) {
    return cameraSphericalOffset(settings.destOffset, settings.destSpherical);
}
