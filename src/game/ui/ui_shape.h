// A UI shape: a coloured rectangle of the 640 x 480 virtual screen, flat or textured, drawn
// into the UI context at one of three depths beneath the pages' text. Cutscene commands make,
// move, resize, recolour and remove them.
//
// Main thread only.
#pragma once

#include <cstdint>

struct LM_Texture;

constexpr uint32_t UISHAPE_RECT = 0;
constexpr uint32_t UISHAPE_TEXTURE = 1;
constexpr uint32_t UISHAPE_UNDER = 0;
constexpr uint32_t UISHAPE_NORMAL = 1;
constexpr uint32_t UISHAPE_OVER = 2;
constexpr int UISHAPE_NAME_SIZE = 32;

struct UISHAPE {
    uint32_t kind;
    uint32_t layer;
    float x, y;  // top-left
    float width, height;
    LM_Texture* texture;  // one reference; none for a flat shape
    float colour[4];
    char name[UISHAPE_NAME_SIZE];
};

// The immediate-mode order value of a layer: 118, 128, 138 (an unknown layer reads as Normal).
uint32_t UISHAPE_order(uint32_t layer);
// A shape of the kind, layer Normal, white and opaque. A textured shape acquires
// "<folder>/shapes/<texture name without its extension>".
void UISHAPE_create(UISHAPE* shape, uint32_t kind, const char* name, const char* textureName, const char* folder);
void UISHAPE_setLayer(UISHAPE* shape, uint32_t layer);
void UISHAPE_setColour(UISHAPE* shape, float r, float g, float b, float a);
void UISHAPE_setSize(UISHAPE* shape, float width, float height);
void UISHAPE_setPosition(UISHAPE* shape, float x, float y);
// One strip into the UI context (none current when it does not exist).
void UISHAPE_draw(const UISHAPE* shape);
void UISHAPE_release(UISHAPE* shape);
