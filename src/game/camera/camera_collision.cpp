#include "game/camera/camera_collision.h"

#include <algorithm>
#include <cmath>

#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "collide/world_line_tests.h"
#include "dynamics/tree_contacts.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/core/person.h"
#include "game/entities/entity_manager.h"
#include "game/player/player.h"
#include "physics/sim.h"

namespace {

constexpr float kCameraEpsilon = 1.1920929e-07f;
constexpr float kResponseDecay = 0.99f;
constexpr uint32_t kCameraFilter = 9;
constexpr uint32_t kCameraTypeMask = 170;
// Stretches shorter than this are not probed.
constexpr float kProbeShortest = 1e-3f;
// A line striking a wall nearly along it stops as if at this cosine: the sphere's side lines meet
// such a wall first.
constexpr float kProbeGrazing = 0.3f;
constexpr int kCameraBodiesChecked = 32;
// How far the look-at point keeps from a wall beside him.
constexpr float kLookAtWallMargin = 0.3f;
// Beyond a body's radius (and the probe's) the lift over it eases off across this width.
constexpr float kBodyEaseWidth = 0.25f;
// How far (radians) off the view's axis a player's anchor may lie: his head and shoulders stay
// inside the picture's height.
constexpr float kPlayerViewAngle = 0.35f;
// The share of the picture's half-width (and half-height) a point must lie within to count as shown.
constexpr float kShownShare = 0.85f;
// How far off its middle the picture turns him: at the edge of that share of its height, so that
// the crosshair stays off him as far as it can.
constexpr float kBodyViewAngle = 0.41f;
// The distance a follow view's eye keeps from his head.
constexpr float kHeadClearance = 0.9f;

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

// Pulled in close to a look-at beside the body, the eye can look past it: the view turns only as
// far as brings the point inside the picture, no further from where the player pointed it.
void cameraTurnToShow(CAMERA* camera, const VEC3& eye, const VEC3& a, const VEC3& point, float within) {
    const VEC3 toBody = cv::sub(point, eye);
    const float bodyLength = cv::length(toBody);
    if (bodyLength * bodyLength < kCameraEpsilon) return;
    const VEC3 b = cv::scale(toBody, 1.0f / bodyLength);
    const float angle = std::acos(std::clamp(cv::dot(a, b), -1.0f, 1.0f));
    if (angle <= within || std::sin(angle) < kCameraEpsilon) return;
    const float turn = angle - within;
    const VEC3 dir =
        cv::scale(cv::add(cv::scale(a, std::sin(angle - turn)), cv::scale(b, std::sin(turn))), 1.0f / std::sin(angle));
    CAMERA::BuildViewMatrix(camera, eye, cv::madd(eye, dir, CAMERA_LOOK_DISTANCE));
}

// Whether the point lies well inside the picture the camera's matrix and field of view frame (a
// picture four wide to three high).
bool cameraShows(const CAMERA* camera, const VEC3& point) {
    const MATRIX& m = camera->transform;
    const VEC3 v{point.x - m.m[3][0], point.y - m.m[3][1], point.z - m.m[3][2]};
    const float along = v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2];
    const float side = v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2];
    const float high = v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2];
    const float across = std::tan(CAMERA_globalSettings()->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f) * kShownShare;
    return along > 0.0f && std::fabs(side) <= along * across && std::fabs(high) <= along * across * 0.75f;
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

void CAMERA_keepPlayerInView(CAMERA* camera, const VEC3& eye, const VEC3& anchor) {
    const VEC3 view = cv::sub(camera->lookAt, eye);
    const float viewLength = cv::length(view);
    if (viewLength * viewLength < kCameraEpsilon) return;
    cameraTurnToShow(camera, eye, cv::scale(view, 1.0f / viewLength), anchor, kPlayerViewAngle);
}

float CAMERA_probeRadius() {
    // The near plane's farthest corner from the eye, for a picture up to twice as wide as high.
    const CAMERA_GLOBAL_SETTINGS* g = CAMERA_globalSettings();
    const float across = std::tan(g->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f);
    const float reach = g->nearClip * std::sqrt(1.0f + across * across * 1.25f);
    return std::max(CAMERA_COLLISION_RADIUS, std::isfinite(reach) ? reach : CAMERA_COLLISION_RADIUS);
}

