#include "game/script/standins_script.h"

#include <cstdarg>
#include <cstdio>

#include "game/core/call_trace.h"
#include "game/entities/entity.h"

void STANDIN_scriptNote(const char* format, ...) {
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    char step[264];
    std::snprintf(step, sizeof step, "SCRIPT %s", text);
    GAME_noteCall(step);
}

void STANDIN_npcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t*) {
    STANDIN_scriptNote("NPC %08x marker %d %d", npc->nameId, show != 0 ? 1 : 0, second != 0 ? 1 : 0);
}
