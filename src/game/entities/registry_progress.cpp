#include "game/entities/registry_progress.h"

#include "platform/kernel/registry.h"
#include "platform/windows.h"

#include <cstdio>

namespace {
// Why the last change of the progress could not be kept; "" when it was.
std::string g_registryProblem;
// The file and the reason the platform gives (no space, a folder in the file's place).
std::string savedProblem() {
    const PlatformString problem = PLATFORM_registrySaveProblem();
    return problem.empty() ? "the registry refused it" : std::string(problem.begin(), problem.end());
}

}  // namespace

uint32_t REGISTRY_getLevels() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    // A value of another type or size reads as no progress, one past the last level as the
    // last; either is said once a run, as the value is read at every visit of the level select.
    const LSTATUS read =
        RegQueryValueExA(key, REGISTRY_PROGRESS_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    const bool wrongKind =
        read == ERROR_MORE_DATA || (read == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value));
    if (read != ERROR_SUCCESS && !wrongKind) return 0;
    const uint32_t levels = wrongKind ? 0 : value > REGISTRY_MAX_LEVELS ? REGISTRY_MAX_LEVELS : value;
    static bool told = false;
    if ((wrongKind || value > REGISTRY_MAX_LEVELS) && !told) {
        told = true;
        std::fprintf(stderr, "registry: the value \"%s\" of the furthest level reached is damaged; read as %u\n",
                     REGISTRY_PROGRESS_VALUE, levels);
    }
    return levels;
}

int32_t REGISTRY_setLevels(uint32_t n) {
    if (n > REGISTRY_MAX_LEVELS) n = REGISTRY_MAX_LEVELS;
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_SET_VALUE, &key);
    if (opened != ERROR_SUCCESS) {
        g_registryProblem = "the registry file has no key for it";
        return opened;
    }
    const DWORD value = n;
    const LSTATUS written =
        RegSetValueExA(key, REGISTRY_PROGRESS_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    g_registryProblem = written == ERROR_SUCCESS ? "" : savedProblem();
    return written;
}

int32_t REGISTRY_createKey() {
    HKEY key = nullptr;
    const LSTATUS created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr, &key, nullptr);
    g_registryProblem = created == ERROR_SUCCESS ? "" : savedProblem();
    if (created == ERROR_SUCCESS) {
        RegCloseKey(key);
    } else if (g_registryProblem.find(" cannot be read: ") == std::string::npos) {
        // A first run on a full disk (or without a user folder) keeps no registry file: the
        // progress the player makes would be lost without a word. A file that cannot be read was
        // said in these words when it was read.
        std::fprintf(stderr,
                     "registry: the key of the furthest level reached cannot be kept in the registry file (%s); "
                     "progress is not recorded\n",
                     REGISTRY_saveProblem().c_str());
    }
    return created;
}

std::string REGISTRY_saveProblem() {
    return g_registryProblem;
}
