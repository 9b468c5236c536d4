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

}  // namespace tools
