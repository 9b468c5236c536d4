// Fuzzes the animation image parser. An accepted image must let every track be sampled and every
// event window be queried, at times inside and outside the animation, with or without looping,
// reading only bytes of the image; a skeleton evaluation over it must finish.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "anim/anm_controller.h"
#include "anim/anm_file.h"

namespace {

void exercise(ANM_FILECONTROLLER* file) {
    const float times[] = {-3.0f, 0.0f, 0.5f, 1.0f, 2.5f, file->length * 0.5f, file->length, file->length + 7.0f};
    for (int t = 0; t < file->trackCount; ++t) {
        const ANM_TRACK* track = file->tracks[t];
        if (track == nullptr) continue;
        for (float time : times) {
            if (track->type == ANM_TRACK_EVENTS) {
                (void)ANM_queryEvents(track, time, times[1]);
                (void)ANM_queryEvents(track, times[1], time);
                continue;
            }
            for (int bone = -1; bone <= file->boneCount; ++bone) {
                float out[4];
                for (uint32_t flags : {0u, 1u, 0x9u})
                    (void)ANM_evaluateTrack(track, bone, nullptr, nullptr, time, 0.0f, flags, out);
            }
        }
    }
    ANM_SKELETON* skeleton = ANM_createSkeleton(ANM_MAX_BONES, 0);
    if (skeleton == nullptr) return;
    ANIMCTRL leaf(skeleton, file);
    leaf.SetFlags(ANIMCTRL_LOOP);
    skeleton->rootController = &leaf;
    ANM_findRootBone(&leaf, skeleton, ANM_ROOT_POSITION | ANM_ROOT_ROTATION | ANM_ROOT_DELTAS);
    for (int step = 0; step < 3; ++step) {
        leaf.Update();
        ANM_evaluateSkeleton(skeleton);
    }
    ANM_freeSkeleton(skeleton);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the image is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(image.get(), data, size);
    if (ANM_FILECONTROLLER* file = ANM_createFileController(image.get(), static_cast<uint32_t>(size))) {
        exercise(file);
        ANM_freeFileController(file);
    }
    return 0;
}
