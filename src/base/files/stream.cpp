/*
 * Copies bytes out of memory through two kinds of cursor: a pointer stream that can seek, and a
 * file's buffer window addressed by data position. Both reads may return fewer bytes than asked
 * and advance by what they copied.
 */
#include "base/files/stream.h"

#include <cstring>

void MEMSTREAM_open(MEMSTREAM* stream, const void* data, uint32_t size) {
    stream->start = static_cast<const uint8_t*>(data);
    stream->end = stream->start + (data != nullptr ? size : 0);
    stream->position = stream->start;
}

int64_t MEMSTREAM_seek(MEMSTREAM* stream, int64_t offset, int origin) {
    const int64_t length = stream->end - stream->start;
    int64_t position = stream->position - stream->start;
    switch (origin) {
        case STREAM_SEEK_SET: position = offset; break;
        case STREAM_SEEK_CUR: position += offset; break;
        // A positive offset moves back: with 100 bytes, offset 10 lands on 90.
        case STREAM_SEEK_END: position = length - offset; break;
        default: break;
    }
    if (position < 0) position = 0;
    if (position > length) position = length;
    stream->position = stream->start + position;
    return position;
}

int32_t MEMSTREAM_read(int32_t count, MEMSTREAM* stream, void* destination) {
    if (count < 1) return 0;
    const int64_t left = stream->end - stream->position;
    const int32_t copied = left < count ? static_cast<int32_t>(left) : count;
    // A stream opened on null data holds null pointers, which must not reach memcpy.
    if (copied > 0) {
        std::memcpy(destination, stream->position, static_cast<size_t>(copied));
        stream->position += copied;
    }
    return copied;
}

uint32_t STREAM_readFromBuffer(void* destination, uint32_t count, FILE_STREAM* stream) {
    // Without this test the unsigned subtraction below would wrap.
    if (stream->position < stream->bufferStart) return 0;
    const uint32_t offset = stream->position - stream->bufferStart;
    if (offset >= stream->bufferFill) return 0;
    // With bufferStart 16384, bufferFill 1000 and position 17000, offset is 616 and at most 384
    // bytes are copied.
    const uint32_t available = stream->bufferFill - offset;
    const uint32_t copied = available < count ? available : count;
    std::memcpy(destination, stream->buffer + offset, copied);
    stream->position += copied;
    return copied;
}
