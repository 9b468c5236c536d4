/*
 * Finds the display adapters, their devices and modes through Direct3D 9, picks one hardware
 * device and mode, and creates the device with its depth surface. LMD3D_createDeviceObject must
 * run first, because the other steps keep their tables and interfaces in that object. LMD3D_start
 * then lists the modes and calls LMD3D_open, which enumerates again and hands the chosen mode to
 * LMD3D_createDevice. LMD3D_initialise comes after that, since it needs a live device to derive
 * the capability flags. The present parameters and requests live in one global record, and the
 * Direct3D interfaces are also published to the engine through the LM_ setters, from which
 * LMD3D_cleanup releases them.
 */
#include "lm/device/lm_d3d_device.h"

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "lm/core/lm_engine.h"
#include "platform/backend.h"
#include "platform/d3dx/dxerr.h"
#include "platform/kernel/message_box.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Counts the devices made: a new device may take a freed one's address, so its number, not its
// address, tells a caller that the device it followed has been replaced.
uint32_t g_deviceSerial = 0;

// The single device object, null until LMD3D_createDeviceObject. ensureDirect3D, LMD3D_enumerate
// and others dereference it without a check, so creating it is a precondition for them.
LM_D3DDevice* g_object = nullptr;
// Outlives the device object: destroying and remaking the object leaves the window, the format
// requests and the present parameters here as they were.
LMD3D_Globals g_globals{};

constexpr const char* kNoDirect3D =
    "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly installed "
    "on your\nsystem.  Also make sure that this program\nwas compiled with header files that match\nthe installed "
    "DirectX DLLs.";
constexpr const char* kNoFunctionality =
    "This application requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";

// Set while the start lists every adapter's modes ahead of the open: an enumeration that fails
// there fails again in the open, which tells the user once.
bool g_enumerationQuiet = false;

// The title falls back to a fixed one so that a box can be shown while there is no device object.
void box(const char* text) {
    MessageBoxA(g_globals.window, text, g_object ? g_object->title : "LM ENGINE", MB_ICONERROR);
}

// A box of the enumeration's own: none while the start is only listing modes.
void enumerationBox(const char* text) {
    if (!g_enumerationQuiet) box(text);
}

// The 16-bit half of the colour test. LMD3D_chooseModeIndex tries it only after
// LMD3D_is32BitFormat has found no match.
bool is16Bit(D3DFORMAT f) {
    return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5;
}

// Makes the Direct3D object when it is missing: S_OK, or the "no Direct3D" result after its box.
HRESULT ensureDirect3D() {
    if (g_object->direct3d) return S_OK;
    g_object->direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_object->direct3d) {
        box(kNoDirect3D);
        return LMD3D_NO_DIRECT3D;
    }
    // The engine globals receive the same pointer as the object. Whoever drops one must clear the
    // other too, as LMD3D_open and LMD3D_cleanup do.
    LM_setDirect3D(g_object->direct3d);
    return S_OK;
}

// True when the format has at least the wanted depth bits and stencil bits. With the defaults of
// 24 and 8, D24S8 is the only one that passes: D16 and D15S1 are too shallow, D24X8 and D32 have
// no stencil, and D24X4S4 has 4 stencil bits.
bool depthFormatFits(D3DFORMAT f) {
    const uint32_t depth = g_object->minDepthBits, stencil = g_object->minStencilBits;
    switch (f) {
        case D3DFMT_D16: return depth <= 16 && stencil == 0;
        case D3DFMT_D15S1: return depth <= 15 && stencil <= 1;
        case D3DFMT_D24X8: return depth <= 24 && stencil == 0;
        case D3DFMT_D24S8: return depth <= 24 && stencil <= 8;
        case D3DFMT_D24X4S4: return depth <= 24 && stencil <= 4;
        case D3DFMT_D32: return depth <= 32 && stencil == 0;
        default: return false;
    }
}

// Two separate questions: whether the adapter can make such a depth surface at all, and whether it
// can be used together with a render target of this colour format. The adapter format also stands
// in as the render target format.
bool depthFormatWorks(UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT f) {
    IDirect3D9* d3d = g_object->direct3d;
    return d3d->CheckDeviceFormat(ordinal, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f) == D3D_OK &&
           d3d->CheckDepthStencilMatch(ordinal, type, adapterFormat, adapterFormat, f) == D3D_OK;
}

// An explicit request is tested for support but not against the minimum bits, and it has no
// fallback: if it does not work the answer is D3DFMT_UNKNOWN, which makes fillDevice reject the
// colour format. Without a request the first format in the list that fits and works is taken, so
// the list order is the preference.
D3DFORMAT chooseDepthFormat(UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat) {
    if (g_globals.depthRequest != D3DFMT_UNKNOWN) {
        if (depthFormatWorks(ordinal, type, adapterFormat, g_globals.depthRequest)) return g_globals.depthRequest;
        return D3DFMT_UNKNOWN;
    }
    for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
        if (depthFormatFits(f) && depthFormatWorks(ordinal, type, adapterFormat, f)) return f;
    }
    return D3DFMT_UNKNOWN;
}

