// The leaf controller and the three blend nodes.
#include "anim/anm_controller.h"

#include "anim/anm_file.h"
#include "base/maths/quaternion.h"
#include "base/system/debug.h"

#include <cmath>

namespace {

// Every bone index passes through here before it indexes a slot or becomes a mask bit. Since 1u <<
// b is defined only below 32, ANM_MAX_BONES cannot grow past 32 while the masks are single words.
bool validBone(int b) {
    return b >= 0 && b < ANM_MAX_BONES;
}

float fileLength(const ANM_FILECONTROLLER* file) {
    return file ? file->length : 0.0f;
}

// Moves a towards b in place: f of 0 leaves a as it was, 1 gives b up to rounding, and f is not
// clamped.
void lerp3(float* a, const float* b, float f) {
    for (int c = 0; c < 3; ++c) a[c] += (b[c] - a[c]) * f;
}

}  // namespace

// --- Leaf ---

ANIMCTRL::ANIMCTRL(ANM_SKELETON* skeletonIn, ANM_FILECONTROLLER* fileIn) {
    ANIMCTRL_init(this, skeletonIn, fileIn);
}

void ANIMCTRL_init(ANIMCTRL* c, ANM_SKELETON* skeleton, ANM_FILECONTROLLER* file) {
    c->speed = 30.0f;
    c->file = file;
    c->skeleton = skeleton;
    c->parent = nullptr;
    c->weight = 0.0f;
    c->time = 0.0f;
    c->previousTime = 0.0f;
    c->flags = 0;
    c->vector = {0.0f, 0.0f, 0.0f};
    c->word = 0;
    // The LOOP flag is clear at this point, so this agrees with updateEnd: a file of length 30
    // ends at 29, its last frame.
    c->end = fileLength(file) - 1.0f;
    c->fileToSkeleton = file ? file->fileToSkeleton : nullptr;
    c->skeletonToFile = file ? file->skeletonToFile : nullptr;
}

namespace {

// Keeps a leaf's time inside [0, end): clamps without looping, wraps with it and records the
// direction of the wrap for this step.
void applyWrap(ANIMCTRL* c) {
    float t = c->time;
    const float e = c->end;
    if (t >= 0.0f && t < e) {
        // The wrap bits last until the next step that lands in range, so whoever reads them must
        // do so before the following Update or SetTime.
        c->flags &= ~(ANIMCTRL_WRAPPED_BACK | ANIMCTRL_WRAPPED_FORWARD);
        return;
    }
    // A non-looping file of length 1 has end 0. Holding time at 0 also keeps the fmod below from
    // dividing by zero.
    if (e == 0.0f) {
        c->time = 0.0f;
        return;
    }
    const bool loop = (c->flags & ANIMCTRL_LOOP) != 0;
    if (t < 0.0f) {
        if (!loop) {
            c->time = 0.0f;
            return;
        }
        c->flags |= ANIMCTRL_WRAPPED_BACK;
    } else {
        if (!loop) {
            // A clamped leaf rests on end itself, not just below it, so each later step comes back
            // through this branch and stays put.
            c->time = e;
            return;
        }
        c->flags |= ANIMCTRL_WRAPPED_FORWARD;
    }
    // With end 30, a time of 31.5 becomes 1.5. A time of -2 keeps its sign through fmod and is
    // then lifted to 28.
    t = std::fmod(t, e);
    if (t < 0.0f) t = e + t;
    c->time = t;
}

// A looping leaf plays the stretch from its last frame back to frame 0 as well, so length 30 gives
// end 30 with LOOP and 29 without. Call it after any change to flags or file. It does not move
// time, which is fitted to the new end at the next Update or SetTime.
void updateEnd(ANIMCTRL* c) {
    c->end = fileLength(c->file) - ((c->flags & ANIMCTRL_LOOP) ? 0.0f : 1.0f);
}

}  // namespace

