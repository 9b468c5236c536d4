// Fixed-function lighting: directional, point and ambient light, material sources, specular.
#include "d3d9_test_device.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace d3d9test;

namespace {

D3DCOLORVALUE rgba(float r, float g, float b, float a = 1.0f) {
    return {r, g, b, a};
}

D3DLIGHT9 directional(float x, float y, float z, D3DCOLORVALUE diffuse) {
    D3DLIGHT9 l;
    std::memset(&l, 0, sizeof(l));
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = diffuse;
    l.Direction = {x, y, z};
    return l;
}

D3DLIGHT9 point(float x, float y, float z, float range, float a0, float a1) {
    D3DLIGHT9 l;
    std::memset(&l, 0, sizeof(l));
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = rgba(1, 1, 1);
    l.Position = {x, y, z};
    l.Range = range;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    return l;
}

class LightingTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
        D3DMATERIAL9 m;
        std::memset(&m, 0, sizeof(m));
        m.Diffuse = rgba(1, 1, 1);
        m.Ambient = rgba(1, 1, 1);
        device->SetMaterial(&m);
    }
    // A full-screen quad at depth 0.5 facing the camera (normal -z), identity matrices.
    void drawFacingQuad(D3DCOLOR colour = 0xFFFFFFFF) {
        Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, colour, 0, 0},
                          {1, 1, 0.5f, 0, 0, -1, colour, 0, 0},
                          {-1, -1, 0.5f, 0, 0, -1, colour, 0, 0},
                          {1, -1, 0.5f, 0, 0, -1, colour, 0, 0}};
        device->SetFVF(kVertexFVF);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        device->EndScene();
    }
};

}  // namespace

