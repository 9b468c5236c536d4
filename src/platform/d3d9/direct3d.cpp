/*
 * Answers adapter, format and capability queries from a configuration held in memory, and creates
 * devices consistent with those answers. One static configuration serves the whole process;
 * Direct3DCreate9 copies it into the new object, whose adapter data comes from that copy from then
 * on. Edits to the configuration therefore have to come before Direct3DCreate9. Queries resolve
 * the ordinal first, then the device type, then search the adapter's mode and format lists.
 * CreateDevice takes the same path, fills in defaults for windowed mode and passes the completed
 * parameters and capabilities to a Device.
 */
#include "platform/d3d9/direct3d.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/pixel_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d3d9sim {
namespace {

bool contains(const std::vector<D3DFORMAT>& list, D3DFORMAT format) {
    return std::find(list.begin(), list.end(), format) != list.end();
}

// The format with alpha that a display format may carry in its back buffer.
D3DFORMAT alphaTwin(D3DFORMAT format) {
    // R5G6B5 has no entry and falls to the default, which returns the format itself, so for it
    // CheckDeviceType accepts just the display format.
    switch (format) {
        case D3DFMT_X8R8G8B8: return D3DFMT_A8R8G8B8;
        case D3DFMT_X1R5G5B5: return D3DFMT_A1R5G5B5;
        default: return format;
    }
}

D3D9SIM_Config& mutableConfig() {
    // Built on the first call, so callers get a filled configuration whatever the order of static
    // initialisation. C++ guards that first construction against concurrent calls, but nothing
    // here locks later edits.
    static D3D9SIM_Config config = [] {
        D3D9SIM_Config c;
        c.adapters.push_back(D3D9SIM_defaultAdapter());
        return c;
    }();
    return config;
}

}  // namespace

Direct3DImpl::Direct3DImpl(const D3D9SIM_Config& config) : config_(config) {}

ULONG Direct3DImpl::AddRef() {
    return ++refs_;
}

// Tests the value the atomic decrement returned, so of two threads releasing together just one
// sees 0 and deletes. The count is returned from a local because the object may be gone by then.
ULONG Direct3DImpl::Release() {
    ULONG now = --refs_;
    if (now == 0) delete this;
    return now;
}

// Turns an ordinal into an adapter, or null when it is past the end: with one adapter, 0 resolves
// and 1 gives null. The public methods with an ordinal depend on this test for their range check.
// The pointer refers into config_ and is valid no longer than this object.
const D3D9SIM_Adapter* Direct3DImpl::adapter(UINT ordinal) const {
    return ordinal < config_.adapters.size() ? &config_.adapters[ordinal] : nullptr;
}

// Other device types, such as D3DDEVTYPE_SW, match neither half, so callers answer
// D3DERR_NOTAVAILABLE for them.
bool Direct3DImpl::hasType(const D3D9SIM_Adapter& a, D3DDEVTYPE type) const {
    return (type == D3DDEVTYPE_HAL && a.hasHal) || (type == D3DDEVTYPE_REF && a.hasRef);
}

UINT Direct3DImpl::GetAdapterCount() {
    return static_cast<UINT>(config_.adapters.size());
}

HRESULT Direct3DImpl::GetAdapterIdentifier(UINT ordinal, DWORD, D3DADAPTER_IDENTIFIER9* out) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a || !out) return D3DERR_INVALIDCALL;
    *out = a->identifier;
    return D3D_OK;
}

