// Emitter and initialiser operations: they fill free slots each simulation step and give new
// particles (age exactly 0) their starting colour, scale and random variation.
#include "base/maths/random.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_kernel_util.h"
#include "game/particles/pe_operation.h"

#include <cmath>

namespace {

// Huge counts are bounded here; the slot search ends a step's emission long before anyway.
constexpr float kMaxEmittedPerStep = 16777216.0f;

// The whole number of particles owed this step; the fraction is carried in the remainder.
uint32_t peEmitCount(const PE_EMITTER* e, float count, float step, float* remainder) {
    // A stopping emitter owes nothing, and its remainder is left as it was.
    if ((e->flags & PE_EMITTER_STOPPING) != 0) return 0;
    // With count 2.5 and step 1, the first call gives 2 and carries 0.5; the next reaches 3.0 and
    // gives 3, so the average rate holds.
    const float n = count * step + *remainder;
    if (!(n >= 0.0f)) {  // negative or NaN: owe nothing
        *remainder = 0.0f;
        return 0;
    }
    // The cap has to come before the cast below, which would be undefined for a float beyond the
    // range of uint32_t.
    const float whole = std::trunc(std::fmin(n, kMaxEmittedPerStep));
    *remainder = n - whole;
    // When the cap applies, the rest can be far above 1. It is dropped rather than carried, so an
    // infinite count cannot leave infinity in the remainder.
    if (*remainder >= 1.0f || *remainder < 0.0f) *remainder = 0.0f;
    return whole < 1.0f ? 0u : static_cast<uint32_t>(whole);
}

// Fills the next free slot; false when the emitter is full. A particle born with lifespan 0
// would be a free slot, so it takes none and is not counted.
bool peEmit(PE_EMITTER* e, float lifespan, const VEC3& position, const VEC3& velocity) {
    if (lifespan == 0.0f) return true;
    const int32_t slot = PE_findFreeSlot(e);
    if (slot < 0) return false;
    // The non-zero lifespan is what claims the slot. The age is not written here, so a free slot
    // must already hold age 0, as zero-filled arrays and PE_killParticle leave it; the
    // initialisers below recognise a new particle by that.
    PE_lifespans(e)[slot] = lifespan;
    PE_positions(e)[slot] = position;
    PE_velocities(e)[slot] = velocity;
    ++e->liveCount;
    // The next search starts at the slot just filled and steps on from there, instead of
    // rescanning the live slots from 0.
    e->cursor = static_cast<uint32_t>(slot);
    return true;
}

float peUniform() {
    // The result can be exactly 1: a draw of 4294967295 gives a quotient just below 1 that rounds
    // up when narrowed to float.
    return static_cast<float>(static_cast<double>(RAND_next()) / 4294967296.0);
}

float peScaleFactor(const PE_RandomScaleParams* p) {
    // Only the low 15 bits are used, so both ends can be reached: with min 0.5 and max 1.5, bits
    // of 0 give 0.5 and 32767 gives 1.5.
    const float t = static_cast<float>(RAND_next() & 0x7FFFu) / 32767.0f;
    return (1.0f - t) * p->min + t * p->max;
}

float peFrameTime() {
    const PE_STATE* state = PE_getState();
    return state != nullptr ? state->frameTime : 1.0f;
}

// Slots that are new this step: age exactly 0, and live where the emitter keeps lifespans.
inline bool peIsNew(const float* lifespan, const float* age, uint32_t i) {
    // Without a lifespan array the age alone decides, so free slots at age 0 pass as well.
    return age[i] == 0.0f && (lifespan == nullptr || lifespan[i] != 0.0f);
}

// The velocity of a ring or arc particle at angle a (cosine c, sine s) along the unit offset:
// radial speed along it, axial along Z, tangential along (c X - s Y), each only when not 0.
VEC3 peRingVelocity(const MATRIX& world, const VEC3& unit, float c, float s, const VEC3& speeds) {
    VEC3 velocity = PE_scale(unit, speeds.y);
    if (speeds.z != 0.0f) velocity = PE_add(velocity, PE_scale(PE_row(world, 2), speeds.z));
    // The offset is c Y + s X, and its derivative by the angle is c X - s Y, so a positive speed
    // moves the particle towards growing angles.
    if (speeds.x != 0.0f) {
        velocity =
            PE_add(velocity, PE_scale(PE_sub(PE_scale(PE_row(world, 0), c), PE_scale(PE_row(world, 1), s)), speeds.x));
    }
    return velocity;
}

}  // namespace

void PE_opPointEmitter(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_PointEmitterParams>(op);
    const uint32_t n = peEmitCount(e, p->count, PE_opStep(op), &p->remainder);
    if (n == 0) return;
    const MATRIX& world = *PE_emitterWorld(e);
    const VEC3 position = PE_place(world, p->position);
    const VEC3 velocity = PE_turn(world, p->velocity);
    for (uint32_t i = 0; i < n; ++i) {
        // A full emitter ends the step. The particles still owed are lost, because the remainder
        // carries only the fraction.
        if (!peEmit(e, p->lifespan, position, velocity)) break;
    }
}

