/*
 * Implements the device's lifetime, resource creation, state, copies, clears and presenting. Most
 * state setters write to target() and mark the change in recordingMask() when that is not null;
 * the matching getters read state_. bind() holds bound objects, and the device deletes itself once
 * neither outside references nor counted objects remain. Pixels of draws wait in a queue, so
 * methods that need finished surfaces, or replace what the queue reads, call finishDraws() first.
 * Reset drops the bindings, rebuilds the implicit surfaces and restores defaults, in that order.
 * Present converts the back buffer, applies the gamma ramp and feeds the hook and the window.
 */
#include "platform/d3d9/device.h"

#include "platform/backend.h"

#include "platform/d3d9/call_log.h"
#include "platform/d3d9/direct3d.h"
#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/raster_threads.h"
#include "platform/d3d9/surface_copy.h"
#include "platform/window/window.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// The flag is tested before CALLLOG_format runs, so a disabled log costs no formatting, and the
// arguments are not even evaluated: they must have no side effects. The do/while makes the macro
// one statement, which keeps it whole after an if without braces.
#define LOG_CALL(...)                                      \
    do {                                                   \
        if (logEnabled_) log(CALLLOG_format(__VA_ARGS__)); \
    } while (0)

namespace d3d9sim {
namespace {

// Render states are stored as DWORDs, and those that mean a float hold its bit pattern: 1.0f is
// stored as 0x3F800000, not as 1.
constexpr DWORD floatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

D3DMATRIX identity() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Null stays null through the cast, so callers test the result. The cast checks no type: the
// pointer must be a surface of this implementation.
SurfaceImpl* surfaceOf(IDirect3DSurface9* s) {
    return static_cast<SurfaceImpl*>(s);
}

bool validIndexFormat(D3DFORMAT f) {
    return f == D3DFMT_INDEX16 || f == D3DFMT_INDEX32;
}

// Halves both sides until the level is 1x1, holding the shorter side at 1 once it gets there.
// 256x64 gives 9 levels: 256x64, 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1.
UINT fullMipCount(UINT w, UINT h) {
    UINT levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}

}  // namespace

// ---- lifetime ---------------------------------------------------------------------------------------

Device::Device(Direct3DImpl* parent, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
               const D3DPRESENT_PARAMETERS& parameters, const D3DCAPS9& caps)
    : parent_(parent), present_(parameters), caps_(caps) {
    // The device keeps its parent alive for its whole life; the destructor gives this reference
    // back. Later checks ask the parent for the adapter's format lists and the strict-reset
    // setting.
    parent_->AddRef();
    creation_ = {adapter, type, focusWindow, behaviour};
    softwareVertexProcessing_ = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    for (int i = 0; i < 256; ++i) {
        // 257 spreads 0..255 over 0..65535, and the high byte of each entry is its own index: 128
        // gives 32896, and 32896 >> 8 is 128 again. Present recognises this ramp and then skips
        // the gamma step.
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = static_cast<WORD>(i * 257);
    }
    createSwapChain();
    setDefaultState();
    // A full-screen device holds its window over the whole screen, as the display's owner would.
    PLATFORM_setWindowFullScreen(presentWindow(), present_.Windowed ? 0 : 1);
}

Device::~Device() {
    // A full-screen device gives the window back before it goes; a windowed one has nothing to
    // undo.
    if (!present_.Windowed) PLATFORM_setWindowFullScreen(presentWindow(), 0);
    // The two surfaces the device owns go while its other members and the parent still exist; the
    // parent's reference is dropped last.
    backBuffer_.reset();
    implicitDepth_.reset();
    parent_->Release();
}

ULONG Device::AddRef() {
    return ++externalRefs_;
}

// Outside references alone do not decide the device's life: textures, buffers and other counted
// objects can outlive the last of them. At zero the bindings are dropped, and the device goes at
// once or when the last counted object does.
ULONG Device::Release() {
    ULONG now = --externalRefs_;
    if (now == 0) {
        // The device's bindings hold the objects that hold the device: drop them first.
        releasing_ = true;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            // Queued draws still read bound textures and shaders, so their pixels are drawn before
            // releaseBindings lets those objects go.
            finishDraws();
            releaseBindings();
        }
        // The inner block has already unlocked mutex_, which is a member and must not be held when
        // the device is deleted. Until this line, releasing_ kept an object destroyed by
        // releaseBindings from deleting the device in the middle of that method.
        releasing_ = false;
        destroyIfUnused();
    }
    // The count comes from the local copy, because destroyIfUnused may have deleted the device and
    // externalRefs_ with it.
    return now;
}

// Registers an object and gives it the next number in creation order. The device's own back buffer
// and depth surface go into implicitObjects_ and are not counted in objectRefs_: the device owns
// them until its destructor runs, so counting them would keep it from ever reaching zero.
void Device::objectCreated(Tracked* object, bool) {
    std::lock_guard<std::mutex> guard(registryMutex_);
    object->objectId = nextObjectId_++;
    objects_.insert(object);
    if (creatingImplicit_) {
        implicitObjects_.insert(object);
    } else {
        ++objectRefs_;
    }
}

// Undoes objectCreated. Erasing from implicitObjects_ yields 0 for an object that was not
// implicit, and only such an object was counted.
void Device::objectDestroyed(Tracked* object) {
    bool counted;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        objects_.erase(object);
        counted = implicitObjects_.erase(object) == 0;
    }
    // This happens outside the block above because destroyIfUnused can delete the device, and
    // registryMutex_ must be unlocked by then.
    if (counted) {
        --objectRefs_;
        destroyIfUnused();
    }
}

// May delete the device, so a caller must not touch a member afterwards. Both counts have to be
// zero: outside references, and counted objects that still point back here.
void Device::destroyIfUnused() {
    if (!releasing_ && externalRefs_ == 0 && objectRefs_ == 0) delete this;
}

// Takes the new reference before it drops the old one, so binding the object that is already bound
// cannot bring its count to zero in between. Either side may be null. The caller reads the old
// pointer from the slot for this call and stores the new one afterwards.
void Device::bind(Tracked* newObject, Tracked* oldObject) {
    if (newObject) newObject->bindRef();
    if (oldObject) oldObject->unbindRef();
}

namespace {
// bind() works on Tracked, while the state holds textures by interface pointer; this goes from one
// to the other through the texture's store. Without a store the result is null, which bind()
// skips.
Tracked* trackedTexture(IDirect3DBaseTexture9* t) {
    BaseTextureStore* store = TEXTURE_store(t);
    return store ? store->asTracked() : nullptr;
}
}  // namespace

// Drops each object reference that state_ holds and clears its slot, so a second call finds
// nothing to release. Render target 0 is null afterwards, a state that only Release and Reset
// create: Release is ending the device, and Reset calls createSwapChain to fill the slot again.
void Device::releaseBindings() {
    if (recording_) {
        // A block still being recorded belongs to nobody else.
        StateBlockImpl* block = recording_;
        recording_ = nullptr;
        block->Release();
    }
    for (auto& texture : state_.textures) {
        bind(nullptr, trackedTexture(texture));
        texture = nullptr;
    }
    for (auto& stream : state_.streams) {
        bind(nullptr, stream.buffer);
        stream = StreamBinding{};
    }
    bind(nullptr, state_.indices);
    state_.indices = nullptr;
    bind(nullptr, state_.declaration);
    state_.declaration = nullptr;
    bind(nullptr, state_.vertexShader);
    state_.vertexShader = nullptr;
    bind(nullptr, state_.pixelShader);
    state_.pixelShader = nullptr;
    for (auto& target : state_.renderTargets) {
        bind(nullptr, target);
        target = nullptr;
    }
    bind(nullptr, state_.depthStencil);
    state_.depthStencil = nullptr;
}

