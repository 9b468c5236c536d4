// Byte streams of the saved collision model. Readers hand out exact byte counts and say how much
// is left, so every count can be checked against the data before anything is allocated; writers
// take one field per call. Both keep the first failure as a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/little_endian.h"

class ModelStream {
public:
    // Keeps the first message (printf-style) and returns false, so a caller can write
    // `return reader.fail(...)`.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* message() const { return message_; }
    bool failed() const { return message_[0] != 0; }
    void clearMessage() { message_[0] = 0; }

protected:
    ~ModelStream() = default;

private:
    char message_[192] = {};
};

class ModelReader : public ModelStream {
public:
    virtual ~ModelReader() = default;
    // Copies exactly count bytes and advances; false, consuming nothing, when fewer remain.
    virtual bool read(void* destination, size_t count) = 0;
    virtual size_t remaining() const = 0;

    // Little-endian fields; a short read fails with "file ends inside <what>".
    bool readU32(uint32_t& value, const char* what);
    bool readF32(float& value, const char* what);
    bool readBytes(void* destination, size_t count, const char* what);
};

// Reads from a memory image of the file (pointer and length); the image is never written.
class SpanModelReader final : public ModelReader {
public:
    SpanModelReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    bool read(void* destination, size_t count) override;
    size_t remaining() const override { return size_ - position_; }
    size_t position() const { return position_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

class ModelWriter : public ModelStream {
public:
    virtual ~ModelWriter() = default;
    // Writes all count bytes or fails.
    virtual bool write(const void* data, size_t count) = 0;

    bool writeU32(uint32_t value);
    bool writeF32(float value);
};

// Collects the written bytes in memory (through the library's allocator).
class BufferModelWriter final : public ModelWriter {
public:
    BufferModelWriter() = default;
    BufferModelWriter(const BufferModelWriter&) = delete;
    BufferModelWriter& operator=(const BufferModelWriter&) = delete;
    ~BufferModelWriter() override;
    bool write(const void* data, size_t count) override;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
