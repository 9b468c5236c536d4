// Character animation objects per frame: 256 of them on bodies of 20 bones, each cross-fading
// between two looping animations of the database every second (staggered), updated and
// evaluated (goal: under 4 ms a frame on one core, and no pool allocation after the first frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/anm_system.h"
#include "base/memory/memory_pool.h"
#include "bench_data_tree.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "lm/instance/lm_instance.h"

namespace {

constexpr int kCharacters = 256;
constexpr int32_t kFirstAnimation = 11;
constexpr int kFramesBetweenRequests = 30;

struct Crowd {
    BenchDataTree tree;
    LM_Instance* body = nullptr;
    std::vector<std::unique_ptr<CHARANIM>> animations;
    int frame = 0;
    bool ok = false;

    Crowd() {
        if (!tree.open("places/bench")) return;
        std::vector<tools::AnimDbEntry> entries = tools::walkAnimDbEntries();
        tools::AnimDbEntry stride = entries.back();
        stride.name = "stride";
        stride.speed = 1.5f;
        entries.push_back(stride);
        const tools::AnimDbFiles files = tools::writeAnimDb(entries);
        tree.write("CHARS/ANIM_DB_GLOBAL.ENT", std::string(files.ent.begin(), files.ent.end()));
        tree.write("CHARS/ANIM_DB_GLOBAL.DAT", std::string(files.dat.begin(), files.dat.end()));
        MORPHMAPS_load();
        ANIMDB_loadGlobal();
        if (ANIMDB_get() == nullptr || ANIMDB_get()->count != kFirstAnimation + 2) return;
        ANM_getSystem()->frameTime = 1.0f / 30.0f;
        body = LMINSTANCE_createTemplate(0);
        body->boneCount = ANM_MAX_BONES;
        for (int i = 0; i < kCharacters; ++i) {
            auto a = std::make_unique<CHARANIM>();
            LM_Instance* instance = LMINSTANCE_create(body);
            LMINSTANCE_createAnimation(instance, 0);
            CHARMODEL_setBody(&a->model, instance);
            animations.push_back(std::move(a));
        }
        ok = true;
    }

    ~Crowd() {
        animations.clear();
        if (body != nullptr) LMINSTANCE_destroy(body);
        ANIMDB_shutdown();
    }

    // Each character asks for the other animation once a second, a frame after its neighbour.
    void step() {
        for (int i = 0; i < kCharacters; ++i) {
            CHARANIM* a = animations[static_cast<size_t>(i)].get();
            if ((frame + i) % kFramesBetweenRequests == 0) {
                const int32_t next = a->base.idA == kFirstAnimation ? kFirstAnimation + 1 : kFirstAnimation;
                ANIM_playBase(a, next, 0, 0.0f, 0.25f, 0.0f, 1.0f, 0.0f);
            }
            a->Update(nullptr);
        }
        ++frame;
    }
};

void BM_CharAnimCrowdFrame(benchmark::State& state) {
    Crowd crowd;
    if (!crowd.ok) {
        state.SkipWithError("the animation database could not be made");
        return;
    }
    crowd.step();  // the first frame makes every skeleton's work areas
    constexpr int kCounted = 60;
    const size_t before = MEM_getAllocationsMade();
    for (int i = 0; i < kCounted; ++i) crowd.step();
    state.counters["allocations_per_frame"] = static_cast<double>(MEM_getAllocationsMade() - before) / kCounted;
    for (auto _ : state) crowd.step();
    int playing = 0, blending = 0;
    for (const auto& a : crowd.animations) {
        playing += a->base.idA >= kFirstAnimation;
        blending += a->base.blend != nullptr;
    }
    state.counters["playing"] = playing;
    state.counters["blending"] = blending;
}
BENCHMARK(BM_CharAnimCrowdFrame)->Unit(benchmark::kMillisecond);

}  // namespace
