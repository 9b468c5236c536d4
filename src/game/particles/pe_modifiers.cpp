// Modifier operations: they age, move, push, collide, fade and kill an emitter's live particles
// during its simulation step. Each visits every slot and works on the live ones.
#include "base/maths/matrix.h"
#include "base/maths/vector.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_kernel_util.h"
#include "game/particles/pe_operation.h"

#include <cmath>

namespace {

// Steps an emitter's live particles by rewriting its parallel slot arrays in place. A slot with
// lifespan 0 is free and is skipped; kills go through PE_killParticle so that the live count falls
// with the lifespan. The operations pass results to one another through the arrays: forces add to
// velocity, PE_opUpdatePosVel turns velocity into position, colliders correct both, and the age
// from PE_opTickAge drives the fades and PE_opKillByAge. Their order within a step therefore
// changes the outcome. Forces scale by peDt, which counts as one frame while there is no engine
// state.
float peDt() {
    const PE_STATE* state = PE_getState();
    return state != nullptr ? state->frameTime : 1.0f;
}

// Divisors at or below this count as zero in the fades and the sphere collider, which keeps their
// quotients finite.
constexpr float kPeTiny = 1.1920929e-7f;  // 2^-23

// Adds d to the vector of every live slot.
void peAddToLive(const PE_EMITTER* e, VEC3* vectors, const VEC3& d) {
    const float* lifespan = PE_lifespans(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] != 0.0f) vectors[i] = PE_add(vectors[i], d);
    }
}

}  // namespace

// Free slots are left alone, so the age of 0 that PE_killParticle leaves behind is still there
// when the slot is used again.
void PE_opTickAge(PE_EMITTER* e, PE_OPERATION* op) {
    const float step = PE_opStep(op);
    const float* lifespan = PE_lifespans(e);
    float* age = PE_ages(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] != 0.0f) age[i] += step;
    }
}

void PE_opKillByAge(PE_EMITTER* e, PE_OPERATION*) {
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        // The test is strict: a particle whose age equals its lifespan survives this pass, and
        // that is the age at which the fade-downs reach their minimum. Killing inside the loop is
        // fine because slots do not move.
        if (lifespan[i] != 0.0f && age[i] > lifespan[i]) PE_killParticle(e, i);
    }
}

void PE_opWind(PE_EMITTER* e, PE_OPERATION* op) {
    peAddToLive(e, PE_velocities(e), PE_scale(PE_params<PE_VectorParams>(op)->direction, peDt()));
}

void PE_opDrag(PE_EMITTER* e, PE_OPERATION* op) {
    // Drag is linear in the frame time: power 0.9 gives a factor of 0.9 over one frame and 1 +
    // (-0.1) * 2 = 0.8 over two. Power 1 leaves the velocity as it is.
    const float factor = 1.0f + (PE_params<PE_PowerParams>(op)->power - 1.0f) * peDt();
    const float* lifespan = PE_lifespans(e);
    VEC3* velocity = PE_velocities(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] != 0.0f) velocity[i] = PE_scale(velocity[i], factor);
    }
}

void PE_opUpdatePosVel(PE_EMITTER* e, PE_OPERATION*) {
    const float dt = peDt();
    const float* lifespan = PE_lifespans(e);
    VEC3* position = PE_positions(e);
    const VEC3* velocity = PE_velocities(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        // Velocity is distance per frame of 1/30 s, so a speed of 2 over a frame time of 1.5 moves
        // the particle by 3.
        if (lifespan[i] != 0.0f) position[i] = PE_add(position[i], PE_scale(velocity[i], dt));
    }
}

// The displacement is added whole on every run, without the frame time, and leaves velocity
// untouched.
void PE_opStep(PE_EMITTER* e, PE_OPERATION* op) {
    peAddToLive(e, PE_positions(e), PE_params<PE_VectorParams>(op)->direction);
}

// Shifts positions by a share of the emitter's movement: power 1 carries particles along fully,
// 0.5 lets them trail by half. The movement is not scaled by frame time here.
void PE_opPullAlong(PE_EMITTER* e, PE_OPERATION* op) {
    peAddToLive(e, PE_positions(e), PE_scale(e->movement, PE_params<PE_PowerParams>(op)->power));
}

// Unlike PE_opPullAlong this feeds the movement into velocity, so it shows in positions once
// PE_opUpdatePosVel runs and keeps acting afterwards.
void PE_opPushAlong(PE_EMITTER* e, PE_OPERATION* op) {
    peAddToLive(e, PE_velocities(e), PE_scale(e->movement, PE_params<PE_PowerParams>(op)->power));
}

