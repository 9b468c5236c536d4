// Colour records that hold either red, green and blue or hue, saturation and
// brightness, each channel 0-255 (hue 0-255 stands for 0-360 degrees). The
// adjustments work on the form they need and convert back, so a record keeps its
// mode. Single-precision arithmetic; conversions to integers truncate toward zero.
#pragma once

#include <cstdint>

constexpr int32_t COLOUR_MODE_HSB = 0;
constexpr int32_t COLOUR_MODE_RGB = 1;

struct COLOUR {
    int32_t mode;        // COLOUR_MODE_RGB or COLOUR_MODE_HSB (any non-zero value counts as RGB)
    int32_t channel[3];  // red, green, blue or hue, saturation, brightness
};

// HSB to RGB; nothing for a record already in RGB.
void COLOUR_hsbToRgb(COLOUR* colour);

// RGB to HSB; nothing for a record already in HSB.
void COLOUR_rgbToHsb(COLOUR* colour);

// One 0-255 channel with a contrast percentage applied: -100 flattens it to mid-grey,
// positive values push it away from mid-grey (100 makes it black or white).
int32_t COLOUR_contrastChannel(int32_t channel, float percent);

// Contrast on each RGB channel; nothing for 0.
void COLOUR_adjustContrast(COLOUR* colour, float percent);

// Adds amount x 2.56 to each RGB channel (clamped to 0-255); nothing for 0.
void COLOUR_adjust(COLOUR* colour, float amount);

// Scales the brightness by percent (clamped to 0-255); nothing for 100.
void COLOUR_scaleBrightness(COLOUR* colour, float percent);

// COLOUR_adjust by -10, then COLOUR_adjustContrast by 20.
void COLOUR_darkenContrast(COLOUR* colour);
