// The game cameras. Every view renders through a CAMERA: an entity of the "CAMERA" manager that
// computes an eye and a look-at point each frame, each by its own view state (a tracker that
// adds up a base position from a target entity, a spline path, an orbit and a fixed point, adds a
// spherical offset and smooths both with springs). From the two points it builds its world
// matrix, keeps the eye out of walls, hands the matrix to the engine camera of its view, tracks
// the cells of both points across portals and shakes its view on request.
//
// The cameras are described in text: "$(INIS)/cameras.ini" (read once at start-up; its cameras
// live for the whole run) and the camera sections of a level's entities.ini (they die with the
// level). The player's systems turn, pull and replace the "player1" camera through the player
// camera functions (orbit, cover, death view, scope).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/camera/camera_collision.h"
#include "game/entities/entity.h"
#include "game/view/viewport.h"

class BinifileClass;
struct CELL;
struct ENTITY_MANAGER;
struct INIFILE_TOKENS;
struct LM_Camera;
struct PATH;
struct PORTAL;

// What the player camera reads and writes of the player's cover.
struct COVER_RECORD {
    float cameraFactor;
    int32_t facing;     // the cover faces away: distances are measured from 180 degrees
    float sideValue;    // the side the cover wants the look-at point on
    float currentSide;  // eased towards the wanted side
    float previousSide;
    float distance;  // the eye's radius in cover
};

constexpr int CAMERA_NAME_SIZE = 24;  // 23 characters and the terminator
constexpr const char* CAMERA_MANAGER_NAME = "CAMERA";
constexpr const char* CAMERA_INI_PATH = "$(INIS)/cameras.ini";
constexpr float CAMERA_DEGREES_TO_RADIANS = 0.017453292f;
constexpr float CAMERA_RADIANS_TO_DEGREES = 57.29578f;
constexpr float CAMERA_TWO_PI = 6.2831855f;
constexpr float CAMERA_EPSILON = 1.1920929e-7f;

// The sign the springs damp with: 0 for an error too small to have one.
inline float CAMERA_sign(float e) {
    return (e < 0.0f ? -e : e) < CAMERA_EPSILON ? 0.0f : (e > 0.0f ? 1.0f : -1.0f);
}

// The global block of cameras.ini, the built-in values until the file is read: 0, but for the
// angle and clips every view is drawn with. At 0 no scene shows (a far clip of 0 leaves the sky
// and what stands at the eye) and a field of view of 0 has no projection; 1.2 radians across and
// 380 metres out, as the sample file sets them.
struct CAMERA_GLOBAL_SETTINGS {
    float fov = 68.754936f;  // degrees
    float nearClip = 0.1f;
    float farClip = 380.0f;
    float minSpeedForMove;
    float orientTightness;
    float orientDelay;
    float orientForwardDeadZone;
    float upDownUserControlStickThreshold;
    float upDownUserControlDelay;
    float upDownUserControlRate;
    float portalMinRadius;
    float obstructionResponseSpring;
    float obstructionResponseDamper;
    float coverStrafeAngle;
    float coverPeepAngle;
    float coverPeepTargetDistance;
    float userRotateSpeed;
    float freeLookPolarSpeed;
    float freeLookPolarSweep;
    float freeLookMaxPolar;
    float freeLookMinPolar;
};
CAMERA_GLOBAL_SETTINGS* CAMERA_globalSettings();
// The file whose camera sections CAMERA::ReadLine is being handed (null: none), so that a refused
// line names its file and line.
void CAMERA_setReadingFile(const char* path, const BinifileClass* ini);

// View-state mode bits ("source_mode", "dest_mode" and what the cameras add themselves).
enum : uint32_t {
    CAMERA_MODE_ANIMATED = 1,
    CAMERA_MODE_TARGET = 2,
    CAMERA_MODE_SPLINE = 4,
    CAMERA_MODE_ORBIT = 8,
    CAMERA_MODE_FIXED = 16,
    CAMERA_MODE_PLAYER_ANCHOR = 32,
    CAMERA_MODE_NO_OFFSET = 64,
    CAMERA_MODE_TARGET_HEADING = 128,
    CAMERA_MODE_RELATIVE = 512,
    CAMERA_MODE_SHORT_RADIUS = 1024,
    CAMERA_MODE_UNSMOOTHED = 2048,
    CAMERA_MODE_CAR_ANCHOR = 4096,
};

