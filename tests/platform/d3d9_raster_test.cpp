// Rasterisation: coverage rules, depth tests, culling, clipping, interpolation, fill modes,
// scissor, viewport, colour-write mask and clears.
#include "d3d9_test_device.h"

#include <cmath>

using namespace d3d9test;

namespace {

// Draws small shapes through the Direct3D 9 device and compares what comes back with expected
// pixels, depth values or return codes. A typical test clears the target to a known colour, sets
// the states under test, draws between BeginScene and EndScene, then probes pixels well inside or
// outside the shape. XyzColour vertices pass through the transforms, clipping and viewport, while
// TLVertex ones are given directly in screen coordinates. Pixel centres lie on whole screen
// coordinates, so a quad from -0.5 to 63.5 covers columns 0 to 63. Table-driven tests clear again
// for each case, because the previous case has already changed the target.
struct XyzColour {
    float x, y, z;
    D3DCOLOR colour;
};
// Must describe XyzColour exactly: three position floats, then the packed diffuse colour. XYZ
// rather than XYZRHW is what sends these vertices through the transforms and clipping.
constexpr DWORD kXyzColourFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class RasterTest : public DeviceTest {
protected:
    // A triangle of untransformed vertices (identity matrices: clip space is the input).
    void drawTriangles(const XyzColour* vertices, UINT count) {
        device->SetFVF(kXyzColourFVF);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // The count is in triangles, so the array must hold 3 * count vertices. A failing ASSERT
        // here returns from this helper only, and the calling test carries on.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, vertices, sizeof(XyzColour)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
};

}  // namespace

TEST_F(RasterTest, QuadCoversExactlyItsPixelCentres) {
    clear(0xFF000000);
    drawQuad(8, 8, 24, 24, 0xFFFF8000);
    const std::vector<uint32_t> pixels = backBufferPixels();
    int covered = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            EXPECT_EQ(pixels[y * kSize + x], inside ? 0xFFFF8000u : 0xFF000000u) << x << "," << y;
            // The bool adds 0 or 1, so the total should be 16 * 16 = 256.
            covered += inside;
        }
    }
    EXPECT_EQ(covered, 256);
}

TEST_F(RasterTest, TrianglesSharingAnEdgeDrawEachPixelOnce) {
    // Additive blending shows any pixel drawn twice along the shared diagonals.
    clear(0xFF000000);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // One draw over black leaves 0x40 in each colour channel and two leave 0x80, so a pixel hit
    // twice reads 0xFF808080. Alpha saturates at 0xFF and does not affect the comparison.
    const D3DCOLOR c = 0xFF404040;
    // The centre, four corners and the first corner again make four triangles that close the loop.
    // The fractional coordinates give the shared edges uneven slopes.
    TLVertex fan[6] = {{32.3f, 30.7f, 0.5f, 1, c, 0, 0}, {3.2f, 1.9f, 0.5f, 1, c, 0, 0},
                       {60.1f, 5.4f, 0.5f, 1, c, 0, 0},  {61.7f, 59.3f, 0.5f, 1, c, 0, 0},
                       {4.6f, 62.2f, 0.5f, 1, c, 0, 0},  {3.2f, 1.9f, 0.5f, 1, c, 0, 0}};
    device->SetFVF(kTLVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(TLVertex));
    device->EndScene();
    // Black is accepted because the fan's outline stops short of the target's borders, leaving
    // some pixels undrawn.
    for (uint32_t p : backBufferPixels()) EXPECT_TRUE(p == 0xFF000000u || p == 0xFF404040u) << hex(p);
}

TEST_F(RasterTest, DepthCompareFunctions) {
    struct Case {
        D3DCMPFUNC func;
        float incoming;
        bool passes;
    };
    // The depth buffer holds 0.5; the incoming quad is nearer, equal or farther.
    const Case cases[] = {
        {D3DCMP_NEVER, 0.25f, false},        {D3DCMP_LESS, 0.25f, true},     {D3DCMP_LESS, 0.5f, false},
        {D3DCMP_EQUAL, 0.5f, true},          {D3DCMP_EQUAL, 0.25f, false},   {D3DCMP_LESSEQUAL, 0.5f, true},
        {D3DCMP_LESSEQUAL, 0.75f, false},    {D3DCMP_GREATER, 0.75f, true},  {D3DCMP_GREATER, 0.5f, false},
        {D3DCMP_NOTEQUAL, 0.75f, true},      {D3DCMP_NOTEQUAL, 0.5f, false}, {D3DCMP_GREATEREQUAL, 0.5f, true},
        {D3DCMP_GREATEREQUAL, 0.25f, false}, {D3DCMP_ALWAYS, 0.75f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.func << " z " << c.incoming);
        // Depth goes back to 0.5 for each case, since a passing quad may have replaced it with its
        // own z. The comparison reads incoming against stored: LESS with 0.25 passes because 0.25
        // < 0.5.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        fullScreenQuad(0xFFFFFFFF, c.incoming);
        EXPECT_PIXEL(32, 32, c.passes ? 0xFFFFFFFFu : 0xFF000000u, 0);
    }
}

