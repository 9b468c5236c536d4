/*
 * Checks cutscene command lines and writes cutscene files and their on-screen text files. A table
 * gives the token pattern of the commands that carry tokens, while the game's own name list
 * decides which names exist and under which id; a line is checked against both. The writers do not
 * call the checker, so a caller who wants only valid commands in a file runs checkCutsceneCommand
 * on each line first.
 */
#include "cutscene_writer.h"

#include <cstdlib>

#include "description_text.h"
#include "game/cutscene/cutscene_names.h"
#include "ini_text_writer.h"
#include "platform/ascii_case.h"

namespace tools {

namespace {

// One letter for each token: 'n' a float, 'i' a whole decimal number, 'b' a truth word, 'w' one of
// the listed words, 's' any text that is not empty. Tokens after '|' may be left out from the end,
// so "nnn|w" takes 3 or 4.
struct CutsceneTokens {
    const char* name;
    const char* tokens;
    std::vector<std::string> words;  // the option words 'w' accepts
};

// The commands whose lines carry tokens; every other built command takes none.
const std::vector<CutsceneTokens>& cutsceneTokenTable() {
    // Built once and kept for the life of the program, so pointers to its entries and patterns
    // stay valid. Each 'w' accepts any word of its entry: "ww" with locked and restore takes them
    // in either order.
    static const std::vector<CutsceneTokens> table = {
        {"GameResumeByButtons", "si", {}},
        {"WaitForButtons", "si", {}},
        {"DebugText", "niis", {}},
        {"PSystemCreate", "snnnn|nnn", {}},
        {"UICreate", "sb|s", {}},
        {"ScreenFade", "nnnnb", {}},
        {"PlayScaryPip", "s", {}},
        {"PlayerPosition", "nnnnn|ww", {"locked", "restore"}},
        {"PlayerMoveTo", "nnn|w", {"Run"}},
        {"PlayerFacePoint", "nnn|w", {"Snap"}},
        {"PlayerFaceCharacter", "s|w", {"Snap"}},
        {"PlayerHealthReplenish", "i", {}},
        {"PlayerAnim", "s|n", {}},
        {"PlayerDive", "nnnn|ww", {"slide", "left"}},
        {"NPCPosition", "snnnnn|ww", {"locked", "restore"}},
        {"NPCMoveTo", "snnn|w", {"Run"}},
        {"NPCFacePoint", "snnn|w", {"Snap"}},
        {"NPCFaceCharacter", "ss|w", {"Snap"}},
        {"MoveToWayPoint", "ss|w", {"Run"}},
        {"TurnToWayPoint", "ss|w", {"Snap"}},
        {"PositionAtWayPoint", "nss|ww", {"locked", "restore"}},
        {"PlayVoiceOver", "s", {}},
        {"PlayNPCSpeech", "sss", {}},
        {"PlaySound", "ss|snnn", {}},
        {"ActivateNPCGroup", "s|w", {"NotActiveAfter"}},
        {"DisplayText", "ns|nn", {}},
        {"CameraCutTo", "ns", {}},
    };
    return table;
}

// The table's entry of a name, or null; *id the game's id (CUTSCENE_COMMAND_COUNT when unknown).
const CutsceneTokens* cutsceneEntry(const std::string& name, unsigned* id) {
    *id = CUTSCENE_COMMAND_COUNT;
    // The id and the table entry are looked up separately, because a known command without tokens
    // has an id but no entry.
    for (unsigned i = 0; i < CUTSCENE_COMMAND_COUNT; ++i) {
        if (PLATFORM_compareIgnoringCase(name.c_str(), CUTSCENE_commandNames[i]) == 0) {
            *id = i;
            break;
        }
    }
    for (const CutsceneTokens& entry : cutsceneTokenTable()) {
        if (PLATFORM_compareIgnoringCase(name.c_str(), entry.name) == 0) return &entry;
    }
    return nullptr;
}

bool cutsceneIsTruthWord(const std::string& word) {
    static const char* const kWords[] = {"1", "0", "on", "off", "yes", "no", "true", "false"};
    for (const char* w : kWords) {
        if (PLATFORM_compareIgnoringCase(word.c_str(), w) == 0) return true;
    }
    return false;
}

bool cutsceneTokenFits(char kind, const std::string& token, const CutsceneTokens& entry) {
    float number = 0.0f;
    switch (kind) {
        case 'n': return parseFloat(token, &number);
        case 'i': {
            char* end = nullptr;
            std::strtol(token.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so "12x" fails on the x. An empty
            // token would also stop at the terminator, hence the separate test.
            return !token.empty() && *end == '\0';
        }
        case 'b': return cutsceneIsTruthWord(token);
        case 'w':
            for (const std::string& word : entry.words) {
                if (PLATFORM_compareIgnoringCase(word.c_str(), token.c_str()) == 0) return true;
            }
            return false;
        default: return !token.empty();
    }
}

// The prompts: a mode word and a count, then count action words (with a time each for "combo").
bool checkCutscenePrompts(const std::vector<std::string>& line, std::string* what) {
    // Reads the mode and the count by index, so the line must already hold at least three words.
    const int count = std::atoi(line[2].c_str());
    const bool combo = PLATFORM_compareIgnoringCase(line[1].c_str(), "combo") == 0;
    // Three words for the command, mode and count, then one or two a prompt: a count of 3 wants 6
    // words, or 9 for combo. A negative count is taken as 0.
    const size_t want = 3 + static_cast<size_t>(count < 0 ? 0 : count) * (combo ? 2 : 1);
    if (line.size() != want) {
        *what = line[0] + ": " + std::to_string(count) + (combo ? " timed" : "") + " prompts take " +
                std::to_string(want - 3) + " words after the count";
        return false;
    }
    // Steps over pairs, the action at t and its time at t + 1. The size test above guarantees that
    // the second of each pair exists.
    for (size_t t = 3; combo && t < line.size(); t += 2) {
        float time = 0.0f;
        if (!parseFloat(line[t + 1], &time)) {
            *what = line[0] + ": '" + line[t + 1] + "' is no time";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string writeCutsceneFile(const std::vector<CutsceneSection>& sections) {
    IniTextWriter ini;
    for (const CutsceneSection& section : sections) {
        // The marker is a section head of its own and must come directly before the head of the
        // section it applies to.
        if (section.nonInterruptableBefore) ini.section("NON_INTERRUPTABLE");
        // The frame head is two tokens, so it is not quoted as one.
        if (section.byFrame) {
            ini.raw("[FRAME " + iniNumber(section.at) + "]");
        } else {
            ini.section(iniNumber(section.at));
        }
        for (const std::vector<std::string>& command : section.commands) {
            // An empty command has no key word, and the range from begin() + 1 below needs at
            // least one word.
            if (command.empty()) continue;
            ini.line(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
        }
    }
    return ini.text();
}

std::string cutsceneCommandName(unsigned id) {
    if (id >= CUTSCENE_COMMAND_COUNT) return {};
    return CUTSCENE_commandNames[id];
}

// Three answers: null for an unknown name or an id from 45 to 79, an empty string for a command
// without tokens, otherwise the pattern. Callers must tell null from empty.
const char* cutsceneCommandTokens(const std::string& name) {
    unsigned id = 0;
    const CutsceneTokens* entry = cutsceneEntry(name, &id);
    if (id >= CUTSCENE_COMMAND_COUNT || (id >= 45 && id <= 79)) return nullptr;
    return entry != nullptr ? entry->tokens : "";
}

// Tests run from the name to the token count to the single tokens, and the first failure ends the
// check. The error text is written only on failure, and what must then point to a string.
bool checkCutsceneCommand(const std::vector<std::string>& line, std::string* what) {
    if (line.empty()) {
        *what = "a cutscene line without a command";
        return false;
    }
    unsigned id = 0;
    const CutsceneTokens* entry = cutsceneEntry(line[0], &id);
    if (id >= CUTSCENE_COMMAND_COUNT) {
        *what = "'" + line[0] + "' is no cutscene command";
        return false;
    }
    if (id >= 45 && id <= 79) {
        *what = line[0] + " is recognised and dropped: it does nothing";
        return false;
    }
    const std::string tokens = entry != nullptr ? entry->tokens : "";
    const size_t bar = tokens.find('|');
    // For "snnnn|nnn" the bar is at 5 and the length is 9, so at least 5 and at most 8 tokens fit;
    // the bar itself is not a token.
    const size_t least = bar == std::string::npos ? tokens.size() : bar;
    const size_t most = tokens.size() - (bar == std::string::npos ? 0 : 1);
    const size_t given = line.size() - 1;
    // These two ids have no upper limit here, since their length depends on the count in the line;
    // checkCutscenePrompts settles it exactly.
    const bool prompts = id == 2 || id == 3;
    if (given < least || (!prompts && given > most)) {
        *what = line[0] + " takes " +
                (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                " tokens, not " + std::to_string(given);
        return false;
    }
    size_t t = 1;
    for (const char kind : tokens) {
        if (kind == '|') continue;
        // Optional tokens that were left out end the check; the required ones were counted above.
        if (t >= line.size()) break;
        // The entry cannot be null here: without one the pattern is empty and the loop does not
        // run.
        if (!cutsceneTokenFits(kind, line[t], *entry)) {
            *what = line[0] + ": token " + std::to_string(t) + " '" + line[t] + "' does not fit";
            return false;
        }
        ++t;
    }
    if (prompts) return checkCutscenePrompts(line, what);
    return true;
}

std::string writeCutsceneTextFile(const CutsceneTextFile& file) {
    IniTextWriter ini;
    ini.section(file.teletype ? "TeleType" : "Scroll");
    if (!file.font.empty()) ini.line("Font", {file.font});
    ini.line("Size", {iniNumber(file.size[0]), iniNumber(file.size[1])});
    ini.line("StartPos", {iniNumber(file.startPos[0]), iniNumber(file.startPos[1])});
    ini.line("Colour", {iniNumber(file.colour[0]), iniNumber(file.colour[1]), iniNumber(file.colour[2]),
                        iniNumber(file.colour[3])});
    ini.line("String", {file.text});
    // A negative delay or speed leaves its line out, while 0 is a value and is written.
    if (file.letterDelay >= 0.0f) ini.line("LetterDelay", {iniNumber(file.letterDelay)});
    if (file.scrollSpeed >= 0.0f) ini.line("ScrollSpeed", {iniNumber(file.scrollSpeed)});
    return ini.text();
}

}  // namespace tools
