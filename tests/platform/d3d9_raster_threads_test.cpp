// A draw's rows shared between threads: every thread count must give the image, the depth and
// the stencil (seen through a later stencil test) of one thread, to the bit, for each pixel path
// (four pixels at a time, one at a time, the general path with stencil, the shader interpreter)
// and for lines, points and clipped perspective triangles.
#include "d3d9_test_device.h"

#include "platform/d3d9/raster_threads.h"
#include "platform/d3dx/d3dx9_math.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/shader/shader_device_hooks.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using d3d9test::makeTexture;

struct ThreadsSceneVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kThreadsSceneFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class D3D9RasterThreads : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        D3D9SIM_resetConfig();
        createDevice(150, 110);  // rows that do not fill the last band
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        uint32_t seed = 777;
        texture = makeTexture(device, 32, 32, [&](UINT, UINT, UINT) {
            seed = seed * 1664525u + 1013904223u;
            return seed;
        });
        ASSERT_NE(texture, nullptr);
    }

    void TearDown() override {
        if (texture) texture->Release();
        texture = nullptr;
        D3D9SIM_setRasterThreads(0);
        DeviceTest::TearDown();
    }

    // Stage 0 modulates the wrapped, bilinear-filtered texture by the diffuse colour.
    void modulateBilinearTexture() {
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }

    void draw(D3DPRIMITIVETYPE type, UINT count, const ThreadsSceneVertex* v) {
        device->SetFVF(kThreadsSceneFVF);
        ASSERT_EQ(device->DrawPrimitiveUP(type, count, v, sizeof(ThreadsSceneVertex)), D3D_OK);
    }

    // Overlapping triangles, each draw in a different pixel path.
    void drawScene() {
        const ThreadsSceneVertex fan[] = {
            {75, 55, 0.5f, 1.0f, 0xFFFFFFFF, 0.5f, 0.5f},  {-10, -5, 0.1f, 0.3f, 0x80FF2040, -1.0f, -0.5f},
            {160, 10, 0.9f, 1.4f, 0x4020FF80, 2.0f, 0.0f}, {140, 120, 0.3f, 0.7f, 0xF0408020, 1.5f, 2.5f},
            {5, 100, 0.7f, 0.2f, 0x10C0C0C0, -0.5f, 1.7f}, {-10, -5, 0.1f, 0.3f, 0x80FF2040, -1.0f, -0.5f}};
        const ThreadsSceneVertex strip[] = {{20, 3, 0.2f, 1.0f, 0x60FF0000, 0, 0},
                                            {130, 15, 0.6f, 1.0f, 0xA000FF00, 1, 0},
                                            {10, 95, 0.4f, 1.0f, 0xE00000FF, 0, 1},
                                            {145, 107, 0.8f, 1.0f, 0x30FFFFFF, 1, 1}};
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // Four pixels at a time: a wrapped bilinear texture, depth test and write.
        modulateBilinearTexture();
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        draw(D3DPT_TRIANGLEFAN, 4, fan);
        // Blended over it, with a blend the four-pixel spans do a pixel at a time.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        draw(D3DPT_TRIANGLESTRIP, 2, strip);
        // The general path: stencil counts how often each pixel is drawn.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        draw(D3DPT_TRIANGLEFAN, 4, fan);
        draw(D3DPT_TRIANGLESTRIP, 2, strip);
        // Lines and points through the wireframe and point fill modes.
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        draw(D3DPT_TRIANGLEFAN, 4, fan);
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
        device->SetRenderState(D3DRS_POINTSIZE, 0x40A00000);  // 5.0f
        draw(D3DPT_TRIANGLESTRIP, 2, strip);
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        // Only pixels drawn exactly twice, through the shader interpreter.
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_STENCILREF, 2);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        device->SetPixelShader(shader);
        draw(D3DPT_TRIANGLESTRIP, 2, strip);
        device->SetPixelShader(nullptr);
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    struct Frame {
        std::vector<uint32_t> colour;
        std::vector<float> depth;
    };

    Frame render(unsigned threads) {
        D3D9SIM_setRasterThreads(threads);
        EXPECT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040, 0.75f, 0),
            D3D_OK);
        drawScene();
        return readFrame();
    }

    Frame readFrame() {
        Frame frame;
        frame.colour = backBufferPixels();
        IDirect3DSurface9* depth = nullptr;
        EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
        if (depth) {
            EXPECT_TRUE(D3D9SIM_readDepth(depth, &frame.depth, nullptr, nullptr));
            depth->Release();
        }
        return frame;
    }

    // Renders at 2, 3, 8 and 13 threads and expects the colour and depth of `one` to the bit.
    template <class Render>
    void expectEveryCountDraws(const Frame& one, Render render) {
        for (const unsigned threads : {2u, 3u, 8u, 13u}) {
            SCOPED_TRACE(threads);
            const Frame many = render(threads);
            ASSERT_EQ(many.colour.size(), one.colour.size());
            size_t differing = 0;
            for (size_t i = 0; i < one.colour.size(); ++i) differing += many.colour[i] != one.colour[i];
            EXPECT_EQ(differing, 0u);
            ASSERT_EQ(many.depth.size(), one.depth.size());
            EXPECT_EQ(std::memcmp(many.depth.data(), one.depth.data(), one.depth.size() * sizeof(float)), 0);
        }
    }

    IDirect3DTexture9* texture = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
};

