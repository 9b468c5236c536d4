; Lit passes of the projector receivers 1 and 2, one variant per
;   S       bone influences, 0 (unskinned) to 4
;   D, P    directional (0 to 4) and point lights (0 to 2); D = P = 0 is the unlit form
;   WITH_SPECULAR    point slot 0 lights the specular colour (otherwise it carries nothing)
;   TEXSETS texture coordinate sets of the vertices (1 or 2)
;   FIRSTADD the first pass with an additive projector: the specular colour carries projector
;           A's colour; stages 0 and 1 read the surface coordinates, stage 2 the projector's,
;           stage 3 the attenuation's
vs_1_1
#include "projrcvr_registers.inc"
dcl_position v0
dcl_normal v1
dcl_color v2
dcl_texcoord0 v3
#if TEXSETS >= 2
dcl_texcoord1 v4
#endif
#if S > 0
dcl_blendweight v7
dcl_blendindices v8
#endif

#include "skin_blend.inc"
m4x4 oPos, r1, REG_WVP
#include "lighting.inc"
mov r6.w, v2.w
mov oD0, r6
mov oT0, v3
#if TEXSETS >= 2
mov oT1, v4
#else
mov oT1, v3
#endif
#if FIRSTADD
mov oD1, PROJ_A_COLOUR
#define PROJ_MATRIX c1
#define PROJ_KIND c11
#define PROJ_DEPTH c12
#define OUT_PROJ oT2
#define OUT_ATT oT3
#include "projector.inc"
#elif P >= 1 && WITH_SPECULAR
mov oD1, r7
#endif