void ANIMCTRL::Update() {
    // Saved before time moves, because Evaluate hands the pair to the event query and to the track
    // sampler. Even a paused leaf does this, which makes its interval empty instead of repeating
    // the last one.
    previousTime = time;
    if (!(flags & ANIMCTRL_PAUSED)) time += speed * ANM_getSystem()->frameTime;
    applyWrap(this);
}

void ANIMCTRL::SetTime(float t) {
    previousTime = time;
    time = t;
    applyWrap(this);
}

void ANIMCTRL::SetFlags(uint32_t bits) {
    flags |= bits;
    updateEnd(this);
}

void ANIMCTRL::ClearFlags(uint32_t bits) {
    flags &= ~bits;
    updateEnd(this);
}

// Gives -1 for a missing table or an index outside the file. The table entry itself is returned
// unchecked, which is why callers test the result with validBone.
int ANIMCTRL::FileToSkeletonBone(int fileBone) {
    if (!fileToSkeleton || !file || fileBone < 0 || fileBone >= file->boneCount) return -1;
    return fileToSkeleton[fileBone];
}

int ANIMCTRL::SkeletonToFileBone(int skeletonBone) {
    if (!skeletonToFile || !validBone(skeletonBone)) return -1;
    return skeletonToFile[skeletonBone];
}

// The hierarchy is known in file numbering, so the bone is mapped to the file, its parent looked
// up there, and the parent mapped back. The result is -1 when the bone is not in the file, has no
// parent, or has a parent without a skeleton bone.
int ANIMCTRL::GetParentBone(int skeletonBone) {
    const int f = SkeletonToFileBone(skeletonBone);
    if (f < 0) return -1;
    const int parentFile = ANM_getFileParent(file, f);
    if (parentFile < 0) return -1;
    return FileToSkeletonBone(parentFile);
}

// Writes this leaf's pose into w and marks the bones it wrote in the masks, which the blend nodes
// read to see what can be mixed. With a null w it takes a work area under the skeleton's address
// as owner and returns it without releasing it, so that falls to the caller.
ANM_WORKAREA* ANIMCTRL::Evaluate(ANM_WORKAREA* w) {
    if (!w) w = ANM_getWorkArea(ANM_getSystem(), reinterpret_cast<uintptr_t>(skeleton));
    if (!file) return w;
    for (int t = 0; t < file->trackCount; ++t) {
        const ANM_TRACK* track = file->tracks[t];
        if (!track) continue;
        if (track->type == ANM_TRACK_EVENTS) {
            // Events are OR-ed in, so several leaves evaluated on one skeleton add to each other.
            // Nothing here clears them.
            if (skeleton) skeleton->events |= ANM_queryEvents(track, previousTime, time);
            continue;
        }
        for (int f = 0; f < file->boneCount; ++f) {
            const int b = FileToSkeletonBone(f);
            if (!validBone(b)) continue;
            ANM_BONESLOT& slot = w->slots[b];
            const uint32_t bit = 1u << b;
            switch (track->type) {
                case ANM_TRACK_ROTATION:
                    // The sampler gets the address of x and fills the whole rotation through it,
                    // so the quaternion's components must stay contiguous and in x, y, z, w order.
                    if (ANM_evaluateTrack(track, f, skeleton, this, time, previousTime, flags, &slot.rotation.x))
                        w->rotationMask |= bit;
                    break;
                case ANM_TRACK_POSITION:
                    if (ANM_evaluateTrack(track, f, skeleton, this, time, previousTime, flags, slot.position))
                        w->positionMask |= bit;
                    else
                        w->positionMask &= ~bit;
                    break;
                default:
                    slot.scale[0] = slot.scale[1] = slot.scale[2] = 1.0f;
                    w->scaleMask |= bit;
                    break;
            }
        }
    }
    return w;
}

float ANIMCTRL_getStep(ANIMCTRL* c) {
    return (c->flags & ANIMCTRL_PAUSED) ? 0.0f : c->speed * ANM_getSystem()->frameTime;
}

