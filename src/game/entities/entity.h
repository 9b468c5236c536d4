// ENTITY: the base of every game object that lives in a level or in the game.
//
// An entity belongs to one ENTITY_MANAGER (entity_manager.h), which keeps it in
// creation order, finds it by name id and runs its per-frame update. Deleting is
// done in two passes: Delete requests set ENTITY_FLAG_DELETE_REQUESTED, the next
// pass arms the request and the pass after frees the entity, so whatever still
// refers to it in the frame of the request finds it intact.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/entities/entity_flags.h"

class ENTITY;
struct ENTITY_MANAGER;

// The link that ties an entity into its manager's list; the owner word lets a
// walk over links reach the entity (null for the list's sentinel).
struct ENTITY_LINK {
    ENTITY_LINK* next;
    ENTITY_LINK* previous;
    ENTITY* owner;
};

constexpr int ENTITY_NAME_SIZE = 24;  // 23 characters and the terminator
constexpr const char* ENTITY_UNNAMED_TEXT = "NOT NAMED";

class ENTITY {
public:
    // Base construction with a name (null or "" for none). The manager is the
    // one that owns the entity: a record from ENTITY_MANAGER::CreateEntity, or
    // storage of the caller's for entities not taken from a manager.
    ENTITY(ENTITY_MANAGER* manager, const char* name, ENTITY** cellList);
    // Base construction with a name id and no text: the text reads "NOT NAMED".
    struct Unnamed {};
    ENTITY(ENTITY_MANAGER* manager, Unnamed, uint32_t nameId, ENTITY** cellList);
    virtual ~ENTITY();

    ENTITY(const ENTITY&) = delete;
    ENTITY& operator=(const ENTITY&) = delete;

    // Slot 0: runs the destructor chain; with bit 0 of flags the storage is
    // released as well (back to the manager's block list for a record taken
    // from it, to the memory pools otherwise).
    virtual void Delete(uint32_t flags);
    virtual void Update(float dt) = 0;
    virtual void GetPosition(VEC3* out) = 0;
    virtual void GetSecondPosition(VEC3* out) = 0;
    virtual float Query();

    // Asks for the entity's removal by the update passes.
    void RequestDelete() { flags |= ENTITY_FLAG_DELETE_REQUESTED; }

    uint32_t nameId = 0;
    uint32_t frameStamp = 0;
    uint32_t flags = 0;
    ENTITY_MANAGER* manager = nullptr;
    ENTITY** cellList = nullptr;  // head of the cell entity list that holds the entity
    ENTITY* cellNext = nullptr;   // next entity of that list
    char name[ENTITY_NAME_SIZE] = {};
    ENTITY_LINK link = {};
    ENTITY* nameNext = nullptr;  // next entity of the manager with the same name id

private:
    void construct(ENTITY_MANAGER* owner, uint32_t id, ENTITY** list);
};

// The game frame the update passes run for and its frame time in seconds; the
// game update advances them once per frame.
void ENTITY_setFrame(uint32_t frame, float dt);
uint32_t ENTITY_getFrameNumber();
float ENTITY_getFrameTime();
// The game clock's own step of the frame: the frame time before slow motion scales it for the
// world. ENTITY_setFrame sets it to the frame time; the game update then sets the unscaled step.
void ENTITY_setClockStep(float dt);
float ENTITY_getClockStep();

// The three update rules for one entity (delete in two passes, frozen skipped,
// Update at most once per frame), with the given frame and time.
void ENTITY_updateWithFrame(ENTITY* entity, uint32_t frame, float dt);
// The same with the current frame and frame time.
void ENTITY_updateOne(ENTITY* entity);

// The walk over a cell's entity list, singly linked through cellNext from
// *head: entities already stamped with the frame are passed over. An update may
// free or move any entity of the list, so after each one the walk starts again
// at the head instead of trusting a remembered next entity; the stamps keep
// entities already updated from running twice.
void ENTITY_updateCellList(ENTITY** head, float dt);
