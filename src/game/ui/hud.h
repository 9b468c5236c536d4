// The in-game HUD (screen 12 of the in-game pip's "HUD" page): shows, hides, fills and colours the
// page's objects from the state of "player1" each frame. One HUD at a time; every HUD_* call does
// nothing while there is none.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/core/hud_calls.h"
#include "game/ui/frontend_screen.h"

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

    uint32_t flags = 0;
    float indicators[4] = {};
    float healthPhase = 0.0f;
    float immortalPhase = 0.0f;
    float ammoPhase = 0.0f;
    int32_t messageId = 0;
    bool frozenByCutscene = false;
};

// The HUD, or null.
HudScreen* HUD_get();
void HUD_setMeter(float percent);
void HUD_show(int32_t value);
void HUD_hideMeter();
void HUD_setMessage(int32_t textId);
void HUD_setOpacity(float opacity);
// The screen effects' HUD transparency (0 opaque, 1 invisible) onto the HUD page's opacity.
void HUD_setAlpha(float alpha);

// The camera axes the direction indicators measure against, until the current camera hands
// them over: side (x) and view (y).
void STANDIN_hudCameraAxes(VEC3* side, VEC3* view);
