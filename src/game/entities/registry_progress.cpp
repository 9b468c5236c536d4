#include "game/entities/registry_progress.h"

#include "platform/kernel/registry.h"
#include "platform/windows.h"

uint32_t REGISTRY_getLevels() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    // A value of another type or size reads as no progress.
    if (RegQueryValueExA(key, REGISTRY_PROGRESS_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        value = 0;
    }
    RegCloseKey(key);
    return value > REGISTRY_MAX_LEVELS ? REGISTRY_MAX_LEVELS : value;
}

int32_t REGISTRY_setLevels(uint32_t n) {
    if (n > REGISTRY_MAX_LEVELS) n = REGISTRY_MAX_LEVELS;
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_SET_VALUE, &key);
    if (opened != ERROR_SUCCESS) return opened;
    const DWORD value = n;
    const LSTATUS written =
        RegSetValueExA(key, REGISTRY_PROGRESS_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return written;
}

int32_t REGISTRY_createKey() {
    HKEY key = nullptr;
    const LSTATUS created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr, &key, nullptr);
    if (created == ERROR_SUCCESS) RegCloseKey(key);
    return created;
}
