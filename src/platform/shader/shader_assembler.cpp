/*
 * Translates shader assembly for vs_1_1 and ps_1_1 to ps_1_4 into Direct3D shader tokens. The
 * entry point runs the preprocessor and gives its lines to a fresh Assembler, whose first line
 * selects the VersionRules that the later checks consult. Each further line is split, checked and
 * appended to out_, while members carry what the order and read-before-write rules need, so lines
 * must arrive in program order. A bad line is reported with its file and line and the pass goes
 * on, so one run can list many errors; the tokens reach the caller only when there were none.
 */
#include "platform/shader/shader_assembler.h"

#include "platform/ascii_case.h"
#include "platform/shader/shader_opcodes.h"
#include "platform/shader/shader_tokens.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

using namespace shadertoken;

namespace {

// Caps the messages, not the count: errors past the fiftieth are still counted and still make the
// run fail.
constexpr int kMaxAssemblerErrors = 50;

// ---- what each version allows ------------------------------------------------------------------
struct VersionRules {
    // pixel and minor together are the key that parseVersion looks up.
    bool pixel;
    uint32_t minor;
    // Passed to SHADEROP_findByName to select the instructions this version has.
    uint8_t bit;
    // These are counts, so the valid register numbers run from 0 to one less.
    uint32_t temps, inputs, constants, textures;
    // Read-port limits: distinct registers of a type that one instruction may read.
    uint32_t portConst, portTemp, portTexture, portInput;
};

// Read the last row as an example: ps_1_4 has r0 to r5, v0 and v1, c0 to c7 and six texture
// registers, and one instruction may read two different constants, three temporaries, one texture
// register and two inputs.
const VersionRules kRules[] = {
    {false, 1, kShaderVs11, 12, 16, 256, 0, 1, 3, 0, 1}, {true, 1, kShaderPs11, 2, 2, 8, 4, 2, 2, 2, 2},
    {true, 2, kShaderPs12, 2, 2, 8, 4, 2, 2, 3, 2},      {true, 3, kShaderPs13, 2, 2, 8, 4, 2, 2, 3, 2},
    {true, 4, kShaderPs14, 6, 2, 8, 6, 2, 3, 1, 2},
};

constexpr uint32_t kVertexSlotLimit = 128;
// Counted per phase, because checkOrdering sets the count back to 0 at a phase instruction.
constexpr uint32_t kPixelArithmeticLimit = 8;

// A parsed register. When relative is set, number is the constant base to which a0.x is added at
// run time. The parser does not check the range; registerInRange does.
struct Register {
    uint32_t type = 0;
    uint32_t number = 0;
    bool relative = false;
};

// A parsed destination. Bit 0 of the mask is x (or r) and bit 3 is w (or a). shift is a power of
// two: 1 for _x2, 3 for _x8, -1 for _d2.
struct Dest {
    Register reg;
    uint32_t mask = 0xF;
    bool saturate = false;
    int shift = 0;
};

struct Source {
    Register reg;
    uint32_t swizzle = kSwizzleIdentity;
    uint32_t modifier = D3DSPSM_NONE;
};

std::string lower(std::string s) {
    for (char& c : s) c = PLATFORM_toLowerAscii(c);
    return s;
}

// Lets operands be spaced freely: "c[ a0.x + 3 ]" is parsed as "c[a0.x+3]".
std::string withoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// Parses a decimal register number of at most four digits at s[pos]; false when none.
bool parseNumber(const std::string& s, size_t* pos, uint32_t* value) {
    // Four digits keep the value at 9999 or below, so the sum cannot overflow. A fifth digit fails
    // the parse instead of being left over as trailing text.
    size_t b = *pos;
    uint32_t v = 0;
    while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos])) && *pos - b < 4)
        v = v * 10 + static_cast<uint32_t>(s[(*pos)++] - '0');
    if (*pos == b || (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos])))) return false;
    *value = v;
    return true;
}

// Colour and position letters share the indices 0 to 3 and may be mixed, as in .xg; any other
// character gives -1, which ends a swizzle and makes a write mask invalid.
int componentIndex(char c) {
    switch (c) {
        case 'x':
        case 'r': return 0;
        case 'y':
        case 'g': return 1;
        case 'z':
        case 'b': return 2;
        case 'w':
        case 'a': return 3;
        default: return -1;
    }
}

// Assembles one shader. Nothing resets the members, so each shader needs a new object. The options
// and the error string are borrowed and must outlive it.
class Assembler {
public:
    Assembler(const SHADERASM_Options& options, std::string* errors) : options_(options), errors_(errors) {}

    bool run(const SHADERPP_Output& input, std::vector<uint32_t>* tokens);

private:
    // Reports an error on the line being assembled; returns false for convenience.
    bool fail(const std::string& message) {
        if (errorCount_ < kMaxAssemblerErrors)
            SHADERPP_appendError(errors_, (*files_)[line_->file], line_->line, message);
        ++errorCount_;
        return false;
    }
    // skipValidation turns off just the checks that ask here: reads before writes, undeclared
    // inputs, read ports and the final test that the output was written. Register ranges, masks,
    // modifiers and ordering are checked regardless.
    bool validating() const { return !options_.skipValidation; }

