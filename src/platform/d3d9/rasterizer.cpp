// Clipping, viewport mapping and scan conversion of triangles, lines and points.
//
// Pixel centres sit at integer coordinates (a pixel covers x - 0.5 to x + 0.5). Triangle
// edges are evaluated exactly on a 1/16-pixel grid with the top-left rule, so triangles that
// share an edge never both draw, nor both miss, a pixel on it. Attributes are interpolated
// perspective-correct: a * q and q = 1/w are linear in screen space.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_counts.h"
#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/pixel_ops.h"
#include "platform/kernel/sanitizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace d3d9sim {
namespace {

constexpr int kSubBits = 4;
constexpr int64_t kSub = 1 << kSubBits;
constexpr float kMaxCoordinate = 1 << 20;
constexpr int kFrustumPlanes = 7;
constexpr int kMaxPolygon = 3 + kFrustumPlanes + kMaxClipPlanes;  // each plane adds at most one corner

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

int64_t ceilDiv(int64_t a, int64_t b) {  // b > 0
    return -floorDiv(-a, b);
}

void lerpClip(const ClipVertex& a, const ClipVertex& b, float t, int count, ClipVertex* out) {
    for (int k = 0; k < 4; ++k) out->pos[k] = a.pos[k] + (b.pos[k] - a.pos[k]) * t;
    for (int k = 0; k < count; ++k) out->v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
    for (int k = 0; k < kMaxClipPlanes; ++k) out->userClip[k] = a.userClip[k] + (b.userClip[k] - a.userClip[k]) * t;
}

// Signed distance of a vertex to plane p (inside >= 0): the six frustum planes, the w > 0
// guard, then the enabled user clip planes.
float planeDistance(int plane, const ClipVertex& v) {
    const float* p = v.pos;
    switch (plane) {
        case 0: return p[3] + p[0];
        case 1: return p[3] - p[0];
        case 2: return p[3] + p[1];
        case 3: return p[3] - p[1];
        case 4: return p[2];
        case 5: return p[3] - p[2];
        case 6: return p[3] - 1e-6f;
        default: return v.userClip[plane - kFrustumPlanes];
    }
}

int outcode(const ClipVertex& v, int planes) {
    int code = 0;
    for (int plane = 0; plane < planes; ++plane) {
        if (planeDistance(plane, v) < 0.0f) code |= 1 << plane;
    }
    return code;
}

ScreenVertex toScreen(const RasterSetup& rs, const ClipVertex& c, int count) {
    ScreenVertex s;
    if (rs.pretransformed) {
        s.x = c.pos[0];
        s.y = c.pos[1];
        s.z = c.pos[2];
        s.q = c.pos[3] != 0.0f ? c.pos[3] : 1.0f;
    } else {
        const float iw = 1.0f / c.pos[3];
        const D3DVIEWPORT9& vp = rs.viewport;
        s.x = static_cast<float>(vp.X) + (1.0f + c.pos[0] * iw) * 0.5f * static_cast<float>(vp.Width);
        s.y = static_cast<float>(vp.Y) + (1.0f - c.pos[1] * iw) * 0.5f * static_cast<float>(vp.Height);
        s.z = vp.MinZ + c.pos[2] * iw * (vp.MaxZ - vp.MinZ);
        s.q = iw;
    }
    for (int k = 0; k < count; ++k) s.v[k] = c.v[k];
    return s;
}

bool usable(const ScreenVertex& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::fabs(s.x) < kMaxCoordinate &&
           std::fabs(s.y) < kMaxCoordinate && std::isfinite(s.q);
}

struct Gradient {
    float dx, dy, base;  // value at (x0, y0)
};

uint32_t stencilResult(DWORD op, uint32_t value, uint32_t ref, uint32_t max) {
    switch (op) {
        case D3DSTENCILOP_ZERO: return 0;
        case D3DSTENCILOP_REPLACE: return ref & max;
        case D3DSTENCILOP_INCRSAT: return value < max ? value + 1 : max;
        case D3DSTENCILOP_DECRSAT: return value > 0 ? value - 1 : 0;
        case D3DSTENCILOP_INVERT: return ~value & max;
        case D3DSTENCILOP_INCR: return (value + 1) & max;
        case D3DSTENCILOP_DECR: return (value - 1) & max;
        default: return value;  // KEEP
    }
}

void stencilUpdate(const PixelSetup& px, uint8_t* slot, DWORD op) {
    if (op == D3DSTENCILOP_KEEP) return;
    const uint32_t old = *slot;
    const uint32_t value = stencilResult(op, old, px.stencilRef, px.stencilMax);
    *slot = static_cast<uint8_t>((old & ~px.stencilWriteMask) | (value & px.stencilWriteMask));
}

// The depth-stencil stage of a shaded pixel: stencil test, depth test, stencil operation and
// depth write; true when the colour is to be written.
bool depthStencil(const PixelSetup& px, size_t index, float z, bool ccw) {
    float* depthSlot = &px.depthBuffer->depth[index];
    uint8_t* stencilSlot = nullptr;
    const StencilFace* face = nullptr;
    if (px.stencil) {
        stencilSlot = &px.depthBuffer->stencil[index];
        face = &px.stencilFaces[ccw ? 1 : 0];
        const float ref = static_cast<float>(px.stencilRef & px.stencilMask);
        const float value = static_cast<float>(*stencilSlot & px.stencilMask);
        if (!PIXELOPS_compare(face->func, ref, value)) {
            stencilUpdate(px, stencilSlot, face->fail);
            return false;
        }
    }
    if (px.depthTest && !PIXELOPS_compare(px.depthFunc, z, *depthSlot)) {
        if (stencilSlot) stencilUpdate(px, stencilSlot, face->depthFail);
        return false;
    }
    if (stencilSlot) stencilUpdate(px, stencilSlot, face->pass);
    if (px.depthWrite && px.depthTest) *depthSlot = z;
    return true;
}

// Shades one pixel already inside the primitive: depth (and stencil) tests, shading, depth
// and colour writes. Without stencil the depth test runs first, so hidden pixels cost nothing.
// z is the interpolated depth; table fog reads it as it is, the depth buffer clamped to 0..1.
}  // namespace