// Builds the back buffer and, when asked for, the depth surface from present_, then binds them as
// target 0 and depth-stencil. present_ must hold its final sizes and formats before the call.
void Device::createSwapChain() {
    // objectCreated reads this flag to tell the device's own surfaces from those a program
    // creates, so it stays set across both constructions and no longer.
    creatingImplicit_ = true;
    const bool lockable = (present_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // One surface is made whatever BackBufferCount says; GetBackBuffer hands out this same surface
    // for each index it accepts.
    backBuffer_ = std::make_unique<SurfaceImpl>(this, SurfaceKind::BackBuffer, present_.BackBufferWidth,
                                                present_.BackBufferHeight, present_.BackBufferFormat,
                                                D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable, nullptr);
    if (present_.EnableAutoDepthStencil) {
        const D3DFORMAT f = present_.AutoDepthStencilFormat;
        implicitDepth_ = std::make_unique<SurfaceImpl>(
            this, SurfaceKind::ImplicitDepth, present_.BackBufferWidth, present_.BackBufferHeight, f,
            D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D32F_LOCKABLE, nullptr);
    }
    creatingImplicit_ = false;
    bind(backBuffer_.get(), state_.renderTargets[0]);
    state_.renderTargets[0] = backBuffer_.get();
    // Without an automatic depth surface implicitDepth_ is empty, and the binding becomes null.
    bind(implicitDepth_.get(), state_.depthStencil);
    state_.depthStencil = implicitDepth_.get();
}

// Resets render, stage and sampler states, transforms, viewport, scissor, material, lights, clip
// planes and the vertex format code. Bound objects, shader constants, palettes and the gamma ramp
// are left alone; Reset clears the bindings separately through releaseBindings.
void Device::setDefaultState() {
    // The tables are filled directly below rather than through writeTableEntry, so this one step
    // stands for the whole bulk write.
    ++tableWrites_;
    DWORD* rs = state_.renderStates;
    std::fill(rs, rs + D3D9_RENDERSTATE_COUNT, 0u);
    // Depth testing starts on only if the device was given an automatic depth surface to test
    // against.
    rs[D3DRS_ZENABLE] = present_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = floatBits(1.0f);
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

    for (DWORD stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        DWORD* ts = state_.stageStates[stage];
        std::fill(ts, ts + D3D9_TEXTURESTAGESTATE_COUNT, 0u);
        // Only stage 0 starts active: it multiplies the texture colour with the current one and
        // takes its alpha from the texture. A disabled colour operation at stage 1 ends the chain
        // there.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage n reads texture coordinate set n until the program says otherwise.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& ss : state_.samplerStates) {
        std::fill(ss, ss + D3D9_SAMPLERSTATE_COUNT, 0u);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (auto& w : state_.world) w = identity();
    state_.view = state_.projection = identity();
    for (auto& t : state_.texture) t = identity();
    // The viewport and the scissor rectangle both start as the whole back buffer, with the full
    // depth range 0..1.
    state_.viewport = {0, 0, present_.BackBufferWidth, present_.BackBufferHeight, 0.0f, 1.0f};
    state_.scissor = {0, 0, static_cast<LONG>(present_.BackBufferWidth), static_cast<LONG>(present_.BackBufferHeight)};
    std::memset(&state_.material, 0, sizeof(state_.material));
    state_.lights.clear();
    std::memset(state_.clipPlanes, 0, sizeof(state_.clipPlanes));
    state_.fvf = 0;
    state_.currentPalette = 0;
}

// ---- simulation controls ----------------------------------------------------------------------------

void Device::loseDevice(UINT lostChecks) {
    // The queue is emptied before the state changes, so draws issued while the device still worked
    // reach their targets.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    lostState_ = LostState::Lost;
    lostChecksLeft_ = lostChecks;
}

void Device::enableCallLog(bool enable) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    logEnabled_ = enable;
}

// Returns a copy taken under the lock, so the caller's list does not change as further calls are
// logged.
std::vector<std::string> Device::callLog() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return log_;
}

void Device::clearCallLog() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    log_.clear();
}

void Device::log(const std::string& entry) {
    log_.push_back(entry);
}

bool Device::lastPresentedFrame(std::vector<uint32_t>* pixels, UINT* width, UINT* height) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (presentCount_ == 0) return false;
    // This is the frame as Present left it, with the gamma ramp applied, not the present contents
    // of the back buffer. Each of the three outputs may be null on its own.
    if (pixels) pixels->assign(presented_.begin(), presented_.end());
    if (width) *width = presentedWidth_;
    if (height) *height = presentedHeight_;
    return true;
}

const PALETTEENTRY* Device::currentPalette(uint64_t* serial) {
    *serial = paletteSerial_ * 1024 + state_.currentPalette;
    // A palette number that SetPaletteEntries has not filled yields null; the serial has been
    // written by then in either case.
    auto it = palettes_.find(state_.currentPalette);
    return it == palettes_.end() ? nullptr : it->second.data();
}

// ---- device and frame -------------------------------------------------------------------------------

HRESULT Device::TestCooperativeLevel() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    HRESULT result = D3D_OK;
    // With two checks left, the first two calls count down to 0 and answer DEVICELOST. The third
    // finds 0, moves to NotReset and falls through to the test below, so that same call already
    // answers DEVICENOTRESET.
    if (lostState_ == LostState::Lost) {
        if (lostChecksLeft_ > 0) {
            --lostChecksLeft_;
            result = D3DERR_DEVICELOST;
        } else {
            lostState_ = LostState::NotReset;
        }
    }
    if (lostState_ == LostState::NotReset) result = D3DERR_DEVICENOTRESET;
    LOG_CALL("TestCooperativeLevel");
    return result;
}

// A fixed answer of 256 MB (268435456 bytes) that does not shrink as textures are created.
UINT Device::GetAvailableTextureMem() {
    return 256u * 1024u * 1024u;
}

