#include "game/camera/camera_collision.h"

#include <algorithm>
#include <cmath>

#include "base/maths/vector.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "collide/world_line_tests.h"
#include "dynamics/tree_contacts.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/characters/char_bones.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/core/person.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/entity_manager.h"
#include "game/player/player.h"
#include "physics/sim.h"

namespace {

constexpr float kCameraEpsilon = 1.1920929e-07f;
constexpr float kResponseDecay = 0.99f;
constexpr uint32_t kCameraFilter = 9;
constexpr uint32_t kCameraTypeMask = 170;
// The same without characters: the death view's eye is lifted out of a guard over the body
// instead of being stopped by him.
constexpr uint32_t kCameraTypeMaskNoCharacters = kCameraTypeMask & ~(1u << CELL_ENTITY_CHARACTER);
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
// How far below the point above the body the death view's eye may stand.
constexpr float kDeathEyeBelowOrigin = 0.5f;
// His head's top over his anchor (his eyes' height), standing or crouched.
constexpr float kHeadAboveAnchor = 0.25f;
// How far out beyond his body (and the probe's reach) an eye brought over his shoulder stands.
constexpr float kShoulderClearance = 0.05f;
// Past this share of the way out the shoulder counts as reached.
constexpr float kShoulderReached = 0.95f;
// The middle fifth of the picture reaches a fifth of the half picture each way from the
// crosshair; the sample's picture is four wide to three high.
constexpr float kMiddleHalfShare = 0.2f;
constexpr float kPictureAspect = 4.0f / 3.0f;
// The share of the middle his body may take beside the crosshair, and his half width there.
constexpr float kMiddleCovered = 0.03f;
constexpr float kBodyHalfWidth = 0.3f;
// The share of the middle his head and shoulders may take before the eye steps aside; their
// half widths and his head's height.
constexpr float kMiddleFound = 0.05f;
constexpr float kMiddleFoundRamp = 0.02f;
constexpr float kHeadHalfWidth = 0.12f;
constexpr float kShoulderHalfWidth = 0.3f;
constexpr float kHeadHeight = 0.25f;
// The top of his head over his skeleton's head bone.
constexpr float kHeadTopOverBone = 0.2f;
// Over this much nearer than the full arm the eye steps fully aside.
constexpr float kCrosshairFadeWidth = 0.5f;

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
    COLSHAPE_initLine(&line, lookAt, VEC3{eye.x - lookAt.x, eye.y - lookAt.y, eye.z - lookAt.z});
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
    if (VEC_dot(&portal->plane.normal, &p) + portal->plane.d >= 0.0f) return portal->frontCell;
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
    if (previous != nullptr) motion = VEC3{centre.x - previous->x, centre.y - previous->y, centre.z - previous->z};
    if (CONSTRAINTS_generateContacts(nullptr, sim, sphere, cell->collision.tree,
                                     previous != nullptr ? &motion : nullptr) == 0) {
        return 0;
    }
    VEC3 pushed = centre;
    for (int32_t i = 0; i < sim->contactCount; ++i) {
        VEC3 push;
        VEC_scale(&sim->contacts[i].normal, sim->contacts[i].depth, &push);
        VEC_add(&pushed, &pushed, &push);
    }
    *out = pushed;
    return CAMERA_COLLISION_PUSHED;
}

float CAMERA_probeRadius() {
    // The near plane's farthest corner from the eye, for a picture up to twice as wide as high.
    const CAMERA_GLOBAL_SETTINGS* g = CAMERA_globalSettings();
    const float across = std::tan(g->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f);
    const float reach = g->nearClip * std::sqrt(1.0f + across * across * 1.25f);
    return std::max(CAMERA_COLLISION_RADIUS, std::isfinite(reach) ? reach : CAMERA_COLLISION_RADIUS);
}

