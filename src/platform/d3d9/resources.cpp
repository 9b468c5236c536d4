/*
 * Implements the Direct3D 9 resource objects on top of ordinary memory: surfaces, 2D and cube
 * textures, vertex and index buffers, vertex declarations and shaders. Each object reports itself
 * to the device when it is built and again when it is destroyed, and hands the device out through
 * GetDevice. A texture owns one surface per face and level, and those surfaces pass their
 * reference counting back to it, so texture and levels live and die together. Surface locks and
 * mipmap generation take the device mutex and finish pending draws before they touch pixels, and
 * the surface version tells the ARGB cache and the mipmap generator whether their results are
 * stale. Shader objects keep their token stream and scan it once, at construction, for the facts
 * they expose.
 */
#include "platform/d3d9/resources.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/surface_copy.h"

#include <algorithm>
#include <cstring>

namespace d3d9sim {

template <class Interface>
Counted<Interface>::Counted(Device* device) : device_(device) {
    // This runs while only the base part of the object exists, so the device may record the
    // pointer here but can't reach overrides or members of the derived class yet.
    device_->objectCreated(this, true);
}

template <class Interface>
Counted<Interface>::~Counted() {
    // The derived part is already gone at this point; the pointer serves only to identify the
    // object being removed.
    device_->objectDestroyed(this);
}

namespace {

HRESULT deviceOf(Device* device, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The reference is taken on the caller's behalf, as COM requires of a returned interface, so
    // the caller has to release it. A null out fails before the count changes.
    device->AddRef();
    *out = device;
    return D3D_OK;
}

bool depthLockable(D3DFORMAT format) {
    return format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
}

}  // namespace

// ---- surfaces ---------------------------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(Device* device, SurfaceKind kind_, UINT width_, UINT height_, D3DFORMAT format_, DWORD usage_,
                         D3DPOOL pool_, bool lockable_, BaseTextureStore* container_)
    : Counted<IDirect3DSurface9>(device),
      kind(kind_),
      width(width_),
      height(height_),
      format(format_),
      usage(usage_),
      pool(pool_),
      lockable(lockable_),
      container(container_) {
    // A surface has one of two kinds of storage. Depth formats fill the depth and stencil planes,
    // one entry per pixel, and leave bits empty; other formats fill only bits. LockRect and
    // UnlockRect rely on this when they use depth.empty() to tell the two apart. Depth starts at
    // 1.0, the far end of the range.
    if (FORMAT_isDepth(format)) {
        pitch = FORMAT_pitch(format, width);
        depth.assign(static_cast<size_t>(width) * height, 1.0f);
        stencil.assign(static_cast<size_t>(width) * height, 0);
    } else {
        pitch = FORMAT_pitch(format, width);
        bits.assign(FORMAT_surfaceSize(format, width, height), 0);
    }
}

ULONG SurfaceImpl::AddRef() {
    // A texture level has no lifetime of its own: the texture holds it through a unique_ptr.
    // Counting on the texture keeps the whole chain alive for as long as someone holds a single
    // level.
    if (container) return container->asBaseTexture()->AddRef();
    return Counted<IDirect3DSurface9>::AddRef();
}

ULONG SurfaceImpl::Release() {
    // Dropping the last reference can end the texture and this surface with it, so no member may
    // be touched after the call.
    if (container) return container->asBaseTexture()->Release();
    return Counted<IDirect3DSurface9>::Release();
}

void SurfaceImpl::bindRef() {
    // Must follow the same route as AddRef and Release; otherwise the level and its texture would
    // each hold part of the count.
    if (container) return container->asTracked()->bindRef();
    Counted<IDirect3DSurface9>::bindRef();
}

void SurfaceImpl::unbindRef() {
    if (container) return container->asTracked()->unbindRef();
    Counted<IDirect3DSurface9>::unbindRef();
}