HRESULT Device::EvictManagedResources() {
    LOG_CALL("EvictManagedResources");
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The caller receives its own reference and has to release it.
    parent_->AddRef();
    *out = parent_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
    if (present_.Windowed) {
        // A windowed device shares the desktop, so the adapter's desktop mode is the answer. A
        // full-screen one reports its own back buffer size, format and refresh rate as the mode.
        const D3D9SIM_Adapter* a = parent_->adapter(creation_.AdapterOrdinal);
        *mode = a->desktopMode;
    } else {
        *mode = {present_.BackBufferWidth, present_.BackBufferHeight, present_.FullScreen_RefreshRateInHz,
                 present_.BackBufferFormat};
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = creation_;
    return D3D_OK;
}

// Returns the earlier setting, so a caller can restore it later.
BOOL Device::ShowCursor(BOOL show) {
    BOOL old = cursorShown_;
    cursorShown_ = show;
    return old;
}

// Checks everything first and changes the device only when nothing can be refused any more:
// bindings go, then the implicit surfaces, then both are built again from the new parameters with
// default state. A refusal leaves surfaces, bindings and the caller's record as they were.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("Reset");
    if (!parameters) return D3DERR_INVALIDCALL;
    // Lost becomes NotReset only inside TestCooperativeLevel, so a program has to poll until that
    // happens before Reset is accepted, even if the device was lost with 0 checks.
    if (lostState_ == LostState::Lost) return D3DERR_DEVICELOST;
    // Defaults are filled into a copy, and the caller's record is overwritten only after all the
    // checks pass.
    D3DPRESENT_PARAMETERS p = *parameters;
    const D3D9SIM_Adapter* a = parent_->adapter(creation_.AdapterOrdinal);
    // A windowed request may leave out size and format. A zero width or height keeps that of the
    // current back buffer, so 0x0 on an 800x600 device stays 800x600, and an unknown format takes
    // the desktop's. A full-screen request gets no such help and fails below.
    if (p.Windowed) {
        if (p.BackBufferWidth == 0) p.BackBufferWidth = present_.BackBufferWidth;
        if (p.BackBufferHeight == 0) p.BackBufferHeight = present_.BackBufferHeight;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = a->desktopMode.Format;
    }
    const FormatInfo* info = FORMAT_info(p.BackBufferFormat);
    if (!info || !info->renderTarget || p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
        (p.EnableAutoDepthStencil && !FORMAT_isDepth(p.AutoDepthStencilFormat))) {
        // A refused Reset leaves the device in NotReset even if it was working before, so Present
        // answers DEVICELOST until a later Reset succeeds.
        lostState_ = LostState::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // The walk goes over objects_, which holds the implicit surfaces too; each object says for
    // itself through blocksReset whether it stands in the way. One that does is enough to refuse.
    if (parent_->strictReset()) {
        std::lock_guard<std::mutex> registryGuard(registryMutex_);
        for (Tracked* object : objects_) {
            if (object->blocksReset()) {
                lostState_ = LostState::NotReset;
                return D3DERR_INVALIDCALL;
            }
        }
    }
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    *parameters = p;
    // The bindings point at the implicit surfaces, so they are dropped before those surfaces are
    // destroyed.
    releaseBindings();
    backBuffer_.reset();
    implicitDepth_.reset();
    // presentWindow() is asked before and after present_ changes. If the answer differs, the
    // former window is released from full screen before the new one is set up.
    const HWND before = presentWindow();
    present_ = p;
    if (before != presentWindow()) PLATFORM_setWindowFullScreen(before, 0);
    PLATFORM_setWindowFullScreen(presentWindow(), present_.Windowed ? 0 : 1);
    // present_ already holds the new sizes here, and both this call and setDefaultState read them.
    createSwapChain();
    setDefaultState();
    inScene_ = false;
    lostState_ = LostState::Working;
    return D3D_OK;
}

// Tells callers to skip drawing when the frame will not be seen and target 0 is the back buffer.
// Other targets are drawn regardless, since a later frame may read them. The call has an effect:
// it marks the back buffer unfilled, and the next Present then shows nothing new and clears the
// mark.
bool Device::drawingUnseen() {
    if (PLATFORM_isFrameUnseen() == 0 || state_.renderTargets[0] != backBuffer_.get()) return false;
    backBufferUnfilled_ = true;
    return true;
}

// The rectangles, the window override and the region are ignored: the whole back buffer goes to
// the device's own window. presented_ keeps the converted frame, which lastPresentedFrame and
// GetFrontBufferData read later.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("Present");
    // Both Lost and NotReset get the same answer here; TestCooperativeLevel is what tells the two
    // apart.
    if (lostState_ != LostState::Working) return D3DERR_DEVICELOST;
    if (backBufferUnfilled_) {
        // A frame left unfilled shows nothing new: the last frame shown stays the one read back.
        backBufferUnfilled_ = false;
        // The frame still counts as presented, although presented_, its size and the hook are left
        // untouched.
        ++presentCount_;
        return D3D_OK;
    }
    // Compares the ramp with the one the constructor sets and stops at the first entry that
    // differs.
    bool identityRamp = true;
    for (int i = 0; i < 256 && identityRamp; ++i) {
        identityRamp = gamma_.red[i] == i * 257 && gamma_.green[i] == i * 257 && gamma_.blue[i] == i * 257;
    }
    SurfaceImpl& back = *backBuffer_;
    presented_.resize(static_cast<size_t>(back.width) * back.height);
    // A surface without bits, or one stored in compressed blocks, cannot be decoded from an
    // arbitrary pixel row. It is read whole here, and the bands below then only apply the ramp.
    if (back.bits.empty() || FORMAT_isCompressed(back.format)) {
        SURFACE_readArgb(back, nullptr, &presented_);
    }
    // The read-back and the gamma ramp, a band of rows to each raster thread.
    RASTERTHREADS_shareRows(static_cast<int>(back.height), back.width, [&](int first, int last) {
        // Each band writes just its own rows of presented_, so the threads need no lock among
        // themselves. At a width of 640, a band that starts at row 100 starts at pixel 64000.
        uint32_t* out = presented_.data() + static_cast<size_t>(first) * back.width;
        if (!back.bits.empty() && !FORMAT_isCompressed(back.format)) {
            FORMAT_decodeSurface(back.format, back.bits.data() + static_cast<size_t>(first) * back.pitch, back.pitch,
                                 back.width, static_cast<UINT>(last - first), nullptr, out);
        }
        // This leaves only the lambda for this band, not Present.
        if (identityRamp) return;
        for (uint32_t* p = out; p != out + static_cast<size_t>(last - first) * back.width; ++p) {
            // The channel indexes the ramp and the high byte of the 16-bit entry becomes the new
            // channel: an entry of 0x8000 gives 0x80. Alpha passes through unchanged.
            const uint32_t r = gamma_.red[(*p >> 16) & 0xFF] >> 8, g = gamma_.green[(*p >> 8) & 0xFF] >> 8,
                           b = gamma_.blue[*p & 0xFF] >> 8;
            *p = (*p & 0xFF000000u) | (r << 16) | (g << 8) | b;
        }
    });
    presentedWidth_ = backBuffer_->width;
    presentedHeight_ = backBuffer_->height;
    ++presentCount_;
    // The hook gets a pointer into presented_, which the next Present overwrites, so pixels wanted
    // for longer must be copied. It runs while mutex_ is held; the mutex is recursive, so the hook
    // may call this device from the same thread, while other threads wait.
    void* hookUser = nullptr;
    if (D3D9SIM_PresentHook hook = SIM_presentHook(&hookUser)) {
        hook(hookUser, presented_.data(), presentedWidth_, presentedHeight_);
    }
    // The frame goes to the device's window; the headless back end keeps nothing more.
    PLATFORM_presentFrame(presentWindow(), presented_.data(), static_cast<int>(presentedWidth_),
                          static_cast<int>(presentedHeight_), static_cast<int>(presentedWidth_ * 4));
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("GetBackBuffer", swapChain, backBuffer);
    // An index is checked against the count the program asked for, although a single surface
    // stands behind all of them. The caller gets its own reference to that surface.
    if (!out || swapChain != 0 || backBuffer >= present_.BackBufferCount) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *out = backBuffer_.get();
    return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT, D3DRASTER_STATUS* status) {
    if (!status) return D3DERR_INVALIDCALL;
    status->InVBlank = FALSE;
    status->ScanLine = 0;
    return D3D_OK;
}

void Device::SetGammaRamp(UINT, DWORD flags, const D3DGAMMARAMP* ramp) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetGammaRamp", flags);
    // The ramp is only stored. It shows from the next Present on, because the pixels in the back
    // buffer are not changed. A null ramp is ignored, and the flags reach only the log.
    if (ramp) gamma_ = *ramp;
}

void Device::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (ramp) *ramp = gamma_;
}

// ---- resources --------------------------------------------------------------------------------------

namespace {
bool listed(const std::vector<D3DFORMAT>& list, D3DFORMAT f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}
}  // namespace

