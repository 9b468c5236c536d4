// The crosshair: its HUD textures, its smoothed position, its drawing by render state from the
// player's aim record, its set-up from a weapon type, and the tuning overlay of the aim response.
#pragma once

#include <cstdint>

struct LM_Texture;
struct TARGET;

// Render states: 0 ready, 1 and 2 reloading (with the reload ring), 3 in cover, 4 in cover
// reloading, 5 nothing drawn.
constexpr int CROSSHAIR_READY = 0;
constexpr int CROSSHAIR_RELOADING = 2;
constexpr int CROSSHAIR_COVER = 3;
constexpr int CROSSHAIR_COVER_RELOADING = 4;
constexpr int CROSSHAIR_HIDDEN = 5;

// The five crosshair values a weapon type carries, in its order.
struct CROSSHAIR_SETTINGS {
    LM_Texture* texture;  // null: the HUD crosshair
    LM_Texture* secondTexture;
    LM_Texture* thirdTexture;
    float baseSize;
    float spread;
};

namespace CROSSHAIR {

// Acquires "ui/textures/HUD_tga1", "HUD_tgxx" and "HUD_tgyy", each only when not yet held.
void LoadTextures();
// Releases the HUD crosshair; the spread textures stay held once acquired.
void FreeTextures();
// The HUD crosshair (also the reload ring) and the two spread textures.
LM_Texture* DefaultTexture();
LM_Texture* SpreadTextureX();
LM_Texture* SpreadTextureY();
void SetFromWeaponType(TARGET* target, const CROSSHAIR_SETTINGS* type);
// Moves x and y towards the target position, a spring that follows the target's own motion.
void Smooth(TARGET* target, float dt);
// Draws the record's crosshair in a render state; an unknown state ends the program.
void Render(const TARGET* target, int state, float pulseStep, float kick);
// The tuning overlay's keys and text.
void DrawDebug(TARGET* target);
// At shutdown, before the engine closes: every texture still held and the overlay's text window.
void Shutdown();
// The pulse phase back to 0 (tests).
void ResetPulse();

}  // namespace CROSSHAIR