    bool parseVersion(const std::string& text);
    bool parseRegister(const std::string& text, size_t* pos, Register* reg);
    bool parseDest(const std::string& text, Dest* dest);
    bool parseSource(const std::string& text, Source* source);
    bool parseFloat(const std::string& text, float* value);
    bool assembleLine(const std::string& text);
    bool assembleDeclaration(const std::string& usage, const std::vector<std::string>& operands);
    bool assembleDefinition(const std::vector<std::string>& operands);
    bool checkDest(const ShaderOpInfo& op, const Dest& dest);
    bool checkSource(const ShaderOpInfo& op, int index, const Source& source);
    bool checkReadPorts(const std::vector<Source>& sources);
    bool checkOrdering(const ShaderOpInfo& op, bool coissue);
    void recordWrite(const Dest& dest);
    bool registerInRange(const Register& reg);
    std::string registerName(const Register& reg) const;
    uint32_t destToken(const Dest& dest) const;
    static uint32_t sourceToken(const Source& source);

    const SHADERASM_Options& options_;
    std::string* errors_;
    // These two point into the input given to run, and fail() reads both, so they must be set
    // before anything can report an error.
    const std::vector<std::string>* files_ = nullptr;
    const SHADERPP_Line* line_ = nullptr;
    int errorCount_ = 0;

    // Null until parseVersion succeeds; the register and instruction code uses it without a test,
    // so no line may be assembled before that.
    const VersionRules* rules_ = nullptr;
    std::vector<uint32_t> out_;

    // Program state the ordering and read-before-write rules need.
    bool sawInstruction_ = false;  // any instruction other than def/dcl
    bool sawArithmetic_ = false;   // in the current phase
    bool sawPhase_ = false;
    uint32_t textureCount_ = 0;     // in the current phase
    uint32_t arithmeticCount_ = 0;  // in the current phase
    uint32_t vertexSlots_ = 0;
    // False after a '+' line, which keeps pairs from growing into triples.
    bool lastWasPairable_ = false;  // the previous instruction may start a co-issue pair
    uint32_t lastMask_ = 0;
    // Sized for the largest version, the 12 temporaries of vs_1_1. One flag covers a whole
    // register, so writing a single component marks all of it as written.
    bool tempWritten_[12] = {};
    bool textureWritten_[8] = {};
    bool positionWritten_ = false;
    bool addressWritten_ = false;
    std::set<uint32_t> declaredInputs_;
};

bool Assembler::parseVersion(const std::string& text) {
    // Case, spaces and dots are evened out, so "PS.1.4" and "ps_1_4" name the same version.
    std::string v = lower(withoutSpaces(text));
    for (char& c : v)
        if (c == '.') c = '_';
    bool pixel = v.rfind("ps_1_", 0) == 0;
    bool vertex = v.rfind("vs_1_", 0) == 0;
    // Exactly six characters leave one for the minor version, so "ps_1_10" is refused.
    if ((!pixel && !vertex) || v.size() != 6) return false;
    // A character that is no digit gives a number that matches no row, so the lookup refuses it
    // without a test of its own.
    uint32_t minor = static_cast<uint32_t>(v[5] - '0');
    for (const VersionRules& r : kRules) {
        if (r.pixel == pixel && r.minor == minor) {
            rules_ = &r;
            // The version is the first token of the stream, ahead of everything that assembleLine
            // appends.
            out_.push_back(pixel ? pixelVersion(1, minor) : vertexVersion(1, minor));
            return true;
        }
    }
    return false;
}

