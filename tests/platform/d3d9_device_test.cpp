// The Direct3D object and device: simulated adapters, creation, lost device and Reset,
// reference counts and bindings, lock rules, state reads, call log, shader objects and the
// shader seam.
#include "d3d9_test_device.h"
#include "platform/backend.h"

#include <cstring>

using namespace d3d9test;

namespace {
// Adds nothing to DeviceTest; it gives these tests a suite name of their own while they share its
// device and parameters.
class DeviceObjectTest : public DeviceTest {};
}  // namespace

// A plain TEST that creates its own Direct3D object, because the second adapter has to be in the
// configuration first. That configuration is shared by the whole process, so it is reset at both
// ends.
TEST(Direct3DObject, AdaptersModesAndCapsComeFromTheConfiguration) {
    D3D9SIM_resetConfig();
    D3D9SIM_Adapter second = D3D9SIM_defaultAdapter();
    second.identifier.VendorId = 0x10DE;
    // One mode per format, so that filtering by format shows: the X8R8G8B8 count is 1, not 2, and
    // index 0 of R5G6B5 finds the 640x480 mode although it stands second in the list.
    second.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {640, 480, 75, D3DFMT_R5G6B5}};
    second.halCaps.TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
    // std::remove only moves the kept formats forward; erase then cuts off the tail. Adapter 0 has
    // its own entry and keeps DXT5, which the paired CheckDeviceFormat calls below rely on.
    second.textureFormats.erase(std::remove(second.textureFormats.begin(), second.textureFormats.end(), D3DFMT_DXT5),
                                second.textureFormats.end());
    D3D9SIM_config().adapters.push_back(second);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 1u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->EnumAdapterModes(1, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    // Index 1 is past the end because the index counts modes of the given format, not all modes of
    // the adapter.
    EXPECT_EQ(d3d->EnumAdapterModes(1, D3DFMT_R5G6B5, 1, &mode), D3DERR_INVALIDCALL);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
    // Windowed devices need the desktop format; full-screen ones any display format.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    // The desktop is X8R8G8B8, so a 16-bit display format fails in a window, while the same pair
    // passes full screen on the next line.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    // A format with alpha can be a back buffer, as in the first of these checks, but not a display
    // format, so even full screen it is refused.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);

    // A device on the second adapter refuses the format its adapter lacks.
    D3DPRESENT_PARAMETERS p{};
    // The zeroed structure leaves BackBufferFormat at D3DFMT_UNKNOWN, which asks a windowed device
    // to take the desktop format. CreateDevice writes its choice back into p.
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);  // filled in from the desktop
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    device->Release();
    // Set before the second object is created; the creation arguments in the next call are valid,
    // so its failure comes from this switch alone.
    D3D9SIM_config().failCreateDevice = true;
    IDirect3D9* failing = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_EQ(failing->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_NOTAVAILABLE);
    // Creation is still set to fail, yet flags without a vertex processing mode give INVALIDCALL:
    // bad arguments are reported ahead of the forced failure.
    EXPECT_EQ(failing->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3DERR_INVALIDCALL);
    failing->Release();
    d3d->Release();
    D3D9SIM_resetConfig();
}

TEST_F(DeviceObjectTest, LostDeviceSequenceLostNotResetResetOk) {
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The 2 counts the TestCooperativeLevel calls that still answer DEVICELOST: one comes next,
    // the second after the clear, and the third answers DEVICENOTRESET. The Reset and Present in
    // between do not use up the count.
    D3D9SIM_loseDevice(device, 2);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(&parameters), D3DERR_DEVICELOST);  // too early
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Drawing while lost succeeds and draws nothing.
    clear(0xFFFFFFFF);
    // The white clear left no trace: the pixel still reads zero, with no tolerance.
    EXPECT_PIXEL(32, 32, 0x00000000u, 0);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Asking again does not move the state on; it takes a successful Reset to leave
    // DEVICENOTRESET.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_FALSE(D3D9SIM_isDeviceLost(device));
}

