// MFS archive writer: packs files under their data-relative paths into one
// archive, sorted by name hash behind the "MFS4" magic, or in the given order
// without the magic (the linear form the reader searches entry by entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct MfsFile {
    std::string path;  // relative to the data tree; any letter case, "/" or "\"
    std::vector<uint8_t> data;
};

struct MfsOptions {
    uint32_t blockSize = 2048;  // every file's data starts at a multiple of it
    bool linear = false;        // no magic, entries in the order given
};

// Builds the archive bytes. False, with a reason in error, for block size 0,
// two files with the same path or hash, or an archive past 4 GB.
bool buildMfsArchive(const std::vector<MfsFile>& files, const MfsOptions& options, std::vector<uint8_t>* out,
                     std::string* error);
bool writeMfsArchiveFile(const std::string& path, const std::vector<MfsFile>& files, const MfsOptions& options,
                         std::string* error);

// Every regular file below folder, under its path relative to it as written
// ("\"-separated; a link keeps its own name), in name order. Links are followed
// only to targets inside the folder. False, with one "<path>: <reason>" line per
// refused entry in error, when any entry is a link outside or to nothing, a
// loop, not a regular file, unreadable, or a name the game cannot open.
bool collectMfsFolder(const std::string& folder, std::vector<MfsFile>* files, std::string* error);

// The list of names an archive made by vantrel-tool carries (archives keep only
// the hashes of their files' names): one more file, ".mfs-names" at the archive's
// root, one path a line as the archive holds it. The game never opens it; the
// tool lists and unpacks archives by it.
constexpr const char* MFS_NAME_LIST = ".mfs-names";

// Adds the name list of `files` to them, as their last file. False, with a
// reason, when one of them already goes by the list's name.
bool addMfsNameList(std::vector<MfsFile>* files, std::string* error);

// One entry of an archive, in table order.
struct MfsEntryInfo {
    uint32_t hash;
    uint64_t offset;  // of its data in the archive
    uint32_t size;
    std::string name;  // from the name list ("\"-separated), "" when it has none
};

struct MfsArchiveInfo {
    bool sorted = false;  // the "MFS4" magic: sorted by hash
    uint32_t blockSize = 0;
    bool hasNameList = false;
    std::vector<MfsEntryInfo> entries;  // the name list's own entry left out
};

// Reads an archive's header, entry table and name list, checked against the
// file's length as the game checks them. False, with "<path>: <what is wrong>".
bool readMfsArchive(const std::string& path, const std::vector<uint8_t>& bytes, MfsArchiveInfo* info,
                    std::string* error);

}  // namespace tools
