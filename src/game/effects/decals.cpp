// The decal kinds and their textures, the quad decal pool with its recycling and owner lists,
// placing and drawing quads.
#include "game/effects/decals.h"

#include "game/audio/game_sounds.h"
#include "game/effects/decal_links.h"
#include "game/effects/decal_mesh.h"

#include "base/maths/random.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <cmath>

namespace {

// Row i of the kind table points at slot i here, so the table itself can stay const while
// DECAL_init fills the slots and DECAL_releaseTextures clears them.
LM_Texture* g_decalKindTextures[DECAL_KIND_COUNT] = {};

// Grouped by category: each category's rows follow one another.
const DECALKIND kDecalKinds[DECAL_KIND_COUNT] = {
    {DECAL_CATEGORY_SPATTER, "effects\\textures\\decal_spt1", &g_decalKindTextures[0], 0.5f, 0.0f,
     GAME_soundName(GAME_SOUND_SPLATTER)},
    {DECAL_CATEGORY_SPATTER, "effects\\textures\\decal_spt2", &g_decalKindTextures[1], 0.5f, 0.0f,
     GAME_soundName(GAME_SOUND_SPLATTER2)},
    {DECAL_CATEGORY_SPATTER, "effects\\textures\\decal_spt3", &g_decalKindTextures[2], 0.5f, 0.0f,
     GAME_soundName(GAME_SOUND_SPLATTER)},
    {DECAL_CATEGORY_SPATTER, "effects\\textures\\decal_spt4", &g_decalKindTextures[3], 0.5f, 0.0f,
     GAME_soundName(GAME_SOUND_SPLATTER2)},
    {DECAL_CATEGORY_POOL, "effects\\textures\\decal_poo1", &g_decalKindTextures[4], 1.5f, 7.5f, nullptr},
    {DECAL_CATEGORY_DUST, "effects\\textures\\decal_dst1", &g_decalKindTextures[5], 1.0f, 0.0f, nullptr},
    {DECAL_CATEGORY_DUST, "effects\\textures\\decal_dst2", &g_decalKindTextures[6], 1.0f, 0.0f, nullptr},
    {DECAL_CATEGORY_DUST, "effects\\textures\\decal_dst3", &g_decalKindTextures[7], 1.0f, 0.0f, nullptr},
    {DECAL_CATEGORY_DUST, "effects\\textures\\decal_dst4", &g_decalKindTextures[8], 1.0f, 0.0f, nullptr},
    {DECAL_CATEGORY_SCORCH, "effects\\textures\\decal_srch", &g_decalKindTextures[9], 1.0f, 0.0f, nullptr},
};

// A record is either free or in use, and both lists run through its next field. The used list is
// kept in order of allocation, which is what makes its head the decal to recycle; used counts that
// list, so size - used records are free.
struct DecalPool {
    DECAL* records = nullptr;
    int32_t size = 0;
    DECAL* freeHead = nullptr;
    DECAL* usedHead = nullptr;  // oldest
    DECAL* usedTail = nullptr;  // newest
    int32_t used = 0;
    int32_t categoryCount[DECAL_CATEGORY_COUNT] = {};
    // Rows of category c run from categoryFirst[c] for categoryCount[c] rows, which holds only
    // while the kind table stays grouped and in category order.
    int32_t categoryFirst[DECAL_CATEGORY_COUNT] = {};
    HASHTABLE textures = {};
    bool texturesMade = false;
};

DecalPool g_decals;

// A decal of size 1 is thus a square 0.08 units wide.
constexpr float kDecalHalfSizeUnit = 0.04f;
constexpr float kDecalLift = 0.01f;

// Mirroring swaps the positions of the corners, not their texture coordinates. DECAL_drawQuad ties
// each coordinate to a corner index, so the image flips while the square covers the same area.
void decalBuildCorners(DECAL* decal, uint32_t mirror) {
    VEC3 u = {};
    VEC3 v = {};
    DECAL_surfaceAxes(decal->normal, &u, &v);
    // Raised a little off the surface, so that the quad and the surface don't compete at the same
    // depth. The normal is used as stored, so its length scales the lift.
    const VEC3 lifted = cv::madd(decal->position, decal->normal, kDecalLift);
    const float h = decal->size * kDecalHalfSizeUnit;
    const float su = (mirror == 1 || mirror == 3) ? -1.0f : 1.0f;
    const float sv = (mirror == 2 || mirror == 3) ? -1.0f : 1.0f;
    const float local[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        // With size 1, corner 2 lies at +0.04 along both axes from the lifted point; with mirror 1
        // it lies at -0.04 along u and +0.04 along v.
        decal->corners[i] = cv::add(lifted, cv::add(cv::scale(u, local[i][0] * su), cv::scale(v, local[i][1] * sv)));
    }
    decal->centre = lifted;
}

}  // namespace

