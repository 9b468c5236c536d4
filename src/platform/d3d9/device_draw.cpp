// Draw calls: vertex fetch, vertex processing (fixed function or the vertex shader hook),
// resolution of the device state into the per-draw pipeline, and primitive assembly.
#include "platform/d3d9/call_log.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/pipeline.h"
#include "platform/d3d9/pixel_counts.h"
#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/raster_threads.h"
#include "platform/d3d9/surface_copy.h"
#include "platform/d3dx/d3dx9_math.h"
#include "platform/shader/shader_device_hooks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace d3d9sim {
namespace {

constexpr UINT kTypeBytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
constexpr int kTypeComponents[] = {1, 2, 3, 4, 4, 4, 2, 4, 4, 2, 4, 2, 4, 3, 3, 2, 4};

float asFloat(DWORD bits) {
    return std::bit_cast<float>(bits);
}

void unpackColour(DWORD c, float out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

float halfToFloat(uint16_t h) {
    const int sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa ? NAN : INFINITY;
    } else {
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    }
    return sign ? -value : value;
}

// Reads one element (unaligned, little-endian) into four floats; missing components 0, w 1.
void decodeElement(BYTE type, const uint8_t* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    auto u16 = [&](int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
    auto s16 = [&](int i) { return static_cast<int16_t>(u16(i)); };
    switch (type) {
        // Sizes known here, so the copies are moves rather than a library call each.
        case D3DDECLTYPE_FLOAT1: std::memcpy(out, p, 4); break;
        case D3DDECLTYPE_FLOAT2: std::memcpy(out, p, 8); break;
        case D3DDECLTYPE_FLOAT3: std::memcpy(out, p, 12); break;
        case D3DDECLTYPE_FLOAT4: std::memcpy(out, p, 16); break;
        case D3DDECLTYPE_D3DCOLOR: {
            DWORD c;
            std::memcpy(&c, p, 4);
            unpackColour(c, out);
            break;
        }
        case D3DDECLTYPE_UBYTE4:
            for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(p[k]);
            break;
        case D3DDECLTYPE_UBYTE4N:
            for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(p[k]) / 255.0f;
            break;
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT4:
            for (int k = 0; k < kTypeComponents[type]; ++k) out[k] = static_cast<float>(s16(k));
            break;
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_SHORT4N:
            for (int k = 0; k < kTypeComponents[type]; ++k)
                out[k] = std::max(static_cast<float>(s16(k)) / 32767.0f, -1.0f);
            break;
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_USHORT4N:
            for (int k = 0; k < kTypeComponents[type]; ++k) out[k] = static_cast<float>(u16(k)) / 65535.0f;
            break;
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N: {
            DWORD v;
            std::memcpy(&v, p, 4);
            for (int k = 0; k < 3; ++k) {
                const uint32_t bits = (v >> (10 * k)) & 1023;
                if (type == D3DDECLTYPE_UDEC3) {
                    out[k] = static_cast<float>(bits);
                } else {
                    const int value = bits & 512 ? static_cast<int>(bits) - 1024 : static_cast<int>(bits);
                    out[k] = std::max(static_cast<float>(value) / 511.0f, -1.0f);
                }
            }
            break;
        }
        case D3DDECLTYPE_FLOAT16_2:
        case D3DDECLTYPE_FLOAT16_4:
            for (int k = 0; k < kTypeComponents[type]; ++k) out[k] = halfToFloat(u16(k));
            break;
        default: break;
    }
}

UINT verticesFor(D3DPRIMITIVETYPE type, UINT count) {
    switch (type) {
        case D3DPT_POINTLIST: return count;
        case D3DPT_LINELIST: return count * 2;
        case D3DPT_LINESTRIP: return count + 1;
        case D3DPT_TRIANGLELIST: return count * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return count + 2;
        default: return 0;
    }
}

struct StreamSource {
    const uint8_t* data;
    size_t size;  // bytes readable from data
    UINT stride;
};

struct Element {
    int stream;
    UINT offset;
    BYTE type, usage, index;
};

// The upper 3x3 of the inverse transpose of a whole 4x4 matrix; false when it has none. Rows that
// repeat one another leave a determinant of rounding noise rather than 0, so one this far below
// the largest its rows allow (the product of their lengths) counts as none as well.
bool inverseTranspose3x3(const D3DMATRIX& m, float out[3][3]) {
    D3DXMATRIX source, inverse;
    std::memcpy(source.m, m.m, sizeof(m.m));
    float determinant = 0.0f;
    if (D3DXMatrixInverse(&inverse, &determinant, &source) == nullptr) return false;
    float bound = 1.0f;
    for (const auto& row : m.m)
        bound *= std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
    if (!(std::fabs(determinant) > 1e-6f * bound)) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = inverse.m[j][i];
            if (!std::isfinite(out[i][j])) return false;
        }
    }
    return true;
}

// Normals go through the upper 3x3 of the inverse transpose of the whole 4x4 world-view matrix.
// A world that flattens a model (a singular world-view matrix) has no inverse, and Direct3D lights
// such a model as if its world did not turn its normals: a quad facing the light stays fully lit
// whatever rows the world repeats. The view still takes them into camera space, where the lights
// are; only a view without an inverse too leaves them as the vertex gives them.
void normalMatrix(const D3DMATRIX& worldView, const D3DMATRIX& view, float out[3][3]) {
    if (inverseTranspose3x3(worldView, out) || inverseTranspose3x3(view, out)) return;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = i == j ? 1.0f : 0.0f;
    }
}

bool usesTextureArg(DWORD arg) {
    return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}

// Whether a colour or alpha operation reads the stage's texture: through an argument it uses, or
// through the texture's alpha as its blend weight.
bool operationReadsTexture(DWORD op, const DWORD args[3]) {
    switch (op) {
        case D3DTOP_DISABLE: return false;
        case D3DTOP_SELECTARG1: return usesTextureArg(args[1]);
        case D3DTOP_SELECTARG2: return usesTextureArg(args[2]);
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDTEXTUREALPHAPM: return true;
        case D3DTOP_MULTIPLYADD:
        case D3DTOP_LERP: return usesTextureArg(args[0]) || usesTextureArg(args[1]) || usesTextureArg(args[2]);
        default: return usesTextureArg(args[1]) || usesTextureArg(args[2]);
    }
}

// The component a projected stage divides by. Behind a vertex shader it is the fourth, as the
// shader writes all four; behind fixed-function vertex processing (whatever shades the pixels) the
// last of the coordinates the stage receives: the transform's count, else what the vertex data
// supplies. A count beyond four names no count, so the coordinates the vertex supplies decide, as
// with no count at all: every bit set on three coordinates divides by the third.
int projectedDivide(DWORD ttf, bool vertexShader, int supplied) {
    if (!(ttf & D3DTTFF_PROJECTED)) return -1;
    if (vertexShader) return 3;
    const DWORD count = ttf & 0xFF;
    const int used = count != 0 && count <= 4 ? static_cast<int>(count) : supplied;
    return std::clamp(used - 1, 0, 3);
}

// A primitive of a draw by its processed vertices: the third null for lines, the second too for
// points.
struct RasterPrimitive {
    const RasterVertex* v[3];
};

// A draw whose pixels wait for the frame's next finish: its processed vertices, its triangles
// and the first and last band each triangle may reach. The buffers are the ones the draw was
// made in, handed over whole, and come back to the drawing thread for a later draw, so a steady
// frame allocates nothing.
//
// A fixed-function draw is queued before its vertices are processed (not `assembled`): it keeps
// what its vertices are made from, a copy of the bytes its corners read and the matrices, so the
// raster threads process the vertices and assemble the triangles of many draws at once at the
// finish, and the drawing thread only records them. The program may rewrite or release its
// buffers as soon as the draw call returns.
struct QueuedDraw {
    std::vector<ClipVertex> processed;
    std::vector<RasterVertex> prepared;
    std::vector<RasterPrimitive> primitives;
    std::vector<uint32_t> reach;

    bool assembled = true;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    std::vector<uint32_t> slotOf, order;  // each corner's slot; the slots to process, in first use
    std::vector<uint8_t> state;           // a slot's state, as the drawing thread's draw keeps it
    std::vector<uint8_t> bytes;           // the streams' bytes from the lowest vertex used
    StreamSource streams[kMaxStreams] = {};
    D3DMATRIX world{}, view{}, projection{};
    size_t setup = 0;       // the vertex set-up made for it, by its place in the context's list
    size_t pixelSetup = 0;  // the pixel set-up it is drawn with (DrawContext::queuedRaster)
    size_t elements = 0;    // the vertex elements its vertices are read with (DrawContext::queuedElements)
    // A clear of the whole viewport (Device::queueClear), drawn in its place among the draws:
    // each band is cleared by the job that draws it, just before its later draws, so a cleared
    // row is written by the thread that next writes it, and costs no hand-over of its own.
    bool clear = false;
    DWORD clearFlags = 0;  // what is cleared; 0 once a later clear made it needless
    D3DCOLOR clearColour = 0;
    float clearZ = 0.0f;
    uint8_t clearStencil = 0;
    SurfaceImpl* clearTarget = nullptr;
    SurfaceImpl* clearDepth = nullptr;
    RECT targetRect{}, depthRect{};
    double pixels = 0.0;  // about how many pixels its triangles cover, once assembled
};

// The triangles, lines or points of a draw, in draw order, from each corner's slot and the
// slots' states (1: processed and usable); a primitive with a corner that is not is dropped.
// Returns how many were kept.
size_t assemblePrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint32_t* slotOf, const uint8_t* state,
                          const RasterVertex* prepared, std::vector<RasterPrimitive>& primitives) {
    auto vertexAt = [&](UINT i) -> const RasterVertex* {
        const uint32_t slot = slotOf[i];
        return slot != UINT32_MAX && state[slot] == 1 ? &prepared[slot] : nullptr;
    };
    // Written by index into room for every primitive and cut to those kept after: a push_back a
    // triangle is a call a triangle.
    primitives.resize(primitiveCount);
    size_t kept = 0;
    // Kept inline: called once a triangle, a call costs about what its body does.
    auto triangle = [&](UINT a, UINT b, UINT c) __attribute__((always_inline)) {
        const RasterVertex* va = vertexAt(a);
        const RasterVertex* vb = vertexAt(b);
        const RasterVertex* vc = vertexAt(c);
        if (va && vb && vc) primitives[kept++] = {{va, vb, vc}};
    };
    auto line = [&](UINT a, UINT b) {
        const RasterVertex* va = vertexAt(a);
        const RasterVertex* vb = vertexAt(b);
        if (va && vb) primitives[kept++] = {{va, vb, nullptr}};
    };
    for (UINT p = 0; p < primitiveCount; ++p) {
        switch (type) {
            case D3DPT_POINTLIST:
                if (const RasterVertex* v = vertexAt(p)) primitives[kept++] = {{v, nullptr, nullptr}};
                break;
            case D3DPT_LINELIST: line(2 * p, 2 * p + 1); break;
            case D3DPT_LINESTRIP: line(p, p + 1); break;
            case D3DPT_TRIANGLELIST: triangle(3 * p, 3 * p + 1, 3 * p + 2); break;
            case D3DPT_TRIANGLESTRIP:
                // Odd triangles are taken in reverse so the whole strip keeps one winding; the
                // rotation keeps the triangle's first vertex first (flat shading reads it).
                if (p & 1) {
                    triangle(p, p + 2, p + 1);
                } else {
                    triangle(p, p + 1, p + 2);
                }
                break;
            case D3DPT_TRIANGLEFAN: triangle(0, p + 1, p + 2); break;
            default: break;
        }
    }
    primitives.resize(kept);
    return kept;
}

float dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

}  // namespace

// Everything one draw needs, resolved from the device state. The device keeps one between
// draws, and each draw works out again only what the state it is made from moved: the game
// draws its interface, particles and decals in many small draws, each of which would otherwise
// pay for the whole pixel set-up.
class DrawContext {
    // What a surface or shader the set-up was made from is, by more than its address: the device
    // never gives an id twice, so an object made where a released one lay is seen as new.
    struct ObjectKey {
        const void* object = nullptr;
        int id = 0;
        UINT width = 0, height = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;

        bool operator==(const ObjectKey&) const = default;
    };

    static ObjectKey surfaceKey(const SurfaceImpl* surface) {
        return surface ? ObjectKey{surface, surface->objectId, surface->width, surface->height, surface->format}
                       : ObjectKey{};
    }

    template <class Object>
    static ObjectKey objectKey(const Object* object) {
        return object ? ObjectKey{object, object->objectId} : ObjectKey{};
    }

    // Copies live into kept when their bytes differ; true when they did. Floats compare by their bits,
    // so a NaN set twice is no change and -0 after 0 is one (a rebuild too many, never one too few).
    template <class T>
    static bool takeBytes(T& kept, const T& live) {
        if (std::memcmp(&kept, &live, sizeof(T)) == 0) return false;
        std::memcpy(&kept, &live, sizeof(T));
        return true;
    }

    template <class T>
    static bool takeValue(T& kept, const T& live) {
        if (kept == live) return false;
        kept = live;
        return true;
    }

    // The device state the pixel and raster set-ups are made from, as it stood at the last draw.
    struct PixelKey {
        DWORD renderStates[D3D9_RENDERSTATE_COUNT] = {};
        DWORD stageStates[D3D9_STAGE_COUNT][D3D9_TEXTURESTAGESTATE_COUNT] = {};
        DWORD samplerStates[kMaxSlots][D3D9_SAMPLERSTATE_COUNT] = {};
        ObjectKey target, depthStencil, vertexShader, pixelShader;
        D3D9SIM_VertexShaderFn vertexHook = nullptr;
        D3D9SIM_PixelShaderFn pixelHook = nullptr;
        D3DVIEWPORT9 viewport{};
        RECT scissor{};
        float clipPlanes[D3DMAXUSERCLIPPLANES][4] = {};
        bool projective = false;  // the projection divides by w (fog reads w)
        bool avx2 = false;        // the spans chosen are the AVX2 ones

        uint64_t tableWrites = UINT64_MAX;  // the device's count of table writes when they were taken

        // Takes the live state; true when any of it moved. The state tables are compared only
        // when the device wrote a new value into one since they were taken.
        bool take(const DeviceState& s, uint64_t writes) {
            static_assert(kMaxSlots <= D3D9_SAMPLER_COUNT);
            bool moved = false;
            if (writes != tableWrites) {
                tableWrites = writes;
                moved = takeBytes(renderStates, s.renderStates);
                moved = takeBytes(stageStates, s.stageStates) || moved;
                if (std::memcmp(samplerStates, s.samplerStates, sizeof(samplerStates)) != 0) {
                    std::memcpy(samplerStates, s.samplerStates, sizeof(samplerStates));
                    moved = true;
                }
            }
            moved = takeValue(target, surfaceKey(s.renderTargets[0])) || moved;
            moved = takeValue(depthStencil, surfaceKey(s.depthStencil)) || moved;
            moved = takeValue(vertexShader, objectKey(s.vertexShader)) || moved;
            moved = takeValue(pixelShader, objectKey(s.pixelShader)) || moved;
            moved = takeValue(vertexHook, SIM_vertexShaderHook()) || moved;
            moved = takeValue(pixelHook, SIM_pixelShaderHook()) || moved;
            moved = takeBytes(viewport, s.viewport) || moved;
            moved = takeBytes(scissor, s.scissor) || moved;
            moved = takeBytes(clipPlanes, s.clipPlanes) || moved;
            moved = takeValue(projective, s.projection._34 != 0.0f) || moved;
            moved = takeValue(avx2, SAMPLER_useAvx2()) || moved;
            return moved;
        }
    };

    // The rest of what the fixed-function vertex set-up is made from.
    struct VertexKey {
        D3DMATRIX world{}, view{}, projection{};
        D3DMATRIX texture[D3D9_STAGE_COUNT] = {};
        D3DMATERIAL9 material{};
        int lightCount = 0;
        D3DLIGHT9 lights[8] = {};  // the enabled lights the set-up takes, in index order

        // Takes the live state: *matrices when the world, view or projection moved (*viewMoved
        // when the view did: the lights are taken into its space), *others when the texture
        // matrices, material or lights did.
        void take(const DeviceState& s, int lightLimit, bool* matrices, bool* viewMoved, bool* others) {
            bool m = takeBytes(world, s.world[0]);
            *viewMoved = takeBytes(view, s.view);
            m = *viewMoved || m;
            m = takeBytes(projection, s.projection) || m;
            bool o = takeBytes(texture, s.texture);
            o = takeBytes(material, s.material) || o;
            int count = 0;
            for (const auto& [index, slot] : s.lights) {
                if (!slot.enabled || count >= lightLimit) continue;
                o = takeBytes(lights[count], slot.light) || o;
                ++count;
            }
            o = takeValue(lightCount, count) || o;
            *matrices = m;
            *others = o;
        }
    };

public:
    explicit DrawContext(Device& device) : d_(device), s_(device.state_) {}

    // Brings the set-up up to date for a draw of these vertex elements; false when the draw
    // reaches no pixel. The pixel and raster set-ups are made again when any of the state they
    // come from moved; the samplers' textures are read every draw (their levels may have been
    // written, regenerated or re-decoded for a new palette) and the pixel routines chosen again
    // when a texture's levels are not the ones they were chosen for; the vertex set-up is made
    // again with the pixel set-up or when its matrices, material or lights moved.
    bool prepare(const std::vector<D3DVERTEXELEMENT9>& elements) {
        bool pixelMoved = !valid_;
        if (elements.size() != elementKey_.size() ||
            (!elements.empty() &&
             std::memcmp(elements.data(), elementKey_.data(), elements.size() * sizeof(D3DVERTEXELEMENT9)) != 0)) {
            // Queued draws not yet processed read the elements: they keep their own, or are drawn
            // first.
            if (queued > elementsFrom_) {
                if (keptElements_.size() < kMostKeptSetups) {
                    keptElements_.push_back(std::move(elements_));
                    elements_ = {};
                    elementsFrom_ = queued;
                } else {
                    d_.finishDraws();
                }
            }
            elementKey_ = elements;
            elements_.clear();
            pretransformed_ = false;
            streamsRead_ = 0;
            std::fill(std::begin(streamEnd_), std::end(streamEnd_), size_t{0});
            for (const D3DVERTEXELEMENT9& e : elements) {
                elements_.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
                if (e.Usage == D3DDECLUSAGE_POSITIONT) pretransformed_ = true;
                if (e.Stream < kMaxStreams && e.Type < std::size(kTypeBytes)) {
                    streamsRead_ |= 1u << e.Stream;
                    streamEnd_[e.Stream] =
                        std::max<size_t>(streamEnd_[e.Stream], size_t{e.Offset} + kTypeBytes[e.Type]);
                }
            }
            pixelMoved = true;
        }
        pixelMoved = pixelKey_.take(s_, d_.tableWrites()) || pixelMoved;
        bool matricesMoved = false, viewMoved = false, vertexMoved = false;
        const int lightLimit = static_cast<int>(std::min<DWORD>(d_.caps_.MaxActiveLights, 8));
        vertexKey_.take(s_, lightLimit, &matricesMoved, &viewMoved, &vertexMoved);
        // The vertex set-up is made when a draw processes its vertices (immediateVertexSetup), or
        // for a queued draw in part (recordVertexSetup): what moved is noted until then.
        matricesPending_ = matricesPending_ || matricesMoved;
        vertexPending_ = vertexPending_ || pixelMoved || vertexMoved || matricesMoved;
        setupStale_ = setupStale_ || pixelMoved || vertexMoved || viewMoved;
        if (pixelMoved) {
            // Queued draws read the set-up: it is kept with them, or their pixels are drawn
            // before it is made again.
            if (!keepQueuedSetup()) d_.finishDraws();
            freshPixelSetup();
            raster_ = RasterSetup{};
            valid_ = resolve();
            if (!valid_) {
                // Made again in whole by the next draw, the vertex set-up too: the keys have moved on.
                matricesPending_ = vertexPending_ = setupStale_ = true;
                return false;
            }
        } else {
            // No queued draw reads this set-up's textures here: every call that writes a texture's
            // levels or changes the palette finished them first, and one that binds another kept
            // the set-up with its draws (keepQueuedSetup).
            bool texturesMoved = false;
            for (int slot = 0; slot < pixel_->slotCount; ++slot) texturesMoved = resolveTexture(slot) || texturesMoved;
            if (texturesMoved) {
                // A stage whose texture came or went reads it, or passes what enters it, from now on.
                for (int slot = 0; slot < pixel_->stageCount; ++slot) resolveStageTexture(slot);
                // The routines are chosen afresh, from nothing of the last choice.
                PixelDerived& derived = pixel_->derived;
                derived.~PixelDerived();
                new (&derived) PixelDerived;
                PIXEL_prepare(*pixel_);
                RASTER_chooseGradients(raster_);
            }
        }
        return true;
    }

    // The vertex set-up for a draw whose vertices are processed now, made from the live state.
    const VertexSetup& immediateVertexSetup() {
        if (matricesPending_) {
            takeMatrices(vertex_, s_.world[0], s_.view, s_.projection);
            matricesPending_ = false;
        }
        if (vertexPending_) {
            resolveVertexSetup(vertex_);
            vertexPending_ = false;
        }
        return vertex_;
    }

    // Whether a draw may be queued before its vertices are processed: fixed-function processing
    // reads nothing but the draw's own record (a vertex program reads its constants, which the
    // program may set again before the finish).
    bool deferrable() const { return vertexShader_ == nullptr; }

    // Records in a queued draw what its vertices are made from: the matrices, and the rest of the
    // set-up, made again only when it moved since the last queued draw (lights, material, the
    // texture coordinates' sources), in the list the finish reads.
    void recordVertexSetup(QueuedDraw& draw) {
        if (setupStale_ || setupCount_ == 0) {
            if (setupCount_ == setups_.size()) setups_.emplace_back();
            resolveVertexSetup(setups_[setupCount_++]);
            setupStale_ = false;
        }
        draw.setup = setupCount_ - 1;
        draw.world = vertexKey_.world;
        draw.view = vertexKey_.view;
        draw.projection = vertexKey_.projection;
    }

