// The software device's objects: surfaces, textures, buffers, declarations and shaders.
//
// Reference counts: every object keeps two counts in one atomic word, the references the
// program holds (what AddRef and Release report) and the device's own binding references
// (a texture set on a stage, a bound stream, ...). The object is deleted when both reach 0,
// so an object that is still bound stays valid after the program's last Release, and the
// device's Reset can tell objects the program still holds from objects only bound.
// Surfaces that belong to a texture forward both counts to the texture.
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"
#include "platform/platform_allocator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace d3d9sim {

class Device;

// What the device knows of every object it made (ids for the call log, binding counts).
class Tracked {
public:
    virtual ~Tracked() = default;
    virtual void bindRef() = 0;
    virtual void unbindRef() = 0;
    virtual ULONG externalRefs() const = 0;
    // True while the program holds a default-pool object, which makes Reset fail.
    virtual bool blocksReset() const { return false; }
    int objectId = 0;
};

// The two counts and the device back reference shared by every object kind.
template <class Interface>
class Counted : public Interface, public Tracked {
public:
    ULONG AddRef() override { return static_cast<ULONG>((refs_.fetch_add(1) + 1) & 0xFFFFFFFFu); }
    ULONG Release() override {
        uint64_t now = refs_.fetch_sub(1) - 1;
        if (now == 0) delete this;
        return static_cast<ULONG>(now & 0xFFFFFFFFu);
    }
    void bindRef() override { refs_.fetch_add(uint64_t{1} << 32); }
    void unbindRef() override {
        if (refs_.fetch_sub(uint64_t{1} << 32) - (uint64_t{1} << 32) == 0) delete this;
    }
    ULONG externalRefs() const override { return static_cast<ULONG>(refs_.load() & 0xFFFFFFFFu); }

protected:
    explicit Counted(Device* device);
    ~Counted() override;
    Device* device_;

private:
    std::atomic<uint64_t> refs_{1};
};

class BaseTextureStore;

enum class SurfaceKind { Texture, RenderTarget, DepthStencil, OffscreenPlain, BackBuffer, ImplicitDepth };

class SurfaceImpl final : public Counted<IDirect3DSurface9> {
public:
    SurfaceImpl(Device* device, SurfaceKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                bool lockable, BaseTextureStore* container);

    // IUnknown / IDirect3DResource9 / IDirect3DSurface9
    ULONG AddRef() override;
    ULONG Release() override;
    void bindRef() override;
    void unbindRef() override;
    ULONG externalRefs() const override;
    bool blocksReset() const override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    // Draws the device's queued draws, which may write this surface, before it is read.
    void finishDraws();
    HRESULT UnlockRect() override;

    // Device side.
    SurfaceKind kind;
    UINT width, height;
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    bool lockable;
    BaseTextureStore* container;
    UINT pitch;
    // The pixels live in the device's own memory, as they would in a video card's: a window of
    // 1920 x 1080 and up needs tens of megabytes of them, which the game's pools, sized for the
    // game's data, do not hold.
    PlatformVector<uint8_t> bits;  // colour surfaces: texels in their format
    PlatformVector<float> depth;   // depth surfaces: one float per pixel
    PlatformVector<uint8_t> stencil;
    bool locked = false;
    uint64_t version = 1;  // raised by every write; sampler caches compare it

    // 0xAARRGGBB view of the whole surface for the sampler, rebuilt when stale.
    const uint32_t* argbView(const PALETTEENTRY* palette, uint64_t paletteSerial);
    void markWritten() { ++version; }
    bool isRenderable() const;

private:
    DWORD priority_ = 0;
    bool lockReadOnly_ = false;
    PlatformVector<uint8_t> lockScratch_;  // lockable depth formats are handed out converted
    PlatformVector<uint32_t> argbCache_;
    uint64_t cacheVersion_ = 0;
    uint64_t cachePalette_ = 0;
};

