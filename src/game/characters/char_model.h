// Character models: a lit engine instance (the body) with up to four part instances (head, hands,
// helmet) placed on the body's bones every frame, and a face that blinks and talks either by
// swapping between four head models or, for rigged heads, by posing the head's own skeleton with
// the shared head rig.
//
// The body instance owns the skeleton that the character's animation object drives; the model's
// world matrix is the instance's node matrix.
#pragma once

#include <cstdint>

#include "anim/anm_controller.h"
#include "base/maths/math_types.h"
#include "game/characters/head_rig.h"
#include "game/effects/light_slots.h"

struct LM_Instance;
struct LM_ShadowCaster;
struct ANM_SKELETON;
class CELL_ENTITY;

constexpr int32_t CHARMODEL_BONES = ANM_MAX_BONES;
constexpr int32_t CHARMODEL_MAX_PARTS = 4;
constexpr int32_t CHARMODEL_HEAD_VARIANTS = 4;
constexpr int32_t CHARMODEL_HEAD_KIND = 1;

// MODELINST flags.
constexpr uint32_t MODELINST_OWNED = 0x1;
constexpr uint32_t MODELINST_HIDDEN = 0x10;
// The light record is drawn every frame, outside the engine's budget of shadow maps.
constexpr uint32_t MODELINST_RECORD_EVERY_FRAME = 0x80;
constexpr uint32_t MODELINST_NO_BLINK = 0x800;
// The model asks its animation object to leave root motion out of its world matrix.
constexpr uint32_t CHARMODEL_NO_ROOT_MOTION = 0x1000;

// Face states.
enum HEAD_FACE : int32_t {
    HEAD_FACE_CLOSED = 0,
    HEAD_FACE_OPEN_SHORT = 1,
    HEAD_FACE_OPEN_WIDE = 2,
    HEAD_FACE_OPEN_VARIANT = 3,
    HEAD_FACE_EYES_CLOSED = 4,
};

constexpr int32_t MODELINST_DRAW_LIST_SIZE = 1 + CHARMODEL_MAX_PARTS;

// A lit engine instance. The lighting state is what the model lighting reads and writes; the
// light record is the engine's shadow caster the render pass keeps up to date.
class MODELINST {
public:
    explicit MODELINST(LM_Instance* engineInstance = nullptr);
    virtual ~MODELINST();
    MODELINST(const MODELINST&) = delete;
    MODELINST& operator=(const MODELINST&) = delete;
    virtual void SetVisible(bool visible);
    // The render pass: the light record follows the instance and the light, and joins the
    // frame's records; the draw list then holds the body. `first` and `second` are the owner's
    // attachments (held props), null when it has none.
    virtual void Render(LM_Instance* first, LM_Instance* second);

    LM_Instance* instance;
    // What the model lighting keeps for the instance (bound to it with the instance); the render
    // pass reads its brightness and its slots' shadow weights.
    LIGHTS_MODEL light;
    uint32_t flags;
    // The light record's place from the instance's origin, and its reach.
    float offset[3];
    float radius;
    LM_ShadowCaster* lightRecord;  // made by the first render pass
    int32_t drawCount;
    LM_Instance* drawList[MODELINST_DRAW_LIST_SIZE];
};

struct HEAD_STATE {
    float timer;
    float nextBlink;
    int32_t face;
    uint32_t talking;
    uint32_t soundLevel;  // a 16-bit sample
    uint32_t rigged;
    float clock;
    float mouth[4];  // rigged heads: reached, target, time of the change, speed
    float lastBlink;
    HEADRIG_CHANNEL second;  // rigged heads: the rig's second channel (1: the bones as posed)
};

class CHARMODEL : public MODELINST {
public:
    CHARMODEL();
    ~CHARMODEL() override;
    void SetVisible(bool visible) override;
    // The body's pass, then every part joins the draw list.
    void Render(LM_Instance* first, LM_Instance* second) override;

    HEAD_STATE head;
    ANIMCTRL headRig;
    int32_t partCount;
    LM_Instance* parts[CHARMODEL_MAX_PARTS];
    int32_t partKinds[CHARMODEL_MAX_PARTS];
    LM_Instance* heads[CHARMODEL_HEAD_VARIANTS];
    float boneScale;
    float scaleTarget;
    float scaleStart;
    float scaleDuration;
    float tint[4];
    // Set by the chars.ini model builder.
    uint32_t hasBody;
    float scale;
    float bindBlend;
    const MATRIX* inverseBind;  // 20 bones, null for none
    VEC3 rootOffset;            // cleared when the skeleton is made again
};

// The body's world matrix (null without an instance) and skeleton (null without one).
MATRIX* CHARMODEL_world(CHARMODEL* model);
const MATRIX* CHARMODEL_world(const CHARMODEL* model);
ANM_SKELETON* CHARMODEL_skeleton(const CHARMODEL* model);
// Takes an engine instance as the body (owned: released with the model).
void CHARMODEL_setBody(CHARMODEL* model, LM_Instance* instance);

// The bind pose (20 inverse bone matrices, null for none) the body is skinned from: every skinned
// batch of the body gets the bones as its palette, and the body instance the matrices.
void CHARMODEL_setBindPose(CHARMODEL* model, const MATRIX* inverseBind);

// A new part instance of the named model hanging from bone `kind`; a negative kind fills head
// variant slot ~kind instead. Null when four parts exist or the model cannot be made.
LM_Instance* CHARMODEL_addPart(CHARMODEL* model, int32_t kind, const char* modelName, int32_t rigged);
// The same with an instance the caller made (the model owns it afterwards).
LM_Instance* CHARMODEL_addPartInstance(CHARMODEL* model, int32_t kind, LM_Instance* instance, int32_t rigged);

// The head rig is loaded with the first rigged head and kept for the program; this gives it back
// (at exit, with the heads that used it gone).
void HEAD_freeRig();
void HEAD_setTalking(int32_t talking, CHARMODEL* model);
void HEAD_blinkNow(CHARMODEL* model);
void HEAD_updateTexture(CHARMODEL* model);

// Per frame: clock, face and part visibility; with place, the parts go onto the owner's bones
// (the owner's model when given as `bones`, else this model's).
void CHARMODEL_update(CHARMODEL* model, CELL_ENTITY* owner, int32_t place);
// Starts this thread's blink and mouth draws again from their first, as at the thread's start.
void CHARMODEL_restartFaceDraws();
void CHARMODEL_updatePartVisibility(CHARMODEL* model);
void CHARMODEL_setTint(CHARMODEL* model, float r, float g, float b, float a);
void CHARMODEL_rampBoneScaleDown(CHARMODEL* model, float amount);
void CHARMODEL_rampBoneScaleUp(CHARMODEL* model, float amount);
// The procedural bone scale now (the ramp evaluated at the model clock).
float CHARMODEL_boneScale(CHARMODEL* model);
const MATRIX* CHARMODEL_getPartMatrix(CHARMODEL* model, int32_t part);
// Gives the light record back to the engine (the destructor does too).
void MODELINST_releaseLightRecord(MODELINST* model);
void MODELINST_rotateDirection(const MODELINST* model, VEC3* out, const VEC3* direction);
// Head variant slot of each face state.
int32_t HEAD_variantOfFace(int32_t face);
