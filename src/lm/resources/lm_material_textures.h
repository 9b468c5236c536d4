// The texture references materials take and give back. Kept apart so that the texture registry
// can take these over: until it offers them, the default texture is whatever was set here and
// a release only lowers counts (destruction is the registry's).
#pragma once

struct LM_Texture;

// One reference more (each frame's too for an animated texture).
void LMMAT_textureAddRef(LM_Texture* texture);
// One reference less (each frame's too); never below 0.
void LMMAT_textureRemoveRef(LM_Texture* texture);
// Gives a reference back to the texture registry.
void LMMAT_textureRelease(LM_Texture* texture);
// The engine's default texture, or null.
LM_Texture* LMMAT_defaultTexture();
void LMMAT_setDefaultTexture(LM_Texture* texture);