void PE_opKillByDistance(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_KillByDistanceParams>(op);
    const VEC3 centre = PE_nodeCentre(&p->node);
    // Squared once here so that the loop needs no square root: a distance of 5 gives 25, which a
    // particle at offset (3, 4, 0) matches exactly.
    const float limit = p->distance * p->distance;
    const float* lifespan = PE_lifespans(e);
    const VEC3* position = PE_positions(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        const VEC3 d = PE_sub(position[i], centre);
        if (PE_compare(p->comparator, PE_dot(d, d), limit)) PE_killParticle(e, i);
    }
}

void PE_opAxisCollider(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_AxisColliderParams>(op);
    // The axis indexes the x, y and z members as an array below, so a value outside 0..2 would
    // reach past the vector.
    if (p->axis < 0 || p->axis > 2) return;
    const VEC3 plane = PE_place(p->node.world, p->position);
    // One world coordinate of the placed point is kept. The plane thus stands at right angles to a
    // world axis however the node is turned; the node's rotation merely moves the point.
    const float planeValue = (&plane.x)[p->axis];
    const float* lifespan = PE_lifespans(e);
    VEC3* position = PE_positions(e);
    VEC3* velocity = PE_velocities(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        float& coordinate = (&position[i].x)[p->axis];
        // The comparator describes the allowed side: particles that satisfy it are left alone, the
        // others are put back on the plane.
        if (PE_compare(p->comparator, coordinate, planeValue)) continue;
        coordinate = planeValue;
        float& speed = (&velocity[i].x)[p->axis];
        // With bounce 0.5 a speed of -4 along the axis becomes 2; bounce 0 stops motion along that
        // axis. The other two components are kept.
        speed = -p->bounce * speed;
    }
}

void PE_opSphereCollider(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_SphereColliderParams>(op);
    // With outside equal to 1, particles nearer than the radius are pushed out to the surface;
    // with any other value, those farther away are pulled in to it.
    const int32_t comparator = p->outside == 1 ? PE_COMPARE_GREATER : PE_COMPARE_LESS;
    // A non-zero matrix field centres the sphere in the emitter's frame instead of the operation's
    // own node.
    const MATRIX& frame = p->matrix != 0 ? *PE_emitterWorld(e) : p->node.world;
    const VEC3 centre = PE_place(frame, p->position);
    const float* lifespan = PE_lifespans(e);
    VEC3* position = PE_positions(e);
    VEC3* velocity = PE_velocities(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        const VEC3 offset = PE_sub(position[i], centre);
        const float d = std::sqrt(PE_dot(offset, offset));
        if (!PE_compare(comparator, p->radius, d)) continue;
        // A particle at the very centre has no direction to be pushed out along: it stays.
        if (!(d > kPeTiny)) continue;
        const VEC3 normal = PE_scale(offset, 1.0f / d);
        position[i] = PE_add(centre, PE_scale(normal, p->radius));
        if (p->bounce == 0.0f) {
            velocity[i] = VEC3{0.0f, 0.0f, 0.0f};
            continue;
        }
        const float speed = std::sqrt(PE_dot(velocity[i], velocity[i]));
        VEC3 reflected{};
        VEC3_reflect(&velocity[i], &normal, &reflected);
        velocity[i] = PE_scale(reflected, speed * p->bounce);
    }
}

void PE_opNoiseWind(PE_EMITTER* e, PE_OPERATION* op) {
    const PE_STATE* state = PE_getState();
    const PE_NOISE* noise = state != nullptr ? state->noise : nullptr;
    // A width or height of 1 would make the modulus in wrapped, size - 1, zero.
    if (noise == nullptr || noise->field == nullptr || noise->width < 2 || noise->height < 2) return;
    auto* p = PE_params<PE_NoiseWindParams>(op);
    const float step = PE_opStep(op);
    const int32_t w = noise->width, h = noise->height;
    auto wrapped = [](float value, int32_t add, int32_t size) {
        // Out-of-range floats wrap through a 64-bit integer instead of overflowing an int.
        const double v = std::trunc(static_cast<double>(value));
        // The range test must come before the cast, since converting a float that does not fit is
        // undefined. The 9.0e18 bound also leaves room below the 64-bit maximum for add.
        const int64_t whole = std::isfinite(v) && std::fabs(v) < 9.0e18 ? static_cast<int64_t>(v) : 0;
        int64_t r = (whole + add) % (size - 1);
        // The remainder keeps the sign of the value, so negatives are lifted back into the field:
        // with size 32, -3.7 truncates to -3 and becomes 29.
        if (r < 0) r += size;
        if (r >= size) r = size - 1;
        return static_cast<int32_t>(r);
    };
    const float* lifespan = PE_lifespans(e);
    VEC3* velocity = PE_velocities(e);
    float t = p->time;
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] != 0.0f) {
            VEC3& v = velocity[i];
            // Field indices are row * w + column. The particle's own velocity enters the lookup,
            // so particles of different speed drift apart, and the offsets 5, 117 and 79 make the
            // axes read different places. All three samples are taken before v changes.
            const float sx = noise->field[wrapped(t * p->scale.x, 0, h) * w + wrapped((t + v.x) * p->scale.x, 0, w)];
            const float sy =
                noise->field[wrapped((t + v.y + 5.0f) * p->scale.y, 0, h) * w + wrapped(t * p->scale.y, 117, w)];
            const float sz = noise->field[wrapped(t * p->scale.z, 0, h) * w + wrapped((t + v.z) * p->scale.z, 79, w)];
            v.x += sx * p->power.x * step;
            v.y += sy * p->power.y * step;
            v.z += sz * p->power.z * step;
        }
        // Time advances for free slots too, so a run moves it by capacity * speed * step whatever
        // the live count: 100 slots at speed 0.1 and step 1 add 10.
        t += p->speed * step;
    }
    // A NaN or infinity would otherwise persist, because adding to it never makes it finite again.
    if (t > 5000.0f || !std::isfinite(t)) t = 0.0f;
    p->time = t;
}

