// The check both image reader targets make: whatever a reader accepts has a
// texel for every position of an image inside the size limit, and its header
// read accepts it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/image_reader.h"

using ImageReader = bool (*)(const void*, size_t, bool, d3dx::DecodedImage*, std::string*);

inline void checkImageReader(ImageReader read, const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so reading past it is caught.
    const std::vector<uint8_t> file(data, data + size);
    d3dx::DecodedImage header, image;
    std::string reason;
    const bool known = read(file.data(), file.size(), false, &header, &reason);
    if (!read(file.data(), file.size(), true, &image, &reason)) return;
    if (!known || image.width == 0 || image.height == 0 || image.width > d3dx::IMAGE_MAX_SIDE ||
        image.height > d3dx::IMAGE_MAX_SIDE || image.pixels.size() != size_t{image.width} * image.height)
        __builtin_trap();
}