// Shared by the 2D and cube textures; a cube passes its edge as both sides. levels goes in as the
// request and comes out as the count to allocate, so callers must use the changed value.
HRESULT Device::checkTextureRequest(UINT width, UINT height, UINT* levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool) {
    if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight) {
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo* info = FORMAT_info(format);
    if (!info) return D3DERR_INVALIDCALL;
    const D3D9SIM_Adapter* a = parent_->adapter(creation_.AdapterOrdinal);
    // Usage picks which list has to name the format: depth, render target or plain texture. Depth
    // is tested first, so a request with both usage bits is judged as a depth texture. The first
    // two also need the default pool.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        if (!info->depth || pool != D3DPOOL_DEFAULT || !listed(a->depthFormats, format)) return D3DERR_INVALIDCALL;
    } else if (usage & D3DUSAGE_RENDERTARGET) {
        if (!info->renderTarget || pool != D3DPOOL_DEFAULT || !listed(a->renderTargetFormats, format)) {
            return D3DERR_INVALIDCALL;
        }
    } else if (!info->texture || !listed(a->textureFormats, format)) {
        return D3DERR_INVALIDCALL;
    }
    // Direct3D 9 does not allow a dynamic resource in the managed pool.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    const UINT most = fullMipCount(width, height);
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        // The program sees one level; the device keeps the whole chain and makes it itself.
        if (*levels > 1) return D3DERR_INVALIDCALL;
        *levels = most;
    }
    // Zero asks for the whole chain. For 256x256 that is 9 levels, so 0 becomes 9, 4 stays 4 and
    // 10 is refused.
    if (*levels == 0) *levels = most;
    if (*levels > most) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // levels is rewritten by the check, so the texture and the log entry below both get the real
    // number of levels, not a 0 from the caller.
    HRESULT hr = checkTextureRequest(width, height, &levels, usage, format, pool);
    if (FAILED(hr)) return hr;
    auto* texture = new TextureImpl(this, width, height, levels, usage, format, pool);
    *out = texture;
    // Logged after the construction because the entry names the new object by its number, which
    // does not exist earlier. Refused requests therefore leave no entry.
    LOG_CALL("CreateTexture", width, height, levels, usage, format, pool, *out);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The faces of a cube are square, so the edge is checked against both the width and the height
    // limit.
    HRESULT hr = checkTextureRequest(edge, edge, &levels, usage, format, pool);
    if (FAILED(hr)) return hr;
    *out = new CubeTextureImpl(this, edge, levels, usage, format, pool);
    LOG_CALL("CreateCubeTexture", edge, levels, usage, format, pool, *out);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                   HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A buffer created with a vertex format code must hold at least one whole vertex of it:
    // position, normal and one 2D texture set take 12 + 12 + 8 = 32 bytes, so 31 is refused. With
    // a code of 0 any length above zero will do.
    if (length == 0 || pool > D3DPOOL_SCRATCH || (fvf != 0 && length < FVF_vertexSize(fvf))) {
        return D3DERR_INVALIDCALL;
    }
    *out = new VertexBufferImpl(this, length, usage, fvf, pool);
    LOG_CALL("CreateVertexBuffer", length, usage, fvf, pool, *out);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                                  HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Indices are 16 or 32 bits wide, and no other format is accepted.
    if (length == 0 || !validIndexFormat(format) || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    *out = new IndexBufferImpl(this, length, usage, format, pool);
    LOG_CALL("CreateIndexBuffer", length, usage, format, pool, *out);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                                   BOOL lockable, IDirect3DSurface9** out, HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FORMAT_info(format);
    // Multisampling is not offered, so any type but NONE is refused; the quality argument is not
    // read.
    if (width == 0 || height == 0 || !info || !info->renderTarget || multiSample != D3DMULTISAMPLE_NONE) {
        return D3DERR_INVALIDCALL;
    }
    *out = new SurfaceImpl(this, SurfaceKind::RenderTarget, width, height, format, D3DUSAGE_RENDERTARGET,
                           D3DPOOL_DEFAULT, lockable != FALSE, nullptr);
    LOG_CALL("CreateRenderTarget", width, height, format, *out);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** out, HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (width == 0 || height == 0 || !FORMAT_isDepth(format) || multiSample != D3DMULTISAMPLE_NONE) {
        return D3DERR_INVALIDCALL;
    }
    // The format alone decides whether a depth surface can be locked: only the two formats made
    // for it qualify.
    const bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    *out = new SurfaceImpl(this, SurfaceKind::DepthStencil, width, height, format, D3DUSAGE_DEPTHSTENCIL,
                           D3DPOOL_DEFAULT, lockable, nullptr);
    LOG_CALL("CreateDepthStencilSurface", width, height, format, *out);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE*) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FORMAT_info(format);
    // Unlike textures, plain surfaces cannot live in the managed pool, and depth formats have
    // their own creation method.
    if (width == 0 || height == 0 || !info || info->depth || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) {
        return D3DERR_INVALIDCALL;
    }
    *out = new SurfaceImpl(this, SurfaceKind::OffscreenPlain, width, height, format, 0, pool, true, nullptr);
    LOG_CALL("CreateOffscreenPlainSurface", width, height, format, pool, *out);
    return D3D_OK;
}

