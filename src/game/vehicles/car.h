// CCar: the level's vehicle, a furniture instance (cell-entity type 5) with a car file, 19
// animated parts, up to five seats, a path to follow, an engine sound and a hit rule for its
// occupants. The same class flies helicopters. Cars are made by the furniture factory on the
// scene loader thread (one at a time, under the furniture's creation lock) and are updated, hit
// and scripted on the game thread. They live in the "CCar" manager until the level unloads.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"
#include "game/effects/light_slots.h"
#include "game/furniture/furniture.h"
#include "game/vehicles/car_buildinfo.h"

struct PATH;
struct LM_Object;
struct PARTICLEDEF;

constexpr int CAR_SEAT_COUNT = 5;
constexpr int CAR_WHEELS = 4;
constexpr float CAR_HIDDEN_OFFSET = 100000.0f;
constexpr float CAR_MPH_TO_MPS = 0.4470278f;
constexpr float CAR_DEGREES_TO_RADIANS = 0.017453292f;
constexpr float CAR_CLOSED_OPEN_ANGLE = 1.5707964f;

// Part numbers (index into the part table).
enum CAR_PART : int32_t {
    CAR_PART_FRONT_RIGHT_WHEEL = 0,
    CAR_PART_BACK_RIGHT_WHEEL = 1,
    CAR_PART_BACK_LEFT_WHEEL = 2,
    CAR_PART_FRONT_LEFT_WHEEL = 3,
    CAR_PART_BODY = 4,
    CAR_PART_BONNET = 5,
    CAR_PART_BOOT = 6,
    CAR_PART_FRONT_RIGHT_DOOR = 7,
    CAR_PART_BACK_RIGHT_DOOR = 8,
    CAR_PART_BACK_LEFT_DOOR = 9,
    CAR_PART_FRONT_LEFT_DOOR = 10,
    CAR_PART_WINDSCREEN = 11,
    CAR_PART_BACK_WINDOW = 12,
    CAR_PART_FRONT_RIGHT_WINDOW = 13,
    CAR_PART_MAIN_ROTOR = 17,
    CAR_PART_TAIL_ROTOR = 18,
};

// The part names; entry 4 (the car's own body node) is each car's instance name.
extern const char* const CAR_PART_NAMES[CAR_PART_COUNT];

struct CAR_SEAT {
    VEC3 position;  // in the car model's frame
    VEC3 angles;
};

// A wheel's ground probe: a floor probe of the cell line test, which fills its
// hit height.
using CAR_WHEEL_PROBE = CELL_LINE_QUERY;

// End modes of a path.
enum CAR_END_MODE : int32_t {
    CAR_END_STOP = 0,
    CAR_END_STAY = 1,
    CAR_END_TURN_BACK = 2,
    CAR_END_HIDE_DELETE = 3,
    CAR_END_HIDE = 4,
};

// Sound states.
constexpr int32_t CAR_SOUND_SILENT = 0;
constexpr int32_t CAR_SOUND_MOVING = 3;
constexpr int32_t CAR_SOUND_MOVING_SHOWN = 5;

class CCar : public FURNITURE {
public:
    CCar(ENTITY_MANAGER* owner, const char* instanceName);
    ~CCar() override;

    // The frame step: the path, the placement, the sound and the parts.
    void Update(float dt) override;
    // A bullet hit on a car only reaches its occupants (the impulse is the hit direction).
    void ApplyHit(const VEC3* point, const VEC3* impulse) override;
    // The lights bound as for furniture, then the part nodes found again in the model: a damage
    // stage's model replaces the old one, which is destroyed a frame later.
    void BindLights(LM_Instance* model, float radiusScale) override;

    // --- The kind as a whole ---
    // Level start: a fresh "CCar" manager and the dust effect.
    static void Init();
    // Level unload, before the cells are freed: every car and the manager.
    static void Unload();
    static ENTITY_MANAGER* Manager();
    // A car record from the manager for the furniture factory; null without a manager.
    static CCar* NewInstance(const char* instanceName);

    // The construction steps that need the model and the render instance the factory gives.
    void Build();

    // --- Life, seats, driver, camera, sounds, hits ---
    void SetVisible(int visible);
    void SetDriver(CELL_ENTITY* character, int32_t seatIndex, float range);
    void ClearDriver();
    int HasLiveDriver();
    int GetSeatPosition(int32_t seat, VEC3* outPosition, VEC3* outUp) const;
    void GetCameraOffset(VEC3* out) const;
    // hit: position (3 floats), then direction (3 floats).
    void TakeHit(const float* hit);
    void LoadSounds();
    void UpdateSound();
    void StopSound();
    void LoadSmokeEffect();
    void InitSeats();
    void SetSeat(int32_t seat, VEC3 position, VEC3 angles);

    // --- Parts (angles and speeds in degrees) ---
    void MovePart(int32_t part, float speed, float angle);
    void ClosePart(int32_t part, float speed);
    void SnapPart(int32_t part, float angle);
    void TogglePartByName(uint32_t nameHash, int open);
    void ApplyPartPose(int32_t part);
    void CopyWindowRest(int32_t part);
    void StepParts(float dt);
    void StepWheels(float dt);
    void ApplyPartNodes();
    const char* PartName(int32_t part) const;

