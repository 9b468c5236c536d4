// Checks a shader token stream and turns it into the interpreter's program records.
#include "platform/shader/shader_opcodes.h"
#include "platform/shader/shader_tokens.h"
#include "platform/shader/shader_vm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace shadertoken;

namespace {

// Single-use reader that walks the stream once with pos_ as its cursor. run() sizes each
// instruction from the opcode table, because 1_x streams carry no lengths, then pulls operands
// through take() and hands them to decodeDest() and decodeSource(). These turn register type and
// number into slot indices and reject what the version does not allow. Every check reports through
// fail(), whose false result travels straight back up and ends the decode.
class Decoder {
public:
    Decoder(const uint32_t* tokens, size_t count, SHADER_Program* program, std::string* error)
        : tokens_(tokens), count_(count), p_(program), error_(error) {}

    bool run();

private:
    // Returns false in every case, so a caller can write "return fail(...)". With a null error_
    // the text is dropped but the decode still stops. Formats may use at most two values, both
    // unsigned; a format that needs fewer ignores the rest.
    bool fail(const char* format, uint32_t a = 0, uint32_t b = 0) {
        if (error_ != nullptr) {
            char text[160];
            std::snprintf(text, sizeof text, format, a, b);
            *error_ = text;
            // pos_ has already moved past the token just read, so the number counts tokens from 1
            // with the version token as the first. Errors raised before run() sets pos_ get no
            // suffix.
            if (pos_ > 0) *error_ += " (token " + std::to_string(pos_) + ")";
        }
        return false;
    }
    // Reads the next operand token. Parameter tokens have their top bit set and instruction tokens
    // have it clear, so an instruction with too few operands is caught here instead of swallowing
    // the one after it.
    bool take(uint32_t* token) {
        if (pos_ >= count_) return fail("the stream ends inside an instruction");
        *token = tokens_[pos_++];
        if ((*token & kParameterBit) == 0) return fail("parameter token expected, found 0x%08X", *token);
        return true;
    }
    bool decodeDest(uint32_t token, const ShaderOpInfo& op, SHADER_Dest* dest);
    bool decodeSource(uint32_t token, const ShaderOpInfo& op, int index, SHADER_Operand* source);
    // Depends on p_->pixel and minor_, so run() must set both before any operand is decoded.
    uint32_t tempCount() const { return p_->pixel ? (minor_ == 4 ? 6u : 2u) : 12u; }
    uint32_t constantCount() const { return p_->pixel ? kShaderPixelConstants : kShaderVertexConstants; }

