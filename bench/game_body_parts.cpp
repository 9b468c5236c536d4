// Body-part tests per second: random shot lines, each from a point around a character through a
// point of its body's box, against 64 posed 20-bone characters standing in a row (goal: at least
// one million a second on one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "collide/primitive.h"
#include "game/characters/char_bones.h"
#include "lm/instance/lm_instance.h"

namespace {

constexpr int kCharacters = 64;
constexpr int kLines = 4096;

// A figure standing at the origin: legs, torso, arms held out, head.
constexpr struct {
    // Index into the skeleton's pose array; the bones with no entry here keep the identity pose
    // that Row gives them first.
    int bone;
    float x, y, z;
} kPose[] = {
    {1, 0.0f, 0.0f, 1.7f},   {2, 0.0f, 0.0f, 1.0f},   {10, 0.0f, 0.0f, 1.45f}, {9, -0.1f, 0.0f, 0.9f},
    {7, -0.1f, 0.0f, 0.5f},  {4, -0.1f, 0.0f, 0.1f},  {17, 0.1f, 0.0f, 0.9f},  {15, 0.1f, 0.0f, 0.5f},
    {12, 0.1f, 0.0f, 0.1f},  {3, -0.25f, 0.0f, 1.4f}, {5, -0.5f, 0.0f, 1.4f},  {6, -0.75f, 0.0f, 1.4f},
    {11, 0.25f, 0.0f, 1.4f}, {13, 0.5f, 0.0f, 1.4f},  {14, 0.75f, 0.0f, 1.4f},
};

// The test scene, built once before timing starts: lines[i] is aimed at characters[i %
// kCharacters], and the timed loop must keep that pairing.
struct Row {
    LM_Instance* body = nullptr;
    std::vector<std::unique_ptr<CHARANIM>> characters;
    std::vector<CLinePrimitive> lines;

    Row() {
        body = LMINSTANCE_createTemplate(0);
        body->boneCount = ANM_MAX_BONES;
        // The fixed seed repeats the same poses, turns and lines on each run, so timings of one
        // build can be compared.
        std::mt19937 random(70);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kCharacters; ++i) {
            auto a = std::make_unique<CHARANIM>();
            LM_Instance* instance = LMINSTANCE_create(body);
            LMINSTANCE_createAnimation(instance, 0);
            CHARMODEL_setBody(&a->model, instance);
            ANM_SKELETON* skeleton = CHARMODEL_skeleton(&a->model);
            for (int b = 0; b < ANM_MAX_BONES; ++b) MAT_identity(&skeleton->pose[skeleton->current][b]);
            for (const auto& p : kPose) {
                MATRIX m;
                // A little turn per bone so that the capsules are not all upright.
                MAT_fromEuler(&m, 0.2f * unit(random), 0.2f * unit(random), 0.2f * unit(random));
                // The position goes into row 3 after the rotation call, which has to fill the rest
                // of the uninitialised matrix.
                m.m[3][0] = p.x;
                m.m[3][1] = p.y;
                m.m[3][2] = p.z;
                skeleton->pose[skeleton->current][p.bone] = m;
            }
            MATRIX world;
            MAT_rotationZ(&world, 3.0f * unit(random));
            // Characters stand 2 units apart along x, so number 5 is at x = 10.
            world.m[3][0] = 2.0f * static_cast<float>(i);
            *CHARMODEL_world(&a->model) = world;
            characters.push_back(std::move(a));
        }
        lines.resize(kLines);
        for (int i = 0; i < kLines; ++i) {
            const float x = 2.0f * static_cast<float>(i % kCharacters);
            const VEC3 through{x + 0.8f * unit(random), 0.3f * unit(random), 1.0f + unit(random)};
            const VEC3 from{x + 3.0f * unit(random), 3.0f * unit(random), 1.0f + unit(random)};
            // Doubling the offset puts the through point at the middle of the line: from x = 3
            // through x = 0.5 the offset is -5, and the line ends at x = -2.
            COLSHAPE_initLine(
                &lines[i], from,
                VEC3{2.0f * (through.x - from.x), 2.0f * (through.y - from.y), 2.0f * (through.z - from.z)});
        }
    }
    ~Row() {
        // Members are destroyed only after this body has run, so without the explicit clear the
        // characters would outlive the template their instances were created from.
        characters.clear();
        LMINSTANCE_destroy(body);
        ANM_shutdown();
    }
};

void BM_BodyParts(benchmark::State& state) {
    Row row;
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        const int32_t part = ANIM_testBodyParts(row.characters[i % kCharacters].get(), row.lines[i]);
        hits += part != ANIM_BODY_PART_NONE;
        benchmark::DoNotOptimize(part);
        i = (i + 1) % kLines;
    }
    state.SetItemsProcessed(state.iterations());
    // The share of tests that found a part, from 0 to 1; a shift in it means that the work being
    // timed has changed too.
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BodyParts);

}  // namespace
