// Software device throughput: fill rate of full-screen 640 x 480 quads (flat, Gouraud shaded,
// bilinear textured, textured and blended, two texture stages, a ps_1_1 program doing what the
// textured stage does), alone and in frames of several draws with one finish (BM_FillBatched),
// and triangles per second of a lit, textured 10,000-triangle mesh, each on
// one raster thread (/1/...) and on one a core (/0/...). When OSMesa is found the same cases
// are drawn by Mesa's llvmpipe too, each reporting our rate over its. llvmpipe reads
// LP_NUM_THREADS once a process, when the first context is made, so a run measures it at one
// thread count: by default with LP_NUM_THREADS=0, its one thread in the calling thread, against
// ours on one thread (*_Llvmpipe); with --llvmpipe_all_threads the variable is left unset, so
// llvmpipe takes a thread a core, against ours on one a core (*_LlvmpipeAllThreads). The same
// holds when LP_NUM_THREADS is set above 0 before the run. Each side of such a row draws one
// frame before its clock starts (llvmpipe compiles its shaders in it), and the row reports how many
// frames each rate was measured over ("llvmpipe frames", "ours frames").
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/d3dx/d3dx9_math.h"
#include "platform/d3dx/d3dx_shader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef VANTREL_OSMESA
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#endif

namespace {

constexpr int64_t kWidth = 640, kHeight = 480;

// The quad's corner colours (top left, top right, bottom left, bottom right): one colour, or, for
// the Gouraud case, colours that change along the rows and down them.
constexpr D3DCOLOR kFlatCorners[4] = {0xFFC08040, 0xFFC08040, 0xFFC08040, 0xFFC08040};
constexpr D3DCOLOR kGouraudCorners[4] = {0xFFFF2000, 0xFF20FF40, 0xFF0040FF, 0xFFE0E0E0};

struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u0, v0, u1, v1;
};

struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Fixture {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* textures[2] = {};
    IDirect3DPixelShader9* shader = nullptr;
    UINT width, height;
    const D3DCOLOR* corners = kFlatCorners;

    explicit Fixture(UINT w = kWidth, UINT h = kHeight) : width(w), height(h) {
        D3D9SIM_resetConfig();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.Windowed = TRUE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
        for (int t = 0; t < 2; ++t) {
            device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
            D3DLOCKED_RECT locked;
            textures[t]->LockRect(0, &locked, nullptr, 0);
            for (UINT y = 0; y < 256; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < 256; ++x) row[x] = 0x80000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
            }
            textures[t]->UnlockRect(0);
        }
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    ~Fixture() {
        device->SetPixelShader(nullptr);
        if (shader) shader->Release();
        for (IDirect3DTexture9* t : textures) t->Release();
        device->Release();
        d3d->Release();
    }

    // A scene of `count` full-target quads, one draw each (each has its pixels written when the
    // draw returns).
    void quads(int count) {
        const float w = static_cast<float>(width) - 0.5f, h = static_cast<float>(height) - 0.5f;
        TLVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, corners[0], 0, 0, 0, 0},
                         {w, -0.5f, 0.5f, 1, corners[1], 2.5f, 0, 1, 0},
                         {-0.5f, h, 0.5f, 1, corners[2], 0, 1.875f, 0, 1},
                         {w, h, 0.5f, 1, corners[3], 2.5f, 1.875f, 1, 1}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
        device->BeginScene();
        for (int i = 0; i < count; ++i) device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        device->EndScene();
        // The frame's pixels are all drawn before the next frame starts, as glFinish has llvmpipe's.
        D3D9SIM_finishDraws(device);
    }

    void quad() { quads(1); }

    void stage(DWORD s, D3DTEXTUREOP op, DWORD arg1, DWORD arg2) {
        device->SetTextureStageState(s, D3DTSS_COLOROP, op);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, arg1);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, arg2);
        device->SetTextureStageState(s, D3DTSS_ALPHAOP, op);
        device->SetTextureStageState(s, D3DTSS_ALPHAARG1, arg1);
        device->SetTextureStageState(s, D3DTSS_ALPHAARG2, arg2);
    }

    void bilinear(DWORD s) {
        device->SetTexture(s, textures[s]);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
};

