// Page layout files (.slf): INI text whose "object" sections describe a page's LAY objects,
// their keyframes and the script lines that run at a key; "screen" and "timeline" sections set
// page words. Reading one fills a page of a pip.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct PIP_PAGE;
struct PAGE_COMMANDS;

// Reads the page's layout file into its objects; keyframe command lists come from the arena
// (none: command lines are dropped). A missing file leaves the page without objects.
void LayPage_load(PIP_PAGE* page, PAGE_COMMANDS* arena);
// The same over layout text in memory (the caller keeps it).
void LayPage_loadText(PIP_PAGE* page, const char* text, size_t size, PAGE_COMMANDS* arena);
// A page record for the layout file at path (up to 63 characters; a longer one is refused with
// a message naming it): loaded, and the buttons of the other control scheme hidden.
PIP_PAGE* LayPage_create(const char* path, PAGE_COMMANDS* arena);
// Hides the pad button objects when the control-scheme word is 0, the keyboard ones otherwise.
void LayPage_hideButtons(PIP_PAGE* page);
// The control-scheme word: non-zero keyboard and mouse, 0 the pads.
int32_t UI_controlScheme();
