#include "game/camera/camera_collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/maths/vector.h"
#include "base/text/name_hash.h"
#include "collide/line_tests.h"
#include "collide/motion_distances.h"
#include "collide/primitive.h"
#include "collide/world_line_tests.h"
#include "dynamics/tree_contacts.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/characters/char_bones.h"
#include "game/characters/corpse.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/core/person.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/entity_manager.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/weapons/inventory.h"
#include "lm/instance/lm_instance.h"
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
// The lines across the middle fifth (and across the whole picture) each way that find his body
// there, and how far they reach.
constexpr int kMiddleLines = CAMERA_PICTURE_LINES;
constexpr float kMiddleLineLength = 20.0f;
// How much wider than the shapes a shot meets his body is drawn, and the share of the sphere
// bounding a gun in his hand whose disc covers about as much of the picture as the gun's side.
constexpr float kDrawnWider = 0.03f;
constexpr float kHeldDrawnShare = 0.6f;
// The share of the middle his body so found may take before the eye steps aside, well under the
// tenth a player notices: the lines find the drawn picture's share only roughly.
constexpr float kMiddleAllowed = 0.05f;
// The share of the middle a player notices his body taking.
constexpr float kMiddleNoticed = 0.1f;
// Out of cover the view comes back out to its own arm over about this long (seconds).
constexpr float kLeavingCoverBound = 1.0f;
// Out of cover the eye comes in at once where a wall asks and goes back out from his head no
// faster than this (metres a second) beyond the reach about him it takes at once: a jump of a
// metre or more is never undone within a second, while over his shoulder and a step from it the
// eye still frames him as it must (held there too, it stood over his crouched back in a corner).
constexpr float kOpenEaseOut = 0.45f;
constexpr float kOpenReachAtOnce = 1.0f;
// His anchor moving less than this in a frame (metres), he stands.
constexpr float kOpenStandsStill = 0.01f;
// A turn of the view by the mouse counts as turning for this long (seconds).
constexpr float kOpenTurnLasts = 0.15f;
// The share of the whole picture his body so found may take, well under the 30 % at which he
// fills the picture: an eye a room's corner brings in close behind him, stepped only as far as
// the middle asks, left his head standing large at the picture's edge.
constexpr float kPictureAllowed = 0.2f;
// The step aside: at most this long, found in steps of this length and then halved this often,
// and never so far that his head stands further out than this share of the half picture.
constexpr float kStepAsideLongest = 1.0f;
constexpr float kStepAsideCoarse = 0.1f;
constexpr int kStepAsideHalvings = 3;
constexpr float kHeadKeptInPicture = 0.7f;
// Within this of his head the eye may step him out of the picture, as long as it stays so near:
// from there the bound on his head held the eye over his shoulder with his head a third of the
// picture, and an eye this close shows where he is by being at his shoulder.
constexpr float kHeadNearEye = 1.4f;
// The other side's step is taken where it is shorter than the view's side's by this much.
constexpr float kOtherSideSlack = 0.15f;
// The look-at stands to one side of him beyond this (metres across the picture from his anchor).
constexpr float kLookAtSided = 0.05f;
// Leant out, the share of the whole picture his body keeps at least: five of the grid's 64 lines.
// With the eye half a metre to a metre from his head and his head beside the picture, the lines
// meet up to four of his body's where the drawn picture shows none of him.
constexpr float kLeantOutSeen = 5.0f / static_cast<float>(kMiddleLines * kMiddleLines);
// Leant out, his head (or the gun in his hand) stands within this share of the half picture, at
// least this deep in front of the eye; where the step across cannot keep it so, the eye is tried
// this far back from his head along the view, this high over it and this far to either side.
constexpr float kLeantOutFramed = 0.8f;
constexpr float kLeantOutNearest = 0.2f;
constexpr float kLeantOutBack[] = {0.6f, 0.9f, 1.2f, 1.6f};
constexpr float kLeantOutLift[] = {0.1f, 0.35f, 0.6f};
constexpr float kLeantOutSide[] = {0.0f, 0.3f, 0.6f};
// How far along the crosshair's line, and in what steps, his body is looked for.
constexpr float kCrosshairOnHimReach = 4.0f;
constexpr float kCrosshairOnHimStep = 0.05f;
// The cover codes of leaning out to the right and to the left.
constexpr int32_t kCoverLeantOutRight = 18;
constexpr int32_t kCoverLeantOutLeft = 19;
// The cover codes of standing at a wall's right and left end.
constexpr int32_t kCoverAtRightEnd = 14;
constexpr int32_t kCoverAtLeftEnd = 15;
// A step aside taken is kept while it still clears him; it comes in (or goes back to where the
// view places the eye) only where a step shorter by the slack leaves him this many of the grid's
// lines under his shares. Decided afresh each frame, the step's length flipped between two
// answers on the share's edge (his idle arm a line in or out) and the eye went 0.13 m to and fro
// with nothing moving.
constexpr float kAsideKeptSlack = 0.15f;
constexpr float kAsideKeptMargin = 2.0f / static_cast<float>(kMiddleLines * kMiddleLines);
constexpr float kAsideBeyondEdge = 0.05f;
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
    state->eyeKept = false;
    state->leavingCover = 0.0f;
    state->fromHead = 0.0f;
    state->standing = false;
    state->sinceTurned = 0.0f;
    state->asideKept = false;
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