enum class FillCase { Flat, Bilinear, PixelShader, Blended, TwoStages, Gouraud, Specular, MultiplyAdd, TextureDepth };

// Sets the device up for one case. The pixel-shader case draws the bilinear
// textured case through a ps_1_1 program instead of the stage.
bool configure(Fixture& f, FillCase fill) {
    switch (fill) {
        case FillCase::Flat: f.stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT); return true;
        case FillCase::Gouraud:
            f.corners = kGouraudCorners;
            f.stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
            return true;
        case FillCase::Bilinear:
            f.bilinear(0);
            f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return true;
        case FillCase::PixelShader: {
            f.bilinear(0);
            const char text[] = "ps_1_1\ntex t0\nmul r0, t0, v0\n";
            LPD3DXBUFFER code = nullptr;
            const bool ok =
                D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr) == D3D_OK &&
                f.device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &f.shader) == D3D_OK;
            if (code) code->Release();
            if (ok) f.device->SetPixelShader(f.shader);
            return ok;
        }
        case FillCase::Blended:
            f.bilinear(0);
            f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            f.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            f.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            f.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            return true;
        case FillCase::TwoStages:
            f.bilinear(0);
            f.bilinear(1);
            f.device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
            f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            f.stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT);
            return true;
        case FillCase::Specular:
            f.bilinear(0);
            f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            f.device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
            return true;
        case FillCase::MultiplyAdd:
            f.bilinear(0);
            f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            f.device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80406080);
            f.device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
            f.device->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_DIFFUSE);
            f.device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            return true;
        case FillCase::TextureDepth:
            // The game's commonest draw: the texture alone, depth tested (less or equal, so every
            // quad at one depth passes) and written (the device's default).
            f.bilinear(0);
            f.stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
            f.device->SetRenderState(D3DRS_ZENABLE, TRUE);
            f.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            return true;
    }
    return false;
}

double megapixelsPerSecond(double frames, double pixelsPerFrame, double seconds) {
    return seconds > 0 ? frames * pixelsPerFrame / seconds / 1e6 : 0;
}

// A frame of many draws with one finish: kBatchedDraws full-target quads in one scene. Both our
// device and llvmpipe (its rows below) queue the frame's draws and draw their pixels at the
// frame's one finish.
constexpr int kBatchedDraws = 8;

// Arguments: raster threads (1, or 0 for one a core), then the target's width and height. A
// frame is `draws` full-target quads in one scene; the rates are per pixel.
void fillFrames(benchmark::State& state, FillCase fill, int draws) {
    const UINT width = static_cast<UINT>(state.range(1)), height = static_cast<UINT>(state.range(2));
    Fixture f(width, height);
    if (!configure(f, fill)) {
        state.SkipWithError("the pixel shader did not assemble");
        return;
    }
    D3D9SIM_setRasterThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) f.quads(draws);
    const double pixels = static_cast<double>(width) * height * draws;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * pixels));
    state.counters["Mpixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
    D3D9SIM_setRasterThreads(0);
}

void BM_Fill(benchmark::State& state, FillCase fill) {
    fillFrames(state, fill, 1);
}

void fillSizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    b->Args({1, kWidth, kHeight})->Args({0, kWidth, kHeight});
}
void fillSizesAndScales(benchmark::internal::Benchmark* b) {
    fillSizes(b);
    b->Args({1, 320, 240})->Args({1, 1280, 720});
}

BENCHMARK_CAPTURE(BM_Fill, Flat, FillCase::Flat)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_Fill, Gouraud, FillCase::Gouraud)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_Fill, TexturedBilinear, FillCase::Bilinear)->Apply(fillSizesAndScales);
BENCHMARK_CAPTURE(BM_Fill, PixelShaderTextured, FillCase::PixelShader)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_Fill, TexturedBlended, FillCase::Blended)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_Fill, TwoStages, FillCase::TwoStages)->Apply(fillSizes);

// Draws the lean spans do not take (a specular sum, a three-argument stage operation) run the
// general four-pixel span; with AVX2 turned off the lean draws run the four-pixel lean span.
// Ours only: they measure those spans against the cases above, not against llvmpipe.

