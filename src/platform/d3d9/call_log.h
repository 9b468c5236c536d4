// Formats device calls for the optional call log: "SetRenderState(7, 1)". Objects made by
// the device are written "#n" (their creation number), null pointers "null", floats with %g.
#pragma once

#include "platform/d3d9/resources.h"

#include <cstdio>
#include <string>
#include <type_traits>

namespace d3d9sim {

inline void CALLLOG_append(std::string& out, const void* object) {
    out += object ? "object" : "null";
}

template <class T>
void CALLLOG_append(std::string& out, T* object) {
    if constexpr (std::is_base_of_v<IUnknown, T>) {
        if (!object) {
            out += "null";
            return;
        }
        const Tracked* tracked = dynamic_cast<const Tracked*>(const_cast<std::remove_const_t<T>*>(object));
        // Appended piece by piece: GCC 12 at -O3 takes "#" + std::to_string(...) for an
        // overlapping copy and warns (-Wrestrict), which stops a build with warnings as errors.
        if (tracked) {
            out += '#';
            out += std::to_string(tracked->objectId);
        } else {
            out += "object";
        }
    } else {
        CALLLOG_append(out, static_cast<const void*>(object));
    }
}

template <class T, std::enable_if_t<std::is_enum_v<T> || std::is_integral_v<T>, int> = 0>
void CALLLOG_append(std::string& out, T value) {
    if constexpr (std::is_enum_v<T>) {
        out += std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else {
        out += std::to_string(value);
    }
}

inline void CALLLOG_append(std::string& out, float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    out += text;
}

template <class... Args>
std::string CALLLOG_format(const char* name, const Args&... args) {
    std::string out = name;
    out += '(';
    bool first = true;
    auto one = [&](const auto& arg) {
        if (!first) out += ", ";
        first = false;
        CALLLOG_append(out, arg);
    };
    (one(args), ...);
    (void)one;
    out += ')';
    return out;
}

}  // namespace d3d9sim
