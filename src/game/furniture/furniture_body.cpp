// Furniture bodies: mass and shapes from the model, placement from the render
// matrix, the per-frame body step, the moving-body limit, waking touching
// groups, contact groups and the prop operations.
#include <cmath>
#include <cstdio>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/system/debug.h"
#include "collide/pair_geometry.h"
#include "collide/primitive.h"
#include "dynamics/body.h"
#include "dynamics/sim_world.h"
#include "dynamics/universal_joint.h"
#include "game/cells/cell.h"
#include "game/cells/cell_constraints.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"

namespace {

// A held model follows its owner from cell to cell, and is shown and lit as that cell's other
// entities are: one made outside every cell (a weapon drawn into a hand) starts hidden and would
// stay so, since a cell only wakes its entities when its own state changes.
void furnJoinOwnersCell(FURNITURE* instance, CELL* cell) {
    // The cells are compared before SetCell changes the membership. Staying in the same cell
    // leaves the lighting switch alone. The cell must not be null; both callers test it first.
    if (instance->cell != cell) instance->SetActive((cell->flags & CELL_FLAG_AWAKE) != 0 ? 1 : 0);
    CELL_ENTITY::SetCell(instance, cell);
}

// Four thirds of pi: times the cubed radius it gives a sphere's volume.
constexpr float FURN_SPHERE_VOLUME = 4.18878f;
constexpr float FURN_PI = 3.14159265f;
constexpr float FURN_MIN_STEP = 0.01f;
constexpr float FURN_MAX_STEP = 0.016666668f;
constexpr VEC3 FURN_GRAVITY{0.0f, 0.0f, -9.81f};
constexpr float FURN_DEGREES = 3.14159265f / 180.0f;
constexpr double FURN_HALF_RANDOM_RANGE = 2147483648.0;

// Bodies whose moving flag is set. Activate adds one when it sets the flag; Deactivate, SetOwner
// and FreeBody take one off, so code that changes the flag must keep the count in step.
int32_t g_activeBodies = 0;

// Both flags are needed: a forced Activate can set the moving flag without looking at the body
// flag.
bool furnIsMoving(const FURNITURE* f) {
    return (f->flags & (ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING)) == (ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING);
}

// Handed over beside the body when shapes are placed, because the body's orientation is set from
// unit rows and carries no scale.
MATRIX furnScaleMatrix(const VEC3& scale) {
    MATRIX m{};
    m.m[0][0] = scale.x;
    m.m[1][1] = scale.y;
    m.m[2][2] = scale.z;
    m.m[3][3] = 1.0f;
    return m;
}

VEC3 furnRow(const MATRIX& m, int row) {
    return VEC3{m.m[row][0], m.m[row][1], m.m[row][2]};
}

// A zero vector comes back unchanged instead of being divided by zero.
VEC3 furnBodyUnit(const VEC3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? VEC3{v.x / length, v.y / length, v.z / length} : v;
}

// The point p of the model's frame through the matrix (rows scaled).
VEC3 furnTransform(const MATRIX& m, const VEC3& p) {
    return VEC3{m.m[3][0] + p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
                m.m[3][1] + p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
                m.m[3][2] + p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

// Volume of a model primitive at the given scale; any other type is fatal.
float furnPrimitiveVolume(const CPrimitive& p, const VEC3& s) {
    switch (p.type) {
        case COLSHAPE_BOX: {
            const VEC3& h = static_cast<const CBoxPrimitive&>(p).halfExtents;
            return 2.0f * h.x * h.y * h.z * s.x * s.y * s.z;
        }
        case COLSHAPE_SPHERE: {
            // A sphere has one radius, so the x scale stands for all three axes; the capsule below
            // does the same.
            const float r = static_cast<const CSpherePrimitive&>(p).radius * s.x;
            return FURN_SPHERE_VOLUME * r * r * r;
        }
        case COLSHAPE_CAPSULE: {
            const auto& c = static_cast<const CCapsulePrimitive&>(p);
            const float r = c.radius * s.x;
            // A cylinder of the capsule's length plus one whole sphere for its two round ends.
            return FURN_PI * r * r * c.length * s.x + FURN_SPHERE_VOLUME * r * r * r;
        }
        default: DEBUG_ABORT("Unknown CPrimitive type %d", p.type);
    }
}

// A scaled copy of a model primitive and where it sits on the body.
CPrimitive* furnScaledCopy(const CPrimitive& p, const VEC3& s, const FURNITURE_TYPE* type, RIGIDBODY* body,
                           PRIMITIVE_PLACEMENT* placement) {
    CPrimitive* copy = nullptr;
    // The offset stays in the model's unscaled units; BuildBody and StepBody pass the scale as a
    // matrix when they place the shapes.
    placement->offset = p.position;
    for (int i = 0; i < 3; ++i) placement->orientation[i] = p.orientation[i];
    switch (p.type) {
        case COLSHAPE_BOX: {
            const VEC3& h = static_cast<const CBoxPrimitive&>(p).halfExtents;
            // The box is made from full edge lengths while the model keeps half extents: a half
            // extent of 0.5 at scale 2 gives an edge of 2. The position is left at zero, since
            // placement sets it.
            copy =
                COLSHAPE_initBox(new CBoxPrimitive, VEC3{}, 2.0f * h.x * s.x, 2.0f * h.y * s.y, 2.0f * h.z * s.z, body);
            break;
        }
        case COLSHAPE_SPHERE:
            copy = COLSHAPE_initSphere(new CSpherePrimitive, VEC3{},
                                       static_cast<const CSpherePrimitive&>(p).radius * s.x, body);
            break;
        case COLSHAPE_CAPSULE: {
            const auto& c = static_cast<const CCapsulePrimitive&>(p);
            copy = COLSHAPE_initCapsule(new CCapsulePrimitive, VEC3{}, c.radius * s.x, c.length * s.x, body);
            // Placement runs the capsule against local z from its centre.
            const VEC3 along = furnBodyUnit(c.axis);
            // The model gives one end of the capsule and its axis, so the centre is half a length
            // along: an end at the origin with axis z and length 2 puts it at z = 1.
            placement->offset = VEC3{c.position.x + along.x * c.length * 0.5f, c.position.y + along.y * c.length * 0.5f,
                                     c.position.z + along.z * c.length * 0.5f};
            VEC3 a;
            VEC3 b;
            // The third orientation row is the reversed axis, and the other two are any pair
            // perpendicular to it, which is enough for a shape that is round about its axis.
            const VEC3 back{-along.x, -along.y, -along.z};
            PHYS_perpendicularBasis(back, &a, &b);
            placement->orientation[0] = a;
            placement->orientation[1] = b;
            placement->orientation[2] = back;
            break;
        }
        default: DEBUG_ABORT("Unknown CPrimitive type %d", p.type);
    }
    // Without a type the coefficients stay as the shape's initialiser left them.
    if (type != nullptr) {
        copy->coefficientA = type->contactCoefficients[0];
        copy->coefficientB = type->contactCoefficients[1];
    }
    CONSTRAINTS_checkShapeSize(copy, 1);
    return copy;
}

// Leaves null pointers and a zero count, so it can be called again, as happens when FreeBody is
// followed by BuildPrimitives.
void furnFreeShapes(FURNITURE* f) {
    for (int32_t i = 0; i < f->primitiveCount; ++i) delete f->primitives[i];
    delete[] f->primitives;
    delete[] f->placements;
    delete f->bounds;
    f->primitives = nullptr;
    f->placements = nullptr;
    f->bounds = nullptr;
    f->primitiveCount = 0;
}

// Centre and radius of a shape's bounding sphere.
void furnShapeSphere(const CPrimitive& p, VEC3* centre, float* radius) {
    *centre = p.position;
    *radius = p.GetBoundingRadius();
}

struct FurnSphere {
    FURNITURE* instance;
    VEC3 centre;
    float radius;
};

// Uses the bounding shape when there is one. Otherwise the sphere keeps the first primitive's
// centre and its radius grows to reach over the others, so it encloses them without being the
// smallest. With no shapes it is a point at the instance's position.
FurnSphere furnBoundingSphere(FURNITURE* f) {
    FurnSphere s{f, {}, 0.0f};
    if (f->bounds != nullptr) {
        furnShapeSphere(*f->bounds, &s.centre, &s.radius);
        return s;
    }
    if (f->primitiveCount == 0) {
        f->GetPosition(&s.centre);
        return s;
    }
    furnShapeSphere(*f->primitives[0], &s.centre, &s.radius);
    for (int32_t i = 1; i < f->primitiveCount; ++i) {
        VEC3 c;
        float r;
        furnShapeSphere(*f->primitives[i], &c, &r);
        const float dx = c.x - s.centre.x, dy = c.y - s.centre.y, dz = c.z - s.centre.z;
        // Distance to the far side of this shape: a centre 3 away with radius 0.5 needs a radius
        // of 3.5.
        const float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + r;
        if (reach > s.radius) s.radius = reach;
    }
    return s;
}

// A coarse filter before the exact shape test. Horizontal and vertical distances are compared
// separately, so it lets through more than true spheres would: two of radius 1 that are 1.9 apart
// both ways pass, although their centres are about 2.7 apart.
bool furnSpheresOverlap(const FurnSphere& a, const FurnSphere& b) {
    const float sum = a.radius + b.radius;
    const float dx = a.centre.x - b.centre.x, dy = a.centre.y - b.centre.y;
    return std::sqrt(dx * dx + dy * dy) <= sum && std::fabs(a.centre.z - b.centre.z) <= sum;
}

// The bounding shapes can only rule a touch out, and only when both instances have one; a touch
// needs a pair of primitives that collide. An instance without primitives touches nothing.
bool furnShapesTouch(const FURNITURE* a, const FURNITURE* b) {
    if (a->bounds != nullptr && b->bounds != nullptr && !SIM_collidePair(*a->bounds, *b->bounds)) return false;
    for (int32_t i = 0; i < a->primitiveCount; ++i) {
        for (int32_t j = 0; j < b->primitiveCount; ++j) {
            if (SIM_collidePair(*a->primitives[i], *b->primitives[j])) return true;
        }
    }
    return false;
}

// Candidates for a group wake: the cell's furniture of kind 1 that is dynamic,
// not kept still and has a body.
void furnCollectWakeCandidates(CELL* cell, bool first, FurnSphere* active, int32_t* activeCount, FurnSphere* resting,
                               int32_t* restingCount) {
    // There may be no cell here, for an instance outside every cell or a portal with nothing
    // across it.
    if (cell == nullptr) return;
    for (ENTITY* e = cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
        auto* ce = static_cast<CELL_ENTITY*>(e);
        if (ce->type != CELL_ENTITY_FURNITURE) continue;
        auto* f = static_cast<FURNITURE*>(ce);
        if ((f->flags & ENTITY_FLAG_HAS_BODY) == 0 || (f->flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) != 0 ||
            f->body == nullptr) {
            continue;
        }
        // A wake requested earlier in the frame counts as awake, so bodies about to move also
        // spread the wake.
        const bool awake = (f->flags & ENTITY_FLAG_MOVING) != 0 || (f->stateBits & FURNITURE_STATE_WAKE) != 0;
        if (awake) {
            // Awake bodies across the portal go into neither list: they do not start a spread, and
            // they need no waking. A full list drops further entries.
            if (first && *activeCount < FURNITURE_MAX_ACTIVE) active[(*activeCount)++] = furnBoundingSphere(f);
        } else if (*restingCount < FURNITURE_MAX_ACTIVE) {
            resting[(*restingCount)++] = furnBoundingSphere(f);
        }
    }
}

}  // namespace

int32_t FURNITURE::ActiveCount() {
    return g_activeBodies;
}

// Overwrites the count without touching any instance's moving flag, so the caller has to keep the
// two in agreement.
void FURNITURE::SetActiveCount(int32_t count) {
    g_activeBodies = count;
}

// Takes the density that makes the unscaled model weigh the type's first mass factor, then applies
// it to the scaled volumes. With a factor of 10, a uniform scale of 2 gives eight times the volume
// and a scaledMass of 80. The moments are summed per primitive, each about its own centre, so the
// primitives' positions do not enter.
float FURNITURE::ComputeMass(FURNITURE* instance, VEC3* inertia) {
    const FURNITURE_MODEL* model = instance->model;
    const float a = instance->type != nullptr ? instance->type->massFactorA : 0.0f;
    const VEC3 one{1.0f, 1.0f, 1.0f};
    const VEC3& s = instance->scale;
    const int32_t count = model != nullptr ? model->primitiveCount : 0;
    float unscaled = 0.0f;
    float scaled = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        unscaled += furnPrimitiveVolume(*model->primitives[i], one);
        scaled += furnPrimitiveVolume(*model->primitives[i], s);
    }
    // A model without volume takes density 1, which avoids a division by zero.
    const float density = unscaled > 0.0f ? a / unscaled : 1.0f;
    instance->scaledMass = density * scaled;
    // Without primitives there is no shape to derive moments from, so each axis gets that of a
    // solid sphere of radius 1 weighing the mass factor. They stay positive, as the solver
    // demands, while the factor is positive.
    if (count == 0) {
        *inertia = VEC3{0.4f * a, 0.4f * a, 0.4f * a};
        return instance->scaledMass;
    }
    *inertia = VEC3{};
    for (int32_t i = 0; i < count; ++i) {
        const CPrimitive& p = *model->primitives[i];
        const float m = density * furnPrimitiveVolume(p, s);
        if (p.type == COLSHAPE_BOX) {
            const VEC3& h = static_cast<const CBoxPrimitive&>(p).halfExtents;
            // Full edge lengths, as the division by 12 in a solid box's moments expects.
            const float x = 2.0f * h.x * s.x, y = 2.0f * h.y * s.y, z = 2.0f * h.z * s.z;
            inertia->x += m * (y * y + z * z) / 12.0f;
            inertia->y += m * (x * x + z * z) / 12.0f;
            inertia->z += m * (x * x + y * y) / 12.0f;
        } else if (p.type == COLSHAPE_SPHERE) {
            const float r = static_cast<const CSpherePrimitive&>(p).radius * s.x;
            inertia->x += 0.4f * m * r * r;
            inertia->y += 0.4f * m * r * r;
            inertia->z += 0.4f * m * r * r;
        } else {
            const auto& c = static_cast<const CCapsulePrimitive&>(p);
            const float r = c.radius * s.x, length = c.length * s.x;
            const float across = m * (length * length / 12.0f + r * r / 2.0f);
            inertia->x += across;
            inertia->y += across;
            inertia->z += m * r * r / 2.0f;
        }
    }
    return instance->scaledMass;
}

// Drops the old shapes first, so it can be called again after a change of model or scale. The body
// must already be made, because each copy is given it as its owner. Without a model the instance
// ends with no shapes and BuildBody is not run.
void FURNITURE::BuildPrimitives(FURNITURE* instance) {
    furnFreeShapes(instance);
    const FURNITURE_MODEL* model = instance->model;
    if (model == nullptr) return;
    const VEC3& s = instance->scale;
    instance->primitiveCount = model->primitiveCount;
    if (model->primitiveCount > 0) {
        instance->primitives = new CPrimitive*[model->primitiveCount];
        instance->placements = new PRIMITIVE_PLACEMENT[model->primitiveCount];
        for (int32_t i = 0; i < model->primitiveCount; ++i) {
            instance->primitives[i] =
                furnScaledCopy(*model->primitives[i], s, instance->type, instance->body, &instance->placements[i]);
        }
    }
    if (model->bounds != nullptr) {
        instance->bounds =
            furnScaledCopy(*model->bounds, s, instance->type, instance->body, &instance->boundsPlacement);
    }
    // The copies were made at the origin; this puts them where the instance stands.
    BuildBody(instance);
}

// Derives the body's pose from the render matrix, the reverse of StepBody, which derives the
// render matrix from the body. Call it after each change made to the matrix from outside, or the
// next step would draw the instance back at the old pose.
void FURNITURE::BuildBody(FURNITURE* instance) {
    MATRIX world;
    if (instance->renderInstance != nullptr) {
        world = *FURNITURE_renderMatrix(instance);
    } else {
        MAT_identity(&world);
        world.m[3][0] = instance->bodyPosition.x;
        world.m[3][1] = instance->bodyPosition.y;
        world.m[3][2] = instance->bodyPosition.z;
    }
    const bool car = instance->CELL_ENTITY::type == CELL_ENTITY_CAR;
    // The body sits at the model's centre offset rather than at its origin. Cars take no offset,
    // and without a render instance bodyPosition already is the body's place.
    const VEC3 c = instance->model != nullptr && !car && instance->renderInstance != nullptr
                       ? instance->model->centreOffset
                       : VEC3{};
    // The render matrix may be scaled, and the body's orientation needs pure rotation, so each row
    // is brought to unit length.
    VEC3 rows[3] = {furnBodyUnit(furnRow(world, 0)), furnBodyUnit(furnRow(world, 1)), furnBodyUnit(furnRow(world, 2))};
    // Uses the scaled rows, so the offset scales too: an origin at z = 2, an offset of 0.5 and
    // scale 2 put the body at z = 3.
    const VEC3 position = furnTransform(world, c);
    instance->bodyPosition = position;
    RIGIDBODY pose;
    RIGIDBODY* body = instance->body;
    // An instance that never moves still needs a pose to place its shapes by, so a temporary body
    // on the stack serves for this call.
    if (body == nullptr) {
        PHYS_initBody(&pose);
        body = &pose;
    }
    PHYS_setOrientationFromMatrix(body, rows);
    PHYS_setPosition(body, position);
    PHYS_refresh(body);
    const MATRIX scale = furnScaleMatrix(instance->scale);
    CONSTRAINTS_setPrimitivesScaled(scale, &instance->boundsPlacement, instance->bounds, *body, instance->placements,
                                    instance->primitives, instance->primitiveCount);
}

// Replaces whatever body and shapes there were. An instance without the body flag gets shapes
// alone, which counts as success.
bool FURNITURE::MakeBody(FURNITURE* instance, const VEC3& bodyPosition, const MATRIX& world) {
    FreeBody(instance);
    instance->bodyPosition = bodyPosition;
    // Read before a failure below clears the flag, so that the return value can still tell a
    // refused body from one that was never wanted.
    const bool dynamic = (instance->flags & ENTITY_FLAG_HAS_BODY) != 0;
    if (dynamic) {
        auto* body = new RIGIDBODY;
        PHYS_initBody(body);
        VEC3 inertia;
        ComputeMass(instance, &inertia);
        const FURNITURE_TYPE* type = instance->type;
        // The solver's mass comes from the type's two factors alone, with 50 and 20 giving 10; the
        // volume-based mass goes into scaledMass. Without a type it is 0, which is refused below.
        const float mass = type != nullptr ? type->massFactorA * type->massFactorB * 0.01f : 0.0f;
        body->secondMassProperty = type != nullptr ? type->massProperty : 0.0f;
        // A body without a positive mass or moments would divide by zero in the solver.
        if (!PHYS_setMassProps(FURN_GRAVITY, body, inertia, mass, 0)) {
            const FURNITURE_MODEL* typeModel =
                type != nullptr && type->models[0] != nullptr ? type->models[0] : instance->model;
            std::fprintf(
                stderr, "FURNITURE > type '%s' (of '%s'): mass %g or moments (%g, %g, %g) not positive, no body\n",
                typeModel != nullptr ? typeModel->name : "?", instance->name, static_cast<double>(mass),
                static_cast<double>(inertia.x), static_cast<double>(inertia.y), static_cast<double>(inertia.z));
            // With both flags cleared the instance goes on as one that never moves. Its shapes are
            // still built below, so it can still be collided with.
            delete body;
            instance->flags &= ~(ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING);
        } else {
            VEC3 rows[3] = {furnBodyUnit(furnRow(world, 0)), furnBodyUnit(furnRow(world, 1)),
                            furnBodyUnit(furnRow(world, 2))};
            PHYS_setOrientationFromMatrix(body, rows);
            PHYS_setPosition(body, bodyPosition);
            PHYS_integrate(body, 0.0f);
            instance->body = body;
        }
    }
    // With a model and a render instance, this ends in BuildBody, which takes the pose again from
    // the render matrix, so that matrix should already agree with the position passed in.
    BuildPrimitives(instance);
    return instance->body != nullptr || !dynamic;
}

void FURNITURE::ReserveConstraints(FURNITURE* instance, CELL* cell) {
    const FURNITURE_TYPE* type = instance->type;
    if (cell == nullptr || type == nullptr || instance->body == nullptr) return;
    const int32_t* counts = type->constraintCounts;
    // A type that asks for no joints must not make the cell create its pool.
    if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) return;
    if (!CELL::CreateConstraintSet(cell, CELL_CONSTRAINT_ROOM[0], CELL_CONSTRAINT_ROOM[1], CELL_CONSTRAINT_ROOM[2],
                                   CELL_CONSTRAINT_ROOM[3]))
        return;
    // Remembered so that FreeBody can take the records out of this pool even after the instance
    // has moved to another cell.
    instance->constraintCell = cell;
    CELL::ReservePointConstraints(cell, instance->body, counts[0]);
    if (counts[2] <= 0) return;
    // The shapes must be built and placed by now, since the hanging point is taken from them: a
    // sphere centred at z = 2 with radius 0.5 hangs from z = 2.5.
    const FurnSphere sphere = furnBoundingSphere(instance);
    const VEC3 anchor{sphere.centre.x, sphere.centre.y, sphere.centre.z + sphere.radius};
    const VEC3 up{0.0f, 0.0f, 1.0f};
    const VEC3 across{0.0f, 1.0f, 0.0f};
    // Built in a local first, so a joint that cannot be made takes no place in the pool. A full
    // pool leaves the body without one.
    PHYS_UNIVERSAL made{};
    if (!PHYS_createUniversal(&made, instance->body, nullptr, anchor, up, across, up, across, 1.0f, -1.0f, 1.0f, -1.0f,
                              0.5236f, 0.5236f, 3.0f))
        return;
    if (PHYS_UNIVERSAL* joint = CELL::TakeUniversal(cell)) *joint = made;
}

