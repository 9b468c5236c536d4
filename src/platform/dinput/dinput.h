// DirectInput 8 as the input code uses it: the input object that enumerates and
// creates devices, keyboard, mouse and game-controller devices over the host's
// input (see platform/backend.h), buffered records, properties and constant-force
// effects. Records, codes and method names follow the documented interface.
//
// What this layer does not have: custom data formats (SetDataFormat takes the
// five standard formats below), action mapping, event notification, device
// control panels, effects other than the constant force.
#pragma once

#include "platform/dinput/dinput_keys.h"
#include "platform/win_types.h"

using REFGUID = const GUID&;
using REFIID = const GUID&;
using LPUNKNOWN = IUnknown*;

// The value for the version argument of DirectInput8Create.
constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// --- Result codes -------------------------------------------------------------------------------

constexpr HRESULT DI_OK = S_OK;
// This and the next three share S_FALSE, so they pass SUCCEEDED and cannot be told apart by value;
// the method that returned the code decides the meaning. Code that cares about lost records or a
// missing device must compare the result, not just test for failure.
constexpr HRESULT DI_NOTATTACHED = S_FALSE;
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
constexpr HRESULT DI_PROPNOEFFECT = S_FALSE;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
// Also a success code, but different from DI_OK, so a comparison with DI_OK alone would take it
// for an error.
constexpr HRESULT DI_POLLEDDEVICE = 2;

constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
// Has the same value as DIERR_OBJECTNOTFOUND, so a switch cannot have a case for both.
constexpr HRESULT DIERR_NOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
// Differs from DIERR_NOTACQUIRED in that the device was acquired and then lost; in both cases
// input resumes only after another Acquire.
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);

// --- Identifiers --------------------------------------------------------------------------------

extern const GUID IID_IDirectInput8A;
extern const GUID IID_IDirectInputDevice8A;
extern const GUID IID_IDirectInputEffect;
// The two system devices have fixed identifiers that can go straight to CreateDevice, without
// enumerating first.
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
// From here to GUID_POV the identifiers name kinds of object on a device, as used in guidType and
// in a data format's pguid.
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_Key;
extern const GUID GUID_POV;
extern const GUID GUID_ConstantForce;

// Property identifiers (the interface passes small numbers where a GUID reference
// is expected; here they are GUIDs holding that number).
extern const GUID DIPROP_BUFFERSIZE;  // 1
// As these are real GUID objects, properties are told apart by comparing values; casting a small
// number to a reference would not work here.
extern const GUID DIPROP_AXISMODE;    // 2
extern const GUID DIPROP_RANGE;       // 4

// --- Device classes, types and flags ------------------------------------------------------------

constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_DEVICE = 1;
constexpr DWORD DI8DEVCLASS_POINTER = 2;
constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;

constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
constexpr DWORD DIDEVTYPE_HID = 0x10000;
// Drops the subtype and the HID flag: 0x10215 gives 0x15, a gamepad. Compare device types through
// this, since dwDevType as a whole can carry further bits.
constexpr DWORD GET_DIDEVICE_TYPE(DWORD devType) {
    return devType & 0xFF;
}

constexpr DWORD DIEDFL_ALLDEVICES = 0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;
constexpr DWORD DIEDFL_FORCEFEEDBACK = 0x100;

// The values an enumeration callback returns; as STOP is 0, a callback that returns FALSE ends the
// enumeration.
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

// A cooperative level combines one of exclusive or non-exclusive with one of foreground or
// background; DISCL_NOWINKEY may be added to that.
constexpr DWORD DISCL_EXCLUSIVE = 0x01;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x02;
constexpr DWORD DISCL_FOREGROUND = 0x04;
constexpr DWORD DISCL_BACKGROUND = 0x08;
constexpr DWORD DISCL_NOWINKEY = 0x10;

constexpr DWORD DIDC_ATTACHED = 0x1;
constexpr DWORD DIDC_POLLEDDEVICE = 0x2;
constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;

// Axis-mode numbering differs between the three families: absolute is 1 here, 2 in DIDFT_ABSAXIS
// and 0 in DIPROPAXISMODE_ABS, so the constants must not be swapped.
constexpr DWORD DIDF_ABSAXIS = 1;
constexpr DWORD DIDF_RELAXIS = 2;