void BM_FillBatched(benchmark::State& state, FillCase fill) {
    fillFrames(state, fill, kBatchedDraws);
}
BENCHMARK_CAPTURE(BM_FillBatched, TexturedBilinear, FillCase::Bilinear)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_FillBatched, TexturedBlended, FillCase::Blended)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_FillBatched, TwoStages, FillCase::TwoStages)->Apply(fillSizes);

// The batched frame at the length where a renderer's cost a finish no longer counts: 300 quads
// between finishes, as a scene of many materials gives, on one thread a core only.
constexpr int kLongBatchDraws = 300;
void BM_FillBatched300(benchmark::State& state, FillCase fill) {
    fillFrames(state, fill, kLongBatchDraws);
}
void allThreadsSize(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Args({0, kWidth, kHeight});
}
BENCHMARK_CAPTURE(BM_FillBatched300, TexturedBilinear, FillCase::Bilinear)->Apply(allThreadsSize);
BENCHMARK_CAPTURE(BM_FillBatched300, TexturedBlended, FillCase::Blended)->Apply(allThreadsSize);
BENCHMARK_CAPTURE(BM_FillBatched300, TwoStages, FillCase::TwoStages)->Apply(allThreadsSize);

BENCHMARK_CAPTURE(BM_Fill, TexturedSpecular, FillCase::Specular)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_Fill, MultiplyAdd, FillCase::MultiplyAdd)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_Fill, TextureDepth, FillCase::TextureDepth)->Apply(fillSizes);

void BM_FillSse2(benchmark::State& state, FillCase fill) {
    D3D9SIM_allowAvx2(false);
    BM_Fill(state, fill);
    D3D9SIM_allowAvx2(true);
}
BENCHMARK_CAPTURE(BM_FillSse2, TexturedBilinear, FillCase::Bilinear)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_FillSse2, TexturedBlended, FillCase::Blended)->Apply(fillSizes);
BENCHMARK_CAPTURE(BM_FillSse2, TwoStages, FillCase::TwoStages)->Apply(fillSizes);

// A 71 x 71 quad grid: 2 * 70 * 70 = 9,800 triangles, plus a strip of 200 more: 10,000.
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;

    Mesh() {
        constexpr int kGrid = 71;
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                const float fx = static_cast<float>(x) / (kGrid - 1) * 2 - 1,
                            fy = static_cast<float>(y) / (kGrid - 1) * 2 - 1;
                const float z = 0.2f * std::sin(fx * 3.0f) * std::cos(fy * 3.0f);
                vertices.push_back({fx, fy, z, 0.0f, 0.0f, -1.0f, fx, fy});
            }
        }
        for (int y = 0; y + 1 < kGrid; ++y) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                const uint16_t i = static_cast<uint16_t>(y * kGrid + x);
                const uint16_t list[6] = {i,
                                          static_cast<uint16_t>(i + 1),
                                          static_cast<uint16_t>(i + kGrid),
                                          static_cast<uint16_t>(i + kGrid),
                                          static_cast<uint16_t>(i + 1),
                                          static_cast<uint16_t>(i + kGrid + 1)};
                indices.insert(indices.end(), list, list + 6);
            }
        }
        for (int t = 0; t < 200; ++t) indices.insert(indices.end(), {0, 1, static_cast<uint16_t>(kGrid)});
    }
};

// The camera both renderers use: D3DX's left-handed look-at and perspective.
void meshCamera(D3DXMATRIX& view, D3DXMATRIX& projection) {
    D3DXVECTOR3 eye(0, -1.5f, -2.5f), at(0, 0, 0), up(0, 0, -1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 0.5f, 20.0f);
}

// The mesh lit by one directional light and textured, on our device.
struct MeshScene {
    Fixture f;
    const Mesh mesh;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    UINT triangles = static_cast<UINT>(mesh.indices.size() / 3);

