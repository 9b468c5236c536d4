/*
 * Turns a furniture instance into a drivable vehicle and handles its seats, driver, sounds and
 * hits. Init has to run first, because NewInstance takes its records from the manager made there.
 * Build then completes a new car: seats and lights, then the rig, which the helicopter set-up and
 * LoadSounds read and which must therefore be filled before them. In play, HasLiveDriver decides
 * whether the character given to SetDriver still counts, and UpdateSound combines that answer with
 * the speed to choose a sound. TakeHit looks for seats near a hit and lets the doors decide which
 * are reached.
 */
#include "game/vehicles/car.h"

#include <cstdio>
#include <mutex>

#include "base/maths/matrix.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/core/person.h"
#include "game/core/player_hooks.h"
#include "game/core/ui_hooks.h"
#include "game/effects/hit_effects.h"
#include "game/effects/particles.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"

char CAR_smokeEffectName[64] = "Effects\\m02\\helismoke.pea";

namespace {

constexpr uint32_t kCarRecordSize = static_cast<uint32_t>((sizeof(CCar) + 15) & ~size_t{15});
constexpr const char* kCarDustEffect = "effects\\cardust.pea";
constexpr float kCarSeatHitRangeSquared = 1.5625f;  // 1.25 m
constexpr float kCarSeatHitDamage = 40.0f;
constexpr float kCarDamageCap = 99.0f;
constexpr float kCarSniperShakeIntensity = 0.5f;
constexpr float kCarSniperShakeSeconds = 1.0f;
constexpr float kCarSoundKeepAlive = 0.9f;

ENTITY_MANAGER g_carManager{};
bool g_carManagerMade = false;
PARTICLEDEF* g_carDust = nullptr;
// Car files and part lookups use globals; cars are built one at a time.
std::mutex g_carBuildLock;

// The door whose opening exposes each of seats 0-3.
constexpr int32_t kCarSeatDoor[4] = {CAR_PART_FRONT_RIGHT_DOOR, CAR_PART_FRONT_LEFT_DOOR, CAR_PART_BACK_LEFT_DOOR,
                                     CAR_PART_BACK_RIGHT_DOOR};

// Treats v as a row vector, so the result is the sum of the matrix rows scaled by x, y and z. Row
// 3, the translation, is left out: a caller that wants a world point must add it, as
// GetSeatPosition does.
VEC3 carRotate(const MATRIX& m, VEC3 v) {
    return VEC3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// The driver's death as the car sees it: the player by its health, a character by its dead flag.
bool carDriverDead(const CELL_ENTITY* driver) {
    if (driver->type == CELL_ENTITY_PLAYER) return PLAYER_isPlayer1(driver) && PLAYER_hooks().health(driver) <= 0.0f;
    return PERSON_characterDead(driver);
}

}  // namespace

PARTICLEDEF* CAR_dustEffect() {
    return g_carDust;
}

CCar::CCar(ENTITY_MANAGER* owner, const char* instanceName) : FURNITURE(owner, instanceName) {
    for (CAR_WHEEL_PROBE& probe : wheelProbe) probe = CAR_WHEEL_PROBE{};
    for (GAMESOUND& slot : soundSlots) GAMESOUND_init(&slot);
    // With the part angles starting at 0, this makes every part read as closed even before Build
    // runs. An open angle of 0 would make TakeHit take each door for open.
    for (float& open : partOpenAngle) open = CAR_CLOSED_OPEN_ANGLE;
    MAT_identity(&wobblePose);
    std::snprintf(bodyPartName, sizeof bodyPartName, "%s", instanceName != nullptr ? instanceName : "");
}

CCar::~CCar() {
    // An instance a damage stage swapped out may be gone already: the lights are freed without it.
    if (lighting.instance != renderInstance) lighting.instance = nullptr;
    if (AUDIO::IsHandleValid(soundHandle)) AUDIO::ReleaseSound(soundHandle);
    soundHandle = 0;
    for (CAR_SEAT*& seat : seats) {
        delete seat;
        seat = nullptr;
    }
    delete[] primitiveLocal;
    delete[] primitiveWorld;
    primitiveLocal = primitiveWorld = nullptr;
    if (rig != nullptr) MEM_freeMemory(rig);
    rig = nullptr;
    for (GAMESOUND& slot : soundSlots) GAMESOUND_init(&slot);
}

void CCar::Init() {
    Unload();
    ENTITY_MANAGER::Create(&g_carManager, "CCar", kCarRecordSize, 4, 4);
    // The scene loader thread makes cars while the game thread runs.
    ENTITY_MANAGER::SetShared(&g_carManager, 1);
    g_carManagerMade = true;
    g_carDust = PARTICLES_findSystem(kCarDustEffect);
    if (g_carDust == nullptr) g_carDust = PARTICLES_loadSystem(12, kCarDustEffect, kCarDustEffect);
}

void CCar::Unload() {
    if (!g_carManagerMade) return;
    ENTITY_MANAGER::Destroy(&g_carManager);
    g_carManager = ENTITY_MANAGER{};
    // The flag falls together with the manager, so Manager and NewInstance return null until the
    // next Init instead of reaching a destroyed one.
    g_carManagerMade = false;
}

ENTITY_MANAGER* CCar::Manager() {
    return g_carManagerMade ? &g_carManager : nullptr;
}

CCar* CCar::NewInstance(const char* instanceName) {
    return g_carManagerMade ? ENTITY_MANAGER_new<CCar>(&g_carManager, instanceName) : nullptr;
}

MATRIX* CCar::World() const {
    return FURNITURE_renderMatrix(this);
}

VEC3 CCar::Position() const {
    const MATRIX* world = World();
    return world != nullptr ? VEC3{world->m[3][0], world->m[3][1], world->m[3][2]} : VEC3{0.0f, 0.0f, 0.0f};
}

void CCar::Build() {
    const std::lock_guard<std::mutex> hold(g_carBuildLock);
    InitSeats();
    LIGHTS_bindModel(&lighting, renderInstance, 1.0f);
    // The car file lies beside the model: a car type's folder is the model's whole path.
    char fileName[320];
    const char* folder = type != nullptr ? type->folder : "";
    // Nothing is put between folder and model name, so the folder must bring its own separator:
    // "a\" and "b" give "a\b.ini". A path of more than 319 characters is cut.
    std::snprintf(fileName, sizeof fileName, "%s%s.ini", folder, model != nullptr ? model->name : "");
    rig = static_cast<CAR_RIG*>(MEM_allocThreadPoolFlagged(sizeof(CAR_RIG)));
    if (rig != nullptr) {
        CAR_DEFAULTS defaults;
        CAR_computeDefaults(this, &defaults);
        CAR_readBuildInfoFile(fileName, rig, &defaults);
    }
    path = nullptr;
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part) {
        partSlideOffset[part] = VEC3{0.0f, 0.0f, 0.0f};
        partAngle[part] = 0.0f;
        partSpeed[part] = 0.0f;
        partOpenAngle[part] = CAR_CLOSED_OPEN_ANGLE;
        partSlideFactor[part] = 0.0f;
        partSlideSpeed[part] = 0.0f;
    }
    for (CELL*& cell : wheelCell) cell = nullptr;
    steeringAngle = 0.0f;
    helicopter = rig != nullptr ? rig->helicopter : 0;
    if (helicopter) {
        for (int32_t part : {CAR_PART_MAIN_ROTOR, CAR_PART_TAIL_ROTOR}) {
            // The loop above has just set angle 0, open angle 1.5707964, slide factor 0 and both
            // speeds 0, so at this point the test passes for both rotors.
            if (partAngle[part] < partOpenAngle[part] && partSlideFactor[part] != 1.0f && partSpeed[part] <= 0.0f &&
                partSlideSpeed[part] <= 0.0f) {
                partSpeed[part] = 17.453293f;  // 1000 degrees per second, for ever
                partOpenAngle[part] = 1.7453292e36f;
            }
        }
        partSlideOffset[CAR_PART_FRONT_RIGHT_DOOR] = VEC3{0.0f, 0.7f, 0.0f};
        partSlideOffset[CAR_PART_FRONT_LEFT_DOOR] = VEC3{0.0f, 0.7f, 0.0f};
        partSlideOffset[CAR_PART_BACK_RIGHT_DOOR] = VEC3{0.0f, -0.7f, 0.0f};
        partSlideOffset[CAR_PART_BACK_LEFT_DOOR] = VEC3{0.0f, -0.7f, 0.0f};
        LoadSmokeEffect();
    }
    LoadSounds();
}

