// The screen tint: one colour the engine's bloom adds to the frame (or takes away from it, when
// some component is negative). It follows the colour target of the cell the main camera looks
// into, weighted by the camera's direction or distance, and fades towards it at the level's fade
// speed; scripts and slow motion override it for a while. The level's "bloom" section sets the
// speed.
//
// Main thread only.
#pragma once

#include <cstdint>

struct CELL;
struct LEVEL_SETUP;

struct FADE_TINT {
    int32_t overrideOn;
    float colour[3];  // red, green, blue; negative values darken
    CELL* cell;       // the cell the main camera looks into
    float overrideColour[3];
    float overrideTime;  // seconds left; 0: without end
};

// The game's one tint record.
FADE_TINT* FADE_get();

// A black colour ends the override; otherwise the override takes the colour, for time seconds
// (0: until replaced), or from now on at once and without end when time is negative.
void FADE_setTarget(FADE_TINT* tint, float red, float green, float blue, float time);
// The look-at cell of this frame; a change of cell ends an override without end.
void FADE_setCell(FADE_TINT* tint, CELL* cell);
// Moves the colour towards its target and hands it to the bloom.
void FADE_update(float dt);
// Override off, no cell, black, then one update without time; the fade speed back to 0.5 per
// second.
void FADE_reset();
float FADE_getSpeed();

// The "bloom" section of the level's set-up ("fadespeed" seconds for a whole unit).
void FADE_registerSection(LEVEL_SETUP* setup);
void FADE_sectionHandler(int sectionBegins, struct INIFILE_TOKENS* tokens);
