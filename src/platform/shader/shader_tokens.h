// The Direct3D 9 shader token layout our assembler writes and our interpreter reads.
//
// A shader is a stream of 32-bit little-endian tokens:
//   version token   0xFFFE0000 | major << 8 | minor (vertex), 0xFFFF0000 | ... (pixel)
//   instructions    an instruction token, then its destination and source parameter tokens
//   end token       0x0000FFFF
// Comments are an instruction token with opcode 0xFFFE and the comment's length in DWORDs in
// bits 16-30, followed by that many DWORDs of free text.
//
// Instruction token: bits 0-15 opcode; 16-23 opcode-specific control; 24-27 the number of
// tokens that follow (written only for shader model 2 and above: 1_x streams leave it 0, so a
// 1_x reader takes an instruction's length from its opcode); bit 30 co-issue (ps_1_x only).
//
// The names are the documented ones, kept in their own namespace so that they never collide
// with the device's declarations of the same values.
#pragma once

#include <cstdint>

namespace shadertoken {

// ---- version and special tokens -------------------------------------------------------------
constexpr uint32_t kVertexVersionTag = 0xFFFE0000u;
constexpr uint32_t kPixelVersionTag = 0xFFFF0000u;
constexpr uint32_t kVersionTagMask = 0xFFFF0000u;
constexpr uint32_t vertexVersion(uint32_t major, uint32_t minor) {
    return kVertexVersionTag | (major << 8) | minor;
}
constexpr uint32_t pixelVersion(uint32_t major, uint32_t minor) {
    return kPixelVersionTag | (major << 8) | minor;
}
constexpr uint32_t versionMajor(uint32_t token) {
    return (token >> 8) & 0xFFu;
}
constexpr uint32_t versionMinor(uint32_t token) {
    return token & 0xFFu;
}

constexpr uint32_t kEndToken = 0x0000FFFFu;

// ---- instruction token -------------------------------------------------------------------------
constexpr uint32_t kOpcodeMask = 0x0000FFFFu;
constexpr uint32_t kControlShift = 16;
constexpr uint32_t kControlMask = 0x00FF0000u;
constexpr uint32_t kLengthShift = 24;
constexpr uint32_t kLengthMask = 0x0F000000u;
constexpr uint32_t kPredicated = 0x10000000u;
constexpr uint32_t kCoIssue = 0x40000000u;
constexpr uint32_t kCommentSizeShift = 16;
constexpr uint32_t kCommentSizeMask = 0x7FFF0000u;

enum Opcode : uint32_t {
    D3DSIO_NOP = 0,
    D3DSIO_MOV = 1,
    D3DSIO_ADD = 2,
    D3DSIO_SUB = 3,
    D3DSIO_MAD = 4,
    D3DSIO_MUL = 5,
    D3DSIO_RCP = 6,
    D3DSIO_RSQ = 7,
    D3DSIO_DP3 = 8,
    D3DSIO_DP4 = 9,
    D3DSIO_MIN = 10,
    D3DSIO_MAX = 11,
    D3DSIO_SLT = 12,
    D3DSIO_SGE = 13,
    D3DSIO_EXP = 14,
    D3DSIO_LOG = 15,
    D3DSIO_LIT = 16,
    D3DSIO_DST = 17,
    D3DSIO_LRP = 18,
    D3DSIO_FRC = 19,
    D3DSIO_M4x4 = 20,
    D3DSIO_M4x3 = 21,
    D3DSIO_M3x4 = 22,
    D3DSIO_M3x3 = 23,
    D3DSIO_M3x2 = 24,
    D3DSIO_DCL = 31,
    D3DSIO_MOVA = 46,
    D3DSIO_TEXCOORD = 64,
    D3DSIO_TEXKILL = 65,
    D3DSIO_TEX = 66,
    D3DSIO_TEXBEM = 67,
    D3DSIO_TEXBEML = 68,
    D3DSIO_TEXREG2AR = 69,
    D3DSIO_TEXREG2GB = 70,
    D3DSIO_TEXM3x2PAD = 71,
    D3DSIO_TEXM3x2TEX = 72,
    D3DSIO_TEXM3x3PAD = 73,
    D3DSIO_TEXM3x3TEX = 74,
    D3DSIO_TEXM3x3SPEC = 76,
    D3DSIO_TEXM3x3VSPEC = 77,
    D3DSIO_EXPP = 78,
    D3DSIO_LOGP = 79,
    D3DSIO_CND = 80,
    D3DSIO_DEF = 81,
    D3DSIO_TEXREG2RGB = 82,
    D3DSIO_TEXDP3TEX = 83,
    D3DSIO_TEXM3x2DEPTH = 84,
    D3DSIO_TEXDP3 = 85,
    D3DSIO_TEXM3x3 = 86,
    D3DSIO_TEXDEPTH = 87,
    D3DSIO_CMP = 88,
    D3DSIO_BEM = 89,
    D3DSIO_PHASE = 0xFFFD,
    D3DSIO_COMMENT = 0xFFFE,
    D3DSIO_END = 0xFFFF,
};

// ---- parameter tokens (destination and source) ------------------------------------------------------
// Bit 31 is always set. Register number in bits 0-10; register type split over bits 28-30
// (low three bits) and 11-12 (high two bits); bit 13 relative addressing (vs_1_1: through
// a0.x, with no extra address token).
constexpr uint32_t kParameterBit = 0x80000000u;
constexpr uint32_t kRegisterNumberMask = 0x000007FFu;
constexpr uint32_t kRegisterTypeShift = 28;
constexpr uint32_t kRegisterTypeMask = 0x70000000u;
constexpr uint32_t kRegisterTypeShift2 = 8;
constexpr uint32_t kRegisterTypeMask2 = 0x00001800u;
constexpr uint32_t kRelativeAddressing = 0x00002000u;

enum RegisterType : uint32_t {
    D3DSPR_TEMP = 0,
    D3DSPR_INPUT = 1,
    D3DSPR_CONST = 2,
    D3DSPR_ADDR = 3,
    D3DSPR_TEXTURE = 3,  // pixel shaders: the same code names t#
    D3DSPR_RASTOUT = 4,
    D3DSPR_ATTROUT = 5,
    D3DSPR_TEXCRDOUT = 6,
    D3DSPR_CONSTINT = 7,
    D3DSPR_COLOROUT = 8,
    D3DSPR_DEPTHOUT = 9,
    D3DSPR_SAMPLER = 10,
};

// Numbers of the D3DSPR_RASTOUT registers.
enum RastOut : uint32_t { D3DSRO_POSITION = 0, D3DSRO_FOG = 1, D3DSRO_POINT_SIZE = 2 };

constexpr uint32_t encodeRegister(uint32_t type, uint32_t number) {
    return kParameterBit | ((type << kRegisterTypeShift) & kRegisterTypeMask) |
           ((type << kRegisterTypeShift2) & kRegisterTypeMask2) | (number & kRegisterNumberMask);
}
constexpr uint32_t registerType(uint32_t token) {
    return ((token & kRegisterTypeMask) >> kRegisterTypeShift) | ((token & kRegisterTypeMask2) >> kRegisterTypeShift2);
}
constexpr uint32_t registerNumber(uint32_t token) {
    return token & kRegisterNumberMask;
}

// Destination: write mask bits 16-19 (x, y, z, w), result modifier bits 20-23, result shift
// bits 24-27 (a signed 4-bit power of two: 1 = _x2, 2 = _x4, 3 = _x8, 15 = _d2, 14 = _d4, 13 = _d8).
constexpr uint32_t kWriteMaskShift = 16;
constexpr uint32_t kWriteMaskMask = 0x000F0000u;
constexpr uint32_t kWriteMaskAll = 0x000F0000u;
constexpr uint32_t kResultModifierShift = 20;
constexpr uint32_t kResultModifierMask = 0x00F00000u;
constexpr uint32_t D3DSPDM_SATURATE = 1u << kResultModifierShift;
constexpr uint32_t D3DSPDM_PARTIALPRECISION = 2u << kResultModifierShift;
constexpr uint32_t kResultShiftShift = 24;
constexpr uint32_t kResultShiftMask = 0x0F000000u;

// Source: swizzle bits 16-23 (two bits per output component, x = 0 .. w = 3), modifier 24-27.
constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kSwizzleMask = 0x00FF0000u;
constexpr uint32_t kSwizzleIdentity = 0xE4u;  // x, y, z, w
constexpr uint32_t kSourceModifierShift = 24;
constexpr uint32_t kSourceModifierMask = 0x0F000000u;

enum SourceModifier : uint32_t {
    D3DSPSM_NONE = 0,
    D3DSPSM_NEG = 1,
    D3DSPSM_BIAS = 2,
    D3DSPSM_BIASNEG = 3,
    D3DSPSM_SIGN = 4,  // _bx2
    D3DSPSM_SIGNNEG = 5,
    D3DSPSM_COMP = 6,  // 1 - x
    D3DSPSM_X2 = 7,
    D3DSPSM_X2NEG = 8,
    D3DSPSM_DZ = 9,   // ps_1_4 texld/texcrd: divide by z
    D3DSPSM_DW = 10,  // ps_1_4 texld/texcrd: divide by w
    D3DSPSM_ABS = 11,
    D3DSPSM_ABSNEG = 12,
    D3DSPSM_NOT = 13,
};

// ---- dcl -----------------------------------------------------------------------------------
// The token after a dcl instruction token: bit 31 set, usage in bits 0-4, usage index in 16-19;
// the destination parameter (the declared input register) follows.
constexpr uint32_t kDclUsageMask = 0x0000001Fu;
constexpr uint32_t kDclUsageIndexShift = 16;
constexpr uint32_t kDclUsageIndexMask = 0x000F0000u;

enum DeclUsage : uint32_t {
    kUsagePosition = 0,
    kUsageBlendWeight = 1,
    kUsageBlendIndices = 2,
    kUsageNormal = 3,
    kUsagePointSize = 4,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageBinormal = 7,
    kUsageTessFactor = 8,
    kUsagePositionT = 9,
    kUsageColor = 10,
    kUsageFog = 11,
    kUsageDepth = 12,
    kUsageSample = 13,
};

}  // namespace shadertoken
