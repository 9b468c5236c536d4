// The texture a material shows in place of one it cannot have.
#pragma once

struct LM_Texture;

// The one set here, else the engine's default texture; null when neither exists.
LM_Texture* LMMAT_defaultTexture();
void LMMAT_setDefaultTexture(LM_Texture* texture);
