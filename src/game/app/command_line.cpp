/*
 * One table of known words drives the checking of the command line, the usage text and the
 * checking of settings file lines. CMDLINE_check goes through argv, reports the first mistake and
 * answers with a verdict that its caller must act on; it changes no settings. CMDLINE_apply later
 * splits the raw command line again and writes the settings words over the values already read
 * from the file. It reports nothing itself, so wrong words have to be refused by CMDLINE_check
 * beforehand. The two must split words alike: settings may share a word at commas, while a run's
 * word keeps its commas.
 */
#include "game/app/command_line.h"

#include "base/text/ini_file.h"
#include "game/core/settings.h"
#include "platform/ascii_case.h"
#include "platform/command_line.h"
#include "vantrel_version.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The closing nullptr is needed: valueProblem walks a choice list until it meets one.
const char* const kBackendChoices[] = {"headless", "sdl", "auto", nullptr};
const char* const kDepthChoices[] = {"16", "32", nullptr};

}  // namespace

// The two numbers are the inclusive range of a CMDLINE_NUMBER; for a CMDLINE_TEXT the second is
// the longest length allowed. Of the two closing flags, the first marks a settings.ini key, which
// may share a word with others, and the second allows an empty value. Row order is also the order
// of the usage text, and it decides between equally close suggestions.
const CMDLINE_WORD CMDLINE_WORDS[] = {
    // settings.ini's [options]
    {"level", "NAME", "start this level of the data tree (places/sample/s01); empty: none", CMDLINE_TEXT, 0,
     SETTINGS_TEXT_SIZE - 1, nullptr, true, true},
    {"audio", "on|off", "sound on or off", CMDLINE_SWITCH, 0, 0, nullptr, true, false},
    {"musicvol", "0-100", "music volume in percent", CMDLINE_NUMBER, 0, 100, nullptr, true, false},
    {"sfxvol", "0-100", "sound-effect volume in percent", CMDLINE_NUMBER, 0, 100, nullptr, true, false},
    {"define", "VALUE", "read from older settings files; does nothing", CMDLINE_ANY, 0, 0, nullptr, true, true},
    // settings.ini's [pc]
    {"width", "320-7680", "width of the window (full screen: of the picture) in pixels", CMDLINE_NUMBER, 320, 7680,
     nullptr, true, false},
    {"height", "240-4320", "height of the window (full screen: of the picture) in pixels", CMDLINE_NUMBER, 240, 4320,
     nullptr, true, false},
    {"depth", "16|32", "colour depth in bits", CMDLINE_CHOICE, 0, 0, kDepthChoices, true, false},
    {"windowed", "on|off", "on: a window; off: the whole screen, the picture scaled to fit", CMDLINE_SWITCH, 0, 0,
     nullptr, true, false},
    {"keyboard", "on|off", "on: control.ini's keyboard and mouse bindings (and redefine.bin); off: its pad bindings",
     CMDLINE_SWITCH, 0, 0, nullptr, true, false},
    {"editor", "on|off", "the editor switch (nothing reads it yet)", CMDLINE_SWITCH, 0, 0, nullptr, true, false},
    // The run's own words.
    {"data", "FOLDER", "the data tree (else VANTREL_DATA_DIR, this folder, the installed one)", CMDLINE_PATH, 0, 0,
     nullptr, false, false},
    {"backend", "headless|sdl|auto", "no window; an SDL window; a window when there is a display (default)",
     CMDLINE_CHOICE, 0, 0, kBackendChoices, false, false},
    {"frames", "1-1000000", "end the run after N game frames (headless: 60 unless given)", CMDLINE_NUMBER, 1, 1000000,
     nullptr, false, false},
    {"inputscript", "FILE", "play the input script FILE (one event a line)", CMDLINE_PATH, 0, 0, nullptr, false, false},
    {"screenshot", "FILE", "at the end, write the last frame shown to FILE (PNG)", CMDLINE_PATH, 0, 0, nullptr, false,
     false},
    {"profile", "FILE", "at the end, write the profiler's totals to FILE (headless: every frame is drawn)",
     CMDLINE_PATH, 0, 0, nullptr, false, false},
    {"calllog", "FILE", "write each step of the frame loop and game update, with its dt, to FILE", CMDLINE_PATH, 0, 0,
     nullptr, false, false},
    {"recordsound", "FILE", "at the end, write what the game played to FILE (WAV, 44100 Hz stereo)", CMDLINE_PATH, 0, 0,
     nullptr, false, false},
    {"page", "NAME", "open page NAME (Profile, Options, ...) once the front end shows, or the level runs", CMDLINE_TEXT,
     1, 63, nullptr, false, false},
    {"opendoor", "PORTAL", "once the level runs, open the doors of the named portal", CMDLINE_TEXT, 1, 63, nullptr,
     false, false},
    {"cutscene", "NAME", "once the level runs, play the level's cutscene NAME (its CutScene folder)", CMDLINE_TEXT, 1,
     255, nullptr, false, false},
    {"placescript", "FILE",
     "put player1 where FILE's lines say (FRAME X Y HEADING, frames as the input script's); he cannot be hurt",
     CMDLINE_PATH, 0, 0, nullptr, false, false},
    {"viewcheck", "on|off", "for tests: draw each frame also without player1 and log his share (calllog=)",
     CMDLINE_SWITCH, 0, 0, nullptr, false, false},
};
const int CMDLINE_WORD_COUNT = static_cast<int>(sizeof CMDLINE_WORDS / sizeof CMDLINE_WORDS[0]);

