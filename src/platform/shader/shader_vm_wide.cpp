// Four pixels at a time through a pixel program (see shader_vm_wide.h). The operations mirror
// SHADERVM_runPixel's one for one: the same products and sums in the same order, clamps that
// send NaN to the low end, and selects rather than min/max where the two differ on signed zeros.
#include "platform/shader/shader_vm_wide.h"

#if defined(__SSE2__)
#include "platform/shader/shader_tokens.h"

#include <cmath>

using namespace shadertoken;

namespace {

// Returned by constantAt in place of a null pointer, so fetch can index four floats without a
// check.
const float kNoValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// max first: a NaN lane takes the low end, as the one-pixel clamp does.
inline __m128 clampWide(__m128 v, __m128 low, __m128 high) {
    // The operand order matters as well as the call order. SSE max returns its second operand when
    // either one is NaN, so max(v, low) gives low, while max(low, v) would let the NaN through.
    return _mm_min_ps(_mm_max_ps(v, low), high);
}

// Each mask lane must be all ones or all zeros, as the SSE compares produce. The chosen value then
// passes through bit for bit.
inline __m128 selectWide(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// This list has to agree with the rest of the machine. An arithmetic opcode added here without a
// case in WideMachine::arithmetic would be accepted by the plan and then give zeros.
bool runsWide(uint16_t opcode) {
    switch (opcode) {
        case D3DSIO_NOP:
        case D3DSIO_MOV:
        case D3DSIO_ADD:
        case D3DSIO_SUB:
        case D3DSIO_MUL:
        case D3DSIO_MAD:
        case D3DSIO_LRP:
        case D3DSIO_DP3:
        case D3DSIO_DP4:
        case D3DSIO_CND:
        case D3DSIO_CMP:
        case D3DSIO_TEX:
        case D3DSIO_TEXCOORD: return true;
        default: return false;
    }
}

// Lives for one SHADERVM_runPixelWide call and borrows the program, coordinates and constants, so
// the caller's data must outlast that call.
struct WideMachine {
    const SHADER_Program& program;
    const SHADER_Wide* texcoord;
    const float* constants;
    uint32_t constantCount;
    SHADER_Wide reg[kSlotCount];  // only the plan's slots and the inputs are set before use

    WideMachine(const SHADER_Program& p, const SHADER_Wide* t, const float* k, uint32_t n)
        : program(p), texcoord(t), constants(k), constantCount(n) {}

    // As the one-pixel machine: the program's def, else the caller's value, else zero.
    const float* constantAt(long number) const {
        // The def table's size also bounds the caller's constants: a number past it reads zero
        // even when constantCount is larger.
        if (number < 0 || number >= static_cast<long>(program.defIndexOf.size())) return kNoValue;
        const int16_t def = program.defIndexOf[static_cast<size_t>(number)];
        // Four floats per def, so def index 2 starts at float 8. Testing it first lets a def
        // override the caller's register of the same number.
        if (def >= 0) return &program.defValues[static_cast<size_t>(def) * 4];
        if (constants != nullptr && static_cast<uint32_t>(number) < constantCount)
            return constants + static_cast<size_t>(number) * 4;
        return kNoValue;
    }

    // Swizzle first, then modifier. A register operand differs per lane, while a constant is one
    // float copied to all four lanes.
    void fetch(const SHADER_Operand& s, SHADER_Wide& out) const {
        __m128 x[4];
        if (s.kind == kOperandRegister) {
            const SHADER_Wide& r = reg[s.index];
            for (int c = 0; c < 4; ++c) x[c] = r.c[s.swizzle[c]];
        } else {
            // Pixel constants read within [-1, 1].
            const float* v =
                s.kind == kOperandDefined ? &program.defValues[static_cast<size_t>(s.index) * 4] : constantAt(s.index);
            for (int c = 0; c < 4; ++c) {
                float a = v[s.swizzle[c]];
                // Written as a negated comparison so that NaN also fails it and becomes -1, the
                // low end that clampWide gives.
                if (!(a >= -1.0f)) a = -1.0f;
                if (a > 1.0f) a = 1.0f;
                x[c] = _mm_set1_ps(a);
            }
        }
        // -0.0f has just the sign bit set, so XOR with it negates exactly. Zero becomes -0, which
        // subtracting from zero would not give.
        const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
        for (int c = 0; c < 4; ++c) {
            __m128 a = x[c];
            switch (s.modifier) {
                case D3DSPSM_NEG: a = _mm_xor_ps(a, sign); break;
                case D3DSPSM_BIAS: a = _mm_sub_ps(a, half); break;
                case D3DSPSM_BIASNEG: a = _mm_xor_ps(_mm_sub_ps(a, half), sign); break;
                // Maps 0..1 onto -1..1: 0.75 gives 2 * (0.75 - 0.5) = 0.5, and 0 gives -1.
                case D3DSPSM_SIGN: a = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(a, half)); break;
                case D3DSPSM_SIGNNEG: a = _mm_mul_ps(_mm_set1_ps(-2.0f), _mm_sub_ps(a, half)); break;
                case D3DSPSM_COMP: a = _mm_sub_ps(_mm_set1_ps(1.0f), a); break;
                case D3DSPSM_X2: a = _mm_mul_ps(_mm_set1_ps(2.0f), a); break;
                case D3DSPSM_X2NEG: a = _mm_mul_ps(_mm_set1_ps(-2.0f), a); break;
                default: break;
            }
            out.c[c] = a;
        }
    }

    // Scale, saturate and hold to the version's range, then write the masked components.
    void write(const SHADER_Dest& d, const SHADER_Wide& value) {
        SHADER_Wide& target = reg[d.slot];
        const __m128 range = _mm_set1_ps(program.range), low = _mm_set1_ps(-program.range);
        // A shift of 1 doubles, and -1 halves.
        const __m128 scale = _mm_set1_ps(std::ldexp(1.0f, d.shift));
        for (int c = 0; c < 4; ++c) {
            // Components outside the mask keep their old value, which lets a co-issued pair fill
            // different parts of one register.
            if ((d.mask & (1u << c)) == 0) continue;
            __m128 v = value.c[c];
            // Scaling comes before saturation: 1.5 with shift -1 gives 0.75, whereas saturating
            // first would give 0.5.
            if (d.shift != 0) v = _mm_mul_ps(v, scale);
            if (d.saturate) v = clampWide(v, _mm_setzero_ps(), _mm_set1_ps(1.0f));
            target.c[c] = clampWide(v, low, range);
        }
    }

    // Computes into r without touching the register file. The caller stores the result later,
    // which is what makes paired instructions possible.
    void arithmetic(const SHADER_Instruction& in, SHADER_Wide& r) const {
        SHADER_Wide a = {}, b = {}, c = {};  // what a source count leaves unread is never used
        if (in.sourceCount > 0) fetch(in.source[0], a);
        if (in.sourceCount > 1) fetch(in.source[1], b);
        if (in.sourceCount > 2) fetch(in.source[2], c);
        const __m128 one = _mm_set1_ps(1.0f);
        switch (in.opcode) {
            case D3DSIO_MOV: r = a; return;
            case D3DSIO_ADD:
                for (int i = 0; i < 4; ++i) r.c[i] = _mm_add_ps(a.c[i], b.c[i]);
                return;
            case D3DSIO_SUB:
                for (int i = 0; i < 4; ++i) r.c[i] = _mm_sub_ps(a.c[i], b.c[i]);
                return;
            case D3DSIO_MUL:
                for (int i = 0; i < 4; ++i) r.c[i] = _mm_mul_ps(a.c[i], b.c[i]);
                return;
            case D3DSIO_DP3:
            case D3DSIO_DP4: {
                // Float addition is not associative, so the order (x + y) + z, then w, must stay
                // for the bits to match the one-pixel path.
                __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.c[0], b.c[0]), _mm_mul_ps(a.c[1], b.c[1])),
                                      _mm_mul_ps(a.c[2], b.c[2]));
                if (in.opcode == D3DSIO_DP4) d = _mm_add_ps(d, _mm_mul_ps(a.c[3], b.c[3]));
                r.c[0] = r.c[1] = r.c[2] = r.c[3] = d;
                return;
            }
            case D3DSIO_MAD:
                for (int i = 0; i < 4; ++i) r.c[i] = _mm_add_ps(_mm_mul_ps(a.c[i], b.c[i]), c.c[i]);
                return;
            // With a = 0.25, b = 0.8, c = 0.4 this gives 0.2 + 0.3 = 0.5. The shorter c + a * (b -
            // c) can round differently.
            case D3DSIO_LRP:
                for (int i = 0; i < 4; ++i)
                    r.c[i] = _mm_add_ps(_mm_mul_ps(a.c[i], b.c[i]), _mm_mul_ps(_mm_sub_ps(one, a.c[i]), c.c[i]));
                return;
            // Strictly greater, tested per component: exactly 0.5 takes c, and so does NaN.
            case D3DSIO_CND:
                for (int i = 0; i < 4; ++i)
                    r.c[i] = selectWide(_mm_cmpgt_ps(a.c[i], _mm_set1_ps(0.5f)), b.c[i], c.c[i]);
                return;
            // Zero takes b, and so does -0, which compares equal to it. NaN takes c.
            case D3DSIO_CMP:
                for (int i = 0; i < 4; ++i) r.c[i] = selectWide(_mm_cmpge_ps(a.c[i], _mm_setzero_ps()), b.c[i], c.c[i]);
                return;
            default: r = {}; return;
        }
    }

    // tex and texcoord of ps_1_1 .. ps_1_3: the result goes to t<n>, held to the range.
    void texture(const SHADER_Instruction& in, const SHADER_WideSampler& sampler) {
        // One number serves as sampler stage, coordinate set and target register.
        const int n = in.dest.regNumber;
        SHADER_Wide result;
        if (in.opcode == D3DSIO_TEX) {
            sampler.sample(sampler.context, static_cast<uint32_t>(n), texcoord[n].c[0], texcoord[n].c[1], result.c);
        } else {
            // Coordinates (1.5, -0.2, 0.3) become (1, 0, 0.3), with w set to 1.
            for (int c = 0; c < 3; ++c) result.c[c] = clampWide(texcoord[n].c[c], _mm_setzero_ps(), _mm_set1_ps(1.0f));
            result.c[3] = _mm_set1_ps(1.0f);
        }
        const __m128 range = _mm_set1_ps(program.range), low = _mm_set1_ps(-program.range);
        SHADER_Wide& t = reg[kSlotTexture + n];
        // All four components are stored, so the target needs no zeroing beforehand.
        for (int c = 0; c < 4; ++c) t.c[c] = clampWide(result.c[c], low, range);
    }
};

}  // namespace

