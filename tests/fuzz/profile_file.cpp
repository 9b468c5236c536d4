// Fuzzes the profile check over arbitrary file bytes: it reads no further than the data, and
// accepts only an image of exactly the block and its trailer, whose CRC and version match.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/text/crc32.h"
#include "game/ui/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    if (!PROFILE_checkImage(bytes.get(), size)) return 0;
    if (size != PROFILE_FILE_BYTES) __builtin_trap();
    uint32_t crc = 0;
    std::memcpy(&crc, bytes.get() + PROFILE_BLOCK_BYTES, 4);
    if (crc != CRC32_compute(PROFILE_BLOCK_BYTES, bytes.get()) || bytes[PROFILE_BLOCK_BYTES + 4] != 1) __builtin_trap();
    return 0;
}
