// STAND-IN for the base library's detail level setting (0, 1 or 2; 2 the
// highest), which is not built yet. The ragdoll slots read it at every level
// load. Goes when the system settings carry it.
#pragma once

#include <cstdint>

extern int32_t SYS_detailLevel;