// Expects lower-case text without spaces. Moves pos past the register and leaves any mask, swizzle
// or modifier there for the caller. Fails without a message, because the callers know the full
// operand text and report it.
bool Assembler::parseRegister(const std::string& s, size_t* pos, Register* reg) {
    auto starts = [&](const char* prefix) { return s.compare(*pos, std::strlen(prefix), prefix) == 0; };
    *reg = Register{};
    if (starts("opos")) {
        *pos += 4;
        reg->type = D3DSPR_RASTOUT;
        reg->number = D3DSRO_POSITION;
        return true;
    }
    if (starts("ofog")) {
        *pos += 4;
        reg->type = D3DSPR_RASTOUT;
        reg->number = D3DSRO_FOG;
        return true;
    }
    if (starts("opts")) {
        *pos += 4;
        reg->type = D3DSPR_RASTOUT;
        reg->number = D3DSRO_POINT_SIZE;
        return true;
    }
    // The second letter picks the bank: "od1" is colour output 1 and "ot3" is texture coordinate
    // output 3.
    if (starts("od") || starts("ot")) {
        reg->type = s[*pos + 1] == 'd' ? D3DSPR_ATTROUT : D3DSPR_TEXCRDOUT;
        *pos += 2;
        return parseNumber(s, pos, &reg->number);
    }
    if (*pos >= s.size()) return false;
    char c = s[(*pos)++];
    switch (c) {
        case 'r': reg->type = D3DSPR_TEMP; break;
        case 'v': reg->type = D3DSPR_INPUT; break;
        case 't': reg->type = D3DSPR_TEXTURE; break;
        case 'a': reg->type = D3DSPR_ADDR; break;
        case 'c': reg->type = D3DSPR_CONST; break;
        default: return false;
    }
    // The texture and address types share one code in the token format, so the letter has to be
    // checked against the kind of shader here; afterwards the two cannot be told apart by type.
    if (c == 't' && !rules_->pixel) return false;
    if (c == 'a' && rules_->pixel) return false;
    // Relative constant addressing: c[a0.x + n], c[n + a0.x], c[a0.x], cN[a0.x].
    uint32_t base = 0;
    bool haveBase = false;
    // The number may be the whole register, as in c7, or a base in front of brackets, as in
    // c4[a0.x+2]; what follows decides.
    if (c == 'c' && *pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) {
        if (!parseNumber(s, pos, &base)) return false;
        haveBase = true;
    }
    if (c == 'c' && *pos < s.size() && s[*pos] == '[') {
        size_t close = s.find(']', *pos);
        if (close == std::string::npos) return false;
        std::string inside = s.substr(*pos + 1, close - *pos - 1);
        *pos = close + 1;
        bool sawAddress = false;
        size_t start = 0;
        // Splits the brackets at each '+'. For c4[a0.x+2] the base starts at 4, the first term
        // sets sawAddress and the second raises the base to 6. The test is <= so that a trailing
        // '+' yields one more, empty term, which parseNumber then refuses.
        while (start <= inside.size()) {
            size_t plus = inside.find('+', start);
            std::string term = inside.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            if (term == "a0.x" || term == "a0") {
                if (sawAddress) return false;
                sawAddress = true;
            } else {
                size_t p = 0;
                uint32_t offset = 0;
                if (!parseNumber(term, &p, &offset) || p != term.size()) return false;
                base += offset;
            }
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        // Brackets without a0, such as c[3], are not accepted as another spelling of c3.
        if (!sawAddress) return false;
        reg->relative = true;
        reg->number = base;
        return true;
    }
    if (haveBase) {
        reg->number = base;
        return true;
    }
    return parseNumber(s, pos, &reg->number);
}

// Types not listed get a limit of 0, so no number of theirs is in range.
bool Assembler::registerInRange(const Register& reg) {
    uint32_t limit = 0;
    switch (reg.type) {
        case D3DSPR_TEMP: limit = rules_->temps; break;
        case D3DSPR_INPUT: limit = rules_->inputs; break;
        case D3DSPR_CONST: limit = rules_->constants; break;
        case D3DSPR_TEXTURE: limit = rules_->pixel ? rules_->textures : 1; break;  // a0 in vertex shaders
        // The three numbers are oPos, oFog and oPts.
        case D3DSPR_RASTOUT: limit = 3; break;
        case D3DSPR_ATTROUT: limit = 2; break;
        case D3DSPR_TEXCRDOUT: limit = 8; break;
        default: limit = 0; break;
    }
    // A relative base may sit anywhere in the constant file; a0.x moves it at run time.
    return reg.number < limit;
}

// Spells a register for error messages. The shared texture and address type is named t or a by the
// kind of shader.
std::string Assembler::registerName(const Register& reg) const {
    std::string n = std::to_string(reg.number);
    switch (reg.type) {
        case D3DSPR_TEMP: return "r" + n;
        case D3DSPR_INPUT: return "v" + n;
        case D3DSPR_CONST: return reg.relative ? "c[a0.x + " + n + "]" : "c" + n;
        case D3DSPR_TEXTURE: return rules_->pixel ? "t" + n : "a" + n;
        case D3DSPR_RASTOUT: return reg.number == 0 ? "oPos" : reg.number == 1 ? "oFog" : "oPts";
        case D3DSPR_ATTROUT: return "oD" + n;
        case D3DSPR_TEXCRDOUT: return "oT" + n;
        default: return "register";
    }
}

bool Assembler::parseDest(const std::string& text, Dest* dest) {
    std::string s = lower(withoutSpaces(text));
    size_t pos = 0;
    // The range is not checked here; checkDest, or the def and dcl code, does that once the
    // instruction is known.
    if (!parseRegister(s, &pos, &dest->reg)) return fail("invalid destination register '" + text + "'");
    dest->mask = 0xF;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        uint32_t mask = 0;
        int last = -1;
        if (pos == s.size()) return fail("empty write mask in '" + text + "'");
        while (pos < s.size()) {
            int c = componentIndex(s[pos++]);
            // Components must rise strictly, which rules out both a wrong order and repeats: .xz
            // gives the mask 0x5, while .zx and .xx are refused.
            if (c < 0 || c <= last) return fail("invalid write mask in '" + text + "'");
            mask |= 1u << c;
            last = c;
        }
        dest->mask = mask;
    }
    if (pos != s.size()) return fail("unexpected text after destination '" + text + "'");
    if (dest->reg.relative) return fail("relative addressing is not allowed on a destination");
    return true;
}

