// Making and releasing the simulation world, the writers that fill its contact
// table from shape pairs, the contact-group table, and the world's small shape
// services (box overlap, shape placement, shape size check).
//
// Every writer into the world's table computes its room through
// SIM_contactRoom, so nothing is ever written past SIM_CONTACT_CAPACITY.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "physics/sim.h"

class CPrimitive;
class CBoxPrimitive;
class CCapsulePrimitive;
class TreeCollider;
struct RIGIDBODY;

// --- Life of the world ---

// Starts the memory system when it is not running, allocates and builds a
// world from the calling thread's pool and publishes it in SIM_world (null
// when the allocation fails). Returns SIM_world.
SIM* SIM_create();
// Frees the working arrays of the world's six colliders and of its ray hit
// list (each left empty and usable); the colliders stay in place.
void CONSTRAINTS_releaseColliders(SIM* sim);
// Level unload: releases the colliders, frees the world and clears SIM_world
// when it pointed at it. A null world is ignored.
void SIM_destroy(SIM* sim);
// Points the world's (SIM_world's) parameters at the live SimInfo; nothing without a world.
void SIM_bindParams();

// --- Contact writers ---

// Records that may still be written into the world's table: 768 - count, and
// at most the world's contacts-per-call limit when capped; never below 0.
int32_t SIM_contactRoom(const SIM& sim, bool capPerCall);
// The contacts of two shapes written after the table's count as scratch: the
// count does not move. 1 when any contact was made, else 0; 0 at once for the
// same shape twice or with no world (SIM_world).
int32_t SIM_collidePair(const CPrimitive& a, const CPrimitive& b);
// The counting form: appends at most min(room, contacts per call) contacts,
// advances the count and returns how many were added; 0 for the same shape
// twice, a null world or a full table.
int32_t SIM_collidePairIn(SIM* sim, const CPrimitive& a, const CPrimitive& b);
// Clears record `index` of the table (ignored outside the table).
void SIM_initContact(SIM* sim, int32_t index);

// --- Contact groups: entry g is the leader entity of group g ---

inline constexpr int32_t SIM_CONTACT_GROUP_CAPACITY = 256;

// The entity leads a new group; its id, or -1 when all 256 are taken.
int32_t SIM_newContactGroup(void* entity);
// Empties entry id; ids outside 0 .. 255 are ignored.
void SIM_clearContactGroup(int32_t id);
// The leader of group id, null when none or out of range.
void* SIM_contactGroupLeader(int32_t id);
int32_t SIM_contactGroupCount();
// No groups: every entry null, count 0 (each step starts so).
void SIM_resetContactGroups();

// --- Collider options (any of the world's colliders) ---

// Sets or clears COLLIDER_FIRST_CONTACT and COLLIDER_TEMPORAL_COHERENCE.
void SIM_setColliderOptions(TreeCollider& collider, int32_t firstContact, int32_t temporalCoherence);
// Reads them back as 0 or 1.
void SIM_getColliderOptions(const TreeCollider& collider, int32_t* firstContact, int32_t* temporalCoherence);

// --- Shape services ---

// 1 when the shape overlaps the box: a box by separating axes, a sphere by
// COLL_sphereBoxOverlap, a capsule when the capsule-box routine makes a
// contact; a line or any other type gives 0.
int32_t CONSTRAINTS_overlapBox(const CPrimitive& shape, const CBoxPrimitive& box);
// The same question for a capsule against a box, sphere or capsule.
int32_t CONSTRAINTS_overlapCapsule(const CCapsulePrimitive& capsule, const CPrimitive& shape);

// Where a body's shape sits on it: an offset in the body's frame and the
// shape's own rows relative to the body.
struct PRIMITIVE_PLACEMENT {
    VEC3 offset;
    VEC3 orientation[3];
};

// Places the bounding shape (when both it and its record are given) and then
// each of `count` shapes at the body's pose, their offsets scaled by the
// diagonal of `scale` (elements 0, 5, 10).
void CONSTRAINTS_setPrimitivesScaled(const MATRIX& scale, const PRIMITIVE_PLACEMENT* boundingRecord,
                                     CPrimitive* boundingShape, const RIGIDBODY& body,
                                     const PRIMITIVE_PLACEMENT* records, CPrimitive* const* shapes, int32_t count);

// 1 when every size of the shape (box half extents; sphere radius; capsule
// radius and length) exceeds twice the contact buffer width of the current
// parameters (the world's, else SimInfo); otherwise 0, and with `enlarge` the
// sizes at or below that minimum are raised to it. Any other shape type is fatal.
int32_t CONSTRAINTS_checkShapeSize(CPrimitive* shape, int32_t enlarge);