TEST_F(DeviceObjectTest, ResetRefusesWhileDefaultPoolObjectsAreHeld) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    // Held through every Reset here, the successful one included, to show that managed objects do
    // not stand in the way.
    IDirect3DTexture9* managed = makeTexture(device, 4, 4, [](UINT, UINT, UINT) { return 0u; });
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    // A refused Reset has an effect of its own: the device was not lost before, but now it reports
    // DEVICENOTRESET until a Reset succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target->Release();
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);  // the back buffer is held too
    backBuffer->Release();
    // A default-pool texture that is only bound does not hold the reset up; Reset unbinds it.
    IDirect3DTexture9* bound = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &bound, nullptr),
              D3D_OK);
    device->SetTexture(0, bound);
    // Drops the program's reference, so that the binding to stage 0 is all that keeps the texture.
    bound->Release();
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    D3DPRESENT_PARAMETERS bigger = parameters;
    // A new width, so that the viewport read at the end shows whether Reset took the size of the
    // new back buffer.
    bigger.BackBufferWidth = 80;
    ASSERT_EQ(device->Reset(&bigger), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Starts as a non-null value that must not be dereferenced, so a null afterwards was written
    // by GetTexture. In the same way fog starts at 1, and reading 0 shows that Reset restored the
    // default.
    IDirect3DBaseTexture9* stage0 = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device->GetTexture(0, &stage0);
    EXPECT_EQ(stage0, nullptr);
    DWORD fog = 1;
    device->GetRenderState(D3DRS_FOGENABLE, &fog);
    EXPECT_EQ(fog, 0u);
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 80u);
    managed->Release();
}

// The counts returned by AddRef and Release cover the program's references; a binding keeps an
// object alive without being counted.
TEST_F(DeviceObjectTest, BindingsKeepObjectsAliveAndCountsAreThePrograms) {
    IDirect3DTexture9* texture = makeTexture(device, 1, 1, [](UINT, UINT, UINT) { return 0xFF00FF00u; });
    EXPECT_EQ(texture->AddRef(), 2u);
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    // Creation and AddRef made two references and GetSurfaceLevel a third, so this Release leaves
    // 2.
    EXPECT_EQ(texture->Release(), 2u);  // the surface holds the texture
    // A level has no separate count: releasing it returns the 1 reference left on its texture.
    EXPECT_EQ(level->Release(), 1u);
    device->SetTexture(0, texture);
    EXPECT_EQ(texture->Release(), 0u);  // the program's last reference; the binding remains
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The quad is white, so modulating with it leaves the texel's green as it is. Reading green
    // proves that the texture outlived a count of 0.
    fullScreenQuad(0xFFFFFFFF);
    EXPECT_PIXEL(32, 32, 0xFF00FF00u, 0);
    device->SetTexture(0, nullptr);  // now it goes
    // A device released while objects live stays until they are released too.
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    EXPECT_EQ(device->Release(), 0u);
    // The reference has been given up, so the fixture must not keep a pointer that could be
    // released twice.
    device = nullptr;
    void* data = nullptr;
    // The buffer keeps the device alive behind the count of 0, so locking still works until the
    // buffer itself is released.
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    buffer->Unlock();
    buffer->Release();
}

