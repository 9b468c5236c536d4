/*
 * Shares vertex shaders and declarations among their users through one counted list. An acquire
 * looks for a record with the same resolved name and elements; failing that, it builds one on the
 * code of a same-named record or loads the file, creates the Direct3D objects and links the
 * result. A record that borrows code holds a reference on the owner, so the code lasts as long as
 * its last user. The code and elements stay in memory, which lets a device reset drop and remake
 * the objects without reading files.
 */
#include "lm/resources/lm_vshader.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_shader_code.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>

namespace {

// Changed by acquire and release under the engine lock.
LM_VShader* g_vertexShaders = nullptr;

bool sameName(const char* a, const char* b) {
    // A null name matches only another null, so bare declarations are shared among themselves.
    if (!a || !b) return a == b;
    return PLATFORM_equalsIgnoringCase(a, b);
}

// Reads a compiled vertex shader whole; null (with a log line) when the file is missing or does
// not hold a whole vertex shader.
ID3DXBuffer* loadCode(const char* name) {
    size_t size = 0;
    void* data = FILE_load(LM_POOL_NAME, name, 0x20000, &size, 0);
    ID3DXBuffer* code = nullptr;
    if (!data) {
        DEBUG_printf("[LM] Vertex shader \"%s\" not found: only its declaration is made\n", name);
        return nullptr;
    }
    if (!LMSHADER_checkCode(data, size, 0)) {
        DEBUG_printf("[LM] Vertex shader \"%s\" is not a whole vertex shader: only its declaration is made\n", name);
    } else if (D3DXCreateBuffer(static_cast<DWORD>(size), &code) == D3D_OK) {
        std::memcpy(code->GetBufferPointer(), data, size);
    }
    // The buffer has its own copy by now, so the file's block is freed whether or not the check
    // passed.
    MEM_freeMemory(data);
    return code;
}

// The result speaks for the declaration alone. Both pointers are overwritten without a release, so
// a record must hold no objects when this is called.
HRESULT createObjects(LM_VShader* shader) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return E_FAIL;
    HRESULT result = device->CreateVertexDeclaration(shader->elements, &shader->declaration);
    if (result != D3D_OK) return result;
    ID3DXBuffer* code = shader->codeSource ? shader->codeSource->code : shader->code;
    // A shader the device refuses leaves the record a bare declaration.
    if (code) device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader->shader);
    return D3D_OK;
}

void releaseObjects(LM_VShader* shader) {
    if (shader->shader) shader->shader->Release();
    // Cleared so that a second release does nothing and a rebuild starts from empty pointers.
    shader->shader = nullptr;
    if (shader->declaration) shader->declaration->Release();
    shader->declaration = nullptr;
}

// A record that shares the code of `source`.
LM_VShader* createSharing(LM_VShader* source, const char* name, const D3DVERTEXELEMENT9* elements) {
    // Zeroed memory matters: if a later step fails, LMVS_destroy runs on the half-built record and
    // tells by null what was never made.
    auto* shader = static_cast<LM_VShader*>(LM_alloc(sizeof(LM_VShader), MEM_ZERO));
    if (!shader) return nullptr;
    // The end marker is counted and copied too, so the record's own list can be handed to the
    // device as it is.
    const uint32_t count = LMVDECL_count(elements);
    shader->elementCount = count;
    shader->elements = static_cast<D3DVERTEXELEMENT9*>(LM_alloc(count * sizeof(D3DVERTEXELEMENT9), 1));
    if (shader->elements) std::memcpy(shader->elements, elements, count * sizeof(D3DVERTEXELEMENT9));
    if (name) shader->name = LM_strdup(name, 1);
    shader->codeSource = source;
    // Given back by LMVS_destroy through LMVS_release.
    if (source) ++source->references;
    return shader;
}

// Makes the record's Direct3D objects; a record without them is destroyed (null then).
LM_VShader* finish(LM_VShader* shader) {
    if (!shader) return nullptr;
    // Elements that could not be allocated count as a failure, so the record is destroyed instead
    // of reaching the device with a null list.
    const HRESULT result = shader->elements ? createObjects(shader) : E_FAIL;
    if (result == D3D_OK) return shader;
    // Only a device's refusal stops the program; without a device the caller just gets null.
    if (shader->elements && LM_getDevice()) DEBUG_ABORT(" Error creating Vertex Shader declaration");
    LMVS_destroy(shader);
    return nullptr;
}

}  // namespace

// The list must end with stream 0xFF, or the walk runs past it. Two elements and their end marker
// give 3.
uint32_t LMVDECL_count(const D3DVERTEXELEMENT9* elements) {
    uint32_t n = 0;
    while (elements[n].Stream != 0xFF) ++n;
    return n + 1;
}

