// The state classes of the NPC states built here (anim, flee, cower, die, driver, passenger,
// mental, gang, cutscene) and the makers of the fighting and patrol states.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"

class CCar;

// Queues an animation on the character's base slot the standard way: the slot's request ring
// emptied and its cross-fade ended, then the animation queued with a 0.133 s blend unless it is
// the one playing. A melee blow's reaction asks for request flags 129 (played over the whole
// body).
void NPCSTATE_play(CHARACTER* character, int32_t animation, uint32_t requestFlags = 1);
// Queues an animation unless it is playing, pending or the last queued one.
void NPCSTATE_playOnce(CHARACTER* character, int32_t animation, float blendTime);
// The base slot has no request queued and its controller is finished or absent.
bool NPCSTATE_animationIdle(const CHARACTER* character);

// A seated character leaves this bit of its collision mask clear while it sits.
constexpr uint32_t NPC_SEATED_MASK_BIT = 0x20;
// The seat a rider takes on what it rides: 0.8 above the ridden entity's origin.
constexpr int32_t NPC_RIDER_SEAT = 4;
// A seat's offset carried by a model matrix (rows; null: the fallback point).
VEC3 NPCSEAT_worldPos(const MATRIX* model, int32_t seat, const VEC3& fallback);
// The character placed on a seat of a model matrix and turned to its angles.
void NPCSEAT_place(CHARACTER* character, const MATRIX* model, int32_t seat, const VEC3& fallback);
// Seats of a car: the world position of a seat, and the character placed and turned there.
VEC3 NPCVEHICLE_seatWorldPos(const CCar* car, int32_t seat);
void NPCVEHICLE_updateSeat(CHARACTER* character, const CCar* car, int32_t seat);
// A car among the level's global entities by name id, or null.
CCar* NPCVEHICLE_findCar(uint32_t nameId);

// The fighting and patrol states belong to the NPC behaviours.
NPC_STATE* NPCSTATE_createPatrol(CHARACTER* owner);
NPC_STATE* NPCSTATE_createAttack(CHARACTER* owner);
NPC_STATE* NPCSTATE_createDefend(CHARACTER* owner);
NPC_STATE* NPCSTATE_createAttach(CHARACTER* owner);

class NpcAnimState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_ANIM; }

    int32_t index = -1;
    VEC3 home{};
    NPC_ANIM_RECORD record{};
};

class NpcFleeState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float, const void*) override {}
    void Enter(const void*) override {}
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_FLEE; }
};

class NpcCowerState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_COWER; }

    float timer = 0.0f;
};

class NpcDieState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float dt, const void* parameter) override;
    void Enter(const void*) override {}
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_DIE; }
};

// The passenger (seats 2 and 3) and the driver (seats 0 and 1) share their walk to the car,
// their seat and their getting in and out; they differ in animations, door and the driver's path.
class NpcVehicleState : public NPC_STATE {
public:
    NpcVehicleState(CHARACTER* character, bool isDriver) : NPC_STATE(character), driver(isDriver) {}
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override {}

    bool driver;
    CCar* car = nullptr;
    int32_t mode = 0;  // 0 seated, 1 walking to the car, 2 getting in, 3 getting out
    uint32_t place = 0;

private:
    struct Record {
        uint32_t car, path, flags, place;
    };
    Record read(const void* parameter) const;
    void seated(const Record& record);
    void closeDoor();
};

class NpcDriverState final : public NpcVehicleState {
public:
    explicit NpcDriverState(CHARACTER* character) : NpcVehicleState(character, true) {}
    uint16_t Id() const override { return NPC_STATE_DRIVER; }
};

class NpcPassengerState final : public NpcVehicleState {
public:
    explicit NpcPassengerState(CHARACTER* character) : NpcVehicleState(character, false) {}
    uint16_t Id() const override { return NPC_STATE_PASSENGER; }
};

class NpcMentalState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_MENTAL; }

    uint32_t word = 0;
    uint32_t group = 0;
    float heldDistance = 0.0f;  // squared
    float holdTimer = 0.0f;
};

class NpcGangState final : public NPC_STATE {
public:
    explicit NpcGangState(CHARACTER* character);
    ~NpcGangState() override;
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_GANG; }

    uint32_t flags = 0;
    int32_t subMode = 0;  // 1 defend, 2 attack, 3 mental
    float timer = 0.0f;
    int32_t bossIndex = 0;
    NPC_STATE* attack;
    NPC_STATE* defend;
    NPC_STATE* mental;

private:
    NPC_STATE* embedded(int32_t mode) const;
    void switchTo(int32_t mode);
};

class NpcCutsceneState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float, const void*) override {}
    void Enter(const void*) override {}
    void Exit() override {}
    uint16_t Id() const override { return NPC_STATE_CUTSCENE; }
};
