/*
 * Changes page objects in place by writing their fields, and ignores a null object. The text
 * helpers find out with dynamic_cast whether they hold a text object.
 */
#include "game/ui/screen_objects.h"

#include "game/controls/controls.h"
#include "game/ui/lay_object.h"
#include "game/ui/string_db.h"

void UI_showObject(LayObject* object, bool shown) {
    if (object == nullptr) return;
    object->flags = shown ? object->flags & ~LAY_HIDDEN : object->flags | LAY_HIDDEN;
}

void UI_colourObject(LayObject* object, float r, float g, float b, float a) {
    if (object == nullptr) return;
    object->colour[0] = r;
    object->colour[1] = g;
    object->colour[2] = b;
    object->colour[3] = a;
    // The packed colour must be marked along with the four floats.
    object->packed = LAY_REPACK;
}

void UI_setTextId(LayObject* object, uint32_t stringId) {
    auto* label = dynamic_cast<LayText*>(object);
    if (label == nullptr) return;
    label->stringId = stringId;
    // Drops the old string's pointer so it does not stay beside the new id.
    label->text = nullptr;
}

void UI_changeTextId(LayObject* object, uint32_t stringId) {
    if (UI_textIdOf(object) != stringId) UI_setTextId(object, stringId);
}

uint32_t UI_textIdOf(const LayObject* object) {
    const auto* label = dynamic_cast<const LayText*>(object);
    return label != nullptr ? label->stringId : 0;
}

void UI_showKnownText(LayObject* object) {
    // An id the tables lack yields the default string, which hides the object.
    UI_showObject(object, STRDB_get(UI_textIdOf(object)) != STRDB_defaultString());
}

bool UI_actionPressed(int action) {
    return CONTROLS::IsActionActive(action, CONTROLS_QUERY_PRESSED) != 0.0f;
}