    // Copies the bytes of the streams the elements read, from vertex `lowest` through `highest`, into
    // the draw; its streams start at `lowest`, and a vertex whose data lies outside the live stream
    // lies outside the copy.
    void copyStreams(QueuedDraw& draw, UINT lowest, UINT highest) const {
        // Only the streams an element reads are looked at, by the draw's vertex processing too.
        size_t at[kMaxStreams], length[kMaxStreams];
        size_t total = 0;
        for (uint32_t bits = streamsRead_; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            const StreamSource& src = streams_[i];
            at[i] = total;
            length[i] = 0;
            if (!src.data) continue;
            const size_t begin = static_cast<size_t>(lowest) * src.stride;
            const size_t end = std::min(src.size, static_cast<size_t>(highest) * src.stride + streamEnd_[i]);
            length[i] = end > begin ? end - begin : 0;
            total += length[i];
        }
        draw.bytes.resize(std::max<size_t>(total, 1));  // so that a set stream is never null
        for (uint32_t bits = streamsRead_; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            const StreamSource& src = streams_[i];
            if (!src.data) {
                draw.streams[i] = {nullptr, 0, src.stride};
                continue;
            }
            if (length[i] > 0) {
                std::memcpy(draw.bytes.data() + at[i], src.data + static_cast<size_t>(lowest) * src.stride, length[i]);
            }
            // Not null, even when empty: a stream that is set but too short reads as outside it,
            // where one not set reads as 0s.
            draw.streams[i] = {draw.bytes.data() + at[i], length[i], src.stride};
        }
    }

    // Processes a queued draw's vertices with the set-ups given and assembles its primitives, as the
    // drawing thread does for a draw drawn at once; `enough` bounds its pixel count.
    void assemble(QueuedDraw& draw, const RasterSetup& raster, const VertexSetup& vs, double enough,
                  bool countPixels) const;

    const StreamSource* liveStreams() const { return streams_; }

    // The vertex set-ups recorded for the queued draws (those before setupCount_).
    const VertexSetup& recordedSetup(size_t index) const { return setups_[index]; }
    void forgetRecordedSetups() { setupCount_ = 0; }

    void setStreams(const void* userVertices, UINT userStride, size_t userBytes) {
        for (UINT i = 0; i < kMaxStreams; ++i) {
            const StreamBinding& b = s_.streams[i];
            if (b.buffer && b.offset <= b.buffer->bytes.size()) {
                streams_[i] = {b.buffer->bytes.data() + b.offset, b.buffer->bytes.size() - b.offset, b.stride};
            } else {
                streams_[i] = {nullptr, 0, 0};
            }
        }
        if (userVertices) streams_[0] = {static_cast<const uint8_t*>(userVertices), userBytes, userStride};
    }

private:
    // The most set-ups a queue keeps before it is drawn.
    static constexpr size_t kMostKeptSetups = 256;

    // An empty pixel set-up in pixel_, in memory an earlier one used where there is one.
    void freshPixelSetup() {
        if (!pixel_) {
            if (spare_.empty()) {
                pixel_ = std::make_unique<FreshPixelSetup>();
                return;
            }
            pixel_ = std::move(spare_.back());
            spare_.pop_back();
        }
        std::destroy_at(pixel_.get());
        std::construct_at(pixel_.get());
    }

    // Makes the pixel and raster set-ups from the device state; false when the draw reaches no
    // pixel.
    bool resolve() {
        SurfaceImpl* target = s_.renderTargets[0];
        vertexShader_ = s_.vertexShader ? SIM_vertexShaderHook() : nullptr;
        if (!target) return false;
        const DWORD* rs = s_.renderStates;
        D3D9SIM_PixelShaderFn pixelShader = s_.pixelShader ? SIM_pixelShaderHook() : nullptr;
        PixelSetup& px = *pixel_;
        px.target = target;
        const bool zEnable = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
        SurfaceImpl* depthStencil = s_.depthStencil;
        const int stencilBits = depthStencil ? FORMAT_stencilBits(depthStencil->format) : 0;
        px.stencil = rs[D3DRS_STENCILENABLE] != FALSE && stencilBits > 0;
        px.depthBuffer = zEnable || px.stencil ? depthStencil : nullptr;
        px.depthTest = zEnable && px.depthBuffer != nullptr;
        px.depthFunc = rs[D3DRS_ZFUNC];
        px.depthWrite = px.depthTest && rs[D3DRS_ZWRITEENABLE] != FALSE;
        if (px.stencil) {
            px.stencilMax = (1u << stencilBits) - 1;
            px.stencilRef = rs[D3DRS_STENCILREF] & px.stencilMax;
            px.stencilMask = rs[D3DRS_STENCILMASK] & px.stencilMax;
            px.stencilWriteMask = rs[D3DRS_STENCILWRITEMASK] & px.stencilMax;
            px.stencilFaces[0] = {rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILFAIL], rs[D3DRS_STENCILZFAIL],
                                  rs[D3DRS_STENCILPASS]};
            px.stencilFaces[1] = rs[D3DRS_TWOSIDEDSTENCILMODE]
                                     ? StencilFace{rs[D3DRS_CCW_STENCILFUNC], rs[D3DRS_CCW_STENCILFAIL],
                                                   rs[D3DRS_CCW_STENCILZFAIL], rs[D3DRS_CCW_STENCILPASS]}
                                     : px.stencilFaces[0];
        }
        px.depthBias = asFloat(rs[D3DRS_DEPTHBIAS]);
        px.slopeScaleBias = asFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        unpackColour(rs[D3DRS_TEXTUREFACTOR], px.textureFactor);

