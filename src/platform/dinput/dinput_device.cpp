// Keyboard, mouse and game-controller devices over the host's input.
//
// Acquisition follows the documented rules: a device needs a data format before
// it can be acquired; a foreground device can be acquired only while its
// window is the foreground window and loses its input when the window is
// deactivated (the next read answers DIERR_INPUTLOST, later ones
// DIERR_NOTACQUIRED); a game controller that is unplugged answers the same and
// cannot be acquired (DIERR_UNPLUGGED) until it is plugged in again. Buffered
// records are kept only while the device is acquired; when the buffer is full
// the newest records are lost and the next read reports DI_BUFFEROVERFLOW. A
// mouse's motion between two of its other records is one record per axis.
#include "platform/dinput/dinput_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dinput/dinput_host.h"
#include "platform/saturating_add.h"
#include "platform/window/backend_ops.h"
#include "platform/window/window.h"

namespace {

// Axis offsets of the joystick formats in PLATFORM_PadAxis order.
constexpr DWORD kJoystickAxisOffsets[PLATFORM_PAD_AXIS_COUNT] = {
    DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ, DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};
const GUID* const kJoystickAxisTypes[PLATFORM_PAD_AXIS_COUNT] = {
    &GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
const char* const kJoystickAxisNames[PLATFORM_PAD_AXIS_COUNT] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                                 "Y Rotation", "Z Rotation", "Slider", "Slider"};

// Searches the offset table and gives the axis index that the range arrays, the pad's axis bits
// and the type and name tables share, or -1 when the offset names no axis. Callers must test for
// -1 before indexing.
int axisAtOffset(DWORD offset) {
    for (int i = 0; i < PLATFORM_PAD_AXIS_COUNT; ++i) {
        if (kJoystickAxisOffsets[i] == offset) return i;
    }
    return -1;
}

// The caller passes the size of the whole property structure, so a header that passes may be cast
// to that structure and its data read or written past the header.
bool validHeader(const DIPROPHEADER* header, DWORD size) {
    return header && header->dwHeaderSize == sizeof(DIPROPHEADER) && header->dwSize == size;
}

// Text longer than the field is cut short, and the result is zero-terminated either way.
void copyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

}  // namespace

// --- Device -------------------------------------------------------------------------------------

DirectInputDevice::DirectInputDevice(DirectInputDeviceKind kind, int padSlot) : kind_(kind), padSlot_(padSlot) {
    // This default range leaves host axis values unchanged: with 0 to 65535, scaleAxis returns
    // what it was given.
    for (int i = 0; i < 8; ++i) {
        rangeMin_[i] = 0;
        rangeMax_[i] = 65535;
    }
    DIHOST_registerDevice(this);
}

// Order matters here. Dropping the acquisition first gives back an exclusive mouse, and the
// effects are detached while this object still exists, because stopping them needs its pad slot.
DirectInputDevice::~DirectInputDevice() {
    setAcquired(false);
    // An effect may outlive its device. Detaching clears its pointer, so its later calls answer
    // DIERR_NOTINITIALIZED and its destructor does not reach back into this object. The list
    // itself is not changed during the loop.
    for (DirectInputEffect* e : effects_) e->detach();
    DIHOST_unregisterDevice(this);
}

HRESULT DirectInputDevice::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The host may supply a failure for this entry point, which is then returned as the call's own
    // result. The same step stands near the start of most other device methods, usually ahead of
    // their argument checks.
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_QUERY_INTERFACE); FAILED(fault)) return fault;
    if (!PLATFORM_sameGuid(iid, IID_IDirectInputDevice8A)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInputDevice8A*>(this);
    return S_OK;
}

ULONG DirectInputDevice::AddRef() {
    return ++refs_;
}