void PIXEL_process(const PixelSetup& px, int x, int y, float z, float q, const float* vq, int count, const float* dvqdx,
                   const float* dvqdy, float dqdx, float dqdy, bool ccw) {
    const float clamped = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
    size_t index = 0;
    if (px.depthBuffer) {
        index = static_cast<size_t>(y) * px.depthBuffer->width + x;
        if (!px.lateTests && px.depthTest && !PIXELOPS_compare(px.depthFunc, clamped, px.depthBuffer->depth[index])) {
            return;
        }
    }
    float v[kMaxVaryings];
    const float w = 1.0f / q;
    for (int k = 0; k < count; ++k) v[k] = vq[k] * w;
    const PixelContext pixel{v, w, q, z, dvqdx, dvqdy, dqdx, dqdy};
    float color[4];
    float depth = clamped;
    if (!PIXEL_shade(px, pixel, color, &depth)) return;
    if (px.depthBuffer) {
        if (px.lateTests) {
            if (!depthStencil(px, index, depth, ccw)) return;
        } else if (px.depthWrite) {
            px.depthBuffer->depth[index] = clamped;
        }
    }
    ++gSpanPixelsWritten;
    PIXEL_write(px, x, y, color);
}

namespace {

// llround of a value below 2^24 in magnitude, inline: the whole part and the fraction are exact.
int64_t roundToFixed(float value) {
    const float whole = std::trunc(value);
    const float fraction = value - whole;
    int64_t r = static_cast<int64_t>(whole);
    if (fraction >= 0.5f) ++r;
    if (fraction <= -0.5f) --r;
    return r;
}

// floorDiv(a, b) and the remainder, for |a| < 2^53 and 0 < b < 2^53, through a division in
// doubles (several times faster than a 64-bit integer one): the rounded quotient is at most one
// away from the true one, and the remainder puts it right.
int64_t floorDivNear(int64_t a, int64_t b, int64_t* remainder) {
    int64_t q = static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
    int64_t r = a - q * b;
    if (r < 0) {
        --q;
        r += b;
    } else if (r >= b) {
        ++q;
        r -= b;
    }
    *remainder = r;
    return q;
}

// A filled triangle set up for scan conversion: its rows and columns within the clip
// rectangle, its edges as walked from its first row, and the gradients of depth, q and the
// varyings * q.
struct RasterEdge {
    int side;         // 1: bounds the first pixel, -1: the last, 0: horizontal (b < 0: none)
    int64_t f, r, d;  // floorDiv(B, d) and its remainder, d = |A|
    int64_t sq, sr;   // the row step of B divided by d: quotient and remainder
    int64_t b, step;  // B itself, for horizontal edges
};
struct TriangleSetup {
    int64_t rowFirst, rowLast, colFirst, colLast;
    RasterEdge edges[3];
    float x0, y0;  // the gradients' origin
    float qBase, qdx, qdy, zBase, zdx, zdy, zOffset;
    bool ccw;
    // Varyings * q at the origin and their steps, and along the current row; only the ones the
    // draw interpolates are set.
    float vqBase[kMaxVaryings], dvqdx[kMaxVaryings], dvqdy[kMaxVaryings], vq[kMaxVaryings];
};

// The gradients of four varyings * q across a triangle: lane by lane the operations of the
// one-value form, so the same values.
void gradient4(const ScreenVertex* const* vs, int k, float e1x, float e1y, float e2x, float e2y, float inv,
               TriangleSetup* t) {
#if defined(__SSE2__)
    const __m128 a0 = _mm_mul_ps(_mm_loadu_ps(vs[0]->v + k), _mm_set1_ps(vs[0]->q));
    const __m128 a1 = _mm_mul_ps(_mm_loadu_ps(vs[1]->v + k), _mm_set1_ps(vs[1]->q));
    const __m128 a2 = _mm_mul_ps(_mm_loadu_ps(vs[2]->v + k), _mm_set1_ps(vs[2]->q));
    const __m128 d1 = _mm_sub_ps(a1, a0), d2 = _mm_sub_ps(a2, a0);
    const __m128 vinv = _mm_set1_ps(inv);
    const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, _mm_set1_ps(e2y)), _mm_mul_ps(d2, _mm_set1_ps(e1y))), vinv);
    const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, _mm_set1_ps(e1x)), _mm_mul_ps(d1, _mm_set1_ps(e2x))), vinv);
    _mm_storeu_ps(t->dvqdx + k, dx);
    _mm_storeu_ps(t->dvqdy + k, dy);
    _mm_storeu_ps(t->vqBase + k, a0);
