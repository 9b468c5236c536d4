/*
 * Plays a character's animations through slots, each with a small request ring, two leaf
 * controllers and room for one blend node. The play calls put a request in the ring; a later step
 * takes it out, binds a leaf to the entry's file controller and, when something already plays,
 * joins old and new leaf under the blend node. Each update prepares the skeleton, steps the base
 * slot, hangs the slot's top node on the skeleton as its root, and then evaluates the pose. After
 * that the finished blend is folded away, the root's motion goes into the world matrix and the
 * animation's events are handled. The preparing and finishing halves belong together, because the
 * first may change the system's frame time and the second puts it back.
 */
#include "game/characters/char_anim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files/data_table.h"
#include "base/files/file.h"
#include "base/maths/matrix.h"
#include "base/maths/quaternion.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_bones.h"
#include "game/effects/light_slots.h"
#include "game/player/player.h"
#include "lm/instance/lm_instance.h"

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kMinFrameTime = 1.0f / 30.0f;
// What a base play leaves in both flag words until the request starts.
constexpr uint32_t kBasePlayFlags = 0x200;

char g_animFolder[260] = "chars";

// The length L wraps a time into [0, L); a length of 0 or less holds at 0.
float animWrap(float t, float length) {
    // Written as a negated test so that a NaN length also ends here and never reaches fmod.
    if (!(length > 0.0f)) return 0.0f;
    float r = std::fmod(t, length);
    // fmod keeps the sign of the time: -3 in a loop of 20 gives -3, which becomes 17.
    if (r < 0.0f) r += length;
    // Adding the length to a tiny negative remainder can round to the length itself, which lies
    // outside the half-open range.
    if (r >= length) r = 0.0f;
    return r;
}

// What a slot's time and speed accessors act on: the blend node in use, else the current leaf.
ANM_CONTROLLERBASE* animSlotTop(ANIMSLOT* slot) {
    // During a blend both leaves hang under the node, so the node has to be addressed rather than
    // one of them.
    if (slot->blend != nullptr) return slot->blend;
    return slot->current;
}

// The same for a layer slot; null when the object has no such layer.
ANM_CONTROLLERBASE* animLayerTop(CHARANIM* object, int layer) {
    ANIMSLOT* slot = object->Layer(layer);
    return slot != nullptr ? animSlotTop(slot) : nullptr;
}

// Null until ANIM_startNextRequest has created the instance's animation, so callers test the
// result.
ANM_SKELETON* animSkeleton(CHARANIM* object) {
    return CHARMODEL_skeleton(&object->model);
}

// An entry that can be played: in range, loaded and with an animation.
const ANIMDB_FILEENTRY* animPlayable(int32_t id, ANM_FILECONTROLLER** file) {
    // The file pointer is written on success alone; callers must look at the returned entry first.
    const ANIMDB_FILEENTRY* entry = ANIMDB_getEntry(id);
    const ANIMDB_LOADED* loaded = ANIMDB_getLoaded(id);
    if (entry == nullptr || loaded == nullptr || loaded->controller == nullptr) return nullptr;
    *file = loaded->controller;
    return entry;
}

// The write index points one past the newest request, so index 0 wraps to the last place. The
// result means something only for a ring that is not empty.
int32_t animRingLast(const ANIM_REQUEST_RING* ring) {
    return ring->write == 0 ? ANIM_REQUEST_RING_SIZE - 1 : ring->write - 1;
}

bool animRingEmpty(const ANIM_REQUEST_RING* ring) {
    return ring->read == ring->write;
}

void animRingClear(ANIM_REQUEST_RING* ring) {
    ring->read = 0;
    ring->write = 0;
}

// The leaf that may be overwritten. With no current leaf, as after a hard cut, this is the first
// one, which can be the very leaf that was just dropped.
ANIMCTRL* animFreeController(ANIMSLOT* slot) {
    return slot->current == &slot->controllers[0] ? &slot->controllers[1] : &slot->controllers[0];
}

