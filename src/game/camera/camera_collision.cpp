#include "game/camera/camera_collision.h"

#include <algorithm>
#include <cmath>

#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "collide/world_line_tests.h"
#include "dynamics/tree_contacts.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/collision/world_query.h"
#include "physics/sim.h"

namespace {

constexpr float kCameraEpsilon = 1.1920929e-07f;
constexpr float kResponseDecay = 0.99f;
constexpr uint32_t kCameraFilter = 9;
constexpr uint32_t kCameraTypeMask = 170;
constexpr float kTargetWallMargin = 0.3f;
// How far (radians) off the view's axis a player's anchor may lie: his head and shoulders stay
// inside the picture's height.
constexpr float kPlayerViewAngle = 0.35f;

// The cell kept while it still holds the point, else the level's cell that does.
CELL* cameraTrackCell(CELL* cell, const VEC3& point) {
    if (cell != nullptr && CELL::ContainsPoint(cell, point)) return cell;
    CELL* found = CELL::FindCellContaining(point);
    return found != nullptr ? found : cell;
}

// The first portal of the target cell whose box the segment touches; the eye
// and the look-at point inside its box take the cell of their side.
void cameraFindPortal(CameraCollision* state, const VEC3& eye, const VEC3& lookAt) {
    state->portal = nullptr;
    if (state->targetCell == nullptr) return;
    CLinePrimitive line;
    COLSHAPE_initLine(&line, lookAt, cv::sub(eye, lookAt));
    for (int32_t i = 0; i < state->targetCell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(state->targetCell, i);
        if (portal == nullptr || !WORLD_segmentOverlapsBox(line, portal->volume.min, portal->volume.max)) continue;
        state->portal = portal;
        if (CAMERA_inPortalBox(portal, eye)) state->eyeCell = CAMERA_portalSide(portal, eye);
        if (CAMERA_inPortalBox(portal, lookAt)) {
            state->targetCell = CAMERA_portalSide(portal, lookAt);
        }
        return;
    }
}

bool cameraQueryIn(CELL* cell, const VEC3& lookAt, const VEC3& eye) {
    if (cell == nullptr) return false;
    return WORLD_queryContactsLine(&WORLD_query, kCameraFilter, 1, lookAt, eye, cell, kCameraTypeMask,
                                   CAMERA_COLLISION_RADIUS);
}

}  // namespace

bool CAMERA_inPortalBox(const PORTAL* portal, const VEC3& p) {
    const VEC3& lo = portal->volume.min;
    const VEC3& hi = portal->volume.max;
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

CELL* CAMERA_portalSide(const PORTAL* portal, const VEC3& p) {
    if (cv::dot(portal->plane.normal, p) + portal->plane.d >= 0.0f) return portal->frontCell;
    return portal->firstCell == portal->frontCell ? portal->secondCell : portal->firstCell;
}

void CAMERA_resetCollision(CameraCollision* state, int full) {
    state->eyeCell = nullptr;
    state->targetCell = nullptr;
    state->hitCell = nullptr;
    state->portal = nullptr;
    state->pull = 0.0f;
    state->obstruction = 0.0f;
    state->previousObstruction = 0.0f;
    if (full) state->strategy = CAMERA_OBSTRUCTION_NONE;
}

bool CAMERA_segmentHit(CameraCollision* state, const VEC3& lookAt, VEC3* point, VEC3* normal, const VEC3& eye) {
    CELL* tried[3] = {state->targetCell, nullptr, nullptr};
    if (state->eyeCell != state->targetCell) tried[1] = state->eyeCell;
    if (state->portal != nullptr) {
        CELL* other =
            state->portal->firstCell == state->targetCell ? state->portal->secondCell : state->portal->firstCell;
        if (other != state->eyeCell) tried[2] = other;
    }
    for (CELL* cell : tried) {
        if (!cameraQueryIn(cell, lookAt, eye)) continue;
        *point = WORLD_query.hitPoint;
        *normal = WORLD_query.hitNormal;
        state->hitCell = cell;
        return true;
    }
    state->hitCell = nullptr;
    return false;
}

uint32_t CAMERA_sphereContacts(CameraCollision* state, const VEC3& centre, const VEC3* previous, float radius,
                               VEC3* out) {
    CELL* cell =
        state->hitCell != nullptr ? state->hitCell : (state->eyeCell != nullptr ? state->eyeCell : state->targetCell);
    SIM* sim = SIM_world;
    if (cell == nullptr || sim == nullptr || cell->collision.tree.model == nullptr) return 0;
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, centre, radius, nullptr);
    VEC3 motion{0.0f, 0.0f, 0.0f};
    if (previous != nullptr) motion = cv::sub(centre, *previous);
    if (CONSTRAINTS_generateContacts(nullptr, sim, sphere, cell->collision.tree,
                                     previous != nullptr ? &motion : nullptr) == 0) {
        return 0;
    }
    VEC3 pushed = centre;
    for (int32_t i = 0; i < sim->contactCount; ++i) {
        pushed = cv::madd(pushed, sim->contacts[i].normal, sim->contacts[i].depth);
    }
    *out = pushed;
    return CAMERA_COLLISION_PUSHED;
}

void CAMERA_keepTargetInside(CAMERA* camera, const VEC3& anchor) {
    const VEC3 from{anchor.x, anchor.y, camera->lookAt.z};
    if (cv::lengthSq(cv::sub(camera->lookAt, from)) < kCameraEpsilon) return;
    CELL* cell = CELL::FindCellContaining(from);
    if (!cameraQueryIn(cell, from, camera->lookAt)) return;
    // The target stops off the wall, on the anchor's side, far enough that the near plane's edge
    // stays in front of the wall; the eye keeps its place behind it.
    const VEC3 kept = cv::madd(WORLD_query.hitPoint, WORLD_query.hitNormal, kTargetWallMargin);
    const VEC3 back = cv::sub(kept, camera->lookAt);
    camera->lookAt = kept;
    camera->eye = cv::add(camera->eye, back);
}

