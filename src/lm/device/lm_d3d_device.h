// The engine's one Direct3D 9 device object: it finds the adapters, device types, formats,
// vertex-processing modes, depth formats and display modes on offer, chooses one, creates the
// device and its depth-stencil surface, records the capability flags the draw path reads,
// lists resolutions for the options menu, switches display modes and reports every failure in
// a message box.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/window/window_types.h"

#include <cstdint>

constexpr int LMD3D_MAX_ADAPTERS = 10;
constexpr int LMD3D_MAX_DEVICES = 5;
constexpr int LMD3D_MAX_MODES = 256;
constexpr int LMD3D_MAX_COLLECTED_MODES = 1024;

constexpr HRESULT LMD3D_NO_DIRECT3D = static_cast<HRESULT>(0x82000001);
constexpr HRESULT LMD3D_NO_ADAPTER = static_cast<HRESULT>(0x82000003);

struct LMD3D_ModeEntry {
    uint32_t width;
    uint32_t height;
    D3DFORMAT format;
    DWORD behaviour;  // vertex-processing flags for device creation
    D3DFORMAT depthFormat;
};

struct LMD3D_DeviceRecord {
    D3DDEVTYPE type;
    D3DCAPS9 caps;
    const char* typeName;  // "HAL" or "REF"
    uint32_t windowedCapable;
    uint32_t modeCount;
    LMD3D_ModeEntry modes[LMD3D_MAX_MODES];
    uint32_t vertexProcessing;
    uint32_t chosenMode;
    uint32_t usable;
};

struct LMD3D_AdapterRecord {
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktop;
    uint32_t deviceCount;
    LMD3D_DeviceRecord devices[LMD3D_MAX_DEVICES];
    uint32_t chosenDevice;
};

struct LM_D3DDevice {
    LMD3D_AdapterRecord adapters[LMD3D_MAX_ADAPTERS];
    uint32_t adapterCount;
    int32_t chosenAdapter;  // -1: none
    uint32_t deviceChosen;
    IDirect3D9* direct3d;
    IDirect3DDevice9* device;
    DWORD savedStyle;
    RECT savedWindow;
    RECT savedClient;
    const char* title;  // "LM ENGINE"
    uint32_t usesDepth;
    uint32_t minDepthBits;
    uint32_t minStencilBits;
    uint8_t modeRule;
};

// Capability flags and words the rest of the engine reads.
struct LMD3D_Globals {
    D3DPRESENT_PARAMETERS present;
    D3DFORMAT backBufferRequest;
    D3DFORMAT depthRequest;
    D3DFORMAT firstBackBufferRequest;
    uint32_t firstRequestSeen;
    D3DFORMAT depthFormat;
    HWND window;
    uint32_t fullScreen;
    uint32_t powerOfTwoOnly;
    uint32_t screenCopy;
    uint32_t pixelShaders;
    uint32_t gammaCalibration;
    uint32_t fullScreenGamma;
    float gamma;
    uint8_t objectsValid;
    uint32_t options[4];
    uint32_t optionSupported[2];
    uint32_t optionMaskWords[2];
    uint32_t deviceWord;
};

LMD3D_Globals* LMD3D_getGlobals();
LM_D3DDevice* LMD3D_getDeviceObject();

// Makes the device object (from the calling thread's default pool); it stays null when that
// fails. LMD3D_destroyDeviceObject frees it (after LMD3D_cleanup).
LM_D3DDevice* LMD3D_createDeviceObject();
void LMD3D_destroyDeviceObject();

// Opens Direct3D on the window: the version check, the adapters, then LMD3D_open. A Direct3D
// result code.
HRESULT LMD3D_start(HWND window);
// 9.0 for the Direct3D 9 of this platform.
float LMD3D_getDirectXVersion();
// Creates the Direct3D object when missing; S_OK when it has adapters.
HRESULT LMD3D_createDirect3D(uint32_t* adapterCount);
// Enumerates and answers the first device record's modes of an adapter (null when none).
HRESULT LMD3D_getAdapterModes(uint32_t adapter, uint32_t* count, const LMD3D_ModeEntry** entries);
HRESULT LMD3D_enumerate();
HRESULT LMD3D_confirmDevice(LMD3D_DeviceRecord* record, DWORD behaviour, D3DFORMAT format);
HRESULT LMD3D_open();
HRESULT LMD3D_createDevice(HWND window, int windowed);
// How many devices LMD3D_createDevice has made so far: a new device may take a freed one's
// address, so this tells a new device from the one a caller followed.
uint32_t LMD3D_deviceSerial();
// Device initialisation after LMD3D_open: 0, or -1.
int LMD3D_initialise();
void LMD3D_validateCaps();
// Releases the device, the depth surface and the Direct3D object.
void LMD3D_cleanup();