// The order matters: constraint records name the body and must go before it is deleted, and the
// count is lowered while the body and its flags can still be read. Calling it without a body just
// clears the shapes and the pool pointer.
void FURNITURE::FreeBody(FURNITURE* instance) {
    if (instance->body != nullptr && instance->constraintCell != nullptr) {
        CELL::RemoveBodyConstraints(instance->constraintCell, instance->body);
    }
    instance->constraintCell = nullptr;
    if (instance->body != nullptr && furnIsMoving(instance) && g_activeBodies > 0) --g_activeBodies;
    furnFreeShapes(instance);
    delete instance->body;
    instance->body = nullptr;
}

// Squared lengths are compared with the squared rest speed, which saves the roots. At a rest speed
// of 0.1 the limit is 0.01, so a velocity of (0.08, 0.08, 0) gives 0.0128 and restarts the timer.
// Without a type both limits are 0, and an exactly still body is at rest at once.
int FURNITURE::IsAtRest(const RIGIDBODY* state, float dt) {
    const float speed = type != nullptr ? type->restSpeed : 0.0f;
    const VEC3& v = state->velocity;
    const VEC3& w = state->angularVelocity;
    const float limit = speed * speed;
    if (v.x * v.x + v.y * v.y + v.z * v.z > limit || w.x * w.x + w.y * w.y + w.z * w.z > limit) {
        atRestTimer = 0.0f;
        return 0;
    }
    atRestTimer += dt;
    return atRestTimer >= (type != nullptr ? type->restTime : 0.0f) ? 1 : 0;
}

