// The particle engine: systems of emitters, each emitter a fixed number of particle slots held
// as parallel arrays and an ordered list of operations (pe_operation.h) that emit, move, colour,
// kill and draw them. Systems read from ".pea" files are templates; the game copies them into
// instances. Time runs in frames of 1/30 s. Everything lives in the pool "PE POOL".
//
// The engine draws through the rendering engine's immediate mode during its update; it has no
// draw pass of its own. One thread uses it at a time and it takes no lock.
#pragma once

#include "base/maths/math_types.h"
#include "lm/node/lm_node.h"

#include <cstddef>
#include <cstdint>

struct LM_Camera;
struct MEM_SMALL_LIST;
struct PE_EMITTER;
struct PE_OPERATION;

constexpr const char* PE_POOL_NAME = "PE POOL";

// Emitter flags.
constexpr uint32_t PE_EMITTER_ENABLED = 0x1;
constexpr uint32_t PE_EMITTER_WARMUP_PENDING = 0x2;
constexpr uint32_t PE_EMITTER_STOPPING = 0x4;
constexpr uint32_t PE_EMITTER_TIMED = 0x8;
constexpr uint32_t PE_EMITTER_SINGLE_SHOT = 0x10;
constexpr uint32_t PE_EMITTER_PLACED = 0x20;
constexpr uint32_t PE_EMITTER_NO_MATRIX = 0x40;
constexpr uint32_t PE_EMITTER_INSTANCE = 0x80;
constexpr uint32_t PE_EMITTER_BACKBUFFER = 0x200;
constexpr uint32_t PE_EMITTER_HIDDEN = 0x400;
constexpr uint32_t PE_EMITTER_NAME_X = 0x800;
constexpr uint32_t PE_EMITTER_NAME_Y = 0x1000;
constexpr uint32_t PE_EMITTER_NAME_Z = 0x2000;
constexpr uint32_t PE_EMITTER_NAME_MARKERS = PE_EMITTER_NAME_X | PE_EMITTER_NAME_Y | PE_EMITTER_NAME_Z;

// The particle arrays, in allocation order; bit (1 << index) requests one.
enum PE_Array : uint32_t {
    PE_ARRAY_LIFESPAN = 0,  // float; 0.0 marks a free slot
    PE_ARRAY_AGE,           // float
    PE_ARRAY_POSITION,      // VEC3
    PE_ARRAY_VELOCITY,      // VEC3
    PE_ARRAY_COLOUR,        // VEC4 red, green, blue, alpha in 0..255
    PE_ARRAY_SCALE,         // float
    PE_ARRAY_TEXCOORD,      // PE_UV
    PE_ARRAY_COUNT
};
constexpr uint32_t PE_WANT_LIFESPAN = 1u << PE_ARRAY_LIFESPAN;
constexpr uint32_t PE_WANT_AGE = 1u << PE_ARRAY_AGE;
constexpr uint32_t PE_WANT_POSITION = 1u << PE_ARRAY_POSITION;
constexpr uint32_t PE_WANT_VELOCITY = 1u << PE_ARRAY_VELOCITY;
constexpr uint32_t PE_WANT_COLOUR = 1u << PE_ARRAY_COLOUR;
constexpr uint32_t PE_WANT_SCALE = 1u << PE_ARRAY_SCALE;
constexpr uint32_t PE_WANT_TEXCOORD = 1u << PE_ARRAY_TEXCOORD;

struct PE_UV {
    float u, v;
};

// Answers non-zero when the emitter is to be drawn this update.
using PE_VISIBILITY = int (*)(PE_EMITTER* emitter);

struct PE_NOISE {
    uint32_t used;
    int32_t width;
    int32_t height;
    float* field;  // width x height, row by row
    float lattice[32 * 32];
};

struct PE_SYSTEM {
    uint32_t fileNameId;
    uint32_t nameId;
    PE_SYSTEM* next;
    PE_EMITTER* firstEmitter;
    uint32_t active;
    uint32_t instance;
};

struct PE_EMITTER {
    PE_EMITTER* next;
    PE_SYSTEM* system;
    uint32_t nameId;
    uint32_t flags;
    float warmUp;
    float lifeTime;
    float timeLeft;
    LM_Node node;
    VEC3 previousPosition;
    VEC3 movement;  // kept by the game; read by PULLALONG, PUSHALONG and ring inertia
    uint32_t capacity;
    void* arrays[PE_ARRAY_COUNT];
    uint32_t allocatedMask;
    uint32_t requestedMask;
    PE_OPERATION* firstOperation;
    uint32_t liveCount;
    uint32_t cursor;
    PE_VISIBILITY visibility;
    float gameValue;
    uint32_t renderPriority;
};

