// The material record and its render passes, as far as the engine core uses them: the cache
// fields, the fields the cache's equality rule compares, and the release of a material's
// contents.
#pragma once

#include "lm/resources/lm_resource.h"

#include <cstdint>

struct LM_ModifierDesc;
struct LM_VShader;

constexpr int LM_MAX_PASSES = 8;
constexpr int LM_MAX_STAGES = 4;

constexpr uint32_t LM_PASSKIND_TEXTURE = 1;

// Material flag: not in the cache (a discarded duplicate or a private copy).
constexpr uint32_t LM_MATFLAG_UNCACHED = 0x80;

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

struct LM_StreamDesc {
    uint32_t elementCount;
    void* elements;
    uint32_t spare;
};

struct LM_PASS;
using LM_PassReleaseHook = void (*)(LM_PASS* pass);

struct LM_PASS {
    uint32_t flags;
    LM_ModifierDesc* modifier;
    uint32_t spare0;
    void* data;
    uint32_t spare1;
    void* parameterTables;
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
    LM_StreamDesc* streams;
    LM_VShader* declaration;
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
    uint32_t spare1;
};

// 1 when the two materials are equal by the cache's rule: flags, data size, the 0x80000000 word,
// the database word and the pass count; then pass by pass the kind and, for texture passes,
// the stage count and each stage's texture, coordinate index, generation mode and stage blend.
int LMMAT_equal(const LM_MATERIAL* a, const LM_MATERIAL* b);

// Releases the material's contents: each pass it holds loses one holder and is freed with its
// blocks (after its release hook) when none is left; the data block and stream descriptions are
// freed. The record itself stays.
void LMMAT_release(LM_MATERIAL* material);
