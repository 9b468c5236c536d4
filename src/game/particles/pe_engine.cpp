/*
 * Runs the life cycle of the particle engine: PE_init builds a private pool and one shared state,
 * systems hang off that state in a linked list, and each system owns a list of emitters. PE_update
 * walks both lists and lets PE_updateEmitter allocate missing arrays, warm up, run the operation
 * list and decide when an emitter is finished. A particle is one slot across parallel arrays, and
 * a lifespan of 0 marks the slot free. PE_init has to succeed first, since without the pool
 * PE_alloc returns null and nothing can be created.
 */
#include "game/particles/pe_engine.h"

#include "base/files/environment.h"
#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "base/system/startup.h"
#include "base/text/name_hash.h"
#include "game/particles/pe_operation.h"
#include "game/particles/pe_render.h"
#include "lm/context/lm_context.h"
#include "platform/ascii_case.h"

#include <cstdlib>
#include <cstring>

namespace {

PE_STATE* g_peState = nullptr;
MEM_POOL* g_pePool = nullptr;
void* g_pePoolBlock = nullptr;

constexpr uint32_t kPeAllocFlags = MEM_ZERO | 3;  // 16-byte aligned, zero-filled

// Indexed by array number, the same number that gives an array its bit in requestedMask and
// allocatedMask, so the order here must follow that numbering.
constexpr size_t kPeElementSize[PE_ARRAY_COUNT] = {sizeof(float), sizeof(float), sizeof(VEC3), sizeof(VEC3),
                                                   sizeof(VEC4),  sizeof(float), sizeof(PE_UV)};

// Takes the emitter out of its system's list and clears both links, so a second call finds no
// system and does nothing.
void peUnlinkEmitter(PE_EMITTER* emitter) {
    PE_SYSTEM* system = emitter->system;
    if (system == nullptr) return;
    // Walking the addresses of the links lets the head be removed in the same way as an inner
    // emitter.
    for (PE_EMITTER** link = &system->firstEmitter; *link != nullptr; link = &(*link)->next) {
        if (*link == emitter) {
            *link = emitter->next;
            break;
        }
    }
    emitter->next = nullptr;
    emitter->system = nullptr;
}

// Adds at the tail, so emitters update in the order they were added and clones keep the order of
// their template. The emitter must be in no list already, because its next link is overwritten.
void peAppendEmitter(PE_SYSTEM* system, PE_EMITTER* emitter) {
    PE_EMITTER** link = &system->firstEmitter;
    while (*link != nullptr) link = &(*link)->next;
    *link = emitter;
    emitter->next = nullptr;
    emitter->system = system;
}

void peFreeArrays(PE_EMITTER* emitter) {
    for (void*& array : emitter->arrays) {
        PE_free(array);
        array = nullptr;
    }
    // With the mask at 0, the next PE_updateEmitter sees the difference from requestedMask and
    // allocates again.
    emitter->allocatedMask = 0;
}

}  // namespace

