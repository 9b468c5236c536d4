// vantrel-tool mfs-pack: packs a folder into an MFS archive.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "lib/mfs_writer.h"

namespace {

int run(const std::vector<std::string>& args) {
    tools::MfsOptions options;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--linear") {
            options.linear = true;
        } else if (args[i] == "--block") {
            char* end = nullptr;
            const unsigned long value = i + 1 < args.size() ? std::strtoul(args[i + 1].c_str(), &end, 10) : 0;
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
    if (!tools::collectMfsFolder(rest[0], &files, &error) ||
        !tools::writeMfsArchiveFile(rest[1], files, options, &error)) {
        // One line per refused entry.
        for (size_t start = 0; start <= error.size();) {
            size_t end = error.find('\n', start);
            if (end == std::string::npos) end = error.size();
            std::fprintf(stderr, "mfs-pack: %s\n", error.substr(start, end - start).c_str());
            start = end + 1;
        }
        return 1;
    }
    std::printf("mfs-pack: %zu files into %s\n", files.size(), rest[1].c_str());
    return 0;
}

const tools::ToolCommand command(
    "mfs-pack",
    "<folder> <out.mfs> [--linear] [--block <bytes>]\n"
    "      packs every file below folder under its relative path as written (links are followed\n"
    "      only inside the folder): sorted \"MFS4\" archive\n"
    "      (or --linear: no magic, name order); data at multiples of the block size (2048)",
    run);

}  // namespace
