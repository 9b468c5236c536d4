// The device keeps a draw's resolved state for the next draw and works out again only what moved.
// For each kind of state, a draw after a change must give the image a device that had the new
// state from the start gives (and not the image before the change): a set-up kept too long would
// draw with the old texture, blend, shader, target or matrices.
#include "d3d9_test_device.h"

#include "platform/d3dx/d3dx9_math.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/shader/shader_device_hooks.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using d3d9test::makeTexture;

// Field order follows kLitFVF: position, normal, one texture coordinate pair. There is no vertex
// colour, so under lighting the diffuse colour comes from the material. A field added here needs
// its flag in kLitFVF too, since sizeof(LitVertex) is the stride passed to the draw.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kLitFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// One device with what the cases switch between: two textures of different patterns, two
// pixel programs, a second render target and depth buffer.
struct StateScene {
    static constexpr UINT kSize = 32;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* textures[2] = {};
    IDirect3DPixelShader9* shaders[2] = {};
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;

    // Builds the state common to all cases, so two scenes differ only by what a case does to them.
    // The checks here are EXPECT because the ASSERT macros return from the function, which a
    // constructor cannot do.
    StateScene() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = d3d9test::presentParameters(kSize, kSize);
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        // Both textures mix opaque and part-transparent texels, so changes to blending or alpha
        // testing show as well as changes of colour. Texture 0 is a checkerboard of red and
        // half-transparent white; texture 1 has two green columns beside two faint blue ones.
        textures[0] =
            makeTexture(device, 4, 4, [](UINT x, UINT y, UINT) { return (x + y) % 2 ? 0xFFFF0000u : 0x80FFFFFFu; });
        textures[1] = makeTexture(device, 4, 4, [](UINT x, UINT, UINT) { return x < 2 ? 0xFF00FF00u : 0x400000FFu; });
        // Both programs read the same inputs and differ in one instruction, multiply against add,
        // so a draw that kept the earlier program gives different colours.
        const char* programs[2] = {"ps_1_1\ntex t0\nmul r0, t0, v0\n", "ps_1_1\ntex t0\nadd r0, t0, v0\n"};
        for (int i = 0; i < 2; ++i) {
            LPD3DXBUFFER code = nullptr;
            EXPECT_EQ(D3DXAssembleShader(programs[i], static_cast<UINT>(std::strlen(programs[i])), nullptr, nullptr, 0,
                                         &code, nullptr),
                      S_OK);
            if (code) {
                device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shaders[i]);
                code->Release();
            }
        }
        // Passes the position through and colours from c0.
        const char vsText[] = "vs_1_1\ndcl_position v0\ndcl_texcoord v7\nmov oPos, v0\nmov oT0, v7\nmov oD0, c0\n";
        LPD3DXBUFFER vsCode = nullptr;
        EXPECT_EQ(D3DXAssembleShader(vsText, sizeof(vsText) - 1, nullptr, nullptr, 0, &vsCode, nullptr), S_OK);
        if (vsCode) {
            device->CreateVertexShader(static_cast<const DWORD*>(vsCode->GetBufferPointer()), &vertexShader);
            vsCode->Release();
        }
        // This fills c0, which the vertex shader copies to the diffuse colour. It has no effect on
        // a draw until a case binds that shader.
        const float green[4] = {0.25f, 1.0f, 0.5f, 1.0f};
        device->SetVertexShaderConstantF(0, green, 1);
        // A quarter of the back buffer's area. The pre-transformed quad is laid out for 32 pixels
        // a side, so it runs past this target's edges and is clipped there.
        device->CreateRenderTarget(kSize / 2, kSize / 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target,
                                   nullptr);
        device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr);
        // Stage 0 modulates the magnified texture by the diffuse colour, blended over the target.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Depth testing stays off in the common state, so depth contents matter only to the
        // DepthBuffer case, whose baseline turns it on.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTexture(0, textures[0]);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // A lit quad, for the cases that change what vertex processing reads.
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, 0, 1};
        // The light points along +z and the lit quad's normals along -z, so N.L is 1 and the lit
        // colour is simply light diffuse times material diffuse: 0.75, 0.5, 0.25 here.
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = {0.75f, 0.5f, 0.25f, 1};
        device->SetMaterial(&material);
    }
    // Shaders and texture are unbound before their references are dropped, and the device goes
    // after the resources made from it, with the Direct3D object last. The null checks cover
    // resources whose creation failed.
    ~StateScene() {
        device->SetPixelShader(nullptr);
        device->SetVertexShader(nullptr);
        if (vertexShader) vertexShader->Release();
        device->SetTexture(0, nullptr);
        for (auto* t : textures)
            if (t) t->Release();
        for (auto* s : shaders)
            if (s) s->Release();
        if (target) target->Release();
        if (depth) depth->Release();
        device->Release();
        d3d->Release();
    }

    // Draws a quad over the whole target: pre-transformed, or untransformed and lit (identity
    // matrices, so the quad spans clip space) when `lit`.
    void draw(bool lit) {
        // The whole target, whatever the viewport and scissor rectangle.
        IDirect3DSurface9* surface = nullptr;
        // GetRenderTarget adds a reference to the surface, which the Release below gives back.
        device->GetRenderTarget(0, &surface);
        // Blending reads what is already in the target. Without this fill a second draw would mix
        // with the first one's image and could not match a scene that drew once.
        device->ColorFill(surface, nullptr, 0xFF202020);
        surface->Release();
        device->BeginScene();
        if (lit) {
            device->SetRenderState(D3DRS_LIGHTING, TRUE);
            const LitVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                                    {1, 1, 0.5f, 0, 0, -1, 1, 0},
                                    {-1, -1, 0.5f, 0, 0, -1, 0, 1},
                                    {1, -1, 0.5f, 0, 0, -1, 1, 1}};
            device->SetFVF(kLitFVF);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
        } else {
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
            // Direct3D 9 puts pixel centres on whole coordinates, so a quad from -0.5 to 31.5
            // covers exactly pixels 0 to 31.
            const float s = static_cast<float>(kSize) - 0.5f;
            // Texture coordinates run to 1.5, so six texels span 32 pixels: the texture is
            // magnified, which brings in the filter, and passes 1, which brings in the address
            // mode.
            const d3d9test::TLVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFC08040, 0, 0},
                                             {s, -0.5f, 0.5f, 1, 0xFFC08040, 1.5f, 0},
                                             {-0.5f, s, 0.5f, 1, 0xFFC08040, 0, 1.5f},
                                             {s, s, 0.5f, 1, 0xFFC08040, 1.5f, 1.5f}};
            device->SetFVF(d3d9test::kTLVertexFVF);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(d3d9test::TLVertex)), D3D_OK);
        }
        device->EndScene();
    }

    // The current render target's pixels.
    std::vector<uint32_t> pixels() { return d3d9test::targetPixels(device, nullptr, nullptr); }
};

