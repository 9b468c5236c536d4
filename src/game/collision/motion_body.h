// MOTIONBODY: the collision body the player, every character and every corpse
// carry inside their own record. It holds the three shapes a body can use
// (sphere, capsule, box) with one tree query record each, which of them is
// current, the rigid body that stands for the owner in the simulation, and the
// state of the character motion step (character_motion.h).
//
// CHARMOTION_initBody writes the defaults; the owner then chooses the current
// shape and query record, sizes the shapes, sets the offset and attaches a
// rigid body it made with new (released by CHARMOTION_releaseBody).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "collide/primitive.h"
#include "colltree/tree/tree_collider.h"

class CELL_ENTITY;
struct RIGIDBODY;

// Placement modes of the current shape (CHARMOTION_placeShape).
enum : int32_t {
    MOTION_MODE_AXIS_X = 0,
    MOTION_MODE_AXIS_Y = 1,
    MOTION_MODE_AXIS_Z = 2,  // also the only mode that places a box (upright)
    MOTION_MODE_FRAME = 3,   // capsule along the frame's third row, negated
};

inline constexpr int32_t MOTION_TOUCHED_CAPACITY = 8;
// lastPosition's components while unset.
inline constexpr float MOTION_UNSET = 3.4028235e38f;

// (mover, touched owner).
using MOTION_TOUCH_CALLBACK = void (*)(CELL_ENTITY* mover, CELL_ENTITY* touched);

struct MOTIONBODY {
    int32_t mode;
    RIGIDBODY* rigidBody;
    // The current shape (one of the three below) and its query record.
    CPrimitive* shape;
    CSpherePrimitive sphere;
    CCapsulePrimitive capsule;
    CBoxPrimitive box;
    QueryRecord* query;
    SphereQueryRecord sphereQuery;
    CapsuleQueryRecord capsuleQuery;
    BoxQueryRecord boxQuery;
    // Body position relative to the owner's, in the owner's frame.
    VEC3 offset;
    VEC3 lastPosition;
    // Unit direction of the last step's travel (by its largest component).
    VEC3 direction;
    // The owner's frame of the last step, translation zeroed.
    MATRIX frame;
    int32_t touchedCount;
    CELL_ENTITY* touched[MOTION_TOUCHED_CAPACITY];
    // Factor on a line's radius when a line is tested against this body.
    float lineRadiusScale;
    // Written by WORLD_lineNearestBone.
    VEC3 nearestPoint;
    int32_t nearestBone;
    // Also collide with the cell's statics, mesh, furniture, cars, pickups and doors.
    int32_t collideWorld;
    // The last resolution cycle still pushed the body.
    int32_t stuck;
    // Vertical speed kept for the owner's ground handling; not read here.
    float fallSpeed;
    // The frame's rotation is replaced by the identity before placing the shape.
    int32_t upright;
    // A step that touched anything is taken back.
    int32_t revertOnHit;
    // Never collided with by the motion step.
    CELL_ENTITY* ignore;
    // The entity moved by the last step.
    CELL_ENTITY* mover;
    MOTION_TOUCH_CALLBACK onTouchFurniture;
    MOTION_TOUCH_CALLBACK onTouchCar;
};

// Writes every default (mode 3, collideWorld 1, lastPosition unset, both
// callbacks, sphere radius 1, capsule radius 1 and length 1, box of size 0,
// fresh query records, lineRadiusScale 1); shape, query, offset and the rigid
// body are left for the owner. Returns the body.
MOTIONBODY* CHARMOTION_initBody(MOTIONBODY* body);
// The owner was placed anew: the query records' touched lists are emptied and
// freed, lastPosition unset, the touched list emptied.
void CHARMOTION_resetBody(MOTIONBODY* body);
// The owner is destroyed: the rigid body is deleted and the query records'
// list storage freed.
void CHARMOTION_releaseBody(MOTIONBODY* body);
// The body's character set-up: a sphere and a capsule of radius 0.35 (capsule
// length 0.7), a box of half extents (0.4, 0.4, 0.6), the capsule current,
// offset (0, 0, 0.2), the rigid body as every shape's id.
void CHARMOTION_setCharacterShapes(MOTIONBODY* body, RIGIDBODY* rigidBody);
