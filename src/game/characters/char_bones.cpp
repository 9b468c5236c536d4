/*
 * Turns a character's evaluated pose into answers in world space, and lets the look control change
 * that pose. Bone queries start from the skeleton's matrix and pass it through the model's world
 * matrix; the body test builds a sphere and capsules from such bone positions and tries lines
 * against them. Look requests only store a target or angles in the animation object and install
 * one skeleton callback, which eases the look and writes the bone's rotation.
 * CHARANIM_LOOK_CALLBACK records that the callback is in place, so the target and the hook share a
 * single installation.
 */
#include "game/characters/char_bones.h"

#include <algorithm>
#include <cmath>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/maths/vector.h"
#include "base/text/name_hash.h"
#include "collide/line_tests.h"
#include "collide/primitive.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_model.h"
#include "game/characters/char_world.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "physics/collision_material.h"

namespace {

constexpr float kLookPi = 3.14159265f;
// Degrees in a radian: angles here are limited and compared in degrees, but eased and turned into
// matrices in radians.
constexpr float kLookDegrees = 57.2957795f;

// Indexed from 0, in the same order as kBonePartIds below. The two tables must change together,
// since callers use one index for both.
const char* const kBoneNames[ANIM_BONE_NAMES] = {
    "bone:Hips",          "bone:Spine",        "bone:Spine1",       "bone:Neck",        "bone:Head",
    "bone:LeftUpLeg",     "bone:LeftLeg",      "bone:LeftFoot",     "bone:RightUpLeg",  "bone:RightLeg",
    "bone:RightFoot",     "bone:LeftShoulder", "bone:LeftArm",      "bone:LeftForeArm", "bone:LeftHand",
    "bone:RightShoulder", "bone:RightArm",     "bone:RightForeArm", "bone:RightHand",
};

// The body-part names callers know bones by; entry i is bone i + 1.
constexpr uint32_t kBonePartIds[ANIM_BONE_NAMES] = {
    NAMEID("hips"),          NAMEID("spine"),        NAMEID("spine1"),       NAMEID("neck"),        NAMEID("head"),
    NAMEID("leftupleg"),     NAMEID("leftleg"),      NAMEID("leftfoot"),     NAMEID("rightupleg"),  NAMEID("rightleg"),
    NAMEID("rightfoot"),     NAMEID("leftshoulder"), NAMEID("leftarm"),      NAMEID("leftforearm"), NAMEID("lefthand"),
    NAMEID("rightshoulder"), NAMEID("rightarm"),     NAMEID("rightforearm"), NAMEID("righthand"),
};

// Matrices here keep their translation in row 3, with the rotation in the first three rows.
VEC3 translationOf(const MATRIX& m) {
    return VEC3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

// With no skeleton the bone counts as lying at the model's origin, so the world queries then give
// the model's own world matrix instead of failing.
void boneSkeletonMatrix(const CHARANIM* object, int32_t bone, MATRIX* out) {
    const ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model);
    if (skeleton == nullptr) {
        MAT_identity(out);
        return;
    }
    ANM_getBoneMatrix(skeleton, bone, out);
}

// The world matrix goes first and the bone second, which applies the bone's transform inside the
// model's space. Swapping them would turn the model's position by the bone's rotation.
void toWorld(const CHARANIM* object, const MATRIX& bone, MATRIX* out) {
    const MATRIX* world = CHARMODEL_world(&object->model);
    if (world == nullptr) {
        *out = bone;
        return;
    }
    MAT_multiply(world, &bone, out);
}

// Only row 3 is cleared, so a scale carried in the upper rows stays in the result.
void clearTranslation(MATRIX* m) {
    m->m[3][0] = m->m[3][1] = m->m[3][2] = 0.0f;
}

// Steps toward the goal and stops on it without overshooting: from 0 to 0.1 by 0.08 gives 0.08,
// then 0.1. The step must not be negative, or the value would move away.
float moveToward(float value, float goal, float step) {
    if (value < goal) return std::min(value + step, goal);
    return std::max(value - step, goal);
}

}  // namespace