// An invalid ordinal and a format without modes both give 0.
UINT Direct3DImpl::GetAdapterModeCount(UINT ordinal, D3DFORMAT format) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a) return 0;
    return static_cast<UINT>(
        std::count_if(a->modes.begin(), a->modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

// `mode` counts only modes of the requested format, in list order, so it runs from 0 to
// GetAdapterModeCount(ordinal, format) - 1. On the default adapter, D3DFMT_R5G6B5 with mode 2
// skips the six X8R8G8B8 entries and returns 1024x768.
HRESULT Direct3DImpl::EnumAdapterModes(UINT ordinal, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a || !out) return D3DERR_INVALIDCALL;
    UINT seen = 0;
    for (const D3DDISPLAYMODE& m : a->modes) {
        if (m.Format != format) continue;
        // Compares before counting, so the first match has index 0.
        if (seen++ == mode) {
            *out = m;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Direct3DImpl::GetAdapterDisplayMode(UINT ordinal, D3DDISPLAYMODE* out) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a || !out) return D3DERR_INVALIDCALL;
    *out = a->desktopMode;
    return D3D_OK;
}

HRESULT Direct3DImpl::CheckDeviceType(UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      D3DFORMAT backBufferFormat, BOOL windowed) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a) return D3DERR_INVALIDCALL;
    if (!hasType(*a, type)) return D3DERR_NOTAVAILABLE;
    if (!contains(a->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
    // A windowed device has to use the desktop's format. With the default X8R8G8B8 desktop, R5G6B5
    // passes the display format test but is refused here; full screen it goes on to the back
    // buffer test.
    if (windowed && adapterFormat != a->desktopMode.Format) return D3DERR_NOTAVAILABLE;
    // A8R8G8B8 is accepted with an X8R8G8B8 display, R5G6B5 is not. D3DFMT_UNKNOWN passes when
    // windowed because CreateDevice then replaces it with the desktop format.
    bool backBufferOk = backBufferFormat == adapterFormat || backBufferFormat == alphaTwin(adapterFormat) ||
                        (windowed && backBufferFormat == D3DFMT_UNKNOWN);
    return backBufferOk ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The order of the tests decides the answer. Buffers pass whatever the format, depth usage looks
// at the depth list alone, and a render target texture has to be in both the render target and the
// texture list. The adapter format is not consulted.
HRESULT Direct3DImpl::CheckDeviceFormat(UINT ordinal, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                        D3DRESOURCETYPE resourceType, D3DFORMAT format) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a) return D3DERR_INVALIDCALL;
    if (!hasType(*a, type)) return D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_VERTEXBUFFER || resourceType == D3DRTYPE_INDEXBUFFER) return D3D_OK;
    if (usage & D3DUSAGE_DEPTHSTENCIL) return contains(a->depthFormats, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    // Failing ends the query, passing does not: on the default adapter R8G8B8 is a texture format
    // but is refused as a target, while A8R8G8B8 goes on to the tests below.
    if ((usage & D3DUSAGE_RENDERTARGET) && !contains(a->renderTargetFormats, format)) return D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_VOLUME || resourceType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
    // A render target surface needs no entry in the texture list; a render target texture
    // continues to the last test.
    if (resourceType == D3DRTYPE_SURFACE && (usage & D3DUSAGE_RENDERTARGET)) return D3D_OK;
    return contains(a->textureFormats, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DImpl::CheckDeviceMultiSampleType(UINT ordinal, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a) return D3DERR_INVALIDCALL;
    // `qualityLevels` is optional and is written on success alone, so its content means nothing
    // after a failure.
    if (!hasType(*a, type) || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
}

HRESULT Direct3DImpl::CheckDepthStencilMatch(UINT ordinal, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                             D3DFORMAT depthStencilFormat) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a) return D3DERR_INVALIDCALL;
    if (!hasType(*a, type)) return D3DERR_NOTAVAILABLE;
    // The colour side may come from either list, so a display format works even if it is not
    // listed as a render target.
    bool ok = contains(a->depthFormats, depthStencilFormat) &&
              (contains(a->renderTargetFormats, renderTargetFormat) || contains(a->displayFormats, renderTargetFormat));
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DImpl::CheckDeviceFormatConversion(UINT ordinal, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a) return D3DERR_INVALIDCALL;
    if (!hasType(*a, type)) return D3DERR_NOTAVAILABLE;
    const FormatInfo* s = FORMAT_info(source);
    const FormatInfo* t = FORMAT_info(target);
    // Judged by the format table, not by the adapter's own lists. The null tests come first
    // because the fields are read through the same pointers.
    return s && t && !s->depth && t->renderTarget ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DImpl::GetDeviceCaps(UINT ordinal, D3DDEVTYPE type, D3DCAPS9* caps) {
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a || !caps) return D3DERR_INVALIDCALL;
    if (!hasType(*a, type)) return D3DERR_NOTAVAILABLE;
    *caps = type == D3DDEVTYPE_HAL ? a->halCaps : a->refCaps;
    // The stored capabilities are not tied to an ordinal (D3D9SIM_defaultCaps leaves it 0), so it
    // is filled in on the caller's copy. Each adapter is reported as its own master.
    caps->AdapterOrdinal = ordinal;
    caps->MasterAdapterOrdinal = ordinal;
    return D3D_OK;
}

HMONITOR Direct3DImpl::GetAdapterMonitor(UINT ordinal) {
    // The handle is a made-up number: ordinal 0 gives 1, ordinal 1 gives 2. Adding 1 keeps the
    // first adapter apart from null, which marks an invalid ordinal.
    return adapter(ordinal) ? reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(ordinal + 1)) : nullptr;
}

