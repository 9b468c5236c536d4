/*
 * Holds the instruction table and searches it row by row. A caller first turns a shader's version
 * token into one bit with SHADEROP_versionBit, then passes that bit to a lookup by name or by
 * opcode; a row matches when its version mask contains the bit. The value 0, given for an
 * unsupported version, matches no row, so both lookups then return null. Returned rows are static
 * constants: callers may keep the pointers and must not free them.
 */
#include "platform/shader/shader_opcodes.h"

#include "platform/shader/shader_tokens.h"

#include <cstring>

using namespace shadertoken;

namespace {

constexpr uint8_t kVs = kShaderVs11;
// The mask is 1 for the vertex version plus 2 + 4 + 8 + 16 for the pixel versions, 31 in all.
constexpr uint8_t kVsPs = kShaderVs11 | kShaderPsAll;
constexpr uint8_t kArith = kShaderOpArithmetic;
constexpr uint8_t kTex = kShaderOpTexture;

// Where one opcode has two spellings or operand shapes (tex/texld, texcoord/texcrd), each
// version range has its own row.
const ShaderOpInfo kOps[] = {
    {"nop", D3DSIO_NOP, 0, 0, kArith, kVsPs, 1},
    {"mov", D3DSIO_MOV, 1, 1, kArith, kVsPs, 1},
    {"add", D3DSIO_ADD, 1, 2, kArith, kVsPs, 1},
    {"sub", D3DSIO_SUB, 1, 2, kArith, kVsPs, 1},
    {"mad", D3DSIO_MAD, 1, 3, kArith, kVsPs, 1},
    {"mul", D3DSIO_MUL, 1, 2, kArith, kVsPs, 1},
    {"rcp", D3DSIO_RCP, 1, 1, kArith, kVs, 1},
    {"rsq", D3DSIO_RSQ, 1, 1, kArith, kVs, 1},
    {"dp3", D3DSIO_DP3, 1, 2, kArith, kVsPs, 1},
    {"dp4", D3DSIO_DP4, 1, 2, kArith, kVs | kShaderPs12To14, 1},
    {"min", D3DSIO_MIN, 1, 2, kArith, kVs, 1},
    {"max", D3DSIO_MAX, 1, 2, kArith, kVs, 1},
    {"slt", D3DSIO_SLT, 1, 2, kArith, kVs, 1},
    {"sge", D3DSIO_SGE, 1, 2, kArith, kVs, 1},
    {"exp", D3DSIO_EXP, 1, 1, kArith, kVs, 1},
    {"log", D3DSIO_LOG, 1, 1, kArith, kVs, 1},
    {"lit", D3DSIO_LIT, 1, 1, kArith, kVs, 1},
    {"dst", D3DSIO_DST, 1, 2, kArith, kVs, 1},
    {"lrp", D3DSIO_LRP, 1, 3, kArith, kShaderPsAll, 1},
    {"frc", D3DSIO_FRC, 1, 1, kArith, kVs, 3},
    {"m4x4", D3DSIO_M4x4, 1, 2, kArith, kVs, 4},
    {"m4x3", D3DSIO_M4x3, 1, 2, kArith, kVs, 3},
    {"m3x4", D3DSIO_M3x4, 1, 2, kArith, kVs, 4},
    {"m3x3", D3DSIO_M3x3, 1, 2, kArith, kVs, 3},
    {"m3x2", D3DSIO_M3x2, 1, 2, kArith, kVs, 2},
    {"expp", D3DSIO_EXPP, 1, 1, kArith, kVs, 1},
    {"logp", D3DSIO_LOGP, 1, 1, kArith, kVs, 1},
    {"cnd", D3DSIO_CND, 1, 3, kArith, kShaderPsAll, 1},
    {"cmp", D3DSIO_CMP, 1, 3, kArith, kShaderPs12To14, 1},
    {"bem", D3DSIO_BEM, 1, 2, kArith, kShaderPs14, 2},
    {"mova", D3DSIO_MOVA, 1, 1, kArith, 0, 1},  // vs_2_0 and later: named so the error can say so
    {"def", D3DSIO_DEF, 1, 0, kShaderOpDefine, kVsPs, 0},
    {"dcl", D3DSIO_DCL, 1, 0, kShaderOpDeclare, kVs, 0},
    {"phase", D3DSIO_PHASE, 0, 0, kShaderOpPhase, kShaderPs14, 0},
    // Texture-address instructions.
    {"tex", D3DSIO_TEX, 1, 0, kTex, kShaderPs11To13, 1},
    {"texld", D3DSIO_TEX, 1, 1, kTex, kShaderPs14, 1},
    {"texcoord", D3DSIO_TEXCOORD, 1, 0, kTex, kShaderPs11To13, 1},
    {"texcrd", D3DSIO_TEXCOORD, 1, 1, kTex, kShaderPs14, 1},
    {"texkill", D3DSIO_TEXKILL, 1, 0, kTex, kShaderPsAll, 1},
    {"texdepth", D3DSIO_TEXDEPTH, 1, 0, kTex, kShaderPs14, 1},
    {"texbem", D3DSIO_TEXBEM, 1, 1, kTex, kShaderPs11To13, 1},
    {"texbeml", D3DSIO_TEXBEML, 1, 1, kTex, kShaderPs11To13, 1},
    {"texreg2ar", D3DSIO_TEXREG2AR, 1, 1, kTex, kShaderPs11To13, 1},
    {"texreg2gb", D3DSIO_TEXREG2GB, 1, 1, kTex, kShaderPs11To13, 1},
    {"texreg2rgb", D3DSIO_TEXREG2RGB, 1, 1, kTex, kShaderPs12 | kShaderPs13, 1},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, 1, 1, kTex, kShaderPs11To13, 1},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, 1, 1, kTex, kShaderPs11To13, 1},
    {"texm3x2depth", D3DSIO_TEXM3x2DEPTH, 1, 1, kTex, kShaderPs13, 1},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, 1, 1, kTex, kShaderPs11To13, 1},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, 1, 1, kTex, kShaderPs11To13, 1},
    {"texm3x3", D3DSIO_TEXM3x3, 1, 1, kTex, kShaderPs12 | kShaderPs13, 1},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, 1, 2, kTex, kShaderPs11To13, 1},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, 1, 1, kTex, kShaderPs11To13, 1},
    {"texdp3", D3DSIO_TEXDP3, 1, 1, kTex, kShaderPs12 | kShaderPs13, 1},
    {"texdp3tex", D3DSIO_TEXDP3TEX, 1, 1, kTex, kShaderPs12 | kShaderPs13, 1},
};

}  // namespace

