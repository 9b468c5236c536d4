// Fuzzes the pip-file reader over arbitrary text: whatever the sections and lines, the pip
// takes at most 64 screen records, each with at most 32 slider widgets and a terminated layout
// file name, and a start page.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/text/ini_file.h"
#include "game/ui/pip_file.h"
#include "game/ui/pips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    auto pip = std::make_unique<PIP>("FUZZ", nullptr);
    PIPS_readPipText("fuzz.ini", INIFILE_openMemory(text.get(), size), pip.get());
    if (pip->screenCount > PIP_MAX_SCREENS) __builtin_trap();
    for (uint32_t i = 0; i < pip->screenCount; ++i) {
        const PIP_SCREEN_RECORD& record = pip->screens[i];
        if (record.widgetCount > PIP_MAX_WIDGETS) __builtin_trap();
        if (std::memchr(record.layFile, 0, sizeof record.layFile) == nullptr) __builtin_trap();
        for (uint32_t w = 0; w < record.widgetCount; ++w) {
            if (record.widgets[w] == nullptr || record.widgets[w]->type != 6) __builtin_trap();
        }
    }
    return 0;
}
