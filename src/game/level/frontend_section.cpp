/*
 * Switches the current level section from key lines of a registered set-up section; registration
 * needs a current set-up to exist, and the handler ignores headers and lines read outside the
 * background state.
 */
#include "game/level/frontend_section.h"

#include "game/cells/section.h"
#include "game/entities/level_setup.h"
#include "game/entities/level_table.h"
#include "platform/ascii_case.h"

void FRONTEND_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0 || (FRONTEND_getState() & FRONTEND_STATE_BACKGROUND) == 0) return;
    if (tokens->count < 2 || !PLATFORM_equalsIgnoringCase(tokens->tokens[0], "section")) return;
    const int32_t id = INIFILE_getInt(0, tokens);
    if (SECTION::Find(id) != nullptr) SECTION::SetCurrent(id, 1, 1);
}

void FRONTEND_registerSection() {
    if ((FRONTEND_getState() & FRONTEND_STATE_SECTION_REGISTERED) != 0) return;
    LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    if (setup == nullptr) return;
    // The bit is set only after success, so a failed registration can be tried again.
    if (LEVEL::RegisterSection(setup, "frontend", FRONTEND_sectionHandler, 0)) {
        FRONTEND_setState(FRONTEND_getState() | FRONTEND_STATE_SECTION_REGISTERED);
    }
}