// Gathered over the hardware devices of every adapter examined. LMD3D_enumerate reads the flags
// only when it found no usable hardware device, to choose which message explains the failure.
struct EnumerationFlags {
    bool hardwareFound = false;
    bool hardwareWindowed = false;
    bool hardwareDesktopFormat = false;
    bool hardwareHasMode = false;
};

// Fills one device record of an adapter; true when it has at least one mode entry.
bool fillDevice(UINT ordinal, D3DDEVTYPE type, const std::vector<D3DFORMAT>& formats,
                const std::vector<D3DDISPLAYMODE>& modes, D3DFORMAT defaultDesktop, LMD3D_DeviceRecord* record,
                EnumerationFlags* flags) {
    IDirect3D9* d3d = g_object->direct3d;
    // The slot may hold a device that was just turned down or a record of an earlier enumeration,
    // so it is wiped before use. The mode count in particular has to start at zero.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->type = type;
    if (d3d->GetDeviceCaps(ordinal, type, &record->caps) != D3D_OK) return false;
    record->typeName = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
    // The verdict for one colour format, at the same index as in formats. Testing each format once
    // here saves repeating the device checks for every mode that uses it.
    struct Accepted {
        bool ok;
        bool windowed;
        DWORD behaviour;
        D3DFORMAT depth;
    };
    std::vector<Accepted> accepted(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        const D3DFORMAT f = formats[i];
        const bool windowedOk = d3d->CheckDeviceType(ordinal, type, f, f, TRUE) == D3D_OK;
        d3d->CheckDeviceType(ordinal, type, f, f, FALSE);
        if (type == D3DDEVTYPE_HAL) {
            flags->hardwareFound = true;
            if (windowedOk) flags->hardwareWindowed = true;
            // The comparison is with the desktop format of adapter 0, not with that of the adapter
            // being examined.
            if (windowedOk && f == defaultDesktop) flags->hardwareDesktopFormat = true;
        }
        DWORD behaviour = 0;
        bool ok = false;
        // Hardware choices are tried only on devices that transform and light in hardware, and the
        // first one LMD3D_confirmDevice accepts wins. Other devices go straight to the software
        // attempt below.
        if (record->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
            std::vector<DWORD> tries;
            if (record->caps.DevCaps & D3DDEVCAPS_PUREDEVICE) {
                tries.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
            }
            tries.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
            tries.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
            for (DWORD b : tries) {
                if (LMD3D_confirmDevice(record, b, f) == S_OK) {
                    behaviour = b;
                    ok = true;
                    break;
                }
            }
        }
        if (!ok && LMD3D_confirmDevice(record, D3DCREATE_SOFTWARE_VERTEXPROCESSING, f) == S_OK) {
            behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            ok = true;
        }
        D3DFORMAT depth = D3DFMT_UNKNOWN;
        // A colour format without a matching depth format is dropped, so when depth is in use each
        // mode entry carries a depth format that LMD3D_createDepthStencil can be given.
        if (ok && g_object->usesDepth) {
            depth = chooseDepthFormat(ordinal, type, f);
            if (depth == D3DFMT_UNKNOWN) ok = false;
        }
        accepted[i] = {ok, windowedOk, behaviour, depth};
    }
    // The outer loop follows the sorted modes, so the table keeps their order, which
    // LMD3D_chooseModeIndex relies on.
    for (const D3DDISPLAYMODE& mode : modes) {
        for (size_t i = 0; i < formats.size(); ++i) {
            if (!accepted[i].ok || formats[i] != mode.Format) continue;
            // The table is bounded: entries past it are skipped.
            if (record->modeCount >= LMD3D_MAX_MODES) continue;
            // The refresh rate is not kept. Two display modes that differ only in that become two
            // equal entries.
            record->modes[record->modeCount++] = {mode.Width, mode.Height, formats[i], accepted[i].behaviour,
                                                  accepted[i].depth};
            if (type == D3DDEVTYPE_HAL) flags->hardwareHasMode = true;
        }
    }
    const SYS_VIDEOMODE* video = SYS_getVideoModeRecord();
    // Has to follow the filling of the table, because the choice is an index into it.
    record->chosenMode =
        LMD3D_chooseModeIndex(record, static_cast<uint32_t>(video->requestedWidth),
                              static_cast<uint32_t>(video->requestedHeight), g_globals.backBufferRequest);
    // Index 0 is the adapter's own desktop format, as LMD3D_enumerate puts it first. A device
    // counts as usable only if it can draw into a window on the desktop as it is now set, even
    // when the program will run full screen.
    if (!formats.empty() && accepted[0].ok && accepted[0].windowed) {
        record->windowedCapable = 1;
        record->usable = 1;
    }
    return record->modeCount > 0;
}

}  // namespace

LMD3D_Globals* LMD3D_getGlobals() {
    return &g_globals;
}

LM_D3DDevice* LMD3D_getDeviceObject() {
    return g_object;
}

