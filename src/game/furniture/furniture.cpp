/*
 * Makes, moves, lights and destroys the furniture of a level, and makes its pickups and cars too.
 * FURNITURE::Init sets up the managers, types and model table; after it, LoadInstances passes the
 * records of a cell's file to CreateInstance, which finds or loads the model, takes an object from
 * the manager for the type's kind and gives it its matrix, body and lights. Update then advances
 * one instance per call, and the destructor gives back what creation took. The render instance's
 * local matrix holds the place of the model, and its world matrices have to be refreshed after a
 * change. Creation and the counting of live instances share one lock, because they run on
 * different threads.
 */
#include "game/furniture/furniture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/maths/colour.h"
#include "base/maths/matrix.h"
#include "dynamics/sim_info.h"
#include "dynamics/sim_world.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_bin.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/data_blob.h"
#include "game/furniture/furniture_animated.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/furniture/pickup.h"
#include "game/nav/navigation.h"
#include "game/simulation/sim_step.h"
#include "game/vehicles/car.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/database/lm_database.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "physics/sim.h"

namespace {

constexpr float FURNITURE_DEGREES_TO_RADIANS = 3.14159265f / 180.0f;
constexpr float FURNITURE_UNIT_SCALE_TOLERANCE = 1e-05f;
constexpr uint32_t FURNITURE_NAME_TABLE_HINT = 100;
constexpr uint32_t FURNITURE_PER_BLOCK = 100;
constexpr size_t FURNITURE_PATH_SIZE = 260;
// Includes the terminator, so model names are cut to 31 characters where they are copied into such
// a buffer.
constexpr size_t FURNITURE_MODEL_NAME_SIZE = 32;
// Set before main runs (the game's profiler slots), read on the main thread.
PROFILE_COUNTER* g_furnitureModelCounter = nullptr;

ENTITY_MANAGER g_furnitureManager{};
// The manager is a static object and cannot be null, so this flag tells whether it can be used.
bool g_furnitureManagerMade = false;
// Type counts and stage models change on the scene loader thread while the
// main thread deletes instances.
std::recursive_mutex g_furnitureCreateLock;

// Cover points beside furniture keep the matrix the furniture is drawn with. Entities of the
// "Furniture" manager are all furniture.
bool furnNavMatrix(ENTITY* entity, float out[16]) {
    const auto* instance = static_cast<FURNITURE*>(entity);
    // `out` is left untouched when there is no matrix to give.
    if (instance->renderInstance == nullptr) return false;
    std::memcpy(out, LMINSTANCE_getWorldMatrix(instance->renderInstance), sizeof(float) * 16);
    return true;
}
// The variable exists for its initialiser: the comma expression registers the hook during static
// initialisation and then yields true.
[[maybe_unused]] const bool g_furnNavRegistered = (NAV_setFurnitureMatrixHook(&furnNavMatrix), true);

// Snaps nearly unscaled axes to exactly 1, so that CreateInstance can compare with 1.0f and not
// mark furniture as scaled over rounding: 1.000004 becomes 1, while 1.001 is kept.
float furnUnitScale(float value) {
    return std::fabs(value - 1.0f) < FURNITURE_UNIT_SCALE_TOLERANCE ? 1.0f : value;
}

// Packs channel 0 into the lowest byte and channel 2 into bits 16 to 23, below a full top byte.
// Channels of 10, 20 and 30 after the darkening give 0xFF1E140A. Fractions of the tint are cut
// off.
uint32_t furnPackTint(const VEC3& tint) {
    COLOUR colour{COLOUR_MODE_RGB,
                  {static_cast<int32_t>(tint.x), static_cast<int32_t>(tint.y), static_cast<int32_t>(tint.z)}};
    COLOUR_darkenContrast(&colour);
    return 0xFF000000u + (static_cast<uint32_t>(colour.channel[2]) << 16) +
           (static_cast<uint32_t>(colour.channel[1]) << 8) + static_cast<uint32_t>(colour.channel[0]);
}

// Loads the models of stages 1 and on that the level's "furn" folders hold,
// stopping at the first missing one; the type's stage count becomes the
// number found with the base model.
void furnLoadStageModels(FURNITURE_TYPE* type, const char* baseName) {
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    // Starts at 1 for the base model, which the caller has already stored in models[0]. With a
    // stage count of 4 and only stages 1 and 3 on disk, the loop ends at 2 and the count becomes
    // 2, so the models in use have no gap.
    int32_t found = 1;
    for (int32_t i = 1; i < type->stageCount && i < FURNTYPE_MAX_STAGES; ++i) {
        char name[FURNITURE_MODEL_NAME_SIZE + 12];
        std::snprintf(name, sizeof name, "%s%d", baseName, i);
        char folder[FURNITURE_PATH_SIZE];
        if (setup == nullptr || !LEVEL::FindFile(setup, "furn", LEVEL::Folder(), name, ".lmd", folder)) break;
        FURNITURE_MODEL* stageModel = FURNITURE_MODEL::Find(name);
        if (stageModel == nullptr) {
            stageModel = FURNITURE_MODEL::New();
            // Load runs only when Create succeeded. A model that fails either step is deleted
            // before it is stored, so the type does not point to it.
            if (!FURNITURE_MODEL::Create(stageModel, name, baseName) || !stageModel->Load(name, BLOB_LOAD_FLAGS)) {
                FURNITURE_MODEL::Delete(stageModel);
                break;
            }
        }
        type->models[i] = stageModel;
        found = i + 1;
    }
    type->stageCount = found;
}

// The model of the record's model name, made and loaded on first use. Null
// when it cannot be had.
FURNITURE_MODEL* furnFindOrLoadModel(const char* baseName) {
    // Stage models are looked for only when the base model is first loaded; a later call returns
    // here.
    FURNITURE_MODEL* model = FURNITURE_MODEL::Find(baseName);
    if (model != nullptr) return model;
    model = FURNITURE_MODEL::New();
    if (!FURNITURE_MODEL::Create(model, baseName, baseName)) {
        FURNITURE_MODEL::Delete(model);
        return nullptr;
    }
    FURNITURE_TYPE* type = model->type;
    // The type gets the model before the load, so each failure below has to clear the entry again
    // before the model is deleted, or the type would keep a dangling pointer.
    type->models[0] = model;
    if (!model->Load(baseName, BLOB_LOAD_FLAGS) || model->database == nullptr) {
        type->models[0] = nullptr;
        FURNITURE_MODEL::Delete(model);
        return nullptr;
    }
    // Levels that carry the front-end background flag do without stage models, and the type's
    // stage count then stays as it was.
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) == 0 && type->stageCount > 1) {
        furnLoadStageModels(type, baseName);
    }
    return model;
}