// Changes the caller's parameters after the last check, so a refused call leaves them as they
// were. On success they hold the values in use: a windowed request for 0x0, D3DFMT_UNKNOWN and
// count 0 on the default adapter comes back as 640x480, D3DFMT_X8R8G8B8 and count 1.
HRESULT Direct3DImpl::CreateDevice(UINT ordinal, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                   D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** out) {
    // Cleared before the first check, so an early return does not leave an old pointer that looks
    // like a new device.
    if (out) *out = nullptr;
    const D3D9SIM_Adapter* a = adapter(ordinal);
    if (!a || !parameters || !out) return D3DERR_INVALIDCALL;
    if (!hasType(*a, type)) return D3DERR_NOTAVAILABLE;
    // Exactly one of the three flags must be set. Masking drops the other behaviour bits; software
    // and hardware together then equal none of the three values and are refused, as is no flag at
    // all.
    const DWORD vertexProcessing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return D3DERR_INVALIDCALL;
    }
    // The configured failure comes after the checks above, so null pointers and bad vertex
    // processing flags still get D3DERR_INVALIDCALL.
    if (config_.failCreateDevice) return D3DERR_NOTAVAILABLE;
    const D3DCAPS9& caps = type == D3DDEVTYPE_HAL ? a->halCaps : a->refCaps;
    if ((behaviour & D3DCREATE_PUREDEVICE) && !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE)) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *parameters;
    // Full screen has no defaults for these: a width or height of 0 stays 0 and fails the check
    // below.
    if (p.Windowed) {
        if (p.BackBufferWidth == 0) p.BackBufferWidth = 640;
        if (p.BackBufferHeight == 0) p.BackBufferHeight = 480;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = a->desktopMode.Format;
    }
    const FormatInfo* info = FORMAT_info(p.BackBufferFormat);
    if (!info || !info->renderTarget || p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    // The depth format is ignored unless the automatic depth buffer is requested, so it may be
    // left unset otherwise.
    if (p.EnableAutoDepthStencil && !contains(a->depthFormats, p.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    *parameters = p;
    // Copied because `caps` refers to the adapter's stored block, and the ordinal is meant for
    // this device's capabilities.
    D3DCAPS9 deviceCaps = caps;
    deviceCaps.AdapterOrdinal = ordinal;
    *out = new Device(this, ordinal, type, focusWindow, behaviour, p, deviceCaps);
    return D3D_OK;
}

}  // namespace d3d9sim

using d3d9sim::Direct3DImpl;

// Returns the live configuration, not a copy. Objects that exist already keep what they copied.
D3D9SIM_Config& D3D9SIM_config() {
    return d3d9sim::mutableConfig();
}

// Assigns into the same static object, so a reference from D3D9SIM_config() stays usable; pointers
// to its adapters or their lists should be fetched again.
void D3D9SIM_resetConfig() {
    D3D9SIM_Config fresh;
    fresh.adapters.push_back(D3D9SIM_defaultAdapter());
    d3d9sim::mutableConfig() = fresh;
}

D3DCAPS9 D3D9SIM_defaultCaps(D3DDEVTYPE type) {
    D3DCAPS9 c;
    // Fields not assigned below stay 0, which for capability bits reads as unsupported, so a
    // feature has to be listed to be advertised.
    std::memset(&c, 0, sizeof(c));
    c.DeviceType = type;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANCALIBRATEGAMMA | D3DCAPS2_CANMANAGERESOURCE |
              D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // CreateDevice looks for D3DDEVCAPS_PUREDEVICE when a pure device is requested; without it
    // such requests fail.
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                          D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_PERSTAGECONSTANT;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG |
                   D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS |
                   D3DPRASTERCAPS_DEPTHBIAS;
    c.ZCmpCaps = 0xFF;
    c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = 0x3FFF;
    c.DestBlendCaps = 0x3FFF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                  D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                    D3DPTEXTURECAPS_ALPHAPALETTE | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                    D3DPTEXTURECAPS_CUBEMAP_POW2;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.MaxTextureWidth = 4096;
    c.MaxTextureHeight = 4096;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 1;  // anisotropic filtering is not built
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = -32768.0f;
    c.GuardBandTop = -32768.0f;
    c.GuardBandRight = 32768.0f;
    c.GuardBandBottom = 32768.0f;
    c.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                    D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                    D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS | D3DFVFCAPS_PSIZE;
    // The two bump environment operations are masked out of the range, so they are not advertised.
    c.TextureOpCaps = 0x03FFFFFFu & ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;  // kMaxClipPlanes of the pipeline
    // Every declaration type the vertex fetch decodes.
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                  D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    c.MaxVertexBlendMatrices = 0;  // fixed-function vertex blending is not built
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(1, 4);
    c.PixelShader1xMaxValue = 8.0f;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    return c;
}

D3D9SIM_Adapter D3D9SIM_defaultAdapter() {
    D3D9SIM_Adapter a;
    std::memset(&a.identifier, 0, sizeof(a.identifier));
    // snprintf cuts a text that is too long and still terminates it.
    std::snprintf(a.identifier.Driver, sizeof(a.identifier.Driver), "%s", "vantrel_soft");
    std::snprintf(a.identifier.Description, sizeof(a.identifier.Description), "%s", "Vantrel software device");
    std::snprintf(a.identifier.DeviceName, sizeof(a.identifier.DeviceName), "%s", "\\\\.\\DISPLAY1");
    a.identifier.DriverVersion.u.HighPart = 0x0006000E;  // 6.14.10.7000
    // Each half packs two 16-bit numbers: here 0x000A is 10 and 0x1B58 is 7000.
    a.identifier.DriverVersion.u.LowPart = 0x000A1B58;
    a.identifier.VendorId = 0x5654;
    a.identifier.DeviceId = 0x0009;
    a.identifier.WHQLLevel = 1;
    a.desktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    // Two formats times six sizes gives 12 modes. EnumAdapterModes depends on the order of sizes
    // within a format, not on the formats being grouped.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        for (const auto& s : sizes) a.modes.push_back({s[0], s[1], 60, f});
    }
    a.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    a.hasHal = true;
    a.hasRef = false;
    a.halCaps = D3D9SIM_defaultCaps(D3DDEVTYPE_HAL);
    // Filled although hasRef is false, so setting hasRef in the configuration is enough to give
    // reference devices capabilities.
    a.refCaps = D3D9SIM_defaultCaps(D3DDEVTYPE_REF);
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                        D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R8G8B8, D3DFMT_A8,
                        D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_P8,     D3DFMT_DXT1,
                        D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,   D3DFMT_DXT5};
    // These formats are also in textureFormats. One listed here alone would pass CheckDeviceFormat
    // as a surface and fail as a texture.
    a.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                             D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    a.depthFormats = {D3DFMT_D16,   D3DFMT_D24S8,   D3DFMT_D24X8,       D3DFMT_D32,
                      D3DFMT_D15S1, D3DFMT_D24X4S4, D3DFMT_D16_LOCKABLE};
    return a;
}

// A different SDK version gives null. Otherwise the caller owns the object's first reference and
// gives it up through Release.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new Direct3DImpl(d3d9sim::mutableConfig());
}
