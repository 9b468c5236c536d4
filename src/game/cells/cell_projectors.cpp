// The engine projectors that cells switch on by name: counted per shown cell, listed on the World
// context the first time a cell shows them.
#include <unordered_map>

#include "game/cells/cell_internal.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_render_list.h"
#include "lm/database/lm_model_cache.h"
#include "lm/resources/lm_light.h"

namespace {

// Every projector a cell has shown, by name id (its light goes when its scene does, and may come
// back with it), with the number of shown cells that use it.
std::unordered_map<uint32_t, int32_t> g_cellProjectorUsers;

void cellProjectorSetOn(LM_LIGHT* light, bool on) {
    if (on) {
        light->resource.flags |= LMLIGHT_RESOURCE_ACTIVE;
    } else {
        light->resource.flags &= static_cast<uint8_t>(~LMLIGHT_RESOURCE_ACTIVE);
    }
}

// Null for id 0, which marks an unused slot; callers also allow for null when the light is not
// loaded.
LM_LIGHT* cellProjector(uint32_t id) {
    return id == 0 ? nullptr : LMLIGHT_find(id);
}

}  // namespace

// A projector named in both slots counts twice here and is taken off twice in
// CELLS_INTERNAL_projectorsHidden, so the two belong in pairs.
void CELLS_INTERNAL_projectorsShown(const CELL* cell) {
    for (uint32_t id : cell->projectorsOn) {
        LM_LIGHT* light = cellProjector(id);
        if (light == nullptr) continue;
        ++g_cellProjectorUsers[id];
        cellProjectorSetOn(light, true);
        LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
        // Hiding leaves the light listed and several cells may share it, so it is added only when
        // the context does not hold it yet.
        if (world != nullptr && !LM_contextHasObject(world, light)) LM_contextAddObject(world, light);
    }
}

void CELLS_INTERNAL_projectorsHidden(const CELL* cell) {
    for (uint32_t id : cell->projectorsOn) {
        auto entry = id != 0 ? g_cellProjectorUsers.find(id) : g_cellProjectorUsers.end();
        if (entry == g_cellProjectorUsers.end()) continue;
        if (entry->second > 0) --entry->second;
        LM_LIGHT* light = cellProjector(id);
        // With two shown cells sharing a projector, hiding one takes the count from 2 to 1 and the
        // light stays on; hiding the other reaches 0 and turns it off. The entry itself stays, at
        // 0.
        if (entry->second == 0 && light != nullptr) cellProjectorSetOn(light, false);
    }
}

// Leaves the counts alone, so turning off can darken a projector that a shown cell still uses;
// CELLS_INTERNAL_keepUsedProjectorsOn lights those again.
void CELLS_INTERNAL_setProjectors(const uint32_t ids[2], bool on) {
    for (int i = 0; i < 2; ++i) {
        if (LM_LIGHT* light = cellProjector(ids[i])) cellProjectorSetOn(light, on);
    }
}

void CELLS_INTERNAL_keepUsedProjectorsOn() {
    for (const auto& [id, users] : g_cellProjectorUsers) {
        LM_LIGHT* light = users != 0 ? cellProjector(id) : nullptr;
        if (light != nullptr) cellProjectorSetOn(light, true);
    }
}

void CELLS_INTERNAL_releaseProjectors() {
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    // The map tells which lights to take out of the context, so it is cleared only afterwards.
    for (const auto& entry : g_cellProjectorUsers) {
        LM_LIGHT* light = cellProjector(entry.first);
        if (world != nullptr && light != nullptr && LM_contextHasObject(world, light)) {
            LM_contextRemoveObject(world, light);
        }
    }
    g_cellProjectorUsers.clear();
}

void CELLS_INTERNAL_dropUnnamedProjectors() {
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    for (auto entry = g_cellProjectorUsers.begin(); entry != g_cellProjectorUsers.end();) {
        bool named = false;
        for (int32_t i = 0; i < CELL::Count() && !named; ++i) {
            const CELL* cell = CELL::At(i);
            for (int slot = 0; slot < 2; ++slot) {
                // A name in either list of a cell keeps the entry, even at a count of 0.
                named = named || cell->projectorsOn[slot] == entry->first || cell->projectorsOff[slot] == entry->first;
            }
        }
        if (named) {
            ++entry;
            continue;
        }
        if (LM_LIGHT* light = cellProjector(entry->first)) {
            cellProjectorSetOn(light, false);
            if (world != nullptr && LM_contextHasObject(world, light)) LM_contextRemoveObject(world, light);
        }
        // erase returns the following entry, so this path must not advance the iterator itself.
        entry = g_cellProjectorUsers.erase(entry);
    }
}

// Uses find because operator[] would add an entry for a name never shown.
int32_t CELL_projectorUsers(uint32_t nameId) {
    auto entry = g_cellProjectorUsers.find(nameId);
    return entry == g_cellProjectorUsers.end() ? 0 : entry->second;
}