// Picks the class by kind. Both furniture kinds share one manager. Null when the manager is not
// there or the kind is unknown, which CreateInstance passes on.
FURNITURE* furnNewInstanceOfKind(uint32_t kind, const char* name) {
    switch (kind) {
        case FURNTYPE_KIND_FURNITURE:
        case FURNTYPE_KIND_FURNITURE_SECOND:
            return g_furnitureManagerMade ? ENTITY_MANAGER_new<FURNITURE>(&g_furnitureManager, name) : nullptr;
        case FURNTYPE_KIND_PICKUP:
            return Pickup::Manager() != nullptr ? ENTITY_MANAGER_new<Pickup>(Pickup::Manager(), name) : nullptr;
        case FURNTYPE_KIND_CAR: return CCar::NewInstance(name);
        default:
            // A kind the game does not know is bad level data, not a reason
            // to end the program.
            std::fprintf(stderr, "FURNITURE > '%s': no instances of kind %u\n", name, kind);
            return nullptr;
    }
}

}  // namespace

// Positions are row vectors: the axes are in rows 0 to 2 and the translation is in row 3.
// `scaleOut` receives the snapped scale, not the stored one.
void FURNITURE_recordMatrix(const uint8_t* record, MATRIX* world, VEC3* scaleOut) {
    const VEC3 angles = INSTANCE_angles(record);
    const VEC3 rawScale = INSTANCE_scale(record);
    const VEC3 position = INSTANCE_position(record);
    const VEC3 scale{furnUnitScale(rawScale.x), furnUnitScale(rawScale.y), furnUnitScale(rawScale.z)};
    MATRIX rotation;
    MAT_fromEuler(&rotation, angles.x * FURNITURE_DEGREES_TO_RADIANS, angles.y * FURNITURE_DEGREES_TO_RADIANS,
                  angles.z * FURNITURE_DEGREES_TO_RADIANS);
    // Scale first, then the rotation: row i of the product is scale i times rotation row i.
    const float factors[3] = {scale.x, scale.y, scale.z};
    // Sets the fourth column and the corner element, which the loops below do not write.
    MAT_identity(world);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) world->m[row][column] = factors[row] * rotation.m[row][column];
    }
    world->m[3][0] = position.x;
    world->m[3][1] = position.y;
    world->m[3][2] = position.z;
    *scaleOut = scale;
}

