// Stand-ins for triggers, timers, cutscenes, whether a movie plays and
// screenshot capture; the triggers and script command lists objectives use.
#include <algorithm>
#include <cstdio>

#include "base/memory/memory_pool.h"
#include "base/text/ini_file.h"
#include "game/app/standins.h"
#include "game/app/standins_records.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_manager.h"

void STANDIN_triggersUpdate(float dt) {
    GAME_noteCall("TRIGGER::UpdateActive", dt);
}

void STANDIN_timersUpdate(float dt) {
    GAME_noteCall("TIMER::UpdateAll", dt);
}

int STANDIN_cutscenesUpdate(float dt) {
    GAME_noteCall("CUTSCENE_update", dt);
    return STANDIN_get()->cutsceneResult > -1.0f ? 1 : 0;
}

int STANDIN_screenshotCapturing() {
    return STANDIN_get()->capturing;
}

// --- Triggers and script command lists: what objectives read and run ----------------------

namespace {

ENTITY_MANAGER g_standinTriggers = {};
bool g_standinTriggersMade = false;
SCRIPT_LIST* g_scriptLists = nullptr;

}  // namespace

TRIGGER::TRIGGER(ENTITY_MANAGER* owner, const char* text) : ENTITY(owner, text, nullptr) {}

void TRIGGER::Update(float) {}

void TRIGGER::GetPosition(VEC3* out) {
    *out = VEC3{0.0f, 0.0f, 0.0f};
}

void TRIGGER::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

void TRIGGER_initManager() {
    if (g_standinTriggersMade) return;
    const auto size = static_cast<uint32_t>(std::max<size_t>(104, sizeof(TRIGGER)));
    ENTITY_MANAGER::Create(&g_standinTriggers, TRIGGER_MANAGER_NAME, size, 50, 50);
    g_standinTriggersMade = true;
}

void TRIGGER_destroyManager() {
    if (!g_standinTriggersMade) return;
    ENTITY_MANAGER::Destroy(&g_standinTriggers);
    g_standinTriggersMade = false;
}

SCRIPT_LIST* SCRIPT::FindList(uint32_t nameId) {
    for (SCRIPT_LIST* list = g_scriptLists; list != nullptr; list = list->next) {
        if (list->nameId == nameId) return list;
    }
    return nullptr;
}

SCRIPT_LIST* SCRIPT::FindOrCreateList(uint32_t nameId) {
    if (SCRIPT_LIST* list = FindList(nameId)) return list;
    auto* list = static_cast<SCRIPT_LIST*>(MEM_allocThreadPoolFlagged(sizeof(SCRIPT_LIST)));
    if (list == nullptr) return nullptr;
    list->nameId = nameId;
    list->next = g_scriptLists;
    g_scriptLists = list;
    return list;
}

SCRIPT_COMMAND* SCRIPT::ParseCommand(const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr || tokens->count == 0) return nullptr;
    auto* command = static_cast<SCRIPT_COMMAND*>(MEM_allocThreadPoolFlagged(sizeof(SCRIPT_COMMAND)));
    if (command == nullptr) return nullptr;
    size_t used = 0;
    for (uint32_t t = 0; t < tokens->count && used + 1 < sizeof command->line; ++t) {
        const int written =
            std::snprintf(command->line + used, sizeof command->line - used, t == 0 ? "%s" : " %s", tokens->tokens[t]);
        if (written < 0) break;
        used = std::min(used + static_cast<size_t>(written), sizeof command->line - 1);
    }
    return command;
}

void SCRIPT::RunListByHash(uint32_t nameId) {
    const SCRIPT_LIST* list = FindList(nameId);
    if (list == nullptr) return;
    char step[sizeof(SCRIPT_COMMAND::line) + 16];
    for (const SCRIPT_COMMAND* command = list->first; command != nullptr; command = command->next) {
        std::snprintf(step, sizeof step, "SCRIPT command %s", command->line);
        GAME_noteCall(step);
    }
}

void SCRIPT::DeleteListByHash(uint32_t nameId) {
    for (SCRIPT_LIST** link = &g_scriptLists; *link != nullptr; link = &(*link)->next) {
        SCRIPT_LIST* list = *link;
        if (list->nameId != nameId) continue;
        while (SCRIPT_COMMAND* command = list->first) {
            list->first = command->next;
            MEM_freeMemory(command);
        }
        *link = list->next;
        MEM_freeMemory(list);
        return;
    }
}

int32_t SCRIPT::CountLists() {
    int32_t count = 0;
    for (const SCRIPT_LIST* list = g_scriptLists; list != nullptr; list = list->next) ++count;
    return count;
}