    // --- Paths ---
    void SetPath(uint32_t pathHash, int32_t endMode);
    void CapturePrimitives();
    void PlaceOnGround(VEC3 point, VEC3 direction, VEC3 ahead);
    // Each wheel point's z becomes the height of the ground under it (the last one found
    // while its own cell shows none).
    void ProbeWheels(VEC3 wheel[CAR_WHEELS]);
    int StartFlyToPath(int32_t endMode, PATH* newPath);
    void FlyToPath(float dt);
    void TurnStep(float dt);
    void Hover(float dt);
    void FlyAlong(VEC3 point, VEC3 direction, float dt);
    void FaceDriver(float dt, VEC3* direction);
    void StartReverse();
    void Wobble(float bank, float dt, MATRIX* matrix);

    MATRIX* World() const;
    VEC3 Position() const;

    float partAngle[CAR_PART_COUNT] = {};
    float partSpeed[CAR_PART_COUNT] = {};
    float partOpenAngle[CAR_PART_COUNT] = {};
    VEC3 partSlideOffset[CAR_PART_COUNT] = {};
    VEC3 partRestPosition[CAR_PART_COUNT] = {};
    float partSlideFactor[CAR_PART_COUNT] = {};
    float partSlideSpeed[CAR_PART_COUNT] = {};
    CAR_SEAT* seats[CAR_SEAT_COUNT] = {};
    CELL* wheelCell[CAR_WHEELS] = {};
    CAR_WHEEL_PROBE wheelProbe[CAR_WHEELS] = {};
    float wheelGroundHeight[CAR_WHEELS] = {};
    float steeringAngle = 0.0f;
    // Each collision primitive's matrix relative to the car, taken once, and where the last
    // placement put it in the world (the body code reads those).
    int32_t primitiveCount = 0;
    MATRIX* primitiveLocal = nullptr;
    MATRIX* primitiveWorld = nullptr;
    PATH* path = nullptr;
    float pathPosition = 0.0f;
    float speed = 0.0f;  // ground car: miles per hour; helicopter: samples per second
    VEC3 heading = {};
    VEC3 travelDirection = {};
    CAR_RIG* rig = nullptr;
    uint32_t helicopter = 0;
    uint32_t arrived = 0;
    int32_t pathDirection = 1;
    int32_t endMode = 0;
    uint32_t turning = 0;
    VEC3 turnTarget = {};
    uint32_t flyingToPath = 0;
    float flyBlend = 0.0f;
    float flyBlendRate = 0.0f;
    VEC3 flyTarget = {};
    VEC3 flyHeading = {};
    MATRIX wobblePose = {};
    float wobbleBlend = 0.0f;
    float wobbleRate = 0.0f;
    CELL_ENTITY* driver = nullptr;
    VEC3 driverPosition = {};
    float driverRange = 0.0f;
    float driverBlend = 0.0f;
    int32_t seatIndex = 0;
    uint32_t facingLocked = 0;
    uint32_t visible = 1;
    uint32_t soundHandle = 0;
    GAMESOUND soundSlots[CAR_SOUND_NAMES] = {};
    int32_t soundState = 0;
    int32_t nextSoundState = 0;
    PARTICLEDEF* smokeEffect = nullptr;
    // This car's part-table entry 4: its own instance name.
    char bodyPartName[32] = {};
};

// The car rig's part nodes looked up by name in the model (all cleared first; none without a
// model).
void CAR_findPartNodes(CCar* car, LM_Instance* model);
// The part nodes of the car's own model, then the wheel geometry they give; a model without
// some wheel node keeps the default for what that node would give.
void CAR_computeDefaults(CCar* car, CAR_DEFAULTS* defaults);
// The frame's lighting of the body; an unlit car is not drawn.
void CAR_lightModel(CCar* car, int lit);

// Path helpers (a path's samples are one metre apart along the ground drive).
int CAR_samplePath(const PATH* path, float t, VEC3* out);
int CAR_lerpPath(const PATH* path, float t, VEC3* out);
int32_t CAR_nearestSample(const PATH* path, VEC3* point);
float CAR_pathSpeed(const PATH* path, float t);
int CAR_pathFrame(const PATH* path, float t, float wheelbase, float step, VEC3* outPoint, VEC3* outDirection,
                  VEC3* outAhead);
int CAR_pathHeading(const PATH* path, float t, float step, float fraction, VEC3* outPoint, VEC3* outDirection);

// A helicopter's bank in radians for its direction and speed: none below 5, 20 degrees from 10.
float CAR_bankAngle(VEC3 direction, float speed);

// The model node of a name (a null name looks for id 0); null when the instance has none.
LM_Object* MODEL_findNode(const char* name, LM_Instance* instance);

// The helicopter smoke effect's file name.
extern char CAR_smokeEffectName[64];
// The dust effect the level start loads.
PARTICLEDEF* CAR_dustEffect();
