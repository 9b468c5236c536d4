// State blocks: CreateStateBlock captures the whole, pixel or vertex state; BeginStateBlock and
// EndStateBlock record the states set in between, which the device itself does not take.
// Apply replays a block's states through the device's own setters.
#include "platform/d3d9/call_log.h"
#include "platform/d3d9/device.h"

#include <algorithm>

namespace d3d9sim {
namespace {

// Render states of the vertex state (the rest, and the fog states too, are pixel state).
constexpr D3DRENDERSTATETYPE kVertexRenderStates[] = {
    D3DRS_CULLMODE,
    D3DRS_FOGENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_RANGEFOGENABLE,
    D3DRS_AMBIENT,
    D3DRS_COLORVERTEX,
    D3DRS_FOGVERTEXMODE,
    D3DRS_CLIPPING,
    D3DRS_LIGHTING,
    D3DRS_NORMALIZENORMALS,
    D3DRS_LOCALVIEWER,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE,
    D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSCALEENABLE,
    D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B,
    D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS,
    D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE,
    D3DRS_POINTSIZE_MAX,
    D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_TWEENFACTOR,
    D3DRS_POSITIONDEGREE,
    D3DRS_NORMALDEGREE,
    D3DRS_MINTESSELLATIONLEVEL,
    D3DRS_MAXTESSELLATIONLEVEL,
    D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z,
    D3DRS_ADAPTIVETESS_W,
    D3DRS_ENABLEADAPTIVETESSELLATION,
};

// These six states belong to both halves: kVertexRenderStates lists them, and maskFor adds them to
// pixel blocks as well. D3DRS_RANGEFOGENABLE and D3DRS_FOGVERTEXMODE are not among them, so they
// stay vertex state only.
bool isFogState(DWORD state) {
    return state == D3DRS_FOGENABLE || state == D3DRS_FOGCOLOR || state == D3DRS_FOGTABLEMODE ||
           state == D3DRS_FOGSTART || state == D3DRS_FOGEND || state == D3DRS_FOGDENSITY;
}

// Turns a block type into the set of states it covers. The result depends on the device only
// through the lights, since the other parts have a fixed size and lights exist per index.
StateMask maskFor(D3DSTATEBLOCKTYPE type, const DeviceState& state) {
    StateMask m;
    // D3DSBT_ALL sets all three flags, so a full block also runs the pixel and vertex branches
    // below and adds its own extras at the end.
    const bool all = type == D3DSBT_ALL, pixel = all || type == D3DSBT_PIXELSTATE,
               vertex = all || type == D3DSBT_VERTEXSTATE;
    std::bitset<D3D9_RENDERSTATE_COUNT> vertexStates;
    for (D3DRENDERSTATETYPE s : kVertexRenderStates) vertexStates.set(s);
    for (DWORD s = 0; s < D3D9_RENDERSTATE_COUNT; ++s) {
        const bool isVertex = vertexStates.test(s);
        // D3DRS_CULLMODE, listed and not fog, goes into full and vertex blocks; D3DRS_ZENABLE, not
        // listed, into full and pixel blocks; D3DRS_FOGCOLOR, listed and fog, into all three.
        if (all || (vertex && isVertex) || (pixel && (!isVertex || isFogState(s)))) m.renderStates.set(s);
    }
    for (DWORD stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        for (DWORD t = 0; t < D3D9_TEXTURESTAGESTATE_COUNT; ++t) {
            // These two shape texture coordinates before rasterization, so they count as vertex
            // state; the other stage states count as pixel state.
            const bool isVertex = t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS;
            if (all || (vertex && isVertex) || (pixel && !isVertex)) m.stageStates[stage].set(t);
        }
    }
    if (pixel) {
        for (auto& sampler : m.samplerStates) sampler.set();
        m.psFloat.set();
        m.psInt.set();
        m.psBool.set();
        m.pixelShader = true;
    }
    if (vertex) {
        m.vsFloat.set();
        m.vsInt.set();
        m.vsBool.set();
        m.vertexShader = true;
        m.vertexFormat = true;
        // Only lights that exist at this moment enter the mask. A light defined later is not
        // picked up by Capture on this block, because Capture reuses the mask unchanged.
        for (const auto& [index, slot] : state.lights) {
            m.lights.insert(index);
            m.lightEnables.insert(index);
        }
    }
    // Pixel and vertex blocks leave these alone, so applying one never changes the bound textures,
    // streams, indices, transforms or viewport.
    if (all) {
        m.transforms.set();
        m.textures.set();
        m.streams.set();
        m.clipPlanes.set();
        m.indices = m.viewport = m.material = m.scissor = m.palette = true;
    }
    return m;
}

// Gives bind the object it works on for a texture interface, or null when the texture has no
// store.
Tracked* trackedOf(IDirect3DBaseTexture9* texture) {
    BaseTextureStore* store = TEXTURE_store(texture);
    return store ? store->asTracked() : nullptr;
}

// Defines the bit layout of the transforms mask: 0 to 3 are world matrices, 4 is view, 5 is
// projection and 6 upwards are texture matrices. Bit 8 gives D3DTS_TEXTURE0 + 2. transformValue
// must use the same layout, or Apply would send a matrix to the wrong slot.
D3DTRANSFORMSTATETYPE transformOf(size_t bit) {
    if (bit < 4) return static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_WORLD + bit);
    if (bit == 4) return D3DTS_VIEW;
    if (bit == 5) return D3DTS_PROJECTION;
    return static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + (bit - 6));
}

