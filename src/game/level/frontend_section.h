// The level set-up section "frontend": while the front end shows a level in
// the background, its "section N" lines choose the level section on show.
#pragma once

#include "base/text/ini_file.h"

// Registers the section (flag 0) with the current set-up object, once: bit 0
// of the front-end state word records it.
void FRONTEND_registerSection();
// The section handler itself.
void FRONTEND_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens);