ULONG SurfaceImpl::externalRefs() const {
    // For a texture level this is the count of the whole texture, not of this one level.
    if (container) return container->asTracked()->externalRefs();
    return Counted<IDirect3DSurface9>::externalRefs();
}

// Tells whether outstanding references to this surface stand in the way of a device reset. Render
// targets and depth stencils count in whatever pool they are, while plain offscreen surfaces count
// only in the default pool. For the implicit surfaces a count of 1 is just the device's own
// reference, so 1 gives false and 2 gives true.
bool SurfaceImpl::blocksReset() const {
    switch (kind) {
        case SurfaceKind::Texture: return false;  // the texture answers for its levels
        case SurfaceKind::RenderTarget:
        case SurfaceKind::DepthStencil: return externalRefs() > 0;
        case SurfaceKind::OffscreenPlain: return pool == D3DPOOL_DEFAULT && externalRefs() > 0;
        case SurfaceKind::BackBuffer:
        case SurfaceKind::ImplicitDepth: return externalRefs() > 1;  // the device holds one itself
    }
    return false;
}

HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** out) {
    return deviceOf(device_, out);
}

DWORD SurfaceImpl::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    // Pending draws are finished under the mutex before the state checks, so the caller gets
    // pixels that no queued draw is still going to change.
    device_->finishDraws();
    // Only one lock can be open per surface; a second one fails and leaves the first intact.
    if (!out || locked || !lockable) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // Empty and inverted rectangles are refused along with those that reach outside the surface.
    if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(width) || r.bottom > static_cast<LONG>(height) ||
        r.left >= r.right || r.top >= r.bottom) {
        return D3DERR_INVALIDCALL;
    }
    // Compressed formats can only be addressed in whole 4x4 blocks. Or-ing the two coordinates
    // tests both at once: left 4 and top 6 give 6, whose low two bits are not zero, so the lock
    // fails.
    if (FORMAT_isCompressed(format) && ((r.left | r.top) & 3) != 0) return D3DERR_INVALIDCALL;
    uint8_t* base;
    if (!depth.empty()) {
        // Lockable depth formats hand out their values converted; Unlock writes them back.
        lockScratch_.assign(FORMAT_surfaceSize(format, width, height), 0);
        // The whole surface is converted even for a partial rectangle, so the offset below applies
        // to the scratch copy as it does to bits, and UnlockRect can write everything back without
        // knowing the rectangle.
        for (size_t i = 0; i < depth.size(); ++i) {
            if (format == D3DFMT_D16_LOCKABLE) {
                // Rounds to the nearest 16-bit step and stores the low byte first: a depth of 0.5
                // becomes 32767.5 + 0.5 = 32768, or 0x8000, stored as 0x00, 0x80.
                auto v = static_cast<uint16_t>(std::clamp(depth[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
                lockScratch_[2 * i] = static_cast<uint8_t>(v);
                lockScratch_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                std::memcpy(&lockScratch_[4 * i], &depth[i], 4);
            }
        }
        base = lockScratch_.data();
    } else {
        base = bits.data();
    }
    const FormatInfo* info = FORMAT_info(format);
    size_t offset;
    // For block formats the pitch spans one row of blocks, not of pixels. With 8-byte blocks and a
    // pitch of 128, left 8 and top 4 land on 1 * 128 + 2 * 8 = 144.
    if (info->blockBytes) {
        offset = static_cast<size_t>(r.top / 4) * pitch + static_cast<size_t>(r.left / 4) * info->blockBytes;
    } else {
        offset = static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * info->bytesPerPixel;
    }
    out->Pitch = static_cast<INT>(pitch);
    out->pBits = base + offset;
    locked = true;
    // Remembered because UnlockRect receives no flags and has to know whether anything could have
    // been written.
    lockReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

void SurfaceImpl::finishDraws() {
    // The mutex is recursive, so a thread that already holds it can call this as well.
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->finishDraws();
}

HRESULT SurfaceImpl::UnlockRect() {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->finishDraws();
    if (!locked) return D3DERR_INVALIDCALL;
    // Cleared before the read-only exit, so that read-only locks are closed too.
    locked = false;
    // A read-only lock skips both the write-back and markWritten, so results derived from this
    // surface are not rebuilt for nothing.
    if (lockReadOnly_) return D3D_OK;
    // Reverses the conversion made in LockRect, for every pixel rather than just the locked
    // rectangle. The stencil plane is not part of the exchange and keeps its values.
    if (!depth.empty() && depthLockable(format)) {
        for (size_t i = 0; i < depth.size(); ++i) {
            if (format == D3DFMT_D16_LOCKABLE) {
                depth[i] = static_cast<float>(lockScratch_[2 * i] | (lockScratch_[2 * i + 1] << 8)) / 65535.0f;
            } else {
                std::memcpy(&depth[i], &lockScratch_[4 * i], 4);
            }
        }
    }
    markWritten();
    return D3D_OK;
}

// Returns the pixels as 32-bit ARGB. Tightly packed A8R8G8B8 needs no conversion, so the caller
// gets a pointer straight into the live storage; other formats are decoded into a cache. The
// pointer belongs to the surface, and a later call may overwrite or reallocate what it points to.
const uint32_t* SurfaceImpl::argbView(const PALETTEENTRY* palette, uint64_t paletteSerial) {
    if (format == D3DFMT_A8R8G8B8 && pitch == width * 4) return reinterpret_cast<const uint32_t*>(bits.data());
    bool palettised = format == D3DFMT_P8 || format == D3DFMT_A8P8;
    // The cache is good for one version of the pixels. The palette serial matters only to
    // palettised formats, so switching palettes doesn't force other surfaces to be decoded again.
    if (cacheVersion_ != version || (palettised && cachePalette_ != paletteSerial)) {
        argbCache_.resize(static_cast<size_t>(width) * height);
        FORMAT_decodeSurface(format, bits.data(), pitch, width, height, palette, argbCache_.data());
        cacheVersion_ = version;
        cachePalette_ = paletteSerial;
    }
    return argbCache_.data();
}

bool SurfaceImpl::isRenderable() const {
    // Texture levels share one kind whatever their purpose, so the usage flag has to decide for
    // them.
    if (kind == SurfaceKind::Texture) return (usage & D3DUSAGE_RENDERTARGET) != 0;
    return kind == SurfaceKind::RenderTarget || kind == SurfaceKind::BackBuffer;
}

// ---- textures ---------------------------------------------------------------------------------------

void BaseTextureStore::regenerateMipmaps() {
    // Rebuilds the lower levels of each face whose top level has changed. It neither locks nor
    // finishes draws itself; GenerateMipSubLevels does both before calling it.
    if (!autoMipmaps()) return;
    for (UINT face = 0; face < faceCount; ++face) {
        SurfaceImpl* top = surface(face, 0);
        // Faces are tracked one by one, so drawing into one side of a cube map doesn't cause the
        // other five to be refiltered.
        if (generatedFrom[face] == top->version) continue;
        std::vector<uint32_t> pixels;
        SURFACE_readArgb(*top, nullptr, &pixels);
        UINT width = top->width, height = top->height;
        // Each level is filtered from the ARGB pixels computed for the level above, not read back
        // from its surface, so rounding in the texture's own format doesn't build up down the
        // chain. An 8x4 top gives 4x2, 2x1 and 1x1.
        for (UINT level = 1; level < levelCount; ++level) {
            SurfaceImpl* next = surface(face, level);
            // Bilinear taps at the centre of each 2x2 block are their average.
            pixels =
                SURFACE_resample(pixels.data(), width, RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)},
                                 next->width, next->height, true);
            SURFACE_writeRect(*next, nullptr, pixels);
            // Width and height must always describe what pixels currently holds, since the next
            // pass uses them as the source size.
            width = next->width;
            height = next->height;
        }
        generatedFrom[face] = top->version;
    }
}

namespace {

// Depth formats are judged by format alone, before the pool is looked at. Among the rest,
// default-pool levels can be locked only if the texture is dynamic.
bool levelLockable(DWORD usage, D3DPOOL pool, D3DFORMAT format) {
    if (FORMAT_isDepth(format)) return depthLockable(format);
    if (pool != D3DPOOL_DEFAULT) return true;
    return (usage & D3DUSAGE_DYNAMIC) != 0;
}

// Fills the store with all levels of one face before going on to the next. The level count,
// format, usage and pool are read from the store, so constructors must set them first. Each
// surface keeps the address of the store as its container.
void makeLevels(Device* device, BaseTextureStore& store, UINT width, UINT height, UINT faces) {
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < store.levelCount; ++level) {
            // The shift reaches zero for the shorter side of an oblong texture, hence the floor of
            // 1: level 3 of a 16x4 texture is 2x1.
            UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
            store.surfaces.push_back(
                std::make_unique<SurfaceImpl>(device, SurfaceKind::Texture, w, h, store.format, store.usage, store.pool,
                                              levelLockable(store.usage, store.pool, store.format), &store));
        }
    }
}

