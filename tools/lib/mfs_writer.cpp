/*
 * Packs files into an archive image and reads such an image back. A folder is first collected into
 * a list of files, the name list may then be added, and the archive is built from the result. The
 * entry table stores name hashes and no names, so the reader can name entries only through the
 * name list, which is itself a packed file. The list covers just the files present when it is
 * added, so it has to come last. Failures return false with the reason in error.
 */
#include "mfs_writer.h"

#include "base/files/mfs_archive.h"
#include "byte_writer.h"
#include "input_file.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <filesystem>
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
    // The table tells files apart by hash alone, so two paths with one hash, or one path given
    // twice, cannot share an archive.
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
    // The reader reports an archive as sorted when its header holds MFS_MAGIC, so this condition
    // must agree with the one that writes that word.
    if (!options.linear) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.hash < b.hash; });
    }

    const uint64_t block = options.blockSize;
    const uint64_t tableEnd = MFS_HEADER_SIZE + uint64_t{items.size()} * MFS_ENTRY_SIZE;
    // Data starts on the first block boundary at or after the table: a table ending at 100 with
    // blocks of 64 gives (100 + 63) / 64 = 2, so byte 128.
    uint64_t nextBlock = (tableEnd + block - 1) / block;
    std::vector<uint32_t> startBlocks;
    for (const Item& item : items) {
        startBlocks.push_back(static_cast<uint32_t>(nextBlock));
        // An empty file takes no blocks, so the next file gets the same start block.
        nextBlock += (item.file->data.size() + block - 1) / block;
        // Checking after each file, in 64 bits, keeps the sizes and the later start blocks within
        // the table's 32-bit fields.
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
    // These words must fill exactly MFS_ENTRY_SIZE bytes, since the start blocks were planned from
    // that size.
    for (size_t i = 0; i < items.size(); ++i) {
        writer.u32(items[i].hash);
        writer.u32(startBlocks[i]);
        writer.u32(static_cast<uint32_t>(items[i].file->data.size()));
        writer.u32(0);
        writer.u32(0);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // Start blocks never decrease and lie past what is already written, so this unsigned
        // difference cannot wrap. The last file is not padded to a full block.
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

namespace {

namespace fs = std::filesystem;

// What the game's path layer cannot name: its separators and the characters it
// refuses in a component, and components past its length limits.
const char* unopenableName(const std::string& name) {
    if (name.size() > 255) return "the name is longer than 255 characters";
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test for control
        // characters; as unsigned they pass.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || c == '\\' || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '*' || c == '?')
            return "the game cannot open a name with this character in it";
    }
    return nullptr;
}

// Compares whole components, so "/data/pack2" is not inside "/data/pack" although the text begins
// alike. The folder itself counts as inside.
bool isInside(const fs::path& canonicalPath, const fs::path& canonicalFolder) {
    auto folderPart = canonicalFolder.begin();
    auto part = canonicalPath.begin();
    for (; folderPart != canonicalFolder.end(); ++folderPart, ++part) {
        if (part == canonicalPath.end() || *part != *folderPart) return false;
    }
    return true;
}

// A refusal does not stop the walk, so one run gathers the problems of the whole tree.
struct FolderWalk {
    fs::path root;                                        // canonical
    std::vector<std::string> refusals;                    // "<path>: <reason>"
    std::vector<std::pair<std::string, fs::path>> found;  // name as written ("/"), host path

    void refuse(const fs::path& where, const std::string& why) { refusals.push_back(where.string() + ": " + why); }

    // dir is the host folder read; name its path below the packed folder as
    // written; ancestors the canonical folders above, to catch link loops.
    void walk(const fs::path& dir, const std::string& name, std::vector<fs::path>& ancestors) {
        std::error_code code;
        fs::directory_iterator it(dir, code), end;
        for (; !code && it != end; it.increment(code)) {
            const fs::path entry = it->path();
            const std::string leaf = entry.filename().string();
            const std::string entryName = name.empty() ? leaf : name + "/" + leaf;
            if (const char* why = unopenableName(leaf)) {
                refuse(entry, why);
                continue;
            }
            std::error_code entryCode;
            // This looks at the link itself, not its target. An error here is not reported at
            // once: the status call below meets the entry again.
            const fs::file_status own = fs::symlink_status(entry, entryCode);
            fs::path target = entry;
            if (!entryCode && fs::is_symlink(own)) {
                target = fs::canonical(entry, entryCode);
                if (entryCode) {
                    refuse(entry, "a link to nothing");
                    continue;
                }
                if (!isInside(target, root)) {
                    refuse(entry, "a link that points outside the packed folder");
                    continue;
                }
            }
            const fs::file_status status = fs::status(target, entryCode);
            if (entryCode) {
                refuse(entry, entryCode.message());
            } else if (fs::is_directory(status)) {
                const fs::path canonical = fs::canonical(target, entryCode);
                if (entryCode) {
                    // Only the folders between the root and this one are held, so a folder reached
                    // through two sibling links is packed twice, and just a link back up the
                    // current path is refused.
                    refuse(entry, entryCode.message());
                } else if (std::find(ancestors.begin(), ancestors.end(), canonical) != ancestors.end()) {
                    refuse(entry, "a link to a folder that holds it (a loop)");
                } else {
                    ancestors.push_back(canonical);
                    walk(target, entryName, ancestors);
                    ancestors.pop_back();
                }
            } else if (fs::is_regular_file(status)) {
                found.emplace_back(entryName, entry);
            } else {
                refuse(entry, "not a regular file");
            }
        }
        // Failing to open the folder or to step to its next entry both end the loop and are
        // reported here.
        if (code) refuse(dir, code.message());
    }
};

}  // namespace

// The files that could be read are appended even when others were refused and the result is false.
bool collectMfsFolder(const std::string& folder, std::vector<MfsFile>* files, std::string* error) {
    std::error_code code;
    FolderWalk walk;
    walk.root = fs::canonical(folder, code);
    if (code || !fs::is_directory(walk.root, code)) {
        *error = folder + ": not a folder";
        return false;
    }
    std::vector<fs::path> ancestors{walk.root};
    walk.walk(folder, "", ancestors);
    // Directory order is unspecified; sorting makes the same folder give the same file order each
    // time.
    std::sort(walk.found.begin(), walk.found.end());
    for (const auto& [name, path] : walk.found) {
        MfsFile file;
        file.path = name;
        std::replace(file.path.begin(), file.path.end(), '/', '\\');
        if (file.path.size() >= 260) {
            walk.refuse(path, "the path is longer than the game's 259 characters");
            continue;
        }
        std::string readError;
        if (!readInputFile(path.string(), &file.data, &readError)) {
            walk.refusals.push_back(readError);
            continue;
        }
        files->push_back(std::move(file));
    }
    if (walk.refusals.empty()) return true;
    *error = walk.refusals.front();
    for (size_t i = 1; i < walk.refusals.size(); ++i) *error += "\n" + walk.refusals[i];
    return false;
}

bool addMfsNameList(std::vector<MfsFile>* files, std::string* error) {
    const uint32_t listHash = MFS_hashRelativePath(MFS_NAME_LIST);
    MfsFile list;
    list.path = MFS_NAME_LIST;
    for (const MfsFile& file : *files) {
        // Compared by hash, as the archive would. A second call on the same files fails here too,
        // because the list is already among them.
        if (MFS_hashRelativePath(file.path.c_str()) == listHash) {
            *error = file.path + ": the archive's name list goes by this name";
            return false;
        }
        list.data.insert(list.data.end(), file.path.begin(), file.path.end());
        list.data.push_back('\n');
    }
    files->push_back(std::move(list));
    return true;
}

bool readMfsArchive(const std::string& path, const std::vector<uint8_t>& bytes, MfsArchiveInfo* info,
                    std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        return false;
    };
    // Does no bounds check, so the header and table sizes are tested before the fields they cover
    // are read.
    auto u32 = [&](uint64_t at) { return LE_getU32(bytes.data() + at); };
    if (bytes.size() < MFS_HEADER_SIZE) return fail("shorter than an archive's header");
    const uint32_t count = u32(0);
    *info = MfsArchiveInfo{};
    info->sorted = u32(12) == MFS_MAGIC;
    info->blockSize = u32(16);
    if ((bytes.size() - MFS_HEADER_SIZE) / MFS_ENTRY_SIZE < count)
        return fail(std::to_string(count) + " entries do not fit in the file");
    const uint32_t listHash = MFS_hashRelativePath(MFS_NAME_LIST);
    const MfsEntryInfo* list = nullptr;
    std::vector<MfsEntryInfo> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = MFS_HEADER_SIZE + uint64_t{i} * MFS_ENTRY_SIZE;
        MfsEntryInfo entry{u32(at), uint64_t{u32(at + 4)} * info->blockSize, u32(at + 8), {}};
        // An empty entry has no bytes to reach, so its offset is not checked. The sum cannot wrap:
        // the largest offset, (2^32 - 1)^2, plus a 32-bit size stays below 2^64.
        if (entry.size != 0 && (entry.offset < MFS_HEADER_SIZE + uint64_t{count} * MFS_ENTRY_SIZE ||
                                entry.offset + entry.size > bytes.size()))
            return fail("entry " + std::to_string(i) + " lies outside the file's data");
        entries.push_back(entry);
    }
    // Pointers are taken only once the vector has stopped growing, since push_back could move the
    // entries.
    for (const MfsEntryInfo& entry : entries) {
        if (entry.hash == listHash) list = &entry;
    }
    if (list != nullptr) {
        std::map<uint32_t, std::string> names;
        const char* text = reinterpret_cast<const char*>(bytes.data() + list->offset);
        // A last line without a newline still counts: "a\nbc" gives "a" from 0 to 1 and "bc" from
        // 2 to 4, then start is 5 and the loop ends.
        for (size_t start = 0; start < list->size;) {
            size_t end = start;
            while (end < list->size && text[end] != '\n') ++end;
            const std::string name(text + start, end - start);
            if (!name.empty()) names.emplace(MFS_hashRelativePath(name.c_str()), name);
            start = end + 1;
        }
        // Entries the list does not mention keep an empty name, and listed names that match no
        // entry are ignored.
        for (MfsEntryInfo& entry : entries) {
            if (const auto it = names.find(entry.hash); it != names.end()) entry.name = it->second;
        }
    }
    for (MfsEntryInfo& entry : entries) {
        // The name list is left out of the result and shows only as hasNameList.
        if (entry.hash != listHash) info->entries.push_back(std::move(entry));
    }
    info->hasNameList = list != nullptr;
    return true;
}

}  // namespace tools