// The new leaf takes the entry's loop flag, speed, vector and word; a pose holds its time.
void animConfigure(ANIMSLOT* slot, ANIMCTRL* controller, const ANIMDB_FILEENTRY* entry, const ANIM_REQUEST& request) {
    // The entry's speed counts in units of 30 frames per second, so 1.0 plays 30 frames a second
    // and 0.5 plays 15.
    if (entry->flags & ANIMDB_LOOPS) controller->SetFlags(ANIMCTRL_LOOP);
    controller->SetSpeed(entry->speed * 30.0f);
    controller->SetVector(entry->vector[0], entry->vector[1], entry->vector[2]);
    controller->SetWord(entry->word);
    // A held pose ignores the request's start time. It starts at the slot's target time and is
    // paused, and ANIMSLOT_step then moves it by writing heldTime into paused leaves.
    if (entry->flags & ANIMDB_HELD_POSE) {
        slot->heldTime = slot->targetTime;
        controller->SetTime(slot->heldTime);
        controller->Pause();
    } else {
        controller->SetTime(request.startTime);
    }
}

// A slot in the middle of a blend counts as running even if its old leaf has reached its end.
bool animIsRunning(ANIMSLOT* slot) {
    return slot->incoming != nullptr || (slot->current != nullptr && !ANIMCTRL_isFinished(slot->current));
}

// The duplicate test of the play calls: 1 when the request repeats what plays or waits.
bool animIsDuplicate(ANIMSLOT* slot, int32_t id) {
    // With nothing waiting, both ends of a running blend count as repeats, while a finished
    // animation may be asked for again. With a request waiting, that one alone is compared: if 5
    // plays and 9 waits, another 9 is refused but a 5 is accepted and takes the place of the 9.
    if (animRingEmpty(&slot->queue)) return id == slot->idB || (id == slot->idA && !ANIMSLOT_isFinished(slot));
    return id == slot->queue.entries[animRingLast(&slot->queue)].id;
}

uint32_t animRootMode(const CHARANIM* object) {
    return (object->flags & CHARANIM_ROOT_IN_POSE) ? CHARANIM_ROOT_MODE_POSE : CHARANIM_ROOT_MODE_DELTAS;
}

}  // namespace

// An id of -1 means no animation and a timer below 0 means none runs. The leaves start unbound,
// and ANIMCTRL_init ties them to a skeleton and file when a request starts. Since current,
// incoming and blend point into the slot's own storage, a slot in use must stay at its address.
ANIMSLOT::ANIMSLOT()
    : blend(nullptr),
      current(nullptr),
      incoming(nullptr),
      blendStorage{},
      controllers{ANIMCTRL(nullptr, nullptr), ANIMCTRL(nullptr, nullptr)},
      idA(-1),
      idB(-1),
      flagsA(0),
      flagsB(0),
      orientation{},
      timeMode(0),
      heldTime(0.0f),
      targetTime(0.0f),
      blendValue(0.0f),
      requestTimer(-1.0f),
      blendDuration(0.0f),
      queue{},
      spare(0) {}

CHARANIM::CHARANIM()
    : orientation{},
      second{},
      rootMotion{},
      weights{1.0f, 1.0f},
      rootHeading(0.0f),
      flags(0),
      owner(nullptr),
      lookTarget{},
      lookWeight(0.0f),
      lookPitch(0.0f),
      lookYaw(0.0f),
      hookAngles{0.0f, 0.0f} {}

CHARANIM::~CHARANIM() {
    // The skeleton goes with the model's instance; it must not keep pointing into this object.
    if (ANM_SKELETON* skeleton = animSkeleton(this)) skeleton->rootController = nullptr;
}

// Clears the skeleton's root if it is this controller and leaves any other root alone. It is
// called before a node is dropped or placed under a blend, so the skeleton does not keep a stale
// root; CHARANIM::Update sets the new one.
void CHARANIM::DetachController(ANM_CONTROLLERBASE* controller) {
    ANM_SKELETON* skeleton = animSkeleton(this);
    if (skeleton != nullptr && skeleton->rootController == controller) skeleton->rootController = nullptr;
}

