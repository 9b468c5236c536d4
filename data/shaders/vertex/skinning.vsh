; Vertex shader of the skinning modifier (SKIN_D3D), one variant per
;   S       bone influences, 1 to 4 (blend weights and indices of S floats in v7, v8)
;   D, P    directional lights (0 to 4) and point lights (0 to 2); D = P = 0 is the unlit form
;   TT0-3   per texture stage: 0 unused, 1 plain, 2 through the texture matrix, 3 generated
; Diffuse = ambient + lights (white when unlit), alpha from the vertex colour; specular from the
; point light in slot 0.
vs_1_1
#include "skin_registers.inc"
dcl_position v0
dcl_normal v1
dcl_color v2
#if TT0 != 0
dcl_texcoord0 v3
#endif
#if TT1 != 0
dcl_texcoord1 v4
#endif
#if TT2 != 0
dcl_texcoord2 v5
#endif
#if TT3 != 0
dcl_texcoord3 v6
#endif
dcl_blendweight v7
dcl_blendindices v8

#include "skin_blend.inc"
m4x4 oPos, r1, REG_WVP

#if D + P == 0
sge r6, REG_SCALE, REG_SCALE
#else
mov r6.xyz, REG_AMBIENT
#endif
#if D >= 1
#define LIGHT_DIR c19
#define LIGHT_COLOUR c20
#include "light_directional.inc"
#endif
#if D >= 2
#undef LIGHT_DIR
#undef LIGHT_COLOUR
#define LIGHT_DIR c17
#define LIGHT_COLOUR c18
#include "light_directional.inc"
#endif
#if D >= 3
#undef LIGHT_DIR
#undef LIGHT_COLOUR
#define LIGHT_DIR c15
#define LIGHT_COLOUR c16
#include "light_directional.inc"
#endif
#if D >= 4
#undef LIGHT_DIR
#undef LIGHT_COLOUR
#define LIGHT_DIR c11
#define LIGHT_COLOUR c12
#include "light_directional.inc"
#endif
#if P >= 1
#define SPECULAR 1
#include "light_point_setup.inc"
slt r7, REG_AMBIENT, REG_AMBIENT
#undef LIGHT_COLOUR
#define LIGHT_POS c11
#define LIGHT_COLOUR c12
#define LIGHT_SPECULAR 1
#include "light_point.inc"
#endif
#if P >= 2
#undef LIGHT_POS
#undef LIGHT_COLOUR
#undef LIGHT_SPECULAR
#define LIGHT_POS c15
#define LIGHT_COLOUR c16
#define LIGHT_SPECULAR 0
#include "light_point.inc"
#endif
mov r6.w, v2.w
mov oD0, r6
#if P >= 1
mov oD1, r7
#endif

#if TT0 == 3 || TT1 == 3 || TT2 == 3 || TT3 == 3
#include "texcoord_setup.inc"
#endif
#define STAGE_MODE TT0
#define STAGE_OUT oT0
#define STAGE_IN v3
#define STAGE_FLAGS c32
#include "texcoord_stage.inc"
#undef STAGE_MODE
#undef STAGE_OUT
#undef STAGE_IN
#undef STAGE_FLAGS
#define STAGE_MODE TT1
#define STAGE_OUT oT1
#define STAGE_IN v4
#define STAGE_FLAGS c33
#include "texcoord_stage.inc"
#undef STAGE_MODE
#undef STAGE_OUT
#undef STAGE_IN
#undef STAGE_FLAGS
#define STAGE_MODE TT2
#define STAGE_OUT oT2
#define STAGE_IN v5
#define STAGE_FLAGS c34
#include "texcoord_stage.inc"
#undef STAGE_MODE
#undef STAGE_OUT
#undef STAGE_IN
#undef STAGE_FLAGS
#define STAGE_MODE TT3
#define STAGE_OUT oT3
#define STAGE_IN v6
#define STAGE_FLAGS c35
#include "texcoord_stage.inc"
