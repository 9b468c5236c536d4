// The software Direct3D 9 device: every state the program sets, the resources it makes,
// the frame (Clear, Present), render targets, readback, the lost-device simulation and
// the call log. Drawing lives in device_draw.cpp and the files it uses.
#pragma once

#include "platform/d3d9/d3d9_sim.h"
#include "platform/d3d9/resources.h"

#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace d3d9sim {

class Direct3DImpl;

struct StreamBinding {
    VertexBufferImpl* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

struct LightSlot {
    D3DLIGHT9 light;
    bool enabled = false;
};

constexpr UINT kMaxVertexShaderConstants = 256;
constexpr UINT kMaxPixelShaderConstants = 224;
constexpr UINT kMaxStreams = 16;
constexpr UINT kMaxRenderTargets = 4;

struct DeviceState {
    DWORD renderStates[D3D9_RENDERSTATE_COUNT];
    DWORD stageStates[D3D9_STAGE_COUNT][D3D9_TEXTURESTAGESTATE_COUNT];
    DWORD samplerStates[D3D9_SAMPLER_COUNT][D3D9_SAMPLERSTATE_COUNT];
    D3DMATRIX world[4];
    D3DMATRIX view;
    D3DMATRIX projection;
    D3DMATRIX texture[D3D9_STAGE_COUNT];
    D3DVIEWPORT9 viewport;
    D3DMATERIAL9 material;
    std::map<DWORD, LightSlot> lights;
    float clipPlanes[D3DMAXUSERCLIPPLANES][4];
    RECT scissor;
    IDirect3DBaseTexture9* textures[D3D9_SAMPLER_COUNT];
    StreamBinding streams[kMaxStreams];
    IndexBufferImpl* indices = nullptr;
    VertexDeclarationImpl* declaration = nullptr;
    DWORD fvf = 0;
    VertexShaderImpl* vertexShader = nullptr;
    PixelShaderImpl* pixelShader = nullptr;
    float vsFloat[kMaxVertexShaderConstants * 4];
    int vsInt[16 * 4];
    BOOL vsBool[16];
    float psFloat[kMaxPixelShaderConstants * 4];
    int psInt[16 * 4];
    BOOL psBool[16];
    SurfaceImpl* renderTargets[kMaxRenderTargets];
    SurfaceImpl* depthStencil = nullptr;
    UINT currentPalette = 0;
};

// Which parts of the device state a state block holds.
struct StateMask {
    std::bitset<D3D9_RENDERSTATE_COUNT> renderStates;
    std::bitset<D3D9_TEXTURESTAGESTATE_COUNT> stageStates[D3D9_STAGE_COUNT];
    std::bitset<D3D9_SAMPLERSTATE_COUNT> samplerStates[D3D9_SAMPLER_COUNT];
    std::bitset<14> transforms;  // world 0..3, view, projection, texture 0..7
    std::bitset<D3D9_SAMPLER_COUNT> textures;
    std::bitset<kMaxStreams> streams;
    std::bitset<D3DMAXUSERCLIPPLANES> clipPlanes;
    std::bitset<kMaxVertexShaderConstants> vsFloat;
    std::bitset<16> vsInt, vsBool, psInt, psBool;
    std::bitset<kMaxPixelShaderConstants> psFloat;
    std::set<DWORD> lights, lightEnables;
    bool indices = false, vertexFormat = false, vertexShader = false, pixelShader = false, viewport = false,
         material = false, scissor = false, palette = false;
};

class StateBlockImpl;
class DrawContext;

// Deletes the draw set-up a device keeps between draws (defined where the set-up is).
struct DrawContextDeleter {
    void operator()(DrawContext* context) const;
};

class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3DImpl* parent, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
           const D3DPRESENT_PARAMETERS& parameters, const D3DCAPS9& caps);

    // Lifetime: the program's references plus one internal reference per live object.
    ULONG AddRef() override;
    ULONG Release() override;
    void objectCreated(Tracked* object, bool countsForReset);
    void objectDestroyed(Tracked* object);

    // IDirect3DDevice9 (see d3d9_interfaces.h).
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    BOOL ShowCursor(BOOL show) override;
    UINT GetNumberOfSwapChains() override { return 1; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* depthStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** depthStencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
    HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT GetCurrentTexturePalette(UINT* paletteNumber) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override { return softwareVertexProcessing_; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                   UINT vertexStride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT count) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT count) override;
    HRESULT GetVertexShaderConstantI(UINT startRegister, int* data, UINT count) override;
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexBuffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexBuffer) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT count) override;
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* data, UINT count) override;
    HRESULT GetPixelShaderConstantI(UINT startRegister, int* data, UINT count) override;
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT count) override;

    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;

    // State blocks: copies the masked state between the device and a block's values.
    void captureInto(const StateMask& mask, DeviceState& values);
    void applyFrom(const StateMask& mask, const DeviceState& values);
    // Drops the binding references a block's values hold.
    static void releaseValues(const StateMask& mask, DeviceState& values);

    // Simulation controls (d3d9_sim.h).
    void loseDevice(UINT lostChecks);
    bool isLost() const { return lostState_ != LostState::Working; }
    // The back buffer is the target while frames are shown to nobody (PLATFORM_setFrameUnseen):
    // draws and clears into it are left out, and the next present shows nothing new.
    bool drawingUnseen();
    void enableCallLog(bool enable);
    std::vector<std::string> callLog();
    void clearCallLog();
    bool lastPresentedFrame(std::vector<uint32_t>* pixels, UINT* width, UINT* height);
    UINT presentCount() const { return presentCount_; }

    // Used by resources and drawing.
    const D3DCAPS9& caps() const { return caps_; }
    const PALETTEENTRY* currentPalette(uint64_t* serial);
    std::recursive_mutex& mutex() { return mutex_; }
    // Draws the pixels of the draws queued so far. Called, with the device's lock held, by every
    // call that reads the target, changes what queued draws read (a texture's texels, a pixel
    // program or its constants, a palette, the target, the vertex layout) or lets a program release
    // it. A new pixel set-up or texture binding does not: each queued draw keeps the set-up it
    // was made on.
    void finishDraws() {
        if (drawsQueued_) runQueuedDraws();
    }
    // Counts the writes that changed an entry of the render, stage or sampler state tables, so
    // that a draw compares the tables with those of the last draw only when one did.
    uint64_t tableWrites() const { return tableWrites_; }

