// vantrel-tool mfs-pack, mfs-list and mfs-unpack: packs a folder into an MFS
// archive (with the list of its names, see MFS_NAME_LIST), lists an archive and
// unpacks it again; an unpacked archive packs back into the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/input_file.h"
#include "lib/mfs_writer.h"

namespace {

// Packs, lists and unpacks MFS archives. Packing collects a folder's files, adds the name list as
// one more entry and writes the archive. Listing and unpacking share readArchive, which loads the
// whole file into memory and fills a table of entries whose offsets point into those bytes. Both
// turn backslashes in names into slashes. Usage mistakes return 2, refused input or failed output
// 1.
int run(const std::vector<std::string>& args) {
    tools::MfsOptions options;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--linear") {
            options.linear = true;
        } else if (args[i] == "--block") {
            char* end = nullptr;
            const unsigned long value = i + 1 < args.size() ? std::strtoul(args[i + 1].c_str(), &end, 10) : 0;
            // The argument count is tested first because end is still null when no operand
            // follows. An empty operand parses as 0 and is refused, and "2048k" is refused because
            // end stops at the k.
            if (i + 1 >= args.size() || *end != 0 || value == 0 || value > 0x10000000ul) {
                std::fprintf(stderr, "mfs-pack: --block needs a size from 1 to 268435456\n");
                return 2;
            }
            options.blockSize = static_cast<uint32_t>(value);
            ++i;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2) {
        std::fprintf(stderr, "mfs-pack: expected <folder> <out.mfs>\n");
        return 2;
    }
    std::vector<tools::MfsFile> files;
    std::string error;
    // The order matters: the name list is made from the collected files, and the archive is
    // written from both. The chain stops at the first failure, so error holds that step's text.
    if (!tools::collectMfsFolder(rest[0], &files, &error) || !tools::addMfsNameList(&files, &error) ||
        !tools::writeMfsArchiveFile(rest[1], files, options, &error)) {
        // One line per refused entry.
        for (size_t start = 0; start <= error.size();) {
            // Cuts error at its line breaks. For "a\nb" the first round prints a and sets start to
            // 2, the second finds no break, prints b up to the end at 3 and sets start to 4, which
            // ends the loop.
            size_t end = error.find('\n', start);
            if (end == std::string::npos) end = error.size();
            std::fprintf(stderr, "mfs-pack: %s\n", error.substr(start, end - start).c_str());
            start = end + 1;
        }
        return 1;
    }
    // One less than the list holds, since addMfsNameList added the name list to the files of the
    // folder.
    std::printf("mfs-pack: %zu files into %s\n", files.size() - 1, rest[1].c_str());
    return 0;
}

// The archive named on the command line, read and checked.
bool readArchive(const char* command, const std::string& path, std::vector<uint8_t>* bytes,
                 tools::MfsArchiveInfo* info) {
    std::string error;
    // The archive is parsed only if the file could be read. The message is printed here under the
    // caller's command name, so callers just return 1. They must keep bytes as long as they use
    // the entry offsets in info.
    if (!tools::readInputFile(path, bytes, &error) || !tools::readMfsArchive(path, *bytes, info, &error)) {
        std::fprintf(stderr, "%s: %s\n", command, error.c_str());
        return false;
    }
    return true;
}

// How a nameless entry is shown and unpacked.
std::string unnamed(const tools::MfsEntryInfo& entry) {
    char name[32];
    // The hash is padded to eight digits, so 0x1A2B gives "unnamed/00001A2B". That is 16
    // characters and the terminator, well within the 32 bytes.
    std::snprintf(name, sizeof name, "unnamed/%08X", entry.hash);
    return name;
}

