/*
 * Keeps lists of short command words, newest first, chained to an arena that frees them together.
 * A list is made by its first non-empty token line, so the caller passes the returned pointer back
 * in with the next line. The query functions take the list as an untyped pointer and accept null.
 */
#include "game/ui/standins_pages.h"

#include "base/text/ini_file.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint32_t kPipListCommands = 32;

}  // namespace

struct STANDIN_PIP_LIST {
    STANDIN_PIP_LIST* next;  // the arena's chain
    uint32_t count;
    char words[kPipListCommands][32];
};

STANDIN_PIP_LIST* STANDIN_pipListAdd(STANDIN_PIP_ARENA* arena, STANDIN_PIP_LIST* list, const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr || tokens->count == 0) return list;
    if (list == nullptr) {
        list = new (std::nothrow) STANDIN_PIP_LIST{};
        if (list == nullptr) return nullptr;
        list->next = arena->lists;
        arena->lists = list;
    }
    // A full list drops further lines silently; the bound also keeps the shift below, which writes
    // words[count], inside the array.
    if (list->count >= kPipListCommands) return list;
    // Commands go at the head of the list.
    for (uint32_t i = list->count; i > 0; --i)
        std::snprintf(list->words[i], sizeof list->words[i], "%s", list->words[i - 1]);
    std::snprintf(list->words[0], sizeof list->words[0], "%s", tokens->tokens[0]);
    list->count += 1;
    return list;
}

uint32_t STANDIN_pipListLength(const void* list) {
    return list != nullptr ? static_cast<const STANDIN_PIP_LIST*>(list)->count : 0;
}

const char* STANDIN_pipListCommand(const void* list, uint32_t index) {
    const auto* l = static_cast<const STANDIN_PIP_LIST*>(list);
    return l != nullptr && index < l->count ? l->words[index] : nullptr;
}

void STANDIN_pipArenaFree(STANDIN_PIP_ARENA* arena) {
    while (STANDIN_PIP_LIST* list = arena->lists) {
        arena->lists = list->next;
        delete list;
    }
}
