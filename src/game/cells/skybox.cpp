/*
 * Keeps the level's sky models in a fixed table of slots and decides which one the world context
 * shows. Set-up enters model names in slots and picks a default. Loading and showing are separate
 * steps: selecting a slot loads its model and publishes the slot's number in an atomic word, and
 * the next commit takes that number and gives the model to the world context. The slot table, the
 * current slot and the default id are plain variables, so the atomic word alone carries the
 * handover between threads.
 */
#include "game/cells/skybox.h"

#include <atomic>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/cells/section.h"
#include "game/entities/level_setup.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/database/lm_model_cache.h"
#include "platform/ascii_case.h"

#include <cstring>

namespace {

SKYBOX_SLOT g_skySlots[SKYBOX_SLOTS];
// Main thread only.
SKYBOX_SLOT* g_skyCurrent = nullptr;
uint32_t g_skyDefault = 0;
// A slot number the loader has loaded and the main thread is yet to install.
std::atomic<int32_t> g_skyPending{0};

// When the resolver returns null the name itself is used as the path, cut to fit and terminated by
// hand, since strncpy adds no terminator to a name that fills the buffer.
void skyboxResolve(const char* name, char* out) {
    if (ENV_resolvePathNoDirectory(name, out) == nullptr) {
        std::strncpy(out, name, ENV_PATH_SIZE - 1);
        out[ENV_PATH_SIZE - 1] = '\0';
    }
}

LM_Context* skyboxWorld() {
    return CONTEXT_get(CONTEXT_WORLD);
}

void skyboxReleaseScene() {
    if (LM_Context* world = skyboxWorld()) LMCONTEXT_stdSetSky(world, nullptr);
    g_skyCurrent = nullptr;
}

void skyboxSelectDefault() {
    const SECTION* current = SECTION::Find(SECTION::Current());
    // In a level with sections the default is loaded at once only if the current section uses it;
    // without sections it is always wanted.
    if (SECTION::Count() > 0 && (current == nullptr || current->sky != g_skyDefault)) return;
    if (SKYBOX_SLOT* slot = SKYBOX_findSlot(g_skyDefault)) SKYBOX_select(slot);
}

}  // namespace

void SKYBOX_register(LEVEL_SETUP* setup) {
    // Clearing the id is enough to free a slot: SKYBOX_addModel resets the model and path when it
    // takes the slot again.
    for (SKYBOX_SLOT& slot : g_skySlots) slot.nameId = 0;
    g_skyCurrent = nullptr;
    g_skyDefault = 0;
    g_skyPending.store(0, std::memory_order_release);
    if (setup != nullptr) LEVEL::RegisterSection(setup, "skybox", SKYBOX_sectionHandler, 1);
}

uint32_t SKYBOX_addModel(const char* name) {
    if (name == nullptr || name[0] == '\0') return g_skyDefault;
    char path[ENV_PATH_SIZE];
    skyboxResolve(name, path);
    const uint32_t id = NAMEHASH_fromString(path);
    // The id comes from the resolved path, so two spellings that resolve to the same path share
    // one slot.
    for (const SKYBOX_SLOT& slot : g_skySlots) {
        if (slot.nameId == id) return id;
    }
    // Slots fill from the end: the first model goes to index 7, which is slot number 8.
    for (int i = SKYBOX_SLOTS - 1; i >= 0; --i) {
        SKYBOX_SLOT& slot = g_skySlots[i];
        if (slot.nameId != 0) continue;
        slot.nameId = id;
        slot.model = nullptr;
        std::memcpy(slot.path, path, sizeof path);
        return id;
    }
    return 0;
}

void SKYBOX_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0 || tokens->count < 1) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "model") == 0) {
        g_skyDefault = SKYBOX_addModel(INIFILE_getString(0, tokens));
        // Sections that named no sky hold 0 and take the default here, so they must be in the
        // table before this line is handled.
        for (int32_t i = 0; i < SECTION::Count(); ++i) {
            SECTION* section = SECTION::At(i);
            if (section != nullptr && section->sky == 0) section->sky = g_skyDefault;
        }
        skyboxSelectDefault();
    } else if (PLATFORM_compareIgnoringCase(key, "enable") == 0) {
        if (INIFILE_getBool(0, tokens) != 0) return;
        for (int32_t i = 0; i < CELL::Count(); ++i) {
            CELL* cell = CELL::At(i);
            // Cells that carry their own sky setting keep it; "enable" turned off affects the
            // others.
            if ((cell->flags & CELL_FLAG_SKYBOX_SET) == 0) cell->flags |= CELL_FLAG_NO_SKY;
        }
    }
}

