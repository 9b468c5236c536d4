// Runs decoded vertex and pixel programs (see shader_vm.h for the ranges and defaults).
#include "platform/shader/shader_vm.h"

#include "platform/shader/shader_tokens.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace shadertoken;

namespace {

float clampRange(float v, float low, float high) {
    if (!(v >= low)) v = low;  // NaN goes to the low end
    if (v > high) v = high;
    return v;
}

float saturate(float v) {
    return clampRange(v, 0.0f, 1.0f);
}

void copy4(float* dst, const float* src) {
    std::memcpy(dst, src, 4 * sizeof(float));
}

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The swizzle that reads an operand as it stands (x, y, z, w).
constexpr uint8_t kNoSwizzle[4] = {0, 1, 2, 3};

// One run of a program: the register file and what the instructions need besides it.
struct Machine {
    const SHADER_Program& program;
    const float* constants;
    uint32_t constantCount;
    float reg[kSlotCount][4];
    int address = 0;  // a0.x

    Machine(const SHADER_Program& p, const float* c, uint32_t n) : program(p), constants(c), constantCount(n) {
        std::memset(reg, 0, sizeof reg);
    }

    // A constant register by number: the program's def, else the caller's value, else zero.
    const float* constantAt(long number) const {
        if (number < 0 || number >= static_cast<long>(program.defIndexOf.size())) return kZero;
        int16_t def = program.defIndexOf[static_cast<size_t>(number)];
        if (def >= 0) return &program.defValues[static_cast<size_t>(def) * 4];
        if (constants != nullptr && static_cast<uint32_t>(number) < constantCount)
            return constants + static_cast<size_t>(number) * 4;
        return kZero;
    }

    // Reads a source operand (row `offset` of a matrix macro), swizzled and modified.
    [[gnu::always_inline]] void fetch(const SHADER_Operand& s, int offset, float out[4]) const {
        const float* v = kZero;
        bool constant = false;
        switch (s.kind) {
            case kOperandRegister: v = reg[s.index + offset]; break;
            case kOperandDefined:
                v = offset == 0 ? &program.defValues[static_cast<size_t>(s.index) * 4]
                                : constantAt(s.regNumber + offset);
                constant = true;
                break;
            case kOperandConstant:
                v = constantAt(s.index + offset);
                constant = true;
                break;
            case kOperandRelative:
                v = constantAt(static_cast<long>(address) + s.index + offset);
                constant = true;
                break;
            default: break;
        }
        float x[4];
        if (std::memcmp(s.swizzle, kNoSwizzle, sizeof kNoSwizzle) == 0) {
            copy4(x, v);
        } else {
            for (int c = 0; c < 4; ++c) x[c] = v[s.swizzle[c]];
        }
        if (constant && program.pixel)
            for (float& c : x) c = clampRange(c, -1.0f, 1.0f);
        // The modifier is chosen once an operand, not once a component: every vertex of every
        // skinned draw reads its operands here, most of them unmodified.
        switch (s.modifier) {
            case D3DSPSM_NEG: modify(x, out, [](float a) { return -a; }); break;
            case D3DSPSM_BIAS: modify(x, out, [](float a) { return a - 0.5f; }); break;
            case D3DSPSM_BIASNEG: modify(x, out, [](float a) { return -(a - 0.5f); }); break;
            case D3DSPSM_SIGN: modify(x, out, [](float a) { return 2.0f * (a - 0.5f); }); break;
            case D3DSPSM_SIGNNEG: modify(x, out, [](float a) { return -2.0f * (a - 0.5f); }); break;
            case D3DSPSM_COMP: modify(x, out, [](float a) { return 1.0f - a; }); break;
            case D3DSPSM_X2: modify(x, out, [](float a) { return 2.0f * a; }); break;
            case D3DSPSM_X2NEG: modify(x, out, [](float a) { return -2.0f * a; }); break;
            default: copy4(out, x); break;  // _dz and _dw are applied by texld and texcrd
        }
    }

    template <typename Modifier>
    [[gnu::always_inline]] static void modify(const float x[4], float out[4], Modifier m) {
        for (int c = 0; c < 4; ++c) out[c] = m(x[c]);
    }