float CAMERA_freeReach(const VEC3& from, const VEC3& to, float radius, bool meetsCharacters) {
    const VEC3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    VEC3 u;
    const float length = VEC_normalise(&d, &u);
    if (length < kProbeShortest) return length;
    CELL* cell = CELL::FindCellContaining(from);
    if (cell == nullptr) return length;
    // A sphere swept along the stretch: its axis and four lines along its sides, each stopped
    // where the sphere would touch the plane it struck.
    VEC3 side;
    VEC_cross(&u, 0.0f, 0.0f, 1.0f, &side);
    if (VEC_lengthSquared(&side) < 1e-4f) side = VEC3{1.0f, 0.0f, 0.0f};
    VEC3_normalize(&side);
    VEC3 other;
    VEC_cross(&u, side.x, side.y, side.z, &other);
    const float signs[5][2] = {{0.0f, 0.0f}, {radius, 0.0f}, {-radius, 0.0f}, {0.0f, radius}, {0.0f, -radius}};
    float free = length;
    for (int i = 0; i < 5; ++i) {
        const VEC3 offset{side.x * signs[i][0] + other.x * signs[i][1], side.y * signs[i][0] + other.y * signs[i][1],
                          side.z * signs[i][0] + other.z * signs[i][1]};
        VEC3 start;
        VEC3 end;
        VEC_add(&from, &start, &offset);
        VEC_add(&to, &end, &offset);
        if (!WORLD_queryContactsLine(&WORLD_query, kCameraFilter, 1, start, end, cell,
                                     meetsCharacters ? kCameraTypeMask : kCameraTypeMaskNoCharacters,
                                     i == 0 ? radius : 0.0f)) {
            continue;
        }
        const float along = std::sqrt(WORLD_query.bestDistSq);
        const float facing = std::fabs(VEC_dot(&u, &WORLD_query.hitNormal));
        free = std::min(free, along - radius / std::max(facing, kProbeGrazing));
    }
    return std::clamp(free, 0.0f, length);
}

namespace {

// The point as far from `from` towards `to` as the level lets a probe of the radius go.
VEC3 cameraReach(const VEC3& from, const VEC3& to, float radius, bool meetsCharacters = true) {
    const float length = VEC_distance(&from, &to);
    if (length <= kProbeShortest) return to;
    VEC3 at;
    VEC_lerp(&from, &at, &to, CAMERA_freeReach(from, to, radius, meetsCharacters) / length);
    return at;
}

// A standing character the eye must keep out of: one alive in the level other than player1
// (his own body is met over his shoulder, where the view can still look along his aim).
int cameraBodies(VEC3* out, int capacity) {
    int count = 0;
    ENTITY_MANAGER* manager = nullptr;
    for (ENTITY_MANAGER* m = ENTITY_MANAGER_first(); m != nullptr; m = m->next) {
        if (m->nameId == NAMEID("npcs")) manager = m;
    }
    if (manager == nullptr) return count;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr && count < capacity;
         e = ENTITY_MANAGER::Next(manager, e)) {
        auto* character = dynamic_cast<CELL_ENTITY*>(e);
        if (character == nullptr || !PERSON_collidable(character)) continue;
        character->GetPosition(&out[count++]);
    }
    return count;
}

// The eye lifted out of any other character it would come into: above the body close to its
// axis, less the further out it lies, so that an eye sliding past a body rises and falls
// smoothly. Where a ceiling is in the way it rises only as far as the ceiling lets it.
VEC3 cameraOutOfBodies(VEC3 eye, float radius) {
    VEC3 bodies[kCameraBodiesChecked];
    const int count = cameraBodies(bodies, kCameraBodiesChecked);
    const float outer = PERSON_BODY_RADIUS + radius + kBodyEaseWidth;
    for (int i = 0; i < count; ++i) {
        const VEC3& feet = bodies[i];
        const float across = std::hypot(eye.x - feet.x, eye.y - feet.y);
        const float top = feet.z + PERSON_BODY_HEIGHT + radius;
        if (across >= outer || eye.z >= top || eye.z < feet.z - radius) continue;
        const float t = std::clamp((across - PERSON_BODY_RADIUS) / (outer - PERSON_BODY_RADIUS), 0.0f, 1.0f);
        const float wanted = top + (eye.z - top) * t;
        if (wanted <= eye.z) continue;
        eye.z += CAMERA_freeReach(eye, VEC3{eye.x, eye.y, wanted}, radius);
    }
    return eye;
}

