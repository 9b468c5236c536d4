// The texture a material shows in place of one it cannot have.
#pragma once

struct LM_Texture;

// The one set here, else the engine's default texture; null when neither exists.
LM_Texture* LMMAT_defaultTexture();
// The same texture when it is there without loading anything (null otherwise): what a material
// being freed may hold. A material is freed under the engine's and the cache's locks, where a
// file must not be opened: the file layer's own locks are taken before them elsewhere.
LM_Texture* LMMAT_heldDefaultTexture();
void LMMAT_setDefaultTexture(LM_Texture* texture);