SKYBOX_SLOT* SKYBOX_findSlot(uint32_t nameId) {
    if (nameId == 0) return nullptr;
    // The current sky's id gives null as well, so a caller cannot tell "already shown" from
    // "unknown" by this result.
    if (g_skyCurrent != nullptr && g_skyCurrent->nameId == nameId) return nullptr;
    for (SKYBOX_SLOT& slot : g_skySlots) {
        if (slot.nameId == nameId) return &slot;
    }
    return nullptr;
}

SKYBOX_SLOT* SKYBOX_getCurrentIfOther(uint32_t nameId) {
    return g_skyCurrent != nullptr && g_skyCurrent->nameId != nameId ? g_skyCurrent : nullptr;
}

SKYBOX_SLOT* SKYBOX_getCurrent() {
    return g_skyCurrent;
}

int SKYBOX_isLoaded(const SKYBOX_SLOT* slot) {
    return slot != nullptr && slot->model != nullptr ? 1 : 0;
}

void SKYBOX_select(SKYBOX_SLOT* slot) {
    if (slot == nullptr) return;
    if (slot->model == nullptr && LM_loadDatabase(slot->path, SKYBOX_DATABASE_FLAGS) != nullptr) {
        slot->model = LM_createInstanceByName(slot->path);
    }
    // The release store comes after the model is written, so the thread that takes the number also
    // sees the model.
    g_skyPending.store(SKYBOX_slotNumber(slot), std::memory_order_release);
}

void SKYBOX_commit() {
    // The exchange empties the word, so one handover is taken at most once, even if it is then
    // dropped because a sky is current.
    const int32_t pending = g_skyPending.exchange(0, std::memory_order_acq_rel);
    SKYBOX_SLOT* slot = SKYBOX_slotOfNumber(pending);
    // A sky already current stays until it is unloaded.
    if (slot == nullptr || g_skyCurrent != nullptr) return;
    skyboxReleaseScene();
    g_skyCurrent = slot;
    if (slot->model != nullptr) {
        if (LM_Context* world = skyboxWorld()) LMCONTEXT_stdSetSky(world, slot->model);
    }
}

void SKYBOX_followEyeCell(const CELL* eye) {
    LM_Context* world = skyboxWorld();
    // With no eye cell the sky is shown.
    if (world != nullptr) LMCONTEXT_stdShowSky(world, eye == nullptr || (eye->flags & CELL_FLAG_NO_SKY) == 0);
}

int SKYBOX_setCurrent(SKYBOX_SLOT* slot) {
    skyboxReleaseScene();
    if (slot == nullptr || slot->model == nullptr) return 0;
    if (LM_Context* world = skyboxWorld()) LMCONTEXT_stdSetSky(world, slot->model);
    g_skyCurrent = slot;
    return 1;
}

void SKYBOX_unloadSlot(SKYBOX_SLOT* slot) {
    if (slot == nullptr || slot->model == nullptr) return;
    // The scene must let go of the model before its database is released.
    if (slot == g_skyCurrent) skyboxReleaseScene();
    LM_releaseDatabase(slot->model);
    slot->model = nullptr;
    LM_purgeAll();
}

void SKYBOX_unloadAll() {
    // A sky handed over but not installed goes with its slot.
    g_skyPending.store(0, std::memory_order_release);
    for (SKYBOX_SLOT& slot : g_skySlots) {
        if (slot.nameId != 0) SKYBOX_unloadSlot(&slot);
    }
    g_skyCurrent = nullptr;
}

uint32_t SKYBOX_getDefault() {
    return g_skyDefault;
}

int32_t SKYBOX_slotNumber(const SKYBOX_SLOT* slot) {
    return slot == nullptr ? 0 : static_cast<int32_t>(slot - g_skySlots) + 1;
}

SKYBOX_SLOT* SKYBOX_slotOfNumber(int32_t number) {
    return number >= 1 && number <= SKYBOX_SLOTS ? &g_skySlots[number - 1] : nullptr;
}
