#include "lm/resources/lm_vshader.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>

namespace {

LM_VShader* g_list = nullptr;

constexpr DWORD kEndToken = 0x0000FFFF;

uint32_t countElements(const D3DVERTEXELEMENT9* elements) {
    uint32_t n = 0;
    while (elements[n].Stream != 0xFF) ++n;
    return n + 1;
}

bool sameName(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return PLATFORM_equalsIgnoringCase(a, b);
}

// Reads a compiled shader: a whole number of tokens ending with the end token.
ID3DXBuffer* loadCode(const char* name) {
    if (!name) return nullptr;
    // File reads are serialised with texture loads.
    LOCK_RECORD* loader = LM_getLoaderLock();
    if (loader) LOCK_enter(loader);
    size_t size = 0;
    void* data = FILE_load(name, 0, &size);
    ID3DXBuffer* code = nullptr;
    if (data && size >= 8 && size % 4 == 0) {
        DWORD last;
        std::memcpy(&last, static_cast<const char*>(data) + size - 4, 4);
        if (last == kEndToken && D3DXCreateBuffer(static_cast<DWORD>(size), &code) == D3D_OK) {
            std::memcpy(code->GetBufferPointer(), data, size);
        }
    }
    if (!code) std::fprintf(stderr, "[LM] Vertex shader \"%s\" could not be loaded\n", name);
    MEM_freeMemory(data);
    if (loader) LOCK_leave(loader);
    return code;
}

HRESULT createObjects(LM_VShader* shader) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return E_FAIL;
    HRESULT result = device->CreateVertexDeclaration(shader->elements, &shader->declaration);
    if (result != D3D_OK) return result;
    ID3DXBuffer* code = shader->codeSource ? shader->codeSource->code : shader->code;
    if (code) {
        result = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader->shader);
    }
    return result;
}

void releaseObjects(LM_VShader* shader) {
    if (shader->shader) shader->shader->Release();
    shader->shader = nullptr;
    if (shader->declaration) shader->declaration->Release();
    shader->declaration = nullptr;
}

void destroy(LM_VShader* shader) {
    releaseObjects(shader);
    if (shader->code) shader->code->Release();
    if (shader->codeSource) LMVS_release(shader->codeSource);
    MEM_freeMemory(shader->elements);
    MEM_freeMemory(shader->name);
    MEM_freeMemory(shader);
}

}  // namespace

int LMVDECL_equal(const D3DVERTEXELEMENT9* a, const D3DVERTEXELEMENT9* b) {
    const uint32_t n = countElements(a);
    if (n != countElements(b)) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i].Stream != b[i].Stream || a[i].Offset != b[i].Offset || a[i].Type != b[i].Type ||
            a[i].Method != b[i].Method || a[i].Usage != b[i].Usage || a[i].UsageIndex != b[i].UsageIndex) {
            return 0;
        }
    }
    return 1;
}

LM_VShader* LMVS_acquire(const char* name, const D3DVERTEXELEMENT9* elements) {
    char resolved[260] = {};
    const char* key = nullptr;
    if (name) {
        char formatted[260];
        std::snprintf(formatted, sizeof(formatted), "%s", name);
        ENV_resolvePath(formatted, resolved);
        key = resolved;
    }
    LM_VShader* source = nullptr;
    for (LM_VShader* shader = g_list; shader; shader = shader->next) {
        if (!sameName(shader->name, key)) continue;
        source = shader->codeSource ? shader->codeSource : shader;
        if (LMVDECL_equal(shader->elements, elements)) {
            ++shader->references;
            return shader;
        }
    }
    auto* shader = static_cast<LM_VShader*>(LM_alloc(sizeof(LM_VShader), MEM_ZERO));
    if (!shader) return nullptr;
    const uint32_t count = countElements(elements);
    shader->elementCount = count;
    shader->elements = static_cast<D3DVERTEXELEMENT9*>(LM_alloc(count * sizeof(D3DVERTEXELEMENT9), 0));
    if (shader->elements) std::memcpy(shader->elements, elements, count * sizeof(D3DVERTEXELEMENT9));
    if (key) shader->name = LM_strdup(key, 0);
    if (source && (source->code || source->codeSource)) {
        shader->codeSource = source;
        ++source->references;
    } else if (key) {
        shader->code = loadCode(key);
    }
    if (!shader->elements || createObjects(shader) != D3D_OK) {
        shader->references = 1;
        destroy(shader);
        return nullptr;
    }
    shader->references = 1;
    shader->next = g_list;
    g_list = shader;
    return shader;
}

void LMVS_release(LM_VShader* shader) {
    if (!shader) return;
    if (shader->references > 1) {
        --shader->references;
        return;
    }
    for (LM_VShader** link = &g_list; *link; link = &(*link)->next) {
        if (*link == shader) {
            *link = shader->next;
            break;
        }
    }
    destroy(shader);
}

LM_VShader* LMVS_getList() {
    return g_list;
}

void LMVS_releaseAllObjects() {
    for (LM_VShader* shader = g_list; shader; shader = shader->next) releaseObjects(shader);
}

void LMVS_rebuildAllObjects() {
    for (LM_VShader* shader = g_list; shader; shader = shader->next) createObjects(shader);
}

void LMVS_forgetAll() {
    g_list = nullptr;
}