// Force skips every check, the limit included, so the caller then answers for the count and for
// there being a body.
void FURNITURE::Activate(FURNITURE* instance, int force) {
    if (!force) {
        if (g_activeBodies >= FURNITURE_MAX_ACTIVE || instance->owner != nullptr || instance->body == nullptr) return;
        // Pushes must be cleared here, or they would pile up over the frames and all act at once
        // when the body finally breaks loose.
        if (instance->damage < instance->breakLooseDamage) {
            PHYS_clearImpulse(instance->body);
            PHYS_clearAngularImpulse(instance->body);
            PHYS_clearForce(instance->body);
            return;
        }
    }
    // From the first wake the body step moves the instance, so the animated transform lets go for
    // good. The record itself stays in the map.
    instance->animated = nullptr;
    instance->settleCounter = 0;
    // Counted once, however often a moving body is activated again.
    if ((instance->flags & ENTITY_FLAG_MOVING) == 0) {
        ++g_activeBodies;
        instance->flags |= ENTITY_FLAG_MOVING;
    }
}

// Clears the velocities as well, so a later wake does not resume the old motion.
void FURNITURE::Deactivate(FURNITURE* instance) {
    if (instance->flags & ENTITY_FLAG_MOVING) {
        instance->flags &= ~ENTITY_FLAG_MOVING;
        if (g_activeBodies > 0) --g_activeBodies;
    }
    instance->atRestTimer = 0.0f;
    if (instance->body != nullptr) {
        PHYS_setVelocity(instance->body, VEC3{});
        PHYS_setAngularVelocity(instance->body, VEC3{});
    }
}