void ANIM_queueRequest(ANIM_REQUEST_RING* queue, int32_t id, uint32_t flags, float timer, float blendTime,
                       float blendStart, float blendEnd, float startTime) {
    if (flags & ANIM_PLAY_RESTART) animRingClear(queue);
    // The ring holds one pending request: a newer one takes its place.
    if (!animRingEmpty(queue)) queue->write = queue->read;
    const float frameTime = ANM_getSystem()->frameTime;
    // The blend time becomes a number of updates, with frames shorter than 1/30 s counted as 1/30
    // s. A blend time of 0.5 gives 15 at 60 Hz, where the floor applies, and 10 at 20 Hz.
    const float step = frameTime > kMinFrameTime ? frameTime : kMinFrameTime;
    queue->entries[queue->write] = ANIM_REQUEST{id, timer, blendTime / step, blendStart, blendEnd, startTime, flags};
    queue->write = (queue->write + 1) % ANIM_REQUEST_RING_SIZE;
}

// An empty slot counts as finished; a slot with an incoming animation does not, whatever the old
// leaf has reached.
int ANIMSLOT_isFinished(const ANIMSLOT* slot) {
    if (slot->incoming != nullptr) return 0;
    return slot->current == nullptr || ANIMCTRL_isFinished(slot->current) ? 1 : 0;
}

int32_t ANIM_lastRequestId(const ANIM_REQUEST_RING* ring) {
    return animRingEmpty(ring) ? -1 : ring->entries[animRingLast(ring)].id;
}

// An id out of range gives 0, so a result of 0 does not mean that the id can be played.
int ANIM_isNameOnly(int32_t id) {
    ANM_FILECONTROLLER* file = nullptr;
    return ANIMDB_getEntry(id) != nullptr && animPlayable(id, &file) == nullptr ? 1 : 0;
}

int ANIM_isFinished(CHARANIM* object) {
    return ANIMSLOT_isFinished(&object->base);
}

// Ends the blend at once, however far it has come: the incoming leaf becomes current with its id
// and flags, and the old leaf is free for the next request. The skeleton must let go of the node
// first, since its storage is used again by the next blend. Without a blend nothing changes.
void ANIM_endBlendSlot(CHARANIM* object, ANIMSLOT* slot) {
    if (slot->blend == nullptr) return;
    object->DetachController(slot->blend);
    slot->blend->parent = nullptr;
    slot->blend = nullptr;
    slot->current = slot->incoming;
    if (slot->current != nullptr) slot->current->parent = nullptr;
    slot->idA = slot->idB;
    slot->flagsA = slot->flagsB;
    slot->incoming = nullptr;
    slot->idB = -1;
    slot->requestTimer = -1.0f;
}

void ANIM_endBlend(CHARANIM* object) {
    ANIM_endBlendSlot(object, &object->base);
}

int ANIM_playSlot(CHARANIM* object, ANIMSLOT* slot, int32_t id, uint32_t flags, float timer, float blendTime,
                  float blendStart, float blendEnd, float startTime) {
    // The mark follows the latest call on layer 0, also when that call is then refused as a
    // repeat.
    if (slot == object->Layer(0)) {
        if (flags & ANIM_PLAY_MARK_LAYER) {
            object->flags |= CHARANIM_LAYER0_MARKED;
        } else {
            object->flags &= ~CHARANIM_LAYER0_MARKED;
        }
    }
    // A restart skips the duplicate test, jumps to the end of a running blend and removes the wait
    // bit, so that the next step need not let the current animation finish.
    if (flags & ANIM_PLAY_RESTART) {
        ANIM_endBlendSlot(object, slot);
        slot->flagsA &= ~ANIMDB_WAIT_FOR_END;
        animRingClear(&slot->queue);
    } else {
        // Emptying comes before the duplicate test, so the new id is compared with what plays and
        // not with a request that is being thrown away.
        if (flags & ANIM_PLAY_EMPTY_QUEUE) animRingClear(&slot->queue);
        if (!(flags & ANIM_PLAY_ALLOW_DUPLICATE) && animIsDuplicate(slot, id)) return 0;
    }
    ANIM_queueRequest(&slot->queue, id, flags, timer, blendTime, blendStart, blendEnd, startTime);
    return 1;
}

