// STAND-INS for the character and corpse cell entities, the footsteps and
// the head-rig bone modifier, which are not built yet. A person or corpse entity holds a ragdoll
// record, an animation object and the floor height under it. Each goes when its issue lands.
#pragma once

#include <cstdint>

#include "anim/anm_system.h"
#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_anim.h"
#include "game/ragdoll/ragdoll.h"

// The surface word of a footstep's owner (its low 16 bits the collision material number): the
// stand-in answers "no material", which the material table turns into its default entry.
uint32_t STANDIN_surfaceOf(CELL_ENTITY* owner);
// A footprint under a foot bone: the stand-in counts them per foot.
void STANDIN_placeFootprint(CHARANIM* animation, int32_t bone, const VEC3& foot);
int32_t STANDIN_footprints(int32_t bone);
void STANDIN_resetFootprints();

// A character (type 3) or a corpse (type 4) as the ragdolls see it; tests may make a stand-in
// player (type 2) too, though the level's player is a PLAYER. Its position is its model's world translation while it has
// an animation object with a body. Deleting it gives back a ragdoll slot it holds.
class STANDIN_PERSON : public CELL_ENTITY {
public:
    STANDIN_PERSON(ENTITY_MANAGER* manager, const char* name, uint32_t type);
    ~STANDIN_PERSON() override;
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;

    RAGDOLL ragdoll{};
    CHARANIM* animation = nullptr;
    float floorHeight = 0.0f;
    VEC3 position{};
};

// What the ragdolls read of an entity by its type: the ragdoll record and the
// animation object of the player, a person or a corpse (null for any other type), and the
// floor height under it (0.0 for any other type).
RAGDOLL* CHAR_ragdollOf(CELL_ENTITY* entity);
CHARANIM* CHAR_animationOf(CELL_ENTITY* entity);
float CHAR_floorHeightOf(CELL_ENTITY* entity);