// Adds to the current velocity and wakes a resting body first. When the limit is reached a resting
// body gets nothing.
void FURNITURE::AddVelocity(FURNITURE* instance, const VEC3& velocity) {
    RIGIDBODY* body = instance->body;
    if (body == nullptr) return;
    if (!furnIsMoving(instance)) {
        if (g_activeBodies >= FURNITURE_MAX_ACTIVE) return;
        Activate(instance, 0);
    }
    const VEC3 v = body->velocity;
    PHYS_setVelocity(body, VEC3{v.x + velocity.x, v.y + velocity.y, v.z + velocity.z});
}

// Spreads outward from the awake bodies of the instance's cell, marking each resting body that
// touches one, then those that touch the newly marked, until a pass finds none. If A moves, B
// touches A and C touches B, the first pass marks B and the second C. The marks are all kept or
// all taken back.
int FURNITURE::CanActivateGroup(FURNITURE* instance) {
    // Static arrays are shared by all calls, so two calls must not run at the same time.
    static FurnSphere active[FURNITURE_MAX_ACTIVE];
    static FurnSphere resting[FURNITURE_MAX_ACTIVE];
    static FurnSphere woken[FURNITURE_MAX_ACTIVE];
    int32_t activeCount = 0;
    int32_t restingCount = 0;
    furnCollectWakeCandidates(instance->cell, true, active, &activeCount, resting, &restingCount);
    if (instance->portal != nullptr) {
        // An instance standing in a portal can touch bodies on its far side, so these are
        // candidates as well.
        furnCollectWakeCandidates(CELL_otherCell(instance->portal, instance->cell), false, active, &activeCount,
                                  resting, &restingCount);
    }
    int32_t wokenTotal = 0;
    static FURNITURE* result[FURNITURE_MAX_ACTIVE];
    while (activeCount > 0) {
        int32_t wokenNow = 0;
        for (int32_t r = 0; r < restingCount;) {
            bool touched = false;
            for (int32_t a = 0; a < activeCount && !touched; ++a) {
                // The cheap sphere test runs first and spares most pairs the shape test.
                touched = furnSpheresOverlap(resting[r], active[a]) &&
                          furnShapesTouch(resting[r].instance, active[a].instance);
            }
            if (!touched) {
                ++r;
                continue;
            }
            FURNITURE* f = resting[r].instance;
            if (g_activeBodies < FURNITURE_MAX_ACTIVE) f->stateBits |= FURNITURE_STATE_WAKE;
            // Recorded even when the limit kept the bit from being set, so that the total below is
            // the full size of the group.
            result[wokenTotal++] = f;
            woken[wokenNow++] = resting[r];
            // The last entry fills the gap and r stays put, so the entry moved here is tested
            // next. Each body leaves the list once, which keeps the result within its array.
            resting[r] = resting[--restingCount];
        }
        // Only the newly marked go on: the earlier ones have already been tested against every
        // body still resting.
        for (int32_t i = 0; i < wokenNow; ++i) active[i] = woken[i];
        activeCount = wokenNow;
    }
    // Keeps one place back for the instance that asked, which is not in the total. With 200
    // moving, 55 touched bodies pass and the asker makes 256; 56 are refused.
    if (wokenTotal + g_activeBodies > FURNITURE_MAX_ACTIVE - 1) {
        for (int32_t i = 0; i < wokenTotal; ++i) result[i]->stateBits &= ~FURNITURE_STATE_WAKE;
        return 0;
    }
    return 1;
}