constexpr DWORD DIDFT_RELAXIS = 0x1;
constexpr DWORD DIDFT_ABSAXIS = 0x2;
// Both axis bits together, so test it with a non-zero AND; comparing for equality would miss an
// axis that is just absolute or just relative.
constexpr DWORD DIDFT_AXIS = 0x3;
constexpr DWORD DIDFT_PSHBUTTON = 0x4;
// Contains the DIDFT_PSHBUTTON bit, so a push button also matches a test against this mask.
constexpr DWORD DIDFT_BUTTON = 0xC;
constexpr DWORD DIDFT_POV = 0x10;
constexpr DWORD DIDFT_FFACTUATOR = 0x01000000;
// Puts the object's number above the type byte: button 2 is DIDFT_MAKEINSTANCE(2) |
// DIDFT_PSHBUTTON, or 0x204. Numbers must stay below 0x10000, or the shift reaches the
// DIDFT_FFACTUATOR bit.
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) {
    return n << 8;
}

// Says how an object number is to be read: DIPH_DEVICE addresses the whole device, DIPH_BYOFFSET
// takes the number as an offset in the data format.
constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPROPAXISMODE_ABS = 0;
constexpr DWORD DIPROPAXISMODE_REL = 1;

constexpr DWORD DIGDD_PEEK = 1;

// --- Records ------------------------------------------------------------------------------------

struct DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};

// Describes the layout of a state record: rgodf points to dwNumObjs entries, and each entry's
// dwOfs lies within the dwDataSize bytes. The structure holds bare pointers and frees nothing.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
};

// The standard formats: 256 key bytes; mouse 16 and 20 bytes (relative axes);
// joystick 80 and 272 bytes (absolute axes).
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;
extern const DIDATAFORMAT c_dfDIJoystick2;

struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    CHAR tszInstanceName[260];
    CHAR tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
// Holds only without padding: 4 + 16 + 16 + 4 + 260 + 260 + 16 + 2 + 2 = 580.
static_assert(sizeof(DIDEVICEINSTANCEA) == 580);

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

// dwType combines a DIDFT kind with the object number from DIDFT_MAKEINSTANCE, while dwOfs is its
// position in the data format.
struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    CHAR tszName[260];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReserved;
};

// One buffered change: the offset of the object in the device's data format and
// its new value (a button's state byte, an axis's motion or position).
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    // Pointer-sized, so a record takes 24 bytes in a 64-bit build and 20 in a 32-bit one; pass
    // sizeof as the record size rather than a fixed number.
    UINT_PTR uAppData;
};

// Must stay the first member of each property structure, because GetProperty and SetProperty
// receive a pointer to this header and reach the value behind it. dwSize is the size of the whole
// structure, dwHeaderSize that of the header: 20 and 16 for a DIPROPDWORD.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};

struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};
// The offsets in the DIMOFS constants depend on this layout: three 4-byte axes, then one byte per
// button from 12 on.
static_assert(sizeof(DIMOUSESTATE) == 16);

struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};
// The first 16 bytes match DIMOUSESTATE, so the shared offsets fit both; the four additional
// buttons take bytes 16 to 19.
static_assert(sizeof(DIMOUSESTATE2) == 20);

struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};
// Six axes (24), two sliders (8), four POVs (16) and 32 buttons add up to 80.
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIJOYSTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    // The fields from here on follow the buttons, so everything up to button 31 keeps the offset
    // it has in DIJOYSTATE.
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ, lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
// The shared 48 bytes, 128 buttons and three groups of 32 bytes give 272.
static_assert(sizeof(DIJOYSTATE2) == 272);

// Offsets of the objects in the standard formats.
constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;
constexpr DWORD DIMOFS_BUTTON0 = 12;
constexpr DWORD DIMOFS_BUTTON1 = 13;
constexpr DWORD DIMOFS_BUTTON2 = 14;
constexpr DWORD DIMOFS_BUTTON3 = 15;
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_Z = 8;
constexpr DWORD DIJOFS_RX = 12;
constexpr DWORD DIJOFS_RY = 16;
constexpr DWORD DIJOFS_RZ = 20;
// Valid for n of 0 and 1, at 24 and 28; nothing checks the range, and 2 would already address the
// first POV.
constexpr DWORD DIJOFS_SLIDER(int n) {
    return 24 + 4 * static_cast<DWORD>(n);
}
// Valid for n from 0 to 3, ending at 44.
constexpr DWORD DIJOFS_POV(int n) {
    return 32 + 4 * static_cast<DWORD>(n);
}
// Button 31 lies at 79, the last byte of DIJOYSTATE. Higher numbers up to 127, at 175, exist only
// in DIJOYSTATE2.
constexpr DWORD DIJOFS_BUTTON(int n) {
    return 48 + static_cast<DWORD>(n);
}