// Must return true before SHADERVM_runPixelWide is used, since the run relies on the checks made
// here. After a false return the plan may be partly filled.
bool SHADERVM_planWide(const SHADER_Program& program, SHADER_WidePlan* plan) {
    *plan = {};
    if (!program.pixel || versionMinor(program.version) >= 4) return false;
    auto note = [&](uint16_t slot) {
        // The two colour inputs are left out because the run fills them itself. The mask is 64
        // bits wide because there are 49 slots.
        if (slot != kSlotInput && slot != kSlotInput + 1) plan->zeroSlots |= uint64_t{1} << slot;
    };
    for (const SHADER_Instruction& in : program.code) {
        if (!runsWide(in.opcode)) return false;
        // Only arithmetic pairs; the one-pixel machine skips any other partner.
        if (in.coissue && (in.opcode == D3DSIO_TEX || in.opcode == D3DSIO_TEXCOORD)) return false;
        if (in.dest.slot >= kSlotCount) return false;
        if (in.opcode == D3DSIO_TEX || in.opcode == D3DSIO_TEXCOORD) {
            const int n = in.dest.regNumber;
            // texture() finds its target from the register number, not from the slot, so the two
            // must agree. The bound on n also keeps the coordinate index within the eight sets.
            if (n >= static_cast<int>(kShaderStages) || in.dest.slot != kSlotTexture + n) return false;
            plan->texcoordsRead |= 1u << n;
            if (in.opcode == D3DSIO_TEX) plan->stagesSampled |= 1u << n;
            continue;
        }
        // Destinations are noted too: a masked write leaves the other components as they were, and
        // reg starts uninitialised.
        note(in.dest.slot);
        for (int s = 0; s < in.sourceCount; ++s) {
            const SHADER_Operand& o = in.source[s];
            // fetch would treat this as a plain constant number, without adding a0.x.
            if (o.kind == kOperandRelative) return false;
            if (o.kind == kOperandRegister) {
                if (o.index >= kSlotCount) return false;
                note(o.index);
            }
        }
    }
    note(kSlotTemp);  // r0 is the output even when never written
    return true;
}

