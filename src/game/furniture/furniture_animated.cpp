/*
 * Keeps one oscillator record per name from the level INI, found by the name's case-blind hash.
 * SectionHandler makes a record when a section begins and sends the "transform" lines that follow
 * to it. Record and instance may appear in either order: the handler binds an instance that
 * already exists, and TakeAnimated binds one made later. The map owns the records and an instance
 * holds a plain pointer, so no instance may use that pointer after FreeAnimated.
 */
#include "game/furniture/furniture_animated.h"

#include <memory>
#include <unordered_map>

#include "base/maths/matrix.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/furniture/furniture.h"
#include "platform/ascii_case.h"

namespace {

// Held through unique_ptr, so a record keeps its address when the map rehashes.
std::unordered_map<uint32_t, std::unique_ptr<FURNITURE_ANIMATED>> g_furnAnimated;
// The record of the section being read; null before the first one.
FURNITURE_ANIMATED* g_furnAnimatedCurrent = nullptr;

void furnAnimatedBind(FURNITURE* instance, FURNITURE_ANIMATED* record) {
    instance->animated = record;
    if (instance->renderInstance != nullptr) {
        record->matrix = *FURNITURE_renderMatrix(instance);
    } else {
        // With nothing drawn, the base is an unturned matrix at the body position.
        MAT_identity(&record->matrix);
        record->matrix.m[3][0] = instance->bodyPosition.x;
        record->matrix.m[3][1] = instance->bodyPosition.y;
        record->matrix.m[3][2] = instance->bodyPosition.z;
    }
    OSCILLATOR_setBase(&record->oscillator, &record->matrix);
}

}  // namespace

void FURNITURE::SectionHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (tokens == nullptr) return;
    if (sectionBegins != 0) {
        const uint32_t id = tokens->count >= 2 ? STRING_hashNoCase(0, tokens->tokens[1]) : 0;
        auto record = std::make_unique<FURNITURE_ANIMATED>();
        record->nameId = id;
        MAT_identity(&record->matrix);
        OSCILLATOR_init(nullptr, &record->oscillator);
        FURNITURE_ANIMATED* made = record.get();
        // A second section of the same name replaces the first: its holder lets go of it.
        if (auto old = g_furnAnimated.find(id); old != g_furnAnimated.end()) {
            if (ENTITY_MANAGER* manager = Manager()) {
                if (auto* holder = static_cast<FURNITURE*>(ENTITY_MANAGER::FindById(manager, id));
                    holder != nullptr && holder->animated == old->second.get()) {
                    holder->animated = nullptr;
                }
            }
        }
        // For a repeated name this assignment destroys the old record, so its holder must have
        // been cleared above.
        g_furnAnimated[id] = std::move(record);
        g_furnAnimatedCurrent = made;
        if (ENTITY_MANAGER* manager = Manager()) {
            if (auto* instance = static_cast<FURNITURE*>(ENTITY_MANAGER::FindById(manager, id))) {
                furnAnimatedBind(instance, made);
            }
        }
        return;
    }
    if (g_furnAnimatedCurrent == nullptr || tokens->count == 0) return;
    if (PLATFORM_compareIgnoringCase(tokens->tokens[0], "transform") == 0) {
        OSCILLATOR_readChannel(0, &g_furnAnimatedCurrent->oscillator, tokens);
    }
}

FURNITURE_ANIMATED* FURNITURE::FindAnimated(uint32_t nameId) {
    auto found = g_furnAnimated.find(nameId);
    return found != g_furnAnimated.end() ? found->second.get() : nullptr;
}

void FURNITURE::TakeAnimated(FURNITURE* instance) {
    if (FURNITURE_ANIMATED* record = FindAnimated(instance->nameId)) furnAnimatedBind(instance, record);
}

void FURNITURE::FreeAnimated() {
    // Cleared too, or a later "transform" line would write into a freed record.
    g_furnAnimatedCurrent = nullptr;
    g_furnAnimated.clear();
}