// Looks one step ahead: at speed 30 and a frame time of 1/60 the step is 0.5, so with end 29 it is
// already true at 28.5, before the Update that gets there.
int ANIMCTRL_isFinished(ANIMCTRL* c) {
    return c->time + ANIMCTRL_getStep(c) >= c->end ? 1 : 0;
}

// Tests the interval from time, excluded, to time plus one step, included, so a mark is not
// reported again once time stands on it. From 10 with a step of 0.5, 10.5 is reached and 10 is
// not. The interval is not wrapped at the end of a loop.
int ANIMCTRL_willReach(ANIMCTRL* c, float t) {
    if (c->time >= t) return 0;
    return t <= c->time + ANIMCTRL_getStep(c) ? 1 : 0;
}

// --- Nodes ---

ANM_NODE::ANM_NODE(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild, float start,
                   float target, float duration)
    : first(firstChild), second(secondChild) {
    // Both children are dereferenced below, so neither may be null.
    if (!firstChild || !secondChild) DEBUG_ABORT("AnimLib: a blend node needs both children\n");
    parent = nullptr;
    weight = 0.0f;
    skeleton = firstChild->skeleton;
    fade.owner = this;
    fade.flags = fadeFlags | ANM_FADE_RUNNING;
    fade.duration = duration;
    fade.remaining = duration;
    fade.start = start;
    fade.value = start;
    fade.rate = duration > 0.0f ? (target - start) / duration : 0.0f;
    // Reference for ANM_FADE_BY_SPEED_RATIO: Update compares the leaf's current speed with this
    // one.
    fade.recordedSpeed = firstChild->GetSpeed();
    fade.finished = 0;
    firstChild->parent = this;
    secondChild->parent = this;
}

// Steps the children first, then the fade. The fade's pace comes from the leaf found by following
// first children down, so its duration is counted in that leaf's frames, not in seconds.
void ANM_NODE::Update() {
    first->Update();
    second->Update();
    ANM_CONTROLLERBASE* leaf = this;
    while (leaf->IsBlend() || leaf->IsMixer()) leaf = static_cast<ANM_NODE*>(leaf)->first;
    if (!(fade.flags & ANM_FADE_RUNNING) || fade.remaining <= 0.0f) return;
    const float speed = leaf->GetSpeed();
    float step = speed * ANM_getSystem()->frameTime;
    // In this mode the step ignores frame time: an unchanged speed takes one unit off per Update,
    // a doubled speed takes two.
    if (fade.flags & ANM_FADE_BY_SPEED_RATIO)
        step = fade.recordedSpeed == 0.0f ? 0.0f : std::fabs(speed / fade.recordedSpeed);
    // Cutting the last step short makes remaining land on exactly 0, so the value does not
    // overshoot.
    if (step > fade.remaining) step = fade.remaining;
    fade.remaining -= step;
    // Rebuilt from elapsed time instead of accumulated, so rounding does not build up. After 4 of
    // 10 units, a fade from 0 to 1 has 4 * 0.1 = 0.4, and one from 1 to 0 has 4 * -0.1 + 1 = 0.6.
    fade.value = (fade.duration - fade.remaining) * fade.rate + (fade.rate < 0.0f ? 1.0f : 0.0f);
    if (fade.remaining <= 0.0f) {
        fade.finished = 1;
        fade.flags &= ~ANM_FADE_RUNNING;
    }
}

void ANM_NODE::SetTime(float t) {
    first->SetTime(t);
    second->SetTime(t);
    // The time given to the children also serves as the fade's elapsed time. With a duration of
    // 10, t of 4 leaves 6, 12 leaves 0 and -3 leaves 10.
    float remaining = fade.duration - t;
    if (remaining > fade.duration) remaining = fade.duration;
    if (remaining < 0.0f) remaining = 0.0f;
    fade.remaining = remaining;
    // A fade without duration has no progress to measure: it stays at its start value.
    if (fade.duration > 0.0f) {
        fade.rate = 1.0f / fade.duration;
        fade.value = (fade.duration - fade.remaining) * fade.rate;
    } else {
        fade.rate = 0.0f;
        fade.value = fade.start;
    }
}