namespace {

// A rectangle of a compressed surface must cover whole 4x4 blocks (a block cut by the
// surface's own edge counts as whole).
bool blockAligned(const SurfaceImpl& surface, const RECT& r) {
    // Formats that are not compressed have no blocks, so any rectangle will do.
    if (!FORMAT_isCompressed(surface.format)) return true;
    // Right and bottom must fall on a multiple of 4 or on the surface's own edge. On a surface 10
    // pixels wide a right side of 8 or 10 passes and 9 does not.
    auto edge = [](LONG value, UINT size) { return value % 4 == 0 || value == static_cast<LONG>(size); };
    return r.left % 4 == 0 && r.top % 4 == 0 && edge(r.right, surface.width) && edge(r.bottom, surface.height);
}

// Pairs UpdateTexture copies between: the same format, or A8R8G8B8 and X8R8G8B8 either way.
bool copyableFormats(D3DFORMAT from, D3DFORMAT to) {
    auto wide = [](D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; };
    return from == to || (wide(from) && wide(to));
}

}  // namespace

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("UpdateSurface", source, dest);
    SurfaceImpl* s = surfaceOf(source);
    SurfaceImpl* d = surfaceOf(dest);
    // A surface with a filled depth array is a depth surface, and those are not copied here. The
    // formats must be equal because this call does not convert.
    if (!s || !d || s->format != d->format || !d->depth.empty() || !s->depth.empty()) return D3DERR_INVALIDCALL;
    if (!SURFACE_rectInside(sourceRect, s->width, s->height)) return D3DERR_INVALIDCALL;
    RECT src = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
    POINT at = destPoint ? *destPoint : POINT{0, 0};
    // The destination takes the size of the source rectangle, so nothing is scaled. It must fit
    // completely: a copy that would cross the edge is refused, not clipped.
    RECT dst{at.x, at.y, at.x + (src.right - src.left), at.y + (src.bottom - src.top)};
    if (!SURFACE_rectInside(&dst, d->width, d->height)) return D3DERR_INVALIDCALL;
    // Both ends are checked, since a source rectangle on block boundaries can still be placed at a
    // point that is not.
    if (!blockAligned(*s, src) || !blockAligned(*d, dst)) return D3DERR_INVALIDCALL;
    SURFACE_blit(*s, &src, *d, &dst, false, nullptr);
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("UpdateTexture", source, dest);
    BaseTextureStore* s = TEXTURE_store(source);
    BaseTextureStore* d = TEXTURE_store(dest);
    if (!s || !d || s->faceCount != d->faceCount || !copyableFormats(s->format, d->format)) return D3DERR_INVALIDCALL;
    // The destination's level 0 matches some level of the source; copy from there down, as many
    // levels as both have (a source with fewer levels than the destination leaves the
    // destination's smaller ones as they were).
    UINT first = 0;
    while (first < s->levelCount && s->surface(0, first)->width != d->surface(0, 0)->width) ++first;
    if (first >= s->levelCount) return D3DERR_INVALIDCALL;
    // From a 256x256 source with 9 levels to a 64x64 destination with 7, first is 2 (256, 128, 64)
    // and shared is min(9 - 2, 7) = 7.
    const UINT shared = std::min(s->levelCount - first, d->levelCount);
    // The sizes of all the levels are compared before anything is copied, so a mismatch leaves the
    // destination untouched. The search above looked only at the width, so a differing height is
    // caught here.
    for (UINT face = 0; face < d->faceCount; ++face) {
        for (UINT level = 0; level < shared; ++level) {
            SurfaceImpl* from = s->surface(face, first + level);
            SurfaceImpl* to = d->surface(face, level);
            if (from->width != to->width || from->height != to->height) return D3DERR_INVALIDCALL;
        }
    }
    for (UINT face = 0; face < d->faceCount; ++face) {
        for (UINT level = 0; level < shared; ++level) {
            SurfaceImpl* from = s->surface(face, first + level);
            SurfaceImpl* to = d->surface(face, level);
            // Sizes match and both formats share one layout, so the bytes can be taken over whole,
            // without going row by row.
            to->bits = from->bits;
            // A pixel lies in memory as B, G, R, A, which is why each fourth byte, from index 3
            // on, is the alpha.
            if (from->format == D3DFMT_X8R8G8B8 && to->format == D3DFMT_A8R8G8B8) {
                for (size_t i = 3; i < to->bits.size(); i += 4) to->bits[i] = 0xFF;  // X8 has no alpha: opaque
            }
            to->markWritten();
        }
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("GetRenderTargetData", renderTarget, dest);
    SurfaceImpl* s = surfaceOf(renderTarget);
    SurfaceImpl* d = surfaceOf(dest);
    // The copy neither scales nor converts: size and format must be equal, and the destination
    // must be in system memory.
    if (!s || !d || !s->isRenderable() || d->pool != D3DPOOL_SYSTEMMEM || s->width != d->width ||
        s->height != d->height || s->format != d->format) {
        return D3DERR_INVALIDCALL;
    }
    // The draws were finished at the top, so these bits include all that was drawn to the target
    // so far.
    d->bits = s->bits;
    d->markWritten();
    return D3D_OK;
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    SurfaceImpl* d = surfaceOf(dest);
    // The last frame is kept as 32-bit ARGB pixels, so only that format can take the rows as they
    // are.
    if (swapChain != 0 || !d || d->format != D3DFMT_A8R8G8B8 || d->pool != D3DPOOL_SYSTEMMEM) {
        return D3DERR_INVALIDCALL;
    }
    // Before the first Present there is no frame to copy: the call succeeds and leaves the
    // destination as it was.
    if (presentCount_ == 0) return D3D_OK;
    // The overlap of the two sizes is copied from the top left corner; whatever the destination
    // has beyond it keeps its contents.
    UINT w = std::min(d->width, presentedWidth_), h = std::min(d->height, presentedHeight_);
    for (UINT y = 0; y < h; ++y) {
        // Rows are copied one at a time because the destination steps by its pitch in bytes, while
        // the stored frame is packed at presentedWidth_ pixels to a row.
        std::memcpy(d->bits.data() + static_cast<size_t>(y) * d->pitch,
                    &presented_[static_cast<size_t>(y) * presentedWidth_], w * 4);
    }
    d->markWritten();
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("StretchRect", source, dest, filter);
    SurfaceImpl* s = surfaceOf(source);
    SurfaceImpl* d = surfaceOf(dest);
    // A surface cannot be stretched onto itself, and depth surfaces are not handled here.
    if (!s || !d || s == d || !s->depth.empty() || !d->depth.empty()) return D3DERR_INVALIDCALL;
    if (!SURFACE_rectInside(sourceRect, s->width, s->height) || !SURFACE_rectInside(destRect, d->width, d->height)) {
        return D3DERR_INVALIDCALL;
    }
    if (!d->isRenderable()) {
        // Between offscreen plain surfaces only an unscaled copy is allowed.
        const RECT from =
            sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
        const RECT to = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(d->width), static_cast<LONG>(d->height)};
        const bool unscaled =
            from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
        if (s->kind != SurfaceKind::OffscreenPlain || d->kind != SurfaceKind::OffscreenPlain || !unscaled) {
            return D3DERR_INVALIDCALL;
        }
    }
    // The arguments are checked first, so a wrong call fails even on a lost device; a correct one
    // then succeeds without copying.
    if (lostState_ != LostState::Working) return D3D_OK;
    uint64_t serial;
    // The palette is for sources whose pixels are palette indices. blit needs no serial, but
    // currentPalette writes one regardless, so it gets a place to put it.
    SURFACE_blit(*s, sourceRect, *d, destRect, filter == D3DTEXF_LINEAR, currentPalette(&serial));
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("ColorFill", surface, color);
    SurfaceImpl* s = surfaceOf(surface);
    if (!s || !s->depth.empty() || !SURFACE_rectInside(rect, s->width, s->height)) return D3DERR_INVALIDCALL;
    // Render targets (texture levels included) and default-pool offscreen plain surfaces only.
    if (s->pool != D3DPOOL_DEFAULT || (s->kind == SurfaceKind::Texture && !s->isRenderable())) {
        return D3DERR_INVALIDCALL;
    }
    const RECT whole{0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
    // With no rectangle the whole surface is checked, which passes by its own edges.
    if (!blockAligned(*s, rect ? *rect : whole)) return D3DERR_INVALIDCALL;
    SURFACE_fill(*s, rect, color);
    return D3D_OK;
}

