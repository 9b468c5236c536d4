// Decals: marks laid on the world (blood spatter, blood pools, dust, scorch marks) and small
// oriented squares laid on surfaces. A quad decal is a textured square at a point, flat on the
// surface its normal gives, drawn as a four-vertex strip. Records come from one pool made at
// start-up; when it runs dry the oldest decal in use is taken over, wherever it was. Owners
// (cells, furniture) keep their decals in owner lists and release them when they go.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct LM_Texture;
struct DECAL_LIST;

constexpr int32_t DECAL_SMALLEST_POOL = 20;
constexpr int32_t DECAL_KIND_COUNT = 10;
constexpr int32_t DECAL_CATEGORY_COUNT = 4;
// Blood spatter, blood pool, dust, scorch.
constexpr uint32_t DECAL_CATEGORY_SPATTER = 0;
constexpr uint32_t DECAL_CATEGORY_POOL = 1;
constexpr uint32_t DECAL_CATEGORY_DUST = 2;
constexpr uint32_t DECAL_CATEGORY_SCORCH = 3;

struct DECALKIND {
    uint32_t category;
    const char* textureName;
    LM_Texture** texture;
    float fadeIn;    // in decal-age units
    float growTime;  // decal-age units; 0: no growth
    const char* sound;
};

struct DECAL {
    VEC3 corners[4];
    VEC3 centre;
    LM_Texture* texture;
    VEC3 position;
    VEC3 normal;
    float size;
    DECAL* next;  // used or free list
    DECAL* previous;
    DECAL_LIST* owner;
    DECAL* ownerNext;
    DECAL* ownerPrevious;
};

// A field pair of its owner.
struct DECAL_LIST {
    DECAL* first;
    int32_t count;
};

// The pool of max(count, 20) records, the texture table and the kinds' textures.
void DECAL_init(int32_t count);
void DECAL_shutdown();
// The texture of that name, found in the table or acquired and added (null when it cannot be
// loaded).
void DECAL_loadTexture(const char* name, LM_Texture** texture);
void DECAL_releaseTextures();

const DECALKIND* DECAL_kind(int32_t row);
// A random row of the category.
int32_t DECAL_randomKind(uint32_t category);

// Never null while the pool has records: the oldest used decal is taken over when none is free.
DECAL* DECAL_alloc();
void DECAL_release(DECAL* decal);
// Releases every decal of the list.
void DECAL_releaseList(DECAL_LIST* list);
// Releases every decal in use, the mesh decals with them.
void DECAL_releaseAll();
int32_t DECAL_poolSize();
int32_t DECAL_usedCount();

void DECAL_place(DECAL* decal, DECAL_LIST* owner, const VEC3& normal, const VEC3& position, LM_Texture* texture,
                 float size);
DECAL* DECAL_placeUnit(DECAL* decal, DECAL_LIST* owner, LM_Texture* const* texture);
// Re-places the decal at a new point with a new size; mirror 1 flips its first axis, 2 its
// second, 3 both.
void DECAL_move(DECAL* decal, const VEC3& position, float size, uint32_t mirror);
// The decal of the list facing along the normal whose point is nearest; with a positive limit
// only those nearer than its square root count. Null when none.
DECAL* DECAL_findNearest(const DECAL_LIST* list, const VEC3& point, const VEC3& normal, float limit);
// 0 when no batch could be opened. The corners are taken through the matrix when given.
int DECAL_drawQuad(const MATRIX* matrix, DECAL* decal, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// The blend, fog and depth-write states every decal pass draws with.
void DECAL_renderSetup();
// Every decal of the list in white at full alpha, stopping at the first that cannot be drawn.
void DECAL_drawList(const DECAL_LIST* list, const MATRIX* matrix = nullptr);

// The surface frame of a normal: two unit axes at right angles to it and to each other, also
// for normals whose three components have equal magnitude.
void DECAL_surfaceAxes(const VEC3& normal, VEC3* u, VEC3* v);