void PE_opRingEmitter(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_RingEmitterParams>(op);
    const uint32_t n = peEmitCount(e, p->count, PE_opStep(op), &p->remainder);
    // Here n counts whole rings, not particles. The fraction has already been stored, so it still
    // builds up over steps that leave here.
    if (n == 0 || p->segments <= 0) return;
    // The ring turns only in steps that emit, by one frame's worth of spin each time.
    p->ringAngle += peFrameTime() * p->spin;
    const MATRIX& world = *PE_emitterWorld(e);
    const VEC3 x = PE_row(world, 0), y = PE_row(world, 1);
    const VEC3 centre = PE_place(world, p->position);
    const float angleStep = 6.28f / static_cast<float>(p->segments);
    // For one ring of 4 segments, an open ring takes 4 particles and a closed one 5; degenerate
    // adds 2 for the doubled ends. The product is formed in 64 bits because n alone can reach
    // 16777216.
    const uint64_t total =
        static_cast<uint64_t>(n) * static_cast<uint32_t>(p->segments) + (p->degenerate ? 2 : 0) + (p->closed ? 1 : 0);
    // The highest index of a pass. A closed ring also visits index 4 of 4 segments, at angle 6.28,
    // to come back to its start.
    const int32_t last = p->closed ? p->segments : p->segments - 1;
    for (uint64_t i = 0; i < total; ++i) {
        const int32_t k = p->segmentIndex;
        const float a = static_cast<float>(k) * angleStep + p->ringAngle;
        const float c = std::cos(a), s = std::sin(a);
        const VEC3 u = PE_add(PE_scale(y, c), PE_scale(x, s));
        VEC3 velocity = peRingVelocity(world, u, c, s, p->velocity);
        if (p->inertia != 0.0f) velocity = PE_add(velocity, PE_scale(e->movement, p->inertia));
        // Leaving before the index moves on means that the segment which found no slot is tried
        // first in the next step that emits.
        if (!peEmit(e, p->lifespan, PE_add(centre, PE_scale(u, p->radius)), velocity)) break;
        if (!p->degenerate) {
            const int32_t next = k + 1;
            p->segmentIndex = (p->closed ? next > p->segments : next >= p->segments) ? 0 : next;
        } else if (k == 0 || k >= last) {
            // The first and last segments are emitted twice, with repeated marking that the first
            // copy is out. An open ring of 4 gives 0, 0, 1, 2, 3, 3, then starts again at 0. Both
            // fields persist, so a pass cut short resumes where it stopped.
            if (p->repeated == 0) {
                p->repeated = 1;
            } else {
                p->repeated = 0;
                p->segmentIndex = k >= last ? 0 : k + 1;
            }
        } else {
            p->segmentIndex = k + 1;
        }
    }
}

void PE_opArcEmitter(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_ArcEmitterParams>(op);
    const uint32_t n = peEmitCount(e, p->count, PE_opStep(op), &p->remainder);
    if (n == 0) return;
    const MATRIX& world = *PE_emitterWorld(e);
    const VEC3 x = PE_row(world, 0), y = PE_row(world, 1);
    const VEC3 centre = PE_place(world, p->position);
    for (uint32_t i = 0; i < n; ++i) {
        // Each particle draws its own angle, and the two limits may come in either order. Angle 0
        // lies along the emitter's Y axis and a quarter turn along its X axis.
        const float a = p->angleFrom + peUniform() * (p->angleTo - p->angleFrom);
        const float c = std::cos(a), s = std::sin(a);
        const VEC3 unit = PE_add(PE_scale(x, s), PE_scale(y, c));
        const VEC3 velocity = peRingVelocity(world, unit, c, s, p->velocity);
        if (!peEmit(e, p->lifespan, PE_add(centre, PE_scale(unit, p->radius)), velocity)) break;
    }
}

void PE_opLineEmitter(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_LineEmitterParams>(op);
    const uint32_t n = peEmitCount(e, p->count, peFrameTime(), &p->remainder);
    if (n == 0) return;
    const MATRIX& world = *PE_emitterWorld(e);
    const VEC3 w1 = PE_place(world, p->point1), w2 = PE_place(world, p->point2);
    // The movement must be taken before the stored end points are overwritten. Steps that owe
    // nothing return earlier, so it spans the time since the last step that emitted.
    const VEC3 m1 = PE_sub(w1, p->lastWorld1), m2 = PE_sub(w2, p->lastWorld2);
    p->lastWorld1 = w1;
    p->lastWorld2 = w2;
    const VEC3 velocity = PE_turn(world, p->velocity);
    for (uint32_t i = 0; i < n; ++i) {
        const float u = peUniform();
        VEC3 v = velocity;
        // The same u picks the place on the line and the blend of the end movements, so a particle
        // inherits the motion of its own point. With m1 zero, m2 (4, 0, 0), u 0.25 and inertia 1,
        // it gains (1, 0, 0).
        if (p->inertia != 0.0f) v = PE_add(v, PE_scale(PE_add(m1, PE_scale(PE_sub(m2, m1), u)), p->inertia));
        if (!peEmit(e, p->lifespan, PE_add(w1, PE_scale(PE_sub(w2, w1), u)), v)) break;
    }
}

