#include "lm/resources/lm_material_textures.h"

#include "lm/resources/lm_texture.h"

namespace {

LM_Texture* g_default = nullptr;

void addOne(LM_Texture* texture) {
    if (texture->references < 0xFFFF) ++texture->references;
}

void removeOne(LM_Texture* texture) {
    if (texture->references > 0) --texture->references;
}

template <class Step>
void eachFrameThenTexture(LM_Texture* texture, Step step) {
    if (!texture) return;
    if (texture->textureKind == LM_TEXKIND_ANIMATED && texture->frames) {
        const LM_TextureFrameList* list = texture->frames;
        for (uint32_t i = 0; i < list->count; ++i) {
            if (list->frames[i].texture) step(list->frames[i].texture);
        }
    }
    step(texture);
}

}  // namespace

void LMMAT_textureAddRef(LM_Texture* texture) {
    eachFrameThenTexture(texture, addOne);
}

void LMMAT_textureRemoveRef(LM_Texture* texture) {
    eachFrameThenTexture(texture, removeOne);
}

void LMMAT_textureRelease(LM_Texture* texture) {
    eachFrameThenTexture(texture, removeOne);
}

LM_Texture* LMMAT_defaultTexture() {
    return g_default;
}

void LMMAT_setDefaultTexture(LM_Texture* texture) {
    g_default = texture;
}
