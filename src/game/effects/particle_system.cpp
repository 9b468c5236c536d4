// The PARTICLESYS entity: borrowing a system of a definition, placing its emitters, the view
// test, the fire zone and giving the system back.
#include "base/memory/hash_table.h"
#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/core/character_hooks.h"
#include "game/core/hud_calls.h"
#include "game/core/player_hooks.h"
#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "game/particles/pe_engine.h"
#include "lm/camera/lm_viewport.h"

#include <cmath>

namespace {

// Serves two tests in PARTICLES_placeEmitter: the floor for a direction's length before dividing
// by it, and how close to the Z axis a direction may lie before another helper axis is needed.
constexpr float kParticleEpsilon = 1.1920929e-07f;

// Maps a handle to its living PARTICLESYS, so a caller can keep a number instead of a pointer and
// learn through PARTICLES_fromHandle that the effect has ended.
HASHTABLE g_particleHandles = {};
bool g_particleHandlesMade = false;
PARTICLES_HANDLE g_particleNextHandle = 1;

// Called by Init once the effect owns a slot. The table is made at the first call and is kept from
// then on.
void particleHandleAdd(PARTICLESYS* effect) {
    if (!g_particleHandlesMade) {
        HASHTABLE_init(&g_particleHandles, 64);
        g_particleHandlesMade = true;
    }
    effect->handle = g_particleNextHandle++;
    // 0 means "no handle" to particleHandleDrop and PARTICLES_fromHandle, so a counter that wraps
    // to 0 moves on to 1.
    if (g_particleNextHandle == 0) g_particleNextHandle = 1;
    HASHTABLE_store(&g_particleHandles, effect->handle, effect);
}

// Zeroes the handle, so a second call does nothing. That matters because an effect can pass here
// twice: from Update or particlesReclaim first, then from its destructor.
void particleHandleDrop(PARTICLESYS* effect) {
    if (effect->handle != 0 && g_particleHandlesMade) HASHTABLE_remove(&g_particleHandles, effect->handle);
    effect->handle = 0;
}

// The emitters' visibility callback, installed by PARTICLES_placeEmitter. It tests a sphere of
// radius gameValue, which Init fills with the effect's bound, against the engine's current camera.
// Without a camera the emitter counts as visible.
int particleVisible(PE_EMITTER* emitter) {
    const LM_Camera* camera = PE_getState() != nullptr ? PE_getState()->camera : nullptr;
    if (camera == nullptr) return 1;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    // The world matrix is used when PLACED is set and NO_MATRIX is clear. With any other pairing
    // the sphere stays at the world origin.
    if ((emitter->flags & (PE_EMITTER_PLACED | PE_EMITTER_NO_MATRIX)) == PE_EMITTER_PLACED) {
        const MATRIX& world = emitter->node.world;
        centre[0] = world.m[3][0];
        centre[1] = world.m[3][1];
        centre[2] = world.m[3][2];
    }
    return LMCAMERA_testSphere(camera, centre, emitter->gameValue) != 0 ? 1 : 0;
}

// Hands out the definition's next system: a free one, or the oldest kept by nobody.
PARTICLES_SLOT* particleTakeSlot(PARTICLEDEF* definition) {
    if (definition->slots == nullptr || definition->instanceCount == 0) return nullptr;
    PARTICLES_SLOT* slot = &definition->slots[definition->cursor];
    bool found = slot->owner == nullptr;
    // An owner without a release callback may lose its system to a newcomer; one that set a
    // callback through SetOwner keeps it, and the search below goes on to other slots.
    if (!found && slot->owner->release == nullptr) {
        particlesReclaim(slot->owner);
        found = true;
    }
    if (!found) {
        // Looks for a slot without an owner and reclaims nothing. With 4 instances and the cursor
        // at 1 it tries 2, 3, 0 and 1, so a failed search leaves the cursor where it began.
        for (uint32_t i = 0; i < definition->instanceCount && !found; ++i) {
            definition->cursor = (definition->cursor + 1) % definition->instanceCount;
            slot = &definition->slots[definition->cursor];
            found = slot->owner == nullptr;
        }
        if (!found) return nullptr;
    }
    // Steps past the slot just handed out, so slots are used in turn and the next call begins with
    // the one after it. Of 4 slots, taking slot 3 puts the cursor at 0.
    definition->cursor = (definition->cursor + 1) % definition->instanceCount;
    return slot;
}

bool particleDeleting(const ENTITY* entity) {
    return (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0;
}

// Sets alight the characters of one cell that lie closer to the centre than the reach. Both
// distances are squared, and a character exactly at the reach is left alone.
void particleBurnCell(CELL* cell, const VEC3& centre, float reachSquared) {
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        const auto* inCell = static_cast<CELL_ENTITY*>(e);
        if (inCell->type != CELL_ENTITY_CHARACTER || particleDeleting(e)) continue;
        if (!CHARACTER_hooks().canCatchFire(e)) continue;
        VEC3 at = {};
        e->GetSecondPosition(&at);
        if (cv::lengthSq(cv::sub(at, centre)) < reachSquared) CHARACTER_hooks().setOnFire(e);
    }
}

}  // namespace