        if (pixelShader) {
            px.pixelShader = pixelShader;
            px.shaderTokens = s_.pixelShader->tokens.data();
            px.shaderTokenCount = static_cast<UINT>(s_.pixelShader->tokens.size());
            px.shaderConstants = {s_.psFloat, kMaxPixelShaderConstants, s_.psInt, 16, s_.psBool, 16};
            px.slotCount = kMaxSlots;
            px.stageCount = 0;
            px.lateTests = s_.pixelShader->writesDepth;
            px.shaderSlotsRead = s_.pixelShader->coordinateSetsRead;
        } else {
            int stages = 0;
            const int maxStages = static_cast<int>(std::min<DWORD>(d_.caps_.MaxTextureBlendStages, D3D9_STAGE_COUNT));
            while (stages < maxStages && s_.stageStates[stages][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++stages;
            px.stageCount = stages;
            px.slotCount = stages;
            px.specularAdd = rs[D3DRS_SPECULARENABLE] != FALSE;
        }
        for (int slot = 0; slot < kMaxSlots; ++slot) {
            const DWORD* ts = s_.stageStates[slot];
            StageSetup& st = px.stages[slot];
            st.resultArg = ts[D3DTSS_RESULTARG];
            unpackColour(ts[D3DTSS_CONSTANT], st.constant);
            const bool vertexShader = vertexShader_ != nullptr;
            st.projectDivide = projectedDivide(ts[D3DTSS_TEXTURETRANSFORMFLAGS], vertexShader,
                                               vertexShader ? 4 : suppliedComponents(slot));
            if (pixelShader) {
                D3D9SIM_PixelStage& ps = px.shaderStages[slot];
                for (int k = 0; k < 4; ++k) ps.bumpMatrix[k] = asFloat(ts[D3DTSS_BUMPENVMAT00 + k]);
                ps.luminanceScale = asFloat(ts[D3DTSS_BUMPENVLSCALE]);
                ps.luminanceOffset = asFloat(ts[D3DTSS_BUMPENVLOFFSET]);
                ps.projectDivide = st.projectDivide;
            }
            if (slot < px.slotCount) resolveSampler(slot);
            resolveStageTexture(slot);
        }
        px.varyingCount = kVaryingTexture + 4 * px.slotCount;

        px.alphaTest = rs[D3DRS_ALPHATESTENABLE] != FALSE;
        px.alphaFunc = rs[D3DRS_ALPHAFUNC];
        px.alphaRef = static_cast<int>(rs[D3DRS_ALPHAREF] & 0xFF);
        px.fog = rs[D3DRS_FOGENABLE] != FALSE;
        px.fogTableMode = rs[D3DRS_FOGTABLEMODE];
        px.fogUsesW = !pretransformed_ && s_.projection._34 != 0.0f;
        px.fogStart = asFloat(rs[D3DRS_FOGSTART]);
        px.fogEnd = asFloat(rs[D3DRS_FOGEND]);
        px.fogDensity = asFloat(rs[D3DRS_FOGDENSITY]);
        float fogColour[4];
        unpackColour(rs[D3DRS_FOGCOLOR], fogColour);
        std::copy(fogColour, fogColour + 3, px.fogColor);
        px.blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
        px.separateAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
        px.srcBlend = rs[D3DRS_SRCBLEND];
        px.destBlend = rs[D3DRS_DESTBLEND];
        px.blendOp = rs[D3DRS_BLENDOP];
        px.srcBlendAlpha = rs[D3DRS_SRCBLENDALPHA];
        px.destBlendAlpha = rs[D3DRS_DESTBLENDALPHA];
        px.blendOpAlpha = rs[D3DRS_BLENDOPALPHA];
        unpackColour(rs[D3DRS_BLENDFACTOR], px.blendFactor);
        px.writeMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;

        RasterSetup& r = raster_;
        r.pixel = &*pixel_;
        r.viewport = s_.viewport;
        r.cullMode = rs[D3DRS_CULLMODE];
        r.fillMode = rs[D3DRS_FILLMODE];
        r.flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
        r.pretransformed = pretransformed_ && !vertexShader_;
        r.lastPixel = rs[D3DRS_LASTPIXEL] != FALSE;
        // Point sizes stay between POINTSIZE_MIN and POINTSIZE_MAX, and within the caps.
        pointMax_ = std::min(asFloat(rs[D3DRS_POINTSIZE_MAX]), d_.caps_.MaxPointSize);
        pointMin_ = std::min(asFloat(rs[D3DRS_POINTSIZE_MIN]), pointMax_);
        if (!(pointMax_ >= 1.0f)) pointMax_ = 1.0f;  // NaN too
        if (!(pointMin_ >= 0.0f)) pointMin_ = 0.0f;
        pointSize_ = asFloat(rs[D3DRS_POINTSIZE]);  // scaled before it is held to the limits
        r.pointSize = pointSizeWithin(pointSize_);
        pointScale_ = rs[D3DRS_POINTSCALEENABLE] != FALSE;
        for (int k = 0; k < 3; ++k) pointScaleFactors_[k] = asFloat(rs[D3DRS_POINTSCALE_A + k]);
        bool vertexSizes = false;
        for (const Element& e : elements_) vertexSizes = vertexSizes || e.usage == D3DDECLUSAGE_PSIZE;
        r.perVertexPointSize = vertexSizes || pointScale_ || vertexShader_ != nullptr;
        r.pointSprite = rs[D3DRS_POINTSPRITEENABLE] != FALSE;
        RECT clip{static_cast<LONG>(s_.viewport.X), static_cast<LONG>(s_.viewport.Y),
                  static_cast<LONG>(s_.viewport.X + s_.viewport.Width),
                  static_cast<LONG>(s_.viewport.Y + s_.viewport.Height)};
        clip.right = std::min<LONG>(clip.right, static_cast<LONG>(target->width));
        clip.bottom = std::min<LONG>(clip.bottom, static_cast<LONG>(target->height));
        if (rs[D3DRS_SCISSORTESTENABLE]) {
            clip.left = std::max(clip.left, s_.scissor.left);
            clip.top = std::max(clip.top, s_.scissor.top);
            clip.right = std::min(clip.right, s_.scissor.right);
            clip.bottom = std::min(clip.bottom, s_.scissor.bottom);
        }
        if (px.depthBuffer) {
            clip.right = std::min<LONG>(clip.right, static_cast<LONG>(px.depthBuffer->width));
            clip.bottom = std::min<LONG>(clip.bottom, static_cast<LONG>(px.depthBuffer->height));
        }
        r.clip = clip;
        if (clip.left >= clip.right || clip.top >= clip.bottom) return false;
        px.lateTests = px.lateTests || px.stencil;

        // Enabled user clip planes, packed; the fixed-function pipeline gives them in world
        // space, shaders in clip space.
        r.userClipPlanes = 0;
        const DWORD enabled = rs[D3DRS_CLIPPLANEENABLE];
        for (int plane = 0; plane < kMaxClipPlanes; ++plane) {
            if (!(enabled & (1u << plane))) continue;
            std::copy(s_.clipPlanes[plane], s_.clipPlanes[plane] + 4, clipPlanes_[r.userClipPlanes]);
            ++r.userClipPlanes;
        }
        if (r.pretransformed) r.userClipPlanes = 0;

        PIXEL_prepare(px);
        RASTER_chooseGradients(r);
        return true;
    }

public:
    // Whether vertices may be processed on several threads: the fixed-function pipeline and the
    // device's own shader interpreter keep no state between vertices.
    bool vertexWorkShareable() const { return !vertexShader_ || vertexShader_ == SHADERDEVICE_runVertex; }

    // Vertex processing for `count` vertex indices (at most kFixedFunctionBatch), the
    // fixed-function transforms of a batch together; ok[k] false where a vertex's data lies outside
    // the streams.
    void process(const std::vector<Element>& elements, bool shaded, const VertexSetup& vs, const StreamSource* streams,
                 const UINT* index, int count, ClipVertex* const* out, bool* ok) const {
        if (shaded) {
            for (int k = 0; k < count; ++k) ok[k] = processOne(elements, true, vs, streams, index[k], out[k]);
            return;
        }
        VertexInput in[kFixedFunctionBatch];
        const VertexInput* fetched[kFixedFunctionBatch] = {};
        ClipVertex* outs[kFixedFunctionBatch] = {};
        int n = 0;
        for (int k = 0; k < count; ++k) {
            ok[k] = processOne(elements, false, vs, streams, index[k], out[k], &in[k]);
            if (!ok[k]) continue;
            fetched[n] = &in[k];
            outs[n] = out[k];
            ++n;
        }
        FF_processVertices(vs, fetched, outs, n);
        for (int k = 0; k < count; ++k) {
            if (ok[k]) finishVertex(vs, in[k], out[k]);
        }
    }

    // Processes the vertices of `count` slots in `order` (slot s holds vertex lowest + s, or
    // distinct[s]) read as `elements` lay them out, through the vertex program when `shaded`, each
    // into processed[s] and prepared[s] (placed
    // on the screen as `raster` says), and marks state[s] 1 when done, 2 when its data lies outside
    // the streams.
    void processSlots(const std::vector<Element>& elements, bool shaded, const RasterSetup& raster,
                      const VertexSetup& vs, const StreamSource* streams, const uint32_t* order, size_t count,
                      UINT lowest, const UINT* distinct, ClipVertex* processed, RasterVertex* prepared,
                      uint8_t* state) const {
        for (size_t i = 0; i < count; i += kFixedFunctionBatch) {
            const int n = static_cast<int>(std::min<size_t>(kFixedFunctionBatch, count - i));
            UINT index[kFixedFunctionBatch];
            ClipVertex* out[kFixedFunctionBatch];
            bool ok[kFixedFunctionBatch];
            for (int k = 0; k < n; ++k) {
                const uint32_t slot = order[i + k];
                index[k] = distinct ? distinct[slot] : lowest + slot;
                out[k] = &processed[slot];
            }
            process(elements, shaded, vs, streams, index, n, out, ok);
            for (int k = 0; k < n; ++k) {
                const uint32_t slot = order[i + k];
                if (ok[k]) {
                    RASTER_prepareVertex(raster, processed[slot], &prepared[slot]);
                    state[slot] = 1;
                } else {
                    state[slot] = 2;
                }
            }
        }
    }

private:
    // Vertex processing for one vertex index; false when its data lies outside the streams. With
    // `fetched`, a fixed-function vertex is only fetched into it, for process to transform.
    bool processOne(const std::vector<Element>& elements, bool shaded, const VertexSetup& vs,
                    const StreamSource* streams, UINT index, ClipVertex* out, VertexInput* fetched = nullptr) const {
        VertexInput local;
        VertexInput& in = fetched ? *fetched : local;
        std::memset(&in, 0, sizeof(in));
        in.position[3] = 1.0f;
        for (auto& t : in.texcoord) t[3] = 1.0f;
        D3D9SIM_VertexAttribute attributes[MAXD3DDECLLENGTH];
        UINT attributeCount = 0;
        for (const Element& e : elements) {
            const StreamSource& src = streams[e.stream];
            float value[4] = {0, 0, 0, 0};
            if (src.data) {
                const size_t at = static_cast<size_t>(index) * src.stride + e.offset;
                if (at + kTypeBytes[e.type] > src.size) return false;
                decodeElement(e.type, src.data + at, value);
            }
            if (shaded) {
                D3D9SIM_VertexAttribute& a = attributes[attributeCount++];
                a.usage = e.usage;
                a.usageIndex = e.index;
                std::copy(value, value + 4, a.value);
                continue;
            }
            switch (e.usage) {
                case D3DDECLUSAGE_POSITION:
                    if (e.index == 0) std::copy(value, value + 4, in.position);
                    break;
                case D3DDECLUSAGE_POSITIONT:
                    std::copy(value, value + 4, in.position);
                    in.pretransformed = true;
                    break;
                case D3DDECLUSAGE_NORMAL:
                    if (e.index == 0) {
                        std::copy(value, value + 3, in.normal);
                        in.hasNormal = true;
                    }
                    break;
                case D3DDECLUSAGE_COLOR:
                    if (e.index == 0) {
                        std::copy(value, value + 4, in.diffuse);
                        in.hasDiffuse = true;
                    } else if (e.index == 1) {
                        std::copy(value, value + 4, in.specular);
                        in.hasSpecular = true;
                    }
                    break;
                case D3DDECLUSAGE_TEXCOORD:
                    if (e.index < 8) {
                        std::copy(value, value + 4, in.texcoord[e.index]);
                        in.texComponents[e.index] = kTypeComponents[e.type];
                    }
                    break;
                case D3DDECLUSAGE_PSIZE:
                    in.pointSize = value[0];
                    in.hasPointSize = true;
                    break;
                default: break;
            }
        }
        if (shaded) return runVertexShader(attributes, attributeCount, out);
        if (fetched) return true;
        FF_processVertex(vs, in, out);
        finishVertex(vs, in, out);
        return true;
    }

    // What follows fixed-function processing: the point size and the user clip distances.
    void finishVertex(const VertexSetup& vs, const VertexInput& in, ClipVertex* out) const {
        if (raster_.perVertexPointSize) {
            float size = in.hasPointSize ? in.pointSize : pointSize_;
            if (pointScale_ && !in.pretransformed) {
                // Scaled by the distance to the eye: H * size * sqrt(1 / (A + B d + C d^2)).
                float eye[3];
                for (int j = 0; j < 3; ++j) {
                    eye[j] = in.position[0] * vs.worldView.m[0][j] + in.position[1] * vs.worldView.m[1][j] +
                             in.position[2] * vs.worldView.m[2][j] + vs.worldView.m[3][j];
                }
                const float d = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
                const float* f = pointScaleFactors_;
                const float denominator = f[0] + f[1] * d + f[2] * d * d;
                if (denominator > 0.0f) {
                    size *= static_cast<float>(raster_.viewport.Height) * std::sqrt(1.0f / denominator);
                }
            }
            out->pointSize = pointSizeWithin(size);
        }
        if (raster_.userClipPlanes > 0) {
            float world[4];
            for (int j = 0; j < 4; ++j) {
                world[j] = in.position[0] * vs.world.m[0][j] + in.position[1] * vs.world.m[1][j] +
                           in.position[2] * vs.world.m[2][j] + vs.world.m[3][j];
            }
            for (int plane = 0; plane < raster_.userClipPlanes; ++plane) {
                out->userClip[plane] = dot4(clipPlanes_[plane], world);
            }
        }
    }

public:
    const RasterSetup& raster() const { return raster_; }

    // Keeps the current pixel and raster set-ups with the queued draws made on them (and the
    // textures they read), so the state they were made from may move with the draws still
    // queued: the frame's materials share one finish, and each draw is drawn with its own set-up.
    // False where the set-up cannot be kept: user clip planes (the queued draws' vertices read the
    // current ones when they are processed) or too many set-ups; the caller draws the queue first.
    bool keepQueuedSetup() {
        if (queued == currentFrom_) return true;  // no queued draw reads it
        if (raster_.userClipPlanes > 0 || s_.renderStates[D3DRS_CLIPPLANEENABLE] != 0 ||
            kept_.size() >= kMostKeptSetups) {
            return false;
        }
        KeptSetup& kept = kept_.emplace_back();
        kept.pixel = std::move(pixel_);
        kept.raster = raster_;
        for (int slot = 0; slot < kept.pixel->slotCount; ++slot) {
            if (!kept.pixel->samplers[slot].bound) continue;
            Tracked* texture = TEXTURE_store(s_.textures[slot])->asTracked();
            texture->bindRef();
            kept.held.push_back(texture);
        }
        currentFrom_ = queued;
        valid_ = false;  // the next draw makes a set-up afresh
        return true;
    }

    // After a clear is queued: it reads no set-up and no vertex elements, so a set-up or elements
    // no queued draw was made with still have none.
    void clearQueued() {
        if (currentFrom_ + 1 == queued) currentFrom_ = queued;
        if (elementsFrom_ + 1 == queued) elementsFrom_ = queued;
    }

    // The pixel set-up a queued draw was made on, by the index it was queued with (setupIndex).
    const RasterSetup& queuedRaster(size_t index) const { return index < kept_.size() ? kept_[index].raster : raster_; }
    size_t setupIndex() const { return kept_.size(); }
    // The same for the vertex elements of a draw queued before its vertices were processed.
    const std::vector<Element>& queuedElements(size_t index) const {
        return index < keptElements_.size() ? keptElements_[index] : elements_;
    }
    size_t elementsIndex() const { return keptElements_.size(); }
    const std::vector<Element>& liveElements() const { return elements_; }
    // Whether a draw made now runs a vertex program (a queued draw's vertices are processed
    // later only when it runs none).
    bool vertexProgramRuns() const { return vertexShader_ != nullptr; }

    // The rows the queued draws and clears may reach: the union of their set-ups' clip
    // rectangles and the clears' rectangles (only the rows are set).
    RasterSetup queuedBounds() const {
        RasterSetup bounds{};
        bounds.clip = {0, std::numeric_limits<LONG>::max(), 0, std::numeric_limits<LONG>::min()};
        auto take = [&](const RECT& r) {
            if (r.top >= r.bottom) return;
            bounds.clip.top = std::min(bounds.clip.top, r.top);
            bounds.clip.bottom = std::max(bounds.clip.bottom, r.bottom);
        };
        for (size_t d = 0; d < queued; ++d) {
            const QueuedDraw& draw = *queue[d];
            if (!draw.clear) {
                take(queuedRaster(draw.pixelSetup).clip);
            } else {
                if (draw.clearFlags & D3DCLEAR_TARGET) take(draw.targetRect);
                if (draw.clearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) take(draw.depthRect);
            }
        }
        if (bounds.clip.top >= bounds.clip.bottom) bounds.clip.top = bounds.clip.bottom = 0;
        return bounds;
    }

    // Once the queue is drawn: the kept set-ups' textures are let go, their memory kept for reuse.
    void dropKeptSetups() {
        for (KeptSetup& kept : kept_) {
            for (Tracked* texture : kept.held) texture->unbindRef();
            spare_.push_back(std::move(kept.pixel));
        }
        kept_.clear();
        currentFrom_ = 0;
        keptElements_.clear();
        elementsFrom_ = 0;
    }

    // The draws queued on this set-up, in the order they were made; the slots past `queued` keep
    // their buffers for later frames.
    std::vector<std::unique_ptr<QueuedDraw>> queue;
    size_t queued = 0, queuedPrimitives = 0;
    double queuedPixels = 0.0;         // about how many pixels they cover, counted up to what pays for sharing
    size_t queuedDeferred = 0;         // the vertices and primitives of those queued before processing
    std::vector<size_t> deferredWork;  // the finish's running count of them, draw by draw

private:
    bool runVertexShader(const D3D9SIM_VertexAttribute* attributes, UINT count, ClipVertex* out) const {
        D3D9SIM_VertexOutput o;
        std::memset(&o, 0, sizeof(o));
        o.fog = 1.0f;
        const D3D9SIM_ShaderConstants constants{s_.vsFloat, kMaxVertexShaderConstants, s_.vsInt, 16, s_.vsBool, 16};
        if (!vertexShader_(s_.vertexShader->tokens.data(), static_cast<UINT>(s_.vertexShader->tokens.size()),
                           attributes, count, constants, &o)) {
            return false;
        }
        std::copy(o.position, o.position + 4, out->pos);
        out->pointSize = pointSizeWithin(o.pointSize > 0.0f ? o.pointSize : pointSize_);
        for (int plane = 0; plane < raster_.userClipPlanes; ++plane) {
            out->userClip[plane] = dot4(clipPlanes_[plane], o.position);
        }
        for (int k = 0; k < 4; ++k) {
            out->v[kVaryingDiffuse + k] = std::clamp(o.diffuse[k], 0.0f, 1.0f);
            out->v[kVaryingSpecular + k] = std::clamp(o.specular[k], 0.0f, 1.0f);
        }
        out->v[kVaryingFog] = std::clamp(o.fog, 0.0f, 1.0f);
        for (int slot = 0; slot < pixel_->slotCount; ++slot) {
            std::copy(o.texcoord[slot], o.texcoord[slot] + 4, out->v + kVaryingTexture + 4 * slot);
        }
        return true;
    }

    // Whether fixed-function stage `slot` samples its texture, and its colour and alpha operations
    // as the stage states give them. A stage whose texture is not bound passes its incoming colour
    // through, whatever its operation: each of its colour and alpha operations that would read the
    // texture selects current instead. Settled here once a draw, every span runs it as it runs any
    // selection of current, and none of them tests the binding per pixel.
    void resolveStageTexture(int slot) {
        const DWORD* ts = s_.stageStates[slot];
        StageSetup& st = pixel_->stages[slot];
        st.colorOp = ts[D3DTSS_COLOROP];
        st.alphaOp = ts[D3DTSS_ALPHAOP];
        st.colorArg[0] = ts[D3DTSS_COLORARG0];
        st.colorArg[1] = ts[D3DTSS_COLORARG1];
        st.colorArg[2] = ts[D3DTSS_COLORARG2];
        st.alphaArg[0] = ts[D3DTSS_ALPHAARG0];
        st.alphaArg[1] = ts[D3DTSS_ALPHAARG1];
        st.alphaArg[2] = ts[D3DTSS_ALPHAARG2];
        const bool colorReads = operationReadsTexture(st.colorOp, st.colorArg);
        const bool alphaReads = operationReadsTexture(st.alphaOp, st.alphaArg);
        st.usesTexture = (colorReads || alphaReads) && pixel_->samplers[slot].bound;
        if (st.usesTexture) return;
        if (colorReads) {
            st.colorOp = D3DTOP_SELECTARG1;
            st.colorArg[1] = D3DTA_CURRENT;
        }
        if (alphaReads) {
            st.alphaOp = D3DTOP_SELECTARG1;
            st.alphaArg[1] = D3DTA_CURRENT;
        }
    }

    // The sampler states of a slot; its texture through resolveTexture.
    void resolveSampler(int slot) {
        SamplerSetup& sm = pixel_->samplers[slot];
        const DWORD* ss = s_.samplerStates[slot];
        sm.addressU = ss[D3DSAMP_ADDRESSU];
        sm.addressV = ss[D3DSAMP_ADDRESSV];
        sm.addressW = ss[D3DSAMP_ADDRESSW];
        sm.magFilter = ss[D3DSAMP_MAGFILTER];
        sm.minFilter = ss[D3DSAMP_MINFILTER];
        sm.mipFilter = ss[D3DSAMP_MIPFILTER];
        sm.lodBias = asFloat(ss[D3DSAMP_MIPMAPLODBIAS]);
        unpackColour(ss[D3DSAMP_BORDERCOLOR], sm.border);
        resolveTexture(slot);
    }

    // The texture a slot reads: its levels as the sampler sees them. True when anything the pixel
    // routines were chosen from differs from what the slot held.
    bool resolveTexture(int slot) {
        SamplerSetup& sm = pixel_->samplers[slot];
        bool moved = false;
        BaseTextureStore* store = TEXTURE_store(s_.textures[slot]);
        const bool bound = store != nullptr && !FORMAT_isDepthStore(store);
        moved = takeValue(sm.bound, bound) || moved;
        if (!bound) {
            moved = takeValue(sm.cube, false) || moved;
            moved = takeValue(sm.levelCount, 0) || moved;
            moved = takeValue(sm.maxMipLevel, 0) || moved;
            moved = takeValue(pixel_->needLod[slot], false) || moved;
            return moved;
        }
        store->regenerateMipmaps();
        moved = takeValue(sm.cube, store->isCube()) || moved;
        const int levelCount = static_cast<int>(std::min<UINT>(store->levelCount, kMaxLevels));
        moved = takeValue(sm.levelCount, levelCount) || moved;
        // The most detailed level: the texture's LOD, raised to the sampler's limit when mipmapping.
        const DWORD lod = store->asBaseTexture()->GetLOD();
        const DWORD base =
            sm.mipFilter == D3DTEXF_NONE ? lod : std::max<DWORD>(lod, s_.samplerStates[slot][D3DSAMP_MAXMIPLEVEL]);
        moved = takeValue(sm.maxMipLevel, static_cast<int>(std::min<DWORD>(base, store->levelCount - 1))) || moved;
        uint64_t serial = 0;
        const PALETTEENTRY* palette = d_.currentPalette(&serial);
        for (UINT face = 0; face < store->faceCount; ++face) {
            for (int level = 0; level < levelCount; ++level) {
                SurfaceImpl* surface = store->surface(face, static_cast<UINT>(level));
                SamplerLevel& kept = sm.levels[face][level];
                const SamplerLevel live{surface->argbView(palette, serial), static_cast<int>(surface->width),
                                        static_cast<int>(surface->height)};
                if (kept.texels != live.texels || kept.width != live.width || kept.height != live.height) {
                    kept = live;
                    moved = true;
                }
            }
        }
        const bool needLod = (levelCount > 1 && sm.mipFilter != D3DTEXF_NONE) || sm.magFilter != sm.minFilter;
        moved = takeValue(pixel_->needLod[slot], needLod) || moved;
        return moved;
    }

public:
    // The fixed-function set-up's matrices, made from the world, view and projection (a normal
    // matrix is an inversion: made only when they moved, or off the drawing thread).
    static void takeMatrices(VertexSetup& vs, const D3DMATRIX& world, const D3DMATRIX& view,
                             const D3DMATRIX& projection) {
        vs.world = world;
        vs.worldView = FF_multiply(world, view);
        vs.worldViewProjection = FF_multiply(vs.worldView, projection);
        normalMatrix(vs.worldView, view, vs.normalMatrix);
    }

private:
    // The fixed-function vertex set-up but its matrices, from the live state.
    void resolveVertexSetup(VertexSetup& vs) const {
        const DWORD* rs = s_.renderStates;
        vs.lighting = rs[D3DRS_LIGHTING] != FALSE;
        unpackColour(rs[D3DRS_AMBIENT], vs.ambient);
        vs.material = s_.material;
        vs.diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
        vs.specularSource = rs[D3DRS_SPECULARMATERIALSOURCE];
        vs.ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
        vs.emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
        vs.colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
        vs.specular = rs[D3DRS_SPECULARENABLE] != FALSE;
        vs.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
        vs.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
        vs.lightCount = 0;
        if (vs.lighting) {
            for (const auto& [index, slot] : s_.lights) {
                if (!slot.enabled || vs.lightCount >= static_cast<int>(std::min<DWORD>(d_.caps_.MaxActiveLights, 8))) {
                    continue;
                }
                const D3DLIGHT9& l = slot.light;
                LightSetup& out = vs.lights[vs.lightCount++];
                out.type = l.Type;
                const float* colours[3] = {&l.Diffuse.r, &l.Specular.r, &l.Ambient.r};
                float* targets[3] = {out.diffuse, out.specular, out.ambient};
                for (int c = 0; c < 3; ++c) std::copy(colours[c], colours[c] + 3, targets[c]);
                const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
                for (int j = 0; j < 3; ++j) {
                    out.position[j] =
                        p[0] * s_.view.m[0][j] + p[1] * s_.view.m[1][j] + p[2] * s_.view.m[2][j] + s_.view.m[3][j];
                    out.direction[j] = l.Direction.x * s_.view.m[0][j] + l.Direction.y * s_.view.m[1][j] +
                                       l.Direction.z * s_.view.m[2][j];
                }
                const float len = std::sqrt(out.direction[0] * out.direction[0] + out.direction[1] * out.direction[1] +
                                            out.direction[2] * out.direction[2]);
                if (len > 0.0f) {
                    for (float& c : out.direction) c /= len;
                }
                out.range = l.Type == D3DLIGHT_DIRECTIONAL ? INFINITY : l.Range;
                out.falloff = l.Falloff;
                out.attenuation[0] = l.Attenuation0;
                out.attenuation[1] = l.Attenuation1;
                out.attenuation[2] = l.Attenuation2;
                out.cosHalfTheta = std::cos(l.Theta * 0.5f);
                out.cosHalfPhi = std::cos(l.Phi * 0.5f);
            }
        }
        vs.vertexFog =
            rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE;
        vs.fogMode = rs[D3DRS_FOGVERTEXMODE];
        vs.rangeFog = rs[D3DRS_RANGEFOGENABLE] != FALSE;
        vs.fogStart = asFloat(rs[D3DRS_FOGSTART]);
        vs.fogEnd = asFloat(rs[D3DRS_FOGEND]);
        vs.fogDensity = asFloat(rs[D3DRS_FOGDENSITY]);
        vs.slotCount = pixel_->slotCount;
        for (int slot = 0; slot < vs.slotCount; ++slot) {
            const DWORD tci = s_.stageStates[slot][D3DTSS_TEXCOORDINDEX];
            SlotSetup& t = vs.slots[slot];
            t.generation = tci & 0xFFFF0000u;
            t.set = static_cast<int>(tci & 7);
            t.transform = (s_.stageStates[slot][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF) != 0;
            t.matrix = s_.texture[slot];
        }
    }

    float pointSizeWithin(float size) const {
        return size == size ? std::clamp(size, pointMin_, pointMax_) : pointMin_;
    }

    // Texture coordinates the vertex data gives a fixed-function stage: the declared size of
    // its set, or what the generation mode makes.
    int suppliedComponents(int slot) const {
        const DWORD tci = s_.stageStates[slot][D3DTSS_TEXCOORDINDEX];
        switch (tci & 0xFFFF0000u) {
            case 0: break;
            case D3DTSS_TCI_SPHEREMAP: return 2;
            default: return 3;
        }
        for (const Element& e : elements_) {
            if (e.usage == D3DDECLUSAGE_TEXCOORD && e.index == (tci & 7) && e.type < D3DDECLTYPE_UNUSED) {
                return kTypeComponents[e.type];
            }
        }
        return 4;
    }

    static bool FORMAT_isDepthStore(const BaseTextureStore* store) { return !store->surface(0, 0)->depth.empty(); }

    Device& d_;
    DeviceState& s_;
    // What the set-up was made from, and whether it is whole (valid_: the last draw made it and
    // it reaches a pixel). The vertex set-up's matrices and the rest of it are made again when
    // a draw processes vertices after what they come from moved (the pending flags), and the
    // queued draws' set-ups when the rest moved since the last one recorded (setupStale_).
    std::vector<D3DVERTEXELEMENT9> elementKey_;
    PixelKey pixelKey_;
    VertexKey vertexKey_;
    bool valid_ = false;
    bool matricesPending_ = true, vertexPending_ = true, setupStale_ = true;
    std::vector<Element> elements_;
    uint32_t streamsRead_ = 0;            // a bit for each stream an element reads
    size_t streamEnd_[kMaxStreams] = {};  // past the last byte a vertex's elements read, by stream
    StreamSource streams_[kMaxStreams];
    std::vector<VertexSetup> setups_;  // the queued draws' vertex set-ups; setupCount_ in use
    size_t setupCount_ = 0;
    bool pretransformed_ = false;
    D3D9SIM_VertexShaderFn vertexShader_ = nullptr;
    // A pixel set-up whose construction leaves what its own initialisers do not set, as a local
    // one would: the optional's emplace value-initialises, which would clear all of it first.
    struct FreshPixelSetup : PixelSetup {
        FreshPixelSetup() {}  // NOLINT(modernize-use-equals-default): = default would clear it
    };
    std::unique_ptr<FreshPixelSetup> pixel_;  // made afresh when the state it is made from moves
    RasterSetup raster_;
    // The set-ups of queued draws made before the current one (keepQueuedSetup), in order, and
    // the textures each holds until the draws are drawn; set-ups drawn, kept for reuse.
    struct KeptSetup {
        std::unique_ptr<FreshPixelSetup> pixel;
        RasterSetup raster;
        std::vector<Tracked*> held;
    };
    std::vector<KeptSetup> kept_;
    std::vector<std::unique_ptr<FreshPixelSetup>> spare_;
    size_t currentFrom_ = 0;  // the first queued draw made on the current set-up
    // The vertex elements of queued draws made before the current ones, and the first queued draw
    // made with the current ones.
    std::vector<std::vector<Element>> keptElements_;
    size_t elementsFrom_ = 0;
    float clipPlanes_[kMaxClipPlanes][4] = {};
    float pointSize_ = 1.0f, pointMin_ = 1.0f, pointMax_ = 64.0f;
    bool pointScale_ = false;
    float pointScaleFactors_[3] = {1, 0, 0};
    VertexSetup vertex_;
};

namespace {

// About how many pixels a draw's triangles cover: their screen areas, a triangle crossing w = 0
// counting as the whole clip rectangle; the count stops once it reaches `enough`.
double drawnPixels(const RasterSetup& rs, const std::vector<RasterPrimitive>& primitives, double enough) {
    const double clipArea = static_cast<double>(rs.clip.right - rs.clip.left) * (rs.clip.bottom - rs.clip.top);
    const double scaleX = rs.pretransformed ? 1.0 : 0.5 * rs.viewport.Width;
    const double scaleY = rs.pretransformed ? 1.0 : 0.5 * rs.viewport.Height;
    double total = 0.0;
    for (const RasterPrimitive& prim : primitives) {
        const RasterVertex* const* v = prim.v;
        if (!v[2]) continue;
        double x[3], y[3];
        bool behind = false;
        for (int k = 0; k < 3; ++k) {
            const float* p = v[k]->clip->pos;
            if (rs.pretransformed) {
                x[k] = p[0];
                y[k] = p[1];
            } else if (p[3] > 0.0f) {
                x[k] = p[0] / p[3] * scaleX;
                y[k] = p[1] / p[3] * scaleY;
            } else {
                behind = true;
            }
        }
        const double area =
            behind ? clipArea : 0.5 * std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
        total += std::min(area, clipArea);
        if (total >= enough) break;
    }
    return total;
}

// Below this a draw's vertices are processed on the calling thread: the
// hand-over to the workers costs more than it saves.
constexpr size_t kVerticesPerShare = 512;
// The same for the vertices and primitives of a finish's draws queued before processing.
constexpr size_t kDeferredWorthSharing = 512;
// The bytes of vertex data a queued draw keeps between frames.
constexpr size_t kKeptBytes = size_t{1} << 20;

// A thread's buffers for its draws, kept between draws: a large draw's buffers would otherwise be
// mapped and unmapped by the allocator each time, and page faults and TLB flushes would cost more
// than the draw's set-up.
struct DrawScratch {
    std::vector<UINT> corner, distinct;
    std::vector<uint32_t> slotOf, order;
    std::vector<uint8_t> state;
    QueuedDraw held;  // the buffers the draw is made in, handed to the queue when it waits
};

// The most vertices a thread keeps buffers for between draws (about 30 MB).
constexpr size_t kKeptVertices = size_t{1} << 16;

// Grows v to hold at least n elements; what it held is left as it is.
template <class T>
void atLeast(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// The pixels below which triangles are drawn on one thread: each job passes over all of them, if
// only to skip them, and the hand-over costs about what a few thousand pixels do.
constexpr double pixelsWorthSharing(size_t primitives) {
    return 4.0 * static_cast<double>(primitives) + 16384.0;
}
// About what one filled triangle's set-up (its edges, gradients and first rows) costs, in pixels
// of a common span.
constexpr double kSetupPixels = 32.0;

// The most draws, and triangles, a queue holds before their pixels are drawn: enough that the
// threads meet a few times a frame at most, few enough that the buffers kept stay small.
constexpr size_t kMostQueuedDraws = 1024;
constexpr size_t kMostQueuedPrimitives = size_t{1} << 16;

// The first and last band of rows each triangle may reach (two entries a triangle); all of them
// for a clipped triangle, and first > last for one that reaches no row of the clip rectangle.
// Worked out once for a draw, so a job passes over the others' triangles with a look-up.
void bandsReached(const RasterSetup& raster, const std::vector<RasterPrimitive>& primitives,
                  std::vector<uint32_t>* out) {
    std::vector<uint32_t>& reach = *out;
    reach.resize(2 * primitives.size());
    constexpr int kBandRows = 1 << kRasterBandShift;
    const uint32_t lastBand = static_cast<uint32_t>((raster.clip.bottom - 1) >> kRasterBandShift);
    for (size_t i = 0; i < primitives.size(); ++i) {
        const RasterVertex* const* v = primitives[i].v;
        uint32_t first = 0, last = lastBand;
        if (v[0]->screenReady && v[1]->screenReady && v[2]->screenReady && v[0]->usable && v[1]->usable &&
            v[2]->usable) {
            const int64_t top = std::min({v[0]->fixedY, v[1]->fixedY, v[2]->fixedY});
            const int64_t bottom = std::max({v[0]->fixedY, v[1]->fixedY, v[2]->fixedY});
            // Rows from ceil(top / 16) to floor(bottom / 16) on the sub-pixel grid; a band
            // either side more never hurts.
            const int64_t rowTop = std::max<int64_t>(raster.clip.top, top / 16 - 1);
            const int64_t rowBottom = std::min<int64_t>(raster.clip.bottom - 1, bottom / 16 + 1);
            if (rowTop > rowBottom) {
                first = 1;
                last = 0;
            } else {
                first = static_cast<uint32_t>(rowTop / kBandRows);
                last = static_cast<uint32_t>(rowBottom / kBandRows);
            }
        }
        reach[2 * i] = first;
        reach[2 * i + 1] = last;
    }
}

// Runs shade(rs) over the rows of raster's clip rectangle: on this thread with `raster` itself
// when `threads` is 1, else in jobs of bands (rs.band of rs.bandCount) on up to that many threads.
// How many jobs of bands inBands cuts raster's rows into on `threads` threads.
int bandsFor(const RasterSetup& raster, int threads) {
    const int rows = static_cast<int>(raster.clip.bottom - raster.clip.top);
    const int bandsInClip = std::max(1, rows >> kRasterBandShift);
    const int sharing = std::min(threads, bandsInClip);
    return sharing > 1 ? std::min(bandsInClip, sharing * kRasterJobsPerThread) : 1;
}

template <class Shade>
void inBands(const RasterSetup& raster, int threads, const Shade& shade) {
    const int bands = bandsFor(raster, threads);
    const int sharing = std::min(threads, bands);
    if (bands <= 1) {
        shade(raster);
        return;
    }
    RASTERTHREADS_run(bands, sharing, [&](int band) {
        RasterSetup rs = raster;
        rs.bandCount = bands;
        rs.band = band;
        shade(rs);
    });
}

// Runs work(first, last) over [0, total) in up to `threads` consecutive chunks of at least
// `least` items, on the raster threads; returns the number of chunks.
template <class Work>
int inChunks(size_t total, int threads, size_t least, Work work) {
    const int chunks =
        static_cast<int>(std::clamp<size_t>(total / least, 1, static_cast<size_t>(std::max(1, threads))));
    if (chunks <= 1) {
        work(0, size_t{0}, total);
        return 1;
    }
    RASTERTHREADS_run(chunks, chunks, [&](int chunk) {
        const size_t first = total * static_cast<size_t>(chunk) / static_cast<size_t>(chunks);
        const size_t last = total * static_cast<size_t>(chunk + 1) / static_cast<size_t>(chunks);
        work(chunk, first, last);
    });
    return chunks;
}

}  // namespace

void DrawContext::assemble(QueuedDraw& draw, const RasterSetup& raster, const VertexSetup& vs, double enough,
                           bool countPixels) const {
    const size_t slots = draw.state.size();
    atLeast(draw.processed, slots);
    atLeast(draw.prepared, slots);
    processSlots(queuedElements(draw.elements), false, raster, vs, draw.streams, draw.order.data(), draw.order.size(),
                 0, nullptr, draw.processed.data(), draw.prepared.data(), draw.state.data());
    assemblePrimitives(draw.type, draw.primitiveCount, draw.slotOf.data(), draw.state.data(), draw.prepared.data(),
                       draw.primitives);
    bandsReached(raster, draw.primitives, &draw.reach);
    draw.pixels = countPixels ? drawnPixels(raster, draw.primitives, enough) : 0.0;
    draw.assembled = true;
}

void DrawContextDeleter::operator()(DrawContext* context) const {
    delete context;
}

HRESULT Device::draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                     UINT startIndex, INT baseVertex, UINT minIndex, UINT numVertices, const void* userVertices,
                     UINT userStride, UINT startVertex) {
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    if (!inScene_) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0 || lostState_ != LostState::Working) return D3D_OK;
    const std::vector<D3DVERTEXELEMENT9>* elements = nullptr;
    if (state_.declaration) {
        elements = &state_.declaration->elements;
    } else if (state_.fvf) {
        elements = &fvfElements(state_.fvf);
    } else {
        return D3DERR_INVALIDCALL;
    }
    if (drawingUnseen()) return D3D_OK;
    const UINT vertexCount = verticesFor(type, primitiveCount);
    thread_local DrawScratch scratch;
    // Which vertex each primitive corner uses.
    std::vector<UINT>& corner = scratch.corner;
    corner.resize(vertexCount);
    if (indexData) {
        const UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        const size_t available = userVertices ? SIZE_MAX : state_.indices->bytes.size();
        if ((static_cast<size_t>(startIndex) + vertexCount) * indexSize > available) return D3DERR_INVALIDCALL;
        const auto* bytes = static_cast<const uint8_t*>(indexData) + static_cast<size_t>(startIndex) * indexSize;
        for (UINT i = 0; i < vertexCount; ++i) {
            uint32_t value;
            if (indexSize == 2) {
                value = static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            } else {
                std::memcpy(&value, bytes + 4 * i, 4);
            }
            const int64_t vertex = static_cast<int64_t>(value) + baseVertex;
            corner[i] = vertex < 0 ? UINT32_MAX : static_cast<UINT>(vertex);
        }
    } else {
        for (UINT i = 0; i < vertexCount; ++i) corner[i] = startVertex + i;
    }
    size_t userBytes = 0;
    if (userVertices) {
        const UINT highest = indexData ? minIndex + numVertices : vertexCount;
        userBytes = static_cast<size_t>(highest) * userStride;
    }
    if (!drawContext_) drawContext_.reset(new DrawContext(*this));
    DrawContext& context = *drawContext_;
    context.setStreams(userVertices, userStride, userBytes);
    if (!context.prepare(*elements)) return D3D_OK;

    // Each distinct vertex is processed once.
    UINT lowest = UINT32_MAX, highest = 0;
    for (UINT c : corner) {
        if (c == UINT32_MAX) continue;
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
    }
    if (lowest == UINT32_MAX) return D3D_OK;
    // Slots by index offset; indices spread far wider than the draw's corners get one slot
    // each of their sorted distinct values instead, so the cache never outgrows the draw.
    const size_t range = static_cast<size_t>(highest - lowest) + 1;
    std::vector<UINT>& distinct = scratch.distinct;
    distinct.clear();
    if (range > 2 * static_cast<size_t>(vertexCount) + 64) {
        distinct = corner;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (distinct.back() == UINT32_MAX) distinct.pop_back();
    }
    const size_t slotCount = distinct.empty() ? range : distinct.size();
    // Each corner's slot, and the slots in the order the corners first use them.
    std::vector<uint32_t>& slotOf = scratch.slotOf;
    std::vector<uint32_t>& order = scratch.order;
    std::vector<uint8_t>& state = scratch.state;  // 0 unused, 1 ready, 2 unusable, 3 to process
    slotOf.resize(vertexCount);
    order.clear();
    state.assign(slotCount, 0);
    for (UINT i = 0; i < vertexCount; ++i) {
        const UINT c = corner[i];
        if (c == UINT32_MAX) {
            slotOf[i] = UINT32_MAX;
            continue;
        }
        const size_t slot =
            distinct.empty()
                ? c - lowest
                : static_cast<size_t>(std::lower_bound(distinct.begin(), distinct.end(), c) - distinct.begin());
        slotOf[i] = static_cast<uint32_t>(slot);
        if (state[slot] == 0) {
            state[slot] = 3;
            order.push_back(static_cast<uint32_t>(slot));
        }
    }
    const RasterSetup& raster = context.raster();
    bool chosen = false;
    const int threads = RASTERTHREADS_count(&chosen);
    // A pixel shader hook other than the device's own interpreter may keep state of its own.
    const PixelSetup& px = *raster.pixel;
    const bool shareable = px.pixelShader == nullptr || px.pixelShader == SHADERDEVICE_runPixel;
    const bool solid = type >= D3DPT_TRIANGLELIST && raster.fillMode == D3DFILL_SOLID;
    const bool queued = solid && shareable && threads > 1;
    if (queued && context.deferrable() && distinct.empty()) {
        // Recorded only: the finish processes its vertices and assembles its triangles on the
        // raster threads with the rest of the queue's, then draws their pixels.
        if (context.queue.size() == context.queued) context.queue.push_back(std::make_unique<QueuedDraw>());
        QueuedDraw& slot = *context.queue[context.queued++];
        slot.assembled = false;
        slot.clear = false;
        slot.pixelSetup = context.setupIndex();
        slot.elements = context.elementsIndex();
        slot.type = type;
        slot.primitiveCount = primitiveCount;
        std::swap(slot.slotOf, slotOf);
        std::swap(slot.order, order);
        std::swap(slot.state, state);
        context.copyStreams(slot, lowest, highest);
        context.recordVertexSetup(slot);
        context.queuedPrimitives += primitiveCount;
        context.queuedDeferred += slot.order.size() + primitiveCount;
        drawsQueued_ = true;
        if (context.queued >= kMostQueuedDraws || context.queuedPrimitives >= kMostQueuedPrimitives) runQueuedDraws();
        return D3D_OK;
    }
    // Processed vertices, with their outcodes and screen positions; only the slots the draw uses
    // are written.
    QueuedDraw& held = scratch.held;
    atLeast(held.processed, slotCount);
    atLeast(held.prepared, slotCount);
    ClipVertex* processed = held.processed.data();
    RasterVertex* prepared = held.prepared.data();
    const VertexSetup& vs = context.immediateVertexSetup();
    inChunks(order.size(), context.vertexWorkShareable() ? threads : 1, kVerticesPerShare,
             [&](int, size_t first, size_t last) {
                 context.processSlots(context.liveElements(), context.vertexProgramRuns(), raster, vs,
                                      context.liveStreams(), order.data() + first, last - first, lowest,
                                      distinct.empty() ? nullptr : distinct.data(), processed, prepared, state.data());
             });
    // The primitives, in draw order.
    std::vector<RasterPrimitive>& primitives = held.primitives;
    assemblePrimitives(type, primitiveCount, slotOf.data(), state.data(), prepared, primitives);
    if (primitives.empty()) return D3D_OK;
    if (queued) {
        // Queued: its pixels are drawn with the rest of the frame's at the next finish.
        bandsReached(raster, primitives, &held.reach);
        if (context.queue.size() == context.queued) context.queue.push_back(std::make_unique<QueuedDraw>());
        QueuedDraw& slot = *context.queue[context.queued++];
        slot.assembled = true;
        slot.clear = false;
        slot.pixelSetup = context.setupIndex();
        slot.pixels = 0.0;
        context.queuedPrimitives += primitives.size();
        if (!chosen) {
            const double enough = pixelsWorthSharing(context.queuedPrimitives);
            if (context.queuedPixels < enough) context.queuedPixels += drawnPixels(raster, primitives, enough);
        }
        std::swap(slot.processed, held.processed);
        std::swap(slot.prepared, held.prepared);
        std::swap(slot.primitives, held.primitives);
        std::swap(slot.reach, held.reach);
        drawsQueued_ = true;
        if (context.queued >= kMostQueuedDraws || context.queuedPrimitives >= kMostQueuedPrimitives) runQueuedDraws();
        return D3D_OK;
    }
    // Drawn now, on this thread, after what was queued before it.
    finishDraws();
    if (solid) {
        for (const RasterPrimitive& prim : primitives) RASTER_fillTriangle(raster, *prim.v[0], *prim.v[1], *prim.v[2]);
    } else {
        const double enough = pixelsWorthSharing(primitives.size());
        const bool worth = shareable && threads > 1 && (chosen || drawnPixels(raster, primitives, enough) >= enough);
        inBands(raster, worth ? threads : 1, [&](const RasterSetup& rs) {
            for (const RasterPrimitive& prim : primitives) {
                if (prim.v[2]) {
                    RASTER_triangle(rs, *prim.v[0]->clip, *prim.v[1]->clip, *prim.v[2]->clip);
                } else if (prim.v[1]) {
                    RASTER_line(rs, *prim.v[0]->clip, *prim.v[1]->clip);
                } else {
                    RASTER_point(rs, *prim.v[0]->clip);
                }
            }
        });
    }
    if (px.target) px.target->markWritten();
    if (px.depthBuffer) px.depthBuffer->markWritten();
    // The vertex buffers of an unusually large draw are not kept for the thread's later draws.
    if (held.processed.size() > kKeptVertices) {
        held.processed = {};
        held.prepared = {};
    }
    return D3D_OK;
}

namespace {

// The finish's processing of the vertices and assembly of the triangles of the queued draws
// recorded before processing: jobs of consecutive draws of about equal work (each draw's vertices
// are the same on any thread). No jobs when there is nothing to assemble.
struct QueuedAssembly {
    DrawContext& context;
    size_t count = 0, total = 0;
    int jobs = 0;
    double enough = 0.0;
    bool countPixels = false;  // each draw counts the pixels it covers, for the sharing decision

