// Contacts of a moving shape against a small soup of level triangles.
//
// The simulation asks a collision tree which triangles a body's shape touches,
// copies at most MESH_MAX_TRIANGLES of them with their shared vertices stored
// once (dynamics/tree_contacts.h) and hands the soup to the generator
// of the shape's type. Each generator first rebuilds which triangles share an
// edge and whether that edge is a convex ridge, so that a shape lying on a flat
// or concave stretch of mesh gets face contacts only, never spurious contacts
// from the seams between triangles.
//
// Every contact has bodyA = the shape's owner, bodyB = null (the world), the
// shape's own two coefficients and a unit normal pointing from the triangles
// toward the shape. `count` holds the list's room on entry and the number of
// contacts written on return. The result is false when the list filled up
// before every contact due was written (the contacts written stay).
//
// A soup larger than MESH_MAX_VERTICES or MESH_MAX_TRIANGLES, or a triangle
// naming a vertex beyond the soup, gives no contact at all (count 0, true).
// Degenerate triangles (repeated vertices, zero area, a normal that is not
// unit) are left out of the soup. No generator allocates: its connectivity
// lives on the stack and is bounded by the limits below.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CONTACT;
struct RIGIDBODY;
class CSpherePrimitive;
class CCapsulePrimitive;
class CBoxPrimitive;

inline constexpr uint32_t MESH_MAX_TRIANGLES = 32;
inline constexpr uint32_t MESH_MAX_VERTICES = 3 * MESH_MAX_TRIANGLES;

// Edge tolerances and the box's edge extension the simulation passes.
inline constexpr float MESH_SPHERE_TOLERANCE = 0.01f;
inline constexpr float MESH_CAPSULE_TOLERANCE = 0.08f;
inline constexpr float MESH_BOX_TOLERANCE = 0.2f;
inline constexpr float MESH_BOX_EXTENSION = 0.01f;

// positions: vertexCount points; triangles: three indices into them per
// triangle; normals: one unit normal per triangle.
bool PHYS_generateSphereMeshContacts(uint32_t vertexCount, RIGIDBODY* id, CONTACT* contacts, const VEC3* positions,
                                     const uint32_t* triangles, const VEC3* normals, uint32_t triangleCount,
                                     const CSpherePrimitive& sphere, float coefficientA, float coefficientB,
                                     float tolerance, uint32_t* count);

// With no room at all on entry nothing is written and the result is false.
bool PHYS_generateCapsuleMeshContacts(uint32_t vertexCount, RIGIDBODY* id, CONTACT* contacts, const VEC3* positions,
                                      const uint32_t* triangles, const VEC3* normals, uint32_t triangleCount,
                                      const CCapsulePrimitive& capsule, float coefficientA, float coefficientB,
                                      float tolerance, uint32_t* count);

bool PHYS_generateBoxMeshContacts(uint32_t vertexCount, RIGIDBODY* id, CONTACT* contacts, uint32_t* count,
                                  const VEC3* positions, const VEC3* normals, uint32_t triangleCount,
                                  const uint32_t* triangles, const CBoxPrimitive& box, float coefficientA,
                                  float coefficientB, float extension, float tolerance);