// "control_mode" values; the death view is set by the player camera only.
enum : int32_t {
    CAMERA_CONTROL_NONE = 0,
    CAMERA_CONTROL_SYSTEM_1 = 1,
    CAMERA_CONTROL_FREECAM = 2,
    CAMERA_CONTROL_DROPCAM = 3,
    CAMERA_CONTROL_DEATH_VIEW = 4,
};

// Camera flag bits.
enum : uint32_t {
    CAMERA_FLAG_ENABLED = 1,
    CAMERA_FLAG_PERSISTENT = 2,
    CAMERA_FLAG_ARMS_RAISED = 4,  // the player's aim posture holds the gun up
    CAMERA_FLAG_NO_STEER = 8,     // the stick is not taken against this camera's view
    CAMERA_FLAG_16 = 16,
    CAMERA_FLAG_COVER = 32,
    CAMERA_FLAG_SHAKING = 64,
    CAMERA_FLAG_ORBIT_SAVED = 128,
    CAMERA_FLAG_SNIPER = 256,
    CAMERA_FLAG_SNIPER_STARTED = 512,
};

// What one camera section of cameras.ini or entities.ini gives.
struct CAMERA_SETTINGS {
    int32_t adjust;
    int32_t enable;
    int32_t sourceSpherical;
    int32_t destSpherical;
    int32_t useDefaultSprings;
    int32_t isSniperCam;
    VIEWPORT* viewport;
    int32_t sourceMode;
    int32_t destMode;
    int32_t obstructionStrategy;
    int32_t controlMode;
    float sourceOffset[3];
    float sourcePosition[3];
    float sourceSprings[4];
    float destOffset[3];
    float destPosition[3];
    float destSprings[4];
    float roll;
    char name[CAMERA_NAME_SIZE];
    char viewportName[CAMERA_NAME_SIZE];
    char sourceObject[CAMERA_NAME_SIZE];
    char sourceType[CAMERA_NAME_SIZE];
    char sourceSpline[CAMERA_NAME_SIZE];
    char destObject[CAMERA_NAME_SIZE];
    char destType[CAMERA_NAME_SIZE];
    char destSpline[CAMERA_NAME_SIZE];
    // "camera_enable" writes the first word, "pos" the three floats; no camera reads them.
    float trailing[3];
    uint32_t trailingSpare;
};

// The eye's polar angle (radians) the settings start the view at.
float CAMERA_settingsPolar(const CAMERA_SETTINGS& settings);
// The look-at's offset as the settings give it: azimuth, polar angle (radians) and length.
VEC3 CAMERA_settingsDestOffset(const CAMERA_SETTINGS& settings);

// The death view stands its eye out from this far above his body: clear of it however he lies.
inline constexpr float CAMERA_DEATH_ORIGIN_HEIGHT = 1.2f;

// One of a camera's two trackers: the eye's (source) or the look-at point's (dest).
struct CAMERA_VIEWSTATE {
    float springs[4];  // position spring and damper, offset spring and damper
    VEC3 result;
    VEC3 offsetResult;  // the look point of a dest that follows the player's anchor
    VEC3 smoothedPosition;
    VEC3 desiredPosition;
    VEC3 previousPosition;
    VEC3 smoothedOffset;  // azimuth, polar angle (radians), radius
    VEC3 desiredOffset;
    VEC3 previousOffset;
    VEC3 localOffset;  // along the camera's right, forward and up axes
    VEC3 secondLocalOffset;
    VEC3 lastAnchor;
    float lift;
    uint32_t mode;
    uint32_t smoothing;  // bit 1 smooths the position, bit 2 the offset
    int32_t relative;    // 1 for the eye's state
    int32_t smoothingOn;
    // The followed entity is found by these ids whenever it is used: a reference kept from one
    // frame to the next could outlive the entity.
    int32_t hasTarget;
    uint32_t targetManagerId;
    uint32_t targetId;
    PATH* path;
    uint32_t pathId;
    float pathParameter;
    VEC3 orbitAxis;
    VEC3 orbitFirstAxis;
    VEC3 orbitSecondAxis;
    float orbitRadius;
    float orbitAngle;
    VEC3 fixedPosition;
    float deathAngle;
    float deathHeight;
    float deathRadius;
    float deathSpeed;
    // The way the death view's orbit turns (+1 or -1): it swings back where a wall stands in its way.
    float deathTurn;
};

