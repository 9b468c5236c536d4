// The INI tokenizer shared by every configuration file, and line tables (rows of INFILE_LINE_DATA)
// that store a tokenised key line into a record.
//
// Token syntax of one line: leading blanks (space, tab) are skipped; ";" outside double quotes
// starts a comment; a control character other than tab ends the line; a "[" before the first token
// is skipped; a token runs until a blank, ";", "=", ",", "]" or the line end, and double quotes
// (not copied) keep separators and blanks inside it; after a token blanks and one "," "=" or "]"
// are consumed; a "," where a token would begin gives an empty token, a "=" or "]" there is skipped.
// So "damage = 10, 20 ; base" gives damage, 10 and 20.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t INIFILE_MAX_TOKENS = 2048;
constexpr uint32_t INIFILE_TOKEN_TEXT_BYTES = 8192;

// The tokens of one line. Every token is terminated inside text. A line with more tokens or more
// text than the capacities keeps what fits: tokens past the table are not stored, and text past the
// buffer is cut (each stored token still ends with its terminator).
struct INIFILE_TOKENS {
    uint32_t count;
    char** tokens;
    char* text;
    uint32_t tokenCapacity;
    uint32_t textCapacity;
};

// A token record with the standard capacities, in one block. Callers that tokenise lines of their
// own (command lines, script commands) allocate one; free it with INIFILE_freeTokens.
INIFILE_TOKENS* INIFILE_allocTokens();
void INIFILE_freeTokens(INIFILE_TOKENS* tokens);

// Handlers of INIFILE_parse receive the token record; the end handler receives null.
using INIFILE_LINE_HANDLER = void (*)(INIFILE_TOKENS* tokens);

// The reader object. Readers that keep their state in an object derive from it and override the
// three handlers (INIFILE_parseVirtual); others call INIFILE_parse with plain functions.
class BinifileClass {
public:
    // Loads the whole file (see INIFILE_open); the object owns the text.
    BinifileClass(const char* fileName, uint32_t poolFlags);
    // Works over text that the caller keeps.
    BinifileClass(const char* text, size_t size);
    virtual ~BinifileClass();

    BinifileClass(const BinifileClass&) = delete;
    BinifileClass& operator=(const BinifileClass&) = delete;

    virtual void onSection(INIFILE_TOKENS* tokens);
    virtual void onKeyLine(INIFILE_TOKENS* tokens);
    virtual void onEnd(INIFILE_TOKENS* tokens);

    INIFILE_TOKENS* tokens = nullptr;
    const char* text = nullptr;
    size_t textSize = 0;
    uint32_t ownsText = 0;
    // While a parse runs: the 1-based line of the line being handed to a handler, so that a
    // reader can name where a refused value stands.
    uint32_t line = 0;
    uint32_t unused = 0;
    uint32_t sectionCount = 0;
    uint32_t keyLineCount = 0;
};

// Loads the whole file. When it cannot be loaded the object has no text and every parse returns 0
// without calling a handler. poolFlags is the allocation flag word for the loaded text.
BinifileClass* INIFILE_open(const char* fileName, uint32_t poolFlags);
BinifileClass* INIFILE_openMemory(const char* text, size_t size);
// Frees the token record and the owned text (the destructor calls it; calling it twice is harmless).
// The object itself is freed with delete.
void INIFILE_close(BinifileClass* ini);

// Walks the text from the first section head: section lines ("[" first) go to onSection with the
// section name as token 0, other lines with tokens to onKey; lines without tokens are passed over;
// onEnd is called with null at the end. Handlers may be null. Stores both counts in the object and
// returns the number of section lines.
uint32_t INIFILE_parse(BinifileClass* ini, INIFILE_LINE_HANDLER onSection, INIFILE_LINE_HANDLER onKey,
                       INIFILE_LINE_HANDLER onEnd);
// The same with the object's virtual handlers.
uint32_t INIFILE_parseVirtual(BinifileClass* ini);

// {name, value} pairs, ended by a null name.
struct INIFILE_ENUM {
    const char* name;
    int32_t value;
};

// "1" "on" "yes" "true" give 1, "0" "off" "no" "false" give 0 (ignoring case).
extern const INIFILE_ENUM INIFILE_truthTable[];

