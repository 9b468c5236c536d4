#include "game/script/trigger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/memory/memory_pool.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "collide/sphere_box_pairs.h"
#include "game/cells/cell.h"
#include "game/entities/entity_manager.h"
#include "game/npc/npc_trigger_hooks.h"
#include "game/player/player.h"
#include "game/script/script.h"
#include "game/script/script_words.h"
#include "platform/ascii_case.h"

namespace {

ENTITY_MANAGER g_triggerManager = {};
bool g_triggerManagerMade = false;
// "player1", looked up once per pool: the pool lives exactly as long as the level.

// A patrolling NPC's way point fires and waits for triggers by name id.
TRIGGER* triggerById(uint32_t triggerId) {
    return g_triggerManagerMade ? static_cast<TRIGGER*>(ENTITY_MANAGER::FindById(&g_triggerManager, triggerId))
                                : nullptr;
}

void fireTriggerForNpc(uint32_t triggerId) {
    if (TRIGGER* trigger = triggerById(triggerId)) TRIGGER::Fire(trigger);
}

int triggerFiredForNpc(uint32_t triggerId) {
    const TRIGGER* trigger = triggerById(triggerId);
    return trigger == nullptr || (trigger->state & TRIGGER_STATE_FIRED) != 0 ? 1 : 0;
}

constexpr uint32_t kTriggerInitialRecords = 50;
constexpr uint32_t kTriggerGrowRecords = 50;
constexpr size_t kOutcomeKeyLength = 7;  // "outcome", then one slot character
// Why the last outcome line was refused.
char g_triggerRefusal[160] = "";
const char* g_triggerReadingPath = nullptr;
uint32_t g_triggerReadingLine = 0;

CPrimitive* makeVolume(const TRIGGER_DEFINITION* definition) {
    if (definition->box == 0) {
        void* storage = MEM_allocThreadPool(sizeof(CSpherePrimitive));
        if (storage == nullptr) return nullptr;
        return COLSHAPE_initSphere(new (storage) CSpherePrimitive(), definition->position, definition->radius, nullptr);
    }
    void* storage = MEM_allocThreadPool(sizeof(CBoxPrimitive));
    if (storage == nullptr) return nullptr;
    CBoxPrimitive* box =
        COLSHAPE_initBoxFromSize(new (storage) CBoxPrimitive(), definition->position, definition->size);
    box->orientation[0] = {1.0f, 0.0f, 0.0f};
    box->orientation[1] = {0.0f, 1.0f, 0.0f};
    box->orientation[2] = {0.0f, 0.0f, 1.0f};
    return box;
}

void freeVolume(CPrimitive* volume) {
    if (volume == nullptr) return;
    volume->~CPrimitive();
    MEM_freeMemory(volume);
}

// Whether the line gives exactly `count` numbers a float holds, each from low to high, into out.
bool triggerNumbers(const INIFILE_TOKENS* tokens, uint32_t count, float low, float high, float* out) {
    if (tokens->count != count + 1) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!INIFILE_isFloat(tokens->tokens[1 + i], &out[i]) || !(out[i] >= low) || !(out[i] <= high)) return false;
    }
    return true;
}

// The slot an "outcome" key selects: digits 1-9 give 0-8, "A" gives 9; -1 for any other key.
int outcomeSlot(const char* key) {
    if (PLATFORM_compareIgnoringCaseN(key, "outcome", kOutcomeKeyLength) != 0) return -1;
    const char* suffix = key + kOutcomeKeyLength;
    if (suffix[0] == '\0' || suffix[1] != '\0') return -1;
    if (suffix[0] >= '1' && suffix[0] <= '9') return suffix[0] - '1';
    if (suffix[0] == 'a' || suffix[0] == 'A') return 9;
    return -1;
}

bool overlapsPlayer(const CPrimitive* volume, const CSpherePrimitive& player) {
    if (volume->type == COLSHAPE_BOX) {
        return COLL_sphereBoxOverlap(*static_cast<const CBoxPrimitive*>(volume), player) != 0;
    }
    if (volume->type == COLSHAPE_SPHERE) {
        // Squares of the radii summed, not the square of their sum: a looser sphere than the
        // shapes' true touch, kept as the levels were built for it.
        const float r = static_cast<const CSpherePrimitive*>(volume)->radius;
        const float dx = volume->position.x - player.position.x;
        const float dy = volume->position.y - player.position.y;
        const float dz = volume->position.z - player.position.z;
        return r * r + player.radius * player.radius > dx * dx + dy * dy + dz * dz;
    }
    return false;
}

}  // namespace

