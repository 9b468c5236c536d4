// FURNITURE: every placed, modelled object of a level that is not a
// character: props, doors, pickups. An instance is made from a 44-byte
// instance record and a furniture model (furniture_model.h) whose type
// (furniture_type.h) sets its behaviour. The scene loader thread makes the
// instances of each cell it loads from the cell's "%s.ins" file; portals,
// dispensers and the level's entity set-up make single ones.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/system/profiler.h"
#include "dynamics/sim_world.h"
#include "game/cells/cell_entity.h"
#include "game/effects/decals.h"
#include "game/effects/light_slots.h"
#include "game/entities/entity_manager.h"

struct CELL;
struct RIGIDBODY;
class CPrimitive;
class CLinePrimitive;
struct PORTAL;
struct FURNITURE_MODEL;
struct FURNITURE_TYPE;
struct LM_Instance;
struct LM_Object;
struct INIFILE_TOKENS;
struct FURNITURE_ANIMATED;
class FURNITURE;

// Entity flags of furniture (with those of entity_flags.h).
constexpr uint32_t FURNITURE_FLAG_SCALED = 0x40000;
constexpr uint32_t FURNITURE_FLAG_FROM_CELL_FILE = 0x800000;

// Model-lighting flags the type and the portals set (FURNITURE::lighting.flags): the fixed first
// and second colours (the tints), no locked lights, the second light tables.
constexpr uint32_t FURNITURE_LIGHT_FIRST_TINT = LIGHTS_MODEL_FIXED_COLOUR1;
constexpr uint32_t FURNITURE_LIGHT_SECOND_TINT = LIGHTS_MODEL_FIXED_COLOUR2;
constexpr uint32_t FURNITURE_LIGHT_0X100 = LIGHTS_MODEL_NO_LOCKED;
constexpr uint32_t FURNITURE_LIGHT_0X400 = LIGHTS_MODEL_ALTERNATIVE;

constexpr uint32_t FURNITURE_RECORD_SIZE = 396;

// The most bodies that move at once (entity flag ENTITY_FLAG_MOVING).
constexpr int32_t FURNITURE_MAX_ACTIVE = 256;

// State bits (FURNITURE::stateBits), cleared by every update: touched this
// frame; touched a door or a body that does not move; wake requested; the
// damage stage changed in the last hit.
constexpr uint32_t FURNITURE_STATE_TOUCHED = 0x1;
constexpr uint32_t FURNITURE_STATE_TOUCHED_STILL = 0x2;
constexpr uint32_t FURNITURE_STATE_WAKE = 0x4;
constexpr uint32_t FURNITURE_STATE_STAGE_CHANGED = 0x10;

// Kinds of FURNITURE::Hit: bullets, blows and car impacts; crushes, scripts
// and blasts; a projectile's second hit; no sounds; no effects and no sounds.
constexpr int32_t FURNITURE_HIT_BULLET = 1;
constexpr int32_t FURNITURE_HIT_CRUSH = 2;
constexpr int32_t FURNITURE_HIT_PROJECTILE = 3;
constexpr int32_t FURNITURE_HIT_QUIET = 4;
constexpr int32_t FURNITURE_HIT_SILENT = 5;
constexpr int32_t FURNITURE_NAME_LENGTH = 23;

using FURNITURE_HOOK = void (*)(FURNITURE* instance, float dt);