int ANIM_playBase(CHARANIM* object, int32_t id, uint32_t flags, float timer, float blendTime, float blendStart,
                  float blendEnd, float startTime) {
    ANIMSLOT* slot = &object->base;
    // Overwriting the words also removes the wait and publish bits copied from the running entry,
    // either of which would make ANIMSLOT_step leave the new request in the ring.
    slot->flagsA = kBasePlayFlags;
    slot->flagsB = kBasePlayFlags;
    if (flags & (ANIM_PLAY_RESTART | ANIM_PLAY_FLUSH)) {
        animRingClear(&slot->queue);
        ANIM_endBlend(object);
        // The blend has already been ended, so idA is now the animation that was coming in. In a
        // blend from 5 to 9, a request for 9 with this flag returns 0 while 9 still runs.
        if ((flags & ANIM_PLAY_UNLESS_RUNNING) && id == slot->idA && animIsRunning(slot)) return 0;
        if (flags & ANIM_PLAY_RESTART) {
            ANIM_endBlend(object);
            if (slot->current != nullptr) slot->flagsA &= ~ANIMDB_WAIT_FOR_END;
        }
    } else {
        if (flags & ANIM_PLAY_EMPTY_QUEUE) animRingClear(&slot->queue);
        if (!(flags & ANIM_PLAY_ALLOW_DUPLICATE) && animIsDuplicate(slot, id)) return 0;
    }
    ANIM_queueRequest(&slot->queue, id, flags, timer, blendTime, blendStart, blendEnd, startTime);
    return 1;
}

