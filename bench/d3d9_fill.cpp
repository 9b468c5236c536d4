// Software device throughput: fill rate of full-screen 640 x 480 quads (flat, bilinear
// textured, textured and blended, two texture stages, a ps_1_1 program doing what the
// textured stage does) and triangles per second of a lit, textured 10,000-triangle mesh, each on
// one raster thread (/1) and on one a core (/0).
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/d3dx/d3dx9_math.h"
#include "platform/d3dx/d3dx_shader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kWidth = 640, kHeight = 480;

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

    Fixture() {
        D3D9SIM_resetConfig();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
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
        for (IDirect3DTexture9* t : textures) t->Release();
        device->Release();
        d3d->Release();
    }

    void quad() {
        const float w = static_cast<float>(kWidth) - 0.5f, h = static_cast<float>(kHeight) - 0.5f;
        TLVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFC08040, 0, 0, 0, 0},
                         {w, -0.5f, 0.5f, 1, 0xFFC08040, 2.5f, 0, 1, 0},
                         {-0.5f, h, 0.5f, 1, 0xFFC08040, 0, 1.875f, 0, 1},
                         {w, h, 0.5f, 1, 0xFFC08040, 2.5f, 1.875f, 1, 1}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        device->EndScene();
    }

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

// The benchmark's argument is the raster thread count: 1, or 0 for one a core.
void runQuads(benchmark::State& state, Fixture& f) {
    D3D9SIM_setRasterThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) f.quad();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
    state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                     benchmark::Counter::kIsRate);
    D3D9SIM_setRasterThreads(0);
}

void BM_FillFlat(benchmark::State& state) {
    Fixture f;
    f.stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    runQuads(state, f);
}
BENCHMARK(BM_FillFlat)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

void BM_FillTexturedBilinear(benchmark::State& state) {
    Fixture f;
    f.bilinear(0);
    f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    runQuads(state, f);
}
BENCHMARK(BM_FillTexturedBilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

// The bilinear textured case through a pixel shader instead of the stage.
void BM_FillPixelShaderTextured(benchmark::State& state) {
    Fixture f;
    f.bilinear(0);
    const char text[] = "ps_1_1\ntex t0\nmul r0, t0, v0\n";
    LPD3DXBUFFER code = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    if (D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr) != D3D_OK ||
        f.device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader) != D3D_OK) {
        state.SkipWithError("the pixel shader did not assemble");
        if (code) code->Release();
        return;
    }
    code->Release();
    f.device->SetPixelShader(shader);
    runQuads(state, f);
    f.device->SetPixelShader(nullptr);
    shader->Release();
}
BENCHMARK(BM_FillPixelShaderTextured)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

void BM_FillTexturedBlended(benchmark::State& state) {
    Fixture f;
    f.bilinear(0);
    f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    f.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    f.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    runQuads(state, f);
}
BENCHMARK(BM_FillTexturedBlended)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

void BM_FillTwoStages(benchmark::State& state) {
    Fixture f;
    f.bilinear(0);
    f.bilinear(1);
    f.device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    f.stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    f.stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT);
    runQuads(state, f);
}
BENCHMARK(BM_FillTwoStages)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

void BM_LitTexturedMesh(benchmark::State& state) {
    Fixture f;
    // A 71 x 71 quad grid: 2 * 70 * 70 = 9,800 triangles, plus a strip of 200 more: 10,000.
    constexpr int kGrid = 71;
    std::vector<MeshVertex> vertices;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            const float fx = static_cast<float>(x) / (kGrid - 1) * 2 - 1,
                        fy = static_cast<float>(y) / (kGrid - 1) * 2 - 1;
            const float z = 0.2f * std::sin(fx * 3.0f) * std::cos(fy * 3.0f);
            vertices.push_back({fx, fy, z, 0.0f, 0.0f, -1.0f, fx, fy});
        }
    }
    std::vector<uint16_t> indices;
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
    const UINT triangles = static_cast<UINT>(indices.size() / 3);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    f.device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(MeshVertex)), 0, fvf, D3DPOOL_MANAGED, &vb,
                                 nullptr);
    f.device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                nullptr);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(MeshVertex));
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), indices.size() * 2);
    ib->Unlock();
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, -1.5f, -2.5f), at(0, 0, 0), up(0, 0, -1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 0.5f, 20.0f);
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
    D3D9SIM_setRasterThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        f.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        f.device->BeginScene();
        f.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(vertices.size()), 0, triangles);
        f.device->EndScene();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * triangles);
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * triangles, benchmark::Counter::kIsRate);
    D3D9SIM_setRasterThreads(0);
    vb->Release();
    ib->Release();
}
BENCHMARK(BM_LitTexturedMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

}  // namespace
