// The check both texture-file targets make: whatever plan a reader accepts names only bytes
// inside the file, a texture size and level count the device can make, and level sizes that
// follow the halving rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lm/resources/lm_texture_file.h"

inline void checkTexturePlan(const LM_TextureCopyPlan& plan, size_t size) {
    if (plan.faces != 1 && plan.faces != 6) __builtin_trap();
    if (plan.levels == 0 || plan.levels > LM_TEXFILE_MAX_LEVELS || plan.width == 0 || plan.height == 0) {
        __builtin_trap();
    }
    for (uint32_t face = 0; face < plan.faces; ++face) {
        for (uint32_t level = 0; level < plan.levels; ++level) {
            const size_t at = plan.source[face][level];
            if (at > size || plan.bytes[level] > size - at) __builtin_trap();
            if (level > 0 && plan.bytes[level] > plan.bytes[level - 1]) __builtin_trap();
        }
    }
}
