#include "lm/resources/lm_material_textures.h"

#include "lm/resources/lm_texture.h"

namespace {

LM_Texture* g_materialDefaultTexture = nullptr;

}  // namespace

LM_Texture* LMMAT_defaultTexture() {
    return g_materialDefaultTexture ? g_materialDefaultTexture : LMTEXTURE_getDefault();
}

void LMMAT_setDefaultTexture(LM_Texture* texture) {
    g_materialDefaultTexture = texture;
}
