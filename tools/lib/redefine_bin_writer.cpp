/*
 * Writes key records as id and code pairs; the named form turns names into ids and hands them to
 * the raw-id form, which also cuts the end.
 */
#include "lib/redefine_bin_writer.h"

#include "base/text/name_hash.h"
#include "lib/byte_writer.h"

namespace tools {

std::vector<uint8_t> writeRedefineBinIds(const std::vector<std::pair<uint32_t, uint32_t>>& records, RedefineCut cut) {
    ByteWriter out;
    for (const auto& [item, code] : records) {
        out.u32(item);
        out.u32(code);
    }
    std::vector<uint8_t> bytes = out.take();
    const size_t drop = cut == RedefineCut::Short ? 4 : cut == RedefineCut::OddLength ? 1 : 0;
    // The sizes are unsigned, so an empty list with a cut must stop at 0 instead of wrapping.
    bytes.resize(bytes.size() > drop ? bytes.size() - drop : 0);
    return bytes;
}

std::vector<uint8_t> writeRedefineBin(const std::vector<RedefineRecord>& records, RedefineCut cut) {
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (const RedefineRecord& r : records) ids.emplace_back(r.item.empty() ? 0u : NAMEID(r.item), r.code);
    return writeRedefineBinIds(ids, cut);
}

}  // namespace tools