// Returns the existing object when there is one, so calling it again does not reset the settings.
// The memory comes zeroed, and only the fields whose start value is not zero are set, apart from
// modeRule. Returns null when the allocation fails.
LM_D3DDevice* LMD3D_createDeviceObject() {
    if (g_object) return g_object;
    void* memory = MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(LM_D3DDevice), MEM_ZERO);
    if (!memory) return nullptr;
    g_object = static_cast<LM_D3DDevice*>(memory);
    // Zero is a valid adapter index, so -1 has to mark that none is chosen. LMD3D_getChosenDevice
    // returns null for it.
    g_object->chosenAdapter = -1;
    g_object->title = "LM ENGINE";
    g_object->usesDepth = 1;
    g_object->minDepthBits = 24;
    g_object->minStencilBits = 8;
    g_object->modeRule = 0;
    return g_object;
}

// Frees only the object's memory, not the interfaces it points to. LMD3D_cleanup releases those,
// and it can do so with the object already gone because it takes them from the engine globals.
void LMD3D_destroyDeviceObject() {
    MEM_freeMemory(g_object);
    g_object = nullptr;
}

float LMD3D_getDirectXVersion() {
    // The platform's Direct3D is version 9; there is no system library whose version to read.
    return 9.0f;
}

// Needs the device object and fails with E_FAIL without it. The results of the listing loop are
// ignored on purpose of the flow: only LMD3D_open decides whether the start succeeded.
HRESULT LMD3D_start(HWND window) {
    if (!g_object) return E_FAIL;
    if (LMD3D_getDirectXVersion() < 9.0f) {
        LMD3D_showError("Requires DirectX 9 or above", E_FAIL);
        return E_FAIL;
    }
    uint32_t adapters = 0;
    const HRESULT created = LMD3D_createDirect3D(&adapters);
    if (created < 0) return created;
    // Must be set back to false before LMD3D_open, or a failed enumeration there would give no
    // message at all. The loop has no early exit for that reason.
    g_enumerationQuiet = true;
    for (uint32_t i = 0; i < adapters; ++i) {
        uint32_t count = 0;
        const LMD3D_ModeEntry* entries = nullptr;
        LMD3D_getAdapterModes(i, &count, &entries);
    }
    g_enumerationQuiet = false;
    g_globals.window = window;
    return LMD3D_open();
}

// The count is written even when it is zero, in which case the result is E_FAIL although the
// Direct3D object exists and stays in place. The pointer may be null.
HRESULT LMD3D_createDirect3D(uint32_t* adapterCount) {
    const HRESULT made = ensureDirect3D();
    if (made != S_OK) return made;
    const UINT count = g_object->direct3d->GetAdapterCount();
    if (adapterCount) *adapterCount = count;
    return count != 0 ? S_OK : E_FAIL;
}

// Runs a full enumeration on each call and returns the modes of the adapter's first device record.
// The entries point into the device object's own table, so the next enumeration overwrites them
// and the caller must not free them.
HRESULT LMD3D_getAdapterModes(uint32_t adapter, uint32_t* count, const LMD3D_ModeEntry** entries) {
    *count = 0;
    *entries = nullptr;
    const HRESULT made = ensureDirect3D();
    if (made != S_OK) return made;
    const HRESULT result = LMD3D_enumerate();
    if (result != S_OK) return result;
    if (adapter >= g_object->adapterCount || g_object->adapters[adapter].deviceCount == 0) return E_FAIL;
    const LMD3D_DeviceRecord& record = g_object->adapters[adapter].devices[0];
    *count = record.modeCount;
    *entries = record.modes;
    return S_OK;
}