TRIGGER::TRIGGER(ENTITY_MANAGER* owner, const char* text) : CELL_ENTITY(owner, text, 0, 0) {}

TRIGGER::~TRIGGER() {
    freeVolume(volume);
    volume = nullptr;
    SCRIPT::DeleteListCommands(SCRIPT::FindList(listId));
    // The cell link goes with the cell entity's own clean-up.
}

void TRIGGER::GetPosition(VEC3* out) {
    *out = volume != nullptr ? volume->position : VEC3{0.0f, 0.0f, 0.0f};
}

void TRIGGER::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

void TRIGGER::CreatePool() {
    if (g_triggerManagerMade) DestroyPool();
    const auto size = static_cast<uint32_t>(std::max<size_t>(TRIGGER_RECORD_SIZE, sizeof(TRIGGER)));
    ENTITY_MANAGER::Create(&g_triggerManager, TRIGGER_MANAGER_NAME, size, kTriggerInitialRecords, kTriggerGrowRecords);
    g_triggerManagerMade = true;
    NPC_setTriggerHooks(NPC_TRIGGER_HOOKS{fireTriggerForNpc, triggerFiredForNpc});
}

void TRIGGER::DestroyPool() {
    if (!g_triggerManagerMade) return;
    ENTITY_MANAGER::Destroy(&g_triggerManager);
    g_triggerManagerMade = false;
    NPC_clearTriggerHooks();
}

ENTITY_MANAGER* TRIGGER::Pool() {
    return g_triggerManagerMade ? &g_triggerManager : nullptr;
}

void TRIGGER::BeginDefinition(TRIGGER_DEFINITION* definition, const char* name) {
    *definition = TRIGGER_DEFINITION{};
    std::snprintf(definition->name, sizeof definition->name, "%s", name != nullptr ? name : "");
}

TRIGGER_KEY_RESULT TRIGGER::ReadKey(TRIGGER_DEFINITION* definition, const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr || tokens->count < 1) return TRIGGER_KEY_IGNORED;
    const char* key = tokens->tokens[0];
    // A nan place is inside no cell and overlaps nothing, and an infinite size overlaps everything
    // at once: each would be a trigger that never fires or always does.
    float values[3] = {};
    if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        if (!triggerNumbers(tokens, 3, -SCRIPT_FARTHEST_POINT, SCRIPT_FARTHEST_POINT, values)) {
            std::snprintf(g_triggerRefusal, sizeof g_triggerRefusal, "it takes a point X Y Z within %g m",
                          static_cast<double>(SCRIPT_FARTHEST_POINT));
            return TRIGGER_KEY_VALUE_REFUSED;
        }
        definition->position = {values[0], values[1], values[2]};
    } else if (PLATFORM_compareIgnoringCase(key, "primitive") == 0) {
        const char* value = INIFILE_getString(0, tokens);
        definition->box = value != nullptr && PLATFORM_compareIgnoringCase(value, "sphere") == 0 ? 0 : 1;
    } else if (PLATFORM_compareIgnoringCase(key, "radius") == 0) {
        if (!triggerNumbers(tokens, 1, 0.0f, TRIGGER_LARGEST_EXTENT, values)) {
            std::snprintf(g_triggerRefusal, sizeof g_triggerRefusal, "it takes one radius of 0 to %g m",
                          static_cast<double>(TRIGGER_LARGEST_EXTENT));
            return TRIGGER_KEY_VALUE_REFUSED;
        }
        definition->radius = values[0];
    } else if (PLATFORM_compareIgnoringCase(key, "size") == 0) {
        if (!triggerNumbers(tokens, 3, 0.0f, TRIGGER_LARGEST_EXTENT, values)) {
            std::snprintf(g_triggerRefusal, sizeof g_triggerRefusal, "it takes three sizes of 0 to %g m",
                          static_cast<double>(TRIGGER_LARGEST_EXTENT));
            return TRIGGER_KEY_VALUE_REFUSED;
        }
        definition->size = {values[0], values[1], values[2]};
    } else if (PLATFORM_compareIgnoringCase(key, "enabled") == 0) {
        definition->enabled = INIFILE_getBool(0, tokens);
    } else if (const int slot = outcomeSlot(key); slot >= 0) {
        char* line = definition->outcomes[slot];
        // A slot holds one line: a second would replace the first without a word, so the first
        // stays and the second is said.
        if (line[0] != '\0') {
            std::snprintf(g_triggerRefusal, sizeof g_triggerRefusal, "%s is given a second time, the first stays", key);
            return TRIGGER_KEY_OUTCOME_REFUSED;
        }
        // A key alone is no command: an outcome that runs nothing is a lost line.
        if (tokens->count < 2) {
            std::snprintf(g_triggerRefusal, sizeof g_triggerRefusal, "the outcome gives no command");
            line[0] = '\0';
            return TRIGGER_KEY_OUTCOME_REFUSED;
        }
        // An NPC line whose point, state or post cannot be what it says would run as another
        // (a word read as 0 sends the NPC to the level's origin): it is left out, and said.
        if (SCRIPT_npcLineFault(tokens, g_triggerRefusal, sizeof g_triggerRefusal) ||
            SCRIPT_sectionLineFault(tokens, g_triggerRefusal, sizeof g_triggerRefusal)) {
            line[0] = '\0';
            return TRIGGER_KEY_OUTCOME_REFUSED;
        }
        if (g_triggerReadingPath != nullptr) {
            std::snprintf(definition->file, sizeof definition->file, "%s", g_triggerReadingPath);
            definition->outcomeLines[slot] = g_triggerReadingLine;
        }
        size_t used = static_cast<size_t>(std::snprintf(line, TRIGGER_OUTCOME_SIZE, "%s", TRIGGER_OUTCOME_TAG));
        for (uint32_t t = 1; t < tokens->count; ++t) {
            const size_t length = std::strlen(tokens->tokens[t]);
            if (used + 1 + length >= TRIGGER_OUTCOME_SIZE) {
                line[0] = '\0';
                return TRIGGER_KEY_OUTCOME_TOO_LONG;
            }
            line[used++] = ',';
            std::memcpy(line + used, tokens->tokens[t], length);
            used += length;
            line[used] = '\0';
        }
    } else {
        return TRIGGER_KEY_IGNORED;
    }
    return TRIGGER_KEY_READ;
}