// Ignores case and takes a length, so the key may be a slice of a longer word with no terminator.
// The result points into the table, so two spellings of one key give the same address, which
// CMDLINE_check uses to find repeats. Null when the key is unknown.
const CMDLINE_WORD* CMDLINE_findWord(const char* key, size_t keyLength) {
    const std::string_view wanted(key, keyLength);
    for (const CMDLINE_WORD& word : CMDLINE_WORDS) {
        if (PLATFORM_equalsIgnoringCase(wanted, word.key)) return &word;
    }
    return nullptr;
}

namespace {

// Compared exactly and as a whole word, unlike keys: -H is refused as an unknown option, and
// page=help is an ordinary value.
bool isHelpWord(std::string_view word) {
    return word == "help" || word == "-h" || word == "--help";
}

// Letters changed, added or dropped to turn one key into another (keys are short).
size_t editDistance(std::string_view a, std::string_view b) {
    // Two rows of the distance table are enough. previous[j] is the cost of turning the letters of
    // a handled so far into the first j letters of b, and current is the row for one letter more.
    std::string previous(b.size() + 1, '\0');
    std::string current(b.size() + 1, '\0');
    // With nothing taken from a, reaching j letters of b costs j additions.
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<char>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<char>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            // Case costs nothing here, in step with CMDLINE_findWord.
            const bool same = PLATFORM_toLowerAscii(a[i - 1]) == PLATFORM_toLowerAscii(b[j - 1]);
            const int replace = previous[j - 1] + (same ? 0 : 1);
            const int drop = previous[j] + 1;
            const int add = current[j - 1] + 1;
            // The cheapest of the three ways wins: "with" becomes "width" at cost 1, by adding the
            // d and keeping the other four letters.
            current[j] = static_cast<char>(std::min(replace, std::min(drop, add)));
        }
        // After the swap the newest row is in previous, which is why the answer is read from
        // there; for an empty a it is still the starting row, giving b's length.
        previous.swap(current);
    }
    return static_cast<size_t>(previous[b.size()]);
}

// " (did you mean width=?)" for a key one or two letters off a known one.
std::string suggestionFor(std::string_view key) {
    const CMDLINE_WORD* best = nullptr;
    // Starting at 3 with a strict comparison lets through distances up to 2 and keeps the earlier
    // row on a tie. "widht" is 2 from "width" and is suggested; a key 3 or more from every row
    // gets no suggestion.
    size_t bestDistance = 3;
    for (const CMDLINE_WORD& word : CMDLINE_WORDS) {
        const size_t distance = editDistance(key, word.key);
        if (distance < bestDistance) {
            best = &word;
            bestDistance = distance;
        }
    }
    return best != nullptr ? std::string("; did you mean ") + best->key + "=?" : std::string();
}

// A negative number is a whole number too: it is refused as out of range, not as no number.
bool parseWholeNumber(std::string_view text, long* out) {
    // Only a leading minus is set aside; a plus sign or a space fails the digit test below.
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    // A lone "-" has no digits left and is refused. The limit of 12 digits is far above the
    // largest range in the table, and where long is too narrow for 12 digits strtol returns its
    // limit, which is still out of range.
    if (digits.empty() || digits.size() > 12) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    *out = std::strtol(std::string(text).c_str(), nullptr, 10);
    return true;
}