// The pointer leads into the render instance and is good only as long as that lives; a damage
// stage swaps the instance. After writing through it, call FURNITURE_refreshRender, or the world
// matrices keep the old place.
MATRIX* FURNITURE_renderMatrix(const FURNITURE* instance) {
    return instance->renderInstance != nullptr ? LMINSTANCE_getLocalMatrix(instance->renderInstance) : nullptr;
}

void FURNITURE_setRenderMatrix(FURNITURE* instance, const MATRIX& matrix) {
    if (instance->renderInstance == nullptr) return;
    *LMINSTANCE_getLocalMatrix(instance->renderInstance) = matrix;
    LMINSTANCE_updateWorld(instance->renderInstance);
}

void FURNITURE_refreshRender(FURNITURE* instance) {
    if (instance->renderInstance != nullptr) LMINSTANCE_updateWorld(instance->renderInstance);
}

void FURNITURE_lightModel(LM_Instance* render, int on) {
    if (render == nullptr) return;
    if (on) {
        LMINSTANCE_setFlag1(render);
    } else {
        LMINSTANCE_clearFlag1(render);
    }
}

// Adds the instance to the world context or takes it out. It is not destroyed, so it can be shown
// again.
void FURNITURE_showInWorld(LM_Instance* render, int on) {
    if (render == nullptr) return;
    if (on) {
        CONTEXT_addInstance(CONTEXT_WORLD, render);
    } else {
        CONTEXT_removeInstance(CONTEXT_WORLD, render);
    }
}

void FURNITURE_hideRender(FURNITURE* instance) {
    FURNITURE_lightModel(instance->renderInstance, 0);
    FURNITURE_showInWorld(instance->renderInstance, 0);
}

// Replaces the node's turn but keeps its place: MAT_fromEuler writes the whole matrix, so the
// translation row is saved and put back. The angles are in radians, and a missing node is allowed.
void FURNITURE_turnNode(LM_Object* node, float x, float y, float z) {
    if (node == nullptr) return;
    float kept[4];
    std::memcpy(kept, node->local.m[3], sizeof kept);
    MAT_fromEuler(&node->local, x, y, z);
    std::memcpy(node->local.m[3], kept, sizeof kept);
}

// Sets up the entity part only; the type, model, body and render instance come from
// CreateInstance.
FURNITURE::FURNITURE(ENTITY_MANAGER* owner, const char* instanceName) : CELL_ENTITY(owner, instanceName, 0, 0) {}