// Returns 1 when the engine is ready, and also when it was already running, in which case the
// arguments are ignored. A failure returns 0 with the pool and its block released, so the call can
// be repeated.
int PE_init(size_t poolSize, MEM_SMALL_LIST* lists, uint32_t count) {
    if (g_peState != nullptr) return 1;
    SYS_init();
    g_pePoolBlock = MEM_allocMemory(MEM_getThreadDefaultPool(), poolSize, MEM_ZERO);
    if (g_pePoolBlock == nullptr) return 0;
    g_pePool = MEM_createPool(PE_POOL_NAME, g_pePoolBlock, poolSize, 3);
    if (g_pePool == nullptr) {
        MEM_freeMemory(g_pePoolBlock);
        g_pePoolBlock = nullptr;
        return 0;
    }
    if (count != 0 && lists != nullptr) MEM_createPoolLists(count, lists, PE_POOL_NAME);
    PE_initFuncTable();
    // PE_alloc draws on the new pool, so this can only come after g_pePool is set.
    g_peState = static_cast<PE_STATE*>(PE_alloc(sizeof(PE_STATE)));
    if (g_peState == nullptr) {
        // PE_shutdown copes with a missing state, so it can undo a half-finished start.
        PE_shutdown();
        return 0;
    }
    // Until the first PE_update sets a real value, a step counts as one frame.
    g_peState->frameTime = 1.0f;
    auto* noise = static_cast<PE_NOISE*>(PE_alloc(sizeof(PE_NOISE)));
    // Noise is optional: if either allocation fails, the state keeps a null pointer and the start
    // still succeeds.
    if (noise != nullptr) {
        noise->used = 1;
        noise->width = 4;
        noise->height = 4;
        // The 16 floats are the 4 by 4 samples of width and height; a change to either has to
        // change this size too.
        noise->field = static_cast<float*>(PE_alloc(sizeof(float) * 16));
        if (noise->field == nullptr) {
            PE_free(noise);
            noise = nullptr;
        } else {
            PE_fillNoise(noise);
        }
    }
    g_peState->noise = noise;
    return 1;
}

// Tears down from the inside out: noise and systems, then the state, then the pool and the block
// beneath it. Systems must go while g_peState is still set, since PE_destroySystem returns at once
// without it and the loop would never end.
void PE_shutdown() {
    if (g_peState != nullptr) {
        if (g_peState->noise != nullptr) {
            PE_free(g_peState->noise->field);
            PE_free(g_peState->noise);
        }
        while (g_peState->systems != nullptr) PE_destroySystem(g_peState->systems);
        PE_free(g_peState);
        g_peState = nullptr;
    }
    PE_releaseRenderScratch();
    if (g_pePool != nullptr) MEM_destroyPool(PE_POOL_NAME);
    g_pePool = nullptr;
    if (g_pePoolBlock != nullptr) MEM_freeMemory(g_pePoolBlock);
    g_pePoolBlock = nullptr;
}

PE_STATE* PE_getState() {
    return g_peState;
}

#if VANTREL_SYSTEM_HEAP
// Sanitizer builds take every record and array from the C heap, so that AddressSanitizer sees
// the bounds of each one (inside the pool's block it would see none).
void* PE_alloc(size_t size) {
    // Tested although the heap does not need the pool, so that allocation fails before PE_init and
    // after PE_shutdown just as it does in the pool version.
    if (g_pePool == nullptr) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32. The
    // block is cleared below to match the zero fill of the pool version.
    void* block = std::aligned_alloc(16, (size + 15) & ~static_cast<size_t>(15));
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

void PE_free(void* block) {
    std::free(block);
}
#else
void* PE_alloc(size_t size) {
    if (g_pePool == nullptr) return nullptr;
    return MEM_allocMemory(g_pePool, size, kPeAllocFlags);
}

void PE_free(void* block) {
    if (block != nullptr) MEM_freeMemory(block);
}
#endif

void PE_setCamera(LM_Camera* camera) {
    if (g_peState != nullptr) g_peState->camera = camera;
}

// Advances each active system by frameTime, which the operations read back from the state. A frame
// time of 0 pauses the simulation but still lets render operations run.
void PE_update(float frameTime) {
    if (g_peState == nullptr) return;
    g_peState->frameTime = frameTime;
    for (PE_SYSTEM* system = g_peState->systems; system != nullptr; system = system->next) {
        if (system->active == 0) continue;
        bool anyEnabled = false;
        for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) {
            if ((e->flags & PE_EMITTER_ENABLED) == 0) continue;
            PE_updateEmitter(e);
            // The flag is read again because the update may have just disabled the emitter, either
            // when it ran dry or when its arrays could not be allocated.
            if ((e->flags & PE_EMITTER_ENABLED) != 0) anyEnabled = true;
        }
        // A system with no enabled emitter goes inactive, even if it has no emitters at all.
        // Restarting one of its emitters later is not enough: PE_enableSystem must be called too.
        if (!anyEnabled) system->active = 0;
    }
}

