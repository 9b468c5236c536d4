/*
 * Keeps a replaceable list of animation names and answers a name with its place counted from 1,
 * ignoring case, which leaves 0 to mean not found.
 */
#include "game/nav/standins_nav.h"

#include <strings.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_navAnimationNames;

}  // namespace

int32_t NAVSTANDIN_animationValue(const char* name) {
    if (name == nullptr) return 0;
    for (size_t i = 0; i < g_navAnimationNames.size(); ++i) {
        if (strcasecmp(g_navAnimationNames[i].c_str(), name) == 0) return static_cast<int32_t>(i) + 1;
    }
    return 0;
}

// Replaces the whole list; the entries themselves must not be null.
void NAVSTANDIN_setAnimationNames(const char* const* names, int count) {
    g_navAnimationNames.clear();
    for (int i = 0; names != nullptr && i < count; ++i) g_navAnimationNames.emplace_back(names[i]);
}