    // Writes the components of the destination mask; pixel results are scaled, saturated and
    // held to the version's range first.
    void write(const SHADER_Dest& d, const float value[4]) {
        if (d.slot == kSlotCount) {
            // a0.x: vs_1_1 mov floors, kept far inside int range.
            float x = clampRange(value[0], -65536.0f, 65536.0f);
            address = static_cast<int>(std::floor(x));
            return;
        }
        float* target = reg[d.slot];
        if (!program.pixel) {
            if (d.mask == 0xF) {
                copy4(target, value);
                return;
            }
            for (int c = 0; c < 4; ++c)
                if ((d.mask & (1u << c)) != 0) target[c] = value[c];
            return;
        }
        for (int c = 0; c < 4; ++c) {
            if ((d.mask & (1u << c)) == 0) continue;
            float v = value[c];
            if (d.shift != 0) v = std::ldexp(v, d.shift);
            if (d.saturate) v = saturate(v);
            v = clampRange(v, -program.range, program.range);
            target[c] = v;
        }
    }

    // The arithmetic instructions of both shader kinds; false for an opcode that is not one.
    bool arithmetic(const SHADER_Instruction& in, float r[4]) const;
};

float scalarOf(const float v[4]) {
    return v[3];
}  // the replicate-swizzle component lands in w

bool Machine::arithmetic(const SHADER_Instruction& in, float r[4]) const {
    float a[4], b[4], c[4];
    if (in.sourceCount > 0) fetch(in.source[0], 0, a);
    switch (in.opcode) {
        case D3DSIO_NOP: return true;
        case D3DSIO_MOV: copy4(r, a); return true;
        case D3DSIO_RCP: {
            float s = scalarOf(a);
            float v = s == 1.0f ? 1.0f : 1.0f / s;
            r[0] = r[1] = r[2] = r[3] = v;
            return true;
        }
        case D3DSIO_RSQ: {
            float s = std::fabs(scalarOf(a));
            float v = s == 1.0f ? 1.0f : 1.0f / std::sqrt(s);
            r[0] = r[1] = r[2] = r[3] = v;
            return true;
        }
        case D3DSIO_EXP: {
            float v = std::exp2(scalarOf(a));
            r[0] = r[1] = r[2] = r[3] = v;
            return true;
        }
        case D3DSIO_LOG: {
            float s = std::fabs(scalarOf(a));
            float v = s != 0.0f ? std::log2(s) : -FLT_MAX;
            r[0] = r[1] = r[2] = r[3] = v;
            return true;
        }
        case D3DSIO_EXPP: {
            float w = scalarOf(a);
            float f = std::floor(w);
            r[0] = std::exp2(f);
            r[1] = w - f;
            r[2] = std::exp2(w);
            r[3] = 1.0f;
            return true;
        }
        case D3DSIO_LOGP: {
            float s = std::fabs(scalarOf(a));
            if (s != 0.0f && std::isfinite(s)) {
                int e = 0;
                float m = std::frexp(s, &e);  // s = m * 2^e, m in [0.5, 1)
                r[0] = static_cast<float>(e - 1);
                r[1] = m * 2.0f;
                r[2] = std::log2(s);
            } else {
                r[0] = r[2] = s == 0.0f ? -FLT_MAX : FLT_MAX;
                r[1] = 1.0f;
            }
            r[3] = 1.0f;
            return true;
        }
        case D3DSIO_LIT: {
            const float kMaxPower = 127.9961f;
            float power = clampRange(a[3], -kMaxPower, kMaxPower);
            r[0] = 1.0f;
            r[1] = 0.0f;
            r[2] = 0.0f;
            r[3] = 1.0f;
            if (a[0] > 0.0f) {
                r[1] = a[0];
                if (a[1] > 0.0f) r[2] = std::pow(a[1], power);
            }
            return true;
        }
        case D3DSIO_FRC:
            for (int i = 0; i < 4; ++i) r[i] = a[i] - std::floor(a[i]);
            return true;
        default: break;
    }
    if (in.sourceCount > 1) fetch(in.source[1], 0, b);
    switch (in.opcode) {
        case D3DSIO_ADD:
            for (int i = 0; i < 4; ++i) r[i] = a[i] + b[i];
            return true;
        case D3DSIO_SUB:
            for (int i = 0; i < 4; ++i) r[i] = a[i] - b[i];
            return true;
        case D3DSIO_MUL:
            for (int i = 0; i < 4; ++i) r[i] = a[i] * b[i];
            return true;
        case D3DSIO_MIN:
            for (int i = 0; i < 4; ++i) r[i] = a[i] < b[i] ? a[i] : b[i];
            return true;
        case D3DSIO_MAX:
            for (int i = 0; i < 4; ++i) r[i] = a[i] >= b[i] ? a[i] : b[i];
            return true;
        case D3DSIO_SLT:
            for (int i = 0; i < 4; ++i) r[i] = a[i] < b[i] ? 1.0f : 0.0f;
            return true;
        case D3DSIO_SGE:
            for (int i = 0; i < 4; ++i) r[i] = a[i] >= b[i] ? 1.0f : 0.0f;
            return true;
        case D3DSIO_DP3: r[0] = r[1] = r[2] = r[3] = dot3(a, b); return true;
        case D3DSIO_DP4: r[0] = r[1] = r[2] = r[3] = dot4(a, b); return true;
        case D3DSIO_DST:
            r[0] = 1.0f;
            r[1] = a[1] * b[1];
            r[2] = a[2];
            r[3] = b[3];
            return true;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            int rows = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M3x4 ? 4 : in.opcode == D3DSIO_M3x2 ? 2 : 3;
            bool four = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M4x3;
            for (int row = 0; row < 4; ++row) {
                if (row >= rows) {
                    r[row] = 0.0f;  // not written: the mask below leaves the register as it was
                    continue;
                }
                float m[4];
                fetch(in.source[1], row, m);
                r[row] = four ? dot4(a, m) : dot3(a, m);
            }
            return true;
        }
        default: break;
    }
    if (in.sourceCount > 2) fetch(in.source[2], 0, c);
    switch (in.opcode) {
        case D3DSIO_MAD:
            for (int i = 0; i < 4; ++i) r[i] = a[i] * b[i] + c[i];
            return true;
        case D3DSIO_LRP:
            for (int i = 0; i < 4; ++i) r[i] = a[i] * b[i] + (1.0f - a[i]) * c[i];
            return true;
        case D3DSIO_CND:
            for (int i = 0; i < 4; ++i) r[i] = a[i] > 0.5f ? b[i] : c[i];
            return true;
        case D3DSIO_CMP:
            for (int i = 0; i < 4; ++i) r[i] = a[i] >= 0.0f ? b[i] : c[i];
            return true;
        default: return false;
    }
}

