// Device entry points that concern the display: format names, gamma, option words, the
// resolution list and display-mode switches.
#include "base/system/settings.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_device_reset.h"
#include "platform/window/window.h"

#include <cstring>

namespace {

// Serves the options menu and the reset path from two shared records: the globals, which hold the
// present parameters, gamma and option words, and the device object, which holds the mode tables.
// A resolution choice travels in steps: the list gives each row its mode-table index, selecting a
// row stores that index and leaves a pending size, and the later display switch reads both to fill
// the present parameters and reset the device. The switch must run after the device's own objects
// are released, because Direct3D 9 refuses a reset while default-pool resources are alive. Gamma
// goes to the device again after each successful switch, if either gamma capability flag is set.
struct FormatName {
    D3DFORMAT format;
    const char* name;
};

// Format values are sparse, with four-character codes such as DXT1 among them, so the names are
// found by search and not by indexing.
constexpr FormatName kFormatNames[] = {
    {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
    {D3DFMT_A8, "D3DFMT_A8"},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10"},
    {D3DFMT_G16R16, "D3DFMT_G16R16"},
    {D3DFMT_A8P8, "D3DFMT_A8P8"},
    {D3DFMT_P8, "D3DFMT_P8"},
    {D3DFMT_L8, "D3DFMT_L8"},
    {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_A4L4, "D3DFMT_A4L4"},
    {D3DFMT_V8U8, "D3DFMT_V8U8"},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
    {D3DFMT_V16U16, "D3DFMT_V16U16"},
    {static_cast<D3DFORMAT>(65), "D3DFMT_W11V11U10"},
    {D3DFMT_A2W10V10U10, "D3DFMT_A2W10V10U10"},
    {D3DFMT_UYVY, "D3DFMT_UYVY"},
    {D3DFMT_YUY2, "D3DFMT_YUY2"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},
    {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},
    {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"},
    {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_D15S1, "D3DFMT_D15S1"},
    {D3DFMT_D24S8, "D3DFMT_D24S8"},
    {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA"},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16"},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
};

}  // namespace

// The result is a string literal that the caller must not free. A format missing from the table
// gets the same name as D3DFMT_UNKNOWN itself.
const char* LMD3D_formatName(D3DFORMAT format) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) return entry.name;
    }
    return "D3DFMT_UNKNOWN";
}

// Gamma here is a brightness shift, not a power curve: each step moves by (gamma - 0.5) * 256 and
// is clamped to 0..255. At 0.75 the shift is 64, so step 100 becomes 164 and is written as 42148,
// while steps from 191 up all reach full brightness.
void LMD3D_buildGammaRamp(float gamma, D3DGAMMARAMP* ramp) {
    for (int i = 0; i < 256; ++i) {
        int v = static_cast<int>(static_cast<float>(i) + (gamma - 0.5f) * 256.0f);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        // Multiplying by 257 repeats the byte in both halves of the word, so 0 stays 0 and 255
        // becomes 65535, the full range of a ramp entry.
        const auto word = static_cast<WORD>(v * 257);
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = word;
    }
}

// The value is stored even when there is no device, so a later LMD3D_applyGamma can still send it.
void LMD3D_setGamma(float gamma) {
    LMD3D_getGlobals()->gamma = gamma;
    D3DGAMMARAMP ramp;
    LMD3D_buildGammaRamp(gamma, &ramp);
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetGammaRamp(0, 0, &ramp);
}

float LMD3D_getGamma() {
    return LMD3D_getGlobals()->gamma;
}

void LMD3D_applyGamma() {
    const LMD3D_Globals* g = LMD3D_getGlobals();
    if (!g->gammaCalibration && !g->fullScreenGamma) return;
    // The copy is needed because LMD3D_setGamma overwrites the stored value; without it the nudged
    // gamma would remain.
    const float gamma = g->gamma;
    // A slightly different ramp goes first, so the real one arrives as a change: 0.8 is sent as
    // 0.79 and then 0.8, and 0.5 as 0.51 and then 0.5.
    LMD3D_setGamma(gamma > 0.5f ? gamma - 0.01f : gamma + 0.01f);
    LMD3D_setGamma(gamma);
}