// The instance's own bit is set first so that CanActivateGroup sees it as awake and spreads from
// it. On refusal the bit is taken back, but the update hook stays cleared.
void FURNITURE::RequestWake(FURNITURE* instance) {
    if (g_activeBodies < FURNITURE_MAX_ACTIVE) instance->stateBits |= FURNITURE_STATE_WAKE;
    instance->updateHook = nullptr;
    if (!CanActivateGroup(instance)) instance->stateBits &= ~FURNITURE_STATE_WAKE;
}

// A group is a ring through groupNext whose members share one id. Two loose instances start a
// ring, a loose one is inserted after a member, and two rings are merged under b's id.
void FURNITURE::JoinContactGroup(FURNITURE* a, FURNITURE* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    if (a->contactGroup == -1 && b->contactGroup == -1) {
        const int32_t id = SIM_newContactGroup(a);
        // No id to be had: both stay outside any group.
        if (id == -1) return;
        a->contactGroup = id;
        b->contactGroup = id;
        a->groupNext = b;
        b->groupNext = a;
        return;
    }
    if (a->contactGroup == -1 || b->contactGroup == -1) {
        FURNITURE* member = a->contactGroup == -1 ? b : a;
        FURNITURE* joiner = a->contactGroup == -1 ? a : b;
        joiner->contactGroup = member->contactGroup;
        // Linked to the member's successor before the member is pointed at the joiner; the other
        // order would lose the rest of the ring.
        joiner->groupNext = member->groupNext != nullptr ? member->groupNext : member;
        member->groupNext = joiner;
        return;
    }
    if (a->contactGroup == b->contactGroup) return;
    SIM_clearContactGroup(a->contactGroup);
    FURNITURE* m = a;
    // A ring holds at most the moving bodies and the resting ones they touch.
    for (int32_t steps = 0; m != nullptr && steps < 2 * FURNITURE_MAX_ACTIVE; ++steps) {
        m->contactGroup = b->contactGroup;
        m = m->groupNext;
        if (m == a) break;
    }
    // Swapping the two successors joins the rings into one: a-x-a and b-y-b become a-y-b-x-a. Done
    // within a single ring it would split it, hence the test for equal ids above.
    FURNITURE* afterA = a->groupNext;
    a->groupNext = b->groupNext;
    b->groupNext = afterA;
}