// The normal need not be of unit length. A zero normal gives two zero axes, and a quad built on
// them shrinks to a point.
void DECAL_surfaceAxes(const VEC3& normal, VEC3* u, VEC3* v) {
    VEC3 n = normal;
    const float length = cv::length(n);
    if (length > 0.0f) n = cv::scale(n, 1.0f / length);
    // Swapping two components gives a second direction to cross with the normal. For (0, 1, 0), w
    // is (0, 0, 1), which leads to u = (-1, 0, 0) and v = (0, 0, 1).
    const VEC3 w = std::fabs(n.x) <= std::fabs(n.y) ? VEC3{n.x, n.z, n.y} : VEC3{n.z, n.y, n.x};
    VEC3 across = cv::cross(w, n);
    // The swap above leaves w along n when the three components have equal magnitude; the world
    // axis least along n then gives the frame instead.
    if (cv::lengthSq(across) < 1e-12f && length > 0.0f) {
        // Other normals the swap leaves unchanged end up here too, such as (0, 0.707, 0.707). Its
        // x is smallest, so the x axis is crossed with it. The least component of a unit vector is
        // at most about 0.577, so this cross product can't vanish.
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        const VEC3 axis = ax <= ay && ax <= az ? VEC3{1, 0, 0} : ay <= az ? VEC3{0, 1, 0} : VEC3{0, 0, 1};
        across = cv::cross(axis, n);
    }
    const float acrossLength = cv::length(across);
    *u = acrossLength > 0.0f ? cv::scale(across, 1.0f / acrossLength) : VEC3{0, 0, 0};
    const VEC3 up = cv::cross(n, *u);
    const float upLength = cv::length(up);
    *v = upLength > 0.0f ? cv::scale(up, 1.0f / upLength) : VEC3{0, 0, 0};
}

// Shutting down first lets a repeated call replace the earlier pool. The texture table must exist
// before the kinds are loaded, because DECAL_loadTexture gives null without it.
void DECAL_init(int32_t count) {
    DECAL_shutdown();
    const int32_t size = count < DECAL_SMALLEST_POOL ? DECAL_SMALLEST_POOL : count;
    g_decals.records = static_cast<DECAL*>(MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(DECAL) * size, MEM_ZERO));
    if (g_decals.records == nullptr) DEBUG_ABORT("DECAL > out of memory (%d decals)\n", size);
    g_decals.size = size;
    // Pushing from the last record down leaves record 0 at the head, so a fresh pool is handed out
    // in array order.
    for (int32_t i = size - 1; i >= 0; --i) {
        g_decals.records[i].next = g_decals.freeHead;
        g_decals.freeHead = &g_decals.records[i];
    }
    HASHTABLE_init(&g_decals.textures, 256);
    g_decals.texturesMade = true;
    // With the present table the categories start at rows 0, 4, 5 and 9 and hold 4, 1, 4 and 1
    // rows.
    int32_t first = 0;
    for (uint32_t c = 0; c < DECAL_CATEGORY_COUNT; ++c) {
        g_decals.categoryFirst[c] = first;
        g_decals.categoryCount[c] = 0;
        for (const DECALKIND& kind : kDecalKinds) g_decals.categoryCount[c] += kind.category == c ? 1 : 0;
        first += g_decals.categoryCount[c];
    }
    for (const DECALKIND& kind : kDecalKinds) DECAL_loadTexture(kind.textureName, kind.texture);
    DECALMESH_createPool();
}

// The order matters: releasing decals walks the records, so it comes before they are freed, and
// the texture table is emptied before the reset wipes the fields that describe it.
void DECAL_shutdown() {
    // Owners still holding decals find their lists empty rather than pointing into freed records.
    DECAL_releaseAll();
    DECALMESH_destroyPool();
    MEM_freeMemory(g_decals.records);
    DECAL_releaseTextures();
    g_decals = DecalPool{};
}

