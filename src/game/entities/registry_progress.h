// The furthest level reached, kept outside the profiles in the registry value
// "Levels" (0 to 16) of the key "SOFTWARE\Orbelle Studios Ltd.\Vantrel" under
// HKEY_LOCAL_MACHINE, which this platform keeps in the user's registry file.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* REGISTRY_PROGRESS_KEY = "SOFTWARE\\Orbelle Studios Ltd.\\Vantrel";
constexpr const char* REGISTRY_PROGRESS_VALUE = "Levels";
constexpr uint32_t REGISTRY_MAX_LEVELS = 16;

// The stored value, at most 16; 0 when the key or the value is missing.
uint32_t REGISTRY_getLevels();
// Stores n (cut to 16) into the existing key. 0 when stored, else the error
// code of opening the key (nothing is written then).
int32_t REGISTRY_setLevels(uint32_t n);
// Creates the key when it does not exist yet (the first start does what an
// installer would). 0 when the key exists afterwards, else the error code.
int32_t REGISTRY_createKey();
// Why the last change of the progress (REGISTRY_setLevels, REGISTRY_createKey) could not be kept
// in the registry file (its path and the reason, or a missing key), for a message; "" when it was.
std::string REGISTRY_saveProblem();
