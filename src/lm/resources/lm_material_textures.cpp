#include "lm/resources/lm_material_textures.h"

#include "lm/resources/lm_texture.h"

namespace {

LM_Texture* g_materialDefaultTexture = nullptr;

void addTextureReference(LM_Texture* texture) {
    if (texture->references < 0xFFFF) ++texture->references;
}

void removeTextureReference(LM_Texture* texture) {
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
    eachFrameThenTexture(texture, addTextureReference);
}

void LMMAT_textureRemoveRef(LM_Texture* texture) {
    eachFrameThenTexture(texture, removeTextureReference);
}

void LMMAT_textureRelease(LM_Texture* texture) {
    eachFrameThenTexture(texture, removeTextureReference);
}

LM_Texture* LMMAT_defaultTexture() {
    return g_materialDefaultTexture;
}

void LMMAT_setDefaultTexture(LM_Texture* texture) {
    g_materialDefaultTexture = texture;
}