ULONG DirectInputDevice::Release() {
    // The count is kept in a local because the member no longer exists once the object has deleted
    // itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Keyboard and mouse count as present without asking the host. A controller needs both a pad
// record in its slot and that record's attached flag.
bool DirectInputDevice::attached() const {
    if (kind_ != DI_DEVICE_JOYSTICK) return true;
    const DIHOST_Pad* pad = DIHOST_pad(padSlot_);
    return pad && pad->attached;
}

// Changes of acquired_ go through here so that taking and giving back the exclusive mouse stay
// paired. The early return prevents a second switch for the same state, and SetCooperativeLevel
// refuses while acquired, so the flags tested on release are those tested on acquisition.
void DirectInputDevice::setAcquired(bool on) {
    if (acquired_ == on) return;
    acquired_ = on;
    if (kind_ == DI_DEVICE_MOUSE && (coopFlags_ & DISCL_EXCLUSIVE)) PLATFORM_setMouseExclusive(on ? 1 : 0);
}

HRESULT DirectInputDevice::GetCapabilities(DIDEVCAPS* caps) {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_GET_CAPABILITIES); FAILED(fault)) return fault;
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    // Clearing wipes the size field as well, so it is written again. The axis count below also
    // relies on starting from zero.
    std::memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(DIDEVCAPS);
    switch (kind_) {
        case DI_DEVICE_KEYBOARD:
            caps->dwFlags = DIDC_ATTACHED;
            caps->dwDevType = DI8DEVTYPE_KEYBOARD;
            caps->dwButtons = 128;
            break;
        case DI_DEVICE_MOUSE:
            caps->dwFlags = DIDC_ATTACHED;
            caps->dwDevType = DI8DEVTYPE_MOUSE;
            caps->dwAxes = 3;
            caps->dwButtons = 5;
            break;
        case DI_DEVICE_JOYSTICK: {
            const DIHOST_Pad* pad = DIHOST_pad(padSlot_);
            if (!pad) return DIERR_INPUTLOST;
            const PLATFORM_PadDescription& d = pad->description;
            // An unplugged pad that still has a record reports its full description and merely
            // lacks DIDC_ATTACHED.
            caps->dwFlags =
                (pad->attached ? DIDC_ATTACHED : 0) | DIDC_POLLEDDEVICE | (d.forceFeedback ? DIDC_FORCEFEEDBACK : 0);
            caps->dwDevType = (d.gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK) | DIDEVTYPE_HID;
            // Counts the set bits of the axis mask: a mask of binary 100011 gives three axes.
            for (int i = 0; i < PLATFORM_PAD_AXIS_COUNT; ++i) caps->dwAxes += (d.axes >> i) & 1;
            caps->dwButtons = static_cast<DWORD>(d.buttons);
            caps->dwPOVs = static_cast<DWORD>(d.povs);
            break;
        }
    }
    return DI_OK;
}

// Buffer size and axis mode belong to the whole device and need DIPH_DEVICE. A range belongs to
// one axis, so it is read by offset alone, although SetProperty can also write it for the whole
// device.
HRESULT DirectInputDevice::GetProperty(REFGUID property, DIPROPHEADER* header) {
    if (PLATFORM_sameGuid(property, DIPROP_BUFFERSIZE) || PLATFORM_sameGuid(property, DIPROP_AXISMODE)) {
        if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        reinterpret_cast<DIPROPDWORD*>(header)->dwData =
            PLATFORM_sameGuid(property, DIPROP_BUFFERSIZE) ? bufferSize_ : axisMode_;
        return DI_OK;
    }
    if (PLATFORM_sameGuid(property, DIPROP_RANGE)) {
        if (kind_ != DI_DEVICE_JOYSTICK) return DIERR_UNSUPPORTED;
        if (!validHeader(header, sizeof(DIPROPRANGE)) || header->dwHow != DIPH_BYOFFSET) return DIERR_INVALIDPARAM;
        int axis = axisAtOffset(header->dwObj);
        if (axis < 0) return DIERR_OBJECTNOTFOUND;
        auto* range = reinterpret_cast<DIPROPRANGE*>(header);
        range->lMin = rangeMin_[axis];
        range->lMax = rangeMax_[axis];
        return DI_OK;
    }
    return DIERR_UNSUPPORTED;
}

HRESULT DirectInputDevice::SetProperty(REFGUID property, const DIPROPHEADER* header) {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_SET_PROPERTY); FAILED(fault)) return fault;
    const bool buffer = PLATFORM_sameGuid(property, DIPROP_BUFFERSIZE);
    if (buffer || PLATFORM_sameGuid(property, DIPROP_AXISMODE)) {
        if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        // The checks come before this refusal, so a malformed header answers DIERR_INVALIDPARAM
        // even while the device is acquired.
        if (acquired_) return DIERR_ACQUIRED;
        DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        // Asking for 10000 records succeeds and GetProperty then reports 4096. Shrinking drops
        // records from the back, so the oldest survive, as they do on overflow. A size of 0 turns
        // buffering off and GetDeviceData then answers DIERR_NOTBUFFERED.
        if (buffer) {
            // The records of a frame fit many times over; a larger ask is kept at this size.
            bufferSize_ = std::min<DWORD>(value, 4096);
            while (buffer_.size() > bufferSize_) buffer_.pop_back();
            return DI_OK;
        }
        if (kind_ == DI_DEVICE_KEYBOARD) return DIERR_UNSUPPORTED;
        if (value != DIPROPAXISMODE_ABS && value != DIPROPAXISMODE_REL) return DIERR_INVALIDPARAM;
        axisMode_ = value;
        return DI_OK;
    }
    if (PLATFORM_sameGuid(property, DIPROP_RANGE)) {
        if (kind_ != DI_DEVICE_JOYSTICK) return DIERR_UNSUPPORTED;
        if (!validHeader(header, sizeof(DIPROPRANGE))) return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        // Equal or reversed limits are refused, which keeps the span in scaleAxis positive.
        if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
        if (header->dwHow == DIPH_DEVICE) {
            // A device-wide range is stored for all axis slots, including those of axes the pad
            // lacks; fillJoystickState reports such axes as 0 whatever their range.
            for (int i = 0; i < PLATFORM_PAD_AXIS_COUNT; ++i) {
                rangeMin_[i] = range->lMin;
                rangeMax_[i] = range->lMax;
            }
            return DI_OK;
        }
        if (header->dwHow != DIPH_BYOFFSET) return DIERR_INVALIDPARAM;
        int axis = axisAtOffset(header->dwObj);
        if (axis < 0) return DIERR_OBJECTNOTFOUND;
        rangeMin_[axis] = range->lMin;
        rangeMax_[axis] = range->lMax;
        return DI_OK;
    }
    return DIERR_UNSUPPORTED;
}