// --- Effects ------------------------------------------------------------------------------------

constexpr DWORD DI_FFNOMINALMAX = 10000;
// Times are in microseconds, so half a second is DI_SECONDS / 2 = 500000.
constexpr DWORD DI_SECONDS = 1000000;
// Angles are in hundredths of a degree, so 90 degrees is 9000.
constexpr DWORD DI_DEGREES = 100;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;

constexpr DWORD DIEFF_OBJECTIDS = 0x01;
constexpr DWORD DIEFF_OBJECTOFFSETS = 0x02;
constexpr DWORD DIEFF_CARTESIAN = 0x10;
constexpr DWORD DIEFF_POLAR = 0x20;
constexpr DWORD DIEFF_SPHERICAL = 0x40;

constexpr DWORD DIEP_DURATION = 0x001;
constexpr DWORD DIEP_GAIN = 0x004;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x100;
// Covers bits 0 to 9, which include the three parameter flags above but not DIEP_START; that one
// has to be added explicitly.
constexpr DWORD DIEP_ALLPARAMS = 0x3FF;
constexpr DWORD DIEP_START = 0x20000000;

constexpr DWORD DIES_SOLO = 0x1;
constexpr DWORD DIEGES_PLAYING = 0x1;

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};

struct DICONSTANTFORCE {
    // Signed, from -DI_FFNOMINALMAX to DI_FFNOMINALMAX; a negative value reverses the direction.
    LONG lMagnitude;
};

struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;  // microseconds, INFINITE for no end
    DWORD dwSamplePeriod;
    DWORD dwGain;  // 0 to DI_FFNOMINALMAX
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    // The number of entries in both rgdwAxes and rglDirection, so the two arrays must be equally
    // long.
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    // The byte size of what lpvTypeSpecificParams points to: sizeof(DICONSTANTFORCE), 4, for a
    // constant force.
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

// --- Interfaces ---------------------------------------------------------------------------------

class IDirectInputEffect : public IUnknown {
public:
    virtual HRESULT GetEffectGuid(GUID* guid) = 0;
    virtual HRESULT GetParameters(DIEFFECT* effect, DWORD flags) = 0;
    // flags is a set of DIEP bits naming the members that count, so a gain can be changed without
    // filling in the rest.
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    // iterations: how often the effect plays in a row, INFINITE for no end.
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetEffectStatus(DWORD* status) = 0;
    virtual HRESULT Download() = 0;
    virtual HRESULT Unload() = 0;
};

// The usual order is SetDataFormat, SetCooperativeLevel and the properties, then Acquire, then
// reading. The format and the buffer size belong before Acquire; DIERR_ACQUIRED is the interface's
// answer to a change made while the device is held.
class IDirectInputDevice8A : public IUnknown {
public:
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT GetProperty(REFGUID property, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // size is the byte size of the record for the chosen format, such as 80 for c_dfDIJoystick, so
    // the two must be changed together.
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    // Takes up to *count records (removes them unless DIGDD_PEEK); *count becomes
    // the number taken. DI_BUFFEROVERFLOW when records were lost since the last read.
    virtual HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* info, DWORD object, DWORD how) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) = 0;
    virtual HRESULT CreateEffect(REFGUID effectType, const DIEFFECT* effect, IDirectInputEffect** out,
                                 LPUNKNOWN outer) = 0;
    // Polled devices refresh their state here, so call it before GetDeviceState or GetDeviceData.
    virtual HRESULT Poll() = 0;
};

using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A*;
using LPDIRECTINPUTEFFECT = IDirectInputEffect*;
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, LPVOID context);

class IDirectInput8A : public IUnknown {
public:
    // The new device comes with a reference that the caller gives back through Release.
    virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** out, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD flags) = 0;
    // DI_OK when the device is attached, DI_NOTATTACHED when it is known but not, else DIERR_DEVICENOTREG.
    virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;
};

using LPDIRECTINPUT8A = IDirectInput8A*;

// The input object of version 0x0800 (IID_IDirectInput8A), for a non-null module instance.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer);
