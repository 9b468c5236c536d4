/*
 * Splits INI text into lines and tokens, then hands them to handlers or stores them in records
 * through line tables. A parse walks the text once: INIFILE_tokenizeLine fills the object's single
 * token record, a handler receives it, and the next line overwrites it, so a handler must copy any
 * string it wants to keep. The INIFILE_get readers give 0 or null for a missing value, and the
 * INIFILE_is checks let a caller refuse a malformed one. The end of the text is a pointer, so text
 * from memory needs no terminator.
 */
#include "base/text/ini_file.h"

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "platform/ascii_case.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Reads a whole file (the name resolved by the file layer: macros, devices, archives first) into
// a block of the calling thread's pool with one zero byte after the text.
char* loadWholeFile(const char* fileName, uint32_t poolFlags, size_t* size) {
    *size = 0;
    if (fileName == nullptr) return nullptr;
    return static_cast<char*>(FILE_load(nullptr, fileName, poolFlags, size, 1));
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Control characters other than tab end a line (CR, LF, NUL, ...).
inline bool isLineBreak(char c) {
    return static_cast<unsigned char>(c) < 32 && c != '\t';
}

// "[" is not listed, so inside a token it is an ordinary character.
inline bool isSeparator(char c) {
    return c == ',' || c == '=' || c == ']';
}

bool equalsNoCase(const char* a, const char* b) {
    return PLATFORM_equalsIgnoringCase(a, b);
}

// Takes the whole run of line-break characters, so a CR LF pair and any completely empty lines
// after it go in one call.
const char* skipRestOfLine(const char* p, const char* end) {
    while (p < end && !isLineBreak(*p)) ++p;
    while (p < end && isLineBreak(*p)) ++p;
    return p;
}

// Stores the tokens of one line without ever passing the record's capacities: a token that does not
// fit the pointer table or the text buffer is not stored, and a stored token keeps room for its
// terminator (a cut token keeps its first characters).
class TokenWriter {
public:
    // The capacities are already copied from the record when this body runs; a missing table or
    // buffer then sets its capacity to 0, which makes scan store nothing.
    explicit TokenWriter(INIFILE_TOKENS* tokens) : tokens_(tokens) {
        tokens_->count = 0;
        if (tokens_->tokens == nullptr) tokenCapacity_ = 0;
        if (tokens_->text == nullptr) textCapacity_ = 0;
    }
    const char* scan(const char* position, const char* textEnd) {
        bool store = tokens_->count < tokenCapacity_ && used_ < textCapacity_;
        // With no room left the token is still scanned, without output, so that the position moves
        // past it and the line can be finished.
        if (!store) return INIFILE_scanToken(position, textEnd, nullptr, 0, nullptr);
        size_t stored = 0;
        char* out = tokens_->text + used_;
        position = INIFILE_scanToken(position, textEnd, out, textCapacity_ - used_, &stored);
        tokens_->tokens[tokens_->count++] = out;
        // The extra byte is the terminator: after "damage" (6 characters) the next token starts 7
        // bytes further on.
        used_ += static_cast<uint32_t>(stored) + 1;
        return position;
    }

private:
    // Must stay the first member: members are initialised in order of declaration, and the next
    // two read their values through this pointer.
    INIFILE_TOKENS* tokens_;
    uint32_t tokenCapacity_ = tokens_->tokenCapacity;
    uint32_t textCapacity_ = tokens_->textCapacity;
    uint32_t used_ = 0;
};

const char* tokenAt(int i, const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr) return nullptr;
    // Widened before the addition, so the largest int cannot overflow. An i of -1 reaches token 0,
    // the keyword; anything lower gives null.
    int64_t index = static_cast<int64_t>(i) + 1;
    if (index < 0 || index >= static_cast<int64_t>(tokens->count)) return nullptr;
    return tokens->tokens[index];
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number as the C library's atof reads one (blanks, an optional sign, digits with an
// optional point and exponent), without locale or hexadecimal forms. 0 when there are no digits.
double readDecimal(const char* text) {
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The number is converted from after the sign, because std::from_chars does not accept a
    // leading "+"; the sign is put back on return.
    const char* start = p;
    bool digits = false;
    for (; isDigit(*p); ++p) digits = true;
    if (*p == '.') {
        for (++p; isDigit(*p); ++p) digits = true;
    }
    if (!digits) return 0.0;
    bool negativeExponent = false;
    if (*p == 'e' || *p == 'E') {
        // The exponent counts only when a digit follows it. For "12e+" p stays at the "e" and the
        // result is 12.
        const char* q = p + 1;
        if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
        if (isDigit(*q)) {
            while (isDigit(*q)) ++q;
            p = q;
        } else {
            negativeExponent = false;
        }
    }
    double value = 0.0;
    auto [next, error] = std::from_chars(start, p, value, std::chars_format::general);
    (void)next;
    // std::from_chars leaves value untouched when the number is out of range, so the exponent's
    // sign picks the result: 1e-999 gives 0 and 1e999 gives infinity.
    if (error == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : HUGE_VAL;
    else if (error != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

// The sign rule of the value readers: a leading "-" negates what follows.
double readSignedValue(const char* token) {
    // The rest may carry a sign of its own, which is applied as well: "--5" reads as 5.
    if (*token == '-') return -readDecimal(token + 1);
    return readDecimal(token);
}

// Values 0 .. count - 1 read by the reader, stored one after another from field.
template <typename Reader>
void storeValues(unsigned char* field, uint32_t count, const INIFILE_TOKENS* tokens, Reader read) {
    // All count values are written even when the line has fewer: with a count of 3 and two values
    // on the line, the third field becomes 0.
    for (uint32_t k = 0; k < count; ++k) {
        auto value = read(static_cast<int>(k), tokens);
        std::memcpy(field + k * sizeof value, &value, sizeof value);
    }
}

// The walk behind both parse functions. Dispatch gets 0 for a section line, 1 for a key line and 2
// once at the end; an object without text or token record returns 0 before any dispatch.
template <typename Dispatch>
uint32_t parseText(BinifileClass* ini, Dispatch&& dispatch) {
    if (ini == nullptr || ini->text == nullptr || ini->tokens == nullptr) return 0;
    const char* end = ini->text + ini->textSize;
    uint32_t sections = 0;
    uint32_t keyLines = 0;
    const char* p = INIFILE_skipToSection(ini->text, end);
    const char* counted = ini->text;
    ini->line = 1;
    while (p < end) {
        const char* first = INIFILE_skipBlanks(p, end);
        for (; counted < first; ++counted) ini->line += *counted == '\n' ? 1u : 0u;
        // Must be decided before the line is tokenised, since the tokenizer drops the "[" and
        // "[a]" and "a" then give the same token.
        bool sectionLine = first < end && *first == '[';
        p = INIFILE_tokenizeLine(first, end, ini->tokens);
        // Blank and comment lines end here, and so does "[]", which therefore does not count as a
        // section.
        if (ini->tokens->count == 0) continue;
        if (sectionLine) {
            ++sections;
            dispatch(0, ini->tokens);
        } else {
            ++keyLines;
            dispatch(1, ini->tokens);
        }
    }
    // Stored before the end dispatch, so an end handler can already read both counts from the
    // object.
    ini->sectionCount = sections;
    ini->keyLineCount = keyLines;
    dispatch(2, nullptr);
    return sections;
}

}  // namespace

const INIFILE_ENUM INIFILE_truthTable[] = {
    {"1", 1}, {"0", 0}, {"on", 1}, {"off", 0}, {"yes", 1}, {"no", 0}, {"true", 1}, {"false", 0}, {nullptr, 0},
};

INIFILE_TOKENS* INIFILE_allocTokens() {
    // Record, pointer table and text in one block; the text comes last so that nothing lies beyond
    // its end inside the block.
    size_t size = sizeof(INIFILE_TOKENS) + INIFILE_MAX_TOKENS * sizeof(char*) + INIFILE_TOKEN_TEXT_BYTES;
    // One block means one delete frees everything. The pointer table is not initialised; only its
    // first count entries may be read.
    auto* block = static_cast<unsigned char*>(::operator new(size));
    auto* tokens = reinterpret_cast<INIFILE_TOKENS*>(block);
    tokens->count = 0;
    tokens->tokens = reinterpret_cast<char**>(block + sizeof(INIFILE_TOKENS));
    tokens->text = reinterpret_cast<char*>(block + sizeof(INIFILE_TOKENS) + INIFILE_MAX_TOKENS * sizeof(char*));
    tokens->tokenCapacity = INIFILE_MAX_TOKENS;
    tokens->textCapacity = INIFILE_TOKEN_TEXT_BYTES;
    return tokens;
}

void INIFILE_freeTokens(INIFILE_TOKENS* tokens) {
    ::operator delete(tokens);
}

BinifileClass::BinifileClass(const char* fileName, uint32_t poolFlags) {
    size_t size = 0;
    char* data = loadWholeFile(fileName, poolFlags, &size);
    if (data != nullptr) {
        text = data;
        textSize = size;
        ownsText = 1;
    }
    tokens = INIFILE_allocTokens();
}

BinifileClass::BinifileClass(const char* memoryText, size_t size) {
    text = memoryText;
    // A null text forces the size to 0, so the two fields cannot disagree.
    textSize = memoryText != nullptr ? size : 0;
    tokens = INIFILE_allocTokens();
}

BinifileClass::~BinifileClass() {
    INIFILE_close(this);
}

// The default handlers do nothing, so a derived reader overrides only the ones it needs.
void BinifileClass::onSection(INIFILE_TOKENS*) {}
void BinifileClass::onKeyLine(INIFILE_TOKENS*) {}
void BinifileClass::onEnd(INIFILE_TOKENS*) {}

BinifileClass* INIFILE_open(const char* fileName, uint32_t poolFlags) {
    return new BinifileClass(fileName, poolFlags);
}

BinifileClass* INIFILE_openMemory(const char* text, size_t size) {
    return new BinifileClass(text, size);
}

// Every field released here is also reset, which is what lets the destructor run after an explicit
// close. A parse on a closed object returns 0, as its text and token record are null.
void INIFILE_close(BinifileClass* ini) {
    if (ini == nullptr) return;
    INIFILE_freeTokens(ini->tokens);
    ini->tokens = nullptr;
    // Only text loaded by the object goes back to the pool; text given to INIFILE_openMemory stays
    // with the caller.
    if (ini->ownsText) MEM_freeMemory(const_cast<char*>(ini->text));
    ini->text = nullptr;
    ini->textSize = 0;
    ini->ownsText = 0;
}

uint32_t INIFILE_parse(BinifileClass* ini, INIFILE_LINE_HANDLER onSection, INIFILE_LINE_HANDLER onKey,
                       INIFILE_LINE_HANDLER onEnd) {
    // The order must match the numbers parseText dispatches: 0 section, 1 key, 2 end.
    INIFILE_LINE_HANDLER handlers[3] = {onSection, onKey, onEnd};
    return parseText(ini, [&](int which, INIFILE_TOKENS* tokens) {
        if (handlers[which] != nullptr) handlers[which](tokens);
    });
}

uint32_t INIFILE_parseVirtual(BinifileClass* ini) {
    return parseText(ini, [ini](int which, INIFILE_TOKENS* tokens) {
        if (which == 0)
            ini->onSection(tokens);
        else if (which == 1)
            ini->onKeyLine(tokens);
        else
            ini->onEnd(tokens);
    });
}

const char* INIFILE_getString(int i, const INIFILE_TOKENS* tokens) {
    return tokenAt(i, tokens);
}

int32_t INIFILE_getInt(int i, const INIFILE_TOKENS* tokens) {
    const char* token = tokenAt(i, tokens);
    if (token == nullptr) return 0;
    double rounded = std::nearbyint(readSignedValue(token));  // the default mode rounds ties to even
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined. So 3e9 gives 2147483647, while 2.5 gives 2 and 3.5 gives 4.
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// Walks the same number syntax as readDecimal but insists on reaching the terminator: ".5" and
// "5." pass, while "1e", "12abc" and a number with a leading blank fail. On failure *value is left
// untouched.
bool INIFILE_isNumber(const char* text, double* value) {
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    for (; isDigit(*p); ++p) digits = true;
    if (*p == '.') {
        for (++p; isDigit(*p); ++p) digits = true;
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!isDigit(*p)) return false;
        while (isDigit(*p)) ++p;
    }
    if (*p != '\0') return false;
    if (value != nullptr) *value = readSignedValue(text);
    return true;
}

bool INIFILE_isFloat(const char* text, float* value) {
    double read = 0.0;
    // A number such as 1e999 gets through this check as infinity; the range test below refuses it.
    if (!INIFILE_isNumber(text, &read)) return false;
    // Past the largest float the conversion has no float to give.
    if (!(std::fabs(read) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    if (value != nullptr) *value = static_cast<float>(read);
    return true;
}

const char* INIFILE_valuesText(const INIFILE_TOKENS* tokens, char* out, size_t size) {
    if (size == 0) return out;
    out[0] = '\0';
    size_t used = 0;
    // Starts at 1 to leave out the key.
    for (uint32_t i = 1; i < tokens->count && used < size; ++i) {
        const int wrote = std::snprintf(out + used, size - used, " %s", tokens->tokens[i]);
        if (wrote < 0) break;
        // snprintf returns the length it wanted, not what it wrote, so used can reach or pass size
        // and end the loop. With size 4 and the value "100", out holds " 10" and used becomes 4.
        used += static_cast<size_t>(wrote);
    }
    if (used == 0) std::snprintf(out, size, " (no value)");
    return out;
}

float INIFILE_getFloat(int i, const INIFILE_TOKENS* tokens) {
    const char* token = tokenAt(i, tokens);
    return token != nullptr ? static_cast<float>(readSignedValue(token)) : 0.0f;
}

// The first matching name wins. When none matches *value keeps its old content, so the caller must
// look at the result.
bool INIFILE_isEnum(const char* text, const INIFILE_ENUM* table, int32_t* value) {
    if (text == nullptr || table == nullptr) return false;
    for (; table->name != nullptr; ++table) {
        if (equalsNoCase(text, table->name)) {
            if (value != nullptr) *value = table->value;
            return true;
        }
    }
    return false;
}

int32_t INIFILE_getEnum(int i, const INIFILE_ENUM* table, const INIFILE_TOKENS* tokens) {
    int32_t value = 0;
    // An absent token, a word the table lacks and a name with value 0 all give 0 here; use
    // INIFILE_isEnum to tell them apart.
    return INIFILE_isEnum(tokenAt(i, tokens), table, &value) ? value : 0;
}

int32_t INIFILE_getBool(int i, const INIFILE_TOKENS* tokens) {
    return INIFILE_getEnum(i, INIFILE_truthTable, tokens);
}

void INIFILE_processLine(const INFILE_LINE_DATA* rows, INIFILE_TOKENS* tokens, void* record) {
    if (rows == nullptr || tokens == nullptr || tokens->count == 0 || record == nullptr) return;
    const char* keyword = tokens->tokens[0];
    // The search stops at the first match, so a second row with the same keyword is not reached;
    // one line fills one row's field.
    const INFILE_LINE_DATA* row = rows;
    while (row->keyword != nullptr && !equalsNoCase(keyword, row->keyword)) ++row;
    if (row->keyword == nullptr) return;

    // Fields are written byte-wise: a row's offset need not be aligned for its type.
    unsigned char* field = static_cast<unsigned char*>(record) + row->offset;
    switch (row->type) {
        case INIFILE_INTS: storeValues(field, row->parameter.number, tokens, INIFILE_getInt); break;
        case INIFILE_FLOATS: storeValues(field, row->parameter.number, tokens, INIFILE_getFloat); break;
        case INIFILE_BOOL: {
            int32_t value = INIFILE_getBool(0, tokens);
            std::memcpy(field, &value, sizeof value);
            break;
        }
        case INIFILE_FLAGS: {
            // The word is read, changed and written back so that bits outside the mask survive.
            // With mask 4, a word of 3 becomes 7 on "yes", and 7 goes back to 3 on "no". A missing
            // or unknown value counts as false and clears the bits.
            uint32_t word;
            std::memcpy(&word, field, sizeof word);
            if (INIFILE_getBool(0, tokens))
                word |= row->parameter.number;
            else
                word &= ~row->parameter.number;
            std::memcpy(field, &word, sizeof word);
            break;
        }
        case INIFILE_TEXT: {
            // The last byte stays for the terminator, so every text read back from a record ends.
            uint32_t size = row->parameter.number;
            if (size == 0) break;
            // Clears what an earlier, longer text left behind, and supplies the terminator for the
            // copy below. A key without a value leaves the field empty.
            std::memset(field, 0, size);
            const char* value = INIFILE_getString(0, tokens);
            // With a field size of 8, "longsword" is stored as "longswo" and a zero byte.
            if (value != nullptr) std::memcpy(field, value, strnlen(value, size - 1));
            break;
        }
        case INIFILE_CHOICE: {
            int32_t value = INIFILE_getEnum(0, row->parameter.choices, tokens);
            std::memcpy(field, &value, sizeof value);
            break;
        }
        case INIFILE_CALL:
            // The handler gets the field's raw address, which may be unaligned for the type it
            // stores there.
            if (row->parameter.handler != nullptr) row->parameter.handler(field, tokens);
            break;
        default:
            // Abort reports name this reader by a fixed file name and line.
            DEBUG_setAbortLocation("BinifileClass", 475);
            DEBUG_abortPrintf("INFILE_LINE_DATA: Unknown Process type\n");
    }
}

const char* INIFILE_tokenizeLine(const char* lineStart, const char* textEnd, INIFILE_TOKENS* tokens) {
    if (tokens == nullptr) return textEnd;
    // Built before the early return because its constructor resets the count; a call at the end of
    // the text thus leaves no tokens of the previous line.
    TokenWriter writer(tokens);
    if (lineStart == nullptr || lineStart >= textEnd) return textEnd;

    const char* p = INIFILE_skipBlanks(lineStart, textEnd);
    // Only one "[" is dropped here; a second one becomes part of the first token.
    if (p < textEnd && *p == '[') p = INIFILE_skipBlanks(p + 1, textEnd);
    while (p < textEnd) {
        char c = *p;
        if (isLineBreak(c) || c == ';') break;
        // Repeated "=" or "]" add no tokens: "a == 5" gives a and 5.
        if (c == '=' || c == ']') {
            p = INIFILE_skipBlanks(p + 1, textEnd);
            continue;
        }
        // A "," here ends the token at once: an empty token.
        p = writer.scan(p, textEnd);
        // Each round moves p forward, even for an empty token, because its "," is consumed here.
        // So "a = 1,,2" gives a, 1, an empty token and 2.
        p = INIFILE_skipSeparator(p, textEnd);
    }
    return skipRestOfLine(p, textEnd);
}

const char* INIFILE_skipByteOrderMark(const char* text, const char* textEnd) {
    // The length is tested first, so a text shorter than three bytes is not read past its end.
    if (text != nullptr && textEnd - text >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) return text + 3;
    return text;
}

const char* INIFILE_skipToSection(const char* text, const char* textEnd) {
    if (text == nullptr) return textEnd;
    const char* p = INIFILE_skipByteOrderMark(text, textEnd);
    while (p < textEnd) {
        const char* first = INIFILE_skipBlanks(p, textEnd);
        // Returns the start of the line, blanks included, rather than the bracket. Key lines above
        // the first section are passed over and reach no handler.
        if (first < textEnd && *first == '[') return p;
        p = skipRestOfLine(first, textEnd);
    }
    return textEnd;
}

void INIFILE_dropTokens(uint32_t n, INIFILE_TOKENS* tokens) {
    if (tokens == nullptr) return;
    if (n >= tokens->count) {
        tokens->count = 0;
        return;
    }
    // Only the pointers move, in an overlapping range; the text stays in place. Dropping 2 of 5
    // tokens moves entries 2 to 4 down to 0 to 2 and leaves a count of 3.
    std::memmove(tokens->tokens, tokens->tokens + n, (tokens->count - n) * sizeof(char*));
    tokens->count -= n;
}

const char* INIFILE_skipBlanks(const char* position, const char* textEnd) {
    // A null position becomes the end, so the callers' loops stop at once.
    if (position == nullptr) return textEnd;
    while (position < textEnd && isBlank(*position)) ++position;
    return position;
}

const char* INIFILE_scanToken(const char* position, const char* textEnd, char* out, size_t capacity, size_t* stored) {
    size_t length = 0;
    bool quoted = false;
    for (; position < textEnd; ++position) {
        char c = *position;
        if (c == '"') {
            // Quotes may open and close in the middle of a token: ab" c"d is read as one token, ab
            // cd.
            quoted = !quoted;
            continue;
        }
        // A quote left open ends with its line, so it cannot swallow the lines after it.
        if (isLineBreak(c)) break;
        if (!quoted && (isBlank(c) || c == ';' || isSeparator(c))) break;
        // One byte is kept for the terminator, so a capacity of 4 stores 3 characters. The
        // characters that do not fit are still consumed, otherwise the rest would come back as
        // another token. With capacity 0 nothing is written and out may be null.
        if (length + 1 < capacity) out[length++] = c;
    }
    if (capacity > 0) out[length] = '\0';
    if (stored != nullptr) *stored = length;
    return position;
}

const char* INIFILE_skipSeparator(const char* position, const char* textEnd) {
    position = INIFILE_skipBlanks(position, textEnd);
    // Takes a single separator, which is why a second "," is left to form an empty token.
    if (position < textEnd && isSeparator(*position)) position = INIFILE_skipBlanks(position + 1, textEnd);
    return position;
}