// ---- targets and scene ------------------------------------------------------------------------------

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Queued draws belong to the surface bound until now, so they are drawn before the target
    // changes.
    finishDraws();
    LOG_CALL("SetRenderTarget", index, renderTarget);
    SurfaceImpl* s = surfaceOf(renderTarget);
    // Two limits apply: what the capabilities promise to programs, and how many slots the state
    // has.
    if (index >= caps_.NumSimultaneousRTs || index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
    // Target 0 may not be unbound: SetViewport reads its size without testing for null.
    if (index == 0 && !s) return D3DERR_INVALIDCALL;
    if (s && !s->isRenderable()) return D3DERR_INVALIDCALL;
    // The binding goes to state_ and not to target(), so a state block being recorded does not
    // capture it. The depth-stencil binding is handled the same way.
    bind(s, state_.renderTargets[index]);
    state_.renderTargets[index] = s;
    if (index == 0) {
        // A new target brings a viewport and scissor rectangle of its whole size.
        state_.viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
        state_.scissor = {0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (!out || index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
    *out = state_.renderTargets[index];
    // An empty slot is reported as NOTFOUND with the output set to null; otherwise the caller gets
    // a reference of its own.
    if (!*out) return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* depthStencil) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("SetDepthStencilSurface", depthStencil);
    SurfaceImpl* s = surfaceOf(depthStencil);
    // Null is fine and unbinds the depth surface. Any other surface has to carry depth values.
    if (s && s->depth.empty()) return D3DERR_INVALIDCALL;
    bind(s, state_.depthStencil);
    state_.depthStencil = s;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("GetDepthStencilSurface");
    if (!out) return D3DERR_INVALIDCALL;
    *out = state_.depthStencil;
    if (!*out) return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("BeginScene");
    // Scenes do not nest: a second BeginScene without an EndScene between them is refused, and so
    // is an EndScene with no open scene.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("EndScene");
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("Clear", count, flags, color, z, stencil);
    // Only target 0 is cleared, even if more are bound. Inside this method the name hides the
    // member function target().
    SurfaceImpl* target = state_.renderTargets[0];
    SurfaceImpl* depth = state_.depthStencil;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
    // Asking for a stencil clear on a depth format without stencil bits fails the whole call,
    // colour included, before any pixel changes.
    if ((flags & D3DCLEAR_STENCIL) && depth && FORMAT_stencilBits(depth->format) == 0) return D3DERR_INVALIDCALL;
    // drawingUnseen is asked only while the device works, because asking marks the back buffer
    // unfilled. Wrong arguments have already failed above; a right call succeeds here without
    // clearing.
    if (lostState_ != LostState::Working || drawingUnseen()) return D3D_OK;
    // Rectangles with a count of 0 name none: nothing is cleared (only a null pointer with no count
    // stands for the whole viewport).
    if (count == 0 && rects) return D3D_OK;
    // Clears are limited to the viewport (and the scissor rectangle when it is on).
    RECT area{static_cast<LONG>(state_.viewport.X), static_cast<LONG>(state_.viewport.Y),
              static_cast<LONG>(state_.viewport.X + state_.viewport.Width),
              static_cast<LONG>(state_.viewport.Y + state_.viewport.Height)};
    // The area shrinks to the overlap. If viewport and scissor do not meet, left ends up at or
    // past right, and the size tests below skip the fill.
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, state_.scissor.left);
        area.top = std::max(area.top, state_.scissor.top);
        area.right = std::min(area.right, state_.scissor.right);
        area.bottom = std::min(area.bottom, state_.scissor.bottom);
    }
    // The whole viewport's clear waits with the queued draws, in order among them.
    if (!rects && queueClear(flags, area, color, z, stencil)) return D3D_OK;
    // From here the pixels are written at once, so earlier queued draws must be done first or they
    // would land on top of the clear.
    finishDraws();
    // No rectangles, with or without a count, clear everything.
    const DWORD pieces = rects ? count : 1;
    for (DWORD i = 0; i < pieces; ++i) {
        // Each rectangle is cut to the area: in a viewport from 0 to 640, x from 600 to 700
        // becomes 600 to 640, and a negative x1 becomes 0.
        const RECT r = rects ? RECT{std::max(area.left, rects[i].x1), std::max(area.top, rects[i].y1),
                                    std::min(area.right, rects[i].x2), std::min(area.bottom, rects[i].y2)}
                             : area;
        if ((flags & D3DCLEAR_TARGET) && target) {
            const RECT t{r.left, r.top, std::min<LONG>(r.right, target->width),
                         std::min<LONG>(r.bottom, target->height)};
            if (t.left < t.right && t.top < t.bottom) {
                // The rows go to the raster threads a band each; a format the band fill cannot
                // write is filled whole here.
                if (SURFACE_fillsRows(*target)) {
                    RASTERTHREADS_shareRows(
                        static_cast<int>(t.bottom - t.top), static_cast<size_t>(t.right - t.left),
                        [&](int first, int last) {
                            // first and last count from the top of the cleared part, so t.top is
                            // added back to get rows of the surface.
                            SURFACE_fillRows(*target, {t.left, t.top + first, t.right, t.top + last}, color);
                        });
                    // Marked once, after the bands are done, and not from each thread.
                    target->markWritten();
                } else {
                    SURFACE_fill(*target, &t, color);
                }
            }
        }
        if (depth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
            // The depth surface may be smaller than the colour target, so it gets limits of its
            // own.
            const LONG right = std::min<LONG>(r.right, depth->width), bottom = std::min<LONG>(r.bottom, depth->height);
            const float value = std::clamp(z, 0.0f, 1.0f);
            // Only the bits the format has are kept: with 8 stencil bits the mask is 255 and 0x1FF
            // becomes 0xFF, with none it is 0.
            const auto stencilValue = static_cast<uint8_t>(stencil & ((1u << FORMAT_stencilBits(depth->format)) - 1));
            if (r.left < right && r.top < bottom) {
                RASTERTHREADS_shareRows(static_cast<int>(bottom - r.top), static_cast<size_t>(right - r.left),
                                        [&](int first, int last) {
                                            SURFACE_clearDepthRows(*depth, {r.left, r.top + first, right, r.top + last},
                                                                   flags, value, stencilValue);
                                        });
            }
            depth->markWritten();
        }
    }
    return D3D_OK;
}

// ---- fixed-function state ---------------------------------------------------------------------------

namespace {
// Finds the matrix inside whichever state it is given, so one lookup serves the device's state and
// a block being recorded. Null means the transform is not kept, as for world matrices past the
// fourth, and callers refuse it.
D3DMATRIX* transformSlot(DeviceState& s, D3DTRANSFORMSTATETYPE state) {
    if (state == D3DTS_VIEW) return &s.view;
    if (state == D3DTS_PROJECTION) return &s.projection;
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return &s.texture[state - D3DTS_TEXTURE0];
    if (state >= D3DTS_WORLD && state <= D3DTS_WORLD3) return &s.world[state - D3DTS_WORLD];
    return nullptr;
}
}  // namespace