// --- Systems ---------------------------------------------------------------------------------

PE_SYSTEM* PE_newSystem(uint32_t fileNameId, uint32_t nameId) {
    if (g_peState == nullptr) return nullptr;
    auto* system = static_cast<PE_SYSTEM*>(PE_alloc(sizeof(PE_SYSTEM)));
    if (system == nullptr) return nullptr;
    system->fileNameId = fileNameId;
    system->nameId = nameId;
    // New systems go to the head of the list, so PE_findSystem meets the newest first when several
    // share both ids.
    system->next = g_peState->systems;
    g_peState->systems = system;
    return system;
}

// Builds an instance with the template's ids and active state. An emitter that cannot be cloned is
// left out, so the result may hold fewer emitters than the template.
PE_SYSTEM* PE_createSystem(const PE_SYSTEM* templateSystem) {
    if (templateSystem == nullptr) return nullptr;
    PE_SYSTEM* system = PE_newSystem(templateSystem->fileNameId, templateSystem->nameId);
    if (system == nullptr) return nullptr;
    system->instance = 1;
    system->active = templateSystem->active;
    for (const PE_EMITTER* e = templateSystem->firstEmitter; e != nullptr; e = e->next) {
        PE_EMITTER* clone = PE_cloneEmitter(e);
        // PE_cloneEmitter appends the copy to the template's own list. It has to move out before
        // the loop reads e->next, or the walk would reach the copies and clone them in turn.
        if (clone != nullptr) PE_moveEmitter(clone, system);
    }
    return system;
}

// Destroys the emitters first; the loop ends because PE_destroyEmitter unlinks each one, which
// brings the next to the head.
void PE_destroySystem(PE_SYSTEM* system) {
    if (system == nullptr || g_peState == nullptr) return;
    while (system->firstEmitter != nullptr) PE_destroyEmitter(system->firstEmitter);
    for (PE_SYSTEM** link = &g_peState->systems; *link != nullptr; link = &(*link)->next) {
        if (*link == system) {
            *link = system->next;
            break;
        }
    }
    PE_free(system);
}

// Hashes the resolved path, or the name as given when it cannot be resolved; a null name gives 0.
// Ids handed to PE_newSystem must be made the same way, or PE_findSystem will not match them.
uint32_t PE_fileNameId(const char* fileName) {
    if (fileName == nullptr) return 0;
    char resolved[ENV_PATH_SIZE];
    const char* path = ENV_resolvePath(fileName, resolved);
    return NAMEHASH_fromString(path != nullptr ? path : fileName);
}

PE_SYSTEM* PE_findSystem(const char* fileName, const char* systemName) {
    if (g_peState == nullptr) return nullptr;
    const uint32_t fileId = PE_fileNameId(fileName);
    const uint32_t nameId = NAMEHASH_fromString(systemName);
    for (PE_SYSTEM* s = g_peState->systems; s != nullptr; s = s->next) {
        if (s->fileNameId == fileId && s->nameId == nameId) return s;
    }
    return nullptr;
}

void PE_disableSystem(PE_SYSTEM* system) {
    if (system != nullptr) system->active = 0;
}

void PE_enableSystem(PE_SYSTEM* system) {
    if (system != nullptr) system->active = 1;
}

// --- Emitters --------------------------------------------------------------------------------

PE_EMITTER* PE_createEmitter(PE_SYSTEM* system, uint32_t capacity) {
    if (system == nullptr) return nullptr;
    auto* e = static_cast<PE_EMITTER*>(PE_alloc(sizeof(PE_EMITTER)));
    if (e == nullptr) return nullptr;
    // The memory arrives zeroed, so only fields with another starting value are set. The emitter
    // is not enabled and has no arrays yet; PE_updateEmitter allocates those on first use.
    e->flags = PE_EMITTER_WARMUP_PENDING | PE_EMITTER_NO_MATRIX;
    e->nameId = NAMEID("NoName");
    e->capacity = capacity;
    e->renderPriority = 256;
    LMNODE_init(&e->node);
    peAppendEmitter(system, e);
    return e;
}

