// Fuzzes the collision primitive image check. An accepted image must let every
// accessor reach only bytes of the image, and a build of one whose record types
// are all known must make exactly its solid records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "collide/primitive.h"
#include "game/furniture/collisprim_file.h"

namespace {

void checkAccepted(COLLISPRIM_FILE* holder) {
    const int32_t count = COLLISPRIM_getCount(holder);
    bool knownTypes = true;
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* record = COLLISPRIM_getRecord(holder, n);
        if (record < holder->image || record + 60 > holder->image + holder->size) __builtin_trap();
        const char* name = COLLISPRIM_getName(holder, n);
        const auto* at = reinterpret_cast<const uint8_t*>(name);
        if (at < holder->image || at + std::strlen(name) + 1 > holder->image + holder->size) __builtin_trap();
        COLLISPRIM_getAngles(holder, n);
        COLLISPRIM_getSize(holder, n);
        COLLISPRIM_getMaterialIndex(holder, n);
        if (COLLISPRIM_getType(holder, n) > 3) knownTypes = false;
    }
    if (!knownTypes) return;
    const int32_t solid = COLLISPRIM_countSolid(holder);
    std::vector<CPrimitive*> shapes(static_cast<size_t>(solid) + 1, nullptr);
    VEC3 cog{};
    const int32_t made = COLLISPRIM_build(holder, shapes.data(), &cog, 1, nullptr);
    if (made != solid) __builtin_trap();
    for (int32_t i = 0; i < made; ++i) delete shapes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // A block of exactly the input's size, so that any read past the image is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(image.get(), data, size);
    COLLISPRIM_FILE holder{};
    if (COLLISPRIM_init(&holder, image.get(), static_cast<uint32_t>(size), 0)) checkAccepted(&holder);
    COLLISPRIM_free(&holder);
    return 0;
}