bool Assembler::parseSource(const std::string& text, Source* source) {
    std::string s = lower(withoutSpaces(text));
    size_t pos = 0;
    bool negate = false, complement = false;
    // "1-" is tested first because it begins with a digit that parseRegister would refuse. It
    // selects the complement, not a subtraction.
    if (s.compare(0, 2, "1-") == 0) {
        complement = true;
        pos = 2;
    } else if (!s.empty() && s[0] == '-') {
        negate = true;
        pos = 1;
    }
    if (!parseRegister(s, &pos, &source->reg)) return fail("invalid source register '" + text + "'");
    uint32_t suffix = D3DSPSM_NONE;
    bool sawSwizzle = false;
    // Takes at most one modifier and then at most one swizzle, in that order. r0_bias.a passes; in
    // r0.a_bias the underscore comes after the swizzle and falls through to the error.
    while (pos < s.size()) {
        if (s[pos] == '_' && suffix == D3DSPSM_NONE && !sawSwizzle) {
            size_t b = ++pos;
            while (pos < s.size() && std::isalnum(static_cast<unsigned char>(s[pos]))) ++pos;
            std::string name = s.substr(b, pos - b);
            if (name == "bias")
                suffix = D3DSPSM_BIAS;
            else if (name == "bx2")
                suffix = D3DSPSM_SIGN;
            else if (name == "x2")
                suffix = D3DSPSM_X2;
            else if (name == "dz" || name == "db")
                suffix = D3DSPSM_DZ;
            else if (name == "dw" || name == "da")
                suffix = D3DSPSM_DW;
            else
                return fail("unknown source modifier '_" + name + "'");
            continue;
        }
        if (s[pos] == '.' && !sawSwizzle) {
            ++pos;
            int comps[4];
            int n = 0;
            while (pos < s.size() && n < 4 && componentIndex(s[pos]) >= 0) comps[n++] = componentIndex(s[pos++]);
            if (n == 0) return fail("invalid swizzle in '" + text + "'");
            uint32_t swizzle = 0;
            // The last component given fills the remaining places: .a becomes 0xFF and .xy becomes
            // x, y, y, y, or 0x54. A fifth letter is left in the text and is refused on the next
            // turn of the loop.
            for (int i = 0; i < 4; ++i) swizzle |= static_cast<uint32_t>(comps[i < n ? i : n - 1]) << (2 * i);
            source->swizzle = swizzle;
            sawSwizzle = true;
            continue;
        }
        return fail("unexpected text in source '" + text + "'");
    }
    // A source token has a single modifier field, so a combination needs a code of its own.
    // Negation has one with _bias, _bx2 and _x2, but the complement has none with anything.
    if (complement && (negate || suffix != D3DSPSM_NONE)) return fail("'1-' cannot be combined with other modifiers");
    if (complement)
        source->modifier = D3DSPSM_COMP;
    else if (suffix == D3DSPSM_NONE)
        source->modifier = negate ? D3DSPSM_NEG : D3DSPSM_NONE;
    else if (suffix == D3DSPSM_BIAS)
        source->modifier = negate ? D3DSPSM_BIASNEG : D3DSPSM_BIAS;
    else if (suffix == D3DSPSM_SIGN)
        source->modifier = negate ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN;
    else if (suffix == D3DSPSM_X2)
        source->modifier = negate ? D3DSPSM_X2NEG : D3DSPSM_X2;
    else if (negate)
        return fail("'-' cannot be combined with _dz or _dw");
    else
        source->modifier = suffix;
    return true;
}

bool Assembler::parseFloat(const std::string& text, float* value) {
    std::string s = withoutSpaces(text);
    // Allows the C suffix, so 0.5f reads as 0.5.
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F')) s.pop_back();
    if (s.empty()) return false;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(begin, &end);
    // strtof must consume the whole text, so "1.0abc" fails. A value too large for a float comes
    // back infinite and fails as well.
    if (end != begin + s.size() || !std::isfinite(v)) return false;
    // Hexadecimal floats, "inf" and "nan" are C spellings, not assembly ones.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    *value = v;
    return true;
}

uint32_t Assembler::destToken(const Dest& dest) const {
    uint32_t token = encodeRegister(dest.reg.type, dest.reg.number) | (dest.mask << kWriteMaskShift);
    if (dest.saturate) token |= D3DSPDM_SATURATE;
    // The scale is stored as a four-bit two's complement number: _x2 is 0x1, _d2 is 0xF and _d8 is
    // 0xD. Without the mask a negative shift would set every higher bit of the token.
    token |= (static_cast<uint32_t>(dest.shift) & 0xFu) << kResultShiftShift;
    return token;
}

uint32_t Assembler::sourceToken(const Source& source) {
    uint32_t token = encodeRegister(source.reg.type, source.reg.number) | (source.swizzle << kSwizzleShift) |
                     (source.modifier << kSourceModifierShift);
    // The flag changes the meaning of the number already encoded from a constant's index to the
    // base that a0.x moves.
    if (source.reg.relative) token |= kRelativeAddressing;
    return token;
}

// Rules for the destination of an instruction.
bool Assembler::checkDest(const ShaderOpInfo& op, const Dest& dest) {
    const Register& r = dest.reg;
    if (!registerInRange(r)) return fail("register " + registerName(r) + " does not exist in this version");
    bool texture = op.kind == kShaderOpTexture;
    // Vertex shaders are settled in this block; the rules after it are for pixel shaders.
    if (!rules_->pixel) {
        if (r.type == D3DSPR_INPUT || r.type == D3DSPR_CONST) return fail(registerName(r) + " cannot be written");
        if (r.type == D3DSPR_ADDR) {
            if (op.opcode != D3DSIO_MOV) return fail("only mov can write a0");
            // 0x1 is .x alone, so a mov to a0 without a mask is refused too, because its mask
            // defaults to 0xF.
            if (dest.mask != 0x1) return fail("a0 must be written with the mask .x");
        }
        return true;
    }
    if (r.type == D3DSPR_INPUT || r.type == D3DSPR_CONST) return fail(registerName(r) + " cannot be written");
    if (r.type != D3DSPR_TEMP && r.type != D3DSPR_TEXTURE)
        return fail(registerName(r) + " is not a pixel shader register");
    if (op.opcode == D3DSIO_TEXKILL) {
        // texkill names the register it tests in a destination token.
        if (rules_->minor < 4 && r.type != D3DSPR_TEXTURE) return fail("texkill tests a texture register");
        if (dest.mask != 0xF) return fail("texkill tests the whole register");
        return true;
    }
    // ps_1_4 is settled in this block, so the rules after it apply to ps_1_1 to ps_1_3.
    if (rules_->minor == 4) {
        if (r.type != D3DSPR_TEMP) return fail("ps_1_4 instructions write temporary registers only");
        if (op.opcode == D3DSIO_TEXDEPTH && r.number != 5) return fail("texdepth writes r5");
        if (op.opcode == D3DSIO_BEM && dest.mask != 0x3) return fail("bem writes the mask .rg");
        if (op.opcode == D3DSIO_TEX && dest.mask != 0xF) return fail("texld writes the whole register");
        if (op.opcode == D3DSIO_TEXCOORD && dest.mask != 0xF && dest.mask != 0x7 && dest.mask != 0x3)
            return fail("texcrd writes .rgba, .rgb or .rg");
        return true;
    }
    if (texture && r.type != D3DSPR_TEXTURE) return fail("texture instructions write texture registers");
    if (texture && dest.mask != 0xF) return fail("texture instructions write the whole register");
    // 0xF is all four components, 0x7 the colour and 0x8 the alpha. The last two do not overlap,
    // so they can form a co-issued pair.
    if (!texture && dest.mask != 0xF && dest.mask != 0x7 && dest.mask != 0x8)
        return fail("ps_1_" + std::to_string(rules_->minor) + " write masks are .rgba, .rgb or .a");
    return true;
}