// Why the value cannot be used, or "" when it can.
std::string valueProblem(const CMDLINE_WORD& word, std::string_view value) {
    // Emptiness is settled before the kind is looked at, so the cases below can count on at least
    // one character.
    if (value.empty()) {
        return word.mayBeEmpty ? std::string() : "needs a value (" + std::string(word.key) + "=" + word.value + ")";
    }
    switch (word.kind) {
        case CMDLINE_TEXT:
            // Only the upper bound is tested for text; the lower one needs no test, as empty
            // values were dealt with above.
            if (value.size() > static_cast<size_t>(word.high))
                return "longer than " + std::to_string(word.high) + " characters";
            return {};
        // Any non-empty value passes: whether the file or folder exists is not looked at here.
        case CMDLINE_PATH:
        case CMDLINE_ANY: return {};
        case CMDLINE_NUMBER: {
            long number = 0;
            const std::string range = std::to_string(word.low) + " to " + std::to_string(word.high);
            if (!parseWholeNumber(value, &number)) return "not a whole number (" + range + ")";
            if (number < word.low || number > word.high) return "outside " + range;
            return {};
        }
        case CMDLINE_SWITCH:
            // The settings reader's own truth table decides; the words in the message are a copy,
            // to be kept in step with it.
            if (INIFILE_isEnum(std::string(value).c_str(), INIFILE_truthTable, nullptr)) return {};
            return "not on or off (on/off, yes/no, true/false, 1/0)";
        case CMDLINE_CHOICE: {
            std::string names;
            // The names are gathered while comparing, so that a miss can list them: depth=24 gives
            // "not one of 16, 32".
            for (const char* const* choice = word.choices; *choice != nullptr; ++choice) {
                if (PLATFORM_equalsIgnoringCase(value, *choice)) return {};
                names += names.empty() ? "" : ", ";
                names += *choice;
            }
            return "not one of " + names;
        }
    }
    return {};
}

}  // namespace

// APP_init hands this to SETTINGS_read as its check of a line. It returns "" for a line that may
// stand.
std::string CMDLINE_settingProblem(const char*, const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr || tokens->count == 0) return {};
    const CMDLINE_WORD* word = CMDLINE_findWord(tokens->tokens[0], std::strlen(tokens->tokens[0]));
    // Unknown keys and the run's own words are passed over in the settings file, though the
    // command line refuses an unknown key.
    if (word == nullptr || !word->setting) return {};
    // A key with no value token is judged as an empty value, which is allowed for level but a
    // problem for width.
    return valueProblem(*word, tokens->count > 1 ? tokens->tokens[1] : "");
}

namespace {

// Why a word cannot be used (with the part of it that is meant in *shown), or "".
std::string wordProblem(std::string_view text, std::string* shown) {
    *shown = std::string(text);
    // The first '=' ends the key, so a value may contain more of them.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        // A known key without its '=' gets a hint made from its row, such as "needs a value
        // (width=320-7680)". A word starting with '=' also comes here and matches no key.
        if (CMDLINE_findWord(text.data(), text.size()) != nullptr)
            return "needs a value (" + std::string(text) + "=" + CMDLINE_findWord(text.data(), text.size())->value +
                   ")";
        if (!text.empty() && text[0] == '-') return "not an option vantrel knows (vantrel --help lists them)";
        return "not a word vantrel knows: words are key=value (vantrel --help lists them)";
    }
    const CMDLINE_WORD* first = CMDLINE_findWord(text.data(), equals);
    if (first == nullptr) {
        *shown = std::string(text.substr(0, equals + 1));
        return "no such word" + suggestionFor(text.substr(0, equals)) + " (vantrel --help lists the words)";
    }
    // A run's word is judged with its commas: frames=5,width=800 fails, because "5,width=800" is
    // not a whole number.
    if (!first->setting) return valueProblem(*first, text.substr(equals + 1));
    // Settings may share a word: width=800,height=600.
    while (true) {
        // A comma always parts two settings, so a setting's value cannot contain one: in level=a,b
        // the "b" is judged as a pair of its own and refused.
        const size_t comma = text.find(',');
        const std::string_view pair = text.substr(0, comma);
        *shown = std::string(pair);
        const size_t at = pair.find('=');
        const CMDLINE_WORD* word =
            at == std::string_view::npos || at == 0 ? nullptr : CMDLINE_findWord(pair.data(), at);
        // A trailing comma ends here as well, as it leaves an empty pair.
        if (word == nullptr) return "not a setting (settings may share a word: width=800,height=600)";
        // In width=800,frames=5 the first pair passes and frames=5 is refused, with only that pair
        // in *shown.
        if (!word->setting) return "needs a word of its own";
        std::string problem = valueProblem(*word, pair.substr(at + 1));
        if (!problem.empty()) return problem;
        if (comma == std::string_view::npos) return {};
        text.remove_prefix(comma + 1);
    }
}

