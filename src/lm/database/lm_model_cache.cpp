/*
 * Keeps loaded databases and their templates under the hash of their resolved path, each kind in a
 * hash table for lookup and a linked list for walking; table and list must change together.
 * Removing a template takes its database entry along, because both use the same key. Counts decide
 * what may go: the purges walk the lists and remove what stands at zero, holders before the things
 * they hold. The lights have a plain list keyed by name hash, and the shared parts use the object
 * list kept by the object code.
 */
#include "lm/database/lm_model_cache.h"

#include "base/files/environment.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"

#include <cstdio>

namespace {

HASHTABLE g_databaseTable{0, 0xFFFFFFFF, 0, nullptr};
HASHTABLE g_modelTable{0, 0xFFFFFFFF, 0, nullptr};
LM_Database* g_databases = nullptr;
uint32_t g_databaseCount = 0;
LM_Instance* g_models = nullptr;
LM_LIGHT* g_lights = nullptr;

// The hash a path is known by: "%s" of at most 255 characters, macros resolved, no case.
bool hashPath(const char* path, char* resolved, uint32_t* hash) {
    char formatted[LM_MODEL_PATH_SIZE];
    // snprintf answers the length it wanted to write, so 255 characters fit beside the end mark
    // and 256 are refused rather than cut, since a cut path could hash to another model.
    if (std::snprintf(formatted, sizeof formatted, "%s", path) >= static_cast<int>(sizeof formatted)) {
        DEBUG_printf("[LM] Model path \"%s\" is too long\n", path);
        return false;
    }
    // Hashing the resolved text lets a path with macros, its expanded form and any mix of case
    // reach the same entry.
    if (!ENV_resolvePath(formatted, resolved)) return false;
    *hash = STRING_hashNoCase(0, resolved);
    return true;
}

// Walks the links rather than the models, so the head needs no case of its own. A model that is
// not listed is left untouched.
void unlinkModel(LM_Instance* model) {
    for (LM_Instance** link = &g_models; *link; link = &(*link)->nextModel) {
        if (*link == model) {
            *link = model->nextModel;
            model->nextModel = nullptr;
            return;
        }
    }
}

bool modelListed(const LM_Instance* model) {
    for (const LM_Instance* m = g_models; m; m = m->nextModel)
        if (m == model) return true;
    return false;
}

// Finds the entry through the table and only then unlinks it, so an entry must be in both. The
// memory goes last, once neither leads to it.
void forgetDatabase(uint32_t nameHash) {
    auto* entry = static_cast<LM_Database*>(HASHTABLE_find(&g_databaseTable, nameHash));
    if (!entry) return;
    HASHTABLE_remove(&g_databaseTable, nameHash);
    for (LM_Database** link = &g_databases; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    if (g_databaseCount) --g_databaseCount;
    MEM_freeMemory(entry);
}

// A template's database, table entry and list link go; the template itself when listed.
void removeTemplate(LM_Instance* model) {
    // The template's kind word doubles as the database key, so it must be the same path hash the
    // database was entered under.
    forgetDatabase(model->kind);
    // The slot is cleared only if it holds this very template; another one registered under the
    // same hash keeps its entry.
    if (HASHTABLE_find(&g_modelTable, model->kind) == model) HASHTABLE_remove(&g_modelTable, model->kind);
    if (modelListed(model)) {
        unlinkModel(model);
        LMINSTANCE_destroy(model);
    }
}

}  // namespace

// Drops the list heads without freeing anything, so it belongs before the first load or after a
// shutdown.
void LM_initTables() {
    g_databases = nullptr;
    g_databaseCount = 0;
    g_models = nullptr;
    g_lights = nullptr;
    HASHTABLE_clear(&g_databaseTable, LM_MODEL_TABLE_SLOTS);
    HASHTABLE_clear(&g_modelTable, LM_MODEL_TABLE_SLOTS);
}

void LM_shutdownTables() {
    LM_purgeDatabases();
    // What a purge keeps (templates in use or kept, listed lights) would outlive the pools it
    // points into.
    while (g_models) {
        // Calls removeTemplate directly, since LM_releaseDatabase would treat a template without
        // the from-database flag as an instance. The head is listed, so each pass unlinks and
        // destroys it.
        LM_Instance* model = g_models;
        model->instanceCount = 0;
        removeTemplate(model);
        if (g_models == model) g_models = model->nextModel;
    }
    while (g_lights) LMLIGHT_destroy(g_lights);
    while (g_databases) forgetDatabase(g_databases->nameHash);
    LMMAT_purge(1);
    LM_purgeTextures();
    // The tables go after the loops above, which still look up and remove entries in them.
    HASHTABLE_destroy(&g_databaseTable);
    HASHTABLE_destroy(&g_modelTable);
    g_databaseCount = 0;
    LMMOD_setShaderFolder("");
}

LM_Database* LM_loadDatabase(const char* path, uint32_t loadFlags) {
    char resolved[ENV_PATH_SIZE];
    uint32_t hash = 0;
    if (!hashPath(path, resolved, &hash)) return nullptr;
    if (auto* known = static_cast<LM_Database*>(HASHTABLE_find(&g_databaseTable, hash))) return known;
    auto* entry = static_cast<LM_Database*>(LM_alloc(sizeof(LM_Database), MEM_ZERO | 2));
    if (!entry) return nullptr;
    entry->nameHash = hash;
    entry->loadFlags = loadFlags;
    // The entry is in neither table nor list while it loads, so a failure only has to free it and
    // a later request tries again.
    if (!LMD_load(entry, resolved)) {
        MEM_freeMemory(entry);
        return nullptr;
    }
    // Table and list gain the entry together. The shutdown loop depends on this: it ends only
    // because every listed database can be found by its hash.
    HASHTABLE_insert(&g_databaseTable, hash, entry);
    ++g_databaseCount;
    entry->next = g_databases;
    g_databases = entry;
    return entry;
}

LM_Database* LM_loadDatabaseAll(const char* path) {
    return LM_loadDatabase(path, LMD_LOAD_ALL);
}

// Never loads: a path whose template is not registered gives null. A count taken with add is given
// back through LM_releaseDatabase.
LM_Instance* LM_findModel(const char* path, int add) {
    char resolved[ENV_PATH_SIZE];
    uint32_t hash = 0;
    if (!hashPath(path, resolved, &hash)) return nullptr;
    auto* model = static_cast<LM_Instance*>(HASHTABLE_find(&g_modelTable, hash));
    if (model && add) ++model->instanceCount;
    return model;
}

LM_Instance* LM_addObjectRef(const char* path) {
    return LM_findModel(path, 1);
}

LM_Instance* LM_createInstanceByName(const char* path) {
    LM_Instance* model = LM_findModel(path, 0);
    return model ? LMINSTANCE_create(model) : nullptr;
}

void LM_addInstanceRef(LM_Instance* model) {
    ++model->instanceCount;
}

// Call once per template. Registering the head again would make its next link point to itself, and
// every walk of the list would then run for ever.
void LM_registerModel(LM_Instance* model) {
    HASHTABLE_insert(&g_modelTable, model->kind, model);
    model->nextModel = g_models;
    g_models = model;
}

void LM_releaseDatabase(LM_Instance* model) {
    if (!model) return;
    if (model->flags & LM_MODEL_FROM_DATABASE) {
        // Reaching 0 does not remove the template; only a call that finds 0 does. From a count of
        // 2, two calls bring it to 0 and a third, or a purge, removes it.
        if (model->instanceCount > 0) {
            --model->instanceCount;
            return;
        }
        removeTemplate(model);
        return;
    }
    // The template's count is lowered before the instance goes, because the link is read from the
    // instance. A template that drops to 0 here stays loaded until a purge.
    LM_Instance* source = model->templateLink;
    if (source && source->instanceCount > 0) --source->instanceCount;
    LMINSTANCE_destroy(model);
}

void LM_purgeDatabases() {
    for (LM_Instance* model = g_models; model;) {
        // Taken before the release, which may destroy the model and its link with it.
        LM_Instance* next = model->nextModel;
        if (model->instanceCount == 0 && !(model->flags & LM_MODEL_KEEP)) LM_releaseDatabase(model);
        model = next;
    }
    // Also collects parts that LM_releaseSharedObject could not destroy earlier: their owner was
    // cleared then, and they qualify once their last use is gone.
    for (LM_Object* object = LMOBJECT_getList(); object;) {
        LM_Object* next = object->next;
        if (object->useCount == 0 && !object->ownerInstance) LM_releaseSharedObject(object);
        object = next;
    }
}

void LM_purgeTextures() {
    // Held for the whole walk, because the saved next pointer is good only while nobody else
    // changes the list.
    LM_lock();
    for (LM_Texture* texture = LMTEXTURE_getList(); texture;) {
        LM_Texture* next = texture->listNext;
        if (texture->references == 0 && !(texture->flags & LM_TEXFLAG_RESIDENT)) {
            // A release at count 0 is refused (counts never wrap), so the purge unlinks itself.
            LMTEXTURE_unlink(texture);
            LMTEXTURE_destroy(texture);
        }
        texture = next;
    }
    LM_unlock();
}

// The order matters: a texture held by an unused material still has a reference until that
// material goes, so purging textures first would leave it behind.
void LM_purgeUnused() {
    LM_purgeDatabases();
    LMMAT_purge(0);
    LM_purgeTextures();
}

void LM_purgeAll() {
    LM_purgeUnused();
    for (LM_VShader* shader = LMVS_getList(); shader;) {
        LM_VShader* next = shader->next;
        if (shader->references == 0) {
            // At count 0 a release would go below; one taken first makes it the last one.
            ++shader->references;
            LMVS_release(shader);
        }
        shader = next;
    }
}

uint32_t LM_getDatabaseCount() {
    return g_databaseCount;
}

LM_Database* LM_getDatabaseList() {
    return g_databases;
}

LM_Instance* LM_getModelList() {
    return g_models;
}

// Adds no count, so the template may go at the next purge if nothing else holds it.
LM_Instance* LM_findModelByHash(uint32_t nameHash) {
    return static_cast<LM_Instance*>(HASHTABLE_find(&g_modelTable, nameHash));
}

// --- Lights -------------------------------------------------------------------------------------

LM_LIGHT* LMLIGHT_find(uint32_t nameHash) {
    for (LM_LIGHT* light = g_lights; light; light = light->nextLight)
        if (light->nameHash == nameHash) return light;
    return nullptr;
}

int LMLIGHT_add(LM_LIGHT* light) {
    // On 0 the light still belongs to the caller, who must dispose of it, as LMD_buildLight does.
    if (LMLIGHT_find(light->nameHash)) return 0;
    light->nextLight = g_lights;
    g_lights = light;
    return 1;
}

void LMLIGHT_destroy(LM_LIGHT* light) {
    if (!light) return;
    // Unlinked before it is killed, so the list never leads to a dead record. The shutdown loop
    // relies on this to move on to the next light.
    for (LM_LIGHT** link = &g_lights; *link; link = &(*link)->nextLight) {
        if (*link == light) {
            *link = light->nextLight;
            light->nextLight = nullptr;
            break;
        }
    }
    LMLIGHT_kill(light);
    LM_freeResourceOf(light, LM_KIND_LIGHT);
}

LM_LIGHT* LMLIGHT_getList() {
    return g_lights;
}

// --- Shared object parts ----------------------------------------------------------------------

void LM_addSharedObject(LM_Object* object) {
    // Follows the address of each next link, so it ends at the last part's link, or at the list
    // head when the list is empty, and one store appends in both cases.
    LM_Object** tail = LMOBJECT_listHead();
    for (LM_Object* entry = *tail; entry; entry = entry->next) {
        // Adding a listed part again must stop here: the append would clear its next link and cut
        // off the parts behind it.
        if (entry == object || (entry->nameHash == object->nameHash && entry->owner == object->owner)) return;
        tail = &entry->next;
    }
    object->next = nullptr;
    *tail = object;
}

LM_Object* LM_findSharedObject(uint32_t key, uint32_t subKey) {
    for (LM_Object* entry = LMOBJECT_getList(); entry; entry = entry->next) {
        if (entry->nameHash == key && entry->owner == subKey) {
            // This use keeps the purge away from the part until it is given back.
            ++entry->useCount;
            return entry;
        }
    }
    return nullptr;
}

void LM_releaseSharedObject(LM_Object* object) {
    if (!object) return;
    // The use count is not changed here. With 2 copies left, only the owner is cleared, which lets
    // LM_purgeDatabases take the part when the count reaches 0.
    if ((object->flags & LMOBJECT_LOADED) && object->useCount > 0) {
        // Still drawn through instance copies, which give their uses back as they go; the part
        // is left to the purge once the last one has.
        object->ownerInstance = nullptr;
        return;
    }
    // A loaded part leaves the list; a copy gives its part's use back. Both go.
    LMOBJECT_destroy(object);
}
