// Fuzzes the control.ini reader over arbitrary text, in both section sets. Every action must
// come out with at most 16 bindings whose codes fit their device, a known mode and a
// terminated name, and asking it must answer without reading past any table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/controls/controls.h"
#include "game/core/settings.h"

namespace {

void checkActions() {
    INPUT_PAD* pad = CONTROLS::Pad(0);
    for (int id = CONTROLS_FIRST_ACTION; id <= CONTROLS_LAST_ACTION; ++id) {
        const INPUT_ACTION* action = CONTROLS::Action(pad, id);
        if (action->bindingCount < 0 || action->bindingCount > CONTROLS_MAX_BINDINGS) __builtin_trap();
        if (action->mode > CONTROLS_MODE_FIRST_ONLY) __builtin_trap();
        if (std::memchr(action->name, 0, sizeof action->name) == nullptr) __builtin_trap();
        for (int b = 0; b < action->bindingCount; ++b) {
            const uint32_t code = action->codes[b];
            switch (action->devices[b]) {
                case CONTROLS_DEVICE_PAD:
                    if (code > CONTROLS_PAD_RAD) __builtin_trap();
                    break;
                case CONTROLS_DEVICE_KEYBOARD:
                    if (code > static_cast<uint32_t>(CONTROLS_SPARE_KEY)) __builtin_trap();
                    break;
                case CONTROLS_DEVICE_MOUSE:
                    if (code > CONTROLS_MOUSE_MIDDLE) __builtin_trap();
                    break;
                default: __builtin_trap();
            }
        }
        CONTROLS::IsActionActive(action, CONTROLS_QUERY_PRESSED, pad);
        CONTROLS::IsActionActive(action, CONTROLS_QUERY_HELD, pad);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    for (int keyboard = 0; keyboard < 2; ++keyboard) {
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard;
        CONTROLS::ParseSettings(text.get(), size);
        checkActions();
    }
    CONTROLS::Reset();
    return 0;
}
