/*
 * Keeps the list of mounted archives and works out which archive holds a file and where. A mount
 * reads and checks the header and entry table, closes the file and only then adds a record to the
 * shared list; file data is not loaded. A lookup turns a name into a resolved path, then a path
 * relative to the current directory, then a hash sought in the mounted archives. One non-recursive
 * mutex guards the list, so a function that takes it must not be called while it is held.
 */
#include "base/files/mfs_archive.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/block_list.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "platform/ascii_case.h"
#include "platform/little_endian.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kArchivesPerBlock = 16;

// list is null until the first successful mount and again after MFS_unmountAll, while
// nextMountOrder keeps counting across both.
struct ArchiveList {
    std::mutex lock;  // mounts, unmounts and lookups
    BLOCKLIST* list = nullptr;
    uint32_t nextMountOrder = 1;
};

ArchiveList& archives() {
    static ArchiveList s;
    return s;
}

// Call with the lock held. The list is asked about the pointer before its flags are read, so a
// foreign pointer is not followed here.
bool isLive(ArchiveList& s, const MFS_ARCHIVE* archive) {
    return archive != nullptr && s.list != nullptr && BLOCKLIST_contains(s.list, archive) &&
           (archive->flags & BLOCKLIST_USED_TOP_BIT) != 0;
}

// Call with the lock held and a live archive; MFS_IN_USE is left to the caller. The path and the
// table pointer live in the record, so the disk file and the table go first and the slot last.
void freeArchive(ArchiveList& s, MFS_ARCHIVE* archive) {
    if ((archive->flags & MFS_DELETE_ON_UNMOUNT_A) && (archive->flags & MFS_DELETE_ON_UNMOUNT_B)) {
        FILE_deleteRaw(archive->path);
    }
    if (archive->entries != nullptr) MEM_freeMemory(archive->entries);
    archive->entries = nullptr;
    BLOCKLIST_free(s.list, archive);
}

// Checks every entry of a parsed table against the file; false after reporting the first fault.
// Entries may share stored data (a writer stores identical files once, and the archive is only
// read), but no entry's data may lie in the header or the table or run past the end of the file.
// With block size 0 every entry's data would start at byte 0, inside the header.
bool validateEntries(const char* name, const MFS_ENTRY* entries, uint32_t count, uint32_t blockSize, bool sorted,
                     uint64_t tableEnd, uint64_t fileSize) {
    for (uint32_t i = 0; i < count; ++i) {
        const MFS_ENTRY& entry = entries[i];
        // Equal neighbours pass, so a sorted table may hold a hash twice; MFS_findInArchive then
        // returns the first.
        if (sorted && i > 0 && entries[i - 1].hash > entry.hash) {
            DEBUG_printf("MFS_open(): \"%s\" says \"MFS4\" but entry %u is out of hash order\n", name, i);
            return false;
        }
        // The start block of an entry without data is not checked, and MFS_entryOffset does not
        // use it either.
        if (entry.size == 0) continue;
        // Widened before multiplying, since the product can exceed 32 bits. With block size 2048,
        // start block 3 and size 100 the data covers bytes 6144 to 6243, so the file needs at
        // least 6244 bytes.
        const uint64_t start = uint64_t{entry.startBlock} * blockSize;
        if (start < tableEnd) {
            DEBUG_printf("MFS_open(): entry %u of \"%s\" starts inside the header or entry table (block size %u)\n", i,
                         name, blockSize);
            return false;
        }
        if (start + entry.size > fileSize) {
            DEBUG_printf(
                "MFS_open(): entry %u of \"%s\" (%u bytes at %llu) runs past the end of the file "
                "(%llu bytes)\n",
                i, name, entry.size, static_cast<unsigned long long>(start), static_cast<unsigned long long>(fileSize));
            return false;
        }
    }
    return true;
}

