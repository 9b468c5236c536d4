// The model cache and the engine's resource lists. Every database is loaded once: the first
// request by path reads it (LMD_load) and later ones find it by the hash of the resolved path.
// Instances are made from the loaded templates by name; templates nobody uses, shared object
// parts, unreferenced materials, textures and vertex shaders go in one purge when a level or
// scene is unloaded. The engine light list and the shared object list live here too.
//
// Nothing here takes a lock: callers serialise loads and releases with the shared load lock.
#pragma once

#include <cstdint>

struct LM_Database;
struct LM_Instance;
struct LM_LIGHT;
struct LM_Object;

// Template flags the cache reads: loaded from a database, and kept through every purge.
constexpr uint32_t LM_MODEL_FROM_DATABASE = 2;
constexpr uint32_t LM_MODEL_KEEP = 8;

constexpr uint32_t LM_MODEL_TABLE_SLOTS = 512;
constexpr uint32_t LM_MODEL_PATH_SIZE = 256;

// Called when the engine opens and closes. Closing destroys every template still loaded and
// every light still listed, whatever holds them: their memory does not outlive the engine.
void LM_initTables();
void LM_shutdownTables();

// The database of the path (macros resolved), loaded on first use with the load flags; null
// when it cannot be read. A database already loaded is returned as it is.
LM_Database* LM_loadDatabase(const char* path, uint32_t loadFlags);
LM_Database* LM_loadDatabaseAll(const char* path);
// The template loaded from the path, or null; with add, one more instance counted on it.
LM_Instance* LM_findModel(const char* path, int add);
LM_Instance* LM_addObjectRef(const char* path);
// A new instance of the template loaded from the path; null when none is.
LM_Instance* LM_createInstanceByName(const char* path);
void LM_addInstanceRef(LM_Instance* model);
// Enters a template under its name hash (its kind word) at the front of the loaded-model list.
void LM_registerModel(LM_Instance* model);

// A database template: one instance count less while it has any; at 0 the template and its
// database entry go. An instance: its template's count drops and the instance is destroyed.
void LM_releaseDatabase(LM_Instance* model);
// Releases every template with no instances and no keep flag, then every shared object part
// nobody uses and no template owns.
void LM_purgeDatabases();
// Destroys every listed texture without references that is not resident.
void LM_purgeTextures();
// What an unload gives back: databases, then unreferenced materials, then textures (those the
// released materials held included).
void LM_purgeUnused();
// LM_purgeUnused, then unreferenced vertex shaders.
void LM_purgeAll();

uint32_t LM_getDatabaseCount();
LM_Database* LM_getDatabaseList();  // newest first
LM_Instance* LM_getModelList();     // newest first, through each template's next-model link
LM_Instance* LM_findModelByHash(uint32_t nameHash);

// The engine light list, newest first.
LM_LIGHT* LMLIGHT_find(uint32_t nameHash);
// 1 added at the front; 0 when a light of that name hash is listed (nothing changes).
int LMLIGHT_add(LM_LIGHT* light);
// Unlinks the light (when listed), kills it and gives the record back.
void LMLIGHT_destroy(LM_LIGHT* light);
LM_LIGHT* LMLIGHT_getList();

// The shared object list is the engine's object part list, keyed by (name hash, owner key).
// Appends the part unless one of the same keys is listed.
void LM_addSharedObject(LM_Object* object);
// The listed part of those keys with one more use, or null.
LM_Object* LM_findSharedObject(uint32_t key, uint32_t subKey);
// A loaded part nobody uses leaves the list and is destroyed; one still in use loses a use. A
// copy made for an instance gives its part's use back and is destroyed.
void LM_releaseSharedObject(LM_Object* object);
