#include "game/cutscene/cutscene_actors.h"

#include "game/entities/entity_manager.h"

namespace {

constexpr const char* kCutsceneNpcManager = "NPCS";

}  // namespace

ENTITY* CUTSCENE_findNpc(uint32_t nameId) {
    if (nameId == 0) return nullptr;
    const ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(kCutsceneNpcManager);
    return npcs != nullptr ? ENTITY_MANAGER::FindById(npcs, nameId) : nullptr;
}