// Alpha rises from minAlpha during fadeUp, holds maxAlpha, then falls over the last fadeDown
// frames. With alpha 0..255, fadeUp 10, fadeDown 20 and lifespan 60, age 5 gives 127.5, age 30
// gives 255 and age 50 gives 127.5. The rise is tested first, so it wins where the two fades
// overlap.
void PE_opAlphaFade(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_AlphaFadeParams>(op);
    p->range = p->maxAlpha - p->minAlpha;
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    VEC4* colour = PE_colours(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        float alpha;
        if (p->fadeUp > age[i]) {
            alpha = p->range / p->fadeUp * age[i] + p->minAlpha;
        } else if (lifespan[i] - p->fadeDown > age[i]) {
            alpha = p->maxAlpha;
        } else if (p->fadeDown > kPeTiny) {
            alpha = (lifespan[i] - age[i]) / p->fadeDown * p->range + p->minAlpha;
            // An age past the lifespan makes the quotient negative, which can happen when ages are
            // ticked before PE_opKillByAge runs.
            if (alpha < 0.0f) alpha = 0.0f;
        } else {
            // No fade-down time: the particle is at the end of its fade at once.
            alpha = p->minAlpha < 0.0f ? 0.0f : p->minAlpha;
        }
        colour[i].w = alpha;
    }
}

void PE_opColourFade(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_ColourFadeParams>(op);
    p->range = VEC4{p->maxColour.x - p->minColour.x, p->maxColour.y - p->minColour.y, p->maxColour.z - p->minColour.z,
                    p->maxColour.w - p->minColour.w};
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    VEC4* colour = PE_colours(e);
    // The four channels are walked as consecutive floats from x to w, so one loop fades red,
    // green, blue and alpha alike.
    const float* range = &p->range.x;
    const float* low = &p->minColour.x;
    const float* high = &p->maxColour.x;
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        float* c = &colour[i].x;
        if (p->fadeUp > age[i] && p->fadeUp > kPeTiny) {
            for (int k = 0; k < 4; ++k) c[k] = range[k] / p->fadeUp * age[i] + low[k];
        } else if (lifespan[i] - p->fadeDown > age[i]) {
            for (int k = 0; k < 4; ++k) c[k] = high[k];
        } else if (p->fadeDown > kPeTiny) {
            for (int k = 0; k < 4; ++k) {
                c[k] = (lifespan[i] - age[i]) / p->fadeDown * range[k] + low[k];
                if (c[k] < 0.0f) c[k] = 0.0f;
            }
        }
    }
}

// Follows the same three stretches as PE_opAlphaFade: with scales 1 to 3 and scaleUp 4, age 2
// gives 2 / 4 * 2 + 1 = 2. The range is recomputed on every run, so changed limits take effect at
// once.
void PE_opScaleFade(PE_EMITTER* e, PE_OPERATION* op) {
    auto* p = PE_params<PE_ScaleFadeParams>(op);
    p->range = p->maxScale - p->minScale;
    const float* lifespan = PE_lifespans(e);
    const float* age = PE_ages(e);
    float* scale = PE_scales(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        if (p->scaleUp > age[i]) {
            scale[i] = p->range / p->scaleUp * age[i] + p->minScale;
        } else if (lifespan[i] - p->scaleDown > age[i]) {
            scale[i] = p->maxScale;
        } else if (p->scaleDown * p->range > kPeTiny) {
            scale[i] = (lifespan[i] - age[i]) / p->scaleDown * p->range + p->minScale;
        } else {
            scale[i] = 0.0f;
        }
    }
}