// The index of the mode entry the rule picks for a requested size and back-buffer format
// (D3DFMT_UNKNOWN: none requested).
uint32_t LMD3D_chooseModeIndex(const LMD3D_DeviceRecord* record, uint32_t width, uint32_t height, D3DFORMAT requested);
// The chosen adapter, device and mode entry (null while none is chosen).
const LMD3D_ModeEntry* LMD3D_getChosenMode();
LMD3D_DeviceRecord* LMD3D_getChosenDevice();

void LMD3D_showError(const char* text, HRESULT result);
void LMD3D_setBackBufferFormat(D3DFORMAT format);
HRESULT LMD3D_createDepthStencil(D3DFORMAT format);
const char* LMD3D_formatName(D3DFORMAT format);
// The 32-bit display formats (the rest the engine meets are 16-bit).
bool LMD3D_is32BitFormat(D3DFORMAT format);
// 1 when no warning was shown, 0 after the old-driver warning.
int LMD3D_checkDriverVersion();

// Five 16-bit values per entry: width, height, bit depth, format, entry index. Returns the
// number listed (at most capacity).
uint32_t LMD3D_listResolutions(uint16_t* list, uint32_t capacity);
void LMD3D_selectResolution(const uint16_t* list, uint32_t index);
int LMD3D_isTextureFormatSupported(D3DFORMAT format);
D3DFORMAT LMD3D_getDisplayFormat();
// The device object's operation after getDisplayFormat: its initialisation (0, or -1).
int LMD3D_callDeviceExtra();
// What every present-parameter set ends with (no automatic depth surface, the mode's depth
// format recorded, no multisampling), with the new back-buffer size stored in the video mode: as
// its current size, and as its requested size unless a window's client size is given (a windowed
// back buffer is fitted inside its window, which stays the size asked for).
void LMD3D_finishPresentParameters(const LMD3D_ModeEntry* entry, UINT windowWidth = 0, UINT windowHeight = 0);
// A windowed back buffer no larger than SYS_VIDEO_MAX_WIDTH x SYS_VIDEO_MAX_HEIGHT, its shape
// kept (the picture is scaled to fit the window); the first time it bounds one, a line says so.
void LMD3D_boundBackBuffer(UINT* width, UINT* height);
// The shape of every picture the game draws: its views and its screen layouts are made for it.
constexpr UINT LMD3D_PICTURE_SHAPE_WIDTH = 4;
constexpr UINT LMD3D_PICTURE_SHAPE_HEIGHT = 3;
// A windowed back buffer for a client area of *width x *height: the largest of the picture's
// shape it holds, then bounded as above. The present shows it centred in the window, with black
// bars beside or above it where the window has another shape.
void LMD3D_fitBackBuffer(UINT* width, UINT* height);
// Clears to black and presents, twice: what a new mode shows first.
void LMD3D_showBlackTwice(IDirect3DDevice9* device);
// A new present-parameter set for the wished mode, then a reset. S_OK or E_FAIL.
HRESULT LMD3D_switchDisplayMode(HWND window, int windowed);

// Gamma ramp (0.5 is the identity).
void LMD3D_setGamma(float gamma);
float LMD3D_getGamma();
void LMD3D_applyGamma();
void LMD3D_buildGammaRamp(float gamma, D3DGAMMARAMP* ramp);

void LMD3D_setOption1(uint32_t value);
uint32_t LMD3D_getOption1();
void LMD3D_setOption2(uint32_t value);
uint32_t LMD3D_getOption2();
void LMD3D_setOption3(uint32_t value);
uint32_t LMD3D_getOption3();
uint32_t LMD3D_getOption4();
uint32_t LMD3D_getOption1Supported();
uint32_t LMD3D_getOption2Supported();
uint32_t LMD3D_getOptionMask();
uint32_t LMD3D_getDeviceWord();
D3DPRESENT_PARAMETERS* LMD3D_getPresentParameters();