#else
    for (int j = k; j < k + 4; ++j) {
        const float a0 = vs[0]->v[j] * vs[0]->q, a1 = vs[1]->v[j] * vs[1]->q, a2 = vs[2]->v[j] * vs[2]->q;
        const float d1 = a1 - a0, d2 = a2 - a0;
        t->dvqdx[j] = (d1 * e2y - d2 * e1y) * inv;
        t->dvqdy[j] = (d2 * e1x - d1 * e2x) * inv;
        t->vqBase[j] = a0;
    }
#endif
}

// True when one of the triangle's rows lies in a band this setup draws.
bool touchesBand(const RasterSetup& rs, int64_t rowFirst, int64_t rowLast) {
    if (rs.bandCount == 1) return true;
    const int64_t first = rowFirst >> kRasterBandShift, last = rowLast >> kRasterBandShift;
    if (last - first + 1 >= rs.bandCount) return true;
    for (int64_t band = first; band <= last; ++band) {
        if (band % rs.bandCount == rs.band) return true;
    }
    return false;
}

// Sets up a screen triangle: culling, the covered rows and columns, the edge walks from the first
// row, and the gradients. False when nothing is drawn in the setup's band.
// The corners' positions on the sub-pixel grid are given in X and Y.
bool setupScreenTriangle(const RasterSetup& rs, const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2,
                         int64_t X[3], int64_t Y[3], TriangleSetup* t) {
    const PixelSetup& px = *rs.pixel;
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return false;
    // Positive area is clockwise on the screen (y grows downwards).
    if (rs.cullMode == D3DCULL_CW && area > 0) return false;
    if (rs.cullMode == D3DCULL_CCW && area < 0) return false;
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int64_t rowFirst = std::max<int64_t>(rs.clip.top, ceilDiv(minY, kSub));
    const int64_t rowLast = std::min<int64_t>(rs.clip.bottom - 1, floorDiv(maxY, kSub));
    const int64_t colFirst = std::max<int64_t>(rs.clip.left, ceilDiv(minX, kSub));
    const int64_t colLast = std::min<int64_t>(rs.clip.right - 1, floorDiv(maxX, kSub));
    if (rowFirst > rowLast || colFirst > colLast) return false;
    if (!touchesBand(rs, rowFirst, rowLast)) return false;
    const bool ccw = area < 0;
    if (area < 0) {
        std::swap(v1, v2);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    const ScreenVertex* vs[3] = {v0, v1, v2};
    const float fx[3] = {static_cast<float>(X[0]) / kSub, static_cast<float>(X[1]) / kSub,
                         static_cast<float>(X[2]) / kSub};
    const float fy[3] = {static_cast<float>(Y[0]) / kSub, static_cast<float>(Y[1]) / kSub,
                         static_cast<float>(Y[2]) / kSub};
    const float e1x = fx[1] - fx[0], e1y = fy[1] - fy[0], e2x = fx[2] - fx[0], e2y = fy[2] - fy[0];
    const float det = e1x * e2y - e2x * e1y;
    if (det == 0.0f) return false;
    const float inv = 1.0f / det;
    auto gradient = [&](float a0, float a1, float a2) {
        const float d1 = a1 - a0, d2 = a2 - a0;
        return Gradient{(d1 * e2y - d2 * e1y) * inv, (d2 * e1x - d1 * e2x) * inv, a0};
    };
    const Gradient gq = gradient(vs[0]->q, vs[1]->q, vs[2]->q);
    const Gradient gz = gradient(vs[0]->z, vs[1]->z, vs[2]->z);
    for (int g = 0; g < rs.gradientGroupCount; ++g) gradient4(vs, rs.gradientGroups[g], e1x, e1y, e2x, e2y, inv, t);
    if (rs.gradientFog) {
        const Gradient g = gradient(vs[0]->v[kVaryingFog] * vs[0]->q, vs[1]->v[kVaryingFog] * vs[1]->q,
                                    vs[2]->v[kVaryingFog] * vs[2]->q);
        t->dvqdx[kVaryingFog] = g.dx;
        t->dvqdy[kVaryingFog] = g.dy;
        t->vqBase[kVaryingFog] = g.base;
    }
    t->zOffset = px.depthBias + px.slopeScaleBias * std::max(std::fabs(gz.dx), std::fabs(gz.dy));
    t->rowFirst = rowFirst;
    t->rowLast = rowLast;
    t->colFirst = colFirst;
    t->colLast = colLast;
    t->x0 = fx[0];
    t->y0 = fy[0];
    t->qBase = gq.base;
    t->qdx = gq.dx;
    t->qdy = gq.dy;
    t->zBase = gz.base;
    t->zdx = gz.dx;
    t->zdy = gz.dy;
    t->ccw = ccw;
    // Each edge bounds a row's pixels by floorDiv(B, |A|), B growing by a constant step a row: the
    // quotient and remainder are carried from row to row, one division a triangle rather than
    // one a row.
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        const int64_t ax = X[e], ay = Y[e], dx = X[n] - X[e], dy = Y[n] - Y[e];
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        const int64_t A = -dy * kSub;
        const int64_t B = dx * (rowFirst * kSub - ay) + dy * ax - (topLeft ? 0 : 1);
        RasterEdge& w = t->edges[e];
        w = RasterEdge{};
        w.side = A > 0 ? 1 : (A < 0 ? -1 : 0);
        w.b = B;
        w.step = dx * kSub;
        w.d = A > 0 ? A : -A;
        if (w.side != 0) {
            w.f = floorDivNear(B, w.d, &w.r);
            w.sq = floorDivNear(w.step, w.d, &w.sr);
        }
    }
    return true;
}

