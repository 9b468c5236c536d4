// Stand-ins for what navigation, paths and waypoints read from modules that are
// not built yet: the animation database's name table (characters), the heading
// of a direction (targeting). Each
// goes when its module lands; its callers then use the module's own entry point.
#pragma once

#include <cstdint>

class ENTITY;

// The value of an animation name in the global animation database's name table
// (the database's first animation has value 1); 0 when the name is not there.
int32_t NAVSTANDIN_animationValue(const char* name);
// Names the database holds for tests: names[i] gets value i + 1 (null: none).
void NAVSTANDIN_setAnimationNames(const char* const* names, int count);

namespace TARGET {
// Heading of the horizontal direction (x, y) in degrees: 0 along +y, 90 along
// +x, within (-180, 180].
float HeadingFromVector(float x, float y);
}  // namespace TARGET
