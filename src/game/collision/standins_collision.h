// STAND-INS for the records and calls the world collision code needs of parts
// of the game that are not built yet. Each keeps only what the collision code
// reads, and is replaced by the real record or call when its owner lands:
//   STANDIN_CHARACTER              -> CHARACTER and CORPSE (their motion body, whole-body
//       collision shape, skeleton, flag byte, collision type mask, health); the player is
//       the real one, reached through the player hooks
//   STANDIN_damageCharacter        -> CHAR_damage
//   STANDIN_queryBodyParts         -> CHAR_queryBodyParts and ANIM_testBodyParts
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/collision/collision_parts.h"
#include "game/collision/motion_body.h"

class CPrimitive;
class CLinePrimitive;
struct COLLISMATERIAL;
struct CONTACT;
struct RIGIDBODY;

// A skeleton as the line tests read it: bone matrices (translation in the
// fourth row) and the model's world matrix.
struct STANDIN_SKELETON {
    int32_t boneCount = 0;
    const MATRIX* bones = nullptr;
    MATRIX world{};
};

// Character flag byte bit: collided by others.
inline constexpr uint8_t STANDIN_CHARACTER_COLLIDED = 0x1;

// An NPC (cell-entity type 3) or a corpse (4).
class STANDIN_CHARACTER : public CELL_ENTITY {
public:
    STANDIN_CHARACTER(uint32_t entityType, const char* name);
    ~STANDIN_CHARACTER() override;
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = position; }
    void GetSecondPosition(VEC3* out) override { *out = position; }

    VEC3 position{};
    MOTIONBODY body;
    // The whole-body shape the world queries test (the body's current shape by default).
    CPrimitive* collisionShape = nullptr;
    uint8_t collisionFlags = STANDIN_CHARACTER_COLLIDED;
    // Bit (1 << cell-entity type) for each type this entity collides with.
    uint32_t collisionTypeMask = 0xFFFFFFFFu;
    // Bit 0 set and bit 1 clear: its body parts can be hit.
    uint32_t stateWord = 1;
    float health = 100.0f;
    int32_t invulnerable = 0;
    STANDIN_SKELETON* skeleton = nullptr;
};

// Null for an entity that is not a person or a corpse.
STANDIN_CHARACTER* STANDIN_asCharacter(CELL_ENTITY* entity);
// Damage to an NPC.
void STANDIN_damageCharacter(CELL_ENTITY* person, float amount);
// The line against the character's body parts: true with the hit in the record.
bool STANDIN_queryBodyParts(const CLinePrimitive& line, CELL_ENTITY* character, uint32_t* count, CONTACT* record);