// Advances the held time, then starts at most one waiting request. The result is 1 when nothing
// waits or a blend still occupies the slot, and 0 in the other cases, including the one where a
// request has just started.
int ANIMSLOT_step(ANIMSLOT* slot, CHARANIM* object, float dt, int layered) {
    if (slot->requestTimer >= 0.0f) slot->requestTimer -= dt;
    if (slot->idA != -1) {
        if (slot->heldTime != slot->targetTime) {
            const float length = ANIMDB_getAnimLength(slot->idA);
            slot->targetTime = animWrap(slot->targetTime, length);
            if (slot->timeMode == 0) {
                slot->heldTime = slot->targetTime;
            } else {
                // Half way each update, the shorter way round the loop.
                float d = slot->heldTime - slot->targetTime;
                // After this, d is how far the held time lies ahead of the target, counted forward
                // round the loop. With length 30, held 28 and target 2, d is 26, more than half
                // the loop, so the step is (30 - 26) / 2 = 2 forward, and 30 wraps to 0. With held
                // 2 and target 28, d is 4 and the step is 2 backward.
                if (d < 0.0f) d += length;
                const float m = d > length * 0.5f ? length : 0.0f;
                slot->heldTime = animWrap(slot->heldTime + (m - d) * 0.5f, length);
            }
        }
        // Running leaves keep their own clock; only paused ones take the slot's held time.
        for (ANIMCTRL* c : {slot->current, slot->incoming}) {
            if (c != nullptr && (c->GetFlags() & ANIMCTRL_PAUSED)) c->SetTime(slot->heldTime);
        }
        // While flagsA has this bit, the blend weight comes from the owner's blendValue and the
        // queue is not read.
        if (slot->flagsA & ANIMDB_PUBLISH_BLEND) {
            if (slot->blend != nullptr) slot->blend->SetWeight(slot->blendValue);
            return 0;
        }
    }
    // One blend runs at a time. If 7 is requested while 5 blends into 9, it stays in the ring
    // until ANIM_endBlendSlot has cleared idB.
    if (animRingEmpty(&slot->queue) || slot->idB != -1) return 1;
    if ((slot->flagsA & ANIMDB_WAIT_FOR_END) && slot->current != nullptr && !ANIMCTRL_isFinished(slot->current))
        return 0;
    // The request leaves the ring before its id is checked, so a reserved or unplayable id is used
    // up and whatever plays goes on.
    const ANIM_REQUEST request = slot->queue.entries[slot->queue.read];
    slot->queue.read = (slot->queue.read + 1) % ANIM_REQUEST_RING_SIZE;
    if (request.id <= ANIM_LAST_RESERVED_ID) return 0;
    slot->blendDuration = request.blendDuration;
    slot->requestTimer = request.timer;
    ANM_FILECONTROLLER* file = nullptr;
    const ANIMDB_FILEENTRY* entry = animPlayable(request.id, &file);
    if (entry == nullptr) return 0;
    if (slot->idA != -1) {
        // Layers take the hard cut from the animation itself and never hold the old pose.
        const bool cut = layered ? (entry->flags & ANIM_PLAY_CUT) != 0 : (request.flags & ANIM_PLAY_CUT) != 0;
        if (cut) {
            // With idA back at -1, the code below starts the new animation directly as current,
            // with no blend. The skeleton lets go first because the same leaf may be bound anew a
            // few lines on.
            object->DetachController(slot->current);
            slot->current = nullptr;
            slot->idA = -1;
        } else if (!layered && (request.flags & ANIM_PLAY_HOLD_OLD) && slot->current != nullptr) {
            slot->current->Pause();
            slot->heldTime = slot->current->GetTime();
        }
    }
    ANM_SKELETON* skeleton = animSkeleton(object);
    // Chosen after the cut, because the choice depends on which leaf is still current.
    ANIMCTRL* fresh = animFreeController(slot);
    if (slot->idA == -1) {
        slot->idA = request.id;
        slot->flagsA = entry->flags;
        ANIMCTRL_init(fresh, skeleton, file);
        slot->current = fresh;
    } else {
        if (slot->incoming != nullptr) return 0;
        // The old leaf is about to become a child of the blend node, so it can no longer be the
        // skeleton's root.
        object->DetachController(slot->current);
        slot->idB = request.id;
        slot->flagsB = entry->flags;
        ANIMCTRL_init(fresh, skeleton, file);
        slot->incoming = fresh;
        // The node is built in the slot's own storage, without a heap allocation. The request's
        // blend values are turned round for it: a start of 0 and an end of 1 are passed as 1 and
        // 0.
        slot->blend = new (slot->blendStorage) ANM_BLENDCONTROLLER(slot->current, 0, fresh, 1.0f - request.blendStart,
                                                                   1.0f - request.blendEnd, slot->blendDuration);
    }
    animConfigure(slot, fresh, entry, request);
    return 0;
}

void ANIMSLOT_update(ANIMSLOT* slot, CHARANIM* object, float dt) {
    ANIMSLOT_step(slot, object, dt, 0);
}

// Creates the skeleton and starts the first playable request straight in the first leaf, with no
// blend as there is no earlier pose. It also sets the root controller and finds the root bone,
// which the later steps leave to the update.
void ANIM_startNextRequest(CHARANIM* object) {
    CHARMODEL* model = &object->model;
    model->rootOffset = VEC3{0.0f, 0.0f, 0.0f};
    LMINSTANCE_createAnimation(model->instance, 0);
    ANM_SKELETON* skeleton = animSkeleton(object);
    if (skeleton == nullptr) return;
    ANM_setRootFlags(skeleton, animRootMode(object));
    ANIMSLOT* slot = &object->base;
    // Unplayable requests are skipped here within the same call, whereas ANIMSLOT_step takes at
    // most one request per update.
    while (!animRingEmpty(&slot->queue)) {
        const ANIM_REQUEST request = slot->queue.entries[slot->queue.read];
        slot->queue.read = (slot->queue.read + 1) % ANIM_REQUEST_RING_SIZE;
        ANM_FILECONTROLLER* file = nullptr;
        const ANIMDB_FILEENTRY* entry = request.id > ANIM_LAST_RESERVED_ID ? animPlayable(request.id, &file) : nullptr;
        if (entry == nullptr) continue;
        ANIMCTRL* first = &slot->controllers[0];
        ANIMCTRL_init(first, skeleton, file);
        slot->current = first;
        slot->idA = request.id;
        slot->flagsA = entry->flags;
        slot->blendDuration = request.blendDuration;
        slot->requestTimer = request.timer;
        animConfigure(slot, first, entry, request);
        skeleton->rootController = first;
        ANM_findRootBone(first, skeleton, animRootMode(object));
        return;
    }
}