int LMVDECL_equal(const D3DVERTEXELEMENT9* a, const D3DVERTEXELEMENT9* b, uint32_t countA, uint32_t countB) {
    if (countA != countB) return 0;
    for (uint32_t i = 0; i < countA; ++i) {
        if (a[i].Stream != b[i].Stream || a[i].Offset != b[i].Offset || a[i].Type != b[i].Type ||
            a[i].Method != b[i].Method || a[i].Usage != b[i].Usage || a[i].UsageIndex != b[i].UsageIndex) {
            return 0;
        }
    }
    return 1;
}

// Takes over the caller's reference to the code even on failure: it is released here when no
// record can be allocated, and otherwise by LMVS_destroy.
LM_VShader* LMVS_create(ID3DXBuffer* code, const char* name, const D3DVERTEXELEMENT9* elements) {
    LM_VShader* shader = createSharing(nullptr, name, elements);
    if (!shader) {
        if (code) code->Release();
        return nullptr;
    }
    // Set before finish, which creates the shader from it.
    shader->code = code;
    return finish(shader);
}

LM_VShader* LMVS_loadFile(const char* name, const D3DVERTEXELEMENT9* elements) {
    // File reads are serialised with texture loads.
    LOCK_RECORD* loader = LM_getLoaderLock();
    if (loader) LOCK_enter(loader);
    // LMVS_acquire comes here with the engine lock held, so the loader lock is the inner one; code
    // that takes both must keep that order or risk a deadlock.
    LM_VShader* shader = LMVS_create(name ? loadCode(name) : nullptr, name, elements);
    if (loader) LOCK_leave(loader);
    return shader;
}

// Does not touch the list, so a listed record must be unlinked first, as LMVS_release does. The
// record must not be null.
void LMVS_destroy(LM_VShader* shader) {
    releaseObjects(shader);
    if (shader->codeSource) {
        // This may be the last reference to the code's owner, in which case the owner is unlinked
        // and destroyed too.
        LMVS_release(shader->codeSource);
    } else if (shader->code) {
        shader->code->Release();
    }
    MEM_freeMemory(shader->elements);
    MEM_freeMemory(shader->name);
    MEM_freeMemory(shader);
}

LM_VShader* LMVS_acquire(const char* name, const D3DVERTEXELEMENT9* elements) {
    char resolved[260] = {};
    const char* key = nullptr;
    if (name) {
        char formatted[260];
        // Names longer than 259 characters are cut here.
        std::snprintf(formatted, sizeof(formatted), "%s", name);
        ENV_resolvePath(formatted, resolved);
        key = resolved;
    }
    const uint32_t count = LMVDECL_count(elements);
    // The loader threads make declarations and shaders on the device and extend the list that a
    // device reset walks: both under the engine's locks, which the reset holds throughout.
    LM_lock();
    LM_VShader* source = nullptr;
    for (LM_VShader* shader = g_vertexShaders; shader; shader = shader->next) {
        if (!sameName(shader->name, key)) continue;
        // Takes the owner of the code, not a borrower, so sharing is never more than one step deep
        // and createObjects need follow only one pointer.
        if (!source) source = shader->codeSource ? shader->codeSource : shader;
        if (LMVDECL_equal(shader->elements, elements, shader->elementCount, count)) {
            ++shader->references;
            LM_unlock();
            return shader;
        }
    }
    LM_VShader* shader = nullptr;
    // A same-named record without code, left by a missing file for instance, has nothing to share,
    // so the file is tried again. A null name also goes that way and reads no file.
    if (source && source->code) {
        shader = finish(createSharing(source, key, elements));
    } else {
        shader = LMVS_loadFile(key, elements);
    }
    if (shader) {
        // New records come with count 0; this is the caller's reference.
        shader->references = 1;
        shader->next = g_vertexShaders;
        g_vertexShaders = shader;
    }
    LM_unlock();
    return shader;
}

void LMVS_release(LM_VShader* shader) {
    if (!shader) return;
    LM_lock();
    // A record made by LMVS_loadFile and never acquired has count 0 and is destroyed at its first
    // release.
    if (shader->references > 1) {
        --shader->references;
    } else {
        for (LM_VShader** link = &g_vertexShaders; *link; link = &(*link)->next) {
            if (*link == shader) {
                *link = shader->next;
                break;
            }
        }
        LMVS_destroy(shader);
    }
    LM_unlock();
}

LM_VShader* LMVS_getList() {
    return g_vertexShaders;
}

// Takes no lock itself, so the caller has to keep the list from changing during the walk.
void LMVS_releaseAllObjects() {
    for (LM_VShader* shader = g_vertexShaders; shader; shader = shader->next) releaseObjects(shader);
}

// Needs LMVS_releaseAllObjects to have run first, since creation overwrites the object pointers.
// Results are not looked at: a record whose declaration fails stays listed without objects.
void LMVS_rebuildAllObjects() {
    for (LM_VShader* shader = g_vertexShaders; shader; shader = shader->next) createObjects(shader);
}

void LMVS_forgetAll() {
    g_vertexShaders = nullptr;
}
