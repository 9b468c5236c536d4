/*
 * Makes and runs the instances that can be taken and the dispensers that hand them out. The
 * constructor finds the type from the instance name and decides there whether the instance is a
 * dispenser. FURNITURE_interact then starts either the hiding or the lid, and Update carries it on
 * from frame to frame, passing dispensers to DispenserStep. The single timer field serves the
 * hiding, the lid movement and the wait between items, so a change of state has to reset it. The
 * item model table must be filled with LoadItemModels before SpawnItem can make anything.
 */
#include "game/furniture/pickup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/maths/math_types.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/core/startup_tables.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/data_blob.h"
#include "game/weapons/armoury.h"
#include "lm/instance/lm_instance.h"

namespace {

constexpr float PICKUP_EPSILON = 1.1920929e-07f;
// How far a closed dispenser's timer must run before it looks for the player.
constexpr float PICKUP_FIRST_WAIT = 2.0f;
// Both distances are squared so that no root is needed. Staying open reaches further than
// spawning, so a player standing 2.2 units away neither opens a closed lid nor closes an open one.
constexpr float PICKUP_STAY_OPEN_SQUARED = 6.25f;  // 2.5 units
constexpr float PICKUP_SPAWN_SQUARED = 4.0f;       // 2 units
constexpr float PICKUP_HALF_PI = 1.5707964f;
constexpr uint32_t PICKUP_NAME_TABLE_HINT = 32;
constexpr uint32_t PICKUP_PER_BLOCK = 32;

ENTITY_MANAGER g_pickupManager{};
bool g_pickupManagerMade = false;
std::atomic<uint32_t> g_pickupSerial{0};

// An empty model text marks a free slot, which pickupItemModel passes over whatever its id.
struct PickupItemModel {
    uint32_t pickupTypeId = 0;
    char model[32] = {};
};
PickupItemModel g_pickupItemModels[PICKUP_ITEM_MODELS];

// Without a "player1" entity the answer is false, so an open dispenser closes and a closed one
// stays shut.
bool pickupPlayerWithin(FURNITURE* instance, float squared, bool inclusive) {
    ENTITY* player = ENTITY_MANAGER::FindAny(NAMEID("player1"));
    if (player == nullptr) return false;
    VEC3 a;
    VEC3 b;
    player->GetPosition(&a);
    instance->GetPosition(&b);
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    const float distance = dx * dx + dy * dy + dz * dz;
    return inclusive ? distance <= squared : distance < squared;
}

const char* pickupItemModel(uint32_t pickupTypeId) {
    for (const PickupItemModel& entry : g_pickupItemModels) {
        if (entry.model[0] != '\0' && entry.pickupTypeId == pickupTypeId) return entry.model;
    }
    return nullptr;
}

}  // namespace

Pickup::Pickup(ENTITY_MANAGER* owner, const char* instanceName)
    : FURNITURE(owner, instanceName), identity(++g_pickupSerial) {
    // The name says the type: records of a cell's instance file have nothing
    // after them that could.
    pickupType = ARMOURY::FindBox(STRING_hashNoCase(0, instanceName));
    // Starting the timer at the full wait lets the first item come as soon as the player is near;
    // later items wait from 0.
    if (pickupType != nullptr && pickupType->kind == BOX_KIND_GAME && pickupType->amount == 2) {
        flags |= PICKUP_FLAG_DISPENSER;
        timer = PICKUP_FIRST_WAIT;
    }
}

// Destroying first makes a repeated call start over with an empty manager. The record size is the
// larger of the two, so a Pickup fits its slot even when the class outgrows PICKUP_RECORD_SIZE.
void Pickup::RegisterManager() {
    DestroyManager();
    const auto recordSize = static_cast<uint32_t>(std::max<size_t>(PICKUP_RECORD_SIZE, sizeof(Pickup)));
    ENTITY_MANAGER::Create(&g_pickupManager, "Pickup", recordSize, PICKUP_NAME_TABLE_HINT, PICKUP_PER_BLOCK);
    ENTITY_MANAGER::SetShared(&g_pickupManager, 1);
    g_pickupManagerMade = true;
}

void Pickup::DestroyManager() {
    if (!g_pickupManagerMade) return;
    ENTITY_MANAGER::Destroy(&g_pickupManager);
    g_pickupManagerMade = false;
}