// Prints the table's settings rows or its run rows, so a new row appears in the usage by itself.
void printRows(std::FILE* out, bool settings) {
    constexpr int kColumn = 26;
    for (const CMDLINE_WORD& word : CMDLINE_WORDS) {
        if (word.setting != settings) continue;
        const std::string left = std::string(word.key) + "=" + word.value;
        // Meanings start after 26 characters: 2 spaces, a field of 22 and 2 more spaces.
        // backend=headless|sdl|auto has 25 characters, and 25 + 2 reaches 26, so its meaning moves
        // to the next line behind the same indent.
        if (static_cast<int>(left.size()) + 2 >= kColumn)
            std::fprintf(out, "  %s\n  %-*s  %s\n", left.c_str(), kColumn - 4, "", word.meaning);
        else
            std::fprintf(out, "  %-*s  %s\n", kColumn - 4, left.c_str(), word.meaning);
    }
}

}  // namespace

void CMDLINE_printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vantrel [KEY=VALUE]...\n"
                 "Runs the game on a data tree. A later word wins over an earlier one.\n"
                 "\n"
                 "settings (the keys of settings.ini's [options] and [pc], applied over the file;\n"
                 "several may share a word: width=800,height=600):\n");
    printRows(out, true);
    std::fprintf(out, "\nthe run:\n");
    printRows(out, false);
    std::fprintf(out,
                 "\n"
                 "  help, -h, --help        this text\n"
                 "  --version               the version\n"
                 "\n"
                 "environment:\n"
                 "  VANTREL_DATA_DIR        the data tree, when no data= is given\n"
                 "  VANTREL_USER_DIR        the user's folder (saves, the registry file, vantrel.log)\n"
                 "  VANTREL_BACKEND         as backend=\n"
                 "  VANTREL_INPUT_SCRIPT    as inputscript=\n"
                 "\n"
                 "exit status: 0 the run ended; 1 a folder, file or level it was given cannot be used;\n"
                 "2 a word of the command line is wrong; 3 a fatal error during the run\n");
}

