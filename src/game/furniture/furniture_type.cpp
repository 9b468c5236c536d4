/*
 * Turns the type records of a level.bin into an array of furniture types and answers lookups by
 * index or name id. FURNTYPE_loadAll replaces whatever was loaded, decodes each record, resolves
 * its effects and sounds, and hashes it. The table and the fallback point into the array, so all
 * three live and die together. Types also hold the models of their damage stages, which
 * FURNTYPE_releaseModels frees for types with no live instance.
 */
#include "game/furniture/furniture_type.h"

#include <cstring>

#include "base/memory/hash_table.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/effects/particles.h"
#include "game/furniture/furniture_model.h"
#include "physics/collision_material.h"
#include "platform/little_endian.h"

namespace {

constexpr uint32_t FURNTYPE_TABLE_SLOTS = 256;

struct FurnTypeTable {
    FURNITURE_TYPE* types = nullptr;
    int32_t count = 0;
    HASHTABLE byName{};
    bool hashed = false;
    FURNITURE_TYPE* fallback = nullptr;
};

FurnTypeTable g_furnTypes;

VEC3 readTypeVector(const uint8_t* record, uint32_t at) {
    return VEC3{LE_getF32(record + at), LE_getF32(record + at + 4), LE_getF32(record + at + 8)};
}

}  // namespace

void FURNTYPE_readRecord(const uint8_t* record, FURNITURE_TYPE* type) {
    // Puts the fields not read here, models among them, at null or zero; FURNTYPE_releaseModels
    // relies on a null first model to skip a type. Whatever the type held before is overwritten,
    // not released.
    std::memset(type, 0, sizeof *type);
    type->nameId = LE_getU32(record + 0);
    type->flags = LE_getU32(record + 4);
    type->liveInstances = 0;
    type->breakLooseDamage = LE_getF32(record + 12);
    type->secondBodyParameter = LE_getF32(record + 16);
    type->massFactorA = LE_getF32(record + 20);
    type->contactCoefficients[0] = LE_getF32(record + 24);
    type->contactCoefficients[1] = LE_getF32(record + 28);
    type->massFactorB = LE_getF32(record + 32);
    type->massProperty = LE_getF32(record + 36);
    // COLLISMATERIAL_get answers the default material for an index past the table.
    type->material = COLLISMATERIAL_get(LE_getU32(record + 40));
    type->weaponFilter = LE_getU32(record + 44);
    type->effectReleaseDamage = LE_getF32(record + 112);
    // The effect words are resolved from section C's names when the table is built.
    for (PARTICLEDEF*& effect : type->effects) effect = nullptr;
    for (GAMESOUND& sound : type->sounds) GAMESOUND_init(&sound);
    type->idleEffect = nullptr;
    type->explodes = LE_getU32(record + 116);
    type->projectileId = LE_getU32(record + 120);
    for (int i = 0; i < 3; ++i) type->constraintCounts[i] = static_cast<int32_t>(LE_getU32(record + 124 + 4 * i));
    type->pushExempt = LE_getU32(record + 136);
    type->restSpeed = LE_getF32(record + 140);
    type->restTime = LE_getF32(record + 144);
    type->kind = LE_getU32(record + LEVELBIN_TYPE_KIND_AT);
    type->toughness = LE_getF32(record + 152);
    // The level.bin reader has already refused stage counts outside 0 to 8.
    type->stageCount = static_cast<int32_t>(LE_getU32(record + LEVELBIN_TYPE_STAGE_COUNT_AT));
    for (int i = 0; i < FURNTYPE_MAX_STAGES; ++i) {
        type->thresholds[i] = LE_getF32(record + LEVELBIN_TYPE_THRESHOLDS_AT + 4 * i);
        type->stageTakesDamage[i] = LE_getU32(record + 192 + 4 * i);
    }
    type->subKind = LE_getU32(record + 256);
    type->tints[0] = readTypeVector(record, 308);
    type->tints[1] = readTypeVector(record, 320);
    // The last byte is forced to zero because a name filling the whole field would have no end.
    std::memcpy(type->folder, record + 332, FURNTYPE_FOLDER_SIZE - 1);
    type->folder[FURNTYPE_FOLDER_SIZE - 1] = '\0';
}

namespace {

// The definition a type's effect string names: found among those loaded, else loaded with the
// string's instance count.
PARTICLEDEF* furnTypeEffect(const LEVELBIN* bin, uint32_t type, uint32_t word) {
    uint32_t instances = 0;
    const char* name = LEVELBIN_effectName(bin, type, word, &instances);
    if (name == nullptr || name[0] == '\0') return nullptr;
    // Types naming the same effect share one loaded definition, and the instance count of a later
    // one is then not used.
    PARTICLEDEF* found = PARTICLES_findSystem(name);
    return found != nullptr ? found : PARTICLES_loadSystem(static_cast<int32_t>(instances), name, name);
}

}  // namespace