// Hiding also moves the instance 100000 units along each axis, so its shapes leave the level with
// it; showing moves it back by the same amount.
void FURNITURE::SetHidden(FURNITURE* instance, int hide) {
    const bool hidden = (instance->flags & ENTITY_FLAG_HIDDEN_FURNITURE) != 0;
    // Without this a second hide would shift it twice, and one show would not bring it back.
    if ((hide != 0) == hidden) return;
    const float shift = hide ? 100000.0f : -100000.0f;
    if (hide) {
        instance->flags |= ENTITY_FLAG_HIDDEN_FURNITURE;
        instance->SetActive(0);
    } else {
        // The flag goes before the switch, since a hidden instance refuses to be switched on.
        instance->flags &= ~ENTITY_FLAG_HIDDEN_FURNITURE;
        instance->SetActive(1);
    }
    if (instance->renderInstance != nullptr) {
        MATRIX& world = *FURNITURE_renderMatrix(instance);
        world.m[3][0] += shift;
        world.m[3][1] += shift;
        world.m[3][2] += shift;
        FURNITURE_refreshRender(instance);
    } else {
        instance->bodyPosition =
            VEC3{instance->bodyPosition.x + shift, instance->bodyPosition.y + shift, instance->bodyPosition.z + shift};
    }
    // Brings the body and shapes after the shifted matrix.
    BuildBody(instance);
}

