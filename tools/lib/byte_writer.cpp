/*
 * Appends numbers, text and padding to a growing byte vector, lowest byte first whatever the
 * host's own order, and saves finished bytes to disk.
 */
#include "byte_writer.h"

#include <cstdio>
#include <cstring>

namespace tools {

void ByteWriter::u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

void ByteWriter::raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

// Text that fills the width gets no closing zero: "abcd" at width 4 is just its letters, at width
// 6 it gains two zeros.
void ByteWriter::fixedText(std::string_view s, size_t width) {
    size_t n = s.size() < width ? s.size() : width;
    raw(s.data(), n);
    zeros(width - n);
}

void ByteWriter::alignTo(size_t alignment) {
    while (alignment > 1 && bytes_.size() % alignment != 0) u8(0);
}

// All four bytes must have been written before: at() throws std::out_of_range past the end, and
// the size stays as it was.
void ByteWriter::patchU32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may fail to reach the disk until fclose, which must also run after a short
    // write, so it stands before ok.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace tools