// Whether the eye lies inside or against player1's body: an upright cylinder about his axis
// (origin, his anchor, is on it) from his feet to the top of his head, crouched or standing.
bool cameraAgainstHim(const VEC3& eye, const VEC3& origin, float radius) {
    const PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return false;
    const float feet = player->ModelPosition().z - player->footOffset;
    const float across = std::hypot(eye.x - origin.x, eye.y - origin.y);
    // The anchor eases up after he stands while his body is upright at once: standing, his head
    // is where his full eye height puts it.
    float top = origin.z + kHeadAboveAnchor;
    if (player->crouched == 0) top = std::max(top, feet + player->eyeHeight + kHeadAboveAnchor);
    return across < PERSON_BODY_RADIUS + radius && eye.z > feet - radius && eye.z < top + radius;
}

// An eye that would stand in or against him comes in over his shoulder on the view's side (the
// side the look-at stands off him), or the other shoulder where a wall is in that way: beside
// him, still looking along the aim, so that the crosshair passes him by.
VEC3 cameraOverHisShoulder(const VEC3& placed, const VEC3& origin, const VEC3& aim, const VEC3& lookAt, float radius) {
    VEC3 right{-aim.y, aim.x, 0.0f};
    if (VEC3_normalizeXY(&right) < kProbeShortest) {
        // Looking straight up or down: his heading's right.
        const PLAYER* player = GAME_getPlayer1();
        const float h = player != nullptr ? player->heading * CAMERA_DEGREES_TO_RADIANS : 0.0f;
        right = VEC3{std::cos(h), -std::sin(h), 0.0f};
    }
    const VEC3 off{lookAt.x - origin.x, lookAt.y - origin.y, 0.0f};
    const float first = VEC_dot(&off, &right) < 0.0f ? -1.0f : 1.0f;
    const float out = PERSON_BODY_RADIUS + radius + kShoulderClearance;
    // From inside him at the eye's height (never below his chest): his body is open space.
    const VEC3 from{origin.x, origin.y, std::max(placed.z, origin.z - kHeadAboveAnchor)};
    VEC3 best = from;
    float bestReach = -1.0f;
    for (float sign : {first, -first}) {
        const VEC3 wanted{from.x + right.x * sign * out, from.y + right.y * sign * out, from.z};
        const float reach = CAMERA_freeReach(from, wanted, radius);
        if (reach > bestReach) {
            bestReach = reach;
            VEC_lerp(&from, &best, &wanted, reach / out);
        }
        if (reach >= out * kShoulderReached) break;
    }
    return best;
}

// The share of the middle fifth his head and shoulders take, with the crosshair's line `over` above
// the top of his head and his axis `across` beside it, the middle being 2 x halfHigh high and
// 2 x halfWide wide at his distance.
float cameraMiddleShare(float over, float across, float halfHigh, float halfWide) {
    const auto overlap = [](float lo, float hi, float from, float to) {
        return std::max(0.0f, std::min(hi, to) - std::max(lo, from));
    };
    // Heights from the crosshair's line, up positive.
    const float top = -over;
    const float neck = top - kHeadHeight;
    const float head = overlap(neck, top, -halfHigh, halfHigh) *
                       overlap(across - kHeadHalfWidth, across + kHeadHalfWidth, -halfWide, halfWide);
    const float body = overlap(-1e9f, neck, -halfHigh, halfHigh) *
                       overlap(across - kShoulderHalfWidth, across + kShoulderHalfWidth, -halfWide, halfWide);
    return (head + body) / (4.0f * halfHigh * halfWide);
}