namespace {
// Bit of a transform in StateMask::transforms.
size_t transformIndex(D3DTRANSFORMSTATETYPE state) {
    // Bits 0 to 3 are the world matrices, 4 the view, 5 the projection and 6 to 13 the textures,
    // so D3DTS_TEXTURE2 is bit 8. Only a state that transformSlot accepted may be passed.
    if (state == D3DTS_VIEW) return 4;
    if (state == D3DTS_PROJECTION) return 5;
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return 6 + (state - D3DTS_TEXTURE0);
    return static_cast<size_t>(state - D3DTS_WORLD);  // WORLD..WORLD3 (the only others transformSlot takes)
}
}  // namespace

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetTransform", state);
    D3DMATRIX* slot = transformSlot(target(), state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *slot = *matrix;
    // recordingMask() is null outside a recording. Within one, the mask notes which parts the
    // block has captured, here one bit for one matrix; the other setters follow the same pattern.
    if (StateMask* m = recordingMask()) m->transforms.set(transformIndex(state));
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    D3DMATRIX* slot = transformSlot(state_, state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("MultiplyTransform", state);
    // This works on state_ directly and marks no mask, so it changes the device even while a block
    // is being recorded. The given matrix goes on the left of the product, and with row vectors it
    // is therefore applied before the one already there.
    D3DMATRIX* slot = transformSlot(state_, state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *slot = FF_multiply(*matrix, *slot);
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!viewport) return D3DERR_INVALIDCALL;
    LOG_CALL("SetViewport", viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinZ,
             viewport->MaxZ);
    // The size check uses the target bound on the device itself, also when the viewport goes into
    // a block.
    const SurfaceImpl* t = state_.renderTargets[0];
    // The sums are made in 64 bits: X = 0xFFFFFFFF with Width = 1 would wrap to 0 in 32 bits and
    // pass. An empty viewport, a depth outside 0..1 and a reversed depth range are refused too.
    if (viewport->Width == 0 || viewport->Height == 0 ||
        static_cast<uint64_t>(viewport->X) + viewport->Width > t->width ||
        static_cast<uint64_t>(viewport->Y) + viewport->Height > t->height || viewport->MinZ < 0.0f ||
        viewport->MaxZ > 1.0f || viewport->MinZ > viewport->MaxZ) {
        return D3DERR_INVALIDCALL;
    }
    target().viewport = *viewport;
    if (StateMask* m = recordingMask()) m->viewport = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetMaterial");
    if (!material) return D3DERR_INVALIDCALL;
    target().material = *material;
    if (StateMask* m = recordingMask()) m->material = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!material) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetLight", index, light ? light->Type : 0u);
    // Point, spot and directional are consecutive values, so the two comparisons admit just these
    // three.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // A directional light has no range, so its field may hold anything.
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f) return D3DERR_INVALIDCALL;
    // The first use of an index creates its slot. For an existing one only the description is
    // replaced, so a light that is on stays on.
    target().lights[index].light = *light;
    if (StateMask* m = recordingMask()) m->lights.insert(index);
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto it = state_.lights.find(index);
    // Lights are kept sparsely by index; one that neither SetLight nor LightEnable has touched has
    // no slot and is refused.
    if (!light || it == state_.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("LightEnable", index, enable);
    auto it = target().lights.find(index);
    if (it == target().lights.end()) {
        // Enabling a light never set gives the documented default: a white directional light along +z.
        LightSlot slot;
        std::memset(&slot.light, 0, sizeof(slot.light));
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
        it = target().lights.emplace(index, slot).first;
    }
    // A slot is created above for disabling as well, so GetLight and GetLightEnable accept the
    // index after either call.
    it->second.enabled = enable != FALSE;
    if (StateMask* m = recordingMask()) m->lightEnables.insert(index);
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto it = state_.lights.find(index);
    if (!enable || it == state_.lights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!plane || index >= D3DMAXUSERCLIPPLANES) return D3DERR_INVALIDCALL;
    // A plane is four coefficients, so the caller's array must hold at least four floats.
    std::copy(plane, plane + 4, target().clipPlanes[index]);
    if (StateMask* m = recordingMask()) m->clipPlanes.set(index);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!plane || index >= D3DMAXUSERCLIPPLANES) return D3DERR_INVALIDCALL;
    std::copy(state_.clipPlanes[index], state_.clipPlanes[index] + 4, plane);
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetRenderState", state, value);
    if (state >= D3D9_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    // Stage and sampler states are written through writeTableEntry as well. A new method that
    // changes one of these tables should do likewise, or step tableWrites_ the way setDefaultState
    // does.
    writeTableEntry(target().renderStates[state], value);
    if (StateMask* m = recordingMask()) m->renderStates.set(state);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!value || state >= D3D9_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

namespace {
// Displacement-map and vertex-texture samplers are accepted and ignored.
bool ignoredSampler(DWORD sampler) {
    // These numbers lie far above the ordinary samplers, so they are tested before the range
    // checks, which would refuse them.
    return sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER0 + 3;
}
}  // namespace

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Nothing is kept for an ignored sampler, so the answer is success with a null texture, even
    // after a SetTexture on it.
    if (ignoredSampler(stage)) return D3D_OK;
    if (stage >= D3D9_SAMPLER_COUNT) return D3DERR_INVALIDCALL;
    *out = state_.textures[stage];
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetTexture", stage, texture);
    // Success without storing the texture or taking a reference to it.
    if (ignoredSampler(stage)) return D3D_OK;
    if (stage >= D3D9_SAMPLER_COUNT) return D3DERR_INVALIDCALL;
    // A texture without a store cannot be sampled or counted, so it is refused before anything is
    // unbound. Null is allowed and clears the stage.
    if (texture && !TEXTURE_store(texture)) return D3DERR_INVALIDCALL;
    // The texture unbound may be released once this returns, and queued draws read its texels.
    if (target().textures[stage] != texture) keepQueuedSetup();
    bind(trackedTexture(texture), trackedTexture(target().textures[stage]));
    target().textures[stage] = texture;
    if (StateMask* m = recordingMask()) m->textures.set(stage);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!value || stage >= D3D9_STAGE_COUNT || type >= D3D9_TEXTURESTAGESTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetTextureStageState", stage, type, value);
    if (stage >= D3D9_STAGE_COUNT || type >= D3D9_TEXTURESTAGESTATE_COUNT) return D3DERR_INVALIDCALL;
    writeTableEntry(target().stageStates[stage][type], value);
    if (StateMask* m = recordingMask()) m->stageStates[stage].set(type);
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!value || sampler >= D3D9_SAMPLER_COUNT || type >= D3D9_SAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetSamplerState", sampler, type, value);
    if (ignoredSampler(sampler)) return D3D_OK;
    if (sampler >= D3D9_SAMPLER_COUNT || type >= D3D9_SAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
    writeTableEntry(target().samplerStates[sampler][type], value);
    if (StateMask* m = recordingMask()) m->samplerStates[sampler].set(type);
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    if (passes) *passes = 1;
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Queued draws may still look colours up in the palette about to be overwritten.
    finishDraws();
    if (!entries || paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    // Reads exactly 256 entries from the caller. The first use of a palette number creates its
    // table.
    std::copy(entries, entries + 256, palettes_[paletteNumber].begin());
    // A new serial changes the number currentPalette reports, so colours kept under the old one
    // are not mistaken for current.
    ++paletteSerial_;
    return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    auto it = palettes_.find(paletteNumber);
    if (!entries || it == palettes_.end()) return D3DERR_INVALIDCALL;
    std::copy(it->second.begin(), it->second.end(), entries);
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    // The palette need not be filled yet; until it is, currentPalette returns null for it.
    target().currentPalette = paletteNumber;
    if (StateMask* m = recordingMask()) m->palette = true;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* paletteNumber) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    if (!paletteNumber) return D3DERR_INVALIDCALL;
    *paletteNumber = state_.currentPalette;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!rect) return D3DERR_INVALIDCALL;
    // The rectangle is stored unchecked, so it may reach outside the target; Clear intersects it
    // with the viewport when it is used.
    target().scissor = *rect;
    if (StateMask* m = recordingMask()) m->scissor = true;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
    softwareVertexProcessing_ = software;
    return D3D_OK;
}

// ---- vertex input and shaders -----------------------------------------------------------------------

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!elements || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    // The list ends at the element with stream 0xFF, which is not stored itself. The index test
    // inside stops an array that lacks the end mark once the maximum length is reached.
    for (UINT i = 0; elements[i].Stream != 0xFF; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (i >= MAXD3DDECLLENGTH || e.Stream >= kMaxStreams || e.Type >= D3DDECLTYPE_UNUSED ||
            e.Usage > D3DDECLUSAGE_SAMPLE) {
            return D3DERR_INVALIDCALL;
        }
        // No two elements may claim the same purpose, such as two with the usage TEXCOORD and
        // index 0, since a lookup by usage could not choose between them.
        for (const D3DVERTEXELEMENT9& other : list) {
            if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
        }
        list.push_back(e);
    }
    *out = new VertexDeclarationImpl(this, std::move(list));
    LOG_CALL("CreateVertexDeclaration", *out);
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetVertexDeclaration", declaration);
    auto* d = static_cast<VertexDeclarationImpl*>(declaration);
    bind(d, target().declaration);
    target().declaration = d;
    // A declaration and a vertex format code exclude each other: setting one clears the other, so
    // at most one describes the vertices. That is why both share the single vertexFormat mark.
    target().fvf = 0;
    if (StateMask* m = recordingMask()) m->vertexFormat = true;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = state_.declaration;
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetFVF", fvf);
    // The declaration's reference is released, not just forgotten, before the code takes its
    // place.
    bind(nullptr, target().declaration);
    target().declaration = nullptr;
    target().fvf = fvf;
    if (StateMask* m = recordingMask()) m->vertexFormat = true;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // 0xFFFE is the upper half of a vertex shader's version token; pixel shaders carry 0xFFFF. A
    // count of 0 means no usable program was found. Otherwise the tokens are copied, and the
    // caller may free its array after the call.
    size_t count = SHADER_tokenCount(function, 0xFFFE);
    if (count == 0) return D3DERR_INVALIDCALL;
    *out = new VertexShaderImpl(this, std::vector<DWORD>(function, function + count));
    LOG_CALL("CreateVertexShader", *out);
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetVertexShader", shader);
    auto* s = static_cast<VertexShaderImpl*>(shader);
    bind(s, target().vertexShader);
    target().vertexShader = s;
    if (StateMask* m = recordingMask()) m->vertexShader = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = state_.vertexShader;
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

