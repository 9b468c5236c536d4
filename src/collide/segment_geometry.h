// Segment and line geometry of the capsule pair routines: sign vectors, the
// crossing of a segment with a box-face edge line, and closest points of lines
// and segments. Leaf functions on stack values.
#pragma once

#include "base/maths/math_types.h"

// s[i] = -1 when v[i] < 0, else +1 (0 and -0 give +1).
void PHYS_signVector(const VEC3& v, VEC3* s);

// Where a segment, seen in the plane of a box face, crosses the line of one
// face edge. The segment starts at (a1, a2) in the two face coordinates and
// moves by a3 along the first and g along the second per unit of t; the edge
// line is second = a5, starting at first = a4 with length a6. Writes t (segment
// parameter, 0 .. 2 over the segment) and u (0 .. 1 along the edge) and returns
// 1 when both lie strictly inside their ranges. When g or a6 is within 1e-6 of
// 0 it writes t = u = 0 and returns 0.
int PHYS_lineParams(float a1, float a2, float a3, float a4, float a5, float a6, float g, float* t, float* u);
// The same with the coordinates exchanged: the edge line is first = a4, g is
// the direction along the first coordinate and a3 along the second, and the
// edge starts at second = a5.
int PHYS_lineParamsSwapped(float a1, float a2, float a3, float a4, float a5, float a6, float g, float* t, float* u);

// Closest points of line 1 = P + tc * u (u unit) and line 2 = Q + te * E_i
// (E_i the unit vector of coordinate axis i). Parallel lines (within 1e-6)
// give te = tc = 0. No clamping.
void PHYS_closestLinePoints(const VEC3& p, const VEC3& u, const VEC3& q, int axisIndex, float* te, float* tc);

// Closest points of two segments p0 + s * d0 and p1 + t * d1 with s and t in
// [0, 1]: the exact pair, so that the distance between them is the distance
// between the segments. Either segment may have zero length; parallel segments
// give one of their closest pairs.
void PHYS_closestSegmentParams(const VEC3& p0, const VEC3& d0, const VEC3& p1, const VEC3& d1, float* s, float* t);
