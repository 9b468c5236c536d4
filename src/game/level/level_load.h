// Level load and unload, and the level's per-frame update.
//
// A load runs on the loader thread "LEVEL::LoadingProcess", made once and
// resumed for every load, while the main thread keeps drawing the loading
// screen: LEVEL_FLAGS goes from requested (4) to loading (8) to running (16),
// with two frames between the request and the load. The loader thread calls
// every component's loader under the level lock, starts the player's section
// and waits for the scene loader before it reports the level running and
// suspends itself again.
//
// Everything here runs on the main thread except LEVEL::Load and the loader
// thread's own steps; while the loader works (LEVEL::LoaderWorking) the main
// thread touches no level data.
#pragma once

#include <cstdint>

struct LEVEL_SETUP;

namespace LEVEL {

// Per-frame step: turns a request into a load (unloading a running level
// first), runs the loading process while the level loads, then updates the
// level's cameras and global entities. 0 while the frame's game update must
// stop (loading, or no level running), else 1.
int Update(float dt, float entityDt);
// The request handling of Update alone: unload when running, then loading.
void RequestReload();
// 0 during the first two calls after a request, and while the run must stop
// (frame limit, closed window) before the load has finished; 1 when the level
// is loaded.
int LoadingProcess();
// The whole load of the selected level (the loader thread runs it).
void Load();
// Releases the running level (main thread). Waits for the scene loader to go
// idle before it takes the level lock, never while holding it.
void Unload();
// One frame outside the main loop (loading and settling).
void RenderLoadingFrame();

// 1 while the loader thread works on a load.
int LoaderWorking();
// Loading-process calls since the last request.
int32_t LoadingFrameCount();
// Forgets the program's first front-end background load (tests).
void ResetLoadingState();

}  // namespace LEVEL