// Rebuilds the whole adapter table and then chooses the first hardware device that is usable, in
// adapter order. Needs the Direct3D object to exist. S_OK therefore means that a device was
// chosen, while finding adapters but no usable hardware device gives E_FAIL and a message.
HRESULT LMD3D_enumerate() {
    IDirect3D9* d3d = g_object->direct3d;
    D3DDISPLAYMODE defaultDesktop{};
    HRESULT result = d3d->GetAdapterDisplayMode(0, &defaultDesktop);
    if (result != D3D_OK) {
        if (!g_enumerationQuiet) LMD3D_showError("Failed to get the AdapterDisplayMode", result);
        return E_FAIL;
    }
    g_object->adapterCount = 0;
    EnumerationFlags flags;
    const UINT ordinals = d3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < ordinals; ++ordinal) {
        // The table is bounded: adapters past it are skipped.
        if (g_object->adapterCount >= LMD3D_MAX_ADAPTERS) break;
        LMD3D_AdapterRecord& adapter = g_object->adapters[g_object->adapterCount];
        std::memset(static_cast<void*>(&adapter), 0, sizeof(adapter));
        d3d->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
        d3d->GetAdapterDisplayMode(ordinal, &adapter.desktop);
        // The desktop format must stay first, because fillDevice judges windowed use by index 0.
        std::vector<D3DFORMAT> formats = {adapter.desktop.Format};
        std::vector<D3DDISPLAYMODE> modes;
        for (D3DFORMAT candidate : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
            // Skipping the desktop format here keeps it from being listed twice, which would put
            // each of its modes into the device table twice.
            if (candidate != adapter.desktop.Format) formats.push_back(candidate);
            const UINT n = d3d->GetAdapterModeCount(ordinal, candidate);
            // The limit is shared by the three formats, so if it is reached, the modes of the
            // later candidates are the ones left out.
            for (UINT m = 0; m < n && modes.size() < LMD3D_MAX_COLLECTED_MODES; ++m) {
                D3DDISPLAYMODE mode;
                if (d3d->EnumAdapterModes(ordinal, candidate, m, &mode) == D3D_OK) modes.push_back(mode);
            }
        }
        // Formats go in descending enum value: R5G6B5 (23), then X8R8G8B8 (22), then A8R8G8B8
        // (21). Within a format the smaller width comes first, then the smaller height, so the
        // first entry that is large enough is also the narrowest one.
        std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
            if (a.Format != b.Format) return a.Format > b.Format;
            if (a.Width != b.Width) return a.Width < b.Width;
            return a.Height < b.Height;
        });
        for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
            if (adapter.deviceCount >= LMD3D_MAX_DEVICES) break;
            if (fillDevice(ordinal, type, formats, modes, defaultDesktop.Format, &adapter.devices[adapter.deviceCount],
                           &flags)) {
                // The count moves on only for a device with modes, so when the hardware device has
                // none the reference device is written into the same slot.
                ++adapter.deviceCount;
            }
        }
        // An adapter without devices is not counted, and the next one reuses its slot.
        if (adapter.deviceCount > 0) ++g_object->adapterCount;
    }
    if (g_object->adapterCount == 0) {
        enumerationBox(kNoFunctionality);
        return LMD3D_NO_ADAPTER;
    }
    g_object->chosenAdapter = -1;
    for (uint32_t a = 0; a < g_object->adapterCount; ++a) {
        LMD3D_AdapterRecord& adapter = g_object->adapters[a];
        for (uint32_t d = 0; d < adapter.deviceCount; ++d) {
            if (adapter.devices[d].type == D3DDEVTYPE_HAL && adapter.devices[d].usable) {
                g_object->chosenAdapter = static_cast<int32_t>(a);
                adapter.chosenDevice = d;
                g_object->deviceChosen = 1;
                return S_OK;
            }
        }
    }
    // From the most basic lack to the most specific: no hardware device, no mode, no windowed
    // drawing, no windowed drawing in the desktop format. The first that applies is the one
    // reported.
    if (!flags.hardwareFound) {
        enumerationBox("No hardware-accelerated Direct3D devices\nwere found.");
    } else if (!flags.hardwareHasMode) {
        enumerationBox(kNoFunctionality);
    } else if (!flags.hardwareWindowed) {
        enumerationBox("Your Direct3D hardware accelerator cannot\nrender into a window.\n");
    } else if (!flags.hardwareDesktopFormat) {
        enumerationBox(
            "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
            "settings.\n");
    } else {
        enumerationBox(
            "This application requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
            "with the current desktop display\nsettings.\n");
    }
    return E_FAIL;
}

// Decides from the recorded caps alone and ignores the colour format. Pure devices are refused, so
// fillDevice moves on to its next choice. Below vertex shader 1.1 the device is accepted at once.
// From 1.1 on it must offer at least 8 streams and 4 blend stages, whichever behaviour was asked
// for. Apart from the pure case, vertexProcessing is written even when the answer is a refusal.
HRESULT LMD3D_confirmDevice(LMD3D_DeviceRecord* record, DWORD behaviour, D3DFORMAT) {
    if (behaviour & D3DCREATE_PUREDEVICE) return E_FAIL;
    if (record->caps.VertexShaderVersion < D3DVS_VERSION(1, 1)) {
        record->vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        return S_OK;
    }
    record->vertexProcessing = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (record->caps.MaxStreams < 8 || record->caps.MaxTextureBlendStages < 4) return E_FAIL;
    return S_OK;
}

// Looks for the exact size first, in the requested format, or without a request in 32-bit and then
// 16-bit colour. Failing that, it takes the first mode at least as large in both directions,
// whatever format was requested. With 640 x 480 and 1024 x 768 in 32-bit, a wish for 800 x 600
// gives 1024 x 768.
uint32_t LMD3D_chooseModeIndex(const LMD3D_DeviceRecord* record, uint32_t width, uint32_t height, D3DFORMAT requested) {
    const uint32_t n = record->modeCount;
    const LMD3D_ModeEntry* modes = record->modes;
    if (requested != D3DFMT_UNKNOWN) {
        for (uint32_t i = 0; i < n; ++i) {
            if (modes[i].format == requested && modes[i].width == width && modes[i].height == height) return i;
        }
    } else {
        for (auto depthOk : {LMD3D_is32BitFormat, is16Bit}) {
            for (uint32_t i = 0; i < n; ++i) {
                if (modes[i].width == width && modes[i].height == height && depthOk(modes[i].format)) return i;
            }
        }
    }
    for (auto depthOk : {LMD3D_is32BitFormat, is16Bit}) {
        for (uint32_t i = 0; i < n; ++i) {
            if (modes[i].width >= width && modes[i].height >= height && depthOk(modes[i].format)) return i;
        }
    }
    // Also the answer for an empty table, so the caller must check modeCount before using the
    // index, as LMD3D_getChosenMode does.
    return 0;
}