bool Assembler::checkSource(const ShaderOpInfo& op, int index, const Source& s) {
    const Register& r = s.reg;
    // Relative constants skip this test so that the two below can give them messages of their own.
    if (!r.relative && !registerInRange(r))
        return fail("register " + registerName(r) + " does not exist in this version");
    if (r.relative && (r.type != D3DSPR_CONST || rules_->pixel))
        return fail("only vertex shader constants can be addressed by a0");
    if (r.relative && r.number >= rules_->constants)
        return fail("relative base " + std::to_string(r.number) + " is out of range");
    // A matrix instruction names the first row in its second source and reads the rows after it
    // too. In vs_1_1, m4x4 with rows from r9 needs r9 to r12, but the last temporary is r11, which
    // the message names. The comparison relies on the five matrix opcodes being numbered
    // consecutively.
    uint32_t rows = 1;
    if (index == 1 && op.opcode >= D3DSIO_M4x4 && op.opcode <= D3DSIO_M3x2)
        rows = op.opcode == D3DSIO_M4x4 || op.opcode == D3DSIO_M3x4 ? 4 : op.opcode == D3DSIO_M3x2 ? 2 : 3;
    if (rows > 1 && !r.relative && r.type != D3DSPR_CONST) {
        Register lastRow = r;
        lastRow.number = r.number + rows - 1;
        if (!registerInRange(lastRow)) {
            lastRow.number = (r.type == D3DSPR_TEMP ? rules_->temps : rules_->inputs) - 1;
            return fail("the matrix rows run past " + registerName(lastRow));
        }
    }
    if (!rules_->pixel) {
        if (r.type == D3DSPR_ADDR) return fail("a0 can be read only as a relative address");
        // A write to a0 counts from the next instruction on, because recordWrite runs after the
        // sources have been checked.
        if (r.relative && validating() && !addressWritten_) return fail("a0 is read before it is written");
        if (r.type == D3DSPR_RASTOUT || r.type == D3DSPR_ATTROUT || r.type == D3DSPR_TEXCRDOUT)
            return fail("output register " + registerName(r) + " cannot be read");
        if (s.modifier != D3DSPSM_NONE && s.modifier != D3DSPSM_NEG)
            return fail("vs_1_1 sources take no modifier other than '-'");
        if (r.type == D3DSPR_INPUT && validating() && declaredInputs_.count(r.number) == 0)
            return fail("input " + registerName(r) + " is read but not declared with dcl");
    } else {
        if (r.type != D3DSPR_TEMP && r.type != D3DSPR_TEXTURE && r.type != D3DSPR_INPUT && r.type != D3DSPR_CONST)
            return fail(registerName(r) + " is not a pixel shader register");
        bool texture = op.kind == kShaderOpTexture;
        bool ps14 = rules_->minor == 4;
        if ((s.modifier == D3DSPSM_X2 || s.modifier == D3DSPSM_X2NEG) && !ps14)
            return fail("the _x2 source modifier needs ps_1_4");
        bool divide = s.modifier == D3DSPSM_DZ || s.modifier == D3DSPSM_DW;
        if (divide && !(ps14 && (op.opcode == D3DSIO_TEX || op.opcode == D3DSIO_TEXCOORD)))
            return fail("_dz and _dw apply to texld and texcrd sources only");
        if (texture) {
            if (op.opcode == D3DSIO_TEXM3x3SPEC && index == 1) {
                if (r.type != D3DSPR_CONST) return fail("texm3x3spec takes its eye vector from a constant");
            } else if (ps14) {
                bool temp = r.type == D3DSPR_TEMP;
                // Before phase, texld and texcrd can read texture coordinates only. After it,
                // texld may also read a temporary, which is how a computed coordinate gets into a
                // texture lookup.
                if (r.type != D3DSPR_TEXTURE && !(temp && op.opcode == D3DSIO_TEX && sawPhase_))
                    return fail("this source must be a texture coordinate register (or a temporary after phase)");
                if (s.modifier != D3DSPSM_NONE && !divide) return fail("texld and texcrd sources take only _dz or _dw");
                // A shorter swizzle repeats its last component, so .xyz is 0xA4 (x, y, z, z) and
                // .xyw is 0xF4 (x, y, w, w).
                if (s.swizzle != kSwizzleIdentity && s.swizzle != 0xA4u && s.swizzle != 0xF4u)
                    return fail("texld and texcrd sources select .xyz or .xyw");
                if (divide && temp) return fail("_dz and _dw apply to texture coordinate registers only");
            } else if (r.type != D3DSPR_TEXTURE) {
                return fail("texture instructions read texture registers");
            }
        } else if (ps14 && r.type == D3DSPR_TEXTURE) {
            return fail("ps_1_4 arithmetic cannot read texture coordinate registers");
        }
        if (!texture) {
            uint32_t swz = s.swizzle;
            // The four codes repeat x, y, z or w in all places. The test below also lets 0xA4
            // through, which is .rgb with blue repeated.
            bool replicate = swz == 0x00u || swz == 0x55u || swz == 0xAAu || swz == 0xFFu;
            if (swz != kSwizzleIdentity && !replicate && swz != 0xA4u)
                return fail("pixel shader sources select a single component (.r, .g, .b or .a)");
        }
        // 0xFF is .a in every place, so the condition must be written r0.a; plain r0 is refused.
        if (op.opcode == D3DSIO_CND && index == 0 && !ps14 &&
            !(r.type == D3DSPR_TEMP && r.number == 0 && s.swizzle == 0xFFu))
            return fail("cnd takes its condition from r0.a in this version");
    }
    if (validating()) {
        // The bounds keep the index inside the flag arrays. Texture registers are left out for
        // ps_1_4, where they carry incoming coordinates that no instruction writes, and for vertex
        // shaders, where the same type code means a0.
        bool unwritten = (r.type == D3DSPR_TEMP && r.number < 12 && !tempWritten_[r.number]) ||
                         (rules_->pixel && rules_->minor < 4 && r.type == D3DSPR_TEXTURE && r.number < 8 &&
                          !textureWritten_[r.number]);
        if (unwritten) return fail(registerName(r) + " is read before it is written");
    }
    return true;
}

