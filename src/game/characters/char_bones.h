// What the rest of the game asks of a posed character: where its bones are in the world, the
// spine turn that makes it look at a point, which body part a shot line touches and the
// footsteps its foot events make. All of it reads the pose the last animation update left in the
// skeleton, and the model's world matrix.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "collide/primitive.h"
#include "game/characters/char_anim.h"

struct ANM_SKELETON;

constexpr int32_t ANIM_BONE_NAMES = 19;
// The bone the look control turns.
constexpr int32_t ANIM_LOOK_BONE = 2;
// Body parts a shot can touch: 1-9 the capsule rows, the head apart.
constexpr int32_t ANIM_BODY_PART_NONE = 0;
constexpr int32_t ANIM_BODY_PART_HEAD = 10;
constexpr int32_t ANIM_BODY_PART_ROWS = 9;

// Look limits.
constexpr float ANIM_LOOK_MAX_YAW = 70.0f;    // degrees either side of the heading
constexpr float ANIM_LOOK_MAX_RANGE = 50.0f;  // horizontal distance
constexpr float ANIM_LOOK_MAX_PITCH = 25.0f;  // degrees up or down
constexpr float ANIM_LOOK_FADE_RATE = 3.0f;   // weight per second

// The bone's skeleton matrix times the model's world matrix (the identity without a model).
void ANIM_getBoneWorldMatrix(const CHARANIM* object, int32_t bone, MATRIX* out);
// The same with the translation cleared.
void ANIM_getBoneWorldRotation(const CHARANIM* object, int32_t bone, MATRIX* out);
void ANIM_getBoneWorldPos(const CHARANIM* object, int32_t bone, VEC3* out);
// Where a shot line's reach is measured from: the middle of the body (the pelvis bone of the posed
// skeleton), so that a line at the head or the chest comes as near as one at the feet of a model
// whose origin lies at its feet; without a skeleton, the given position.
constexpr int32_t ANIM_BODY_CENTRE_BONE = 2;
VEC3 ANIM_bodyCentre(const CHARANIM* object, const VEC3& withoutSkeleton);
// The skeleton's own matrix of the bone; the variants clear its translation or give only it.
void ANIM_getBoneLocal(const CHARANIM* object, int32_t bone, MATRIX* out);
void ANIM_getBoneLocalRotation(const CHARANIM* object, int32_t bone, MATRIX* out);
void ANIM_getBoneLocalPos(const CHARANIM* object, int32_t bone, VEC3* out);

// "bone:Hips" .. "bone:RightHand"; null outside 0-18.
const char* ANIM_boneName(int32_t index);
// The bone number (1-19) behind a body-part name id; 2 for an id it does not know.
int32_t ANIM_boneIndexFromId(uint32_t nameId);
// The name id of a table entry (0-18), for callers that build their own references.
uint32_t ANIM_bonePartId(int32_t index);

void ANIM_setLookTarget(CHARANIM* object, const VEC3& point);
void ANIM_lookAt(CHARANIM* object, float x, float y, float z);
// Switches the look control off: the target is forgotten and the spine's look callback removed.
void ANIM_dropLook(CHARANIM* object);
// The look hook: the character's look angle (degrees, down) and a second angle (degrees, a turn)
// laid on the look bone by the look control, which it installs when either is non-zero.
void ANIM_setLookHook(CHARANIM* object, float angle, float second);
// The skeleton's callback on the look bone; the context is the animation object.
void ANIM_lookCallback(ANM_SKELETON* skeleton, int bone, uintptr_t context);

// A footprint (with CHARANIM_FOOTPRINTS) and a footstep sound (with CHARANIM_FOOTSTEP_SOUNDS) at
// a foot bone, on the owner's surface.
void ANIM_footstep(CHARANIM* object, int32_t bone);

// The rows of the body-part test, for callers that draw or count them.
struct ANIM_BODY_CAPSULE {
    int32_t from;
    int32_t to;
    float radius;
};
extern const ANIM_BODY_CAPSULE ANIM_bodyCapsules[ANIM_BODY_PART_ROWS];
// The head sphere: a point in the space of ANIM_HEAD_BONE.
constexpr int32_t ANIM_HEAD_BONE = 1;
constexpr float ANIM_HEAD_OFFSET_Z = 0.1f;
constexpr float ANIM_HEAD_RADIUS = 0.12f;

// His posed body as the body-part test meets it: the head sphere and the capsule rows in the
// world, made once for callers that test many lines against one pose.
struct ANIM_BODY_SHAPES {
    CSpherePrimitive head;
    CCapsulePrimitive rows[ANIM_BODY_PART_ROWS];
};
void ANIM_bodyShapes(const CHARANIM* object, ANIM_BODY_SHAPES* out);
// The ball about a part (ANIM_BODY_PART_HEAD or a capsule row 1-9) that a line must pass through
// to meet it: a caller testing many lines can leave out, by the ball, those that pass it by.
void ANIM_bodyPartBall(const ANIM_BODY_SHAPES& shapes, int32_t part, VEC3* centre, float* radius);
// Every part, as a set of `1u << part`.
constexpr uint32_t ANIM_BODY_ALL_PARTS = ((1u << ANIM_BODY_PART_ROWS) - 1u) << 1 | 1u << ANIM_BODY_PART_HEAD;
// ANIM_BODY_PART_HEAD, a capsule row 1-9, or ANIM_BODY_PART_NONE; with a part, where the line
// meets it and the surface normal there. Only the parts in `parts` are tried.
int32_t ANIM_testBodyShapes(const ANIM_BODY_SHAPES& shapes, const CLinePrimitive& line, VEC3* point = nullptr,
                            VEC3* normal = nullptr, uint32_t parts = ANIM_BODY_ALL_PARTS);
int32_t ANIM_testBodyParts(const CHARANIM* object, const CLinePrimitive& line, VEC3* point = nullptr,
                           VEC3* normal = nullptr);
