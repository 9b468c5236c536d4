// The C-style preprocessor that runs over shader assembly before it is assembled, as the
// D3DX assembler does: comments (";", "//", "/* */") removed, lines joined by a trailing
// backslash, object-like #define/#undef, #if/#ifdef/#ifndef/#elif/#else/#endif with integer
// expressions and defined(), #include through a caller's callback, #error. Our shader
// templates build their variants from it (a tool passes S, L, TT0 ... as defines).
//
// Every output line remembers where it came from, so the assembler can name the source line
// of an error. Messages read "(line N): error: text" for the main source and
// "name(line N): error: text" for an included file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SHADERPP_Define {
    const char* name;
    const char* value;  // null or "" defines the name as empty
};

// Reads an included file: fills `text` and returns true, or returns false when there is none.
using SHADERPP_IncludeFn = bool (*)(void* user, const char* name, std::string* text);

struct SHADERPP_Line {
    std::string text;  // comment-free, macro-expanded, trimmed
    int line;          // 1-based line in its file
    int file;          // index into SHADERPP_Output::files; 0 = the main source (named "")
};

struct SHADERPP_Output {
    std::vector<SHADERPP_Line> lines;  // only lines with text
    std::vector<std::string> files;
};

// Appends "where(line N): error: message\n" to `errors`.
void SHADERPP_appendError(std::string* errors, const std::string& file, int line, const std::string& message);

// Returns false (with messages in `errors`) on a preprocessing error.
bool SHADERPP_run(const char* source, size_t length, const SHADERPP_Define* defines, size_t defineCount,
                  SHADERPP_IncludeFn include, void* includeUser, SHADERPP_Output* out, std::string* errors);