void PE_setEmitterName(PE_EMITTER* emitter, const char* name) {
    if (emitter == nullptr || name == nullptr) return;
    // Old markers are cleared first, so a rename cannot leave two axes set.
    emitter->flags &= ~PE_EMITTER_NAME_MARKERS;
    // The case of the letters does not matter: "_dx1" marks X, while "_D_1" and "_DZ" mark Z. The
    // tests run left to right and stop at a mismatch, so a short name is not read past its
    // terminator.
    if (name[0] == '_' && PLATFORM_toUpperAscii(name[1]) == 'D') {
        const char axis = PLATFORM_toUpperAscii(name[2]);
        if (axis == 'X') {
            emitter->flags |= PE_EMITTER_NAME_X;
        } else if (axis == 'Y') {
            emitter->flags |= PE_EMITTER_NAME_Y;
        } else if (axis == 'Z' || axis == '_') {
            emitter->flags |= PE_EMITTER_NAME_Z;
        }
    }
    emitter->nameId = NAMEHASH_fromString(name);
}

// Copies the settings and operations but no particles. The copy starts in the source's system, so
// a source without a system cannot be cloned. If an operation cannot be added, the partial copy is
// destroyed and null is returned.
PE_EMITTER* PE_cloneEmitter(const PE_EMITTER* source) {
    if (source == nullptr) return nullptr;
    PE_EMITTER* e = PE_createEmitter(source->system, source->capacity);
    if (e == nullptr) return nullptr;
    e->visibility = source->visibility;
    e->nameId = source->nameId;
    e->warmUp = source->warmUp;
    e->lifeTime = source->lifeTime;
    constexpr uint32_t kCopied =
        PE_EMITTER_ENABLED | PE_EMITTER_TIMED | PE_EMITTER_SINGLE_SHOT | PE_EMITTER_NAME_MARKERS;
    // Placement and stopping are not copied: the clone keeps the no-matrix and pending warm-up
    // flags it was created with until it is placed and run.
    e->flags |= PE_EMITTER_INSTANCE | (source->flags & kCopied);
    for (const PE_OPERATION* op = source->firstOperation; op != nullptr; op = op->next) {
        PE_OPERATION* copy = PE_addOperation(e, op->type);
        if (copy == nullptr) {
            PE_destroyEmitter(e);
            return nullptr;
        }
        constexpr uint32_t kOpCopied = PE_OP_ENABLED | PE_OP_FRAMECOMP | PE_OP_LINKED;
        // Three bits come from the source operation; the others stay as PE_addOperation set them.
        copy->flags = (copy->flags & ~kOpCopied) | (op->flags & kOpCopied);
        const PE_FUNCENTRY* entry = PE_getFuncEntry(op->type);
        if (entry->size != 0) std::memcpy(PE_params<unsigned char>(copy), PE_params<unsigned char>(op), entry->size);
        // A copied node keeps the template's links until the clone hook replaces them; a type
        // without a hook must not point into the template's tree.
        if (entry->clone != nullptr) {
            entry->clone(e, copy);
        }
    }
    return e;
}

// Changes the owning system only. Particles, operations and the node's parent stay as they are,
// and the emitter goes to the end of the target's list.
void PE_moveEmitter(PE_EMITTER* emitter, PE_SYSTEM* target) {
    if (emitter == nullptr || target == nullptr) return;
    peUnlinkEmitter(emitter);
    peAppendEmitter(target, emitter);
}

void PE_destroyEmitter(PE_EMITTER* emitter) {
    if (emitter == nullptr) return;
    // The reset hooks need the operations, so this comes before the loop that destroys them.
    PE_resetEmitter(emitter);
    PE_OPERATION* op = emitter->firstOperation;
    while (op != nullptr) {
        // The link is saved because op is gone after the call.
        PE_OPERATION* next = op->next;
        PE_destroyOperation(emitter, op);
        op = next;
    }
    emitter->firstOperation = nullptr;
    peUnlinkEmitter(emitter);
    if (emitter->node.parent != nullptr) LMNODE_detach(&emitter->node);
    PE_free(emitter);
}

