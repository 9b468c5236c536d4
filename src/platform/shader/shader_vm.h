// Shader interpreter: runs vs_1_1 and ps_1_1 .. ps_1_4 token streams.
//
// A token stream is checked and decoded once (SHADERVM_decode) into a compact program: plain
// instruction records whose operands already point at their register slots, with the def
// constants and the dcl input table pulled out. The per-vertex and per-pixel calls then only
// walk that array; nothing is parsed per vertex or pixel.
//
// Ranges follow the documented 1_x behaviour: pixel constants read within [-1, 1]; pixel
// arithmetic results clamp to [-1, 1] (ps_1_1 .. ps_1_3) or [-8, 8] (ps_1_4) after the
// instruction's scale and _sat; texcoord results saturate; colour inputs are 0..1; the final
// pixel colour and the vertex colours oD0/oD1 are saturated. Vertex arithmetic is full float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- decoded program ----------------------------------------------------------------------------
// Register slots of the interpreter's flat register file.
enum ShaderSlot : uint16_t {
    kSlotTemp = 0,        // r0..r11
    kSlotInput = 12,      // v0..v15 (pixel: v0, v1)
    kSlotTexture = 28,    // pixel t0..t7
    kSlotPosition = 36,   // oPos
    kSlotFog = 37,        // oFog
    kSlotPointSize = 38,  // oPts
    kSlotColorOut = 39,   // oD0, oD1
    kSlotTexOut = 41,     // oT0..oT7
    kSlotCount = 49,
};

enum ShaderOperandKind : uint8_t {
    kOperandRegister,  // a slot of the register file
    kOperandConstant,  // a constant register the caller supplies
    kOperandDefined,   // a def constant of the program (index into defValues)
    kOperandRelative,  // constant at a0.x + index
};

struct SHADER_Operand {
    uint8_t kind;
    uint8_t modifier;    // D3DSPSM_*
    uint8_t swizzle[4];  // component taken for each of x, y, z, w
    uint16_t index;      // slot, constant number, def index or relative base
    uint16_t regNumber;  // the register number as written (t#, r#: texture stage and coordinate set)
    uint8_t regType;     // D3DSPR_*
};

struct SHADER_Dest {
    uint16_t slot;  // kSlotCount for a0 (the address register) and for texkill
    uint8_t mask;   // bit 0 x .. bit 3 w
    int8_t shift;   // result scale as a power of two
    uint8_t saturate;
    uint8_t regNumber;
    uint8_t regType;
};

struct SHADER_Instruction {
    uint16_t opcode;
    uint8_t coissue;
    uint8_t sourceCount;
    SHADER_Dest dest;
    SHADER_Operand source[3];
};

struct SHADER_Input {
    uint8_t reg;  // v#
    uint8_t usage;
    uint8_t usageIndex;
};

struct SHADER_Program {
    bool pixel = false;
    uint32_t version = 0;  // the version token
    float range = 0.0f;    // pixel arithmetic clamp (8); 0 for vertex programs
    std::vector<SHADER_Instruction> code;
    std::vector<float> defValues;      // 4 per def
    std::vector<int16_t> defIndexOf;   // constant number -> def index, -1 none
    std::vector<SHADER_Input> inputs;  // vertex dcl table
};

// Checks and decodes a token stream of `count` DWORDs. Returns false with a reason in `error`
// for anything malformed or outside the versions we run; never reads past `count`.
bool SHADERVM_decode(const uint32_t* tokens, size_t count, SHADER_Program* program, std::string* error);

// ---- vertex shaders ------------------------------------------------------------------------------
constexpr uint32_t kShaderVertexInputs = 16;
constexpr uint32_t kShaderVertexConstants = 256;

struct SHADER_VertexOutput {
    float position[4];     // oPos (clip space)
    float diffuse[4];      // oD0, saturated; (1, 1, 1, 1) when never written
    float specular[4];     // oD1, saturated; (0, 0, 0, 0) when never written
    float texcoord[8][4];  // oT0..oT7; (0, 0, 0, 1) when never written
    float fog;             // oFog.x; 0 (full fog) when never written
    float pointSize;       // oPts.x; 0 when never written (the device's point size applies)
};

// One vertex attribute as the vertex declaration delivers it.
struct SHADER_VertexAttribute {
    uint8_t usage;
    uint8_t usageIndex;
    float value[4];
};

// Fills v0..v15 from attributes by the program's dcl table; a declared input that the
// attributes lack reads (0, 0, 0, 1).
void SHADERVM_gatherInputs(const SHADER_Program& program, const SHADER_VertexAttribute* attributes, size_t count,
                           float inputs[kShaderVertexInputs][4]);

// Runs a vertex program. `constants` holds `constantCount` registers of 4 floats; reads beyond
// them (and relative reads outside c0..c255) give (0, 0, 0, 0).
void SHADERVM_runVertex(const SHADER_Program& program, const float inputs[kShaderVertexInputs][4],
                        const float* constants, uint32_t constantCount, SHADER_VertexOutput* out);

// ---- pixel shaders --------------------------------------------------------------------------------
struct SHADER_PixelInput {
    float diffuse[4];      // v0
    float specular[4];     // v1
    float texcoord[8][4];  // interpolated texture coordinate sets
};

// Texture-stage values the pixel instructions read (bump mapping and projected lookups).
struct SHADER_StageState {
    float bumpMatrix[4] = {0, 0, 0, 0};  // D3DTSS_BUMPENVMAT00, 01, 10, 11
    float luminanceScale = 0.0f;         // D3DTSS_BUMPENVLSCALE
    float luminanceOffset = 0.0f;        // D3DTSS_BUMPENVLOFFSET
    int projectDivide = -1;              // tex (ps_1_1..1_3) divides x, y, z by this component; -1 none
};

// Samples `stage` at coords (u, v, w, q); writes r, g, b, a. Without a function samples are
// opaque white, as from an unbound stage.
struct SHADER_Sampler {
    void (*sample)(const void* context, uint32_t stage, const float coords[4], float out[4]) = nullptr;
    const void* context = nullptr;
};

struct SHADER_PixelOutput {
    float color[4];
    bool depthWritten;  // texdepth / texm3x2depth replaced the depth
    float depth;
};

constexpr uint32_t kShaderPixelConstants = 8;
constexpr uint32_t kShaderStages = 8;

// Runs a pixel program. `stages` may be null (zero bump matrices, no projection). Returns false
// when texkill discards the pixel.
bool SHADERVM_runPixel(const SHADER_Program& program, const SHADER_PixelInput& input, const float* constants,
                       uint32_t constantCount, const SHADER_Sampler& sampler, const SHADER_StageState* stages,
                       SHADER_PixelOutput* out);
