/*
 * Moves saved-model bytes between memory and typed fields. The field helpers pass through a small
 * byte array and the virtual read or write, so byte order is handled apart from the storage.
 * Failures collect in the stream's single message buffer, whose first byte doubles as the failed
 * state.
 */
#include "colltree/model/model_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "colltree/support/alloc.h"

bool ModelStream::fail(const char* format, ...) {
    if (message_[0] == 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message_, sizeof message_, format, args);
        va_end(args);
        // An empty text would make failed() report false, so a stock word replaces it.
        if (message_[0] == 0) std::snprintf(message_, sizeof message_, "failed");
    }
    return false;
}

bool ModelReader::readBytes(void* destination, size_t count, const char* what) {
    if (!read(destination, count)) return fail("file ends inside %s", what);
    return true;
}

bool ModelReader::readU32(uint32_t& value, const char* what) {
    uint8_t bytes[4];
    if (!readBytes(bytes, 4, what)) return false;
    value = LE_getU32(bytes);
    return true;
}

bool ModelReader::readF32(float& value, const char* what) {
    uint8_t bytes[4];
    if (!readBytes(bytes, 4, what)) return false;
    value = LE_getF32(bytes);
    return true;
}

bool SpanModelReader::read(void* destination, size_t count) {
    // Comparing with what remains avoids the overflow that position_ + count could have.
    if (count > remaining()) return false;
    if (count) std::memcpy(destination, data_ + position_, count);
    position_ += count;
    return true;
}

bool ModelWriter::writeU32(uint32_t value) {
    uint8_t bytes[4];
    LE_putU32(bytes, value);
    return write(bytes, 4);
}

bool ModelWriter::writeF32(float value) {
    uint8_t bytes[4];
    LE_putF32(bytes, value);
    return write(bytes, 4);
}

BufferModelWriter::~BufferModelWriter() {
    COLLTREE_free(data_);
}

bool BufferModelWriter::write(const void* data, size_t count) {
    if (count == 0) return true;
    // size_ never exceeds capacity_, so the subtraction cannot wrap.
    if (count > capacity_ - size_) {
        size_t capacity = capacity_ ? capacity_ : 256;
        // With 200 of 256 bytes used, 400 more double the capacity to 512 and then 1024.
        while (capacity - size_ < count) {
            if (capacity > SIZE_MAX / 2) return fail("out of memory for %zu bytes", count);
            capacity *= 2;
        }
        uint8_t* grown = COLLTREE_allocArray<uint8_t>(capacity);
        if (!grown) return fail("out of memory for %zu bytes", capacity);
        // The old block is freed only after this copy, so a failed allocation keeps the bytes
        // already written.
        if (size_) std::memcpy(grown, data_, size_);
        COLLTREE_free(data_);
        data_ = grown;
        capacity_ = capacity;
    }
    std::memcpy(data_ + size_, data, count);
    size_ += count;
    return true;
}
