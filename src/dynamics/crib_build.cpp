/*
 * Turns the active entries of a crib description into rigid bodies, collision shapes and joints,
 * and ties the bodies to a skeleton in both directions. CRIB_build comes first: it gives each
 * description body a liveIndex, -1 for none, through which joint building, CRIB_update and
 * CRIB_writeBoneMatrices find the live body. CRIB_update goes from pose to bodies and stores bone
 * rotations and offsets relative to them; CRIB_writeBoneMatrices applies the same values to go
 * from bodies back to bones.
 */
#include "dynamics/crib_build.h"

#include <cstring>
#include <new>

#include "base/maths/math_types.h"
#include "base/maths/vector.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/point_joint.h"
#include "dynamics/universal_joint.h"
#include "physics/rigid_body.h"

namespace {

// The shapes' second coefficient (the friction product's share).
constexpr float CRIB_SHAPE_FRICTION = 2.0f;

// A count of zero or less gives null, so an empty list has no array. No constructor runs, so T has
// to accept all-zero bytes as its starting state.
template <typename T>
T* allocateZeroed(int32_t count) {
    if (count <= 0) return nullptr;
    const size_t size = static_cast<size_t>(count) * sizeof(T);
    void* memory = MEM_alloc(size, 0);
    if (memory == nullptr) DEBUG_ABORT("CRIB > out of memory (%zu bytes)\n", size);
    std::memset(memory, 0, size);
    return static_cast<T*>(memory);
}

template <typename T>
T* allocateShape() {
    void* memory = MEM_alloc(sizeof(T), 0);
    if (memory == nullptr) DEBUG_ABORT("CRIB > out of memory (%zu bytes)\n", sizeof(T));
    return new (memory) T();
}

CPrimitive* buildShape(const CCribBody& body, RIGIDBODY* live) {
    CPrimitive* shape = nullptr;
    switch (body.shape) {
        case CRIB_SHAPE_CAPSULE:
            shape = COLSHAPE_initCapsule(allocateShape<CCapsulePrimitive>(), body.position, body.size.x, body.size.z,
                                         nullptr);
            break;
        case CRIB_SHAPE_SPHERE:
            shape = COLSHAPE_initSphere(allocateShape<CSpherePrimitive>(), body.position, body.size.x, nullptr);
            break;
        default:
            // Only sound descriptions are built: anything else is a box.
            shape = COLSHAPE_initBoxFromSize(allocateShape<CBoxPrimitive>(), body.position, body.size);
            break;
    }
    // The shape refers to its body by address, so liveBodies must not be moved while the shapes
    // are in use.
    shape->id = live;
    shape->coefficientA = body.surface;
    shape->coefficientB = CRIB_SHAPE_FRICTION;
    return shape;
}

void buildBody(const CRIB& crib, const CCribBody& body, RIGIDBODY* live) {
    const float x = body.size.x;
    const float y = body.size.y;
    const float z = body.size.z;
    const float mass = body.density * x * y * z;
    // Each moment takes the two sizes across its own axis. Density 10 with size 1 x 2 x 3 gives
    // mass 60 and moments 65, 50 and 25.
    const VEC3 moments = {mass * (y * y + z * z) / 12.0f, mass * (x * x + z * z) / 12.0f,
                          mass * (x * x + y * y) / 12.0f};
    PHYS_setMassProps(crib.gravity, live, moments, mass, 0);
    live->position = body.position;
    live->changed = 1;
    PHYS_integrate(live, 0.0f);
}

// The world, an index out of range and an inactive body all come back as null, which the joint
// code treats as a side fixed to the world.
RIGIDBODY* sideBody(const CRIB& crib, int32_t index) {
    if (index == CRIB_BODY_WORLD || index < 0 || index >= crib.bodyCount) return nullptr;
    const int32_t live = crib.bodies[index].liveIndex;
    return live >= 0 ? &crib.liveBodies[live] : nullptr;
}

// Builds the active entries of one joint array into a fresh live array; the
// live count is the number the dynamics accepted.
template <typename Entry, typename Live, typename Create>
Live* buildJoints(const CRIB& crib, const Entry* entries, int32_t count, int32_t* liveCount, Create create) {
    int32_t active = 0;
    for (int32_t i = 0; i < count; ++i) active += entries[i].active != 0;
    Live* live = allocateZeroed<Live>(active);
    *liveCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        if (!entry.active) continue;
        // The count moves on only for an accepted joint, so a refused one's slot is used again:
        // with the second of three active entries refused, the first and third land in slots 0 and
        // 1 and the count is 2.
        if (create(&live[*liveCount], entry, sideBody(crib, entry.bodyA), sideBody(crib, entry.bodyB))) ++*liveCount;
    }
    return live;
}