// Value readers: index i reads token i + 1, the first value after the keyword.
const char* INIFILE_getString(int i, const INIFILE_TOKENS* tokens);  // null when absent
// A leading "-" negates; the rest is read as a decimal number and rounded to the nearest integer,
// ties to even (values beyond the 32-bit range are clamped). 0 when absent.
int32_t INIFILE_getInt(int i, const INIFILE_TOKENS* tokens);
float INIFILE_getFloat(int i, const INIFILE_TOKENS* tokens);  // same sign rule; 0.0 when absent
// Whether the text is wholly one decimal number (an optional sign, digits with an optional point
// and exponent, nothing after them), the value a reader that must refuse a word, "nan", "inf", a
// lone sign or an empty text checks first; *value gets it (infinite when past the double range).
bool INIFILE_isNumber(const char* text, double* value);
// The same for a value kept as a float: the number must also be finite as a float (1e39 is a
// finite double but no float), the value every reader that stores a float checks; *value gets the
// float.
bool INIFILE_isFloat(const char* text, float* value);
// The line's values after its key, each led by a space (" 1 a nan"), cut to fit out; " (no value)"
// for a key alone: how a message about a refused line shows what the line gave.
const char* INIFILE_valuesText(const INIFILE_TOKENS* tokens, char* out, size_t size);
// Whether the text is a name of the table (ignoring case), *value getting its value: how a reader
// tells a word the table lacks ("maybe") from a name whose value is 0 ("no").
bool INIFILE_isEnum(const char* text, const INIFILE_ENUM* table, int32_t* value);
// The value of the first name equal to the token ignoring case; 0 when absent or not found.
int32_t INIFILE_getEnum(int i, const INIFILE_ENUM* table, const INIFILE_TOKENS* tokens);
int32_t INIFILE_getBool(int i, const INIFILE_TOKENS* tokens);

// Line-table process types.
enum : uint32_t {
    INIFILE_INTS = 0,    // parameter: count n; n 32-bit integers from tokens 1..n
    INIFILE_FLOATS = 1,  // parameter: count n; n floats from tokens 1..n
    INIFILE_BOOL = 2,    // a 32-bit truth value from token 1
    INIFILE_FLAGS = 3,   // parameter: mask; set by a true token 1, cleared by a false one
    INIFILE_TEXT = 4,    // parameter: field size n; at most n - 1 characters, terminated, rest zeroed
    INIFILE_CHOICE = 5,  // parameter: INIFILE_ENUM table; 0 when token 1 is not found
    INIFILE_CALL = 6,    // parameter: handler, called with the field's address and the tokens
};

using INIFILE_FIELD_HANDLER = void (*)(void* field, INIFILE_TOKENS* tokens);

// The row parameter: a number (count, mask, size), a choice table or a handler, by the row's type.
union INFILE_LINE_PARAM {
    constexpr INFILE_LINE_PARAM() : number(0) {}
    constexpr INFILE_LINE_PARAM(int value) : number(static_cast<uint32_t>(value)) {}
    constexpr INFILE_LINE_PARAM(unsigned value) : number(value) {}
    constexpr INFILE_LINE_PARAM(const INIFILE_ENUM* table) : choices(table) {}
    constexpr INFILE_LINE_PARAM(INIFILE_FIELD_HANDLER function) : handler(function) {}

    uint32_t number;
    const INIFILE_ENUM* choices;
    INIFILE_FIELD_HANDLER handler;
};

// One row of a line table; a table ends with a row whose keyword is null.
struct INFILE_LINE_DATA {
    const char* keyword;
    uint32_t type;
    INFILE_LINE_PARAM parameter;
    size_t offset;  // of the field within the record
};

// Stores one key line into record through the first row whose keyword equals token 0 ignoring
// case; nothing when no row matches. A row type above 6 is fatal.
void INIFILE_processLine(const INFILE_LINE_DATA* rows, INIFILE_TOKENS* tokens, void* record);

// Splits the line at lineStart (text ends at textEnd) into tokens; returns the start of the next line.
const char* INIFILE_tokenizeLine(const char* lineStart, const char* textEnd, INIFILE_TOKENS* tokens);
// The first line (from text) whose first character after blanks is "["; textEnd when none.
// A UTF-8 byte-order mark at text is skipped (editors put one before the first section).
const char* INIFILE_skipToSection(const char* text, const char* textEnd);
// text, or the byte after a UTF-8 byte-order mark that text starts with.
const char* INIFILE_skipByteOrderMark(const char* text, const char* textEnd);
// Removes the first n tokens (all of them when n is larger than the count).
void INIFILE_dropTokens(uint32_t n, INIFILE_TOKENS* tokens);
// The first position that is not a space or tab.
const char* INIFILE_skipBlanks(const char* position, const char* textEnd);

// Reads one token at position: double quotes toggle quoting and are dropped; outside quotes a blank,
// ";", "=", "," or "]" ends it, and a control character other than tab ends it even inside quotes.
// Stores at most capacity - 1 characters and a terminator into out when capacity > 0, the length
// stored in *stored when it is not null. Returns the position where the token ended.
const char* INIFILE_scanToken(const char* position, const char* textEnd, char* out, size_t capacity, size_t* stored);
// After a token: blanks, one "," "=" or "]" when there is one, blanks again.
const char* INIFILE_skipSeparator(const char* position, const char* textEnd);
