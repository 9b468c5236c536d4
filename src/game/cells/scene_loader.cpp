// The "Scene Load" thread and the cell contents it streams: a cell's furniture
// instances and its engine scene, loaded one request at a time under the level
// lock. The game posts a request only while the busy word is 0 and posts it
// synchronously, so the thread always sees a whole request; the game then
// polls the busy word, and a thread with nothing else to do sleeps on the idle
// event between polls.
#include <atomic>
#include <cstdio>

#include "base/system/thread.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_internal.h"
#include "game/cells/cell_scene.h"
#include "game/cells/skybox.h"
#include "game/entities/level_lock.h"
#include "game/entities/level_selection.h"
#include "game/furniture/furniture.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_render_list.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/scene/lm_scene.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/time.h"

namespace {

constexpr const char* kSceneLoaderThreadName = "Scene Load";

std::atomic<THREAD_RECORD*> g_sceneLoaderThread{nullptr};
// The thread registry's generation the loader was started under: a system shut-down frees the
// registry, whose slots the next start-up hands out again, so a record from before it would name
// another thread. The old thread stays parked for good and a new one starts on the next request.
std::atomic<uint32_t> g_sceneLoaderGeneration{0};

THREAD_RECORD* sceneLoaderThread() {
    THREAD_RECORD* thread = g_sceneLoaderThread.load(std::memory_order_acquire);
    return g_sceneLoaderGeneration.load(std::memory_order_acquire) == THREAD_registryGeneration() ? thread : nullptr;
}
// 1 while the loader starts or works on a request, 0 while it waits.
std::atomic<int32_t> g_sceneLoaderBusy{0};
std::atomic<CELL*> g_sceneRequestCell{nullptr};
std::atomic<const char*> g_sceneRequestName{nullptr};
std::atomic<int32_t> g_sceneRequestSky{0};
// Reset before each request is posted, set when the thread goes back to waiting: what a
// waiting thread sleeps on instead of spinning on the busy word.
HANDLE sceneLoaderIdleEvent() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return event;
}

// The loader's own changes of a cell's flags: the game thread reads them once
// the busy word says the request is done.
void sceneLoaderSetCellFlags(CELL* cell, uint32_t clear, uint32_t set) {
    cell->flags &= ~clear;
    cell->flags |= set;
}

void sceneLoaderLoadCell(CELL* cell, const char* name) {
    char path[LEVEL_PATH_SIZE + 2 * CELLBIN_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s\\cells\\%s", LEVEL::Folder(), name);
    sceneLoaderSetCellFlags(cell, CELL_FLAG_LOADED | CELL_FLAG_ACTIVE, CELL_FLAG_LOADING);
    const CELL_MEMORY_SAMPLE before = CELL::SampleMemory();
    FURNITURE::LoadInstances(path, cell);
    CELL::AddMemorySince(cell, before);
    CELL::LoadScene(cell, path);
    sceneLoaderSetCellFlags(cell, CELL_FLAG_LOADING, CELL_FLAG_LOADED);
}

DWORD sceneLoaderProcedure(void*) {
    for (;;) {
        if (THREAD_isStopRequested(nullptr)) break;
        g_sceneLoaderBusy.store(0, std::memory_order_release);
        SetEvent(sceneLoaderIdleEvent());
        THREAD_MESSAGE message;
        THREAD_getMessage(&message);
        g_sceneLoaderBusy.store(1, std::memory_order_release);
        if (THREAD_isStopRequested(nullptr)) break;
        LEVEL_lock();
        // The game thread draws "World" while this thread loads into it. The claim is made for
        // each request, not once: the thread outlives a "World" context that is made again.
        CELL_claimSceneLists();
        if (CELL* cell = g_sceneRequestCell.load(std::memory_order_acquire)) {
            sceneLoaderLoadCell(cell, g_sceneRequestName.load(std::memory_order_acquire));
            g_sceneRequestCell.store(nullptr, std::memory_order_release);
        }
        if (const int32_t sky = g_sceneRequestSky.load(std::memory_order_acquire)) {
            SKYBOX_select(SKYBOX_slotOfNumber(sky));
            g_sceneRequestSky.store(0, std::memory_order_release);
        }
        LEVEL_unlock();
    }
    g_sceneLoaderBusy.store(0, std::memory_order_release);
    SetEvent(sceneLoaderIdleEvent());
    return 0;
}

void sceneLoaderWakeUp() {
    ResetEvent(sceneLoaderIdleEvent());
    THREAD_postMessage(sceneLoaderThread(), 1, 0, THREAD_POST_SYNC);
}

}  // namespace

void CELL::StartLoader() {
    if (sceneLoaderThread() != nullptr) return;
    g_sceneRequestCell.store(nullptr, std::memory_order_release);
    g_sceneRequestSky.store(0, std::memory_order_release);
    g_sceneLoaderBusy.store(1, std::memory_order_release);
    THREAD_RECORD* thread = THREAD_start(sceneLoaderProcedure, THREAD_LEVEL_ABOVE_NORMAL | THREAD_START_SUSPENDED, 0,
                                         nullptr, kSceneLoaderThreadName);
    if (thread == nullptr) {
        std::fprintf(stderr, "CELL::StartLoader > Cannot start the \"%s\" thread\n", kSceneLoaderThreadName);
        g_sceneLoaderBusy.store(0, std::memory_order_release);
        return;
    }
    g_sceneLoaderGeneration.store(THREAD_registryGeneration(), std::memory_order_release);
    g_sceneLoaderThread.store(thread, std::memory_order_release);
    THREAD_resume(thread);
}

