// Fuzzes the script parser over arbitrary lines: each line of the input is tokenised and
// parsed into one list of a small arena. The arena's cursor and remainder must always add up
// to its block, every command made must lie inside it, and running the list must reach each
// command once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/text/ini_file.h"
#include "game/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kArenaBytes = 1024;
    SCRIPT_ARENA arena;
    if (!arena.Open(kArenaBytes)) return 0;
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    SCRIPT_LIST list;
    int made = 0;
    for (const char* p = text.get(); p < text.get() + size;) {
        p = INIFILE_tokenizeLine(p, text.get() + size, tokens);
        SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens, &arena);
        if (arena.cursor + arena.remaining != arena.base + kArenaBytes) __builtin_trap();
        if (command == nullptr) continue;
        const auto* at = reinterpret_cast<const uint8_t*>(command);
        if (at < arena.base || at >= arena.cursor) __builtin_trap();
        SCRIPT::PrependCommand(command, &list);
        ++made;
    }
    int walked = 0;
    for (const SCRIPT_COMMAND* c = list.first; c != nullptr; c = c->next) ++walked;
    if (walked != made) __builtin_trap();
    SCRIPT::RunList(&list);
    SCRIPT::DeleteListCommands(&list);
    INIFILE_freeTokens(tokens);
    arena.Close();
    return 0;
}
