// Pip files: INI text listing a pip's pages. The "frontend" section gives how many screen
// records the pip takes ("numlayfiles") and its start page; each "screen" section (its second
// token the screen's type name) gives one record: the page's layout file and its widgets.
#pragma once

#include <cstdint>

class BinifileClass;
struct INIFILE_TOKENS;
struct PIP;
struct PIP_WIDGET;

// Fills the pip's screen records and start page; a file that cannot be opened gives none.
void PIPS_readPipFile(const char* path, PIP* pip);
// The same over an opened reader (deleted here; null: no file), its messages naming path.
void PIPS_readPipText(const char* path, BinifileClass* ini, PIP* pip);
// Whether the pip file's screen records name a page (a layout file) of that name id; false
// when the file cannot be opened. Reads the file without making a pip.
bool PIPS_pipFileHasPage(const char* path, uint32_t pageNameId);
// The widget a "widget" line builds (only "menu" "slider" builds one), or null.
PIP_WIDGET* PIPS_makeWidget(const INIFILE_TOKENS* tokens);
