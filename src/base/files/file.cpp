/*
 * Opens, reads, seeks and writes files through records from a shared list, so that callers need
 * not know whether the bytes lie in a disk file, in an archive entry or in memory. A name is
 * resolved first, and a read open then tries the mounted archives before the disk. A record keeps
 * the start and size of its data, which makes positions relative to the entry and not to the
 * archive. When a record has a stream, the stream's position replaces the record's own. Start and
 * shutdown share a lock; work on a single record takes none, so threads must not share one.
 */
#include "base/files/file.h"

#include "base/files/environment.h"
#include "base/files/mfs_archive.h"
#include "base/memory/block_list.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/string_format.h"
#include "platform/kernel/file_to_read.h"
#include "platform/windows.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kRecordsPerBlock = 32;

struct FileLayer {
    std::mutex lock;  // start and shutdown
    // Read without the lock on the quick path. FILE_init sets it after the list is made, so a
    // thread that sees true with acquire order also sees the list.
    std::atomic<bool> initialised{false};
    BLOCKLIST* records = nullptr;
};

FileLayer& layer() {
    // A function-local static is built on first use, so the layer can be asked for during the
    // start-up of other static objects.
    static FileLayer s;
    return s;
}

void ensureStarted() {
    // Just a shortcut: FILE_init tests the flag again under the lock, so two threads arriving
    // together start the layer once.
    if (!layer().initialised.load(std::memory_order_acquire)) FILE_init();
}

bool hasHandle(const FILE_RECORD* record) {
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with null, so both values have to
    // count as no handle.
    return record->handle != nullptr && record->handle != INVALID_HANDLE_VALUE;
}

// The flags word is also the used mark of the shared record list, which other
// threads read while they open and close files: it is touched only atomically.
std::atomic_ref<uint32_t> flagsOf(FILE_RECORD* record) {
    return std::atomic_ref<uint32_t>(record->flags);
}

bool isMemory(FILE_RECORD* record) {
    return (flagsOf(record).load(std::memory_order_relaxed) & FILE_RECORD_MEMORY) != 0;
}

FILE_RECORD* takeRecord() {
    ensureStarted();
    auto* record = static_cast<FILE_RECORD*>(BLOCLIST_alloc(layer().records));
    if (record == nullptr) return nullptr;
    // The list has written its used mark over the flags word; keep it.
    flagsOf(record).store(BLOCKLIST_USED_TOP_BIT, std::memory_order_relaxed);
    // The record may have served another file before, so its fields are set afresh. The handle
    // must be invalid from the start, because giveBack closes what it finds there when an open
    // fails halfway.
    record->stream = nullptr;
    record->handle = INVALID_HANDLE_VALUE;
    record->inArchive = 0;
    record->reserved[0] = record->reserved[1] = 0;
    record->entryKey = 0;
    record->start = 0;
    record->size = 0;
    record->position = 0;
    std::memset(record->spare, 0, sizeof record->spare);
    return record;
}

void giveBack(FILE_RECORD* record) {
    // One free covers both kinds of stream. A read buffer lies in the same block as its
    // FILE_STREAM, while for a memory file only the FILE_STREAM is freed and the caller's data
    // stays.
    if (record->stream != nullptr) MEM_freeMemory(record->stream);
    record->stream = nullptr;
    if (hasHandle(record) && !isMemory(record)) CloseHandle(record->handle);
    record->handle = INVALID_HANDLE_VALUE;
    // Comes last, because another thread may be given this record as soon as the list has it back.
    BLOCKLIST_free(layer().records, record);
}

FILE_STREAM* makeReadBuffer(uint32_t size) {
    // Header and buffer share one allocation, with the buffer directly behind the header. The fill
    // starts at 0, so the first read goes to the OS.
    auto* block = static_cast<uint8_t*>(MEM_alloc(sizeof(FILE_STREAM) + FILE_READ_BUFFER_SIZE, 0));
    if (block == nullptr) return nullptr;
    auto* stream = reinterpret_cast<FILE_STREAM*>(block);
    *stream = FILE_STREAM{size, 0, 0, 0, FILE_READ_BUFFER_SIZE, block + sizeof(FILE_STREAM)};
    return stream;
}

// Resolves a name into a FILE_PATH_SIZE buffer (starting the layer first, when it has not);
// false (reported by the resolver) when it does not fit.
bool resolveName(const char* name, char* resolved) {
    return name != nullptr && ENV_resolvePath(name, resolved) != nullptr;
}

