#include "script_writer.h"

#include <sstream>

namespace tools {

namespace {

template <size_t N>
const char* wordOfKind(const SCRIPT_WORD (&words)[N], SCRIPT_KIND kind) {
    for (const SCRIPT_WORD& word : words) {
        if (word.kind == kind) return word.text;
    }
    return nullptr;
}

const char* keywordOfGroup(SCRIPT_GROUP group) {
    for (const SCRIPT_WORD& word : SCRIPT_KEYWORDS) {
        if (word.group == group) return word.text;
    }
    return nullptr;
}

// Keyword, target (taken from the first argument) and selector, then the other arguments.
std::vector<std::string> targeted(SCRIPT_GROUP group, const char* selector, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{keywordOfGroup(group)};
    words.push_back(arguments.empty() ? std::string("x") : arguments[0]);
    words.emplace_back(selector);
    if (arguments.size() > 1) words.insert(words.end(), arguments.begin() + 1, arguments.end());
    return words;
}

std::vector<std::string> selected(SCRIPT_GROUP group, const char* selector, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{keywordOfGroup(group), selector};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

}  // namespace

std::vector<std::string> scriptWords(SCRIPT_KIND kind, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    if (const char* plain = wordOfKind(SCRIPT_KEYWORDS, kind)) {
        words.emplace_back(plain);
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    if (kind == SCRIPT_KIND_HUD_MESSAGE) return selected(SCRIPT_GROUP_DISPLAY, SCRIPT_MESSAGE_WORDS[0].text, arguments);
    if (kind == SCRIPT_KIND_SOUND_2D || kind == SCRIPT_KIND_SOUND_POSITIONAL) {
        words.emplace_back(keywordOfGroup(SCRIPT_GROUP_SOUND));
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    if (kind == SCRIPT_KIND_DOOR_TIME) return selected(SCRIPT_GROUP_DOOR, SCRIPT_DOOR_TIME_WORD.text, arguments);
    if (kind == SCRIPT_KIND_DOOR_ACTION) {
        words.emplace_back(keywordOfGroup(SCRIPT_GROUP_DOOR));
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    if (const char* fog = wordOfKind(SCRIPT_FOG_SELECTORS, kind))
        return targeted(SCRIPT_GROUP_SCREEN_FOG, fog, arguments);
    if (const char* player = wordOfKind(SCRIPT_PLAYER_SELECTORS, kind)) {
        return selected(SCRIPT_GROUP_PLAYER, player, arguments);
    }
    if (kind == SCRIPT_KIND_NPC_WIDE_SWITCH) return selected(SCRIPT_GROUP_NPC, SCRIPT_NPC_WIDE_SWITCH.text, arguments);
    const SCRIPT_KIND npcKind = kind == SCRIPT_KIND_NPC_PLACE_AT_ENTITY ? SCRIPT_KIND_NPC_PLACE_AT_POINT : kind;
    if (const char* npc = wordOfKind(SCRIPT_NPC_SELECTORS, npcKind)) return targeted(SCRIPT_GROUP_NPC, npc, arguments);
    if (const char* object = wordOfKind(SCRIPT_OBJECT_SELECTORS, kind)) {
        return targeted(SCRIPT_GROUP_OBJECT, object, arguments);
    }
    return words;
}

std::string scriptLine(SCRIPT_KIND kind, const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& word : scriptWords(kind, arguments)) {
        if (!line.empty()) line += ' ';
        line += iniToken(word);
    }
    return line;
}

std::string scriptNoteLine(const std::string& words) {
    return scriptLine(SCRIPT_KIND_RECORD, {}) + " " + words;
}

namespace {

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

void writeTriggerSection(IniTextWriter& ini, const TriggerSection& trigger) {
    ini.raw("[trigger " + iniToken(trigger.name) + "]");
    ini.line("pos", {iniNumber(trigger.position[0]), iniNumber(trigger.position[1]), iniNumber(trigger.position[2])});
    ini.line("primitive", {trigger.sphere ? "sphere" : "box"});
    if (trigger.sphere) {
        ini.line("radius", {iniNumber(trigger.radius)});
    } else {
        ini.line("size", {iniNumber(trigger.size[0]), iniNumber(trigger.size[1]), iniNumber(trigger.size[2])});
    }
    ini.line("enabled", {trigger.enabled ? "on" : "off"});
    for (const auto& [slot, line] : trigger.outcomes) {
        ini.line(std::string("outcome") + slot, splitWords(line));
    }
}

std::string writeTimersFile(const std::vector<TimerSection>& timers) {
    IniTextWriter ini;
    for (const TimerSection& timer : timers) {
        ini.raw("[" + std::string(TIMER_WORD_SECTION) + " " + iniToken(timer.name) + "]");
        if (timer.hasTime) ini.line(TIMER_KEY_TIME.text, {iniNumber(timer.time)});
        if (timer.run >= 0) ini.line(TIMER_KEY_RUN.text, {timer.run != 0 ? "yes" : "no"});
        if (timer.armed >= 0) ini.line(TIMER_KEY_ARMED.text, {timer.armed != 0 ? "yes" : "no"});
        if (!timer.state.empty()) ini.line(TIMER_KEY_STATE.text, {timer.state});
        if (!timer.conditionWord.empty()) {
            ini.line(TIMER_KEY_CONDITION.text, {timer.conditionWord});
        } else if (timer.condition >= 0 && timer.condition < 5) {
            ini.line(TIMER_KEY_CONDITION.text, {TIMER_CONDITIONS[timer.condition].text});
        }
        if (!timer.npc.empty()) ini.line(TIMER_KEY_ENTITY.text, {timer.npc});
        for (const std::string& outcome : timer.outcomes) ini.raw(std::string(TIMER_KEY_COMMAND.text) + " " + outcome);
    }
    return ini.text();
}

}  // namespace tools