    MeshScene() {
        const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
        const size_t vertexBytes = mesh.vertices.size() * sizeof(MeshVertex), indexBytes = mesh.indices.size() * 2;
        f.device->CreateVertexBuffer(static_cast<UINT>(vertexBytes), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr);
        f.device->CreateIndexBuffer(static_cast<UINT>(indexBytes), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, mesh.vertices.data(), vertexBytes);
        vb->Unlock();
        ib->Lock(0, 0, &data, 0);
        std::memcpy(data, mesh.indices.data(), indexBytes);
        ib->Unlock();
        D3DXMATRIX view, projection;
        meshCamera(view, projection);
        f.device->SetTransform(D3DTS_VIEW, &view);
        f.device->SetTransform(D3DTS_PROJECTION, &projection);
        f.device->SetRenderState(D3DRS_LIGHTING, TRUE);
        f.device->SetRenderState(D3DRS_ZENABLE, TRUE);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0.3f, 0.5f, 1.0f};
        f.device->SetLight(0, &light);
        f.device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = material.Ambient = {1, 1, 1, 1};
        f.device->SetMaterial(&material);
        f.bilinear(0);
        f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        f.device->SetFVF(fvf);
        f.device->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
        f.device->SetIndices(ib);
    }
    ~MeshScene() {
        vb->Release();
        ib->Release();
    }

    void draw() {
        f.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        f.device->BeginScene();
        f.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(mesh.vertices.size()), 0, triangles);
        f.device->EndScene();
    }
};

void BM_LitTexturedMesh(benchmark::State& state) {
    MeshScene scene;
    D3D9SIM_setRasterThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) scene.draw();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * scene.triangles);
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * scene.triangles, benchmark::Counter::kIsRate);
    D3D9SIM_setRasterThreads(0);
}
BENCHMARK(BM_LitTexturedMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

// Our side of a row beside llvmpipe: the seconds a frame takes, averaged over at least five
// frames and about a fifth of a second, and how many frames that was. The first frame is drawn
// before the clock starts, as llvmpipe's is, so neither side times its set-up.
struct FrameTiming {
    double seconds;
    int frames;
};

template <class Draw>
FrameTiming timeFrames(Draw draw) {
    draw();
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        draw();
        ++frames;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.2 || frames < 5);
    return FrameTiming{elapsed / frames, frames};
}

#ifdef VANTREL_OSMESA
// The same cases drawn by Mesa's llvmpipe through OSMesa, beside our device at the matching
// thread count (see the top of the file); the counter "ours/llvmpipe" is our rate over
// llvmpipe's, measured in this run.
bool gLlvmpipeAllThreads = false;

unsigned oursThreads() {
    return gLlvmpipeAllThreads ? 0u : 1u;
}

// Seconds over the benchmark's loop of llvmpipe frames. The first frame, in which llvmpipe
// compiles its shaders for the state, is drawn before the loop: on a busy machine that frame
// alone can outlast the minimum time and leave a row of one or two iterations.
template <class Draw>
double llvmpipeSeconds(benchmark::State& state, Draw draw) {
    draw();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) draw();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A row's counters: llvmpipe's rate in `unit`, ours, their ratio, and the frames each rate
// was measured over (a rate from one or two frames says little).
void peerCounters(benchmark::State& state, const std::string& unit, double llvmpipe, double ours, int oursFrames) {
    state.counters[unit] = llvmpipe;
    state.counters["ours " + unit] = ours;
    state.counters["ours/llvmpipe"] = llvmpipe > 0 ? ours / llvmpipe : 0;
    state.counters["llvmpipe frames"] = static_cast<double>(state.iterations());
    state.counters["ours frames"] = oursFrames;
}

struct GlFixture {
    OSMesaContext context = nullptr;
    std::vector<uint32_t> pixels;
    GLuint textures[2] = {};
    GLsizei width, height;
    const D3DCOLOR* corners = kFlatCorners;

    GlFixture(GLsizei w, GLsizei h) : pixels(static_cast<size_t>(w) * h), width(w), height(h) {
        context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
        if (!context || !OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, w, h)) return;
        std::vector<uint32_t> texels(256 * 256);
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                texels[y * 256 + x] = 0x80000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
        glGenTextures(2, textures);
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        glViewport(0, 0, w, h);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    ~GlFixture() {
        if (context) OSMesaDestroyContext(context);
    }
    bool ok() const { return context != nullptr; }