uint8_t macroMask(uint16_t opcode, uint8_t mask) {
    switch (opcode) {
        case D3DSIO_M4x3:
        case D3DSIO_M3x3: return mask & 0x7;
        case D3DSIO_M3x2: return mask & 0x3;
        default: return mask;
    }
}

// ---- pixel texture instructions -----------------------------------------------------------------
// ps_1_4 texld and texcrd: _dz divides x and y by z, _dw by w (a zero divisor leaves them).
void divideBySelected(const SHADER_Operand& source, float v[4]) {
    if (source.modifier != D3DSPSM_DZ && source.modifier != D3DSPSM_DW) return;
    float d = source.modifier == D3DSPSM_DZ ? v[2] : v[3];
    if (d == 0.0f) return;
    v[0] /= d;
    v[1] /= d;
}

struct PixelRun {
    Machine& m;
    const SHADER_PixelInput& input;
    const SHADER_Sampler& sampler;
    const SHADER_StageState* stages;
    SHADER_PixelOutput* out;
    float pad[8] = {};  // dot products of the texm3x2pad / texm3x3pad rows, by register number
    bool ps14;

    void sample(uint32_t stage, const float coords[4], float result[4]) const {
        if (sampler.sample == nullptr) {
            result[0] = result[1] = result[2] = result[3] = 1.0f;
            return;
        }
        sampler.sample(sampler.context, stage, coords, result);
    }
    const float* texcoord(int set) const { return set >= 0 && set < 8 ? input.texcoord[set] : kZero; }
    float padAt(int number) const { return number >= 0 && number < 8 ? pad[number] : 0.0f; }
    const SHADER_StageState& stage(uint32_t n) const {
        static const SHADER_StageState kNone{};
        return stages != nullptr && n < kShaderStages ? stages[n] : kNone;
    }
    // A texture register write in ps_1_1..1_3 holds the value to the register range.
    void setTexture(int number, const float v[4]) {
        float* t = m.reg[kSlotTexture + number];
        for (int c = 0; c < 4; ++c) t[c] = clampRange(v[c], -m.program.range, m.program.range);
    }
    // Returns false when the pixel is discarded.
    bool texture(const SHADER_Instruction& in);
};