// The format, presence and foreground checks run before the test for an existing acquisition, so a
// repeated call can still fail. When it passes them it answers DI_NOEFFECT and leaves the buffered
// records alone.
HRESULT DirectInputDevice::Acquire() {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_ACQUIRE); FAILED(fault)) return fault;
    if (formatSize_ == 0) return DIERR_INVALIDPARAM;
    if (!attached()) return DIERR_UNPLUGGED;
    if ((coopFlags_ & DISCL_FOREGROUND) && GetForegroundWindow() != coopWindow_) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return DI_NOEFFECT;
    // A new acquisition starts without old records, motion or taps, so nothing from before it can
    // be read as fresh input. The absolute mouse position and the record sequence number are not
    // reset and carry on from their earlier values.
    buffer_.clear();
    overflow_ = false;
    std::memset(motion_, 0, sizeof(motion_));
    std::memset(pressed_, 0, sizeof(pressed_));
    // A loss that was not yet reported is dropped, otherwise the first read after a successful
    // acquisition would answer DIERR_INPUTLOST.
    lost_ = false;
    setAcquired(true);
    return DI_OK;
}

HRESULT DirectInputDevice::Unacquire() {
    // Cleared even when the device is not acquired: after an explicit release the next read
    // answers DIERR_NOTACQUIRED instead of reporting an older loss.
    lost_ = false;
    if (!acquired_) return DI_NOEFFECT;
    setAcquired(false);
    return DI_OK;
}

// DI_OK when the device may be read; the first read after the input was lost
// says so, later ones say the device is not acquired.
HRESULT DirectInputDevice::readableState() {
    // This test must come first. A loss also clears acquired_, so the other order would answer
    // DIERR_NOTACQUIRED and hide the loss.
    if (lost_) {
        lost_ = false;
        return DIERR_INPUTLOST;
    }
    if (!acquired_) return DIERR_NOTACQUIRED;
    return DI_OK;
}

HRESULT DirectInputDevice::Poll() {
    // The host is polled before the state is checked, so a loss of input noticed during the poll
    // already counts for this call.
    PLATFORM_pollHost();
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_POLL); FAILED(fault)) return fault;
    if (formatSize_ == 0) return DIERR_NOTINITIALIZED;
    // Poll uses up the one report of a loss. If it answers DIERR_INPUTLOST, a GetDeviceState right
    // after it answers DIERR_NOTACQUIRED unless the device was acquired in between.
    if (HRESULT state = readableState(); FAILED(state)) return state;
    // Both answers are success codes; DI_NOEFFECT tells the caller that a keyboard or mouse needs
    // no polling.
    return kind_ == DI_DEVICE_JOYSTICK ? DI_OK : DI_NOEFFECT;
}

// Maps a host value of 0 to 65535 onto the axis range, rounding to the nearest step. With a range
// of -1000 to 1000 the span is 2000, so 0 gives -1000, 32767 gives 0 and 65535 gives 1000.
LONG DirectInputDevice::scaleAxis(int axis, LONG hostValue) const {
    // A range may cover the whole of LONG, whose span does not fit in 32 bits, so both the
    // difference and the product are taken in 64 bits.
    const int64_t span = static_cast<int64_t>(rangeMax_[axis]) - rangeMin_[axis];
    return static_cast<LONG>(rangeMin_[axis] + (static_cast<int64_t>(hostValue) * span + 32767) / 65535);
}

void DirectInputDevice::fillJoystickState(DIJOYSTATE2* out) const {
    const DIHOST_Pad* pad = DIHOST_pad(padSlot_);
    *out = pad->state;
    // The pointers follow PLATFORM_PadAxis order, so one index selects the field, its range and
    // its mask bit. Each axis is rescaled in place on the copied state; hats and buttons keep the
    // host's values.
    LONG* axes[PLATFORM_PAD_AXIS_COUNT] = {&out->lX,  &out->lY,  &out->lZ,           &out->lRx,
                                           &out->lRy, &out->lRz, &out->rglSlider[0], &out->rglSlider[1]};
    for (int i = 0; i < PLATFORM_PAD_AXIS_COUNT; ++i) {
        // An axis the pad lacks reads 0, as it does on the documented interface.
        *axes[i] = (pad->description.axes >> i) & 1 ? scaleAxis(i, *axes[i]) : 0;
    }
}