LMD3D_DeviceRecord* LMD3D_getChosenDevice() {
    if (!g_object || g_object->chosenAdapter < 0) return nullptr;
    LMD3D_AdapterRecord& adapter = g_object->adapters[g_object->chosenAdapter];
    return &adapter.devices[adapter.chosenDevice];
}

// Null when no device is chosen or it has no modes. An index outside the table falls back to the
// first entry.
const LMD3D_ModeEntry* LMD3D_getChosenMode() {
    const LMD3D_DeviceRecord* record = LMD3D_getChosenDevice();
    if (!record || record->modeCount == 0) return nullptr;
    return &record->modes[record->chosenMode < record->modeCount ? record->chosenMode : 0];
}

// Goes from nothing to a running device, and on failure drops the Direct3D object again, so that a
// later call starts with a new one. The driver check only warns: its result does not stop the
// open.
HRESULT LMD3D_open() {
    HRESULT result = ensureDirect3D();
    if (result != S_OK) return result;
    LMD3D_checkDriverVersion();
    result = LMD3D_enumerate();
    const bool windowed = !(SYS_getVideoModeFlags() & SYS_VIDEO_FULL_SCREEN);
    // Without a chosen adapter there is nothing to create a device on, windowed or not.
    if (result == S_OK && g_object->chosenAdapter >= 0) {
        HWND window = g_globals.window;
        if (window) {
            // Taken before the device is created, because LMD3D_createDevice moves a windowed
            // window back to this rectangle afterwards.
            GetWindowRect(window, &g_object->savedWindow);
            GetClientRect(window, &g_object->savedClient);
        }
        result = LMD3D_createDevice(window, windowed ? 1 : 0);
    } else if (result == S_OK) {
        result = E_FAIL;
    }
    if (result < 0) {
        if (g_object->direct3d) g_object->direct3d->Release();
        g_object->direct3d = nullptr;
        LM_setDirect3D(nullptr);
    }
    return result;
}

// Fills the shared present parameters, creates the device for the chosen mode, publishes it and
// then gives it a depth surface. Needs the Direct3D object and a finished enumeration, and returns
// E_FAIL when there is no chosen mode.
HRESULT LMD3D_createDevice(HWND window, int windowed) {
    D3DDISPLAYMODE display{};
    HRESULT result = g_object->direct3d->GetAdapterDisplayMode(0, &display);
    if (result != D3D_OK) {
        LMD3D_showError("Failed to get the AdapterDisplayMode", result);
        return E_FAIL;
    }
    const LMD3D_ModeEntry* entry = LMD3D_getChosenMode();
    if (!entry) return E_FAIL;
    D3DPRESENT_PARAMETERS& p = g_globals.present;
    // Must come before LMD3D_setBackBufferFormat, which writes the back-buffer format into this
    // same record.
    std::memset(&p, 0, sizeof(p));
    const SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    UINT windowWidth = 0, windowHeight = 0;
    if (windowed) {
        g_globals.fullScreen = 0;
        p.Windowed = TRUE;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        RECT client{0, 0, mode.width, mode.height};
        // Without a window the rectangle keeps the configured mode size set just above.
        if (window) GetClientRect(window, &client);
        p.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        p.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        // Kept before the back buffer is fitted, since LMD3D_finishPresentParameters records the
        // window's size and the picture's size separately. In full screen both stay zero, which
        // tells it to use the back buffer's size for the two.
        windowWidth = p.BackBufferWidth;
        windowHeight = p.BackBufferHeight;
        LMD3D_fitBackBuffer(&p.BackBufferWidth, &p.BackBufferHeight);
        p.PresentationInterval = 0;
        LMD3D_setBackBufferFormat(display.Format);
    } else {
        p.Windowed = FALSE;
        p.BackBufferWidth = entry->width;
        p.BackBufferHeight = entry->height;
        p.BackBufferCount = 2;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        p.PresentationInterval = 0;
        g_globals.fullScreen = 1;
        LMD3D_setBackBufferFormat(entry->format);
    }
    LMD3D_finishPresentParameters(entry, windowWidth, windowHeight);
    IDirect3DDevice9* device = nullptr;
    // The multithreaded flag is added to whatever behaviour the enumeration settled on, so that
    // Direct3D guards its calls when several threads use the device.
    result = g_object->direct3d->CreateDevice(static_cast<UINT>(g_object->chosenAdapter), D3DDEVTYPE_HAL, window,
                                              entry->behaviour | D3DCREATE_MULTITHREADED, &p, &device);
    if (result != D3D_OK) {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "Failed to Create a D3D Device! \n\n Width = %d\n Height = %d\n Format = %s\n Stencil Format = "
                      "%s\n",
                      static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight),
                      LMD3D_formatName(p.BackBufferFormat), LMD3D_formatName(entry->depthFormat));
        LMD3D_showError(text, result);
        return E_FAIL;
    }
    g_object->device = device;
    // Counted only after a successful creation, so a failed attempt does not look like a new
    // device to callers that compare serials.
    ++g_deviceSerial;
    LM_setDevice(device);
    // Has to follow LM_setDevice, because it fetches the device from the engine globals. Its
    // failure shows a box of its own but does not undo the device.
    LMD3D_createDepthStencil(entry->depthFormat);
    if (window && windowed) {
        const RECT& r = g_object->savedWindow;
        if (r.right > r.left && r.bottom > r.top)
            MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    LMD3D_showBlackTwice(device);
    return S_OK;
}

