// The character animation object: plays animations of the global database by number on the
// skeleton of its model, cross-fades from the playing one to the next, keeps one pending request
// per slot, holds or scrubs poses by time, carries root motion into the model's world matrix and
// turns animation events into footsteps.
//
// Every slot embeds its two leaf controllers and its cross-fade node: starting an animation
// allocates nothing.
#pragma once

#include <cstdint>
#include <new>

#include "anim/anm_controller.h"
#include "game/characters/char_model.h"

class CELL_ENTITY;
struct CELL;
struct DATABASE_ENTRY;

// Play flags (low byte of a play call).
constexpr uint32_t ANIM_PLAY_RESTART = 0x1;
constexpr uint32_t ANIM_PLAY_FLUSH = 0x2;
constexpr uint32_t ANIM_PLAY_CUT = 0x4;
constexpr uint32_t ANIM_PLAY_MARK_LAYER = 0x10;
constexpr uint32_t ANIM_PLAY_EMPTY_QUEUE = 0x20;
constexpr uint32_t ANIM_PLAY_ALLOW_DUPLICATE = 0x40;
constexpr uint32_t ANIM_PLAY_UNLESS_RUNNING = 0x80;
constexpr uint32_t ANIM_PLAY_HOLD_OLD = 0x100;

// CHARANIM flags.
constexpr uint32_t CHARANIM_LAYER0_MARKED = 0x1;
constexpr uint32_t CHARANIM_ROOT_IN_POSE = 0x2;
constexpr uint32_t CHARANIM_FORCE_ROOT_MOTION = 0x4;
constexpr uint32_t CHARANIM_REAIM_ROOT = 0x8;
constexpr uint32_t CHARANIM_FOOTPRINTS = 0x10;
constexpr uint32_t CHARANIM_FOOTSTEP_SOUNDS = 0x20;
constexpr uint32_t CHARANIM_LOOK = 0x40;
constexpr uint32_t CHARANIM_LOOK_TARGET = 0x80;
constexpr uint32_t CHARANIM_LOOK_DROP = 0x100;
constexpr uint32_t CHARANIM_EVENT_MARK = 0x200;
constexpr uint32_t CHARANIM_KEEP_ROTATION = 0x400;
constexpr uint32_t CHARANIM_LOOK_CALLBACK = 0x10000;

// Skeleton root modes: root motion kept in the pose, or taken out as deltas.
constexpr uint32_t CHARANIM_ROOT_MODE_POSE = 21;
constexpr uint32_t CHARANIM_ROOT_MODE_DELTAS = 29;

// Animation event bits the object reacts to.
constexpr uint32_t ANIM_EVENT_LEFT_FOOT = 0x1;
constexpr uint32_t ANIM_EVENT_RIGHT_FOOT = 0x2;
constexpr uint32_t ANIM_EVENT_MARK_ON = 0x20;
constexpr uint32_t ANIM_EVENT_MARK_OFF = 0x40;
constexpr uint32_t ANIM_EVENT_HEAD_BLOW = 0x200;

constexpr int32_t ANIM_LEFT_FOOT_BONE = 4;
constexpr int32_t ANIM_RIGHT_FOOT_BONE = 12;
// Ids up to this are reserved: requests for them are dropped when they start.
constexpr int32_t ANIM_LAST_RESERVED_ID = 10;

struct ANIM_REQUEST {
    int32_t id;
    float timer;
    float blendDuration;  // frames
    float blendStart;
    float blendEnd;
    float startTime;  // frames
    uint32_t flags;
};

constexpr int32_t ANIM_REQUEST_RING_SIZE = 2;

// Two entries, empty when the indices are equal: one pending request.
struct ANIM_REQUEST_RING {
    int32_t read;
    int32_t write;
    ANIM_REQUEST entries[ANIM_REQUEST_RING_SIZE];
};

struct ANIMSLOT {
    ANIMSLOT();
    ANIMSLOT(const ANIMSLOT&) = delete;
    ANIMSLOT& operator=(const ANIMSLOT&) = delete;

    // The embedded cross-fade node; it exists only while `blend` points at it.
    ANM_BLENDCONTROLLER* blendNode() { return std::launder(reinterpret_cast<ANM_BLENDCONTROLLER*>(blendStorage)); }

    ANM_BLENDCONTROLLER* blend;  // null while one controller plays alone
    ANIMCTRL* current;
    ANIMCTRL* incoming;
    alignas(ANM_BLENDCONTROLLER) unsigned char blendStorage[sizeof(ANM_BLENDCONTROLLER)];
    ANIMCTRL controllers[2];
    int32_t idA;
    int32_t idB;
    uint32_t flagsA;
    uint32_t flagsB;
    VEC3 orientation;
    int32_t timeMode;  // 0 snaps the held time to the target, else eases it
    float heldTime;
    float targetTime;
    float blendValue;
    float requestTimer;
    float blendDuration;
    ANIM_REQUEST_RING queue;
    uint32_t spare;
};

