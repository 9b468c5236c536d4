// Stand-in for the progress record; see standins_registry.h.
#include "game/world/standins_registry.h"

#include "platform/kernel/registry.h"
#include "platform/windows.h"

namespace {

constexpr const char* kProgressKey = "SOFTWARE\\Orbelle Studios Ltd.\\Vantrel";
constexpr int32_t kMostLevels = 16;

}  // namespace

int32_t REGISTRY_getLevels() {
    HKEY key = nullptr;
    // A key that can't be opened counts as no progress. Nothing has been opened at this point, so
    // there is nothing to close.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgressKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(key, "Levels", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
        // Whatever a failed query left in the buffer is dropped, so the result is 0.
        value = 0;
    }
    RegCloseKey(key);
    // The comparison is unsigned, so a stored 0xFFFFFFFF comes back as 16 and not as -1. A stored
    // 9 comes back as 9.
    return value > static_cast<DWORD>(kMostLevels) ? kMostLevels : static_cast<int32_t>(value);
}

int32_t REGISTRY_setLevels(int32_t n) {
    if (n > kMostLevels) n = kMostLevels;
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgressKey, 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) return static_cast<int32_t>(status);
    const DWORD value = static_cast<DWORD>(n);
    RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return 0;
}