// The body's velocities are left in its record; PlaceAtOwnerBone clears them and Launch overwrites
// them.
void FURNITURE::SetOwner(FURNITURE* instance, ENTITY* newOwner, uint32_t slot) {
    instance->owner = newOwner;
    instance->ownerSlot = slot;
    // A null owner, or one that is no cell entity, fails the cast and leaves the instance in its
    // present cell.
    if (auto* holder = dynamic_cast<CELL_ENTITY*>(newOwner); holder != nullptr && holder->cell != nullptr) {
        furnJoinOwnersCell(instance, holder->cell);
    }
    if (instance->flags & ENTITY_FLAG_MOVING) {
        instance->flags &= ~ENTITY_FLAG_MOVING;
        if (g_activeBodies > 0) --g_activeBodies;
    }
    instance->atRestTimer = 0.0f;
}

void FURNITURE::MoveTo(FURNITURE* instance, const VEC3& position) {
    instance->SetPosition(position);
    // Without a render instance BuildBody reads its place from here, so it has to be set first.
    if (instance->renderInstance == nullptr) instance->bodyPosition = position;
    BuildBody(instance);
    UpdateCellAtPosition(instance, position);
}

namespace {

// The matrix the instance is drawn with (its body placement when it has no
// render instance).
MATRIX furnWorld(const FURNITURE* f) {
    if (f->renderInstance != nullptr) return *FURNITURE_renderMatrix(f);
    MATRIX m;
    MAT_identity(&m);
    m.m[3][0] = f->bodyPosition.x;
    m.m[3][1] = f->bodyPosition.y;
    m.m[3][2] = f->bodyPosition.z;
    return m;
}

// Puts the instance at the matrix and places its shapes and body there.
void furnSetWorld(FURNITURE* f, const MATRIX& world) {
    if (f->renderInstance != nullptr) {
        FURNITURE_setRenderMatrix(f, world);
    } else {
        // Just the position is kept in this case; the matrix's rotation has nowhere to go.
        f->bodyPosition = VEC3{world.m[3][0], world.m[3][1], world.m[3][2]};
    }
    FURNITURE::BuildBody(f);
}

// A random angle within a quarter turn either way.
float furnRandomQuarterTurn() {
    const double r = static_cast<double>(RAND_next()) / FURN_HALF_RANDOM_RANGE - 1.0;
    return static_cast<float>(r) * (FURN_PI / 4.0f);
}

}  // namespace

void FURNITURE::PlaceAtOwnerBone(FURNITURE* instance, const MATRIX& bone, const VEC3& offset, const VEC3& angles) {
    MATRIX local;
    MAT_fromEuler(&local, angles.x, angles.y, angles.z);
    local.m[3][0] = offset.x;
    local.m[3][1] = offset.y;
    local.m[3][2] = offset.z;
    MATRIX world;
    MAT_multiply(&bone, &local, &world);
    // Scaling the rows stretches the model along its own axes, whichever way the bone turns it.
    // The position row is left out, so the offset is not scaled.
    const float factors[3] = {instance->scale.x, instance->scale.y, instance->scale.z};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) world.m[row][column] *= factors[row];
    }
    if (auto* holder = dynamic_cast<CELL_ENTITY*>(instance->owner); holder != nullptr && holder->cell != nullptr) {
        furnJoinOwnersCell(instance, holder->cell);
    }
    furnSetWorld(instance, world);
    // After the placement, so a body that was still moving does not drift away from the hand on a
    // later step.
    Deactivate(instance);
}

void FURNITURE::Launch(FURNITURE* instance, const VEC3& velocity, const VEC3& angularVelocity) {
    // The owner must go first, because Activate refuses an owned instance.
    SetOwner(instance, nullptr, 0);
    MATRIX world = furnWorld(instance);
    MATRIX turned;
    // The two matrices take turns as source and result, so the last turn ends in turned.
    MAT_rotateX(&world, furnRandomQuarterTurn(), &turned);
    MAT_rotateY(&turned, furnRandomQuarterTurn(), &world);
    MAT_rotateZ(&world, furnRandomQuarterTurn(), &turned);
    furnSetWorld(instance, turned);
    // Without a body the prop is freed and turned, but it does not fly.
    if (instance->body == nullptr) return;
    PHYS_setVelocity(instance->body, velocity);
    PHYS_setAngularVelocity(instance->body, angularVelocity);
    // A resting body is never integrated: the thrown prop must move to fly.
    Activate(instance, 0);
}

