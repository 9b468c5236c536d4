// Fuzzes the timers-file reader over arbitrary text, then runs the timers it built: every
// record must come out with known flag bits, a condition from the table or the unknown
// value, and updating and starting them must only ever run lists that exist.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/script/script.h"
#include "game/script/timer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    SCRIPT::Init();
    TIMER::LoadText(text.get(), static_cast<uint32_t>(size));
    constexpr uint32_t known = TIMER_FLAG_RUNNING | TIMER_FLAG_FINISHED | TIMER_FLAG_ARMED;
    for (int32_t i = 0; i < TIMER::Count(); ++i) {
        const TIMER_RECORD* timer = TIMER::At(i);
        if ((timer->flags & ~known) != 0) __builtin_trap();
        if (timer->condition > TIMER_START_VOICE_DONE && timer->condition != TIMER_START_UNKNOWN) __builtin_trap();
        if (TIMER::Find(timer->nameId) == nullptr) __builtin_trap();
    }
    for (int frame = 0; frame < 4; ++frame) TIMER::UpdateAll(0.5f);
    for (int32_t i = 0; i < TIMER::Count(); ++i) TIMER::Start(TIMER::At(i), i & 1);
    for (int frame = 0; frame < 4; ++frame) TIMER::UpdateAll(0.5f);
    TIMER::Unload();
    SCRIPT::Shutdown();
    return 0;
}
