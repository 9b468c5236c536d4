// Fuzzes the page layout reader over arbitrary text: objects, keys and script lines in any
// order. The page ends with at most 256 objects (the reader refuses more with a message) and
// every key written inside its object's track.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/ui/lay_page_file.h"
#include "game/ui/page_commands.h"
#include "game/ui/pips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    auto page = std::make_unique<PIP_PAGE>();
    LayPage_init(&page->lay);
    PAGE_COMMANDS arena{};
    LayPage_loadText(page.get(), text.get(), size, &arena);
    if (page->lay.count > LAY_MAX_OBJECTS) __builtin_trap();
    for (uint32_t i = 0; i < page->lay.count; ++i) {
        const LayTrack* track = page->lay.objects[i]->track;
        if (track == nullptr) continue;
        if (track->fill == 0 || track->fill >= track->capacity) __builtin_trap();
    }
    LayPage_destroyAll(&page->lay);
    PAGECMD_free(&arena);
    return 0;
}
