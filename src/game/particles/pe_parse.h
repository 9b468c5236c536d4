// Particle system files (".pea"): one template system per file, built line by line from the
// commands "group", "newsystem", "selfdestruct", "duplicatesystem" and "addpop". Every key is
// written with its value in one token ("COUNT:20", "POSITION:(0,1,0)").
#pragma once

#include <cstddef>
#include <cstdint>

struct INIFILE_TOKENS;
struct PE_EMITTER;
struct PE_SYSTEM;

// The last system a "group" line named, or null (missing or empty file, or no such line).
PE_SYSTEM* PE_parseSystemFile(const char* fileName);
// The same over text in memory; fileNameId is what the systems record as their file, and label
// names the text in messages. The text is not changed.
PE_SYSTEM* PE_parseSystemText(const char* text, size_t size, uint32_t fileNameId, const char* label);
// One "addpop" line (its tokens, upper-cased, the command first) onto the emitter.
void PE_parseOperation(const INIFILE_TOKENS* tokens, PE_EMITTER* emitter);