HRESULT DirectInputDevice::GetDeviceState(DWORD size, LPVOID data) {
    PLATFORM_pollHost();
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_GET_DEVICE_STATE); FAILED(fault)) return fault;
    if (!data) return DIERR_INVALIDPARAM;
    if (formatSize_ == 0) return DIERR_NOTINITIALIZED;
    if (HRESULT state = readableState(); FAILED(state)) return state;
    // An exact match with the chosen format is what makes the copies below fit the caller's
    // buffer, including the keyboard's fixed 256 bytes.
    if (size != formatSize_) return DIERR_INVALIDPARAM;
    switch (kind_) {
        case DI_DEVICE_KEYBOARD: {
            // A tap that went down and up again since the last read reads as down this once:
            // a reader that looks once a frame would otherwise never see it.
            const BYTE* keys = DIHOST_keys();
            auto* out = static_cast<BYTE*>(data);
            for (int i = 0; i < 256; ++i) out[i] = keys[i] | pressed_[i];
            // Clearing the latch makes a finished tap read as up next time, while a key still held
            // stays down through the host's own state.
            std::memset(pressed_, 0, sizeof(pressed_));
            break;
        }
        case DI_DEVICE_MOUSE: {
            DIMOUSESTATE2 state{};
            const bool relative = axisMode_ == DIPROPAXISMODE_REL;
            // Relative mode gives the motion since the last state read, absolute mode the running
            // total. Both totals are kept in either mode, so changing the mode needs no
            // conversion.
            state.lX = relative ? motion_[0] : position_[0];
            state.lY = relative ? motion_[1] : position_[1];
            state.lZ = relative ? motion_[2] : position_[2];
            // Mouse buttons show the host's present state without the tap latch that keys and pad
            // buttons have. Bytes beyond the fifth button stay zero.
            for (int b = 0; b < 5; ++b) state.rgbButtons[b] = DIHOST_mouseButtonDown(b) ? 0x80 : 0;
            std::memset(motion_, 0, sizeof(motion_));
            // DIMOUSESTATE is the leading part of DIMOUSESTATE2, so the smaller format gets the
            // same axes and the first four buttons.
            std::memcpy(data, &state, size);
            break;
        }
        case DI_DEVICE_JOYSTICK: {
            // As a keyboard's key: a button tapped between two reads reads as down this once.
            DIJOYSTATE2 state;
            fillJoystickState(&state);
            for (int i = 0; i < 128; ++i) state.rgbButtons[i] |= pressed_[i];
            std::memset(pressed_, 0, sizeof(pressed_));
            // The smaller DIJOYSTATE is likewise the front of this structure; a caller using it
            // receives the first 32 buttons.
            std::memcpy(data, &state, size);
            break;
        }
    }
    return DI_OK;
}

HRESULT DirectInputDevice::GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) {
    PLATFORM_pollHost();
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_GET_DEVICE_DATA); FAILED(fault)) return fault;
    if (!count || recordSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
    if (formatSize_ == 0) return DIERR_NOTINITIALIZED;
    if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
    // The count is zeroed on this path so that a caller that loops over it without looking at the
    // result handles no records.
    if (HRESULT state = readableState(); FAILED(state)) {
        *count = 0;
        return state;
    }
    const bool peek = (flags & DIGDD_PEEK) != 0;
    // Without records the call only counts (peek) or flushes.
    const DWORD taken = std::min<DWORD>(*count, static_cast<DWORD>(buffer_.size()));
    // On input the count is the room available, on output the number handled. With 10 records
    // waiting and room for 4, the oldest 4 are copied and removed and 6 stay. A peek copies the
    // same 4 and removes none.
    if (records) std::copy_n(buffer_.begin(), taken, records);
    if (!peek) buffer_.erase(buffer_.begin(), buffer_.begin() + taken);
    *count = taken;
    // The flag is read before it is cleared, and a peek leaves it set for the next real read.
    // DI_BUFFEROVERFLOW is a success code, and the records returned with it are valid.
    const bool overflowed = overflow_;
    if (!peek) overflow_ = false;
    return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
}

// The format is recognised by its total size alone and its object table is not read, so data is
// delivered in the standard layout of that size. A nonzero formatSize_ is what other methods take
// as proof that a format was set.
HRESULT DirectInputDevice::SetDataFormat(const DIDATAFORMAT* format) {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_SET_DATA_FORMAT); FAILED(fault)) return fault;
    if (!format) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    DWORD size = format->dwDataSize;
    bool known = false;
    switch (kind_) {
        case DI_DEVICE_KEYBOARD: known = size == 256; break;
        case DI_DEVICE_MOUSE: known = size == sizeof(DIMOUSESTATE) || size == sizeof(DIMOUSESTATE2); break;
        case DI_DEVICE_JOYSTICK: known = size == sizeof(DIJOYSTATE) || size == sizeof(DIJOYSTATE2); break;
    }
    if (!known) return DIERR_INVALIDPARAM;
    formatSize_ = size;
    // The format chooses the axis mode; a property may change it afterwards.
    axisMode_ = (format->dwFlags & DIDF_RELAXIS) ? DIPROPAXISMODE_REL : DIPROPAXISMODE_ABS;
    return DI_OK;
}