    const uint32_t* tokens_;
    size_t count_;
    SHADER_Program* p_;
    std::string* error_;
    // Index of the next unread token; it does not exceed count_, which keeps the count_ - pos_
    // subtractions in run() from wrapping.
    size_t pos_ = 0;
    uint32_t minor_ = 0;
};

// Fills dest from one token. The slot is the register's place in a single numbering shared by
// temporaries, inputs, textures and outputs, while regType and regNumber keep the register as the
// token named it.
bool Decoder::decodeDest(uint32_t token, const ShaderOpInfo& op, SHADER_Dest* dest) {
    uint32_t type = registerType(token), number = registerNumber(token);
    if ((token & kRelativeAddressing) != 0) return fail("relative addressing on a destination");
    // The partial precision hint is masked off and so accepted without effect.
    uint32_t modifier = (token & kResultModifierMask) & ~D3DSPDM_PARTIALPRECISION;
    if (modifier != 0 && modifier != D3DSPDM_SATURATE) return fail("unknown result modifier in 0x%08X", token);
    int shift = static_cast<int>((token & kResultShiftMask) >> kResultShiftShift);
    // The shift is a four-bit two's complement field: 1 means times two, while 15 becomes 15 - 16
    // = -1, a divide by two. A field of 8 becomes -8 and fails the range check below.
    if (shift > 7) shift -= 16;
    if (shift < -3 || shift > 3) return fail("result shift out of range in 0x%08X", token);
    if ((shift != 0 || modifier != 0) && (!p_->pixel || op.kind != kShaderOpArithmetic))
        return fail("result modifiers on an instruction that takes none");
    dest->mask = static_cast<uint8_t>((token & kWriteMaskMask) >> kWriteMaskShift);
    dest->shift = static_cast<int8_t>(shift);
    dest->saturate = modifier != 0;
    dest->regType = static_cast<uint8_t>(type);
    dest->regNumber = static_cast<uint8_t>(number & 0xFF);
    if (dest->mask == 0) return fail("empty write mask");
    if (!p_->pixel) {
        switch (type) {
            case D3DSPR_TEMP:
                if (number < 12) {
                    dest->slot = static_cast<uint16_t>(kSlotTemp + number);
                    return true;
                }
                break;
            case D3DSPR_ADDR:
                // a0 can be written by mov alone. It has no slot of its own, so kSlotCount stands
                // in and regType is what still identifies it.
                if (number == 0 && op.opcode == D3DSIO_MOV) {
                    dest->slot = kSlotCount;
                    return true;
                }
                break;
            case D3DSPR_RASTOUT:
                // The three rasterizer outputs take consecutive slots in D3D9 order: position,
                // fog, point size.
                if (number < 3) {
                    dest->slot = static_cast<uint16_t>(kSlotPosition + number);
                    return true;
                }
                break;
            case D3DSPR_ATTROUT:
                if (number < 2) {
                    dest->slot = static_cast<uint16_t>(kSlotColorOut + number);
                    return true;
                }
                break;
            case D3DSPR_TEXCRDOUT:
                if (number < 8) {
                    dest->slot = static_cast<uint16_t>(kSlotTexOut + number);
                    return true;
                }
                break;
            default: break;
        }
        return fail("register type %u number %u cannot be written by a vertex shader", type, number);
    }
    if (type == D3DSPR_TEMP && number < tempCount()) {
        dest->slot = static_cast<uint16_t>(kSlotTemp + number);
    } else if (type == D3DSPR_TEXTURE && number < 8) {
        dest->slot = static_cast<uint16_t>(kSlotTexture + number);
    } else {
        return fail("register type %u number %u cannot be written by a pixel shader", type, number);
    }
    // texkill carries its register in the destination position but tests it instead of writing it,
    // so the slot is replaced by the no-slot value; regType and regNumber still tell which
    // register to test.
    if (op.opcode == D3DSIO_TEXKILL) dest->slot = kSlotCount;
    return true;
}

// Fills s from one token. index is the operand's position among the sources, needed because a
// matrix macro reads several registers from its second source.
bool Decoder::decodeSource(uint32_t token, const ShaderOpInfo& op, int index, SHADER_Operand* s) {
    uint32_t type = registerType(token), number = registerNumber(token);
    uint32_t swizzle = (token & kSwizzleMask) >> kSwizzleShift;
    uint32_t modifier = (token & kSourceModifierMask) >> kSourceModifierShift;
    if (modifier > D3DSPSM_DW) return fail("source modifier %u is not a 1_x modifier", modifier);
    // Vertex shaders of this version know plain negation and no other source modifier.
    if (!p_->pixel && modifier != D3DSPSM_NONE && modifier != D3DSPSM_NEG)
        return fail("source modifier %u in a vertex shader", modifier);
    s->modifier = static_cast<uint8_t>(modifier);
    // Two bits per component, lowest pair first: 0xE4 unpacks to 0, 1, 2, 3 (.xyzw) and 0x00 to 0,
    // 0, 0, 0 (.xxxx).
    for (int c = 0; c < 4; ++c) s->swizzle[c] = static_cast<uint8_t>((swizzle >> (2 * c)) & 3u);
    s->regType = static_cast<uint8_t>(type);
    s->regNumber = static_cast<uint16_t>(number);
    bool relative = (token & kRelativeAddressing) != 0;
    if (relative && (p_->pixel || type != D3DSPR_CONST)) return fail("relative addressing on register type %u", type);
    // Matrix macros read consecutive registers from the second source.
    uint32_t rows = 1;
    if (index == 1) {
        switch (op.opcode) {
            case D3DSIO_M4x4:
            case D3DSIO_M3x4: rows = 4; break;
            case D3DSIO_M4x3:
            case D3DSIO_M3x3: rows = 3; break;
            case D3DSIO_M3x2: rows = 2; break;
            default: break;
        }
    }
    switch (type) {
        case D3DSPR_TEMP:
            // The whole run of rows has to fit: with 12 temporaries, m4x4 may start at r8 (8 + 4 =
            // 12) but not at r9.
            if (number + rows > tempCount()) break;
            s->kind = kOperandRegister;
            s->index = static_cast<uint16_t>(kSlotTemp + number);
            return true;
        case D3DSPR_INPUT:
            if (number + rows > (p_->pixel ? 2u : kShaderVertexInputs)) break;
            s->kind = kOperandRegister;
            s->index = static_cast<uint16_t>(kSlotInput + number);
            return true;
        case D3DSPR_CONST:
            if (number >= constantCount()) break;
            // For a relative operand, index is just the base; the address register's value is
            // added at run time, so the final register is unknown here.
            s->kind = relative ? kOperandRelative : kOperandConstant;
            s->index = static_cast<uint16_t>(number);
            return true;
        case D3DSPR_TEXTURE:  // t# in pixel shaders; a0 read directly is not a 1_1 form
            // D3DSPR_ADDR and D3DSPR_TEXTURE share one value, so a vertex shader naming a0 as a
            // source lands in this case and is refused.
            if (!p_->pixel || number >= 8) break;
            s->kind = kOperandRegister;
            s->index = static_cast<uint16_t>(kSlotTexture + number);
            return true;
        default: break;
    }
    return fail("register type %u number %u cannot be read here", type, number);
}

// Resets the program first, then decodes in one pass and resolves constants in a second. After a
// failure the program keeps whatever was decoded up to that point.
bool Decoder::run() {
    *p_ = SHADER_Program{};
    if (tokens_ == nullptr || count_ < 2) return fail("the stream is too short");
    uint32_t version = tokens_[0];
    uint8_t bit = SHADEROP_versionBit(version);
    if (bit == 0) return fail("unsupported version token 0x%08X", version);
    p_->pixel = bit != kShaderVs11;
    p_->version = version;
    minor_ = versionMinor(version);
    // Every ps_1_x version keeps the range the device reports (PixelShader1xMaxValue).
    p_->range = p_->pixel ? 8.0f : 0.0f;
    // -1 marks a constant register that has no def.
    p_->defIndexOf.assign(constantCount(), -1);
    pos_ = 1;
    bool ended = false;
    while (pos_ < count_) {
        uint32_t token = tokens_[pos_++];
        // Tested on the whole token before the opcode is extracted. Tokens after the end token are
        // not looked at.
        if (token == kEndToken) {
            ended = true;
            break;
        }
        uint32_t opcode = token & kOpcodeMask;
        if (opcode == D3DSIO_COMMENT) {
            // The comment length is counted in tokens and excludes the instruction token itself.
            // The body is skipped unread, since it may hold arbitrary bits.
            uint32_t size = (token & kCommentSizeMask) >> kCommentSizeShift;
            if (size > count_ - pos_) return fail("a comment runs past the end of the stream");
            pos_ += size;
            continue;
        }
        // A set top bit here means the previous instruction had more operands than its table entry
        // calls for.
        if ((token & kParameterBit) != 0) return fail("instruction token expected, found 0x%08X", token);
        const ShaderOpInfo* op = SHADEROP_findByOpcode(opcode, bit);
        if (op == nullptr) return fail("opcode %u does not exist in this version", opcode);
        bool coissue = (token & kCoIssue) != 0;
        // The flag sits on the second instruction of a pair. The one before must be arithmetic and
        // not itself flagged, which limits a group to two. The empty() test has to come before
        // back(), and the lookup of the previous opcode cannot return null because that opcode was
        // found with the same version bit.
        if (coissue && (!p_->pixel || op->kind != kShaderOpArithmetic || p_->code.empty() || p_->code.back().coissue ||
                        SHADEROP_findByOpcode(p_->code.back().opcode, bit)->kind != kShaderOpArithmetic))
            return fail("co-issue flag where no arithmetic instruction can pair");
        if (op->kind == kShaderOpPhase) continue;
        if (op->kind == kShaderOpDeclare) {
            uint32_t usage = 0, reg = 0;
            if (!take(&usage) || !take(&reg)) return false;
            if (registerType(reg) != D3DSPR_INPUT || registerNumber(reg) >= kShaderVertexInputs)
                return fail("dcl of something other than an input register");
            // For example, dcl_texcoord1 v3 is stored as register 3, usage 5, usage index 1.
            p_->inputs.push_back({static_cast<uint8_t>(registerNumber(reg)),
                                  static_cast<uint8_t>(usage & kDclUsageMask),
                                  static_cast<uint8_t>((usage & kDclUsageIndexMask) >> kDclUsageIndexShift)});
            continue;
        }
        if (op->kind == kShaderOpDefine) {
            uint32_t reg = 0;
            if (!take(&reg)) return false;
            // The four values are raw floats, so take() cannot read them: their top bit is the
            // sign, and a positive number would be refused as a non-parameter token. The length is
            // therefore checked here for all four at once.
            if (count_ - pos_ < 4) return fail("def runs past the end of the stream");
            if (registerType(reg) != D3DSPR_CONST || registerNumber(reg) >= constantCount())
                return fail("def of something other than a constant register");
            uint32_t number = registerNumber(reg);
            int16_t at = p_->defIndexOf[number];
            // Values are stored in groups of four in order of first definition. With def c5 then
            // def c2, c5 gets group 0 and c2 gets group 1, at values 4 to 7. A second def of the
            // same register reuses its group, so the last one wins.
            if (at < 0) {
                at = static_cast<int16_t>(p_->defValues.size() / 4);
                p_->defValues.resize(p_->defValues.size() + 4);
                p_->defIndexOf[number] = at;
            }
            for (int c = 0; c < 4; ++c) {
                float v = 0.0f;
                std::memcpy(&v, &tokens_[pos_++], sizeof v);
                // Pixel shader constants are limited to -1 through 1, so 2.5 is stored as 1.
                if (p_->pixel) v = v >= 1.0f ? 1.0f : (v >= -1.0f ? v : -1.0f);  // also turns NaN into -1
                p_->defValues[static_cast<size_t>(at) * 4 + static_cast<size_t>(c)] = v;
            }
            continue;
        }
        SHADER_Instruction in{};
        in.opcode = static_cast<uint16_t>(opcode);
        in.coissue = coissue ? 1 : 0;
        in.sourceCount = op->sources;
        if (op->hasDest) {
            uint32_t t = 0;
            if (!take(&t) || !decodeDest(t, *op, &in.dest)) return false;
        } else {
            in.dest.slot = kSlotCount;
        }
        // Operands follow in stream order, destination first. The table's source count must not
        // exceed the size of in.source.
        for (int i = 0; i < op->sources; ++i) {
            uint32_t t = 0;
            if (!take(&t) || !decodeSource(t, *op, i, &in.source[i])) return false;
        }
        p_->code.push_back(in);
    }
    if (!ended) return fail("the stream has no end token");
    // def may follow the instructions that read it: point plain constant reads at their defs.
    for (SHADER_Instruction& in : p_->code) {
        for (int i = 0; i < in.sourceCount; ++i) {
            SHADER_Operand& s = in.source[i];
            // From here index means a group in defValues, no longer a register number; regNumber
            // still holds the latter. Relative reads keep their kind, since their register is not
            // known until run time.
            if (s.kind == kOperandConstant && p_->defIndexOf[s.index] >= 0) {
                s.kind = kOperandDefined;
                s.index = static_cast<uint16_t>(p_->defIndexOf[s.index]);
            }
        }
    }
    return true;
}

}  // namespace

// program must not be null, as it is reset before anything is checked; error may be. On success
// error is left untouched.
bool SHADERVM_decode(const uint32_t* tokens, size_t count, SHADER_Program* program, std::string* error) {
    return Decoder(tokens, count, program, error).run();
}