bool PixelRun::texture(const SHADER_Instruction& in) {
    int n = in.dest.regNumber;  // the stage the instruction samples and the coordinate set it reads
    float src[4], coords[4] = {0, 0, 0, 1}, result[4];
    if (in.sourceCount > 0) m.fetch(in.source[0], 0, src);
    switch (in.opcode) {
        case D3DSIO_TEX:
            if (ps14) {
                copy4(coords, src);
                divideBySelected(in.source[0], coords);
                sample(static_cast<uint32_t>(n), coords, result);
                m.write(in.dest, result);
                return true;
            }
            copy4(coords, texcoord(n));
            if (int p = stage(static_cast<uint32_t>(n)).projectDivide; p >= 0 && p < 4 && coords[p] != 0.0f) {
                float d = coords[p];
                for (int c = 0; c < 3; ++c) coords[c] /= d;
            }
            sample(static_cast<uint32_t>(n), coords, result);
            setTexture(n, result);
            return true;
        case D3DSIO_TEXCOORD:
            if (ps14) {
                copy4(result, src);
                divideBySelected(in.source[0], result);
                // texcrd passes coordinates through unclamped.
                for (int c = 0; c < 4; ++c)
                    if (in.dest.mask & (1u << c)) m.reg[in.dest.slot][c] = result[c];
                return true;
            }
            for (int c = 0; c < 3; ++c) result[c] = saturate(texcoord(n)[c]);
            result[3] = 1.0f;
            setTexture(n, result);
            return true;
        case D3DSIO_TEXKILL: {
            const float* v =
                ps14 ? m.reg[in.dest.regType == D3DSPR_TEMP ? kSlotTemp + n : kSlotTexture + n] : texcoord(n);
            return !(v[0] < 0.0f || v[1] < 0.0f || v[2] < 0.0f);
        }
        case D3DSIO_TEXDEPTH: {
            const float* r5 = m.reg[kSlotTemp + 5];
            out->depth = r5[1] != 0.0f ? saturate(r5[0] / r5[1]) : 1.0f;
            out->depthWritten = true;
            return true;
        }
        case D3DSIO_TEXBEM:
        case D3DSIO_TEXBEML: {
            const SHADER_StageState& st = stage(static_cast<uint32_t>(n));
            const float* tc = texcoord(n);
            coords[0] = tc[0] + st.bumpMatrix[0] * src[0] + st.bumpMatrix[2] * src[1];
            coords[1] = tc[1] + st.bumpMatrix[1] * src[0] + st.bumpMatrix[3] * src[1];
            sample(static_cast<uint32_t>(n), coords, result);
            if (in.opcode == D3DSIO_TEXBEML) {
                float l = saturate(src[2] * st.luminanceScale + st.luminanceOffset);
                for (int c = 0; c < 3; ++c) result[c] *= l;
            }
            setTexture(n, result);
            return true;
        }
        case D3DSIO_TEXREG2AR:
        case D3DSIO_TEXREG2GB:
        case D3DSIO_TEXREG2RGB:
            if (in.opcode == D3DSIO_TEXREG2AR) {
                coords[0] = src[3];
                coords[1] = src[0];
            } else if (in.opcode == D3DSIO_TEXREG2GB) {
                coords[0] = src[1];
                coords[1] = src[2];
            } else {
                coords[0] = src[0];
                coords[1] = src[1];
                coords[2] = src[2];
            }
            sample(static_cast<uint32_t>(n), coords, result);
            setTexture(n, result);
            return true;
        case D3DSIO_TEXM3x2PAD:
        case D3DSIO_TEXM3x3PAD: pad[n] = dot3(texcoord(n), src); return true;
        case D3DSIO_TEXM3x2TEX:
            coords[0] = padAt(n - 1);
            coords[1] = dot3(texcoord(n), src);
            sample(static_cast<uint32_t>(n), coords, result);
            setTexture(n, result);
            return true;
        case D3DSIO_TEXM3x2DEPTH: {
            float z = padAt(n - 1), w = dot3(texcoord(n), src);
            out->depth = w != 0.0f ? saturate(z / w) : 1.0f;
            out->depthWritten = true;
            return true;
        }
        case D3DSIO_TEXM3x3TEX:
        case D3DSIO_TEXM3x3:
        case D3DSIO_TEXM3x3SPEC:
        case D3DSIO_TEXM3x3VSPEC: {
            float normal[3] = {padAt(n - 2), padAt(n - 1), dot3(texcoord(n), src)};
            if (in.opcode == D3DSIO_TEXM3x3) {
                float v[4] = {normal[0], normal[1], normal[2], 1.0f};
                setTexture(n, v);
                return true;
            }
            if (in.opcode == D3DSIO_TEXM3x3TEX) {
                for (int c = 0; c < 3; ++c) coords[c] = normal[c];
                coords[3] = 1.0f;
            } else {
                float eye[4];
                if (in.opcode == D3DSIO_TEXM3x3SPEC) {
                    m.fetch(in.source[1], 0, eye);
                } else {
                    eye[0] = texcoord(n - 2)[3];
                    eye[1] = texcoord(n - 1)[3];
                    eye[2] = texcoord(n)[3];
                }
                // Reflection of the eye vector about the normal: 2 N (N.E) / (N.N) - E.
                float nn = dot3(normal, normal), ne = dot3(normal, eye);
                float k = nn != 0.0f ? 2.0f * ne / nn : 0.0f;
                for (int c = 0; c < 3; ++c) coords[c] = k * normal[c] - eye[c];
                coords[3] = 1.0f;
            }
            sample(static_cast<uint32_t>(n), coords, result);
            setTexture(n, result);
            return true;
        }
        case D3DSIO_TEXDP3TEX:
            coords[0] = dot3(texcoord(n), src);
            coords[1] = 0.0f;
            coords[2] = 0.0f;
            sample(static_cast<uint32_t>(n), coords, result);
            setTexture(n, result);
            return true;
        case D3DSIO_TEXDP3: {
            float d = dot3(texcoord(n), src);
            float v[4] = {d, d, d, d};
            setTexture(n, v);
            return true;
        }
        default: return true;
    }
}