// Finds the storage behind a mask bit of transformOf's layout. It is a template so that one body
// serves the constant source and the writable destination of a capture.
template <class State>
auto& transformValue(State& s, size_t bit) {
    if (bit < 4) return s.world[bit];
    if (bit == 4) return s.view;
    if (bit == 5) return s.projection;
    return s.texture[bit - 6];
}

// Copies the masked registers of a constant table.
template <class T, size_t N>
void copyRegisters(const std::bitset<N>& mask, const T* from, T* to, size_t width) {
    // The width is the number of values in one register. With width 4, register 5 covers elements
    // 20 to 23; the boolean tables use width 1, so there the register number is the element.
    for (size_t r = 0; r < N; ++r) {
        if (mask.test(r)) std::copy(from + r * width, from + (r + 1) * width, to + r * width);
    }
}

}  // namespace

// A new block has nothing selected. CreateStateBlock fills its mask and values at once, while
// BeginStateBlock leaves both to be filled by the recording.
StateBlockImpl::StateBlockImpl(Device* device) : Counted<IDirect3DStateBlock9>(device), values(new DeviceState{}) {}

// The mask must still describe what was bound into values, since it decides which objects are
// released here.
StateBlockImpl::~StateBlockImpl() {
    Device::releaseValues(mask, *values);
}

// The device is handed out with a reference added, which the caller has to release.
HRESULT StateBlockImpl::GetDevice(IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return D3D_OK;
}

// Refreshes the values from the device but keeps the selection: a block that covers only the cull
// mode still covers only that afterwards.
HRESULT StateBlockImpl::Capture() {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->captureInto(mask, *values);
    return D3D_OK;
}

// The mutex is recursive, so a device setter that locks it again on this thread does not deadlock.
// Holding it across the whole replay keeps other threads that take it from seeing a half-applied
// block.
HRESULT StateBlockImpl::Apply() {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->applyFrom(mask, *values);
    return D3D_OK;
}

// Chooses where a state change is stored: in the open recording if there is one, otherwise in the
// live state. The answer changes at BeginStateBlock and EndStateBlock, so ask for it on each call
// and don't keep the reference.
DeviceState& Device::target() {
    return recording_ ? *recording_->values : state_;
}

// Goes with target(): a value written into a recording also needs its bit set here, because
// capture, apply and release look only at masked entries. Null means that no recording is open.
StateMask* Device::recordingMask() {
    return recording_ ? &recording_->mask : nullptr;
}

// Unbinds the objects that the mask says the block holds, then clears the pointers whether masked
// or not, so a repeated call finds nothing left to unbind. Each bind has to come before its
// pointer is cleared, as that pointer is the only record of the object.
void Device::releaseValues(const StateMask& mask, DeviceState& v) {
    for (size_t i = 0; i < D3D9_SAMPLER_COUNT; ++i) {
        if (mask.textures.test(i)) bind(nullptr, trackedOf(v.textures[i]));
        v.textures[i] = nullptr;
    }
    for (size_t i = 0; i < kMaxStreams; ++i) {
        if (mask.streams.test(i)) bind(nullptr, v.streams[i].buffer);
        v.streams[i] = StreamBinding{};
    }
    if (mask.indices) bind(nullptr, v.indices);
    if (mask.vertexFormat) bind(nullptr, v.declaration);
    if (mask.vertexShader) bind(nullptr, v.vertexShader);
    if (mask.pixelShader) bind(nullptr, v.pixelShader);
    v.indices = nullptr;
    v.declaration = nullptr;
    v.vertexShader = nullptr;
    v.pixelShader = nullptr;
}