// Hands back the real frame time in dt, because the system's own value is replaced by 1.0 when the
// skeleton has just been created. A caller that gets a skeleton must go on to ANIM_finishUpdate
// with that dt, which restores it. A null result leaves the frame time as it was.
ANM_SKELETON* ANIM_prepareUpdate(CHARANIM* object, float* dt) {
    ANM_SYSTEM* system = ANM_getSystem();
    *dt = system->frameTime;
    if (object->model.instance == nullptr) return nullptr;
    if (animSkeleton(object) == nullptr) {
        ANIM_startNextRequest(object);
        if (animSkeleton(object) == nullptr) return nullptr;
        // The first pose is evaluated whole.
        system->frameTime = 1.0f;
    }
    return animSkeleton(object);
}

void CHARANIM::Update(CELL* light) {
    float dt = 0.0f;
    ANM_SKELETON* skeleton = ANIM_prepareUpdate(this, &dt);
    if (skeleton == nullptr) return;
    ANIMSLOT_update(&base, this, dt);
    // Set anew on each update, since the step may have detached the old root, dropped a leaf or
    // built a blend node.
    skeleton->rootController = animSlotTop(&base);
    ANIM_finishUpdate(this, light, dt);
}

void ANIM_turnToHeading(CHARANIM* object) {
    MATRIX* world = CHARMODEL_world(&object->model);
    if (world == nullptr) return;
    MATRIX turned;
    MAT_fromEuler(&turned, 0.0f, 0.0f, -object->orientation[2] * kDegrees);
    // Only the rotation part is replaced; the position in row 3 stays.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) world->m[r][c] = turned.m[r][c];
    }
}