// Needs the back-buffer size to be final. The window's size goes into the video mode and the back
// buffer's into the picture size. If either window dimension is zero, the back buffer's size
// serves as both.
void LMD3D_finishPresentParameters(const LMD3D_ModeEntry* entry, UINT windowWidth, UINT windowHeight) {
    D3DPRESENT_PARAMETERS& p = g_globals.present;
    SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    const bool window = windowWidth != 0 && windowHeight != 0;
    mode.width = static_cast<int32_t>(window ? windowWidth : p.BackBufferWidth);
    mode.height = static_cast<int32_t>(window ? windowHeight : p.BackBufferHeight);
    SYS_setVideoMode(&mode);
    SYS_setVideoModePicture(static_cast<int32_t>(p.BackBufferWidth), static_cast<int32_t>(p.BackBufferHeight));
    // Direct3D is told not to make a depth surface itself, as LMD3D_createDepthStencil makes and
    // binds one.
    p.EnableAutoDepthStencil = FALSE;
    p.AutoDepthStencilFormat = entry->depthFormat;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    // With no window named here, Direct3D presents to the focus window passed to CreateDevice.
    p.hDeviceWindow = nullptr;
    p.FullScreen_RefreshRateInHz = 0;
    p.Flags = 0;
}

void LMD3D_fitBackBuffer(UINT* width, UINT* height) {
    // A minimised window can have an empty client area, which has no shape to fit, so the sizes
    // stay as they are.
    if (*width == 0 || *height == 0) return;
    // A window of another shape than the picture's would draw every room and every screen
    // stretched: the picture keeps its shape and the window shows bars beside or above it.
    const RECT fitted = PLATFORM_pictureInClient(LMD3D_PICTURE_SHAPE_WIDTH, LMD3D_PICTURE_SHAPE_HEIGHT,
                                                 static_cast<int>(std::min<UINT>(*width, 0x7FFFFFFF)),
                                                 static_cast<int>(std::min<UINT>(*height, 0x7FFFFFFF)));
    *width = static_cast<UINT>(fitted.right - fitted.left);
    *height = static_cast<UINT>(fitted.bottom - fitted.top);
    LMD3D_boundBackBuffer(width, height);
}

void LMD3D_boundBackBuffer(UINT* width, UINT* height) {
    // Widened to 64 bits because the products below could exceed 32 bits for very large windows.
    const uint64_t w = *width, h = *height;
    if (w <= SYS_VIDEO_MAX_WIDTH && h <= SYS_VIDEO_MAX_HEIGHT) return;
    // A window can be made larger than any picture the game draws (a script's resize, a window
    // manager's); a back buffer and depth surface of its size would take gigabytes.
    uint64_t boundW = SYS_VIDEO_MAX_WIDTH, boundH = SYS_VIDEO_MAX_HEIGHT;
    // Compares the two shapes by cross-multiplying, which avoids fractions. The side that exceeds
    // its limit more is set to the limit, and the other is scaled and rounded to the nearest
    // pixel, but not below 1. If the limits were 100 x 50, a 400 x 100 window would give 20000 >
    // 10000, so the height becomes (10000 + 200) / 400 = 25 and the result is 100 x 25.
    if (w * SYS_VIDEO_MAX_HEIGHT > h * SYS_VIDEO_MAX_WIDTH) {
        boundH = std::max<uint64_t>(1, (h * SYS_VIDEO_MAX_WIDTH + w / 2) / w);
    } else {
        boundW = std::max<uint64_t>(1, (w * SYS_VIDEO_MAX_HEIGHT + h / 2) / h);
    }
    static bool said = false;
    if (!said) {
        said = true;
        DEBUG_printf(
            "LMD3D > a %u x %u window is drawn at %u x %u, the largest picture the game draws, and scaled "
            "to fit\n",
            *width, *height, static_cast<UINT>(boundW), static_cast<UINT>(boundH));
    }
    *width = static_cast<UINT>(boundW);
    *height = static_cast<UINT>(boundH);
}

