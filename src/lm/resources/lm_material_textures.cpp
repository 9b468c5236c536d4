/*
 * One pointer decides both getters: while LMMAT_setDefaultTexture has set it they return it, and
 * after a null they ask the texture code instead.
 */
#include "lm/resources/lm_material_textures.h"

#include "lm/resources/lm_texture.h"

namespace {

LM_Texture* g_materialDefaultTexture = nullptr;

}  // namespace

LM_Texture* LMMAT_defaultTexture() {
    return g_materialDefaultTexture ? g_materialDefaultTexture : LMTEXTURE_getDefault();
}

LM_Texture* LMMAT_heldDefaultTexture() {
    return g_materialDefaultTexture ? g_materialDefaultTexture : LMTEXTURE_findDefault();
}

void LMMAT_setDefaultTexture(LM_Texture* texture) {
    g_materialDefaultTexture = texture;
}