void ANIM_finishUpdate(CHARANIM* object, CELL* light, float dt) {
    CHARMODEL* m = &object->model;
    ANM_SKELETON* skeleton = animSkeleton(object);
    ANIMSLOT* slot = &object->base;
    uint32_t& flags = object->flags;
    // A negative root bone means that it has not been found yet, which must be settled before the
    // root controller is updated.
    if (skeleton->rootController != nullptr && skeleton->rootBone < 0)
        ANM_findRootBone(skeleton->rootController, skeleton, animRootMode(object));
    ANM_updateRootController(skeleton);
    ANM_evaluateSkeleton(skeleton);
    // The evaluation was the last step to need the enlarged frame time of a first pose, so the
    // real one returns here.
    ANM_getSystem()->frameTime = dt;

    const VEC3 root = skeleton->root.position;
    // In this mode the world matrix does not take the root's movement, so each bone of the current
    // pose is shifted by it in the ground plane instead.
    if (flags & CHARANIM_ROOT_IN_POSE) {
        for (MATRIX& bone : skeleton->pose[skeleton->current]) {
            bone.m[3][0] += root.x;
            bone.m[3][1] += root.y;
        }
    }
    // A body of rigid parts takes its parts' places from the bones.
    LMINSTANCE_applyAnimation(m->instance);
    // Ended after the evaluation, so the blend's last pose is still shown and the next update can
    // start a waiting request.
    if (slot->blend != nullptr && slot->blend->fade.finished) ANIM_endBlend(object);

    MATRIX* world = CHARMODEL_world(m);
    // The heading is written before the root motion below, which is applied on top of it. As the
    // rotation is rewritten on each update, turns from the animation add up only when
    // CHARANIM_KEEP_ROTATION is set.
    if (!(flags & CHARANIM_KEEP_ROTATION)) ANIM_turnToHeading(object);
    object->rootMotion[0] = root.x;
    object->rootMotion[1] = root.y;
    object->rootMotion[2] = 0.0f;
    object->rootMotion[3] = skeleton->root.scale.x;
    object->rootMotion[4] = skeleton->root.scale.y;
    object->rootMotion[5] = skeleton->root.scale.z;
    if (!(flags & CHARANIM_ROOT_IN_POSE) &&
        ((flags & CHARANIM_FORCE_ROOT_MOTION) || !(m->flags & CHARMODEL_NO_ROOT_MOTION))) {
        if (flags & CHARANIM_REAIM_ROOT) {
            // One call of ANIM_setRootHeading steers one applied movement. The length of the
            // stride is kept and its direction replaced: a stride of 2 at heading 90 becomes (2,
            // 0), and at heading 0 it becomes (0, 2).
            flags &= ~CHARANIM_REAIM_ROOT;
            const float r = std::sqrt(object->rootMotion[0] * object->rootMotion[0] +
                                      object->rootMotion[1] * object->rootMotion[1]);
            // The movement heading is a way the model would look (as the body's heading is),
            // so the stride goes along it, not half a turn from it.
            const float a = object->rootHeading * kDegrees;
            object->rootMotion[0] = std::sin(a) * r;
            object->rootMotion[1] = std::cos(a) * r;
            world->m[3][0] += object->rootMotion[0];
            world->m[3][1] += object->rootMotion[1];
        } else {
            // The delta is in the character's own frame.
            MATRIX delta;
            QUAT_toMatrix(&skeleton->root.rotation, &delta);
            // For a rotation the transpose is the inverse. The movement is written into row 3
            // afterwards so that the transpose does not touch it, and its height part stays 0.
            MAT_transpose(&delta);
            delta.m[3][0] = object->rootMotion[0];
            delta.m[3][1] = object->rootMotion[1];
            delta.m[3][2] = 0.0f;
            MAT_multiply(world, &delta, world);
        }
    } else {
        // Readers of rootMotion see no movement when none was applied; the scale in elements 3 to
        // 5 is kept.
        object->rootMotion[0] = object->rootMotion[1] = object->rootMotion[2] = 0.0f;
    }
    LMINSTANCE_updateWorld(m->instance);

    // Without a light cell the model is neither lit nor passed to CHARMODEL_update.
    if (light != nullptr) {
        LIGHTS_lightModel(&m->light, light, nullptr, 1);
        CHARMODEL_update(m, object->owner, 1);
    }

    // The mark and head-blow events sit behind the same test as the footsteps, so they too need an
    // owner and one of the two foot flags.
    if (object->owner != nullptr && (flags & (CHARANIM_FOOTPRINTS | CHARANIM_FOOTSTEP_SOUNDS))) {
        const uint32_t events = skeleton->events;
        if (events & ANIM_EVENT_LEFT_FOOT) ANIM_footstep(object, ANIM_LEFT_FOOT_BONE);
        if (events & ANIM_EVENT_RIGHT_FOOT) ANIM_footstep(object, ANIM_RIGHT_FOOT_BONE);
        // Off is tested after on, so it wins when both arrive in one update.
        if (events & ANIM_EVENT_MARK_ON) flags |= CHARANIM_EVENT_MARK;
        if (events & ANIM_EVENT_MARK_OFF) flags &= ~CHARANIM_EVENT_MARK;
        // The type test must come before the cast, which checks nothing itself.
        if ((events & ANIM_EVENT_HEAD_BLOW) && object->owner->type == CELL_ENTITY_PLAYER) {
            HEADBUTT::PlayImpact(static_cast<PLAYER*>(object->owner));
        }
    }
}

// Returns 0 when there is no skeleton, root bone or valid previous position, which a caller cannot
// tell from a real height of 0.
float ANIM_getRootHeight(const CHARANIM* object) {
    const ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model);
    // The root record keeps the height whole as its previous position, also when its own
    // position carries the change of height (root motion as deltas).
    if (skeleton == nullptr || skeleton->rootBone < 0 || skeleton->root.previousValid == 0) return 0.0f;
    return skeleton->root.previousPosition.z;
}

float ANIM_getTime(CHARANIM* object) {
    ANM_CONTROLLERBASE* top = animSlotTop(&object->base);
    return top != nullptr ? top->GetTime() : 0.0f;
}