// Gives things back roughly in reverse order of creation. The effects, body and lights go while
// the render instance and the cell are still there, and the cell is left last.
FURNITURE::~FURNITURE() {
    ClearDecals(this);
    StopSecondEffect(this);
    ReleaseEffect(this);
    FreeBody(this);
    // The engine lights leave the instances before those go.
    if (lighting.instance != renderInstance) lighting.instance = nullptr;
    // If the lighting still pointed at an instance that a damage stage had replaced, the pointer
    // was cleared just above, so the release works on the current instance or on none.
    LIGHTS_releaseObjectLights(&lighting);
    lighting.instance = nullptr;
    if (oldRenderInstance != nullptr) LMINSTANCE_destroy(oldRenderInstance);
    oldRenderInstance = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> hold(g_furnitureCreateLock);
        // Balances the increment in CreateInstance. The type is null for an object that did not
        // get that far, and then nothing was counted.
        if (type != nullptr) --type->liveInstances;
    }
    if (renderInstance != nullptr) {
        // Taken out of the world context first, so that the context does not keep a pointer to a
        // destroyed instance.
        FURNITURE_showInWorld(renderInstance, 0);
        LMINSTANCE_destroy(renderInstance);
        renderInstance = nullptr;
    }
    if (ownsParameters) ::operator delete(parameters);
    parameters = nullptr;
    // Has to come before SetCell, while the cell is still known. Only the live count falls;
    // furnitureCount keeps the number that was loaded.
    if ((flags & FURNITURE_FLAG_FROM_CELL_FILE) && cell != nullptr) --cell->liveFurnitureCount;
    if (cell != nullptr) SetCell(this, nullptr);
}

void FURNITURE::Update(float dt) {
    // A step of no time changes nothing, not even the age or the last position.
    if (dt == 0.0f) return;
    if (cell != nullptr && (cell->flags & CELL_FLAG_ACTIVE) == 0) return;
    // Taken before anything moves, so lastPosition is where the furniture stood at the start of
    // this step.
    GetPosition(&lastPosition);
    age += dt;
    // The instance replaced by a damage stage survives the frame of the swap and goes at the first
    // update with another frame stamp. This stands before the test for an owner, so held props
    // drop theirs too.
    if (oldRenderInstance != nullptr && oldRenderFrame != frameStamp) {
        LMINSTANCE_destroy(oldRenderInstance);
        oldRenderInstance = nullptr;
    }
    // A held prop is placed by its owner.
    if (owner != nullptr) return;
    // Cleared before the hook runs, so bits set by the hook hold for the rest of this update and
    // until the next one. IsDamageable below reads one of them.
    stateBits = 0;
    if (updateHook != nullptr) updateHook(this, dt);
    if (IsDamageable()) {
        // Bullet marks are kept in the model's space and follow it.
        if (decals.first != nullptr) {
            DECAL_drawList(&decals, renderInstance != nullptr ? FURNITURE_renderMatrix(this) : nullptr);
        }
    } else {
        ClearDecals(this);
    }
    if (HasSteppedBody(this)) {
        // In a cell the body moves in the world's fixed steps (SIM_moveBodies),
        // each followed by its contacts and their solve, so that it moves alike
        // at any frame rate. Outside every cell nothing collides with it.
        if (cell == nullptr) StepBody(this, dt);
    } else if (animated != nullptr) {
        // The oscillator moves the model; the shapes and the body follow it.
        if (renderInstance != nullptr) OSCILLATOR_update(&animated->oscillator, FURNITURE_renderMatrix(this), dt);
        // Must follow the oscillator, as the body is rebuilt from the place the model has just
        // been given.
        BuildBody(this);
    }
    if (g_furnitureModelCounter != nullptr) PROFILE_begin(g_furnitureModelCounter);
    // The engine draws the parts with their own world matrices: they follow the move.
    FURNITURE_refreshRender(this);
    // Comes after the refresh, so the lighting works with this step's place. Nothing between the
    // two profiler calls returns early, which keeps them paired.
    Relight(this);
    if (g_furnitureModelCounter != nullptr) PROFILE_end(g_furnitureModelCounter);
}