// Counts different registers, not operands: mad r0, c1, c1, c2 reads two constants, which ps_1_1
// allows and vs_1_1, with its limit of one, does not.
bool Assembler::checkReadPorts(const std::vector<Source>& sources) {
    std::set<std::pair<uint32_t, uint32_t>> seen;
    uint32_t counts[16] = {};
    for (const Source& s : sources) {
        // The extra bit keeps c[a0.x + 3] apart from c3, since they may be different registers at
        // run time. Constant numbers stay below 256, so the bit cannot clash with one.
        uint32_t key = s.reg.relative ? 0x800u | s.reg.number : s.reg.number;
        if (seen.insert({s.reg.type, key}).second && s.reg.type < 16) ++counts[s.reg.type];
    }
    struct Port {
        uint32_t type;
        uint32_t limit;
        const char* name;
    };
    // The limit of 99 in effect switches the texture check off for vertex shaders, where that type
    // code means a0.
    const Port ports[] = {
        {D3DSPR_CONST, rules_->portConst, "constant"},
        {D3DSPR_TEMP, rules_->portTemp, "temporary"},
        {D3DSPR_INPUT, rules_->portInput, rules_->pixel ? "colour" : "input"},
        {D3DSPR_TEXTURE, rules_->pixel ? rules_->portTexture : 99u, "texture"},
    };
    for (const Port& p : ports) {
        if (counts[p.type] > p.limit)
            return fail("too many different " + std::string(p.name) + " registers read by one instruction (at most " +
                        std::to_string(p.limit) + ")");
    }
    return true;
}

// Runs before the operands are parsed and changes the state as it checks, so it must be called
// once for each instruction. A line that later fails on its operands still counts towards the
// limits.
bool Assembler::checkOrdering(const ShaderOpInfo& op, bool coissue) {
    if (op.kind == kShaderOpDefine || op.kind == kShaderOpDeclare) {
        // def and dcl return without setting sawInstruction_, so they can follow one another in
        // any order.
        if (sawInstruction_) return fail(std::string(op.name) + " must come before the instructions");
        return true;
    }
    if (op.kind == kShaderOpPhase) {
        if (sawPhase_) return fail("only one phase instruction is allowed");
        sawPhase_ = true;
        // After phase the order and the limits start afresh: ps_1_4 may again use six texture
        // instructions followed by eight arithmetic ones.
        sawArithmetic_ = false;
        textureCount_ = arithmeticCount_ = 0;
        sawInstruction_ = true;
        lastWasPairable_ = false;
        return true;
    }
    sawInstruction_ = true;
    if (!rules_->pixel) {
        // Adds the slots given in the instruction table, not one per line, so an instruction that
        // costs several uses up the 128 faster.
        vertexSlots_ += op.slots;
        if (vertexSlots_ > kVertexSlotLimit) return fail("more than 128 instruction slots");
        return true;
    }
    if (op.kind == kShaderOpTexture) {
        if (sawArithmetic_) return fail("texture instructions must come before arithmetic instructions");
        if (++textureCount_ > rules_->textures) return fail("too many texture instructions");
        return true;
    }
    sawArithmetic_ = true;
    if (op.opcode == D3DSIO_BEM && sawPhase_) return fail("bem is allowed only before phase");
    // The second half of a co-issued pair is not counted, so eight arithmetic steps can hold up to
    // sixteen instructions.
    if (!coissue && ++arithmeticCount_ > kPixelArithmeticLimit)
        return fail("too many arithmetic instructions (at most 8)");
    return true;
}

void Assembler::recordWrite(const Dest& dest) {
    const Register& r = dest.reg;
    if (r.type == D3DSPR_TEMP && r.number < 12) tempWritten_[r.number] = true;
    if (rules_->pixel && r.type == D3DSPR_TEXTURE && r.number < 8) textureWritten_[r.number] = true;
    if (!rules_->pixel && r.type == D3DSPR_RASTOUT && r.number == D3DSRO_POSITION) positionWritten_ = true;
    // The vertex test matters here, because in a pixel shader the same type code means a texture
    // register.
    if (!rules_->pixel && r.type == D3DSPR_ADDR) addressWritten_ = true;
}

