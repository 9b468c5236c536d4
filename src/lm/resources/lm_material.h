// Materials and their render passes. A material says how a batch of geometry is drawn: up to
// eight passes of up to four texture stages each, an optional modifier bound to each pass by
// name, and the vertex streams the passes need. Materials are read from the material section of
// an engine database (LMMAT_load), shared through the named-resource cache and released when
// their last user lets go.
#pragma once

#include "lm/resources/lm_resource.h"

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct FILE_RECORD;
struct LM_ModifierDesc;
struct LM_Texture;
struct LM_VShader;

constexpr int LM_MAX_PASSES = 8;
constexpr int LM_MAX_STAGES = 4;

constexpr uint32_t LM_PASSKIND_TEXTURE = 1;

// Material flags.
constexpr uint32_t LM_MATFLAG_CREATED = 1;
constexpr uint32_t LM_MATFLAG_DATABASE = 2;       // body byte 0x57 bit 7
constexpr uint32_t LM_MATFLAG_BLENDED_FIRST = 4;  // pass 0 is a texture pass with a blend mode
constexpr uint32_t LM_MATFLAG_CLONE = 8;          // a named clone
constexpr uint32_t LM_MATFLAG_UNNAMED_CLONE = 16;
constexpr uint32_t LM_MATFLAG_HAS_CLONE = 32;
constexpr uint32_t LM_MATFLAG_HAS_UNNAMED_CLONE = 64;
// Not in the cache (a discarded duplicate or a private copy).
constexpr uint32_t LM_MATFLAG_UNCACHED = 0x80;

// Pass flags.
constexpr uint32_t LM_PASSFLAG_UNLIT = 8;
constexpr uint32_t LM_PASSFLAG_FOGGED = 16;
constexpr uint32_t LM_PASSFLAG_DEPTH_TEST = 32;
constexpr uint32_t LM_PASSFLAG_DEPTH_WRITE = 64;
constexpr uint32_t LM_PASSFLAG_ALPHA_TEST = 128;

// The word a stage's texture holds before one is decoded (its low bits mark it as no pointer).
constexpr uintptr_t LM_STAGE_NO_TEXTURE = ~uintptr_t{0};

// Words of a texture stage after its texture and stage data.
enum LM_StageWord {
    LM_STAGE_COORD_INDEX = 0,
    LM_STAGE_GENERATION = 1,
    LM_STAGE_ADDRESS_U = 2,
    LM_STAGE_ADDRESS_V = 3,
    LM_STAGE_UNUSED = 4,
    LM_STAGE_MIN_FILTER = 5,
    LM_STAGE_MAG_FILTER = 6,
    LM_STAGE_BLEND = 7,
    LM_STAGE_WORD_COUNT = 8
};

struct LM_PassStage {
    uintptr_t texture;    // an LM_Texture pointer when its two low bits are 0, else a tagged code
    const void* program;  // texture-coordinate program in the material's data block, or null
    int32_t words[LM_STAGE_WORD_COUNT];
    uint32_t spare;
};

// One vertex element of a stream description: element kind, size code, semantic class, and a
// byte.
struct LM_StreamElement {
    uint32_t words[3];
    uint8_t low;
};

struct LM_StreamDesc {
    uint32_t elementCount;
    LM_StreamElement* elements;
    uint32_t spare;
};

// A block of bytes held by several records: a material's data block, which the stages of its
// passes point into and which a clone sharing those passes keeps alive with them.
struct LM_SharedData {
    uint32_t holders;
    uint32_t size;
    uint8_t* bytes;
};

struct LM_PASS;
using LM_PassReleaseHook = void (*)(LM_PASS* pass);

struct LM_PASS {
    uint32_t flags;
    LM_ModifierDesc* modifier;
    void* modifierData;  // what the bound modifier keeps for the pass (its shader table)
    void* data;
    uint32_t spare1;
    void* parameterTables;  // one block: identifiers, sizes, list pointers, streams, byte lists
    LM_PassReleaseHook releaseHook;
    uint32_t kind;
    uint16_t references;  // materials holding the pass
    uint8_t alphaRef;
    int32_t blendMode;
    int32_t cullMode;
    uint32_t stageCount;
    LM_PassStage stages[LM_MAX_STAGES];
    uint32_t parameterCount;
    uint32_t* parameterIds;
    uint32_t* parameterSizes;
    uint8_t** parameterLists;
    uint32_t streamCount;
    uint32_t spare2;
    LM_StreamDesc* streams;   // inside the parameter tables
    LM_VShader* declaration;  // passes without a modifier: a declaration-only record
    uint32_t spare3;
};