HRESULT levelDesc(BaseTextureStore& store, UINT level, D3DSURFACE_DESC* desc) {
    if (level >= store.exposedLevels) return D3DERR_INVALIDCALL;
    // Faces of a cube map have equal sizes, so face 0 can answer for all of them.
    return store.surface(0, level)->GetDesc(desc);
}

HRESULT surfaceOf(BaseTextureStore& store, UINT face, UINT level, IDirect3DSurface9** out) {
    if (!out || level >= store.exposedLevels || face >= store.faceCount) return D3DERR_INVALIDCALL;
    SurfaceImpl* s = store.surface(face, level);
    // This reference lands on the owning texture, because the surface has a container.
    s->AddRef();
    *out = s;
    return D3D_OK;
}

}  // namespace

TextureImpl::TextureImpl(Device* device, UINT width, UINT height, UINT levels, DWORD usage_, D3DFORMAT format_,
                         D3DPOOL pool_)
    : Counted<IDirect3DTexture9>(device) {
    levelCount = levels;
    // With automatic mipmaps the full chain is still created and filled by regenerateMipmaps, but
    // level queries accept only level 0.
    exposedLevels = (usage_ & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levels;
    format = format_;
    usage = usage_;
    pool = pool_;
    makeLevels(device, *this, width, height, 1);
}

HRESULT TextureImpl::GetDevice(IDirect3DDevice9** out) {
    return deviceOf(device_, out);
}
DWORD TextureImpl::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}
DWORD TextureImpl::SetLOD(DWORD lod) {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->finishDraws();
    DWORD old = lod_;
    // The setting takes effect only in the managed pool; elsewhere the stored value stays as it
    // was. It is clamped to the last exposed level, so with 4 levels a request for 9 becomes 3.
    if (pool == D3DPOOL_MANAGED) lod_ = std::min(lod, exposedLevels - 1);
    return old;
}
HRESULT TextureImpl::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    autoGenFilter_ = filter;
    return D3D_OK;
}
HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    return levelDesc(*this, level, desc);
}
HRESULT TextureImpl::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
    return surfaceOf(*this, 0, level, out);
}
HRESULT TextureImpl::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= exposedLevels) return D3DERR_INVALIDCALL;
    // No mutex is needed for the level check, as the level counts are set at construction; the
    // surface takes the mutex itself.
    return surface(0, level)->LockRect(locked, rect, flags);
}
HRESULT TextureImpl::UnlockRect(UINT level) {
    if (level >= exposedLevels) return D3DERR_INVALIDCALL;
    return surface(0, level)->UnlockRect();
}
void TextureImpl::GenerateMipSubLevels() {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    // The top level is about to be read as a source, so draws that still target it have to land
    // first.
    device_->finishDraws();
    regenerateMipmaps();
}
HRESULT TextureImpl::AddDirtyRect(const RECT*) {
    return D3D_OK;
}