void FURNTYPE_loadAll(const LEVELBIN* bin) {
    // Type pointers handed out earlier are dead after this, the one kept in a model included.
    FURNTYPE_freeAll();
    // Made even when there is no bin or no type, so that FURNTYPE_find searches an empty table and
    // answers null.
    HASHTABLE_init(&g_furnTypes.byName, FURNTYPE_TABLE_SLOTS);
    g_furnTypes.hashed = true;
    if (bin == nullptr || bin->typeCount == 0) return;
    g_furnTypes.count = static_cast<int32_t>(bin->typeCount);
    // Allocated once at full size, since the table keeps the addresses of its elements.
    g_furnTypes.types = new FURNITURE_TYPE[bin->typeCount];
    for (uint32_t i = 0; i < bin->typeCount; ++i) {
        FURNITURE_TYPE* type = &g_furnTypes.types[i];
        FURNTYPE_readRecord(LEVELBIN_typeRecord(bin, i), type);
        for (uint32_t k = 0; k < 3; ++k) type->effects[k] = furnTypeEffect(bin, i, LEVELBIN_EFFECT_DESTRUCTION + k);
        type->idleEffect = furnTypeEffect(bin, i, LEVELBIN_EFFECT_IDLE);
        for (uint32_t k = 0; k < 3; ++k) {
            const char* sample = nullptr;
            const char* bank = LEVELBIN_soundName(bin, i, LEVELBIN_SOUND_DESTRUCTION + k, &sample);
            if (bank != nullptr) AUDIO::FindEffect(bank, sample, &type->sounds[k]);
        }
        // A name that is already present keeps its first record.
        HASHTABLE_insert(&g_furnTypes.byName, type->nameId, type);
    }
    // Looked up after the loop so that the default record may stand anywhere in the list. Without
    // one the fallback is null.
    g_furnTypes.fallback = static_cast<FURNITURE_TYPE*>(HASHTABLE_find(&g_furnTypes.byName, NAMEID("default")));
}

void FURNTYPE_freeAll() {
    if (g_furnTypes.hashed) HASHTABLE_destroy(&g_furnTypes.byName);
    delete[] g_furnTypes.types;
    g_furnTypes = FurnTypeTable{};
}

int32_t FURNTYPE_count() {
    return g_furnTypes.count;
}

FURNITURE_TYPE* FURNTYPE_get(int32_t index) {
    return index >= 0 && index < g_furnTypes.count ? &g_furnTypes.types[index] : nullptr;
}

// An unknown id gives the default type, so null means that nothing is loaded or no default exists,
// not merely that the name is missing.
FURNITURE_TYPE* FURNTYPE_find(uint32_t nameId) {
    if (!g_furnTypes.hashed) return nullptr;
    auto* type = static_cast<FURNITURE_TYPE*>(HASHTABLE_find(&g_furnTypes.byName, nameId));
    return type != nullptr ? type : g_furnTypes.fallback;
}

FURNITURE_TYPE* FURNTYPE_default() {
    return g_furnTypes.fallback;
}

void FURNTYPE_releaseModels() {
    for (int32_t i = 0; i < FURNTYPE_count(); ++i) {
        FURNITURE_TYPE* type = FURNTYPE_get(i);
        // Sub-kind 2 is kept: the armoury's weapon models outlive the furniture placed.
        if (type->liveInstances != 0 || type->models[0] == nullptr || type->subKind == 2) continue;
        const int32_t stages = type->stageCount < FURNTYPE_MAX_STAGES ? type->stageCount : FURNTYPE_MAX_STAGES;
        // A type without stages still has one model, so stageCount 0 frees slot 0 and stageCount 3
        // frees slots 0 to 2. Deleting a null slot does nothing.
        for (int32_t stage = 0; stage < (stages > 0 ? stages : 1); ++stage) {
            FURNITURE_MODEL::Delete(type->models[stage]);
            type->models[stage] = nullptr;
        }
    }
}

// Returns the stage before the first threshold above the damage, so thresholds must rise. With 3
// stages and thresholds 10 and 20 in slots 1 and 2, damage 5 gives 0, 10 gives 1 and 25 gives 2.
// Slot 0 is not read.
int32_t FURNTYPE_stageForDamage(const FURNITURE_TYPE* type, float damage) {
    const int32_t n = type->stageCount < FURNTYPE_MAX_STAGES ? type->stageCount : FURNTYPE_MAX_STAGES;
    for (int32_t i = 1; i < n; ++i) {
        if (type->thresholds[i] > damage) return i - 1;
    }
    return n > 0 ? n - 1 : 0;
}
