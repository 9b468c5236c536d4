// The assembler: exact token layout of small programs, the preprocessor, and line-numbered
// errors for source that must not assemble.
#include "shader_test_support.h"

#include "platform/shader/shader_preprocessor.h"

#include <map>

namespace {

std::vector<uint32_t> tokensOf(const std::string& text) {
    return assembleOrFail(text);
}

// Compares whole token vectors, so a missing or extra token fails as surely as a wrong bit. The
// source keeps the order the assembler demands of a pixel program: def, then tex, then arithmetic.
TEST(ShaderAssembler, PixelProgramTokensFollowTheDocumentedLayout) {
    // Parameter tokens pack their parts in fixed bit fields. In 0x81170000, bit 31 marks a
    // parameter, the next digit 1 is the _x2 shift, the following 1 is _sat and the 7 is the write
    // mask .rgb, leaving register number 0. In source tokens the same shift digit holds the
    // modifier instead: 4 is _bx2, 6 is the 1-x form and 2 is _bias. The two digits after it are
    // the swizzle, E4 for none and FF for .a. A '+' line sets bit 30 of its opcode token, hence
    // 0x40000001 for the paired mov.
    const std::vector<uint32_t> expected = {
        0xFFFF0101u,                                                      // ps_1_1
        0x00000051u, 0xA00F0000u,                                         // def c0 (whole register)
        0x3E800000u, 0x3E800000u, 0x3E800000u, 0x00000000u,               // 0.25, 0.25, 0.25, 0.0
        0x00000042u, 0xB00F0000u,                                         // tex t0
        0x00000042u, 0xB00F0001u,                                         // tex t1
        0x00000005u, 0x81170000u, 0xB4E40000u, 0x96FF0000u,               // mul_x2_sat r0.rgb, t0_bx2, 1-v0.a
        0x40000001u, 0x80080000u, 0xB2E40001u,                            // +mov r0.a, t1_bias (co-issued)
        0x00000004u, 0x801F0001u, 0xA1E40000u, 0xB5E40001u, 0x80E40000u,  // mad_sat r1, -c0, -t1_bx2, r0
        0x00000012u, 0x8F0F0000u, 0x83E40001u, 0xA0E40000u, 0x80E40001u,  // lrp_d2 r0, -r1_bias, c0, r1
        0x0000FFFFu,
    };
    // The paired lines write r0.rgb and r0.a, so together they fill r0 before mad_sat reads all of
    // it. The negated forms have modifier codes of their own: -c0 gives 1, -t1_bx2 gives 5 and
    // -r1_bias gives 3.
    std::vector<uint32_t> tokens = tokensOf(
        "ps_1_1\n"
        "def c0, 0.25, 0.25, 0.25, 0.0\n"
        "tex t0\n"
        "tex t1\n"
        "mul_x2_sat r0.rgb, t0_bx2, 1-v0.a\n"
        "+mov r0.a, t1_bias\n"
        "mad_sat r1, -c0, -t1_bx2, r0\n"
        "lrp_d2 r0, -r1_bias, c0, r1\n");
    EXPECT_EQ(tokens, expected);
}

TEST(ShaderAssembler, VertexProgramTokensCoverDeclarationsOutputsAndRelativeAddressing) {
    // A dcl takes a usage token and a register token; the usage index sits at bit 16, so texcoord2
    // is usage 5 with index 2, 0x80020005. A swizzle packs two bits per component, lowest first:
    // .yxwz is 1, 0, 3, 2, which makes 1 + 0 + 48 + 128 = 0xB1. In 0xA0E42028 the bit 0x2000 marks
    // relative addressing and 0x28 is the offset 40. oPos and oFog share one register type and
    // differ only in number, 0 and 1.
    const std::vector<uint32_t> expected = {
        0xFFFE0101u,                                         // vs_1_1
        0x0000001Fu, 0x80000000u, 0x900F0000u,               // dcl_position v0
        0x0000001Fu, 0x80020005u, 0x900F0003u,               // dcl_texcoord2 v3
        0x0000001Fu, 0x80000002u, 0x900F0001u,               // dcl_blendindices v1
        0x00000005u, 0x80010000u, 0x90000001u, 0xA0000000u,  // mul r0.x, v1.x, c0.x
        0x00000001u, 0xB0010000u, 0x80000000u,               // mov a0.x, r0.x
        0x00000014u, 0x80070001u, 0x90E40000u, 0xA0E42028u,  // m4x4 r1.xyz, v0, c[a0.x + 40]
        0x00000014u, 0xC00F0000u, 0x90E40000u, 0xA0E40024u,  // m4x4 oPos, v0, c36
        0x00000001u, 0xD00F0001u, 0x91B10003u,               // mov oD1, -v3.yxwz
        0x00000001u, 0xE0030007u, 0x90550003u,               // mov oT7.xy, v3.y
        0x00000001u, 0xC0010001u, 0x80FF0001u,               // mov oFog.x, r1.w
        0x0000FFFFu,
    };
    // Two spellings differ from the expected listing on purpose of coverage: vs.1.1 must give the
    // same version token as vs_1_1, and v3.g the same swizzle as v3.y, 0x55. a0.x is written
    // before the indexed m4x4 because a read of an unwritten a0 is an error.
    std::vector<uint32_t> tokens = tokensOf(
        "vs.1.1  // the DirectX 8 spelling of the version\n"
        "dcl_position v0\n"
        "dcl_texcoord2 v3\n"
        "dcl_blendindices v1\n"
        "mul r0.x, v1.x, c0.x\n"
        "mov a0.x, r0.x\n"
        "m4x4 r1.xyz, v0, c[a0.x + 40]\n"
        "m4x4 oPos, v0, c36\n"
        "mov oD1, -v3.yxwz\n"
        "mov oT7.xy, v3.g\n"
        "mov oFog.x, r1.w\n");
    EXPECT_EQ(tokens, expected);
}

TEST(ShaderAssembler, Ps14FormsEncodeTheirSourceSelectorsAndPhase) {
    // A three-letter selector repeats its last component to fill the four slots. So .xyz is 0, 1,
    // 2, 2, packed as 4 + 32 + 128 = 0xA4, and .xyw is 0, 1, 3, 3, packed as 0xF4. The phase token
    // stands alone with no parameters. The _x8 shift is 3 in the destination token, while _x2 on a
    // source is modifier 7.
    const std::vector<uint32_t> expected = {
        0xFFFF0104u, 0x00000042u, 0x800F0000u, 0xB9A40001u,  // texld r0, t1_dz.xyz
        0x00000040u, 0x80070001u, 0xB0F40000u,               // texcrd r1.rgb, t0.xyw
        0x0000FFFDu,                                         // phase
        0x00000042u, 0x800F0002u, 0x80E40000u,               // texld r2, r0 (dependent read)
        0x00000001u, 0x830F0000u, 0x87E40002u,               // mov_x8 r0, r2_x2
        0x0000FFFFu,
    };
    // r0 is filled in the first phase and then serves as the coordinate of the texld after phase,
    // which is what makes that read dependent. The texld in the first phase takes its coordinates
    // from a t register.
    std::vector<uint32_t> tokens = tokensOf(
        "ps_1_4\n"
        "texld r0, t1_dz.xyz\n"
        "texcrd r1.rgb, t0.xyw\n"
        "phase\n"
        "texld r2, r0\n"
        "mov_x8 r0, r2_x2\n");
    EXPECT_EQ(tokens, expected);
}

TEST(ShaderAssembler, RelativeAddressSpellingsAndCaseAreEquivalent) {
    // The offset may stand before or after a0.x inside the brackets, or as the register number in
    // front of them, and letter case does not count. All four mean constant 40 plus a0.x.
    const char* forms[] = {"c[a0.x + 40]", "c[40 + a0.x]", "c40[a0.x]", "C[A0.X+40]"};
    std::vector<uint32_t> first;
    for (const char* form : forms) {
        // The lines before the tested one keep the program valid: v0 must be declared and a0
        // written before either is read.
        std::string text = std::string("vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, ") + form + "\n";
        std::vector<uint32_t> tokens = tokensOf(text);
        // The first spelling becomes the reference, so this loop proves only that the forms agree;
        // the actual bits of c[a0.x + 40] are pinned by the vertex program test above.
        if (first.empty()) first = tokens;
        EXPECT_EQ(tokens, first) << form;
    }
}

// ---- preprocessor -----------------------------------------------------------------------------------
std::vector<std::string> preprocess(const std::string& text, std::vector<SHADERPP_Define> defines = {},
                                    IncludeFiles* files = nullptr) {
    // The include callback gets files as its context pointer, which is null when a test passes no
    // include files. Such tests must therefore hold no #include.
    SHADERPP_Output out;
    std::string errors;
    bool ok = SHADERPP_run(text.data(), text.size(), defines.data(), defines.size(), IncludeFiles::read, files, &out,
                           &errors);
    // A non-fatal check, since the fatal ASSERT macros work only in functions that return void.
    // After a failure the lines produced so far are still returned.
    EXPECT_TRUE(ok) << errors;
    std::vector<std::string> lines;
    for (const SHADERPP_Line& line : out.lines) lines.push_back(line.text);
    return lines;
}

TEST(ShaderPreprocessor, CommentsContinuationsAndMacrosAreResolved) {
    // Covers both line-comment marks, a block comment across two lines, a backslash continuation
    // and a macro defined through another macro. The comment behind the ROW definition must not
    // become part of its body. In c1.5e2 the text only looks like a number with an exponent and
    // has to pass through untouched.
    std::vector<std::string> lines = preprocess(
        "; a whole-line comment\n"
        "#define BASE c40\n"
        "#define ROW BASE  // macros expand inside macros\n"
        "mov r0, ROW ; trailing comment\n"
        "mov r1, /* block\n"
        "   comment */ r0\n"
        "add r2, \\\n"
        "    r0, r1\n"
        "mov r3, c1.5e2\n");
    // Comment lines and directives leave no output line, and blanks are compared exactly. The
    // block comment turns into one blank between the two already there, so three stand before r0.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"mov r0, c40", "mov r1,   r0", "add r2,      r0, r1", "mov r3, c1.5e2"}));
}

TEST(ShaderPreprocessor, ConditionalsSelectVariantsFromDefines) {
    // The expression line depends on precedence (1 + 2 * 3 is 7, not 9), hexadecimal numbers,
    // shifts, signed comparison and remainder. It also sits in an #ifdef, so nesting is tested
    // with it. Both defined(LIT) and defined LIT are accepted.
    const std::string text =
        "#if S >= 2 && defined(LIT)\n"
        "two_lit\n"
        "#elif S == 1 || !defined LIT\n"
        "one_or_unlit\n"
        "#else\n"
        "other\n"
        "#endif\n"
        "#ifdef LIT\n"
        "#if (1 + 2 * 3 == 7) && (0x10 >> 2 == 4) && (-1 < 0) && (7 % 4 == 3)\n"
        "arith_ok\n"
        "#endif\n"
        "#endif\n"
        "#ifndef MISSING\n"
        "not_missing\n"
        "#endif\n";
    // LIT has a null value here, yet it counts as defined: S >= 2 and defined(LIT) both hold, so
    // the first branch is taken.
    EXPECT_EQ(preprocess(text, {{"S", "2"}, {"LIT", nullptr}}),
              (std::vector<std::string>{"two_lit", "arith_ok", "not_missing"}));
    // S is 3 but LIT is missing, so the first condition fails on its second half; the #elif then
    // holds through !defined LIT although S is not 1.
    EXPECT_EQ(preprocess(text, {{"S", "3"}}), (std::vector<std::string>{"one_or_unlit", "not_missing"}));
    // S is 0 and LIT is defined, so neither condition holds and #else is taken.
    EXPECT_EQ(preprocess(text, {{"S", "0"}, {"LIT", "1"}}),
              (std::vector<std::string>{"other", "arith_ok", "not_missing"}));
}

TEST(ShaderPreprocessor, IncludesSeeTheDefinesOfTheIncludingText) {
    // light.inc uses DIR itself and then includes deeper.inc, which uses it too, so a definition
    // must reach through two levels.
    IncludeFiles files{{
        {"light.inc", "mad r0, r1, DIR, r0\n#include \"deeper.inc\"\n"},
        {"deeper.inc", "mov r2, DIR\n"},
    }};
    // The same file is included twice with DIR changed in between, once quoted and once in angle
    // brackets. The expected lines show c19 in the first pass and c17 in the second, so an
    // included file has to be expanded afresh at each #include.
    std::vector<std::string> lines = preprocess(
        "#define DIR c19\n#include \"light.inc\"\n#undef DIR\n#define DIR c17\n#include <light.inc>\n", {}, &files);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"mad r0, r1, c19, r0", "mov r2, c19", "mad r0, r1, c17, r0", "mov r2, c17"}));
}