CubeTextureImpl::CubeTextureImpl(Device* device, UINT edge, UINT levels, DWORD usage_, D3DFORMAT format_, D3DPOOL pool_)
    : Counted<IDirect3DCubeTexture9>(device) {
    levelCount = levels;
    exposedLevels = (usage_ & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levels;
    // Has to match the six faces built below, since face checks and mipmap generation go by this
    // count.
    faceCount = 6;
    format = format_;
    usage = usage_;
    pool = pool_;
    makeLevels(device, *this, edge, edge, 6);
}

HRESULT CubeTextureImpl::GetDevice(IDirect3DDevice9** out) {
    return deviceOf(device_, out);
}
DWORD CubeTextureImpl::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}
DWORD CubeTextureImpl::SetLOD(DWORD lod) {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->finishDraws();
    DWORD old = lod_;
    if (pool == D3DPOOL_MANAGED) lod_ = std::min(lod, exposedLevels - 1);
    return old;
}
HRESULT CubeTextureImpl::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    autoGenFilter_ = filter;
    return D3D_OK;
}
HRESULT CubeTextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    return levelDesc(*this, level, desc);
}
HRESULT CubeTextureImpl::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out) {
    return surfaceOf(*this, face, level, out);
}
HRESULT CubeTextureImpl::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                  DWORD flags) {
    if (level >= levelCount || face >= 6) return D3DERR_INVALIDCALL;
    return surface(face, level)->LockRect(locked, rect, flags);
}
HRESULT CubeTextureImpl::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    if (level >= levelCount || face >= 6) return D3DERR_INVALIDCALL;
    return surface(face, level)->UnlockRect();
}
void CubeTextureImpl::GenerateMipSubLevels() {
    std::lock_guard<std::recursive_mutex> guard(device_->mutex());
    device_->finishDraws();
    regenerateMipmaps();
}
HRESULT CubeTextureImpl::AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) {
    return D3D_OK;
}