TEST_F(LightingTest, LightTypes) {
    struct Case {
        const char* name;
        D3DLIGHT9 light;
        uint32_t expected;
    };
    const float s60 = std::sqrt(3.0f) / 2.0f;
    const Case cases[] = {
        {"directional head-on", directional(0, 0, 1, rgba(1, 0.5f, 0.25f)), 0xFFFF8040u},
        {"directional at 60 degrees", directional(s60, 0, 0.5f, rgba(1, 1, 1)), 0xFF808080u},
        {"directional from behind", directional(0, 0, -1, rgba(1, 1, 1)), 0xFF000000u},
        // Lit per vertex: at each corner the distance is sqrt(6), N.L = 2 / sqrt(6), attenuation
        // 1 / sqrt(6): 1/3 everywhere across the quad.
        {"point, linear attenuation", point(0, 0, -1.5f, 10, 0, 1), 0xFF555555u},
        {"point out of range", point(0, 0, -1.5f, 1, 1, 0), 0xFF000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear(0xFF000000);
        device->SetLight(0, &c.light);
        device->LightEnable(0, TRUE);
        drawFacingQuad();
        EXPECT_PIXEL(32, 32, c.expected, 2);
    }
}

TEST_F(LightingTest, AmbientEmissiveAndMaterialSources) {
    device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    drawFacingQuad();
    EXPECT_PIXEL(32, 32, 0xFF404040u, 1);
    D3DMATERIAL9 m;
    std::memset(&m, 0, sizeof(m));
    m.Diffuse = rgba(1, 1, 1, 0.5f);
    m.Emissive = rgba(0.25f, 0, 0);
    device->SetMaterial(&m);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    drawFacingQuad();
    EXPECT_PIXEL(32, 32, 0x80400000u, 1);  // emissive only; alpha from the material's diffuse
    // The vertex colour as diffuse material under a white light.
    D3DLIGHT9 light = directional(0, 0, 1, rgba(1, 1, 1));
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    m.Emissive = rgba(0, 0, 0);
    device->SetMaterial(&m);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    drawFacingQuad(0xFF00FF00);
    EXPECT_PIXEL(32, 32, 0xFF00FF00u, 1);
    // Without COLORVERTEX the material wins again.
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    drawFacingQuad(0xFF00FF00);
    EXPECT_PIXEL(32, 32, 0x80FFFFFFu, 1);
}

TEST_F(LightingTest, SpecularHighlightFollowsTheHalfVector) {
    D3DMATERIAL9 m;
    std::memset(&m, 0, sizeof(m));
    m.Specular = rgba(1, 1, 1);
    m.Power = 8.0f;
    device->SetMaterial(&m);
    D3DLIGHT9 light = directional(0, 0, 1, rgba(0, 0, 0));
    light.Specular = rgba(1, 0.5f, 0.25f);
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    // A distant viewer looks along +z: the half vector is the normal, full highlight. The
    // alpha is the material's diffuse alpha (0).
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    drawFacingQuad();
    EXPECT_PIXEL(32, 32, 0x00FF8040u, 2);
    // A local viewer at the origin sees the corners (+-1, +-1, 0.5) at an angle: N.H = 0.816,
    // 0.816^8 = 0.197 of the highlight, interpolated from the corners.
    device->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
    drawFacingQuad();
    EXPECT_PIXEL(32, 32, 0x0032190Du, 2);
    // Off: the specular colour is neither computed into the pixel nor added.
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    drawFacingQuad();
    EXPECT_PIXEL(32, 32, 0x00000000u, 0);
}

TEST_F(LightingTest, WorldAndViewTransformLightsAndNormals) {
    // Rotating the quad half a turn about y makes it face away; a light along +z then lights it
    // from behind (no diffuse), while a light along -z lights its front.
    D3DMATRIX world{};
    world._11 = -1;
    world._22 = 1;
    world._33 = -1;
    world._44 = 1;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (float z : {1.0f, -1.0f}) {
        clear(0xFF000000);
        D3DLIGHT9 light = directional(0, 0, z, rgba(1, 1, 1));
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        // The quad sits at z = -0.5 after the world transform: move it back into view.
        D3DMATRIX view{};
        view._11 = view._22 = view._33 = view._44 = 1;
        view._43 = 1.0f;
        device->SetTransform(D3DTS_VIEW, &view);
        drawFacingQuad();
        EXPECT_PIXEL(32, 32, z > 0 ? 0xFF000000u : 0xFFFFFFFFu, 1);
    }
}

// A singular world matrix has no inverse: its model is lit as if the world did not turn the
// normals, so a quad facing the light stays fully lit whichever rows the world repeats (or zeroes),
// while the view still turns them into camera space with the lights.
TEST_F(LightingTest, SingularWorldMatrixLeavesNormalsToTheView) {
    const float s60 = std::sqrt(3.0f) / 2.0f;
    auto world = [](std::initializer_list<float> rows) {
        D3DMATRIX m{};
        auto v = rows.begin();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m.m[i][j] = *v++;
        }
        m._44 = 1;
        return m;
    };
    const D3DMATRIX flatten = world({1, 0, 0, 0, 1, 0, 0, 0, 0});  // z to 0: the quad stays where it is
    const D3DMATRIX shear = world({1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0});
    D3DMATRIX view{};  // the flattened quad at z 0 moved to the middle of the depth range
    view._11 = view._22 = view._33 = view._44 = 1;
    view._43 = 0.5f;
    // Turned 30 degrees about x: the light turns with the view, so the lighting does not change.
    D3DMATRIX tilted = view;
    tilted._22 = tilted._33 = s60;
    tilted._23 = 0.5f;
    tilted._32 = -0.5f;
    struct Case {
        const char* name;
        D3DMATRIX world;
        const D3DMATRIX* view;
        D3DLIGHT9 light;  // Type 0: the default light LightEnable makes
        BOOL normalize;
        D3DCOLOR vertex;
        uint32_t expected;
    };
    const D3DLIGHT9 none{};
    const Case cases[] = {
        {"flattened, head-on", flatten, &view, directional(0, 0, 1, rgba(1, 1, 1)), FALSE, 0xFFFFFFFF, 0xFFFFFFFFu},
        {"flattened, at 60 degrees, normalized", flatten, &view, directional(s60, 0, 0.5f, rgba(1, 1, 1)), TRUE,
         0xFFFFFFFF, 0xFF808080u},
        {"flattened, from behind", flatten, &view, directional(0, 0, -1, rgba(1, 1, 1)), FALSE, 0xFFFFFFFF,
         0xFF000000u},
        {"flattened with a shear", shear, &view, directional(0, 0, 1, rgba(1, 0.5f, 0.25f)), FALSE, 0xFFFFFFFF,
         0xFFFF8040u},
        // The vertex colour as the diffuse material, under the default light.
        {"first and third rows equal", world({1, 0, 1, 0, 1, 0, 1, 0, 1}), &view, none, FALSE, 0xFF0000FF, 0xFF0000FFu},
        {"last two rows equal", world({1, 0, 0, 0, 1, 1, 0, 1, 1}), &view, none, FALSE, 0xFF0000FF, 0xFF0000FFu},
        {"rows equal up to rounding", world({0.3f, 0.7f, 0.1f, 0.2f, 0.9f, 0.4f, 0.2f, 0.9f, 0.4f}), &view, none, FALSE,
         0xFF0000FF, 0xFF0000FFu},
        {"rows equal, a tilted view", world({1, 0, 1, 0, 1, 0, 1, 0, 1}), &tilted, none, FALSE, 0xFF0000FF,
         0xFF0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTransform(D3DTS_VIEW, c.view);
        device->SetTransform(D3DTS_WORLD, &c.world);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.vertex == 0xFFFFFFFF ? D3DMCS_MATERIAL : D3DMCS_COLOR1);
        device->LightEnable(0, FALSE);
        if (c.light.Type != 0) device->SetLight(0, &c.light);
        // Without a SetLight the enabled light is Direct3D's default: white, along +z.
        device->LightEnable(c.light.Type != 0 ? 0 : 1, TRUE);
        clear(0xFF000000);
        drawFacingQuad(c.vertex);
        EXPECT_PIXEL(32, 32, c.expected, 2);
        EXPECT_PIXEL(30, 36, c.expected, 2);
        device->LightEnable(1, FALSE);
    }
}