    void texture(GLenum unit, GLint envMode, GLfloat scale) {
        glActiveTexture(unit);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures[unit - GL_TEXTURE0]);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
        if (envMode == GL_COMBINE) {
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
            glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
            glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, scale);
        }
    }

    // A ps_1_1 program that modulates a texture by the colour compiles, in
    // llvmpipe, to what the fixed-function stage does, so both draw the same.
    void configure(FillCase fill) {
        if (fill == FillCase::Gouraud) corners = kGouraudCorners;
        if (fill != FillCase::Flat && fill != FillCase::Gouraud) texture(GL_TEXTURE0, GL_MODULATE, 1);
        if (fill == FillCase::TwoStages) texture(GL_TEXTURE1, GL_COMBINE, 2);
        if (fill == FillCase::Blended) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    }

    // `count` full-target quads, then one glFinish.
    void quads(int count) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const GLfloat w = static_cast<GLfloat>(width), h = static_cast<GLfloat>(height);
        const GLfloat positions[4][6] = {
            {0, 0, 0, 0, 0, 0}, {w, 0, 2.5f, 0, 1, 0}, {0, h, 0, 1.875f, 0, 1}, {w, h, 2.5f, 1.875f, 1, 1}};
        for (int q = 0; q < count; ++q) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int i = 0; i < 4; ++i) {
                const GLfloat* c = positions[i];
                const D3DCOLOR colour = corners[i];
                glColor4ub(static_cast<GLubyte>(colour >> 16), static_cast<GLubyte>(colour >> 8),
                           static_cast<GLubyte>(colour), static_cast<GLubyte>(colour >> 24));
                glMultiTexCoord2f(GL_TEXTURE0, c[2], c[3]);
                glMultiTexCoord2f(GL_TEXTURE1, c[4], c[5]);
                glVertex2f(c[0], c[1]);
            }
            glEnd();
        }
        glFinish();
    }

    void quad() { quads(1); }
};

// Both renderers draw `draws` quads a frame (one finish a frame); the rates are per pixel.
void fillBesideLlvmpipe(benchmark::State& state, FillCase fill, int draws) {
    const UINT width = static_cast<UINT>(state.range(0)), height = static_cast<UINT>(state.range(1));
    const double pixels = static_cast<double>(width) * height * draws;
    FrameTiming ours{};
    {
        Fixture f(width, height);
        if (!configure(f, fill)) {
            state.SkipWithError("the pixel shader did not assemble");
            return;
        }
        D3D9SIM_setRasterThreads(oursThreads());
        ours = timeFrames([&] { f.quads(draws); });
        D3D9SIM_setRasterThreads(0);
    }
    GlFixture g(static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    if (!g.ok()) {
        state.SkipWithError("OSMesa gave no context");
        return;
    }
    g.configure(fill);
    const double seconds = llvmpipeSeconds(state, [&] { g.quads(draws); });
    peerCounters(state, "Mpixels/s", megapixelsPerSecond(static_cast<double>(state.iterations()), pixels, seconds),
                 megapixelsPerSecond(1, pixels, ours.seconds), ours.frames);
}

void BM_Fill_Llvmpipe(benchmark::State& state, FillCase fill) {
    fillBesideLlvmpipe(state, fill, 1);
}

void BM_FillBatched_Llvmpipe(benchmark::State& state, FillCase fill) {
    fillBesideLlvmpipe(state, fill, kBatchedDraws);
}

void BM_FillBatched300_Llvmpipe(benchmark::State& state, FillCase fill) {
    fillBesideLlvmpipe(state, fill, kLongBatchDraws);
}

// The lit mesh through GL's fixed-function lighting: D3DX's row-vector matrices
// load as GL's column-major ones unchanged; the depth range differs, which
// changes no coverage.
void BM_LitTexturedMesh_Llvmpipe(benchmark::State& state) {
    FrameTiming ours{};
    double oursTriangles = 0;
    {
        MeshScene scene;
        D3D9SIM_setRasterThreads(oursThreads());
        ours = timeFrames([&] { scene.draw(); });
        oursTriangles = scene.triangles;
        D3D9SIM_setRasterThreads(0);
    }
    const Mesh mesh;
    const double triangles = static_cast<double>(mesh.indices.size() / 3);
    GlFixture g(static_cast<GLsizei>(kWidth), static_cast<GLsizei>(kHeight));
    if (!g.ok()) {
        state.SkipWithError("OSMesa gave no context");
        return;
    }
    D3DXMATRIX view, projection;
    meshCamera(view, projection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&projection._11);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&view._11);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat towardsLight[4] = {-0.3f, -0.5f, -1.0f, 0}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, towardsLight);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    g.texture(GL_TEXTURE0, GL_MODULATE, 1);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(MeshVertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * 2), mesh.indices.data(),
                 GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, x)));
    glNormalPointer(GL_FLOAT, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, nx)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, u)));
    const double seconds = llvmpipeSeconds(state, [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_SHORT, nullptr);
        glFinish();
    });
    const double llvmpipe = seconds > 0 ? static_cast<double>(state.iterations()) * triangles / seconds : 0;
    glDeleteBuffers(2, buffers);
    peerCounters(state, "triangles/s", llvmpipe, oursTriangles / ours.seconds, ours.frames);
}

