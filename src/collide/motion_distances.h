// Closest points between a segment and a point, another segment, a box or a
// triangle: what the character motion's push-outs measure. Every routine
// returns the squared distance and writes the closest point on each operand.
// Divisions by a direction, a determinant or a length of magnitude 1e-6 or less
// are taken as 0, so degenerate figures never give NaN.
#pragma once

#include "base/maths/math_types.h"

class CCapsulePrimitive;
class CBoxPrimitive;

// A segment as centre, unit direction and half length (extent).
struct SEGMENT_FORM {
    VEC3 centre;
    VEC3 direction;
    float extent;
};

// A box as centre, three unit axes and half extents.
struct BOX_FORM {
    VEC3 centre;
    VEC3 axes[3];
    VEC3 extents;
};

// The capsule's axis segment: centre = position + axis x length / 2; a capsule
// of length 0 gives direction 0 and extent 0.
SEGMENT_FORM SEG_fromCapsule(const CCapsulePrimitive& capsule);
BOX_FORM BOX_fromShape(const CBoxPrimitive& box);

VEC3 SEG_endPlus(const SEGMENT_FORM& segment);
VEC3 SEG_endMinus(const SEGMENT_FORM& segment);

float SEG_closestPoint(const VEC3& point, const SEGMENT_FORM& segment, VEC3* onSegment);
float SEG_closestSegment(const SEGMENT_FORM& a, const SEGMENT_FORM& b, VEC3* onA, VEC3* onB);
// Point in the box nearest to the point.
float BOX_closestPoint(const VEC3& point, const BOX_FORM& box, VEC3* inBox);
float SEG_closestBox(const SEGMENT_FORM& segment, const BOX_FORM& box, VEC3* onSegment, VEC3* inBox);
// Segment from start to end against triangle (p0, p1, p2); only the distance.
float SEG_closestTriangle(const VEC3& start, const VEC3& end, const VEC3& p0, const VEC3& p1, const VEC3& p2);
