// The texture references materials take and give back, through the texture registry.
#pragma once

struct LM_Texture;

// One reference more (each frame's too for an animated texture).
void LMMAT_textureAddRef(LM_Texture* texture);
// One reference less (each frame's too); never below 0, never destroys.
void LMMAT_textureRemoveRef(LM_Texture* texture);
// Gives a reference back to the texture registry, which destroys a listed texture at 0.
void LMMAT_textureRelease(LM_Texture* texture);
// The texture a material shows in place of one it cannot have: the one set here, else the
// engine's default texture; null when neither exists.
LM_Texture* LMMAT_defaultTexture();
void LMMAT_setDefaultTexture(LM_Texture* texture);
