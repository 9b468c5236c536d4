// The d3d9_sim.h controls: they reach into the software device's own objects.
#include "platform/d3d9/d3d9_sim.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/surface_copy.h"
#include "platform/shader/shader_device_hooks.h"

#include <atomic>

namespace d3d9sim {
namespace {

std::atomic<D3D9SIM_PresentHook> gPresentHook{nullptr};
std::atomic<void*> gPresentUser{nullptr};
// The shader hooks start out as the shader device's own routines, so they are set before any call
// to D3D9SIM_setShaderHooks.
std::atomic<D3D9SIM_VertexShaderFn> gVertexShader{SHADERDEVICE_runVertex};
std::atomic<D3D9SIM_PixelShaderFn> gPixelShader{SHADERDEVICE_runPixel};

// An unchecked downcast: the pointer must be to a Device, since any other implementation of the
// interface would be misread without an error.
Device* deviceOf(IDirect3DDevice9* device) {
    return static_cast<Device*>(device);
}

}  // namespace

// Writes through user unconditionally, so the caller must pass a valid address even when no hook
// is set and the result is null.
D3D9SIM_PresentHook SIM_presentHook(void** user) {
    *user = gPresentUser.load();
    return gPresentHook.load();
}

D3D9SIM_VertexShaderFn SIM_vertexShaderHook() {
    return gVertexShader.load();
}
D3D9SIM_PixelShaderFn SIM_pixelShaderHook() {
    return gPixelShader.load();
}

}  // namespace d3d9sim

using d3d9sim::deviceOf;

void D3D9SIM_loseDevice(IDirect3DDevice9* device, UINT lostChecks) {
    deviceOf(device)->loseDevice(lostChecks);
}

bool D3D9SIM_isDeviceLost(IDirect3DDevice9* device) {
    return deviceOf(device)->isLost();
}

void D3D9SIM_enableCallLog(IDirect3DDevice9* device, bool enable) {
    deviceOf(device)->enableCallLog(enable);
}

// Returned by value, so the caller's list stays as it is when the log later grows or is cleared.
std::vector<std::string> D3D9SIM_callLog(IDirect3DDevice9* device) {
    return deviceOf(device)->callLog();
}

void D3D9SIM_clearCallLog(IDirect3DDevice9* device) {
    deviceOf(device)->clearCallLog();
}

void D3D9SIM_setPresentHook(D3D9SIM_PresentHook hook, void* user) {
    d3d9sim::gPresentUser = user;
    d3d9sim::gPresentHook = hook;
}

bool D3D9SIM_lastPresentedFrame(IDirect3DDevice9* device, std::vector<uint32_t>* pixels, UINT* width, UINT* height) {
    return deviceOf(device)->lastPresentedFrame(pixels, width, height);
}

UINT D3D9SIM_presentCount(IDirect3DDevice9* device) {
    return deviceOf(device)->presentCount();
}

void D3D9SIM_finishDraws(IDirect3DDevice9* device) {
    d3d9sim::Device* d = deviceOf(device);
    // The mutex is recursive, so a thread that already holds it can call this without deadlocking.
    std::lock_guard<std::recursive_mutex> guard(d->mutex());
    d->finishDraws();
}

bool D3D9SIM_readSurface(IDirect3DSurface9* surface, std::vector<uint32_t>* pixels, UINT* width, UINT* height) {
    auto* s = static_cast<d3d9sim::SurfaceImpl*>(surface);
    // A null surface stays null through the cast and is caught here. Surfaces without colour bits,
    // such as depth ones, also return false, with the outputs untouched.
    if (!s || !pixels || s->bits.empty()) return false;
    s->finishDraws();
    d3d9sim::SURFACE_readArgb(*s, nullptr, pixels);
    if (width) *width = s->width;
    if (height) *height = s->height;
    return true;
}

bool D3D9SIM_readDepth(IDirect3DSurface9* surface, std::vector<float>* depth, UINT* width, UINT* height) {
    auto* s = static_cast<d3d9sim::SurfaceImpl*>(surface);
    if (!s || !depth || s->depth.empty()) return false;
    s->finishDraws();
    // Replaces the vector's old contents with the stored floats, one per pixel and not converted
    // to the surface's depth format: a 4 x 2 surface gives 8.
    depth->assign(s->depth.begin(), s->depth.end());
    if (width) *width = s->width;
    if (height) *height = s->height;
    return true;
}

void D3D9SIM_setShaderHooks(D3D9SIM_VertexShaderFn vertexShader, D3D9SIM_PixelShaderFn pixelShader) {
    // Both hooks are replaced on each call, and a null is stored as given rather than bringing
    // back the default routine.
    d3d9sim::gVertexShader = vertexShader;
    d3d9sim::gPixelShader = pixelShader;
}

std::vector<DWORD> D3D9SIM_shaderTokens(IUnknown* shader) {
    // The runtime type picks the shader kind; null or any other object fails both casts and gives
    // an empty list.
    if (auto* vs = dynamic_cast<d3d9sim::VertexShaderImpl*>(shader)) return vs->tokens;
    if (auto* ps = dynamic_cast<d3d9sim::PixelShaderImpl*>(shader)) return ps->tokens;
    return {};
}
