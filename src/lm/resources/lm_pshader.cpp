/*
 * Keeps pixel shaders on a private singly linked list and shares them by name. LMPSHADER_acquire
 * searches that list first; on a miss it takes a record from the pixel-shader kind, fills it
 * through LMPS_load and puts it at the head. LMPSHADER_release undoes those steps once the count
 * reaches 0. The folder is read at load time, so changing it does not touch records already
 * listed.
 */
#include "lm/resources/lm_pshader.h"

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_shader_code.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>

namespace {

LM_PShader* g_pixelShaders = nullptr;
char g_pixelShaderFolder[260] = {};

}  // namespace

void LMPS_setFolder(const char* folder) {
    std::snprintf(g_pixelShaderFolder, sizeof(g_pixelShaderFolder), "%s", folder ? folder : "");
}

const char* LMPS_getFolder() {
    return g_pixelShaderFolder;
}

void LMPS_load(const char* name, LM_PShader* record, const void* memory) {
    record->name = LM_strdup(name, 0);
    if (memory) DEBUG_ABORT("[LM] Initialise from memory not yet implemented!");
    char path[600];
    // With folder "fx" and name "water" the path is "fx/water_pc.pso"; with no folder it is
    // "water_pc.pso".
    if (g_pixelShaderFolder[0]) {
        std::snprintf(path, sizeof(path), "%s/%s%s", g_pixelShaderFolder, name, "_pc.pso");
    } else {
        std::snprintf(path, sizeof(path), "%s%s", name, "_pc.pso");
    }
    size_t size = 0;
    void* code = FILE_load(LM_POOL_NAME, path, 0x20001, &size, 0);
    if (!code) {
        DEBUG_printf("[LM] Pixel shader \"%s\" not found\n", path);
        return;
    }
    IDirect3DDevice9* device = LM_getDevice();
    if (!LMSHADER_checkCode(code, size, 1)) {
        DEBUG_printf("[LM] Pixel shader \"%s\" is not a whole pixel shader\n", path);
    } else if (device) {
        device->CreatePixelShader(static_cast<const DWORD*>(code), &record->shader);
    }
    MEM_freeMemory(code);
}

void LMPS_destroy(LM_PShader* record) {
    if (record->shader) record->shader->Release();
    record->shader = nullptr;
    MEM_freeMemory(record->name);
    record->name = nullptr;
}

LM_PShader* LMPSHADER_acquire(const char* name) {
    for (LM_PShader* shader = g_pixelShaders; shader; shader = shader->next) {
        // A record whose file failed to load matches too, so a missing shader is not looked for
        // again while its record is held.
        if (shader->name && PLATFORM_equalsIgnoringCase(shader->name, name)) {
            ++shader->references;
            return shader;
        }
    }
    auto* shader = LM_allocResourceOf<LM_PShader>(LM_KIND_PSHADER);
    LMPS_load(name, shader, nullptr);
    shader->references = 1;
    shader->next = g_pixelShaders;
    g_pixelShaders = shader;
    return shader;
}

uint32_t LMPSHADER_release(LM_PShader* shader) {
    if (!shader) return 0;
    if (shader->references > 0) --shader->references;
    if (shader->references > 0) return shader->references;
    // Walking the links instead of the records lets the head and a middle record be taken out by
    // the same assignment.
    for (LM_PShader** link = &g_pixelShaders; *link; link = &(*link)->next) {
        if (*link == shader) {
            *link = shader->next;
            break;
        }
    }
    LMPS_destroy(shader);
    LM_freeResourceOf(shader, LM_KIND_PSHADER);
    return 0;
}

LM_PShader* LMPSHADER_getList() {
    return g_pixelShaders;
}
