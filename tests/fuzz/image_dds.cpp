// Fuzzes the DDS reader: whatever it accepts is decoded level by level, face by
// face, as the texture loader does, and every level must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/pixel_format.h"
#include "platform/d3dx/dds_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    d3dx::DdsImage image;
    if (!d3dx::DDS_parse(file.data(), file.size(), &image)) return 0;
    if (image.offsets.size() != size_t{image.faces} * image.levels) __builtin_trap();
    for (UINT face = 0; face < image.faces; ++face) {
        for (UINT level = 0; level < image.levels; ++level) {
            const UINT w = image.width >> level ? image.width >> level : 1;
            const UINT h = image.height >> level ? image.height >> level : 1;
            const size_t offset = image.offsets[face * image.levels + level];
            if (offset + d3d9sim::FORMAT_surfaceSize(image.format, w, h) > file.size()) __builtin_trap();
            std::vector<uint32_t> pixels(size_t{w} * h);
            d3d9sim::FORMAT_decodeSurface(image.format, image.data + offset, d3d9sim::FORMAT_pitch(image.format, w), w,
                                          h, nullptr, pixels.data());
        }
    }
    return 0;
}
