// The DirectInput object: creation, device enumeration and device creation.
#include <cstring>

#include "platform/dinput/dinput_device.h"
#include "platform/dinput/dinput_host.h"

namespace {

// Hands out keyboard, mouse and pad devices and lists them for the program. DirectInput8Create
// checks its arguments and returns an object holding one reference, which then deletes itself on
// the last Release. Pads are found through the slots of the host state, so enumeration, creation
// and status all follow what the host has reported so far. Creation and enumeration ask for a
// queued test fault before they check their arguments.
class DirectInputObject final : public IDirectInput8A {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!PLATFORM_sameGuid(iid, IID_IDirectInput8A)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDirectInput8A*>(this);
        return S_OK;
    }

    ULONG AddRef() override { return ++refs_; }

    ULONG Release() override {
        // Kept in a local because the member is gone after delete this.
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** out, LPUNKNOWN outer) override {
        if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_CREATE_DEVICE); FAILED(fault)) return fault;
        if (!out) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer) return DIERR_INVALIDPARAM;
        if (PLATFORM_sameGuid(instance, GUID_SysKeyboard)) {
            *out = new DirectInputDevice(DI_DEVICE_KEYBOARD, -1);
        } else if (PLATFORM_sameGuid(instance, GUID_SysMouse)) {
            *out = new DirectInputDevice(DI_DEVICE_MOUSE, -1);
        } else {
            // An unplugged pad still has its slot, so a device can be created for it.
            int slot = DIHOST_padSlotOf(instance);
            if (slot < 0) return DIERR_DEVICENOTREG;
            *out = new DirectInputDevice(DI_DEVICE_JOYSTICK, slot);
        }
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD flags) override {
        // Lets the host report newly plugged pads before the list is made.
        PLATFORM_pollHost();
        if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_ENUM_DEVICES); FAILED(fault)) return fault;
        if (!callback || devClass > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
        const bool forceFeedbackOnly = (flags & DIEDFL_FORCEFEEDBACK) != 0;
        DIDEVICEINSTANCEA info;
        // Makes a device only to fill info and releases it before the callback runs. All callbacks
        // share the one info, so a program must copy what it wants to keep. A device that cannot
        // describe itself is skipped and the listing goes on.
        auto offer = [&](IDirectInputDevice8A* device) {
            info.dwSize = sizeof(info);
            HRESULT got = device->GetDeviceInfo(&info);
            device->Release();
            return SUCCEEDED(got) ? callback(&info, context) : DIENUM_CONTINUE;
        };
        // Asking for force feedback leaves out the mouse and keyboard whatever the class.
        if (!forceFeedbackOnly && (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_POINTER)) {
            // A callback that stops the listing early still gives DI_OK.
            if (offer(new DirectInputDevice(DI_DEVICE_MOUSE, -1)) == DIENUM_STOP) return DI_OK;
        }
        if (!forceFeedbackOnly && (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_KEYBOARD)) {
            if (offer(new DirectInputDevice(DI_DEVICE_KEYBOARD, -1)) == DIENUM_STOP) return DI_OK;
        }
        if (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_GAMECTRL) {
            for (int slot = 0; slot < PLATFORM_MAX_PADS; ++slot) {
                const DIHOST_Pad* pad = DIHOST_pad(slot);
                // Unplugged pads are listed too unless DIEDFL_ATTACHEDONLY is set.
                if (!pad || ((flags & DIEDFL_ATTACHEDONLY) && !pad->attached)) continue;
                if (forceFeedbackOnly && !pad->description.forceFeedback) continue;
                if (offer(new DirectInputDevice(DI_DEVICE_JOYSTICK, slot)) == DIENUM_STOP) return DI_OK;
            }
        }
        return DI_OK;
    }

    HRESULT GetDeviceStatus(REFGUID instance) override {
        if (PLATFORM_sameGuid(instance, GUID_SysKeyboard) || PLATFORM_sameGuid(instance, GUID_SysMouse)) return DI_OK;
        // An unknown GUID gives slot -1, for which DIHOST_pad returns null.
        const DIHOST_Pad* pad = DIHOST_pad(DIHOST_padSlotOf(instance));
        if (!pad) return DIERR_DEVICENOTREG;
        // DI_NOTATTACHED is a success code, so callers have to compare with DI_OK to notice an
        // unplugged pad.
        return pad->attached ? DI_OK : DI_NOTATTACHED;
    }

private:
    ~DirectInputObject() override = default;
    ULONG refs_ = 1;
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // The host's pads are known once the back end runs.
    PLATFORM_pollHost();
    if (HRESULT fault = DIHOST_takeFault(PLATFORM_DI_CREATE); FAILED(fault)) return fault;
    if (!instance || outer) return DIERR_INVALIDPARAM;
    // Only the exact version passes; the two errors tell a program whether it asked for an older
    // or a newer one.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (!PLATFORM_sameGuid(iid, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new DirectInputObject());
    return DI_OK;
}