// The sanitizer build compiles the span routines uninstrumented (platform/kernel/sanitizer.h):
// each span's target and depth rows are checked here instead, once, before it runs.
#if defined(__SANITIZE_ADDRESS__)
void checkSpanRows(const PixelSetup& px, const SpanInput& span) {
    if (span.x1 < span.x0) return;
    const size_t pixels = static_cast<size_t>(span.x1 - span.x0 + 1);
    if (px.target != nullptr) {
        const FormatInfo* info = FORMAT_info(px.target->format);
        const size_t bytes = info != nullptr ? info->bytesPerPixel : 4;
        SANITIZER_checkRange(px.target->bits.data() + static_cast<size_t>(span.y) * px.target->pitch + span.x0 * bytes,
                             pixels * bytes, px.target->bits.data(), px.target->bits.size(), "a span's target row");
    }
    if (px.depthBuffer != nullptr && !px.depthBuffer->depth.empty()) {
        SANITIZER_checkRange(
            px.depthBuffer->depth.data() + static_cast<size_t>(span.y) * px.depthBuffer->width + span.x0,
            pixels * sizeof(float), px.depthBuffer->depth.data(), px.depthBuffer->depth.size() * sizeof(float),
            "a span's depth row");
    }
}
#else
inline void checkSpanRows(const PixelSetup&, const SpanInput&) {}
#endif

