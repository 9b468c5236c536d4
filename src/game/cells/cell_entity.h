// CELL_ENTITY: the kind of entity that lives in a cell's entity list
// (furniture, pickups, cars, characters, corpses), and POINTLIGHT, which uses
// the same link for the cell's point-light list. Also the list operations, the
// move from cell to cell through portals and the filtered iterator over a
// cell's entities and those of its neighbours.
//
// Game thread.
#pragma once

#include <cstdint>

#include "game/cells/cell.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/entity.h"

struct PORTAL;

class CELL_ENTITY : public ENTITY {
public:
    CELL_ENTITY(ENTITY_MANAGER* manager, const char* name, uint32_t type, uint32_t subKind);
    // With a name id and no text ("NOT NAMED").
    CELL_ENTITY(ENTITY_MANAGER* manager, Unnamed, uint32_t nameId, uint32_t type, uint32_t subKind);
    // Takes the entity out of the cell list it is in.
    ~CELL_ENTITY() override;

    // Ray hit test: base answers 0, no hit.
    virtual int HitTest(const VEC3* origin, const VEC3* direction, float* fraction);
    // A hit or impulse: base does nothing.
    virtual void ApplyHit(const VEC3* point, const VEC3* impulse);
    // Switches the entity's presence in the world as its cell wakes or sleeps.
    virtual void SetActive(int on);
    // Damageable: base answers 0.
    virtual int IsDamageable();
    // Leaves the drawn world when the cell it was kept alive by is released while the entity
    // lives on with its manager: base has nothing drawn of its own.
    virtual void HideRender();
    // The entity's part of the frame's drawing, for entities of a cell the view sees (the
    // frame's walk, CELL::RenderEntities): base has nothing of its own to add.
    virtual void Render();

    CELL* cell = nullptr;
    PORTAL* portal = nullptr;
    uint32_t type;
    uint32_t subKind;
    // Bit (1 << type) for each cell-entity type the entity collides with.
    uint32_t collisionMask = 0;
    // Held or carried by another entity (a carried furniture instance survives
    // the unloading of its cell).
    ENTITY* owner = nullptr;

    // Stores the cell; moves the entity to the head of the new cell's list
    // unless it is already in it; a null cell unlinks it.
    static void SetCell(CELL_ENTITY* entity, CELL* cell);
    static void UpdateCellAtPosition(CELL_ENTITY* entity, VEC3 point);
    static void AddToList(CELL_ENTITY_LIST* list, ENTITY* entity);
    static void RemoveFromCell(CELL_ENTITY_LIST* list, ENTITY* entity);
    static ENTITY* Next(const ENTITY* entity);
    // Moves the entity from cell to cell through the portals of its cell as it
    // reaches point.
    static void MoveToCell(CELL_ENTITY* entity, VEC3 point);
};

// The list header an entity is in (null when none).
CELL_ENTITY_LIST* CELL_entityList(const ENTITY* entity);

class POINTLIGHT : public ENTITY {
public:
    POINTLIGHT(ENTITY_MANAGER* manager, const char* name);
    ~POINTLIGHT() override;
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    virtual void SetPosition(VEC3 position);

    uint32_t temporary = 0;  // placed at run time, aged and removed when its time is over
    VEC3 position = {};
    VEC3 colour = {};
    float rangeSquared = 0.0f;
    float age = 0.0f;
    float riseTime = 0.0f;
    float fallTime = 0.0f;
};

constexpr const char* POINTLIGHT_MANAGER_NAME = "POINT LIGHTS";

// Iterator flags.
constexpr uint32_t CELL_ITER_SKIP_HOME = 1;
constexpr uint32_t CELL_ITER_NEIGHBOURS = 2;
constexpr uint32_t CELL_ITER_MATCH_TYPE = 4;
constexpr uint32_t CELL_ITER_MATCH_SUBKIND = 8;

struct CELL_ENTITY_ITER {
    CELL* home;
    int32_t portalIndex;
    ENTITY* current;
    uint32_t flags;
    uint32_t wanted[2];
};

void CELL_ENTITY_ITER_init(CELL_ENTITY_ITER* iter, CELL* cell, uint32_t flags, uint32_t a, uint32_t b);
void CELL_ENTITY_ITER_skip(CELL_ENTITY_ITER* iter);
void CELL_ENTITY_ITER_restart(CELL_ENTITY_ITER* iter, CELL* cell);
void CELL_ENTITY_ITER_nextCell(CELL_ENTITY_ITER* iter);
// One step the way callers advance: the current entity's next, skip, and on
// to the next neighbour while flag 2 allows. Null when the walk is done.
ENTITY* CELL_ENTITY_ITER_advance(CELL_ENTITY_ITER* iter);