// Makes a borrowed emitter ready to run at a place. The reset comes first because the system may
// have served another effect; the matrix, flags and timer are then written over what the reset
// left. With an attachment, the position is relative to that node.
void PARTICLES_placeEmitter(PE_EMITTER* emitter, const VEC3& position, const VEC3* direction, LM_Node* attachment) {
    PE_resetEmitter(emitter);
    MATRIX m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    // The direction turns just the emitters that carry a name marker; the others keep the identity
    // axes and take the position alone.
    if (direction != nullptr && (emitter->flags & PE_EMITTER_NAME_MARKERS) != 0) {
        const VEC3 d = cv::scale(*direction, 1.0f / std::max(cv::length(*direction), kParticleEpsilon));
        // The helper axis must not be parallel to d, or the cross product below would vanish. Z
        // serves unless d itself lies along Z, then Y does. For d = (0,0,1), r = (0,1,0) gives s =
        // (1,0,0) and u = (0,1,0), the identity axes.
        const VEC3 r = 1.0f - std::fabs(d.z) < kParticleEpsilon ? VEC3{0.0f, 1.0f, 0.0f} : VEC3{0.0f, 0.0f, 1.0f};
        VEC3 s = cv::cross(r, d);
        const float sLength = cv::length(s);
        if (sLength > 0.0f) s = cv::scale(s, 1.0f / sLength);
        const VEC3 u = cv::cross(d, s);
        VEC3 rows[3] = {s, u, d};
        // The marker chooses which local axis follows the direction: row 0 for X, row 1 for Y, and
        // row 2 when neither is set.
        if (emitter->flags & PE_EMITTER_NAME_X) {
            rows[0] = d, rows[1] = u, rows[2] = s;
        } else if (emitter->flags & PE_EMITTER_NAME_Y) {
            rows[0] = s, rows[1] = d, rows[2] = u;
        }
        for (int i = 0; i < 3; ++i) {
            m.m[i][0] = rows[i].x;
            m.m[i][1] = rows[i].y;
            m.m[i][2] = rows[i].z;
        }
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    // Must be read before node.local is replaced below, while it still holds the former place.
    emitter->previousPosition =
        VEC3{emitter->node.local.m[3][0], emitter->node.local.m[3][1], emitter->node.local.m[3][2]};
    emitter->flags = (emitter->flags | PE_EMITTER_PLACED) & ~PE_EMITTER_NO_MATRIX;
    emitter->node.local = m;
    emitter->movement = VEC3{0.0f, 0.0f, 0.0f};
    if (attachment != nullptr) {
        // The emitter is linked before the node's world is updated, so it already hangs there when
        // the matrices are worked out.
        LMNODE_attach(&emitter->node, attachment);
        LMNODE_updateWorld(attachment);
    }
    // Clears a stop left by PARTICLESYS::Stop, which would otherwise carry over to the next
    // borrower.
    emitter->flags = (emitter->flags & ~PE_EMITTER_STOPPING) | PE_EMITTER_ENABLED | PE_EMITTER_WARMUP_PENDING;
    emitter->visibility = particleVisible;
    emitter->timeLeft = emitter->lifeTime;
}

// Takes the system away from an effect that still exists. With slot and system null, its
// destructor later leaves the emitters alone, which by then may belong to the new owner. The
// entity is flagged for deletion here, not deleted.
void particlesReclaim(PARTICLESYS* effect) {
    if (effect->slot != nullptr) effect->slot->owner = nullptr;
    effect->slot = nullptr;
    effect->system = nullptr;
    particleHandleDrop(effect);
    effect->flags |= ENTITY_FLAG_DELETE_REQUESTED;
}

PARTICLESYS* PARTICLES_fromHandle(PARTICLES_HANDLE handle) {
    if (handle == 0 || !g_particleHandlesMade) return nullptr;
    return static_cast<PARTICLESYS*>(HASHTABLE_find(&g_particleHandles, handle));
}

PARTICLESYS::PARTICLESYS(ENTITY_MANAGER* owner) : ENTITY(owner, "PARTICLESYS", nullptr) {}

// When Init finds no free slot the entity still exists, but without a system, and its next Update
// asks for its deletion.
PARTICLESYS::PARTICLESYS(ENTITY_MANAGER* owner, PARTICLEDEF* const* definition, const VEC3& at, const VEC3* direction,
                         LM_Node* attachment)
    : ENTITY(owner, "PARTICLESYS", nullptr) {
    Init(definition, direction, at, attachment);
}

// Gives the system back to its definition, which outlives the effect. The release callback runs
// last, when the slot is already free.
PARTICLESYS::~PARTICLESYS() {
    particleHandleDrop(this);
    if (system != nullptr) {
        for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) {
            e->flags = (e->flags | PE_EMITTER_PLACED) & ~PE_EMITTER_NO_MATRIX;
            // The emitter belongs to the definition, so it must leave the node it hung on;
            // otherwise it would stay in that node's tree after the effect is gone.
            if (e->node.parent != nullptr) LMNODE_unlink(&e->node);
            PE_resetEmitter(e);
        }
    }
    if (slot != nullptr && slot->owner == this) slot->owner = nullptr;
    slot = nullptr;
    system = nullptr;
    if (release != nullptr) release(ownerContext);
}