// Returns the emitter to its state before the first run: no particles, disabled, warm-up pending.
// Operations and requestedMask stay, so the arrays come back once it is enabled and updated.
void PE_resetEmitter(PE_EMITTER* emitter) {
    if (emitter == nullptr) return;
    peFreeArrays(emitter);
    emitter->liveCount = 0;
    emitter->cursor = 0;
    emitter->flags = (emitter->flags & ~(PE_EMITTER_ENABLED | PE_EMITTER_STOPPING)) | PE_EMITTER_WARMUP_PENDING;
    for (PE_OPERATION* op = emitter->firstOperation; op != nullptr; op = op->next) {
        const PE_FUNCENTRY* entry = PE_getFuncEntry(op->type);
        // The arrays are already freed here, so a reset hook must not touch particle data.
        if (entry != nullptr && entry->reset != nullptr) entry->reset(emitter, op);
    }
}

// Ends emission only. Living particles play out, and PE_updateEmitter disables the emitter when
// the last one is gone.
void PE_stopEmitter(PE_EMITTER* emitter) {
    if (emitter != nullptr && (emitter->flags & PE_EMITTER_ENABLED) != 0) emitter->flags |= PE_EMITTER_STOPPING;
}

// Live particles are kept; only the flags and the countdown start afresh.
void PE_restartEmitter(PE_EMITTER* emitter) {
    if (emitter == nullptr) return;
    emitter->flags = (emitter->flags & ~PE_EMITTER_STOPPING) | PE_EMITTER_ENABLED | PE_EMITTER_WARMUP_PENDING;
    emitter->timeLeft = emitter->lifeTime;
}

void PE_attachEmitter(PE_EMITTER* emitter, LM_Node* parent) {
    if (emitter == nullptr) return;
    LMNODE_attach(&emitter->node, parent);
    emitter->flags = (emitter->flags | PE_EMITTER_PLACED) & ~PE_EMITTER_NO_MATRIX;
}

void PE_setEmitterMatrix(PE_EMITTER* emitter, const MATRIX* matrix) {
    if (emitter == nullptr || matrix == nullptr) return;
    // The old translation is saved before the new matrix replaces it; row 3 of the matrix holds
    // the position.
    emitter->previousPosition =
        VEC3{emitter->node.local.m[3][0], emitter->node.local.m[3][1], emitter->node.local.m[3][2]};
    emitter->node.local = *matrix;
    emitter->flags = (emitter->flags | PE_EMITTER_PLACED) & ~PE_EMITTER_NO_MATRIX;
    emitter->movement = VEC3{0.0f, 0.0f, 0.0f};
}

// Allocates the requested arrays that are still missing and returns 1 only when the allocated set
// equals the requested one. After a failure the arrays obtained so far stay, for the caller to
// keep or free.
int PE_allocParticleArrays(PE_EMITTER* emitter) {
    const uint32_t capacity = emitter->capacity;
    for (uint32_t i = 0; i < PE_ARRAY_COUNT; ++i) {
        const uint32_t bit = 1u << i;
        if ((emitter->requestedMask & bit) == 0 || emitter->arrays[i] != nullptr) continue;
        if (capacity == 0) continue;
        void* array = PE_alloc(static_cast<size_t>(capacity) * kPeElementSize[i]);
        if (array == nullptr) continue;
        // Colours start as opaque white, since zero-filled ones would be black and fully
        // transparent until an operation set them.
        if (i == PE_ARRAY_COLOUR) {
            auto* colours = static_cast<VEC4*>(array);
            for (uint32_t k = 0; k < capacity; ++k) colours[k] = VEC4{255.0f, 255.0f, 255.0f, 255.0f};
        }
        emitter->arrays[i] = array;
    }
    // The mask is rebuilt from the pointers themselves, so it cannot claim an array whose
    // allocation failed.
    emitter->allocatedMask = 0;
    for (uint32_t i = 0; i < PE_ARRAY_COUNT; ++i) {
        if (emitter->arrays[i] != nullptr) emitter->allocatedMask |= 1u << i;
    }
    return emitter->allocatedMask == emitter->requestedMask ? 1 : 0;
}