TEST_F(RasterTest, DepthWriteOnlyWhenEnabledAndDepthTestOn) {
    IDirect3DSurface9* depth = nullptr;
    // The getter hands out a reference of its own, which the Release at the end of the test gives
    // back.
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    struct Case {
        DWORD zEnable, zWrite;
        float expected;
    };
    // The quad is at 0.25 over a buffer cleared to 1.0, so 0.25 means depth was written and 1.0
    // that it was not. The last case shows that switching the depth test off also stops writes,
    // even with ZWRITEENABLE on.
    const Case cases[] = {{TRUE, TRUE, 0.25f}, {TRUE, FALSE, 1.0f}, {FALSE, TRUE, 1.0f}};
    for (const Case& c : cases) {
        clear(0xFF000000, 1.0f);
        device->SetRenderState(D3DRS_ZENABLE, c.zEnable);
        device->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        fullScreenQuad(0xFFFFFFFF, 0.25f);
        std::vector<float> values;
        ASSERT_TRUE(D3D9SIM_readDepth(depth, &values, nullptr, nullptr));
        // Values are stored row by row, so this is row 32, column 32.
        EXPECT_FLOAT_EQ(values[32 * kSize + 32], c.expected) << c.zEnable << c.zWrite;
    }
    depth->Release();
}

TEST_F(RasterTest, CullModesByWinding) {
    // On screen, y grows downwards: (8,8) -> (56,8) -> (8,56) runs clockwise.
    struct Case {
        D3DCULL mode;
        bool clockwise;
        bool drawn;
    };
    // The mode names the winding that is thrown away: D3DCULL_CW drops clockwise triangles and
    // keeps the others.
    const Case cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_NONE, false, true}, {D3DCULL_CW, true, false},
                          {D3DCULL_CW, false, true},  {D3DCULL_CCW, true, true},   {D3DCULL_CCW, false, false}};
    for (const Case& c : cases) {
        clear(0xFF000000);
        device->SetRenderState(D3DRS_CULLMODE, c.mode);
        TLVertex tri[3] = {
            {8, 8, 0.5f, 1, 0xFF00FF00, 0, 0}, {56, 8, 0.5f, 1, 0xFF00FF00, 0, 0}, {8, 56, 0.5f, 1, 0xFF00FF00, 0, 0}};
        // Swapping two corners reverses the winding but covers the same area, so one probe serves
        // both: at (16,16), x + y is 32, well inside the slanted edge where x + y = 64.
        if (!c.clockwise) std::swap(tri[1], tri[2]);
        device->SetFVF(kTLVertexFVF);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex));
        device->EndScene();
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " clockwise " << c.clockwise);
        EXPECT_PIXEL(16, 16, c.drawn ? 0xFF00FF00u : 0xFF000000u, 0);
    }
}

TEST_F(RasterTest, StripKeepsOneWindingForCulling) {
    // A quad as a strip: the second triangle is stored the other way round but is not culled.
    clear(0xFF000000);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    drawQuad(0, 0, 64, 64, 0xFF0000FF);
    // The two probes lie on opposite sides of the quad's diagonal, one in each triangle. Culling
    // by raw strip order would lose one of them.
    EXPECT_PIXEL(10, 10, 0xFF0000FFu, 0);
    EXPECT_PIXEL(54, 54, 0xFF0000FFu, 0);
}

