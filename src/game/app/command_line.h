// The program's command line: the words `vantrel` knows, their check before
// anything starts, the usage text, and the settings words applied to the
// [options] and [pc] keys of the settings record.
//
// Every word is key=value (the key in any case). Settings words may share a word,
// separated by commas (width=800,height=600); the run's own words (data=,
// screenshot=, ...) take the whole rest of their word, so a file name may hold a
// comma. A later word wins over an earlier one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct INIFILE_TOKENS;

// What a word's value must be.
enum CMDLINE_ValueKind {
    CMDLINE_TEXT,    // any text of at most `high` characters
    CMDLINE_PATH,    // a file or folder name
    CMDLINE_NUMBER,  // a whole number from `low` to `high`
    CMDLINE_SWITCH,  // a boolean word of settings.ini: on/off, yes/no, true/false, 1/0
    CMDLINE_CHOICE,  // one of `choices` (any letter case)
    CMDLINE_ANY,     // anything; the word has no effect
};

struct CMDLINE_WORD {
    const char* key;
    const char* value;    // how the usage writes the value
    const char* meaning;  // one line for the usage
    CMDLINE_ValueKind kind;
    int32_t low;
    int32_t high;
    const char* const* choices;  // null-ended, for CMDLINE_CHOICE
    bool setting;                // a key of settings.ini's [options] or [pc]
    bool mayBeEmpty;             // key= has a meaning of its own
};

// The settings words first, in the order of settings.ini's tables, then the run's own words.
extern const CMDLINE_WORD CMDLINE_WORDS[];
extern const int CMDLINE_WORD_COUNT;

// The word of this key (any letter case), or null.
const CMDLINE_WORD* CMDLINE_findWord(const char* key, size_t keyLength);

// Why a settings.ini line's value cannot be its key's, as the command line says it of key=value
// ("" when it can, or when the key is no settings word): settings.ini's reader check.
std::string CMDLINE_settingProblem(const char* section, const INIFILE_TOKENS* tokens);

constexpr int CMDLINE_USAGE_EXIT_CODE = 2;

enum CMDLINE_Verdict {
    CMDLINE_RUN,       // the words are good: run
    CMDLINE_ANSWERED,  // help or the version was printed on `out`: exit 0
    CMDLINE_MISTAKEN,  // a word was refused on `errors`: exit CMDLINE_USAGE_EXIT_CODE
};

// Checks argv (the program's name first) before anything starts: "help", "-h" or
// "--help" anywhere print the usage, "--version" the version; otherwise every
// word must be one of CMDLINE_WORDS with a value it can use, and a refused word
// gives one line "vantrel: <word>: <why>". VANTREL_BACKEND is checked like
// backend=.
CMDLINE_Verdict CMDLINE_check(int argc, const char* const* argv, std::FILE* out, std::FILE* errors);
void CMDLINE_printUsage(std::FILE* out);

// Applies the settings words of text (the command line without the program name)
// to the settings record, in order: each key=value pair goes to the [options]
// and then the [pc] table. A key with an empty value gets the empty value (an
// empty text, a 0); words of the run's own keys, words without "=" and keys of
// neither table are passed over.
void CMDLINE_apply(const char* text);

// The text after the program name of a whole command line: a leading double
// quote runs to the next one, otherwise the name ends at the first blank; the
// character that ends it is skipped too.
const char* CMDLINE_skipProgramName(const char* commandLine);