namespace {
// Copies count registers of width values each: start 2, count 3 and width 4 write elements 8 to
// 19. Floats and integers have four values to a register, booleans one.
template <class T>
HRESULT setConstants(T* table, UINT registers, UINT width, UINT start, const T* data, UINT count) {
    // The sum is widened to 64 bits so that a huge start cannot wrap past the limit. A range that
    // goes even one register too far is refused whole, and nothing is written.
    if (!data || static_cast<uint64_t>(start) + count > registers) return D3DERR_INVALIDCALL;
    std::copy(data, data + static_cast<size_t>(count) * width, table + static_cast<size_t>(start) * width);
    return D3D_OK;
}
template <class T>
HRESULT getConstants(const T* table, UINT registers, UINT width, UINT start, T* data, UINT count) {
    if (!data || static_cast<uint64_t>(start) + count > registers) return D3DERR_INVALIDCALL;
    std::copy(table + static_cast<size_t>(start) * width, table + static_cast<size_t>(start + count) * width, data);
    return D3D_OK;
}
}  // namespace

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetVertexShaderConstantF", start, count);
    const HRESULT hr = setConstants(target().vsFloat, kMaxVertexShaderConstants, 4, start, data, count);
    // Registers are marked only after the copy was accepted, which also guarantees that each r
    // lies within the table.
    if (StateMask* m = recordingMask(); m && hr == D3D_OK) {
        for (UINT r = start; r < start + count; ++r) m->vsFloat.set(r);
    }
    return hr;
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return getConstants(state_.vsFloat, kMaxVertexShaderConstants, 4, start, data, count);
}
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetVertexShaderConstantI", start, count);
    const HRESULT hr = setConstants(target().vsInt, 16, 4, start, data, count);
    if (StateMask* m = recordingMask(); m && hr == D3D_OK) {
        for (UINT r = start; r < start + count; ++r) m->vsInt.set(r);
    }
    return hr;
}
HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return getConstants(state_.vsInt, 16, 4, start, data, count);
}
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetVertexShaderConstantB", start, count);
    // A boolean register is a single BOOL, hence the width of 1, while the count of 16 registers
    // is the same as for integers.
    const HRESULT hr = setConstants(target().vsBool, 16, 1, start, data, count);
    if (StateMask* m = recordingMask(); m && hr == D3D_OK) {
        for (UINT r = start; r < start + count; ++r) m->vsBool.set(r);
    }
    return hr;
}
HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return getConstants(state_.vsBool, 16, 1, start, data, count);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetStreamSource", stream, buffer, offset, stride);
    // The stride matters only with a buffer to read, and a limit of 0 in the capabilities means it
    // is not checked.
    if (stream >= kMaxStreams || (buffer && stride > caps_.MaxStreamStride && caps_.MaxStreamStride != 0)) {
        return D3DERR_INVALIDCALL;
    }
    auto* b = static_cast<VertexBufferImpl*>(buffer);
    bind(b, target().streams[stream].buffer);
    // With a null buffer the offset and stride are stored all the same, and GetStreamSource
    // reports them.
    target().streams[stream] = {b, offset, stride};
    if (StateMask* m = recordingMask()) m->streams.set(stream);
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // All three outputs are required; a missing one fails the call before a reference is taken, so
    // none can leak.
    if (stream >= kMaxStreams || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    *buffer = state_.streams[stream].buffer;
    if (*buffer) (*buffer)->AddRef();
    *offset = state_.streams[stream].offset;
    *stride = state_.streams[stream].stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexBuffer) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetIndices", indexBuffer);
    // A null buffer stays null through the cast, and bind then only drops the old one.
    auto* b = static_cast<IndexBufferImpl*>(indexBuffer);
    bind(b, target().indices);
    target().indices = b;
    if (StateMask* m = recordingMask()) m->indices = true;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = state_.indices;
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    size_t count = SHADER_tokenCount(function, 0xFFFF);
    if (count == 0) return D3DERR_INVALIDCALL;
    *out = new PixelShaderImpl(this, std::vector<DWORD>(function, function + count));
    LOG_CALL("CreatePixelShader", *out);
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    LOG_CALL("SetPixelShader", shader);
    auto* s = static_cast<PixelShaderImpl*>(shader);
    // The program unbound may be released once this returns, and queued draws run its tokens.
    if (target().pixelShader != s) finishDraws();
    bind(s, target().pixelShader);
    target().pixelShader = s;
    if (StateMask* m = recordingMask()) m->pixelShader = true;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!out) return D3DERR_INVALIDCALL;
    *out = state_.pixelShader;
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The pixels of queued draws are still to be shaded, and the new values are meant for later
    // draws only. The setters for vertex shader constants do not wait like this.
    finishDraws();
    LOG_CALL("SetPixelShaderConstantF", start, count);
    const HRESULT hr = setConstants(target().psFloat, kMaxPixelShaderConstants, 4, start, data, count);
    if (StateMask* m = recordingMask(); m && hr == D3D_OK) {
        for (UINT r = start; r < start + count; ++r) m->psFloat.set(r);
    }
    return hr;
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return getConstants(state_.psFloat, kMaxPixelShaderConstants, 4, start, data, count);
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Waits for the queue for the same reason as the float version; the boolean setter below does
    // too.
    finishDraws();
    LOG_CALL("SetPixelShaderConstantI", start, count);
    const HRESULT hr = setConstants(target().psInt, 16, 4, start, data, count);
    if (StateMask* m = recordingMask(); m && hr == D3D_OK) {
        for (UINT r = start; r < start + count; ++r) m->psInt.set(r);
    }
    return hr;
}
HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return getConstants(state_.psInt, 16, 4, start, data, count);
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    finishDraws();
    LOG_CALL("SetPixelShaderConstantB", start, count);
    const HRESULT hr = setConstants(target().psBool, 16, 1, start, data, count);
    if (StateMask* m = recordingMask(); m && hr == D3D_OK) {
        for (UINT r = start; r < start + count; ++r) m->psBool.set(r);
    }
    return hr;
}
HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return getConstants(state_.psBool, 16, 1, start, data, count);
}

// ---- FVF ------------------------------------------------------------------------------------------

std::vector<D3DVERTEXELEMENT9> FVF_toElements(DWORD fvf) {
    // Elements are added in the fixed order in which such a vertex lies in memory, so each offset
    // is the sum of the sizes before it. Position, normal and one 2D texture set give offsets 0,
    // 12 and 24. All belong to stream 0.
    std::vector<D3DVERTEXELEMENT9> out;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        out.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + size);
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // The position codes are values of one masked field and not separate flags, so they are
    // compared whole.
    if (position == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
    } else if (position == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
    } else if (position != 0) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
            // The codes with blend weights are 2 apart, so the third one gives 4 / 2 + 1 = 3
            // values after the position. If the last of them holds indices, two weights (8 bytes)
            // and a 4-byte index element remain.
            int betas = static_cast<int>((position - D3DFVF_XYZB1) / 2 + 1);
            const bool lastIsIndex = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            int weights = lastIsIndex ? betas - 1 : betas;
            // With a single value that holds the indices there is no weight left, and only the
            // index element is added.
            if (weights > 0) {
                add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                    static_cast<WORD>(4 * weights));
            }
            if (lastIsIndex) {
                add((fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4,
                    D3DDECLUSAGE_BLENDINDICES, 0, 4);
            }
        }
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    // The field could name more than the 8 sets a vertex can have, so the count is cut there.
    const DWORD sets = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (DWORD i = 0; i < sets; ++i) {
        // Each set has two bits of its own, starting at bit 16: set 0 uses bits 16 and 17, set 3
        // bits 22 and 23. Bits left at zero mean two floats, the default case.
        switch ((fvf >> (16 + 2 * i)) & 3) {
            case D3DFVF_TEXTUREFORMAT1: add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 4); break;
            case D3DFVF_TEXTUREFORMAT3: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 12); break;
            case D3DFVF_TEXTUREFORMAT4: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 16); break;
            default: add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 8); break;
        }
    }
    return out;
}

UINT FVF_vertexSize(DWORD fvf) {
    // Indexed by element type: one to four floats, then the packed colour. The only higher type
    // FVF_toElements makes, the four-byte index, is cut to the last entry and has the same 4
    // bytes.
    static const UINT typeSize[] = {4, 8, 12, 16, 4};
    UINT size = 0;
    // Each pass overwrites the result, so what remains is the end of the last element. A code that
    // describes no elements gives 0.
    for (const D3DVERTEXELEMENT9& e : FVF_toElements(fvf)) size = e.Offset + typeSize[std::min<BYTE>(e.Type, 4)];
    return size;
}

const std::vector<D3DVERTEXELEMENT9>& Device::fvfElements(DWORD fvf) {
    auto it = fvfDeclarations_.find(fvf);
    // A format code is expanded on its first use and kept, so later calls with the same code only
    // look it up.
    if (it == fvfDeclarations_.end()) it = fvfDeclarations_.emplace(fvf, FVF_toElements(fvf)).first;
    return it->second;
}

}  // namespace d3d9sim
