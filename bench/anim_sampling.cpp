// Animation sampling: rotation keys sampled through AnimLib's track (binary search over the key
// times, slerp between the two keys), beside the same sampling written over GLM on the same keys;
// and whole evaluations of a 20-bone skeleton through a tree of two mixing levels over three
// leaves (each leaf's tracks sampled for every bone, the mixes, the bone pass).
//
// Goals: at least 10 million rotation samples a second on one core, within 1.25x of the GLM
// version, and a three-leaf evaluation of the 20-bone skeleton in under 10 us. The GLM case is
// built when GLM's headers are found (Debian libglm-dev).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if __has_include(<glm/gtc/quaternion.hpp>)
#include <glm/gtc/quaternion.hpp>
#define VANTREL_GLM 1
#endif

#include "anim/anm_controller.h"
#include "anim/anm_file.h"
#include "lib/ani_writer.h"

namespace {

constexpr int kBones = 20;
constexpr int kKeys = 31;  // a key a frame over 30 frames
constexpr float kLength = 30.0f;
constexpr int kTimes = 256;

// 20 bones, each turning about its own axis with a different speed and key spacing.
tools::AniDescription sampledAnimation(float turnScale) {
    tools::AniDescription d;
    d.length = kLength;
    for (int b = 0; b < kBones; ++b) {
        tools::AniBone bone;
        bone.parent = b - 1;
        const float ax = std::sin(1.0f + b), ay = std::cos(2.0f + b), az = 0.5f;
        const float norm = std::sqrt(ax * ax + ay * ay + az * az);
        for (int k = 0; k < kKeys; ++k) {
            const float angle = turnScale * (0.05f * b + 0.02f) * k + 0.3f * std::sin(0.7f * k);
            const float s = std::sin(0.5f * angle) / norm;
            bone.rotations.push_back({kLength * k / (kKeys - 1), {ax * s, ay * s, az * s, std::cos(0.5f * angle)}});
        }
        bone.positions = {{0.0f, {0.0f, 0.0f, b == 0 ? 0.0f : 0.3f}}};
        d.bones.push_back(bone);
    }
    return d;
}

// Times spread over the animation, off the keys.
std::vector<float> sampleTimes() {
    std::vector<float> times;
    for (int i = 0; i < kTimes; ++i) times.push_back(std::fmod(0.37f + 7.913f * i, kLength));
    return times;
}

struct Loaded {
    std::vector<uint8_t> image;
    ANM_FILECONTROLLER* file = nullptr;
};

Loaded load(const tools::AniDescription& d) {
    Loaded l;
    l.image = tools::writeAni(d);
    l.file = ANM_createFileController(l.image.data(), static_cast<uint32_t>(l.image.size()));
    if (!l.file) std::abort();
    return l;
}

void BM_RotationSamples(benchmark::State& state) {
    ANM_shutdown();
    Loaded animation = load(sampledAnimation(1.0f));
    const ANM_TRACK* track = ANM_findTrack(animation.file, ANM_TRACK_ROTATION);
    const std::vector<float> times = sampleTimes();
    float out[4];
    for (auto _ : state) {
        for (float t : times) {
            for (int b = 0; b < kBones; ++b) {
                ANM_evaluateTrack(track, b, nullptr, nullptr, t, t, 1, out);
                benchmark::DoNotOptimize(out);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimes * kBones);
    ANM_shutdown();
}
BENCHMARK(BM_RotationSamples);

#ifdef VANTREL_GLM
// The same keys as GLM values, the same search and interpolation rule.
struct GlmKey {
    float time;
    glm::quat q;
};

glm::quat sampleGlm(const std::vector<GlmKey>& keys, float t) {
    const int n = static_cast<int>(keys.size());
    int lo = 0, hi = n - 1, i = 0;
    while (lo <= hi) {
        i = (lo + hi) / 2;
        if (keys[i].time == t) break;
        if (keys[i].time > t)
            hi = i - 1;
        else
            lo = i + 1;
    }
    if (keys[i].time > t) --i;
    if (i < 0) {
        t += kLength;
        i = n - 1;
    }
    const GlmKey& k0 = keys[i];
    const GlmKey& k1 = i + 1 < n ? keys[i + 1] : keys[0];
    const float span = i + 1 < n ? k1.time - k0.time : kLength - k0.time + keys[0].time;
    if (span <= 0.0f) return k0.q;
    const float u = (t - k0.time) / span;
    return u == 0.0f ? k0.q : glm::slerp(k0.q, k1.q, u);
}

void BM_RotationSamplesGlm(benchmark::State& state) {
    const tools::AniDescription d = sampledAnimation(1.0f);
    std::vector<std::vector<GlmKey>> bones;
    for (const tools::AniBone& bone : d.bones) {
        std::vector<GlmKey> keys;
        for (const tools::AniRotationKey& k : bone.rotations)
            keys.push_back({k.time, glm::quat(k.q[3], k.q[0], k.q[1], k.q[2])});
        bones.push_back(keys);
    }
    const std::vector<float> times = sampleTimes();
    for (auto _ : state) {
        for (float t : times) {
            for (const std::vector<GlmKey>& keys : bones) {
                glm::quat q = sampleGlm(keys, t);
                benchmark::DoNotOptimize(q);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimes * kBones);
}
BENCHMARK(BM_RotationSamplesGlm);
#endif

// Mixer (mixer (leaf A, leaf B), leaf C) over a 20-bone skeleton: three work areas at the deepest.
void BM_ThreeLeafSkeletonEvaluation(benchmark::State& state) {
    ANM_shutdown();
    Loaded animations[3] = {load(sampledAnimation(1.0f)), load(sampledAnimation(-0.5f)), load(sampledAnimation(2.0f))};
    ANM_SKELETON* skeleton = ANM_createSkeleton(kBones, 0);
    std::unique_ptr<ANIMCTRL> leaves[3];
    for (int i = 0; i < 3; ++i) {
        leaves[i] = std::make_unique<ANIMCTRL>(skeleton, animations[i].file);
        leaves[i]->SetFlags(ANIMCTRL_LOOP);
        leaves[i]->SetTime(3.0f * i);
    }
    ANM_CONTROLLER inner(leaves[0].get(), 0, leaves[1].get(), 0.3f, 0.3f, 10.0f);
    ANM_CONTROLLER outer(&inner, 0, leaves[2].get(), 0.6f, 0.6f, 10.0f);
    skeleton->rootController = &outer;
    ANM_getSystem()->frameTime = 1.0f / 60.0f;
    for (auto _ : state) {
        ANM_updateRootController(skeleton);
        ANM_evaluateSkeleton(skeleton);
        benchmark::DoNotOptimize(skeleton->pose[skeleton->current][kBones - 1]);
    }
    state.SetItemsProcessed(state.iterations());
    ANM_shutdown();
}
BENCHMARK(BM_ThreeLeafSkeletonEvaluation)->Unit(benchmark::kMicrosecond);

}  // namespace