// Moves the edges `rows` rows down at once: the state stepping them row by row would reach.
void advanceEdges(TriangleSetup& t, int64_t rows) {
    for (RasterEdge& w : t.edges) {
        if (w.side == 0) {
            w.b += w.step * rows;
            continue;
        }
        // f * d + r moves on by rows * (sq * d + sr); the remainder stays within 0 .. d - 1.
        const int64_t r = w.r + w.sr * rows;
        w.f += w.sq * rows + r / w.d;
        w.r = r % w.d;
    }
}

// Shades the rows of a set-up triangle that the setup's band owns; the edges are walked on.
void shadeTriangle(const RasterSetup& rs, TriangleSetup& t) {
    const PixelSetup& px = *rs.pixel;
    float* vq = t.vq;
    uint64_t pixels = 0;
    for (int64_t py = t.rowFirst; py <= t.rowLast; ++py) {
        if (!RASTER_ownsRow(rs, py)) {
            // Straight on to the first row of this job's next band: the rows between are other
            // jobs', and walking the edges through them one by one would cost each job every row
            // of a tall triangle.
            const int64_t band = py >> kRasterBandShift;
            const int64_t ahead = (rs.band - band % rs.bandCount + rs.bandCount) % rs.bandCount;
            const int64_t next = (band + ahead) << kRasterBandShift;
            if (next > t.rowLast) break;
            advanceEdges(t, next - py);
            py = next;
        }
        int64_t lo = t.colFirst, hi = t.colLast;
        bool empty = false;
        for (RasterEdge& w : t.edges) {
            if (w.side > 0) {
                lo = std::max(lo, -w.f);
            } else if (w.side < 0) {
                hi = std::min(hi, w.f);
            } else if (w.b < 0) {
                empty = true;
            }
            if (w.side == 0) {
                w.b += w.step;
                continue;
            }
            // The carry as arithmetic: whether it comes follows the edge's slope, row by row, a
            // branch the processor cannot guess.
            w.f += w.sq;
            w.r += w.sr;
            const int64_t carry = w.r >= w.d ? 1 : 0;
            w.f += carry;
            w.r -= w.d & -carry;
        }
        if (empty || lo > hi) continue;
        const float ox = static_cast<float>(lo) - t.x0, oy = static_cast<float>(py) - t.y0;
        float q = t.qBase + t.qdx * ox + t.qdy * oy;
        float z = t.zBase + t.zdx * ox + t.zdy * oy + t.zOffset;
        for (int g = 0; g < rs.gradientGroupCount; ++g) {
            const int k = rs.gradientGroups[g];
#if defined(__SSE2__)
            const __m128 along = _mm_mul_ps(_mm_loadu_ps(t.dvqdx + k), _mm_set1_ps(ox));
            const __m128 down = _mm_mul_ps(_mm_loadu_ps(t.dvqdy + k), _mm_set1_ps(oy));
            _mm_storeu_ps(vq + k, _mm_add_ps(_mm_add_ps(_mm_loadu_ps(t.vqBase + k), along), down));
#else
            for (int j = k; j < k + 4; ++j) vq[j] = t.vqBase[j] + t.dvqdx[j] * ox + t.dvqdy[j] * oy;
#endif
        }
        if (rs.gradientFog) {
            vq[kVaryingFog] = t.vqBase[kVaryingFog] + t.dvqdx[kVaryingFog] * ox + t.dvqdy[kVaryingFog] * oy;
        }
        const SpanInput span{static_cast<int>(lo),
                             static_cast<int>(hi),
                             static_cast<int>(py),
                             z,
                             q,
                             vq,
                             t.dvqdx,
                             t.dvqdy,
                             t.zdx,
                             t.qdx,
                             t.qdy,
                             t.ccw};
        checkSpanRows(px, span);
        px.derived.span(px, span);
        pixels += static_cast<uint64_t>(hi - lo + 1);
    }
    if (pixels != 0) PIXELCOUNT_tally().add(pixels, std::exchange(gSpanPixelsWritten, 0));
}

// The varyings a span does not read keep what they held: zero at first, then values of earlier
// triangles, never uninitialised memory; clearing them for every triangle would cost about a
// tenth of its set-up.
TriangleSetup& triangleScratch() {
    thread_local TriangleSetup t{};
    return t;
}