// Textures are shared by the hash of their name and acquired once; the table keeps them until
// DECAL_releaseTextures, so callers don't release what they get. A failed load isn't recorded, and
// a later call tries again.
void DECAL_loadTexture(const char* name, LM_Texture** texture) {
    *texture = nullptr;
    if (!g_decals.texturesMade || name == nullptr) return;
    const uint32_t id = NAMEHASH_fromString(name);
    auto* found = static_cast<LM_Texture*>(HASHTABLE_find(&g_decals.textures, id));
    if (found == nullptr && LMLIB_isOpen()) {
        found = LMTEXTURE_acquire(name);
        if (found != nullptr && HASHTABLE_insert(&g_decals.textures, id, found) == 0) {
            DEBUG_ABORT("Set > Duplicate name found '%s'\n", name);
        }
    }
    *texture = found;
}

// Only the kind slots are cleared. Pointers held by decals or by other callers of
// DECAL_loadTexture are left as they are, so those must be dropped first, as DECAL_shutdown does
// for the decals.
void DECAL_releaseTextures() {
    for (LM_Texture*& texture : g_decalKindTextures) texture = nullptr;
    if (!g_decals.texturesMade) return;
    HASHTABLE_ITER it;
    HASHTABLE_iterBegin(&it, &g_decals.textures);
    while (void* texture = HASHTABLE_iterNext(&it)) LMTEXTURE_release(static_cast<LM_Texture*>(texture));
    HASHTABLE_destroy(&g_decals.textures);
    g_decals.texturesMade = false;
}

const DECALKIND* DECAL_kind(int32_t row) {
    return row >= 0 && row < DECAL_KIND_COUNT ? &kDecalKinds[row] : nullptr;
}

// An unknown category falls back to spatter. For dust the result is 5 plus a remainder of 0 to 3,
// so rows 5 to 8.
int32_t DECAL_randomKind(uint32_t category) {
    if (category >= DECAL_CATEGORY_COUNT) category = DECAL_CATEGORY_SPATTER;
    // The counts are zero before DECAL_init, and a divisor of 1 then avoids a division by zero.
    const int32_t count = g_decals.categoryCount[category] > 0 ? g_decals.categoryCount[category] : 1;
    return g_decals.categoryFirst[category] + static_cast<int32_t>(RAND_next() % static_cast<uint32_t>(count));
}

// The record comes back without texture or owner but with the position, normal, size and corners
// of its last use, so place it before drawing.
DECAL* DECAL_alloc() {
    if (g_decals.freeHead == nullptr) {
        if (g_decals.usedHead == nullptr) return nullptr;
        // Going through DECAL_release also takes the decal out of its owner's list. The record
        // lands at the head of the free list and is picked up just below, so a pointer kept to an
        // old decal may come to mean a new mark.
        DECAL_release(g_decals.usedHead);
    }
    DECAL* decal = g_decals.freeHead;
    // Read before the append, since the used list links through the same next field.
    g_decals.freeHead = decal->next;
    DECAL_appendUsed(decal, &g_decals.usedHead, &g_decals.usedTail);
    ++g_decals.used;
    decal->texture = nullptr;
    DECAL_unlinkOwner(decal);
    return decal;
}

// The decal must be in use: each call lowers the used count and pushes the record onto the free
// list. The last one released is the first to be allocated again.
void DECAL_release(DECAL* decal) {
    if (decal == nullptr) return;
    DECAL_unlinkOwner(decal);
    DECAL_unlinkUsed(decal, &g_decals.usedHead, &g_decals.usedTail);
    --g_decals.used;
    decal->next = g_decals.freeHead;
    g_decals.freeHead = decal;
}

// Releasing a decal unlinks it from its owner, which moves first on to the next one, so the loop
// restarts from the head instead of following links of freed records.
void DECAL_releaseList(DECAL_LIST* list) {
    while (list != nullptr && list->first != nullptr) DECAL_release(list->first);
}

void DECAL_releaseAll() {
    while (g_decals.usedHead != nullptr) DECAL_release(g_decals.usedHead);
    DECALMESH_releaseAll();
}

int32_t DECAL_poolSize() {
    return g_decals.size;
}

int32_t DECAL_usedCount() {
    return g_decals.used;
}

// A null owner leaves the present ownership alone. Otherwise the decal leaves its old list before
// joining the new one, so it is never in two.
void DECAL_place(DECAL* decal, DECAL_LIST* owner, const VEC3& normal, const VEC3& position, LM_Texture* texture,
                 float size) {
    if (owner != nullptr) {
        DECAL_unlinkOwner(decal);
        DECAL_linkOwner(decal, owner);
    }
    decal->texture = texture;
    decal->position = position;
    decal->normal = normal;
    decal->size = size;
    decalBuildCorners(decal, 0);
}

