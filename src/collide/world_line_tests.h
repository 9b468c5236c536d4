// Segment tests the world queries, the camera and the bullet effects share: a
// query line against axis-aligned boxes (portal crossings), and the cheap broad
// tests that run before any contact generation against a candidate shape.
//
// A line here is a CLinePrimitive read as origin o = position, vector d (end =
// o + d) and radius r.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CPrimitive;
class CLinePrimitive;

// Where the segment meets the box [boxMin, boxMax]: the start point when it
// lies inside, else the end point when that lies inside (the end itself, not
// the entry point), else the point where it crosses the first face plane its
// start lies beyond. False when it misses. The radius is not used.
bool WORLD_lineBoxTest(const CLinePrimitive& line, const VEC3& boxMin, const VEC3& boxMax, VEC3* point);
// Outcode of a point against a box: x beyond max 1, below min 2; y 4 and 8;
// z beyond max 32, below min 16.
uint32_t WORLD_boxOutcode(const VEC3& point, const VEC3& boxMin, const VEC3& boxMax);

// Separating-axis test of the segment against the box; touching counts. The
// radius is not used.
bool WORLD_segmentOverlapsBox(const CLinePrimitive& line, const VEC3& boxMin, const VEC3& boxMax);
bool WORLD_lineOverlapsBox(const VEC3& boxMin, const VEC3& boxMax, const CLinePrimitive& line);

// Broad tests of the infinite line (origin and vector, thickened by the line's
// radius) against a candidate's bounding sphere; true: go on with the exact test.
bool WORLD_lineNearSphere(const CLinePrimitive& line, const CPrimitive& sphere);
bool WORLD_lineNearBox(const CLinePrimitive& line, const CPrimitive& box);
// The capsule's test is one-sided: candidates behind the origin or beyond the
// end (by more than the capsule's reach) fail.
bool WORLD_lineNearCapsule(const CLinePrimitive& line, const CPrimitive& capsule);
// By the candidate's type; a line or unknown type passes.
bool WORLD_lineNearShape(const CLinePrimitive& line, const CPrimitive& shape);