// The texture-address opcodes sit in 64..87, among a few arithmetic ones.
bool isPixelTexture(uint16_t opcode) {
    if (opcode < D3DSIO_TEXCOORD || opcode > D3DSIO_TEXDEPTH) return false;
    return opcode != D3DSIO_EXPP && opcode != D3DSIO_LOGP && opcode != D3DSIO_CND && opcode != D3DSIO_DEF;
}

}  // namespace

void SHADERVM_gatherInputs(const SHADER_Program& program, const SHADER_VertexAttribute* attributes, size_t count,
                           float inputs[kShaderVertexInputs][4]) {
    for (uint32_t i = 0; i < kShaderVertexInputs; ++i) {
        inputs[i][0] = inputs[i][1] = inputs[i][2] = 0.0f;
        inputs[i][3] = 1.0f;
    }
    for (const SHADER_Input& in : program.inputs) {
        for (size_t a = 0; a < count; ++a) {
            if (attributes[a].usage == in.usage && attributes[a].usageIndex == in.usageIndex) {
                copy4(inputs[in.reg], attributes[a].value);
                break;
            }
        }
    }
}

void SHADERVM_runVertex(const SHADER_Program& program, const float inputs[kShaderVertexInputs][4],
                        const float* constants, uint32_t constantCount, SHADER_VertexOutput* out) {
    Machine m(program, constants, constantCount);
    for (uint32_t i = 0; i < kShaderVertexInputs; ++i) copy4(m.reg[kSlotInput + i], inputs[i]);
    const float white[4] = {1, 1, 1, 1}, unit[4] = {0, 0, 0, 1};
    copy4(m.reg[kSlotColorOut], white);
    for (int t = 0; t < 8; ++t) copy4(m.reg[kSlotTexOut + t], unit);
    m.reg[kSlotFog][0] = 0.0f;        // a shader that never writes oFog is fully fogged
    m.reg[kSlotPointSize][0] = 0.0f;  // never written: the device's point size applies
    for (const SHADER_Instruction& in : program.code) {
        float r[4] = {0, 0, 0, 0};
        if (!m.arithmetic(in, r) || in.opcode == D3DSIO_NOP) continue;
        SHADER_Dest d = in.dest;
        d.mask = macroMask(in.opcode, d.mask);
        m.write(d, r);
    }
    copy4(out->position, m.reg[kSlotPosition]);
    for (int c = 0; c < 4; ++c) {
        out->diffuse[c] = saturate(m.reg[kSlotColorOut][c]);
        out->specular[c] = saturate(m.reg[kSlotColorOut + 1][c]);
    }
    for (int t = 0; t < 8; ++t) copy4(out->texcoord[t], m.reg[kSlotTexOut + t]);
    out->fog = m.reg[kSlotFog][0];
    out->pointSize = m.reg[kSlotPointSize][0];
}