void ANM_NODE::SetSpeed(float framesPerSecond) {
    first->SetSpeed(framesPerSecond);
    second->SetSpeed(framesPerSecond);
}

void ANM_NODE::SetVector(float x, float y, float z) {
    first->SetVector(x, y, z);
    second->SetVector(x, y, z);
}

void ANM_NODE::SetWord(uint32_t value) {
    first->SetWord(value);
    second->SetWord(value);
}

void ANM_NODE::SetWeight(float w) {
    weight = w;
    first->SetWeight(w);
    second->SetWeight(w);
}

void ANM_NODE::Pause() {
    first->Pause();
    second->Pause();
}

void ANM_NODE::Resume() {
    first->Resume();
    second->Resume();
}

// Bone queries are answered by the first child alone, which is also the child whose file and bone
// map drive the blending.
int ANM_NODE::GetParentBone(int skeletonBone) {
    return first->GetParentBone(skeletonBone);
}

int ANM_NODE::FileToSkeletonBone(int fileBone) {
    return first->FileToSkeletonBone(fileBone);
}

int ANM_NODE::SkeletonToFileBone(int skeletonBone) {
    return first->SkeletonToFileBone(skeletonBone);
}

// Evaluates the second child into w and the first into a temporary area, then pulls w towards the
// first child by the fade value. A bone is mixed only if both masks have it; otherwise w keeps
// what it held. boneWeights may be null, and is otherwise indexed by skeleton bone up to
// ANM_MAX_BONES - 1.
ANM_WORKAREA* ANM_NODE::mix(ANM_WORKAREA* w, const float* boneWeights) {
    ANM_SYSTEM* system = ANM_getSystem();
    const auto owner = reinterpret_cast<uintptr_t>(skeleton);
    if (!w) w = ANM_getWorkArea(system, owner);
    second->Evaluate(w);
    ANM_WORKAREA* w2 = ANM_getWorkArea(system, owner);
    first->Evaluate(w2);
    const ANM_FILECONTROLLER* file = first->GetFileController();
    const float v = fade.value;
    for (int t = 0; file && t < file->trackCount; ++t) {
        const ANM_TRACK* track = file->tracks[t];
        if (!track || track->type == ANM_TRACK_EVENTS) continue;
        for (int f = 0; f < file->boneCount; ++f) {
            const int b = first->FileToSkeletonBone(f);
            if (!validBone(b)) continue;
            const uint32_t bit = 1u << b;
            ANM_BONESLOT& a = w->slots[b];
            const ANM_BONESLOT& from = w2->slots[b];
            // A bone weight says how far the second child may show: 0 gives factor 1, the first
            // child alone, and 1 gives the plain fade value. Weight 0.5 at fade 0.4 gives 1 - 0.5
            // * 0.6 = 0.7.
            const float factor = boneWeights ? 1.0f - boneWeights[b] * (1.0f - v) : v;
            switch (track->type) {
                case ANM_TRACK_ROTATION:
                    if ((w->rotationMask & w2->rotationMask & bit) == 0) break;
                    if (boneWeights && factor == 1.0f)
                        a.rotation = from.rotation;
                    else if (!boneWeights || factor > 0.0f)
                        QUAT_slerp(&from.rotation, &a.rotation, &a.rotation, factor);
                    break;
                case ANM_TRACK_POSITION:
                    if (w->positionMask & w2->positionMask & bit) lerp3(a.position, from.position, factor);
                    break;
                default:
                    if (w->scaleMask & w2->scaleMask & bit) lerp3(a.scale, from.scale, factor);
                    break;
            }
        }
    }
    // Only the temporary area goes back; w holds the result and stays with the caller.
    ANM_releaseWorkArea(system, w2);
    return w;
}

