// How command constructors read the tokens of a cutscene line (token 0 is the command's name): the
// few reading rules every command class shares, and where the line being read stands.
#pragma once

#include <cstddef>
#include <cstdint>

struct INIFILE_TOKENS;

// Names of banks, sounds, UI pages and pips fit in this many characters with the terminator.
constexpr size_t CUTSCENE_TEXT_CHARS = 128;

// A number token read as a decimal float, a leading "-" negating it; 0 when absent. When it is not
// a number a float holds, one line naming the file and line says so (CUTSCENE_malformed) and the
// line is refused (CUTSCENE_lineRefused): it builds no command.
float CUTSCENE_number(const INIFILE_TOKENS* tokens, uint32_t index);
// The same for a number that must lie from low to high (an absent one is 0 and must too).
float CUTSCENE_numberFrom(const INIFILE_TOKENS* tokens, uint32_t index, float low, float high);
// Whether the line gives at least `count` values after the command's name; when not, the line is
// said to be malformed ("<command> takes <what>") and refused: a value read as absent would be a
// cut to no camera or a silence, with nothing said.
bool CUTSCENE_gives(const INIFILE_TOKENS* tokens, uint32_t count, const char* what);
// Whether a value of the line being read was refused since its reading place was set.
bool CUTSCENE_lineRefused();
// A name token as a name id; 0 when absent.
uint32_t CUTSCENE_nameId(const INIFILE_TOKENS* tokens, uint32_t index);
// The token's text, or null when absent.
const char* CUTSCENE_token(const INIFILE_TOKENS* tokens, uint32_t index);
// Whether the token equals the option word, ignoring case.
bool CUTSCENE_isWord(const INIFILE_TOKENS* tokens, uint32_t index, const char* word);
// Copies a text token into out (capacity CUTSCENE_TEXT_CHARS). A text that does not fit is refused
// with a message naming the cutscene file and line, and out is left empty; 0 then or when absent.
int CUTSCENE_copyText(const INIFILE_TOKENS* tokens, uint32_t index, char* out);

// The file and 1-based line of the command line being built (null and 0 outside reading). The
// cutscene reader keeps them up to date.
void CUTSCENE_setReadingPlace(const char* path, uint32_t line);
const char* CUTSCENE_readingPath();
uint32_t CUTSCENE_readingLine();
// A diagnostic line about the command line being built, led by its file and line.
void CUTSCENE_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a malformed command line, said once a line however many of its values are wrong.
void CUTSCENE_malformed(const char* format, ...) __attribute__((format(printf, 1, 2)));