bool SHADERVM_runPixel(const SHADER_Program& program, const SHADER_PixelInput& input, const float* constants,
                       uint32_t constantCount, const SHADER_Sampler& sampler, const SHADER_StageState* stages,
                       SHADER_PixelOutput* out) {
    Machine m(program, constants, constantCount);
    bool ps14 = versionMinor(program.version) == 4;
    for (int c = 0; c < 4; ++c) {
        m.reg[kSlotInput][c] = saturate(input.diffuse[c]);
        m.reg[kSlotInput + 1][c] = saturate(input.specular[c]);
    }
    if (ps14)
        for (int t = 0; t < 8; ++t) copy4(m.reg[kSlotTexture + t], input.texcoord[t]);
    out->depthWritten = false;
    out->depth = 0.0f;
    PixelRun run{m, input, sampler, stages, out, {}, ps14};
    const size_t count = program.code.size();
    for (size_t i = 0; i < count; ++i) {
        const SHADER_Instruction& in = program.code[i];
        if (isPixelTexture(in.opcode)) {
            if (!run.texture(in)) return false;
            continue;
        }
        if (in.opcode == D3DSIO_BEM) {
            // dest.xy = src0.xy + the stage's bump matrix times src1.rg (stage = dest register).
            float a[4], b[4], r[4] = {0, 0, 0, 0};
            m.fetch(in.source[0], 0, a);
            m.fetch(in.source[1], 0, b);
            const SHADER_StageState& st = run.stage(in.dest.regNumber);
            r[0] = a[0] + st.bumpMatrix[0] * b[0] + st.bumpMatrix[2] * b[1];
            r[1] = a[1] + st.bumpMatrix[1] * b[0] + st.bumpMatrix[3] * b[1];
            m.write(in.dest, r);
            continue;
        }
        float r[4] = {0, 0, 0, 0};
        if (!m.arithmetic(in, r) || in.opcode == D3DSIO_NOP) continue;
        // A co-issued partner reads the registers as they were before this pair.
        if (i + 1 < count && program.code[i + 1].coissue) {
            float r2[4] = {0, 0, 0, 0};
            const SHADER_Instruction& partner = program.code[i + 1];
            bool ok = m.arithmetic(partner, r2);
            m.write(in.dest, r);
            if (ok && partner.opcode != D3DSIO_NOP) m.write(partner.dest, r2);
            ++i;
            continue;
        }
        m.write(in.dest, r);
    }
    for (int c = 0; c < 4; ++c) out->color[c] = saturate(m.reg[kSlotTemp][c]);
    return true;
}
