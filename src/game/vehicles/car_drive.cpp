// Driving and flying along paths. Cars do not drive under the simulation: a car follows its
// path's samples (one metre apart) at a speed from its car file, laid on the ground under its
// four wheels; a helicopter flies at the path's own speeds, banks in turns, wobbles while it
// hovers and turns to face the character attached to it.
#include <algorithm>
#include <cmath>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/maths/vector.h"
#include "collide/primitive.h"
#include "game/cells/cell_entity.h"
#include "game/furniture/furniture_model.h"
#include "game/nav/path.h"
#include "game/vehicles/car.h"

namespace {

// The model faces along its Y axis, but the frames built here have the travel direction as their
// first row, so placement first turns the model by this quarter turn.
constexpr float kCarQuarterTurn = 1.5707964f;
constexpr float kCarTurnRate = 1.2566371f;  // 72 degrees per second
constexpr float kCarTurnDone = 2.5132742f;
constexpr float kCarFlyEpsilon = 1.1920929e-07f;

VEC3 carSample(const PATH* path, int32_t i) {
    const float* p = path->samples[i].position;
    return VEC3{p[0], p[1], p[2]};
}

bool carHasSample(const PATH* path, int64_t i) {
    return i >= 0 && i < path->sampleCount;
}

VEC3 carSub(VEC3 a, VEC3 b) {
    return VEC3{a.x - b.x, a.y - b.y, a.z - b.z};
}

float carDot(VEC3 a, VEC3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

VEC3 carUnit(VEC3 v) {
    VEC3 out;
    VEC3_normalizedCopy(&out, &v);
    return out;
}

// The dot product of two unit vectors can round to just above 1, where acos gives NaN; the clamp
// makes that an angle of 0.
float carAcos(float c) {
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

// A positive angle turns left, seen from above: (1, 0) by a quarter turn gives (0, 1). Callers
// negate the angle to turn right.
VEC3 carTurnAboutZ(VEC3 v, float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    return VEC3{v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

VEC3 carSideOf(VEC3 direction) {
    return carUnit(VEC3{-direction.y, direction.x, 0.0f});
}

float carRandom() {
    return static_cast<float>(static_cast<double>(RAND_next()) * (1.0 / 4294967296.0));
}

// A frame whose rows are the three vectors (row vectors), no translation.
MATRIX carRows(VEC3 a, VEC3 b, VEC3 c) {
    MATRIX m;
    MAT_identity(&m);
    const VEC3 rows[3] = {a, b, c};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    return m;
}

// The control-point speed at a sample (miles per hour); 0 for a path without waypoints.
float carPathVelocity(const PATH* path, int32_t index) {
    if (path->waypointCount <= 0 || path->sampleCount <= 0) return 0.0f;
    return PATH::GetVelocity(path, index);
}

MATRIX PRIMITIVE_toMatrix(const CPrimitive& primitive) {
    MATRIX m = carRows(primitive.orientation[0], primitive.orientation[1], primitive.orientation[2]);
    m.m[3][0] = primitive.position.x;
    m.m[3][1] = primitive.position.y;
    m.m[3][2] = primitive.position.z;
    return m;
}

}  // namespace

void CAR_lightModel(CCar* car, int lit) {
    if (lit) {
        car->lighting.flags &= ~LIGHTS_MODEL_UNLIT;
    } else {
        car->lighting.flags |= LIGHTS_MODEL_UNLIT;
    }
    // A damage stage's new render instance takes the lighting over without touching the old.
    FURNITURE::Relight(car);
}

// --- Path helpers ------------------------------------------------------------------------------

int CAR_lerpPath(const PATH* path, float t, VEC3* out) {
    const float base = std::floor(t);
    // The negated test also turns away NaN. The range is checked as a float because converting an
    // out-of-range float to int is undefined.
    if (!(base >= 0.0f) || base >= static_cast<float>(path->sampleCount)) return 0;
    const auto i = static_cast<int32_t>(base);
    // The last sample has no successor, so with 5 samples t may run from 0 up to, but not
    // including, 4.
    if (!carHasSample(path, i + 1)) return 0;
    const float u = t - base;
    const VEC3 a = carSample(path, i);
    const VEC3 b = carSample(path, i + 1);
    *out = VEC3{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u};
    return 1;
}

// A Catmull-Rom curve through the samples, which needs one sample before the current piece and one
// after it. Where they are lacking it falls back to the straight line: with 10 samples, t from 1
// to 8 is curved, 0 to 1 and 8 to 9 are straight, and from 9 on it returns 0.
int CAR_samplePath(const PATH* path, float t, VEC3* out) {
    const float base = std::floor(t);
    if (!(base >= 1.0f) || base + 2.0f >= static_cast<float>(path->sampleCount)) return CAR_lerpPath(path, t, out);
    const auto i = static_cast<int32_t>(base);
    const float u = t - base;
    const VEC3 p0 = carSample(path, i - 1);
    const VEC3 p1 = carSample(path, i);
    const VEC3 p2 = carSample(path, i + 1);
    const VEC3 p3 = carSample(path, i + 2);
    auto axis = [u](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * u + (2.0f * a - 5.0f * b + 4.0f * c - d) * u * u +
                       (3.0f * b - a - 3.0f * c + d) * u * u * u);
    };
    *out = VEC3{axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
    return 1;
}

// Walks the whole path comparing squared distances and moves point onto the sample found. On a tie
// the lower index wins. An empty path also gives 0 but leaves point alone, so the result does not
// tell the two cases apart.
int32_t CAR_nearestSample(const PATH* path, VEC3* point) {
    if (path->sampleCount <= 0) return 0;
    int32_t best = 0;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < path->sampleCount; ++i) {
        const VEC3 d = carSub(carSample(path, i), *point);
        const float distance = carDot(d, d);
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    *point = carSample(path, best);
    return best;
}

// Blends the speeds of the two samples around t, then converts to metres per second: 20 and 30 mph
// at t = 4.25 give 22.5 mph before the conversion.
float CAR_pathSpeed(const PATH* path, float t) {
    if (path->sampleCount <= 0) return 0.0f;
    const float base = std::floor(t);
    const auto i = static_cast<int32_t>(std::clamp(base, -1.0f, static_cast<float>(path->sampleCount)));
    const float a = carPathVelocity(path, i);
    const float b = carPathVelocity(path, i + 1);
    return (a + (b - a) * (t - base)) * CAR_MPH_TO_MPS;
}

int CAR_pathFrame(const PATH* path, float t, float wheelbase, float step, VEC3* outPoint, VEC3* outDirection,
                  VEC3* outAhead) {
    VEC3 middle;
    if (!CAR_samplePath(path, t, outPoint) || !CAR_samplePath(path, t + wheelbase * 0.5f, &middle)) return 0;
    *outDirection = carUnit(carSub(middle, *outPoint));
    VEC3 further;
    if (CAR_samplePath(path, t + wheelbase * 0.5f + step, &further))
        *outAhead = carUnit(carSub(further, middle));
    else
        *outAhead = *outDirection;
    return 1;
}

// Gives a level direction from t to the point step * fraction further on. Update passes a negative
// step for a helicopter that flies the path backwards.
int CAR_pathHeading(const PATH* path, float t, float step, float fraction, VEC3* outPoint, VEC3* outDirection) {
    VEC3 next;
    if (!CAR_samplePath(path, t, outPoint) || !CAR_samplePath(path, t + step * fraction, &next)) return 0;
    VEC3 d = carSub(next, *outPoint);
    d.z = 0.0f;
    const float larger = std::max(std::fabs(d.x), std::fabs(d.y));
    // Brings the larger component to size 1 before normalising, so (0.03, -0.04) becomes (0.75,
    // -1). The test avoids a division by zero when both points coincide.
    if (larger > 0.0f) d = VEC3{d.x / larger, d.y / larger, 0.0f};
    *outDirection = carUnit(d);
    return 1;
}

// Below 5 the result is exactly 0, which Wobble tests for. From there a ramp meets the full 20
// degrees at 10: an amount of 7.5 gives 2.5 * -0.0698, about -10 degrees.
float CAR_bankAngle(VEC3 direction, float speed) {
    const float amount = std::fabs((direction.x + direction.y) * speed);
    if (amount >= 10.0f) return -0.34906587f;  // 20 degrees
    if (amount >= 5.0f) return (amount - 5.0f) * -0.06981318f;
    return 0.0f;
}

// --- Putting a car on a path -------------------------------------------------------------------

void CCar::SetPath(uint32_t pathHash, int32_t mode) {
    // Searches the path list by name hash. An unknown hash leaves found null, which takes the car
    // off its current path below.
    PATH* found = PATH::First();
    while (found != nullptr && found->nameId != pathHash) found = found->next;
    // A helicopter that already has a path flies over to the new one instead of jumping. If
    // StartFlyToPath returns 0, the direct placement below takes over.
    if (found != nullptr && path != nullptr && StartFlyToPath(mode, found)) return;
    path = found;
    if (path == nullptr || rig == nullptr) return;

    SetVisible(1);
    CAR_lightModel(this, 1);
    endMode = mode;
    CapturePrimitives();
    // A path without samples has no point to stand on: the car is shown where it is, without one.
    if (path->sampleCount <= 0 || path->samples == nullptr) {
        path = nullptr;
        return;
    }
    VEC3 at = Position();
    if (!helicopter) {
        pathPosition = static_cast<float>(CAR_nearestSample(path, &at));
        CELL_ENTITY::UpdateCellAtPosition(this, at);
        VEC3 point;
        VEC3 direction;
        VEC3 ahead;
        // The 0.01 stands for a frame's travel: with a step of 0 the two points that give ahead
        // would coincide.
        if (!CAR_pathFrame(path, pathPosition, rig->wheelbase, 0.01f, &point, &direction, &ahead)) {
            path = nullptr;
            return;
        }
        PlaceOnGround(point, direction, ahead);
        arrived = 0;
        return;
    }
    if (mode == CAR_END_HIDE) {
        pathPosition = 0.0f;
        const PATH_POINT start = PATH::Sample(path, 0.0f);
        at = VEC3{start.x, start.y, start.z};
        if (MATRIX* world = World()) {
            world->m[3][0] = at.x;
            world->m[3][1] = at.y;
            world->m[3][2] = at.z;
        }
    } else {
        pathPosition = static_cast<float>(CAR_nearestSample(path, &at));
    }
    CELL_ENTITY::UpdateCellAtPosition(this, at);
    // The extra 0.5 m/s gets the helicopter off a sample whose speed is 0. Update moves by the old
    // speed before reading the new one, so a start at exactly 0 would stay there.
    speed = carPathVelocity(path, static_cast<int32_t>(pathPosition)) * CAR_MPH_TO_MPS + 0.5f;
    VEC3 point;
    VEC3 direction;
    if (!CAR_pathHeading(path, pathPosition, rig->wheelbase, 0.5f, &point, &direction)) {
        path = nullptr;
        return;
    }
    travelDirection = direction;
    FlyAlong(point, direction, 0.0f);
    pathDirection = 1;
    arrived = 0;
}

// Sends a helicopter from where it is to the nearest sample of the new path. If no heading can be
// found, it returns 0 with path, endMode and pathPosition already changed; SetPath then sets them
// again.
int CCar::StartFlyToPath(int32_t mode, PATH* newPath) {
    if (!helicopter || rig == nullptr) return 0;
    SetVisible(1);
    CAR_lightModel(this, 1);
    endMode = mode;
    path = newPath;
    pathDirection = 1;
    CapturePrimitives();
    const VEC3 at = Position();
    flyTarget = at;
    const int32_t index = CAR_nearestSample(path, &flyTarget);
    pathPosition = static_cast<float>(index);
    speed = carPathVelocity(path, index) * CAR_MPH_TO_MPS + 0.5f;
    VEC3 point;
    if (!CAR_pathHeading(path, pathPosition, rig->wheelbase, 0.5f, &point, &flyHeading)) return 0;
    if (const MATRIX* world = World()) heading = carUnit(VEC3{-world->m[0][1], world->m[0][0], 0.0f});
    travelDirection = heading;
    flyBlend = 0.0f;
    flyingToPath = 1;
    arrived = 0;
    const VEC3 d = carSub(flyTarget, at);
    const float distanceSquared = carDot(d, d);
    // The turn takes half the flight: 40 m at 10 m/s gives a rate of 0.5 per second, so the blend
    // is full after 2 of the 4 seconds. A target already reached gives no distance to divide by.
    flyBlendRate = distanceSquared <= kCarFlyEpsilon ? 2.0f * speed : 2.0f * speed / std::sqrt(distanceSquared);
    ClearDriver();
    return 1;
}

// Does its work once, as long as primitiveLocal stays set, so FlyToPath and Hover can call it
// repeatedly. The local matrices are kept because carPlaceShapes rebuilds the world ones from them
// whenever the car is placed.
void CCar::CapturePrimitives() {
    if (primitiveLocal != nullptr) return;
    const MATRIX* world = World();
    const int32_t count = model != nullptr ? model->primitiveCount : 0;
    primitiveCount = count;
    primitiveLocal = new MATRIX[static_cast<size_t>(std::max(count, 1))];
    primitiveWorld = new MATRIX[static_cast<size_t>(std::max(count, 1))];
    // The model's primitives are already in the car's frame.
    for (int32_t i = 0; i < count; ++i) {
        primitiveLocal[i] = PRIMITIVE_toMatrix(*model->primitives[i]);
        primitiveWorld[i] = primitiveLocal[i];
        if (world != nullptr) MAT_multiply(world, &primitiveLocal[i], &primitiveWorld[i]);
    }
    if (world != nullptr) heading = carUnit(VEC3{-world->m[0][1], world->m[0][0], 0.0f});
    travelDirection = heading;
}

// --- The frame step ----------------------------------------------------------------------------

namespace {

// What happens past the last sample.
void carEndOfPath(CCar* car) {
    const int32_t mode = car->endMode;
    // With path cleared, Update stops driving a car and lets a helicopter hover. The helicopter's
    // speed is kept here for Hover to wear down gradually.
    auto stop = [car]() {
        car->path = nullptr;
        car->arrived = 1;
        if (!car->helicopter) {
            car->speed = 0.0f;
            car->steeringAngle = 0.0f;
            for (int32_t part = CAR_PART_FRONT_RIGHT_WHEEL; part <= CAR_PART_BACK_LEFT_WHEEL; ++part)
                car->partSpeed[part] = 0.0f;
        }
    };
    auto hide = [car]() {
        car->SetVisible(0);
        CAR_lightModel(car, 0);
    };
    // A car stops for good in whichever mode; the mode just decides whether it is also hidden or
    // marked for deletion. Turning back exists for helicopters alone.
    if (!car->helicopter) {
        if (mode == CAR_END_HIDE_DELETE || mode == CAR_END_HIDE) hide();
        if (mode == CAR_END_HIDE_DELETE) car->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        stop();
        return;
    }
    switch (mode) {
        case CAR_END_STAY: break;
        case CAR_END_TURN_BACK:
            car->pathDirection = -car->pathDirection;
            car->StartReverse();
            break;
        case CAR_END_HIDE_DELETE:
            hide();
            car->flags |= ENTITY_FLAG_DELETE_REQUESTED;
            stop();
            break;
        case CAR_END_HIDE:
            hide();
            stop();
            car->speed = 0.0f;
            break;
        default: stop(); break;
    }
}

}  // namespace

// Moves the vehicle, then steps its parts, and poses the nodes last: PlaceOnGround has already
// posed them, but with the angles from before StepWheels and StepParts.
void CCar::Update(float dt) {
    if (rig == nullptr) return;
    if (helicopter) {
        // The order of these tests is the priority: a flight to a path comes before a turn, and
        // pathPosition stands still during both.
        if (flyingToPath) {
            FlyToPath(dt);
        } else if (turning) {
            TurnStep(dt);
        } else if (path == nullptr) {
            Hover(dt);
        } else {
            pathPosition += dt * speed * static_cast<float>(pathDirection);
            speed = CAR_pathSpeed(path, pathPosition);
            VEC3 point;
            VEC3 direction;
            if (CAR_pathHeading(path, pathPosition, static_cast<float>(pathDirection), 0.05f, &point, &direction)) {
                travelDirection = direction;
                FlyAlong(point, direction, dt);
            } else {
                carEndOfPath(this);
            }
        }
    } else if (path != nullptr) {
        // A car's speed is in miles per hour and v in metres per second, while a helicopter's
        // speed is already in metres per second. 30 mph is about 13.4 m/s, which is 0.22 samples
        // in a 1/60 s frame.
        speed = std::min(rig->speedFactor * dt * 120.0f, rig->topSpeed);
        const float v = speed * CAR_MPH_TO_MPS;
        pathPosition += v * dt;
        VEC3 point;
        VEC3 direction;
        VEC3 ahead;
        if (CAR_pathFrame(path, pathPosition, rig->wheelbase, v * dt, &point, &direction, &ahead)) {
            PlaceOnGround(point, direction, ahead);
            // A radius the car file left at 0 or below spins nothing rather than giving NaN.
            const float front = rig->frontWheelRadius > 0.0f ? v / rig->frontWheelRadius : 0.0f;
            const float back = rig->backWheelRadius > 0.0f ? v / rig->backWheelRadius : 0.0f;
            partSpeed[CAR_PART_FRONT_RIGHT_WHEEL] = front;
            partSpeed[CAR_PART_BACK_RIGHT_WHEEL] = 0.0f - back;
            partSpeed[CAR_PART_BACK_LEFT_WHEEL] = 0.0f - back;
        } else {
            carEndOfPath(this);
        }
        StepWheels(dt);
    }
    UpdateSound();
    StepParts(dt);
    CAR_lightModel(this, visible ? 1 : 0);
    ApplyPartNodes();
}

// --- Placement ---------------------------------------------------------------------------------

namespace {

// The cell that holds a wheel's point: from the wheel's cell of the last frame (else the car's),
// then the cells linked to it; every cell only when neither is known.
CELL* carWheelCell(CELL* last, CELL* own, VEC3 point) {
    CELL* start = last != nullptr ? last : own;
    if (start == nullptr) return CELL::FindCellContaining(point);
    if (CELL::ContainsPoint(start, point)) return start;
    return CELL::NeighbourAtPoint(start, point);
}

// Whether the wheel's own cell holds the ground its probe found: a line down
// through the point and that ground.
bool carCellHoldsGround(const CELL* cell, VEC3 point, const CAR_WHEEL_PROBE& probe) {
    CELL_LINE_QUERY line;
    // The line starts probe.length above the higher of point and ground and ends as far below the
    // ground: a point at 10, ground at 9 and a length of 2 give a line from 12 down to 7.
    const float top = std::max(point.z, probe.hitHeight) + probe.length;
    line.length = top - probe.hitHeight + probe.length;
    return CELL::RayTestCell(cell, VEC3{point.x, point.y, top}, &line);
}

// The collision shapes go where the model now stands, so that what the car hits
// and what walks into it meet it where it is drawn.
void carPlaceShapes(CCar* car) {
    const MATRIX* world = car->World();
    if (world == nullptr) return;
    for (int32_t i = 0; i < car->primitiveCount; ++i)
        MAT_multiply(world, &car->primitiveLocal[i], &car->primitiveWorld[i]);
    FURNITURE::BuildBody(car);
}

}  // namespace

// Replaces the z of each wheel point with a ground height. wheelGroundHeight lasts between frames,
// so a wheel whose probe misses, or finds ground outside the wheel's cell, keeps its last accepted
// height.
void CCar::ProbeWheels(VEC3 wheel[CAR_WHEELS]) {
    for (int w = 0; w < CAR_WHEELS; ++w) {
        CELL* cell = carWheelCell(wheelCell[w], this->cell, wheel[w]);
        wheelCell[w] = cell;
        CAR_WHEEL_PROBE& probe = wheelProbe[w];
        // The line test answers at once, so every frame probes afresh.
        probe.hitHeight = CELL_FLOOR_PROBE;
        CELL::LineTest(this, &wheel[w], &probe);
        if (cell != nullptr && probe.hitHeight > CELL_NO_FLOOR && carCellHoldsGround(cell, wheel[w], probe))
            wheelGroundHeight[w] = probe.hitHeight;
        wheel[w].z = wheelGroundHeight[w];
    }
}

// Spreads four wheel points round the path point, drops them to the ground and takes the up vector
// and height from them. The world matrix must be written before carPlaceShapes multiplies by it,
// and steeringAngle before ApplyPartNodes turns the front wheels.
void CCar::PlaceOnGround(VEC3 point, VEC3 direction, VEC3 ahead) {
    const VEC3 side = carSideOf(direction);
    const float halfBase = rig->wheelbase * 0.5f;
    const float halfTrack = rig->frontTrack * 0.5f;
    // Wheels in part order: front right, back right, back left, front left (+side is left).
    const float along[CAR_WHEELS] = {halfBase, -halfBase, -halfBase, halfBase};
    const float across[CAR_WHEELS] = {-halfTrack, -halfTrack, halfTrack, halfTrack};
    VEC3 wheel[CAR_WHEELS];
    for (int w = 0; w < CAR_WHEELS; ++w) {
        wheel[w] = VEC3{point.x + direction.x * along[w] + side.x * across[w],
                        point.y + direction.y * along[w] + side.y * across[w],
                        point.z + direction.z * along[w] + side.z * across[w]};
    }
    ProbeWheels(wheel);
    auto middle = [](VEC3 a, VEC3 b) { return VEC3{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}; };
    const VEC3 forward = carUnit(carSub(middle(wheel[0], wheel[3]), middle(wheel[1], wheel[2])));
    const VEC3 left = carUnit(carSub(middle(wheel[2], wheel[3]), middle(wheel[0], wheel[1])));
    const VEC3 up = carUnit(VEC3{forward.y * left.z - forward.z * left.y, forward.z * left.x - forward.x * left.z,
                                 forward.x * left.y - forward.y * left.x});
    // Mean ground height plus mean wheel radius: ground at 2.0, 2.0, 2.2 and 2.2 with radii 0.3
    // and 0.4 gives 2.1 + 0.35 = 2.45.
    const float height = (wheel[0].z + wheel[1].z + wheel[2].z + wheel[3].z) * 0.25f +
                         (rig->frontWheelRadius + rig->backWheelRadius) * 0.5f;

    const MATRIX frame = carRows(direction, side, up);
    MATRIX turn;
    MAT_fromEuler(&turn, 0.0f, 0.0f, -kCarQuarterTurn);
    MATRIX* world = World();
    if (world != nullptr) {
        MAT_multiply(&frame, &turn, world);
        // A hidden car's model and shapes stand off by this offset on the three axes, while its
        // cell follows the true point. carUnhiddenPosition must subtract the same amount.
        const float hidden = visible ? 0.0f : CAR_HIDDEN_OFFSET;
        world->m[3][0] = point.x + hidden;
        world->m[3][1] = point.y + hidden;
        world->m[3][2] = height + hidden;
    }
    heading = direction;
    carPlaceShapes(this);

    const VEC3 bend{direction.y * ahead.z - direction.z * ahead.y, direction.z * ahead.x - direction.x * ahead.z,
                    direction.x * ahead.y - direction.y * ahead.x};
    // acos gives no side, so the z of the cross product decides it: a bend of 0.1 to the right is
    // stored as about 6.18.
    steeringAngle = carAcos(carDot(direction, ahead));
    // A bend to the right turns the wheels the other way round.
    if (bend.z < 0.0f) steeringAngle = 6.2831855f - steeringAngle;

    CELL_ENTITY::MoveToCell(this, VEC3{point.x, point.y, height});
    CAR_lightModel(this, visible ? 1 : 0);
    ApplyPartNodes();
}

// --- Helicopters -------------------------------------------------------------------------------

namespace {

// The shared last step of the helicopter moves. The frame's up row is plain vertical, so bank and
// wobble come in through turn. point is the true position; the hidden offset is added here.
void carPlaceHelicopter(CCar* car, VEC3 point, VEC3 direction, float dt) {
    const VEC3 side = carSideOf(direction);
    const float bank = CAR_bankAngle(direction, car->speed);
    MATRIX turn;
    MAT_fromEuler(&turn, bank, 0.0f, -kCarQuarterTurn);
    car->Wobble(bank, dt, &turn);
    const MATRIX frame = carRows(direction, side, VEC3{0.0f, 0.0f, 1.0f});
    MATRIX* world = car->World();
    if (world == nullptr) return;
    MAT_multiply(&frame, &turn, world);
    const float hidden = car->visible ? 0.0f : CAR_HIDDEN_OFFSET;
    world->m[3][0] = point.x + hidden;
    world->m[3][1] = point.y + hidden;
    world->m[3][2] = point.z + hidden;
    carPlaceShapes(car);
    CELL_ENTITY::MoveToCell(car, point);
    CAR_lightModel(car, car->visible ? 1 : 0);
    car->ApplyPartNodes();
}

// Helicopter moves that start from the last position need this, or a hidden one would gain the
// offset again with each placement.
VEC3 carUnhiddenPosition(const CCar* car) {
    const VEC3 at = car->Position();
    const float hidden = car->visible ? 0.0f : CAR_HIDDEN_OFFSET;
    return VEC3{at.x - hidden, at.y - hidden, at.z - hidden};
}

}  // namespace

// direction is a copy, so facing the driver changes the heading shown but leaves travelDirection
// on the path.
void CCar::FlyAlong(VEC3 point, VEC3 direction, float dt) {
    FaceDriver(dt, &direction);
    heading = direction;
    carPlaceHelicopter(this, point, direction, dt);
}

// travelDirection keeps the starting direction while flyBlend grows, so the angle is a share of
// the whole turn, not of what is left. Once the blend is full, flyHeading replaces it. The driver
// is not faced during this flight.
void CCar::FlyToPath(float dt) {
    CapturePrimitives();
    if (flyBlend >= 1.0f) {
        heading = travelDirection = flyHeading;
    } else {
        flyBlend = std::min(flyBlend + flyBlendRate * dt, 1.0f);
        float angle = carAcos(carDot(travelDirection, flyHeading)) * flyBlend;
        if (flyHeading.y * travelDirection.x < flyHeading.x * travelDirection.y) angle = -angle;
        heading = carUnit(carTurnAboutZ(travelDirection, angle));
    }
    VEC3 at = carUnhiddenPosition(this);
    const float step = speed * dt;
    const VEC3 d = carSub(flyTarget, at);
    const float distanceSquared = carDot(d, d);
    // Within two steps the helicopter is set on the target, so it cannot overshoot: with a step of
    // 0.2 m that happens under 0.4 m. Squares are compared to save a root.
    if (distanceSquared >= 4.0f * step * step) {
        const VEC3 towards = carUnit(d);
        at = VEC3{at.x + towards.x * step, at.y + towards.y * step, at.z + towards.z * step};
    } else {
        at = flyTarget;
        flyingToPath = 0;
    }
    carPlaceHelicopter(this, at, heading, dt);
}

// Turns left at a fixed rate, so a half turn takes about 2.5 seconds. FaceDriver gets heading, not
// travelDirection, and so does not disturb the progress of the turn.
void CCar::TurnStep(float dt) {
    travelDirection = carUnit(carTurnAboutZ(travelDirection, dt * kCarTurnRate));
    if (carDot(travelDirection, turnTarget) >= std::cos(dt * kCarTurnDone)) {
        travelDirection = turnTarget;
        turning = 0;
    }
    heading = travelDirection;
    FaceDriver(dt, &heading);
    carPlaceHelicopter(this, carUnhiddenPosition(this), heading, dt);
}

// Wears the speed down by 1 m/s per second from at most 10, so an arrival at 30 m/s reaches 0
// after about 10 seconds. The speed no longer moves the helicopter and just feeds the bank.
// FaceDriver turns travelDirection itself here, so the facing lasts after the driver is gone.
void CCar::Hover(float dt) {
    CapturePrimitives();
    speed = std::max(std::min(speed, 10.0f) - dt, 0.0f);
    FaceDriver(dt, &travelDirection);
    heading = travelDirection;
    carPlaceHelicopter(this, carUnhiddenPosition(this), travelDirection, dt);
}

void CCar::StartReverse() {
    turnTarget = VEC3{-travelDirection.x, -travelDirection.y, -travelDirection.z};
    turning = 1;
}

// Turns direction towards the attached character by the share driverBlend, which needs 2 seconds
// from 0 to 1. It grows within driverRange and shrinks outside it or without a live driver; in
// that last case direction is left alone.
void CCar::FaceDriver(float dt, VEC3* direction) {
    facingLocked = 0;
    if (!HasLiveDriver()) {
        driver = nullptr;
        driverBlend = std::max(driverBlend - dt * 0.5f, 0.0f);
        return;
    }
    driver->GetPosition(&driverPosition);
    const VEC3 at = carUnhiddenPosition(this);
    const float dx = driverPosition.x - at.x;
    const float dy = driverPosition.y - at.y;
    if (dx * dx + dy * dy <= driverRange * driverRange)
        driverBlend = std::min(driverBlend + dt * 0.5f, 1.0f);
    else
        driverBlend = std::max(driverBlend - dt * 0.5f, 0.0f);
    if (driverBlend == 0.0f) return;
    VEC3 wanted{dx, dy, 0.0f};
    // Seat 1 turns the left side to the driver and seat 2 the right: for a driver due east the
    // nose points south or north. Otherwise the nose points at the driver.
    if (seatIndex == 1) wanted = VEC3{dy, -dx, 0.0f};
    if (seatIndex == 2) wanted = VEC3{-dy, dx, 0.0f};
    if (wanted.x == 0.0f && wanted.y == 0.0f) return;  // the driver stands right under it
    wanted = carUnit(wanted);
    if (driverBlend >= 1.0f) {
        *direction = wanted;
        facingLocked = 1;
    } else {
        float angle = carAcos(direction->x * wanted.x + direction->y * wanted.y) * driverBlend;
        if (direction->x * wanted.y - direction->y * wanted.x < 0.0f) angle = -angle;
        *direction = carTurnAboutZ(*direction, angle);
    }
    *direction = carUnit(*direction);
}

// wobbleBlend runs up to 1 and back to 0, where a new random pose is drawn if there is no bank.
// While the helicopter banks, a blend that has come down to 0 stays there.
void CCar::Wobble(float bank, float dt, MATRIX* matrix) {
    if (wobbleBlend == 0.0f && bank == 0.0f) {
        float angles[3];
        for (float& a : angles) {
            // Between 5 and 8 degrees, with a random sign below, so no axis gets a tilt near 0.
            a = 0.0872664675f + carRandom() * (0.13962634f - 0.0872664675f);
            if (RAND_next() & 1u) a = -a;
        }
        MAT_fromEuler(&wobblePose, angles[0], angles[1], angles[2]);
        wobbleBlend = 0.0f;
        // A rise takes 1 to 4 seconds, and the fall lasts as long because the rate just changes
        // sign.
        wobbleRate = 1.0f / (3.0f * carRandom() + 1.0f);
    }
    MATRIX identity;
    MAT_identity(&identity);
    MATRIX blended;
    MAT_interpolate(&wobblePose, &identity, &blended, wobbleBlend);
    // The wobble turns the helicopter in its own frame, before the bank and the heading.
    MAT_multiply(matrix, &blended, matrix);
    const bool rising = wobbleRate > 0.0f;
    wobbleBlend += wobbleRate * dt;
    if (rising && wobbleBlend > 1.0f) {
        wobbleBlend = 1.0f;
        wobbleRate = -wobbleRate;
    } else if (!rising && wobbleBlend < 0.0f) {
        wobbleBlend = 0.0f;
    }
}
