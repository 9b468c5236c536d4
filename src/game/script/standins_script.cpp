/*
 * Logs an NPC's marker request with both switches reduced to 0 or 1; the text is ignored.
 */
#include "game/script/standins_script.h"

#include "game/entities/entity.h"
#include "game/script/script_services.h"

void STANDIN_npcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t*) {
    SCRIPT_note("NPC %08x marker %d %d", npc->nameId, show != 0 ? 1 : 0, second != 0 ? 1 : 0);
}