// Stores the window and flags without acting on them. Acquire tests the foreground rule,
// setAcquired applies mouse exclusivity, and hostWindowActivation compares the window.
HRESULT DirectInputDevice::SetCooperativeLevel(HWND window, DWORD flags) {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_SET_COOPERATIVE_LEVEL); FAILED(fault)) return fault;
    const DWORD share = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Exactly one flag of each pair must be given; neither and both are refused alike.
    if (share == 0 || share == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE)) return DIERR_INVALIDPARAM;
    if (when == 0 || when == (DISCL_FOREGROUND | DISCL_BACKGROUND)) return DIERR_INVALIDPARAM;
    // A valid window is required for background access too.
    if (!IsWindow(window)) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    // A keyboard cannot be held exclusively in the background.
    if (kind_ == DI_DEVICE_KEYBOARD && share == DISCL_EXCLUSIVE && when == DISCL_BACKGROUND) return DIERR_UNSUPPORTED;
    coopWindow_ = window;
    coopFlags_ = flags;
    return DI_OK;
}

// Describes one key, axis, hat or button by its offset in the data format. A format must be set
// first, because its size decides how many buttons can be addressed.
HRESULT DirectInputDevice::GetObjectInfo(DIDEVICEOBJECTINSTANCEA* info, DWORD object, DWORD how) {
    if (!info || info->dwSize != sizeof(DIDEVICEOBJECTINSTANCEA)) return DIERR_INVALIDPARAM;
    if (how != DIPH_BYOFFSET) return DIERR_UNSUPPORTED;
    if (formatSize_ == 0) return DIERR_NOTINITIALIZED;
    std::memset(info, 0, sizeof(*info));
    info->dwSize = sizeof(DIDEVICEOBJECTINSTANCEA);
    info->dwOfs = object;
    switch (kind_) {
        case DI_DEVICE_KEYBOARD: {
            // An index without a name is treated as a key that does not exist.
            if (object > 255 || !PLATFORM_keyIndexName(static_cast<int>(object))) return DIERR_OBJECTNOTFOUND;
            info->guidType = GUID_Key;
            info->dwType = DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(object);
            copyText(info->tszName, sizeof(info->tszName), PLATFORM_keyIndexName(static_cast<int>(object)));
            return DI_OK;
        }
        case DI_DEVICE_MOUSE: {
            const DWORD buttons = formatSize_ == sizeof(DIMOUSESTATE) ? 4 : 8;
            // The three axes lie at offsets 0, 4 and 8, so dividing by 4 gives the instance
            // number. An offset inside an axis, such as 6, matches nothing.
            if (object <= DIMOFS_Z && object % 4 == 0) {
                const GUID* types[3] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis};
                info->guidType = *types[object / 4];
                // The type is reported as relative whatever axis mode is set.
                info->dwType = DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(object / 4);
                copyText(info->tszName, sizeof(info->tszName), object == DIMOFS_Z ? "Wheel" : "Axis");
                return DI_OK;
            }
            // The smaller format exposes four buttons, and the larger one is held to the five that
            // GetCapabilities reports, although it has room for eight.
            if (object >= DIMOFS_BUTTON0 && object < DIMOFS_BUTTON0 + std::min<DWORD>(buttons, 5)) {
                info->guidType = GUID_Button;
                info->dwType = DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(object - DIMOFS_BUTTON0);
                copyText(info->tszName, sizeof(info->tszName), "Button");
                return DI_OK;
            }
            return DIERR_OBJECTNOTFOUND;
        }
        case DI_DEVICE_JOYSTICK: {
            const DIHOST_Pad* pad = DIHOST_pad(padSlot_);
            if (!pad) return DIERR_INPUTLOST;
            const PLATFORM_PadDescription& d = pad->description;
            const int axis = axisAtOffset(object);
            if (axis >= 0) {
                if (!((d.axes >> axis) & 1)) return DIERR_OBJECTNOTFOUND;
                info->guidType = *kJoystickAxisTypes[axis];
                // On a force-feedback pad the first two axes, X and Y, are also marked as
                // actuators.
                info->dwType = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<DWORD>(axis)) |
                               (d.forceFeedback && axis < 2 ? DIDFT_FFACTUATOR : 0);
                copyText(info->tszName, sizeof(info->tszName), kJoystickAxisNames[axis]);
                return DI_OK;
            }
            const DWORD buttonLimit = formatSize_ == sizeof(DIJOYSTATE) ? 32 : 128;
            // The pad's hat count sets the upper bound and the multiple-of-4 test keeps the start
            // of each hat. With one hat, offsets 32 to 35 are in range and only 32 is accepted.
            if (object >= DIJOFS_POV(0) && object < DIJOFS_POV(d.povs) && object % 4 == 0) {
                info->guidType = GUID_POV;
                info->dwType = DIDFT_POV | DIDFT_MAKEINSTANCE((object - DIJOFS_POV(0)) / 4);
                copyText(info->tszName, sizeof(info->tszName), "Hat Switch");
                return DI_OK;
            }
            if (object >= DIJOFS_BUTTON(0) &&
                object < DIJOFS_BUTTON(0) + std::min<DWORD>(static_cast<DWORD>(d.buttons), buttonLimit)) {
                info->guidType = GUID_Button;
                info->dwType = DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(object - DIJOFS_BUTTON(0));
                // The number in the name counts from 0, like the instance number.
                std::snprintf(info->tszName, sizeof(info->tszName), "Button %u", object - DIJOFS_BUTTON(0));
                return DI_OK;
            }
            return DIERR_OBJECTNOTFOUND;
        }
    }
    return DIERR_OBJECTNOTFOUND;
}