private:
    enum class LostState { Working, Lost, NotReset };

    ~Device() override;
    void destroyIfUnused();
    HRESULT checkTextureRequest(UINT width, UINT height, UINT* levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    void setDefaultState();
    void releaseBindings();
    void createSwapChain();
    // The window the frames are shown in (and a full-screen device holds).
    HWND presentWindow() const { return present_.hDeviceWindow ? present_.hDeviceWindow : creation_.hFocusWindow; }
    static void bind(Tracked* newObject, Tracked* oldObject);
    // Where a setter writes: the block being recorded, else the device state.
    DeviceState& target();
    StateMask* recordingMask();
    bool logging() const { return logEnabled_; }
    void log(const std::string& entry);
    std::string name(const void* object) const;
    const std::vector<D3DVERTEXELEMENT9>& fvfElements(DWORD fvf);
    void writeTableEntry(DWORD& entry, DWORD value) {
        if (entry == value) return;
        entry = value;
        ++tableWrites_;
    }
    void runQueuedDraws();
    // Before a texture the queued draws may read is unbound: their pixel set-up stays with them
    // (holding the texture) where it can, else they are drawn first.
    void keepQueuedSetup();
    // Queues a clear of the viewport's `area` with the draws, in its place among them; false where
    // it is to be made at once (one raster thread, a target format the row fill does not write).
    bool queueClear(DWORD flags, const RECT& area, D3DCOLOR colour, float z, DWORD stencil);
    HRESULT draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                 UINT startIndex, INT baseVertex, UINT minIndex, UINT numVertices, const void* userVertices,
                 UINT userStride, UINT startVertex);

    Direct3DImpl* parent_;
    D3DDEVICE_CREATION_PARAMETERS creation_;
    D3DPRESENT_PARAMETERS present_;
    D3DCAPS9 caps_;
    DeviceState state_{};  // value-initialised: every table starts zeroed
    std::unique_ptr<SurfaceImpl> backBuffer_;
    std::unique_ptr<SurfaceImpl> implicitDepth_;
    std::recursive_mutex mutex_;
    std::atomic<ULONG> externalRefs_{1};
    std::atomic<ULONG> objectRefs_{0};
    std::mutex registryMutex_;
    std::set<Tracked*> objects_;          // every live object (Reset asks each whether it blocks)
    std::set<Tracked*> implicitObjects_;  // back buffer and implicit depth: owned, not counted
    bool creatingImplicit_ = false;
    std::atomic<bool> releasing_{false};
    int nextObjectId_ = 1;
    LostState lostState_ = LostState::Working;
    bool backBufferUnfilled_ = false;  // a draw or clear into it was left out since the last present
    UINT lostChecksLeft_ = 0;
    bool inScene_ = false;
    bool logEnabled_ = false;
    std::vector<std::string> log_;
    PlatformVector<uint32_t> presented_;
    UINT presentedWidth_ = 0, presentedHeight_ = 0;
    UINT presentCount_ = 0;
    D3DGAMMARAMP gamma_;
    std::map<UINT, std::array<PALETTEENTRY, 256>> palettes_;
    uint64_t paletteSerial_ = 1;
    BOOL softwareVertexProcessing_ = FALSE;
    BOOL cursorShown_ = FALSE;
    std::map<DWORD, std::vector<D3DVERTEXELEMENT9>> fvfDeclarations_;
    StateBlockImpl* recording_ = nullptr;  // between BeginStateBlock and EndStateBlock
    // The last draw's resolved state, brought up to date by the next draw where the state moved.
    std::unique_ptr<DrawContext, DrawContextDeleter> drawContext_;
    bool drawsQueued_ = false;  // the draw context holds draws whose pixels are not drawn yet
    uint64_t tableWrites_ = 0;

    friend class DrawContext;
};

// A state block: the masked parts of the device state, with binding references on the objects
// its values name.
class StateBlockImpl final : public Counted<IDirect3DStateBlock9> {
public:
    explicit StateBlockImpl(Device* device);
    ~StateBlockImpl() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Capture() override;
    HRESULT Apply() override;
    StateMask mask;
    std::unique_ptr<DeviceState> values;
};

// The window back end's present hook (d3d9_sim.h); null when none is set.
D3D9SIM_PresentHook SIM_presentHook(void** user);
// The shader interpreter's hooks; null when none is installed.
D3D9SIM_VertexShaderFn SIM_vertexShaderHook();
D3D9SIM_PixelShaderFn SIM_pixelShaderHook();

// Elements an FVF code stands for (no end marker), in the documented vertex layout order.
std::vector<D3DVERTEXELEMENT9> FVF_toElements(DWORD fvf);
UINT FVF_vertexSize(DWORD fvf);

}  // namespace d3d9sim
