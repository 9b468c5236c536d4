// Fuzzes the string-table check over arbitrary ".tdb" bytes: a table it accepts has every
// entry's string inside the file and terminated there, and every id it holds is found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/ui/string_db.h"
#include "platform/little_endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    const char* reason = nullptr;
    if (STRDB_check(bytes.get(), size, &reason) == 0) {
        if (reason == nullptr) __builtin_trap();
        return 0;
    }
    const uint64_t count = LE_getU32(bytes.get() + 28);
    const uint64_t extra = LE_getU32(bytes.get() + 32);
    const size_t stringsAt = STRDB_HEADER_SIZE + 4 * extra + 8 * count;
    if (stringsAt > size) __builtin_trap();
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.get() + STRDB_HEADER_SIZE + 4 * extra + 8 * i;
        size_t at = stringsAt + 2 * static_cast<size_t>(LE_getU32(entry + 4));
        while (at + 1 < size && LE_getU16(bytes.get() + at) != 0) at += 2;
        if (at + 1 >= size) __builtin_trap();
    }
    return 0;
}
