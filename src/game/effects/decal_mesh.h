// Mesh decals are cut out of the world's own triangles: a square of the decal's size, turned by
// an angle about the surface normal, is a box of six planes; the pieces of the triangles inside
// it become a small fan-triangulated mesh with texture coordinates projected from the square,
// laid just in front of the surface. This is the cutting; one build gathers at most a budget of
// source triangles a frame.
#pragma once

#include <cstddef>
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

// --- Mesh decal records ----------------------------------------------------------------------

struct DECALKIND;
struct DECALMESH;
struct LM_Instance;
class CELL_ENTITY;
struct CELL;

constexpr int32_t DECALMESH_POOL = 50;
constexpr size_t DECALMESH_VERTEX_BYTES = 102400;
constexpr const char* DECALMESH_POOL_NAME = "DECAL_MESH";
// At most this many source triangles are looked at a frame, by one build.
constexpr int32_t DECALMESH_FRAME_BUDGET = 250;

constexpr uint32_t DECALMESH_BUILDING = 1;
constexpr uint32_t DECALMESH_BUILT = 2;

// The mesh decals an owner (a cell) keeps.
struct DECALMESH_LIST {
    DECALMESH* first;
    int32_t count;
};

struct DECALMESH_VERTEX {
    VEC3 position;
    float u, v;
};

struct DECALMESH {
    uint32_t state;
    DECALMESH* next;  // used or free list
    DECALMESH* previous;
    DECALMESH_LIST* owner;
    DECALMESH* ownerNext;
    DECALMESH* ownerPrevious;
    VEC3 centre;  // the surface point lifted along the normal
    VEC3 normal;
    const DECALKIND* kind;
    float size;
    LM_Instance* target;  // whose triangles are cut
    uint32_t cursorPart;
    uint32_t cursorSubMesh;
    uint32_t cursorTriangle;
    int32_t vertexCount;
    int32_t triangleCount;
    // While building: colour samples summed, then the decal's age once built.
    float age;
    // While building: the sum of the vertex greys, then the grey level 0-255 once built.
    float brightness;
    float angle;
    DECALMESH_VERTEX* vertices;
    uint16_t* triangles;  // after the vertices, in the same block
};

// The record pool and the vertex memory; the pool is made again from scratch.
void DECALMESH_createPool();
void DECALMESH_destroyPool();
// Never null while the pool has records: the oldest used one is taken over when none is free.
DECALMESH* DECALMESH_alloc();
void DECALMESH_release(DECALMESH* mesh);
void DECALMESH_releaseAll();
// Releases every mesh of the list with its vertex data.
void DECALMESH_releaseList(DECALMESH_LIST* list);
int32_t DECALMESH_usedCount();
void DECALMESH_init(DECALMESH* mesh, DECALMESH_LIST* owner, const VEC3& point, const VEC3& normal,
                    const DECALKIND* kind, LM_Instance* target, float size);
// A random kind of the category on the cell's list and model.
void DECALMESH_placeRandom(DECALMESH* mesh, CELL* cell, uint32_t category, const VEC3& point, const VEC3& normal,
                           float size);
// Frees the vertex data and stops the mesh being the builder.
void DECALMESH_freeVertices(DECALMESH* mesh);
// Forgets the build in progress: the one builder and the frame it last worked.
void DECALMESH_clearBuild();
// Gathers up to the budget of source triangles from the build cursor on; 1 when the model is done.
int DECALMESH_gather(DECALMESH* mesh, int32_t budget);
// A building mesh takes its build step when its turn has come; a built one draws. 0 only when
// no immediate-mode batch could be opened.
int DECALMESH_draw(DECALMESH* mesh, float dt);
// A cell's pass: meshes that found no triangle are released, the others built or drawn.
void DECALMESH_updateList(DECALMESH_LIST* list, float dt);
// A mesh decal on the ground under the entity (nothing within 2 units: the mesh is left as it
// came, owned by no one).
DECALMESH* DECAL_splatGround(DECALMESH* mesh, CELL_ENTITY* entity, uint32_t category, float size);
