; Unlit projector passes shared by the three projector receivers, one variant per S (bone
; influences, 0 to 4) and FORM:
;   1 "P1S"  one subtractive projector: stage 0 projector texture x specular (its colour),
;            stage 1 attenuation
;   2 "P1A"  one additive projector: stage 0 surface x specular (its colour), stage 1 projector
;            texture, stage 2 attenuation
;   3 "P2S"  two subtractive projectors: A's colour in the diffuse, B's in the specular; stages
;            0 and 1 A's projector and attenuation, stages 2 and 3 B's
;   4 "2BT"  additive pass of receiver 2: the surface's two stages, then projector texture and
;            attenuation, the projector's colour in the specular
vs_1_1
#include "projrcvr_registers.inc"
dcl_position v0
dcl_normal v1
dcl_texcoord0 v3
#if S > 0
dcl_blendweight v7
dcl_blendindices v8
#endif

#include "skin_blend.inc"
m4x4 oPos, r1, REG_WVP
#define PROJ_MATRIX c1
#define PROJ_KIND c11
#define PROJ_DEPTH c12
#if FORM == 1
mov oD1, PROJ_A_COLOUR
#define OUT_PROJ oT0
#define OUT_ATT oT1
#include "projector.inc"
#elif FORM == 2
mov oD1, PROJ_A_COLOUR
mov oT0, v3
#define OUT_PROJ oT1
#define OUT_ATT oT2
#include "projector.inc"
#elif FORM == 3
mov oD0, PROJ_A_COLOUR
mov oD1, PROJ_B_COLOUR
#define OUT_PROJ oT0
#define OUT_ATT oT1
#include "projector.inc"
#undef PROJ_MATRIX
#undef PROJ_KIND
#undef PROJ_DEPTH
#undef OUT_PROJ
#undef OUT_ATT
#define PROJ_MATRIX c5
#define PROJ_KIND c12
#define PROJ_DEPTH c13
#define OUT_PROJ oT2
#define OUT_ATT oT3
#include "projector.inc"
#elif FORM == 4
mov oD1, PROJ_A_COLOUR
mov oT0, v3
mov oT1, v3
#define OUT_PROJ oT2
#define OUT_ATT oT3
#include "projector.inc"
#else
#error unknown projector pass form
#endif
