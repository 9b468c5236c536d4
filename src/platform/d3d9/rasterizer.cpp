// Clipping, viewport mapping and scan conversion of triangles, lines and points.
//
// Pixel centres sit at integer coordinates (a pixel covers x - 0.5 to x + 0.5). Triangle
// edges are evaluated exactly on a 1/16-pixel grid with the top-left rule, so triangles that
// share an edge never both draw, nor both miss, a pixel on it. Attributes are interpolated
// perspective-correct: a * q and q = 1/w are linear in screen space.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_ops.h"

#include <algorithm>
#include <cmath>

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
    PIXEL_write(px, x, y, color);
}

namespace {

void fillTriangle(const RasterSetup& rs, const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2) {
    const PixelSetup& px = *rs.pixel;
    int64_t X[3] = {std::llround(v0->x * kSub), std::llround(v1->x * kSub), std::llround(v2->x * kSub)};
    int64_t Y[3] = {std::llround(v0->y * kSub), std::llround(v1->y * kSub), std::llround(v2->y * kSub)};
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    // Positive area is clockwise on the screen (y grows downwards).
    if (rs.cullMode == D3DCULL_CW && area > 0) return;
    if (rs.cullMode == D3DCULL_CCW && area < 0) return;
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
    if (det == 0.0f) return;
    const float inv = 1.0f / det;
    auto gradient = [&](float a0, float a1, float a2) {
        const float d1 = a1 - a0, d2 = a2 - a0;
        return Gradient{(d1 * e2y - d2 * e1y) * inv, (d2 * e1x - d1 * e2x) * inv, a0};
    };
    const int count = px.varyingCount;
    const Gradient gq = gradient(vs[0]->q, vs[1]->q, vs[2]->q);
    const Gradient gz = gradient(vs[0]->z, vs[1]->z, vs[2]->z);
    float dvqdx[kMaxVaryings], dvqdy[kMaxVaryings], vqBase[kMaxVaryings];
    for (int k = 0; k < count; ++k) {
        const Gradient g = gradient(vs[0]->v[k] * vs[0]->q, vs[1]->v[k] * vs[1]->q, vs[2]->v[k] * vs[2]->q);
        dvqdx[k] = g.dx;
        dvqdy[k] = g.dy;
        vqBase[k] = g.base;
    }
    const float zOffset = px.depthBias + px.slopeScaleBias * std::max(std::fabs(gz.dx), std::fabs(gz.dy));

    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int64_t rowFirst = std::max<int64_t>(rs.clip.top, ceilDiv(minY, kSub));
    const int64_t rowLast = std::min<int64_t>(rs.clip.bottom - 1, floorDiv(maxY, kSub));
    const int64_t colFirst = std::max<int64_t>(rs.clip.left, ceilDiv(minX, kSub));
    const int64_t colLast = std::min<int64_t>(rs.clip.right - 1, floorDiv(maxX, kSub));
    if (rowFirst > rowLast || colFirst > colLast) return;
    // Each edge bounds a row's pixels by floorDiv(B, |A|), B growing by a constant step a row: the
    // quotient and remainder are carried from row to row, one division a triangle rather than
    // one a row.
    struct EdgeWalk {
        int side;         // 1: bounds the first pixel, -1: the last, 0: horizontal (b < 0: none)
        int64_t f, r, d;  // floorDiv(B, d) and its remainder, d = |A|
        int64_t sq, sr;   // the row step of B divided by d: quotient and remainder
        int64_t b, step;  // B itself, for horizontal edges
    } walks[3] = {};
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        const int64_t ax = X[e], ay = Y[e], dx = X[n] - X[e], dy = Y[n] - Y[e];
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        const int64_t A = -dy * kSub;
        const int64_t B = dx * (rowFirst * kSub - ay) + dy * ax - (topLeft ? 0 : 1);
        EdgeWalk& w = walks[e];
        w.side = A > 0 ? 1 : (A < 0 ? -1 : 0);
        w.b = B;
        w.step = dx * kSub;
        w.d = A > 0 ? A : -A;
        if (w.side != 0) {
            w.f = floorDiv(B, w.d);
            w.r = B - w.f * w.d;
            w.sq = floorDiv(w.step, w.d);
            w.sr = w.step - w.sq * w.d;
        }
    }
    float vq[kMaxVaryings];
    for (int64_t py = rowFirst; py <= rowLast; ++py) {
        int64_t lo = colFirst, hi = colLast;
        bool empty = false;
        for (EdgeWalk& w : walks) {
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
            w.f += w.sq;
            w.r += w.sr;
            if (w.r >= w.d) {
                w.r -= w.d;
                ++w.f;
            }
        }
        if (empty || !RASTER_ownsRow(rs, py)) continue;
        if (lo > hi) continue;
        const float ox = static_cast<float>(lo) - fx[0], oy = static_cast<float>(py) - fy[0];
        float q = gq.base + gq.dx * ox + gq.dy * oy;
        float z = gz.base + gz.dx * ox + gz.dy * oy + zOffset;
        for (int k = 0; k < count; ++k) vq[k] = vqBase[k] + dvqdx[k] * ox + dvqdy[k] * oy;
        const SpanInput span{static_cast<int>(lo),
                             static_cast<int>(hi),
                             static_cast<int>(py),
                             z,
                             q,
                             vq,
                             dvqdx,
                             dvqdy,
                             gz.dx,
                             gq.dx,
                             gq.dy,
                             ccw};
        px.derived.span(px, span);
    }
}

void drawScreenLine(const RasterSetup& rs, const ScreenVertex& a, const ScreenVertex& b, bool includeLast) {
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

}  // namespace

void RASTER_triangle(const RasterSetup& rs, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    const int count = rs.pixel->varyingCount;
    ClipVertex in[3] = {a, b, c};
    if (rs.flatShade) {
        applyFlat(a, in[1]);
        applyFlat(a, in[2]);
    }
    ScreenVertex screen[kMaxPolygon];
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