// Registered once the thread count is known, under a name that tells it.
void registerLlvmpipeCases() {
    const std::string suffix = gLlvmpipeAllThreads ? "_LlvmpipeAllThreads" : "_Llvmpipe";
    const struct {
        const char* name;
        FillCase fill;
        bool scales;
    } cases[] = {{"Flat", FillCase::Flat, false},
                 {"Gouraud", FillCase::Gouraud, false},
                 {"TexturedBilinear", FillCase::Bilinear, true},
                 {"PixelShaderTextured", FillCase::PixelShader, false},
                 {"TexturedBlended", FillCase::Blended, false},
                 {"TwoStages", FillCase::TwoStages, false}};
    for (const auto& c : cases) {
        auto* b = benchmark::RegisterBenchmark(("BM_Fill" + suffix + "/" + c.name).c_str(), BM_Fill_Llvmpipe, c.fill);
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Args({kWidth, kHeight});
        if (c.scales) b->Args({320, 240})->Args({1280, 720});
    }
    const std::pair<const char*, FillCase> batched[] = {{"TexturedBilinear", FillCase::Bilinear},
                                                        {"TexturedBlended", FillCase::Blended},
                                                        {"TwoStages", FillCase::TwoStages}};
    for (const auto& [name, fill] : batched) {
        benchmark::RegisterBenchmark(("BM_FillBatched" + suffix + "/" + name).c_str(), BM_FillBatched_Llvmpipe, fill)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Args({kWidth, kHeight});
        benchmark::RegisterBenchmark(("BM_FillBatched300" + suffix + "/" + name).c_str(), BM_FillBatched300_Llvmpipe,
                                     fill)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Args({kWidth, kHeight});
    }
    benchmark::RegisterBenchmark(("BM_LitTexturedMesh" + suffix).c_str(), BM_LitTexturedMesh_Llvmpipe)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
#endif

// Many small draws a frame, as the game's interface, particles, decals and sprites make them:
// 2,000 textured, blended 16 x 16 quads, one draw each, the texture switching every 4 draws
// and the blend between alpha and additive every 16. What it measures is each draw's fixed
// cost (state resolution and set-up), not fill.
constexpr int kSmallDraws = 2000, kSmallSide = 16;

// Where quad i lies: spread over the target, overlapping now and then as sprites do.
void smallDrawCorner(int i, int width, int height, float* x, float* y) {
    *x = static_cast<float>((i * 37) % (width - kSmallSide));
    *y = static_cast<float>((i * 53) % (height - kSmallSide));
}

struct SmallDrawScene {
    Fixture f;

    SmallDrawScene() {
        f.bilinear(0);
        f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        f.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        f.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    }

    void draw() {
        f.device->BeginScene();
        for (int i = 0; i < kSmallDraws; ++i) {
            if (i % 4 == 0) f.device->SetTexture(0, f.textures[(i / 4) & 1]);
            if (i % 16 == 0) {
                const bool additive = (i / 16) & 1;
                f.device->SetRenderState(D3DRS_SRCBLEND, additive ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
                f.device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
            }
            float x, y;
            smallDrawCorner(i, static_cast<int>(f.width), static_cast<int>(f.height), &x, &y);
            x -= 0.5f;
            y -= 0.5f;
            const float s = kSmallSide;
            const TLVertex v[4] = {{x, y, 0.5f, 1, 0xFFC08040, 0, 0, 0, 0},
                                   {x + s, y, 0.5f, 1, 0xFFC08040, 0.0625f, 0, 0, 0},
                                   {x, y + s, 0.5f, 1, 0xFFC08040, 0, 0.0625f, 0, 0},
                                   {x + s, y + s, 0.5f, 1, 0xFFC08040, 0.0625f, 0.0625f, 0, 0}};
            f.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        }
        f.device->EndScene();
    }
};

void BM_SmallDraws(benchmark::State& state) {
    SmallDrawScene scene;
    D3D9SIM_setRasterThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) scene.draw();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallDraws);
    state.counters["draws/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSmallDraws, benchmark::Counter::kIsRate);
    D3D9SIM_setRasterThreads(0);
}
BENCHMARK(BM_SmallDraws)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

#ifdef VANTREL_OSMESA
// The same frame through llvmpipe: a glBegin/glEnd quad a draw, the texture bound and the blend
// set at the same points, finished once a frame.
void BM_SmallDraws_Llvmpipe(benchmark::State& state) {
    FrameTiming ours{};
    {
        SmallDrawScene scene;
        D3D9SIM_setRasterThreads(oursThreads());
        ours = timeFrames([&] { scene.draw(); });
        D3D9SIM_setRasterThreads(0);
    }
    GlFixture g(static_cast<GLsizei>(kWidth), static_cast<GLsizei>(kHeight));
    if (!g.ok()) {
        state.SkipWithError("OSMesa gave no context");
        return;
    }
    g.configure(FillCase::Blended);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, static_cast<GLdouble>(kWidth), static_cast<GLdouble>(kHeight), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    auto frame = [&] {
        for (int i = 0; i < kSmallDraws; ++i) {
            if (i % 4 == 0) glBindTexture(GL_TEXTURE_2D, g.textures[(i / 4) & 1]);
            if (i % 16 == 0) {
                const bool additive = (i / 16) & 1;
                glBlendFunc(additive ? GL_ONE : GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            }
            float x, y;
            smallDrawCorner(i, static_cast<int>(kWidth), static_cast<int>(kHeight), &x, &y);
            const GLfloat s = kSmallSide, t = 0.0625f;
            const GLfloat corners[4][4] = {{x, y, 0, 0}, {x + s, y, t, 0}, {x, y + s, 0, t}, {x + s, y + s, t, t}};
            glBegin(GL_TRIANGLE_STRIP);
            for (const auto& c : corners) {
                glColor4ub(0xC0, 0x80, 0x40, 0xFF);
                glTexCoord2f(c[2], c[3]);
                glVertex2f(c[0], c[1]);
            }
            glEnd();
        }
        glFinish();
    };
    const double seconds = llvmpipeSeconds(state, frame);
    const double llvmpipe = seconds > 0 ? static_cast<double>(state.iterations()) * kSmallDraws / seconds : 0;
    peerCounters(state, "draws/s", llvmpipe, kSmallDraws / ours.seconds, ours.frames);
}

void registerSmallDrawsLlvmpipe() {
    const char* name = gLlvmpipeAllThreads ? "BM_SmallDraws_LlvmpipeAllThreads" : "BM_SmallDraws_Llvmpipe";
    // llvmpipe takes a tenth to a third of a second over this frame, so the minimum time would give it
    // two or three frames; ten are asked for.
    benchmark::RegisterBenchmark(name, BM_SmallDraws_Llvmpipe)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef VANTREL_OSMESA
    // Taken out before Google Benchmark reads the rest, which refuses flags it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--llvmpipe_all_threads") == 0) {
            gLlvmpipeAllThreads = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    const char* lpThreads = std::getenv("LP_NUM_THREADS");
    if (lpThreads && std::atoi(lpThreads) > 0) gLlvmpipeAllThreads = true;
    if (gLlvmpipeAllThreads) {
        if (lpThreads && std::atoi(lpThreads) <= 0) unsetenv("LP_NUM_THREADS");
    } else {
        setenv("LP_NUM_THREADS", "0", 1);
    }
    registerLlvmpipeCases();
    registerSmallDrawsLlvmpipe();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
