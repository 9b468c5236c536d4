// Fuzzes the software Direct3D 9 device: the input is a script of state calls with arbitrary
// words (render, stage and sampler states, transforms, clip planes, textures, vertex
// declarations, FVF codes, streams, shaders, viewports, scissor, state blocks) and draw calls. Whatever the
// words, the device must never read or write outside what it was given; the sanitizers decide.
// The harness keeps the caller's side of the contract: user vertex and index data are as long
// as the call says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/d3dx/d3dx_shader.h"

namespace {

// Turns the fuzzer's bytes into operands. Reading never fails: at_ stops at size_, and after that
// each read gives zero, so a script cut off in the middle of a call still completes that call with
// zero operands. The bytes are borrowed, not copied, and must outlive the reader.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    // Reinterprets the raw bits instead of converting a number, so NaN, infinities and denormals
    // can all reach the device as floats.
    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // n bytes of the input (zeros once it is exhausted).
    std::vector<uint8_t> bytes(size_t n) {
        // The result has the full length n even when the input has run out, which is what lets the
        // draws below promise the device a buffer of a given size.
        std::vector<uint8_t> out(n);
        for (uint8_t& b : out) b = u8();
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The first program writes every output a draw can use, including fog and point size. The second
// indexes the constants through a0.x, which it loads from c0.x, so a constant set by the script
// chooses the register: c0.x = 3 makes it read c[8].
const char* const kVertexShaders[] = {
    "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nmov oPos, v0\nmov oD0, v1\nmov oT0, v2\n"
    "mov oT1, v2\nmov oFog, v2.x\nmov oPts, v2.y\n",
    "vs_1_1\ndcl_position v0\nmov a0.x, c0.x\nm4x4 oPos, v0, c1\nmov oD0, c[a0.x + 5]\nmov oT0, v0\n",
};
// Between them these cover two-texture modulation, the two-phase ps_1_4 form that writes depth,
// and texkill, which drops pixels by the sign of the coordinates.
const char* const kPixelShaders[] = {
    "ps_1_1\ntex t0\ntex t1\nmul r0, t0, v0\nadd_x4 r0, r0, t1\n",
    "ps_1_4\ndef c0, 0.5, 1, 0, 0\ntexld r0, t0\nmov r5, c0\nphase\ntexdepth r5\nmov r0, r0\n",
    "ps_1_1\ntex t0\ntexkill t1\nmov r0, t0\n",
};

// Gives an empty vector when the text does not assemble, and the caller then skips that shader.
// The tokens are copied out because releasing the buffer ends the life of its memory.
std::vector<DWORD> assemble(const char* text) {
    ID3DXBuffer* code = nullptr;
    if (D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr) != S_OK ||
        code == nullptr) {
        return {};
    }
    const auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    std::vector<DWORD> out(tokens, tokens + code->GetBufferSize() / sizeof(DWORD));
    code->Release();
    return out;
}

// Vertices (or indices) a draw of `count` primitives of any type may read, at the most.
size_t cornersAtMost(UINT count) {
    // A triangle list needs 3 * count corners and a strip or fan count + 2, so the sum bounds
    // both, and points and lines need fewer. For count 5 that is 15 and 7 against a bound of 17.
    return static_cast<size_t>(count) * 3 + 2;
}

// Owns one reference to each object it holds. Any pointer may stay null when its creation fails,
// so code using them must allow for that.
struct Objects {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    std::vector<IDirect3DVertexShader9*> vertexShaders;
    std::vector<IDirect3DPixelShader9*> pixelShaders;
    std::vector<IDirect3DVertexDeclaration9*> declarations;
    std::vector<IDirect3DStateBlock9*> stateBlocks;

