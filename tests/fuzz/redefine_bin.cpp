// Fuzzes the redefinitions reader over arbitrary redefine.bin bytes: it reads no further than
// the data, uses at most 23 records, and every action it rebinds holds one binding of a key
// inside the key table or of a mouse input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/controls/controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    CONTROLS::Reset();
    // Every file is applied as far as its whole records go.
    if (REDEFINE_applyFile(bytes.get(), size, size) != 1) __builtin_trap();
    CONTROLS::Reset();
    const int used = CONTROLS::ApplyRedefinitions(bytes.get(), size);
    if (used < 0 || used > REDEFINE_ROWS || static_cast<size_t>(used) * 8 > size) __builtin_trap();
    INPUT_PAD* pad = CONTROLS::Pad(0);
    int rebound = 0;
    for (int id = CONTROLS_FIRST_ACTION; id <= CONTROLS_LAST_ACTION; ++id) {
        const INPUT_ACTION* action = CONTROLS::Action(pad, id);
        if (action->bindingCount == 0) continue;
        ++rebound;
        if (action->bindingCount != 1 || id < 34) __builtin_trap();
        const uint32_t code = action->codes[0];
        if (code > REDEFINE_LAST_KEY_CODE) __builtin_trap();
        const uint8_t device = code > CONTROLS_MOUSE_MIDDLE ? CONTROLS_DEVICE_KEYBOARD : CONTROLS_DEVICE_MOUSE;
        if (action->devices[0] != device) __builtin_trap();
        CONTROLS::IsActionActive(action, CONTROLS_QUERY_PRESSED, pad);
    }
    if (rebound > used) __builtin_trap();
    CONTROLS::Reset();
    return 0;
}
