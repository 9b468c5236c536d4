// The character motion step: moves the motion body (motion_body.h) of the
// player or a character one frame, from its last accepted position to the one
// its animation or controls ask for, and keeps it out of everything solid:
// other characters, the player, furniture, cars, pickups, portal doors, the
// cell's static primitives and the cell's triangles. The up axis is z: every
// correction of a capsule body is horizontal, and floor triangles (normal z
// above 0.7071) are never collided; the owner keeps the body on the ground.
//
// The travel is cut into at most 10 sub-steps; after each, up to 5 resolution
// cycles push the body out of what it overlaps. A body the fifth cycle still
// pushes is stuck: the step is taken back. Main thread only: the candidate
// table, the sweep sphere and the simulation's filter word are program-wide.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "collide/primitive.h"
#include "game/collision/motion_body.h"

struct CELL;
struct CapsuleQueryRecord;
class CELL_ENTITY;

inline constexpr int32_t MOTION_CANDIDATE_CAPACITY = 256;
inline constexpr int32_t MOTION_MAX_SUBSTEPS = 10;
inline constexpr int32_t MOTION_RESOLVE_CYCLES = 5;

// The shapes one step may meet, rebuilt by every CHARMOTION_move.
struct MOTION_CANDIDATES {
    int32_t count;
    const CPrimitive* shape[MOTION_CANDIDATE_CAPACITY];
    // None for a cell's static primitive.
    CELL_ENTITY* owner[MOTION_CANDIDATE_CAPACITY];
    // How often the shape pushed the body in this step.
    uint8_t hits[MOTION_CANDIDATE_CAPACITY];
};
extern MOTION_CANDIDATES MOTION_candidates;

// frame: the owner's 4x4 frame (rows are its axes; the translation is ignored).
// position: in, the owner position asked for; out, the corrected position when
// the result is 1, unchanged when it is 0. 1 when anything pushed or touched
// the body. The first call after a reset only records the target.
int32_t CHARMOTION_move(MOTIONBODY* body, CELL_ENTITY* mover, const MATRIX& frame, VEC3* position);

// The player and the characters stand at their feet (their models are rooted there and the floor
// is what they are dropped onto), while the motion step places the body's centre at the position
// it is given plus the offset. The height from the feet to where the body's centre is measured
// from: half the current shape's height, so that the body stands on the feet, raised by its
// offset, and reaches up the trunk where blows and bullets look for it.
float CHARMOTION_standingLift(const MOTIONBODY* body);
// CHARMOTION_move for an owner placed at its feet: the position in and out is the feet.
int32_t CHARMOTION_moveStanding(MOTIONBODY* body, CELL_ENTITY* mover, const MATRIX& frame, VEC3* feet);

// Sub-steps for a travel whose largest component is `largest`: one more than
// the quarter bounding radii it spans, at most 10; 1 for a radius of 0.
int32_t CHARMOTION_subStepCount(float largest, float boundingRadius);

// The capsule's horizontal push out of another shape: 1 with the push when it
// was pushed, else 0 with a zero push. The capsule itself is not moved.
int32_t CHARMOTION_pushCapsuleCapsule(const CCapsulePrimitive& capsule, const CCapsulePrimitive& other, VEC3* push);
int32_t CHARMOTION_pushCapsuleSphere(const CCapsulePrimitive& capsule, const CSpherePrimitive& sphere, VEC3* push);
int32_t CHARMOTION_pushCapsuleBox(const CCapsulePrimitive& capsule, const CBoxPrimitive& box, VEC3* push);
// The capsule's push out of the cell's triangles (floors skipped, walls facing
// along the travel deferred to the end, at most 64 of them). 1 with the push
// (the moved segment's start minus the capsule's position) when pushed.
int32_t CHARMOTION_pushCapsuleTree(const CELL* cell, const CCapsulePrimitive& capsule, CapsuleQueryRecord* query,
                                   const VEC3& direction, VEC3* push);

// One dynamic pass of a resolution cycle: every candidate in table order, each
// seeing where the earlier ones left the body. A capsule body takes each
// push-out as it comes; any other body appends its contacts with the candidate
// to the simulation's contact table (emptied when the pass starts) and, after
// each candidate it touches, moves by the horizontal sum of the whole table.
// 1 when any candidate pushed or touched the body.
int32_t CHARMOTION_resolveDynamic(MOTIONBODY* body);

// Unit vector by the largest component: the others are divided by it before
// the length is taken. A zero vector stays zero.
VEC3 VEC3_normaliseByMax(const VEC3& v);

// Default touch callbacks: pushable furniture gets a force (it is made a
// moving body first, unless 256 are active); a car faster than 5 heading at
// the mover (within 45 degrees) deals speed x 10 damage.
// The shapes of a piece of furniture, a car or a pickup that a walking body meets, in *parts:
// false for one it walks through (a material only the camera or bullets meet, or one broken).
struct COLLISION_PARTS;
bool CHARMOTION_walkMeets(const CELL_ENTITY* entity, COLLISION_PARTS* parts);
// The room a walking body keeps from what it meets, past its radius: its push-outs leave it that
// far away, and a body that near is touching, not inside.
constexpr float CHARMOTION_PUSH_MARGIN = 0.02f;
void CHARMOTION_onTouchFurniture(CELL_ENTITY* mover, CELL_ENTITY* furniture);
void CHARMOTION_onTouchCar(CELL_ENTITY* mover, CELL_ENTITY* car);

// A line against the body: 0 when it misses the body's shape (its sphere and
// capsule radii scaled by lineRadiusScale for the test). Otherwise 1, with
// nearestBone and nearestPoint the bone of the owner's skeleton nearest to the
// line (nearestBone -1 without an owner or a skeleton).
int32_t WORLD_lineNearestBone(MOTIONBODY* body, const CLinePrimitive& line, CELL_ENTITY* owner);