// The tag bits tell vertex tokens from pixel tokens, and both kinds need major version 1. A pixel
// token with minor 3, for example, gives kShaderPs13, which is 8.
uint8_t SHADEROP_versionBit(uint32_t versionToken) {
    uint32_t major = versionMajor(versionToken), minor = versionMinor(versionToken);
    // Vertex tokens are settled here whatever their version, so the switch below sees pixel minors
    // alone.
    if ((versionToken & kVersionTagMask) == kVertexVersionTag) return major == 1 && minor == 1 ? kShaderVs11 : 0;
    if ((versionToken & kVersionTagMask) != kPixelVersionTag || major != 1) return 0;
    switch (minor) {
        case 1: return kShaderPs11;
        case 2: return kShaderPs12;
        case 3: return kShaderPs13;
        case 4: return kShaderPs14;
        default: return 0;
    }
}

// The comparison is exact and case-sensitive and takes its length from the caller, so name may
// point into the middle of a line without a null byte after it.
const ShaderOpInfo* SHADEROP_findByName(const char* name, size_t length, uint8_t versionBit, bool* knownElsewhere) {
    if (knownElsewhere != nullptr) *knownElsewhere = false;
    for (const ShaderOpInfo& op : kOps) {
        // Comparing lengths first keeps a prefix from matching, as "tex" against the row "texld",
        // and keeps memcmp inside both strings.
        if (std::strlen(op.name) != length || std::memcmp(op.name, name, length) != 0) continue;
        if ((op.versions & versionBit) != 0) return &op;
        // The search goes on, since a later row could hold the same name for this version. For
        // texld in ps_1_1 the row's mask 16 and the bit 2 share nothing, so the flag is set and
        // the result is null. The mova row, with mask 0, ends here for every version.
        if (knownElsewhere != nullptr) *knownElsewhere = true;
    }
    return nullptr;
}

// An opcode alone does not pick a row: D3DSIO_TEX is tex up to ps_1_3 and texld in ps_1_4. Rows
// that share an opcode must have masks that do not overlap, or the first would hide the second.
const ShaderOpInfo* SHADEROP_findByOpcode(uint32_t opcode, uint8_t versionBit) {
    for (const ShaderOpInfo& op : kOps)
        if (op.opcode == opcode && (op.versions & versionBit) != 0) return &op;
    return nullptr;
}