// Row r is body part r + 1, and rows are tried in this order. A tenth row would get number 10,
// which is ANIM_BODY_PART_HEAD, so adding one means renumbering the head as well as raising the
// row count.
const ANIM_BODY_CAPSULE ANIM_bodyCapsules[ANIM_BODY_PART_ROWS] = {
    {2, 10, 0.17f}, {9, 7, 0.07f},   {17, 15, 0.07f}, {7, 4, 0.07f},   {15, 12, 0.07f},
    {3, 5, 0.05f},  {11, 13, 0.05f}, {5, 6, 0.05f},   {13, 14, 0.05f},
};

void ANIM_getBoneWorldMatrix(const CHARANIM* object, int32_t bone, MATRIX* out) {
    MATRIX local;
    boneSkeletonMatrix(object, bone, &local);
    toWorld(object, local, out);
}

void ANIM_getBoneWorldRotation(const CHARANIM* object, int32_t bone, MATRIX* out) {
    ANIM_getBoneWorldMatrix(object, bone, out);
    clearTranslation(out);
}

void ANIM_getBoneWorldPos(const CHARANIM* object, int32_t bone, VEC3* out) {
    MATRIX m;
    ANIM_getBoneWorldMatrix(object, bone, &m);
    *out = translationOf(m);
}

// The object may be null here, which the plain bone queries do not allow. The skeleton is checked
// first because they would otherwise quietly answer with the model's origin.
VEC3 ANIM_bodyCentre(const CHARANIM* object, const VEC3& withoutSkeleton) {
    if (object == nullptr || CHARMODEL_skeleton(&object->model) == nullptr) return withoutSkeleton;
    VEC3 centre{};
    ANIM_getBoneWorldPos(object, ANIM_BODY_CENTRE_BONE, &centre);
    return centre;
}

void ANIM_getBoneLocal(const CHARANIM* object, int32_t bone, MATRIX* out) {
    boneSkeletonMatrix(object, bone, out);
}

void ANIM_getBoneLocalRotation(const CHARANIM* object, int32_t bone, MATRIX* out) {
    boneSkeletonMatrix(object, bone, out);
    clearTranslation(out);
}

void ANIM_getBoneLocalPos(const CHARANIM* object, int32_t bone, VEC3* out) {
    MATRIX m;
    boneSkeletonMatrix(object, bone, &m);
    *out = translationOf(m);
}

// Takes the table index, not the bone number: the name of bone n is at n - 1.
const char* ANIM_boneName(int32_t index) {
    return index >= 0 && index < ANIM_BONE_NAMES ? kBoneNames[index] : nullptr;
}

uint32_t ANIM_bonePartId(int32_t index) {
    return index >= 0 && index < ANIM_BONE_NAMES ? kBonePartIds[index] : 0u;
}

// The result is one more than the table index, so it can go straight to the bone queries but not
// to ANIM_boneName or ANIM_bonePartId.
int32_t ANIM_boneIndexFromId(uint32_t nameId) {
    for (int32_t i = 0; i < ANIM_BONE_NAMES; ++i) {
        if (kBonePartIds[i] == nameId) return i + 1;
    }
    return 2;
}

void ANIM_setLookTarget(CHARANIM* object, const VEC3& point) {
    // The target is stored before any early return, so a callback that is already installed, even
    // one put there by the look hook, picks it up.
    object->lookTarget = point;
    object->flags |= CHARANIM_LOOK_TARGET;
    if ((object->flags & CHARANIM_LOOK) == 0 || (object->flags & CHARANIM_LOOK_CALLBACK) != 0) return;
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model);
    // CHARANIM_LOOK_CALLBACK stays clear without a skeleton, so a later call can still install the
    // callback.
    if (skeleton == nullptr) return;
    // The context is the object's own address: the object must stay alive for as long as the
    // skeleton may call back.
    ANM_setBoneCallback(skeleton, ANIM_LOOK_BONE, ANIM_lookCallback, reinterpret_cast<uintptr_t>(object));
    object->flags |= CHARANIM_LOOK_CALLBACK;
}