    // Resources go first, then the device that made them, then the Direct3D object. The null
    // checks let this clean up after a setUp that stopped early.
    ~Objects() {
        for (IUnknown* object : std::vector<IUnknown*>{texture, cube, target, vertices, indices}) {
            if (object) object->Release();
        }
        for (auto* s : vertexShaders) s->Release();
        for (auto* s : pixelShaders) s->Release();
        for (auto* d : declarations) d->Release();
        for (auto* b : stateBlocks) b->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

// Fails only without a Direct3D object or a device; any other failed creation leaves a null
// pointer or a shorter list and the run goes on. It takes up to three bytes from the front of the
// input (depth format, vertex seed, index width), so the script normally starts at the fourth
// byte.
bool setUp(Objects& o, Reader& in) {
    o.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!o.d3d) return false;
    D3DPRESENT_PARAMETERS p{};
    // A 16 by 16 target limits each primitive to 256 pixels.
    p.BackBufferWidth = 16;
    p.BackBufferHeight = 16;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = (in.u8() & 1) ? D3DFMT_D24S8 : D3DFMT_D16;
    if (o.d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &o.device) != D3D_OK) {
        return false;
    }
    IDirect3DDevice9* d = o.device;
    // Zero levels asks for the full mip chain: 8x4, 4x2, 2x1 and 1x1.
    d->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &o.texture, nullptr);
    d->CreateCubeTexture(4, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &o.cube, nullptr);
    d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &o.target, nullptr);
    if (o.texture) {
        for (UINT level = 0; level < o.texture->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked;
            D3DSURFACE_DESC desc;
            o.texture->GetLevelDesc(level, &desc);
            if (o.texture->LockRect(level, &locked, nullptr, 0) != D3D_OK) continue;
            for (UINT y = 0; y < desc.Height; ++y) {
                // Rows are stepped by Pitch, which may exceed the 4 bytes per texel of the width.
                // Rows 0 to 3 get 0x40, 0x70, 0xA0 and 0xD0 in all four channels, so alpha varies
                // along with the colour.
                std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0x40 + 0x30 * static_cast<int>(y),
                            desc.Width * 4);
            }
            o.texture->UnlockRect(level);
        }
    }
    const UINT vertexBytes = 512;
    if (d->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &o.vertices, nullptr) == D3D_OK) {
        void* bits = nullptr;
        if (o.vertices->Lock(0, 0, &bits, 0) == D3D_OK) {
            // Floats within about the clip volume, so stream draws reach the rasteriser.
            uint32_t seed = in.u8() * 2654435761u + 1;
            for (UINT i = 0; i < vertexBytes / 4; ++i) {
                // A linear congruential step with unsigned wraparound. The low bits of such a
                // sequence repeat quickly, so the next line shifts them out.
                seed = seed * 1664525u + 1013904223u;
                // The remainder 0 to 2999 maps to -1.5 to 1.499, so some vertices fall outside the
                // clip range of -1 to 1 and need clipping.
                const float value = static_cast<float>((seed >> 8) % 3000) / 1000.0f - 1.5f;
                std::memcpy(static_cast<uint8_t*>(bits) + 4 * i, &value, 4);
            }
            o.vertices->Unlock();
        }
    }
    const UINT indexBytes = 128;
    if (d->CreateIndexBuffer(indexBytes, 0, (in.u8() & 1) ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED,
                             &o.indices, nullptr) == D3D_OK) {
        void* bits = nullptr;
        if (o.indices->Lock(0, 0, &bits, 0) == D3D_OK) {
            // Bytes run from 0 to 28, but indices are made of two or four of them. The first
            // 16-bit index is bytes 0 and 7, or 1792, far past the 512-byte vertex buffer, while
            // bytes 28 and 29 (22 and 0) give index 22. Stream draws thus meet indices both inside
            // and outside the vertices.
            for (UINT i = 0; i < indexBytes; ++i) static_cast<uint8_t*>(bits)[i] = static_cast<uint8_t>((i * 7) % 29);
            o.indices->Unlock();
        }
    }
    for (const char* text : kVertexShaders) {
        std::vector<DWORD> tokens = assemble(text);
        IDirect3DVertexShader9* shader = nullptr;
        if (!tokens.empty() && d->CreateVertexShader(tokens.data(), &shader) == D3D_OK)
            o.vertexShaders.push_back(shader);
    }
    for (const char* text : kPixelShaders) {
        std::vector<DWORD> tokens = assemble(text);
        IDirect3DPixelShader9* shader = nullptr;
        if (!tokens.empty() && d->CreatePixelShader(tokens.data(), &shader) == D3D_OK) o.pixelShaders.push_back(shader);
    }
    return true;
}

// One value in four gives null, which unbinds the stage.
IDirect3DBaseTexture9* pickTexture(Objects& o, uint8_t which) {
    switch (which % 4) {
        case 1: return o.texture;
        case 2: return o.cube;
        case 3: return o.target;
        default: return nullptr;
    }
}

// Type runs from 0 to 7 while the valid primitive types are 1 to 6, so both ends test rejection.
// The stride is at least 1 but may be smaller than the vertex the current declaration describes.
void drawUserPrimitives(IDirect3DDevice9* d, Reader& in, bool indexed) {
    const DWORD type = in.u8() % 8;
    const UINT count = in.u8() % 24;
    const UINT stride = 1 + in.u8() % 96;
    if (!indexed) {
        std::vector<uint8_t> vertices = in.bytes(cornersAtMost(count) * stride);
        d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), count, vertices.data(), stride);
        return;
    }
    const UINT minIndex = in.u8() % 8, numVertices = 1 + in.u8() % 32;
    const bool wide = in.u8() & 1;
    std::vector<uint8_t> indices = in.bytes(cornersAtMost(count) * (wide ? 4 : 2));
    // Vertex numbers count from the start of the data, not from minIndex, so the skipped ones need
    // room too: minIndex 5 with 10 vertices at stride 12 takes 180 bytes. The index values are raw
    // input and may lie outside that range.
    std::vector<uint8_t> vertices = in.bytes(static_cast<size_t>(minIndex + numVertices) * stride);
    d->DrawIndexedPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), minIndex, numVertices, count, indices.data(),
                              wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, vertices.data(), stride);
}