TEST_F(D3D9RasterThreads, EveryThreadCountDrawsTheImageOfOne) {
    const char text[] = "ps_1_1\ntex t0\nadd r0, t0, v0\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr), S_OK);
    ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();

    const Frame one = render(1);
    size_t drawn = 0, twice = 0;
    for (uint32_t p : one.colour) drawn += p != 0xFF203040u;
    EXPECT_GT(drawn, one.colour.size() / 2);
    for (float z : one.depth) twice += z != 0.75f;
    EXPECT_GT(twice, 1000u);  // the depth writes reached the buffer
    expectEveryCountDraws(one, [&](unsigned threads) { return render(threads); });
    shader->Release();
    shader = nullptr;
}

// The device counts each pixel handed to a span once, whichever job's band drew it: a quad of
// 100 x 60 pixels over several bands counts its pixels, all written, at every thread count; a
// second quad behind it counts them again (each is depth-tested) and writes none; a quad wholly
// off the target counts none.
TEST_F(D3D9RasterThreads, EachSpanPixelIsCountedOnceAtEveryThreadCount) {
    auto quad = [](float left, float top, float z) {
        const float right = left + 100, bottom = top + 60;
        return std::vector<ThreadsSceneVertex>{{left, top, z, 1, 0xFFFFFFFF, 0, 0},
                                               {right, top, z, 1, 0xFFFFFFFF, 1, 0},
                                               {left, bottom, z, 1, 0xFFFFFFFF, 0, 1},
                                               {right, bottom, z, 1, 0xFFFFFFFF, 1, 1}};
    };
    const auto front = quad(20, 30, 0.2f), behind = quad(20, 30, 0.8f), away = quad(400, 30, 0.2f);
    for (const unsigned threads : {1u, 2u, 3u, 8u, 13u}) {
        SCOPED_TRACE(threads);
        D3D9SIM_setRasterThreads(threads);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        modulateBilinearTexture();
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        struct Step {
            const std::vector<ThreadsSceneVertex>* quad;
            uint64_t pixels, written;
        };
        std::vector<uint32_t> afterFront;
        for (const Step step : {Step{&front, 6000, 6000}, Step{&behind, 6000, 0}, Step{&away, 0, 0}}) {
            const uint64_t before = D3D9SIM_spanPixels(), writtenBefore = D3D9SIM_writtenPixels();
            draw(D3DPT_TRIANGLESTRIP, 2, step.quad->data());
            D3D9SIM_finishDraws(device);
            EXPECT_EQ(D3D9SIM_spanPixels() - before, step.pixels);
            EXPECT_EQ(D3D9SIM_writtenPixels() - writtenBefore, step.written);
            if (afterFront.empty()) afterFront = backBufferPixels();
        }
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // The quad behind was tested, not written.
        EXPECT_EQ(backBufferPixels(), afterFront);
        EXPECT_EQ(std::count(afterFront.begin(), afterFront.end(), 0xFF000000u), 150 * 110 - 6000);
    }
}

// A lit, textured, indexed mesh in perspective, large enough that its vertices are processed in
// chunks on the workers and its triangles are set up by each band: the grid runs through the
// near plane (clipped triangles) and past the screen's edges, and is drawn solid, flat shaded
// and culled, in wireframe, and through a vertex shader. Every thread count gives the image and
// the depth of one thread.
struct ThreadsMeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