// Returns null when there is no manager, that is before PARTICLES_init and after
// PARTICLES_shutdown.
PARTICLESYS* PARTICLESYS::Create(PARTICLEDEF* const* definition, const VEC3& at, const VEC3* direction,
                                 LM_Node* attachment) {
    ENTITY_MANAGER* manager = PARTICLES_manager();
    if (manager == nullptr) return nullptr;
    return ENTITY_MANAGER_new<PARTICLESYS>(manager, definition, at, direction, attachment);
}

PARTICLESYS* PARTICLESYS::CreateAt(PARTICLEDEF* const* definition, const VEC3& at) {
    return Create(definition, at, nullptr, nullptr);
}

// Loads the effect on its first use, which PARTICLES_loadSystem refuses outside a level load.
// Create is then still called with a null definition, and the resulting entity has no system and
// ends at its next Update.
PARTICLESYS* PARTICLESYS::CreateByName(const char* effect, const VEC3& at, const VEC3* direction, LM_Node* attachment) {
    PARTICLEDEF* definition = nullptr;
    if (effect != nullptr) {
        definition = PARTICLES_findSystem(effect);
        if (definition == nullptr) definition = PARTICLES_loadSystem(PARTICLES_DEFAULT_INSTANCES, effect, effect);
    }
    return Create(&definition, at, direction, attachment);
}

PARTICLESYS* PARTICLESYS::CreateByNameAt(const char* effect, const VEC3& at) {
    return CreateByName(effect, at, nullptr, nullptr);
}

// Borrows a slot and places the emitters. A null definition or a definition with no slot to give
// ends it early, leaving slot and system null, the state Update takes as finished.
void PARTICLESYS::Init(PARTICLEDEF* const* definition, const VEC3* direction, const VEC3& at, LM_Node* attachment) {
    slot = nullptr;
    system = nullptr;
    if (definition == nullptr || *definition == nullptr) return;
    position = at;
    PARTICLEDEF* def = *definition;
    PARTICLES_SLOT* taken = particleTakeSlot(def);
    if (taken == nullptr) return;
    taken->owner = this;
    slot = taken;
    particleHandleAdd(this);
    boundsRadius = PARTICLES_getBounds(def->nameId);
    fireEmitter = PARTICLES_getFireEmitter(def->nameId);
    if (fireEmitter != 0) flags |= PARTICLESYS_FLAG_FIRE_ZONE;
    system = taken->system;
    PE_enableSystem(system);
    for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) {
        PARTICLES_placeEmitter(e, at, direction, attachment);
        // particleVisible reads this as the radius of its sphere.
        e->gameValue = boundsRadius;
    }
}

