// Render operations: SETRENDERSTATES prepares the engine's render-state block for an emitter,
// the renderers turn its live particles into triangles, and UVPLANEPROJECT gives particles
// projected texture coordinates. Every renderer writes into a scratch array first and hands
// over the vertices it wrote, so no batch is sized from a count it might not reach.
#include "game/particles/pe_render.h"

#include "game/particles/pe_engine.h"
#include "game/particles/pe_kernel_util.h"
#include "game/particles/pe_operation.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <cmath>

namespace {

// One block shared by all the renderers, growing on demand and given back only by
// PE_releaseRenderScratch. Its contents hold for a single batch, since the next renderer writes
// over them from the start.
PE_VERTEX* g_peScratch = nullptr;
uint32_t g_peScratchCapacity = 0;
// While write is null, batches go to immediate mode; otherwise the sink receives them instead.
PE_VertexSink g_peSink = {nullptr, nullptr};

// Immediate mode: the sorted pass of batch set 0, which the render context draws among its world
// batches by key, through its camera.
void peImmediateWrite(void*, uint32_t kind, int32_t key, LM_Camera* camera, const PE_VERTEX* vertices, uint32_t count) {
    if (count == 0) return;
    // A null return means no batch was opened, so neither the vertices nor the closing call may
    // follow.
    if (LM_immBegin(kind, 0, count, 1, 0, key, camera, 0) == nullptr) return;
    LM_immWriteVertices(vertices, count);
    LM_immEnd();
}

// Returns room for count vertices, or null when the request is too large or memory runs out;
// callers then draw nothing. Growing does not carry old vertices over, so a renderer must ask
// once, for its whole batch, before writing.
PE_VERTEX* peScratch(uint64_t count) {
    // The count arrives in 64 bits so that live count times vertices per particle cannot wrap
    // before this test. The limit is 2^26, which doubling from 256 reaches exactly, so the 32-bit
    // capacity below cannot overflow either. A request for 600 goes 256, 512, 1024.
    if (count > 0x4000000u) return nullptr;
    if (count <= g_peScratchCapacity) return g_peScratch;
    uint32_t capacity = g_peScratchCapacity < 256 ? 256 : g_peScratchCapacity;
    while (capacity < count) capacity *= 2;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the old
    // block and its capacity still matching.
    auto* block = static_cast<PE_VERTEX*>(PE_alloc(sizeof(PE_VERTEX) * capacity));
    if (block == nullptr) return nullptr;
    PE_free(g_peScratch);
    g_peScratch = block;
    g_peScratchCapacity = capacity;
    return block;
}

// The vertices handed on lie in the scratch block, so a sink has to use or copy them before it
// returns: the next batch overwrites them.
void peFlush(uint32_t kind, int32_t key, LM_Camera* camera, const PE_VERTEX* vertices, uint32_t count) {
    if (count == 0) return;
    if (g_peSink.write != nullptr) {
        g_peSink.write(g_peSink.user, kind, key, camera, vertices, count);
    } else {
        peImmediateWrite(nullptr, kind, key, camera, vertices, count);
    }
}

// Shared test of the drawing operations. SETRENDERSTATES uses it as well, so an emitter that will
// draw nothing does not disturb the render state either.
bool peSkipDraw(const PE_EMITTER* e) {
    return (e->flags & (PE_EMITTER_WARMUP_PENDING | PE_EMITTER_HIDDEN)) != 0 || e->liveCount == 0;
}

LM_Camera* peCamera() {
    const PE_STATE* state = PE_getState();
    return state != nullptr ? state->camera : nullptr;
}

// The camera's right, up and viewing axes; the identity axes without a camera.
struct PeAxes {
    VEC3 right, up, view;
};
PeAxes peAxes(const LM_Camera* camera) {
    if (camera == nullptr) return PeAxes{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // The first three rows of the camera's world matrix are its axes expressed in world space.
    const auto& m = camera->world.m;
    return PeAxes{{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
}

// Maps a corner to the back buffer's texture coordinates: its screen position through the
// camera's view and projection.
struct PeScreenMap {
    bool on;
    float m[4][4];
};
PeScreenMap peScreenMap(const PE_EMITTER* e, const LM_Camera* camera) {
    PeScreenMap map{};
    // The map was zeroed above, so on is false here and pePut keeps the coordinates its caller
    // passes.
    if ((e->flags & PE_EMITTER_BACKBUFFER) == 0 || camera == nullptr) return map;
    map.on = true;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            // Points are multiplied as row vectors, so view stands left of projection. The product
            // is formed once per draw call and reused for each corner.
            for (int k = 0; k < 4; ++k) sum += camera->view.m[r][k] * camera->projectionMatrix.m[k][c];
            map.m[r][c] = sum;
        }
    }
    return map;
}
// Projects p and maps the result from -1..1 to 0..1, with v running downwards: x/w = -1 gives u =
// 0, and y/w = 1 gives v = 0. Depth is not needed, so the matrix's third column is never read.
void peScreenUV(const PeScreenMap& map, const VEC3& p, float* u, float* v) {
    const float x = p.x * map.m[0][0] + p.y * map.m[1][0] + p.z * map.m[2][0] + map.m[3][0];
    const float y = p.x * map.m[0][1] + p.y * map.m[1][1] + p.z * map.m[2][1] + map.m[3][1];
    const float w = p.x * map.m[0][3] + p.y * map.m[1][3] + p.z * map.m[2][3] + map.m[3][3];
    // Written as a negated comparison so that a NaN w is caught along with zero; both take the
    // middle of the texture instead of dividing.
    if (!(std::fabs(w) > 0.0f)) {
        *u = 0.5f;
        *v = 0.5f;
        return;
    }
    *u = (x / w + 1.0f) * 0.5f;
    *v = 0.5f - (y / w) * 0.5f;
}

// Writes one vertex and moves the caller's pointer on by one. The renderers derive their batch
// size from how far that pointer has moved, so a vertex must not be written without advancing it.
inline void pePut(PE_VERTEX*& out, const VEC3& p, uint32_t argb, float u, float v, const PeScreenMap& map) {
    out->position = p;
    out->argb = argb;
    if (map.on) {
        peScreenUV(map, p, &out->u, &out->v);
    } else {
        out->u = u;
        out->v = v;
    }
    ++out;
}

// For renderers that always keep their own texture coordinates, even on an emitter flagged for the
// back buffer.
constexpr PeScreenMap kNoScreenMap = {false, {}};

// A quad as two triangles (c00, c10, c01) and (c01, c10, c11), its texture rectangle running
// from (u0, v0) at c00 to (u1, v1) at c11.
void pePutQuad(PE_VERTEX*& out, const VEC3& c00, const VEC3& c10, const VEC3& c01, const VEC3& c11, uint32_t argb,
               float u0, float v0, float u1, float v1) {
    // Both triangles share the edge c10 to c01 and wind the same way, so face culling keeps or
    // drops the quad as a whole.
    pePut(out, c00, argb, u0, v0, kNoScreenMap);
    pePut(out, c10, argb, u1, v0, kNoScreenMap);
    pePut(out, c01, argb, u0, v1, kNoScreenMap);
    pePut(out, c01, argb, u0, v1, kNoScreenMap);
    pePut(out, c10, argb, u1, v0, kNoScreenMap);
    pePut(out, c11, argb, u1, v1, kNoScreenMap);
}

// A vector of no length comes back as zero rather than being divided by zero. Callers rely on
// this: a particle at rest gives a kite with no area, not one with NaN corners.
inline VEC3 peUnit(const VEC3& v) {
    const float length = std::sqrt(PE_dot(v, v));
    return length > 0.0f ? PE_scale(v, 1.0f / length) : VEC3{0.0f, 0.0f, 0.0f};
}

// Clamps before converting, because casting a float outside the byte's range is undefined. The
// negated test also sends NaN to 0. Fractions are cut off, so 254.9 becomes 254.
uint8_t peByte(float channel) {
    if (!(channel > 0.0f)) return 0;
    if (channel >= 255.0f) return 255;
    return static_cast<uint8_t>(channel);
}

// Writes the vertices of every live slot (no more than the live count, and never past the
// capacity) into the scratch array, perParticle each through put(slot, out), then hands over
// exactly what was written.
template <class PutParticle>
void peDrawLive(PE_EMITTER* e, uint32_t perParticle, uint32_t kind, int32_t key, LM_Camera* camera, PutParticle put) {
    // Sized for the live count, so put may write at most perParticle vertices for each call.
    PE_VERTEX* out = peScratch(static_cast<uint64_t>(e->liveCount) * perParticle);
    if (out == nullptr) return;
    PE_VERTEX* const first = out;
    const float* lifespan = PE_lifespans(e);
    uint32_t written = 0;
    // Stopping at the live count keeps the writes inside the scratch block even if more slots look
    // alive than the count says. It also ends the scan early when the live slots come first.
    for (uint32_t i = 0; i < e->capacity && written < e->liveCount; ++i) {
        // A lifespan of exactly zero marks an empty slot.
        if (lifespan[i] == 0.0f) continue;
        ++written;
        put(i, out);
    }
    peFlush(kind, key, camera, first, static_cast<uint32_t>(out - first));
}

}  // namespace

// The structure is copied, so it need not outlive the call, but whatever its user pointer refers
// to must last as long as the sink is set. Null returns to immediate mode.
void PE_setVertexSink(const PE_VertexSink* sink) {
    g_peSink = sink != nullptr ? *sink : PE_VertexSink{nullptr, nullptr};
}

// The capacity is cleared together with the pointer; otherwise peScratch would take the old
// capacity as still available and return null for requests that fit it. The next draw simply
// allocates again.
void PE_releaseRenderScratch() {
    PE_free(g_peScratch);
    g_peScratch = nullptr;
    g_peScratchCapacity = 0;
}

// Channels are on a 0 to 255 scale, with w as alpha in the top byte, then x, y and z. For example
// x 255, y 128, z 0, w 255 packs to 0xFFFF8000.
uint32_t PE_packColour(const VEC4& c) {
    return (static_cast<uint32_t>(peByte(c.w)) << 24) | (static_cast<uint32_t>(peByte(c.x)) << 16) |
           (static_cast<uint32_t>(peByte(c.y)) << 8) | peByte(c.z);
}

// --- SETRENDERSTATES -------------------------------------------------------------------------

void PE_opRenderStates(PE_EMITTER* e, PE_OPERATION* op) {
    // When this returns early, the emitter also keeps its previous priority and back-buffer flag.
    if (peSkipDraw(e)) return;
    const auto* p = PE_params<PE_RenderStateParams>(op);
    LMCONTEXT_select(p->contextId == -1 ? 0u : static_cast<uint32_t>(p->contextId));
    LM_resetStateCache();
    // Through the setters, so that the record and the device agree: a batch closed now copies
    // the record, and its draw later changes on the device only what differs from the record.
    if (p->stateFlags & PE_RS_ZTEST) {
        LMRS_enableZ();
    } else {
        LMRS_disableZ();
    }
    if (p->stateFlags & PE_RS_ZWRITE) {
        LMRS_enableZWrite();
    } else {
        LMRS_disableZWrite();
    }
    LMRS_setAlphaTest((p->stateFlags & PE_RS_ALPHATEST) ? 1u : 0u);
    if (p->stateFlags & PE_RS_LIGHTING) {
        LMRS_enableLighting();
    } else {
        LMRS_disableLighting();
    }
    LMRS_setAlphaRef(p->alphaThreshold & 0xFFu);
    LMRS_setCullMode(p->cull);
    LMRS_setBlendMode(p->blend);
    LMRS_setTexture(p->texture, 0);
    // Stage word 2 is the stage's texture-coordinate program. No key ever gives it one, so it is
    // written as no program, never as the number it is kept as.
    LMRS_setTexTransform(0, nullptr, p->stage[0]);
    LMRS_setAddressU(0, p->stage[2]);
    LMRS_setAddressV(0, p->stage[3]);
    LMRS_setMinFilter(0, p->stage[4]);
    LMRS_setTexFilter(0, p->stage[5]);
    LMRS_setStates(0, static_cast<int32_t>(p->stage[6]));
    if (p->stateFlags & PE_RS_FOG) LMRS_setFogFlag(1);
    // The priority and flag are left on the emitter for the renderers, which use them as the batch
    // key and in peScreenMap. This operation therefore has to run before the renderer it prepares.
    e->renderPriority = static_cast<uint32_t>(p->priority);
    e->flags = (e->flags & ~PE_EMITTER_BACKBUFFER) | ((p->stateFlags & PE_RS_BACKBUFFER) ? PE_EMITTER_BACKBUFFER : 0);
}

// Only a texture belonging to this operation alone is released; shared ones and the back buffer
// are merely forgotten. Clearing the pointer makes a second call do nothing.
void PE_releaseRenderStateTexture(PE_EMITTER*, PE_OPERATION* op) {
    auto* p = PE_params<PE_RenderStateParams>(op);
    if (p->texture != nullptr && (p->stateFlags & (PE_RS_SHARED_TEXTURE | PE_RS_BACKBUFFER)) == 0) {
        LMTEXTURE_release(p->texture);
    }
    p->texture = nullptr;
}

// --- Camera-facing renderers -----------------------------------------------------------------

void PE_opBillboards(PE_EMITTER* e, PE_OPERATION* op) {
    if (peSkipDraw(e)) return;
    const auto* p = PE_params<PE_BillboardParams>(op);
    LM_Camera* camera = peCamera();
    const PeAxes axes = peAxes(camera);
    const PeScreenMap map = peScreenMap(e, camera);
    const float* age = PE_ages(e);
    const VEC3* position = PE_positions(e);
    const VEC4* colour = PE_colours(e);
    const float* scale = PE_scales(e);
    peDrawLive(e, 6, LM_IMM_TRIANGLES, static_cast<int32_t>(e->renderPriority), camera,
               [&](uint32_t i, PE_VERTEX*& out) {
                   float angle = p->rotSpeed * age[i];
                   // The slot number is added as radians, which sets neighbouring particles at
                   // different angles without storing one. With rotSpeed 0.1, age 10 and slot 3
                   // the angle is 1 + 3 = 4 radians.
                   if (p->randRot != 0) angle += static_cast<float>(i);
                   float size = p->size;
                   if (scale != nullptr) size *= scale[i];
                   const float s = std::sin(angle) * size, c = std::cos(angle) * size;
                   // a and b are perpendicular half-diagonals, so the corners are q plus or minus
                   // each, and size is the distance from centre to corner, not half an edge. At
                   // angle 0 the square stands on a corner, with a pointing up and b pointing
                   // right.
                   const VEC3 a = PE_add(PE_scale(axes.up, c), PE_scale(axes.right, s));
                   const VEC3 b = PE_sub(PE_scale(axes.right, c), PE_scale(axes.up, s));
                   const VEC3& q = position[i];
                   const uint32_t argb = PE_packColour(colour[i]);
                   const VEC3 pa = PE_add(q, a), pb = PE_add(q, b), na = PE_sub(q, a), nb = PE_sub(q, b);
                   pePut(out, pa, argb, 1.0f, 0.0f, map);
                   pePut(out, pb, argb, 1.0f, 1.0f, map);
                   pePut(out, na, argb, 0.0f, 1.0f, map);
                   pePut(out, na, argb, 0.0f, 1.0f, map);
                   pePut(out, nb, argb, 0.0f, 0.0f, map);
                   pePut(out, pa, argb, 1.0f, 0.0f, map);
               });
}

namespace {

// The kite's four corners: tip, side, tail, other side.
struct PeKite {
    // Corners are listed in order round the outline, which the toffee fan depends on.
    VEC3 centre, tip, side, tail, otherSide;
};
PeKite peKite(const VEC3& position, const VEC3& velocity, const VEC3& view, float size, float power, float zBias) {
    const VEC3 u = peUnit(velocity);
    // Not normalised, so the kite narrows as its velocity turns towards the viewing axis and has
    // no width when the two are parallel.
    const VEC3 side = PE_cross(u, view);
    const VEC3 centre = PE_add(position, PE_scale(view, zBias));
    PeKite k;
    k.centre = centre;
    k.tip = PE_add(centre, PE_scale(u, size));
    k.side = PE_add(centre, PE_scale(side, size));
    // The tail trails by size plus speed times power. With size 2, speed 5 and power 0.5 the tip
    // is 2 ahead of the centre and the tail 4.5 behind.
    k.tail = PE_sub(PE_sub(centre, PE_scale(u, size)), PE_scale(velocity, power));
    k.otherSide = PE_sub(centre, PE_scale(side, size));
    return k;
}

}  // namespace

namespace {

// Kites, or toffees when toffee is given: the same four corners, drawn as a diamond of two
// triangles or as a fan of four round the centre.
void peDrawKites(PE_EMITTER* e, float size, float power, float zBias, const PE_ToffeeParams* toffee) {
    if (peSkipDraw(e)) return;
    LM_Camera* camera = peCamera();
    const VEC3 view = peAxes(camera).view;
    const PeScreenMap map = peScreenMap(e, camera);
    const VEC3* position = PE_positions(e);
    const VEC3* velocity = PE_velocities(e);
    const VEC4* colour = PE_colours(e);
    const float* scale = PE_scales(e);
    // Multiplies two colours on the 0 to 255 scale, so 255 leaves the other channel unchanged and
    // 128 by 128 gives 64.
    auto tint = [](const VEC4& a, const VEC4& b) {
        return PE_packColour(VEC4{a.x * b.x / 255.0f, a.y * b.y / 255.0f, a.z * b.z / 255.0f, a.w * b.w / 255.0f});
    };
    const uint32_t perParticle = toffee != nullptr ? 12 : 6;
    peDrawLive(e, perParticle, LM_IMM_TRIANGLES, static_cast<int32_t>(e->renderPriority), camera,
               [&](uint32_t i, PE_VERTEX*& out) {
                   const float factor = scale != nullptr ? scale[i] : 1.0f;
                   // The particle's scale stretches the body and the trail alike, but the shift
                   // along the viewing axis stays the same for all sizes.
                   const PeKite k = peKite(position[i], velocity[i], view, size * factor, power * factor, zBias);
                   if (toffee == nullptr) {
                       const uint32_t argb = PE_packColour(colour[i]);
                       pePut(out, k.tip, argb, 1.0f, 0.0f, map);
                       pePut(out, k.side, argb, 1.0f, 1.0f, map);
                       pePut(out, k.otherSide, argb, 0.0f, 0.0f, map);
                       pePut(out, k.side, argb, 1.0f, 1.0f, map);
                       pePut(out, k.tail, argb, 0.0f, 1.0f, map);
                       pePut(out, k.otherSide, argb, 0.0f, 0.0f, map);
                       return;
                   }
                   const uint32_t inner = tint(toffee->inColour, colour[i]);
                   const uint32_t outer = tint(toffee->outColour, colour[i]);
                   const VEC3* ring[4] = {&k.tip, &k.side, &k.tail, &k.otherSide};
                   const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
                   for (int t = 0; t < 4; ++t) {
                       // Wraps from 3 back to 0, so the fourth triangle closes the fan. The inner
                       // colour sits at the centre and blends to the outer colour at the rim.
                       const int n = (t + 1) & 3;
                       pePut(out, k.centre, inner, 0.5f, 0.5f, map);
                       pePut(out, *ring[t], outer, uv[t][0], uv[t][1], map);
                       pePut(out, *ring[n], outer, uv[n][0], uv[n][1], map);
                   }
               });
}

}  // namespace

void PE_opKite(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_KiteParams>(op);
    peDrawKites(e, p->size, p->power, p->zBias, nullptr);
}

void PE_opToffee(PE_EMITTER* e, PE_OPERATION* op) {
    const auto* p = PE_params<PE_ToffeeParams>(op);
    peDrawKites(e, p->size, p->power, p->zBias, p);
}

// --- Renderers in the emitter's own frame ----------------------------------------------------

void PE_opFlatQuad(PE_EMITTER* e, PE_OPERATION* op) {
    if (peSkipDraw(e)) return;
    const auto* p = PE_params<PE_FlatQuadParams>(op);
    const MATRIX& world = *PE_emitterWorld(e);
    // The quad lies in the plane of these two rows, so it turns with the emitter and not with the
    // camera. Any scale in the rows also scales the quad.
    const VEC3 x = PE_row(world, 0), z = PE_row(world, 2);
    const float* age = PE_ages(e);
    const VEC3* position = PE_positions(e);
    const VEC4* colour = PE_colours(e);
    const float* scale = PE_scales(e);
    peDrawLive(e, 6, LM_IMM_TRIANGLES, static_cast<int32_t>(e->renderPriority), nullptr,
               [&](uint32_t i, PE_VERTEX*& out) {
                   const float angle = p->rotSpeed * age[i] + static_cast<float>(i);
                   float size = p->size;
                   if (scale != nullptr) size *= scale[i];
                   // Here size is half an edge, unlike the billboards: at angle 0 with unit rows,
                   // size 1 gives a quad 2 by 2.
                   const float c = std::cos(angle) * size, s = std::sin(angle) * size;
                   // At angle 0 the first half-axis runs along the emitter's X row, the second along Z.
                   const VEC3 a = PE_add(PE_scale(x, c), PE_scale(z, s));
                   const VEC3 b = PE_sub(PE_scale(z, c), PE_scale(x, s));
                   const VEC3& q = position[i];
                   const uint32_t argb = PE_packColour(colour[i]);
                   const VEC3 c00 = PE_add(PE_sub(q, a), b), c10 = PE_add(PE_add(q, a), b);
                   const VEC3 c01 = PE_sub(PE_sub(q, a), b), c11 = PE_sub(PE_add(q, a), b);
                   pePutQuad(out, c00, c10, c01, c11, argb, 0.0f, 0.0f, 1.0f, 1.0f);
               });
}

void PE_opStrip(PE_EMITTER* e, PE_OPERATION* op) {
    // The capacity test keeps the divisor below above zero.
    if (peSkipDraw(e) || e->liveCount < 4 || e->capacity <= 2) return;
    const float vStep = PE_params<PE_StripParams>(op)->vTile / static_cast<float>(e->capacity - 2) / 2.0f;
    PE_VERTEX* out = peScratch(e->liveCount);
    if (out == nullptr) return;
    PE_VERTEX* const first = out;
    const float* lifespan = PE_lifespans(e);
    const VEC3* position = PE_positions(e);
    const VEC4* colour = PE_colours(e);
    // The walk goes backwards from the cursor through the ring of slots, since the order of
    // vertices decides the strip's shape. A cursor at or past the capacity starts from slot 0.
    uint32_t slot = e->cursor < e->capacity ? e->cursor : 0;
    uint32_t written = 0;
    for (uint32_t visited = 0; visited < e->capacity && written < e->liveCount; ++visited) {
        if (lifespan[slot] != 0.0f) {
            ++written;
            // The texture coordinates come from the slot number, not from the place in the walk,
            // so a particle keeps its coordinates while the cursor moves on. Even slots get u = 0
            // and odd ones u = 1.
            pePut(out, position[slot], PE_packColour(colour[slot]), static_cast<float>(slot & 1),
                  static_cast<float>(slot >> 1) * vStep, kNoScreenMap);
        }
        slot = slot == 0 ? e->capacity - 1 : slot - 1;
    }
    peFlush(LM_IMM_TRIANGLE_STRIP, static_cast<int32_t>(e->renderPriority), nullptr, first,
            static_cast<uint32_t>(out - first));
}

void PE_opStripSegments(PE_EMITTER* e, PE_OPERATION* op) {
    if (peSkipDraw(e)) return;
    auto* p = PE_params<PE_StripSegmentParams>(op);
    if (p->count <= 0) return;
    const uint32_t c = static_cast<uint32_t>(p->count);
    // Only whole rings are drawn: 25 live particles at 6 to a ring make 4 rings, and the one left
    // over is ignored. At least two rings are needed to span a band.
    const uint32_t rings = e->liveCount / c;
    if (rings < 2) return;
    const PE_STATE* state = PE_getState();
    // Scrolling follows frame time, or a step of 1 without a state, and advances only on calls
    // that get this far.
    p->scrollOffset -= (state != nullptr ? state->frameTime : 1.0f) * p->vScroll;
    const uint32_t cPrime = p->closed ? c + 1 : c;
    // Each band between two rings takes two vertices per column plus one repeat at either end. A
    // closed ring of 4 with 3 rings has 5 columns, so 12 vertices per band and 24 in all. The loop
    // below must write exactly this many; change them together.
    const uint64_t total = (static_cast<uint64_t>(cPrime) * (rings - 1) + (rings - 1)) * 2;
    PE_VERTEX* out = peScratch(total);
    if (out == nullptr) return;
    PE_VERTEX* const first = out;
    const VEC3* position = PE_positions(e);
    const VEC4* colour = PE_colours(e);
    const PE_UV* texture = PE_texCoords(e);
    const int64_t capacity = e->capacity;
    const int64_t cursor = e->cursor;
    const float uDivisor = static_cast<float>(p->closed ? c : c - 1);
    const float vDivisor = static_cast<float>(rings - 1);
    auto vertex = [&](uint32_t ring, uint32_t k, uint32_t uIndex) {
        // Ring r, column k lies c * r + k slots behind the cursor. The remainder of a negative
        // number stays negative, hence the correction: capacity 10, cursor 2, c 4, ring 1, k 1
        // gives -3, which becomes slot 7. Lifespans are not consulted, so the live particles must
        // form an unbroken run back from the cursor.
        int64_t slot = (cursor - static_cast<int64_t>(c) * ring - static_cast<int64_t>(k)) % capacity;
        if (slot < 0) slot += capacity;
        float u, v;
        if (texture != nullptr) {
            u = texture[slot].u;
            v = texture[slot].v;
        } else {
            // A closed ring divides by c, so its seam column, passed as index c, reaches the full
            // uTile. An open ring divides by c - 1, which is zero for a single column and then
            // gives u = 0.
            u = uDivisor > 0.0f ? static_cast<float>(uIndex) * p->uTile / uDivisor : 0.0f;
            v = static_cast<float>(ring) * p->vTile / vDivisor + p->scrollOffset;
        }
        pePut(out, position[slot], PE_packColour(colour[slot]), u, v, kNoScreenMap);
    };
    for (uint32_t r = 0; r + 1 < rings; ++r) {
        for (uint32_t k = 0; k < c; ++k) {
            vertex(r, k, k);
            // Repeating the first vertex here and the last one after the band makes triangles
            // without area, which join the bands into one strip. The vertices per band come to an
            // even number, so each band starts with the same winding.
            if (k == 0) vertex(r, k, k);
            vertex(r + 1, k, k);
        }
        if (p->closed) {
            // Returns to column 0's particle but with u index c, so the texture runs on to the
            // seam instead of jumping back to its start.
            vertex(r, 0, c);
            vertex(r + 1, 0, c);
        }
        *out = *(out - 1);
        ++out;
    }
    peFlush(LM_IMM_TRIANGLE_STRIP, static_cast<int32_t>(e->renderPriority), nullptr, first,
            static_cast<uint32_t>(out - first));
}

void PE_opRain(PE_EMITTER* e, PE_OPERATION* op) {
    if (peSkipDraw(e)) return;
    auto* p = PE_params<PE_RainParams>(op);
    LM_Camera* camera = peCamera();
    // The streak keeps its direction and turns about it towards the camera. The cross product is
    // not normalised, so streaks get thinner as the direction nears the viewing axis.
    const VEC3 side = PE_cross(peAxes(camera).view, p->direction);
    const VEC3 across = PE_scale(side, p->width * 0.5f);
    const VEC3 along = PE_scale(p->direction, p->height * 0.5f);
    const VEC3 centre = PE_nodeCentre(&p->node);
    const VEC3* position = PE_positions(e);
    auto mix = [](const VEC4& from, const VEC4& to, float t) {
        return VEC4{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z),
                    from.w + t * (to.w - from.w)};
    };
    auto fraction = [](float over, float span) {
        if (!(span > 0.0f)) return 0.0f;  // a fade over no distance starts where it ends
        const float t = over / span;
        return t > 1.0f ? 1.0f : t;
    };
    const uint32_t plain = PE_packColour(p->colour);
    // Rain sorts under a fixed key and ignores the emitter's render priority.
    peDrawLive(e, 6, LM_IMM_TRIANGLES, 256, camera, [&](uint32_t i, PE_VERTEX*& out) {
        const VEC3& q = position[i];
        uint32_t argb = plain;
        // A fadeFar of -1 turns fading off, and the colour packed once before the loop serves all
        // particles.
        if (p->fadeFar != -1.0f) {
            const VEC3 offset = PE_sub(q, centre);
            const float d = std::sqrt(PE_dot(offset, offset));
            VEC4 c = p->fadeColour;
            // The streak has its own colour at fadeMax and blends to the fade colour on both
            // sides. With near 10, max 20 and far 40, distances 15 and 30 are each half blended,
            // while 5 and 50 take the fade colour alone.
            if (d < p->fadeNear || d > p->fadeFar) {
                c = p->fadeColour;
            } else if (d < p->fadeMax) {
                c = mix(p->fadeColour, p->colour, fraction(d - p->fadeNear, p->fadeMax - p->fadeNear));
            } else {
                c = mix(p->colour, p->fadeColour, fraction(d - p->fadeMax, p->fadeFar - p->fadeMax));
            }
            argb = PE_packColour(c);
        }
        // Each slot takes its own window of the texture: uStride 0.25, slot 3 and no offset start
        // at 0.75, and a uScale of 0.25 ends it at 1.
        const float u0 = p->uStride * static_cast<float>(i) + p->uOffset;
        const float v0 = p->vStride * static_cast<float>(i) + p->vOffset;
        const float u1 = u0 + p->uScale, v1 = v0 + p->vScale;
        const VEC3 c00 = PE_add(PE_sub(q, across), along), c10 = PE_add(PE_add(q, across), along);
        const VEC3 c01 = PE_sub(PE_sub(q, across), along), c11 = PE_sub(PE_add(q, across), along);
        pePutQuad(out, c00, c10, c01, c11, argb, u0, v0, u1, v1);
    });
    // Advances by a fixed amount per drawn call, without regard to frame time, and after the loop
    // so that one batch uses one offset.
    p->uOffset += p->uScroll;
    p->vOffset += p->vScroll;
}

