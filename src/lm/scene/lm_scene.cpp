/*
 * Ties a scene's database and its octree process to a context's scene slot, and takes them apart
 * again. The slot is filled only after both have loaded, when a reference is also taken on the
 * database's root.
 */
#include "lm/scene/lm_scene.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"

#include <cstdio>

namespace {

// Databases of scenes carry their projector lights, built.
constexpr uint32_t kSceneLoadFlags = 14;

}  // namespace

LM_SceneSlot* LMSCENE_load(const char* name, LM_Context* context) {
    LM_StdContextData* data = LMCONTEXT_stdData(context);
    if (!name || !data) return nullptr;
    LM_Database* database = LM_loadDatabase(name, kSceneLoadFlags);
    if (!database || !database->model) return nullptr;
    LM_Instance* root = database->model;
    LM_SceneSlot* slot = LMCONTEXT_stdFindSceneSlot(data);
    char path[260];
    const int length = std::snprintf(path, sizeof(path), "%s.smd", name);
    LM_Process* process = LMOCTREE_createType();
    // A name of 255 characters makes a path of 259, which fits with its terminator; one of 256 is
    // refused like a failed load.
    if (length < 0 || length >= static_cast<int>(sizeof(path)) || !process->load(process, root, path)) {
        LMPROC_destroy(process);
        // A database nobody else holds goes again: the failed load leaves nothing behind.
        if (root->instanceCount == 0) LM_releaseDatabase(root);
        return nullptr;
    }
    LM_addInstanceRef(root);
    slot->root = root;
    slot->octree = process;
    LM_contextAddSceneObject(context, &process->header);
    return slot;
}

void LMSCENE_unload(LM_Context* context, LM_SceneSlot* slot) {
    if (!slot) return;
    if (LM_Process* process = slot->octree) {
        // The process leaves the context before it is destroyed, so no stale header stays listed,
        // and the database goes last because the octree's nodes point at its parts.
        LM_contextRemoveSceneObject(context, &process->header);
        LMPROC_destroy(process);
    }
    if (slot->root) LM_releaseDatabase(slot->root);
    slot->root = nullptr;
    slot->octree = nullptr;
}
