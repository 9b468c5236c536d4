/*
 * Fills in, draws and releases coloured rectangles held in structs that the caller owns.
 * UISHAPE_create must run first, as it overwrites every field; the setters then only store values,
 * which UISHAPE_draw reads each time. Drawing shares the printer's clip-space mapping and picture
 * state, and the layer picks the order value of the batch.
 */
#include "game/ui/ui_shape.h"

#include "game/ui/ui_print.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kShapeOrders[] = {118, 128, 138};
constexpr size_t kShapePathSize = 260;

}  // namespace

uint32_t UISHAPE_order(uint32_t layer) {
    return layer <= UISHAPE_OVER ? kShapeOrders[layer] : kShapeOrders[UISHAPE_NORMAL];
}

// Overwrites the struct without releasing a texture it holds, so release a shape before creating
// it anew. Names are cut to 31 characters.
void UISHAPE_create(UISHAPE* shape, uint32_t kind, const char* name, const char* textureName, const char* folder) {
    *shape = UISHAPE{};
    shape->kind = kind;
    shape->layer = UISHAPE_NORMAL;
    for (float& c : shape->colour) c = 1.0f;
    std::snprintf(shape->name, sizeof shape->name, "%s", name != nullptr ? name : "");
    if (kind != UISHAPE_TEXTURE || textureName == nullptr) return;
    char path[kShapePathSize];
    std::snprintf(path, sizeof path, "%s/shapes/%s", folder != nullptr ? folder : "", textureName);
    // The extension goes: the texture loader tries its own in turn.
    char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // Only a dot after the last slash starts an extension: "a.b/shapes/star" stays whole, while
    // "a/shapes/star.x" loses its ending.
    if (dot != nullptr && dot > slash) *dot = '\0';
    shape->texture = LMTEXTURE_acquire(path);
}

void UISHAPE_setLayer(UISHAPE* shape, uint32_t layer) {
    shape->layer = layer;
}

void UISHAPE_setColour(UISHAPE* shape, float r, float g, float b, float a) {
    shape->colour[0] = r;
    shape->colour[1] = g;
    shape->colour[2] = b;
    shape->colour[3] = a;
}

void UISHAPE_setSize(UISHAPE* shape, float width, float height) {
    shape->width = width;
    shape->height = height;
}

void UISHAPE_setPosition(UISHAPE* shape, float x, float y) {
    shape->x = x;
    shape->y = y;
}

// The shape's colour goes to all four corners along with the full texture, and the caller's
// context is selected again at the end.
void UISHAPE_draw(const UISHAPE* shape) {
    const int32_t previousId = LMCONTEXT_getCurrentId();
    LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD);
    LMCONTEXT_select(ui != nullptr ? ui->id : ~0u);
    UI_setPictureState(UI_textureFrame(shape->texture));
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, static_cast<int32_t>(UISHAPE_order(shape->layer)), nullptr, 0) !=
        nullptr) {
        const uint32_t argb = LM_immPackColour(shape->colour[0], shape->colour[1], shape->colour[2], shape->colour[3]);
        const float l = UI_clipX(shape->x), r = UI_clipX(shape->x + shape->width);
        const float t = UI_clipY(shape->y), b = UI_clipY(shape->y + shape->height);
        const LM_ImmVertex vertices[4] = {{{l, t, 0.0f}, argb, 0.0f, 0.0f},
                                          {{r, t, 0.0f}, argb, 1.0f, 0.0f},
                                          {{l, b, 0.0f}, argb, 0.0f, 1.0f},
                                          {{r, b, 0.0f}, argb, 1.0f, 1.0f}};
        LM_immWriteVertices(vertices, 4);
        LM_immEnd();
    }
    LMCONTEXT_select(previousId >= 0 ? static_cast<uint32_t>(previousId) : ~0u);
}

// Clearing the pointer makes a second release do nothing and lets the shape still be drawn, flat.
void UISHAPE_release(UISHAPE* shape) {
    if (shape->texture != nullptr) LMTEXTURE_release(shape->texture);
    shape->texture = nullptr;
}