TEST_F(D3D9RasterThreads, ALitMeshIsTheSameAtEveryThreadCount) {
    constexpr int kGrid = 48;
    std::vector<ThreadsMeshVertex> vertices;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            const float fx = static_cast<float>(x) / (kGrid - 1) * 4 - 2, fy = static_cast<float>(y) / (kGrid - 1) * 4;
            const float h = 0.3f * std::sin(fx * 2.1f) * std::cos(fy * 1.7f);
            vertices.push_back({fx, h, fy - 0.6f, 0.3f * std::cos(fx), 1.0f, 0.2f * std::sin(fy), fx, fy});
        }
    }
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < kGrid; ++y) {
        for (int x = 0; x + 1 < kGrid; ++x) {
            const auto i = static_cast<uint16_t>(y * kGrid + x);
            const uint16_t quad[6] = {i,
                                      static_cast<uint16_t>(i + kGrid),
                                      static_cast<uint16_t>(i + 1),
                                      static_cast<uint16_t>(i + 1),
                                      static_cast<uint16_t>(i + kGrid),
                                      static_cast<uint16_t>(i + kGrid + 1)};
            indices.insert(indices.end(), quad, quad + 6);
        }
    }
    const UINT triangles = static_cast<UINT>(indices.size() / 3);
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    const char vsText[] =
        "vs_1_1\ndcl_position v0\ndcl_texcoord v7\nm4x4 oPos, v0, c0\nmov oT0, v7\n"
        "mov oD0, c4\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(vsText, sizeof(vsText) - 1, nullptr, nullptr, 0, &code, nullptr), S_OK);
    IDirect3DVertexShader9* vertexShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vertexShader), D3D_OK);
    code->Release();

    D3DXMATRIX view, projection, viewProjection, transposed;
    const D3DXVECTOR3 eye(0.2f, 1.1f, -0.9f), at(0.0f, 0.0f, 1.5f), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 150.0f / 110.0f, 0.4f, 10.0f);
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXMatrixTranspose(&transposed, &viewProjection);
    const float tint[4] = {0.9f, 0.6f, 0.3f, 1.0f};

    auto drawMesh = [&] {
        ASSERT_EQ(
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()), triangles,
                                           indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(ThreadsMeshVertex)),
            D3D_OK);
    };
    auto render = [&](unsigned threads) {
        D3D9SIM_setRasterThreads(threads);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1.0f, 0.9f, 0.7f, 1.0f};
        light.Position = {0.5f, 1.5f, 1.0f};
        light.Range = 20.0f;
        light.Attenuation0 = 1.0f;
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        device->SetMaterial(&material);
        modulateBilinearTexture();
        device->SetFVF(fvf);
        // Solid, both faces, with linear vertex fog (the span reads the fog factor).
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
        const float fogStart = 0.5f, fogEnd = 4.0f;
        device->SetRenderState(D3DRS_FOGSTART, *reinterpret_cast<const DWORD*>(&fogStart));
        device->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<const DWORD*>(&fogEnd));
        drawMesh();
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        // Flat shaded and blended over it, back faces culled.
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        drawMesh();
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Wireframe.
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        drawMesh();
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        // Through the vertex shader, only where it is nearer.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        device->SetVertexShader(vertexShader);
        device->SetVertexShaderConstantF(0, &transposed._11, 4);
        device->SetVertexShaderConstantF(4, tint, 1);
        const float nearer[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.05f, -0.1f, 1};
        D3DXMATRIX shifted, shiftedT;
        D3DXMatrixMultiply(&shifted, reinterpret_cast<const D3DXMATRIX*>(nearer), &viewProjection);
        D3DXMatrixTranspose(&shiftedT, &shifted);
        device->SetVertexShaderConstantF(0, &shiftedT._11, 4);
        drawMesh();
        device->SetVertexShader(nullptr);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return readFrame();
    };

    const Frame one = render(1);
    size_t drawn = 0, deep = 0;
    for (uint32_t p : one.colour) drawn += p != 0xFF102030u;
    for (float z : one.depth) deep += z != 1.0f;
    EXPECT_GT(drawn, one.colour.size() / 2);  // the mesh fills most of the screen
    EXPECT_GT(deep, one.depth.size() / 2);
    expectEveryCountDraws(one, render);
    vertexShader->Release();
}

// Clears and the read-back at Present are cut into bands of rows for the workers too: at every
// count each clear reaches exactly its rectangle (held to the viewport), depth and stencil as
// asked, and the presented frame is the back buffer through the gamma ramp.
TEST_F(D3D9RasterThreads, ClearsAndThePresentedFrameAreTheSameAtEveryThreadCount) {
    constexpr UINT kWidth = 150, kHeight = 110;
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = static_cast<WORD>((255 - i) * 257);  // red inverted, the others as they are
        ramp.green[i] = ramp.blue[i] = static_cast<WORD>(i * 257);
    }
    device->SetGammaRamp(0, 0, &ramp);
    struct Rect {
        LONG left, top, right, bottom;
        bool inside(UINT x, UINT y) const {
            return static_cast<LONG>(x) >= left && static_cast<LONG>(x) < right && static_cast<LONG>(y) >= top &&
                   static_cast<LONG>(y) < bottom;
        }
    };
    const Rect grey{10, 5, 140, 61};
    const Rect green{0, 50, 40, 110};  // asked from (-20, 50) to (40, 200): held to the viewport
    const Rect deep{30, 17, 101, 93};
    for (const unsigned threads : {1u, 2u, 3u, 8u, 13u}) {
        SCOPED_TRACE(threads);
        D3D9SIM_setRasterThreads(threads);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040, 1.0f, 0),
                  D3D_OK);
        const D3DRECT colourRects[2] = {{grey.left, grey.top, grey.right, grey.bottom}, {-20, 50, 40, 200}};
        ASSERT_EQ(device->Clear(1, &colourRects[0], D3DCLEAR_TARGET, 0xFF808080, 0.0f, 0), D3D_OK);
        ASSERT_EQ(device->Clear(1, &colourRects[1], D3DCLEAR_TARGET, 0xFF00FF00, 0.0f, 0), D3D_OK);
        const D3DRECT depthRect{deep.left, deep.top, deep.right, deep.bottom};
        ASSERT_EQ(device->Clear(1, &depthRect, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

        std::vector<uint32_t> presented;
        UINT width = 0, height = 0;
        ASSERT_TRUE(D3D9SIM_lastPresentedFrame(device, &presented, &width, &height));
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        const Frame frame = readFrame();
        ASSERT_EQ(frame.depth.size(), presented.size());
        size_t wrongColour = 0, wrongDepth = 0;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                const uint32_t back = green.inside(x, y) ? 0xFF00FF00u : grey.inside(x, y) ? 0xFF808080u : 0xFF203040u;
                const uint32_t shown = (back & 0xFF00FFFFu) | ((255 - ((back >> 16) & 0xFF)) << 16);
                wrongColour += (presented[y * kWidth + x] & 0xFFFFFFu) != (shown & 0xFFFFFFu);
                wrongDepth += frame.depth[y * kWidth + x] != (deep.inside(x, y) ? 0.25f : 1.0f);
            }
        }
        EXPECT_EQ(wrongColour, 0u);
        EXPECT_EQ(wrongDepth, 0u);
    }
}

