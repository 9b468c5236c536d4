// Bounded readers for the engine database: a stream reader that never reads more than the
// stream has left, and a cursor over a block read whole that fails instead of leaving it.
#pragma once

#include "base/files/file.h"
#include "platform/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads from the stream, never more than the stream has left.
class LM_StreamReader {
public:
    explicit LM_StreamReader(FILE_RECORD* stream) : stream_(stream), size_(FILE_getSizeOpen(stream)) {}

    uint64_t remaining() const {
        const uint32_t at = FILE_tell(stream_);
        return at < size_ ? size_ - at : 0;
    }

    bool read(void* destination, uint64_t count) {
        if (count > remaining()) return false;
        if (count == 0) return true;
        return FILE_read(static_cast<uint32_t>(count), destination, stream_) == count;
    }

    // Steps over count bytes; false (and nothing moves) when fewer are left.
    bool skip(uint64_t count) {
        if (count > remaining()) return false;
        if (count != 0) FILE_seek(static_cast<int64_t>(count), STREAM_SEEK_CUR, stream_);
        return true;
    }

    bool read(std::vector<uint8_t>* bytes, uint64_t count) {
        if (count > remaining()) return false;
        bytes->resize(static_cast<size_t>(count));
        return read(bytes->data(), count);
    }

private:
    FILE_RECORD* stream_;
    uint32_t size_;
};

// A walk over a block read whole, by 32-bit fields, that fails instead of leaving it.
class LM_FieldCursor {
public:
    LM_FieldCursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool u32(uint32_t* value) {
        if (size_ - at_ < 4) return false;
        *value = LE_getU32(bytes_ + at_);
        at_ += 4;
        return true;
    }

    // The next count records of recordSize bytes; null when they do not all fit.
    const uint8_t* take(uint64_t count, uint64_t recordSize) {
        const uint64_t bytes = count * recordSize;
        if (recordSize != 0 && count > (size_ - at_) / recordSize) return nullptr;
        const uint8_t* at = bytes_ + at_;
        at_ += static_cast<size_t>(bytes);
        return at;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};
