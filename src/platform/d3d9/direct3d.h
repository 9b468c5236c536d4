// The Direct3D object of the software device: the simulated adapters (copied from the
// configuration when it is created), their modes, formats and capabilities, and device creation.
#pragma once

#include "platform/d3d9/d3d9_sim.h"

#include <atomic>

namespace d3d9sim {

// Reference counted: it starts with one reference and deletes itself when Release brings the count
// to 0. Nothing changes the configuration after construction, so an adapter's answers stay the
// same for the object's lifetime.
class Direct3DImpl final : public IDirect3D9 {
public:
    explicit Direct3DImpl(const D3D9SIM_Config& config);
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** returnedDevice) override;

    const D3D9SIM_Adapter* adapter(UINT ordinal) const;
    // Reads the copied configuration, so a later edit through D3D9SIM_config() does not show here.
    bool strictReset() const { return config_.strictReset; }

private:
    // Private, so outside code can neither delete the object nor place it on the stack; Release
    // ends it.
    ~Direct3DImpl() override = default;
    bool hasType(const D3D9SIM_Adapter& adapter, D3DDEVTYPE type) const;

    // Held by value. adapter() hands out pointers into it, so its adapter list must not be resized
    // while they are in use.
    D3D9SIM_Config config_;
    // Atomic, so that AddRef and Release on different threads do not lose a count.
    std::atomic<ULONG> refs_{1};
};

}  // namespace d3d9sim