// An eye brought in closer to him than the view's own arm puts it (by a wall or a crate behind
// it, or by a look-at held back from one ahead of him) sees him larger about the crosshair, which
// runs just over his head: it steps aside over his shoulder on the view's side (the other where
// that is blocked) until his body takes little of the picture's middle fifth. The step grows as
// the eye comes in, so that it slides aside and back smoothly.
VEC3 cameraClearOfCrosshair(const VEC3& placed, const VEC3& origin, const VEC3& aim, const VEC3& lookAt,
                            const VEC3& orbitEye, float radius) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return placed;
    // His head as his posed skeleton holds it: crouched he leans forward and his head stands
    // higher over his anchor than standing.
    VEC3 head;
    ANIM_getBoneWorldPos(&player->anim, ANIM_HEAD_BONE, &head);
    const VEC3 toHim{head.x - placed.x, head.y - placed.y, head.z - placed.z};
    const float near = VEC_dot(&toHim, &aim);
    const VEC3 openToHim{head.x - orbitEye.x, head.y - orbitEye.y, head.z - orbitEye.z};
    const float open = VEC_dot(&openToHim, &aim);
    const float fade = std::clamp((open - near) / kCrosshairFadeWidth, 0.0f, 1.0f);
    VEC3 right{-aim.y, aim.x, 0.0f};
    if (near <= kProbeShortest || fade <= 0.0f || VEC3_normalizeXY(&right) < kProbeShortest) return placed;
    // Where the crosshair's line passes his axis: how far over his head, and how far to his side.
    VEC3 onLine;
    VEC_scale(&aim, near, &onLine);
    VEC_add(&placed, &onLine, &onLine);
    const float over = onLine.z - (head.z + kHeadTopOverBone);
    const VEC3 beside{head.x - onLine.x, head.y - onLine.y, 0.0f};
    const float across = VEC_dot(&beside, &right);
    // The middle fifth's half height and half width at his distance.
    const float halfHigh =
        kMiddleHalfShare * std::tan(CAMERA_globalSettings()->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f) * near;
    const float halfWide = halfHigh * kPictureAspect;
    // Where his head and shoulders take little of the middle the eye stays; where they take more,
    // it steps aside as far as a broad reckoning of him (his whole width at his head's top) asks.
    // The step grows from nothing as that share passes its bound, so that the eye slides aside.
    const float share = cameraMiddleShare(over, across, halfHigh, halfWide);
    const float growing = std::clamp((share - kMiddleFound) / kMiddleFoundRamp, 0.0f, 1.0f);
    if (growing <= 0.0f) return placed;
    const float high = std::clamp((halfHigh - over) / (2.0f * halfHigh), 0.0f, 1.0f);
    if (high <= 0.0f) return placed;
    // The width of the middle his body may take, and how far beside the line his axis must then be.
    const float allowed = 2.0f * halfWide * std::min(1.0f, kMiddleCovered / high);
    const float needed = halfWide - allowed + kBodyHalfWidth;
    const VEC3 off{lookAt.x - origin.x, lookAt.y - origin.y, 0.0f};
    const float first = VEC_dot(&off, &right) < 0.0f ? -1.0f : 1.0f;
    VEC3 best = placed;
    float bestClear = -1e9f;
    for (float sign : {first, -first}) {
        // The eye going to one side moves him to the other in the picture; the side that leaves
        // the line furthest beside him wins where neither gives the whole step.
        const float step = std::max(0.0f, needed + sign * across) * fade * growing;
        if (step <= kProbeShortest) return placed;
        const VEC3 wanted{placed.x + right.x * sign * step, placed.y + right.y * sign * step, placed.z};
        const float reach = CAMERA_freeReach(placed, wanted, radius);
        VEC3 stepped;
        VEC_lerp(&placed, &stepped, &wanted, reach / step);
        // Where his head sees it unhindered, as every eye of this view stands.
        stepped = cameraReach(origin, stepped, radius);
        const VEC3 moved{stepped.x - placed.x, stepped.y - placed.y, 0.0f};
        const float clear = sign * VEC_dot(&moved, &right) - sign * across;
        if (clear > bestClear) {
            bestClear = clear;
            best = stepped;
        }
        if (clear >= (step - sign * across) * kShoulderReached) break;
    }
    return best;
}