void ANIM_setTime(CHARANIM* object, float frames) {
    if (ANM_CONTROLLERBASE* top = animSlotTop(&object->base)) top->SetTime(frames);
}

float ANIM_getSpeed(CHARANIM* object) {
    ANM_CONTROLLERBASE* top = animSlotTop(&object->base);
    return top != nullptr ? top->GetSpeed() : 0.0f;
}

// Takes a multiple of 30 frames per second, as the database entries do. ANIM_getSpeed returns the
// node's own figure without dividing, so its result must not be passed back in here as it is.
void ANIM_setSpeed(CHARANIM* object, float speed) {
    if (ANM_CONTROLLERBASE* top = animSlotTop(&object->base)) top->SetSpeed(speed * 30.0f);
}

float ANIM_getLayerTime(CHARANIM* object, int layer) {
    ANM_CONTROLLERBASE* top = animLayerTop(object, layer);
    return top != nullptr ? top->GetTime() : 0.0f;
}

void ANIM_setLayerTime(CHARANIM* object, int layer, float frames) {
    if (ANM_CONTROLLERBASE* top = animLayerTop(object, layer)) top->SetTime(frames);
}

float ANIM_getLayerSpeed(CHARANIM* object, int layer) {
    ANM_CONTROLLERBASE* top = animLayerTop(object, layer);
    return top != nullptr ? top->GetSpeed() : 0.0f;
}

// Uses the same unit as ANIM_setSpeed and does nothing when the layer is absent or empty.
void ANIM_setLayerSpeed(CHARANIM* object, int layer, float speed) {
    if (ANM_CONTROLLERBASE* top = animLayerTop(object, layer)) top->SetSpeed(speed * 30.0f);
}

// The flag is kept even without a skeleton; ANIM_startNextRequest applies it once one exists.
void ANIM_setRootMode(CHARANIM* object, int on) {
    if (on) {
        object->flags |= CHARANIM_ROOT_IN_POSE;
    } else {
        object->flags &= ~CHARANIM_ROOT_IN_POSE;
    }
    if (ANM_SKELETON* skeleton = animSkeleton(object)) ANM_setRootFlags(skeleton, animRootMode(object));
}

// The request stays pending until an update applies root motion and is then used up, so steady
// steering needs a call for each update.
void ANIM_setRootHeading(CHARANIM* object, float degrees) {
    object->rootHeading = degrees;
    object->flags |= CHARANIM_REAIM_ROOT;
}

// Lasts until the next CHARANIM::Update, which puts the base slot's top node back as root.
void ANIM_setRootController(CHARANIM* object, ANM_CONTROLLERBASE* controller) {
    if (ANM_SKELETON* skeleton = animSkeleton(object)) skeleton->rootController = controller;
}

// The identity matrix also moves the character to the world origin. The heading is cleared with
// it, or the next update would turn the body back.
void ANIM_resetRoot(CHARANIM* object) {
    if (MATRIX* world = CHARMODEL_world(&object->model)) MAT_identity(world);
    for (int i = 0; i < 3; ++i) {
        object->orientation[i] = 0.0f;
        object->second[i] = 0.0f;
    }
}

// The text is copied, so the caller's string need not outlive the call; it is cut at 259
// characters.
void ANIM_setFolder(const char* folder) {
    std::snprintf(g_animFolder, sizeof(g_animFolder), "%s", folder != nullptr ? folder : "");
}

DATABASE_ENTRY* ANIM_loadAni(const char* name) {
    char path[520];
    std::snprintf(path, sizeof(path), "%s/%s.ANI", g_animFolder, name);
    // With the default folder, "walk" is looked for as "chars/walk.ANI". If that does not exist,
    // "walk.ANI" is passed on without a further check, so a name may carry its own path.
    if (!FILE_exists(path)) std::snprintf(path, sizeof(path), "%s.ANI", name);
    uint32_t size = 0;
    return DATABASE_load(&size, DATABASE_getGlobal(), path, 0, 0, 0);
}