// --- Projected texture coordinates -----------------------------------------------------------

void PE_opUVProject(PE_EMITTER* e, PE_OPERATION* op) {
    // Hidden and warming-up emitters are not skipped here, as this only fills in data. It must run
    // before a renderer that reads the coordinates, such as PE_opStripSegments.
    if (e->liveCount == 0 || e->capacity == 0) return;
    const auto* p = PE_params<PE_UVProjectParams>(op);
    const MATRIX& frame = p->node.world;
    const float* lifespan = PE_lifespans(e);
    const VEC3* position = PE_positions(e);
    // The emitter must have been given a texture-coordinate array, because the loop writes
    // straight into it.
    PE_UV* texture = PE_texCoords(e);
    uint32_t slot = e->cursor < e->capacity ? e->cursor : 0;
    uint32_t seen = 0;
    for (uint32_t visited = 0; visited < e->capacity && seen < e->liveCount; ++visited) {
        slot = slot == 0 ? e->capacity - 1 : slot - 1;
        if (lifespan[slot] == 0.0f) continue;
        ++seen;
        const VEC3 q = PE_place(frame, position[slot]);
        // Only x and y of the placed point count; its depth is dropped. With width 4, x = 1 gives
        // u = 0.25, and a width or height of zero gives 0 instead of a division by zero.
        texture[slot].u = p->width != 0.0f ? q.x / p->width : 0.0f;
        texture[slot].v = p->height != 0.0f ? q.y / p->height : 0.0f;
    }
}

// Turns dir, up and pos into the projector's matrix, so it has to be called again after any of
// them changes. Up is derived a second time from dir and right, so the given up need only be
// roughly upright. If it is parallel to dir, the right and up rows become zero.
void PE_rebuildUVProjection(PE_OPERATION* op) {
    auto* p = PE_params<PE_UVProjectParams>(op);
    const VEC3 dir = peUnit(p->dir);
    const VEC3 right = peUnit(PE_cross(peUnit(p->up), dir));
    const VEC3 up = peUnit(PE_cross(dir, right));
    MATRIX& m = p->node.local;
    const VEC3 rows[4] = {right, up, dir, p->pos};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
        m.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    // Sets the world matrix as well, because PE_opUVProject reads that one and not the local
    // matrix.
    p->node.world = m;
}
