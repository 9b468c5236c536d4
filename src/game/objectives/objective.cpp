/*
 * Reads objectives from text, tests their conditions on each update and runs an objective's script
 * commands when they are met. Each section fills one scratch definition, which becomes an entry of
 * a linked list when the next section or the end of the text is reached; its outcome lines have by
 * then gone to the script module under the same key. OBJECTIVE_update walks the list, tests the
 * active objectives that belong to the current section and clears the player's event word last.
 * The parse keeps its state in globals, so texts must be read one after another.
 */
#include "game/objectives/objective.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/characters/character.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/furniture.h"
#include "game/objectives/monster_generator.h"
#include "game/player/player.h"
#include "game/script/script.h"
#include "game/script/timer.h"
#include "game/script/trigger.h"
#include "game/vehicles/car.h"
#include "game/weapons/inventory.h"
#include "platform/ascii_case.h"

namespace {

// Includes the terminator, so a name, target or value keeps at most 127 characters.
constexpr int kObjectiveTextSize = 128;

// Keys of a definition file, known by their name ids.
constexpr uint32_t kKeyCondition = NAMEID("type");
constexpr uint32_t kKeyActive = NAMEID("active");
constexpr uint32_t kKeyAny = NAMEID("any_type");
constexpr uint32_t kKeySection = NAMEID("section");
constexpr uint32_t kKeyCommand = NAMEID("outcome");
constexpr uint32_t kKeyOldResult = NAMEID("result");

// How a condition type's value is read from its token: after `valueOffset`
// characters, at most `valueLength` of them (0: the rest), or none at all.
struct CONDITION_TYPE_ROW {
    uint32_t nameId;
    uint32_t code;
    int32_t valueOffset;  // -1: no value
    int32_t valueLength;
};

// In the order the type tokens are matched.
constexpr CONDITION_TYPE_ROW kConditionTypes[] = {
    {NAMEID("kills"), OBJECTIVE_GROUP_WIPED_OUT, -1, 0},
    {NAMEID("kills_"), OBJECTIVE_GROUP_LOSSES, 6, 1},
    {NAMEID("vehicle_finish"), OBJECTIVE_CAR_FINISHED, -1, 0},
    {NAMEID("destroys"), OBJECTIVE_FURNITURE_DESTROYED, -1, 0},
    {NAMEID("healthbelow_"), OBJECTIVE_NPC_HEALTH_BELOW, 12, 0},
    {NAMEID("damaged_"), OBJECTIVE_DAMAGED, 8, 0},
    {NAMEID("trigger"), OBJECTIVE_TRIGGER_FIRED, -1, 0},
    {NAMEID("expired"), OBJECTIVE_GENERATOR_EXHAUSTED, -1, 0},
    {NAMEID("external"), OBJECTIVE_EXTERNAL, -1, 0},
    {NAMEID("player"), OBJECTIVE_PLAYER_EVENT, -1, 0},
    {NAMEID("portal_open"), OBJECTIVE_PORTAL_OPEN, -1, 0},
    {NAMEID("portal_closed"), OBJECTIVE_PORTAL_CLOSED, -1, 0},
    {NAMEID("destroyed_"), OBJECTIVE_CELL_DESTRUCTION, 10, 0},
};

// The prefix lengths a type token is matched by after the whole token.
constexpr uint32_t kTypePrefixLengths[] = {6, 8, 10, 12};

// Events that are raised as bits in the event word. The three words below the table have no bit:
// they are answered from the player's state at the moment of the check.
struct PLAYER_EVENT_ROW {
    uint32_t nameId;
    uint32_t bit;
};

constexpr PLAYER_EVENT_ROW kPlayerEvents[] = {
    {NAMEID("pickuparmour"), OBJECTIVE_EVENT_PICKUP_ARMOUR},
    {NAMEID("killrackhalf"), OBJECTIVE_EVENT_KILL_RACK_HALF},
    {NAMEID("killrackfull"), OBJECTIVE_EVENT_KILL_RACK_FULL},
    {NAMEID("pickupfurn"), OBJECTIVE_EVENT_PICKUP_FURNITURE},
    {NAMEID("fires"), OBJECTIVE_EVENT_FIRES},
    {NAMEID("pickupammo"), OBJECTIVE_EVENT_PICKUP_AMMO},
    {NAMEID("pickupgame"), OBJECTIVE_EVENT_PICKUP_GAME},
    {NAMEID("pickupweapon"), OBJECTIVE_EVENT_PICKUP_WEAPON},
    {NAMEID("pickuphealth"), OBJECTIVE_EVENT_PICKUP_HEALTH},
};
constexpr uint32_t kEventUnarmed = NAMEID("unarmed");
constexpr uint32_t kEventArmed = NAMEID("armed");
constexpr uint32_t kEventInCover = NAMEID("cover");
// The player's state while it takes cover, and the cover kind its word then holds.
constexpr uint32_t kPlayerStateCover = 4;
constexpr uint32_t kPlayerCoverKind = 9;

// One objective as its file describes it, until its section ends.
struct OBJECTIVE_DEFINITION {
    // 0 while the lines being read belong to no objective.
    uint32_t key;
    int32_t active;
    // Nonzero when one met condition is enough; otherwise all of them are needed.
    int32_t any;
    // 0 binds the objective to no section, so it is checked in all of them.
    uint32_t section;
    uint32_t conditionCount;
    uint32_t codes[OBJECTIVE_MAX_CONDITIONS];
    // Targets and values stay text here; makeObjective turns them into name ids and numbers.
    char targets[OBJECTIVE_MAX_CONDITIONS][kObjectiveTextSize];
    char values[OBJECTIVE_MAX_CONDITIONS][kObjectiveTextSize];
};

// The newest objective stands first. The list owns its entries until OBJECTIVE_freeAll.
OBJECTIVE* g_objectives = nullptr;
OBJECTIVE_DEFINITION* g_definition = nullptr;  // while a file is read

// Copies at most `length` characters, cuts to the buffer size and terminates. The length may be
// shorter than the text, which is how a value is cut out of a type token.
void objectiveCopyText(char* out, const char* text, size_t length) {
    const size_t kept = length < static_cast<size_t>(kObjectiveTextSize) - 1 ? length : kObjectiveTextSize - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

const CONDITION_TYPE_ROW* findConditionType(uint32_t nameId) {
    for (const CONDITION_TYPE_ROW& row : kConditionTypes) {
        if (row.nameId == nameId) return &row;
    }
    return nullptr;
}

// The type of a condition token: the whole token, then its first 6, 8, 10 and
// 12 characters. An unknown type ends the program.
const CONDITION_TYPE_ROW* decodeConditionType(const char* token) {
    // The whole token goes first so that plain words such as "kills" match their own row before
    // prefixes are tried.
    if (const CONDITION_TYPE_ROW* row = findConditionType(STRING_hashNoCase(0, token))) return row;
    const size_t length = std::strlen(token);
    // "healthbelow_50" matches nothing at 6, 8 or 10 characters and is found at 12 as
    // "healthbelow_". A new type that carries a value needs its prefix length in this list.
    for (uint32_t prefix : kTypePrefixLengths) {
        // The lengths rise, so once one is longer than the token the rest are too.
        if (length < prefix) break;
        if (const CONDITION_TYPE_ROW* row = findConditionType(STRING_hashNoCase(prefix, token))) return row;
    }
    DEBUG_ABORT("_decodeObjective: Unkown objective type %s\n", token);
}

// What is being read, for the warnings: the file (or "objective text" for text handed in) and
// the objective's name as its section gives it.
const char* g_objectiveSource = "objective text";
char g_objectiveName[kObjectiveTextSize] = {};

const BinifileClass* g_objectiveIni = nullptr;
// Outcomes of this file left out because the level's command memory was full.
SCRIPT::LEFT_OUT g_objectiveLeftOut;
INIFILE_PASSED_OVER g_objectivePassedOver;

uint32_t objectiveLine() {
    return g_objectiveIni != nullptr ? g_objectiveIni->line : 0u;
}

// Accepts the same words that objectivePlayerEventHappened can answer. A word added there must be
// added here too, or lines that use it are refused.
bool objectiveIsPlayerEvent(uint32_t event) {
    if (event == kEventUnarmed || event == kEventArmed || event == kEventInCover) return true;
    for (const PLAYER_EVENT_ROW& row : kPlayerEvents) {
        if (row.nameId == event) return true;
    }
    return false;
}

void readObjectiveConditions(OBJECTIVE_DEFINITION* definition, const INIFILE_TOKENS* tokens) {
    // A type line with no condition would clear the ones read before and leave none to meet.
    if (tokens->count < 2) {
        DEBUG_printf("OBJECTIVE > %s line %u, objective '%s': type (no value) is refused; the conditions stay\n",
                     g_objectiveSource, objectiveLine(), g_objectiveName);
        return;
    }
    // A player condition on no event the player has would never be met: the objective could not
    // be completed, so the line is refused and the conditions read before stay.
    for (uint32_t t = 1; t + 1 < tokens->count; t += 2) {
        // The pairs are tested in a pass of their own, before anything is stored, so a bad pair
        // late in the line cannot leave half of the line behind.
        const CONDITION_TYPE_ROW* row = decodeConditionType(tokens->tokens[t]);
        if (row->code == OBJECTIVE_PLAYER_EVENT &&
            !objectiveIsPlayerEvent(STRING_hashNoCase(0, tokens->tokens[t + 1]))) {
            DEBUG_printf(
                "OBJECTIVE > %s line %u, objective '%s': condition '%s %s' names no player event; the line is "
                "refused\n",
                g_objectiveSource, objectiveLine(), g_objectiveName, tokens->tokens[t], tokens->tokens[t + 1]);
            return;
        }
    }
    const uint32_t values = tokens->count - 1;
    // Rounded up so that a last type without a target counts as a pair: three values after the key
    // word make two pairs.
    const uint32_t pairs = (values + 1) / 2;
    if (pairs > static_cast<uint32_t>(OBJECTIVE_MAX_CONDITIONS)) {
        DEBUG_printf(
            "OBJECTIVE > %s, objective '%s': a condition line holds more than %d conditions, the rest are "
            "ignored\n",
            g_objectiveSource, g_objectiveName, OBJECTIVE_MAX_CONDITIONS);
    }
    // From here the line is accepted. It replaces the conditions of an earlier type line instead
    // of adding to them.
    definition->conditionCount = 0;
    for (uint32_t t = 1; t < tokens->count && definition->conditionCount < OBJECTIVE_MAX_CONDITIONS; t += 2) {
        const char* type = tokens->tokens[t];
        const CONDITION_TYPE_ROW* row = decodeConditionType(type);
        if (t + 1 >= tokens->count) {
            DEBUG_printf("OBJECTIVE > %s, objective '%s': condition '%s' names no target and is ignored\n",
                         g_objectiveSource, g_objectiveName, type);
            // Only the last type of a line can lack its target, so nothing is left to read.
            break;
        }
        const uint32_t c = definition->conditionCount++;
        definition->codes[c] = row->code;
        const char* target = tokens->tokens[t + 1];
        objectiveCopyText(definition->targets[c], target, std::strlen(target));
        // A second type line reuses these slots, so the old value has to go even when the new type
        // carries none.
        definition->values[c][0] = '\0';
        // "kills_3" has offset 6 and length 1, which gives "3". "healthbelow_25" has offset 12 and
        // no length limit, which gives "25". A token that ends at its prefix leaves the value
        // empty.
        if (row->valueOffset >= 0 && std::strlen(type) > static_cast<size_t>(row->valueOffset)) {
            const char* value = type + row->valueOffset;
            const size_t length = row->valueLength > 0 ? static_cast<size_t>(row->valueLength) : std::strlen(value);
            objectiveCopyText(definition->values[c], value, length);
        }
    }
}

// These are the types whose row in kConditionTypes has a value offset. The two must agree, or a
// value that was read is dropped and 0 is used.
bool objectiveConditionHasValue(uint32_t code) {
    return code == OBJECTIVE_GROUP_LOSSES || code == OBJECTIVE_NPC_HEALTH_BELOW || code == OBJECTIVE_DAMAGED ||
           code == OBJECTIVE_CELL_DESTRUCTION;
}

void makeObjective(const OBJECTIVE_DEFINITION* definition) {
    auto* objective = static_cast<OBJECTIVE*>(MEM_allocThreadPoolFlagged(sizeof(OBJECTIVE)));
    if (objective == nullptr) {
        DEBUG_printf("OBJECTIVE > no memory for an objective, it is dropped\n");
        return;
    }
    objective->flags =
        (definition->active != 0 ? OBJECTIVE_FLAG_ACTIVE : 0u) | (definition->any != 0 ? OBJECTIVE_FLAG_ANY : 0u);
    objective->key = definition->key;
    objective->section = definition->section;
    objective->conditionCount = definition->conditionCount;
    for (uint32_t c = 0; c < definition->conditionCount; ++c) {
        OBJECTIVE_CONDITION& condition = objective->conditions[c];
        condition.state = 0;
        condition.type = definition->codes[c];
        // A target without text gets id 0 instead of the hash of an empty name.
        condition.target = definition->targets[c][0] != '\0' ? STRING_hashNoCase(0, definition->targets[c]) : 0;
        condition.value =
            objectiveConditionHasValue(condition.type) ? std::strtof(definition->values[c], nullptr) : 0.0f;
    }
    // Put in at the head, so objectives read as A, B, C are checked as C, B, A.
    objective->next = g_objectives;
    g_objectives = objective;
}

// Turns the finished section into an objective, if it named one, and zeroes the definition. Zero
// gives the defaults of the next section: inactive, all conditions needed, bound to no section.
void finishObjectiveDefinition() {
    if (g_definition->key != 0) makeObjective(g_definition);
    std::memset(g_definition, 0, sizeof *g_definition);
}

void onObjectiveSection(INIFILE_TOKENS* tokens) {
    // The previous objective has to be made before its definition is overwritten. It is then in
    // the list as well, so the search below also finds a name repeated in two neighbouring
    // sections.
    finishObjectiveDefinition();
    g_objectiveName[0] = '\0';
    if (tokens->count >= 2 && PLATFORM_compareIgnoringCase(tokens->tokens[0], "objective") == 0) {
        OBJECTIVE_textId(&g_definition->key, tokens->tokens[1]);
        objectiveCopyText(g_objectiveName, tokens->tokens[1], std::strlen(tokens->tokens[1]));
        // Both stay and share one command list, so either met runs both outcomes: said, since a
        // copied section would otherwise double them without a word.
        for (const OBJECTIVE* other = g_objectives; other != nullptr; other = other->next) {
            if (other->key == g_definition->key) {
                DEBUG_printf(
                    "OBJECTIVE > %s line %u, objective '%s': the name is given a second time; both run one "
                    "command list\n",
                    g_objectiveSource, objectiveLine(), g_objectiveName);
                break;
            }
        }
    } else {
        // The key stays 0 from the clearing above, which makes onObjectiveKey ignore the lines
        // that follow this head.
        INIFILE_passOver(&g_objectivePassedOver, objectiveLine(),
                         "[" + (tokens->count > 0 ? INIFILE_shownToken(tokens->tokens[0]) : std::string()) +
                             (tokens->count > 1 ? " " + INIFILE_shownToken(tokens->tokens[1]) : std::string()) +
                             "] is no [objective name] section; its lines are passed over");
    }
}

void onObjectiveKey(INIFILE_TOKENS* tokens) {
    const uint32_t key = STRING_hashNoCase(0, tokens->tokens[0]);
    // Tested before the key, so such a line ends the program even outside an objective's section.
    if (key == kKeyOldResult) DEBUG_ABORT("OBJECTIVE refers to old stylee RESULT cack\n");
    // Lines outside an objective's section have no objective to describe (the head was said).
    if (g_definition->key == 0) return;
    if (key == kKeyCondition) {
        readObjectiveConditions(g_definition, tokens);
    } else if (key == kKeyActive || key == kKeyAny) {
        // A word that is no yes or no would read as no: the objective keeps what it had.
        int32_t on = 0;
        // Exactly one value is accepted. The result goes into a local first, so a refused line
        // leaves the definition alone.
        if (tokens->count != 2 || !INIFILE_isEnum(tokens->tokens[1], INIFILE_truthTable, &on)) {
            char given[160];
            DEBUG_printf("OBJECTIVE > %s line %u, objective '%s': %s%s is refused: it takes yes or no; it stays %s\n",
                         g_objectiveSource, objectiveLine(), g_objectiveName, tokens->tokens[0],
                         INIFILE_valuesText(tokens, given, sizeof given),
                         (key == kKeyActive ? g_definition->active : g_definition->any) != 0 ? "yes" : "no");
        } else if (key == kKeyActive) {
            g_definition->active = on;
        } else {
            g_definition->any = on;
        }
    } else if (key == kKeySection) {
        // Clamped, a number past the range would wait for a section no level has.
        double section = 0.0;
        // The range is tested before the conversion to an integer, which would be undefined for a
        // number too large for it. Converting there and back drops a fraction: 2.5 comes back as
        // 2, differs and is refused.
        if (tokens->count == 2 && INIFILE_isNumber(tokens->tokens[1], &section) && section >= 0.0 &&
            section <= static_cast<double>(INT32_MAX) &&
            section == static_cast<double>(static_cast<int64_t>(section))) {
            g_definition->section = static_cast<uint32_t>(section);
        } else {
            char given[160];
            DEBUG_printf(
                "OBJECTIVE > %s line %u, objective '%s': section%s is refused: it takes one whole section "
                "number of 0 to 2147483647\n",
                g_objectiveSource, objectiveLine(), g_objectiveName, INIFILE_valuesText(tokens, given, sizeof given));
        }
    } else if (key == kKeyCommand) {
        // The key word stands in the owner's slot the parser skips.
        const SCRIPT_OUTCOME outcome = SCRIPT::ParseOutcome(tokens, g_definition->key);
        // Only noted here; the message about the outcomes left out is given after the whole text
        // has been read.
        if (outcome == SCRIPT_OUTCOME::NO_ROOM) {
            g_objectiveLeftOut.Note(g_objectiveSource, objectiveLine());
            return;
        }
        if (outcome == SCRIPT_OUTCOME::NO_COMMAND) {
            char given[160];
            DEBUG_printf("OBJECTIVE > %s line %u, objective '%s': outcome%s names no command; the line is refused\n",
                         g_objectiveSource, objectiveLine(), g_objectiveName,
                         INIFILE_valuesText(tokens, given, sizeof given));
            return;
        }
        // Reached only for a line that was stored, so refused outcomes leave no timer references.
        TIMER::NoteReferences(tokens, g_objectiveSource, objectiveLine());
    } else {
        INIFILE_passOver(&g_objectivePassedOver, objectiveLine(),
                         "objective '" + std::string(g_objectiveName) + "': " + INIFILE_shownToken(tokens->tokens[0]) +
                             " is no key of an objective (type, active, any_type, section, outcome); the line is "
                             "passed over");
    }
}

// The last section has no head after it to finish it, so the end of the text does.
void onObjectiveEnd(INIFILE_TOKENS*) {
    finishObjectiveDefinition();
}

void parseObjectiveDefinitions(BinifileClass* ini) {
    // A word raised before these objectives existed (by the last level, or a pickup before the
    // load) is no event of theirs: their first check must not find it.
    OBJECTIVE_clearEvents();
    // One definition holds the text of all its conditions and serves the whole parse. It is taken
    // from the pool and given back below, so it takes no stack space.
    g_definition = static_cast<OBJECTIVE_DEFINITION*>(MEM_allocThreadPoolFlagged(sizeof(OBJECTIVE_DEFINITION)));
    if (g_definition == nullptr) {
        DEBUG_printf("OBJECTIVE > no memory to read the objectives\n");
        return;
    }
    g_objectiveIni = ini;
    g_objectiveLeftOut = SCRIPT::LEFT_OUT{};
    g_objectivePassedOver = INIFILE_PASSED_OVER{"OBJECTIVE > ", g_objectiveSource, 0, false};
    INIFILE_parseSaying(ini, onObjectiveSection, onObjectiveKey, onObjectiveEnd, &g_objectivePassedOver);
    g_objectiveLeftOut.Say("OBJECTIVE");
    // The caller deletes the file object after this function, so the pointer must not outlive the
    // parse. objectiveLine gives 0 from then on.
    g_objectiveIni = nullptr;
    MEM_freeMemory(g_definition);
    g_definition = nullptr;
}

// Looks an entity up by manager and name id. A missing manager gives null just as a missing entity
// does. The cast is unchecked, so T has to be the type that the named manager holds.
template <typename T>
T* findObjectiveTarget(const char* managerName, uint32_t nameId) {
    const ENTITY_MANAGER* manager = ENTITY_MANAGER::Find(managerName);
    return manager != nullptr ? static_cast<T*>(ENTITY_MANAGER::FindById(manager, nameId)) : nullptr;
}

// Unarmed: nothing in the weapon hand.
bool objectivePlayerUnarmed(const PLAYER* player) {
    // No player and no inventory both count as unarmed. The callers test PLAYER::IsAlive as well,
    // so neither the armed nor the unarmed event holds when that gives 0.
    return player == nullptr || player->inventory == nullptr || player->inventory->InHand(1) == nullptr;
}

bool objectivePlayerEventHappened(uint32_t event) {
    for (const PLAYER_EVENT_ROW& row : kPlayerEvents) {
        // The bit lasts only until OBJECTIVE_update clears the word, so a check has to come before
        // that to see it.
        if (row.nameId == event) return (OBJECTIVE_eventWord() & row.bit) != 0;
    }
    const PLAYER* player = GAME_getPlayer1();
    if (event == kEventUnarmed) return PLAYER::IsAlive() != 0 && objectivePlayerUnarmed(player);
    if (event == kEventArmed) return PLAYER::IsAlive() != 0 && !objectivePlayerUnarmed(player);
    if (event == kEventInCover) {
        // The cover kind is held in bits 21 to 28: coverFlags of 0x1200000 shifted right by 21
        // gives 9.
        return player != nullptr && player->stateWord == kPlayerStateCover &&
               ((player->coverFlags >> 21) & 0xffu) == kPlayerCoverKind;
    }
    // Words that reach this point were refused by readObjectiveConditions, so conditions read from
    // a text do not get here.
    return true;
}

// Furniture and car conditions need their target to have been seen: a target
// that never existed does not count as gone.
bool objectiveConditionMet(OBJECTIVE_CONDITION* condition) {
    const uint32_t target = condition->target;
    // A missing target counts as met for groups, generators, NPCs, cars that should finish,
    // triggers, portals and cells. Only the destroyed and damaged cases ask for the seen bit
    // first.
    switch (condition->type) {
        case OBJECTIVE_GROUP_WIPED_OUT: {
            const ENTITY_GROUP* group = ENTITY_GROUP::Find(target, 0);
            return group == nullptr || group->memberCount == 0;
        }
        case OBJECTIVE_GENERATOR_EXHAUSTED: {
            const MONSTERGEN* generator = MONSTERGEN_find(target);
            // A generator sets this flag and then asks for its own deletion, so a missing one and
            // a flagged one mean the same.
            return generator == nullptr || (generator->generatorFlags & MONSTERGEN_FLAG_EXHAUSTED) != 0;
        }
        case OBJECTIVE_GROUP_LOSSES: {
            // The target may name a generator or a group. The generator is tried first, since its
            // group goes by a key made from its identity and not by the generator's own name.
            const ENTITY_GROUP* group = MONSTERGEN_findGroup(target);
            if (group == nullptr) group = ENTITY_GROUP::Find(target, 0);
            if (group == nullptr) return true;
            // With a total of 10 and 7 members left the difference is 3, which meets "kills_3".
            return static_cast<float>(group->totalCount - group->memberCount) >= condition->value;
        }
        case OBJECTIVE_NPC_HEALTH_BELOW: {
            const CHARACTER* npc = findObjectiveTarget<CHARACTER>(NPCS_MANAGER_NAME, target);
            // An NPC that is gone or not active counts as below any limit.
            if (npc == nullptr || (npc->characterFlags & CHARACTER_FLAG_ACTIVE) == 0) return true;
            // The comparison is strict: 40 of 160 health is 25 percent, which meets
            // "healthbelow_30" but not "healthbelow_25". Testing maxHealth first prevents a
            // division by zero.
            return npc->maxHealth > 0.0f && npc->health * 100.0f / npc->maxHealth < condition->value;
        }
        case OBJECTIVE_CAR_FINISHED: {
            // No car of that name counts as finished at once; this case keeps no seen bit.
            const CCar* car = CCAR_findByName(target);
            // A car is done with once it has arrived at the end of its path.
            return car == nullptr || car->arrived != 0;
        }
        case OBJECTIVE_FURNITURE_DESTROYED: {
            const FURNITURE* furniture = findObjectiveTarget<FURNITURE>("Furniture", target);
            // Furniture that was there at an earlier check and is now gone counts as destroyed. A
            // name that was not found before stays unmet.
            if (furniture == nullptr) return (condition->state & OBJECTIVE_CONDITION_SEEN) != 0;
            if ((furniture->flags & ENTITY_FLAG_DESTROYED) != 0) return true;
            condition->state |= OBJECTIVE_CONDITION_SEEN;
            return false;
        }
        case OBJECTIVE_DAMAGED: {
            float damage = 0.0f;
            // Furniture is tried before cars, so it wins when both carry the name.
            if (const FURNITURE* furniture = findObjectiveTarget<FURNITURE>("Furniture", target)) {
                damage = furniture->damage;
            } else if (const CCar* car = CCAR_findByName(target)) {
                damage = car->damage;
            } else {
                // A target that was seen and has vanished meets any damage value.
                return (condition->state & OBJECTIVE_CONDITION_SEEN) != 0;
            }
            condition->state |= OBJECTIVE_CONDITION_SEEN;
            return damage >= condition->value;
        }
        case OBJECTIVE_TRIGGER_FIRED: {
            const TRIGGER* trigger = findObjectiveTarget<TRIGGER>(TRIGGER_MANAGER_NAME, target);
            return trigger == nullptr || (trigger->state & TRIGGER_STATE_FIRED) != 0;
        }
        // Met at the first check, so this condition does not hold an objective back; the active
        // flag and the other conditions do.
        case OBJECTIVE_EXTERNAL: return true;
        case OBJECTIVE_PLAYER_EVENT: return objectivePlayerEventHappened(target);
        case OBJECTIVE_PORTAL_OPEN: {
            const PORTAL* portal = PORTAL::FindById(target);
            // Open asks for the fully open flag, while closed asks for the open flag to be clear.
            // A portal with the open flag but not the fully open one meets neither.
            return portal == nullptr || (portal->flags & PORTAL_FLAG_FULLY_OPEN) != 0;
        }
        case OBJECTIVE_PORTAL_CLOSED: {
            const PORTAL* portal = PORTAL::FindById(target);
            return portal == nullptr || (portal->flags & PORTAL_FLAG_OPEN) == 0;
        }
        case OBJECTIVE_CELL_DESTRUCTION: {
            const CELL* cell = CELL::FindByName(target);
            // The count is compared as a number of changes: "destroyed_3" is met from the third
            // on.
            return cell == nullptr || static_cast<float>(cell->furnitureChanges) >= condition->value;
        }
        default: return false;
    }
}

}  // namespace

// Makes the key of an objective by hashing its name behind the "$OBJ_" prefix, without regard to
// case. The 136-byte buffer holds the prefix and up to 130 characters of the name. A longer name
// is cut in the same way when it is defined and when it is looked up, so both give one key.
void OBJECTIVE_textId(uint32_t* out, const char* name) {
    char text[kObjectiveTextSize + 8];
    std::snprintf(text, sizeof text, "$OBJ_%s", name);
    *out = STRING_hashNoCase(0, text);
}

OBJECTIVE* OBJECTIVE_find(const char* name) {
    uint32_t key = 0;
    OBJECTIVE_textId(&key, name);
    for (OBJECTIVE* objective = g_objectives; objective != nullptr; objective = objective->next) {
        // The newest entry comes first, so of two objectives with one name the one read later is
        // returned.
        if (objective->key == key) return objective;
    }
    return nullptr;
}

OBJECTIVE* OBJECTIVE_first() {
    return g_objectives;
}

void OBJECTIVE_loadFile(const char* path) {
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return;
    // Only the pointer is kept, so the path must stay alive during the parse. It is set back
    // afterwards because OBJECTIVE_loadAll passes a local buffer.
    g_objectiveSource = path;
    parseObjectiveDefinitions(ini);
    g_objectiveSource = "objective text";
    INIFILE_close(ini);
    delete ini;
}

// Adds to the objectives already in the list, as OBJECTIVE_loadFile does. Nothing is freed first,
// so several texts can be loaded one after another.
void OBJECTIVE_loadText(const char* text, uint32_t size) {
    BinifileClass* ini = INIFILE_openMemory(text, size);
    if (ini == nullptr) return;
    parseObjectiveDefinitions(ini);
    INIFILE_close(ini);
    delete ini;
}

void OBJECTIVE_loadAll() {
    // Objectives a previous level left behind would otherwise be lost with their lists.
    OBJECTIVE_freeAll();
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    if (setup == nullptr) return;
    const int32_t files = LEVEL::CountFolders(setup, LEVEL_LIST_FILES, "objectives");
    for (int32_t n = 0; n < files; ++n) {
        const char* entry = LEVEL::GetFolder(setup, LEVEL_LIST_FILES, "objectives", n);
        if (entry == nullptr) continue;
        char path[LEVEL_PATH_SIZE + LEVEL_FOLDER_PATH_SIZE + 2];
        std::snprintf(path, sizeof path, "%s\\%s", LEVEL::Folder(), entry);
        // All files go into the one list, so a name used in two of them is reported like one
        // repeated within a file.
        OBJECTIVE_loadFile(path);
    }
}

// Tests the conditions not met so far and tells whether enough have been met. The loop does not
// stop early, even when one is enough, so that the met and seen bits are kept up for all of them.
// Without conditions the counts are 0 and 0, which is met, unless one is required.
bool OBJECTIVE_check(OBJECTIVE* objective) {
    uint32_t met = 0;
    for (uint32_t c = 0; c < objective->conditionCount; ++c) {
        OBJECTIVE_CONDITION* condition = &objective->conditions[c];
        // A met condition is not tested again. That lets conditions come true at different times,
        // and it keeps a player event that lasted for a single update.
        if ((condition->state & OBJECTIVE_CONDITION_MET) == 0 && objectiveConditionMet(condition)) {
            condition->state |= OBJECTIVE_CONDITION_MET;
        }
        if ((condition->state & OBJECTIVE_CONDITION_MET) != 0) ++met;
    }
    if ((objective->flags & OBJECTIVE_FLAG_ANY) != 0) return met > 0;
    return met == objective->conditionCount;
}

void OBJECTIVE_update() {
    // Sections are numbered from 1; 0 while none is current, when only unbound objectives check.
    const uint32_t section = static_cast<uint32_t>(SECTION::Current());
    for (OBJECTIVE* objective = g_objectives; objective != nullptr; objective = objective->next) {
        // A skipped objective does not see this update's events, and they are cleared below. What
        // the player did while another section was current does not count for it later.
        if (objective->section != 0 && objective->section != section) continue;
        if ((objective->flags & OBJECTIVE_FLAG_ACTIVE) != 0 && OBJECTIVE_check(objective)) {
            // Cleared before the commands run, so that one of them can make this objective active
            // again. Clearing it afterwards would undo that.
            objective->flags &= ~OBJECTIVE_FLAG_ACTIVE;
            SCRIPT::RunList(SCRIPT::FindList(objective->key));
        }
    }
    // Cleared after the walk, so all objectives checked in one update see the same events.
    OBJECTIVE_clearEvents();
}

// Runs the commands without looking at conditions, section or flags, and leaves the flags
// unchanged. The first match is enough because objectives of one name share a list. An id that
// belongs to no objective runs nothing.
void OBJECTIVE_runList(uint32_t objectiveNameId) {
    for (const OBJECTIVE* objective = g_objectives; objective != nullptr; objective = objective->next) {
        if (objective->key == objectiveNameId) {
            SCRIPT::RunList(SCRIPT::FindList(objectiveNameId));
            return;
        }
    }
}

void OBJECTIVE_freeAll() {
    while (OBJECTIVE* objective = g_objectives) {
        // The head stays in the table until the level's script arena goes.
        SCRIPT::DeleteListCommands(SCRIPT::FindList(objective->key));
        // The head moves on before the memory is returned, since the next pointer is stored in it.
        // The loop ends when the list is empty.
        g_objectives = objective->next;
        MEM_freeMemory(objective);
    }
    // Events raised for the objectives just freed must not reach those loaded next.
    OBJECTIVE_clearEvents();
}

// Finds a car by its name id, giving null both when there is no car manager and when no car has
// that name. The finished and damaged conditions use it.
CCar* CCAR_findByName(uint32_t nameId) {
    const ENTITY_MANAGER* manager = CCar::Manager();
    return manager != nullptr ? static_cast<CCar*>(ENTITY_MANAGER::FindById(manager, nameId)) : nullptr;
}
