// Stand-ins for characters and animation, NPCs and speech; the characters that objectives and monster
// generators read.
#include <algorithm>
#include <new>

#include "game/app/standins.h"
#include "game/app/standins_records.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_manager.h"

// --- Characters and cars: the fields the world code reads -----------------------------------

namespace {

ENTITY_MANAGER g_standinNpcs = {};
bool g_standinNpcsMade = false;

}  // namespace

CHARACTER::CHARACTER(ENTITY_MANAGER* owner, const char* text) : ENTITY(owner, text, nullptr) {}

CHARACTER::~CHARACTER() {
    ENTITY_GROUP::Leave(&group);
}

void CHARACTER::Update(float) {}

void CHARACTER::GetPosition(VEC3* out) {
    *out = VEC3{0.0f, 0.0f, 0.0f};
}

void CHARACTER::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

ENTITY_MANAGER* NPCS_init() {
    if (!g_standinNpcsMade) {
        const auto size = static_cast<uint32_t>(std::max<size_t>(NPCS_RECORD_SIZE, sizeof(CHARACTER)));
        ENTITY_MANAGER::Create(&g_standinNpcs, NPCS_MANAGER_NAME, size, 50, 10);
        g_standinNpcsMade = true;
    }
    return &g_standinNpcs;
}

void NPCS_shutdown() {
    if (!g_standinNpcsMade) return;
    ENTITY_MANAGER::Destroy(&g_standinNpcs);
    g_standinNpcsMade = false;
}

CHARACTER* CHAR_createSpawned(const char* name, void* record, uint32_t groupKey, CHARACTER* templateNpc) {
    GAME_noteCall("CHAR_createSpawned");
    if (record == nullptr) return nullptr;
    auto* npc = new (record) CHARACTER(NPCS_init(), name);
    if (templateNpc != nullptr) {
        npc->characterFlags = templateNpc->characterFlags & ~CHARACTER_FLAG_ACTIVE;
        npc->health = templateNpc->fullHealth;
        npc->fullHealth = templateNpc->fullHealth;
        npc->templateId = templateNpc->nameId;
    }
    ENTITY_GROUP::SetAndJoin(&npc->group, npc, groupKey);
    return npc;
}
