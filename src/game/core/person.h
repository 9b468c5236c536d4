// What the physical world reads of the people in it: the player, a character or a corpse, found
// by their records (null or 0 for any other entity). The people stand above the world (they
// walk, fall and die in it), so the collision code, the ragdolls and the cars cannot name them:
// these are plain functions that the characters define, next to the records they read.
#pragma once

#include <cstdint>

// A person's body as the things that keep out of it meet it (a doorway's closing leaf, the view's
// eye): an upright cylinder about the feet, as wide as a character's motion body and a little
// taller than a standing man. One size, so a door that holds for him and an eye that keeps off
// him agree on where he stands.
inline constexpr float PERSON_BODY_RADIUS = 0.35f;
inline constexpr float PERSON_BODY_HEIGHT = 1.9f;

class CELL_ENTITY;
class CHARANIM;
class CLinePrimitive;
struct ANM_SKELETON;
struct CONTACT;
struct MATRIX;
struct MOTIONBODY;
struct RAGDOLL;

// The motion body of a character or a corpse (the player's goes through the player hooks).
MOTIONBODY* PERSON_body(CELL_ENTITY* entity);
// The animation object of the player, a character or a corpse.
CHARANIM* PERSON_animation(CELL_ENTITY* entity);
// The ragdoll record of the player or a corpse.
RAGDOLL* PERSON_ragdoll(CELL_ENTITY* entity);
// The floor height under the player (its feet), a character or a corpse.
float PERSON_floorHeight(CELL_ENTITY* entity);
// A character other bodies collide with: enabled and alive.
bool PERSON_collidable(CELL_ENTITY* entity);
// Whether the entity is a character that died (a car stops being driven by one).
bool PERSON_characterDead(const CELL_ENTITY* entity);
// CHAR_damage for a character; nothing for any other entity.
void PERSON_damage(CELL_ENTITY* entity, float amount);
// The contacts of the line with a character's body parts (defined with the character hits).
bool CHAR_queryBodyParts(const CLinePrimitive& line, CELL_ENTITY* character, uint32_t* count, CONTACT* record);

// The skeleton and the world matrix of an animation object's model; null without a model.
ANM_SKELETON* PERSON_skeleton(const CHARANIM* animation);
MATRIX* PERSON_world(CHARANIM* animation);
// One frame of the animation object, its model not lit (the ragdoll's seeding).
void PERSON_updateAnimation(CHARANIM* animation);
// The animated death: both base slots stop, their queue empties and the death animation is
// requested.
void PERSON_playDeath(CHARANIM* animation, int32_t deathAnimation);
// A limp body's pose drives the model of its owner: the world matrices of the first
// RAGDOLL_POSE_BONES bones (the buffer is rewritten relative to the root as it goes).
void PERSON_poseModel(CELL_ENTITY* owner, CHARANIM* animation, MATRIX* pose);