HRESULT DirectInputDevice::GetDeviceInfo(DIDEVICEINSTANCEA* info) {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_GET_DEVICE_INFO); FAILED(fault)) return fault;
    if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
    std::memset(info, 0, sizeof(*info));
    info->dwSize = sizeof(DIDEVICEINSTANCEA);
    switch (kind_) {
        case DI_DEVICE_KEYBOARD:
            info->guidInstance = info->guidProduct = GUID_SysKeyboard;
            info->dwDevType = DI8DEVTYPE_KEYBOARD;
            copyText(info->tszInstanceName, sizeof(info->tszInstanceName), "Keyboard");
            copyText(info->tszProductName, sizeof(info->tszProductName), "Keyboard");
            break;
        case DI_DEVICE_MOUSE:
            info->guidInstance = info->guidProduct = GUID_SysMouse;
            info->dwDevType = DI8DEVTYPE_MOUSE;
            copyText(info->tszInstanceName, sizeof(info->tszInstanceName), "Mouse");
            copyText(info->tszProductName, sizeof(info->tszProductName), "Mouse");
            break;
        case DI_DEVICE_JOYSTICK: {
            const DIHOST_Pad* pad = DIHOST_pad(padSlot_);
            if (!pad) return DIERR_INPUTLOST;
            // The instance identifier comes from the pad's record and the product identifier from
            // its description, while one name serves for both texts.
            info->guidInstance = pad->instance;
            info->guidProduct = pad->description.product;
            info->dwDevType = (pad->description.gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK) | DIDEVTYPE_HID;
            copyText(info->tszInstanceName, sizeof(info->tszInstanceName), pad->name.c_str());
            copyText(info->tszProductName, sizeof(info->tszProductName), pad->name.c_str());
            if (pad->description.forceFeedback) info->guidFFDriver = GUID_ConstantForce;
            info->wUsagePage = 1;
            info->wUsage = pad->description.gamepad ? 5 : 4;
            break;
        }
    }
    return DI_OK;
}

HRESULT DirectInputDevice::CreateEffect(REFGUID effectType, const DIEFFECT* effect, IDirectInputEffect** out,
                                        LPUNKNOWN outer) {
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_CREATE_EFFECT); FAILED(fault)) return fault;
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // Aggregation is not supported, so an outer object is refused. The caller's pointer has
    // already been cleared and stays null on this and the later failures.
    if (outer) return DIERR_INVALIDPARAM;
    const DIHOST_Pad* pad = kind_ == DI_DEVICE_JOYSTICK ? DIHOST_pad(padSlot_) : nullptr;
    if (!pad || !pad->description.forceFeedback) return DIERR_UNSUPPORTED;
    if (!PLATFORM_sameGuid(effectType, GUID_ConstantForce)) return DIERR_DEVICENOTREG;
    auto* created = new DirectInputEffect(this);
    if (effect) {
        // Parameters are applied before the effect joins the list. If they are refused, the
        // release ends in forgetEffect finding nothing to remove, and the caller gets the reason.
        HRESULT set = created->SetParameters(effect, DIEP_ALLPARAMS);
        if (FAILED(set)) {
            created->Release();
            return set;
        }
    }
    // Device and effect hold plain pointers to each other and neither adds a reference. The link
    // is cut from whichever side ends first: detach when the device goes, forgetEffect when the
    // effect goes.
    effects_.push_back(created);
    *out = created;
    return DI_OK;
}

void DirectInputDevice::forgetEffect(DirectInputEffect* effect) {
    effects_.erase(std::remove(effects_.begin(), effects_.end(), effect), effects_.end());
}

// Stop leaves the list unchanged, so it can be called while walking it. Passing the effect about
// to start spares that one.
void DirectInputDevice::stopEffectsExcept(const DirectInputEffect* keep) {
    for (DirectInputEffect* e : effects_) {
        if (e != keep) e->Stop();
    }
}