class CAMERA : public ENTITY {
public:
    CAMERA(ENTITY_MANAGER* manager, const CAMERA_SETTINGS& settings);

    void Update(float dt) override;
    void GetPosition(VEC3* out) override { *out = eye; }
    void GetSecondPosition(VEC3* out) override { *out = eye; }
    float Query() override { return 0.0f; }

    // (Re)builds the camera from its settings; keepPersistent leaves flag 2 as it is.
    void Setup(const CAMERA_SETTINGS& from, bool keepPersistent);

    MATRIX transform = {};  // rows right, up, forward, eye
    // The frame the view states place their offsets in: the view's own aim, as the last frame built
    // it from its eye and look-at before the collision moved the eye; never the collided picture.
    MATRIX aimFrame = {};
    VEC3 eye = {};
    VEC3 lookAt = {};
    float minimumEyeHeight = {};
    float roll = {};  // degrees
    VEC3 scopeLookAt = {};
    CAMERA_VIEWSTATE source = {};
    CAMERA_VIEWSTATE dest = {};
    int32_t obstructionStrategy = {};
    float obstructionReach = {};
    CameraCollision collision = {};
    float obstructionResponse[2] = {};
    CELL* forcedLookAtCell = {};
    PORTAL* portalCrossed = {};
    int32_t controlMode = {};
    VEC3 savedOrbit = {};
    CELL* eyeCell = {};
    CELL* lookAtCell = {};
    CAMERA_SETTINGS settings = {};
    VIEWCAMERA view = {};  // the view it renders into (view.view null: none)
    uint32_t cameraFlags = {};
    // The player camera's copy of the arms-raised flag, renewed each update.
    uint32_t armsRaisedMirror = {};
    float shakeRect[4] = {};
    float shakeIntensity = {};
    float shakeElapsed = {};
    float shakeDuration = {};
    VEC3 destOffset = {};  // the settings' dest offset as written
    // The player camera's cover state.
    float coverRadius = {};
    float easeTarget = {};
    float orbitEase = {};
    float previousEaseTarget = {};
    // What the player writes into the current camera: the level's water surface raised by 0.3,
    // and its smoothed eye height.
    float waterHeight = {};
    float eyeHeight = {};
    // Whether the mouse (a shot's kick, a placement) turned the orbit this frame.
    int32_t orbitTurned = {};
    // Whether the eye's bound a frame held it short of where the view placed it this frame (in
    // cover, and leaving it): the eye still trails the view.
    int32_t eyeTrailing = {};

    // --- The manager and the ini readers ---
    // Reads cameras.ini (path), makes the "CAMERA" manager and attaches "player1" to its view.
    // A missing file, one without "player1", or one with a fov outside (0, 180) ends start-up.
    static void Init(const char* path);
    // The handler of a camera section's lines (section: the section line's tokens).
    static void ReadLine(int section, INIFILE_TOKENS* tokens);
    // The manager, made on first use (the level's entity file may name cameras in tests that
    // never read cameras.ini); ExistingManager does not make it.
    static ENTITY_MANAGER* Manager();
    static ENTITY_MANAGER* ExistingManager();
    static CAMERA* Current();
    static void SetCurrent(CAMERA* camera);
    static CAMERA* FindByName(const char* name);
    static CAMERA* FindById(uint32_t nameId);
    // Level unload: frees the watcher manager, detaches persistent cameras, deletes the others.
    static void Shutdown();
    // Program end: every camera and the manager go.
    static void Destroy();
    // 1 while cameras.ini is read: cameras made then persist.
    static int32_t StartingUp();
    static void SetStartingUp(int32_t on);