void CCar::InitSeats() {
    for (int32_t seat = 0; seat < CAR_SEAT_COUNT; ++seat) {
        const FURNITURE_SEAT& found = FURNITURE_carSeats[seat];
        if (found.present) SetSeat(seat, found.position, found.angles);
    }
}

void CCar::SetSeat(int32_t seat, VEC3 position, VEC3 angles) {
    if (seat < 0 || seat >= CAR_SEAT_COUNT) return;
    if (seats[seat] == nullptr) seats[seat] = new CAR_SEAT{};
    seats[seat]->position = position;
    seats[seat]->angles = angles;
}

void CCar::SetVisible(int value) {
    const uint32_t wanted = value != 0 ? 1u : 0u;
    // The early return also keeps the shift below balanced: hiding twice would move the car by
    // 200000, and showing it once would not bring it back.
    if (wanted == visible) return;
    if (MATRIX* world = World()) {
        // visible still holds the old state here, so a car being hidden moves by +100000 on each
        // axis and one being shown moves back: x = 12 becomes 100012, then 12 again.
        const float shift = visible ? CAR_HIDDEN_OFFSET : -CAR_HIDDEN_OFFSET;
        for (int axis = 0; axis < 3; ++axis) world->m[3][axis] += shift;
    }
    FURNITURE::BuildBody(this);
    visible = wanted;
    GAME_noteCallf("CCar::SetVisible %s %u", name, static_cast<unsigned>(wanted));
}

