vs_1_1
// relative addressing into a bone palette, macros and conditionals
#define PALETTE 40
dcl_position v0
dcl_normal v1
dcl_blendweight v7
dcl_blendindices v8
mul r0, v8, c0
mov a0.x, r0.x
m4x3 r1.xyz, v0, c[a0.x + PALETTE]
#if S >= 2
mov a0.x, r0.y
m4x3 r2.xyz, v0, c[PALETTE + a0.x]
mad r1.xyz, r2, v7.y, r1
#endif
mov r1.w, v0.w
m4x4 oPos, r1, c36
dp3 r3, v1, c19
lit r4, r3
expp r5, r4.y
logp r6, r5.x
frc r7.xy, r6
dst r8, r7, r6
mov oD0, r8
#include "a.inc"