// Levels and faces of a 2D or cube texture.
class BaseTextureStore {
public:
    virtual ~BaseTextureStore() = default;
    virtual IDirect3DBaseTexture9* asBaseTexture() = 0;
    virtual Tracked* asTracked() = 0;
    UINT levelCount = 0;     // levels kept (a full chain for automatic mipmaps)
    UINT exposedLevels = 0;  // levels the program sees: 1 for automatic mipmaps
    UINT faceCount = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    std::vector<std::unique_ptr<SurfaceImpl>> surfaces;  // face * levelCount + level
    SurfaceImpl* surface(UINT face, UINT level) const { return surfaces[face * levelCount + level].get(); }
    bool isCube() const { return faceCount == 6; }
    bool autoMipmaps() const { return (usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
    // Rebuilds the hidden levels of an automatic-mipmap texture from level 0 when level 0
    // changed since they were last made (each level a 2x2 average of the one above).
    void regenerateMipmaps();
    uint64_t generatedFrom[6] = {};  // level-0 version each face's levels were made from
};

class TextureImpl final : public Counted<IDirect3DTexture9>, public BaseTextureStore {
public:
    TextureImpl(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    IDirect3DBaseTexture9* asBaseTexture() override { return this; }
    Tracked* asTracked() override { return this; }
    bool blocksReset() const override { return pool == D3DPOOL_DEFAULT && externalRefs() > 0; }

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return exposedLevels; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* dirty) override;

private:
    DWORD priority_ = 0;
    DWORD lod_ = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

class CubeTextureImpl final : public Counted<IDirect3DCubeTexture9>, public BaseTextureStore {
public:
    CubeTextureImpl(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    IDirect3DBaseTexture9* asBaseTexture() override { return this; }
    Tracked* asTracked() override { return this; }
    bool blocksReset() const override { return pool == D3DPOOL_DEFAULT && externalRefs() > 0; }

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return exposedLevels; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* dirty) override;

private:
    DWORD priority_ = 0;
    DWORD lod_ = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

// The implementation behind a base-texture pointer the program hands back (null stays null).
BaseTextureStore* TEXTURE_store(IDirect3DBaseTexture9* texture);

// Vertex and index buffers: plain bytes with ranged locks.
template <class Interface, class Desc>
class BufferImpl final : public Counted<Interface> {
public:
    BufferImpl(Device* device, UINT length, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool);
    bool blocksReset() const override { return pool == D3DPOOL_DEFAULT && this->externalRefs() > 0; }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override;
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* desc) override;

    PlatformVector<uint8_t> bytes;  // device memory, as the surfaces' pixels
    DWORD usage;
    DWORD fvfOrFormat;
    D3DPOOL pool;
    int lockCount = 0;

private:
    DWORD priority_ = 0;
};

using VertexBufferImpl = BufferImpl<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBufferImpl = BufferImpl<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class VertexDeclarationImpl final : public Counted<IDirect3DVertexDeclaration9> {
public:
    VertexDeclarationImpl(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
};

template <class Interface>
class ShaderImpl final : public Counted<Interface> {
public:
    ShaderImpl(Device* device, std::vector<DWORD> tokens);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* size) override;
    std::vector<DWORD> tokens;
    bool writesDepth;            // a pixel shader with texdepth or texm3x2depth
    uint8_t coordinateSetsRead;  // texture coordinate sets a pixel shader may read, bit per set
};

using VertexShaderImpl = ShaderImpl<IDirect3DVertexShader9>;
using PixelShaderImpl = ShaderImpl<IDirect3DPixelShader9>;

// Length in tokens (end token included) of a shader token stream whose version token has the
// given high word (0xFFFE vertex, 0xFFFF pixel); 0 when it is not such a stream.
size_t SHADER_tokenCount(const DWORD* function, DWORD versionHighWord);
// What a ps_1_x token stream touches: whether it replaces the pixel's depth, and the texture
// coordinate sets it may read (every t# it names, and the r# of ps_1_4, whose texld samples
// the stage of its destination with that stage's level of detail), a bit per set.
struct ShaderUse {
    bool writesDepth = false;
    uint8_t coordinateSetsRead = 0;
};
ShaderUse SHADER_use(const std::vector<DWORD>& tokens);

}  // namespace d3d9sim