// Rotation rows of a 4x4 bone matrix.
void boneRotation(const MATRIX& m, VEC3 rows[3]) {
    for (int r = 0; r < 3; ++r) rows[r] = cv::make(m.m[r][0], m.m[r][1], m.m[r][2]);
}

VEC3 boneTranslation(const MATRIX& m) {
    return cv::make(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// out[r][c] = a[r] . b[c]: a times b transposed.
void timesTransposed(const VEC3 a[3], const VEC3 b[3], VEC3 out[3]) {
    // Goes through a local array so that out may be the same array as a or b.
    VEC3 result[3];
    for (int r = 0; r < 3; ++r) result[r] = cv::make(cv::dot(a[r], b[0]), cv::dot(a[r], b[1]), cv::dot(a[r], b[2]));
    for (int r = 0; r < 3; ++r) out[r] = result[r];
}

}  // namespace

void CRIB_build(CRIB* crib) {
    CRIB_freeLiveRig(crib);
    // Indices are handed out in description order, counting up from the zero that CRIB_freeLiveRig
    // has to leave: active, inactive, active becomes 0, -1, 1. The full count is needed before
    // allocating, because shapes and joints keep addresses into the array.
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        CCribBody& body = crib->bodies[i];
        body.liveIndex = body.active ? crib->liveBodyCount++ : -1;
    }
    crib->liveBodies = allocateZeroed<RIGIDBODY>(crib->liveBodyCount);
    crib->shapes = allocateZeroed<CPrimitive*>(crib->liveBodyCount);
    for (int32_t i = 0; i < crib->liveBodyCount; ++i) {
        // Zeroed memory holds a quaternion of length zero, which is no rotation; w = 1 makes it
        // the identity.
        crib->liveBodies[i].orientation.w = 1.0f;
        crib->liveBodies[i].changed = 1;
    }
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        const CCribBody& body = crib->bodies[i];
        if (body.liveIndex < 0) continue;
        RIGIDBODY* live = &crib->liveBodies[body.liveIndex];
        buildBody(*crib, body, live);
        crib->shapes[body.liveIndex] = buildShape(body, live);
    }

    // Joints follow the bodies because creating a hinge, for one, reads its bodies' positions and
    // rotations to store the anchor in their frames.
    crib->livePoints =
        buildJoints<CCribPoint, PHYS_POINT>(*crib, crib->points, crib->pointCount, &crib->livePointCount,
                                            [](PHYS_POINT* live, const CCribPoint& entry, RIGIDBODY* a, RIGIDBODY* b) {
                                                return PHYS_createPoint(a, entry.position, b, live);
                                            });
    crib->liveHinges = buildJoints<CCribHinge, PHYS_HINGE>(
        *crib, crib->hinges, crib->hingeCount, &crib->liveHingeCount,
        [](PHYS_HINGE* live, const CCribHinge& entry, RIGIDBODY* a, RIGIDBODY* b) {
            return PHYS_createHinge(live, a, b, entry.axis, entry.position, entry.upperLimit * CRIB_DEGREES_TO_RADIANS,
                                    entry.lowerLimit * CRIB_DEGREES_TO_RADIANS, entry.softness);
        });
    crib->liveUniversals = buildJoints<CCribUniversal, PHYS_UNIVERSAL>(
        *crib, crib->universals, crib->universalCount, &crib->liveUniversalCount,
        [](PHYS_UNIVERSAL* live, const CCribUniversal& entry, RIGIDBODY* a, RIGIDBODY* b) {
            // The file gives each limit pair in the other order from the joint's.
            const float* l = entry.limits;
            const float k = CRIB_DEGREES_TO_RADIANS;
            return PHYS_createUniversal(live, a, b, entry.position, entry.a1, entry.a2, entry.b1, entry.b2, l[1] * k,
                                        l[0] * k, l[3] * k, l[2] * k, l[5] * k, l[4] * k, entry.coneSoftness);
        });
}

int32_t CRIB_load(CRIB* crib, const char* fileName) {
    if (!CRIB_loadDescription(crib, fileName)) return 0;
    CRIB_build(crib);
    return 1;
}

int32_t CRIB_loadDefault(CRIB* crib) {
    return CRIB_load(crib, CRIB_DEFAULT_FILE);
}

// The new bodies start at the description's positions, not at the source's current pose, until
// CRIB_update places them.
void CRIB_copy(CRIB* destination, const CRIB* source) {
    CRIB_copyDescription(destination, source);
    CRIB_build(destination);
}