class CHARANIM {
public:
    CHARANIM();
    virtual ~CHARANIM();
    CHARANIM(const CHARANIM&) = delete;
    CHARANIM& operator=(const CHARANIM&) = delete;

    // Clears the skeleton's root controller when it is that controller.
    virtual void DetachController(ANM_CONTROLLERBASE* controller);
    // One frame; the time step is the animation library's frame time. With a cell the model is
    // lit from it and updated (clock, face, parts).
    virtual void Update(CELL* light);
    // The layer slots of the player's form (0 and 1); null for any other number and for NPCs.
    virtual ANIMSLOT* Layer(int) { return nullptr; }

    CHARMODEL model;
    float orientation[3];  // degrees; the third is the heading
    float second[3];
    float rootMotion[6];  // this frame's root delta, then the skeleton root record's values
    float weights[2];
    float rootHeading;  // degrees, used once with CHARANIM_REAIM_ROOT
    uint32_t flags;
    CELL_ENTITY* owner;
    ANIMSLOT base;
    VEC3 lookTarget;
    float lookWeight;
    float lookPitch;
    float lookYaw;
    // The look hook's two angles (degrees): the character's look angle, which tips the look bone
    // down, and a second one that turns it; either non-zero keeps the look control running.
    float hookAngles[2];
};

int ANIM_playBase(CHARANIM* object, int32_t id, uint32_t flags, float timer, float blendTime, float blendStart,
                  float blendEnd, float startTime);
int ANIM_playSlot(CHARANIM* object, ANIMSLOT* slot, int32_t id, uint32_t flags, float timer, float blendTime,
                  float blendStart, float blendEnd, float startTime);
// Appends a request; the blend time (seconds) becomes frames at the current frame time. A push
// onto a ring that holds a pending request replaces it.
void ANIM_queueRequest(ANIM_REQUEST_RING* queue, int32_t id, uint32_t flags, float timer, float blendTime,
                       float blendStart, float blendEnd, float startTime);
// The animation of the request queued last and still waiting; -1 with none waiting.
int32_t ANIM_lastRequestId(const ANIM_REQUEST_RING* ring);
void ANIM_startNextRequest(CHARANIM* object);
int ANIM_isFinished(CHARANIM* object);
// Whether the database names the id but holds no animation for it: a request for it plays nothing.
int ANIM_isNameOnly(int32_t id);
int ANIMSLOT_isFinished(const ANIMSLOT* slot);
void ANIM_endBlend(CHARANIM* object);
void ANIM_endBlendSlot(CHARANIM* object, ANIMSLOT* slot);
void ANIMSLOT_update(ANIMSLOT* slot, CHARANIM* object, float dt);
// The slot update; layered, the hard cut comes from the animation's own flags and the old pose is
// never held. 1 when it stopped because nothing waits or an animation is already coming in.
int ANIMSLOT_step(ANIMSLOT* slot, CHARANIM* object, float dt, int layered);

// The two ends of an update, shared by the forms of the object. The first takes the frame time
// into dt and makes the skeleton on a first update (which then runs with a frame time of 1); null
// when there is nothing to animate. The second advances and evaluates the root controller the
// caller has set, restores the frame time to dt and carries the pose into the model: root motion,
// world matrix, lighting with a cell, animation events.
ANM_SKELETON* ANIM_prepareUpdate(CHARANIM* object, float* dt);
void ANIM_finishUpdate(CHARANIM* object, CELL* light, float dt);
// Turns the model's world matrix to the object's heading (its third orientation value); a heading
// changed after the frame's update shows at once.
void ANIM_turnToHeading(CHARANIM* object);

// The root bone's height in the last pose evaluated, as the animation placed it: the height that
// root extraction takes out of the pose, whichever root mode runs. 0 before a first pose.
float ANIM_getRootHeight(const CHARANIM* object);
float ANIM_getTime(CHARANIM* object);
void ANIM_setTime(CHARANIM* object, float frames);
float ANIM_getSpeed(CHARANIM* object);
void ANIM_setSpeed(CHARANIM* object, float speed);
// The layer forms act on the player's layer slots (nothing, or 0, for another object).
float ANIM_getLayerTime(CHARANIM* object, int layer);
void ANIM_setLayerTime(CHARANIM* object, int layer, float frames);
float ANIM_getLayerSpeed(CHARANIM* object, int layer);
void ANIM_setLayerSpeed(CHARANIM* object, int layer, float speed);
void ANIM_setRootMode(CHARANIM* object, int on);
void ANIM_setRootHeading(CHARANIM* object, float degrees);
void ANIM_setRootController(CHARANIM* object, ANM_CONTROLLERBASE* controller);
void ANIM_resetRoot(CHARANIM* object);

// Stand-alone animation files through the "DATABASE" table, one reference more per load.
void ANIM_setFolder(const char* folder);
DATABASE_ENTRY* ANIM_loadAni(const char* name);