void DirectInputDevice::hostChange(DWORD offset, DWORD data) {
    if (!acquired_ || bufferSize_ == 0) return;
    // A full buffer refuses the new record and remembers that it did, so the older records keep
    // their order. The sequence number advances only for stored records, so a refused one leaves
    // no gap.
    if (buffer_.size() >= bufferSize_) {
        overflow_ = true;
        return;
    }
    buffer_.push_back(DIDEVICEOBJECTDATA{offset, data, PLATFORM_eventTime(), ++sequence_, 0});
}

// A press is latched even when buffering is off, because GetDeviceState needs it. A release does
// not clear the latch; that is what keeps a short tap visible.
void DirectInputDevice::hostKey(int keyIndex, BYTE value) {
    if (!acquired_) return;
    if (value & 0x80) pressed_[keyIndex] = 0x80;
    hostChange(static_cast<DWORD>(keyIndex), value);
}

// Only the latch is updated here and no buffered record is made. The bounds match the 128 buttons
// that GetDeviceState merges.
void DirectInputDevice::hostPadButton(int button, int down) {
    if (!acquired_ || button < 0 || button >= 128) return;
    if (down) pressed_[button] = 0x80;
}

void DirectInputDevice::hostMotion(int axis, LONG delta) {
    if (!acquired_) return;
    // Sums stop at the limits of LONG instead of wrapping, so very long motion cannot turn into
    // motion the other way.
    motion_[axis] = PLATFORM_addSaturated(motion_[axis], delta);
    position_[axis] = PLATFORM_addSaturated(position_[axis], delta);
    const bool relative = axisMode_ == DIPROPAXISMODE_REL;
    const DWORD offset = static_cast<DWORD>(axis) * 4;
    // A pointer sweeping across the window sends hundreds of motions between two reads; kept
    // one record each they fill the buffer and the click that ends the sweep is lost. Motion
    // since the last button or wheel record therefore grows that axis's record, which keeps
    // every button record in its place among the motions.
    if (axis < 2 && bufferSize_ != 0) {
        // Searches back from the newest record, passing over the other axis and stopping at a
        // wheel or button record. In relative mode, X 3, X 2, Y 1, X 4 leaves an X record of 9 and
        // a Y record of 1; after a click, X 5 starts a new record. Growing a record needs no room,
        // so it works in a full buffer too.
        for (auto it = buffer_.rbegin(); it != buffer_.rend(); ++it) {
            if (it->dwOfs != DIMOFS_X && it->dwOfs != DIMOFS_Y) break;
            if (it->dwOfs != offset) continue;
            // Relative records add up, while an absolute record takes the newest position. The
            // time moves to the latest motion but the sequence number stays, so the record keeps
            // its place.
            it->dwData = relative ? static_cast<DWORD>(PLATFORM_addSaturated(static_cast<LONG>(it->dwData), delta))
                                  : static_cast<DWORD>(position_[axis]);
            it->dwTimeStamp = PLATFORM_eventTime();
            return;
        }
    }
    // Reached by wheel motion, by the first motion of an axis after a wheel or button record, and
    // when buffering is off, where hostChange stores nothing.
    hostChange(offset, relative ? static_cast<DWORD>(delta) : static_cast<DWORD>(position_[axis]));
}

// Losing activation ends only a foreground acquisition tied to that window. Regaining it does not
// acquire the device again; the caller must call Acquire.
void DirectInputDevice::hostWindowActivation(HWND window, int active) {
    if (active || !acquired_ || !(coopFlags_ & DISCL_FOREGROUND) || window != coopWindow_) return;
    setAcquired(false);
    lost_ = true;
}

// Unplugging ends the acquisition whatever the cooperative level. Until the pad is back, Acquire
// answers DIERR_UNPLUGGED.
void DirectInputDevice::hostPadDetached() {
    if (!acquired_) return;
    setAcquired(false);
    lost_ = true;
    // Stopping clears each effect's playing state, so none reports itself as playing on the
    // missing pad.
    for (DirectInputEffect* e : effects_) e->Stop();
}

// --- Effect -------------------------------------------------------------------------------------

DirectInputEffect::DirectInputEffect(DirectInputDevice* device) : device_(device) {}

DirectInputEffect::~DirectInputEffect() {
    // A detached effect has nothing to undo. Otherwise the rumble is ended and the pointer taken
    // off the device's list, which would else point at freed memory.
    if (device_) {
        Stop();
        device_->forgetEffect(this);
    }
}

// Stop has to run before the pointer is cleared, since it needs the device to reach the pad. The
// list is left alone because the device's destructor is walking it.
void DirectInputEffect::detach() {
    Stop();
    device_ = nullptr;
}

HRESULT DirectInputEffect::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!PLATFORM_sameGuid(iid, IID_IDirectInputEffect)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInputEffect*>(this);
    return S_OK;
}

ULONG DirectInputEffect::AddRef() {
    return ++refs_;
}

ULONG DirectInputEffect::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectInputEffect::GetEffectGuid(GUID* guid) {
    if (!guid) return DIERR_INVALIDPARAM;
    *guid = GUID_ConstantForce;
    return DI_OK;
}