// Null turns the measuring off. Update reads the pointer without a lock.
void FURNITURE_setModelCounter(PROFILE_COUNTER* counter) {
    g_furnitureModelCounter = counter;
}

void FURNITURE::Relight(FURNITURE* instance) {
    // A damage stage swaps the render instance and keeps the old one a frame at most.
    if (instance->renderInstance == nullptr) return;
    // The lights are bound again only when the render instance has changed. The radius follows the
    // largest axis, so a scale of (1, 2, 0.5) gives 2 and the lights reach the longest side.
    if (instance->lighting.instance != instance->renderInstance) {
        instance->lighting.instance = nullptr;
        const VEC3& s = instance->scale;
        instance->BindLights(instance->renderInstance, std::max(s.x, std::max(s.y, s.z)));
    }
    LIGHTS_lightModel(&instance->lighting, instance->cell, nullptr, 1);
}

void FURNITURE::BindLights(LM_Instance* model, float radiusScale) {
    LIGHTS_bindModel(&lighting, model, radiusScale);
}

// Without a render instance the body's position has to do. CreateInstance sets that to the model's
// pivot, which differs from the matrix position when the model has a centre offset.
void FURNITURE::GetPosition(VEC3* out) {
    if (renderInstance == nullptr) {
        *out = bodyPosition;
        return;
    }
    const MATRIX& world = *FURNITURE_renderMatrix(this);
    *out = VEC3{world.m[3][0], world.m[3][1], world.m[3][2]};
}

void FURNITURE::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

void FURNITURE::SetActive(int on) {
    // Hidden furniture cannot be switched on, but switching it off still works.
    if (on && (flags & ENTITY_FLAG_HIDDEN_FURNITURE)) return;
    // The lighting flag and the model's own flag change together, and the idle effect exists only
    // while the furniture is active.
    if (on) {
        lighting.flags &= ~LIGHTS_MODEL_UNLIT;
    } else {
        lighting.flags |= LIGHTS_MODEL_UNLIT;
    }
    FURNITURE_lightModel(renderInstance, on);
    if (on) {
        EnsureIdleEffect(this);
    } else {
        ReleaseEffect(this);
    }
}

// Bit 16 of the state blocks damage for the current update. A stage outside the table counts as
// stage 0.
int FURNITURE::IsDamageable() {
    if (stateBits & 16) return 0;
    if (type == nullptr) return 0;
    const int32_t current = stage >= 0 && stage < FURNTYPE_MAX_STAGES ? stage : 0;
    // Stage 0 speaks for the later stages as well: with the values 1, 0 the furniture can still be
    // damaged in stage 1.
    return (type->stageTakesDamage[current] != 0 || type->stageTakesDamage[0] != 0) ? 1 : 0;
}

// Moves the drawn model only; bodyPosition and the body are not changed here. Rotation and scale
// are kept.
void FURNITURE::SetPosition(const VEC3& position) {
    if (renderInstance == nullptr) return;
    MATRIX& world = *FURNITURE_renderMatrix(this);
    world.m[3][0] = position.x;
    world.m[3][1] = position.y;
    world.m[3][2] = position.z;
    FURNITURE_refreshRender(this);
}