// Reads and checks the header and table of an open archive file; the parsed entries (null
// for an empty table), or null with *ok false.
MFS_ENTRY* readTable(const char* name, FILE_RECORD* file, uint8_t* header, uint32_t* count, uint32_t* blockSize,
                     bool* sorted, bool* ok) {
    *ok = false;
    const uint64_t fileSize = FILE_getSizeOpen(file);
    if (fileSize < MFS_HEADER_SIZE || FILE_read(MFS_HEADER_SIZE, header, file) != MFS_HEADER_SIZE) {
        DEBUG_printf("MFS_open(): \"%s\" is shorter than its %u-byte header\n", name,
                     static_cast<unsigned>(MFS_HEADER_SIZE));
        return nullptr;
    }
    *count = LE_getU32(header);
    *sorted = LE_getU32(header + 12) == MFS_MAGIC;
    *blockSize = LE_getU32(header + 16);
    // Worked out in 64 bits so that a huge count cannot wrap round and pass the size check. Three
    // entries give 64 + 3 * 20 = 124, the first byte where data may start.
    const uint64_t tableEnd = MFS_HEADER_SIZE + uint64_t{*count} * MFS_ENTRY_SIZE;
    if (tableEnd > fileSize) {
        DEBUG_printf("MFS_open(): \"%s\" claims %u entries, more than its %llu bytes can hold\n", name, *count,
                     static_cast<unsigned long long>(fileSize));
        return nullptr;
    }
    // An empty table and a failure both return null, which is why ok is reported separately.
    if (*count == 0) {
        *ok = true;
        return nullptr;
    }
    const auto tableBytes = static_cast<uint32_t>(tableEnd - MFS_HEADER_SIZE);
    auto* raw = static_cast<uint8_t*>(MEM_alloc(tableBytes, 0));
    auto* entries = static_cast<MFS_ENTRY*>(MEM_alloc(sizeof(MFS_ENTRY) * *count, MEM_ZERO));
    if (raw == nullptr || entries == nullptr || FILE_read(tableBytes, raw, file) != tableBytes) {
        DEBUG_printf("MFS_open(): the entry table of \"%s\" could not be read\n", name);
        MEM_freeMemory(raw);
        MEM_freeMemory(entries);
        return nullptr;
    }
    for (uint32_t i = 0; i < *count; ++i) {
        const uint8_t* p = raw + size_t{i} * MFS_ENTRY_SIZE;
        entries[i] =
            MFS_ENTRY{LE_getU32(p), LE_getU32(p + 4), LE_getU32(p + 8), {LE_getU32(p + 12), LE_getU32(p + 16)}};
    }
    MEM_freeMemory(raw);
    if (!validateEntries(name, entries, *count, *blockSize, *sorted, tableEnd, fileSize)) {
        MEM_freeMemory(entries);
        return nullptr;
    }
    *ok = true;
    return entries;
}

struct Search {
    uint32_t hash;
    MFS_ARCHIVE* archive;
    const MFS_ENTRY* entry;
};

// Keeps the hit of the archive mounted first (slots of freed archives are reused, so list order
// is not mount order).
int searchArchive(BLOCKLIST*, void* item, void* argument) {
    auto* archive = static_cast<MFS_ARCHIVE*>(item);
    auto* search = static_cast<Search*>(argument);
    // An archive mounted later than the current hit cannot win. With hits in slots of mount order
    // 5 and then 2, the second replaces the first, so the function returns 0 even after a hit to
    // let the walk go on.
    if (search->archive != nullptr && search->archive->mountOrder < archive->mountOrder) return 0;
    if (const MFS_ENTRY* entry = MFS_findInArchive(archive, search->hash)) {
        search->archive = archive;
        search->entry = entry;
    }
    return 0;
}

// A record in use stays in the list after its unmount, so the flag decides here, not the mere
// presence of a record.
int foundAny(BLOCKLIST*, void* item, void*) {
    return (static_cast<MFS_ARCHIVE*>(item)->flags & MFS_UNMOUNTED) == 0 ? 1 : 0;
}

}  // namespace

uint32_t MFS_hashName(const char* relativeUpperPath) {
    return STRING_hash(relativeUpperPath);
}

// Null hashes like an empty path, and text beyond FILE_PATH_SIZE - 1 characters is ignored.
// "data/a.txt" is hashed as "DATA\A.TXT".
uint32_t MFS_hashRelativePath(const char* relativePath) {
    char upper[FILE_PATH_SIZE];
    size_t length = 0;
    for (const char* p = relativePath != nullptr ? relativePath : ""; *p != '\0' && length + 1 < sizeof upper; ++p) {
        char c = PLATFORM_toUpperAscii(*p);
        if (c == '/') c = '\\';
        upper[length++] = c;
    }
    upper[length] = '\0';
    return MFS_hashName(upper);
}

MFS_ARCHIVE* MFS_open(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (std::strlen(name) >= MFS_NAME_SIZE) {
        DEBUG_printf("MFS_open(): the archive name \"%.80s\" is longer than %u characters\n", name,
                     static_cast<unsigned>(MFS_NAME_SIZE - 1));
        return nullptr;
    }
    char resolved[FILE_PATH_SIZE];
    if (ENV_resolvePath(name, resolved) == nullptr) return nullptr;
    // The archive itself always comes from the disk.
    FILE_RECORD* file = FILE_openResolved(resolved, FILE_OPEN_DISK_ONLY);
    if (file == nullptr) return nullptr;
    uint8_t header[MFS_HEADER_SIZE];
    uint32_t count = 0;
    uint32_t blockSize = 0;
    bool sorted = false;
    bool ok = false;
    MFS_ENTRY* entries = readTable(name, file, header, &count, &blockSize, &sorted, &ok);
    FILE_close(file);
    if (!ok) return nullptr;

    // The lock is taken only now, so the disk reads above do not hold up lookups. From here on
    // entries must be handed to the record or freed.
    ArchiveList& s = archives();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.list == nullptr) {
        s.list = BLOCKLIST_create(nullptr, kArchivesPerBlock, sizeof(MFS_ARCHIVE), BLOCKLIST_USED_TOP_BIT,
                                  kArchivesPerBlock, 0, "MFS_LIST");
    }
    auto* archive = s.list != nullptr ? static_cast<MFS_ARCHIVE*>(BLOCLIST_alloc(s.list)) : nullptr;
    if (archive == nullptr) {
        MEM_freeMemory(entries);
        return nullptr;
    }
    archive->flags = BLOCKLIST_USED_TOP_BIT;
    std::memset(archive->name, 0, sizeof archive->name);
    std::memcpy(archive->name, name, std::strlen(name));
    std::memcpy(archive->header, header, sizeof header);
    archive->entries = entries;
    archive->entryCount = count;
    archive->blockSize = blockSize;
    archive->sorted = sorted ? 1 : 0;
    archive->mountOrder = s.nextMountOrder++;
    std::memcpy(archive->path, resolved, std::strlen(resolved) + 1);
    return archive;
}