// One case of the parameterized test. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct StateChange {
    const char* name;
    // Pre-transformed vertices skip vertex processing, so cases that change matrices, lights, the
    // material or a vertex shader need the lit quad to show any effect.
    bool lit;
    std::function<void(StateScene&)> change;
    // It runs before the first draw in both scenes. OtherPixelShader uses it to start from one
    // program and switch to another, where PixelShader starts from the fixed-function stages.
    std::function<void(StateScene&)> baseline = nullptr;  // what the first draw has beyond the common state
};

// The block the StateBlockApplied case records before its first draw and applies after it.
IDirect3DStateBlock9* gRecordedBlock = nullptr;

// The lambdas take the scene as an argument because each case runs on two scenes, each with its
// own device.
const StateChange kChanges[] = {
    {"Texture", false, [](StateScene& s) { s.device->SetTexture(0, s.textures[1]); }},
    {"TextureRewritten", false,
     [](StateScene& s) {
         // The texture stays bound and its pointer does not change, only its texels. A set-up that
         // compared just the bound pointer would miss this.
         D3DLOCKED_RECT locked;
         s.textures[0]->LockRect(0, &locked, nullptr, 0);
         for (int y = 0; y < 4; ++y) {
             // Rows are stepped by Pitch, in bytes, because a locked row may be longer than its
             // four texels.
             auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
             for (int x = 0; x < 4; ++x) row[x] = 0xFF0000FFu;
         }
         s.textures[0]->UnlockRect(0);
     }},
    {"TextureUnset", false, [](StateScene& s) { s.device->SetTexture(0, nullptr); }},
    {"SamplerFilter", false,
     [](StateScene& s) {
         s.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
         s.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
     }},
    {"SamplerAddress", false,
     [](StateScene& s) { s.device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR); }},
    {"StageOperation", false, [](StateScene& s) { s.device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD); }},
    {"StageArgument", false, [](StateScene& s) { s.device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR); }},
    {"SecondStage", false,
     [](StateScene& s) {
         // Stage 1 reads no texture. Stage 0 gives texture times diffuse, which cannot exceed
         // diffuse, so subtracting diffuse clamps every colour channel to 0.
         s.device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
         s.device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
         s.device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
     }},
    {"BlendFactors", false,
     [](StateScene& s) {
         // On a white texel, red 0xC0 at alpha 0x80 over the 0x20 background blends to about 0x70;
         // with both factors at one it adds up to 0xE0.
         s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
     }},
    {"BlendOff", false, [](StateScene& s) { s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE); }},
    {"AlphaTest", false,
     [](StateScene& s) {
         s.device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
         s.device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
         // The reference lies between the two texel alphas: 0x80 fails the test and leaves the
         // background, while 0xFF passes.
         s.device->SetRenderState(D3DRS_ALPHAREF, 0x90);
     }},
    {"ColourWriteMask", false,
     [](StateScene& s) { s.device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN); }},
    {"PixelShader", false, [](StateScene& s) { s.device->SetPixelShader(s.shaders[1]); }},
    {"OtherPixelShader", false, [](StateScene& s) { s.device->SetPixelShader(s.shaders[1]); },
     [](StateScene& s) { s.device->SetPixelShader(s.shaders[0]); }},
    {"RenderTarget", false, [](StateScene& s) { s.device->SetRenderTarget(0, s.target); }},
    {"DepthBuffer", false,
     [](StateScene& s) {
         // The new depth buffer holds 0, where a LESS test passes nowhere; the old one held 1.
         s.device->SetDepthStencilSurface(s.depth);
         // Clear acts on the bound depth buffer, so it must follow SetDepthStencilSurface. The
         // quad's depth of 0.5 is less than 1 but not less than 0, so the draw goes from visible
         // to rejected.
         s.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
     },
     [](StateScene& s) {
         s.device->SetRenderState(D3DRS_ZENABLE, TRUE);
         s.device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
         s.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
         s.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
     }},
    {"Viewport", false,
     [](StateScene& s) {
         // Pre-transformed vertices are not moved by the viewport, only clipped to it: columns 4
         // to 19 and rows 6 to 17 are drawn.
         const D3DVIEWPORT9 viewport{4, 6, 16, 12, 0.0f, 1.0f};
         s.device->SetViewport(&viewport);
     }},
    {"Scissor", false,
     [](StateScene& s) {
         // Right and bottom are exclusive, so 17 by 4 pixels remain. The rectangle has no effect
         // until the scissor test is enabled.
         const RECT rect{3, 5, 20, 9};
         s.device->SetScissorRect(&rect);
         s.device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
     }},
    {"VertexShader", true, [](StateScene& s) { s.device->SetVertexShader(s.vertexShader); }},
    {"VertexShaderConstant", true,
     [](StateScene& s) {
         const float red[4] = {1.0f, 0.25f, 0.0f, 0.75f};
         s.device->SetVertexShaderConstantF(0, red, 1);
     },
     [](StateScene& s) { s.device->SetVertexShader(s.vertexShader); }},
    {"WorldMatrix", true,
     [](StateScene& s) {
         D3DXMATRIX m;
         // Clip space is 2 units wide over 32 pixels, so the quad moves 8 pixels right and 4 down,
         // baring the background at the left and top.
         D3DXMatrixTranslation(&m, 0.5f, -0.25f, 0.0f);
         s.device->SetTransform(D3DTS_WORLD, &m);
     }},
    {"ProjectionMatrix", true,
     [](StateScene& s) {
         D3DXMATRIX m;
         D3DXMatrixScaling(&m, 0.5f, 0.75f, 1.0f);
         s.device->SetTransform(D3DTS_PROJECTION, &m);
     }},
    {"LightColour", true,
     [](StateScene& s) {
         D3DLIGHT9 light{};
         light.Type = D3DLIGHT_DIRECTIONAL;
         light.Diffuse = {0.25f, 1, 0.5f, 1};
         light.Direction = {0, 0, 1};
         s.device->SetLight(0, &light);
     }},
    {"LightDisabled", true, [](StateScene& s) { s.device->LightEnable(0, FALSE); }},
    {"Material", true,
     [](StateScene& s) {
         D3DMATERIAL9 material{};
         material.Diffuse = {0.25f, 1, 1, 0.5f};
         s.device->SetMaterial(&material);
     }},
    {"TextureMatrix", true,
     [](StateScene& s) {
         D3DXMATRIX m;
         D3DXMatrixScaling(&m, 0.5f, 2.0f, 1.0f);
         s.device->SetTransform(D3DTS_TEXTURE0, &m);
         // The texture matrix is ignored until this flag asks for two transformed coordinates, so
         // both calls are needed.
         s.device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
     }},
    // Recorded into a block before the first draw (which leaves the device's state as it is) and
    // applied after it: the block writes the device's tables as the setters do.
    {"StateBlockApplied", false,
     [](StateScene& s) {
         ASSERT_NE(gRecordedBlock, nullptr);
         ASSERT_EQ(gRecordedBlock->Apply(), D3D_OK);
         // The block belongs to this scene's device, so it is released while that device lives.
         // Clearing the pointer leaves it ready for the second scene, whose baseline records its
         // own block.
         gRecordedBlock->Release();
         gRecordedBlock = nullptr;
         (void)s;
     },
     [](StateScene& s) {
         // Until EndStateBlock, the setters go into the block rather than the device, so the first
         // draw still uses the common state.
         ASSERT_EQ(s.device->BeginStateBlock(), D3D_OK);
         s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         s.device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
         s.device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
         ASSERT_EQ(s.device->EndStateBlock(&gRecordedBlock), D3D_OK);
     }},
};

