// Mesh decals are cut out of the world's own triangles: a square of the decal's size, turned by
// an angle about the surface normal, is a box of six planes; the pieces of the triangles inside
// it become a small fan-triangulated mesh with texture coordinates projected from the square,
// laid just in front of the surface. This is the cutting; one build gathers at most a budget of
// source triangles a frame.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

constexpr int32_t DECAL_BUILD_VERTICES = 256;
constexpr int32_t DECAL_BUILD_TRIANGLES = 512;
// A clipped triangle has at most 3 + 6 corners.
constexpr int32_t DECAL_CLIP_VERTICES = 9;

struct DECAL_PLANE {
    VEC3 normal;
    float d;  // a point p is inside when normal . p + d >= 0
};

// The square's frame: centre, unit normal, the turned first axis and the second, the edge length,
// and the six planes of its box (within half the size along both axes and 0.2 either side).
struct DECAL_FRAME {
    VEC3 centre;
    VEC3 normal;
    VEC3 tangent;
    VEC3 bitangent;
    float size;
    DECAL_PLANE planes[6];
};

// The build buffers of the one mesh decal being gathered.
struct DECAL_BUILD {
    VEC3 positions[DECAL_BUILD_VERTICES];
    uint16_t triangles[DECAL_BUILD_TRIANGLES][3];
    int32_t vertexCount;
    int32_t triangleCount;
};

void DECAL_frame(const VEC3& centre, const VEC3& normal, float size, float angle, DECAL_FRAME* frame);
// One Sutherland-Hodgman pass; returns the vertex count written to out (0: all outside).
int32_t DECAL_clipPolygon(const VEC3* in, int32_t count, const DECAL_PLANE& plane, VEC3* out);
// Cuts one triangle by the frame's box and appends the piece as a fan; returns the piece's
// corner count (0 when it faces away, lies outside or would not fit the buffers).
int32_t DECAL_clipTriangle(DECAL_BUILD* build, const DECAL_FRAME& frame, const VEC3& p1, const VEC3& p2,
                           const VEC3& p3);
// The texture coordinates of a built position, 0 to 1 across the square.
void DECAL_projectUV(const DECAL_FRAME& frame, const VEC3& position, float* u, float* v);

// A built mesh decal's age grows by twice the frame time until 15; these give what it shows.
// Opacity 0-255: reaches 255 at an age equal to the kind's fade-in time.
uint32_t DECAL_meshAlpha(float age, float fadeIn);
// The texture-space scale about the square's middle of a kind that grows: 3.5 at age 0 down to 1
// at the grow time (the mark spreads to full size); 1 for a kind that does not grow.
float DECAL_meshGrowScale(float age, float growTime);
// The age after dt seconds of drawing.
float DECAL_meshAge(float age, float dt);