TEST_F(DeviceObjectTest, LockRules) {
    IDirect3DTexture9* texture = nullptr;
    // Zero levels asks for the full mip chain: 8, 4, 2 and 1 texels wide, hence 4 levels.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    D3DLOCKED_RECT locked;
    // DXT1 stores blocks of 4x4 texels, so a left edge of 2 falls inside a block. The next
    // rectangle, from 4 to 8, covers exactly one block and is accepted.
    RECT misaligned{2, 0, 6, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &misaligned, 0), D3DERR_INVALIDCALL);
    RECT second{4, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &locked, &second, 0), D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->LockRect(4, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // no such level
    texture->Release();

    IDirect3DTexture9* target = nullptr;
    device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    target->Release();
    // Same arguments as the target above apart from the pool: a render target cannot be managed,
    // so creation fails.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target, nullptr),
              D3DERR_INVALIDCALL);

    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    uint8_t* whole = nullptr;
    uint8_t* part = nullptr;
    // Offset and size 0 lock the whole buffer. Unlike a texture level, a buffer can be locked
    // again while locked, and both pointers lead into the same memory, 16 bytes apart.
    buffer->Lock(0, 0, reinterpret_cast<void**>(&whole), 0);
    buffer->Lock(16, 8, reinterpret_cast<void**>(&part), 0);
    EXPECT_EQ(part, whole + 16);
    // Each successful Lock needs its own Unlock, so two are due here.
    buffer->Unlock();
    buffer->Unlock();
    // 60 + 8 = 68 runs past the 64 bytes. The failed Lock leaves nothing locked, which is why the
    // Unlock after it fails too.
    EXPECT_EQ(buffer->Lock(60, 8, reinterpret_cast<void**>(&part), 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    buffer->Release();
    IDirect3DIndexBuffer9* indices = nullptr;
    // An index buffer takes only the 16-bit and 32-bit index formats; a colour format is refused.
    EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceObjectTest, StateReadsDefaultsAndTransforms) {
    // Defaults are read from a device made for this test, as the fixture may already have set
    // states on its own.
    IDirect3DDevice9* fresh = nullptr;
    D3DPRESENT_PARAMETERS p = parameters;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &fresh), D3D_OK);
    struct RenderStateCase {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Float states travel as the bits of the float in a DWORD: 0x3F800000 for the fog end is 1.0f.
    const RenderStateCase defaults[] = {{D3DRS_ZENABLE, D3DZB_TRUE},
                                        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                        {D3DRS_CULLMODE, D3DCULL_CCW},
                                        {D3DRS_LIGHTING, TRUE},
                                        {D3DRS_SRCBLEND, D3DBLEND_ONE},
                                        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                                        {D3DRS_COLORWRITEENABLE, 0xF},
                                        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
                                        {D3DRS_FOGEND, 0x3F800000},
                                        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
                                        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}};
    for (const RenderStateCase& c : defaults) {
        // No expected value equals this marker, so a getter that reports success without writing
        // anything is caught.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(fresh->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << "state " << c.state;
    }
    DWORD value = 0;
    fresh->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    // Stage 0 modulates by default while stage 1 is disabled, so a fresh device uses a single
    // texture stage.
    fresh->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    // The default coordinate set of a stage is the stage's own number, so stage 3 is read to tell
    // this from a constant 0.
    fresh->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 3u);
    fresh->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(fresh->SetRenderState(static_cast<D3DRENDERSTATETYPE>(400), 1), D3DERR_INVALIDCALL);
    // Texture stages run from 0 to 7, so 8 is the first one out of range.
    EXPECT_EQ(fresh->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);

    D3DMATRIX a{}, b{}, out{};
    // Fills a with 1 to 16 row by row and b with a pattern that repeats every five entries, so
    // that a * b and b * a differ in the element checked below.
    for (int i = 0; i < 16; ++i) {
        a.m[i / 4][i % 4] = static_cast<float>(i + 1);
        b.m[i / 4][i % 4] = static_cast<float>(i % 5);
    }
    fresh->SetTransform(D3DTS_TEXTURE2, &a);
    fresh->GetTransform(D3DTS_TEXTURE2, &out);
    EXPECT_EQ(std::memcmp(&a, &out, sizeof(a)), 0);
    fresh->SetTransform(D3DTS_WORLD, &a);
    fresh->MultiplyTransform(D3DTS_WORLD, &b);  // b * a
    fresh->GetTransform(D3DTS_WORLD, &out);
    float expected = 0;
    // Row 1 of b is 4, 0, 1, 2 and column 2 of a is 3, 7, 11, 15, giving 12 + 0 + 11 + 30 = 53.
    // The product in the other order would give 48 there.
    for (int k = 0; k < 4; ++k) expected += b.m[1][k] * a.m[k][2];
    EXPECT_FLOAT_EQ(out.m[1][2], expected);
    // 5 lies in the gap between the projection transform (3) and the first texture transform (16).
    EXPECT_EQ(fresh->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(5), &a), D3DERR_INVALIDCALL);

    D3DLIGHT9 light;
    // A light that was neither set nor enabled does not exist yet, so reading it fails;
    // LightEnable then creates it.
    EXPECT_EQ(fresh->GetLight(3, &light), D3DERR_INVALIDCALL);
    fresh->LightEnable(3, TRUE);  // a light never set: the default white directional light
    ASSERT_EQ(fresh->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Direction.z, 1.0f);

    // A new render target brings a viewport of its size.
    IDirect3DSurface9* target = nullptr;
    fresh->CreateRenderTarget(24, 12, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
    // Smaller than the new target, so the 24x12 read back must come from SetRenderTarget.
    D3DVIEWPORT9 small{2, 2, 8, 8, 0, 1};
    fresh->SetViewport(&small);
    fresh->SetRenderTarget(0, target);
    D3DVIEWPORT9 viewport;
    fresh->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 24u);
    EXPECT_EQ(viewport.Height, 12u);
    // One pixel wider than the 24-pixel target: a viewport has to lie inside it.
    D3DVIEWPORT9 tooBig{0, 0, 25, 12, 0, 1};
    EXPECT_EQ(fresh->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    EXPECT_EQ(fresh->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    target->Release();
    fresh->Release();
}

TEST_F(DeviceObjectTest, CallLogIsOffByDefaultAndRecordsInOrder) {
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    EXPECT_TRUE(D3D9SIM_callLog(device).empty());
    D3D9SIM_enableCallLog(device, true);
    IDirect3DTexture9* texture = makeTexture(device, 1, 1, [](UINT, UINT, UINT) { return 0u; });
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetTexture(1, texture);
    device->SetTexture(1, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const std::vector<std::string> log = D3D9SIM_callLog(device);
    // One entry for the texture and one for each of the four calls after it; whatever else
    // makeTexture does adds none, nor does the SetRenderState made before logging was on.
    ASSERT_EQ(log.size(), 5u);
    // rfind from position 0 tests for a prefix, since the object number after # is not fixed.
    // Enums are logged as numbers: 21 is D3DFMT_A8R8G8B8 and the last 1 is D3DPOOL_MANAGED.
    EXPECT_EQ(log[0].rfind("CreateTexture(1, 1, 1, 0, 21, 1, #", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "SetRenderState(7, 1)");
    // Cuts out the object's name from # up to the closing bracket. For an entry of 36 characters
    // ending in "#7)", # is at 33 and the length is 36 - 1 - 33 = 2, which gives "#7".
    EXPECT_EQ(log[2], "SetTexture(1, " + log[0].substr(log[0].find('#'), log[0].size() - 1 - log[0].find('#')) + ")");
    EXPECT_EQ(log[3], "SetTexture(1, null)");
    // 4278190080 is 0xFF000000 in decimal. The null rectangle pointer is left out of the entry.
    EXPECT_EQ(log[4], "Clear(0, 1, 4278190080, 1, 0)");
    D3D9SIM_clearCallLog(device);
    EXPECT_TRUE(D3D9SIM_callLog(device).empty());
    texture->Release();
}

TEST_F(DeviceObjectTest, PresentKeepsTheFrameAndCallsTheBackEndHook) {
    struct Seen {
        int calls = 0;
        uint32_t centre = 0;
        UINT width = 0;
    } seen;
    // The lambda captures nothing, so it converts to a plain function pointer; its results go
    // through the user pointer into seen.
    D3D9SIM_setPresentHook(
        [](void* user, const uint32_t* pixels, UINT width, UINT height) {
            auto* s = static_cast<Seen*>(user);
            ++s->calls;
            s->width = width;
            s->centre = pixels[(height / 2) * width + width / 2];
        },
        &seen);
    EXPECT_FALSE(D3D9SIM_lastPresentedFrame(device, nullptr, nullptr, nullptr));
    clear(0xFF112233);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The hook is not tied to a device and holds the address of a local, so it has to go before
    // the test ends. The second Present below therefore runs without it.
    D3D9SIM_setPresentHook(nullptr, nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.width, kSize);
    EXPECT_EQ(seen.centre, 0xFF112233u);
    // A gamma ramp applies to what is presented, not to the back buffer.
    D3DGAMMARAMP ramp;
    // Multiplying by 257 spreads 0..255 over 0..65535, and 255 - i turns the ramp round: 0x11
    // becomes 0xEE, 0x22 becomes 0xDD and 0x33 becomes 0xCC, while alpha stays 0xFF.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>((255 - i) * 257);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    // Nothing is drawn in between, so this shows the colour cleared for the first Present, now
    // through the ramp.
    device->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<uint32_t> frame;
    UINT width = 0, height = 0;
    ASSERT_TRUE(D3D9SIM_lastPresentedFrame(device, &frame, &width, &height));
    EXPECT_EQ(frame[0], 0xFFEEDDCCu);
    EXPECT_PIXEL(0, 0, 0xFF112233u, 0);
    EXPECT_EQ(D3D9SIM_presentCount(device), 2u);
}

TEST_F(DeviceObjectTest, AFrameShownToNobodyLeavesTheBackBufferAndTheShownFrameButFillsTextures) {
    // The destructor clears the flag even when a failed ASSERT leaves the test early; otherwise
    // later tests would run with unseen frames.
    struct Unseen {
        ~Unseen() { PLATFORM_setFrameUnseen(0); }
    } restore;
    int hookCalls = 0;
    D3D9SIM_setPresentHook([](void* user, const uint32_t*, UINT, UINT) { ++*static_cast<int*>(user); }, &hookCalls);
    clear(0xFF112233);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    PLATFORM_setFrameUnseen(1);
    clear(0xFF445566);
    fullScreenQuad(0xFF0000FF);
    // Neither the clear nor the draw reaches the back buffer.
    EXPECT_PIXEL(kSize / 2, kSize / 2, 0xFF112233u, 0);
    // What is drawn into a texture may be read by a later frame: it is drawn.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // GetRenderTarget adds a reference, so the back buffer is released once it is bound again.
    device->GetRenderTarget(0, &back);
    device->SetRenderTarget(0, target);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF778899, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> texels;
    ASSERT_TRUE(D3D9SIM_readSurface(target, &texels, nullptr, nullptr));
    EXPECT_EQ(texels[0], 0xFF778899u);
    device->SetRenderTarget(0, back);
    back->Release();
    target->Release();
    // Present still answers D3D_OK for an unseen frame, so a program's frame loop does not notice
    // the difference.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(D3D9SIM_lastPresentedFrame(device, &shown, nullptr, nullptr));
    EXPECT_EQ(shown[0], 0xFF112233u) << "the last frame shown is still the last one filled";
    EXPECT_EQ(hookCalls, 1) << "an unfilled frame goes to no window";

    // Shown again: the next frame is filled and presented.
    PLATFORM_setFrameUnseen(0);
    // The same colour that was dropped while unseen now arrives; the hook count of 2 comes from
    // the first and last Present.
    clear(0xFF445566);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3D9SIM_setPresentHook(nullptr, nullptr);
    ASSERT_TRUE(D3D9SIM_lastPresentedFrame(device, &shown, nullptr, nullptr));
    EXPECT_EQ(shown[0], 0xFF445566u);
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(DeviceObjectTest, DeclarationsAndShaderObjects) {
    const D3DVERTEXELEMENT9 duplicate[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(duplicate, &declaration), D3DERR_INVALIDCALL);
    // Skipping the first element leaves a single POSITION at offset 12, so the array is valid and
    // the duplicate alone caused the refusal.
    ASSERT_EQ(device->CreateVertexDeclaration(duplicate + 1, &declaration), D3D_OK);
    UINT count = 0;
    // A null array asks for the count alone; the 2 includes the end marker.
    declaration->GetDeclaration(nullptr, &count);
    EXPECT_EQ(count, 2u);
    declaration->Release();
    // vs_1_1 with a comment block holding an end token, then one instruction and the end.
    const DWORD tokens[] = {D3DVS_VERSION(1, 1), 0x0002FFFE, 0x0000FFFF, 0x12345678,
                            0x00000001,          0x800F0000, 0x90E40000, D3DSIO_END};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(tokens, &shader), D3D_OK);
    UINT size = 0;
    shader->GetFunction(nullptr, &size);
    // The size is in bytes: 8 tokens of 4 are 32. The high word of 0x0002FFFE makes the comment
    // two tokens long; a scan that did not skip them would stop at 0x0000FFFF after 12 bytes.
    EXPECT_EQ(size, sizeof(tokens));
    EXPECT_EQ(D3D9SIM_shaderTokens(shader), std::vector<DWORD>(tokens, tokens + 8));
    shader->Release();
    IDirect3DPixelShader9* pixelShader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(tokens, &pixelShader), D3DERR_INVALIDCALL);  // a vertex shader version
}

namespace {

// Passes the position through untransformed, so vertices must already be in clip space, and takes
// the colour from c1. It does not read the vertex colour, so the quad's blue cannot reach the
// result.
bool passThroughVertexShader(const DWORD*, UINT, const D3D9SIM_VertexAttribute* inputs, UINT count,
                             const D3D9SIM_ShaderConstants& constants, D3D9SIM_VertexOutput* out) {
    for (UINT i = 0; i < count; ++i) {
        if (inputs[i].usage == D3DDECLUSAGE_POSITION) std::copy(inputs[i].value, inputs[i].value + 4, out->position);
    }
    // Each constant register is four floats, so c1 is floats 4 to 7.
    std::copy(constants.floats + 4, constants.floats + 8, out->diffuse);  // c1
    return true;
}

// Multiplies the interpolated diffuse by c0, so the result depends on both hooks and both sets of
// constants. The unnamed parameters, the tokens among them, are not read.
bool constantPixelShader(const DWORD*, UINT, const D3D9SIM_PixelInput& input, const D3D9SIM_ShaderConstants& constants,
                         const D3D9SIM_PixelSampler&, float out[4], float*) {
    for (int k = 0; k < 4; ++k) out[k] = input.diffuse[k] * constants.floats[k];
    return true;
}

}  // namespace

TEST_F(DeviceObjectTest, ShaderHooksRunWhenInstalledElseFixedFunction) {
    // Version and end token are enough here, as the hooks compute the result without reading the
    // tokens.
    const DWORD vsTokens[] = {D3DVS_VERSION(1, 1), D3DSIO_END};
    const DWORD psTokens[] = {D3DPS_VERSION(1, 1), D3DSIO_END};
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsTokens, &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psTokens, &ps), D3D_OK);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    const float c1[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    const float p0[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    device->SetVertexShaderConstantF(1, c1, 1);
    device->SetPixelShaderConstantF(0, p0, 1);
    // The layout has to match the FVF set in draw: three floats of position, then the colour, 16
    // bytes in all.
    struct XyzColour {
        float x, y, z;
        D3DCOLOR colour;
    } quad[4] = {
        {-1, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {-1, -1, 0.5f, 0xFF0000FF}, {1, -1, 0.5f, 0xFF0000FF}};
    // Both draws use the same quad, shaders and constants, so a difference between them comes from
    // the hooks alone.
    auto draw = [&] {
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzColour));
        device->EndScene();
    };
    D3D9SIM_setShaderHooks(nullptr, nullptr);
    draw();  // no hooks: fixed function shows the vertex colour
    EXPECT_PIXEL(32, 32, 0xFF0000FFu, 0);
    D3D9SIM_setShaderHooks(passThroughVertexShader, constantPixelShader);
    draw();
    // Diffuse (1, 1, 0, 1) times c0 (0.5, 1, 1, 1) is (0.5, 1, 0, 1). Red is 0.5 * 255 = 127.5,
    // which may round to 0x7F or 0x80, hence the tolerance of 1.
    EXPECT_PIXEL(32, 32, 0xFF80FF00u, 1);
    vs->Release();
    ps->Release();
}
