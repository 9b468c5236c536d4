// Animation controllers: the leaf that plays one animation, and the nodes that combine two
// subtrees (mixing, cross-fade, per-bone layer mixing), each with a fade from a start value to a
// target over a duration in frames of its first leaf.
//
// Leaves and nodes live inside their owners; a node does not own its children. Every node has
// both children, and the cross-fade's first child is a leaf: construction ends the program
// otherwise.
#pragma once

#include "anim/anm_system.h"

// Leaf flags.
constexpr uint32_t ANIMCTRL_LOOP = 0x1;
constexpr uint32_t ANIMCTRL_PAUSED = 0x2;
constexpr uint32_t ANIMCTRL_WRAPPED_BACK = 0x4;
constexpr uint32_t ANIMCTRL_WRAPPED_FORWARD = 0x8;

// Fade flags.
constexpr uint32_t ANM_FADE_RUNNING = 0x1;
constexpr uint32_t ANM_FADE_BY_SPEED_RATIO = 0x4;

class ANIMCTRL : public ANM_CONTROLLERBASE {
public:
    ANIMCTRL(ANM_SKELETON* skeleton, ANM_FILECONTROLLER* file);

    void Update() override;
    void SetTime(float t) override;
    void SetSpeed(float framesPerSecond) override { speed = framesPerSecond; }
    void SetVector(float x, float y, float z) override { vector = {x, y, z}; }
    void SetWord(uint32_t value) override { word = value; }
    void SetFlags(uint32_t bits) override;
    void ClearFlags(uint32_t bits) override;
    void SetWeight(float w) override { weight = w; }
    float GetTime() override { return time; }
    float GetPrevTime() override { return previousTime; }
    float GetSpeed() override { return speed; }
    uint32_t GetFlags() override { return flags; }
    float GetEnd() override { return end; }
    void Pause() override { flags |= ANIMCTRL_PAUSED; }
    void Resume() override { flags &= ~ANIMCTRL_PAUSED; }
    ANM_WORKAREA* Evaluate(ANM_WORKAREA* area) override;
    int IsBlend() override { return 0; }
    int IsMixer() override { return 0; }
    ANM_FILECONTROLLER* GetFileController() override { return file; }
    int GetParentBone(int skeletonBone) override;
    int FileToSkeletonBone(int fileBone) override;
    int SkeletonToFileBone(int skeletonBone) override;
    virtual VEC3 GetVector() { return vector; }
    virtual uint32_t GetWord() { return word; }

    float time;
    float speed;
    VEC3 vector;
    uint32_t word;
    float previousTime;
    uint32_t flags;
    float end;
    const int8_t* fileToSkeleton;
    const int8_t* skeletonToFile;
    ANM_FILECONTROLLER* file;
};

// The same set-up on an existing leaf (speed 30, time 0, flags 0, end = length - 1).
void ANIMCTRL_init(ANIMCTRL* controller, ANM_SKELETON* skeleton, ANM_FILECONTROLLER* file);
// Frames the next Update advances by: 0 when paused, else speed x the system frame time.
float ANIMCTRL_getStep(ANIMCTRL* controller);
int ANIMCTRL_isFinished(ANIMCTRL* controller);
int ANIMCTRL_willReach(ANIMCTRL* controller, float t);

struct ANM_FADE {
    void* owner;
    uint32_t flags;
    float duration;
    float remaining;
    float start;
    float value;
    float rate;
    float recordedSpeed;
    uint32_t finished;
};

// What the three nodes share.
class ANM_NODE : public ANM_CONTROLLERBASE {
public:
    void Update() override;
    void SetTime(float t) override;
    void SetSpeed(float framesPerSecond) override;
    void SetVector(float x, float y, float z) override;
    void SetWord(uint32_t value) override;
    void SetFlags(uint32_t) override {}
    void ClearFlags(uint32_t) override {}
    void SetWeight(float w) override;
    float GetTime() override { return -1.0f; }
    float GetPrevTime() override { return -1.0f; }
    float GetSpeed() override { return -1.0f; }
    uint32_t GetFlags() override { return 0; }
    float GetEnd() override { return -1.0f; }
    void Pause() override;
    void Resume() override;
    int IsBlend() override { return 0; }
    int IsMixer() override { return 0; }
    ANM_FILECONTROLLER* GetFileController() override { return first->GetFileController(); }
    int GetParentBone(int skeletonBone) override;
    int FileToSkeletonBone(int fileBone) override;
    int SkeletonToFileBone(int skeletonBone) override;
    virtual float GetVector() { return -1.0f; }
    virtual int32_t GetWord() { return -1; }

    ANM_FADE fade;
    ANM_CONTROLLERBASE* first;
    ANM_CONTROLLERBASE* second;

protected:
    ANM_NODE(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild, float start,
             float target, float duration);
    // The second child's pose mixed toward the first child's by the fade value, or per bone by
    // 1 - weight x (1 - value) when boneWeights is given.
    ANM_WORKAREA* mix(ANM_WORKAREA* area, const float* boneWeights);
};

// Mixes its two children's poses: slerp and lerp by the fade value.
class ANM_CONTROLLER : public ANM_NODE {
public:
    ANM_CONTROLLER(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild, float start,
                   float target, float duration);
    ANM_WORKAREA* Evaluate(ANM_WORKAREA* area) override { return mix(area, nullptr); }
    int IsMixer() override { return 1; }
    virtual int GetWeights() { return 0; }
    virtual void SetWeights(const float*) {}
};

// Fades a leaf (the first child) in over the second child's pose, in one work area.
class ANM_BLENDCONTROLLER : public ANM_NODE {
public:
    ANM_BLENDCONTROLLER(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild,
                        float start, float target, float duration);
    void SetWeight(float w) override;
    ANM_WORKAREA* Evaluate(ANM_WORKAREA* area) override;
    int IsBlend() override { return 1; }
};

// Mixes with a weight per skeleton bone: a bone of weight 0 takes the first child's pose whatever
// the fade value.
class ANIMLAYERBLEND : public ANM_NODE {
public:
    ANIMLAYERBLEND(ANM_CONTROLLERBASE* firstChild, uint32_t fadeFlags, ANM_CONTROLLERBASE* secondChild, float start,
                   float target, float duration, const float* boneWeights);
    ANM_WORKAREA* Evaluate(ANM_WORKAREA* area) override { return mix(area, weights); }
    int IsMixer() override { return 1; }
    virtual const float* GetWeights() { return weights; }
    virtual void SetWeights(const float* boneWeights) { weights = boneWeights; }

    const float* weights;  // ANM_MAX_BONES entries
};