// Two devices drawing at once from two threads share the one pool; each still draws its image.
TEST_F(D3D9RasterThreads, TwoDevicesDrawingAtOnceKeepTheirImages) {
    D3D9SIM_setRasterThreads(4);
    IDirect3DDevice9* second = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &second),
              D3D_OK);
    auto paint = [](IDirect3DDevice9* target, D3DCOLOR colour) {
        target->SetRenderState(D3DRS_LIGHTING, FALSE);
        target->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        target->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        target->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        const ThreadsSceneVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, colour, 0, 0},
                                            {149.5f, -0.5f, 0.5f, 1, colour, 0, 0},
                                            {-0.5f, 109.5f, 0.5f, 1, colour, 0, 0},
                                            {149.5f, 109.5f, 0.5f, 1, colour, 0, 0}};
        target->SetFVF(kThreadsSceneFVF);
        for (int i = 0; i < 20; ++i) {
            target->BeginScene();
            target->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ThreadsSceneVertex));
            target->EndScene();
        }
    };
    std::thread other([&] { paint(second, 0xFF00FF00); });
    paint(device, 0xFFFF0000);
    other.join();
    for (uint32_t p : backBufferPixels()) ASSERT_EQ(p, 0xFFFF0000u);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(second->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, nullptr, nullptr));
    surface->Release();
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF00FF00u);
    second->Release();
}

