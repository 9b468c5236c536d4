/*
 * Builds and frees the models that furniture instances share, kept in a table keyed by a
 * case-blind hash of the name. Create enters a record with its type, Load fills it with collision
 * primitives, bounds and the engine database, and Destroy takes it out and frees what Load made.
 * One recursive lock guards the table, but not the contents of a model. Load can also write
 * outside the model, to the car seat array and to the type's markers.
 */
#include "game/furniture/furniture_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/memory/hash_table.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "collide/compound_bounds.h"
#include "collide/primitive.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/collisprim_file.h"
#include "game/furniture/furniture_type.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"

FURNITURE_SEAT FURNITURE_carSeats[FURNITURE_SEAT_COUNT];
// Matched as endings of node names. "passb" cannot catch "passbl" or "passbr", since those end in
// another letter, so the order matters only as the index into FURNITURE_carSeats.
const char* const FURNITURE_SEAT_NAMES[FURNITURE_SEAT_COUNT] = {"driver", "passf", "passbl", "passbr", "passb"};

namespace {

constexpr uint32_t FURNMODEL_TABLE_SLOTS = 256;
constexpr uint32_t FURNMODEL_PATH_SIZE = 260;
constexpr float FURNMODEL_DEGREES_TO_RADIANS = 3.14159265f / 180.0f;
// Furniture databases are read without their projector lights.
constexpr uint32_t FURNMODEL_DATABASE_LOAD_FLAGS = 12;

// Models are made on the scene loader thread and released on the main thread.
std::recursive_mutex g_furnModelLock;
HASHTABLE g_furnModels{};
bool g_furnModelTableMade = false;

VEC3 furnMarkerAngles(const COLLISPRIM_FILE* file, int32_t n, float sign) {
    const VEC3 a = COLLISPRIM_getAngles(file, n);
    return VEC3{sign * a.x * FURNMODEL_DEGREES_TO_RADIANS, sign * a.y * FURNMODEL_DEGREES_TO_RADIANS,
                sign * a.z * FURNMODEL_DEGREES_TO_RADIANS};
}

// "<folder>/" for the model: the type's folder (a car's is the whole path),
// or the level's "furn" folder that holds "<name>.lmd". 0 when none is found.
int furnModelFolder(const FURNITURE_TYPE* type, const char* name, char* out) {
    if (type != nullptr && type->folder[0] != '\0') {
        const size_t length = std::strlen(type->folder);
        const char last = type->folder[length - 1];
        // A car's folder is used as it stands. Any other gets a slash only when it lacks one, so
        // "a/b" and "a/b/" both give "a/b/".
        const bool ends = type->kind == FURNTYPE_KIND_CAR || last == '/' || last == '\\';
        std::snprintf(out, FURNMODEL_PATH_SIZE, "%s%s", type->folder, ends ? "" : "/");
        return 1;
    }
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    return setup != nullptr && LEVEL::FindFile(setup, "furn", LEVEL::Folder(), name, ".lmd", out);
}

void furnReadSeats(const COLLISPRIM_FILE* file) {
    // Cleared first so that a seat the file does not name reads as absent and not as the previous
    // car's. With two nodes for one seat, the later one stays.
    std::memset(FURNITURE_carSeats, 0, sizeof FURNITURE_carSeats);
    const int32_t count = COLLISPRIM_getCount(file);
    for (int32_t n = 0; n < count; ++n) {
        for (int32_t seat = 0; seat < FURNITURE_SEAT_COUNT; ++seat) {
            if (!COLLISPRIM_nameEndsWith(COLLISPRIM_getName(file, n), FURNITURE_SEAT_NAMES[seat])) continue;
            FURNITURE_carSeats[seat].position = COLLISPRIM_getPosition(file, n);
            FURNITURE_carSeats[seat].angles = furnMarkerAngles(file, n, 1.0f);
            FURNITURE_carSeats[seat].present = 1;
        }
    }
}

void furnReadAttachmentMarkers(const COLLISPRIM_FILE* file, FURNITURE_TYPE* type) {
    const int32_t count = COLLISPRIM_getCount(file);
    for (int32_t n = 0; n < count; ++n) {
        const char* name = COLLISPRIM_getName(file, n);
        const VEC3 p = COLLISPRIM_getPosition(file, n);
        if (COLLISPRIM_nameEndsWith(name, ":link")) {
            // The link marker is stored negated, position and angles alike, unlike the fire and
            // eject markers. All of them go to the type, so models that share a type overwrite one
            // another's values and the last one loaded counts.
            type->linkPosition = VEC3{-p.x, -p.y, -p.z};
            type->linkAngles = furnMarkerAngles(file, n, -1.0f);
        } else if (COLLISPRIM_nameEndsWith(name, ":fire")) {
            type->firePosition = p;
        } else if (COLLISPRIM_nameEndsWith(name, ":eject")) {
            type->ejectPosition = p;
        }
    }
}

}  // namespace