ANM_CONTROLLER::ANM_CONTROLLER(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild,
                               float start, float target, float duration)
    : ANM_NODE(firstChild, fadeFlags, secondChild, start, target, duration) {}

ANIMLAYERBLEND::ANIMLAYERBLEND(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild,
                               float start, float target, float duration, const float* boneWeights)
    : ANM_NODE(firstChild, fadeFlags, secondChild, start, target, duration), weights(boneWeights) {}

ANM_BLENDCONTROLLER::ANM_BLENDCONTROLLER(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags,
                                         ANM_CONTROLLERBASE* secondChild, float start, float target, float duration)
    : ANM_NODE(firstChild, fadeFlags, secondChild, start, target, duration) {
    // The cross-fade samples its first child's tracks itself: that child must be a leaf.
    if (firstChild->IsBlend() || firstChild->IsMixer())
        DEBUG_ABORT("AnimLib: the first child of a cross-fade must be a leaf\n");
}

void ANM_BLENDCONTROLLER::SetWeight(float w) {
    weight = w;
    float a = fade.value * w;
    if (a > w || a < 0.0f) a = 0.0f;
    first->SetWeight(a);
    second->SetWeight(w - a);
}

// Lays the first child's samples straight over the second child's pose, so no temporary work area
// is needed. The first child's own Evaluate is not called, which is why its events are gathered
// here too.
ANM_WORKAREA* ANM_BLENDCONTROLLER::Evaluate(ANM_WORKAREA* w) {
    if (!w) w = ANM_getWorkArea(ANM_getSystem(), reinterpret_cast<uintptr_t>(skeleton));
    second->Evaluate(w);
    const ANM_FILECONTROLLER* file = first->GetFileController();
    if (!file) return w;
    const float v = fade.value;
    const float time = first->GetTime();
    const float previous = first->GetPrevTime();
    const uint32_t flags = first->GetFlags();
    for (int t = 0; t < file->trackCount; ++t) {
        const ANM_TRACK* track = file->tracks[t];
        if (!track) continue;
        if (track->type == ANM_TRACK_EVENTS) {
            if (skeleton) skeleton->events |= ANM_queryEvents(track, previous, time);
            continue;
        }
        for (int f = 0; f < file->boneCount; ++f) {
            const int b = first->FileToSkeletonBone(f);
            if (!validBone(b)) continue;
            const uint32_t bit = 1u << b;
            ANM_BONESLOT& slot = w->slots[b];
            float sample[4];
            // A failed sample leaves the second child's value and mask bit untouched.
            if (!ANM_evaluateTrack(track, f, skeleton, first, time, previous, flags, sample)) continue;
            if (track->type == ANM_TRACK_ROTATION) {
                const QUAT q{sample[0], sample[1], sample[2], sample[3]};
                // If the second child left this bone unwritten there is nothing to blend with, so
                // the sample is taken whole, whatever the fade value. The bit must therefore be
                // set only after this test.
                if (!(w->rotationMask & bit) || v == 1.0f)
                    slot.rotation = q;
                else if (v != 0.0f)
                    QUAT_slerp(&q, &slot.rotation, &slot.rotation, v);
                w->rotationMask |= bit;
                continue;
            }
            float* value = track->type == ANM_TRACK_POSITION ? slot.position : slot.scale;
            uint32_t& mask = track->type == ANM_TRACK_POSITION ? w->positionMask : w->scaleMask;
            // Same rule as for rotations: without a value underneath, the slot's contents are not
            // usable as a starting point for lerp3.
            if (!(mask & bit)) {
                value[0] = sample[0];
                value[1] = sample[1];
                value[2] = sample[2];
            } else {
                lerp3(value, sample, v);
            }
            mask |= bit;
        }
    }
    return w;
}