// The option setters only store the word: they touch no device state and do not consult the
// supported flags.
void LMD3D_setOption1(uint32_t value) {
    LMD3D_getGlobals()->options[0] = value;
}
uint32_t LMD3D_getOption1() {
    return LMD3D_getGlobals()->options[0];
}
void LMD3D_setOption2(uint32_t value) {
    LMD3D_getGlobals()->options[1] = value;
}
uint32_t LMD3D_getOption2() {
    return LMD3D_getGlobals()->options[1];
}
void LMD3D_setOption3(uint32_t value) {
    LMD3D_getGlobals()->options[2] = value;
}
uint32_t LMD3D_getOption3() {
    return LMD3D_getGlobals()->options[2];
}
uint32_t LMD3D_getOption4() {
    return LMD3D_getGlobals()->options[3];
}
uint32_t LMD3D_getOption1Supported() {
    return LMD3D_getGlobals()->optionSupported[0];
}
uint32_t LMD3D_getOption2Supported() {
    return LMD3D_getGlobals()->optionSupported[1];
}
uint32_t LMD3D_getOptionMask() {
    return LMD3D_getGlobals()->optionMaskWords[0] | LMD3D_getGlobals()->optionMaskWords[1];
}
uint32_t LMD3D_getDeviceWord() {
    return LMD3D_getGlobals()->deviceWord;
}
// This is the live structure that LMD3D_resetDevice passes to Reset, so a write through the
// pointer counts at the next reset.
D3DPRESENT_PARAMETERS* LMD3D_getPresentParameters() {
    return &LMD3D_getGlobals()->present;
}

// The list must have room for 5 * capacity values.
uint32_t LMD3D_listResolutions(uint16_t* list, uint32_t capacity) {
    LM_D3DDevice* object = LMD3D_getDeviceObject();
    if (!object) return 0;
    uint32_t count = 0;
    const LMD3D_ModeEntry* entries = nullptr;
    for (uint32_t adapter = 0; adapter < object->adapterCount; ++adapter) {
        uint32_t n = 0;
        const LMD3D_ModeEntry* e = nullptr;
        if (LMD3D_getAdapterModes(adapter, &n, &e) == S_OK) {
            count = n;
            entries = e;
        }
    }
    uint32_t listed = 0;
    // The second pass, for the other formats, runs only when the first listed no 32-bit mode, so
    // the two kinds are never mixed.
    for (int pass = 0; pass < 2 && listed == 0; ++pass) {
        uint32_t lastWidth = 0, lastHeight = 0;
        for (uint32_t i = 0; i < count && listed < capacity; ++i) {
            const LMD3D_ModeEntry& e = entries[i];
            const bool wanted = pass == 0 ? LMD3D_is32BitFormat(e.format) : !LMD3D_is32BitFormat(e.format);
            if (!wanted || e.width < 640 || e.height < 480) continue;
            // Only a repeat of the last listed size is dropped, so equal sizes must be neighbours
            // in the table to be listed once. The first of such a run supplies the format and
            // index.
            if (e.width == lastWidth && e.height == lastHeight) continue;
            uint16_t* out = list + 5 * listed;
            out[0] = static_cast<uint16_t>(e.width);
            out[1] = static_cast<uint16_t>(e.height);
            out[2] = LMD3D_is32BitFormat(e.format) ? 32 : 16;
            out[3] = static_cast<uint16_t>(e.format);
            // This is the position in the mode table, not in the list, since skipped entries leave
            // gaps; LMD3D_selectResolution stores it as the chosen mode.
            out[4] = static_cast<uint16_t>(i);
            lastWidth = e.width;
            lastHeight = e.height;
            ++listed;
        }
    }
    return listed;
}

// Does nothing in a window. The index is not checked here, so it must be below the count
// LMD3D_listResolutions returned.
void LMD3D_selectResolution(const uint16_t* list, uint32_t index) {
    LMD3D_Globals* g = LMD3D_getGlobals();
    if (g->present.Windowed) return;
    LMD3D_DeviceRecord* record = LMD3D_getChosenDevice();
    if (!record) return;
    const uint16_t* entry = list + 5 * index;
    if (entry[4] < record->modeCount) record->chosenMode = entry[4];
    // The new size goes through the video-mode store and check; the mode itself changes only
    // when the switch runs.
    const SYS_VIDEOMODE_VALUES previous = SYS_getVideoMode();
    SYS_VIDEOMODE_VALUES wished = previous;
    wished.width = entry[0];
    wished.height = entry[1];
    SYS_applyVideoMode(&wished);
    SYS_setVideoMode(&previous);
    // LMD3D_restoreDevice finds this request on its next run and starts the switch.
    LMD3D_requestResolutionChange(entry[0], entry[1]);
}

