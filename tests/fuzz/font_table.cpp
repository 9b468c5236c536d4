// Fuzzes the font glyph-table check over arbitrary ".wff" headers and records: a count it
// accepts has all its 12-byte records inside the data, and a refusal says why.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/ui/ui_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    const char* reason = nullptr;
    const uint32_t count = LMFONT_checkTable(bytes.get(), size, &reason);
    if (reason != nullptr) {
        if (count != 0) __builtin_trap();
        return 0;
    }
    if (LM_FONT_HEADER_SIZE + sizeof(LM_Glyph) * uint64_t{count} > size) __builtin_trap();
    // Reading every record must stay inside the data.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        LM_Glyph glyph;
        std::memcpy(&glyph, bytes.get() + LM_FONT_HEADER_SIZE + sizeof(LM_Glyph) * i, sizeof glyph);
        sum += glyph.code;
    }
    return static_cast<int>(sum & 0);
}