void CCar::ClearDriver() {
    driver = nullptr;
    driverBlend = 0.0f;
    UI_hooks().setPageFlag(0);
}

// More than a query: finding the driver dead also resets the page flag. The driver pointer stays
// set when a deleted or dead driver gives 0, so callers must go by the result and not by the
// pointer.
int CCar::HasLiveDriver() {
    if (driver == nullptr || (driver->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) return 0;
    if (carDriverDead(driver)) {
        UI_hooks().setPageFlag(0);
        return 0;
    }
    return 1;
}

void CCar::SetDriver(CELL_ENTITY* character, int32_t seat, float range) {
    // Set before the checks because HasLiveDriver reads this member. A refused character therefore
    // also removes the previous driver, while seat, range and sound stay as they were.
    driver = character;
    if (character == nullptr || (character->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) {
        driver = nullptr;
        return;
    }
    if (!HasLiveDriver()) {
        driver = nullptr;
        return;
    }
    seatIndex = seat;
    driverRange = range;
    driverBlend = 0.0f;
    // The handle is about to be overwritten, after which a sound still playing under it could no
    // longer be released.
    if (AUDIO::IsHandleValid(soundHandle)) AUDIO::ReleaseSound(soundHandle);
    const VEC3 at = Position();
    const float position[3] = {at.x, at.y, at.z};
    soundHandle = AUDIO::PlayEffect(&soundSlots[1], position);
}

// Turns the seat's model position by the world matrix and then adds the translation. outUp is the
// world's z axis even for a tilted car. Both outputs are written on failure too, with a zero
// position and a result of 0.
int CCar::GetSeatPosition(int32_t seat, VEC3* outPosition, VEC3* outUp) const {
    *outUp = VEC3{0.0f, 0.0f, 1.0f};
    const MATRIX* world = World();
    if (seat < 0 || seat >= CAR_SEAT_COUNT || seats[seat] == nullptr || world == nullptr) {
        *outPosition = VEC3{0.0f, 0.0f, 0.0f};
        return 0;
    }
    const VEC3 turned = carRotate(*world, seats[seat]->position);
    *outPosition = VEC3{turned.x + world->m[3][0], turned.y + world->m[3][1], turned.z + world->m[3][2]};
    return 1;
}

// Gives an offset from the car's origin, not a world point, since no translation is added.
// seatIndex 0 to 2 picks seats 1 to 3: in an unrotated car, a seat at (0.4, 0.3, 0.5) gives (0.4,
// 0.3, 1.3). Without a driver, seat or matrix the result is 0.8 straight up.
void CCar::GetCameraOffset(VEC3* out) const {
    *out = VEC3{0.0f, 0.0f, 0.8f};
    const MATRIX* world = World();
    if (driver == nullptr || seatIndex < 0 || seatIndex > 2 || world == nullptr) return;
    const CAR_SEAT* seat = seats[seatIndex + 1];
    if (seat == nullptr) return;
    *out = carRotate(*world, VEC3{seat->position.x, seat->position.y, seat->position.z + 0.8f});
}

void CCar::LoadSounds() {
    soundHandle = 0;
    if (rig == nullptr) return;
    // Name 3 is the loop played while the driver's picture is shown; it goes to slot 4.
    constexpr int32_t slotOfName[CAR_SOUND_NAMES] = {0, 1, 2, 4, 3};
    for (int32_t name = 0; name < CAR_SOUND_NAMES; ++name) {
        // An empty name leaves its slot as the constructor initialised it. UpdateSound tests the
        // name and then plays the slot, so its pairs of name and slot must agree with this
        // mapping.
        if (rig->soundNames[name][0] != '\0')
            AUDIO::FindEffect("STREAMS", rig->soundNames[name], &soundSlots[slotOfName[name]]);
    }
}

// soundState is left alone. If the car is still moving, the next UpdateSound finds no valid handle
// and sets the state to silent, and the one after that starts the sound again.
void CCar::StopSound() {
    if (AUDIO::IsHandleValid(soundHandle)) AUDIO::ReleaseSound(soundHandle);
    soundHandle = 0;
}

void CCar::UpdateSound() {
    if (GAME_STATE.paused || rig == nullptr) return;
    const VEC3 at = Position();
    const int shown = HasLiveDriver() && UI_hooks().hasPage();
    // For example, at speed 12 from silent with no page, the state becomes CAR_SOUND_MOVING and
    // slot 2 starts. When a live driver's page appears, it becomes CAR_SOUND_MOVING_SHOWN and slot
    // 4 takes over; speed 0 ends either.
    if (speed == 0.0f) {
        nextSoundState = CAR_SOUND_SILENT;
    } else if (soundState == CAR_SOUND_SILENT || soundState == CAR_SOUND_MOVING ||
               soundState == CAR_SOUND_MOVING_SHOWN) {
        nextSoundState = shown ? CAR_SOUND_MOVING_SHOWN : CAR_SOUND_MOVING;
    } else {
        nextSoundState = soundState;
    }
    if (nextSoundState != soundState) {
        soundState = nextSoundState;
        // When the car first moves, this also ends the sound that SetDriver started, which is not
        // renewed while the state is silent.
        if (AUDIO::IsHandleValid(soundHandle)) AUDIO::ReleaseSound(soundHandle);
        const float position[3] = {at.x, at.y, at.z};
        const GAMESOUND* sound = nullptr;
        if (soundState == CAR_SOUND_MOVING && rig->soundNames[2][0] != '\0') sound = &soundSlots[2];
        if (soundState == CAR_SOUND_MOVING_SHOWN && rig->soundNames[3][0] != '\0') sound = &soundSlots[4];
        if (sound != nullptr && !AUDIO::IsHandleValid(soundHandle)) soundHandle = AUDIO::PlayEffect(sound, position);
    }
    // If the new state has no sound name, there is no valid handle, so the state falls back to
    // silent in this same call and the start is tried again next time.
    if (soundState != CAR_SOUND_SILENT) {
        // The slot lease runs out unless it is renewed every frame; a lapsed sound starts again.
        if (AUDIO::IsHandleValid(soundHandle))
            AUDIO::ExtendSound(soundHandle, kCarSoundKeepAlive, 0);
        else
            soundState = CAR_SOUND_SILENT;
    }
}

void CCar::LoadSmokeEffect() {
    smokeEffect = nullptr;
    if (CAR_smokeEffectName[0] == '\0') return;
    smokeEffect = PARTICLES_findSystem(CAR_smokeEffectName);
    if (smokeEffect == nullptr) smokeEffect = PARTICLES_loadSystem(3, CAR_smokeEffectName, CAR_smokeEffectName);
}

void CCar::ApplyHit(const VEC3* point, const VEC3* impulse) {
    const float hit[6] = {point->x, point->y, point->z, impulse->x, impulse->y, impulse->z};
    TakeHit(hit);
}

void CCar::TakeHit(const float* hit) {
    static const uint32_t sniperId = NAMEID("PIP_Sniper");
    const int sniperShown = UI_hooks().hasPage();
    const VEC3 at{hit[0], hit[1], hit[2]};
    int seatHit = 0;
    for (int32_t seat = 0; seat < 4; ++seat) {
        VEC3 seatAt;
        VEC3 up;
        if (!GetSeatPosition(seat, &seatAt, &up)) continue;
        const float dx = at.x - seatAt.x;
        const float dy = at.y - seatAt.y;
        const float dz = at.z - seatAt.z;
        if (dx * dx + dy * dy + dz * dz >= kCarSeatHitRangeSquared) continue;
        const int32_t door = kCarSeatDoor[seat];
        // A door shields its seat until it has swung to its open angle or slid all the way: at
        // angle 0.8 of 1.5707964 and slide factor 0.5 the seat is skipped.
        if (partAngle[door] < partOpenAngle[door] && partSlideFactor[door] != 1.0f) continue;
        // The loop goes on after a hit, so a point in range of two exposed seats calls Hit twice.
        Hit(kCarSeatHitDamage, FURNITURE_HIT_BULLET);
        seatHit = 1;
    }
    // Applies even if no seat was reached: a damage of 110 is put back to 99.
    if (damage >= 100.0f) damage = kCarDamageCap;
    // A hit on an occupant jolts the sniper's picture: half strength for a second, and not again
    // while it still shakes.
    if (!seatHit || !sniperShown ||
        !UI_hooks().shakeCamera(sniperId, kCarSniperShakeIntensity, kCarSniperShakeSeconds)) {
        return;
    }
    // Reached only when a new shake has started, so further hits during that shake add no blood.
    const VEC3 direction{hit[3], hit[4], hit[5]};
    PARTICLESYS::Create(HITFX_bodyBlood(0), at, &direction, nullptr);
}