void PE_runOperations(PE_EMITTER* emitter) {
    const bool visible = (emitter->flags & PE_EMITTER_HIDDEN) == 0;
    const bool moving = g_peState != nullptr && g_peState->frameTime > 0.0f;
    if (!visible && !moving) return;
    for (PE_OPERATION* op = emitter->firstOperation; op != nullptr; op = op->next) {
        if ((op->flags & PE_OP_ENABLED) == 0) continue;
        const bool render = (op->flags & PE_OP_RENDER) != 0;
        // A hidden emitter goes on simulating without drawing, and a paused one goes on drawing
        // without simulating. Operations run in list order, so each sees what the earlier ones
        // wrote.
        if (render ? !visible : !moving) continue;
        PE_getFuncEntry(op->type)->function(emitter, op);
    }
}

void PE_updateEmitter(PE_EMITTER* e) {
    if (e == nullptr) return;
    // 1. Arrays (an emitter of capacity 0 gets none and so never runs).
    if (e->allocatedMask != e->requestedMask || e->requestedMask == 0) {
        if (PE_allocParticleArrays(e) == 0) {
            // The reset also clears the enabled flag, so PE_update does not retry the allocation
            // until the emitter is restarted.
            PE_resetEmitter(e);
            return;
        }
    }
    // 2.
    if (e->node.parent == nullptr) LMNODE_updateWorld(&e->node);
    // 3.
    const int32_t context = LMCONTEXT_getCurrentId();
    // 4.
    if ((e->flags & PE_EMITTER_WARMUP_PENDING) != 0) {
        if (e->warmUp > 0.0f) {
            // Rounds the warm-up up to whole passes, with at least one: 2.5 gives 3 and 3.0 gives
            // 3. The passes run back to back with the current frame time and do not use up
            // timeLeft.
            uint32_t n = 1;
            while (e->warmUp > static_cast<float>(n)) ++n;
            for (uint32_t i = 0; i < n; ++i) PE_runOperations(e);
        }
        e->flags &= ~PE_EMITTER_WARMUP_PENDING;
    }
    // 5.
    if (e->visibility != nullptr && e->visibility(e) == 0) {
        e->flags |= PE_EMITTER_HIDDEN;
    } else {
        e->flags &= ~PE_EMITTER_HIDDEN;
    }
    // 6.
    PE_runOperations(e);
    // 7.
    if ((e->flags & PE_EMITTER_TIMED) != 0) {
        // Counts down after the operations have run, so the step in which the time runs out still
        // emits.
        e->timeLeft -= g_peState != nullptr ? g_peState->frameTime : 0.0f;
        if (e->timeLeft <= 0.0f && (e->flags & PE_EMITTER_ENABLED) != 0) e->flags |= PE_EMITTER_STOPPING;
    }
    // 8.
    if ((e->flags & PE_EMITTER_SINGLE_SHOT) != 0 && e->liveCount != 0 && (e->flags & PE_EMITTER_ENABLED) != 0) {
        // Any live particle after the operations means the burst is out, so emission stops there.
        // If nothing was born yet, the emitter tries again in the next update.
        e->flags |= PE_EMITTER_STOPPING;
    }
    // 9.
    if ((e->flags & PE_EMITTER_STOPPING) != 0 && e->liveCount == 0) {
        // The emitter is disabled only when its last particle has died. A later start will warm up
        // again.
        e->flags = (e->flags & ~(PE_EMITTER_ENABLED | PE_EMITTER_STOPPING)) | PE_EMITTER_WARMUP_PENDING;
    }
    // 10.
    if (context >= 0) {
        // Gives back the render context found on entry, which the operations may have changed. If
        // there was none, the branch below clears the current one.
        LMCONTEXT_select(static_cast<uint32_t>(context));
    } else if (LMCONTEXT_getCurrentId() >= 0) {
        LMCONTEXT_setCurrent(nullptr);
    }
}