HANDLE openForReading(const char* hostName, DWORD extraFlags = 0) {
    // Other readers are let in while the handle is open, writers are not. FILE_dirExistsRaw uses
    // extraFlags to open a folder.
    return CreateFileA(hostName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | extraFlags, nullptr);
}

bool seekOs(FILE_RECORD* record, uint32_t offset) {
    LARGE_INTEGER distance;
    // The distance is 64 bits wide, so offsets from 2 GB up are not taken for negative ones.
    distance.QuadPart = offset;
    return SetFilePointerEx(record->handle, distance, nullptr, FILE_BEGIN) != 0;
}

uint32_t readOs(FILE_RECORD* record, void* destination, uint32_t count) {
    DWORD got = 0;
    // A failed read and the end of the file both give 0. A shorter count than asked for is passed
    // on as it is.
    if (count == 0 || !ReadFile(record->handle, destination, count, &got, nullptr)) return 0;
    return got;
}

uint32_t findAttributes(DWORD os) {
    // Translates bit by bit into the layer's own flags; attributes without a counterpart here are
    // dropped.
    uint32_t bits = 0;
    if (os & FILE_ATTRIBUTE_ARCHIVE) bits |= FILE_FIND_ARCHIVE;
    if (os & FILE_ATTRIBUTE_DIRECTORY) bits |= FILE_FIND_DIRECTORY;
    if (os & FILE_ATTRIBUTE_HIDDEN) bits |= FILE_FIND_HIDDEN;
    if (os & FILE_ATTRIBUTE_NORMAL) bits |= FILE_FIND_NORMAL;
    if (os & FILE_ATTRIBUTE_READONLY) bits |= FILE_FIND_READ_ONLY;
    if (os & FILE_ATTRIBUTE_SYSTEM) bits |= FILE_FIND_SYSTEM;
    return bits;
}

void fillFind(const WIN32_FIND_DATAA& data, FILE_FIND_RECORD* result) {
    STRING_copyBounded(sizeof result->name, result->name, data.cFileName);
    result->size = data.nFileSizeLow;
    result->attributes = findAttributes(data.dwFileAttributes);
}

// A resolved folder name without its trailing separators, for the folder calls.
void dropTrailingSeparators(char* path) {
    // One character is left in any case, so "/" stays "/" while "save//" becomes "save".
    size_t length = std::strlen(path);
    while (length > 1 && (path[length - 1] == '\\' || path[length - 1] == '/')) path[--length] = '\0';
}

}  // namespace

// --- Set-up -------------------------------------------------------------------------------

void FILE_reset() {
    FileLayer& s = layer();
    std::lock_guard<std::mutex> guard(s.lock);
    s.initialised.store(false, std::memory_order_release);
    // The list is only forgotten here; FILE_clear is the call that destroys it.
    s.records = nullptr;
    FILEDEV_forget();
}

void FILE_init() {
    FileLayer& s = layer();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // A thread that waited for the lock while another did the start leaves here, and so does
        // not set the current directory again.
        if (s.initialised.load(std::memory_order_acquire)) return;
        if (s.records == nullptr) {
            s.records = BLOCKLIST_create(nullptr, kRecordsPerBlock, sizeof(FILE_RECORD), BLOCKLIST_USED_TOP_BIT,
                                         kRecordsPerBlock, BLOCKLIST_SHARED, "FILE_LIST");
            if (s.records == nullptr) {
                DEBUG_setAbortLocation("file", __LINE__);
                DEBUG_abortPrintf("FILE_init(): Unable to create the file record list\n");
            }
        }
        FILEDEV_init();
        // Set only once the list and the devices are ready, since other threads go ahead without
        // the lock as soon as they see it.
        s.initialised.store(true, std::memory_order_release);
    }
    // Runs with the flag set and the lock released. The mutex is not recursive, so code reached
    // from here that asks for the layer again would otherwise block on it.
    PATH_setCurrentDirectory("//exec");
}

int FILE_isInitialised() {
    return layer().initialised.load(std::memory_order_acquire) ? 1 : 0;
}

