// Shader assembler: D3D9 shader assembly text (vs_1_1, ps_1_1 to ps_1_4) to the D3D9 token
// stream (see shader_tokens.h). The text goes through the preprocessor first, then each line
// is one instruction: "[+]name[_mod...] dest, src, ..." with the documented register names,
// masks, swizzles and source modifiers.
//
// Validation follows the documented rules of each version (instruction set, register counts,
// read-port limits, write masks and modifiers, texture instructions before arithmetic, temporary
// registers written before they are read, co-issue pairs, instruction-slot limits); failures are
// reported per line as "(line N): error: text". 1_x streams carry no instruction lengths.
#pragma once

#include "platform/shader/shader_preprocessor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SHADERASM_Options {
    const SHADERPP_Define* defines = nullptr;
    size_t defineCount = 0;
    SHADERPP_IncludeFn include = nullptr;
    void* includeUser = nullptr;
    bool skipValidation = false;  // keeps only the checks the token format itself needs
};

// Assembles `length` bytes of text. On success fills `tokens` (version token first, end token
// last) and returns true; otherwise returns false with one message line per error in `errors`.
bool SHADERASM_assemble(const char* text, size_t length, const SHADERASM_Options* options,
                        std::vector<uint32_t>* tokens, std::string* errors);