ENTITY_MANAGER* Pickup::Manager() {
    return g_pickupManagerMade ? &g_pickupManager : nullptr;
}

// A slot out of range is ignored and a model name is cut at 31 characters. The name goes straight
// to "%s", so it must not be null.
void Pickup::SetItemModel(int32_t slot, uint32_t pickupTypeId, const char* modelName) {
    if (slot < 0 || slot >= PICKUP_ITEM_MODELS) return;
    g_pickupItemModels[slot].pickupTypeId = pickupTypeId;
    std::snprintf(g_pickupItemModels[slot].model, sizeof g_pickupItemModels[slot].model, "%s", modelName);
}

// LoadItemModels reads one start-up entry per slot, so a shorter table would be read past its end.
static_assert(sizeof STARTUP_PICKUP_KINDS / sizeof STARTUP_PICKUP_KINDS[0] == PICKUP_ITEM_MODELS);

void Pickup::LoadItemModels() {
    // The start-up table's kinds are the item models' names.
    for (int32_t slot = 0; slot < PICKUP_ITEM_MODELS; ++slot) {
        SetItemModel(slot, STARTUP_PICKUP_KINDS[slot].id, STARTUP_PICKUP_KINDS[slot].kind);
    }
}

void Pickup::ClearItemModels() {
    for (PickupItemModel& entry : g_pickupItemModels) entry = PickupItemModel{};
}

int FURNITURE_interact(FURNITURE* instance) {
    // The static_cast below has no check of its own; this test of the kind is what makes it valid.
    if (instance == nullptr || instance->CELL_ENTITY::type != 7) return 0;
    auto* pickup = static_cast<Pickup*>(instance);
    if (pickup->flags & PICKUP_FLAG_DISPENSER) {
        pickup->CheckRespawn();
        return 0;
    }
    // Without a spawn time nothing could bring the pickup back, so it is deleted instead of
    // hidden.
    if (pickup->spawnTime < PICKUP_EPSILON) {
        pickup->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        return 1;
    }
    pickup->flags |= PICKUP_FLAG_TAKEN;
    // Its body goes with the model: a taken pickup is no longer in anyone's way.
    FURNITURE::SetHidden(pickup, 1);
    pickup->timer = 0.0f;
    return 1;
}

// Only a closed dispenser reacts, so a use during a lid movement does not restart its timer.
void Pickup::CheckRespawn() {
    if (dispenserState == PICKUP_CLOSED && pickupType != nullptr && timer >= pickupType->Time()) {
        timer = 0.0f;
        dispenserState = PICKUP_OPENING;
    }
}

void Pickup::Update(float dt) {
    FURNITURE::Update(dt);
    if (flags & PICKUP_FLAG_TAKEN) {
        timer += dt;
        // With a spawn time of 5 and steps of 0.5, the tenth step reaches 5.0 and still hides the
        // pickup; the eleventh shows it.
        if (timer > spawnTime) {
            flags &= ~PICKUP_FLAG_TAKEN;
            FURNITURE::SetHidden(this, 0);
        }
    }
    if (flags & PICKUP_FLAG_DISPENSER) DispenserStep(dt);
}