    QueuedAssembly(DrawContext& queued, int threads, bool chosen) : context(queued) {
        count = context.queued;
        total = context.queuedDeferred;
        if (total == 0) return;
        std::vector<size_t>& work = context.deferredWork;
        work.resize(count + 1);
        work[0] = 0;
        for (size_t d = 0; d < count; ++d) {
            const QueuedDraw& draw = *context.queue[d];
            work[d + 1] = work[d] + (draw.assembled ? 0 : draw.order.size() + draw.primitiveCount);
        }
        const bool share = threads > 1 && (chosen || total >= kDeferredWorthSharing);
        jobs =
            share ? static_cast<int>(std::min<size_t>(count, static_cast<size_t>(kRasterJobsPerThread) * threads)) : 1;
        enough = pixelsWorthSharing(context.queuedPrimitives);
        countPixels = !chosen;
    }

    void run(int job) const {
        const std::vector<size_t>& work = context.deferredWork;
        // The draws whose work starts in this job's share of the whole.
        auto firstAt = [&](size_t share) {
            return static_cast<size_t>(std::lower_bound(work.begin(), work.begin() + static_cast<ptrdiff_t>(count),
                                                        total * share / static_cast<size_t>(jobs)) -
                                       work.begin());
        };
        const size_t first = job == 0 ? 0 : firstAt(static_cast<size_t>(job));
        const size_t last = job == jobs - 1 ? count : firstAt(static_cast<size_t>(job) + 1);
        VertexSetup vs;
        size_t made = SIZE_MAX;
        for (size_t d = first; d < last; ++d) {
            QueuedDraw& draw = *context.queue[d];
            if (draw.assembled) continue;
            if (draw.setup != made) {
                vs = context.recordedSetup(draw.setup);
                made = draw.setup;
            }
            DrawContext::takeMatrices(vs, draw.world, draw.view, draw.projection);
            context.assemble(draw, context.queuedRaster(draw.pixelSetup), vs, enough, countPixels);
        }
    }