void fillTriangle(const RasterSetup& rs, const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2) {
    TriangleSetup& t = triangleScratch();
    int64_t X[3] = {roundToFixed(v0->x * kSub), roundToFixed(v1->x * kSub), roundToFixed(v2->x * kSub)};
    int64_t Y[3] = {roundToFixed(v0->y * kSub), roundToFixed(v1->y * kSub), roundToFixed(v2->y * kSub)};
    if (setupScreenTriangle(rs, v0, v1, v2, X, Y, &t)) shadeTriangle(rs, t);
}

// Lines and points are not spans: the pixels they write through PIXEL_process are left out of
// the written count, which only a triangle's spans feed.
class UncountedWrites {
public:
    UncountedWrites() : held_(gSpanPixelsWritten) {}
    ~UncountedWrites() { gSpanPixelsWritten = held_; }
    UncountedWrites(const UncountedWrites&) = delete;
    UncountedWrites& operator=(const UncountedWrites&) = delete;

private:
    uint64_t held_;
};

void drawScreenLine(const RasterSetup& rs, const ScreenVertex& a, const ScreenVertex& b, bool includeLast) {
    const UncountedWrites uncounted;
    const PixelSetup& px = *rs.pixel;
    const int count = px.varyingCount;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float start = xMajor ? a.x : a.y, span = xMajor ? dx : dy;
    const int first = static_cast<int>(std::floor(start + 0.5f));
    const int last = static_cast<int>(std::floor(start + span + 0.5f));
    const int step = last >= first ? 1 : -1;
    const int steps = std::abs(last - first) + (includeLast ? 1 : 0);
    static const float zero[kMaxVaryings] = {};
    float vqa[kMaxVaryings], vqb[kMaxVaryings], vq[kMaxVaryings];
    for (int k = 0; k < count; ++k) {
        vqa[k] = a.v[k] * a.q;
        vqb[k] = b.v[k] * b.q;
    }
    for (int i = 0; i < steps; ++i) {
        const int major = first + i * step;
        float t = span != 0.0f ? (static_cast<float>(major) - start) / span : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float minorValue = xMajor ? a.y + dy * t : a.x + dx * t;
        const int minor = static_cast<int>(std::floor(minorValue + 0.5f));
        const int x = xMajor ? major : minor, y = xMajor ? minor : major;
        if (x < rs.clip.left || x >= rs.clip.right || y < rs.clip.top || y >= rs.clip.bottom) continue;
        if (!RASTER_ownsRow(rs, y)) continue;
        const float q = a.q + (b.q - a.q) * t;
        const float z = a.z + (b.z - a.z) * t + px.depthBias;
        for (int k = 0; k < count; ++k) vq[k] = vqa[k] + (vqb[k] - vqa[k]) * t;
        PIXEL_process(px, x, y, z, q, vq, count, zero, zero, 0.0f, 0.0f, false);
    }
}

// A point as a square of `size` pixels; a sprite spreads every coordinate set from (0, 0) at its
// top-left corner to (1, 1) at its bottom-right.
void drawScreenPoint(const RasterSetup& rs, const ScreenVertex& s, float size, bool sprite) {
    const UncountedWrites uncounted;
    const PixelSetup& px = *rs.pixel;
    static const float zero[kMaxVaryings] = {};
    float vq[kMaxVaryings];
    for (int k = 0; k < px.varyingCount; ++k) vq[k] = s.v[k] * s.q;
    size = std::max(size, 1.0f);
    const float half = size * 0.5f;
    // Pixel centres inside the square of the point's size (one pixel for size 1).
    int x0 = static_cast<int>(std::ceil(s.x - half)), x1 = static_cast<int>(std::ceil(s.x + half)) - 1;
    int y0 = static_cast<int>(std::ceil(s.y - half)), y1 = static_cast<int>(std::ceil(s.y + half)) - 1;
    x0 = std::max<int>(x0, rs.clip.left);
    y0 = std::max<int>(y0, rs.clip.top);
    x1 = std::min<int>(x1, rs.clip.right - 1);
    y1 = std::min<int>(y1, rs.clip.bottom - 1);
    const float z = s.z + px.depthBias;
    for (int y = y0; y <= y1; ++y) {
        if (!RASTER_ownsRow(rs, y)) continue;
        if (sprite) {
            const float v = (static_cast<float>(y) - (s.y - half)) / size;
            for (int slot = 0; slot < px.slotCount; ++slot) vq[kVaryingTexture + 4 * slot + 1] = v * s.q;
        }
        for (int x = x0; x <= x1; ++x) {
            if (sprite) {
                const float u = (static_cast<float>(x) - (s.x - half)) / size;
                for (int slot = 0; slot < px.slotCount; ++slot) {
                    float* t = vq + kVaryingTexture + 4 * slot;
                    t[0] = u * s.q;
                    t[2] = 0.0f;
                    t[3] = s.q;
                }
            }
            PIXEL_process(px, x, y, z, s.q, vq, px.varyingCount, zero, zero, 0.0f, 0.0f, false);
        }
    }
}

