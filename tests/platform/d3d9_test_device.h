// A software device for pixel tests: a 64 x 64 A8R8G8B8 back buffer with a D24S8 depth
// buffer, helpers to draw pre-transformed quads and to compare pixels per channel.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace d3d9test {

// Pre-transformed vertex with colour and one coordinate set (D3DFVF_XYZRHW | DIFFUSE | TEX1).
struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kTLVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Untransformed vertex with normal, colour and one coordinate set.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kVertexFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline std::string hex(uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", c);
    return text;
}

// True when every channel of a and b differs by at most tolerance.
// The pixels of the device's render target 0 and its size.
inline std::vector<uint32_t> targetPixels(IDirect3DDevice9* device, UINT* width, UINT* height) {
    IDirect3DSurface9* surface = nullptr;
    std::vector<uint32_t> pixels;
    if (device->GetRenderTarget(0, &surface) != D3D_OK || !surface) return pixels;
    D3D9SIM_readSurface(surface, &pixels, width, height);
    surface->Release();
    return pixels;
}

inline bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

// Windowed A8R8G8B8 back buffer of the given size with a D24S8 depth buffer.
inline D3DPRESENT_PARAMETERS presentParameters(UINT width, UINT height) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return p;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kSize = 64;

    void SetUp() override {
        D3D9SIM_resetConfig();
        createDevice(kSize, kSize);
    }

    void TearDown() override {
        if (device) {
            device->Release();
            device = nullptr;
        }
        if (d3d) d3d->Release();
        D3D9SIM_setShaderHooks(nullptr, nullptr);
    }

    void createDevice(UINT width, UINT height) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        parameters = presentParameters(width, height);
        ASSERT_EQ(
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
        // Start from a known state: no lighting, no culling, no depth, stage 0 passes diffuse.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // A quad from (x0, y0) to (x1, y1) in pixels covering exactly those pixel centres,
    // texture coordinates 0..1 across it.
    void drawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f) {
        TLVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1.0f, colour, 0.0f, 0.0f},
                            {x1 - 0.5f, y0 - 0.5f, z, 1.0f, colour, 1.0f, 0.0f},
                            {x0 - 0.5f, y1 - 0.5f, z, 1.0f, colour, 0.0f, 1.0f},
                            {x1 - 0.5f, y1 - 0.5f, z, 1.0f, colour, 1.0f, 1.0f}};
        device->SetFVF(kTLVertexFVF);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Texture stage s: its colour and alpha operations with their first two arguments.
    void stage(DWORD s, DWORD op, DWORD arg1, DWORD arg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
        device->SetTextureStageState(s, D3DTSS_COLOROP, op);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, arg1);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, arg2);
        device->SetTextureStageState(s, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(s, D3DTSS_ALPHAARG1, alphaArg1);
        device->SetTextureStageState(s, D3DTSS_ALPHAARG2, alphaArg2);
    }

    void fullScreenQuad(D3DCOLOR colour, float z = 0.5f) {
        drawQuad(0, 0, static_cast<float>(parameters.BackBufferWidth), static_cast<float>(parameters.BackBufferHeight),
                 colour, z);
    }

    void clear(D3DCOLOR colour, float z = 1.0f) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, z, 0), D3D_OK);
    }

    std::vector<uint32_t> backBufferPixels() {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, nullptr, nullptr));
        surface->Release();
        return pixels;
    }

    uint32_t pixel(UINT x, UINT y) { return backBufferPixels()[y * parameters.BackBufferWidth + x]; }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS parameters{};
};

// Every channel of the back-buffer pixel (x, y) within tolerance of the expected colour.
#define EXPECT_PIXEL(x, y, expected, tolerance)                                                      \
    do {                                                                                             \
        uint32_t actual_ = pixel((x), (y));                                                          \
        EXPECT_TRUE(d3d9test::near(actual_, (expected), (tolerance)))                                \
            << "pixel (" << (x) << ", " << (y) << ") is " << d3d9test::hex(actual_) << ", expected " \
            << d3d9test::hex(expected);                                                              \
    } while (0)

// A texture of the given size filled by fn(x, y) -> 0xAARRGGBB in the managed pool.
template <class Fn>
IDirect3DTexture9* makeTexture(IDirect3DDevice9* device, UINT width, UINT height, Fn fn, UINT levels = 1,
                               D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK) {
        return nullptr;
    }
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        texture->LockRect(level, &locked, nullptr, 0);
        for (UINT y = 0; y < desc.Height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x) row[x] = fn(x, y, level);
        }
        texture->UnlockRect(level);
    }
    return texture;
}

// The 2 x 2 texture many tests sample: red, green on the top row, blue, white below.
inline uint32_t quadrants(UINT x, UINT y, UINT) {
    static const uint32_t colours[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    return colours[y][x];
}

}  // namespace d3d9test
