// One table of the instructions our shader versions know: assembler name, opcode, operands,
// the versions that accept them and how many instruction slots they take. The assembler looks
// instructions up by name, the decoder by opcode and version, so both read the same facts.
#pragma once

#include <cstddef>
#include <cstdint>

// Shader versions as bits, so that a table row can list where it is valid.
enum ShaderVersionBit : uint8_t {
    kShaderVs11 = 1u << 0,
    kShaderPs11 = 1u << 1,
    kShaderPs12 = 1u << 2,
    kShaderPs13 = 1u << 3,
    kShaderPs14 = 1u << 4,
};
constexpr uint8_t kShaderPs11To13 = kShaderPs11 | kShaderPs12 | kShaderPs13;
constexpr uint8_t kShaderPs12To14 = kShaderPs12 | kShaderPs13 | kShaderPs14;
constexpr uint8_t kShaderPsAll = kShaderPs11To13 | kShaderPs14;

// What an instruction does, as far as ordering and counting rules go.
enum ShaderOpKind : uint8_t {
    kShaderOpArithmetic,  // vertex instructions and pixel arithmetic
    kShaderOpTexture,     // pixel texture-address instructions (come before arithmetic)
    kShaderOpDefine,      // def
    kShaderOpDeclare,     // dcl
    kShaderOpPhase,       // ps_1_4 phase marker
};

struct ShaderOpInfo {
    const char* name;
    uint32_t opcode;
    uint8_t hasDest;   // 0 or 1
    uint8_t sources;   // 0 to 3
    uint8_t kind;      // ShaderOpKind
    uint8_t versions;  // ShaderVersionBit mask
    uint8_t slots;     // instruction slots it takes (vertex macros take several)
};

// The version bit of a version token; 0 for versions we do not run.
uint8_t SHADEROP_versionBit(uint32_t versionToken);

// Row for an assembler name valid in the version; null when the name is unknown there.
// `knownElsewhere` (may be null) is set when the name exists in some other version.
const ShaderOpInfo* SHADEROP_findByName(const char* name, size_t length, uint8_t versionBit, bool* knownElsewhere);

// Row for an opcode in a version; null when the version has no such instruction.
const ShaderOpInfo* SHADEROP_findByOpcode(uint32_t opcode, uint8_t versionBit);