void ANIM_lookAt(CHARANIM* object, float x, float y, float z) {
    ANIM_setLookTarget(object, VEC3{x, y, z});
}

void ANIM_dropLook(CHARANIM* object) {
    if (object->flags & CHARANIM_LOOK_CALLBACK) {
        if (ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model))
            ANM_clearBoneCallback(skeleton, ANIM_LOOK_BONE);
    }
    // The flags go even when there is no skeleton left, so the callback is not believed to be
    // installed on a later one. CHARANIM_LOOK goes too, so a new target alone does not restart the
    // look. The hook angles stay stored.
    object->flags &= ~(CHARANIM_LOOK | CHARANIM_LOOK_TARGET | CHARANIM_LOOK_CALLBACK);
    object->lookWeight = 0.0f;
}

void ANIM_setLookHook(CHARANIM* object, float angle, float second) {
    object->hookAngles[0] = angle;
    object->hookAngles[1] = second;
    // Setting both angles to zero does not remove the callback; it finds them zero on its next run
    // and adds no hook turn.
    if ((angle == 0.0f && second == 0.0f) || (object->flags & CHARANIM_LOOK_CALLBACK) != 0) return;
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model);
    if (skeleton == nullptr) return;
    ANM_setBoneCallback(skeleton, ANIM_LOOK_BONE, ANIM_lookCallback, reinterpret_cast<uintptr_t>(object));
    object->flags |= CHARANIM_LOOK_CALLBACK;
}

namespace {

// Where the look goes this frame: 1 with the goals (radians) when the target can be looked at.
bool lookGoals(CHARANIM* object, const VEC3& bone, float* pitch, float* yaw) {
    // The model looks along its heading: the look turns by the target's bearing from the bone
    // less the heading.
    const float dx = object->lookTarget.x - bone.x;
    const float dy = object->lookTarget.y - bone.y;
    // Both headings are in degrees and their difference is brought back to the short way round: a
    // bearing of 350 with a heading of 10 gives 340, then -20. One correction is enough while the
    // difference stays within 540 either way.
    float angle = TARGET::HeadingFromVector(dx, dy) - object->orientation[2];
    if (angle > 180.0f) angle -= 360.0f;
    if (angle < -180.0f) angle += 360.0f;
    const float horizontal = std::sqrt(dx * dx + dy * dy);
    // A target too far to the side or too distant is refused, whereas one too high or low is still
    // followed with the pitch held at its limit. Height does not count toward the range.
    if (angle < -ANIM_LOOK_MAX_YAW || angle > ANIM_LOOK_MAX_YAW || horizontal > ANIM_LOOK_MAX_RANGE) {
        // With CHARANIM_LOOK_DROP the target is forgotten for good; without it the look resumes
        // once the target is back within the limits.
        if (object->flags & CHARANIM_LOOK_DROP) object->flags &= ~CHARANIM_LOOK_TARGET;
        return false;
    }
    // A target at the bone itself has no direction: look straight ahead rather than at 0 / 0.
    const float dz = object->lookTarget.z - bone.z;
    const float distance = std::sqrt(horizontal * horizontal + dz * dz);
    // The clamp keeps rounding from pushing the ratio outside what asin accepts. A target 1 across
    // and 1 up lies 45 degrees up, which the next step cuts to 25.
    const float up = distance > 0.0f ? std::asin(std::clamp(dz / distance, -1.0f, 1.0f)) * kLookDegrees : 0.0f;
    *pitch = std::clamp(up, -ANIM_LOOK_MAX_PITCH, ANIM_LOOK_MAX_PITCH) / kLookDegrees;
    *yaw = -angle / kLookDegrees;
    return true;
}

}  // namespace