namespace {

// The parts of a posed body that hold the probe's origin or stand within the probe's radius of it.
uint32_t cameraPartsHolding(const ANIM_BODY_SHAPES& shapes, const VEC3& origin, float radius) {
    uint32_t parts = 0;
    const float head = shapes.head.radius + radius;
    if (VEC_distanceSquared(&origin, &shapes.head.position) < head * head) parts |= 1u << ANIM_BODY_PART_HEAD;
    for (int32_t row = 0; row < ANIM_BODY_PART_ROWS; ++row) {
        const CCapsulePrimitive& capsule = shapes.rows[row];
        VEC3 centre{};
        float ball = 0.0f;
        ANIM_bodyPartBall(shapes, row + 1, &centre, &ball);
        const SEGMENT_FORM axis{centre, capsule.axis, capsule.length * 0.5f};
        VEC3 near{};
        const float reach = capsule.radius + radius;
        if (SEG_closestPoint(origin, axis, &near) < reach * reach) parts |= 1u << (row + 1);
    }
    return parts;
}

// How far along the line from start to end it first meets a dead body (a negative value: none),
// and the body's surface normal there. The world's queries never meet the dead, so the view's
// probes ask the corpses themselves, as a shot does: their posed skeletons' limbs and heads. A
// part the probe sets out from (`origin`, within `radius`) does not stop it: he walks through a
// dying guard who kneels in his way, and the probes from his head, starting inside the guard's
// head and shoulders, stopped at once and put the eye into his own body.
float cameraCorpseAlong(const VEC3& origin, float radius, const VEC3& start, const VEC3& end, VEC3* normal) {
    const ENTITY_MANAGER* manager = ENTITY_MANAGER::Find(CORPSES_MANAGER_NAME);
    if (manager == nullptr) return -1.0f;
    const VEC3 vector{end.x - start.x, end.y - start.y, end.z - start.z};
    VEC3 direction{};
    const float length = VEC_normalise(&vector, &direction);
    const SEGMENT_FORM segment{VEC3{(start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f, (start.z + end.z) * 0.5f},
                               direction, length * 0.5f};
    float nearest = -1.0f;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) {
        auto* corpse = dynamic_cast<CORPSE*>(e);
        if (corpse == nullptr || corpse->animation == nullptr || (corpse->corpseFlags & CORPSE_FLAG_HIDDEN) != 0 ||
            (corpse->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) {
            continue;
        }
        // A body reaches no further than its height from where it lies.
        VEC3 at{};
        corpse->GetPosition(&at);
        VEC3 near{};
        if (SEG_closestPoint(at, segment, &near) > PERSON_BODY_HEIGHT * PERSON_BODY_HEIGHT) continue;
        ANIM_BODY_SHAPES shapes;
        ANIM_bodyShapes(corpse->animation, &shapes);
        const uint32_t parts = ANIM_BODY_ALL_PARTS & ~cameraPartsHolding(shapes, origin, radius);
        CLinePrimitive line;
        COLSHAPE_initLine(&line, start, vector);
        VEC3 point{}, surface{};
        if (ANIM_testBodyShapes(shapes, line, &point, &surface, parts) == ANIM_BODY_PART_NONE) continue;
        const float along = std::min(VEC_distance(&start, &point), length);
        if (nearest < 0.0f || along < nearest) {
            nearest = along;
            *normal = surface;
        }
    }
    return nearest;
}

}  // namespace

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
        VEC3 normal{};
        const float dead = cameraCorpseAlong(from, radius, start, end, &normal);
        if (dead >= 0.0f) {
            const float facing = std::fabs(VEC_dot(&u, &normal));
            free = std::min(free, dead - radius / std::max(facing, kProbeGrazing));
        }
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

// His shapes a line may meet, as a set: his body's parts (`1u << part`) and above them the held
// spheres (`1u << (kHeldPartFirst + i)`).
constexpr int kHeldPartFirst = ANIM_BODY_PART_HEAD + 1;
constexpr int kHeldMost = 2;

// Where a ball lies in the picture from an eye: the directions (u, v, 1) in the picture's axes
// (`right`, `up`, `aim`) of the lines that come within its reach lie between the tangents from
// the eye to its outline seen along each axis, u in [left, right] and v in [low, high]. The reach
// is taken wider by far more than the rounding of the lines' own tests, so that no line they
// would find is left out; a ball about or behind the eye (or not finite) is everywhere.
struct PictureSpan {
    double left, right, low, high;
    bool everywhere;
};

// His drawn body as lines meet it: his posed body as a shot meets it, and what his hands hold
// as the spheres that bound their models. A line is tested only against the shapes whose span
// (cameraHisSpans) it lies in: a shape added here needs its span there.
struct HisShapes {
    ANIM_BODY_SHAPES body;
    CSpherePrimitive held[kHeldMost];
    int heldCount = 0;
    // A sphere about all of them: most of the picture's lines pass it by and need no more tests.
    VEC3 boundCentre{};
    float boundRadius = 0.0f;
    // The directions of a grid's lines through the picture, the same for every eye a frame tries:
    // made at its first use for the view (the middle fifth's grid and the whole picture's).
    struct Grid {
        VEC3 aim{};
        VEC3 right{};
        VEC3 up{};
        float tanHigh = 0.0f;
        float halfShare = -1.0f;
        VEC3 through[kMiddleLines * kMiddleLines];
        // The lines his body covers from the last eyes counted to the end (the search comes back
        // to an eye it tried: the step it keeps, the eye before any step).
        struct Counted {
            VEC3 eye;
            int covered;
        };
        Counted counted[8];
        int countedSize = 0;
        int countedNext = 0;
    };
    mutable Grid grids[2];
    // Where each shape lies in the picture from the last eye tried (by part; the held spheres
    // above the head), the same for both grids.
    struct Spans {
        bool made = false;
        VEC3 eye{};
        VEC3 aim{};
        VEC3 right{};
        VEC3 up{};
        PictureSpan of[kHeldPartFirst + kHeldMost];
    };
    mutable Spans spans;
    // A copy of another's shapes without what his hands hold reads the other's spans: his body's
    // parts lie where they lie there, and the spans need not be found twice for each eye.
    const HisShapes* spansOf = nullptr;
};

void cameraBoundHisShapes(HisShapes* him) {
    const CPrimitive* shapes[1 + ANIM_BODY_PART_ROWS + 2];
    int count = 0;
    shapes[count++] = &him->body.head;
    for (const CCapsulePrimitive& row : him->body.rows) shapes[count++] = &row;
    for (int i = 0; i < him->heldCount; ++i) shapes[count++] = &him->held[i];
    VEC3 centre{};
    for (int i = 0; i < count; ++i) VEC_add(&centre, &centre, &shapes[i]->position);
    VEC_scale(&centre, 1.0f / static_cast<float>(count), &centre);
    float radius = 0.0f;
    for (int i = 0; i < count; ++i) {
        radius = std::max(radius, VEC_distance(&centre, &shapes[i]->position) + shapes[i]->GetBoundingRadius());
    }
    him->boundCentre = centre;
    him->boundRadius = radius;
    // The counts kept from eyes tried before were of the shapes as they stood then (a copy without
    // what he holds keeps the counts of the shapes with it).
    for (HisShapes::Grid& grid : him->grids) grid.countedSize = grid.countedNext = 0;
}

void cameraHisShapes(PLAYER* player, HisShapes* out) {
    ANIM_bodyShapes(&player->anim, &out->body);
    // His clothes and hands are drawn a little wider than the shapes a shot meets.
    out->body.head.radius += kDrawnWider;
    for (CCapsulePrimitive& row : out->body.rows) row.radius += kDrawnWider;
    out->heldCount = 0;
    if (player->inventory == nullptr) {
        cameraBoundHisShapes(out);
        return;
    }
    for (const FURNITURE* held : player->inventory->handModels) {
        if (held == nullptr || held->renderInstance == nullptr) continue;
        const VEC4 sphere = LMINSTANCE_getBoundingSphere(held->renderInstance);
        if (sphere.w <= 0.0f) continue;
        COLSHAPE_initSphere(&out->held[out->heldCount++], VEC3{sphere.x, sphere.y, sphere.z},
                            sphere.w * kHeldDrawnShare, nullptr);
    }
    cameraBoundHisShapes(out);
}

bool cameraLineMeetsHim(const HisShapes& him, const CLinePrimitive& line, uint32_t parts) {
    if ((parts & ANIM_BODY_ALL_PARTS) != 0 &&
        ANIM_testBodyShapes(him.body, line, nullptr, nullptr, parts & ANIM_BODY_ALL_PARTS) != ANIM_BODY_PART_NONE) {
        return true;
    }
    for (int i = 0; i < him.heldCount; ++i) {
        if ((parts & (1u << (kHeldPartFirst + i))) != 0 && COLL_lineSphereOverlap(line, him.held[i])) return true;
    }
    return false;
}

// The ball's span (a PictureSpan, as above).
PictureSpan cameraBallSpan(const VEC3& eye, const VEC3& aim, const VEC3& right, const VEC3& up, const VEC3& centre,
                           float radius) {
    PictureSpan span{0.0, 0.0, 0.0, 0.0, true};
    const VEC3 w{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
    const double x = VEC_dot(&w, &right);
    const double y = VEC_dot(&w, &up);
    const double z = VEC_dot(&w, &aim);
    const double r = radius * 1.001 + 1e-3 * (1.0 + std::fabs(x) + std::fabs(y) + std::fabs(z));
    if (!(z - r > 1e-3)) return span;
    const double across = z * z - r * r;
    const double spreadX = r * std::sqrt(x * x + across);
    const double spreadY = r * std::sqrt(y * y + across);
    span.left = (x * z - spreadX) / across;
    span.right = (x * z + spreadX) / across;
    span.low = (y * z - spreadY) / across;
    span.high = (y * z + spreadY) / across;
    span.everywhere = false;
    return span;
}

// Where the hull of the balls about the segment's two ends lies: within the span of both.
PictureSpan cameraSegmentSpan(const VEC3& eye, const VEC3& aim, const VEC3& right, const VEC3& up, const VEC3& from,
                              const VEC3& to, float radius) {
    const PictureSpan a = cameraBallSpan(eye, aim, right, up, from, radius);
    const PictureSpan b = cameraBallSpan(eye, aim, right, up, to, radius);
    return PictureSpan{std::min(a.left, b.left), std::max(a.right, b.right), std::min(a.low, b.low),
                       std::max(a.high, b.high), a.everywhere || b.everywhere};
}

// The grid's lines (bit row * kMiddleLines + column) whose directions lie within the span.
static_assert(kMiddleLines * kMiddleLines <= 64, "a grid's lines are the bits of a 64-bit set");
uint64_t cameraGridLinesIn(const PictureSpan& span, float halfWide, float halfHigh) {
    if (span.everywhere) return ~uint64_t{0};
    // Line k of n across a half span h points at (2 (k + 0.5) / n - 1) h.
    // The first line at or past `from` and the last at or before `to`, clamped to the grid (a
    // value that is not a number takes the whole grid): the rounding up and down done by
    // truncation within the grid, where it is the same and costs a tenth.
    const auto lines = [](double from, double to, double half, int* first, int* last) {
        const double scale = kMiddleLines * 0.5 / half;
        const double lowest = (from + half) * scale - 0.5;
        const double highest = (to + half) * scale - 0.5;
        if (!(lowest > 0.0)) {
            *first = 0;
        } else if (!(lowest <= kMiddleLines - 1.0)) {
            *first = kMiddleLines;
        } else {
            const int whole = static_cast<int>(lowest);
            *first = static_cast<double>(whole) < lowest ? whole + 1 : whole;
        }
        if (!(highest < kMiddleLines - 1.0)) {
            *last = kMiddleLines - 1;
        } else {
            *last = highest >= 0.0 ? static_cast<int>(highest) : -1;
        }
    };
    int column0 = 0, column1 = 0, row0 = 0, row1 = 0;
    lines(span.left, span.right, halfWide, &column0, &column1);
    lines(span.low, span.high, halfHigh, &row0, &row1);
    if (column0 > column1 || row0 > row1) return 0;
    const uint64_t columns = ((uint64_t{1} << (column1 + 1)) - 1u) & ~((uint64_t{1} << column0) - 1u);
    // The columns repeated on each row from row0 to row1: a row's bits never carry into the next.
    constexpr uint64_t kEveryRow = 0x0101010101010101u;
    const uint64_t rows = (kEveryRow >> ((kMiddleLines - 1 - (row1 - row0)) * kMiddleLines)) << (row0 * kMiddleLines);
    return columns * rows;
}

// Where each of his shapes lies in the picture from the eye, kept for the next grid from the same
// eye: a capsule lies within the span of the balls at its two ends (it is their hull), far
// narrower than the span of a ball about it all.
const PictureSpan* cameraHisSpans(const HisShapes& shapes, const VEC3& eye, const VEC3& aim, const VEC3& right,
                                  const VEC3& up) {
    const HisShapes& him = shapes.spansOf != nullptr ? *shapes.spansOf : shapes;
    HisShapes::Spans& spans = him.spans;
    if (spans.made && std::memcmp(&spans.eye, &eye, sizeof eye) == 0 &&
        std::memcmp(&spans.aim, &aim, sizeof aim) == 0 && std::memcmp(&spans.right, &right, sizeof right) == 0 &&
        std::memcmp(&spans.up, &up, sizeof up) == 0) {
        return spans.of;
    }
    spans.made = true;
    spans.eye = eye;
    spans.aim = aim;
    spans.right = right;
    spans.up = up;
    spans.of[ANIM_BODY_PART_HEAD] = cameraBallSpan(eye, aim, right, up, him.body.head.position, him.body.head.radius);
    for (int32_t row = 0; row < ANIM_BODY_PART_ROWS; ++row) {
        const CCapsulePrimitive& capsule = him.body.rows[row];
        const VEC3 end{capsule.position.x + capsule.axis.x * capsule.length,
                       capsule.position.y + capsule.axis.y * capsule.length,
                       capsule.position.z + capsule.axis.z * capsule.length};
        spans.of[row + 1] = cameraSegmentSpan(eye, aim, right, up, capsule.position, end, capsule.radius);
    }
    for (int i = 0; i < him.heldCount; ++i) {
        spans.of[kHeldPartFirst + i] = cameraBallSpan(eye, aim, right, up, him.held[i].position, him.held[i].radius);
    }
    return spans.of;
}

}  // namespace

uint64_t CAMERA_pictureLinesNear(const VEC3& eye, const VEC3& aim, const VEC3& right, const VEC3& up, float halfWide,
                                 float halfHigh, const VEC3& from, const VEC3& to, float radius) {
    return cameraGridLinesIn(cameraSegmentSpan(eye, aim, right, up, from, to, radius), halfWide, halfHigh);
}

namespace {

// The share of a part of the picture about the crosshair his drawn body covers from an eye looking
// along the aim: lines through a grid over it. `right` and `up` are the picture's axes, `tanHigh`
// the half picture's height at unit depth, `halfShare` the part's share of the half picture each
// way (the middle fifth's, or 1 for the whole picture). Counting stops once the share passes
// `enough`. A caller that asks only whether it passes `enough` (`onlyWhetherPast`) may be answered
// with a share at or under `enough` that is not the count, once too few lines may reach him for it
// to pass: no line is tested then.
float cameraBodyInPicture(const HisShapes& him, const VEC3& eye, const VEC3& aim, const VEC3& right, const VEC3& up,
                          float tanHigh, float halfShare, float enough = 2.0f, bool onlyWhetherPast = false) {
    const float halfHigh = halfShare * tanHigh;
    const float halfWide = halfHigh * kPictureAspect;
    HisShapes::Grid& grid = him.grids[halfShare == 1.0f ? 1 : 0];
    if (grid.halfShare != halfShare || grid.tanHigh != tanHigh || std::memcmp(&grid.aim, &aim, sizeof aim) != 0 ||
        std::memcmp(&grid.right, &right, sizeof right) != 0 || std::memcmp(&grid.up, &up, sizeof up) != 0) {
        grid.aim = aim;
        grid.right = right;
        grid.up = up;
        grid.tanHigh = tanHigh;
        grid.halfShare = halfShare;
        grid.countedSize = 0;
        for (int row = 0; row < kMiddleLines; ++row) {
            const float v = ((static_cast<float>(row) + 0.5f) / kMiddleLines * 2.0f - 1.0f) * halfHigh;
            for (int column = 0; column < kMiddleLines; ++column) {
                const float u = ((static_cast<float>(column) + 0.5f) / kMiddleLines * 2.0f - 1.0f) * halfWide;
                VEC3& through = grid.through[row * kMiddleLines + column];
                through = VEC3{aim.x + right.x * u + up.x * v, aim.y + right.y * u + up.y * v,
                               aim.z + right.z * u + up.z * v};
                VEC_normalise(&through, &through);
            }
        }
    }
    constexpr float kLines = static_cast<float>(kMiddleLines * kMiddleLines);
    for (int i = 0; i < grid.countedSize && enough >= 0.0f; ++i) {
        if (std::memcmp(&grid.counted[i].eye, &eye, sizeof eye) != 0) continue;
        // What the count below gives, stopping where it passes `enough`.
        int covered = 0;
        while (covered < grid.counted[i].covered && !(static_cast<float>(covered) / kLines > enough)) ++covered;
        return static_cast<float>(covered) / kLines;
    }
    // Which of his shapes each line may meet: most lines pass most of them by.
    const PictureSpan* spans = cameraHisSpans(him, eye, aim, right, up);
    uint32_t parts[kMiddleLines * kMiddleLines] = {};
    uint64_t reached = 0;
    for (int part = 1; part < kHeldPartFirst + him.heldCount; ++part) {
        const uint64_t near = cameraGridLinesIn(spans[part], halfWide, halfHigh);
        reached |= near;
        for (uint64_t lines = near; lines != 0; lines &= lines - 1) parts[std::countr_zero(lines)] |= 1u << part;
    }
    if (onlyWhetherPast) {
        const float most = static_cast<float>(std::popcount(reached)) / kLines;
        if (!(most > enough)) return most;
    }
    const VEC3 toBound{him.boundCentre.x - eye.x, him.boundCentre.y - eye.y, him.boundCentre.z - eye.z};
    int covered = 0;
    // Only the lines some shape may reach, in the grid's order (the count may stop part way).
    for (; reached != 0; reached &= reached - 1) {
        const int line = std::countr_zero(reached);
        const VEC3& through = grid.through[line];
        // A line that passes his whole body's sphere by meets none of his shapes.
        const float along = VEC_dot(&toBound, &through);
        const float r = him.boundRadius;
        if (along < -r || VEC_lengthSquared(&toBound) - along * along > r * r) continue;
        CLinePrimitive probe;
        COLSHAPE_initLineFromDir(&probe, eye, through, kMiddleLineLength);
        if (cameraLineMeetsHim(him, probe, parts[line])) ++covered;
        // Past `enough` the caller knows what it asked: the rest need not be counted.
        const float share = static_cast<float>(covered) / kLines;
        if (share > enough) return share;
    }
    // Counted to the end: kept for the next call from the same eye.
    grid.counted[grid.countedNext] = HisShapes::Grid::Counted{eye, covered};
    grid.countedNext = (grid.countedNext + 1) % 8;
    grid.countedSize = std::min(grid.countedSize + 1, 8);
    return static_cast<float>(covered) / kLines;
}

// Where his drawn body takes more than its share of the picture's middle fifth around the
// crosshair (his back, head or gun arm over the line the view looks along, in cover from the
// cover view's own look-at, out of it from an eye a wall brings in), the eye steps aside across
// the picture, just far enough, first on the view's side (the side the look-at stands off him:
// away from the wall in cover, past his shoulder), else the other side or up where walls stop
// that step (in a room's corner they close both sides). The caller moves the look-at with it:
// the view keeps its direction. The step stays short of taking his head out of the picture, and
// the eye stays where his head sees it unhindered. How far a wall (or the ease back out) has
// brought the eye in is measured from `armFrom`, the look-at the view placed.
VEC3 cameraClearOfCrosshair(const VEC3& placed, const VEC3& origin, const VEC3& aim, const VEC3& lookAt,
                            const VEC3& armFrom, const VEC3& orbitEye, const VEC3& was, float radius,
                            CameraCollision* memory) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return placed;
    // In cover the cover view's own look-at puts his back by the line: the bound holds wherever
    // the eye stands. Outside it the view's own framing stands at its full arm, and the bound
    // tightens as a wall brings the eye in from there, so that the eye slides aside and back
    // smoothly.
    const bool inCover = player->stateWord == PLAYER_STATE_COVER;
    const int32_t coverCode = CAMERA_coverCodes()[0];
    const bool leantOut = inCover && (coverCode == kCoverLeantOutRight || coverCode == kCoverLeantOutLeft);
    const VEC3 toPlaced{placed.x - armFrom.x, placed.y - armFrom.y, placed.z - armFrom.z};
    const VEC3 toOrbit{orbitEye.x - armFrom.x, orbitEye.y - armFrom.y, orbitEye.z - armFrom.z};
    const float nearer = std::clamp((VEC_length(&toOrbit) - VEC_length(&toPlaced)) / kCrosshairFadeWidth, 0.0f, 1.0f);
    if (!inCover && nearer <= 0.0f) return placed;
    const float allowed = inCover ? kMiddleAllowed : 1.0f + (kMiddleAllowed - 1.0f) * nearer;
    const float allowedInPicture = inCover ? kPictureAllowed : 1.0f + (kPictureAllowed - 1.0f) * nearer;
    VEC3 right{-aim.y, aim.x, 0.0f};
    if (VEC3_normalizeXY(&right) < kProbeShortest) return placed;
    VEC3 up;
    VEC_cross(&aim, right.x, right.y, right.z, &up);
    const float tanHigh = std::tan(CAMERA_globalSettings()->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f);
    HisShapes him;
    cameraHisShapes(player, &him);
    // How far his body takes more than its share of the middle or of the whole picture (none at
    // or under 0).
    const auto share = [&](const VEC3& eye) {
        const float middle = cameraBodyInPicture(him, eye, aim, right, up, tanHigh, kMiddleHalfShare) - allowed;
        const float picture = cameraBodyInPicture(him, eye, aim, right, up, tanHigh, 1.0f) - allowedInPicture;
        return std::max(middle, picture);
    };
    // Leant out he stays in the picture at its side, so that a player sees that he leans and where
    // his gun points: his body itself (the gun's sphere beside an eye at his shoulder shows
    // nothing of him).
    HisShapes body;
    if (leantOut) {
        body = him;
        body.heldCount = 0;
        cameraBoundHisShapes(&body);
        body.spansOf = &him;
    }
    // The count stops once it has found him seen: half a line short of the share.
    const float seenEnough = kLeantOutSeen - 0.5f / static_cast<float>(kMiddleLines * kMiddleLines);
    // The grid's lines find a strip of sleeve at the picture's edge as readily as his shoulder, so
    // his head or the gun in his hand must stand well inside the picture too: counted alone, the
    // eye stood by a wall's end with his head beside the picture and a player saw a blue strip.
    const VEC3 head = him.body.head.position;
    const auto inFrame = [&](const VEC3& eye, const VEC3& point) {
        const VEC3 to{point.x - eye.x, point.y - eye.y, point.z - eye.z};
        const float depth = VEC_dot(&to, &aim);
        return depth > kLeantOutNearest &&
               std::fabs(VEC_dot(&to, &right)) <= tanHigh * kPictureAspect * depth * kLeantOutFramed &&
               std::fabs(VEC_dot(&to, &up)) <= tanHigh * depth * kLeantOutFramed;
    };
    // The gun's place is its hand model's (the bounding sphere's middle lies out along the barrel).
    VEC3 gun{};
    const bool holds = leantOut && player->inventory != nullptr && player->inventory->handModels[1] != nullptr;
    if (holds) player->inventory->handModels[1]->GetPosition(&gun);
    // Seen by his head; where no eye the walls allow sees it, by the gun in his hand.
    const auto seenBy = [&](const VEC3& eye, bool byGun) {
        if (!leantOut) return true;
        if (!inFrame(eye, head) && !(byGun && holds && inFrame(eye, gun))) return false;
        return cameraBodyInPicture(body, eye, aim, right, up, tanHigh, 1.0f, seenEnough, true) >= kLeantOutSeen;
    };
    const auto seen = [&](const VEC3& eye) { return seenBy(eye, false); };
    // Whether the crosshair's line passes through his body (the upright cylinder an eye keeps out
    // of): an eye brought in over his shoulder, looking a little down, can put the crosshair on his hip.
    const auto crosshairOnHim = [&](const VEC3& eye) {
        for (float t = 0.0f; t < kCrosshairOnHimReach; t += kCrosshairOnHimStep) {
            if (cameraAgainstHim(VEC3{eye.x + aim.x * t, eye.y + aim.y * t, eye.z + aim.z * t}, origin, 0.0f))
                return true;
        }
        return false;
    };
    // Out of the picture leant out weighs as much as his body over the middle as a player notices it.
    const auto shareSeen = [&](const VEC3& eye) {
        return seen(eye) ? share(eye) : std::max(share(eye), kMiddleNoticed - kMiddleAllowed);
    };
    // Whether his body keeps to its shares: the count stops as soon as it does not. Leant out the
    // eyes stepped towards the wall's end lose him from the picture long before they clear the
    // middle, so whether he is seen is asked first there: it is one count, not three.
    const auto keepsShares = [&](const VEC3& eye) {
        return seen(eye) &&
               cameraBodyInPicture(him, eye, aim, right, up, tanHigh, kMiddleHalfShare, allowed, true) <= allowed &&
               cameraBodyInPicture(him, eye, aim, right, up, tanHigh, 1.0f, allowedInPicture, true) <= allowedInPicture;
    };
    // The step taken last frame holds while it still clears him: it comes in only where a step
    // shorter by the slack (or none) clears him by the margin.
    const auto clearsWell = [&](const VEC3& eye) {
        return cameraBodyInPicture(him, eye, aim, right, up, tanHigh, kMiddleHalfShare) <= allowed - kAsideKeptMargin &&
               cameraBodyInPicture(him, eye, aim, right, up, tanHigh, 1.0f) <= allowedInPicture - kAsideKeptMargin &&
               seen(eye);
    };
    // The eye stepped along a way of the picture (across it to a side, or up) as far as the walls
    // let it go from the placed eye and his head.
    const auto stepAlong = [&](const VEC3& axis, float length, VEC3* stepped) {
        const VEC3 wanted{placed.x + axis.x * length, placed.y + axis.y * length, placed.z + axis.z * length};
        VEC_lerp(&placed, stepped, &wanted, CAMERA_freeReach(placed, wanted, radius) / length);
        *stepped = cameraReach(origin, *stepped, radius);
        return VEC_distance(&wanted, stepped) <= kProbeShortest && !cameraAgainstHim(*stepped, origin, radius);
    };
    const VEC3 off{lookAt.x - origin.x, lookAt.y - origin.y, 0.0f};
    const float first = VEC_dot(&off, &right) < 0.0f ? -1.0f : 1.0f;
    // At a wall's end, where the look-at stands plainly to one side of him and the eye stood last
    // frame on his other side, the view's side is taken whenever it clears: the cover's eased
    // look-at stands near his axis, and the view's turn along the wall at its end carries it across
    // him. Held on the side it had left, the eye looked past his back at the wall beside him, and
    // leaning out there he aimed the pistol at it. Elsewhere the way the eye took holds: taken on
    // every cover frame, the rule moved the eye as he went into cover as well.
    const VEC3 wasOff{was.x - origin.x, was.y - origin.y, 0.0f};
    const bool atWallEnd = inCover && (coverCode == kCoverAtRightEnd || coverCode == kCoverAtLeftEnd);
    const bool sided =
        atWallEnd && std::fabs(VEC_dot(&off, &right)) > kLookAtSided && VEC_dot(&wasOff, &right) * first < 0.0f;
    const auto axisOf = [&](float side) { return side == 0.0f ? up : VEC3{right.x * side, right.y * side, 0.0f}; };
    // At a wall's end with the look-at gone across him, the kept step is the side it left.
    if (memory != nullptr && memory->asideKept && !sided && memory->asideLength > kProbeShortest) {
        const VEC3 axis = axisOf(memory->asideSide);
        VEC3 kept{};
        if (stepAlong(axis, memory->asideLength, &kept) && keepsShares(kept)) {
            const float shorter = memory->asideLength - kAsideKeptSlack;
            const VEC3 in{placed.x + axis.x * std::max(shorter, 0.0f), placed.y + axis.y * std::max(shorter, 0.0f),
                          placed.z + axis.z * std::max(shorter, 0.0f)};
            if (!clearsWell(in)) return kept;
        }
    }
    if (memory != nullptr) memory->asideKept = false;
    if (keepsShares(placed)) return placed;
    // His head's depth in the picture: a step may move it no nearer the picture's edge than the
    // bound.
    const VEC3 toHead{head.x - placed.x, head.y - placed.y, head.z - placed.z};
    const float depth = std::max(0.0f, VEC_dot(&toHead, &aim));
    const float fromHead = VEC_length(&toHead);
    // The ways the eye may step: across the picture on the view's side, on the other side, and up
    // only where walls close both sides (as in a room's corner): a step up lifts the crosshair's
    // line over the pistol he holds at his shoulder, and what it covers on a wall a metre ahead
    // stood so much higher that the pistol leaning out there pointed 10 degrees off it.
    struct Way {
        VEC3 axis;
        float edge;
        float slack;
        bool onlyWhereSidesClosed = false;
    };
    const float wide = tanHigh * kPictureAspect * depth * kHeadKeptInPicture;
    const float high = tanHigh * depth * kHeadKeptInPicture;
    const Way ways[] = {
        {VEC3{right.x * first, right.y * first, 0.0f}, wide, 0.0f},
        {VEC3{-right.x * first, -right.y * first, 0.0f}, wide, kOtherSideSlack},
        {up, high, kOtherSideSlack, true},
    };
    // Each way's shortest step that clears the middle and the picture, as far as the walls let the
    // eye go; the view's side wins unless another clears with a step shorter by the slack, and
    // where none clears, the way that leaves least of him over his share.
    VEC3 best = placed;
    float bestShare = shareSeen(placed);
    float bestCost = 1e9f;
    bool sidesClosed = true;
    for (const Way& way : ways) {
        if (way.onlyWhereSidesClosed && (bestShare <= 0.0f || !sidesClosed)) continue;
        // A way's cost is at least its slack, so a clearing step already as cheap as that wins
        // whatever this way finds: its search (a dozen counts of him and two sweeps) is spared.
        // The sides' closing only decides the way up, which a clearing step rules out anyway.
        if (bestCost <= way.slack) continue;
        // The eye stepping one way moves him the other in the picture; a head already beyond the
        // bound (an eye by his shoulder) bounds no step. Near him the step may go further, as far as
        // keeps the eye near.
        const float along = VEC_dot(&toHead, &way.axis);
        const float inPicture =
            std::fabs(along) > way.edge ? kStepAsideLongest : std::clamp(way.edge + along, 0.0f, kStepAsideLongest);
        const float near =
            fromHead < kHeadNearEye
                ? along + std::sqrt(std::max(0.0f, along * along - fromHead * fromHead + kHeadNearEye * kHeadNearEye))
                : 0.0f;
        const float longest = std::clamp(std::max(inPicture, near), 0.0f, kStepAsideLongest);
        if (longest <= kProbeShortest) continue;
        const auto at = [&](float step) {
            return VEC3{placed.x + way.axis.x * step, placed.y + way.axis.y * step, placed.z + way.axis.z * step};
        };
        // Found coarsely, then halved down to a fine step.
        float clear = -1.0f;
        float shorter = 0.0f;
        for (float step = kStepAsideCoarse; step < longest + kStepAsideCoarse; step += kStepAsideCoarse) {
            const float tried = std::min(step, longest);
            if (keepsShares(at(tried))) {
                clear = tried;
                break;
            }
            shorter = tried;
        }
        if (clear < 0.0f) {
            clear = longest;
        } else {
            for (int halving = 0; halving < kStepAsideHalvings; ++halving) {
                const float middle = (shorter + clear) * 0.5f;
                if (keepsShares(at(middle))) {
                    clear = middle;
                } else {
                    shorter = middle;
                }
            }
        }
        const VEC3 wanted = at(clear);
        VEC3 stepped;
        VEC_lerp(&placed, &stepped, &wanted, CAMERA_freeReach(placed, wanted, radius) / clear);
        stepped = cameraReach(origin, stepped, radius);
        // A step back into him is no way out (the caller would not take it): the next way serves.
        if (cameraAgainstHim(stepped, origin, radius)) continue;
        if (VEC_distance(&wanted, &stepped) <= kProbeShortest) sidesClosed = false;
        const float covers = shareSeen(stepped);
        if (sided && &way == &ways[0] && covers <= 0.0f) {
            best = stepped;
            bestShare = covers;
            break;
        }
        // Measured from where the eye stood last frame, so that the way it took holds while it
        // clears: measured from the unstepped eye, the ways' costs crossed as a held turn swung
        // the eye round and the eye jumped a metre to the other side and back.
        const float cost = covers <= 0.0f ? VEC_distance(&was, &stepped) + way.slack : 1e6f + covers;
        if (cost < bestCost && (covers < bestShare || covers <= 0.0f)) {
            bestCost = cost;
            bestShare = std::min(bestShare, covers);
            best = stepped;
            if (memory != nullptr) {
                // Kept only where it clears him: a way that leaves him over the middle is no
                // place to stay.
                const VEC3 taken{stepped.x - placed.x, stepped.y - placed.y, stepped.z - placed.z};
                memory->asideKept = covers <= 0.0f;
                memory->asideSide =
                    way.onlyWhereSidesClosed ? 0.0f : (VEC_dot(&way.axis, &right) < 0.0f ? -1.0f : 1.0f);
                memory->asideLength = VEC_dot(&taken, &way.axis);
            }
        }
    }
    // A step newly taken in cover stands a little beyond the shortest that clears him, off the
    // share's edge, so that his idle arm coming a line nearer does not send the eye on again.
    if (memory != nullptr && memory->asideKept) {
        VEC3 beyond{};
        const float further = memory->asideLength + kAsideBeyondEdge;
        if (stepAlong(axisOf(memory->asideSide), further, &beyond) && keepsShares(beyond)) {
            memory->asideLength = further;
            best = beyond;
        }
    }
    // Leant out where no step across keeps him in the picture (a wall standing at the lean side's
    // end: a room's corner, the room's wall a step past a cover wall's end), the eye comes in over
    // one of his shoulders, nearer and higher, where his head or gun sees it unhindered: stepped
    // only across from an eye the wall pushed beside him, his head stayed beside the picture.
    if (leantOut && !seen(best)) {
        // Tried nearest to where the eye stood first: settled, the place kept is found at once.
        struct Tried {
            VEC3 wanted;
            float away;
        };
        Tried tried[std::size(kLeantOutBack) * std::size(kLeantOutLift) * (2 * std::size(kLeantOutSide) - 1)];
        size_t count = 0;
        for (const float back : kLeantOutBack) {
            for (const float lift : kLeantOutLift) {
                for (const float side : kLeantOutSide) {
                    for (const float sign : {first, -first}) {
                        const VEC3 wanted{head.x - aim.x * back + right.x * side * sign,
                                          head.y - aim.y * back + right.y * side * sign, head.z - aim.z * back + lift};
                        tried[count++] = Tried{wanted, VEC_distance(&was, &wanted)};
                        if (side == 0.0f) break;
                    }
                }
            }
        }
        std::stable_sort(tried, tried + count, [](const Tried& a, const Tried& b) { return a.away < b.away; });
        float bestOver = 1e9f;
        for (size_t i = 0; i < count; ++i) {
            const VEC3 at = cameraReach(origin, tried[i].wanted, radius);
            if (cameraAgainstHim(at, origin, radius) || crosshairOnHim(at) || !seenBy(at, true)) continue;
            // The least of him over the middle, then his head in the picture (the gun alone at the
            // picture's edge showed little of him), then the nearest.
            const float over = std::max(0.0f, share(at)) * 100.0f + (inFrame(at, head) ? 0.0f : 1.0f);
            if (over < bestOver) {
                bestOver = over;
                best = at;
            }
            if (over <= 0.0f) break;
        }
    }
    // Out of cover, where no way clears him (a wall on one side, a guard's body or his raised arm
    // on the other and over the eye), the eye comes in beside his head over his shoulder, as it
    // does where it would stand in him: the least covering way left his back over half the middle
    // fifth.
    if (!inCover && bestShare > 0.0f) {
        const VEC3 shoulder = cameraOverHisShoulder(placed, origin, aim, lookAt, radius);
        if (!cameraAgainstHim(shoulder, origin, radius) && share(shoulder) < bestShare) {
            best = shoulder;
        }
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

// In cover, in a frame the mouse does not turn the view, the eye comes from where it stood about his body
// at no more than the step's length: the step aside changing its way, a corner's wall coming
// between the eye and the look-at as a held turn swings it round, each moved the eye a metre or
// more in a frame and the next frame often back. The look-at goes with it (the view keeps its
// direction); the eye stays where his head sees it and out of him.
VEC3 cameraEyeStep(CAMERA* camera, CameraCollision* state, const VEC3& origin, const VEC3& placed, const VEC3& aim,
                   float radius, float dt) {
    VEC3 eye = placed;
    camera->eyeTrailing = 0;
    PLAYER* player = GAME_getPlayer1();
    const bool inCover = player != nullptr && player->stateWord == PLAYER_STATE_COVER;
    // Leaving cover where he slid in the eye stood well in from its own arm, and given that back
    // at once it went 2.4 m out in one frame: for the second the view takes to come back out it
    // keeps the cover's bound, and eases out as it does after a shuffle.
    if (!state->eyeKept || camera->orbitTurned != 0) state->leavingCover = 0.0f;
    if (inCover) {
        state->leavingCover = kLeavingCoverBound;
    } else {
        state->leavingCover = std::max(0.0f, state->leavingCover - dt);
    }
    if (state->eyeKept && camera->orbitTurned == 0 && player != nullptr && (inCover || state->leavingCover > 0.0f)) {
        const VEC3 was{origin.x + state->eyeFromBody.x, origin.y + state->eyeFromBody.y,
                       origin.z + state->eyeFromBody.z};
        const VEC3 towards{placed.x - was.x, placed.y - was.y, placed.z - was.z};
        const float travel = VEC_length(&towards);
        if (travel > CAMERA_EYE_STEP_MOST) {
            VEC3 right{-aim.y, aim.x, 0.0f};
            VEC3_normalizeXY(&right);
            VEC3 up;
            VEC_cross(&aim, right.x, right.y, right.z, &up);
            const float tanHigh = std::tan(CAMERA_globalSettings()->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f);
            HisShapes him;
            cameraHisShapes(player, &him);
            // Towards where it is placed; where that passes across him, over his head instead (the
            // way the other side of him lies when the step aside changes sides). Beside the
            // straight way, the same turned across the picture either way: the view turning
            // towards the wall's end as he sets off swings his head to the picture's side, and a
            // step that comes in along it leaves his head there.
            const VEC3 over{towards.x, towards.y, towards.z + travel};
            const VEC3 across{right.x * travel, right.y * travel, 0.0f};
            const VEC3 ways[] = {towards,
                                 VEC3{towards.x + across.x, towards.y + across.y, towards.z},
                                 VEC3{towards.x - across.x, towards.y - across.y, towards.z},
                                 over,
                                 VEC3{0.0f, 0.0f, 1.0f},
                                 VEC3{up.x + right.x, up.y + right.y, up.z + right.z},
                                 VEC3{up.x - right.x, up.y - right.y, up.z - right.z}};
            // The last two (up and across) only where no way keeps his body off the middle.
            constexpr int kWaysTried = 5;
            // The bounded step along a way, on his side of the walls; false where it runs into him.
            const auto bounded = [&](const VEC3& way, VEC3* at) {
                VEC3 unit;
                if (VEC_normalise(&way, &unit) <= 0.0f) return false;
                *at = cameraReach(origin,
                                  VEC3{was.x + unit.x * CAMERA_EYE_STEP_MOST, was.y + unit.y * CAMERA_EYE_STEP_MOST,
                                       was.z + unit.z * CAMERA_EYE_STEP_MOST},
                                  radius);
                return !cameraAgainstHim(*at, origin, radius);
            };
            // His head stays in the picture on the way: the look-at eased in beside his head puts
            // the placed eye a metre a frame across as he sets off along the wall, and the straight
            // bounded step towards it, clear of the middle, had his head beside the picture.
            const VEC3 head = him.body.head.position;
            const auto headSeen = [&](const VEC3& eye, float share) {
                const VEC3 toHead{head.x - eye.x, head.y - eye.y, head.z - eye.z};
                if (VEC_length(&toHead) < kHeadNearEye) return true;
                const float depth = VEC_dot(&toHead, &aim);
                return depth > 0.0f &&
                       std::fabs(VEC_dot(&toHead, &right)) <= tanHigh * kPictureAspect * depth * share &&
                       std::fabs(VEC_dot(&toHead, &up)) <= tanHigh * depth * share;
            };
            // The first way that keeps his body off the middle with his head well in the picture;
            // else, as long as a player would not notice, the one that covers least of the middle,
            // a way with his head in the picture first: the jump to the placed eye swung the whole
            // picture round by a metre and a half as the orbit's eased look-at crossed his back.
            float leastShare = kMiddleNoticed;
            bool leastSeen = false;
            bool found = false;
            VEC3 chosen = placed;
            for (int w = 0; w < kWaysTried; ++w) {
                VEC3 limited;
                if (!bounded(ways[w], &limited)) continue;
                const float covers =
                    cameraBodyInPicture(him, limited, aim, right, up, tanHigh, kMiddleHalfShare, kMiddleNoticed);
                const bool seen = headSeen(limited, 1.0f);
                if (covers <= kMiddleAllowed && headSeen(limited, kHeadKeptInPicture)) {
                    chosen = limited;
                    found = true;
                    break;
                }
                if (covers < kMiddleNoticed && ((seen && !leastSeen) || (seen == leastSeen && covers < leastShare))) {
                    leastShare = covers;
                    leastSeen = seen;
                    chosen = limited;
                    found = true;
                }
            }
            // Where every bounded way crosses the middle or runs into him, the eye still keeps to
            // the bound: sent to the placed eye instead, it crossed the room in one frame, however
            // far that was. It stays where it stood, on his side of the walls (where that is
            // against him, it takes the bounded step towards the placed eye), unless he stands
            // over the middle from there too (the view turned across him with the eye still far
            // out): then the bounded way that leaves least of him there.
            if (!found) {
                chosen = cameraReach(origin, was, radius);
                if (cameraAgainstHim(chosen, origin, radius)) {
                    const float part = CAMERA_EYE_STEP_MOST / travel;
                    chosen = cameraReach(
                        origin, VEC3{was.x + towards.x * part, was.y + towards.y * part, was.z + towards.z * part},
                        radius);
                }
                float stays = cameraBodyInPicture(him, chosen, aim, right, up, tanHigh, kMiddleHalfShare);
                for (const VEC3& way : ways) {
                    VEC3 limited;
                    if (stays <= kMiddleAllowed) break;
                    if (!bounded(way, &limited) || !headSeen(limited, 1.0f)) continue;
                    const float covers = cameraBodyInPicture(him, limited, aim, right, up, tanHigh, kMiddleHalfShare);
                    if (covers < stays) {
                        stays = covers;
                        chosen = limited;
                    }
                }
            }
            camera->lookAt.x += chosen.x - placed.x;
            camera->lookAt.y += chosen.y - placed.y;
            camera->lookAt.z += chosen.z - placed.z;
            camera->eyeTrailing = 1;
            eye = chosen;
        }
    }
    state->eyeFromBody = VEC3{eye.x - origin.x, eye.y - origin.y, eye.z - origin.z};
    state->eyeKept = true;
    return eye;
}

// Out of cover the eye comes in at once where a wall asks and eases back out: turning slowly with
// his back to a wall, the line from his head past the end of a wall beside him cleared and closed
// as the view turned, and the eye went 2.5 m in and out again from one frame to the next. Only
// while he stands and the mouse turns the view: walking, or once the view stands, the spring
// lets the eye out as it always has (where the eye stands decides which of the level's cells are
// awake, and a picture taken a second after a turn is the settled one). The eye held in moves
// forward along the aim, so that the crosshair's line stays where the view places it (held
// towards his head instead, the line moved aside and what the shots met changed), as far as it
// must to stay within its reach of his head, and never past the look-at. The caller moves the
// look-at with it.
VEC3 cameraEaseOut(const CameraCollision* state, const VEC3& origin, const VEC3& placed, const VEC3& aim,
                   const VEC3& lookAt, bool inCover, float radius, float dt) {
    if (inCover || !state->eyeKept || state->leavingCover > 0.0f || !state->standing) return placed;
    const VEC3 w{placed.x - origin.x, placed.y - origin.y, placed.z - origin.z};
    const float reach = VEC_length(&w);
    const float most = std::max(state->fromHead, kOpenReachAtOnce) + kOpenEaseOut * dt;
    if (reach <= most) return placed;
    // The nearest step along the aim that brings the eye within `most` of his head, or the step to
    // where the aim's line passes nearest him.
    const float b = VEC_dot(&w, &aim);
    const float room = b * b - (reach * reach - most * most);
    float step = room >= 0.0f ? -b - std::sqrt(room) : -b;
    const VEC3 toLookAt{lookAt.x - placed.x, lookAt.y - placed.y, lookAt.z - placed.z};
    step = std::clamp(step, 0.0f, std::max(0.0f, VEC_dot(&toLookAt, &aim) - radius));
    if (step <= 0.0f) return placed;
    return cameraReach(origin, VEC3{placed.x + aim.x * step, placed.y + aim.y * step, placed.z + aim.z * step}, radius);
}

// The share of the picture's middle fifth player1's drawn body takes from an eye looking along the aim.
float cameraBodyOverMiddle(const VEC3& eye, const VEC3& aim) {
    PLAYER* player = GAME_getPlayer1();
    VEC3 right{-aim.y, aim.x, 0.0f};
    if (player == nullptr || VEC3_normalizeXY(&right) < kProbeShortest) return 0.0f;
    VEC3 up;
    VEC_cross(&aim, right.x, right.y, right.z, &up);
    HisShapes him;
    cameraHisShapes(player, &him);
    const float tanHigh = std::tan(CAMERA_globalSettings()->fov * CAMERA_DEGREES_TO_RADIANS * 0.5f);
    return cameraBodyInPicture(him, eye, aim, right, up, tanHigh, kMiddleHalfShare);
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
        state->eyeKept = false;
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
    const PLAYER* player = GAME_getPlayer1();
    const bool inCover = player != nullptr && player->stateWord == PLAYER_STATE_COVER;
    // How far in the eye has come is measured from the look-at the view placed, before the ease
    // moves it with the eye.
    const VEC3 armFrom = camera->lookAt;
    // Over his shoulder where it would stand in or against him; there too his arm and the gun in
    // his hand may stand over the crosshair, and a step that would take the eye back into him is
    // not taken. The look-at steps aside with the eye: what reads the aim from the two points (his
    // heading, the shot) finds the same aim as before the step.
    const auto framed = [&](VEC3 eye, VEC3* lookAt) {
        if (cameraAgainstHim(eye, origin, radius)) eye = cameraOverHisShoulder(eye, origin, aim, *lookAt, radius);
        const VEC3 was = inCover && state->eyeKept && camera->orbitTurned == 0
                             ? VEC3{origin.x + state->eyeFromBody.x, origin.y + state->eyeFromBody.y,
                                    origin.z + state->eyeFromBody.z}
                             : eye;
        // In cover, while he stands, the step aside taken last frame is kept while it serves; a
        // turn of the mouse, a step of his or a frame out of cover forgets it (kept as he set off
        // along the wall, it left the eye where the view's next place lay furthest from it).
        const bool remembers = inCover && state->eyeKept && camera->orbitTurned == 0 &&
                               VEC_distanceSquared(&origin, &state->lastOrigin) < kOpenStandsStill * kOpenStandsStill;
        if (!remembers) state->asideKept = false;
        const VEC3 cleared = cameraClearOfCrosshair(eye, origin, aim, *lookAt, armFrom, orbitEye, was, radius,
                                                    inCover ? state : nullptr);
        if (cameraAgainstHim(cleared, origin, radius)) return eye;
        lookAt->x += cleared.x - eye.x;
        lookAt->y += cleared.y - eye.y;
        lookAt->z += cleared.z - eye.z;
        return cleared;
    };
    VEC3 lookAt = camera->lookAt;
    const VEC3 eased = cameraEaseOut(state, origin, placed, aim, camera->lookAt, inCover, radius, dt);
    lookAt.x += eased.x - placed.x;
    lookAt.y += eased.y - placed.y;
    lookAt.z += eased.z - placed.z;
    VEC3 framedEye = framed(eased, &lookAt);
    // Where no step keeps him to his share of the middle from the eased eye, the eye goes out as
    // far as the view places it: held in, his back filled the middle in a doorway.
    if (VEC_distanceSquared(&eased, &placed) > 0.0f && cameraBodyOverMiddle(framedEye, aim) > kMiddleAllowed) {
        lookAt = camera->lookAt;
        framedEye = framed(placed, &lookAt);
    }
    camera->lookAt = lookAt;
    placed = framedEye;
    const bool wasKept = state->eyeKept;
    placed = cameraEyeStep(camera, state, origin, placed, aim, radius, dt);
    const float fromHead = VEC_distance(&placed, &origin);
    const bool stands = VEC_distanceSquared(&origin, &state->lastOrigin) < kOpenStandsStill * kOpenStandsStill;
    state->lastOrigin = origin;
    // Turning the view: the mouse turned the orbit within the last few frames.
    state->sinceTurned = camera->orbitTurned != 0 ? 0.0f : state->sinceTurned + dt;
    state->standing = wasKept && !inCover && stands && state->sinceTurned <= kOpenTurnLasts;
    state->fromHead = fromHead;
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