// The passes run in order of precedence: help, then the version, then mistakes, then notes on
// repeated keys, then the environment variable. Help is therefore answered even when another word
// is wrong. Answers go to out, complaints to errors.
CMDLINE_Verdict CMDLINE_check(int argc, const char* const* argv, std::FILE* out, std::FILE* errors) {
    for (int i = 1; i < argc; ++i) {
        if (isHelpWord(argv[i])) {
            CMDLINE_printUsage(out);
            return CMDLINE_ANSWERED;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "vantrel %s\n", VANTREL_VERSION);
            return CMDLINE_ANSWERED;
        }
    }
    std::string shown;
    for (int i = 1; i < argc; ++i) {
        const std::string problem = wordProblem(argv[i], &shown);
        // Only the first mistake is reported.
        if (!problem.empty()) {
            std::fprintf(errors, "vantrel: %s: %s\n", shown.c_str(), problem.c_str());
            return CMDLINE_MISTAKEN;
        }
    }
    // A later word wins, as the usage says; a key given twice is said, so that a typed frames=20
    // after a scripted frames=10 is seen to be the one taken.
    std::vector<std::pair<const CMDLINE_WORD*, std::string>> given;
    for (int i = 1; i < argc; ++i) {
        // The pass above has proved that each word has a known key and an '=', so the lookups here
        // need no null test and no test for a missing '='.
        std::string_view rest(argv[i]);
        const size_t equals = rest.find('=');
        const CMDLINE_WORD* first = CMDLINE_findWord(rest.data(), equals);
        while (!rest.empty()) {
            // A run's word takes the whole rest of its word, commas and all.
            const size_t comma = first->setting ? rest.find(',') : std::string_view::npos;
            const std::string_view pair = rest.substr(0, comma);
            const CMDLINE_WORD* word = CMDLINE_findWord(pair.data(), pair.find('='));
            for (const auto& [earlier, text] : given) {
                // Comparing table addresses makes Width= and width= the same key.
                if (earlier != word) continue;
                std::fprintf(errors,
                             "vantrel: %.*s: %s= is given again; the later word is taken and %s is passed over\n",
                             static_cast<int>(pair.size()), pair.data(), word->key, text.c_str());
                break;
            }
            // The whole pair is kept as typed, so that the note can quote it: after frames=10,
            // frames=20 reports that frames=10 is passed over. A repeat is no mistake, and the
            // verdict stays CMDLINE_RUN.
            given.emplace_back(word, std::string(pair));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // The variable stands in for the word; a word given wins over it.
    const char* backend = std::getenv("VANTREL_BACKEND");
    bool backendWord = false;
    // The first 8 characters are "backend" and its '='; a shorter word simply does not match.
    for (int i = 1; i < argc; ++i) {
        backendWord = backendWord || PLATFORM_equalsIgnoringCase(std::string_view(argv[i]).substr(0, 8), "backend=");
    }
    // An empty variable counts as unset, and a wrong one does no harm when a backend= word is
    // given.
    if (backend != nullptr && *backend != '\0' && !backendWord) {
        // The lookup is used without a null test, so the table must keep its "backend" row.
        const std::string problem = valueProblem(*CMDLINE_findWord("backend", 7), backend);
        if (!problem.empty()) {
            std::fprintf(errors, "vantrel: VANTREL_BACKEND=%s: %s\n", backend, problem.c_str());
            return CMDLINE_MISTAKEN;
        }
    }
    return CMDLINE_RUN;
}

// Runs after SETTINGS_read in APP_init, which is what puts the command line over the file. Words
// are applied from left to right, so a later one overwrites an earlier one.
void CMDLINE_apply(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    if (tokens == nullptr) return;
    SETTINGS* settings = SETTINGS_get();
    PlatformString word;
    for (const char* cursor = text; PLATFORM_nextCommandWord(&cursor, &word);) {
        const size_t equals = word.find('=');
        // Words with no key, such as a bare "help", set nothing.
        if (equals == PlatformString::npos || equals == 0) continue;
        // Only a known run word is skipped; a word with an unknown first key still goes on to the
        // settings tables.
        const CMDLINE_WORD* first = CMDLINE_findWord(word.c_str(), equals);
        // A run's word takes the whole rest of its word, commas and all.
        if (first != nullptr && !first->setting) continue;
        std::string_view rest(word);
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string_view pair = rest.substr(0, comma);
            const size_t at = pair.find('=');
            if (at != std::string_view::npos && at != 0) {
                std::string key(pair.substr(0, at));
                std::string value(pair.substr(at + 1));
                // The tokens point into key and value, which live only for this pass of the loop,
                // so the lines must be processed before the block ends.
                tokens->tokens[0] = key.data();
                tokens->tokens[1] = value.data();
                // No value token at all: a text becomes empty, a number 0.
                tokens->count = value.empty() ? 1 : 2;
                // The word table does not say which section a setting belongs to, so the pair is
                // offered to both line tables.
                INIFILE_processLine(SETTINGS_OPTIONS_LINES, tokens, settings);
                INIFILE_processLine(SETTINGS_PC_LINES, tokens, settings);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    INIFILE_freeTokens(tokens);
}

// Returns a pointer into the given text, or "" for null; nothing is copied, so the text must
// outlive the result.
const char* CMDLINE_skipProgramName(const char* commandLine) {
    if (commandLine == nullptr) return "";
    const char* p = commandLine;
    // A quoted program name may contain spaces, so it ends at the closing quote and not at the
    // first blank.
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    // Steps over one character, the closing quote or the blank, but never past the terminator. "a
    // b" width=800 with its quotes leaves " width=800", whose leading space is left to the word
    // splitter.
    if (*p != '\0') ++p;
    return p;
}