// Each step spends one byte on the operation and then its operands, and state carries over from
// step to step. The limit of 96 steps bounds the time a long input can take.
void runScript(Objects& o, Reader& in) {
    IDirect3DDevice9* d = o.device;
    d->BeginScene();
    for (int op = 0; op < 96 && !in.empty(); ++op) {
        switch (in.u8() % 21) {
            case 0:
            // Two of the 21 codes lead here, giving render states twice the weight of other
            // operations. The state number is a whole byte, so undefined states are tried too.
            case 1: {
                const DWORD state = in.u8();
                d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), in.u32());
                break;
            }
            case 2: {
                // Goes past the eight texture stages and the defined state types on purpose, so
                // that out-of-range numbers are covered.
                const DWORD stage = in.u8() % 10, type = in.u8() % 40;
                d->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), in.u32());
                break;
            }
            case 3: {
                const DWORD sampler = in.u8() % 10, type = in.u8() % 16;
                d->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), in.u32());
                break;
            }
            case 4: {
                const DWORD stage = in.u8() % 10;
                d->SetTexture(stage, pickTexture(o, in.u8()));
                break;
            }
            case 5: {
                const DWORD index = in.u8() % 8;
                float plane[4];
                for (float& f : plane) f = in.f32();
                d->SetClipPlane(index, plane);
                break;
            }
            case 6: {
                static const D3DTRANSFORMSTATETYPE kinds[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0,
                                                              D3DTS_TEXTURE1};
                const D3DTRANSFORMSTATETYPE kind = kinds[in.u8() % 5];
                D3DMATRIX m;
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) m.m[r][c] = in.f32();
                }
                d->SetTransform(kind, &m);
                break;
            }
            case 7: {
                // At most seven elements are filled, so the end marker lands at index 7 or below.
                // An offset of 63 with a 16-byte type would end at byte 79, beyond many of the
                // strides the script sets.
                D3DVERTEXELEMENT9 elements[9];
                const int count = in.u8() % 8;
                for (int i = 0; i < count; ++i) {
                    elements[i] = {static_cast<WORD>(in.u8() % 3),  static_cast<WORD>(in.u8() % 64),
                                   static_cast<BYTE>(in.u8() % 18), D3DDECLMETHOD_DEFAULT,
                                   static_cast<BYTE>(in.u8() % 14), static_cast<BYTE>(in.u8() % 10)};
                }
                elements[count] = D3DDECL_END();
                IDirect3DVertexDeclaration9* declaration = nullptr;
                if (d->CreateVertexDeclaration(elements, &declaration) == D3D_OK) {
                    // The list keeps the creation reference until the run ends, so the declaration
                    // stays valid while bound.
                    o.declarations.push_back(declaration);
                    d->SetVertexDeclaration(declaration);
                }
                break;
            }
            case 8: d->SetFVF(in.u32()); break;
            case 9: {
                // The offset may pass the end of the 512-byte buffer, and stride 0 makes every
                // vertex read the same place.
                const UINT stream = in.u8() % 3, offset = in.u16() % 600, stride = in.u8();
                d->SetStreamSource(stream, (in.u8() & 3) ? o.vertices : nullptr, offset, stride);
                break;
            }
            case 10: {
                const DWORD type = in.u8() % 8;
                const UINT start = in.u16() % 1024, count = in.u8() % 32;
                d->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(type), start, count);
                break;
            }
            case 11: {
                d->SetIndices(o.indices);
                const DWORD type = in.u8() % 8;
                // The signed cast gives a base of -128 to 127, so index 22 with base -128 comes to
                // vertex -106. The start can also pass the end of the index buffer, which holds 64
                // short or 32 long indices.
                const INT base = static_cast<int8_t>(in.u8());
                const UINT minIndex = in.u8() % 16, numVertices = in.u8() % 64, start = in.u8() % 80;
                const UINT count = in.u8() % 32;
                d->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(type), base, minIndex, numVertices, start, count);
                break;
            }
            case 12: drawUserPrimitives(d, in, false); break;
            case 13: drawUserPrimitives(d, in, true); break;
            case 14: {
                // One byte picks both shaders, and the value one past each list means null, the
                // fixed-function path. With both lists full, 0x25 (37) gives 37 % 3 = 1, the
                // second vertex shader, and 2 % 4 = 2, the third pixel shader. An empty list gives
                // null.
                const uint8_t which = in.u8();
                const size_t v = which % (o.vertexShaders.size() + 1);
                d->SetVertexShader(v < o.vertexShaders.size() ? o.vertexShaders[v] : nullptr);
                const size_t p = (which >> 4) % (o.pixelShaders.size() + 1);
                d->SetPixelShader(p < o.pixelShaders.size() ? o.pixelShaders[p] : nullptr);
                break;
            }
            case 15: {
                // Room for eight registers, while the counts below reach six at most, so the
                // device is never told to read past the array. Vertex registers end at 249 + 5 =
                // 254.
                float constants[4 * 8];
                for (float& f : constants) f = in.f32();
                const UINT start = in.u8();
                d->SetVertexShaderConstantF(start % 250, constants, 1 + in.u8() % 6);
                d->SetPixelShaderConstantF(start % 8, constants, 1 + in.u8() % 6);
                break;
            }
            case 16: {
                // Origin and size each reach 19 on a 16-pixel target, so the rectangle may hang
                // over the edge or lie wholly outside. The depth range is unchecked and may be
                // reversed or NaN.
                D3DVIEWPORT9 viewport{in.u8() % 20u, in.u8() % 20u, in.u8() % 20u, in.u8() % 20u, in.f32(), in.f32()};
                d->SetViewport(&viewport);
                break;
            }
            case 17: {
                // Signed bytes allow negative edges and rectangles whose right or bottom comes
                // before the left or top.
                RECT scissor{static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()),
                             static_cast<int8_t>(in.u8())};
                d->SetScissorRect(&scissor);
                break;
            }
            case 18: {
                D3DRECT rects[3];
                const DWORD count = in.u8() % 4;
                // All three are filled whatever the count, so the device never sees an
                // uninitialised rectangle. The count may still be nonzero when null is passed
                // below.
                for (D3DRECT& r : rects) {
                    r = {static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()),
                         static_cast<int8_t>(in.u8())};
                }
                // The three bits are target, depth and stencil, so a stencil clear may be asked
                // for when the depth buffer is D16, which has none.
                const DWORD flags = in.u8() & 7;
                d->Clear(count, (in.u8() & 1) ? rects : nullptr, flags, in.u32(), in.f32(), in.u32());
                break;
            }
            case 19: {
                IDirect3DStateBlock9* block = nullptr;
                // Recording spans steps: state calls between a begin and an end go into the block.
                // The two may come unpaired or in the wrong order, and a block is kept only when
                // the device reports success. Apply and Capture act on the newest block.
                switch (in.u8() % 5) {
                    case 0: d->BeginStateBlock(); break;
                    case 1:
                        if (d->EndStateBlock(&block) == D3D_OK) o.stateBlocks.push_back(block);
                        break;
                    case 2:
                        // Valid types are 1 to 3, so 0 tests rejection.
                        if (d->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(in.u8() % 4), &block) == D3D_OK) {
                            o.stateBlocks.push_back(block);
                        }
                        break;
                    case 3:
                        if (!o.stateBlocks.empty()) o.stateBlocks.back()->Apply();
                        break;
                    default:
                        if (!o.stateBlocks.empty()) o.stateBlocks.back()->Capture();
                        break;
                }
                break;
            }
            default: {
                const DWORD index = in.u8() % 12;
                D3DLIGHT9 light{};
                light.Type = static_cast<D3DLIGHTTYPE>(1 + in.u8() % 3);
                // Attenuation1 and Attenuation2 stay zero from the initialiser, so attenuation
                // depends on Attenuation0 alone, which may itself be zero, negative or NaN.
                light.Diffuse = {in.f32(), 1, 1, 1};
                light.Position = {in.f32(), in.f32(), in.f32()};
                light.Direction = {in.f32(), in.f32(), in.f32()};
                light.Range = in.f32();
                light.Falloff = in.f32();
                light.Attenuation0 = in.f32();
                light.Theta = in.f32();
                light.Phi = in.f32();
                d->SetLight(index, &light);
                d->LightEnable(index, TRUE);
                break;
            }
        }
    }
    d->EndScene();
}

}  // namespace

// Each input gets its own device and objects, so no state leaks from one run to the next and a
// failure can be replayed from its input alone. Objects is a local, so its destructor releases
// everything on the early return as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Objects objects;
    if (!setUp(objects, in)) return 0;
    runScript(objects, in);
    return 0;
}