TEST_F(RasterTest, GouraudInterpolatesAndFlatUsesFirstVertex) {
    clear(0xFF000000);
    TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                        {63.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                        {-0.5f, 63.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                        {63.5f, 63.5f, 0.5f, 1, 0xFF0000FF, 0, 0}};
    device->SetFVF(kTLVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
    device->EndScene();
    // Halfway down: half red, half blue.
    EXPECT_PIXEL(20, 31, 0xFF7F0080u, 3);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
    device->EndScene();
    // Smooth shading would leave red at only about 94 on this row, so full red shows that the flat
    // mode took effect.
    EXPECT_PIXEL(5, 40, 0xFFFF0000u, 0);  // first triangle: its first vertex is red
}

TEST_F(RasterTest, PerspectiveCorrectInterpolation) {
    // A quad whose right edge is four times farther (rhw 0.25): the colour halfway across the
    // screen is the value a quarter of the way along the quad, not the screen-space average.
    clear(0xFF000000);
    TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFF000000, 0, 0},
                        {63.5f, -0.5f, 0.5f, 0.25f, 0xFFFFFFFF, 0, 0},
                        {-0.5f, 63.5f, 0.5f, 1.0f, 0xFF000000, 0, 0},
                        {63.5f, 63.5f, 0.5f, 0.25f, 0xFFFFFFFF, 0, 0}};
    device->SetFVF(kTLVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
    device->EndScene();
    // At screen fraction s = 0.5: t = s*q1 / ((1-s)*q0 + s*q1) = 0.125 / 0.625 = 0.2.
    EXPECT_PIXEL(32, 32, 0xFF333333u, 3);
}

TEST_F(RasterTest, TransformedTriangleIsClippedAtTheNearPlane) {
    // Half of the quad lies in front of the near plane (z < 0) and is cut away.
    clear(0xFF000000);
    const D3DCOLOR c = 0xFFFFFF00;
    // Depth falls from 0.5 at x = -1 to -0.5 at x = 1, crossing zero at x = 0, which is the middle
    // of the screen. Column 8 therefore keeps a positive z and column 56 a negative one.
    XyzColour quad[6] = {{-1, -1, 0.5f, c}, {-1, 1, 0.5f, c}, {1, 1, -0.5f, c},
                         {-1, -1, 0.5f, c}, {1, 1, -0.5f, c}, {1, -1, -0.5f, c}};
    drawTriangles(quad, 2);
    EXPECT_PIXEL(8, 32, c, 0);
    EXPECT_PIXEL(56, 32, 0xFF000000u, 0);
}

TEST_F(RasterTest, ViewportMapsClipSpace) {
    clear(0xFF000000);
    // The second pair is a size, not a corner: clip space -1 to 1 maps to 16 to 48, so pixels 16
    // to 47 are covered on each axis.
    D3DVIEWPORT9 viewport{16, 16, 32, 32, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    const D3DCOLOR c = 0xFF00FFFF;
    XyzColour quad[6] = {{-1, -1, 0.5f, c}, {-1, 1, 0.5f, c}, {1, 1, 0.5f, c},
                         {-1, -1, 0.5f, c}, {1, 1, 0.5f, c},  {1, -1, 0.5f, c}};
    drawTriangles(quad, 2);
    EXPECT_PIXEL(20, 20, c, 0);
    EXPECT_PIXEL(44, 44, c, 0);
    EXPECT_PIXEL(12, 32, 0xFF000000u, 0);
    EXPECT_PIXEL(52, 32, 0xFF000000u, 0);
    // Clears are limited to the viewport too.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_PIXEL(32, 32, 0xFFFF0000u, 0);
    EXPECT_PIXEL(8, 8, 0xFF000000u, 0);
}

TEST_F(RasterTest, ScissorLimitsDrawingWhenEnabled) {
    clear(0xFF000000);
    // Right and bottom are exclusive, so columns 0 to 31 stay drawable.
    RECT scissor{0, 0, 32, 64};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    fullScreenQuad(0xFFFFFFFF);
    EXPECT_PIXEL(16, 32, 0xFFFFFFFFu, 0);
    EXPECT_PIXEL(48, 32, 0xFF000000u, 0);
}

TEST_F(RasterTest, ColourWriteMaskKeepsMaskedChannels) {
    struct Case {
        DWORD mask;
        uint32_t expected;
    };
    // Colours are packed as alpha, red, green, blue. With only red enabled, 0xDD replaces 0x22 and
    // the rest of the cleared value stays: 0x11DD3344.
    const Case cases[] = {{0xF, 0xCCDDEEFFu},
                          {D3DCOLORWRITEENABLE_RED, 0x11DD3344u},
                          {D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE, 0x1122EEFFu},
                          {D3DCOLORWRITEENABLE_ALPHA, 0xCC223344u},
                          {0, 0x11223344u}};
    for (const Case& c : cases) {
        // The previous case's mask may still be set here. That case changed only the channels in
        // its mask, so this clear restores the full value whether or not clears obey the mask.
        clear(0x11223344);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, c.mask);
        fullScreenQuad(0xCCDDEEFF);
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        EXPECT_PIXEL(32, 32, c.expected, 0);
    }
}

TEST_F(RasterTest, ClearRectanglesAndStencilNeedsAStencilFormat) {
    clear(0xFF000000);
    D3DRECT rects[2] = {{0, 0, 16, 16}, {48, 48, 64, 64}};
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    EXPECT_PIXEL(8, 8, 0xFF00FF00u, 0);
    EXPECT_PIXEL(56, 56, 0xFF00FF00u, 0);
    EXPECT_PIXEL(32, 32, 0xFF000000u, 0);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);  // D24S8 has stencil
    device->SetDepthStencilSurface(nullptr);
    // With no depth surface bound there is nothing for a depth clear to act on, so the call must
    // fail rather than be ignored.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(RasterTest, LinesAndPoints) {
    clear(0xFF000000);
    TLVertex strip[3] = {
        {4, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {40, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {40, 30, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    TLVertex point = {50, 50, 0.5f, 1, 0xFFFF0000, 0, 0};
    device->SetFVF(kTLVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, strip, sizeof(TLVertex));
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(TLVertex));
    device->EndScene();
    for (UINT x = 4; x <= 40; ++x) EXPECT_PIXEL(x, 4, 0xFFFFFFFFu, 0);
    // The range includes row 30, so the strip's final end point must be drawn too.
    for (UINT y = 4; y <= 30; ++y) EXPECT_PIXEL(40, y, 0xFFFFFFFFu, 0);
    EXPECT_PIXEL(20, 5, 0xFF000000u, 0);
    EXPECT_PIXEL(41, 20, 0xFF000000u, 0);
    EXPECT_PIXEL(50, 50, 0xFFFF0000u, 0);
    EXPECT_PIXEL(51, 50, 0xFF000000u, 0);
}

TEST_F(RasterTest, WireframeDrawsOnlyEdges) {
    clear(0xFF000000);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    drawQuad(10, 10, 50, 50, 0xFFFFFFFF);
    // Wireframe also draws the edge the two triangles share. Running from upper right to lower
    // left it follows x + y = 59, and this probe has x + y = 60, so moving the quad or the probe
    // can put it on that line.
    EXPECT_PIXEL(30, 30, 0xFF000000u, 0);
    EXPECT_PIXEL(30, 10, 0xFFFFFFFFu, 0);  // top edge runs through pixel row 10 (y = 9.5 rounds up)
}

TEST_F(RasterTest, IndexedDrawsUseBaseVertexAndIndexBuffer) {
    clear(0xFF000000);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, kTLVertexFVF, D3DPOOL_MANAGED, &vb,
                                         nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    TLVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // Vertices 0..3 are a red quad on the left, 4..7 a green quad on the right.
    for (int q = 0; q < 2; ++q) {
        // The quads meet at 31.5, between pixel centres, so columns 0 to 31 belong to the left one
        // and 32 to 63 to the right.
        const float x0 = q ? 31.5f : -0.5f, x1 = q ? 63.5f : 31.5f;
        const D3DCOLOR c = q ? 0xFF00FF00 : 0xFFFF0000;
        v[4 * q + 0] = {x0, -0.5f, 0.5f, 1, c, 0, 0};
        v[4 * q + 1] = {x1, -0.5f, 0.5f, 1, c, 0, 0};
        v[4 * q + 2] = {x0, 63.5f, 0.5f, 1, c, 0, 0};
        v[4 * q + 3] = {x1, 63.5f, 0.5f, 1, c, 0, 0};
    }
    vb->Unlock();
    uint16_t* indices = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&indices), 0), D3D_OK);
    // Both triangles run clockwise on screen, so they have the same winding for culling.
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    std::copy(list, list + 6, indices);
    ib->Unlock();
    device->SetFVF(kTLVertexFVF);
    device->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    device->SetIndices(ib);
    device->BeginScene();
    // The base vertex 4 is added to each index, so 0 to 3 fetch vertices 4 to 7 and only the green
    // quad appears.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    // Reading past the end of the index buffer is refused.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    device->EndScene();
    EXPECT_PIXEL(48, 32, 0xFF00FF00u, 0);
    EXPECT_PIXEL(16, 32, 0xFF000000u, 0);
    vb->Release();
    ib->Release();
}

TEST_F(RasterTest, DrawingNeedsASceneAndAVertexFormat) {
    TLVertex v[3] = {};
    // The format is set first so that the missing scene is the only reason for the first refusal.
    // Inside the scene it is cleared, leaving the format as the reason for the second.
    device->SetFVF(kTLVertexFVF);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3DERR_INVALIDCALL);
    device->BeginScene();
    device->SetFVF(0);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    device->EndScene();
    // Scenes do not nest: the refused BeginScene opened nothing, so a single EndScene closed the
    // scene and this one has none to end.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
}
