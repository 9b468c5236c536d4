// Pickups: furniture of instance kind 7 that the player takes with the use
// action. A taken pickup hides until its spawn time has passed (or is used
// up when it has none). A dispenser is a pickup whose pickup type hands out
// items: it opens its lid when the player comes close, puts a new item
// inside and closes once the player has gone.
#pragma once

#include <cstdint>

#include "game/furniture/furniture.h"

struct LM_Object;
struct BoxType;

constexpr uint32_t PICKUP_FLAG_TAKEN = 0x1000000;
constexpr uint32_t PICKUP_FLAG_DISPENSER = 0x2000000;
constexpr uint32_t PICKUP_RECORD_SIZE = 428;
constexpr int32_t PICKUP_ITEM_MODELS = 16;

enum PICKUP_DISPENSER_STATE : int32_t {
    PICKUP_CLOSED = 0,
    PICKUP_OPENING = 1,
    PICKUP_OPEN = 2,
    PICKUP_CLOSING = 3,
};

class Pickup : public FURNITURE {
public:
    // The pickup type is the one whose id is the name id of the instance name.
    Pickup(ENTITY_MANAGER* owner, const char* instanceName);

    void Update(float dt) override;

    void SetLid(float fraction);
    // The dispenser's new item: a furniture instance of the item type's model.
    FURNITURE* SpawnItem();
    FURNITURE* SpawnWeaponItem();
    void CheckRespawn();
    void DispenserStep(float dt);

    static void RegisterManager();
    static void DestroyManager();
    static ENTITY_MANAGER* Manager();
    // The item model table: the model a pickup type id is drawn with.
    static void SetItemModel(int32_t slot, uint32_t pickupTypeId, const char* modelName);
    // The table as the game starts with it: the start-up pickup kinds, each kind's text the
    // model of the pickup type of its name.
    static void LoadItemModels();
    static void ClearItemModels();

    const BoxType* pickupType = nullptr;
    float spawnTime = 0.0f;
    int32_t spawnLimit = 0;
    float timer = 0.0f;
    int32_t dispenserState = PICKUP_CLOSED;
    uint32_t lastItemId = 0;
    LM_Object* lid = nullptr;
    bool lidSearched = false;
    uint32_t spawnCounter = 0;
    uint32_t identity = 0;  // a serial number standing for the dispenser in item names
};

// The player's use action on a piece of furniture: 1 when a pickup was taken
// or used up, 0 for a dispenser or anything else.
int FURNITURE_interact(FURNITURE* instance);
