// The skinning modifier "SKIN_D3D": skinned geometry with up to four bone influences per
// vertex, its bone palette in vertex-shader constants, per-vertex lighting from up to four
// lights of the model instance, and per-stage texture coordinates made in the vertex shader.
// Each bound pass acquires 40 vertex shaders (influences 1 to 4 x light configurations 0 to 9)
// and a draw picks one by index.
#pragma once

#include <cstdint>

struct LM_ModifierDesc;
struct LM_MATERIAL;
struct LM_PBatch;
struct LM_PASS;
struct LM_VShader;
struct LM_Instance;

constexpr uint32_t LMSKIN_SHADERS = 40;
constexpr uint32_t LMSKIN_LIGHT_CONFIGURATIONS = 10;
constexpr uint32_t LMSKIN_NO_CONFIGURATION = 11;

// The light configuration's token in shader file names ("0", "1D", ... "3D_1P"; "" past 9).
const char* LMSKIN_lightToken(uint32_t configuration);
// The configuration of d directional and p point lights (d counts the default light, so 1 to
// 4): 11 for none the shaders have.
uint32_t LMSKIN_lightConfiguration(uint32_t directional, uint32_t point);
// The point lights kept of d directional and p point lights so that a configuration exists:
// the extra point lights are dropped.
uint32_t LMSKIN_pointLightsKept(uint32_t directional, uint32_t point);
// A stage's texture-coordinate form in shader names: 0 no stage, 1 plain, 2 through a
// transform (stage data), 3 generated.
uint32_t LMSKIN_stageForm(const LM_PASS* pass, uint32_t stage);
// The file name of variant (influences, configuration) for the pass, with the shader folder.
void LMSKIN_shaderName(const LM_PASS* pass, uint32_t influences, uint32_t configuration, char* out, uint32_t size);

LM_ModifierDesc* LMMOD_registerSkin();
void LMSKIN_init(LM_ModifierDesc* self);
void LMSKIN_bind(LM_ModifierDesc* self, LM_MATERIAL* material, uint32_t pass);
void LMSKIN_unbind(LM_ModifierDesc* self, LM_MATERIAL* material, uint32_t pass);
void LMSKIN_link(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
void LMSKIN_frameSetup(LM_ModifierDesc* self, LM_MATERIAL* material, uint32_t pass);
void LMSKIN_instanceSetup(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
void LMSKIN_render(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t pass);
void LMSKIN_control(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument);

// The pass's table of 40 shaders, index (influences - 1) x 10 + configuration (null unbound).
LM_VShader* const* LMSKIN_getTable(const LM_MATERIAL* material, uint32_t pass);
// The configuration the last instance set-up chose, and the full-bright flag.
uint32_t LMSKIN_getLightConfiguration();
int LMSKIN_isFullBright();
