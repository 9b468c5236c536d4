// Streams over memory: a plain memory stream (start, end and position, as the
// sound banks read their headers), and the stream header that a file record
// carries for its read buffer or for the caller's memory it wraps.
#pragma once

#include <cstdint>

// Seek origins shared by the memory streams and the file records.
constexpr int STREAM_SEEK_SET = 0;
constexpr int STREAM_SEEK_CUR = 1;
constexpr int STREAM_SEEK_END = 2;  // the offset counts back from the end

struct MEMSTREAM {
    const uint8_t* start;
    const uint8_t* end;
    const uint8_t* position;
};

void MEMSTREAM_open(MEMSTREAM* stream, const void* data, uint32_t size);

// Moves the position (origin STREAM_SEEK_*; another origin keeps it), clamps it
// to [start, end] and returns it as an offset from start.
int64_t MEMSTREAM_seek(MEMSTREAM* stream, int64_t offset, int origin);

// Copies min(count, bytes left) bytes and advances past them; a count below 1
// copies nothing. Returns the bytes copied.
int32_t MEMSTREAM_read(int32_t count, MEMSTREAM* stream, void* destination);

// The read buffer of a file, or the memory a memory file wraps. For a memory
// file fill and capacity equal the size and the buffer is the caller's memory.
struct FILE_STREAM {
    uint32_t size;         // bytes of data: the file's size, or the memory block's
    uint32_t position;     // read position in the data
    uint32_t bufferStart;  // data position of the buffer's first byte
    uint32_t bufferFill;   // bytes valid in the buffer
    uint32_t capacity;     // bytes the buffer holds
    uint8_t* buffer;
};

// Size of a file's read buffer.
constexpr uint32_t FILE_READ_BUFFER_SIZE = 16384;

// Copies what the buffer holds at the stream position, at most count bytes,
// and advances the position; 0 when the position lies outside the buffered data.
uint32_t STREAM_readFromBuffer(void* destination, uint32_t count, FILE_STREAM* stream);
