/*
 * Keeps a fixed-capacity table of version records, filled in order of registration and searched by
 * exact name. The base library enters itself during static initialisation, and the byte helpers
 * take a record's packed number apart.
 */
#include "base/system/version.h"

#include <cstring>

namespace {

SYS_VERSION g_versions[SYS_VERSION_CAPACITY];
int g_versionCount;

struct BaseVersion {
    BaseVersion() {
        SYS_addVersion("Base", "1.2.10.14 - 17th-AUGUST-2004", 0x01021014,
                       "Base library: memory, lists, messages, threads, files, input and sound");
    }
};
// Works in whatever order static constructors run, because the table and its count are zeroed
// before any of them.
const BaseVersion g_baseVersion;

}  // namespace

int SYS_addVersion(const char* name, const char* version, uint32_t packed, const char* comment) {
    if (g_versionCount >= SYS_VERSION_CAPACITY) {
        return 0;
    }
    // Only the pointers are stored, so the texts must outlive the table.
    g_versions[g_versionCount++] = SYS_VERSION{name, version, packed, comment};
    return 1;
}

int SYS_getVersionCount() {
    return g_versionCount;
}

const SYS_VERSION* SYS_getVersion(int i) {
    return i >= 0 && i < g_versionCount ? &g_versions[i] : nullptr;
}

const SYS_VERSION* SYS_findVersion(const char* name) {
    for (int i = 0; name != nullptr && i < g_versionCount; ++i) {
        if (g_versions[i].name != nullptr && std::strcmp(g_versions[i].name, name) == 0) {
            return &g_versions[i];
        }
    }
    return nullptr;
}

uint32_t VERSION_getByte(const SYS_VERSION* record, int i) {
    if (record == nullptr || i < 0 || i > 3) {
        return 0;
    }
    // Byte 0 is the lowest: 0x01021014 gives 0x14 for 0 and 1 for 3.
    return (record->packed >> (8 * i)) & 0xFFu;
}

int VERSION_countParts(const SYS_VERSION* record) {
    if (record == nullptr) {
        return 0;
    }
    int parts = 0;
    for (int i = 0; i < 3; ++i) {
        parts += VERSION_getByte(record, i) != 0 ? 1 : 0;
    }
    // The top byte is tested by size; 0x01000014 counts 2, its zero bytes being skipped.
    return parts + (record->packed >= 0x1000000u ? 1 : 0);
}