inline float* PE_lifespans(const PE_EMITTER* e) {
    return static_cast<float*>(e->arrays[PE_ARRAY_LIFESPAN]);
}
inline float* PE_ages(const PE_EMITTER* e) {
    return static_cast<float*>(e->arrays[PE_ARRAY_AGE]);
}
inline VEC3* PE_positions(const PE_EMITTER* e) {
    return static_cast<VEC3*>(e->arrays[PE_ARRAY_POSITION]);
}
inline VEC3* PE_velocities(const PE_EMITTER* e) {
    return static_cast<VEC3*>(e->arrays[PE_ARRAY_VELOCITY]);
}
inline VEC4* PE_colours(const PE_EMITTER* e) {
    return static_cast<VEC4*>(e->arrays[PE_ARRAY_COLOUR]);
}
inline float* PE_scales(const PE_EMITTER* e) {
    return static_cast<float*>(e->arrays[PE_ARRAY_SCALE]);
}
inline PE_UV* PE_texCoords(const PE_EMITTER* e) {
    return static_cast<PE_UV*>(e->arrays[PE_ARRAY_TEXCOORD]);
}

struct PE_STATE {
    PE_SYSTEM* systems;
    PE_NOISE* noise;
    float frameTime;  // frames of 1/30 s
    LM_Camera* camera;
};

// --- Engine ----------------------------------------------------------------------------------
// Creates "PE POOL" (with the small-block lists when count is not 0), the operation table, the
// state and the noise field. 0 when the pool cannot be made.
int PE_init(size_t poolSize, MEM_SMALL_LIST* lists, uint32_t count);
void PE_shutdown();
// Null before PE_init.
PE_STATE* PE_getState();
void PE_update(float frameTime);
void PE_setCamera(LM_Camera* camera);
// size bytes, zero-filled, from "PE POOL"; null when full.
void* PE_alloc(size_t size);
void PE_free(void* block);

// --- Systems ---------------------------------------------------------------------------------
PE_SYSTEM* PE_newSystem(uint32_t fileNameId, uint32_t nameId);
PE_SYSTEM* PE_createSystem(const PE_SYSTEM* templateSystem);
void PE_destroySystem(PE_SYSTEM* system);
// Either name may be null (id 0). The file name is resolved as the system file's was.
PE_SYSTEM* PE_findSystem(const char* fileName, const char* systemName);
void PE_disableSystem(PE_SYSTEM* system);
void PE_enableSystem(PE_SYSTEM* system);
// The name id of a system file's resolved path.
uint32_t PE_fileNameId(const char* fileName);

// --- Emitters --------------------------------------------------------------------------------
PE_EMITTER* PE_createEmitter(PE_SYSTEM* system, uint32_t capacity);
void PE_setEmitterName(PE_EMITTER* emitter, const char* name);
PE_EMITTER* PE_cloneEmitter(const PE_EMITTER* templateEmitter);
void PE_moveEmitter(PE_EMITTER* emitter, PE_SYSTEM* target);
void PE_destroyEmitter(PE_EMITTER* emitter);
void PE_resetEmitter(PE_EMITTER* emitter);
void PE_stopEmitter(PE_EMITTER* emitter);
void PE_restartEmitter(PE_EMITTER* emitter);
void PE_attachEmitter(PE_EMITTER* emitter, LM_Node* parent);
void PE_setEmitterMatrix(PE_EMITTER* emitter, const MATRIX* matrix);
void PE_updateEmitter(PE_EMITTER* emitter);
void PE_runOperations(PE_EMITTER* emitter);
// Allocates the requested arrays that are missing; 1 when every requested array exists.
int PE_allocParticleArrays(PE_EMITTER* emitter);

// The emitter's world matrix: its node's world matrix.
inline const MATRIX* PE_emitterWorld(const PE_EMITTER* e) {
    return &e->node.world;
}

// --- Particles -------------------------------------------------------------------------------
// The slot search of emitting operations: the first free slot from the cursor on, wrapping; -1
// when every slot is live.
int32_t PE_findFreeSlot(const PE_EMITTER* emitter);
// Frees a live slot: lifespan and age 0, one live particle less.
void PE_killParticle(PE_EMITTER* emitter, uint32_t slot);

// --- Noise -----------------------------------------------------------------------------------
void PE_fillNoise(PE_NOISE* noise);