// The pool runs every job once, on no more threads than asked for (the caller among them), even
// after a larger count has started more workers than a later run may use.
TEST(D3D9RasterThreadCount, EveryJobRunsOnceOnAtMostTheThreadsAsked) {
    struct Case {
        int jobs, threads;
    };
    for (const Case c : {Case{64, 8}, Case{64, 2}, Case{100, 3}, Case{5, 13}, Case{1, 4}, Case{9, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.jobs << " jobs, " << c.threads << " threads");
        std::vector<std::atomic<int>> runs(static_cast<size_t>(c.jobs));
        std::mutex mutex;
        std::set<std::thread::id> seen;
        d3d9sim::RASTERTHREADS_run(c.jobs, c.threads, [&](int job) {
            runs[static_cast<size_t>(job)].fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        });
        for (int job = 0; job < c.jobs; ++job) EXPECT_EQ(runs[static_cast<size_t>(job)].load(), 1) << job;
        EXPECT_LE(seen.size(), static_cast<size_t>(std::min(c.jobs, c.threads)));
    }
}

// Two passes in one hand-over: no job of the second starts before every job of the first has
// ended, at any count, so the second may read what the first made. The first pass's first job
// is slow, so that without the wait the other threads would be well into the second pass.
TEST(D3D9RasterThreadCount, NoJobOfTheSecondPassStartsBeforeTheFirstHasEnded) {
    struct Case {
        int jobs, threads, before;
    };
    for (const Case c :
         {Case{16, 4, 8}, Case{9, 3, 1}, Case{40, 8, 39}, Case{6, 2, 0}, Case{5, 13, 5}, Case{7, 1, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.jobs << " jobs, " << c.threads << " threads, " << c.before << " first");
        std::vector<std::atomic<int>> runs(static_cast<size_t>(c.jobs));
        std::atomic<int> firstEnded{0}, startedEarly{0};
        d3d9sim::RASTERTHREADS_run(
            c.jobs, c.threads,
            [&](int job) {
                if (job < c.before) {
                    if (job == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    firstEnded.fetch_add(1);
                } else if (firstEnded.load() != c.before) {
                    startedEarly.fetch_add(1);
                }
                runs[static_cast<size_t>(job)].fetch_add(1);
            },
            c.before);
        EXPECT_EQ(startedEarly.load(), 0);
        for (int job = 0; job < c.jobs; ++job) EXPECT_EQ(runs[static_cast<size_t>(job)].load(), 1) << job;
    }
}

// The pool's size, in a fresh process (the count is taken once) pinned to two cores: two
// threads unless VANTREL_RASTER_THREADS asks for another count.
TEST(D3D9RasterThreadCount, ThePoolHasAThreadForEachCoreOfTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 3) GTEST_SKIP() << "needs three usable cores to pin to fewer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* environment;  // VANTREL_RASTER_THREADS, or null for none
        int threads;
        bool chosen;
    };
    for (const Case& c : {Case{nullptr, 2, false}, Case{"5", 5, true}, Case{"1", 1, true}}) {
        SCOPED_TRACE(c.environment ? c.environment : "unset");
        EXPECT_EXIT(
            {
                cpu_set_t two;
                CPU_ZERO(&two);
                for (int core = CPU_SETSIZE - 1, kept = 0; core >= 0 && kept < 2; --core) {
                    if (CPU_ISSET(core, &allowed)) {
                        CPU_SET(core, &two);
                        ++kept;
                    }
                }
                if (sched_setaffinity(0, sizeof two, &two) != 0) _exit(100);
                if (c.environment) {
                    setenv("VANTREL_RASTER_THREADS", c.environment, 1);
                } else {
                    unsetenv("VANTREL_RASTER_THREADS");
                }
                D3D9SIM_setRasterThreads(0);
                bool chosen = !c.chosen;
                const int threads = d3d9sim::RASTERTHREADS_count(&chosen);
                _exit(threads == c.threads && chosen == c.chosen ? 0 : 10 + threads);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

// A call made between two draws of one scene must see the first draw's pixels when it reads the
// target, and must change only what the second draw reads when it changes a texture, a constant
// or the target: whatever the threads do with a draw's rows, the draws and the calls between them
// keep the order the program made them in. Each case draws a textured quad over the left half,
// makes its call, then draws a quad over the right half with the same state; the calls that
// read the target see only the first quad.
TEST_F(D3D9RasterThreads, ACallBetweenTwoDrawsSeesTheFirstAndChangesOnlyTheSecond) {
    constexpr UINT kWidth = 150, kHeight = 110, kHalf = 75;
    constexpr uint32_t kFirst = 0xFF00FFFFu, kSecond = 0xFFFFFF00u, kBlack = 0xFF000000u;
    const float firstConstant[4] = {0, 1, 1, 1}, secondConstant[4] = {1, 1, 0, 1};
    auto solid = [&](uint32_t colour) { return makeTexture(device, 4, 4, [=](UINT, UINT, UINT) { return colour; }); };
    auto readPixels = [](IDirect3DSurface9* surface) {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, nullptr, nullptr));
        return pixels;
    };
    auto backBuffer = [&] {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        return surface;
    };
    auto quad = [&](float x0, float x1) {
        const ThreadsSceneVertex v[4] = {{x0 - 0.5f, -0.5f, 0.5f, 1, kSecond, 0, 0},
                                         {x1 - 0.5f, -0.5f, 0.5f, 1, kSecond, 1, 0},
                                         {x0 - 0.5f, kHeight - 0.5f, 0.5f, 1, kSecond, 0, 1},
                                         {x1 - 0.5f, kHeight - 0.5f, 0.5f, 1, kSecond, 1, 1}};
        draw(D3DPT_TRIANGLESTRIP, 2, v);
    };

    IDirect3DTexture9* bound = nullptr;  // the texture the first draw reads; the case may release it
    IDirect3DPixelShader9* constantShader = nullptr;
    {
        const char text[] = "ps_1_1\nmov r0, c0\n";
        ID3DXBuffer* code = nullptr;
        ASSERT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr), S_OK);
        ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &constantShader),
                  D3D_OK);
        code->Release();
    }

    struct Case {
        const char* name;
        bool shader;    // both draws take their colour from pixel shader constant c0, not the texture
        bool lockable;  // the scene is drawn on a lockable render target instead of the back buffer
        std::function<void()> between;
        uint32_t left, right;                 // the canvas's halves after the scene
        std::function<void()> after = [] {};  // more to check once the scene has ended
    };
    IDirect3DSurface9* other = nullptr;   // a second render target, or a copy of the first
    IDirect3DSurface9* canvas = nullptr;  // where the scene is drawn
    IDirect3DTexture9* targetTexture = nullptr;
    const Case cases[] = {
        {"the texture rewritten through a lock", false, false,
         [&] {
             D3DLOCKED_RECT locked;
             ASSERT_EQ(bound->LockRect(0, &locked, nullptr, 0), D3D_OK);
             for (int y = 0; y < 4; ++y) {
                 auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                 std::fill(row, row + 4, kSecond);
             }
             bound->UnlockRect(0);
         },
         kFirst, kSecond},
        {"another texture bound and the first released", false, false,
         [&] {
             IDirect3DTexture9* next = solid(kSecond);
             device->SetTexture(0, next);
             next->Release();  // the device's binding keeps it
             bound->Release();
             bound = nullptr;
         },
         kFirst, kSecond},
        {"the stage switched to the vertex colour", false, false,
         [&] { device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE); }, kFirst, kSecond},
        {"the pixel shader's constant set again", true, false,
         [&] { device->SetPixelShaderConstantF(0, secondConstant, 1); }, kFirst, kSecond},
        {"the target read through a lock", false, true,
         [&] {
             D3DLOCKED_RECT locked;
             ASSERT_EQ(canvas->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
             const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                 (kHeight - 1) * locked.Pitch);
             EXPECT_EQ(row[0], kFirst);
             EXPECT_EQ(row[kWidth - 1], kBlack);
             canvas->UnlockRect();
         },
         kFirst, kFirst},
        {"the target copied to system memory", false, false,
         [&] {
             ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &other,
                                                           nullptr),
                       D3D_OK);
             IDirect3DSurface9* surface = backBuffer();
             ASSERT_EQ(device->GetRenderTargetData(surface, other), D3D_OK);
             surface->Release();
             const std::vector<uint32_t> copy = readPixels(other);
             EXPECT_EQ(copy[(kHeight - 1) * kWidth], kFirst);
             EXPECT_EQ(copy[kWidth - 1], kBlack);
         },
         kFirst, kFirst},
        {"the target copied into the texture the second draw reads", false, false,
         [&] {
             ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                             &targetTexture, nullptr),
                       D3D_OK);
             IDirect3DSurface9* level = nullptr;
             ASSERT_EQ(targetTexture->GetSurfaceLevel(0, &level), D3D_OK);
             ASSERT_EQ(device->ColorFill(level, nullptr, kBlack), D3D_OK);
             IDirect3DSurface9* surface = backBuffer();
             const RECT from{10, 10, 14, 14};
             ASSERT_EQ(device->StretchRect(surface, &from, level, nullptr, D3DTEXF_NONE), D3D_OK);
             surface->Release();
             level->Release();
             device->SetTexture(0, targetTexture);
         },
         kFirst, kFirst},
        {"the whole target cleared", false, false,
         [&] { ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kSecond, 1.0f, 0), D3D_OK); }, kSecond, kFirst},
        {"the whole target filled", false, false,
         [&] {
             IDirect3DSurface9* surface = backBuffer();
             ASSERT_EQ(device->ColorFill(surface, nullptr, kSecond), D3D_OK);
             surface->Release();
         },
         kSecond, kFirst},
        {"the frame presented", false, false,
         [&] {
             ASSERT_EQ(device->EndScene(), D3D_OK);
             ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
             std::vector<uint32_t> presented;
             ASSERT_TRUE(D3D9SIM_lastPresentedFrame(device, &presented, nullptr, nullptr));
             EXPECT_EQ(presented[(kHeight - 1) * kWidth] & 0xFFFFFFu, kFirst & 0xFFFFFFu);
             EXPECT_EQ(presented[kWidth - 1] & 0xFFFFFFu, 0u);
             ASSERT_EQ(device->BeginScene(), D3D_OK);
         },
         kFirst, kFirst},
        {"the second draw sent to another target", false, false,
         [&] {
             ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &other, nullptr),
                       D3D_OK);
             ASSERT_EQ(device->ColorFill(other, nullptr, kBlack), D3D_OK);
             ASSERT_EQ(device->SetRenderTarget(0, other), D3D_OK);
         },
         kFirst, kBlack,
         [&] {
             const std::vector<uint32_t> pixels = readPixels(other);
             EXPECT_EQ(pixels[0], kBlack);
             EXPECT_EQ(pixels[kWidth - 1], kFirst);
             IDirect3DSurface9* surface = backBuffer();
             device->SetRenderTarget(0, surface);
             surface->Release();
         }},
    };
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        D3D9SIM_setRasterThreads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads");
            bound = solid(kFirst);
            ASSERT_NE(bound, nullptr);
            if (c.lockable) {
                ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                     &canvas, nullptr),
                          D3D_OK);
                ASSERT_EQ(device->SetRenderTarget(0, canvas), D3D_OK);
            } else {
                canvas = backBuffer();
            }
            device->SetTexture(0, bound);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetPixelShader(c.shader ? constantShader : nullptr);
            device->SetPixelShaderConstantF(0, firstConstant, 1);
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            quad(0, kHalf);
            c.between();
            quad(kHalf, kWidth);
            ASSERT_EQ(device->EndScene(), D3D_OK);
            c.after();
            device->SetTexture(0, nullptr);
            if (bound) bound->Release();
            if (other) other->Release();
            if (targetTexture) targetTexture->Release();
            bound = nullptr;
            other = nullptr;
            targetTexture = nullptr;

            const std::vector<uint32_t> pixels = readPixels(canvas);
            if (c.lockable) {
                IDirect3DSurface9* surface = backBuffer();
                device->SetRenderTarget(0, surface);
                surface->Release();
            }
            canvas->Release();
            canvas = nullptr;
            size_t wrongLeft = 0, wrongRight = 0;
            for (UINT y = 0; y < kHeight; ++y) {
                for (UINT x = 0; x < kWidth; ++x) {
                    const uint32_t p = pixels[y * kWidth + x];
                    if (x < kHalf) {
                        wrongLeft += p != c.left;
                    } else {
                        wrongRight += p != c.right;
                    }
                }
            }
            EXPECT_EQ(wrongLeft, 0u);
            EXPECT_EQ(wrongRight, 0u);
        }
    }
    device->SetPixelShader(nullptr);
    constantShader->Release();
}