void FILE_clear() {
    // Done before the lock is taken and while the list still exists, so a FILE_close made during
    // the unmounting can still give its record back.
    MFS_unmountAll();
    FileLayer& s = layer();
    std::lock_guard<std::mutex> guard(s.lock);
    // Files still open are not closed one by one here, so callers must have closed their records
    // before. A later open starts the layer again.
    if (s.records != nullptr) BLOCKLIST_destroy(s.records);
    s.records = nullptr;
    s.initialised.store(false, std::memory_order_release);
    FILEDEV_forget();
}

// --- Records --------------------------------------------------------------------------

int FILE_openHandle(FILE_RECORD* record, const char* resolvedName, uint32_t flags) {
    // A write open goes straight to the disk without asking the archives. OPEN_ALWAYS creates a
    // missing file and keeps the contents of an existing one, with writing starting at offset 0.
    if ((flags & FILE_OPEN_WRITE) != 0) {
        record->handle = CreateFileA(resolvedName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        MFS_ARCHIVE* archive = nullptr;
        const MFS_ENTRY* entry = nullptr;
        // An archive entry wins over a disk file with the same resolved name, unless
        // FILE_OPEN_DISK_ONLY is given.
        if ((flags & FILE_OPEN_DISK_ONLY) == 0 && MFS_findResolved(resolvedName, &archive, &entry)) {
            // Each opened entry gets its own handle on the archive file, so two open entries do
            // not move each other's file pointer.
            HANDLE handle = openForReading(archive->path);
            if (handle != INVALID_HANDLE_VALUE) {
                record->handle = handle;
                record->inArchive = 1;
                record->entryKey = entry->hash;
                // Positions count from here: with an entry starting at 4096, position 10 is byte
                // 4106 of the archive file.
                record->start = MFS_entryOffset(archive, entry);
                record->size = entry->size;
                record->position = 0;
                // FILE_read and FILE_readRaw seek for themselves. This places the file pointer for
                // code that takes the handle from FILE_getHandle.
                seekOs(record, record->start);
                return 1;
            }
            // The archive file has gone: the disk may still have the file.
        }
        record->handle = openForReading(resolvedName);
        // Something there that no read takes is named, whichever reader asked: most take a
        // missing file's defaults without a word.
        if (!hasHandle(record)) (void)PLATFORM_lookAtFileToRead(resolvedName);
    }
    if (!hasHandle(record)) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(record->handle, &high);
    // 0xFFFFFFFF can be a real low word as well as the error value, so the last error decides.
    // Sizes and positions in a record have 32 bits, which is why a file with a high word is
    // refused.
    if (high != 0 || (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)) {
        DEBUG_printf("FILE_open(): \"%.80s\" is larger than 4 GB\n", resolvedName);
        CloseHandle(record->handle);
        record->handle = INVALID_HANDLE_VALUE;
        return 0;
    }
    // A start of 0 lets the same offset arithmetic serve disk files and archive entries.
    record->size = low;
    record->start = 0;
    record->position = 0;
    return 1;
}

FILE_RECORD* FILE_open(const char* name, uint32_t flags) {
    char resolved[FILE_PATH_SIZE];
    return resolveName(name, resolved) ? FILE_openResolved(resolved, flags) : nullptr;
}

FILE_RECORD* FILE_openResolved(const char* resolved, uint32_t flags) {
    if (resolved == nullptr) return nullptr;
    FILE_RECORD* record = takeRecord();
    if (record == nullptr) return nullptr;
    if (!FILE_openHandle(record, resolved, flags)) {
        giveBack(record);
        return nullptr;
    }
    // True only when BUFFERED is set and WRITE is not. A writable record stays without a stream,
    // so FILE_write can keep its position and size in the record.
    if ((flags & (FILE_OPEN_BUFFERED | FILE_OPEN_WRITE)) == FILE_OPEN_BUFFERED) {
        record->stream = makeReadBuffer(record->size);
        if (record->stream == nullptr) {
            giveBack(record);
            return nullptr;
        }
    }
    return record;
}

FILE_RECORD* FILE_openMemory(const void* data, uint32_t size) {
    // Null is accepted together with size 0, which gives an empty file.
    if (data == nullptr && size != 0) return nullptr;
    FILE_RECORD* record = takeRecord();
    if (record == nullptr) return nullptr;
    // The stream wraps the caller's bytes without copying them. Fill and capacity both equal the
    // size, so the data counts as buffered already and reads do not go to the OS. The caller must
    // keep the data alive until the record is closed.
    auto* stream = static_cast<FILE_STREAM*>(MEM_alloc(sizeof(FILE_STREAM), 0));
    if (stream == nullptr) {
        giveBack(record);
        return nullptr;
    }
    *stream = FILE_STREAM{size, 0, 0, size, size, static_cast<uint8_t*>(const_cast<void*>(data))};
    // OR-ed in, since a plain store would wipe the used mark that FILE_close tests.
    flagsOf(record).fetch_or(FILE_RECORD_MEMORY, std::memory_order_relaxed);
    record->stream = stream;
    record->size = size;
    return record;
}

void FILE_close(FILE_RECORD* record) {
    // A record must not be used after its close: the list can hand it to the next open, which sets
    // the used mark again.
    if (record == nullptr || (flagsOf(record).load(std::memory_order_relaxed) & BLOCKLIST_USED_TOP_BIT) == 0 ||
        layer().records == nullptr)
        return;
    giveBack(record);
}

uint32_t FILE_readRaw(uint32_t count, void* destination, FILE_RECORD* record) {
    // FILE_seek may place the position behind the end, so this test must come before the
    // subtraction below, which would wrap. Memory files have no handle to read from and give 0.
    if (record == nullptr || !hasHandle(record) || isMemory(record) || record->position >= record->size) return 0;
    const uint32_t left = record->size - record->position;
    // With size 100, position 90 and count 40, ten bytes are read and the position becomes 100.
    if (count > left) count = left;
    // Seeks before each read, so the result does not depend on where the file pointer was left. It
    // uses the record's own position, not that of a stream.
    if (count == 0 || !seekOs(record, record->start + record->position)) return 0;
    const uint32_t got = readOs(record, destination, count);
    record->position += got;
    return got;
}

uint32_t FILE_read(uint32_t count, void* destination, FILE_RECORD* record) {
    if (record == nullptr || count == 0) return 0;
    FILE_STREAM* stream = record->stream;
    if (stream == nullptr) return FILE_readRaw(count, destination, record);
    if (stream->position >= stream->size) return 0;
    // Never past the data: an archive entry's neighbours share the OS file.
    const uint32_t left = stream->size - stream->position;
    if (count > left) count = left;
    auto* out = static_cast<uint8_t*>(destination);
    // Whatever the buffer still holds for the current position is used first; only the remainder
    // needs the OS.
    uint32_t total = STREAM_readFromBuffer(out, count, stream);
    // For a memory file the buffer is the whole data, so there is nothing to fetch beyond it.
    if (total == count || isMemory(record) || !hasHandle(record)) return total;
    const uint32_t rest = count - total;
    // The stream position has already moved past the part copied above, so this is where the
    // remainder begins.
    if (!seekOs(record, record->start + stream->position)) return total;
    // A remainder larger than the buffer goes straight to the destination. With a capacity of 4096
    // and 1000 bytes buffered, a read of 10000 copies 1000 and fetches 9000 directly. The buffer
    // and its start stay as they were, so they still describe each other.
    if (rest > stream->capacity) {
        const uint32_t got = readOs(record, out + total, rest);
        stream->position += got;
        return total + got;
    }
    stream->bufferStart = stream->position;
    // Fills the whole buffer, which near the end of an archive entry can take in bytes of its
    // neighbour. They are not handed out, because count was limited to the entry above.
    stream->bufferFill = readOs(record, stream->buffer, stream->capacity);
    return total + STREAM_readFromBuffer(out + total, rest, stream);
}

char* FILE_readLine(FILE_RECORD* record, char* buffer, uint32_t size) {
    // Two bytes are the least that hold one character and the terminator.
    if (record == nullptr || buffer == nullptr || size < 2) return nullptr;
    const uint32_t start = FILE_tell(record);
    // Reads as much as fits and then steps back to just behind the line feed, instead of reading
    // byte by byte. Giving the record a stream spares most of the repeated OS reads.
    const uint32_t got = FILE_read(size - 1, buffer, record);
    if (got == 0) return nullptr;
    for (uint32_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') continue;
        // For "ab\r\ncd" the line feed is at index 3, the terminator replaces the carriage return
        // at 2, and the next read starts at 4. An empty line gives "", so it differs from the null
        // at the end of the data.
        buffer[(i > 0 && buffer[i - 1] == '\r') ? i - 1 : i] = '\0';
        FILE_seek(int64_t{start} + i + 1, STREAM_SEEK_SET, record);
        return buffer;
    }
    // No line feed: the last line, or the first piece of one longer than the buffer. The rest of
    // a long line comes back as further pieces rather than being skipped to the end of the data:
    // a skip would lose every line after it, where pieces lose nothing and a reader sees the
    // long line cut up.
    buffer[got] = '\0';
    return buffer;
}

uint32_t FILE_seek(int64_t offset, int origin, FILE_RECORD* record) {
    if (record == nullptr) return 0;
    // A stream carries its own size and position, and these take precedence over the record's.
    const int64_t size = record->stream != nullptr ? record->stream->size : record->size;
    int64_t position = FILE_tell(record);
    switch (origin) {
        case STREAM_SEEK_SET: position = offset; break;
        case STREAM_SEEK_CUR: position += offset; break;
        // The offset counts backwards from the end: size 100 with offset 10 gives position 90.
        case STREAM_SEEK_END: position = size - offset; break;
        // An unknown origin leaves the position where it is.
        default: break;
    }
    if (position < 0) position = 0;
    // Keeps start + position within 32 bits, as the reads add the two. A position behind the end
    // is allowed, and reads from there give 0.
    if (position > int64_t{0xFFFFFFFF} - record->start) position = int64_t{0xFFFFFFFF} - record->start;
    const auto newPosition = static_cast<uint32_t>(position);
    if (record->stream != nullptr) {
        // No OS seek is needed here: FILE_read places the file pointer itself when the buffer
        // cannot serve the new position.
        record->stream->position = newPosition;
    } else {
        record->position = newPosition;
        // Needed for FILE_write, which writes at the file pointer without seeking first.
        if (hasHandle(record)) seekOs(record, record->start + newPosition);
    }
    return newPosition;
}

uint32_t FILE_tell(const FILE_RECORD* record) {
    if (record == nullptr) return 0;
    return record->stream != nullptr ? record->stream->position : record->position;
}

uint32_t FILE_write(uint32_t count, const void* data, FILE_RECORD* record) {
    // Archive entries are refused because the handle belongs to the whole archive file, and memory
    // files because they only borrow the caller's data.
    if (record == nullptr || count == 0 || !hasHandle(record) || isMemory(record) || record->inArchive) return 0;
    DWORD written = 0;
    if (!WriteFile(record->handle, data, count, &written, nullptr)) return 0;
    if (record->stream == nullptr) {
        record->position += written;
        // Writing 10 bytes at position 95 of a 100-byte file moves position and size to 105;
        // overwriting in the middle leaves the size alone.
        if (record->position > record->size) record->size = record->position;
    }
    return written;
}

uint32_t FILE_writeLine(const char* text, FILE_RECORD* record) {
    uint32_t written = 0;
    if (text != nullptr && text[0] != '\0')
        written = FILE_write(static_cast<uint32_t>(std::strlen(text)), text, record);
    // The line ending counts too, so "abc" returns 5. Null or empty text writes just the two bytes
    // of the ending.
    return written + FILE_write(2, "\r\n", record);
}

uint32_t FILE_getSizeOpen(FILE_RECORD* record) {
    if (record == nullptr) return 0;
    if (isMemory(record)) return record->stream->size;
    if (!hasHandle(record)) return 0;
    // The handle would report the size of the whole archive file, so the entry's own size is
    // returned.
    if (record->inArchive) return record->size;
    DWORD high = 0;
    const DWORD low = GetFileSize(record->handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
    // A size that does not fit in 32 bits is reported as the largest value rather than by its low
    // word.
    return high != 0 ? 0xFFFFFFFFu : low;
}

HANDLE FILE_getHandle(const FILE_RECORD* record) {
    return record != nullptr ? record->handle : INVALID_HANDLE_VALUE;
}

uint32_t FILE_getStart(const FILE_RECORD* record) {
    // Code that reads through FILE_getHandle must add this to its offsets to stay within the
    // entry.
    return record != nullptr && record->inArchive ? record->start : 0;
}

// --- Whole files ------------------------------------------------------------------------

void* FILE_load(const char* poolName, const char* name, uint32_t flags, size_t* size, uint32_t extra) {
    // Cleared first, so size is 0 after each of the failures below.
    if (size != nullptr) *size = 0;
    FILE_RECORD* record = FILE_open(name, 0);
    if (record == nullptr) return nullptr;
    const uint32_t length = FILE_getSizeOpen(record);
    void* block = nullptr;
    // An empty file gives null, just as a missing one does.
    if (length != 0) {
        // Widened before adding, so a length near 4 GB plus extra does not wrap where size_t has
        // 64 bits.
        const size_t total = size_t{length} + extra;
        block = poolName != nullptr ? MEM_allocNamed(poolName, total, flags) : MEM_alloc(total, flags);
        // The file is there: a reader that goes on to call it missing would send the player
        // looking for the wrong fault.
        if (block == nullptr) {
            DEBUG_printf("FILE > %s: no memory for its %zu bytes (pool \"%s\")\n", name, total,
                         poolName != nullptr ? poolName : MEM_getThreadPoolName());
        }
    }
    if (block != nullptr) {
        // A short read counts as failure, so the caller gets either the whole file or null. On
        // success the caller owns the block and frees it with MEM_freeMemory.
        if (FILE_read(length, block, record) != length) {
            MEM_freeMemory(block);
            block = nullptr;
        } else {
            // The extra bytes are zeroed but not counted in size: an extra of 1 turns a text file
            // into a terminated string.
            std::memset(static_cast<uint8_t*>(block) + length, 0, extra);
            if (size != nullptr) *size = length;
        }
    }
    FILE_close(record);
    return block;
}

void* FILE_load(const char* name, uint32_t flags, size_t* size, uint32_t extra) {
    return FILE_load(nullptr, name, flags, size, extra);
}

uint32_t FILE_loadToBuffer(uint32_t count, void* buffer, const char* name) {
    FILE_RECORD* record = FILE_open(name, 0);
    if (record == nullptr) return 0;
    // Reads at most count bytes and adds no terminator. A result below count means that the file
    // was shorter or a read fell short.
    const uint32_t got = FILE_read(count, buffer, record);
    FILE_close(record);
    return got;
}

uint32_t FILE_saveBuffer(const char* name, const void* data, uint32_t count) {
    FILE_RECORD* record = FILE_open(name, FILE_OPEN_WRITE);
    if (record == nullptr) return 0;
    // The write open keeps the old contents, so writing starts over them at offset 0. The cut is
    // then made at the file pointer, which stands behind the last byte written: 120 bytes over a
    // 500-byte file leave 120.
    const uint32_t written = FILE_write(count, data, record);
    // The new contents replace the old ones whole: nothing of a longer old file stays behind.
    if (!SetEndOfFile(record->handle)) DEBUG_printf("FILE_saveBuffer(): \"%.80s\" could not be cut to size\n", name);
    FILE_close(record);
    return written;
}

// --- Names ----------------------------------------------------------------------------------

int FILE_existsResolved(const char* resolvedName) {
    if (resolvedName == nullptr) return 0;
    // Archives are asked first, in the same order as a read open without FILE_OPEN_DISK_ONLY.
    if (MFS_findResolved(resolvedName, nullptr, nullptr)) return 1;
    // Whatever stands at the name but a folder is there: one that cannot be opened (a FIFO, a
    // device, a link to nothing or a loop, a file without the rights) is then named by its
    // reader as a file that cannot be read, never taken for a missing one whose defaults would
    // stand in without a word. A folder answers 0, as no file; it and every other kind are named
    // here once, for the readers that ask no further.
    switch (PLATFORM_lookAtFileToRead(resolvedName)) {
        case PLATFORM_FILE_TO_READ_READABLE:
        case PLATFORM_FILE_TO_READ_UNREADABLE: return 1;
        case PLATFORM_FILE_TO_READ_MISSING:
        case PLATFORM_FILE_TO_READ_FOLDER: break;
    }
    return 0;
}

int FILE_exists(const char* name) {
    char resolved[FILE_PATH_SIZE];
    return resolveName(name, resolved) ? FILE_existsResolved(resolved) : 0;
}

uint32_t FILE_getSizeResolved(const char* resolvedName) {
    if (resolvedName == nullptr) return 0;
    const MFS_ENTRY* entry = nullptr;
    // The archive's entry already holds the size, so no file is opened for it.
    if (MFS_findResolved(resolvedName, nullptr, &entry)) return entry->size;
    HANDLE handle = openForReading(resolvedName);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    CloseHandle(handle);
    // A file that cannot be measured gives 0, which callers cannot tell from an empty one.
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
    return high != 0 ? 0xFFFFFFFFu : low;
}

uint32_t FILE_getSize(const char* name) {
    char resolved[FILE_PATH_SIZE];
    return resolveName(name, resolved) ? FILE_getSizeResolved(resolved) : 0;
}

int FILE_deleteRaw(const char* name) {
    // The raw forms take the name as it is, without expanding macros or applying the current
    // directory. They work on the disk only and do not reach archive entries.
    return name != nullptr && DeleteFileA(name) ? 1 : 0;
}

int FILE_deleteResolved(const char* name) {
    char resolved[FILE_PATH_SIZE];
    // Despite its name this takes an unresolved name and resolves it before the deletion.
    return resolveName(name, resolved) ? FILE_deleteRaw(resolved) : 0;
}

int FILE_renameRaw(const char* oldName, const char* newName) {
    // MoveFileA fails when the new name exists already, so a rename does not replace a file.
    return oldName != nullptr && newName != nullptr && MoveFileA(oldName, newName) ? 1 : 0;
}

int FILE_rename(const char* oldName, const char* newName) {
    char from[FILE_PATH_SIZE];
    char to[FILE_PATH_SIZE];
    return resolveName(oldName, from) && resolveName(newName, to) ? FILE_renameRaw(from, to) : 0;
}

int FILE_isReadOnlyRaw(const char* name) {
    if (name == nullptr) return 0;
    const DWORD attributes = GetFileAttributesA(name);
    // A missing file gives 0, the same answer as a writable one.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1 : 0;
}

int FILE_isReadOnly(const char* name) {
    char resolved[FILE_PATH_SIZE];
    return resolveName(name, resolved) ? FILE_isReadOnlyRaw(resolved) : 0;
}

int FILE_dirExistsRaw(const char* name) {
    if (name == nullptr) return 0;
    // Only a folder is opened: the question is never an open of a file, which need not be one to read.
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return 0;
    // CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The open tests that the
    // folder can be reached, not just that its name is there.
    HANDLE handle = openForReading(name, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(handle);
    return 1;
}

int FILE_dirExists(const char* name) {
    char resolved[FILE_PATH_SIZE];
    return resolveName(name, resolved) ? FILE_dirExistsRaw(resolved) : 0;
}

int DIR_createRaw(const char* name) {
    // Creates the last folder of the path only: its parents must exist, and a folder that is there
    // already gives 0.
    return name != nullptr && CreateDirectoryA(name, nullptr) ? 1 : 0;
}

int DIR_create(const char* name) {
    char resolved[FILE_PATH_SIZE];
    if (!resolveName(name, resolved)) return 0;
    dropTrailingSeparators(resolved);
    return DIR_createRaw(resolved);
}

int DIR_removeRaw(const char* name) {
    // RemoveDirectoryA takes only empty folders, so one with contents gives 0.
    return name != nullptr && RemoveDirectoryA(name) ? 1 : 0;
}

int DIR_remove(const char* name) {
    char resolved[FILE_PATH_SIZE];
    if (!resolveName(name, resolved)) return 0;
    dropTrailingSeparators(resolved);
    return DIR_removeRaw(resolved);
}

int DIR_ensure(const char* name) {
    char resolved[FILE_PATH_SIZE];
    if (!resolveName(name, resolved)) return 0;
    // FindFirstFileA does not find a folder whose name ends in a separator, so the search below
    // depends on this.
    dropTrailingSeparators(resolved);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(resolved, &data);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        // A folder that is there already counts as success, unlike in DIR_create. A file of that
        // name gives 0, and nothing is created.
        return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
    }
    return DIR_createRaw(resolved);
}

HANDLE FILE_findFirst(const char* pattern, FILE_FIND_RECORD* result) {
    char resolved[FILE_PATH_SIZE];
    // On failure result is left untouched. A valid search must be ended with FILE_findClose.
    if (result == nullptr || !resolveName(pattern, resolved)) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(resolved, &data);
    if (search != INVALID_HANDLE_VALUE) fillFind(data, result);
    return search;
}

int FILE_findNext(HANDLE search, FILE_FIND_RECORD* result) {
    WIN32_FIND_DATAA data;
    // The end of the matches and an error both give 0, and the search stays open either way.
    if (result == nullptr || search == INVALID_HANDLE_VALUE || !FindNextFileA(search, &data)) return 0;
    fillFind(data, result);
    return 1;
}

void FILE_findClose(HANDLE search) {
    // Search handles are ended with FindClose; CloseHandle does not apply to them.
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}
