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

#include "lighting.inc"
mov r6.w, v2.w
mov oD0, r6
#if P >= 1 && WITH_SPECULAR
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