// The position always comes from the instance's own matrix, so a base supplies its orientation and
// scale but never moves it. Repeated calls with the same base do not add up, while with a null
// base each call turns it further.
void FURNITURE::Rotate(FURNITURE* instance, const VEC3& degrees, const MATRIX* base) {
    const MATRIX world = furnWorld(instance);
    MATRIX turn;
    MAT_fromEuler(&turn, degrees.x * FURN_DEGREES, degrees.y * FURN_DEGREES, degrees.z * FURN_DEGREES);
    MATRIX turned;
    MAT_multiply3x3(&turn, base != nullptr ? base : &world, &turned);
    for (int i = 0; i < 3; ++i) turned.m[3][i] = world.m[3][i];
    turned.m[3][3] = 1.0f;
    furnSetWorld(instance, turned);
}

bool FURNITURE::HasSteppedBody(const FURNITURE* instance) {
    // A bound transform keeps the body out of the step until the moving flag is set; a forced
    // Activate or a wake also drops the transform.
    return (instance->flags & ENTITY_FLAG_HAS_BODY) != 0 && (instance->flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) == 0 &&
           instance->body != nullptr && (instance->animated == nullptr || (instance->flags & ENTITY_FLAG_MOVING) != 0);
}

// The body must not be null, which HasSteppedBody checks. Data runs from the body to the shapes,
// then to the render matrix, and last to the cell membership, each taking its position from the
// one before.
void FURNITURE::StepBody(FURNITURE* f, float dt) {
    RIGIDBODY* body = f->body;
    // A very short or long frame is stepped as if it were within the range: 0.002 s counts as 0.01
    // and 0.1 s as 1/60, so at low frame rates bodies move slower than real time instead of taking
    // large steps.
    const float step = dt < FURN_MIN_STEP ? FURN_MIN_STEP : (dt > FURN_MAX_STEP ? FURN_MAX_STEP : dt);
    const bool active = (f->flags & ENTITY_FLAG_MOVING) != 0;
    // Outside every cell a resting body goes on, without being integrated, so its shapes and
    // render matrix still follow it.
    if (f->cell != nullptr && !active) return;
    if (active) PHYS_integrate(body, step);
    const MATRIX scale = furnScaleMatrix(f->scale);
    CONSTRAINTS_setPrimitivesScaled(scale, &f->boundsPlacement, f->bounds, *body, f->placements, f->primitives,
                                    f->primitiveCount);
    MATRIX transform;
    PHYS_getTransform(body, &transform);
    // Undoes the offset BuildBody added, to get from the body's centre back to the model's origin:
    // a body at z = 3 with an offset of 0.5 at scale 2 gives z = 2. The two must agree, or the
    // instance would creep with each pass through both.
    const VEC3 c = f->model != nullptr && f->CELL_ENTITY::type != CELL_ENTITY_CAR ? f->model->centreOffset : VEC3{};
    const VEC3 cs{c.x * f->scale.x, c.y * f->scale.y, c.z * f->scale.z};
    for (int i = 0; i < 3; ++i) {
        (&transform.m[3][0])[i] -= cs.x * transform.m[0][i] + cs.y * transform.m[1][i] + cs.z * transform.m[2][i];
    }
    // Scaled after the offset is taken off, since cs already holds the scale and scaled rows would
    // apply it twice.
    if (f->flags & FURNITURE_FLAG_SCALED) {
        const float factors[3] = {f->scale.x, f->scale.y, f->scale.z};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) transform.m[row][column] *= factors[row];
        }
    }
    // The body's centre, not the model's origin that the render matrix holds.
    f->bodyPosition = body->position;
    FURNITURE_setRenderMatrix(f, transform);
    if (f->cell == nullptr) return;
    const VEC3 position{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
    CELL_ENTITY::MoveToCell(f, position);
    // Found afresh in each step, so a body that has left the portal's box does not keep the old
    // neighbour.
    f->neighbourCell = nullptr;
    if (f->portal != nullptr) {
        f->neighbourCell = CELL_otherCell(f->portal, f->cell);
        return;
    }
    // Without a bounding shape the first primitive stands for the whole instance.
    const CPrimitive* probe = f->bounds != nullptr ? f->bounds : (f->primitiveCount > 0 ? f->primitives[0] : nullptr);
    if (probe == nullptr || f->cell == nullptr) return;
    for (int32_t i = 0; i < f->cell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(f->cell, i);
        if (portal == nullptr) continue;
        CBoxPrimitive box;
        COLSHAPE_initBox(&box, portal->volume.centre, 2.0f * portal->volume.halfExtents.x,
                         2.0f * portal->volume.halfExtents.y, 2.0f * portal->volume.halfExtents.z, nullptr);
        // The first overlapping portal wins, in the cell's own order; later ones are not looked
        // at.
        if (CONSTRAINTS_overlapBox(*probe, box)) {
            f->neighbourCell = CELL_otherCell(portal, f->cell);
            return;
        }
    }
}
