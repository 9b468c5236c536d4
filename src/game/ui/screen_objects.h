// Small changes the front-end screens make to their page's objects: showing, colouring, and
// pointing a text object at a string; and the one control question every screen asks.
#pragma once

#include <cstdint>

struct LayObject;

void UI_showObject(LayObject* object, bool shown);
void UI_colourObject(LayObject* object, float r, float g, float b, float a);
// A text object shows the string of an id (nothing for another kind of object or none).
void UI_setTextId(LayObject* object, uint32_t stringId);
// The same, leaving a text object that already shows that string as it is (a text restarts
// only when its string changes).
void UI_changeTextId(LayObject* object, uint32_t stringId);
// The string id a text object shows, 0 for none.
uint32_t UI_textIdOf(const LayObject* object);
// Shows a text object only while the string tables hold its string: a level the tables know no
// lines for (one started by name) leaves its lines empty instead of showing "not found".
void UI_showKnownText(LayObject* object);
// Whether the current pad's action went down this frame.
bool UI_actionPressed(int action);