float CAMERA_freeReach(const VEC3& from, const VEC3& to, float radius) {
    const VEC3 d = cv::sub(to, from);
    const float length = cv::length(d);
    if (length < kProbeShortest) return length;
    const VEC3 u = cv::scale(d, 1.0f / length);
    CELL* cell = CELL::FindCellContaining(from);
    if (cell == nullptr) return length;
    // A sphere swept along the stretch: its axis and four lines along its sides, each stopped
    // where the sphere would touch the plane it struck.
    VEC3 side = cv::cross(u, VEC3{0.0f, 0.0f, 1.0f});
    if (cv::lengthSq(side) < 1e-4f) side = VEC3{1.0f, 0.0f, 0.0f};
    side = cv::scale(side, 1.0f / cv::length(side));
    const VEC3 other = cv::cross(u, side);
    const VEC3 offsets[5] = {VEC3{}, cv::scale(side, radius), cv::scale(side, -radius), cv::scale(other, radius),
                             cv::scale(other, -radius)};
    float free = length;
    for (int i = 0; i < 5; ++i) {
        const VEC3 start = cv::add(from, offsets[i]);
        if (!WORLD_queryContactsLine(&WORLD_query, kCameraFilter, 1, start, cv::add(to, offsets[i]), cell,
                                     kCameraTypeMask, i == 0 ? radius : 0.0f)) {
            continue;
        }
        const float along = std::sqrt(WORLD_query.bestDistSq);
        const float facing = std::fabs(cv::dot(u, WORLD_query.hitNormal));
        free = std::min(free, along - radius / std::max(facing, kProbeGrazing));
    }
    return std::clamp(free, 0.0f, length);
}

namespace {

// A standing body the eye must keep out of: a character alive in the level, or player1.
struct CameraBody {
    VEC3 feet;
    bool player;
};

int cameraBodies(CameraBody* out, int capacity) {
    int count = 0;
    if (PLAYER* player = GAME_getPlayer1(); player != nullptr && PLAYER::IsAlive()) {
        player->GetPosition(&out[count].feet);
        out[count++].player = true;
    }
    ENTITY_MANAGER* manager = nullptr;
    for (ENTITY_MANAGER* m = ENTITY_MANAGER_first(); m != nullptr; m = m->next) {
        if (m->nameId == NAMEID("npcs")) manager = m;
    }
    if (manager == nullptr) return count;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr && count < capacity;
         e = ENTITY_MANAGER::Next(manager, e)) {
        auto* character = dynamic_cast<CELL_ENTITY*>(e);
        if (character == nullptr || !PERSON_collidable(character)) continue;
        character->GetPosition(&out[count].feet);
        out[count++].player = false;
    }
    return count;
}

// The eye lifted out of any body it would come into: above the body close to its axis, less the
// further out it lies, so that an eye sliding past a body rises and falls smoothly. Where a ceiling
// is in the way it rises only as far as the ceiling lets it.
VEC3 cameraOutOfBodies(VEC3 eye, float radius) {
    CameraBody bodies[kCameraBodiesChecked];
    const int count = cameraBodies(bodies, kCameraBodiesChecked);
    const float outer = CAMERA_BODY_RADIUS + radius + kBodyEaseWidth;
    for (int i = 0; i < count; ++i) {
        const VEC3& feet = bodies[i].feet;
        const float across = std::hypot(eye.x - feet.x, eye.y - feet.y);
        const float top = feet.z + CAMERA_BODY_HEIGHT + radius;
        if (across >= outer || eye.z >= top || eye.z < feet.z - radius) continue;
        const float t = std::clamp((across - CAMERA_BODY_RADIUS) / (outer - CAMERA_BODY_RADIUS), 0.0f, 1.0f);
        const float wanted = top + (eye.z - top) * t;
        if (wanted <= eye.z) continue;
        const VEC3 above{eye.x, eye.y, wanted};
        eye.z += CAMERA_freeReach(eye, above, radius);
    }
    return eye;
}

}  // namespace

VEC3 CAMERA_placeFromBody(const VEC3& origin, const VEC3& wanted) {
    const float radius = CAMERA_probeRadius();
    const VEC3 out = cv::sub(wanted, origin);
    const float length = cv::length(out);
    VEC3 eye = wanted;
    if (length > kProbeShortest) eye = cv::madd(origin, out, CAMERA_freeReach(origin, wanted, radius) / length);
    return cameraOutOfBodies(eye, radius);
}

void CAMERA_noteBodiesNear(const VEC3& eye) {
    CameraBody bodies[kCameraBodiesChecked];
    const int count = cameraBodies(bodies, kCameraBodiesChecked);
    for (int i = 0; i < count; ++i) {
        const VEC3& f = bodies[i].feet;
        if (bodies[i].player || cv::lengthSq(cv::sub(f, eye)) > 25.0f) continue;
        GAME_noteCallf("CAMERA body %.3f %.3f %.3f", f.x, f.y, f.z);
    }
}