void FURNITURE::Init() {
    // Lets a level be started without an Unload before it: the old manager is destroyed rather
    // than overwritten.
    if (g_furnitureManagerMade) ENTITY_MANAGER::Destroy(&g_furnitureManager);
    // The records must hold a whole FURNITURE, so the larger of the fixed size and the real size
    // is used.
    const auto recordSize = static_cast<uint32_t>(std::max<size_t>(FURNITURE_RECORD_SIZE, sizeof(FURNITURE)));
    ENTITY_MANAGER::Create(&g_furnitureManager, "Furniture", recordSize, FURNITURE_NAME_TABLE_HINT,
                           FURNITURE_PER_BLOCK);
    // The scene loader thread takes records while the main thread gives them back.
    ENTITY_MANAGER::SetShared(&g_furnitureManager, 1);
    g_furnitureManagerMade = true;
    FURNTYPE_loadAll(LEVEL::LevelBin());
    FURNITURE_MODEL::InitTable();
    Pickup::RegisterManager();
    SetActiveCount(0);
    FreeAnimated();
    if (LEVEL_SETUP* setup = LEVEL::CurrentSetup()) LEVEL::RegisterSection(setup, "furniture", SectionHandler, 0);
    SIM_levelLoadInfo(&SimInfo);
    SIM_bindParams();
    SIM_installReactions();
}

// The managers go before the models and types, because a furniture's destructor still uses its
// type and its render instance.
void FURNITURE::Unload() {
    if (g_furnitureManagerMade) {
        ENTITY_MANAGER::Destroy(&g_furnitureManager);
        g_furnitureManagerMade = false;
    }
    Pickup::DestroyManager();
    FreeAnimated();
    FURNITURE_MODEL::ReleaseAll();
    FURNTYPE_freeAll();
}

ENTITY_MANAGER* FURNITURE::Manager() {
    return g_furnitureManagerMade ? &g_furnitureManager : nullptr;
}