// Two things are eased apart: the angles move toward the goal at a fixed turning speed, and
// lookWeight fades the whole look in or out. Hook angles are added at full strength whatever the
// weight.
void ANIM_lookCallback(ANM_SKELETON* skeleton, int bone, uintptr_t context) {
    auto* object = reinterpret_cast<CHARANIM*>(context);
    if (object == nullptr) return;
    // This points into the skeleton's own pose, so the writes at the end change the pose itself.
    MATRIX* pose = ANM_getBoneMatrixAddress(skeleton, bone, -1);
    if (pose == nullptr) return;
    const float dt = ANM_getSystem()->frameTime;
    const bool hooked = object->hookAngles[0] != 0.0f || object->hookAngles[1] != 0.0f;
    const float weightBefore = object->lookWeight;
    bool tracking = false;
    if (object->flags & CHARANIM_LOOK_TARGET) {
        MATRIX world;
        toWorld(object, *pose, &world);
        float pitch = 0.0f;
        float yaw = 0.0f;
        if (lookGoals(object, translationOf(world), &pitch, &yaw)) {
            // Half a turn a second at most, so a target that jumps makes the head swing over
            // several frames: 6 degrees in a frame of 1/30 second.
            object->lookPitch = moveToward(object->lookPitch, pitch, kLookPi * dt);
            object->lookYaw = moveToward(object->lookYaw, yaw, kLookPi * dt);
            object->lookWeight = std::min(object->lookWeight + ANIM_LOOK_FADE_RATE * dt, 1.0f);
            tracking = true;
        }
    } else if (object->lookWeight <= 0.0f && !hooked) {
        // No target, no weight left and no hook: the bone keeps the rotation its animation gave
        // it.
        return;
    }
    // Only the weight falls while the look fades; pitch and yaw keep their last values, so the
    // head returns along the turn it had, and a new target starts from those angles.
    if (!tracking && object->lookWeight > 0.0f) {
        object->lookWeight -= ANIM_LOOK_FADE_RATE * dt;
        if (object->lookWeight <= 0.0f) {
            object->lookWeight = 0.0f;
            if (object->owner != nullptr) GAME_noteCallf("ANIM_look %s ahead", object->owner->name);
            if (!hooked) return;
        }
    }
    // The call log sees the head come fully round onto its target, with the turn it was given
    // (degrees: the turn, then the tip).
    if (weightBefore < 1.0f && object->lookWeight >= 1.0f && object->owner != nullptr) {
        GAME_noteCallf("ANIM_look %s turned %.0f %.0f", object->owner->name,
                       static_cast<double>(object->lookYaw * kLookDegrees),
                       static_cast<double>(object->lookPitch * kLookDegrees));
    }
    // The sine makes the weight's end soft: half weight already gives about 0.71 of the turn, and
    // full weight gives all of it.
    const float s = std::sin(object->lookWeight * kLookPi * 0.5f);
    MATRIX turned;
    // Look pitch is positive upward and the first hook angle positive downward, hence the minus: a
    // look 10 degrees up with a hook of 15 ends 5 degrees down.
    MAT_fromEuler(&turned, s * object->lookPitch - object->hookAngles[0] / kLookDegrees, 0.0f,
                  s * object->lookYaw + object->hookAngles[1] / kLookDegrees);
    for (int r = 0; r < 3; ++r) {
        // The rotation is replaced, not multiplied onto the animated one. Row 3 is left alone so
        // that the bone stays where the animation put it.
        for (int c = 0; c < 3; ++c) pose->m[r][c] = turned.m[r][c];
    }
}