// ---- errors ----------------------------------------------------------------------------------------
struct ErrorCase {
    const char* source;
    const char* message;  // the expected message, line number included
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Failure reports then name a case by its message rather than by the raw bytes of its
// two pointers.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.message;
}

class ShaderAssemblerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ShaderAssemblerErrors, NameTheLineAndTheFault) {
    const ErrorCase& c = GetParam();
    std::string errors = assemblyErrors(c.source);
    // A substring match, so a row may give just the start of a message, and further errors from
    // the same source do not fail it.
    EXPECT_NE(errors.find(c.message), std::string::npos) << "messages were:\n" << errors;
}

const char* const kVsHead = "vs_1_1\ndcl_position v0\n";

// Lines count from 1 with the version line included, blank lines and directives too. A fault of
// the whole program is reported at its last line, as with oPos or r0 never written, while an
// unclosed #if names the line of the #if. Some rows hang on a count: m4x4 from r10 needs four
// rows, r10 to r13, and so runs past r11; mad with c1 and c2 reads two different constants in one
// instruction. The last row's macros expand into each other, and any error on the line using them
// passes.
INSTANTIATE_TEST_SUITE_P(
    Table, ShaderAssemblerErrors,
    ::testing::Values(
        ErrorCase{"", "(line 1): error: empty shader"},
        ErrorCase{"\n\nmov r0, c0\n", "(line 3): error: the first line must name the version"},
        ErrorCase{"ps_2_0\nmov r0, c0\n", "(line 1): error: the first line must name the version"},
        ErrorCase{"ps_1_1\ntex t0\nfoo r0, t0\n", "(line 3): error: unknown instruction 'foo'"},
        ErrorCase{"ps_1_1\nmov r0, t0\n", "(line 2): error: t0 is read before it is written"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r1, c0\nadd r0, r1, r0\n",
                  "(line 4): error: r0 is read before it is written"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmax r0, c0, c0\n",
                  "(line 3): error: 'max' is not available in this shader version"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\ncmp r0, c0, c0, c0\n", "(line 3): error: 'cmp' is not available"},
        ErrorCase{"ps_1_4\ntexld r0, t0\ntex t1\n", "(line 3): error: 'tex' is not available"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, c0\ntex t0\n",
                  "(line 4): error: texture instructions must come before arithmetic instructions"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov_x8 r0, c0\n", "(line 3): error: _x8, _d4 and _d8 need ps_1_4"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0.rg, c0\n",
                  "(line 3): error: ps_1_1 write masks are .rgba, .rgb or .a"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, c0.yx\n",
                  "(line 3): error: pixel shader sources select a single component"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\n+mov r0.a, c0\n",
                  "(line 3): error: '+' pairs a pixel arithmetic instruction"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, c0\n+mov r0.a, c0\n",
                  "(line 4): error: co-issued instructions must write different components"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r1, c0\n",
                  "(line 3): error: r0 (the pixel colour) is never written"},
        ErrorCase{"ps_1_1\ndef c0, 1, x, 1, 1\nmov r0, c0\n", "(line 2): error: invalid number 'x' in def"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, c0_bias_bx2\n", "(line 3): error: unexpected text in source"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\nmov r0, c0\ndef c1, 0, 0, 0, 0\n",
                  "(line 4): error: def must come before the instructions"},
        ErrorCase{"ps_1_1\ndef c0, 1, 1, 1, 1\ncnd r0, c0, c0, c0\n",
                  "(line 3): error: cnd takes its condition from r0.a"},
        ErrorCase{"ps_1_4\ntexld r0, r1\n", "(line 2): error: this source must be a texture coordinate register"},
        ErrorCase{"vs_1_1\nmov oPos, v0\n", "(line 2): error: input v0 is read but not declared with dcl"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov r0, v0\n", "(line 3): error: oPos is never written"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov oPos, c300\n", "(line 3): error: register c300 does not exist"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmad oPos, v0, c1, c2\n",
                  "(line 3): error: too many different constant registers"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov oPos, c[a0.x + 1]\n",
                  "(line 3): error: a0 is read before it is written"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov a0, v0\n", "(line 3): error: a0 must be written with the mask .x"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov oPos.yx, v0\n", "(line 3): error: invalid write mask"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov_sat oPos, v0\n",
                  "(line 3): error: instruction modifiers apply to pixel"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov oPos, v0_bx2\n", "(line 3): error: vs_1_1 sources take no modifier"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmova a0.x, v0\n", "(line 3): error: 'mova' is not available"},
        ErrorCase{"vs_1_1\ndcl_position v0\nadd oPos, v0\n", "(line 3): error: add takes 3 operands"},
        ErrorCase{"vs_1_1\ndcl_position v0\nm4x4 oPos, v0, r1\n", "(line 3): error: r1 is read before it is written"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov r10, v0\nmov r11, v0\nm4x4 oPos, v0, r10\n",
                  "(line 5): error: the matrix rows run past r11"},
        ErrorCase{"vs_1_1\ndcl_unknown v0\n", "(line 2): error: unknown declaration usage 'dcl_unknown'"},
        ErrorCase{"vs_1_1\ndcl_position v0\ndcl_normal v0\n", "(line 3): error: v0 is declared twice"},
        ErrorCase{"vs_1_1\ndcl_position v0\nmov oPos, v0\nvs_1_1\n",
                  "(line 4): error: the version may be given only once"},
        ErrorCase{"vs_1_1\n#if 1\ndcl_position v0\nmov oPos, v0\n", "(line 2): error: #if without #endif"},
        ErrorCase{"vs_1_1\n#include \"missing.inc\"\n", "(line 2): error: cannot open include file 'missing.inc'"},
        ErrorCase{"vs_1_1\n#if 1 / 0\n#endif\n", "(line 2): error: division by zero in #if expression"},
        ErrorCase{"vs_1_1\n#define F(x) x\n", "(line 2): error: function-like macros are not supported"},
        ErrorCase{"vs_1_1\n#error stop here\n", "(line 2): error: #error stop here"},
        ErrorCase{"vs_1_1\n#endif\n", "(line 2): error: #endif without #if"},
        ErrorCase{"vs_1_1\n#define A B B\n#define B A A\nA\n", "(line 4): error:"}));

TEST(ShaderAssembler, AMacroThatDoublesAtEveryLevelIsStoppedWithAnError) {
    std::string text = "vs_1_1\n#define M0 xx\n";
    // Each level names the one below twice, so M24 would grow to 2^24, about 16.8 million, copies
    // of xx if nothing stopped it.
    for (int i = 1; i <= 24; ++i)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    text += "M24\n";
    std::string errors = assemblyErrors(text);
    EXPECT_NE(errors.find("(line 27): error: macro expansion too deep or too long"), std::string::npos) << errors;
}

TEST(ShaderAssembler, EveryBadLineIsReportedNotOnlyTheFirst) {
    // A good line stands between the two bad ones, which shows that assembly carries on after an
    // error and still counts lines correctly.
    std::string errors = assemblyErrors("vs_1_1\ndcl_position v0\nfoo r0\nmov oPos, v0\nbar r1\n");
    EXPECT_NE(errors.find("(line 3): error: unknown instruction 'foo'"), std::string::npos) << errors;
    EXPECT_NE(errors.find("(line 5): error: unknown instruction 'bar'"), std::string::npos) << errors;
}

TEST(ShaderAssembler, ErrorsInsideAnIncludedFileNameThatFile) {
    IncludeFiles files{{{"body.inc", "mov oPos, v0\nbogus r0\n"}}};
    std::string errors = assemblyErrorsWith("vs_1_1\ndcl_position v0\n#include \"body.inc\"\n", files);
    EXPECT_NE(errors.find("body.inc(line 2): error: unknown instruction 'bogus'"), std::string::npos) << errors;
}

TEST(ShaderAssembler, AFileThatIncludesItselfTwiceIsStoppedEarly) {
    // Unchecked, two self-includes per level would expand 2^16 times before the depth limit.
    IncludeFiles files{{{"self.inc", "mov r0, c0\n#include \"self.inc\"\n#include \"self.inc\"\n"}}};
    std::string errors = assemblyErrorsWith("ps_1_1\ndef c0, 1, 1, 1, 1\n#include \"self.inc\"\n", files);
    EXPECT_EQ(errors, "self.inc(line 2): error: #include nested too deeply\n");
}

TEST(ShaderAssembler, SkipValidationKeepsOnlyWhatTheTokenFormatNeeds) {
    // Reading an unwritten temporary is a validation rule; an unknown register is a format error.
    SHADERASM_Options options;
    options.skipValidation = true;
    std::vector<uint32_t> tokens;
    std::string errors;
    // r1 is never written, which the default rules reject, but the line can still be encoded
    // because both registers exist.
    const std::string lenient = "ps_1_1\nmov r0, r1\n";
    EXPECT_TRUE(SHADERASM_assemble(lenient.data(), lenient.size(), &options, &tokens, &errors)) << errors;
    // No register type matches q1, so there is no token to write for it, whatever the options say.
    const std::string broken = "ps_1_1\nmov r0, q1\n";
    EXPECT_FALSE(SHADERASM_assemble(broken.data(), broken.size(), &options, &tokens, &errors));
}

}  // namespace