void applyFlat(const ClipVertex& provoking, ClipVertex& v) {
    for (int k = kVaryingDiffuse; k < kVaryingSpecular + 4; ++k) v.v[k] = provoking.v[k];
}

// Draws a convex screen polygon as a fan, by the fill mode.
void drawPolygon(const RasterSetup& rs, const ScreenVertex* poly, int n) {
    for (const ScreenVertex* p = poly; p < poly + n; ++p) {
        if (!usable(*p)) return;
    }
    for (int i = 1; i + 1 < n; ++i) {
        const ScreenVertex& a = poly[0];
        const ScreenVertex& b = poly[i];
        const ScreenVertex& c = poly[i + 1];
        if (rs.fillMode == D3DFILL_SOLID) {
            fillTriangle(rs, &a, &b, &c);
            continue;
        }
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if ((rs.cullMode == D3DCULL_CW && area > 0) || (rs.cullMode == D3DCULL_CCW && area < 0) || area == 0) continue;
        if (rs.fillMode == D3DFILL_WIREFRAME) {
            drawScreenLine(rs, a, b, true);
            drawScreenLine(rs, b, c, true);
            drawScreenLine(rs, c, a, true);
        } else {
            drawScreenPoint(rs, a, rs.pointSize, false);
            drawScreenPoint(rs, b, rs.pointSize, false);
            drawScreenPoint(rs, c, rs.pointSize, false);
        }
    }
}

// Clips a triangle against the planes its corners' outcodes name and draws what is left.
void clipAndDraw(const RasterSetup& rs, const ClipVertex* in, const int* codes) {
    const int count = rs.pixel->varyingCount;
    const int planes = kFrustumPlanes + rs.userClipPlanes;
    ScreenVertex screen[kMaxPolygon];
    ClipVertex buffers[2][kMaxPolygon];
    int n = 3;
    for (int i = 0; i < 3; ++i) buffers[0][i] = in[i];
    int current = 0;
    for (int plane = 0; plane < planes && n > 0; ++plane) {
        if (!((codes[0] | codes[1] | codes[2]) & (1 << plane))) continue;
        const ClipVertex* src = buffers[current];
        ClipVertex* dst = buffers[1 - current];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex& p = src[i];
            const ClipVertex& q = src[(i + 1) % n];
            const float dp = planeDistance(plane, p), dq = planeDistance(plane, q);
            if (dp >= 0.0f && m < kMaxPolygon) dst[m++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f) && m < kMaxPolygon) {
                lerpClip(p, q, dp / (dp - dq), count, &dst[m++]);
            }
        }
        n = m;
        current = 1 - current;
    }
    if (n < 3) return;
    for (int i = 0; i < n; ++i) screen[i] = toScreen(rs, buffers[current][i], count);
    drawPolygon(rs, screen, n);
}

// A triangle from its corners: flat shading applied, clipped and drawn.
void drawTriangle(const RasterSetup& rs, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    const int count = rs.pixel->varyingCount;
    ClipVertex in[3] = {a, b, c};
    if (rs.flatShade) {
        applyFlat(a, in[1]);
        applyFlat(a, in[2]);
    }
    ScreenVertex screen[3];
    if (rs.pretransformed) {
        for (int i = 0; i < 3; ++i) screen[i] = toScreen(rs, in[i], count);
        drawPolygon(rs, screen, 3);
        return;
    }
    const int planes = kFrustumPlanes + rs.userClipPlanes;
    const int codes[3] = {outcode(in[0], planes), outcode(in[1], planes), outcode(in[2], planes)};
    if (codes[0] & codes[1] & codes[2]) return;  // wholly outside one plane
    if ((codes[0] | codes[1] | codes[2]) == 0) {
        for (int i = 0; i < 3; ++i) screen[i] = toScreen(rs, in[i], count);
        drawPolygon(rs, screen, 3);
        return;
    }
    clipAndDraw(rs, in, codes);
}

}  // namespace

