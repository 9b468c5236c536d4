/*
 * Spells script commands as text, and writes the trigger sections and timer files that carry such
 * commands. scriptWords turns a kind and its arguments into words by searching the SCRIPT_ word
 * tables in a fixed order; scriptLine passes each word through iniToken and joins them with
 * spaces. A static table pairs kinds with argument roles and an example, and scriptExampleLine
 * sends that example back through scriptLine. That table is the only state kept between calls. The
 * section writers take their commands as finished text and do not call scriptLine themselves.
 */
#include "script_writer.h"

#include <sstream>

namespace tools {

namespace {

// The first entry with the kind wins, so where several words share a kind only the earliest in the
// table is written. A null result is an ordinary answer: scriptWords takes it as "not in this
// table" and tries the next one.
template <size_t N>
const char* wordOfKind(const SCRIPT_WORD (&words)[N], SCRIPT_KIND kind) {
    for (const SCRIPT_WORD& word : words) {
        if (word.kind == kind) return word.text;
    }
    return nullptr;
}

// Also takes the first match, so the order of SCRIPT_KEYWORDS decides which spelling a group gets.
// The callers build a std::string from the result without a null check, so each group they pass
// needs a keyword in that table.
const char* keywordOfGroup(SCRIPT_GROUP group) {
    for (const SCRIPT_WORD& word : SCRIPT_KEYWORDS) {
        if (word.group == group) return word.text;
    }
    return nullptr;
}

// Keyword, target (taken from the first argument) and selector, then the other arguments.
std::vector<std::string> targeted(SCRIPT_GROUP group, const char* selector, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{keywordOfGroup(group)};
    // The target comes before the selector: {"guard", "20"} becomes keyword, "guard", selector,
    // "20". With no arguments "x" fills the target's place, so the selector is still the third
    // word.
    words.push_back(arguments.empty() ? std::string("x") : arguments[0]);
    words.emplace_back(selector);
    // The first argument is already written as the target. The size check also keeps begin() + 1
    // from stepping past the end of an empty list.
    if (arguments.size() > 1) words.insert(words.end(), arguments.begin() + 1, arguments.end());
    return words;
}

// For lines without a leading target: the selector follows the keyword at once and the arguments
// keep their order, so {"hall_yard", "2"} becomes keyword, selector, "hall_yard", "2".
std::vector<std::string> selected(SCRIPT_GROUP group, const char* selector, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{keywordOfGroup(group), selector};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// The roles are descriptions for a reader and the example is what gets written, so their lengths
// may differ: an example can leave out later arguments, and a role ending in "..." can stand for
// several words, as the two roles of SCRIPT_KIND_SOUND_ALIAS do for three example words.
struct KindArguments {
    SCRIPT_KIND kind;
    std::vector<std::string> roles;
    std::vector<std::string> example;
};

// Every kind's arguments, in the order scriptWords takes them (the target of NPC, object and
// fog lines first).
const std::vector<KindArguments>& kindArguments() {
    // Built on the first call and never changed afterwards, so the pointers argumentsOf returns
    // into it stay valid.
    static const std::vector<KindArguments> table = {
        {SCRIPT_KIND_PARTICLE_CLEANUP, {"reset word"}, {"reset"}},
        {SCRIPT_KIND_CORPSE_CLEANUP, {"reset word"}, {"reset"}},
        {SCRIPT_KIND_NOOP, {"name", "boolean"}, {"thing", "on"}},
        {SCRIPT_KIND_WAR_BUBBLE, {"war bubble", "(not read)", "toggle or boolean"}, {"bubble1", "-", "toggle"}},
        {SCRIPT_KIND_GENERATOR, {"generator", "boolean"}, {"gen1", "on"}},
        {SCRIPT_KIND_PROJECTOR, {"projector", "boolean"}, {"lamp", "off"}},
        {SCRIPT_KIND_SOUND_ENTITY, {"sound entity", "boolean"}, {"drip", "on"}},
        {SCRIPT_KIND_OBJECTIVE, {"objective", "boolean"}, {"reach_yard", "on"}},
        {SCRIPT_KIND_TRIGGER, {"trigger", "fire, clearinside or boolean"}, {"gate", "fire"}},
        {SCRIPT_KIND_BACKGROUND_LOOPS, {"ambience", "music"}, {"on", "off"}},
        {SCRIPT_KIND_SLOW_MOTION, {"boolean", "[seconds]"}, {"on", "3"}},
        {SCRIPT_KIND_SCREEN_FLASH, {"intensity or clear", "fade-in", "hold", "fade-out"}, {"1", "0.1", "0.2", "0.3"}},
        {SCRIPT_KIND_SCREEN_TINT, {"red", "green", "blue", "[frames]"}, {"0.3", "0", "0", "30"}},
        {SCRIPT_KIND_SOUND_ALIAS, {"name", "names..."}, {"guns", "gun1", "gun2"}},
        {SCRIPT_KIND_CAR, {"car", "open, close or path", "part or [path mode]"}, {"van", "open", "boot"}},
        {SCRIPT_KIND_CAR_DRIVER,
         {"car", "player, a character or clear", "side", "range"},
         {"van", "player", "left", "2"}},
        {SCRIPT_KIND_EXPLOSION_PUSH, {"x", "y", "z", "radius", "strength"}, {"1", "2", "3", "4", "5"}},
        {SCRIPT_KIND_PLAYER_DEATH, {"die, endlevel, scripted or a section"}, {"2"}},
        {SCRIPT_KIND_ANIMATE, {"object", "stop, speed, start, hold or playfrom", "value"}, {"lift", "start", "0"}},
        {SCRIPT_KIND_SCREEN_EFFECT, {"boolean", "[frames]"}, {"on", "30"}},
        {SCRIPT_KIND_HUD_MESSAGE, {"text id"}, {"12"}},
        {SCRIPT_KIND_TIMER, {"timer, enable or disable", "boolean or timers..."}, {"alarm", "on"}},
        {SCRIPT_KIND_DEBUG_TEXT, {"frames", "x", "y", "text"}, {"60", "10", "20", "hello"}},
        {SCRIPT_KIND_VIEW_CAMERA, {"(not read)", "value"}, {"x", "0.5"}},
        {SCRIPT_KIND_PIPS, {"pause, resume, off, clear or a page", "[objective]"}, {"pause"}},
        {SCRIPT_KIND_CUTSCENE, {"cutscene"}, {"intro"}},
        {SCRIPT_KIND_SOUND_2D, {"bank", "effect", "[timer]"}, {"bank", "effect"}},
        {SCRIPT_KIND_SOUND_POSITIONAL, {"bank", "effect", "x", "y", "z", "[timer]"}, {"bank", "effect", "1", "2", "3"}},
        {SCRIPT_KIND_DOOR_TIME, {"portal", "[time]"}, {"hall_yard", "2"}},
        {SCRIPT_KIND_DOOR_ACTION, {"portal", "open, lock, unlock or jam"}, {"hall_yard", "open"}},
        {SCRIPT_KIND_FOG_CELLS, {"fog setting", "cells..."}, {"mist", "c1", "c2"}},
        {SCRIPT_KIND_FOG_SPRITES, {"fog setting", "sprite set", "[scale]"}, {"mist", "puffs", "2"}},
        {SCRIPT_KIND_FOG_DISTANCE, {"fog setting", "near", "far"}, {"mist", "5", "50"}},
        {SCRIPT_KIND_FOG_COLOUR,
         {"fog setting", "red", "[green]", "[blue]", "[alpha]"},
         {"mist", "200", "100", "50", "255"}},
        {SCRIPT_KIND_PLAYER_RESET_AIM, {}, {}},
        {SCRIPT_KIND_PLAYER_ANIMATED_MOVE, {"animation", "[frames]"}, {"wave", "30"}},
        {SCRIPT_KIND_PLAYER_SPEECH, {"bank", "effect", "[timer]"}, {"bank", "hello"}},
        {SCRIPT_KIND_PLAYER_DAMAGE, {"amount"}, {"10"}},
        {SCRIPT_KIND_PLAYER_STANCE, {"boolean"}, {"on"}},
        {SCRIPT_KIND_PLAYER_SCRIPTED_MOVE, {"x", "y", "z", "[frames]"}, {"1", "2", "3", "60"}},
        {SCRIPT_KIND_PLAYER_SPAWN, {}, {}},
        {SCRIPT_KIND_PLAYER_POSITION, {"x", "y", "z", "heading"}, {"1", "2", "3", "90"}},
        {SCRIPT_KIND_PLAYER_CONTROL_MODE,
         {"npc, object, reset, goto or x", "name, boolean or y", "[z]"},
         {"npc", "guard"}},
        {SCRIPT_KIND_PLAYER_KILL, {}, {}},
        {SCRIPT_KIND_PLAYER_SCALAR, {"value"}, {"0.5"}},
        {SCRIPT_KIND_NPC_WIDE_SWITCH, {"boolean"}, {"on"}},
        {SCRIPT_KIND_NPC_LIFE_STATE, {"npc or group"}, {"guard"}},
        {SCRIPT_KIND_NPC_HUD_MARKER, {"npc", "show", "second", "[text]"}, {"guard", "on", "off", "Halt"}},
        {SCRIPT_KIND_NPC_HEAD, {"npc or group", "talk, mouth, shrink or grow", "[value]"}, {"guard", "talk", "on"}},
        {SCRIPT_KIND_NPC_SPEECH, {"npc", "bank", "effect", "[timer]"}, {"guard", "bank", "hi"}},
        {SCRIPT_KIND_NPC_DAMAGE, {"npc or group", "amount"}, {"guard", "20"}},
        {SCRIPT_KIND_NPC_AI_STATE, {"npc or group", "state", "[parameters...]"}, {"guard", "state_patrol"}},
        {SCRIPT_KIND_NPC_PATROL, {"npc", "point or node"}, {"guard", "3"}},
        {SCRIPT_KIND_NPC_INT_SETTING, {"npc or group", "value", "[m or p]"}, {"guard", "4", "m"}},
        {SCRIPT_KIND_NPC_VALUE_SETTING, {"npc or group", "value"}, {"guard", "2"}},
        {SCRIPT_KIND_NPC_FLAG_SWITCH, {"npc or group", "boolean"}, {"guard", "on"}},
        {SCRIPT_KIND_NPC_FIRE_AT,
         {"npc or group", "x", "y", "z", "[player or a character]", "[bone]"},
         {"guard", "1", "2", "3"}},
        {SCRIPT_KIND_NPC_GO_TO, {"npc or group", "x", "y", "z", "[reset or a character]"}, {"guard", "1", "2", "3"}},
        {SCRIPT_KIND_NPC_BEHAVIOUR, {"npc or group", "code word"}, {"guard", "enemy_1"}},
        {SCRIPT_KIND_NPC_PLACE_AT_ENTITY, {"npc", "entity"}, {"guard", "door1"}},
        {SCRIPT_KIND_NPC_PLACE_AT_POINT, {"npc", "x", "y", "z", "heading"}, {"guard", "1", "2", "3", "90"}},
        {SCRIPT_KIND_NPC_FLOAT_A, {"npc or group", "value"}, {"guard", "5"}},
        {SCRIPT_KIND_NPC_TARGET_MODE,
         {"npc or group", "npc, object, player, reset, goto or x", "name, boolean or y", "[z]"},
         {"guard", "player"}},
        {SCRIPT_KIND_NPC_FLOAT_PAIR, {"npc or group", "a", "b"}, {"guard", "1", "2"}},
        {SCRIPT_KIND_NPC_FLOAT_B, {"npc or group", "value"}, {"guard", "3"}},
        {SCRIPT_KIND_OBJECT_MOTION, {"object", "x", "y", "z", "a", "b"}, {"crate1", "1", "2", "3", "4", "5"}},
        {SCRIPT_KIND_OBJECT_EFFECT, {"object", "effect"}, {"crate1", "smoke"}},
        {SCRIPT_KIND_OBJECT_DAMAGE, {"object", "amount"}, {"crate1", "50"}},
        {SCRIPT_KIND_OBJECT_STATE, {"object"}, {"crate1"}},
        {SCRIPT_KIND_OBJECT_SOUND, {"object", "bank", "effect", "[timer]"}, {"crate1", "bank", "creak"}},
        {SCRIPT_KIND_RECORD, {"words..."}, {"what", "ran"}},
    };
    return table;
}

// Null means the kind has no row; both callers turn that into an empty result.
const KindArguments* argumentsOf(SCRIPT_KIND kind) {
    for (const KindArguments& entry : kindArguments()) {
        if (entry.kind == kind) return &entry;
    }
    return nullptr;
}

}  // namespace

// An empty list has two meanings: the kind has no row, or it has one and takes no arguments, as
// SCRIPT_KIND_PLAYER_SPAWN does.
std::vector<std::string> scriptArgumentRoles(SCRIPT_KIND kind) {
    const KindArguments* entry = argumentsOf(kind);
    return entry != nullptr ? entry->roles : std::vector<std::string>{};
}

// A row with an empty example still goes through scriptLine, so a kind without arguments gives its
// bare command; a kind without a row gives an empty string.
std::string scriptExampleLine(SCRIPT_KIND kind) {
    const KindArguments* entry = argumentsOf(kind);
    return entry != nullptr ? scriptLine(kind, entry->example) : std::string();
}

// The first table that knows the kind decides the line's shape, and the plain keywords are asked
// first. The arguments are neither counted nor checked against their roles, so a test can write a
// line with too few or too many.
std::vector<std::string> scriptWords(SCRIPT_KIND kind, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    if (const char* plain = wordOfKind(SCRIPT_KEYWORDS, kind)) {
        words.emplace_back(plain);
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    if (kind == SCRIPT_KIND_HUD_MESSAGE) return selected(SCRIPT_GROUP_DISPLAY, SCRIPT_MESSAGE_WORDS[0].text, arguments);
    // Both kinds produce the same keyword with the arguments straight after it, so only the
    // arguments tell them apart: "bank effect" against "bank effect 1 2 3".
    if (kind == SCRIPT_KIND_SOUND_2D || kind == SCRIPT_KIND_SOUND_POSITIONAL) {
        words.emplace_back(keywordOfGroup(SCRIPT_GROUP_SOUND));
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    if (kind == SCRIPT_KIND_DOOR_TIME) return selected(SCRIPT_GROUP_DOOR, SCRIPT_DOOR_TIME_WORD.text, arguments);
    // No selector is added, because the action is itself an argument: {"hall_yard", "open"}
    // follows the keyword as it stands. The time form above puts its own word before the portal
    // instead.
    if (kind == SCRIPT_KIND_DOOR_ACTION) {
        words.emplace_back(keywordOfGroup(SCRIPT_GROUP_DOOR));
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    if (const char* fog = wordOfKind(SCRIPT_FOG_SELECTORS, kind))
        return targeted(SCRIPT_GROUP_SCREEN_FOG, fog, arguments);
    // A player line names no target, so its selector comes directly after the keyword, unlike the
    // fog, NPC and object lines.
    if (const char* player = wordOfKind(SCRIPT_PLAYER_SELECTORS, kind)) {
        return selected(SCRIPT_GROUP_PLAYER, player, arguments);
    }
    // This switch names no NPC, so it has to be handled before the targeted NPC lines below, which
    // would take its boolean for the target.
    if (kind == SCRIPT_KIND_NPC_WIDE_SWITCH) return selected(SCRIPT_GROUP_NPC, SCRIPT_NPC_WIDE_SWITCH.text, arguments);
    // Placing at an entity is written with the selector of placing at a point. The arguments make
    // the difference: "guard", "door1" for the entity, "guard", "1", "2", "3", "90" for the point.
    const SCRIPT_KIND npcKind = kind == SCRIPT_KIND_NPC_PLACE_AT_ENTITY ? SCRIPT_KIND_NPC_PLACE_AT_POINT : kind;
    if (const char* npc = wordOfKind(SCRIPT_NPC_SELECTORS, npcKind)) return targeted(SCRIPT_GROUP_NPC, npc, arguments);
    if (const char* object = wordOfKind(SCRIPT_OBJECT_SELECTORS, kind)) {
        return targeted(SCRIPT_GROUP_OBJECT, object, arguments);
    }
    // Still empty here: no table knows the kind, and scriptLine then returns an empty string.
    return words;
}

std::string scriptLine(SCRIPT_KIND kind, const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& word : scriptWords(kind, arguments)) {
        if (!line.empty()) line += ' ';
        // Each word is spelled on its own before joining, so the spaces added here stand only
        // between words.
        line += iniToken(word);
    }
    return line;
}

// The words are appended as given, without iniToken, so a note keeps its own spacing and quotes;
// passed as arguments to scriptLine, each would be spelled as a token.
std::string scriptNoteLine(const std::string& words) {
    return scriptLine(SCRIPT_KIND_RECORD, {}) + " " + words;
}

namespace {

// Splits at any run of whitespace, so repeated spaces leave no empty words and a blank line gives
// an empty list.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

// Appends to the caller's writer, so several sections can go into one file in the order of the
// calls.
void writeTriggerSection(IniTextWriter& ini, const TriggerSection& trigger) {
    ini.raw("[trigger " + iniToken(trigger.name) + "]");
    ini.line("pos", {iniNumber(trigger.position[0]), iniNumber(trigger.position[1]), iniNumber(trigger.position[2])});
    ini.line("primitive", {trigger.sphere ? "sphere" : "box"});
    // Only the measure of the chosen shape is written: a sphere's size and a box's radius are
    // ignored.
    if (trigger.sphere) {
        ini.line("radius", {iniNumber(trigger.radius)});
    } else {
        ini.line("size", {iniNumber(trigger.size[0]), iniNumber(trigger.size[1]), iniNumber(trigger.size[2])});
    }
    ini.line("enabled", {trigger.enabled ? "on" : "off"});
    for (const auto& [slot, line] : trigger.outcomes) {
        // The command is split because line() takes its values as a list; the slot is joined to
        // "outcome" to form the key.
        ini.line(std::string("outcome") + slot, splitWords(line));
    }
}

std::string writeTimersFile(const std::vector<TimerSection>& timers) {
    IniTextWriter ini;
    for (const TimerSection& timer : timers) {
        ini.raw("[" + std::string(TIMER_WORD_SECTION) + " " + iniToken(timer.name) + "]");
        if (timer.hasTime) ini.line(TIMER_KEY_TIME.text, {iniNumber(timer.time)});
        // run and armed have three states: negative leaves the key out, 0 writes "no" and anything
        // above writes "yes". hasTime does the same for the time, so a file can be made with any
        // of these keys absent.
        if (timer.run >= 0) ini.line(TIMER_KEY_RUN.text, {timer.run != 0 ? "yes" : "no"});
        if (timer.armed >= 0) ini.line(TIMER_KEY_ARMED.text, {timer.armed != 0 ? "yes" : "no"});
        if (!timer.state.empty()) ini.line(TIMER_KEY_STATE.text, {timer.state});
        // A condition word given as text wins over the number, which allows words that
        // TIMER_CONDITIONS does not hold. Without one, only 0 to 4 index the table; -1 or 5 writes
        // no condition line.
        if (!timer.conditionWord.empty()) {
            ini.line(TIMER_KEY_CONDITION.text, {timer.conditionWord});
        } else if (timer.condition >= 0 && timer.condition < 5) {
            ini.line(TIMER_KEY_CONDITION.text, {TIMER_CONDITIONS[timer.condition].text});
        }
        if (!timer.npc.empty()) ini.line(TIMER_KEY_ENTITY.text, {timer.npc});
        // One line per outcome, in list order. The text goes in raw after the key, so it must
        // already be spelled as the file needs it, as scriptLine returns it.
        for (const std::string& outcome : timer.outcomes) ini.raw(std::string(TIMER_KEY_COMMAND.text) + " " + outcome);
    }
    return ini.text();
}

}  // namespace tools