int runList(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "mfs-list: expected <archive.mfs>\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    tools::MfsArchiveInfo info;
    if (!readArchive("mfs-list", args[0], &bytes, &info)) return 1;
    for (const tools::MfsEntryInfo& entry : info.entries) {
        // A copy, so the slash change below affects the printed line and not the entry.
        std::string name = entry.name.empty() ? "(no name)" : entry.name;
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        std::printf("%10u  %08X  %s\n", entry.size, entry.hash, name.c_str());
    }
    std::printf("%zu files, %s, blocks of %u bytes%s\n", info.entries.size(),
                info.sorted ? "sorted (\"MFS4\")" : "linear", info.blockSize,
                info.hasNameList ? "" : "; no name list: the names are not known");
    return 0;
}

int runUnpack(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "mfs-unpack: expected <archive.mfs> <folder>\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    tools::MfsArchiveInfo info;
    if (!readArchive("mfs-unpack", args[0], &bytes, &info)) return 1;
    namespace fs = std::filesystem;
    size_t nameless = 0;
    for (const tools::MfsEntryInfo& entry : info.entries) {
        std::string name = entry.name;
        if (name.empty()) {
            name = unnamed(entry);
            ++nameless;
        }
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        // Normalising first folds inner dots, so a climb out of the folder shows up in the first
        // component: "a/../b" becomes "b" and passes, while "a/../../b" becomes "../b" and is
        // refused. The backslashes have to be replaced before this, because where they are
        // ordinary characters "..\b" would count as a single component.
        const fs::path relative = fs::path(name).lexically_normal();
        if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
            std::fprintf(stderr, "mfs-unpack: %s: the name \"%s\" leaves the folder\n", args[0].c_str(), name.c_str());
            // Entries unpacked before the refused one stay on disk.
            return 1;
        }
        const fs::path out = fs::path(args[1]) / relative;
        std::error_code code;
        // An existing folder is no error. A failure is kept in code and tested together with the
        // write below, so both give the same message.
        fs::create_directories(out.parent_path(), code);
        // Copies the entry's slice of the archive: offset 2048 with size 10 takes bytes 2048 to
        // 2057. An entry of size 0 gives an empty vector.
        const std::vector<uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset + entry.size));
        if (code || !tools::writeFile(out.string(), data)) {
            std::fprintf(stderr, "mfs-unpack: %s: cannot be written\n", out.string().c_str());
            return 1;
        }
    }
    std::printf("mfs-unpack: %zu files into %s (%s archive, blocks of %u bytes)\n", info.entries.size(),
                args[1].c_str(), info.sorted ? "a sorted" : "a linear", info.blockSize);
    // This is a notice, not a failure: it goes to stderr and the status stays 0.
    if (nameless > 0)
        std::fprintf(stderr, "mfs-unpack: %zu files had no name in the archive; they are under unnamed/, by hash\n",
                     nameless);
    return 0;
}

const tools::ToolCommand listCommand("mfs-list", tools::ToolGroup::Archives, "list the files of an MFS archive",
                                     "<archive.mfs>\n"
                                     "      one line a file: its size, its name hash and its name (an archive\n"
                                     "      that mfs-pack did not make may hold hashes only)",
                                     runList);

const tools::ToolCommand unpackCommand(
    "mfs-unpack", tools::ToolGroup::Archives, "unpack an MFS archive into a folder",
    "<archive.mfs> <folder>\n"
    "      writes every file under its name; mfs-pack packs the folder back into the same\n"
    "      archive (give --linear or --block as the archive was made); files without a\n"
    "      name go under unnamed/, by hash",
    runUnpack);

const tools::ToolCommand command(
    "mfs-pack", tools::ToolGroup::Archives, "pack a folder into an MFS archive",
    "<folder> <out.mfs> [--linear] [--block <bytes>]\n"
    "      packs every file below folder under its relative path as written (links are followed\n"
    "      only inside the folder), with the list of their names: sorted \"MFS4\" archive\n"
    "      (or --linear: no magic, name order); data at multiples of the block size (2048;\n"
    "      1 to 268435456)",
    run);

}  // namespace
