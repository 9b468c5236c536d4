/*
 * Collects parsed script lines into command lists held in a pip's arena, and records each new list
 * so that one call can release them all.
 */
#include "game/ui/page_commands.h"

#include "base/system/debug.h"
#include "base/text/name_hash.h"

#include <new>

SCRIPT_LIST* PAGECMD_add(PAGE_COMMANDS* commands, SCRIPT_LIST* list, const INIFILE_TOKENS* tokens) {
    if (commands->arena.cursor == nullptr && !commands->arena.Open(SCRIPT_ARENA_BYTES)) return list;
    if (list == nullptr) {
        // Room and list count are checked before parsing, so a new list that cannot be made costs
        // no command; existing lists still grow at the limit.
        if (commands->arena.remaining < 8) return nullptr;
        if (commands->listCount >= PAGE_COMMAND_LISTS) {
            DEBUG_printf("[UI] More than %u keyframe command lists in a pip\n", PAGE_COMMAND_LISTS);
            return nullptr;
        }
    }
    SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens, &commands->arena);
    if (command == nullptr) return list;
    if (list == nullptr) {
        void* bytes = commands->arena.Alloc(sizeof(SCRIPT_LIST));
        if (bytes == nullptr) {
            // The command is in no list yet, so PAGECMD_free would never reach it.
            SCRIPT::DestroyCommand(command);
            return nullptr;
        }
        list = new (bytes) SCRIPT_LIST{NAMEID("$PIP"), nullptr};
        commands->lists[commands->listCount++] = list;
    }
    SCRIPT::PrependCommand(command, list);
    return list;
}

uint32_t PAGECMD_length(const void* list) {
    uint32_t count = 0;
    if (list == nullptr) return 0;
    for (const SCRIPT_COMMAND* c = static_cast<const SCRIPT_LIST*>(list)->first; c != nullptr; c = c->next) ++count;
    return count;
}

void PAGECMD_free(PAGE_COMMANDS* commands) {
    // Commands go before the arena closes, since the lists themselves lie in it; pointers from
    // PAGECMD_add are dead afterwards.
    for (uint32_t i = 0; i < commands->listCount; ++i) SCRIPT::DeleteListCommands(commands->lists[i]);
    commands->listCount = 0;
    commands->arena.Close();
}
