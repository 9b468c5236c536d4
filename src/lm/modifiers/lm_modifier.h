// Modifiers: named plug-ins that take over how a material pass is set up and how a primitive
// batch is drawn in it, mostly by replacing the fixed-function vertex path with vertex shaders.
// Each is a descriptor with a row of operations, any of which may be absent; the engine keeps
// them on one list (newest first) and materials find theirs by name hash. Four are registered
// when the modifiers start: "SKIN_D3D", "PROJRCVR_0_D3D", "PROJRCVR_1_D3D", "PROJRCVR_2_D3D".
//
// The descriptors, their module state and the constants they write are used from the drawing
// thread only; bind and unbind run where materials are loaded and released.
#pragma once

#include "base/text/name_hash.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_MATERIAL;
struct LM_PBatch;
struct LM_VShader;
struct LM_Instance;
struct D3DXMATRIX;

struct LM_ModifierDesc {
    uint32_t nameHash;
    LM_ModifierDesc* next;
    void (*init)(LM_ModifierDesc* self);
    void (*shutdown)(LM_ModifierDesc* self);
    void (*bind)(LM_ModifierDesc* self, LM_MATERIAL* material, uint32_t pass);
    void (*unbind)(LM_ModifierDesc* self, LM_MATERIAL* material, uint32_t pass);
    void (*link)(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
    void (*release)(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
    void (*frameSetup)(LM_ModifierDesc* self, LM_MATERIAL* material, uint32_t pass);
    void (*instanceSetup)(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
    void (*render)(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
    void (*control)(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument);
};

// Control codes.
constexpr uint32_t LMMOD_FULL_BRIGHT_ON = 0;  // argument: four floats (1, 1, 1, 1)
constexpr uint32_t LMMOD_FULL_BRIGHT_OFF = 1;
constexpr uint32_t LMMOD_FORGET_PROJECTORS = 2;
constexpr uint32_t LMMOD_PROJECTOR_SUBTRACT = 3;  // argument: the projector light (its flag 64 clear)
constexpr uint32_t LMMOD_PROJECTOR_ADD = 4;       // argument: the projector light (its flag 64 set)

constexpr uint32_t LMMOD_SKIN_HASH = NAMEID("SKIN_D3D");
constexpr uint32_t LMMOD_PROJRCVR0_HASH = NAMEID("PROJRCVR_0_D3D");
constexpr uint32_t LMMOD_PROJRCVR1_HASH = NAMEID("PROJRCVR_1_D3D");
constexpr uint32_t LMMOD_PROJRCVR2_HASH = NAMEID("PROJRCVR_2_D3D");
constexpr uint32_t LMMOD_BUMPMAP1_HASH = NAMEID("BUMPMAP_1_D3D");  // never registered

// A zero-filled descriptor from "LM POOL" under the name's no-case hash, pushed at the head of
// the list; null when the pool has no room.
LM_ModifierDesc* LMMOD_register(const char* name);
// The same with the operations of `operations` (its name hash and link are not read).
LM_ModifierDesc* LMMOD_registerAs(const char* name, const LM_ModifierDesc& operations);
// The first descriptor on the list with the hash, or null.
LM_ModifierDesc* LMMOD_find(uint32_t nameHash);
LM_ModifierDesc* LMMOD_getList();
// Registers the four modifiers (skin first) and runs every init in list order. A second call
// registers four more, which lookups then find first.
void LMMOD_registerAll();
// Runs every shutdown in list order and frees each descriptor; the list is empty afterwards.
void LMMOD_shutdownAll();
// Sends a control code to the descriptor when it has a control operation.
void LMMOD_control(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t code, void* argument);
// What the render contexts run for a material pass and a batch pass drawn with a modifier:
// its frame set-up (1 when it has one and ran it, else 0), and its instance set-up and render
// (1 when its render drew the batch, 0 when the caller draws it the standard way, without the
// fixed-function lights).
int LMMOD_frameSetUp(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass);
int LMMOD_renderBatch(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass);
// Connects materials, batches and instance drawing to the registered modifiers, and makes the
// start of the modifiers (LMMOD_initAll) register them.
void LMMOD_install();

// --- Pieces the modifiers share --------------------------------------------------------------
// Vertex-shader constants through the device (nothing without one).
void LMMOD_setConstant(uint32_t reg, float x, float y, float z, float w);
void LMMOD_setConstants(uint32_t reg, const float* values, uint32_t count);
// The matrix transposed into four registers.
void LMMOD_setMatrixTransposed(uint32_t reg, const D3DMATRIX* matrix);
// The device's D3DRS_AMBIENT as red, green, blue / 255 and alpha 1 (1, 1, 1, 1 when fullBright).
void LMMOD_setAmbientConstant(uint32_t reg, bool fullBright);
// The bone palette of a skinned batch: c0 = 4, 4, 4, 4 and, for each palette entry u with a
// bone, its inverse bind matrix then its pose matrix, transposed into c(40 + 4u).
void LMMOD_setBonePalette(const LM_PBatch* batch);
// Stages 0 to 3 take their own coordinate set without generation or transform: the vertex
// shader does all of that.
void LMMOD_resetStages();
// Binds the batch's last vertex stream (its blend weights) to the device stream after the pass's.
void LMMOD_bindSkinStream(const LM_PBatch* batch, uint32_t pass);
// Makes the record's declaration and shader current through the cache (null: nothing changes).
void LMMOD_useShader(LM_VShader* shader);
// Stage textures given as slot codes resolve through this instance's texture slots from now on
// (null: they resolve to no texture).
void LMMOD_setSlotTable(const LM_Instance* instance);
// The model instance that holds the batch's part, or null.
LM_Instance* LMMOD_batchInstance(const LM_PBatch* batch);