// Gets from the public interface to the shared level storage, or returns null for a null pointer
// or another texture type such as a volume.
BaseTextureStore* TEXTURE_store(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    switch (texture->GetType()) {
        // The cast goes through the concrete interface to the implementation, and the return then
        // adjusts the address to the BaseTextureStore base. These casts are unchecked, so the
        // texture must be an object of this implementation.
        case D3DRTYPE_TEXTURE: return static_cast<TextureImpl*>(static_cast<IDirect3DTexture9*>(texture));
        case D3DRTYPE_CUBETEXTURE: return static_cast<CubeTextureImpl*>(static_cast<IDirect3DCubeTexture9*>(texture));
        default: return nullptr;
    }
}

// ---- buffers ----------------------------------------------------------------------------------------

template <class Interface, class Desc>
BufferImpl<Interface, Desc>::BufferImpl(Device* device, UINT length, DWORD usage_, DWORD fvfOrFormat_, D3DPOOL pool_)
    : Counted<Interface>(device), bytes(length, 0), usage(usage_), fvfOrFormat(fvfOrFormat_), pool(pool_) {}

template <class Interface, class Desc>
HRESULT BufferImpl<Interface, Desc>::GetDevice(IDirect3DDevice9** out) {
    // The base class depends on the template parameter, so device_ is found only through this->.
    return deviceOf(this->device_, out);
}

template <class Interface, class Desc>
DWORD BufferImpl<Interface, Desc>::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}

