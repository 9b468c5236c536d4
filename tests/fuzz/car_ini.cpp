// Fuzzes the car file reader over arbitrary text. Whatever the text, the rig's names stay
// terminated within their fields, and the defaults leave no length or radius below 0.001.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/vehicles/car_buildinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    CAR_RIG rig;
    std::memset(&rig, 0, sizeof rig);
    const CAR_DEFAULTS defaults = {1.5f, 1.4f, 2.6f, {0.15f, 0.15f, 0.15f, 0.15f}, {0.25f, 0.25f, 0.25f, 0.25f}};
    CAR_readBuildInfoText(text.get(), size, &rig, &defaults);
    for (const char* name : rig.soundNames) {
        if (std::memchr(name, '\0', CAR_NAME_BYTES) == nullptr) __builtin_trap();
    }
    // NaN passes "below 0.001" and is kept, as any value given; everything else is at least the floor.
    const float lengths[] = {rig.wheelbase, rig.frontTrack, rig.backTrack, rig.frontWheelRadius, rig.backWheelRadius};
    for (float v : lengths) {
        if (v < 0.001f) __builtin_trap();
    }
    if (rig.helicopter > 1) __builtin_trap();
    return 0;
}