void TRIGGER::SetReadingPlace(const char* path, uint32_t line) {
    g_triggerReadingPath = path;
    g_triggerReadingLine = line;
}

const char* TRIGGER::RefusedBecause() {
    return g_triggerRefusal;
}

TRIGGER* TRIGGER::Create(const TRIGGER_DEFINITION* definition, void* record) {
    if (record == nullptr || definition == nullptr) return nullptr;
    // Every later step reads the volume: without one there is no trigger.
    CPrimitive* volume = makeVolume(definition);
    if (volume == nullptr) {
        if (g_triggerManagerMade) ENTITY_MANAGER::GiveBack(&g_triggerManager, record);
        return nullptr;
    }
    auto* trigger = new (record) TRIGGER(g_triggerManagerMade ? &g_triggerManager : nullptr, definition->name);
    trigger->volume = volume;
    trigger->box = definition->box;
    trigger->state = definition->enabled != 0 ? TRIGGER_STATE_ENABLED : 0u;
    volume->position = definition->position;

    trigger->listId = STRING_hashNoCase(0, definition->name);
    // FindOrCreateList, with the Part's rule that a full arena leaves the trigger silent.
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(trigger->listId);
    if (list != nullptr) {
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        for (int slot = 0; slot < TRIGGER_OUTCOME_LINES; ++slot) {
            const char* line = definition->outcomes[slot];
            if (line[0] == '\0' || tokens == nullptr) continue;
            INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
            SCRIPT::SetReadingPlace(definition->file[0] != '\0' ? definition->file : nullptr,
                                    definition->outcomeLines[slot]);
            SCRIPT::ParseIntoList(tokens, list);
        }
        SCRIPT::SetReadingPlace(nullptr, 0);
        if (tokens != nullptr) INIFILE_freeTokens(tokens);
    }
    CELL_ENTITY::SetCell(trigger, CELL::FindCellForVolume(volume));
    return trigger;
}

void TRIGGER::Fire(TRIGGER* trigger) {
    trigger->state |= TRIGGER_STATE_INSIDE | TRIGGER_STATE_FIRED;
    SCRIPT::RunList(SCRIPT::FindList(trigger->listId));
}

void TRIGGER::ClearInside(TRIGGER* trigger) {
    trigger->state &= ~TRIGGER_STATE_INSIDE;
}

void TRIGGER::UpdateActive(float dt) {
    SCRIPT::UpdateActive(dt);
}

void TRIGGER::Update(float) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || volume == nullptr) return;
    if ((state & TRIGGER_STATE_ENABLED) == 0 || !(player->health > 0.0f)) return;
    VEC3 at{};
    player->GetSecondPosition(&at);
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, at, player->body.sphere.radius, nullptr);
    if (!overlapsPlayer(volume, sphere)) {
        state &= ~TRIGGER_STATE_INSIDE;
        return;
    }
    if ((state & TRIGGER_STATE_FIRED) == 0) Fire(this);
}