// Fills the fields selected by the flags and no others. It reads stored values alone, so it also
// works after the device is gone.
HRESULT DirectInputEffect::GetParameters(DIEFFECT* effect, DWORD flags) {
    if (!effect || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
    if (flags & DIEP_DURATION) effect->dwDuration = duration_;
    if (flags & DIEP_GAIN) effect->dwGain = gain_;
    if (flags & DIEP_TYPESPECIFICPARAMS) {
        if (effect->cbTypeSpecificParams < sizeof(DICONSTANTFORCE) || !effect->lpvTypeSpecificParams)
            return DIERR_INVALIDPARAM;
        static_cast<DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude = magnitude_;
        effect->cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    }
    return DI_OK;
}

// All checks come before the first store, so a refused call leaves duration, gain and magnitude as
// they were.
HRESULT DirectInputEffect::SetParameters(const DIEFFECT* effect, DWORD flags) {
    if (!device_) return DIERR_NOTINITIALIZED;
    if (!effect || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
    if (flags & DIEP_TYPESPECIFICPARAMS) {
        if (effect->cbTypeSpecificParams != sizeof(DICONSTANTFORCE) || !effect->lpvTypeSpecificParams)
            return DIERR_INVALIDPARAM;
    }
    if ((flags & DIEP_GAIN) && effect->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    if (flags & DIEP_DURATION) duration_ = effect->dwDuration;
    if (flags & DIEP_GAIN) gain_ = effect->dwGain;
    if (flags & DIEP_TYPESPECIFICPARAMS)
        magnitude_ = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
    if (flags & DIEP_START) return Start(1, 0);
    // The host receives the strength only through Start, so an effect marked as playing is started
    // again to make new values felt; its time then counts from now.
    if (playing_) return Start(endless_ ? INFINITE : 1, 0);
    return DI_OK;
}

// Combines magnitude and gain into a value from 0 to 1. The sign is dropped because rumble has no
// direction: a magnitude of -5000 with a gain of 8000 gives 0.5 times 0.8, or 0.4.
float DirectInputEffect::strength() const {
    const float magnitude = std::min(
        1.0f, static_cast<float>(magnitude_ < 0 ? -magnitude_ : magnitude_) / static_cast<float>(DI_FFNOMINALMAX));
    return magnitude * static_cast<float>(gain_) / static_cast<float>(DI_FFNOMINALMAX);
}

HRESULT DirectInputEffect::Start(DWORD iterations, DWORD flags) {
    if (!device_) return DIERR_NOTINITIALIZED;
    if (iterations == 0) return DIERR_INVALIDPARAM;
    // The other effects of this device are silenced before this one is sent to the host.
    if (flags & DIES_SOLO) device_->stopEffectsExcept(this);
    endless_ = iterations == INFINITE || duration_ == INFINITE;
    DWORD durationMs = INFINITE;
    if (!endless_) {
        // Durations are in microseconds and the host takes milliseconds: 3 iterations of 500000
        // make 1500. The product is taken in 64 bits because it can exceed 32, and a total under
        // 1000 becomes 0.
        const uint64_t total = static_cast<uint64_t>(iterations) * duration_ / 1000;
        // The cap lies one below INFINITE, so a very long finite effect is not mistaken for an
        // endless one.
        durationMs = static_cast<DWORD>(std::min<uint64_t>(total, 0xFFFFFFFEu));
        playEnd_ = PLATFORM_eventTime() + durationMs;
    }
    playing_ = true;
    DIHOST_setEffectRumble(this, device_->padSlot(), strength(), durationMs);
    return DI_OK;
}

HRESULT DirectInputEffect::Stop() {
    if (!device_) return DIERR_NOTINITIALIZED;
    // The host is told only when something was playing, so repeated stops succeed without reaching
    // it.
    if (playing_) {
        playing_ = false;
        DIHOST_setEffectRumble(this, device_->padSlot(), 0.0f, 0);
    }
    return DI_OK;
}

HRESULT DirectInputEffect::GetEffectStatus(DWORD* status) {
    if (!status) return DIERR_INVALIDPARAM;
    if (!device_) return DIERR_NOTINITIALIZED;
    // playing_ stays set when a finite effect runs out, so the end time is checked as well. The
    // signed difference holds across a wrap of the 32-bit clock: at 0xFFFFFFF0 with an end time of
    // 100 it is -116, so the effect is still running.
    const bool running = playing_ && (endless_ || static_cast<int32_t>(PLATFORM_eventTime() - playEnd_) < 0);
    *status = running ? DIEGES_PLAYING : 0;
    return DI_OK;
}

// Nothing is transferred here, since Start hands the host what it needs; the call just confirms
// that the device still exists.
HRESULT DirectInputEffect::Download() {
    return device_ ? DI_OK : DIERR_NOTINITIALIZED;
}

HRESULT DirectInputEffect::Unload() {
    return Stop();
}