void PE_opWindEntity(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_WindEntityParams>(op);
    const VEC3 source = PE_row(p->node.world, 3);
    const float dt = peDt();
    const float* lifespan = PE_lifespans(e);
    const VEC3* position = PE_positions(e);
    VEC3* velocity = PE_velocities(e);
    auto pushFrom = [&](const VEC3& to) {
        const VEC3 d = PE_sub(to, source);
        const float length = std::sqrt(PE_dot(d, d));
        // Dividing by the length makes the push equally strong at any distance; a negative power
        // draws towards the source. A point exactly on the source has no direction and gets no
        // push.
        return length > 0.0f ? PE_scale(d, p->power / length) : VEC3{0.0f, 0.0f, 0.0f};
    };
    if (p->perParticle == 0) {
        // All particles share one push, measured from the source to the emitter's origin, instead
        // of one that differs with their positions.
        peAddToLive(e, velocity, PE_scale(pushFrom(PE_row(*PE_emitterWorld(e), 3)), dt));
        return;
    }
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] != 0.0f) velocity[i] = PE_add(velocity[i], PE_scale(pushFrom(position[i]), dt));
    }
}

void PE_opVortex(PE_EMITTER* e, PE_OPERATION* op) {
    if (e->liveCount == 0) return;
    const auto* p = PE_params<PE_VortexParams>(op);
    const MATRIX& frame = *PE_nodeFrame(&p->node);
    MATRIX rotation = frame;
    // Without its translation the inverse undoes just the axes; the centre is subtracted
    // separately before the turn.
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    MATRIX inverse{};
    if (MAT_invert(&rotation, &inverse) == 0) return;  // a flat frame has no inside to turn about
    const VEC3 centre = PE_row(frame, 3);
    const VEC3 x = PE_row(frame, 0), y = PE_row(frame, 1), axis = PE_row(frame, 2);
    const float dt = peDt();
    const float* lifespan = PE_lifespans(e);
    const VEC3* position = PE_positions(e);
    VEC3* velocity = PE_velocities(e);
    for (uint32_t i = 0; i < e->capacity; ++i) {
        if (lifespan[i] == 0.0f) continue;
        const VEC3 local = PE_turn(inverse, PE_sub(position[i], centre));
        const float r = std::sqrt(local.x * local.x + local.y * local.y);
        // Both bounds are inclusive, and r ignores the height along the axis, so the region is a
        // hollow cylinder without ends. Written this way round, the test also rejects a NaN
        // radius.
        if (!(p->inner <= r && r <= p->outer)) continue;
        const float ux = r > 0.0f ? local.x / r : 0.0f;
        const float uy = r > 0.0f ? local.y / r : 0.0f;
        // On the axis itself both factors are 0, so radial vanishes and just the axial push
        // remains.
        const VEC3 radial = PE_add(PE_scale(x, ux), PE_scale(y, uy));
        // Z cross X is Y, so a positive tangent swirls particles from the frame's X axis towards
        // its Y axis.
        VEC3 dv = PE_scale(PE_cross(axis, radial), p->tangent * dt);
        // A positive attractor adds velocity away from the axis, a negative one towards it.
        dv = PE_add(dv, PE_scale(radial, p->attractor * dt));
        dv = PE_add(dv, PE_scale(axis, p->axial * dt));
        velocity[i] = PE_add(velocity[i], dv);
    }
}

void PE_opInsertDegenerate(PE_EMITTER* e, PE_OPERATION* op) {
    if (e->capacity == 0) return;
    const uint32_t cursor = e->cursor < e->capacity ? e->cursor : 0;
    const uint32_t slot = cursor + 1 >= e->capacity ? 0 : cursor + 1;
    float* lifespan = PE_lifespans(e);
    // The next slot must be free and the cursor's slot live. With capacity 1 both are the same
    // slot, so nothing is ever inserted.
    if (lifespan[slot] != 0.0f || lifespan[cursor] == 0.0f) return;
    // The twin lives as long as the particle it doubles, unless a lifespan was given: a twin
    // with lifespan 0 would be a free slot that the live count still counted.
    const float given = PE_params<PE_InsertDegenerateParams>(op)->lifespan;
    lifespan[slot] = given != 0.0f ? given : lifespan[cursor];
    PE_positions(e)[slot] = PE_positions(e)[cursor];
    PE_velocities(e)[slot] = PE_velocities(e)[cursor];
    ++e->liveCount;
    // Moving the cursor onto the twin makes the next slot search start there, and a further insert
    // would double the twin.
    e->cursor = slot;
}