// Support is judged against the current display format, so the answer can differ after a mode
// switch.
int LMD3D_isTextureFormatSupported(D3DFORMAT format) {
    LM_D3DDevice* object = LMD3D_getDeviceObject();
    const LMD3D_DeviceRecord* record = LMD3D_getChosenDevice();
    if (!object || !object->direct3d || !record) return 0;
    return object->direct3d->CheckDeviceFormat(static_cast<UINT>(object->chosenAdapter), record->type,
                                               LMD3D_getDisplayFormat(), 0, D3DRTYPE_TEXTURE, format) == D3D_OK
               ? 1
               : 0;
}

// Without a chosen adapter (-1) the first one is asked. The zeroed mode makes a failed query read
// as D3DFMT_UNKNOWN, which the rebuild after a reset tests for.
D3DFORMAT LMD3D_getDisplayFormat() {
    LM_D3DDevice* object = LMD3D_getDeviceObject();
    if (!object || !object->direct3d) return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode{};
    object->direct3d->GetAdapterDisplayMode(object->chosenAdapter > 0 ? static_cast<UINT>(object->chosenAdapter) : 0,
                                            &mode);
    return mode.Format;
}

HRESULT LMD3D_switchDisplayMode(HWND window, int windowed) {
    LM_D3DDevice* object = LMD3D_getDeviceObject();
    LMD3D_Globals* g = LMD3D_getGlobals();
    if (!object || !object->direct3d || !object->device) return E_FAIL;
    D3DDISPLAYMODE display{};
    if (object->direct3d->GetAdapterDisplayMode(0, &display) != D3D_OK) return E_FAIL;
    const LMD3D_ModeEntry* entry = LMD3D_getChosenMode();
    if (!entry) return E_FAIL;
    D3DPRESENT_PARAMETERS& p = g->present;
    // Read before the memset, which would turn it into FALSE.
    const bool wasWindowed = p.Windowed != FALSE;
    std::memset(&p, 0, sizeof(p));
    const SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    UINT windowWidth = 0, windowHeight = 0;
    if (!windowed) {
        // The place is saved only when leaving a window. On a retry the parameters already say
        // full screen, so the saved rectangle is not overwritten with the screen-sized one.
        if (window && wasWindowed) {
            GetWindowRect(window, &object->savedWindow);
            GetClientRect(window, &object->savedClient);
        }
        uint32_t width = entry->width, height = entry->height;
        // A pending request replaces the entry's size, but the format still comes from the entry.
        LMD3D_pendingResolution(&width, &height);
        p.Windowed = FALSE;
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferCount = 2;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        g->fullScreen = 1;
        LMD3D_setBackBufferFormat(entry->format);
        // The window covers the screen at the mode's size.
        if (window) MoveWindow(window, 0, 0, static_cast<int>(width), static_cast<int>(height), TRUE);
    } else {
        // Back from full screen the window takes its saved place; a window that was resized keeps
        // its new size.
        const RECT& r = object->savedWindow;
        if (!wasWindowed && window && r.right > r.left && r.bottom > r.top) {
            MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
        // The video mode's size stands in when there is no window to measure.
        RECT client{0, 0, mode.width, mode.height};
        if (window) GetClientRect(window, &client);
        p.Windowed = TRUE;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        p.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        // The client size is kept before fitting changes it: a 1920x1080 client holds a 1440x1080
        // picture, before any bound, yet 1920x1080 must stay the requested size.
        windowWidth = p.BackBufferWidth;
        windowHeight = p.BackBufferHeight;
        LMD3D_fitBackBuffer(&p.BackBufferWidth, &p.BackBufferHeight);
        LMD3D_setBackBufferFormat(display.Format);
    }
    LMD3D_finishPresentParameters(entry, windowWidth, windowHeight);
    // On failure the new parameters stay in the globals, and switchDisplay calls this function
    // once more.
    if (object->device->Reset(&p) != D3D_OK) return E_FAIL;
    LMD3D_applyGamma();
    LMD3D_showBlackTwice(object->device);
    return S_OK;
}
