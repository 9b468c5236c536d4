// Fuzz target over the engine database reader. Whatever it accepts must give a template that
// releasing destroys with every part it holds; whatever it refuses must leave no template, no
// object part and, after a purge, no material behind. Lights are read and checked but not built
// (a light type the engine cannot project ends the program by design).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/files/file.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_resource.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr uint32_t kFuzzDatabaseHash = 0xDA7A;

// A small software device, so that the batches of accepted objects make their buffers.
struct FuzzDatabaseEngine {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;

    FuzzDatabaseEngine() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 8;
        parameters.BackBufferHeight = 8;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = TRUE;
        if (d3d)
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
        LM_setDevice(device);
        LM_createPool();
        LM_initResources(LM_getResourceTypes());
        LMCACHE_create();
        LM_initTables();
    }

    ~FuzzDatabaseEngine() {
        LM_shutdownTables();
        LMCACHE_destroy();
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
        LM_setDevice(nullptr);
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

FuzzDatabaseEngine& databaseEngine() {
    static FuzzDatabaseEngine e;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    databaseEngine();
    LM_Database entry{};
    entry.nameHash = kFuzzDatabaseHash;
    entry.loadFlags = LMD_LOAD_READ_LIGHTS;
    FILE_RECORD* stream = FILE_openMemory(data, static_cast<uint32_t>(size));
    const int loaded = LMD_loadFrom(&entry, "fuzz.lmd", stream);
    FILE_close(stream);
    if (entry.textures || entry.loadHeader) std::abort();
    if (loaded) {
        if (!entry.model || LM_findModelByHash(kFuzzDatabaseHash) != entry.model) std::abort();
        LM_releaseDatabase(entry.model);
    } else if (entry.model || LM_getModelList()) {
        std::abort();
    }
    LM_purgeDatabases();
    LMMAT_purge(1);
    const LM_ResourceType* materials = LM_getResourceType(LM_KIND_MATERIAL);
    if (LM_getModelList() || LMOBJECT_getList() || materials->used + materials->overflow != 0) std::abort();
    return 0;
}
