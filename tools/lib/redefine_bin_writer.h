// redefine.bin: the player's key redefinitions, one 8-byte record (item id, key code) per
// redefined row, little-endian, no header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct RedefineRecord {
    std::string item;  // the row's item name ("forward_text"), written as its name id
    uint32_t code;     // key code, or a mouse input code up to 8
};

// Damaged files: the whole file, its last record cut in half (short), or its last byte dropped
// (odd length).
enum class RedefineCut { Whole, Short, OddLength };

// One record per entry; an empty item name writes a zero id, which ends the list for the reader.
std::vector<uint8_t> writeRedefineBin(const std::vector<RedefineRecord>& records, RedefineCut cut = RedefineCut::Whole);
// The same with raw item ids, for records that name no row.
std::vector<uint8_t> writeRedefineBinIds(const std::vector<std::pair<uint32_t, uint32_t>>& records,
                                         RedefineCut cut = RedefineCut::Whole);

}  // namespace tools