void PE_opPlaneEmitter(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_PlaneEmitterParams>(op);
    const uint32_t n = peEmitCount(e, p->count, peFrameTime(), &p->remainder);
    if (n == 0) return;
    const MATRIX& world = *PE_emitterWorld(e);
    const VEC3 w1 = PE_place(world, p->point1), span = PE_sub(PE_place(world, p->point2), w1);
    const VEC3 velocity = PE_turn(world, p->velocity);
    for (uint32_t i = 0; i < n; ++i) {
        // Three independent draws fill the box between the two transformed corners. Its sides stay
        // parallel to the world axes however the emitter turns, and it is flat where the corners
        // share a coordinate.
        const float ux = peUniform(), uy = peUniform(), uz = peUniform();
        const VEC3 position{w1.x + ux * span.x, w1.y + uy * span.y, w1.z + uz * span.z};
        if (!peEmit(e, p->lifespan, position, velocity)) break;
    }
}

void PE_opGridEmitter(PE_EMITTER* e, PE_OPERATION* op) {
    // The grid does not go through peEmitCount, so it has to test for stopping itself.
    if ((e->flags & PE_EMITTER_STOPPING) != 0) return;
    const auto* p = PE_params<PE_GridEmitterParams>(op);
    if (p->rows <= 0 || p->columns <= 0) return;
    float* lifespan = PE_lifespans(e);
    VEC3* position = PE_positions(e);
    VEC3* velocity = PE_velocities(e);
    const uint64_t cells = static_cast<uint64_t>(p->rows) * static_cast<uint64_t>(p->columns);
    // A grid larger than the emitter is cut off: 10 by 10 cells with capacity 64 fill rows 0 to 5
    // and four columns of row 6.
    const uint32_t count = cells < e->capacity ? static_cast<uint32_t>(cells) : e->capacity;
    const uint32_t columns = static_cast<uint32_t>(p->columns);
    for (uint32_t slot = 0; slot < count; ++slot) {
        // Columns run fastest: with 4 columns, slot 6 is row 1, column 2, placed at (size.x, 2 *
        // size.y, 0) without the emitter's matrix.
        const uint32_t r = slot / columns, c = slot % columns;
        // The grid counts the slots it brings to life (and those it frees), so that the live
        // count keeps matching the slots in use.
        const bool wasLive = lifespan[slot] != 0.0f;
        const bool isLive = p->lifespan != 0.0f;
        if (isLive && !wasLive) ++e->liveCount;
        if (!isLive && wasLive && e->liveCount != 0) --e->liveCount;
        lifespan[slot] = p->lifespan;
        position[slot] = VEC3{p->size.x * static_cast<float>(r), static_cast<float>(c) * p->size.y, 0.0f};
        velocity[slot] = VEC3{0.0f, 0.0f, 0.0f};
    }
}

void PE_opColourInit(PE_EMITTER* e, PE_OPERATION* op) {
    const VEC4 colour = PE_params<PE_ColourInitParams>(op)->colour;
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    VEC4* colours = PE_colours(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        // This sees only particles already in their slots, so the operation belongs after the
        // emitter operation in the list and before whatever advances the ages.
        if (lifespan[i] != 0.0f && age[i] == 0.0f) colours[i] = colour;
    }
}

void PE_opInitVelocityScale(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_RandomScaleParams>(op);
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    VEC3* velocity = PE_velocities(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        // The velocity is multiplied in place, so a particle still at age 0 on another run would
        // be scaled again.
        if (peIsNew(lifespan, age, i)) velocity[i] = PE_scale(velocity[i], peScaleFactor(p));
    }
}

void PE_opInitLifespanScale(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_RandomScaleParams>(op);
    float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (!peIsNew(lifespan, age, i)) continue;
        // A lifespan of 40 with a factor of 0.5 becomes 20.
        lifespan[i] *= peScaleFactor(p);
        // Scaled to nothing, the particle is gone: its slot is free and no longer counted.
        if (lifespan[i] == 0.0f && e->liveCount != 0) --e->liveCount;
    }
}

void PE_opInitScaleScale(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_RandomScaleParams>(op);
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    float* scale = PE_scales(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        // The factor replaces the scale instead of multiplying it, so the old contents of the slot
        // do not matter.
        if (peIsNew(lifespan, age, i)) scale[i] = peScaleFactor(p);
    }
}