void SHADERVM_runPixelWide(const SHADER_Program& program, const SHADER_WidePlan& plan, const SHADER_Wide& diffuse,
                           const SHADER_Wide& specular, const SHADER_Wide* texcoord, const float* constants,
                           uint32_t constantCount, const SHADER_WideSampler& sampler, SHADER_Wide* color) {
    WideMachine m(program, texcoord, constants, constantCount);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    // Each pass handles the lowest set bit and then clears it: with bits 0 and 28 set, r0 is
    // zeroed, then t0. The loop test keeps zero away from __builtin_ctzll, whose result is
    // undefined there.
    for (uint64_t slots = plan.zeroSlots; slots != 0; slots &= slots - 1) {
        SHADER_Wide& r = m.reg[__builtin_ctzll(slots)];
        r.c[0] = r.c[1] = r.c[2] = r.c[3] = zero;
    }
    for (int c = 0; c < 4; ++c) {
        m.reg[kSlotInput].c[c] = clampWide(diffuse.c[c], zero, one);
        m.reg[kSlotInput + 1].c[c] = clampWide(specular.c[c], zero, one);
    }
    const size_t count = program.code.size();
    for (size_t i = 0; i < count; ++i) {
        const SHADER_Instruction& in = program.code[i];
        if (in.opcode == D3DSIO_TEX || in.opcode == D3DSIO_TEXCOORD) {
            m.texture(in, sampler);
            continue;
        }
        // Skipped before pairing is looked at, so a co-issued instruction after a nop runs as an
        // ordinary one.
        if (in.opcode == D3DSIO_NOP) continue;
        SHADER_Wide r;
        m.arithmetic(in, r);
        // A co-issued partner reads the registers as they were before this pair.
        if (i + 1 < count && program.code[i + 1].coissue) {
            const SHADER_Instruction& partner = program.code[i + 1];
            SHADER_Wide r2 = {};
            if (partner.opcode != D3DSIO_NOP) m.arithmetic(partner, r2);
            // Both results exist before either is stored. If r0 is 0.2 and the first instruction
            // sets it to 0.9, the partner still read 0.2. Where the masks overlap, the partner's
            // value remains.
            m.write(in.dest, r);
            if (partner.opcode != D3DSIO_NOP) m.write(partner.dest, r2);
            // Steps over the partner, which would otherwise run a second time.
            ++i;
            continue;
        }
        m.write(in.dest, r);
    }
    // Registers may hold negative values, so r0 is saturated on the way out: -0.3 becomes 0.
    for (int c = 0; c < 4; ++c) color->c[c] = clampWide(m.reg[kSlotTemp].c[c], zero, one);
}
#endif
