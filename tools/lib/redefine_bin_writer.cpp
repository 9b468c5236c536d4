#include "lib/redefine_bin_writer.h"

#include "base/text/name_hash.h"
#include "lib/byte_writer.h"

namespace tools {

std::vector<uint8_t> writeRedefineBinIds(const std::vector<std::pair<uint32_t, uint32_t>>& records) {
    ByteWriter out;
    for (const auto& [item, code] : records) {
        out.u32(item);
        out.u32(code);
    }
    return out.take();
}

std::vector<uint8_t> writeRedefineBin(const std::vector<RedefineRecord>& records) {
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (const RedefineRecord& r : records) ids.emplace_back(r.item.empty() ? 0u : NAMEID(r.item), r.code);
    return writeRedefineBinIds(ids);
}

}  // namespace tools