// Queued fixed-function draws are processed at the finish, after the program has moved on: each
// must still be drawn from the vertices, indices, matrices, lights and clip planes of its own
// call, as one thread (which draws each at once) draws it.
TEST_F(D3D9RasterThreads, AQueuedDrawIsDrawnFromWhatItsCallSaw) {
    struct LitVertex {
        float x, y, z;
        float nx, ny, nz;
        float u, v;
    };
    constexpr DWORD kLitFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    auto quadAt = [](float x, float y, float size, LitVertex* out) {
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            out[k] = {x + size * corners[k][0],
                      y + size * corners[k][1],
                      0.0f,
                      0.3f * corners[k][0],
                      0.2f,
                      -1.0f,
                      corners[k][0],
                      corners[k][1]};
        }
    };
    auto translation = [](float x, float y, float z) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        return m;
    };
    auto render = [&](unsigned threads) {
        D3D9SIM_setRasterThreads(threads);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
        D3DXMATRIX projection, view;
        D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 150.0f / 110.0f, 0.5f, 50.0f);
        D3DXMatrixIdentity(&view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
        material.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Direction = {0.2f, -0.3f, 1.0f};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        modulateBilinearTexture();
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetFVF(kLitFVF);

        IDirect3DVertexBuffer9* vertices = nullptr;
        IDirect3DIndexBuffer9* indices = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(8 * sizeof(LitVertex), 0, kLitFVF, D3DPOOL_MANAGED, &vertices, nullptr),
                  D3D_OK);
        EXPECT_EQ(
            device->CreateIndexBuffer(6 * sizeof(uint16_t), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
            D3D_OK);
        if (!vertices || !indices) return Frame{};
        auto writeQuads = [&](float x0, float x1) {
            void* data = nullptr;
            ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
            auto* v = static_cast<LitVertex*>(data);
            quadAt(x0, -1.5f, 2.5f, v);
            quadAt(x1, 0.0f, 2.0f, v + 4);
            vertices->Unlock();
        };
        writeQuads(-2.0f, 0.5f);
        {
            void* data = nullptr;
            EXPECT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
            const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
            std::memcpy(data, quad, sizeof(quad));
            indices->Unlock();
        }
        device->SetStreamSource(0, vertices, 0, sizeof(LitVertex));
        device->SetIndices(indices);

        EXPECT_EQ(device->BeginScene(), D3D_OK);
        D3DXMATRIX world = translation(0.0f, 0.0f, 4.0f);
        device->SetTransform(D3DTS_WORLD, &world);
        // The first quad, then the second from the same indices moved on by four vertices.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
        // The vertices rewritten, the world moved and the light turned: the next draws see these,
        // the ones before do not.
        writeQuads(-1.0f, -2.5f);
        world = translation(0.3f, -0.4f, 5.0f);
        device->SetTransform(D3DTS_WORLD, &world);
        light.Diffuse = {0.2f, 1.0f, 0.4f, 1.0f};
        device->SetLight(0, &light);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        // A user clip plane, taken in world space, through the second quad.
        const float plane[4] = {1.0f, 0.5f, 0.0f, 1.8f};
        device->SetClipPlane(0, plane);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        world = translation(-0.2f, 0.1f, 3.5f);
        device->SetTransform(D3DTS_WORLD, &world);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
        // Both buffers unbound and released while their draws wait.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        vertices->Release();
        indices->Release();
        // From the program's memory, which it overwrites once the call returns.
        LitVertex user[4];
        quadAt(0.8f, -1.8f, 1.2f, user);
        world = translation(0.0f, 0.0f, 4.5f);
        device->SetTransform(D3DTS_WORLD, &world);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, user, sizeof(LitVertex)), D3D_OK);
        quadAt(-3.0f, -3.0f, 6.0f, user);
        // Another vertex layout: the draws before it keep reading theirs.
        struct ColouredVertex {
            float x, y, z;
            D3DCOLOR diffuse;
        };
        const ColouredVertex coloured[3] = {
            {-2.2f, 1.0f, 0.0f, 0xFFFF4000u}, {-0.5f, 2.0f, 0.0f, 0xFF00C0FFu}, {-1.8f, 2.4f, 0.0f, 0xFF80FF40u}};
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, coloured, sizeof(ColouredVertex)), D3D_OK);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return readFrame();
    };
    const Frame one = render(1);
    // Every draw reached the target: the background and at least four lit colours show.
    std::set<uint32_t> colours(one.colour.begin(), one.colour.end());
    EXPECT_GE(colours.size(), 5u);
    size_t background = std::count(one.colour.begin(), one.colour.end(), 0xFF102030u);
    EXPECT_GT(background, one.colour.size() / 4);
    EXPECT_LT(background, one.colour.size() * 3 / 4);
    expectEveryCountDraws(one, render);
}

