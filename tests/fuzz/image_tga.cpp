// Fuzzes the TGA reader, header only and decoded (see image_reader_check.h).
#include "image_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkImageReader(d3dx::TGA_read, data, size);
    return 0;
}