template <class Interface, class Desc>
D3DRESOURCETYPE BufferImpl<Interface, Desc>::GetType() {
    return std::is_same_v<Interface, IDirect3DVertexBuffer9> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

template <class Interface, class Desc>
HRESULT BufferImpl<Interface, Desc>::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD) {
    std::lock_guard<std::recursive_mutex> guard(this->device_->mutex());
    if (!data) return D3DERR_INVALIDCALL;
    // Offsets are compared in size_t, so on 64-bit builds a large offset plus size can't wrap
    // round and pass the check.
    size_t size = bytes.size();
    if (offsetToLock > size) return D3DERR_INVALIDCALL;
    // A size of 0 means no explicit range and skips this test. In a 100-byte buffer, offset 60
    // with size 40 is accepted and with size 41 is refused.
    if (sizeToLock != 0 && static_cast<size_t>(offsetToLock) + sizeToLock > size) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offsetToLock;
    // Unlike surfaces, buffers accept overlapping locks; each successful Lock needs its own
    // Unlock.
    ++lockCount;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT BufferImpl<Interface, Desc>::Unlock() {
    std::lock_guard<std::recursive_mutex> guard(this->device_->mutex());
    if (lockCount == 0) return D3DERR_INVALIDCALL;
    --lockCount;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT BufferImpl<Interface, Desc>::GetDesc(Desc* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    // The choice has to be made at compile time: the index buffer description has no FVF member,
    // so a plain if would not compile for it. The same stored field serves as FVF in one case and
    // as index format in the other.
    if constexpr (std::is_same_v<Desc, D3DVERTEXBUFFER_DESC>) {
        desc->Format = D3DFMT_VERTEXDATA;
        desc->Type = D3DRTYPE_VERTEXBUFFER;
        desc->FVF = fvfOrFormat;
    } else {
        desc->Format = static_cast<D3DFORMAT>(fvfOrFormat);
        desc->Type = D3DRTYPE_INDEXBUFFER;
    }
    desc->Usage = usage;
    desc->Pool = pool;
    desc->Size = static_cast<UINT>(bytes.size());
    return D3D_OK;
}

// ---- declarations and shaders -----------------------------------------------------------------------

VertexDeclarationImpl::VertexDeclarationImpl(Device* device, std::vector<D3DVERTEXELEMENT9> elements_)
    : Counted<IDirect3DVertexDeclaration9>(device), elements(std::move(elements_)) {}

HRESULT VertexDeclarationImpl::GetDevice(IDirect3DDevice9** out) {
    return deviceOf(device_, out);
}

HRESULT VertexDeclarationImpl::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    // The end marker is not kept in elements but is counted and appended here, so three elements
    // are reported as 4. Callers can pass a null out to learn the size first, and must then supply
    // room for that many entries.
    UINT total = static_cast<UINT>(elements.size()) + 1;
    if (out) {
        std::copy(elements.begin(), elements.end(), out);
        out[elements.size()] = D3DDECL_END();
    }
    *count = total;
    return D3D_OK;
}

template <class Interface>
ShaderImpl<Interface>::ShaderImpl(Device* device, std::vector<DWORD> tokens_)
    : Counted<Interface>(device), tokens(std::move(tokens_)) {
    // Scans the member, not the parameter, whose contents have already been moved away.
    const ShaderUse use = SHADER_use(tokens);
    writesDepth = use.writesDepth;
    coordinateSetsRead = use.coordinateSetsRead;
}

template <class Interface>
HRESULT ShaderImpl<Interface>::GetDevice(IDirect3DDevice9** out) {
    return deviceOf(this->device_, out);
}

template <class Interface>
HRESULT ShaderImpl<Interface>::GetFunction(void* data, UINT* size) {
    if (!size) return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(tokens.size() * sizeof(DWORD));
    if (data) {
        // A buffer that is too small fails with *size left unchanged. Passing null data instead
        // yields the size needed, in bytes: 10 tokens give 40.
        if (*size < bytes) return D3DERR_INVALIDCALL;
        std::memcpy(data, tokens.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}

// Measures a shader that arrives without a length. The result includes the version token and the
// end token, so an end token at index 5 gives 6. Zero means a null pointer, the wrong kind of
// shader or no end token within the bound; a function starting with 0xFFFF0104, for example,
// matches only a high word of 0xFFFF.
size_t SHADER_tokenCount(const DWORD* function, DWORD versionHighWord) {
    if (!function || (function[0] >> 16) != versionHighWord) return 0;
    // Comment blocks carry their length; instruction tokens never equal the end token
    // (parameter tokens have bit 31 set). The scan is bounded against runaway input.
    constexpr size_t kMaxTokens = size_t{1} << 20;
    size_t i = 1;
    while (i < kMaxTokens) {
        DWORD token = function[i];
        if (token == D3DSIO_END) return i + 1;
        // Recognises a comment by its low word with bit 31 clear. Its body must be skipped unread,
        // since it can hold arbitrary data, even a copy of the end token. 0x0003FFFE announces 3
        // tokens, so the index moves on by 4.
        if ((token & 0x8000FFFFu) == 0x0000FFFEu) {
            i += 1 + ((token >> 16) & 0x7FFF);
        } else {
            ++i;
        }
    }
    return 0;
}

ShaderUse SHADER_use(const std::vector<DWORD>& tokens) {
    constexpr DWORD kDef = 81, kTexM3x2Depth = 84, kTexDepth = 87;
    constexpr DWORD kTemp = 0, kTexture = 3;
    ShaderUse use;
    size_t i = 1;
    // Starts behind the version token and steps from instruction to instruction. Bounds are
    // checked at each step, so a length that points past the end simply stops the scan.
    while (i < tokens.size()) {
        const DWORD token = tokens[i];
        if (token == D3DSIO_END) break;
        if ((token & 0x8000FFFFu) == 0x0000FFFEu) {
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        const DWORD opcode = token & 0xFFFF;
        if (opcode == kTexDepth || opcode == kTexM3x2Depth) use.writesDepth = true;
        // Constants must be stepped over by count: 1.0f is 0x3F800000, has bit 31 clear and would
        // otherwise be taken for an instruction.
        if (opcode == kDef) {
            i += 6;  // the register and four values, which need not have bit 31 set
            continue;
        }
        // Parameter tokens have bit 31 set; the next instruction token does not.
        for (++i; i < tokens.size() && (tokens[i] & 0x80000000u); ++i) {
            const DWORD parameter = tokens[i];
            // The register type is split in two: bits 28 to 30 hold its low three bits, and bits
            // 11 and 12 the upper two. For 0xB0E40002 this gives type 3 and number 2, which sets
            // bit 2 of the mask.
            const DWORD type = ((parameter >> 28) & 0x7) | ((parameter >> 8) & 0x18);
            const DWORD number = parameter & 0x7FF;
            // Destinations and sources are treated alike, and temporaries count as well as texture
            // registers. Numbers of 8 and above are ignored.
            if ((type == kTexture || type == kTemp) && number < 8) use.coordinateSetsRead |= 1u << number;
        }
    }
    return use;
}

// The template members are defined in this source file, so other translation units can link only
// against the instantiations listed here. A new interface or buffer type needs its own line.
template class Counted<IDirect3DSurface9>;
template class Counted<IDirect3DTexture9>;
template class Counted<IDirect3DCubeTexture9>;
template class Counted<IDirect3DVertexBuffer9>;
template class Counted<IDirect3DIndexBuffer9>;
template class Counted<IDirect3DVertexDeclaration9>;
template class Counted<IDirect3DVertexShader9>;
template class Counted<IDirect3DPixelShader9>;
template class Counted<IDirect3DStateBlock9>;
template class BufferImpl<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class BufferImpl<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;
template class ShaderImpl<IDirect3DVertexShader9>;
template class ShaderImpl<IDirect3DPixelShader9>;

}  // namespace d3d9sim