void FURNITURE_MODEL::InitTable() {
    const std::lock_guard<std::recursive_mutex> hold(g_furnModelLock);
    // ReleaseAll and the Destroy calls under it take the lock again on this thread, which is why
    // it has to be recursive.
    if (g_furnModelTableMade) ReleaseAll();
    HASHTABLE_init(&g_furnModels, FURNMODEL_TABLE_SLOTS);
    g_furnModelTableMade = true;
}

void FURNITURE_MODEL::ReleaseAll() {
    const std::lock_guard<std::recursive_mutex> hold(g_furnModelLock);
    if (!g_furnModelTableMade) return;
    HASHTABLE_ITER iterator;
    // Deleting removes the entry, so the walk restarts after each one.
    for (;;) {
        HASHTABLE_iterBegin(&iterator, &g_furnModels);
        auto* model = static_cast<FURNITURE_MODEL*>(HASHTABLE_iterNext(&iterator));
        if (model == nullptr) break;
        // The loop ends because Destroy removes the entry by nameId, so a model's nameId must not
        // change once Create has entered it.
        Delete(model);
    }
    HASHTABLE_destroy(&g_furnModels);
    g_furnModelTableMade = false;
}

int32_t FURNITURE_MODEL::Count() {
    const std::lock_guard<std::recursive_mutex> hold(g_furnModelLock);
    if (!g_furnModelTableMade) return 0;
    int32_t count = 0;
    HASHTABLE_ITER iterator;
    HASHTABLE_iterBegin(&iterator, &g_furnModels);
    while (HASHTABLE_iterNext(&iterator) != nullptr) ++count;
    return count;
}

FURNITURE_MODEL* FURNITURE_MODEL::New() {
    return new FURNITURE_MODEL{};
}

void FURNITURE_MODEL::Delete(FURNITURE_MODEL* model) {
    if (model == nullptr) return;
    Destroy(model);
    delete model;
}

int FURNITURE_MODEL::Create(FURNITURE_MODEL* model, const char* name, const char* typeName) {
    // Wipes the record without freeing anything, so it must not yet own primitives or a database.
    std::memset(model, 0, sizeof *model);
    model->nameId = STRING_hashNoCase(0, name);
    // Only 31 characters are kept, but the id is hashed from the full name, so Find still works
    // for longer ones.
    std::snprintf(model->name, sizeof model->name, "%s", name);
    model->type = FURNTYPE_find(STRING_hashNoCase(0, typeName));
    if (model->type == nullptr) {
        std::fprintf(stderr, "FURNITURE_MODEL > No type '%s' and no default type for '%s'\n", typeName, name);
        return 0;
    }
    model->pushExempt = model->type->pushExempt;
    const std::lock_guard<std::recursive_mutex> hold(g_furnModelLock);
    if (!g_furnModelTableMade) InitTable();
    if (HASHTABLE_find(&g_furnModels, model->nameId) != nullptr) {
        DEBUG_abortPrintf("FURNITURE_MODEL > Name clases with existing object name '%s'\n", name);
    }
    HASHTABLE_insert(&g_furnModels, model->nameId, model);
    return 1;
}

FURNITURE_MODEL* FURNITURE_MODEL::Find(const char* name) {
    const std::lock_guard<std::recursive_mutex> hold(g_furnModelLock);
    if (!g_furnModelTableMade) return nullptr;
    return static_cast<FURNITURE_MODEL*>(HASHTABLE_find(&g_furnModels, STRING_hashNoCase(0, name)));
}

