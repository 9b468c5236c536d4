// Shape-against-cell overlap queries: whether a sphere, capsule or line
// overlaps anything in a cell (static primitives, furniture, cars, characters,
// corpses, the collision tree, portal doors) and, with recurse, in the cells
// behind its portals (one level deep). Melee blows, thrown objects and
// projectiles use them. Main thread only (the tree test uses the simulation's
// colliders).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct PORTAL;
class CPrimitive;
class CELL_ENTITY;
class FURNITURE;

// hitEntity: on entry the attacker (a character, a corpse or a thrown object),
// never reported itself; on a hit on an entity or a door it receives that entity; a hit on a
// static primitive or the tree leaves it as it was. Pickups (and entity types
// above 5) are never tested; doors are tested whatever the type mask.
// testDoors 0 leaves the doors of the portals out.
bool WORLD_queryCells(const CPrimitive& shape, CELL* cell, uint32_t typeMask, uint32_t filter, uint32_t testStatics,
                      uint32_t testTree, CELL_ENTITY** hitEntity, uint32_t recurse, uint32_t testDoors = 1);
bool WORLD_querySphere(const VEC3& centre, float radius, CELL* cell, uint32_t typeMask, uint32_t filter,
                       uint32_t testStatics, uint32_t testTree, CELL_ENTITY** hitEntity, uint32_t recurse);
// The capsule runs from the base point along the (unit) axis for its length.
bool WORLD_queryCapsule(const VEC3& base, float length, float radius, const VEC3& axis, CELL* cell, uint32_t typeMask,
                        uint32_t filter, uint32_t testStatics, uint32_t testTree, CELL_ENTITY** hitEntity,
                        uint32_t recurse, uint32_t testDoors = 1);
// Whether the shape overlaps the door's leaf where it stands now, whatever its material.
bool WORLD_shapeHitsDoor(const CPrimitive& shape, FURNITURE* door);
// Whether the shape reaches the portal's bounding sphere; a box never does.
bool WORLD_shapeReachesPortal(const PORTAL* portal, const CPrimitive& shape);