void RASTER_chooseGradients(RasterSetup& rs) {
    const PixelDerived& d = rs.pixel->derived;
    rs.gradientGroupCount = 0;
    if (d.groupCount > 0) {
        // A specialised span reads its groups and perhaps the fog factor.
        for (int g = 0; g < d.groupCount; ++g) rs.gradientGroups[rs.gradientGroupCount++] = d.groups[g];
        rs.gradientFog = d.fogFactor;
        return;
    }
    // The general span reads every varying.
    rs.gradientGroups[rs.gradientGroupCount++] = kVaryingDiffuse;
    rs.gradientGroups[rs.gradientGroupCount++] = kVaryingSpecular;
    for (int k = kVaryingTexture; k + 4 <= rs.pixel->varyingCount; k += 4) {
        rs.gradientGroups[rs.gradientGroupCount++] = static_cast<uint8_t>(k);
    }
    rs.gradientFog = true;
}

void RASTER_prepareVertex(const RasterSetup& rs, const ClipVertex& vertex, RasterVertex* out) {
    out->clip = &vertex;
    out->outcode = rs.pretransformed ? 0 : outcode(vertex, kFrustumPlanes + rs.userClipPlanes);
    out->screenReady = out->outcode == 0 && !rs.flatShade;
    if (out->screenReady) {
        out->screen = toScreen(rs, vertex, rs.pixel->varyingCount);
        out->usable = usable(out->screen);
        if (out->usable) {
            out->fixedX = roundToFixed(out->screen.x * kSub);
            out->fixedY = roundToFixed(out->screen.y * kSub);
        }
    }
}

void RASTER_fillTriangle(const RasterSetup& rs, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    if (a.screenReady && b.screenReady && c.screenReady) {
        // Inside every plane: the corners' screen positions were worked out once for the draw.
        if (!a.usable || !b.usable || !c.usable) return;
        int64_t X[3] = {a.fixedX, b.fixedX, c.fixedX};
        int64_t Y[3] = {a.fixedY, b.fixedY, c.fixedY};
        // A band worker passes over a triangle wholly in other workers' rows at once.
        const int64_t top = std::min({Y[0], Y[1], Y[2]}), bottom = std::max({Y[0], Y[1], Y[2]});
        if (!touchesBand(rs, ceilDiv(top, kSub), floorDiv(bottom, kSub))) return;
        TriangleSetup& t = triangleScratch();
        if (setupScreenTriangle(rs, &a.screen, &b.screen, &c.screen, X, Y, &t)) shadeTriangle(rs, t);
        return;
    }
    if (!rs.pretransformed && (a.outcode & b.outcode & c.outcode)) return;  // wholly outside one plane
    drawTriangle(rs, *a.clip, *b.clip, *c.clip);
}

void RASTER_triangle(const RasterSetup& rs, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    drawTriangle(rs, a, b, c);
}

void RASTER_line(const RasterSetup& rs, const ClipVertex& a, const ClipVertex& b) {
    const int count = rs.pixel->varyingCount;
    ClipVertex p = a, q = b;
    if (rs.flatShade) applyFlat(a, q);
    if (!rs.pretransformed) {
        float t0 = 0.0f, t1 = 1.0f;
        for (int plane = 0; plane < kFrustumPlanes + rs.userClipPlanes; ++plane) {
            const float da = planeDistance(plane, a), db = planeDistance(plane, b);
            if (da < 0.0f && db < 0.0f) return;
            if (da < 0.0f) t0 = std::max(t0, da / (da - db));
            if (db < 0.0f) t1 = std::min(t1, da / (da - db));
        }
        if (t0 > t1) return;
        ClipVertex from = p, to = q;
        if (t0 > 0.0f) lerpClip(from, to, t0, count, &p);
        if (t1 < 1.0f) lerpClip(from, to, t1, count, &q);
    }
    const ScreenVertex sa = toScreen(rs, p, count), sb = toScreen(rs, q, count);
    if (!usable(sa) || !usable(sb)) return;
    drawScreenLine(rs, sa, sb, rs.lastPixel);
}

void RASTER_point(const RasterSetup& rs, const ClipVertex& a) {
    if (!rs.pretransformed && outcode(a, kFrustumPlanes + rs.userClipPlanes) != 0) return;
    const ScreenVertex s = toScreen(rs, a, rs.pixel->varyingCount);
    if (!usable(s)) return;
    drawScreenPoint(rs, s, rs.perVertexPointSize ? a.pointSize : rs.pointSize, rs.pointSprite);
}

}  // namespace d3d9sim