struct LM_MATERIAL {
    LM_BaseResource resource;
    // Cache fields.
    uint32_t nameHash;  // 0: unnamed
    uint32_t ownerKey;  // name hash of the database or model that uses it
    LM_MATERIAL* chainNext;
    int32_t references;
    // The material's own fields.
    uint32_t flags;
    int32_t sortKey;
    uint32_t word80;  // 0x80000000 at creation
    uint32_t passCount;
    uint32_t streamCount;
    uint32_t spare0;
    LM_StreamDesc* streams;
    LM_PASS* passes[LM_MAX_PASSES];
    void* data;
    uint32_t dataSize;
    uint32_t databaseWord;
    int32_t depthKey;  // a depth-sorted material's fixed depth (0: from its batches)
    // The block the stages of this material's passes point into (held, counted).
    LM_SharedData* stageData;
    // The World and UI+HUD draws' bucket of this material while a view is bucketed, else null.
    void* bucket;
};

// What the database reader hands each material load.
struct LMD_LoadContext {
    uint32_t ownerKey;            // name hash of the database
    FILE_RECORD* stream;          // positioned at the material's chunk header
    LM_Texture* const* textures;  // the database's texture table
    uint32_t textureCount;
};

// 1 when the two materials are equal by the cache's rule: flags, data size, the 0x80000000 word,
// the database word and the pass count; then pass by pass the kind and, for texture passes,
// the stage count and each stage's texture, coordinate index, generation mode and stage blend.
int LMMAT_equal(const LM_MATERIAL* a, const LM_MATERIAL* b);

// Releases the material's contents: each pass it holds loses one holder and, when none is left,
// is unbound from its modifier (or gives its declaration back), releases its textures, and is
// freed with its blocks after its release hook has run; the data block and stream descriptions
// are freed. The record itself stays.
void LMMAT_release(LM_MATERIAL* material);

// Reads one material chunk from the context's stream and enters it in the cache; a material
// equal to a cached one gives way to it (which then belongs to the context's owner key).
// 1 done; 0 when the chunk is refused (a message says why, nothing is kept, and the stream's
// position is then undefined).
int LMMAT_load(LMD_LoadContext* context);

// The creation values of a pass and of a material.
LM_PASS* LMMAT_initPass(LM_PASS* pass);
LM_MATERIAL* LMMAT_initDefaults(LM_MATERIAL* material);
// A clone of `source` that holds the same passes (one more holder each) and the stage data they
// point into, with its own copy of the data block. Unnamed clones go on the cache's unnamed
// list; named ones stay out of the cache.
LM_MATERIAL* LMMAT_create(LM_MATERIAL* source, int unnamed);
// Calls the pass's release hook when it has one; its result, else 0.
int LMMAT_runPassHook(LM_PASS* pass);
LM_MATERIAL* LMMAT_setFlag0(LM_MATERIAL* material);
LM_MATERIAL* LMMAT_clearFlags(LM_MATERIAL* material);
// Decodes a texture reference code into a stage's texture word: an index into the context's
// texture table (one reference taken), a special slot (code x 4 | 1), or the engine's default
// texture (0xC0000000, also written 0xFFFFFFFB; one reference taken). 1 done; 0 for a code
// that means nothing (a message says so) or an index outside the table.
int LMMAT_decodeTextureCode(uint32_t code, uintptr_t* texture, const LMD_LoadContext* context);

// The sort key of a database sort bias: bias - 10000 when negative, else 0.
int32_t LMMAT_sortKey(int32_t bias);
// The alpha reference byte of a database value 0.0 to 1.0 (x 255, truncated; clamped to 0..255).
uint8_t LMMAT_alphaRef(float value);

// --- Modifiers and declarations --------------------------------------------------------------

// How materials reach the registered modifiers: find a descriptor by its name hash; bind and
// unbind a material's pass (each answers 1 when the descriptor has that operation and it ran).
struct LMMAT_ModifierHooks {
    LM_ModifierDesc* (*find)(uint32_t nameHash);
    int (*bind)(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass);
    int (*unbind)(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass);
};
// Installs the hooks (null: no modifier is registered).
void LMMAT_setModifierHooks(const LMMAT_ModifierHooks* hooks);
const LMMAT_ModifierHooks& LMMAT_getModifierHooks();

// Builds the vertex elements of a pass from its stream description into out (capacity
// entries, end marker included); the count written. The object code installs the real builder;
// without one a pass's declaration holds the end marker only.
using LMMAT_DeclarationBuilder = uint32_t (*)(const LM_PASS* pass, D3DVERTEXELEMENT9* out, uint32_t capacity);
void LMMAT_setDeclarationBuilder(LMMAT_DeclarationBuilder builder);
LMMAT_DeclarationBuilder LMMAT_getDeclarationBuilder();
