#include "mfs_writer.h"

#include "base/files/mfs_archive.h"
#include "byte_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace tools {

bool buildMfsArchive(const std::vector<MfsFile>& files, const MfsOptions& options, std::vector<uint8_t>* out,
                     std::string* error) {
    if (options.blockSize == 0) {
        *error = "block size 0";
        return false;
    }
    struct Item {
        uint32_t hash;
        const MfsFile* file;
    };
    std::vector<Item> items;
    std::map<uint32_t, const MfsFile*> byHash;
    for (const MfsFile& file : files) {
        const uint32_t hash = MFS_hashRelativePath(file.path.c_str());
        auto [it, added] = byHash.emplace(hash, &file);
        if (!added) {
            *error = "\"" + file.path + "\" has the same name hash as \"" + it->second->path + "\"";
            return false;
        }
        items.push_back(Item{hash, &file});
    }
    if (!options.linear) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.hash < b.hash; });
    }

    const uint64_t block = options.blockSize;
    const uint64_t tableEnd = MFS_HEADER_SIZE + uint64_t{items.size()} * MFS_ENTRY_SIZE;
    uint64_t nextBlock = (tableEnd + block - 1) / block;
    std::vector<uint32_t> startBlocks;
    for (const Item& item : items) {
        startBlocks.push_back(static_cast<uint32_t>(nextBlock));
        nextBlock += (item.file->data.size() + block - 1) / block;
        if (nextBlock * block > 0xFFFFFFFFull) {
            *error = "the archive would pass 4 GB";
            return false;
        }
    }

    ByteWriter writer;
    writer.u32(static_cast<uint32_t>(items.size()));
    writer.u32(0);
    writer.u32(0);
    writer.u32(options.linear ? 0 : MFS_MAGIC);
    writer.u32(options.blockSize);
    writer.zeros(MFS_HEADER_SIZE - writer.size());
    for (size_t i = 0; i < items.size(); ++i) {
        writer.u32(items[i].hash);
        writer.u32(startBlocks[i]);
        writer.u32(static_cast<uint32_t>(items[i].file->data.size()));
        writer.u32(0);
        writer.u32(0);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        writer.zeros(uint64_t{startBlocks[i]} * block - writer.size());
        writer.raw(items[i].file->data.data(), items[i].file->data.size());
    }
    *out = writer.take();
    return true;
}

bool writeMfsArchiveFile(const std::string& path, const std::vector<MfsFile>& files, const MfsOptions& options,
                         std::string* error) {
    std::vector<uint8_t> bytes;
    if (!buildMfsArchive(files, options, &bytes, error)) return false;
    if (!writeFile(path, bytes)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool collectMfsFolder(const std::string& folder, std::vector<MfsFile>* files, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        *error = folder + " is not a folder";
        return false;
    }
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(folder, code), end; it != end && !code; it.increment(code)) {
        if (it->is_regular_file(code)) paths.push_back(it->path());
    }
    if (code) {
        *error = "cannot read " + folder + ": " + code.message();
        return false;
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "cannot read " + path.string();
            return false;
        }
        MfsFile file;
        file.path = fs::relative(path, folder).generic_string();
        std::replace(file.path.begin(), file.path.end(), '/', '\\');
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files->push_back(std::move(file));
    }
    return true;
}

}  // namespace tools
