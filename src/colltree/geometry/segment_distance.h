// Squared distances between points, segments, lines, triangles and axis-aligned boxes, as the
// capsule and sphere colliders measure them. Segments are an origin and a direction (end = origin
// + direction) unless given as two points. Every routine accepts degenerate figures (zero-length
// segments, triangles without area) and answers with their least boundary distance.
#pragma once

// Point to triangle (v0, v1, v2) by the regions of the triangle's parameter plane. A triangle
// without area whose closest point falls in the interior region gives 3.4028235e38.
float AABBTREE_pointTriangleSqrDistance(const float point[3], const float* v0, const float* v1, const float* v2);

// Segment (origin0, direction0) to segment (origin1, direction1): the unconstrained closest
// parameters, clamped region by region to [0, 1] x [0, 1]; (nearly) parallel segments are measured
// from their end points.
float AABBTREE_segmentSegmentSqrDistance(const float origin0[3], const float direction0[3], const float origin1[3],
                                         const float direction1[3]);

// Segment (origin, direction) to triangle: 0 when the segment crosses the triangle, otherwise the
// least of the segment against the three edges and the two end points against the triangle.
float AABBTREE_segmentTriangleSqrDistance(const float origin[3], const float direction[3], const float* v0,
                                          const float* v1, const float* v2);

// Line origin + t direction to the box (centre, half extents), by the cases of the direction's
// signs. lineParam (optional) receives a t of a closest line point; 0 for a zero direction.
float AABBTREE_lineBoxSqrDistance(const float origin[3], const float direction[3], const float centre[3],
                                  const float extents[3], float* lineParam);

// Segment p0 to p1 against the box: the line's distance when its closest parameter lies in
// [0, 1], otherwise the nearer end point's distance to the box.
float AABBTREE_segmentBoxSqrDistance(const float p0[3], const float p1[3], const float centre[3],
                                     const float extents[3]);