// The shapes are a snapshot in world space and do not follow the character; they must be made
// again after the pose or the world matrix changes.
void ANIM_bodyShapes(const CHARANIM* object, ANIM_BODY_SHAPES* out) {
    MATRIX headBone;
    ANIM_getBoneWorldMatrix(object, ANIM_HEAD_BONE, &headBone);
    MATRIX offset;
    MAT_translation(&offset, 0.0f, 0.0f, ANIM_HEAD_OFFSET_Z);
    MATRIX centre;
    // The offset is the second factor, so it is measured along the head bone's own axes and tilts
    // with the head.
    MAT_multiply(&headBone, &offset, &centre);
    COLSHAPE_initSphere(&out->head, translationOf(centre), ANIM_HEAD_RADIUS, nullptr);

    // Each bone's world position once per call, the head bone's from the matrix already made.
    VEC3 positions[ANM_MAX_BONES];
    // Bit b says that positions[b] is filled. This holds bone numbers below 32; the highest in the
    // capsule table is 17. Bones such as 7 and 15 end one row and start another, so they are
    // fetched once.
    uint32_t known = 1u << ANIM_HEAD_BONE;
    positions[ANIM_HEAD_BONE] = translationOf(headBone);
    auto at = [&](int32_t bone) -> const VEC3& {
        if ((known & (1u << bone)) == 0) {
            ANIM_getBoneWorldPos(object, bone, &positions[bone]);
            known |= 1u << bone;
        }
        return positions[bone];
    };
    for (int32_t row = 0; row < ANIM_BODY_PART_ROWS; ++row) {
        const ANIM_BODY_CAPSULE& part = ANIM_bodyCapsules[row];
        const VEC3 start = at(part.from);
        const VEC3& end = at(part.to);
        VEC3 axis{end.x - start.x, end.y - start.y, end.z - start.z};
        const float length = VEC3_length(&axis);
        CCapsulePrimitive& capsule = out->rows[row];
        COLSHAPE_initCapsule(&capsule, start, part.radius, length, nullptr);
        // A capsule whose two bones coincide has no direction; it keeps the axis its
        // initialisation gave, which avoids a division by zero.
        if (length > 0.0f) VEC_scale(&axis, 1.0f / length, &capsule.axis);
    }
}

namespace {

// Whether the line passes a ball about `centre` by: then it meets nothing inside it. The exact
// tests cost many times this one, and most lines through a picture or a crowd pass most bones by.
bool lineMissesBall(const CLinePrimitive& line, const VEC3& centre, float radius) {
    const VEC3 toCentre{centre.x - line.position.x, centre.y - line.position.y, centre.z - line.position.z};
    const float lengthSquared = VEC_lengthSquared(&line.vector);
    // t is the place on the line nearest the centre, as a fraction of its length. The clamp keeps
    // it on the segment: a centre 12 along a line of length 10 gives 1.2, held to 1, so the
    // distance is taken from the end point. A line of no length is treated as its start point.
    float t = lengthSquared > 0.0f ? VEC_dot(&toCentre, &line.vector) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const VEC3 off{toCentre.x - line.vector.x * t, toCentre.y - line.vector.y * t, toCentre.z - line.vector.z * t};
    const float reach = radius + line.radius;
    // Squares are compared to save a root. A line that just touches the ball does not count as
    // missing and goes on to the exact test.
    return VEC_lengthSquared(&off) > reach * reach;
}

}  // namespace

// The part must be the head or 1 to 9: ANIM_BODY_PART_NONE would index before the first row.
void ANIM_bodyPartBall(const ANIM_BODY_SHAPES& shapes, int32_t part, VEC3* centre, float* radius) {
    if (part == ANIM_BODY_PART_HEAD) {
        *centre = shapes.head.position;
        *radius = shapes.head.radius;
        return;
    }
    const CCapsulePrimitive& capsule = shapes.rows[part - 1];
    // A capsule starts at its position and runs along its axis, with the round ends lying beyond
    // its length. With length 0.4 and radius 0.07 the ball sits 0.2 along and has radius 0.27.
    const float half = capsule.length * 0.5f;
    *centre = VEC3{capsule.position.x + capsule.axis.x * half, capsule.position.y + capsule.axis.y * half,
                   capsule.position.z + capsule.axis.z * half};
    *radius = half + capsule.radius;
}

