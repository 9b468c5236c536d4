#include "lm/device/lm_render_target.h"

#include "base/memory/memory_pool.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/resources/lm_texture.h"

namespace {

struct RegistryEntry {
    LM_RenderTarget* target;
    RegistryEntry* next;
};

RegistryEntry* g_registry = nullptr;

uint16_t resolve(int16_t code, UINT screen) {
    switch (code) {
        case LM_RT_SCREEN: return static_cast<uint16_t>(screen);
        case LM_RT_HALF: return static_cast<uint16_t>(screen / 2);
        case LM_RT_QUARTER: return static_cast<uint16_t>(screen / 4);
        default: return static_cast<uint16_t>(code > 0 ? code : 1);
    }
}

}  // namespace

bool LMRT_isScreenRelative(const LM_RenderTarget* target) {
    return target->desc.width < 0 || target->desc.height < 0;
}

HRESULT LMRT_createObjects(LM_RenderTarget* target) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return E_FAIL;
    const D3DPRESENT_PARAMETERS* present = LMD3D_getPresentParameters();
    target->width = resolve(target->desc.width, present->BackBufferWidth);
    target->height = resolve(target->desc.height, present->BackBufferHeight);
    const D3DFORMAT format =
        target->desc.colourFormat != D3DFMT_UNKNOWN ? target->desc.colourFormat : present->BackBufferFormat;
    HRESULT result = device->CreateTexture(target->width, target->height, 1, D3DUSAGE_RENDERTARGET, format,
                                           D3DPOOL_DEFAULT, &target->texture, nullptr);
    if (result != D3D_OK) return result;
    target->texture->GetSurfaceLevel(0, &target->colour);
    if (target->desc.flags & LM_RT_SECOND) {
        result = device->CreateTexture(target->width, target->height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                       &target->secondTexture, nullptr);
        if (result != D3D_OK) return result;
        target->secondTexture->GetSurfaceLevel(0, &target->secondSurface);
    }
    if (target->desc.flags & LM_RT_DEPTH) {
        result = device->CreateDepthStencilSurface(target->width, target->height, target->desc.depthFormat,
                                                   D3DMULTISAMPLE_NONE, 0, TRUE, &target->depth, nullptr);
        if (result != D3D_OK) return result;
    }
    if (LM_Texture* record = target->textureRecord) {
        record->d3dTexture = target->texture;
        record->width = target->width;
        record->height = target->height;
    }
    return D3D_OK;
}

void LMRT_releaseObjects(LM_RenderTarget* target) {
    auto release = [](auto*& object) {
        if (object) object->Release();
        object = nullptr;
    };
    release(target->colour);
    release(target->texture);
    release(target->secondSurface);
    release(target->secondTexture);
    release(target->depth);
    if (target->textureRecord) target->textureRecord->d3dTexture = nullptr;
}

LM_RenderTarget* LMRT_create(const LM_RenderTargetDesc* desc) {
    auto* target = static_cast<LM_RenderTarget*>(LM_alloc(sizeof(LM_RenderTarget), MEM_ZERO));
    if (!target) return nullptr;
    target->desc = *desc;
    if (LMRT_createObjects(target) != D3D_OK) {
        LMRT_releaseObjects(target);
        MEM_freeMemory(target);
        return nullptr;
    }
    LMRT_register(target);
    return target;
}

void LMRT_destroy(LM_RenderTarget* target) {
    if (!target) return;
    LMRT_releaseObjects(target);
    LMRT_unregister(target);
    MEM_freeMemory(target);
}

void LMRT_register(LM_RenderTarget* target) {
    LM_lock();
    auto* entry = static_cast<RegistryEntry*>(LM_alloc(sizeof(RegistryEntry), 0));
    if (entry) {
        entry->target = target;
        entry->next = g_registry;
        g_registry = entry;
    }
    LM_unlock();
}

void LMRT_unregister(LM_RenderTarget* target) {
    LM_lock();
    for (RegistryEntry** link = &g_registry; *link; link = &(*link)->next) {
        if ((*link)->target == target) {
            RegistryEntry* entry = *link;
            *link = entry->next;
            MEM_freeMemory(entry);
            break;
        }
    }
    LM_unlock();
}

LM_RenderTarget* LMRT_get(uint16_t index) {
    LM_lock();
    RegistryEntry* entry = g_registry;
    for (uint16_t i = 0; entry && i < index; ++i) entry = entry->next;
    LM_RenderTarget* target = entry ? entry->target : nullptr;
    LM_unlock();
    return target;
}

void LMRT_forgetAll() {
    g_registry = nullptr;
}