    // Once every job has run: the pixels the draws cover join the queue's count.
    void finish() const {
        if (jobs == 0) return;
        for (size_t d = 0; d < count; ++d) context.queuedPixels += context.queue[d]->pixels;
        context.queuedDeferred = 0;
        context.forgetRecordedSetups();
    }
};

}  // namespace

namespace {

// A queued clear's rows in the bands `rs` draws.
void clearBands(const QueuedDraw& clear, const RasterSetup& rs) {
    auto inBands = [&](const RECT& r, const auto& fill) {
        if (r.left >= r.right) return;  // a viewport wholly right of the surface
        for (LONG y = r.top; y < r.bottom;) {
            const LONG bandEnd = static_cast<LONG>(((int64_t{y} >> kRasterBandShift) + 1) << kRasterBandShift);
            const LONG end = std::min(r.bottom, bandEnd);
            if (RASTER_ownsRow(rs, y)) fill(RECT{r.left, y, r.right, end});
            y = end;
        }
    };
    if (clear.clearFlags & D3DCLEAR_TARGET) {
        inBands(clear.targetRect,
                [&](const RECT& rows) { SURFACE_fillRows(*clear.clearTarget, rows, clear.clearColour); });
    }
    if (clear.clearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
        inBands(clear.depthRect, [&](const RECT& rows) {
            SURFACE_clearDepthRows(*clear.clearDepth, rows, clear.clearFlags, clear.clearZ, clear.clearStencil);
        });
    }
}

bool contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

}  // namespace

bool Device::queueClear(DWORD flags, const RECT& area, D3DCOLOR colour, float z, DWORD stencil) {
    bool chosen = false;
    if (RASTERTHREADS_count(&chosen) <= 1) return false;  // one thread queues nothing
    SurfaceImpl* target = (flags & D3DCLEAR_TARGET) ? state_.renderTargets[0] : nullptr;
    SurfaceImpl* depth = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? state_.depthStencil : nullptr;
    if (target && !SURFACE_fillsRows(*target)) return false;
    if (!target) flags &= ~static_cast<DWORD>(D3DCLEAR_TARGET);  // no target: only the depth is cleared
    if (!drawContext_) drawContext_.reset(new DrawContext(*this));
    DrawContext& context = *drawContext_;
    const RECT targetRect =
        target ? RECT{area.left, area.top, std::min<LONG>(area.right, static_cast<LONG>(target->width)),
                      std::min<LONG>(area.bottom, static_cast<LONG>(target->height))}
               : RECT{};
    const RECT depthRect = depth
                               ? RECT{area.left, area.top, std::min<LONG>(area.right, static_cast<LONG>(depth->width)),
                                      std::min<LONG>(area.bottom, static_cast<LONG>(depth->height))}
                               : RECT{};
    // What an earlier queued clear wrote and nothing queued since has read or written, this one
    // covers: it is left out (the depth cleared again after the sky costs nothing). A draw that
    // tests or writes depth or stencil ends the search for those, any draw for the colour.
    DWORD covered = flags;
    for (size_t d = context.queued; d-- > 0 && covered != 0;) {
        QueuedDraw& earlier = *context.queue[d];
        if (!earlier.clear) {
            covered &= ~static_cast<DWORD>(D3DCLEAR_TARGET);
            if (context.queuedRaster(earlier.pixelSetup).pixel->depthBuffer) break;
            continue;
        }
        DWORD dropped = 0;
        if ((covered & D3DCLEAR_TARGET) && earlier.clearTarget == target && contains(targetRect, earlier.targetRect)) {
            dropped |= D3DCLEAR_TARGET;
        }
        if (earlier.clearDepth == depth && contains(depthRect, earlier.depthRect)) {
            dropped |= covered & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        }
        earlier.clearFlags &= ~dropped;
    }
    if (context.queue.size() == context.queued) context.queue.push_back(std::make_unique<QueuedDraw>());
    QueuedDraw& slot = *context.queue[context.queued++];
    slot.clear = true;
    slot.assembled = true;
    slot.primitives.clear();
    slot.reach.clear();
    slot.pixels = 0.0;
    slot.pixelSetup = context.setupIndex();
    slot.elements = context.elementsIndex();
    slot.clearFlags = flags;
    slot.clearColour = colour;
    slot.clearZ = std::clamp(z, 0.0f, 1.0f);
    slot.clearStencil = depth ? static_cast<uint8_t>(stencil & ((1u << FORMAT_stencilBits(depth->format)) - 1)) : 0;
    slot.clearTarget = target;
    slot.clearDepth = depth;
    slot.targetRect = targetRect;
    slot.depthRect = depthRect;
    context.clearQueued();
    context.queuedPixels += static_cast<double>(area.right - area.left) * static_cast<double>(area.bottom - area.top);
    drawsQueued_ = true;
    if (context.queued >= kMostQueuedDraws) runQueuedDraws();
    return true;
}

void Device::keepQueuedSetup() {
    if (drawsQueued_ && !drawContext_->keepQueuedSetup()) runQueuedDraws();
}

void Device::runQueuedDraws() {
    drawsQueued_ = false;
    PIXELCOUNT_finished();
    DrawContext& context = *drawContext_;
    const RasterSetup raster = context.queuedBounds();
    const size_t count = context.queued;
    bool chosen = false;
    const int threads = RASTERTHREADS_count(&chosen);
    // Every job takes the draws in the order they were made, each with its own set-up, and sets up
    // the triangles that reach its rows, so each pixel sees the frame's triangles in order at any
    // count.
    auto shade = [&](const RasterSetup& rs) {
        const auto jobs = static_cast<uint32_t>(rs.bandCount), own = static_cast<uint32_t>(rs.band);
        RasterSetup drawn;
        size_t made = SIZE_MAX;
        for (size_t d = 0; d < count; ++d) {
            const QueuedDraw& draw = *context.queue[d];
            if (draw.clear) {
                clearBands(draw, rs);
                continue;
            }
            if (draw.pixelSetup != made) {
                made = draw.pixelSetup;
                drawn = context.queuedRaster(made);
                drawn.bandCount = rs.bandCount;
                drawn.band = rs.band;
            }
            const std::vector<RasterPrimitive>& primitives = draw.primitives;
            for (size_t i = 0; i < primitives.size(); ++i) {
                const uint32_t first = draw.reach[2 * i], last = draw.reach[2 * i + 1];
                if (first > last) continue;
                // The first band of this job's at or after `first` is (own - first) mod jobs
                // bands on.
                const uint32_t span = last - first;
                if (jobs > 1 && span + 1 < jobs && (own + jobs - first % jobs) % jobs > span) continue;
                RASTER_fillTriangle(drawn, *primitives[i].v[0], *primitives[i].v[1], *primitives[i].v[2]);
            }
        }
    };
    // Each triangle's set-up is shared with its rows: a frame of many small triangles pays for
    // the hand-over with set-ups where it would not with pixels. The triangles' count is known
    // before they are assembled, their pixels after.
    const auto setupWork = [&] {
        return context.queuedPixels + kSetupPixels * static_cast<double>(context.queuedPrimitives);
    };
    QueuedAssembly assembly(context, threads, chosen);
    const int bands =
        chosen || setupWork() >= pixelsWorthSharing(context.queuedPrimitives) ? bandsFor(raster, threads) : 1;
    if (assembly.jobs > 1 && bands > 1) {
        // One hand-over for both: no band job starts before the assembly has ended.
        assembly.countPixels = false;
        RASTERTHREADS_run(
            assembly.jobs + bands, threads,
            [&](int job) {
                if (job < assembly.jobs) {
                    assembly.run(job);
                    return;
                }
                RasterSetup rs = raster;
                rs.bandCount = bands;
                rs.band = job - assembly.jobs;
                shade(rs);
            },
            assembly.jobs);
        assembly.finish();
    } else {
        if (assembly.jobs > 0) RASTERTHREADS_run(assembly.jobs, threads, [&](int job) { assembly.run(job); });
        assembly.finish();
        const bool worth = chosen || setupWork() >= pixelsWorthSharing(context.queuedPrimitives);
        inBands(raster, worth ? threads : 1, shade);
    }
    for (size_t d = 0, last = SIZE_MAX; d < count; ++d) {
        const QueuedDraw& draw = *context.queue[d];
        if (draw.clear) {
            if (draw.clearFlags & D3DCLEAR_TARGET) draw.clearTarget->markWritten();
            if (draw.clearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) draw.clearDepth->markWritten();
            continue;
        }
        const size_t index = draw.pixelSetup;
        if (index == last) continue;
        last = index;
        const PixelSetup& px = *context.queuedRaster(index).pixel;
        if (px.target) px.target->markWritten();
        if (px.depthBuffer) px.depthBuffer->markWritten();
    }
    context.dropKeptSetups();
    for (size_t d = 0; d < count; ++d) {
        QueuedDraw& draw = *context.queue[d];
        if (draw.processed.size() > kKeptVertices) {
            draw.processed = {};
            draw.prepared = {};
        }
        if (draw.bytes.capacity() > kKeptBytes) draw.bytes = {};
    }
    context.queued = 0;
    context.queuedPrimitives = 0;
    context.queuedPixels = 0.0;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) log(CALLLOG_format("DrawPrimitive", type, startVertex, primitiveCount));
    return draw(type, primitiveCount, nullptr, D3DFMT_UNKNOWN, 0, 0, 0, 0, nullptr, 0, startVertex);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) {
        log(CALLLOG_format("DrawIndexedPrimitive", type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                           primitiveCount));
    }
    if (!state_.indices) return D3DERR_INVALIDCALL;
    return draw(type, primitiveCount, state_.indices->bytes.data(), static_cast<D3DFORMAT>(state_.indices->fvfOrFormat),
                startIndex, baseVertexIndex, minVertexIndex, numVertices, nullptr, 0, 0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) log(CALLLOG_format("DrawPrimitiveUP", type, primitiveCount, vertexStride));
    if (!vertexData || vertexStride == 0) return D3DERR_INVALIDCALL;
    HRESULT hr = draw(type, primitiveCount, nullptr, D3DFMT_UNKNOWN, 0, 0, 0, 0, vertexData, vertexStride, 0);
    // Drawing from user memory leaves stream 0 unset, as the runtime does.
    bind(nullptr, state_.streams[0].buffer);
    state_.streams[0] = StreamBinding{};
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) {
        log(CALLLOG_format("DrawIndexedPrimitiveUP", type, minVertexIndex, numVertices, primitiveCount, indexFormat,
                           vertexStride));
    }
    if (!indexData || !vertexData || vertexStride == 0 ||
        !(indexFormat == D3DFMT_INDEX16 || indexFormat == D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = draw(type, primitiveCount, indexData, indexFormat, 0, 0, minVertexIndex, numVertices, vertexData,
                      vertexStride, 0);
    bind(nullptr, state_.streams[0].buffer);
    state_.streams[0] = StreamBinding{};
    bind(nullptr, state_.indices);
    state_.indices = nullptr;
    return hr;
}

}  // namespace d3d9sim
