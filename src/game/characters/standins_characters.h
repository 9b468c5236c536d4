// STAND-INS for the characters and their animation (the character and corpse
// cell entities, CHARANIM, CHARMODEL, CHARMODEL_update, ANIM_endBlend and
// ANIM_queueRequest), which are not built yet. They carry the least the
// ragdolls read and write: an animation object with its base slot, request
// ring and model; a model with a world matrix, up to three attached parts and
// a skeleton of 20 bones; and a person or corpse entity holding a ragdoll
// record, an animation object and the floor height under it. Each goes when
// the characters land.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/ragdoll/ragdoll.h"

inline constexpr int32_t CHARMODEL_BONES = 20;
inline constexpr int32_t CHARMODEL_MAX_PARTS = 3;
inline constexpr int32_t ANIM_REQUEST_RING_SIZE = 8;

// Bone matrices in model space (row vectors, translation in the fourth row),
// double-buffered; `current` selects the buffer in use.
struct CHARMODEL_SKELETON {
    MATRIX buffers[2][CHARMODEL_BONES];
    int32_t current;
};

struct CHARMODEL {
    MATRIX world;
    int32_t partCount;
    MATRIX partWorld[CHARMODEL_MAX_PARTS];
    CHARMODEL_SKELETON* skeleton;
    // CHARMODEL_update calls so far.
    int32_t updates;
};

// The per-frame model update (skinning, attachments): counts its calls.
void CHARMODEL_update(CHARMODEL* model, CELL_ENTITY* owner, int32_t flag);

struct ANIM_BASE_SLOT {
    uint32_t flags[2];
    void* controller;
};

struct ANIM_REQUEST {
    int32_t intArgument;
    float floatArgument;
    int32_t animation;
    float values[4];
};

struct ANIM_REQUEST_RING {
    int32_t read;
    int32_t write;
    ANIM_REQUEST entries[ANIM_REQUEST_RING_SIZE];
};

class CHARANIM {
public:
    virtual ~CHARANIM() = default;
    // One animation tick. The stand-in moves every bone of the current buffer
    // by tickMotion (model space) and counts the call.
    virtual void Update(int32_t argument);

    ANIM_BASE_SLOT base{};
    ANIM_REQUEST_RING requests{};
    CHARMODEL model{};
    VEC3 tickMotion{};
    int32_t updates = 0;
    // ANIM_endBlend calls so far.
    int32_t endBlends = 0;
};

// Ends a running cross-fade of the base slot at once (the stand-in counts it).
void ANIM_endBlend(CHARANIM* animation);
// Appends a request at the ring's write index (wrapping).
void ANIM_queueRequest(ANIM_REQUEST_RING* ring, int32_t intArgument, float floatArgument, int32_t animation,
                       float first, float second, float third, float fourth);

// A person (type 2 the player, 3 a character) or a corpse (type 4) as the
// ragdolls see it. Its position is its model's world translation while it has
// an animation object. Deleting it gives back a ragdoll slot it holds.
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
// animation object of a person or corpse (null for any other type), and the
// floor height under it (0.0 for any other type).
RAGDOLL* CHAR_ragdollOf(CELL_ENTITY* entity);
CHARANIM* CHAR_animationOf(CELL_ENTITY* entity);
float CHAR_floorHeightOf(CELL_ENTITY* entity);
