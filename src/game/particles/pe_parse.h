// Particle system files (".pea"): one template system per file, built line by line from the
// commands "group", "newsystem", "selfdestruct", "duplicatesystem" and "addpop". Every key is
// written with its value in one token ("COUNT:20", "POSITION:(0,1,0)").
#pragma once

#include <cstddef>
#include <cstdint>

struct INIFILE_TOKENS;
struct PE_EMITTER;
struct PE_SYSTEM;

// What a file may ask of the engine. Every particle of an emitter is held from the start (a
// capacity of 16384 is about a megabyte for each live copy of the effect), a warm-up runs its
// steps in one frame, and a life or a time counted in frames stops moving once a float can no
// longer add one frame to it. A file with a count, rate, life or size beyond these is refused.
constexpr float PE_MAX_PARTICLES = 16384.0f;       // an emitter's capacity, and any count or rate per frame
constexpr float PE_MAX_WARMUP_STEPS = 300.0f;      // ten seconds of frames
constexpr float PE_MAX_LIFE_FRAMES = 16777216.0f;  // 2^24 frames
constexpr float PE_MAX_SIZE = 10000.0f;            // a size, width, height, radius or scale factor

// The last system a "group" line named, or null (missing or empty file, no such line, or a file
// refused for a value beyond the limits above: the message names the file, its line and the key).
PE_SYSTEM* PE_parseSystemFile(const char* fileName);
// The same over text in memory; fileNameId is what the systems record as their file, and label
// names the text in messages. The text is not changed.
PE_SYSTEM* PE_parseSystemText(const char* text, size_t size, uint32_t fileNameId, const char* label);
// One "addpop" line (its tokens, upper-cased, the command first) onto the emitter.
void PE_parseOperation(const INIFILE_TOKENS* tokens, PE_EMITTER* emitter);
