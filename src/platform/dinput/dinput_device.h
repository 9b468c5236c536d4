// The device and effect objects behind the DirectInput interfaces. Internal to
// the platform layer.
#pragma once

#include <deque>
#include <vector>

#include "platform/dinput/dinput.h"

class DirectInputEffect;

enum DirectInputDeviceKind { DI_DEVICE_KEYBOARD, DI_DEVICE_MOUSE, DI_DEVICE_JOYSTICK };

class DirectInputDevice final : public IDirectInputDevice8A {
public:
    DirectInputDevice(DirectInputDeviceKind kind, int padSlot);

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCapabilities(DIDEVCAPS* caps) override;
    HRESULT GetProperty(REFGUID property, DIPROPHEADER* header) override;
    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceState(DWORD size, LPVOID data) override;
    HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) override;
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* info, DWORD object, DWORD how) override;
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override;
    HRESULT CreateEffect(REFGUID effectType, const DIEFFECT* effect, IDirectInputEffect** out,
                         LPUNKNOWN outer) override;
    HRESULT Poll() override;

    // Host events (from the input host, for every live device of the kind).
    void hostChange(DWORD offset, DWORD data);
    // A keyboard's key (0-255) went down (0x80) or up (0).
    void hostKey(int keyIndex, BYTE value);
    // A pad's button (0-127) went down or up.
    void hostPadButton(int button, int down);
    void hostMotion(int axis, LONG delta);
    void hostWindowActivation(HWND window, int active);
    void hostPadDetached();

    DirectInputDeviceKind kind() const { return kind_; }
    int padSlot() const { return padSlot_; }
    void forgetEffect(DirectInputEffect* effect);
    void stopEffectsExcept(const DirectInputEffect* keep);

private:
    ~DirectInputDevice() override;
    HRESULT readableState();
    bool attached() const;
    void setAcquired(bool on);
    void fillJoystickState(DIJOYSTATE2* out) const;
    LONG scaleAxis(int axis, LONG hostValue) const;

    ULONG refs_ = 1;
    DirectInputDeviceKind kind_;
    int padSlot_;
    DWORD formatSize_ = 0;  // 0 until SetDataFormat
    DWORD axisMode_ = DIPROPAXISMODE_ABS;
    HWND coopWindow_ = nullptr;
    DWORD coopFlags_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool acquired_ = false;
    bool lost_ = false;
    DWORD bufferSize_ = 0;
    std::deque<DIDEVICEOBJECTDATA> buffer_;
    bool overflow_ = false;
    DWORD sequence_ = 0;
    LONG motion_[3] = {0, 0, 0};    // mouse motion since the last state read
    LONG position_[3] = {0, 0, 0};  // mouse position in absolute axis mode
    BYTE pressed_[256] = {};        // keys (pad buttons) that went down since the last state read
    LONG rangeMin_[8];
    LONG rangeMax_[8];
    std::vector<DirectInputEffect*> effects_;
};

class DirectInputEffect final : public IDirectInputEffect {
public:
    explicit DirectInputEffect(DirectInputDevice* device);

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetEffectGuid(GUID* guid) override;
    HRESULT GetParameters(DIEFFECT* effect, DWORD flags) override;
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;
    HRESULT Start(DWORD iterations, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT GetEffectStatus(DWORD* status) override;
    HRESULT Download() override;
    HRESULT Unload() override;

    // The device went away: the effect stops and answers DIERR_NOTINITIALIZED.
    void detach();

private:
    ~DirectInputEffect() override;
    float strength() const;

    ULONG refs_ = 1;
    DirectInputDevice* device_;
    DWORD duration_ = DI_SECONDS;
    DWORD gain_ = DI_FFNOMINALMAX;
    LONG magnitude_ = 0;
    bool playing_ = false;
    DWORD playEnd_ = 0;  // PLATFORM_eventTime at the end, when not endless
    bool endless_ = false;
};