void Pickup::DispenserStep(float dt) {
    // The fallback of 1 keeps the divisions below from dividing by zero when the type is missing
    // or has no time.
    const float openTime = pickupType != nullptr && pickupType->Time() > 0.0f ? pickupType->Time() : 1.0f;
    int32_t next = dispenserState;
    switch (dispenserState) {
        case PICKUP_OPENING:
            timer += dt;
            // Cutting the timer back makes the last fraction exactly 1: with an open time of 0.5,
            // a timer of 0.52 becomes 0.5 and the lid ends fully open.
            if (timer > openTime) {
                timer = openTime;
                next = PICKUP_OPEN;
            }
            SetLid(timer / openTime);
            break;
        case PICKUP_OPEN:
            if (!pickupPlayerWithin(this, PICKUP_STAY_OPEN_SQUARED, true)) next = PICKUP_CLOSING;
            break;
        case PICKUP_CLOSING:
            timer += dt;
            if (timer > openTime) {
                timer = openTime;
                next = PICKUP_CLOSED;
            }
            SetLid(1.0f - timer / openTime);
            break;
        default:
            // The previous item is kept by id, not by pointer, as it may be gone by now. It can
            // live in either manager, so both are searched, and clearing the id makes this happen
            // once per closing.
            if (lastItemId != 0) {
                ENTITY* item = g_pickupManagerMade ? ENTITY_MANAGER::FindById(&g_pickupManager, lastItemId) : nullptr;
                if (item == nullptr)
                    item = FURNITURE::Manager() ? ENTITY_MANAGER::FindById(FURNITURE::Manager(), lastItemId) : nullptr;
                if (item != nullptr && (item->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0) item->RequestDelete();
                lastItemId = 0;
            }
            if (timer < PICKUP_FIRST_WAIT) {
                timer += dt;
            } else if (pickupPlayerWithin(this, PICKUP_SPAWN_SQUARED, false)) {
                FURNITURE* item = SpawnItem();
                if (item == nullptr) item = SpawnWeaponItem();
                if (item != nullptr) lastItemId = item->nameId;
                next = PICKUP_OPENING;
            }
            break;
    }
    // The timer restarts only here, after SetLid has used its final value.
    if (next != dispenserState) {
        dispenserState = next;
        timer = 0.0f;
    }
}

void Pickup::SetLid(float fraction) {
    // The search is done once, and a model without the node is remembered as having no lid.
    if (!lidSearched) {
        lid = LMINSTANCE_findNode(renderInstance, NAMEID("ammo_lid"));
        lidSearched = true;
    }
    if (lid == nullptr) return;
    FURNITURE_turnNode(lid, -(fraction * PICKUP_HALF_PI), 0.0f, 0.0f);
    FURNITURE_refreshRender(this);
}

FURNITURE* Pickup::SpawnItem() {
    if (pickupType == nullptr) return nullptr;
    const char* model = pickupItemModel(pickupType->pickupId);
    if (model == nullptr) return nullptr;
    const BoxType* item = ARMOURY::FindBox(pickupType->pickupId);
    char name[24];
    // Serial and counter together keep names apart: the first item of dispenser 3 is
    // "00000003:00000000".
    std::snprintf(name, sizeof name, "%08x:%08x", identity, spawnCounter++);
    VEC3 position;
    GetPosition(&position);
    position.z += 0.3f * scale.z;
    const MATRIX world = renderInstance != nullptr ? *FURNITURE_renderMatrix(this) : MATRIX{};
    float yaw = std::atan2(world.m[0][1], world.m[0][0]) * 180.0f / 3.14159265f;
    VEC3 itemScale{1.0f, 1.0f, 1.0f};
    if (item != nullptr && item->kind == BOX_KIND_AMMO) {
        yaw += 90.0f;
        itemScale = VEC3{2.5f, 2.5f, 2.5f};
    }
    BLOB blob{};
    INSTANCE_buildBlob(&blob, itemScale, VEC3{0.0f, 0.0f, yaw}, position, name, model);
    // The item stands above the dispenser, which may put it over a cell's ceiling into the one
    // above: it belongs to the cell that holds it, or it is drawn and lit with the wrong room.
    CELL* holder = cell != nullptr && CELL::ContainsPoint(cell, position) ? cell : CELL::FindCellAtPoint(position);
    FURNITURE* made =
        FURNITURE::CreateInstance(holder != nullptr ? holder : cell, blob.data, INSTANCE_record(&blob, 0), nullptr);
    BLOB_free(&blob);
    // The constructor looks the type up by instance name, but this name is only a serial, so the
    // type is set by hand.
    if (made != nullptr && made->CELL_ENTITY::type == 7) static_cast<Pickup*>(made)->pickupType = item;
    return made;
}

// The fallback when SpawnItem makes nothing: the same pickup id is looked up among the weapon
// types.
FURNITURE* Pickup::SpawnWeaponItem() {
    if (pickupType == nullptr) return nullptr;
    VEC3 position;
    GetPosition(&position);
    position.z += 0.3f * scale.z;
    const WeaponType* weapon = ARMOURY::FindType(pickupType->pickupId);
    if (weapon == nullptr) return nullptr;
    FURNITURE* made = weapon->CreateModel(nullptr, 0);
    // Made outside any cell: moving it there puts it in the cell that holds the point.
    if (made != nullptr) FURNITURE::MoveTo(made, position);
    return made;
}
