// The full-screen bloom: a soft glow over the rendered frame. The frame is shrunk into a
// half-size target, blurred across into a quarter-by-half target and down into a quarter-by-
// quarter target with a four-tap pixel shader, then stretched back over the frame, tinted by
// the bloom colour and added (or, with the subtract bit, taken away). The World render runs it
// at the end of its draw. Main thread only.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_RenderTarget;
struct LM_Texture;

// Flags.
constexpr uint32_t LMBLOOM_ENABLED = 1;
constexpr uint32_t LMBLOOM_CREATED = 2;
constexpr uint32_t LMBLOOM_SUBTRACT = 4;

// Records the back buffer's size and format, makes the three targets and assembles the shader
// (once, while not created); clears the subtract bit.
void LMBLOOM_create();
// Destroys the targets and the shader code when created.
void LMBLOOM_release();
void LMBLOOM_enable(int on);
// Stores |z| as red, |y| as green, |x| as blue; the subtract bit is set when any was negative.
void LMBLOOM_setColour(float x, float y, float z);
void LMBLOOM_setSubtract(int on);
// Red, green, blue (nothing for a null pointer).
void LMBLOOM_getColour(float* out);
uint32_t LMBLOOM_getFlags();
// The bloom colour as the composite's vertex colour 0x00RRGGBB.
uint32_t LMBLOOM_packedColour();
// The size the targets are made for: on a device that needs power-of-two textures a size that
// is not one becomes half the next power of two.
void LMBLOOM_frameSize(uint32_t width, uint32_t height, int powerOfTwo, uint32_t* outWidth, uint32_t* outHeight);
// The recorded size and the three stage targets (null before creation).
void LMBLOOM_getSize(uint32_t* width, uint32_t* height);
LM_RenderTarget* LMBLOOM_getStage(int index);
// The effect over the current frame.
void LMBLOOM_render();
