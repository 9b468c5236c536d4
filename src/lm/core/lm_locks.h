// The engine's two locks: the shared load lock (level load and unload, scene-load requests and
// the whole of a device reset or display switch) and the texture loader lock (texture loads and
// vertex-shader file reads). Order everywhere: shared lock first, loader lock second, and any
// other engine lock (the material cache's) after both: a path that may take both (a device reset,
// a material purge releasing textures) takes them with LM_lock before anything else.
#pragma once

struct LOCK_RECORD;

// The shared load lock; made on first use in a way that two threads cannot both make it, and
// made again on the first use after the system's shut-down freed every lock record.
LOCK_RECORD* LM_getSharedLoadLock();
// The loader lock, or null before the engine opens (or once a shut-down freed its record).
LOCK_RECORD* LM_getLoaderLock();
void LM_createLoaderLock();
void LM_destroyLoaderLock();

// Both locks in order (the loader lock only when it exists), and back in the reverse order.
void LM_lock();
void LM_unlock();
