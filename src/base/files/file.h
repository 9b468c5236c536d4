// Files: every file the program reads or writes goes through these records.
//
// A name is resolved first (path macros, then a "//" device or the calling
// thread's current directory; file_device.h, environment.h). A file opened for
// reading is looked for in the mounted MFS archives before the disk
// (mfs_archive.h). A record reads an OS file, an archive entry (through the
// archive file's own handle, within the entry's range) or a block of memory,
// so that readers written against records run unchanged on loaded data.
//
// Failures are quiet return values (null records, 0 bytes, size 0), except a
// name that is too long once resolved, which is reported on the debug output.
#pragma once

#include "base/files/file_device.h"
#include "base/files/stream.h"
#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

// FILE_open flags.
constexpr uint32_t FILE_OPEN_WRITE = 0x01;       // read and write, made when missing, contents kept
constexpr uint32_t FILE_OPEN_BUFFERED = 0x10;    // a 16 KB read buffer (reading only)
constexpr uint32_t FILE_OPEN_DISK_ONLY = 0x100;  // reading: skip the archives

// Record flags (the top bit marks a record in use by the record list).
constexpr uint32_t FILE_RECORD_MEMORY = 0x80;  // wraps memory, no OS handle

struct FILE_RECORD {
    uint32_t flags;
    FILE_STREAM* stream;  // the read buffer or the memory image; null for unbuffered OS reads
    HANDLE handle;        // INVALID_HANDLE_VALUE when none
    uint32_t inArchive;   // 1 for an entry of a mounted archive
    uint32_t reserved[2];
    uint32_t entryKey;  // the archive entry's name hash
    uint32_t start;     // byte offset of the data in the OS file (0 unless an archive entry)
    uint32_t size;      // the entry size, or the file size at open
    uint32_t position;  // read position relative to start (unbuffered records)
    uint32_t spare[4];
};

// Attribute bits of a search result.
constexpr uint32_t FILE_FIND_ARCHIVE = 1;
constexpr uint32_t FILE_FIND_DIRECTORY = 2;
constexpr uint32_t FILE_FIND_HIDDEN = 4;
constexpr uint32_t FILE_FIND_NORMAL = 8;
constexpr uint32_t FILE_FIND_READ_ONLY = 16;
constexpr uint32_t FILE_FIND_SYSTEM = 32;

struct FILE_FIND_RECORD {
    char name[256];
    uint32_t size;        // low 32 bits
    uint32_t attributes;  // FILE_FIND_*
};

// --- Set-up -------------------------------------------------------------------------

// Clears the layer's state: default device 2, no record list (start-up, before locks exist).
void FILE_reset();
// Starts the layer: the record list, the start directory and the calling
// thread's current directory "//exec". Entry points start the layer themselves
// when nobody has; a second call does nothing.
void FILE_init();
int FILE_isInitialised();
// Unmounts the archives, drops the record list and forgets the start directory (shutdown).
void FILE_clear();

// --- Records --------------------------------------------------------------------------

// Opens a file by name (FILE_OPEN_* flags); null when it cannot be opened.
FILE_RECORD* FILE_open(const char* name, uint32_t flags);
// The same for a name resolved already (ENV_resolvePath).
FILE_RECORD* FILE_openResolved(const char* resolvedName, uint32_t flags);
// A record reading size bytes of the caller's memory; the memory stays the caller's.
FILE_RECORD* FILE_openMemory(const void* data, uint32_t size);
// Frees the buffer, closes the OS handle and returns the record; null is ignored.
void FILE_close(FILE_RECORD* record);

// Opens an already resolved name into a fresh record (archives first when
// reading); whether the record's handle is valid.
int FILE_openHandle(FILE_RECORD* record, const char* resolvedName, uint32_t flags);

// Reads up to count bytes at the read position; the bytes delivered.
uint32_t FILE_read(uint32_t count, void* destination, FILE_RECORD* record);
// Reads straight from the OS file: min(count, bytes left) at start + position.
uint32_t FILE_readRaw(uint32_t count, void* destination, FILE_RECORD* record);
// Reads one line into buffer (size bytes, at least 2): the text up to the next
// line feed (a carriage return before it dropped) or end of data, terminated;
// a longer line comes in pieces of size - 1. Null at the end of the data.
char* FILE_readLine(FILE_RECORD* record, char* buffer, uint32_t size);

// Origins STREAM_SEEK_SET, _CUR, _END (offset back from the end). The new
// position (never below 0).
uint32_t FILE_seek(int64_t offset, int origin, FILE_RECORD* record);
uint32_t FILE_tell(const FILE_RECORD* record);

// Writes at the OS file's pointer; the bytes written.
uint32_t FILE_write(uint32_t count, const void* data, FILE_RECORD* record);
// The text, then carriage return and line feed; the bytes written.
uint32_t FILE_writeLine(const char* text, FILE_RECORD* record);

// The record's size (0 for null, or when the OS reports an error).
uint32_t FILE_getSizeOpen(FILE_RECORD* record);
HANDLE FILE_getHandle(const FILE_RECORD* record);
// The entry's offset in its archive file, else 0.
uint32_t FILE_getStart(const FILE_RECORD* record);

// --- Whole files ------------------------------------------------------------------------

// Loads a whole file into a block of size + extra bytes (extra bytes zeroed)
// from the named pool, or from the calling thread's current pool with the
// flag word. Null (and size 0) for a missing or empty file, a failed read, or a pool without
// room for it (which it reports on the log, naming the file).
void* FILE_load(const char* poolName, const char* name, uint32_t flags, size_t* size, uint32_t extra);
void* FILE_load(const char* name, uint32_t flags, size_t* size = nullptr, uint32_t extra = 0);

// Reads at most count bytes of a file into buffer; the bytes read.
uint32_t FILE_loadToBuffer(uint32_t count, void* buffer, const char* name);
// Replaces a file's contents with count bytes (nothing of the old contents
// stays); the bytes written.
uint32_t FILE_saveBuffer(const char* name, const void* data, uint32_t count);

// --- Names ----------------------------------------------------------------------------------
// Functions taking "name" resolve it; the ...Resolved lookups take a resolved
// name, and the ...Raw twins hand the name to the OS as it is.

// Whether anything but a folder stands at the name (in a mounted archive or on the disk), even
// one that no open reads: a FIFO, a device, a file without the rights.
int FILE_exists(const char* name);
int FILE_existsResolved(const char* resolvedName);
uint32_t FILE_getSize(const char* name);
uint32_t FILE_getSizeResolved(const char* resolvedName);

int FILE_deleteResolved(const char* name);
int FILE_deleteRaw(const char* name);
int FILE_rename(const char* oldName, const char* newName);
int FILE_renameRaw(const char* oldName, const char* newName);
int FILE_isReadOnly(const char* name);
int FILE_isReadOnlyRaw(const char* name);

int FILE_dirExists(const char* name);
int FILE_dirExistsRaw(const char* name);
int DIR_create(const char* name);
int DIR_createRaw(const char* name);
int DIR_remove(const char* name);
int DIR_removeRaw(const char* name);
// Makes the folder unless a search finds it; 1 when it exists afterwards.
int DIR_ensure(const char* name);

// Folder searches (the last component is a pattern with * and ?). The first
// result, or INVALID_HANDLE_VALUE when nothing matches.
HANDLE FILE_findFirst(const char* pattern, FILE_FIND_RECORD* result);
int FILE_findNext(HANDLE search, FILE_FIND_RECORD* result);
void FILE_findClose(HANDLE search);