// Clears wait with the queued draws, in their place among them, and draws with different
// textures and states share one finish: the pictures and depths are those one thread draws at
// once, where a clear follows a draw, a depth clear is cleared again with nothing between that
// reads it, a clear covers only the viewport, and a texture is released while its draw waits.
TEST_F(D3D9RasterThreads, QueuedClearsAndSetUpsKeepTheirPlaceAmongTheDraws) {
    auto quad = [&](float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
        const ThreadsSceneVertex v[4] = {{x0, y0, z, 1, colour, 0, 0},
                                         {x1, y0, z, 1, colour, 1.5f, 0},
                                         {x0, y1, z, 1, colour, 0, 1.5f},
                                         {x1, y1, z, 1, colour, 1.5f, 1.5f}};
        draw(D3DPT_TRIANGLESTRIP, 2, v);
    };
    // Made before the frames: writing a texture's texels draws the queue first.
    std::vector<IDirect3DTexture9*> made;
    for (int i = 0; i < 8; ++i) {
        made.push_back(
            makeTexture(device, 8, 8, [](UINT x, UINT y, UINT) { return ((x ^ y) & 1) ? 0xFFFF00FFu : 0xFF00FF00u; }));
    }
    auto makeStripes = [&] {
        IDirect3DTexture9* next = made.back();
        made.pop_back();
        return next;
    };
    auto render = [&](unsigned threads) {
        D3D9SIM_setRasterThreads(threads);
        EXPECT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 0.25f, 3),
            D3D_OK);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        // A sky that neither tests nor writes depth, then the depth cleared again.
        modulateBilinearTexture();
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        quad(-5, -5, 160, 120, 0.9f, 0xFFC08040);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
        // Depth-tested draws with another texture; the first is released while its draw waits.
        IDirect3DTexture9* stripes = makeStripes();
        device->SetTexture(0, stripes);
        stripes->Release();
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        quad(10, 5, 120, 70, 0.5f, 0xFFFFFFFF);
        device->SetTexture(0, texture);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        quad(40, 30, 150, 100, 0.4f, 0x80FFFFFF);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // A colour clear after the draws, and a depth clear of a smaller viewport.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1.0f, 0), D3D_OK);
        D3DVIEWPORT9 small{20, 17, 90, 50, 0.0f, 1.0f};
        device->SetViewport(&small);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0), D3D_OK);
        D3DVIEWPORT9 whole{0, 0, 150, 110, 0.0f, 1.0f};
        device->SetViewport(&whole);
        quad(0, 0, 150, 110, 0.42f, 0xFF8080FF);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return readFrame();
    };
    const Frame one = render(1);
    // Drawn in one finish, by the read-back: no texture, state or clear drew the queue first.
    const uint64_t finishes = D3D9SIM_finishes();
    render(2);
    EXPECT_EQ(D3D9SIM_finishes() - finishes, 1u);
    // The depth clear of the smaller viewport held back the last quad there, and only there.
    EXPECT_EQ(one.colour[30 * 150 + 30], 0xFF405060u);
    EXPECT_NE(one.colour[5 * 150 + 5], 0xFF405060u);
    expectEveryCountDraws(one, render);
    for (IDirect3DTexture9* left : made) left->Release();
}