// A weapon's hit on furniture: where and how hard it strikes, the weapon type's damage and filter
// word, and whether the shot already struck this target: a shot whose repeat flag is set and
// whose target is the instance has been counted, pushed and reckoned there once already.
struct FURNITURE_BULLET_HIT {
    VEC3 point;
    VEC3 impulse;
    float weaponDamage;
    uint32_t weaponFilter;
    uint8_t repeatTarget;
    const CELL_ENTITY* target;
};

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
    // 1 when the body has been within the type's rest speed (linear and
    // angular) for the type's rest time, counting dt; a faster body clears
    // the timer and answers 0.
    virtual int IsAtRest(const RIGIDBODY* state, float dt);
    // Binds the level's lights to the model lighting for this model, its radius scaled; a car
    // also finds its part nodes in the model again.
    virtual void BindLights(LM_Instance* model, float radiusScale);
    // Ray test against the instance's shapes: 1 with the hit point and normal.
    int HitTestRay(const CLinePrimitive& ray, VEC3* point, VEC3* normal);
    // A bullet that stopped here: the shot being applied becomes the hit record (its weapon's
    // damage, its follow-up flag and the target it already struck) of TakeBulletHit.
    void ApplyHit(const VEC3* point, const VEC3* impulse) override;

    uint32_t ownerSlot = 0;
    FURNITURE_HOOK updateHook = nullptr;
    void* parameters = nullptr;  // a door record
    uint32_t ownsParameters = 0;
    VEC3 scale{1.0f, 1.0f, 1.0f};
    LM_Instance* renderInstance = nullptr;  // the engine instance that draws it
    int32_t ammo = -1;                      // the rounds a car section of entities.ini gives it
    // The model lighting: bound to the render instance, relit by each update; its fixed colours
    // are the tints (packed 0xFFBBGGRR).
    LIGHTS_MODEL lighting;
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

    // The body: own record for a dynamic instance, null for one that never
    // moves. Shapes: the bounding shape (with two or more primitives) and one
    // scaled copy of each model primitive, with where each sits on the body.
    RIGIDBODY* body = nullptr;
    CPrimitive* bounds = nullptr;
    PRIMITIVE_PLACEMENT boundsPlacement{};
    int32_t primitiveCount = 0;
    CPrimitive** primitives = nullptr;
    PRIMITIVE_PLACEMENT* placements = nullptr;
    float scaledMass = 0.0f;
    // The cell across a portal whose box the body overlaps, or null.
    CELL* neighbourCell = nullptr;
    // The cell whose constraint pool holds the body's records, or null.
    CELL* constraintCell = nullptr;
    // A body faster than this takes a crush hit at each contact reaction; 0 never.
    float breakSpeed = 0.0f;
    // Reset by each activation.
    int32_t settleCounter = 0;
    // Bullet decals carried (head and count; the decal system's records),
    // drawn with the instance while it takes damage.
    DECAL_LIST decals = {};
    // Particle effects, by handle (0: none); an effect that has ended reads as none.
    uint32_t attachedEffect = 0;
    uint32_t secondEffect = 0;
    // The level INI's animated transform of the instance's name, or null; the
    // first activation drops it.
    FURNITURE_ANIMATED* animated = nullptr;
    // The render instance a stage swap replaced, released by a later update.
    LM_Instance* oldRenderInstance = nullptr;
    uint32_t oldRenderFrame = 0;
    // A weapon lying in the world: the armoury type it is (0 while not known) and the rounds it
    // carries for whoever picks it up (a gun's clip and reserve, a throwable's count). The
    // armoury's side (game/weapons/world_weapon.h) fills and reads them.
    uint32_t weaponTypeId = 0;
    int32_t weaponRounds = 0;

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

    // --- Animated transforms (furniture_animated.cpp) ---
    // The level INI's "furniture" sections: one animated transform per
    // section, under the name its header gives, taken by the instance of that
    // name (now or when it is made); "transform" lines set its oscillator.
    static void SectionHandler(int sectionBegins, INIFILE_TOKENS* tokens);
    // The transform made for a name (null: none).
    static FURNITURE_ANIMATED* FindAnimated(uint32_t nameId);
    // Binds the transform of the instance's name to it, when there is one.
    static void TakeAnimated(FURNITURE* instance);
    static void FreeAnimated();

    // --- Bodies, motion and rest (furniture_body.cpp) ---
    // The mass at the instance's scale (also kept in scaledMass) and the
    // moments from the model's primitives.
    static float ComputeMass(FURNITURE* instance, VEC3* inertia);
    // The scaled shapes of the model (each size at least twice the contact
    // buffer width), owned by the body when there is one, then placed.
    static void BuildPrimitives(FURNITURE* instance);
    // Places the shapes, and the body of a dynamic instance, from the render matrix.
    static void BuildBody(FURNITURE* instance);
    // Makes (dynamic) or drops the body record, sets its mass properties at the
    // body position and builds the shapes. False, with a message and no body,
    // when the mass or moments come out not positive.
    static bool MakeBody(FURNITURE* instance, const VEC3& bodyPosition, const MATRIX& world);
    static void FreeBody(FURNITURE* instance);
    // For a type with constraint counts (point joints, hinges, universal joints) and an instance
    // with a body: the cell's constraint pool (made on demand), the instance's point records
    // reserved in it and, for a type with universal joints, the body hung from the world by one
    // at the top of its bounding sphere. Nothing for a null cell.
    static void ReserveConstraints(FURNITURE* instance, CELL* cell);
    // Wakes the body; without force refused at FURNITURE_MAX_ACTIVE moving
    // bodies, for an owned instance or one without a body, and held still
    // (its pushes cleared) while the damage is below the break-loose damage.
    static void Activate(FURNITURE* instance, int force);
    static void AddVelocity(FURNITURE* instance, const VEC3& velocity);
    // 1 when the resting bodies that touch the instance's moving group may
    // all wake (their wake bits are set), else 0 (and none is).
    static int CanActivateGroup(FURNITURE* instance);
    static void RequestWake(FURNITURE* instance);
    static void JoinContactGroup(FURNITURE* a, FURNITURE* b);
    // The instance's body is moved by the body step below (not by an animated
    // transform): it has a body that touch may wake, and an animated
    // transform only until it first moves.
    static bool HasSteppedBody(const FURNITURE* instance);
    // The body step: a moving body is integrated over dt clamped into
    // [0.01, 1/60] s; its shapes are placed, the render matrix follows the
    // body, and in a cell the instance follows it from cell to cell and
    // finds the cell across a portal it overlaps. In a cell only a moving
    // body is stepped.
    static void StepBody(FURNITURE* instance, float dt);
    // Stops the body (not moving, rest timer 0).
    static void Deactivate(FURNITURE* instance);
    static void SetHidden(FURNITURE* instance, int hide);
    // Hands the prop to an owner (null frees it): its body stops.
    static void SetOwner(FURNITURE* instance, ENTITY* newOwner, uint32_t slot);
    // Moves the instance (body or shapes with it) and its cell membership.
    static void MoveTo(FURNITURE* instance, const VEC3& position);
    // A held prop at its owner's bone matrix, turned by the angles (radians,
    // x then y then z) and moved by the offset in the bone's frame; it joins
    // the owner's cell and its body stops.
    static void PlaceAtOwnerBone(FURNITURE* instance, const MATRIX& bone, const VEC3& offset, const VEC3& angles);
    // Frees the prop from its owner, turns it by a random angle within a
    // quarter turn either way about x, y and z, and sends its body off with
    // the velocities.
    static void Launch(FURNITURE* instance, const VEC3& velocity, const VEC3& angularVelocity);
    // Turns the instance in place by the angles (degrees, x then y then z)
    // applied before the base matrix's rotation (null: its own), body and all.
    static void Rotate(FURNITURE* instance, const VEC3& degrees, const MATRIX* base);
    static int32_t ActiveCount();
    static void SetActiveCount(int32_t count);
    // The model lighting's pass for this frame, in the instance's cell; a new render instance (a
    // stage swap) takes the lighting over first.
    static void Relight(FURNITURE* instance);

    // --- Hits, damage stages and effects (furniture_damage.cpp) ---
    // Adds damage of a hit kind; 1 when the instance is destroyed and is to
    // be deleted.
    int Hit(float amount, int32_t kind);
    // A weapon's hit: counted for the player, impulse, wake, damage; flagged for deletion when
    // destroyed. A repeat of the target the hit names does nothing.
    void TakeBulletHit(const FURNITURE_BULLET_HIT& hit);
    // 1 when shown (or already shown), 0 when the stage has no loaded model.
    static int SetDamageStage(FURNITURE* instance, int32_t stage);
    // Keeps the effect (null clears the kept one) when the type attaches its effects.
    static void AttachEffect(FURNITURE* instance, class PARTICLESYS* effect);
    static void ReleaseEffect(FURNITURE* instance);
    static void StopSecondEffect(FURNITURE* instance);
    static void EnsureIdleEffect(FURNITURE* instance);
    static void ClearDecals(FURNITURE* instance);
};

