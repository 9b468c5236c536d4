// Little-endian byte writer shared by every file-format writer in tools/.
// Fields are written one by one at explicit offsets, never by copying structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);
    void raw(const void* data, size_t size);
    void text(std::string_view s) { raw(s.data(), s.size()); }
    // Writes s and pads with zero bytes to exactly width bytes (s is cut to fit).
    void fixedText(std::string_view s, size_t width);
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void alignTo(size_t alignment);

    // Overwrites a 32-bit field written earlier (offset tables written before their targets).
    void patchU32(size_t offset, uint32_t v);

    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// Writes bytes to a file, replacing it. Returns false with a message on stderr on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tools