int MFS_close(MFS_ARCHIVE* archive) {
    ArchiveList& s = archives();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!isLive(s, archive)) return 0;
    // Set before the in-use test, so an archive still in use drops out of lookups at once although
    // its record and table stay.
    archive->flags |= MFS_UNMOUNTED;
    if (archive->flags & MFS_IN_USE) return 0;
    freeArchive(s, archive);
    return 1;
}

void MFS_closeAll(MFS_ARCHIVE** archiveArray, uint32_t count) {
    if (archiveArray == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) MFS_close(archiveArray[i]);
    MEM_freeMemory(archiveArray);
}

// Frees the record at index 0 until none is left, in use or not, so pointers from earlier lookups
// must no longer be used. A later mount creates the list anew.
void MFS_unmountAll() {
    ArchiveList& s = archives();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.list == nullptr) return;
    while (auto* archive = static_cast<MFS_ARCHIVE*>(BLOCKLIST_getAt(s.list, 0))) freeArchive(s, archive);
    BLOCKLIST_destroy(s.list);
    s.list = nullptr;
}

// Takes no lock itself, because searchArchive runs with the lock already held.
const MFS_ENTRY* MFS_findInArchive(const MFS_ARCHIVE* archive, uint32_t hash) {
    if (archive == nullptr || (archive->flags & MFS_UNMOUNTED) != 0 || archive->entries == nullptr) return nullptr;
    const MFS_ENTRY* entries = archive->entries;
    if (archive->sorted) {
        // Narrows to the first entry whose hash is not below the wanted one. For hashes 10, 20,
        // 20, 30 and a search for 20, high drops to 2 and then 1, low rises to 1, and entry 1 is
        // returned. A hash above all others leaves low at entryCount, hence the range test before
        // the read.
        uint32_t low = 0;
        uint32_t high = archive->entryCount;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (entries[middle].hash < hash)
                low = middle + 1;
            else
                high = middle;
        }
        return low < archive->entryCount && entries[low].hash == hash ? &entries[low] : nullptr;
    }
    for (uint32_t i = 0; i < archive->entryCount; ++i) {
        if (entries[i].hash == hash) return &entries[i];
    }
    return nullptr;
}

uint32_t MFS_entryOffset(const MFS_ARCHIVE* archive, const MFS_ENTRY* entry) {
    // Mounting checked that every entry with data lies inside the (32-bit) file.
    return entry->size != 0 ? entry->startBlock * archive->blockSize : 0;
}

// The outputs are written only on a hit. They point to the record and into its table, so they last
// only until the archive is freed.
int MFS_findHashed(const char* relativeUpperPath, MFS_ARCHIVE** archive, const MFS_ENTRY** entry) {
    if (relativeUpperPath == nullptr) return 0;
    ArchiveList& s = archives();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.list == nullptr) return 0;
    Search search{MFS_hashName(relativeUpperPath), nullptr, nullptr};
    BLOCKLIST_find(s.list, searchArchive, &search);
    if (search.archive == nullptr) return 0;
    if (archive != nullptr) *archive = search.archive;
    if (entry != nullptr) *entry = search.entry;
    return 1;
}

int MFS_findResolved(const char* resolvedName, MFS_ARCHIVE** archive, const MFS_ENTRY** entry) {
    // Spares the path work when nothing is mounted. The lock is released again before
    // MFS_findHashed takes it.
    if (resolvedName == nullptr || !MFS_isMounted()) return 0;
    char relative[FILE_PATH_SIZE];
    // Zero selects the current directory as the prefix to drop, so one file can hash differently
    // after a directory change. A path outside it is hashed whole.
    if (!PATH_stripPrefix(0, resolvedName, relative, sizeof relative)) return 0;
    PLATFORM_upperAsciiInPlace(relative);
    return MFS_findHashed(relative, archive, entry);
}

int MFS_findFile(const char* name, MFS_ARCHIVE** archive, const MFS_ENTRY** entry) {
    if (name == nullptr || !MFS_isMounted()) return 0;
    char resolved[FILE_PATH_SIZE];
    if (ENV_resolvePath(name, resolved) == nullptr) return 0;
    return MFS_findResolved(resolved, archive, entry);
}

int MFS_exists(const char* name) {
    return MFS_findFile(name, nullptr, nullptr);
}

int MFS_isMounted() {
    ArchiveList& s = archives();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.list != nullptr && BLOCKLIST_find(s.list, foundAny, nullptr) != nullptr ? 1 : 0;
}