void FURNITURE_MODEL::Destroy(FURNITURE_MODEL* model) {
    {
        const std::lock_guard<std::recursive_mutex> hold(g_furnModelLock);
        // The entry must be this very model: one that Create refused for want of a type may share
        // its id with a model in the table, which has to stay. Removal comes before freeing so
        // that Find cannot return a half-freed model.
        if (g_furnModelTableMade && HASHTABLE_find(&g_furnModels, model->nameId) == model) {
            HASHTABLE_remove(&g_furnModels, model->nameId);
        }
    }
    for (int32_t i = 0; i < model->primitiveCount; ++i) delete model->primitives[i];
    delete[] model->primitives;
    delete model->bounds;
    model->primitives = nullptr;
    model->bounds = nullptr;
    model->primitiveCount = 0;
    if (model->database != nullptr) {
        if (LM_Instance* source = model->database->model) {
            // The count is copied first because the releases lower it. A count of 3, the model's
            // own reference and two render instances, gives three releases.
            for (uint16_t n = source->instanceCount; n > 0; --n) LM_releaseDatabase(source);
        }
        model->database = nullptr;
    }
}

// Call after Create, since the type's folder, kind and sub-kind steer the load. Collision file and
// database share one path, built without an extension.
int FURNITURE_MODEL::Load(const char* modelName, uint32_t flags) {
    char folder[FURNMODEL_PATH_SIZE];
    if (!furnModelFolder(type, modelName, folder)) return 0;
    char path[FURNMODEL_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s%s", folder, modelName);

    COLLISPRIM_FILE file;
    COLLISPRIM_load(&file, path, flags);
    const int32_t solid = COLLISPRIM_countSolid(&file);
    const bool hasNodes = COLLISPRIM_getCount(&file) > 0;
    // Sized for the solid nodes only. A file with markers alone leaves primitives null, yet it
    // still goes through the build below for its centre offset.
    if (solid > 0) primitives = new CPrimitive*[static_cast<size_t>(solid)];
    int32_t made = 0;
    if (hasNodes) {
        centreOffset = VEC3{0.0f, 0.0f, 0.0f};
        // Primitives are kept about the pivot: the instance adds the offset back.
        made = COLLISPRIM_buildModel(&file, primitives, &centreOffset, 1, nullptr);
        if (type->subKind >= 1 && type->subKind <= 3) furnReadAttachmentMarkers(&file, type);
    }
    // The seats are the last car model's: one without nodes has none.
    if (type->kind == FURNTYPE_KIND_CAR) furnReadSeats(&file);
    COLLISPRIM_free(&file);
    primitiveCount = made;

    // The cache appends ".lmd"; the template it registers is known by the same path.
    database = nullptr;
    if (LM_Database* loaded = LM_loadDatabase(path, FURNMODEL_DATABASE_LOAD_FLAGS)) {
        if (LM_findModel(path, 1) != nullptr) database = loaded;
    }

    // Either half is enough: a model with nodes but no database succeeds, so database can be null
    // after a successful load.
    if (!hasNodes && database == nullptr) return 0;
    BuildBounds(this);
    return 1;
}

void FURNITURE_MODEL::BuildBounds(FURNITURE_MODEL* model) {
    if (model->primitiveCount <= 1) return;
    // A model's capsules start at their position, but the bound reads a
    // capsule's position as its centre: hand it centred copies.
    std::vector<CCapsulePrimitive> centred;
    // The shapes list holds pointers into centred, so that vector must not reallocate. One slot
    // per primitive covers the case where all are capsules.
    centred.reserve(static_cast<size_t>(model->primitiveCount));
    std::vector<const CPrimitive*> shapes;
    for (int32_t i = 0; i < model->primitiveCount; ++i) {
        const CPrimitive* shape = model->primitives[i];
        if (shape->type == COLSHAPE_CAPSULE) {
            CCapsulePrimitive copy;
            COLSHAPE_copyCapsule(&copy, *static_cast<const CCapsulePrimitive*>(shape));
            // Half the length along the axis: position z 1, axis (0, 0, 1) and length 2 give a
            // centre at z 2. The model's own capsule is untouched.
            copy.position.x += copy.axis.x * copy.length * 0.5f;
            copy.position.y += copy.axis.y * copy.length * 0.5f;
            copy.position.z += copy.axis.z * copy.length * 0.5f;
            centred.push_back(copy);
            shape = &centred.back();
        }
        shapes.push_back(shape);
    }
    auto* box = new CBoxPrimitive;
    COLSHAPE_initBoxDefault(box);
    // The old bounds are replaced only on success, so a failed build leaves them as they were.
    if (COLL_compoundBounds(shapes.data(), static_cast<int>(shapes.size()), box)) {
        delete model->bounds;
        model->bounds = box;
    } else {
        delete box;
    }
}