// The pull's step: in at once, out by the spring, so that a wall met swings the eye in and it
// eases back as the way clears.
void cameraPullStep(CAMERA* camera, CameraCollision* state, float arm, float free, float dt) {
    state->obstruction = arm - free;
    state->result = state->obstruction > 0.0f ? CAMERA_COLLISION_SEGMENT_HIT : CAMERA_COLLISION_NOTHING;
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
}

}  // namespace

VEC3 CAMERA_placeFromBody(const VEC3& origin, const VEC3& wanted) {
    const float radius = CAMERA_probeRadius();
    return cameraOutOfBodies(cameraReach(origin, wanted, radius), radius);
}

void CAMERA_noteBodiesNear(const VEC3& eye) {
    VEC3 bodies[kCameraBodiesChecked];
    const int count = cameraBodies(bodies, kCameraBodiesChecked);
    for (int i = 0; i < count; ++i) {
        const VEC3& f = bodies[i];
        if (VEC_distanceSquared(&f, &eye) > 25.0f) continue;
        GAME_noteCallf("CAMERA body %.3f %.3f %.3f", f.x, f.y, f.z);
    }
}

void CAMERA_collideFromBody(CAMERA* camera, CameraCollision* state, const VEC3& origin, bool aimed, float dt) {
    if (state->strategy == CAMERA_OBSTRUCTION_NONE) return;
    const float radius = CAMERA_probeRadius();
    const VEC3 toLookAt{camera->lookAt.x - camera->eye.x, camera->lookAt.y - camera->eye.y,
                        camera->lookAt.z - camera->eye.z};
    VEC3 aim;
    const float aimLength = VEC_normalise(&toLookAt, &aim);
    if (aimLength < kCameraEpsilon) return;
    if (!aimed) {
        // The death view: its orbit eye out from above the body as far as the level lets it.
        const float arm = VEC_distance(&origin, &camera->eye);
        // A guard who stands by the body stops no probe: the eye is lifted over him below. Stopped
        // by him, the eye came in to the point above the body and lost it from the picture.
        const float free = arm > kProbeShortest ? CAMERA_freeReach(origin, camera->eye, radius, false) : arm;
        cameraPullStep(camera, state, arm, free, dt);
        VEC3 pulled = origin;
        if (arm > kProbeShortest) VEC_lerp(&origin, &pulled, &camera->eye, (arm - state->pull) / arm);
        // The eye comes in towards the line from the body to the orbit's eye, the line the view
        // looks along, as near as his side of the walls lets it: pulled in along the stretch from
        // above the body it left that line and, looking at the body from there, the view turned
        // as far in one frame as the pull moved the eye.
        VEC3 back;
        VEC_negate(&aim, &back);
        const VEC3 fromBody{pulled.x - camera->lookAt.x, pulled.y - camera->lookAt.y, pulled.z - camera->lookAt.z};
        VEC3 onLine;
        VEC_scale(&back, std::max(0.0f, VEC_dot(&fromBody, &back)), &onLine);
        VEC_add(&camera->lookAt, &onLine, &onLine);
        VEC3 eye = cameraReach(origin, onLine, radius, false);
        // The orbit is placed from where the body was a frame before: a body thrown up faster than
        // that still has the eye well above it.
        const float lowest = origin.z - kDeathEyeBelowOrigin;
        if (eye.z < lowest) eye.z += CAMERA_freeReach(eye, VEC3{eye.x, eye.y, lowest}, radius);
        eye = cameraOutOfBodies(eye, radius);
        // Along the orbit's own direction wherever the eye came to stand: the collision moves the
        // eye and never turns the view.
        VEC3 ahead;
        VEC_scale(&aim, CAMERA_LOOK_DISTANCE, &ahead);
        VEC_add(&eye, &ahead, &ahead);
        CAMERA::BuildViewMatrix(camera, eye, ahead);
        return;
    }
    // The look-at point stays on his side of any wall between it and his head: found from above
    // his head at its own height, and kept off the wall as far as the view past his shoulder
    // needs not to graze it.
    const VEC3 orbitEye = camera->eye;
    const VEC3 above{origin.x, origin.y, std::max(origin.z, camera->lookAt.z)};
    camera->lookAt = cameraReach(above, camera->lookAt, std::max(radius, kLookAtWallMargin));
    // The eye stands back from there along the aim, pulled in along that line by the walls.
    VEC3 wanted;
    VEC_scale(&aim, -aimLength, &wanted);
    VEC_add(&camera->lookAt, &wanted, &wanted);
    const float free = CAMERA_freeReach(camera->lookAt, wanted, radius);
    cameraPullStep(camera, state, aimLength, free, dt);
    VEC3 placed;
    VEC_lerp(&camera->lookAt, &placed, &wanted, (aimLength - state->pull) / aimLength);
    // The eye is where his head sees it unhindered (the stretch behind the look-at can pass a
    // corner that the one from his head meets).
    placed = cameraReach(origin, placed, radius);
    if (cameraAgainstHim(placed, origin, radius)) {
        placed = cameraOverHisShoulder(placed, origin, aim, camera->lookAt, radius);
    } else {
        const VEC3 before = placed;
        placed = cameraClearOfCrosshair(placed, origin, aim, camera->lookAt, orbitEye, radius);
        // The look-at steps aside with the eye: what reads the aim from the two points (his
        // heading, the shot) finds the same aim as before the step.
        camera->lookAt.x += placed.x - before.x;
        camera->lookAt.y += placed.y - before.y;
        camera->lookAt.z += placed.z - before.z;
    }
    const VEC3 eye = cameraOutOfBodies(placed, radius);
    // Along the aim wherever the eye was pulled to: the collision never turns the view.
    VEC3 ahead;
    VEC_scale(&aim, CAMERA_LOOK_DISTANCE, &ahead);
    VEC_add(&eye, &ahead, &ahead);
    CAMERA::BuildViewMatrix(camera, eye, ahead);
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
    VEC3 view{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
    const float armLength = VEC_length(&view);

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
            const VEC3 w{hitPoint.x - lookAt.x, hitPoint.y - lookAt.y, hitPoint.z - lookAt.z};
            const float p = std::fabs(VEC_dot(&w, &state->direction));
            if (p > CAMERA_COLLISION_MARGIN) VEC_lerp(&lookAt, &hitPoint, &hitPoint, (p - CAMERA_COLLISION_MARGIN) / p);
        }
    } else {
        hitPoint = eye;
    }

    VEC3 pushed;
    if (CAMERA_sphereContacts(state, hitPoint, &lookAt, CAMERA_COLLISION_RADIUS, &pushed) == CAMERA_COLLISION_PUSHED) {
        result = CAMERA_COLLISION_PUSHED;
        const VEC3 w{pushed.x - hitPoint.x, pushed.y - hitPoint.y, pushed.z - hitPoint.z};
        const float wLength = VEC_length(&w);
        const float toPushedLength = VEC_distance(&lookAt, &pushed);
        if (wLength >= kCameraEpsilon && toPushedLength >= kCameraEpsilon) {
            VEC_scale(&w, 1.0f / wLength, &state->direction);
            // The eye at the old distance on the line from the look-at point through the push.
            VEC_lerp(&lookAt, &eye, &pushed, armLength / toPushedLength);
            view = VEC3{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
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
            state->obstruction = VEC_distance(&hitPoint, &eye);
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

    VEC3 n{0.0f, 0.0f, 0.0f};
    if (armLength > 0.0f) VEC_scale(&view, 1.0f / armLength, &n);
    if (VEC_lengthSquared(&n) >= kCameraEpsilon) {
        VEC3 pulled;
        VEC3 far;
        VEC_scale(&n, state->pull, &pulled);
        VEC_add(&eye, &pulled, &pulled);
        VEC_scale(&n, CAMERA_LOOK_DISTANCE, &far);
        VEC_add(&lookAt, &far, &far);
        CAMERA::BuildViewMatrix(camera, pulled, far);
    }
}