// Ends the effect when its slot was reclaimed or never taken, or when the engine has made the
// system inactive. The handle goes at once, so PARTICLES_fromHandle stops finding the effect
// before the destructor runs.
void PARTICLESYS::Update(float) {
    if (slot == nullptr || system == nullptr || system->active == 0) {
        particleHandleDrop(this);
        flags |= ENTITY_FLAG_DELETE_REQUESTED;
        return;
    }
    if (flags & PARTICLESYS_FLAG_FIRE_ZONE) FireZone();
}

void PARTICLESYS::GetPosition(VEC3* out) {
    *out = position;
}

void PARTICLESYS::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

float PARTICLESYS::Query() {
    return 0.0f;
}

// Writes the translation row alone, so the axes set from the direction stay. For emitters under a
// node the new place is relative to that node.
void PARTICLESYS::SetPosition(const VEC3& at) {
    position = at;
    if (slot == nullptr || system == nullptr) return;
    for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) {
        e->node.local.m[3][0] = at.x;
        e->node.local.m[3][1] = at.y;
        e->node.local.m[3][2] = at.z;
    }
}

// Moves the emitters under another node, or frees them when node is null. Those already under it
// are skipped, and an old link is undone before the new one is made. Local matrices stay as they
// are.
void PARTICLESYS::AttachEmitters(LM_Node* node) {
    if (slot == nullptr || system == nullptr) return;
    for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) {
        if (node != nullptr && e->node.parent == node) continue;
        e->flags = (e->flags | PE_EMITTER_PLACED) & ~PE_EMITTER_NO_MATRIX;
        if (e->node.parent != nullptr) LMNODE_unlink(&e->node);
        if (node != nullptr) LMNODE_attach(&e->node, node);
    }
}

// Asks the emitters to stop but keeps the slot; the effect ends when Update finds the system
// inactive.
void PARTICLESYS::Stop() {
    if (system == nullptr) return;
    for (PE_EMITTER* e = system->firstEmitter; e != nullptr; e = e->next) PE_stopEmitter(e);
}

// A callback keeps particleTakeSlot from reclaiming this effect, and the destructor calls it with
// the context. Passing null makes the effect reclaimable again.
void PARTICLESYS::SetOwner(PARTICLES_RELEASE callback, void* context) {
    release = callback;
    ownerContext = context;
}

// Run from each Update while the fire flag is set, after slot and system were found non-null. It
// hurts the player and lights characters around the one emitter the ini names.
void PARTICLESYS::FireZone() {
    PE_EMITTER* fire = nullptr;
    for (PE_EMITTER* e = system->firstEmitter; e != nullptr && fire == nullptr; e = e->next) {
        if (e->nameId == fireEmitter) fire = e;
    }
    // Once the flame emitter is disabled the zone does nothing, even if other emitters of the
    // effect still run.
    if (fire == nullptr || (fire->flags & PE_EMITTER_ENABLED) == 0) return;
    // A third of the radius squared: the flames' heart, not the smoke around them.
    const float reachSquared = boundsRadius * boundsRadius * 0.33f;
    // Flames hung on a body (a burning character's) are placed under its matrix: their world
    // place is the one that burns.
    const MATRIX& place = fire->node.parent != nullptr ? fire->node.world : fire->node.local;
    const VEC3 centre = {place.m[3][0], place.m[3][1], place.m[3][2]};
    if (ENTITY* player = PLAYER_hooks().player1()) {
        VEC3 at = {};
        player->GetSecondPosition(&at);
        const VEC3 towards = cv::sub(at, centre);
        // Both sides are squared, so the reach is about 0.57 of the bound: a radius of 2 gives 4 x
        // 0.33 = 1.32, or some 1.15 units.
        if (cv::lengthSq(towards) < reachSquared) {
            HUD_flashDirection(towards);
            PLAYER_hooks().onDamage(nullptr, 0.0f, 1.0f);
        }
    }
    // The player was tested without regard to cells, so a fire outside the cells can still hurt
    // the player but lights no characters.
    CELL* cell = CELL::FindCellContaining(centre);
    if (cell == nullptr) return;
    particleBurnCell(cell, centre, reachSquared);
    // Flames near a portal also reach into the neighbouring cells, one portal deep and no further.
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        CELL* other = CELL_otherCell(CELL_portal(cell, i), cell);
        if (other != nullptr && other != cell) particleBurnCell(other, centre, reachSquared);
    }
}
