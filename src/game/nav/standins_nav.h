// Stand-ins for what navigation, paths and waypoints read from modules that are
// not built yet: the animation database's name table (characters). Each goes when
// its module lands; its callers then use the module's own entry point.
#pragma once

#include <cstdint>

class ENTITY;

// The value of an animation name in the global animation database's name table
// (the database's first animation has value 1); 0 when the name is not there.
int32_t NAVSTANDIN_animationValue(const char* name);
// Names the database holds for tests: names[i] gets value i + 1 (null: none).
void NAVSTANDIN_setAnimationNames(const char* const* names, int count);