bool CELL::IsLoaderIdle() {
    StartLoader();
    return g_sceneLoaderBusy.load(std::memory_order_acquire) <= 0;
}

void CELL::WaitForLoader(uint32_t milliseconds) {
    if (IsLoaderIdle()) return;
    WaitForSingleObject(sceneLoaderIdleEvent(), milliseconds);
}

bool CELL::LoaderBusy() {
    return sceneLoaderThread() != nullptr && g_sceneLoaderBusy.load(std::memory_order_acquire) > 0;
}

void CELL::RequestInstanceLoad(CELL* cell, const char* name) {
    StartLoader();
    if (sceneLoaderThread() == nullptr) return;
    if (g_sceneLoaderBusy.load(std::memory_order_acquire) != 0) return;
    g_sceneRequestName.store(name, std::memory_order_release);
    g_sceneRequestCell.store(cell, std::memory_order_release);
    sceneLoaderWakeUp();
}

void CELL::RequestLoad(int32_t skySlot) {
    StartLoader();
    if (sceneLoaderThread() == nullptr) return;
    if (g_sceneLoaderBusy.load(std::memory_order_acquire) != 0) return;
    g_sceneRequestSky.store(skySlot, std::memory_order_release);
    sceneLoaderWakeUp();
}

void CELL::StopLoader() {
    THREAD_RECORD* thread = sceneLoaderThread();
    if (thread == nullptr) return;
    THREAD_stop(thread);
    while (!THREAD_isFinished(thread)) {
        THREAD_postMessage(thread, 0, 0, 0);
        Sleep(1);
    }
    THREAD_stop(thread);
    g_sceneLoaderThread.store(nullptr, std::memory_order_release);
    g_sceneLoaderBusy.store(0, std::memory_order_release);
}

CELL_SCENE* CELL_loadScene(const char* path) {
    auto* scene = new CELL_SCENE{};
    if (LM_Context* world = CONTEXT_get(CONTEXT_WORLD)) {
        scene->slot = LMSCENE_load(path, world);
        if (scene->slot == nullptr) std::fprintf(stderr, "CELL::LoadScene > Cannot load the scene '%s'\n", path);
    }
    if (scene->slot != nullptr) {
        scene->first = scene->slot->root;
    } else if (LM_poolExists() != 0) {
        scene->first = LMINSTANCE_createTemplate(0);
    }
    return scene;
}

void CELL_showScene(CELL_SCENE* scene, int shown) {
    if (scene == nullptr) return;
    scene->shown = shown != 0 ? 1 : 0;
    if (scene->slot == nullptr || scene->slot->octree == nullptr) return;
    if (shown != 0) {
        LMPROC_enable(scene->slot->octree);
    } else {
        LMPROC_disable(scene->slot->octree);
    }
}

void CELL_freeScene(CELL_SCENE* scene) {
    if (scene == nullptr) return;
    if (scene->slot != nullptr) {
        if (LM_Context* world = CONTEXT_get(CONTEXT_WORLD)) LMSCENE_unload(world, scene->slot);
    } else if (scene->first != nullptr) {
        LMINSTANCE_destroy(scene->first);
    }
    delete scene;
}

void CELL_claimSceneLists() {
    if (LM_Context* world = CONTEXT_get(CONTEXT_WORLD)) LMCONTEXT_claimLists(world);
}

void CELL_commitScenes() {
    if (LM_Context* world = CONTEXT_get(CONTEXT_WORLD)) LM_renderListCommitDeferred(world);
    SKYBOX_commit();
}

void CELL::LoadScene(CELL* cell, const char* path) {
    const CELL_MEMORY_SAMPLE before = SampleMemory();
    CELL_SCENE* scene = CELL_loadScene(path);
    // Hidden until a visibility pass sees the cell.
    CELL_showScene(scene, 0);
    // The lights of a new scene count as changed, over a colour of opaque black.
    if (scene->first != nullptr) LMINSTANCE_setColour(scene->first, 0.0f, 0.0f, 0.0f, 1.0f);
    cell->scene = scene;
    AddMemorySince(cell, before);
}

void CELL::UnloadScene(CELL* cell, int release) {
    if (cell->scene == nullptr) return;
    if (release == 0) {
        CELL_showScene(cell->scene, 0);
        return;
    }
    // A scene unloaded while shown no longer uses its projectors.
    if (cell->scene->shown) CELLS_INTERNAL_projectorsHidden(cell);
    CELL_freeScene(cell->scene);
    cell->scene = nullptr;
    LM_purgeUnused();
    cell->projectorsOn[0] = cell->projectorsOn[1] = 0;
    cell->projectorsOff[0] = cell->projectorsOff[1] = 0;
    CELLS_INTERNAL_dropUnnamedProjectors();
}

void CELL::UnloadContents(CELL* cell) {
    cell->flags &= ~(CELL_FLAG_LOADED | CELL_FLAG_ACTIVE);
    UnloadInstances(cell, 1);
    UnloadScene(cell, 1);
    // The marks point into the scene's model: a mesh decal still building would read the freed
    // scene once the cell loads again.
    DECAL_releaseList(&cell->decals);
    DECALMESH_releaseList(&cell->meshDecals);
}