// Copies the masked states from the live device. It reads state_ and not target(), so a Capture
// made while another block is recording still sees the device's own values. Unmasked entries in v
// are left as they were.
void Device::captureInto(const StateMask& mask, DeviceState& v) {
    const DeviceState& s = state_;
    for (DWORD i = 0; i < D3D9_RENDERSTATE_COUNT; ++i) {
        if (mask.renderStates.test(i)) v.renderStates[i] = s.renderStates[i];
    }
    for (DWORD stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        for (DWORD t = 0; t < D3D9_TEXTURESTAGESTATE_COUNT; ++t) {
            if (mask.stageStates[stage].test(t)) v.stageStates[stage][t] = s.stageStates[stage][t];
        }
    }
    for (DWORD sampler = 0; sampler < D3D9_SAMPLER_COUNT; ++sampler) {
        for (DWORD t = 0; t < D3D9_SAMPLERSTATE_COUNT; ++t) {
            if (mask.samplerStates[sampler].test(t)) v.samplerStates[sampler][t] = s.samplerStates[sampler][t];
        }
    }
    for (size_t bit = 0; bit < mask.transforms.size(); ++bit) {
        if (!mask.transforms.test(bit)) continue;
        transformValue(v, bit) = transformValue(s, bit);
    }
    for (size_t i = 0; i < D3D9_SAMPLER_COUNT; ++i) {
        if (!mask.textures.test(i)) continue;
        // The new object is passed first and the one it replaces second, so this must run before
        // the pointer is overwritten. On a repeated Capture both can be the same texture.
        bind(trackedOf(s.textures[i]), trackedOf(v.textures[i]));
        v.textures[i] = s.textures[i];
    }
    for (size_t i = 0; i < kMaxStreams; ++i) {
        if (!mask.streams.test(i)) continue;
        bind(s.streams[i].buffer, v.streams[i].buffer);
        v.streams[i] = s.streams[i];
    }
    for (size_t i = 0; i < D3DMAXUSERCLIPPLANES; ++i) {
        if (mask.clipPlanes.test(i)) std::copy(s.clipPlanes[i], s.clipPlanes[i] + 4, v.clipPlanes[i]);
    }
    copyRegisters(mask.vsFloat, s.vsFloat, v.vsFloat, 4);
    copyRegisters(mask.vsInt, s.vsInt, v.vsInt, 4);
    copyRegisters(mask.vsBool, s.vsBool, v.vsBool, 1);
    copyRegisters(mask.psFloat, s.psFloat, v.psFloat, 4);
    copyRegisters(mask.psInt, s.psInt, v.psInt, 4);
    copyRegisters(mask.psBool, s.psBool, v.psBool, 1);
    // If the device has no light at this index, the definition captured earlier stays in the
    // block.
    for (DWORD index : mask.lights) {
        auto it = s.lights.find(index);
        if (it != s.lights.end()) v.lights[index].light = it->second.light;
    }
    for (DWORD index : mask.lightEnables) {
        auto it = s.lights.find(index);
        // The index operator creates a missing entry, so after a capture each masked enable has a
        // value; a light the device does not know counts as off.
        v.lights[index].enabled = it != s.lights.end() && it->second.enabled;
    }
    if (mask.indices) {
        bind(s.indices, v.indices);
        v.indices = s.indices;
    }
    // Declaration and FVF travel under one bit because applyFrom needs both to decide which of the
    // two setters to call.
    if (mask.vertexFormat) {
        bind(s.declaration, v.declaration);
        v.declaration = s.declaration;
        v.fvf = s.fvf;
    }
    if (mask.vertexShader) {
        bind(s.vertexShader, v.vertexShader);
        v.vertexShader = s.vertexShader;
    }
    if (mask.pixelShader) {
        bind(s.pixelShader, v.pixelShader);
        v.pixelShader = s.pixelShader;
    }
    if (mask.viewport) v.viewport = s.viewport;
    if (mask.material) v.material = s.material;
    if (mask.scissor) v.scissor = s.scissor;
    if (mask.palette) v.currentPalette = s.currentPalette;
}

