// STAND-IN for the progress record in the registry, whose owner is the game's
// start-up code: delete this file and standins_registry.cpp when it lands, and
// include its header instead.
#pragma once

#include <cstdint>

// The furthest level reached, 0 to 16 (0 when the key or value is missing).
int32_t REGISTRY_getLevels();
// Stores n (cut to 16) in the existing key; the error code when the key cannot
// be opened for writing (it is never created), else 0.
int32_t REGISTRY_setLevels(int32_t n);
