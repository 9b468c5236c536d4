// The game's particle effects. Each effect file is loaded once into a definition that holds a
// few ready-made engine systems; an effect on screen is a PARTICLESYS entity that borrows one of
// them for as long as it lives. Nothing parses files or makes engine systems while effects play:
// when every system of a definition is lent, the oldest effect nobody keeps is cut short.
//
// Holders that keep an effect across frames keep its handle, not its address: a reclaimed or
// finished effect is then simply gone (PARTICLES_fromHandle answers null), even in the frame
// before its manager frees the record.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/entities/entity.h"

struct ENTITY_MANAGER;
struct LM_Camera;
struct LM_Node;
struct PE_EMITTER;
struct PE_SYSTEM;
class PARTICLESYS;

constexpr int32_t PARTICLES_MAX_DEFINITIONS = 128;
constexpr int32_t PARTICLES_DEFAULT_INSTANCES = 5;
constexpr uint32_t PARTICLES_POOL_SIZE = 0x400000;
// Entity flag of an effect that burns what stands in it.
constexpr uint32_t PARTICLESYS_FLAG_FIRE_ZONE = 0x10000;

struct PARTICLES_SLOT {
    PARTICLESYS* owner;
    PE_SYSTEM* system;
};

struct PARTICLEDEF {
    uint32_t group;  // 1: loaded with the start-up effects, kept for the whole run
    uint32_t instanceCount;
    uint32_t cursor;
    PARTICLES_SLOT* slots;  // slot 0 holds the parsed template itself
    uint32_t nameId;
};

// A live effect's number; 0 is no effect.
using PARTICLES_HANDLE = uint32_t;

// Raised while start-up effects load (particles.ini, the armoury, the hit effects).
extern uint32_t PARTICLES_loadingGlobals;

// Starts the particle engine on its pool and reads the "particle_bounds" section of the ini.
// 0 when the engine's pool cannot be made.
int PARTICLES_init(const char* iniPath);
void PARTICLES_shutdown();
// Advances the particles once by dt x 30 frames, gives every active game view its visibility
// pass and drawing, then updates the effects.
void PARTICLES_update(float dt);
// The engine cameras of the game views that draw this frame (the cameras' visibility pass hands
// them over; at most 4 are kept, count 0 clears them).
void PARTICLES_setViewCameras(LM_Camera* const* cameras, int32_t count);
// Deletes every effect and frees the definitions loaded for the level.
void PARTICLES_unloadLevel();

// Null when refused: outside start-up and level loading, for the front end's background level,
// with the table full, or for a missing or unparsable file. Counts below 1 mean 5.
PARTICLEDEF* PARTICLES_loadSystem(int32_t instanceCount, const char* fileName, const char* name);
PARTICLEDEF* PARTICLES_findSystem(const char* name);
// The found definition, else a new one loaded from the name as its path; null when neither.
void PARTICLES_getSystem(const char* name, int32_t instanceCount, PARTICLEDEF** out);
float PARTICLES_getBounds(uint32_t effectNameId);
uint32_t PARTICLES_getFireEmitter(uint32_t effectNameId);
// The collision materials' load group: 1 while start-up effects load.
void PARTICLES_setLoadGroup(int32_t group);
// Asks every fire-zone effect to go.
void PARTICLES_killFlagged();

int32_t PARTICLES_definitionCount();
PARTICLEDEF* PARTICLES_definition(int32_t index);
ENTITY_MANAGER* PARTICLES_manager();
PARTICLESYS* PARTICLES_fromHandle(PARTICLES_HANDLE handle);

// Called with the owner's context when its effect goes.
using PARTICLES_RELEASE = void (*)(void* context);

class PARTICLESYS : public ENTITY {
public:
    // Base construction only; Init borrows the system.
    explicit PARTICLESYS(ENTITY_MANAGER* manager);
    PARTICLESYS(ENTITY_MANAGER* manager, PARTICLEDEF* const* definition, const VEC3& position, const VEC3* direction,
                LM_Node* attachment);
    ~PARTICLESYS() override;

    // The entity made in the "PARTICLESYS" manager; null when the manager does not exist.
    static PARTICLESYS* Create(PARTICLEDEF* const* definition, const VEC3& position, const VEC3* direction,
                               LM_Node* attachment);
    static PARTICLESYS* CreateAt(PARTICLEDEF* const* definition, const VEC3& position);
    static PARTICLESYS* CreateByName(const char* effect, const VEC3& position, const VEC3* direction,
                                     LM_Node* attachment);
    static PARTICLESYS* CreateByNameAt(const char* effect, const VEC3& position);

    void Init(PARTICLEDEF* const* definition, const VEC3* direction, const VEC3& position, LM_Node* attachment);
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    float Query() override;

    void SetPosition(const VEC3& at);
    // Makes every emitter follow the node; null only detaches them.
    void AttachEmitters(LM_Node* node);
    // Emits no more; the effect ends when its particles are gone.
    void Stop();
    // An owner that keeps the effect: the effect is never reclaimed, and the callback runs
    // when it goes.
    void SetOwner(PARTICLES_RELEASE release, void* context);

    PARTICLES_HANDLE handle = 0;
    VEC3 position = {};
    float boundsRadius = 1.0f;
    uint32_t fireEmitter = 0;
    PARTICLES_SLOT* slot = nullptr;
    PE_SYSTEM* system = nullptr;
    PARTICLES_RELEASE release = nullptr;
    void* ownerContext = nullptr;

private:
    void FireZone();
    friend void particlesReclaim(PARTICLESYS* effect);
};

// The entity's place among the definition's systems is given back at once: the reclaimed
// effect no longer holds a system and asks its manager to delete it.
void particlesReclaim(PARTICLESYS* effect);
// Places one emitter at the position, turned to the direction when given.
void PARTICLES_placeEmitter(PE_EMITTER* emitter, const VEC3& position, const VEC3* direction, LM_Node* attachment);