bool Assembler::assembleDeclaration(const std::string& usageText, const std::vector<std::string>& operands) {
    static const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                          "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                          "color",    "fog",         "depth",        "sample"};
    size_t n = 0;
    while (n < usageText.size() && std::isalpha(static_cast<unsigned char>(usageText[n]))) ++n;
    std::string name = usageText.substr(0, n);
    uint32_t index = 0;
    // "texcoord3" splits into the name and index 3. Without a number the index is 0; 15 is the
    // highest accepted.
    if (n < usageText.size()) {
        size_t p = n;
        if (!parseNumber(usageText, &p, &index) || p != usageText.size() || index > 15)
            return fail("invalid usage index in 'dcl_" + usageText + "'");
    }
    uint32_t usage = 0;
    bool found = false;
    for (uint32_t u = 0; u < sizeof kUsages / sizeof kUsages[0]; ++u)
        if (name == kUsages[u]) {
            // The position in kUsages is the usage code that goes into the token (position 0,
            // texcoord 5, color 10), so the order of that list must not change.
            usage = u;
            found = true;
        }
    if (!found) return fail("unknown declaration usage 'dcl_" + usageText + "'");
    if (operands.size() != 1) return fail("dcl takes one register");
    Dest dest;
    if (!parseDest(operands[0], &dest)) return false;
    if (dest.reg.type != D3DSPR_INPUT || !registerInRange(dest.reg))
        return fail("dcl declares an input register v0 to v15");
    // insert reports whether the number was new, so a single call both records the input for
    // checkSource and finds duplicates.
    if (!declaredInputs_.insert(dest.reg.number).second) return fail(registerName(dest.reg) + " is declared twice");
    out_.push_back(D3DSIO_DCL);
    // The token after the opcode packs the parameter bit, the usage and its index; the register
    // follows as an ordinary destination token.
    out_.push_back(kParameterBit | usage | (index << kDclUsageIndexShift));
    out_.push_back(destToken(dest));
    return true;
}

bool Assembler::assembleDefinition(const std::vector<std::string>& operands) {
    if (operands.size() != 5) return fail("def takes a constant register and four values");
    Dest dest;
    if (!parseDest(operands[0], &dest)) return false;
    if (dest.reg.type != D3DSPR_CONST || !registerInRange(dest.reg) || dest.mask != 0xF)
        return fail("def defines a whole constant register");
    out_.push_back(D3DSIO_DEF);
    out_.push_back(destToken(dest));
    for (int i = 1; i < 5; ++i) {
        float v = 0.0f;
        // By now the opcode and the register are already in out_. The incomplete definition does
        // no harm, because run discards out_ after any error.
        if (!parseFloat(operands[i], &v)) return fail("invalid number '" + operands[i] + "' in def");
        uint32_t bits = 0;
        // The float goes into the stream as its raw bits: 1.0 becomes 0x3F800000.
        std::memcpy(&bits, &v, sizeof bits);
        out_.push_back(bits);
    }
    return true;
}