void CAMERA_keepPlayerInView(CAMERA* camera, const VEC3& eye, const VEC3& anchor) {
    const VEC3 view = cv::sub(camera->lookAt, eye);
    const VEC3 toBody = cv::sub(anchor, eye);
    const float viewLength = cv::length(view);
    const float bodyLength = cv::length(toBody);
    if (viewLength * viewLength < kCameraEpsilon || bodyLength * bodyLength < kCameraEpsilon) return;
    const VEC3 a = cv::scale(view, 1.0f / viewLength);
    const VEC3 b = cv::scale(toBody, 1.0f / bodyLength);
    const float angle = std::acos(std::clamp(cv::dot(a, b), -1.0f, 1.0f));
    // Pulled in close to a look-at beside him, the eye can look past him: the view turns only as
    // far as brings his anchor inside the picture, no further from where the player pointed it.
    if (angle <= kPlayerViewAngle || std::sin(angle) < kCameraEpsilon) return;
    const float turn = angle - kPlayerViewAngle;
    const VEC3 dir =
        cv::scale(cv::add(cv::scale(a, std::sin(angle - turn)), cv::scale(b, std::sin(turn))), 1.0f / std::sin(angle));
    CAMERA::BuildViewMatrix(camera, eye, cv::madd(eye, dir, CAMERA_LOOK_DISTANCE));
}

void CAMERA_collide(CAMERA* camera, CameraCollision* state, float dt) {
    uint32_t result = CAMERA_COLLISION_NOTHING;
    if (state->strategy == CAMERA_OBSTRUCTION_NONE) return;
    if (SIM_world != nullptr) {
        SIM_world->contactCount = 0;
        SIM_world->triangleFilter = 0;
    }
    VEC3 eye = camera->eye;
    const VEC3 lookAt = camera->lookAt;
    VEC3 view = cv::sub(lookAt, eye);
    const float armLength = cv::length(view);

    state->eyeCell = cameraTrackCell(state->eyeCell, eye);
    state->targetCell = cameraTrackCell(state->targetCell, lookAt);
    cameraFindPortal(state, eye, lookAt);

    VEC3 hitPoint = eye;
    VEC3 normal{0.0f, 0.0f, 0.0f};
    const bool hit = CAMERA_segmentHit(state, lookAt, &hitPoint, &normal, eye);
    if (hit) {
        state->direction = normal;
        if (WORLD_query.hitPrimitive == nullptr) {
            // Keep the point off the wall's plane by the margin.
            const VEC3 w = cv::sub(hitPoint, lookAt);
            const float p = std::fabs(cv::dot(w, state->direction));
            if (p > CAMERA_COLLISION_MARGIN) hitPoint = cv::madd(lookAt, w, (p - CAMERA_COLLISION_MARGIN) / p);
        }
    } else {
        hitPoint = eye;
    }

    VEC3 pushed;
    if (CAMERA_sphereContacts(state, hitPoint, &lookAt, CAMERA_COLLISION_RADIUS, &pushed) == CAMERA_COLLISION_PUSHED) {
        result = CAMERA_COLLISION_PUSHED;
        const VEC3 w = cv::sub(pushed, hitPoint);
        const float wLength = cv::length(w);
        const VEC3 toPushed = cv::sub(lookAt, pushed);
        const float toPushedLength = cv::length(toPushed);
        if (wLength >= kCameraEpsilon && toPushedLength >= kCameraEpsilon) {
            state->direction = cv::scale(w, 1.0f / wLength);
            eye = cv::madd(lookAt, toPushed, -armLength / toPushedLength);
            view = cv::sub(lookAt, eye);
            hitPoint = pushed;
        }
    } else {
        result = hit ? CAMERA_COLLISION_SEGMENT_HIT : CAMERA_COLLISION_NOTHING;
    }

    state->obstruction = 0.0f;
    if (result != CAMERA_COLLISION_NOTHING) {
        if (!(state->strategy & CAMERA_OBSTRUCTION_MAINTAIN_LENGTH)) {
            result = CAMERA_COLLISION_NOTHING;
        } else {
            state->obstruction = cv::length(cv::sub(hitPoint, eye));
            if (state->obstruction > state->pull) state->pull = state->obstruction;
        }
    }
    state->result = result;

    const float spring = CAMERA_globalSettings()->obstructionResponseSpring;
    const float damper = CAMERA_globalSettings()->obstructionResponseDamper;
    const float e = state->pull - state->obstruction;
    const float s = std::fabs(e) >= kCameraEpsilon ? e / std::fabs(e) : 0.0f;
    state->pull -= dt * (spring * e - damper * s * s * dt * (state->obstruction - state->previousObstruction));
    state->previousObstruction = state->obstruction;

    if (result == CAMERA_COLLISION_NOTHING) {
        camera->obstructionResponse[0] *= kResponseDecay;
        camera->obstructionResponse[1] = 0.0f;
    }
    CAMERA::Snap(&camera->source);
    CAMERA::Snap(&camera->dest);

    const VEC3 n = armLength > 0.0f ? cv::scale(view, 1.0f / armLength) : VEC3{0.0f, 0.0f, 0.0f};
    if (cv::lengthSq(n) >= kCameraEpsilon) {
        CAMERA::BuildViewMatrix(camera, cv::madd(eye, n, state->pull), cv::madd(lookAt, n, CAMERA_LOOK_DISTANCE));
    }
}