// A fixed-function draw queued before its vertices are processed is processed at the finish
// without the vertex program a later draw set: the first quad stays where its own call put it.
TEST_F(D3D9RasterThreads, AQueuedFixedFunctionDrawIgnoresALaterVertexProgram) {
    struct ClipSpaceVertex {
        float x, y, z;
        D3DCOLOR diffuse;
    };
    const char text[] = "vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr), S_OK);
    IDirect3DVertexShader9* program = nullptr;
    ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &program), D3D_OK);
    code->Release();
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    auto quad = [&](float x0, float x1, D3DCOLOR colour) {
        const ClipSpaceVertex v[4] = {
            {x0, 0.9f, 0.5f, colour}, {x1, 0.9f, 0.5f, colour}, {x0, -0.9f, 0.5f, colour}, {x1, -0.9f, 0.5f, colour}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ClipSpaceVertex)), D3D_OK);
    };
    auto render = [&](unsigned threads) {
        D3D9SIM_setRasterThreads(threads);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->SetTransform(D3DTS_WORLD, &identity);
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        quad(-0.9f, -0.1f, 0xFF00FF00);
        device->SetVertexShader(program);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        quad(0.1f, 0.9f, 0xFFFF0000);
        device->SetVertexShader(nullptr);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return readFrame();
    };
    const Frame one = render(1);
    EXPECT_EQ(one.colour[55 * 150 + 30], 0xFF00FF00u);
    EXPECT_EQ(one.colour[55 * 150 + 120], 0xFFFF0000u);
    expectEveryCountDraws(one, render);
    program->Release();
}
