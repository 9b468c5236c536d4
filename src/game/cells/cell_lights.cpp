// A cell's lights: slot lights 0 to 7 (slot 4 doubling as the "point" record)
// and point-light entities, with the colour grading every light colour of the
// level data goes through.
#include <cstring>

#include "base/maths/colour.h"
#include "base/maths/vector.h"
#include "base/system/debug.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_internal.h"
#include "game/effects/lights.h"
#include "game/entities/entity_manager.h"

namespace {

// The grading on a record already holding 0-255 channels.
VEC3 gradeRecord(COLOUR record) {
    COLOUR_adjust(&record, -10.0f);
    // Taken after the adjustment and before the conversion, so that the channels can go back to
    // the form COLOUR_adjust left them in. The contrast between the two conversions works on RGB
    // channels.
    const int32_t mode = record.mode;
    COLOUR_hsbToRgb(&record);
    for (int32_t& channel : record.channel) channel = COLOUR_contrastChannel(channel, 20.0f);
    if (mode == COLOUR_MODE_HSB) COLOUR_rgbToHsb(&record);
    return {static_cast<float>(record.channel[0]), static_cast<float>(record.channel[1]),
            static_cast<float>(record.channel[2])};
}

}  // namespace

VEC3 CELL::GradeColour(VEC3 colour) {
    // The casts drop fractions: 0.5 becomes 127.5 and then 127, so the grading works in whole
    // steps of 1/255.
    const COLOUR record = {COLOUR_MODE_RGB,
                           {static_cast<int32_t>(colour.x * 255.0f), static_cast<int32_t>(colour.y * 255.0f),
                            static_cast<int32_t>(colour.z * 255.0f)}};
    const VEC3 graded = gradeRecord(record);
    return {graded.x / 255.0f, graded.y / 255.0f, graded.z / 255.0f};
}

// The same grading for colours already on the 0-255 scale; the result stays on that scale.
VEC3 CELL::GradeColour255(VEC3 colour) {
    const COLOUR record = {
        COLOUR_MODE_RGB,
        {static_cast<int32_t>(colour.x), static_cast<int32_t>(colour.y), static_cast<int32_t>(colour.z)}};
    return gradeRecord(record);
}

LIGHTS_OBJECT CELL::LightObject(const CELLBIN_LIGHT& item) {
    // The colour is graded here, so users of the object must take its colour and not the item's,
    // which is still ungraded.
    return {item.name,          item.position,      item.direction,     GradeColour(item.colour),
            item.parameters[0], item.parameters[1], item.parameters[2], item.shadowFlag};
}

void CELLS_INTERNAL_setUpLights(CELL* cell, const CELLBIN_CELL& record) {
    for (uint32_t i = 0; i < record.lightCount; ++i) {
        CELLBIN_LIGHT item;
        CELLBIN_light(record, i, &item);
        const LIGHTS_OBJECT object = CELL::LightObject(item);
        int32_t lock = 0;
        int32_t slot = LIGHTS_parseLightName(item.name, &lock);
        // Mapped before the range check, so that the "point" record lands in the cell's own slot
        // for it.
        if (slot == LIGHTS_SLOT_POINT) slot = CELL_POINT_SLOT;
        if (slot >= 0 && slot < CELL_LIGHT_SLOTS) {
            // Two records for one slot stop the load; storing the second would lose the first
            // override.
            if (cell->lights[slot] != nullptr) DEBUG_abortPrintf("Invalid lights contained in the cell");
            cell->lights[slot] = LIGHTS_makeOverride(object, static_cast<uint32_t>(lock));
            continue;
        }
        // In a cell even the ambient keys are point lights.
        ENTITY_MANAGER* manager = ENTITY_MANAGER::Find(POINTLIGHT_MANAGER_NAME);
        if (manager == nullptr) DEBUG_abortPrintf("ENTITY_MANAGER:CreateEntity -> Cannot allocate entity\n");
        POINTLIGHT* point = ENTITY_MANAGER_new<POINTLIGHT>(manager, item.name);
        CELL_ENTITY::AddToList(&cell->pointLights, point);
        LIGHTS_initPointLight(item.name, object.colour, item.position, point);
    }
    // Chosen only after all records are read, because the "point" record may come after the point
    // lights it tints. The cell's own record goes before the level-wide one.
    const LIGHT* tint =
        cell->lights[CELL_POINT_SLOT] != nullptr ? cell->lights[CELL_POINT_SLOT] : LIGHTS_slotRecord(LIGHTS_SLOT_POINT);
    for (ENTITY* e = cell->pointLights.first; e != nullptr; e = e->cellNext) {
        auto* light = static_cast<POINTLIGHT*>(e);
        // Multiplied channel by channel: 0.8 under a tint of 0.5 gives 0.4. The walk covers the
        // whole list, so a second pass over the same lights would tint them twice.
        VEC_mulComponents(&light->colour, &light->colour, &tint->colour);
    }
}
