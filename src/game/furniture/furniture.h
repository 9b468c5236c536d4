// FURNITURE: every placed, modelled object of a level that is not a
// character: props, doors, pickups. An instance is made from a 44-byte
// instance record and a furniture model (furniture_model.h) whose type
// (furniture_type.h) sets its behaviour. The scene loader thread makes the
// instances of each cell it loads from the cell's "%s.ins" file; portals,
// dispensers and the level's entity set-up make single ones.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/world/entity_manager.h"

struct CELL;
struct PORTAL;
struct FURNITURE_MODEL;
struct FURNITURE_TYPE;
struct STANDIN_RENDER_INSTANCE;
class FURNITURE;

// Entity flags of furniture (with those of entity_flags.h).
constexpr uint32_t FURNITURE_FLAG_SCALED = 0x40000;
constexpr uint32_t FURNITURE_FLAG_FROM_CELL_FILE = 0x800000;

// Model-lighting flags.
constexpr uint32_t FURNITURE_LIGHT_FIRST_TINT = 0x2;
constexpr uint32_t FURNITURE_LIGHT_SECOND_TINT = 0x4;
constexpr uint32_t FURNITURE_LIGHT_0X100 = 0x100;
constexpr uint32_t FURNITURE_LIGHT_0X400 = 0x400;

constexpr uint32_t FURNITURE_RECORD_SIZE = 396;
constexpr int32_t FURNITURE_NAME_LENGTH = 23;

using FURNITURE_HOOK = void (*)(FURNITURE* instance, float dt);

// The cell-entity type word (CELL_ENTITY::type) holds the furniture type's kind;
// FURNITURE::type, the type record itself, hides it, so callers name it in full.
class FURNITURE : public CELL_ENTITY {
public:
    FURNITURE(ENTITY_MANAGER* owner, const char* instanceName);
    ~FURNITURE() override;

    void Update(float dt) override;
    // Both answer the translation of the render instance's matrix.
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    // Switches the model lighting; while hidden only switching off is done.
    void SetActive(int on) override;
    // 0 once the stage has just changed in this hit, else 1 when the current
    // stage's damage word or stage 0's is set.
    int IsDamageable() override;
    virtual void SetPosition(const VEC3& position);

    uint32_t ownerSlot = 0;
    FURNITURE_HOOK updateHook = nullptr;
    void* parameters = nullptr;  // a door record
    uint32_t ownsParameters = 0;
    VEC3 scale{1.0f, 1.0f, 1.0f};
    STANDIN_RENDER_INSTANCE* renderInstance = nullptr;
    uint32_t lightingFlags = 0;
    uint32_t tints[2] = {0, 0};
    FURNITURE_MODEL* model = nullptr;
    FURNITURE_TYPE* type = nullptr;
    VEC3 lastPosition{0.0f, 0.0f, 0.0f};
    VEC3 bodyPosition{0.0f, 0.0f, 0.0f};
    float atRestTimer = 0.0f;
    uint32_t stateBits = 0;
    float damage = 0.0f;
    float breakLooseDamage = 0.0f;
    float secondBodyParameter = 0.0f;
    int32_t stage = 0;
    float age = 0.0f;
    FURNITURE* groupNext = nullptr;
    int32_t contactGroup = -1;

    // --- The kind as a whole ---
    // Level load: the "Furniture" manager (its block list locked for the
    // scene loader), the type table from the level's section C, the model
    // table and the solver parameters.
    static void Init();
    // Level unload: the managers with their entities, the models, the types.
    static void Unload();
    static ENTITY_MANAGER* Manager();
    // Reads "<cell name>.ins" (path macros resolved) and makes its instances
    // in the cell. A missing file does nothing; a refused one logs. The count
    // of instances made.
    static int32_t LoadInstances(const char* cellName, CELL* cell);
    // One instance from a record whose name offsets count from base; with a
    // model given no model is looked up. Null when no instance can be made.
    static FURNITURE* CreateInstance(CELL* cell, const uint8_t* base, const uint8_t* record, FURNITURE_MODEL* given);
};

// The instance's world matrix from its record: scale, then the rotation of
// the three angles (degrees, reduced by 360), then the position. Scale
// values within 1e-05 of 1 become 1.
void FURNITURE_recordMatrix(const uint8_t* record, MATRIX* world, VEC3* scaleOut);