bool Assembler::assembleLine(const std::string& rawText) {
    std::string text = rawText;
    bool coissue = false;
    // '+' marks the second half of a co-issued pair and may be followed by blanks before the
    // mnemonic.
    if (text[0] == '+') {
        coissue = true;
        text = text.substr(1);
        size_t b = text.find_first_not_of(" \t");
        text = b == std::string::npos ? std::string() : text.substr(b);
    }
    size_t end = text.find_first_of(" \t");
    std::string mnemonic = lower(text.substr(0, end));
    std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
    std::vector<std::string> operands;
    if (rest.find_first_not_of(" \t") != std::string::npos) {
        size_t start = 0;
        while (true) {
            size_t comma = rest.find(',', start);
            std::string operand = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            size_t b = operand.find_first_not_of(" \t"), e = operand.find_last_not_of(" \t");
            // Catches both a doubled comma and a trailing one, as in "mov r0, r1,".
            if (b == std::string::npos) return fail("empty operand");
            operands.push_back(operand.substr(b, e - b + 1));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }

    size_t underscore = mnemonic.find('_');
    // The name ends at the first underscore: mul_x2_sat is looked up as mul, and dcl_texcoord3 as
    // dcl.
    std::string base = mnemonic.substr(0, underscore);
    bool elsewhere = false;
    const ShaderOpInfo* op = SHADEROP_findByName(base.c_str(), base.size(), rules_->bit, &elsewhere);
    if (op == nullptr) {
        if (base == "vs" || base == "ps") return fail("the version may be given only once, on the first line");
        // elsewhere tells an instruction that belongs to another version from a misspelt one, so
        // that the message can say which it is.
        return fail(elsewhere ? "'" + base + "' is not available in this shader version"
                              : "unknown instruction '" + base + "'");
    }
    if (coissue && (!rules_->pixel || op->kind != kShaderOpArithmetic || !lastWasPairable_))
        return fail("'+' pairs a pixel arithmetic instruction with the one before it");
    if (!checkOrdering(*op, coissue)) return false;

    // Handled before the modifier loop, because what follows the underscore here is a usage and
    // not an instruction modifier.
    if (op->kind == kShaderOpDeclare) {
        if (underscore == std::string::npos) return fail("dcl needs a usage, as in dcl_position");
        return assembleDeclaration(mnemonic.substr(underscore + 1), operands);
    }

    // Instruction modifiers.
    int shift = 0;
    bool saturate = false;
    // Takes one underscore part per turn. For mul_x2_sat the first turn sets newShift to 1 and the
    // second sets saturate, whose continue skips the scale check below, so the two can be combined
    // in either order.
    while (underscore != std::string::npos) {
        size_t next = mnemonic.find('_', underscore + 1);
        std::string mod =
            mnemonic.substr(underscore + 1, next == std::string::npos ? std::string::npos : next - underscore - 1);
        underscore = next;
        int newShift = 0;
        if (mod == "sat") {
            if (saturate) return fail("_sat given twice");
            saturate = true;
            continue;
        }
        if (mod == "x2")
            newShift = 1;
        else if (mod == "x4")
            newShift = 2;
        else if (mod == "x8")
            newShift = 3;
        else if (mod == "d2")
            newShift = -1;
        else if (mod == "d4")
            newShift = -2;
        else if (mod == "d8")
            newShift = -3;
        else
            return fail("unknown instruction modifier '_" + mod + "'");
        // Every scale name gives a shift other than 0, so 0 can stand for "none yet".
        if (shift != 0) return fail("only one scale modifier per instruction");
        shift = newShift;
    }
    if ((shift != 0 || saturate) && (!rules_->pixel || op->kind != kShaderOpArithmetic))
        return fail("instruction modifiers apply to pixel arithmetic instructions only");
    if ((shift == 3 || shift == -2 || shift == -3) && rules_->minor != 4) return fail("_x8, _d4 and _d8 need ps_1_4");

    // Comes after the modifier checks, so that def_sat is refused like any other modifier on a
    // non-arithmetic instruction.
    if (op->kind == kShaderOpDefine) return assembleDefinition(operands);
    // hasDest adds one operand when the instruction has a destination; it also serves below as the
    // index of the first source.
    size_t expected = op->hasDest + op->sources;
    if (operands.size() != expected)
        return fail(std::string(op->name) + " takes " + std::to_string(expected) + " operand" +
                    (expected == 1 ? "" : "s"));

    Dest dest;
    std::vector<Source> sources(op->sources);
    if (op->hasDest) {
        if (!parseDest(operands[0], &dest)) return false;
        dest.saturate = saturate;
        dest.shift = shift;
        if (!checkDest(*op, dest)) return false;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!parseSource(operands[op->hasDest + i], &sources[i])) return false;
        if (!checkSource(*op, static_cast<int>(i), sources[i])) return false;
    }
    if (validating() && !checkReadPorts(sources)) return false;
    // The pair runs as one step, so the masks must not overlap: .rgb followed by .a gives 0x7 &
    // 0x8 = 0 and passes.
    if (coissue && (dest.mask & lastMask_) != 0) return fail("co-issued instructions must write different components");

    uint32_t token = op->opcode;
    if (coissue) token |= kCoIssue;
    // Tokens are appended after all the checks, in the order opcode, destination, sources.
    out_.push_back(token);
    if (op->hasDest) out_.push_back(destToken(dest));
    for (const Source& s : sources) out_.push_back(sourceToken(s));
    // Done after the source checks, so an instruction cannot satisfy its own read: in validated
    // code, add r0, r0, c0 needs an earlier write to r0. texkill is left out because it only tests
    // the register it names.
    if (op->hasDest && op->opcode != D3DSIO_TEXKILL) recordWrite(dest);
    lastWasPairable_ = rules_->pixel && op->kind == kShaderOpArithmetic && !coissue;
    lastMask_ = dest.mask;
    return true;
}

bool Assembler::run(const SHADERPP_Output& input, std::vector<uint32_t>* tokens) {
    files_ = &input.files;
    if (input.lines.empty()) {
        // Reported directly, because fail() needs a current line and there is none yet.
        SHADERPP_appendError(errors_, "", 1,
                             "empty shader: the first line must name the version (vs_1_1, ps_1_1 .. ps_1_4)");
        return false;
    }
    line_ = &input.lines[0];
    // An unknown version ends the run at once, because without rules_ no further line can be
    // checked.
    if (!parseVersion(line_->text)) {
        fail("the first line must name the version (vs_1_1, ps_1_1 .. ps_1_4), not '" + line_->text + "'");
        return false;
    }
    for (size_t i = 1; i < input.lines.size(); ++i) {
        line_ = &input.lines[i];
        // The result is ignored on purpose: fail() has counted the error, and going on lets later
        // lines report theirs.
        assembleLine(line_->text);
    }
    // Skipped after any earlier error, because a rejected line may be the very one that writes the
    // output, and the message would mislead.
    if (errorCount_ == 0 && validating()) {
        line_ = &input.lines.back();
        if (rules_->pixel && !tempWritten_[0]) fail("r0 (the pixel colour) is never written");
        if (!rules_->pixel && !positionWritten_) fail("oPos is never written");
    }
    // Returns before the caller's token vector is touched, so a failed run leaves it as it was.
    if (errorCount_ != 0) return false;
    out_.push_back(kEndToken);
    *tokens = std::move(out_);
    return true;
}

}  // namespace

bool SHADERASM_assemble(const char* text, size_t length, const SHADERASM_Options* options,
                        std::vector<uint32_t>* tokens, std::string* errors) {
    SHADERASM_Options defaults;
    // Null options mean the defaults, held in a local so that the reference the assembler keeps
    // stays valid through the run.
    const SHADERASM_Options& o = options != nullptr ? *options : defaults;
    SHADERPP_Output pre;
    // A preprocessor failure ends the call here, so its errors are not mixed with assembly errors
    // from incomplete text.
    if (!SHADERPP_run(text, length, o.defines, o.defineCount, o.include, o.includeUser, &pre, errors)) return false;
    Assembler assembler(o, errors);
    return assembler.run(pre, tokens);
}
