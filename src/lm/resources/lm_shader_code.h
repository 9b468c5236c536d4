// Compiled shader files as the engine loads them: a token stream of little-endian words. The
// device takes a bare token pointer and finds the stream's end itself, so every stream is
// checked against the file's length first.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when `size` bytes hold a whole shader of the kind asked for: the interpreter decodes it,
// and the device's own scan for the end token (which steps over comment blocks by their
// length) ends inside the file.
int LMSHADER_checkCode(const void* code, size_t size, int pixel);