// The instance's world matrix from its record: scale, then the rotation of
// the three angles (degrees, reduced by 360), then the position. Scale
// values within 1e-05 of 1 become 1.
void FURNITURE_recordMatrix(const uint8_t* record, MATRIX* world, VEC3* scaleOut);

// The render instance's matrix: the local matrix of its root node, which is its world matrix
// (row vectors, the position in the last row). Null without a render instance.
MATRIX* FURNITURE_renderMatrix(const FURNITURE* instance);
// Writes the render instance's matrix and brings its parts' world matrices after it.
void FURNITURE_setRenderMatrix(FURNITURE* instance, const MATRIX& matrix);
// Brings the parts after a change made in place through FURNITURE_renderMatrix.
void FURNITURE_refreshRender(FURNITURE* instance);
// The profiler counter that times the model part of every update (the parts brought after the
// move and the relight); the game's profiler slots hand theirs over. Null: untimed.
void FURNITURE_setModelCounter(PROFILE_COUNTER* counter);
// The model lighting's switch as the engine sees it: a render instance is drawn only while its
// flag 1 is set, so a model switched off (a hidden cell, a hidden prop) is not drawn.
void FURNITURE_lightModel(LM_Instance* render, int on);
// The "World" context's render list: adds every part of the render instance, or takes them off.
void FURNITURE_showInWorld(LM_Instance* render, int on);
// A cell's release that keeps the record for the update pass to delete: the model lighting off
// and the render instance off the "World" list.
void FURNITURE_hideRender(FURNITURE* instance);
// A model node (a part of the render instance) turned by Euler angles in radians about x, y and
// z, its position row kept: the pose a car's wheels and a dispenser's lid take.
void FURNITURE_turnNode(LM_Object* node, float x, float y, float z);