void CRIB_update(CRIB* crib, const MATRIX* boneWorld) {
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        CCribBody& body = crib->bodies[i];
        // A body that drives no bone still follows the pose through its first bone line.
        if (body.liveIndex < 0) continue;
        const MATRIX& first = boneWorld[body.bones[0]];
        VEC3 firstRotation[3];
        boneRotation(first, firstRotation);
        VEC3 frame[3];
        // With an up bone the frame comes from three bone positions: x runs from fromBone to
        // toBone, z from their midpoint toward upBone, turned round by a negative frameSign.
        // Otherwise the stored rotation of the first bone supplies it.
        if (body.upBone != -1) {
            const VEC3 from = boneTranslation(boneWorld[body.fromBone]);
            const VEC3 to = boneTranslation(boneWorld[body.toBone]);
            const VEC3 up = boneTranslation(boneWorld[body.upBone]);
            frame[0] = cv::sub(to, from);
            VEC3_normalizeInPlace(&frame[0]);
            frame[2] = cv::sub(up, cv::scale(cv::add(from, to), 0.5f));
            VEC3_normalizeInPlace(&frame[2]);
            frame[2] = cv::scale(frame[2], static_cast<float>(body.frameSign));
            // Taking z again as x cross y removes its lean along x. From (0,0,0), to (2,0,0) and
            // up (2,0,3) first give z = (0.316, 0, 0.949), then y = (0,1,0) and a final z of
            // (0,0,1).
            frame[1] = cv::cross(frame[2], frame[0]);
            VEC3_normalizeInPlace(&frame[1]);
            frame[2] = cv::cross(frame[0], frame[1]);
            timesTransposed(frame, firstRotation, body.boneRotations[0]);
        } else {
            // frame = file rotation x bone world rotation.
            for (int r = 0; r < 3; ++r) {
                const VEC3& row = body.boneRotations[0][r];
                frame[r] = cv::add(cv::add(cv::scale(firstRotation[0], row.x), cv::scale(firstRotation[1], row.y)),
                                   cv::scale(firstRotation[2], row.z));
            }
        }
        // boneOffsets[0] is the first bone's place in body axes; taking it off the bone's world
        // position leaves the body's position.
        const VEC3 position = cv::sub(boneTranslation(first), cv::fromFrame(frame, body.boneOffsets[0]));
        // Starts at 1 because bone 0's offset has just placed the body and must stay as it is; the
        // others are measured against that placement.
        for (int32_t b = 1; b < body.boneCount && b < CRIB_MAX_BONES; ++b) {
            const MATRIX& bone = boneWorld[body.bones[b]];
            VEC3 rotation[3];
            boneRotation(bone, rotation);
            timesTransposed(frame, rotation, body.boneRotations[b]);
            body.boneOffsets[b] = cv::toFrame(frame, cv::sub(boneTranslation(bone), position));
        }
        RIGIDBODY* live = &crib->liveBodies[body.liveIndex];
        PHYS_setOrientationFromMatrix(live, frame);
        PHYS_setPosition(live, position);
        PHYS_integrate(live, 0.0f);
    }
}

// An inactive body's bones keep what the caller passed in, and a bone listed by two bodies ends
// with the later one's matrix.
void CRIB_writeBoneMatrices(const CRIB* crib, MATRIX* bones) {
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        const CCribBody& body = crib->bodies[i];
        if (body.liveIndex < 0) continue;
        const RIGIDBODY& live = crib->liveBodies[body.liveIndex];
        for (int32_t b = 0; b < body.boneCount && b < CRIB_MAX_BONES; ++b) {
            // Straight after CRIB_update this returns the pose it was given: with body frame F and
            // bone rotation R, the stored value is F times R transposed, and its transpose times F
            // is R again.
            const VEC3* local = body.boneRotations[b];
            MATRIX& out = bones[body.bones[b]];
            for (int r = 0; r < 3; ++r) {
                // Row r of (local transposed x body rows).
                const VEC3 row = cv::add(cv::add(cv::scale(live.rotation[0], cv::at(local[0], r)),
                                                 cv::scale(live.rotation[1], cv::at(local[1], r))),
                                         cv::scale(live.rotation[2], cv::at(local[2], r)));
                out.m[r][0] = row.x;
                out.m[r][1] = row.y;
                out.m[r][2] = row.z;
                out.m[r][3] = 0.0f;
            }
            const VEC3 p = cv::add(live.position, cv::fromFrame(live.rotation, body.boneOffsets[b]));
            out.m[3][0] = p.x;
            out.m[3][1] = p.y;
            out.m[3][2] = p.z;
            out.m[3][3] = 1.0f;
        }
    }
}