// Returns the number made, which can be lower than the record count. A missing file or one that
// fails its check gives 0.
int32_t FURNITURE::LoadInstances(const char* cellName, CELL* cell) {
    char path[FURNITURE_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s.ins", cellName);
    BLOB file;
    if (!BLOB_load(&file, path, BLOB_LOAD_FLAGS)) return 0;
    int32_t made = 0;
    // CreateInstance reads the names without bounds, so no record may be used before this check
    // has passed.
    if (INSTANCE_checkBlob(file.data, file.size, path)) {
        const uint32_t count = INSTANCE_count(&file);
        for (uint32_t i = 0; i < count; ++i) {
            FURNITURE* instance = CreateInstance(cell, file.data, INSTANCE_record(&file, i), nullptr);
            // A record that cannot be made is left out and the rest still load.
            if (instance == nullptr) continue;
            // This flag makes the destructor lower the cell's live count. It is set here and not
            // in CreateInstance, so that furniture made in other ways is not counted out of a cell
            // it was never counted into.
            instance->flags |= FURNITURE_FLAG_FROM_CELL_FILE;
            if (cell != nullptr) {
                ++cell->furnitureCount;
                ++cell->liveFurnitureCount;
            }
            ++made;
        }
    }
    // Creation works from copies of the names and numbers, so nothing points into the file any
    // more. This also runs when the check has failed.
    BLOB_free(&file);
    return made;
}

FURNITURE* FURNITURE::CreateInstance(CELL* cell, const uint8_t* base, const uint8_t* record, FURNITURE_MODEL* given) {
    // Held for the whole creation, so that the model lookup, the stage table and the live count
    // agree with each other.
    const std::lock_guard<std::recursive_mutex> hold(g_furnitureCreateLock);
    char name[FURNITURE_NAME_LENGTH + 1] = {};
    const char* fullName = INSTANCE_name(base, record);
    size_t nameLength = 0;
    // The name ends at the first colon or at the length limit; the array starts zeroed, so it
    // stays terminated. "box#:left" becomes "box#", and the test for '#' below looks at this
    // shortened name.
    while (nameLength < FURNITURE_NAME_LENGTH && fullName[nameLength] != '\0' && fullName[nameLength] != ':') {
        name[nameLength] = fullName[nameLength];
        ++nameLength;
    }

    FURNITURE_MODEL* model = given;
    int32_t startStage = 0;
    // With a given model the record's model name is not read, and the furniture starts in stage 0.
    if (model == nullptr) {
        char modelName[FURNITURE_MODEL_NAME_SIZE];
        std::snprintf(modelName, sizeof modelName, "%s", INSTANCE_modelName(base, record));
        char baseName[FURNITURE_MODEL_NAME_SIZE];
        std::snprintf(baseName, sizeof baseName, "%s", modelName);
        const size_t modelLength = std::strlen(modelName);
        // "name#" with model "crate2": model "crate", starting in stage 2.
        if (nameLength > 2 && name[nameLength - 1] == '#' && modelLength > 1) {
            // Only the last character counts: "crate12" is stage 2 of "crate1". A 0 or a letter
            // falls outside 1 to 9 and leaves the name whole.
            const int32_t digit = modelName[modelLength - 1] - '0';
            if (digit > 0 && digit <= 9) {
                startStage = digit;
                baseName[modelLength - 1] = '\0';
            }
        }
        // The base model is loaded first, because that also loads the stage models; the full name
        // is looked up afterwards and finds the stage's own model. Without a stage digit both
        // names are the same.
        if (furnFindOrLoadModel(baseName) == nullptr) {
            std::fprintf(stderr, "FURNITURE > %s: '%s' is left out: its model '%s' cannot be loaded\n", LEVEL::Folder(),
                         name, baseName);
            return nullptr;
        }
        model = FURNITURE_MODEL::Find(modelName);
        if (model == nullptr) {
            std::fprintf(stderr,
                         "FURNITURE > %s: '%s' is left out: its damage stage model '%s' was not found "
                         "(furn\\%s.lmd)\n",
                         LEVEL::Folder(), name, modelName, modelName);
            return nullptr;
        }
    }
    FURNITURE_TYPE* type = model->type;
    // A stage the type does not have (after its models were looked for) is never indexed.
    if (startStage >= type->stageCount || startStage >= FURNTYPE_MAX_STAGES) startStage = 0;

    FURNITURE* instance = furnNewInstanceOfKind(type->kind, name);
    if (instance == nullptr) return nullptr;

    // Counted together with setting the type, since the destructor lowers the count whenever the
    // type is set.
    ++type->liveInstances;
    instance->type = type;
    instance->model = model;
    // Stays set until the last step, when the instance is complete.
    instance->flags |= ENTITY_FLAG_FROZEN;
    // Both classes have a member called `type`: here it is the kind number of the entity, above it
    // is the pointer to the furniture type.
    instance->CELL_ENTITY::type = type->kind;
    instance->subKind = type->subKind;
    instance->stage = startStage;
    // The damage starts at the threshold of the starting stage, so that the two agree: furniture
    // placed in stage 2 begins with thresholds[2] instead of 0.
    if (startStage > 0) instance->damage = type->thresholds[startStage];
    instance->age = 0.0f;

    MATRIX world;
    FURNITURE_recordMatrix(record, &world, &instance->scale);
    if (instance->scale.x != 1.0f || instance->scale.y != 1.0f || instance->scale.z != 1.0f) {
        instance->flags |= FURNITURE_FLAG_SCALED;
    }
    // The body sits at the model's pivot, turned and scaled with the instance.
    const VEC3& c = model->centreOffset;
    // The centre offset goes through the same matrix as the model. With an offset of (0, 1, 0), a
    // y scale of 2, no turn and a position of (5, 0, 0), the body sits at (5, 2, 0).
    instance->bodyPosition = VEC3{world.m[3][0] + c.x * world.m[0][0] + c.y * world.m[1][0] + c.z * world.m[2][0],
                                  world.m[3][1] + c.x * world.m[0][1] + c.y * world.m[1][1] + c.z * world.m[2][1],
                                  world.m[3][2] + c.x * world.m[0][2] + c.y * world.m[1][2] + c.z * world.m[2][2]};

    // A model without a database still gives a working entity, just with no render instance; the
    // render helpers accept that.
    instance->renderInstance = model->database != nullptr && model->database->model != nullptr
                                   ? LMINSTANCE_create(model->database->model)
                                   : nullptr;
    if (instance->renderInstance != nullptr) {
        if (type->flags & FURNTYPE_FLAG_INSTANCE_FLAG_4) instance->renderInstance->flags |= LMINSTANCE_FLAG4;
        const VEC3& s = instance->scale;
        LIGHTS_bindModel(&instance->lighting, instance->renderInstance, std::max(s.x, std::max(s.y, s.z)));
        // Starts dark, and SetActive decides at the end. The matrix is set here because the body
        // and a car's parts are built afterwards.
        instance->lighting.flags |= LIGHTS_MODEL_UNLIT;
        FURNITURE_lightModel(instance->renderInstance, 0);
        FURNITURE_setRenderMatrix(instance, world);
    }
    // The type's flag is a negative one: the lighting bit is set when it is absent.
    if ((type->flags & FURNTYPE_FLAG_NO_LIGHTING_0X100) == 0) instance->lighting.flags |= FURNITURE_LIGHT_0X100;
    if (type->flags & FURNTYPE_FLAG_LIGHTING_0X400) instance->lighting.flags |= FURNITURE_LIGHT_0X400;
    const uint32_t tintFlags[2] = {FURNITURE_LIGHT_FIRST_TINT, FURNITURE_LIGHT_SECOND_TINT};
    uint32_t* tints[2] = {&instance->lighting.colour1, &instance->lighting.colour2};
    for (int t = 0; t < 2; ++t) {
        const VEC3& tint = type->tints[t];
        // A tint of exactly zero means that the type has none, so black cannot be asked for this
        // way.
        if (tint.x == 0.0f && tint.y == 0.0f && tint.z == 0.0f) continue;
        instance->lighting.flags |= tintFlags[t];
        *tints[t] = furnPackTint(tint);
    }

    if (type->flags & FURNTYPE_FLAG_MOVES) instance->flags |= ENTITY_FLAG_HAS_BODY;
    if (type->flags & FURNTYPE_FLAG_KEPT_STILL) instance->flags |= ENTITY_FLAG_NOT_WOKEN_BY_TOUCH;
    // A break-loose damage gives the furniture a body even when its type is not marked as moving.
    if (type->breakLooseDamage != 0.0f) {
        instance->flags |= ENTITY_FLAG_HAS_BODY;
        instance->breakLooseDamage = type->breakLooseDamage;
    }
    if (type->secondBodyParameter != 0.0f) instance->secondBodyParameter = type->secondBodyParameter;
    instance->flags &= ~ENTITY_FLAG_MOVING;
    instance->atRestTimer = 0.0f;
    // Furniture collides with furniture of both kinds and with cars.
    instance->collisionMask =
        (1u << CELL_ENTITY_FURNITURE) | (1u << CELL_ENTITY_CAR) | (1u << CELL_ENTITY_FURNITURE_SECOND);
    MakeBody(instance, instance->bodyPosition, world);

    // A car reads its car file and finds its part nodes once it has its model and instance.
    if (type->kind == FURNTYPE_KIND_CAR) static_cast<CCar*>(instance)->Build();

    if (instance->renderInstance != nullptr) {
        FURNITURE_refreshRender(instance);
        // Starts with the flag cleared; SetActive below sets it if the cell is visible.
        LMINSTANCE_clearFlag1(instance->renderInstance);
        FURNITURE_showInWorld(instance->renderInstance, 1);
    }
    SetCell(instance, cell);
    ReserveConstraints(instance, cell);
    TakeAnimated(instance);
    // Furniture outside every cell, or in a cell that is not visible, starts inactive. This
    // follows SetCell and the building of the model, which the idle effect may need.
    instance->SetActive(cell != nullptr && (cell->flags & CELL_FLAG_VISIBLE) != 0 ? 1 : 0);
    instance->flags &= ~ENTITY_FLAG_FROZEN;
    return instance;
}