class D3D9DrawState : public ::testing::TestWithParam<StateChange> {
protected:
    void SetUp() override {
        D3D9SIM_resetConfig();
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
    }
    // The hooks are global, so they are removed to keep them from reaching tests that run later.
    void TearDown() override { D3D9SIM_setShaderHooks(nullptr, nullptr); }
};

TEST_P(D3D9DrawState, ADrawAfterAChangeDrawsWithTheNewState) {
    const StateChange& c = GetParam();
    std::vector<uint32_t> before, after;
    {
        // The scope destroys this scene and its device before the second is made, so no kept state
        // can carry over between them.
        StateScene scene;
        if (c.baseline) c.baseline(scene);
        scene.draw(c.lit);
        before = scene.pixels();
        c.change(scene);
        scene.draw(c.lit);
        after = scene.pixels();
    }
    std::vector<uint32_t> fresh;
    {
        StateScene scene;
        if (c.baseline) c.baseline(scene);
        // Here the change comes before any draw, so the device has no earlier set-up to reuse and
        // the image serves as the reference.
        c.change(scene);
        scene.draw(c.lit);
        fresh = scene.pixels();
    }
    ASSERT_FALSE(fresh.empty());
    // If the change did not show, a stale set-up would also match the reference and the next check
    // would prove nothing.
    EXPECT_NE(fresh, before) << "the change shows in the image";
    EXPECT_EQ(after, fresh);
}

INSTANTIATE_TEST_SUITE_P(EachStateKind, D3D9DrawState, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<StateChange>& info) {
                             return std::string(info.param.name);
                         });

// Draws that change nothing in between share one set-up; a texture switched back and forth
// every draw, as sprites of two atlases are, still draws each with its own.
TEST(D3D9DrawStateSwitch, TexturesSwitchedEveryDrawEachDrawTheirOwn) {
    D3D9SIM_resetConfig();
    StateScene scene;
    std::vector<uint32_t> images[2];
    for (int t = 0; t < 2; ++t) {
        scene.device->SetTexture(0, scene.textures[t]);
        scene.draw(false);
        images[t] = scene.pixels();
    }
    // The images must differ, or a draw with the wrong texture would pass the checks below.
    ASSERT_NE(images[0], images[1]);
    // The loop above ended on texture 1 and this one starts on texture 0, so each of the six draws
    // follows a real switch.
    for (int round = 0; round < 3; ++round) {
        for (int t = 0; t < 2; ++t) {
            scene.device->SetTexture(0, scene.textures[t]);
            scene.draw(false);
            EXPECT_EQ(scene.pixels(), images[t]) << "round " << round << ", texture " << t;
        }
    }
}

}  // namespace
