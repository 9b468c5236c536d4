// Sums of input that only ever grow (mouse motion, a pointer's position) stop at the ends of a
// 32-bit integer instead of wrapping round to the other side: a mouse turned one way for a
// whole session, or a script's huge motions, must not turn the view back the other way.
#pragma once

#include <algorithm>
#include <cstdint>

inline int32_t PLATFORM_addSaturated(int32_t sum, int32_t delta) {
    const int64_t wide = static_cast<int64_t>(sum) + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
}
