// The named-resource cache: every material loaded from an engine database is entered under its
// name hash and the key of the database that uses it; a database that loads a material equal
// to a cached one gives its copy up and uses the cached one. Unnamed materials sit on a list of
// their own. One re-entrant lock guards the table, the chains, the unnamed list and every
// reference-count change made here; it is taken before the material kind's own lock.
#pragma once

#include <cstdint>

struct HASHTABLE;
struct LM_MATERIAL;

constexpr uint32_t LMCACHE_SLOTS = 512;

// Creates the cache (a 512-slot table, an empty unnamed list and the lock). Without memory for
// the table every later operation that needs it does nothing.
void LMCACHE_create();
// Purges every material, then frees the table and the lock.
void LMCACHE_destroy();

// Enters the material under (hash, owner): 1 added; 0 when an equal material was cached, which
// then belongs to `owner` while the new one is marked as not cached.
int LMCACHE_add(LM_MATERIAL* material, uint32_t hash, uint32_t owner);
// Pushes the material on the unnamed list (the caller holds the lock or needs none).
LM_MATERIAL* LMCACHE_addUnnamed(LM_MATERIAL* material);
// The material of that hash whose owner key is `owner`, with one more reference; null when none.
LM_MATERIAL* LMCACHE_find(uint32_t hash, uint32_t owner);
// LMCACHE_find by texts (a null text hashes to 0).
LM_MATERIAL* LMMAT_find(const char* name, const char* owner);
// Takes the material out of its chain or of the unnamed list; its own fields stay.
void LMCACHE_remove(LM_MATERIAL* material);

// Drops one reference. A named material stays cached at count 0 until a purge; an unnamed one
// that reaches 0, or any material whose count was already 0, is destroyed.
void LMMAT_releaseRef(LM_MATERIAL* material);
// Removes the material from the cache (unless marked not cached) and releases its contents; the
// record stays.
void LMMAT_discard(LM_MATERIAL* material);
// Destroys the unreferenced named materials; with `all`, every material, unnamed ones first.
void LMMAT_purge(int all);

// The cache lock, for callers of LMCACHE_addUnnamed (re-entrant). It comes after the engine's
// locks: a caller that may release a material under it takes LM_lock first.
void LMCACHE_enterLock();
void LMCACHE_leaveLock();

// For tests and statistics.
HASHTABLE* LMCACHE_getTable();
LM_MATERIAL* LMCACHE_getUnnamed();