void CAMERA_collideFromBody(CAMERA* camera, CameraCollision* state, const VEC3& origin, bool aimed, float dt) {
    if (state->strategy == CAMERA_OBSTRUCTION_NONE) return;
    const float radius = CAMERA_probeRadius();
    VEC3 aim = cv::sub(camera->lookAt, camera->eye);
    const float aimLength = cv::length(aim);
    if (aimLength < kCameraEpsilon) return;
    aim = cv::scale(aim, 1.0f / aimLength);
    // The look-at point stays on his side of any wall between it and his head: found from above
    // his head at its own height, and kept off the wall as far as the view past his shoulder
    // needs not to graze it.
    const VEC3 above{origin.x, origin.y, std::max(origin.z, camera->lookAt.z)};
    const VEC3 toLookAt = cv::sub(camera->lookAt, above);
    const float toLookAtLength = cv::length(toLookAt);
    if (toLookAtLength > kProbeShortest) {
        const float margin = std::max(radius, kLookAtWallMargin);
        camera->lookAt = cv::madd(above, toLookAt, CAMERA_freeReach(above, camera->lookAt, margin) / toLookAtLength);
    }
    // The eye stands back from there along the aim (the death view: out from above the body).
    const VEC3 start = aimed ? camera->lookAt : origin;
    const VEC3 wanted = aimed ? cv::madd(start, aim, -aimLength) : camera->eye;
    const VEC3 out = cv::sub(wanted, start);
    const float arm = cv::length(out);
    const float free = arm > kProbeShortest ? CAMERA_freeReach(start, wanted, radius) : arm;
    state->obstruction = arm - free;
    state->result = state->obstruction > 0.0f ? CAMERA_COLLISION_SEGMENT_HIT : CAMERA_COLLISION_NOTHING;
    // In at once, out by the spring: a wall met swings the eye in, and it eases back as the way
    // clears.
    if (state->obstruction >= state->pull) {
        state->pull = state->obstruction;
    } else {
        const float spring = CAMERA_globalSettings()->obstructionResponseSpring;
        const float damper = CAMERA_globalSettings()->obstructionResponseDamper;
        const float e = state->pull - state->obstruction;
        const float s = std::fabs(e) >= kCameraEpsilon ? e / std::fabs(e) : 0.0f;
        state->pull -= dt * (spring * e - damper * s * s * dt * (state->obstruction - state->previousObstruction));
        state->pull = std::clamp(state->pull, state->obstruction, arm);
    }
    state->previousObstruction = state->obstruction;
    if (state->result == CAMERA_COLLISION_NOTHING) {
        camera->obstructionResponse[0] *= kResponseDecay;
        camera->obstructionResponse[1] = 0.0f;
    }
    CAMERA::Snap(&camera->source);
    CAMERA::Snap(&camera->dest);
    const float back = arm - state->pull;
    VEC3 placed = arm > kProbeShortest ? cv::madd(start, out, back / arm) : start;
    // The eye is where his head sees it unhindered (the stretch behind the look-at can pass a
    // corner that the one from his head meets).
    const VEC3 seen = cv::sub(placed, origin);
    const float seenLength = cv::length(seen);
    if (seenLength > kProbeShortest) {
        placed = cv::madd(origin, seen, CAMERA_freeReach(origin, placed, radius) / seenLength);
    }
    if (aimed && !(camera->cameraFlags & CAMERA_FLAG_COVER)) {
        // Close beside his head the eye rises until it stands clear of it: his head would fill the
        // picture and the crosshair, the eye lying almost on him. (In cover the cover's own view
        // looks along the wall from beside him.)
        const float flat = std::hypot(placed.x - origin.x, placed.y - origin.y);
        if (flat < kHeadClearance) {
            const float wanted = origin.z + std::sqrt(kHeadClearance * kHeadClearance - flat * flat);
            if (wanted > placed.z) {
                const VEC3 up{placed.x, placed.y, wanted};
                placed.z += CAMERA_freeReach(placed, up, radius);
            }
        }
    }
    const VEC3 eye = cameraOutOfBodies(placed, radius);
    // Along the aim wherever the eye was pulled to, never from the eye to a look-at it nearly lies
    // on; the death view looks at the body from where the eye could stand.
    VEC3 direction = aim;
    if (!aimed) {
        const VEC3 toBody = cv::sub(camera->lookAt, eye);
        if (cv::length(toBody) >= kProbeShortest) direction = cv::scale(toBody, 1.0f / cv::length(toBody));
    }
    CAMERA::BuildViewMatrix(camera, eye, cv::madd(eye, direction, CAMERA_LOOK_DISTANCE));
    // Where the eye could not stand behind him (lifted over his body, or pulled in close beside
    // his shoulder) the view turns only as far as brings his head inside the picture's edge.
    if (aimed && !cameraShows(camera, origin)) cameraTurnToShow(camera, eye, direction, origin, kBodyViewAngle);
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
