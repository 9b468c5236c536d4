// MFS archives: one large file holding many data files, each found by the
// hash of its path relative to the data tree.
//
// Once mounted, an archive answers every open for reading, existence test and
// size query of the file layer before the disk does; archives are asked in
// mount order and the first that holds a name wins. Writing never touches an
// archive.
//
// Layout (little-endian): entry count at 0, the magic "MFS4" at 12, the block
// size at 16, 64 header bytes in all, then 20-byte entries {name hash, start
// block, size, two spare words}, then the data at block boundaries. With the
// magic the entries are sorted by hash (binary search); without it they are
// searched in table order. Mounting checks the whole table against the file:
// an archive whose table or any entry's data lies outside the file, whose data
// ranges overlap each other or the table, or whose "MFS4" table is not sorted
// is refused with a message naming it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MFS_MAGIC = 0x3453464Du;  // "MFS4"
constexpr size_t MFS_HEADER_SIZE = 64;
constexpr size_t MFS_ENTRY_SIZE = 20;
// Room for the archive's name as given to the mount, terminator included.
constexpr size_t MFS_NAME_SIZE = 64;

// Archive flags (the top bit marks a record in use by the archive list).
constexpr uint32_t MFS_DELETE_ON_UNMOUNT_A = 0x04;  // with _B: delete the file when unmounted
constexpr uint32_t MFS_DELETE_ON_UNMOUNT_B = 0x08;
constexpr uint32_t MFS_IN_USE = 0x10;  // an unmount leaves the record until it is no longer in use
constexpr uint32_t MFS_UNMOUNTED = 0x20;

struct MFS_ENTRY {
    uint32_t hash;
    uint32_t startBlock;
    uint32_t size;
    uint32_t spare[2];
};

struct MFS_ARCHIVE {
    uint32_t flags;
    char name[MFS_NAME_SIZE];  // as given to the mount
    uint8_t header[MFS_HEADER_SIZE];
    MFS_ENTRY* entries;  // entryCount entries, parsed from the table
    uint32_t entryCount;
    uint32_t blockSize;
    uint32_t sorted;      // 1 with the "MFS4" magic: binary search
    uint32_t mountOrder;  // earlier mounts answer first
    char path[260];       // the resolved file name, reopened by each file read from it
};

// The hash of an archive-relative path that is already upper-case with "\"
// separators (signed-byte lookup2, initial value 0, letter case kept).
uint32_t MFS_hashName(const char* relativeUpperPath);
// The same for any spelling: letters are upper-cased and "/" becomes "\" first.
uint32_t MFS_hashRelativePath(const char* relativePath);

// Mounts an archive (the name is resolved like any file name; at most 63
// characters). Null, with a message for a bad archive, when it cannot be used.
MFS_ARCHIVE* MFS_open(const char* name);

// Unmounts: 1 when the record is freed, 0 when it stays (in use) or is no
// mounted archive (null, or closed already: closing twice is harmless).
int MFS_close(MFS_ARCHIVE* archive);
// Unmounts each archive of the array, then frees the array when it is a block
// of a memory pool.
void MFS_closeAll(MFS_ARCHIVE** archives, uint32_t count);
// Unmounts every archive (shutdown and tests).
void MFS_unmountAll();

// Looks a file name up in the mounted archives: the name is resolved, made
// relative to the calling thread's current directory and upper-cased. 1 and
// the archive and entry stored (either pointer may be null), or 0.
int MFS_findFile(const char* name, MFS_ARCHIVE** archive, const MFS_ENTRY** entry);
// The same for a name already resolved (normalised) by the file layer.
int MFS_findResolved(const char* resolvedName, MFS_ARCHIVE** archive, const MFS_ENTRY** entry);
// The same for an archive-relative upper-case path.
int MFS_findHashed(const char* relativeUpperPath, MFS_ARCHIVE** archive, const MFS_ENTRY** entry);

// The entry with this hash in one archive, or null (also for an unmounted one).
const MFS_ENTRY* MFS_findInArchive(const MFS_ARCHIVE* archive, uint32_t hash);
// Byte offset of an entry's data in its archive file.
uint32_t MFS_entryOffset(const MFS_ARCHIVE* archive, const MFS_ENTRY* entry);

int MFS_exists(const char* name);
int MFS_isMounted();
