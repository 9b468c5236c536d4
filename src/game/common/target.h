// The player's aim record and the heading arithmetic every floor of the game shares.
//
// Headings are degrees on the ground plane: 0 along +y, 90 along +x, in [0, 360), -1.0 for no
// heading. A character faces a point P when its heading is the heading of its own position
// minus P.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct LM_Texture;
class CELL_ENTITY;
class ENTITY;

constexpr float HEADING_NONE = -1.0f;

// How TARGET::TurnTowards picks its direction.
constexpr int TURN_SHORTEST = 0;  // a difference of exactly 180 turns positive
constexpr int TURN_POSITIVE = 1;
constexpr int TURN_NEGATIVE = 2;

constexpr int TARGET_SLOPES = 5;
constexpr int TARGET_BREAKPOINTS = 5;
// Words after the named fields that the player's combat code keeps in the record.
constexpr int TARGET_COMBAT_WORDS = 16;

// The player's aim and crosshair state, one inside the player. The aim step fills it each frame;
// the crosshair draws from it.
struct TARGET {
    float opacity;  // crosshair alpha
    uint32_t visible;
    float previousX, previousY;  // the crosshair's last target position
    float x, y;                  // where the crosshair is now, in device units about the view's centre
    float targetX, targetY;      // where it is going
    float accelerationTimer;     // seconds the aim has been held near full deflection
    LM_Texture* texture;         // null: the HUD crosshair
    LM_Texture* secondTexture;   // a second part that spreads upwards with the kick
    LM_Texture* thirdTexture;
    float baseSize;  // half-size in virtual-screen pixels
    float spread;    // growth of the half-size per unit of kick
    uint32_t debug;  // the tuning overlay is shown
    float slopes[TARGET_SLOPES];
    float breakpoints[TARGET_BREAKPOINTS];  // breakpoint 0 is always 0
    float accelerationGain;
    float accelerationRate;
    float accelerationTime;
    float verticalScale;
    float frameTime;
    uint32_t wumoBlock;  // the aim step does nothing while it is set
    float yawDelta, pitchDelta;
    ENTITY* owner;
    uint32_t zoom;
    float magnification;
    uint32_t hitCount;  // every shot handed to a character, whether it hurt or not
    // The aim enable word: the camera's view gives the arms their aim heading, and the cover
    // button may take cover. Weapon choice sets it for a gun other than the sniper rifle, the
    // sniper's aim view and the finishing move clear it for their time, death clears it. Read and
    // written through PLAYER::IsAimEnabled and PLAYER::SetAimEnable.
    uint32_t aimEnable;
    uint32_t combat[TARGET_COMBAT_WORDS];

    // The heading of the ground-plane vector (dx, dy); HEADING_NONE for a zero vector.
    static float HeadingFromVector(float dx, float dy);
    // The absolute difference of two headings folded into [0, 180]; HEADING_NONE when either is.
    static float AngleBetween(float a, float b);
    // Turns current towards wanted by at most rate x dt degrees (dt the game's frame time, from
    // the game state), never past wanted. The new heading; the signed step goes to *step.
    static float TurnTowards(float current, float wanted, float rate, int mode, float* step = nullptr);
    // The aim step's record at player creation: the current pad's tuning, opacity 1, sizes 24,
    // and the owner (the player being made hands itself over: it cannot yet be found by name).
    static void Init(TARGET* target, ENTITY* owner);
    // The thirteen tuning values of the current pad; debug off, breakpoint 0 at 0.
    static void CopyPadSettings(TARGET* target);
    // The aim step of the game update: stick or mouse through the response curve into the
    // player camera's orbit, the crosshair's state and its drawing.
    static void Update(TARGET* target);
    // The response of one frame to the two aim axes (dead zone, curve, acceleration), in degrees;
    // dt is the base library's frame time. Advances the acceleration timer.
    static void ShapeAxes(TARGET* target, float x, float y, float dt, float* outX, float* outY);
    // The five-segment curve for one signed axis value.
    static float Curve(const TARGET* target, float value);
    // The world point under the screen point (sx, sy) (device units) of the "player1" view: the
    // first contact of a ray from the camera that starts at the player's distance, else a point
    // 1000 view depths along it. Always 1.
    static int GetAimPoint(float sx, float sy, VEC3* out);
};

// The manned gun's two aim points, kept by the targeting code for the floors below the player:
// the first is where its bullets leave (the gun's pivot, raised a little), the second its muzzle.
// The mounted update publishes both every frame it runs, with the gun itself; a shot flagged to
// aim from them (HITFX_FLAG_AIM_POINTS) and the NPCs read them. Leaving the gun withdraws them:
// a fixed-hands gun fired with no gun manned leaves from its own muzzle rather than from where
// the last manned gun stood.
struct TARGET_AIM_POINTS {
    VEC3 first;
    VEC3 second;
    // The manned gun (null: none named). Its bullets leave from inside its model and pass
    // through it.
    CELL_ENTITY* gun;
    bool published;
};
void TARGET_publishAimPoints(const VEC3& first, const VEC3& second, CELL_ENTITY* gun = nullptr);
void TARGET_withdrawAimPoints();
const TARGET_AIM_POINTS& TARGET_aimPoints();
