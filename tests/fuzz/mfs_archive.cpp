// Archives are outside data: whatever the bytes, mounting either refuses them or
// gives a table whose every entry lies inside the file, and reading through the
// mounted archive never leaves an entry's range.
#include "base/files/mfs_archive.h"
#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "platform/kernel/platform_folders.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The first call builds a scratch tree, points the platform folders at it and starts the file
// layer; later calls reuse all of that and replace only fuzz.mfs. A mounted archive has its entry
// table checked, then a few names are read both as one block and through a buffered record, and
// the lengths are compared with the entry's size. It is closed at the end so that the next input
// does not find it still mounted.
std::string g_scratch;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

void startOnce() {
    if (!g_scratch.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so the pattern has to be a writable
    // string.
    if (!mkdtemp(pattern.data())) std::abort();
    g_scratch = std::filesystem::canonical(pattern).string();
    std::atexit(removeScratch);
    for (const char* folder : {"/data/global/inis", "/user", "/temp"}) {
        std::filesystem::create_directories(g_scratch + folder);
    }
    std::ofstream(g_scratch + "/data/a.txt") << "disk";
    if (!PLATFORM_setDataRoot((g_scratch + "/data").c_str()) ||
        !PLATFORM_setUserDataFolder((g_scratch + "/user").c_str()) ||
        !PLATFORM_setTempFolder((g_scratch + "/temp").c_str())) {
        std::abort();
    }
    ENV_reset();
    ENV_open();
    ENV_setValue("INIS", "global\\inis");
    FILE_init();
}

void fail(const char* what, unsigned value) {
    std::fprintf(stderr, "mfs_archive: %s (%u)\n", what, value);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startOnce();
    {
        // The enclosing block destroys the stream, which flushes the bytes to disk before MFS_open
        // reads the file.
        std::ofstream out(g_scratch + "/data/fuzz.mfs", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MFS_ARCHIVE* archive = MFS_open("fuzz.mfs");
    if (archive == nullptr) return 0;
    for (uint32_t i = 0; i < archive->entryCount; ++i) {
        const MFS_ENTRY& entry = archive->entries[i];
        // The sum is taken in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus a size of 0x20
        // would wrap to 0x10 and pass. Empty entries may have any offset.
        if (entry.size != 0 && uint64_t{MFS_entryOffset(archive, &entry)} + entry.size > size) {
            fail("entry beyond the file", i);
        }
    }
    // a.txt also exists on disk and b.txt does not, while the third name depends on the INIS value
    // set in startOnce.
    for (const char* name : {"a.txt", "b.txt", "$(INIS)/control.ini", "DIR\\SUB\\C.BIN"}) {
        const MFS_ENTRY* entry = nullptr;
        const bool inArchive = MFS_findFile(name, nullptr, &entry) != 0;
        size_t loaded = 0;
        void* block = FILE_load(name, 0, &loaded);
        // An empty entry is exempt here, but the buffered read below must still total zero for it.
        if (inArchive && entry->size != 0 && loaded != entry->size) fail("entry read short or long", entry->size);
        MEM_freeMemory(block);
        if (FILE_RECORD* record = FILE_open(name, FILE_OPEN_BUFFERED)) {
            uint8_t buffer[4096];
            uint32_t total = 0;
            while (uint32_t got = FILE_read(sizeof buffer, buffer, record)) total += got;
            if (inArchive && total != entry->size) fail("buffered read short or long", total);
            FILE_close(record);
        }
    }
    if (MFS_close(archive) != 1) fail("close", 0);
    MFS_close(archive);  // twice is harmless
    return 0;
}