// --- Particles -------------------------------------------------------------------------------

int32_t PE_findFreeSlot(const PE_EMITTER* emitter) {
    // Searches once round the ring from the cursor and returns -1 when it is back at the start.
    // With capacity 4, cursor 3 and slots 3 and 0 live, it tests 3, 0 and 1 and returns 1. The
    // lifespan array must exist unless the capacity is 0.
    const uint32_t capacity = emitter->capacity;
    if (capacity == 0) return -1;
    const float* lifespan = PE_lifespans(emitter);
    uint32_t slot = emitter->cursor < capacity ? emitter->cursor : 0;
    const uint32_t start = slot;
    while (lifespan[slot] != 0.0f) {
        slot = slot + 1 == capacity ? 0 : slot + 1;
        if (slot == start) return -1;
    }
    return static_cast<int32_t>(slot);
}

void PE_killParticle(PE_EMITTER* emitter, uint32_t slot) {
    // Call this for a live slot only, since the count drops whatever the slot held. The age goes
    // back to 0 so that the next particle born here is recognised as new.
    PE_lifespans(emitter)[slot] = 0.0f;
    float* age = PE_ages(emitter);
    if (age != nullptr) age[slot] = 0.0f;
    if (emitter->liveCount != 0) --emitter->liveCount;
}

// --- Noise -----------------------------------------------------------------------------------

void PE_fillNoise(PE_NOISE* noise) {
    // Sums five layers of smoothed random values into the field. Each layer draws a fresh lattice
    // and stretches it by k, so later layers vary more slowly and weigh more.
    if (noise == nullptr || noise->field == nullptr) return;
    const int32_t w = noise->width;
    const int32_t h = noise->height;
    for (int32_t i = 0; i < w * h; ++i) noise->field[i] = 0.0f;
    auto wrap = [](int32_t v) {
        int32_t r = v % 30;
        return r < 0 ? r + 32 : r;
    };
    for (int32_t k = 1; k <= 5; ++k) {
        for (int32_t i = 0; i < 32 * 32; ++i) {
            // Maps the draw from 0 up to 4294967296 onto -1 to 1.
            noise->lattice[i] = static_cast<float>(static_cast<double>(RAND_next()) / 4294967296.0 * 2.0 - 1.0);
        }
        for (int32_t i = 0; i < 32; ++i) {
            noise->lattice[31 * 32 + i] = noise->lattice[i];
            noise->lattice[i * 32 + 31] = noise->lattice[i * 32];
        }
        // The weights double from 1/32 at k = 1 to 1/2 at k = 5 and add up to 31/32, which keeps
        // the sum within -1 to 1.
        const float amp = 1.0f / static_cast<float>(1 << (6 - k));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // At k = 2, x = 3 falls at 1.5: ix is 1 and tx is 0.5, halfway between two lattice
                // columns.
                const float fx = static_cast<float>(x) / static_cast<float>(k);
                const float fy = static_cast<float>(y) / static_cast<float>(k);
                const int32_t ix = static_cast<int32_t>(fx);
                const int32_t iy = static_cast<int32_t>(fy);
                const float tx = fx - static_cast<float>(ix);
                const float ty = fy - static_cast<float>(iy);
                const int32_t x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
                const float* l = noise->lattice;
                const float top = l[y0 * 32 + x0] * (1.0f - tx) + l[y0 * 32 + x1] * tx;
                const float bottom = l[y1 * 32 + x0] * (1.0f - tx) + l[y1 * 32 + x1] * tx;
                // Blends along x in both rows, then between the rows along y, and adds to what
                // earlier layers left; this is why the field is cleared first.
                noise->field[y * w + x] += amp * (top * (1.0f - ty) + bottom * ty);
            }
        }
    }
}