void LMD3D_showBlackTwice(IDirect3DDevice9* device) {
    for (int i = 0; i < 2; ++i) {
        // Clears the colour target only, so it works even if no depth surface could be made.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

// Adds the name of the error on a new paragraph when the result is a failure. A success code such
// as S_OK shows the text alone, which LMD3D_validateCaps uses. Text that is too long is cut to
// fit.
void LMD3D_showError(const char* text, HRESULT result) {
    char message[512];
    std::snprintf(message, sizeof(message), "%s", text);
    if (result < 0) {
        const char* name = DXGetErrorString9A(result);
        if (name && *name) {
            const size_t used = std::strlen(message);
            std::snprintf(message + used, sizeof(message) - used, "\n\n%s", name);
        }
    }
    MessageBoxA(g_globals.window, message, "LM ERROR", MB_ICONERROR);
}

// The first request is remembered before backBufferRequest is overwritten, so it still counts on
// later calls. If it was A8R8G8B8, a desktop or mode in X8R8G8B8 gets a back buffer with alpha. A
// 16-bit format is passed through unchanged. The result also becomes the format that the next
// enumeration looks for.
void LMD3D_setBackBufferFormat(D3DFORMAT format) {
    if (!g_globals.firstRequestSeen) {
        g_globals.firstRequestSeen = 1;
        g_globals.firstBackBufferRequest = g_globals.backBufferRequest;
    }
    D3DFORMAT chosen = format;
    if (g_globals.firstBackBufferRequest == D3DFMT_A8R8G8B8 &&
        (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)) {
        chosen = D3DFMT_A8R8G8B8;
    }
    g_globals.backBufferRequest = chosen;
    g_globals.present.BackBufferFormat = chosen;
}

// Replaces the current depth surface with one of the back buffer's size and binds it to the
// device. The format is stored first, even when there is no device yet, because LMD3D_validateCaps
// uses it to make the surface again.
HRESULT LMD3D_createDepthStencil(D3DFORMAT format) {
    g_globals.depthFormat = format;
    UINT width = g_globals.present.BackBufferWidth, height = g_globals.present.BackBufferHeight;
    if (g_globals.powerOfTwoOnly && g_globals.screenCopy) {
        // The largest power of two that does not exceed the value: 800 gives 512 and 600 gives
        // 512. Zero gives 1.
        auto floorPower = [](UINT v) {
            UINT p = 1;
            while (p * 2 <= v) p *= 2;
            return p;
        };
        width = floorPower(width);
        height = floorPower(height);
    }
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return E_FAIL;
    if (IDirect3DSurface9* old = LM_getDepthSurface()) {
        // The global holds a reference to the old surface, which must be given up before the
        // pointer is replaced or the surface would leak.
        old->Release();
        LM_setDepthSurface(nullptr);
    }
    IDirect3DSurface9* surface = nullptr;
    const HRESULT result =
        device->CreateDepthStencilSurface(width, height, format, g_globals.present.MultiSampleType,
                                          g_globals.present.MultiSampleQuality, TRUE, &surface, nullptr);
    if (result != D3D_OK) {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "Failed to Create D3D depth stencil surface! \n\n Width = %d\n Height = %d\n Format = %s\n",
                      static_cast<int>(width), static_cast<int>(height), LMD3D_formatName(format));
        LMD3D_showError(text, result);
        surface = nullptr;
    }
    LM_setDepthSurface(surface);
    // After a failure this binds null, so the device does not go on using the surface released
    // above.
    device->SetDepthStencilSurface(surface);
    return result;
}

// Returns 0 only when it has warned about an old driver, and 1 otherwise, including when the
// version cannot be read or the vendor is not in the table. The entry with vendor 0 ends the
// table.
int LMD3D_checkDriverVersion() {
    static constexpr struct {
        UINT vendor;
        DWORD high;
        DWORD low;
    } kMinimum[] = {{0x10DE, 0x0006000E, 0x000A11AB}, {0x1002, 0x0006000E, 0x000A18D8}, {0, 0, 0}};
    if (!g_object || !g_object->direct3d) return 1;
    D3DADAPTER_IDENTIFIER9 id{};
    // No choice (-1) falls back to adapter 0. After the listing in LMD3D_start a choice may
    // already be there.
    const UINT adapter = g_object->chosenAdapter > 0 ? static_cast<UINT>(g_object->chosenAdapter) : 0;
    if (g_object->direct3d->GetAdapterIdentifier(adapter, 0, &id) != D3D_OK) return 1;
    for (int i = 0; kMinimum[i].vendor != 0; ++i) {
        if (kMinimum[i].vendor != id.VendorId) continue;
        const auto high = static_cast<LONG>(id.DriverVersion.u.HighPart);
        const DWORD low = id.DriverVersion.u.LowPart;
        // The high part decides, and the low part counts only when the high parts are equal.
        // Against 0x0006000E and 0x000A11AB, a low part of 0x000A11AA is old, while a high part of
        // 0x0006000F passes with any low part.
        const bool old = high < static_cast<LONG>(kMinimum[i].high) ||
                         (high == static_cast<LONG>(kMinimum[i].high) && low < kMinimum[i].low);
        if (old) {
            MessageBoxA(
                g_globals.window,
                "WARNING: You are running with old graphic card drivers.\nYou should upgrade them to the latest "
                "version\nto prevent any problems.\n\nPress OK to continue\n",
                "Warning", MB_ICONEXCLAMATION);
            return 0;
        }
        return 1;
    }
    return 1;
}

// Returns -1 unless a device is both chosen and created. The flags come from the caps stored
// during enumeration. If the identifier query fails, the values set before it remain.
int LMD3D_initialise() {
    LMD3D_DeviceRecord* record = LMD3D_getChosenDevice();
    if (!record || !g_object->device) return -1;
    for (uint32_t& option : g_globals.options) option = 0;
    g_globals.options[3] = 1;
    g_globals.gamma = 0.5f;
    g_globals.gammaCalibration = (record->caps.Caps2 & D3DCAPS2_CANCALIBRATEGAMMA) ? 1 : 0;
    g_globals.fullScreenGamma = (record->caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) ? 1 : 0;
    const DWORD textureCaps = record->caps.TextureCaps;
    // A device that allows other sizes under conditions is not treated as limited to powers of
    // two. This has to be set before LMD3D_validateCaps, which derives screenCopy from it.
    g_globals.powerOfTwoOnly =
        (textureCaps & D3DPTEXTURECAPS_POW2) && !(textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
    g_globals.objectsValid = 1;
    D3DADAPTER_IDENTIFIER9 id{};
    if (g_object->direct3d->GetAdapterIdentifier(0, 0, &id) != D3D_OK) return -1;
    g_globals.screenCopy = g_globals.powerOfTwoOnly ? 0 : 1;
    LMD3D_validateCaps();
    LMD3D_validateCaps();
    LM_recordDeviceCaps(record->caps);
    LM_EngineWords* words = LM_getEngineWords();
    words->fogOff = 0;
    words->translationRow = 0;
    words->noDepth = 0;
    return 0;
}

int LMD3D_callDeviceExtra() {
    return LMD3D_initialise();
}

// Derives the optional features in order: screenCopy depends on powerOfTwoOnly, and pixelShaders
// needs both screenCopy and pixel shader 1.1. It has no result: missing blend abilities only bring
// up a message.
void LMD3D_validateCaps() {
    const LMD3D_DeviceRecord* record = LMD3D_getChosenDevice();
    if (!record) return;
    const D3DCAPS9& caps = record->caps;
    g_globals.screenCopy = g_globals.powerOfTwoOnly ? 0 : 1;
    g_globals.pixelShaders = g_globals.screenCopy && caps.PixelShaderVersion >= D3DPS_VERSION(1, 1) ? 1 : 0;
    g_globals.optionSupported[0] = g_globals.screenCopy;
    g_globals.optionSupported[1] = g_globals.pixelShaders;
    // Makes the depth surface again in the last requested format, releasing the present one. An
    // unknown format means that none has been requested yet.
    if (g_globals.screenCopy && g_globals.depthFormat != D3DFMT_UNKNOWN)
        LMD3D_createDepthStencil(g_globals.depthFormat);
    const DWORD ops = caps.TextureOpCaps;
    // Where several bits are combined in one mask, any one of them is enough to pass that test.
    // The source-alpha blend and SELECTARG2 are required on their own.
    const bool blendOk = (caps.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA) && (ops & D3DTEXOPCAPS_SELECTARG2) &&
                         (ops & (D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X)) &&
                         (ops & (D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE)) &&
                         (ops & (D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_MODULATE)) &&
                         (ops & (D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2));
    if (!blendOk) LMD3D_showError("Texture Blend Error", S_OK);
}

// Releases the depth surface, then the device, then the Direct3D object, so that what was made
// from another goes first. Null pointers are skipped, which makes a second call harmless.
void LMD3D_cleanup() {
    if (IDirect3DSurface9* depth = LM_getDepthSurface()) depth->Release();
    LM_setDepthSurface(nullptr);
    // The engine globals and the object hold the same interfaces: each is released once.
    if (IDirect3DDevice9* device = LM_getDevice()) device->Release();
    LM_setDevice(nullptr);
    if (IDirect3D9* direct3d = LM_getDirect3D()) direct3d->Release();
    LM_setDirect3D(nullptr);
    if (g_object) {
        // Without this the object would keep pointers to released interfaces. With them null,
        // ensureDirect3D makes a new Direct3D object and LMD3D_initialise returns -1 until there
        // is a device again.
        g_object->device = nullptr;
        g_object->direct3d = nullptr;
    }
}

// R8G8B8 has only 24 bits per pixel but is grouped with the 32-bit formats here, since it has the
// same 8 bits per colour.
bool LMD3D_is32BitFormat(D3DFORMAT f) {
    return f == D3DFMT_R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8;
}

// Zero until the first device is made. LMD3D_cleanup leaves it alone, so the number changes when
// the next device is created, not when the old one goes.
uint32_t LMD3D_deviceSerial() {
    return g_deviceSerial;
}