    // --- Per-camera operations ---
    static void UpdateCells(CAMERA* camera);
    static void BuildViewMatrix(CAMERA* camera, const VEC3& eye, const VEC3& lookAt);
    static void StartShake(CAMERA* camera, float intensity, float duration);
    static void Snap(CAMERA_VIEWSTATE* state);
    static void SetFogAll(int on, const float colour[4], float nearDistance, float farDistance);
    static void Reset(CAMERA* camera);
    // The view state's per-frame step (exposed for the player camera and the tests).
    static void UpdateViewState(CAMERA* camera, CAMERA_VIEWSTATE* state, float dt);
    // Target set-up of a view state by manager and entity name ids.
    static void SetTarget(CAMERA_VIEWSTATE* state, uint32_t managerId, uint32_t entityId);
    static void SetTargetSpherical(CAMERA_VIEWSTATE* state, uint32_t managerId, uint32_t entityId,
                                   const VEC3& spherical);
    static void SetTargetVector(CAMERA_VIEWSTATE* state, uint32_t managerId, uint32_t entityId, const VEC3& offset);
    // The entity a view state follows now, or null (looked up by its ids).
    static ENTITY* ResolveTarget(CAMERA_VIEWSTATE* state);

    // --- The player camera ---
    static void RotateOrbit(CAMERA* camera, float heading, float azimuthDelta, float polarDelta, float azimuthLimit0,
                            float azimuthLimit1, float polarLimit0, float polarLimit1, float dt, int absolute);
    static void UpdatePlayerCamera(CAMERA* camera, int32_t coverCode, COVER_RECORD* cover);
    static void PlacePlayerCamera(CAMERA* camera, COVER_RECORD* cover, float heading0, float heading1);
    static void StartDeathView(CAMERA* camera);
    // Back to following the player (after the death view of a respawn).
    static void SetPlayerMode(CAMERA* camera);
    // The eye's view-state mode (a player mode or the mounted gun's), smoothed, with the local
    // offsets of both view states cleared.
    static void SetViewMode(CAMERA* camera, uint32_t mode);
    // The open point inside the followed body the collision starts from: player1's head, or the
    // point above his body in the death view; false when the camera follows no body.
    static bool BodyOrigin(const CAMERA* camera, VEC3* origin);
    // The field of view (degrees) of the engine camera the camera renders through.
    static void SetFieldOfView(CAMERA* camera, float degrees);
    // Both view states held at fixed points: the eye and the point it looks at.
    static void Aim(CAMERA* camera, const VEC3& eye, const VEC3& lookAt);
    // The orbit turned behind a player of that heading (degrees) and snapped there.
    static void PlaceBehindPlayer(CAMERA* camera, float heading);
    // In cover and leaving it, the look-at moved so that the view turns no more than a few
    // degrees in a frame the mouse did not turn it.
    static void HoldUnaskedTurn(CAMERA* camera, const VEC3& eye, VEC3* lookAt, float dt);
    static void DeathStep(CAMERA_VIEWSTATE* state, float dt);
    static void ControlModeStep(CAMERA* camera, float dt);
    static void ScopeStep(CAMERA* camera, float dt);
};

// The last two cover codes the player camera saw (-1: none).
int32_t* CAMERA_coverCodes();

// The engine camera of the current camera's view (null: no current camera, or a view without one).
LM_Camera* CAMERA_currentEngineCamera();

// The camera's look at cell for the screen tint (the main camera of the frame; null: none).
CELL* CAMERA_mainLookAtCell();

// The level update's pass over the cameras, between PORTAL::BeginFrame and PORTAL::UpdateActivity:
// each enabled camera whose view is active and has an engine camera gets its cells and its
// visibility pass and becomes the current camera; the last one that is not a sniper camera is
// the listener, and without one the listener stays where it was. The count of cameras passed
// (0 without the engine's cameras, as in tests of the game alone).
int32_t CAMERA_visibilityPass();

// The listener camera of the last visibility pass (null: none was heard from).
CAMERA* CAMERA_listener();

// The model heading (degrees) of the player, a character or a corpse; 0 for any other entity.
float CAMERA_personHeading(ENTITY* entity);
// Where player1's body is: where he stands, or dead, where his body lies; the origin without him.
VEC3 CAMERA_playerBodyAt();
