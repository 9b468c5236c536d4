// Fuzzes the furniture instance file check. An accepted file must let every
// record and both of its names be read inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/furniture/data_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    if (!INSTANCE_checkBlob(bytes.get(), size, "fuzz.ins")) return 0;
    BLOB handle{};
    BLOB_wrap(&handle, bytes.get(), static_cast<uint32_t>(size), 0);
    const uint32_t count = INSTANCE_count(&handle);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = INSTANCE_record(&handle, i);
        if (record == nullptr) __builtin_trap();
        for (const char* name : {INSTANCE_name(handle.data, record), INSTANCE_modelName(handle.data, record)}) {
            const auto* at = reinterpret_cast<const uint8_t*>(name);
            if (at < handle.data || at + std::strlen(name) + 1 > handle.data + handle.size) __builtin_trap();
        }
        INSTANCE_angles(record);
    }
    return 0;
}