// Writes the masked values back to the device, mostly through its public setters. Entries outside
// the mask are not touched, so blocks covering different states can be applied one after another.
void Device::applyFrom(const StateMask& mask, const DeviceState& v) {
    for (DWORD i = 0; i < D3D9_RENDERSTATE_COUNT; ++i) {
        if (mask.renderStates.test(i)) SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), v.renderStates[i]);
    }
    for (DWORD stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        for (DWORD t = 0; t < D3D9_TEXTURESTAGESTATE_COUNT; ++t) {
            if (mask.stageStates[stage].test(t)) {
                SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t), v.stageStates[stage][t]);
            }
        }
    }
    for (DWORD sampler = 0; sampler < D3D9_SAMPLER_COUNT; ++sampler) {
        for (DWORD t = 0; t < D3D9_SAMPLERSTATE_COUNT; ++t) {
            if (mask.samplerStates[sampler].test(t)) {
                SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(t), v.samplerStates[sampler][t]);
            }
        }
    }
    for (size_t bit = 0; bit < mask.transforms.size(); ++bit) {
        if (mask.transforms.test(bit)) SetTransform(transformOf(bit), &transformValue(v, bit));
    }
    for (DWORD i = 0; i < D3D9_SAMPLER_COUNT; ++i) {
        if (mask.textures.test(i)) SetTexture(i, v.textures[i]);
    }
    for (UINT i = 0; i < kMaxStreams; ++i) {
        if (mask.streams.test(i)) SetStreamSource(i, v.streams[i].buffer, v.streams[i].offset, v.streams[i].stride);
    }
    for (DWORD i = 0; i < D3DMAXUSERCLIPPLANES; ++i) {
        if (mask.clipPlanes.test(i)) SetClipPlane(i, v.clipPlanes[i]);
    }
    // Shader constants are the exception to the setters: masked registers are copied straight into
    // state_, which handles scattered registers in one pass.
    copyRegisters(mask.vsFloat, v.vsFloat, state_.vsFloat, 4);
    copyRegisters(mask.vsInt, v.vsInt, state_.vsInt, 4);
    copyRegisters(mask.vsBool, v.vsBool, state_.vsBool, 1);
    copyRegisters(mask.psFloat, v.psFloat, state_.psFloat, 4);
    copyRegisters(mask.psInt, v.psInt, state_.psInt, 4);
    copyRegisters(mask.psBool, v.psBool, state_.psBool, 1);
    // Definitions go before the enables, so that switching on a light finds its parameters already
    // set. An index without an entry in the block is skipped here, but is switched off below.
    for (DWORD index : mask.lights) {
        auto it = v.lights.find(index);
        if (it != v.lights.end()) SetLight(index, &it->second.light);
    }
    for (DWORD index : mask.lightEnables) {
        auto it = v.lights.find(index);
        LightEnable(index, it != v.lights.end() && it->second.enabled);
    }
    if (mask.indices) SetIndices(v.indices);
    if (mask.vertexFormat) {
        // A captured declaration wins; the FVF code is replayed only when the declaration is null.
        if (v.declaration) {
            SetVertexDeclaration(v.declaration);
        } else {
            SetFVF(v.fvf);
        }
    }
    if (mask.vertexShader) SetVertexShader(v.vertexShader);
    if (mask.pixelShader) SetPixelShader(v.pixelShader);
    if (mask.viewport) SetViewport(&v.viewport);
    if (mask.material) SetMaterial(&v.material);
    if (mask.scissor) SetScissorRect(&v.scissor);
    if (mask.palette) SetCurrentTexturePalette(v.currentPalette);
}

// Makes a block that is filled at once from the live state. The call is logged before the checks,
// so refused calls appear in the log too.
HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) log(CALLLOG_format("CreateStateBlock", type));
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The three block types have consecutive values 1 to 3, so a range test is enough: 0 and 4 are
    // refused. An open recording also refuses the call, with the output already set to null.
    if (recording_ || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
    auto* block = new StateBlockImpl(this);
    // The mask has to be in place first, since captureInto copies only what it selects.
    block->mask = maskFor(type, state_);
    captureInto(block->mask, *block->values);
    *out = block;
    return D3D_OK;
}

// Opens a recording with an empty mask. Recordings do not nest: a second call before EndStateBlock
// fails and leaves the first one open.
HRESULT Device::BeginStateBlock() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) log(CALLLOG_format("BeginStateBlock"));
    if (recording_) return D3DERR_INVALIDCALL;
    recording_ = new StateBlockImpl(this);
    return D3D_OK;
}

// Hands the recorded block to the caller without capturing anything, so it holds just what was set
// in between. A null output pointer fails before recording_ is touched, so the recording stays
// open and the call can be repeated.
HRESULT Device::EndStateBlock(IDirect3DStateBlock9** out) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (logEnabled_) log(CALLLOG_format("EndStateBlock"));
    if (!out || !recording_) return D3DERR_INVALIDCALL;
    *out = recording_;
    // From here on target() is the live state again.
    recording_ = nullptr;
    return D3D_OK;
}

}  // namespace d3d9sim
