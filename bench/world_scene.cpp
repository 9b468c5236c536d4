// The World context drawing a scene of 10,000 parts (one quad each, in a 100 x 100 grid) on the
// software device headless: one iteration is one whole engine frame (gather through the scene
// octree, bucketing, draw). Reports frames per second, the pool allocations each frame made
// after the first, and the system heap's (malloc and its kin, counted by the wrappers below, on
// every thread: the device's raster workers too). The contexts' per-frame records come from
// scratches and the device keeps its buffers between draws, so the goal is none of either; the
// whole frame's count includes what the software device allocates for its own clears and draws,
// which the gather-only benchmark leaves out.
#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "lib/lmd_writer.h"
#include "lib/smd_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_lib.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_material.h"
#include "lm/scene/lm_scene.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/platform_folders.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

// The system heap, counted: this program's malloc family stands in front of the C library's.
// Left out under the sanitizers, which put allocators of their own there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VANTREL_COUNT_SYSTEM_HEAP 1
namespace {
std::atomic<size_t> gSystemAllocations{0};
}  // namespace
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    gSystemAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    gSystemAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* old, size_t size) {
    gSystemAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(old, size);
}
void* memalign(size_t alignment, size_t size) {
    gSystemAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace {

size_t systemAllocations() {
#ifdef VANTREL_COUNT_SYSTEM_HEAP
    return gSystemAllocations.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}

constexpr int kSide = 100;  // parts along each side of the grid

tools::LmdMesh gridMesh() {
    tools::LmdMesh mesh;
    mesh.names = {"grid"};
    mesh.materials = {{"tile", "", true}};
    for (int i = 0; i < kSide * kSide; ++i) {
        tools::LmdMeshPart part = tools::lmdQuadPart("tile" + std::to_string(i), "tile", 0.8f, 0xFFFFFFFFu);
        for (tools::LmdMeshVertex& v : part.vertices) {
            v.position[0] += static_cast<float>(i % kSide) - kSide / 2.0f;
            v.position[1] += static_cast<float>(i / kSide) - kSide / 2.0f;
        }
        mesh.parts.push_back(part);
    }
    return mesh;
}

bool plant(const std::filesystem::path& root, const std::string& relative, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    return tools::writeFile(path.string(), bytes);
}

// The engine, its two contexts and the scene, made once for every run of the benchmark (the
// engine's module state outlives a close, so it is not opened twice). Null with a reason.
LM_Context* openScene(const char** why) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vantrel_bench_world_" + std::to_string(getpid()));
    const tools::LmdMesh mesh = gridMesh();
    const auto white = tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                           [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    if (!plant(root, "scenes/grid.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh))) ||
        !plant(root, "scenes/grid.smd", tools::smdBytes(tools::buildSmdTree(mesh))) ||
        !plant(root, "lm/default.wim", tools::writeWim({white})) ||
        !plant(root, "lm/attenuation.wim", tools::writeWim({white}))) {
        *why = "cannot write the scene";
        return nullptr;
    }

    D3D9SIM_resetConfig();
    SYS_init();
    SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
    const SYS_VIDEOMODE_VALUES mode{{0, 0}, 320, 240, 32, SYS_VIDEO_ABORT_BOX};
    SYS_setVideoMode(&mode);
    PLATFORM_setDataRoot(root.c_str());
    FILE_clear();
    ENV_close();
    ENV_reset();
    ENV_open();
    FILE_init();
    ENV_setValue("LM", "lm");
    if (LMLIB_open() != 1) {
        *why = "the engine does not open";
        return nullptr;
    }
    LMMAT_setDeclarationBuilder(LMVDECL_buildPass);
    LMCONTEXT_init();
    LMCONTEXT_registerGameContexts();
    CONTEXT_init();
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    LM_SceneSlot* slot = LMSCENE_load("scenes\\grid", world);
    // Everything is read: the files can go.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!slot) {
        *why = "the scene does not load";
        return nullptr;
    }
    LMPROC_enable(slot->octree);
    LM_Viewport* viewport = LMVIEWPORT_create();
    LM_Camera* camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 500.0f, 1);
    LM_attachCamera(viewport, camera);
    camera->viewport = viewport;
    const D3DXVECTOR3 direction(0, 0, 1), up(0, 1, 0), eye(0, 0, -90);
    LMCAMERA_buildLookMatrix(&camera->world, &direction, &up, &eye);
    camera->flags |= LM_CAMERA_DIRTY;
    LM_contextAddCamera(world, camera);
    LMCONTEXT_renderFrame();  // the first frame sizes what later frames reuse
    return world;
}

// The scene both benchmarks share; null after a failed set-up (why says what failed).
LM_Context* sharedScene(const char** why) {
    static const char* reason = nullptr;
    static LM_Context* world = openScene(&reason);
    *why = reason;
    return world;
}

// Runs step once per iteration on the shared scene and reports steps per second and the pool
// allocations each step made.
template <typename Step>
void runSteps(benchmark::State& state, const char* rateName, const char* allocName, Step step) {
    const char* why = nullptr;
    LM_Context* world = sharedScene(&why);
    if (!world) {
        state.SkipWithError(why);
        return;
    }
    const size_t before = MEM_getAllocationsMade(), systemBefore = systemAllocations();
    int64_t steps = 0;
    for (auto _ : state) {
        step(world);
        ++steps;
    }
    const size_t made = MEM_getAllocationsMade() - before, systemMade = systemAllocations() - systemBefore;
    const double perStep = steps > 0 ? 1.0 / static_cast<double>(steps) : 0.0;
    state.counters[rateName] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters[allocName] = static_cast<double>(made) * perStep;
    state.counters[std::string("system_") + allocName] = static_cast<double>(systemMade) * perStep;
    state.counters["parts"] = kSide * kSide;
}

void BM_WorldSceneFrame(benchmark::State& state) {
    runSteps(state, "frames_per_s", "allocs_per_frame", [](LM_Context*) { LMCONTEXT_renderFrame(); });
}
BENCHMARK(BM_WorldSceneFrame)->Unit(benchmark::kMillisecond);

// The World gather alone (views, the octree walk with its marks, the gather entries) and its end
// of frame: no device call, so every allocation counted is the engine's own.
void BM_WorldSceneGather(benchmark::State& state) {
    runSteps(state, "gathers_per_s", "allocs_per_gather", [](LM_Context* world) {
        LMCONTEXT_stdGather(world);
        LMCONTEXT_stdEndFrame(world);
    });
}
BENCHMARK(BM_WorldSceneGather)->Unit(benchmark::kMillisecond);

}  // namespace
