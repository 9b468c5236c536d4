// The in-game HUD (screen 12 of the in-game pip's "HUD" page): shows, hides, fills and colours the
// page's objects from the state of "player1" each frame. One HUD at a time; every HUD_* call does
// nothing while there is none.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/core/hud_calls.h"
#include "game/ui/frontend_screen.h"
#include "platform/win_types.h"

struct LM_Texture;
class PLAYER;

constexpr uint32_t HUD_FLAG_METER = 1;
constexpr uint32_t HUD_FLAG_FADE_IN = 2;
constexpr uint32_t HUD_FLAG_FADE_OUT = 4;

class HudScreen final : public FrontendScreen {
public:
    HudScreen(PIP_PAGE* page, PIP* pip);
    ~HudScreen() override;
    void enter() override;
    void update(float dt) override;

    void flashDirection(const VEC3& direction);
    void setMessage(int32_t textId);
    // Texts by string id (0: none); with a title the three-line set shows, else the one-line
    // texts. A picture shows the picture frame nearest its size.
    void showPrompt(float duration, uint32_t textA, uint32_t textB, uint32_t title, const LM_Texture* picture);
    void hidePrompt();

    uint32_t flags = 0;
    float indicators[4] = {};
    float healthPhase = 0.0f;
    float immortalPhase = 0.0f;
    float ammoPhase = 0.0f;
    int32_t messageId = 0;
    bool frozenByCutscene = false;
    uint32_t weaponId = 0;  // the armoury id of the weapon shown
    float weaponPulse = 0.0f;
    float weaponPhase = 0.0f;
    float promptTime = 0.0f;
    int32_t promptPicture = -1;  // the picture frame shown, -1 none
    bool reloadShown = false;    // the reload effect shows: a new reload restarts its animation
    WCHAR weaponName[32] = {};
    WCHAR meterText[64] = {};  // the meter group's label, as a script gave it

private:
    // The weapon line, ammunition and reload; the shown weapon's kind (-1 none).
    int32_t updateWeapon(float dt, PLAYER* player);
    void updateItem(float dt, PLAYER* player, bool hidden);
    void updatePrompts(float dt, PLAYER* player);
};

// The HUD, or null.
HudScreen* HUD_get();
void HUD_setMessage(int32_t textId);
void HUD_setOpacity(float opacity);
// The meter group shown as HUD_show shows it, its label reading the text (null: the label's own
// string) instead of a number: an NPC's marker.
void HUD_showText(const WCHAR* text);
void HUD_showPrompt(float duration, uint32_t textA, uint32_t textB, uint32_t title, const LM_Texture* picture);
// The meter group hidden at once, without its fade: what a level's scripts and NPCs showed there
// (an NPC's marker) goes with the level.
void HUD_dropMeter();
// The screen effects' HUD transparency (0 opaque, 1 invisible) onto the HUD page's opacity.
void HUD_setAlpha(float alpha);

// The axes the direction indicators measure against: the current camera's right (side) and
// forward (view) rows.
void HUD_cameraAxes(VEC3* side, VEC3* view);