int32_t ANIM_testBodyShapes(const ANIM_BODY_SHAPES& shapes, const CLinePrimitive& line, VEC3* pointOut, VEC3* normalOut,
                            uint32_t parts) {
    VEC3 point;
    VEC3 normal;
    // The hit tests fill both results, so a caller wanting just one has the other written to a
    // local.
    VEC3* const p = pointOut != nullptr ? pointOut : &point;
    VEC3* const n = normalOut != nullptr ? normalOut : &normal;
    // Asked only which part, the overlap tests answer as the hit tests do without finding the
    // point and normal.
    const bool where = pointOut != nullptr || normalOut != nullptr;
    VEC3 centre;
    float radius = 0.0f;
    // The head comes first and ends the search, so a line through both head and another part
    // reports the head, even if it meets the other part sooner.
    if ((parts & (1u << ANIM_BODY_PART_HEAD)) != 0) {
        ANIM_bodyPartBall(shapes, ANIM_BODY_PART_HEAD, &centre, &radius);
        if (!lineMissesBall(line, centre, radius) &&
            (where ? COLL_lineSphereHit(line, shapes.head, p, n) : COLL_lineSphereOverlap(line, shapes.head))) {
            return ANIM_BODY_PART_HEAD;
        }
    }
    // The first row met in table order is returned, not the one nearest the line's start, and the
    // point and normal belong to that row.
    for (int32_t row = 0; row < ANIM_BODY_PART_ROWS; ++row) {
        if ((parts & (1u << (row + 1))) == 0) continue;
        ANIM_bodyPartBall(shapes, row + 1, &centre, &radius);
        if (lineMissesBall(line, centre, radius)) continue;
        const CCapsulePrimitive& capsule = shapes.rows[row];
        if (where ? COLL_lineCapsuleHit(line, capsule, p, n) : COLL_lineCapsuleOverlap(capsule, line)) return row + 1;
    }
    return ANIM_BODY_PART_NONE;
}

int32_t ANIM_testBodyParts(const CHARANIM* object, const CLinePrimitive& line, VEC3* pointOut, VEC3* normalOut) {
    // All the shapes are built anew for this one line.
    ANIM_BODY_SHAPES shapes;
    ANIM_bodyShapes(object, &shapes);
    return ANIM_testBodyShapes(shapes, line, pointOut, normalOut);
}

void ANIM_footstep(CHARANIM* object, int32_t bone) {
    // Without a loaded material table there is no surface to step on.
    if (!COLLISMATERIAL_isLoaded()) return;
    VEC3 foot;
    ANIM_getBoneWorldPos(object, bone, &foot);
    // The surface is what the owner stands on; off the ground it is the table's default.
    CELL* cell = object->owner != nullptr ? object->owner->cell : nullptr;
    VEC3 ground{};
    COLLISMATERIAL* surface = CHAR_groundMaterial(cell, foot, &ground);
    // Noted before the default material takes over, because a footprint needs real ground while a
    // sound does not.
    const bool onGround = surface != nullptr;
    if (!onGround) surface = WORLD_defaultMaterial();
    if ((object->flags & CHARANIM_FOOTPRINTS) && onGround && surface->footstepParticle != nullptr) {
        PARTICLESYS::CreateAt(&surface->footstepParticle, ground);
    }
    // A surface without a sound bank or with a negative sample number is silent. The sound comes
    // from the foot bone, while the footprint lies at the ground point found below it.
    if ((object->flags & CHARANIM_FOOTSTEP_SOUNDS) && AUDIO::IsPlaying() && surface->footstepSound.bank != nullptr &&
        surface->footstepSound.sample >= 0) {
        const float at[3] = {foot.x, foot.y, foot.z};
        AUDIO::PlayHandleStoreVoice(&surface->footstepSound, at);
    }
}