// The caller must have set the decal's normal and position beforehand, as they are read back from
// the record. The texture slot is read now, so a later load into it doesn't reach this decal.
DECAL* DECAL_placeUnit(DECAL* decal, DECAL_LIST* owner, LM_Texture* const* texture) {
    DECAL_place(decal, owner, decal->normal, decal->position, texture != nullptr ? *texture : nullptr, 1.0f);
    return decal;
}

// Normal, texture and owner are kept. The mirror value isn't stored, so pass the same one on each
// move or the image flips back.
void DECAL_move(DECAL* decal, const VEC3& position, float size, uint32_t mirror) {
    decal->position = position;
    decal->size = size;
    decalBuildCorners(decal, mirror);
}

// Distances are compared squared, so a limit of 0.25 admits points nearer than 0.5. Zero or a
// negative limit lifts that bound, and of two equally near decals the earlier in the list wins.
DECAL* DECAL_findNearest(const DECAL_LIST* list, const VEC3& point, const VEC3& normal, float limit) {
    DECAL* best = nullptr;
    float bestDistance = 1e9f;
    for (DECAL* d = list != nullptr ? list->first : nullptr; d != nullptr; d = d->ownerNext) {
        if (cv::dot(d->normal, normal) == 0.0f) continue;
        const float distance = cv::lengthSq(cv::sub(d->position, point));
        if (limit > 0.0f && distance >= limit) continue;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = d;
        }
    }
    return best;
}

int DECAL_drawQuad(const MATRIX* matrix, DECAL* decal, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, 0, nullptr, 0) == nullptr) return 0;
    // Worked on as a copy, so the matrix doesn't alter the corners stored in the decal.
    VEC3 corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = decal->corners[i];
    if (matrix != nullptr) {
        // Row vectors, the translation in the last row: the engine's convention.
        const VEC3 rows[3] = {{matrix->m[0][0], matrix->m[0][1], matrix->m[0][2]},
                              {matrix->m[1][0], matrix->m[1][1], matrix->m[1][2]},
                              {matrix->m[2][0], matrix->m[2][1], matrix->m[2][2]}};
        const VEC3 translation = {matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
        for (VEC3& corner : corners) corner = cv::add(cv::fromFrame(rows, corner), translation);
    }
    LM_Texture* texture = decal->texture != nullptr ? LMTEXTURE_getFrame(decal->texture) : nullptr;
    LMRS_setTexture(texture, 0);
    // Packed as alpha, red, green, blue from the top byte: alpha 128 with full red is 0x80FF0000.
    // Values above 255 wrap rather than clamp, so 256 becomes 0.
    const uint32_t colour = (alpha & 0xFFu) << 24 | (red & 0xFFu) << 16 | (green & 0xFFu) << 8 | (blue & 0xFFu);
    // The corners run round the square, but a strip needs them in zigzag: 0, 3, 1, 2 gives two
    // triangles sharing the diagonal from 1 to 3.
    const LM_ImmVertex vertices[4] = {
        {corners[0], colour, 0.0f, 0.0f},
        {corners[3], colour, 0.0f, 1.0f},
        {corners[1], colour, 1.0f, 0.0f},
        {corners[2], colour, 1.0f, 1.0f},
    };
    LM_immWriteVertices(vertices, 4);
    LM_immEnd();
    return 1;
}

// Call it once before a run of DECAL_drawQuad, which sets nothing but the texture. These states
// aren't restored afterwards, so the next pass has to set its own.
void DECAL_renderSetup() {
    LM_resetStateCache();
    // Alpha blending over the surface, fogged like it, never hiding what is drawn after.
    LMRS_setBlendMode(8);
    // The texture takes the vertex colour: a mark fades in by its alpha and wears its surface's
    // shade.
    LMRS_setStates(0, 1);
    LMRS_setFogFlag(1);
    LMRS_disableZWrite();
}

void DECAL_drawList(const DECAL_LIST* list, const MATRIX* matrix) {
    // Leaving before the setup means an empty list changes no render state.
    if (list == nullptr || list->first == nullptr || !LMLIB_isOpen()) return;
    DECAL_renderSetup();
    for (DECAL* d = list->first; d != nullptr; d = d->ownerNext) {
        if (DECAL_drawQuad(matrix, d, 255, 255, 255, 255) == 0) break;
    }
    // Reached after an early stop as well, so the last decal's texture doesn't stay bound for
    // later drawing.
    LMRS_setTexture(nullptr, 0);
}
