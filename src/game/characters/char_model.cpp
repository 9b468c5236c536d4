#include "game/characters/char_model.h"

#include <cmath>

#include "anim/anm_file.h"
#include "base/files/data_table.h"
#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/system/clock.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/head_rig.h"
#include "game/core/call_trace.h"
#include "game/core/person.h"
#include "lm/context/lm_render_list.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"

namespace {

constexpr float kBlinkLength = 0.15f;
constexpr float kRampSeconds = 0.25f;
constexpr const char* kHeadRigFile = "chars\\global\\heads\\headrig.ani";

// The shared head rig: its file, held in the global data table, and the file controller made of
// it, which belongs to the animation system it was made in and goes with that system's shut-down.
ANM_FILECONTROLLER* g_headRig = nullptr;
DATABASE_ENTRY* g_headRigFile = nullptr;
uint32_t g_headRigSystem = 0;  // the number of the animation system it was made in

// The face's blinks and mouth shapes draw from a generator of their own on each thread: heads are
// made on the level loader's thread while the main thread plays, and their draws must not move
// the game's sequence (a fixed-step run would then not repeat itself).
constexpr uint32_t kFaceRandomSeed = 0x4A11CE5u;
thread_local RAND_GENERATOR g_faceRandom = RAND_makeGenerator(kFaceRandomSeed);

uint32_t modelFaceRandom() {
    return RAND_nextFrom(&g_faceRandom);
}

float modelRandomUnit() {
    return static_cast<float>(modelFaceRandom() & 0xFFFFu) / 65536.0f;
}

float modelNextBlink() {
    return 3.0f + 3.0f * modelRandomUnit();
}

bool modelInstanceVisible(const LM_Instance* instance) {
    return instance != nullptr && LMINSTANCE_isFlag1(instance);
}

void modelShow(LM_Instance* instance, bool visible) {
    if (instance == nullptr) return;
    if (visible) {
        LMINSTANCE_setFlag1(instance);
    } else {
        LMINSTANCE_clearFlag1(instance);
    }
}

void modelRelease(LM_Instance* instance) {
    if (instance != nullptr) LM_releaseDatabase(instance);
}

// Palette entry n is skeleton bone n: the models' blend entries name the bones themselves.
constexpr int32_t kSkinPalette[CHARMODEL_BONES] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                   10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Gives every skinned batch of the instance the palette; true when it has one.
bool modelGivePalettes(LM_Instance* instance) {
    bool skinned = false;
    for (uint32_t p = 0; instance != nullptr && p < instance->partCount; ++p) {
        LM_Object* part = LMINSTANCE_getPart(instance, p);
        if (part == nullptr) continue;
        for (uint32_t b = 0; b < part->batchCount; ++b) {
            LM_PBatch& batch = part->batches[b];
            if (batch.boneInfluences == 0) continue;
            skinned = true;
            LMPB_setBonePalette(&batch, CHARMODEL_BONES, kSkinPalette);
        }
    }
    return skinned;
}

// Takes the instance out of the current render context when it is drawn there; true when it was.
bool modelUndraw(LM_Instance* instance) {
    if (instance == nullptr || LMCONTEXT_getCurrent() == nullptr || !LMCONTEXT_containsInstance(instance)) return false;
    LMCONTEXT_removeInstance(instance);
    return true;
}

// The speech is loud when the sample's signed magnitude is at least 1024.
bool modelSpeechLoud(uint32_t level) {
    return level >= 0x400u && level <= 0xFC00u;
}

bool modelSpeechLoudRigged(uint32_t level) {
    return level >= 0x401u && level <= 0xFBFFu;
}

float modelTalkTimer(int32_t face) {
    switch (face) {
        case HEAD_FACE_CLOSED: return 0.1f;
        case HEAD_FACE_OPEN_SHORT: return 0.05f + 0.03f * static_cast<float>(modelFaceRandom() & 3u);
        default: return 0.15f + 0.06f * static_cast<float>(modelFaceRandom() & 3u);
    }
}

void modelFaceUnrigged(CHARMODEL* m, float dt) {
    HEAD_STATE& h = m->head;
    if (!h.talking) {
        h.timer += dt;
        if (!(m->flags & MODELINST_NO_BLINK)) {
            if (h.timer > h.nextBlink) h.face = HEAD_FACE_EYES_CLOSED;
            if (h.timer > h.nextBlink + kBlinkLength) {
                h.face = HEAD_FACE_CLOSED;
                h.timer = 0.0f;
                h.nextBlink = modelNextBlink();
            }
        } else if (h.face == HEAD_FACE_EYES_CLOSED) {
            // Blinking stopped mid-blink would otherwise leave the eyes shut for good: stopped
            // blinking means open eyes.
            h.face = HEAD_FACE_CLOSED;
        }
        HEAD_updateTexture(m);
        return;
    }
    const bool loud = modelSpeechLoud(h.soundLevel);
    if (h.face != HEAD_FACE_CLOSED && !loud) h.timer = 0.0f;
    h.timer -= dt;
    if (h.timer >= 0.0f) return;
    switch (h.face) {
        case HEAD_FACE_CLOSED: h.face = HEAD_FACE_OPEN_SHORT; break;
        case HEAD_FACE_OPEN_SHORT:
            // One opening in four takes the other wide shape.
            h.face = (modelFaceRandom() & 3u) == 0 ? HEAD_FACE_OPEN_VARIANT : HEAD_FACE_OPEN_WIDE;
            break;
        default: h.face = HEAD_FACE_CLOSED; break;
    }
    h.timer = modelTalkTimer(h.face);
    if (h.face != HEAD_FACE_CLOSED && !loud) {
        h.face = HEAD_FACE_CLOSED;
        h.timer = 0.0f;
    }
    HEAD_updateTexture(m);
}

void modelFaceRigged(CHARMODEL* m, float dt) {
    HEAD_STATE& h = m->head;
    float& reached = h.mouth[0];
    float& target = h.mouth[1];
    float& changed = h.mouth[2];
    float& speed = h.mouth[3];
    if (h.talking && modelSpeechLoudRigged(h.soundLevel) && reached == target) {
        if (target <= 0.0f) {
            changed = h.clock;
            target = 0.7f + 0.3f * (2.0f * modelRandomUnit() - 1.0f);
            speed = target * 0.01f + 0.1f;
        } else {
            target = 0.0f;
            changed = h.clock;
        }
    } else if (!h.talking || !modelSpeechLoudRigged(h.soundLevel)) {
        if (reached == target && target > 0.0f) {
            target = 0.0f;
            changed = h.clock;
        } else if (reached != target && speed - changed > 0.2f) {
            speed -= 0.1f;
        }
    }
    h.timer += dt;
    if (!(m->flags & MODELINST_NO_BLINK) && h.timer > h.nextBlink + kBlinkLength) {
        h.face = HEAD_FACE_CLOSED;
        h.timer = 0.0f;
        h.lastBlink = h.clock;
        h.nextBlink = modelNextBlink();
    }
}

// The rig poses the face through the bones' callbacks; the mapping of the mouth and blink
// values onto bones belongs to the head-rig modifier.
void modelCreateRig(CHARMODEL* m, LM_Instance* part) {
    // A rig made in an animation system since shut down went with it (its storage may hold
    // another system's controller by now): it is made again in this one.
    ANM_getSystem();
    if (g_headRig != nullptr && g_headRigSystem != ANM_systemGeneration()) HEAD_freeRig();
    if (g_headRig == nullptr) {
        uint32_t size = 0;
        if (g_headRigFile == nullptr) g_headRigFile = DATABASE_load(&size, DATABASE_getGlobal(), kHeadRigFile, 0, 0, 0);
        if (g_headRigFile != nullptr) g_headRig = ANM_createFileController(g_headRigFile->data, g_headRigFile->size);
        g_headRigSystem = ANM_systemGeneration();
    }
    if (g_headRig == nullptr) return;
    if (part->animation == nullptr) LMINSTANCE_createAnimation(part, 0);
    ANM_SKELETON* skeleton = part->animation;
    if (skeleton == nullptr) return;
    ANIMCTRL_init(&m->headRig, skeleton, g_headRig);
    skeleton->rootController = &m->headRig;
    ANM_findRootBone(&m->headRig, skeleton, ANM_ROOT_SCALE | ANM_ROOT_ROTATION | ANM_ROOT_POSITION);
    for (int bone = 1; bone <= 17; ++bone)
        ANM_setBoneCallback(skeleton, bone, HEADRIG_boneModifier, reinterpret_cast<uintptr_t>(m));
    m->head.rigged = 1;
    m->head.second = {1.0f, 1.0f, 0.0f, 0.0f};
}

void modelNoteJaw(const CHARMODEL* m, const CELL_ENTITY* owner) {
    const ANM_SKELETON* skeleton = m->parts[0] != nullptr ? m->parts[0]->animation : nullptr;
    if (skeleton == nullptr || HEADRIG_JAW_BONE >= skeleton->boneCount) return;
    const MATRIX& jaw = skeleton->pose[skeleton->current][HEADRIG_JAW_BONE];
    const float degrees = std::atan2(std::fabs(jaw.m[1][2]), jaw.m[1][1]) * 57.29578f;
    GAME_noteCallf("HEAD %s jaw open %.1f", owner->name, static_cast<double>(degrees));
}

}  // namespace

void HEAD_freeRig() {
    // A controller of a system since shut down went with it; its storage is another's now.
    if (g_headRig != nullptr && g_headRigSystem == ANM_systemGeneration()) ANM_freeFileController(g_headRig);
    if (g_headRigFile != nullptr) DATABASE_release(g_headRigFile);
    g_headRig = nullptr;
    g_headRigFile = nullptr;
}

MODELINST::MODELINST(LM_Instance* engineInstance)
    : instance(engineInstance),
      flags(engineInstance != nullptr ? MODELINST_OWNED : 0u),
      offset{},
      radius(1.0f),
      lightRecord(nullptr),
      drawCount(0),
      drawList{} {
    LIGHTS_bindModel(&light, engineInstance, 1.0f);
}

MODELINST::~MODELINST() {
    LIGHTS_releaseObjectLights(&light);
    MODELINST_releaseLightRecord(this);
    if ((flags & MODELINST_OWNED) && instance != nullptr) {
        modelUndraw(instance);
        modelRelease(instance);
    }
    instance = nullptr;
}

void MODELINST::SetVisible(bool visible) {
    if (visible) {
        flags &= ~MODELINST_HIDDEN;
        light.flags &= ~LIGHTS_MODEL_UNLIT;
    } else {
        flags |= MODELINST_HIDDEN;
        light.flags |= LIGHTS_MODEL_UNLIT;
    }
    modelShow(instance, visible);
}

CHARMODEL::CHARMODEL()
    : MODELINST(nullptr),
      head{},
      headRig(nullptr, nullptr),
      partCount(0),
      parts{},
      partKinds{},
      heads{},
      boneScale(1.0f),
      scaleTarget(1.0f),
      scaleStart(0.0f),
      scaleDuration(0.0f),
      tint{1.0f, 1.0f, 1.0f, 1.0f},
      hasBody(0),
      scale(1.0f),
      bindBlend(0.8f),
      inverseBind(nullptr),
      rootOffset{} {
    head.nextBlink = modelNextBlink();
}

CHARMODEL::~CHARMODEL() {
    for (int32_t s = 0; s < CHARMODEL_HEAD_VARIANTS; ++s) {
        LM_Instance* variant = heads[s];
        if (variant == nullptr) continue;
        bool isPart = false;
        for (int32_t p = 0; p < partCount; ++p) isPart = isPart || parts[p] == variant;
        if (!isPart) modelRelease(variant);
        heads[s] = nullptr;
    }
    for (int32_t p = 0; p < partCount; ++p) {
        modelUndraw(parts[p]);
        modelRelease(parts[p]);
        parts[p] = nullptr;
    }
    partCount = 0;
}

void CHARMODEL::Render(LM_Instance* first, LM_Instance* second) {
    MODELINST::Render(first, second);
    for (int32_t p = 0; p < partCount && drawCount < MODELINST_DRAW_LIST_SIZE; ++p) {
        if (parts[p] != nullptr) drawList[drawCount++] = parts[p];
    }
}

void CHARMODEL::SetVisible(bool visible) {
    MODELINST::SetVisible(visible);
    for (int32_t p = 0; p < partCount; ++p) modelShow(parts[p], visible);
}

MATRIX* CHARMODEL_world(CHARMODEL* model) {
    return model->instance != nullptr ? LMINSTANCE_getLocalMatrix(model->instance) : nullptr;
}

const MATRIX* CHARMODEL_world(const CHARMODEL* model) {
    return model->instance != nullptr ? &model->instance->node.local : nullptr;
}

ANM_SKELETON* CHARMODEL_skeleton(const CHARMODEL* model) {
    return model->instance != nullptr ? model->instance->animation : nullptr;
}

void CHARMODEL_setBody(CHARMODEL* model, LM_Instance* instance) {
    LIGHTS_releaseObjectLights(&model->light);
    model->light.instance = nullptr;
    if ((model->flags & MODELINST_OWNED) && model->instance != nullptr) modelRelease(model->instance);
    model->instance = instance;
    LIGHTS_bindModel(&model->light, instance, 1.0f);
    if (instance != nullptr) {
        model->flags |= MODELINST_OWNED;
        LMINSTANCE_setFlag1(instance);
    } else {
        model->flags &= ~MODELINST_OWNED;
    }
}

namespace {

// A head put on later wears the character's skin as it is now (the body's), not its model's own.
void modelTakeSkin(const CHARMODEL* model, LM_Instance* head) {
    if (model->instance == nullptr) return;
    const int from = LMINSTANCE_findNameByString(model->instance, "SKIN");
    const int to = LMINSTANCE_findNameByString(head, "SKIN");
    if (from < 0 || to < 0 || model->instance->names[from].texture == nullptr) return;
    LMINSTANCE_setTexture(head, to, model->instance->names[from].texture);
}

}  // namespace

LM_Instance* CHARMODEL_addPart(CHARMODEL* model, int32_t kind, const char* modelName, int32_t rigged) {
    if (kind >= 0 && model->partCount >= CHARMODEL_MAX_PARTS) return nullptr;
    if (modelName == nullptr || LM_loadDatabase(modelName, 0) == nullptr) return nullptr;
    LM_Instance* instance = LM_createInstanceByName(modelName);
    if (instance == nullptr) return nullptr;
    return CHARMODEL_addPartInstance(model, kind, instance, rigged);
}

LM_Instance* CHARMODEL_addPartInstance(CHARMODEL* model, int32_t kind, LM_Instance* instance, int32_t rigged) {
    if (instance == nullptr) return nullptr;
    if (kind < 0) {
        const int32_t slot = ~kind;
        if (slot >= CHARMODEL_HEAD_VARIANTS) {
            modelRelease(instance);
            return nullptr;
        }
        if (model->heads[slot] != nullptr) modelRelease(model->heads[slot]);
        model->heads[slot] = instance;
        LMINSTANCE_setFlag1(instance);
        if (slot == 0) {
            for (int32_t p = 0; p < model->partCount; ++p) {
                if (model->partKinds[p] != CHARMODEL_HEAD_KIND) continue;
                modelTakeSkin(model, instance);
                // The closed head becomes the drawn head; the old one goes.
                if (model->parts[p] != instance) {
                    LM_Instance* old = model->parts[p];
                    bool variant = false;
                    for (LM_Instance* h : model->heads) variant = variant || h == old;
                    if (!variant) modelRelease(old);
                    model->parts[p] = instance;
                }
            }
        }
        return instance;
    }
    if (model->partCount >= CHARMODEL_MAX_PARTS) {
        modelRelease(instance);
        return nullptr;
    }
    const int32_t at = model->partCount++;
    modelGivePalettes(instance);
    model->parts[at] = instance;
    model->partKinds[at] = kind;
    LMINSTANCE_setFlag1(instance);
    if (rigged) modelCreateRig(model, instance);
    return instance;
}

void CHARMODEL_setBindPose(CHARMODEL* model, const MATRIX* inverseBind) {
    model->inverseBind = inverseBind;
    LM_Instance* body = model->instance;
    if (!modelGivePalettes(body)) return;
    // The skinning reads each bone's inverse bind matrix from the instance's bone table; the
    // table stays the bind pose's (only a template frees its own). Without a bind pose the body
    // is modelled about each bone's origin.
    if (inverseBind != nullptr) {
        body->bones = const_cast<MATRIX*>(inverseBind);
        body->boneCount = CHARMODEL_BONES;
    } else if (body->boneCount < static_cast<uint32_t>(CHARMODEL_BONES)) {
        body->bones = nullptr;
        body->boneCount = CHARMODEL_BONES;
    }
}

int32_t HEAD_variantOfFace(int32_t face) {
    static const int32_t slots[5] = {0, 1, 2, 1, 3};
    return face >= 0 && face < 5 ? slots[face] : 0;
}

void HEAD_setTalking(int32_t talking, CHARMODEL* model) {
    const uint32_t on = talking != 0 ? 1u : 0u;
    if (model->head.talking == on) return;
    model->head.talking = on;
    if (on) {
        model->head.face = HEAD_FACE_OPEN_SHORT;
        model->head.soundLevel = 32768u;
        model->head.timer = 0.05f + 0.03f * static_cast<float>(modelFaceRandom() & 3u);
    } else {
        model->head.timer = 0.0f;
        model->head.face = HEAD_FACE_CLOSED;
        model->head.nextBlink = 1.0f;
        HEAD_updateTexture(model);
    }
}

void HEAD_blinkNow(CHARMODEL* model) {
    model->head.nextBlink = model->head.timer;
}

void HEAD_updateTexture(CHARMODEL* model) {
    if (model->head.rigged || model->partCount == 0) return;
    LM_Instance* variant = model->heads[HEAD_variantOfFace(model->head.face)];
    if (variant == nullptr || variant == model->parts[0]) return;
    LM_Instance* old = model->parts[0];
    bool drawn = false;
    if (old != nullptr) {
        drawn = modelUndraw(old);
        *LMINSTANCE_getLocalMatrix(variant) = *LMINSTANCE_getLocalMatrix(old);
        LMINSTANCE_updateWorld(variant);
    }
    model->parts[0] = variant;
    if (drawn) LMCONTEXT_addInstance(variant);
}

void CHARMODEL_updatePartVisibility(CHARMODEL* model) {
    if (model->partCount == 0) return;
    // The body's engine instance alone says whether it shows: the player's model carries 0x10 in
    // its flags from the start, and its head and hands must follow its body all the same.
    const bool body = modelInstanceVisible(model->instance);
    const bool head = modelInstanceVisible(model->parts[0]);
    if (body == head) return;
    for (int32_t p = 0; p < model->partCount; ++p) modelShow(model->parts[p], body);
}

void CHARMODEL_update(CHARMODEL* model, CELL_ENTITY* owner, int32_t place) {
    if (model->partCount == 0) return;
    const float dt = SYS_getFrameTime();
    model->head.clock += dt;
    const float reachedBefore = model->head.mouth[0];
    if (model->head.rigged) {
        modelFaceRigged(model, dt);
    } else {
        modelFaceUnrigged(model, dt);
    }
    CHARMODEL_updatePartVisibility(model);
    if (!modelInstanceVisible(model->instance)) return;
    CHARANIM* animation = owner != nullptr ? PERSON_animation(owner) : nullptr;
    CHARMODEL* bones = animation != nullptr ? &animation->model : model;
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(bones);
    const MATRIX* world = CHARMODEL_world(bones);
    for (int32_t p = 0; p < model->partCount; ++p) {
        LM_Instance* part = model->parts[p];
        if (part == nullptr) continue;
        part->flags |= LMINSTANCE_CHANGED;
        if (model->instance != nullptr) {
            LMINSTANCE_setColour(part, model->instance->colour[0], model->instance->colour[1],
                                 model->instance->colour[2], 1.0f);
        }
        if (place && skeleton != nullptr && world != nullptr) {
            if (part->animation != nullptr && part->animation->rootController != nullptr) {
                ANM_updateRootController(part->animation);
                ANM_evaluateSkeleton(part->animation);
            }
            MATRIX bone;
            ANM_getBoneMatrix(skeleton, model->partKinds[p], &bone);
            MAT_multiply(world, &bone, LMINSTANCE_getLocalMatrix(part));
        }
        LMINSTANCE_updateWorld(part);
    }
    // The run's log shows the jaw as the rig's bones reach each opening.
    if (model->head.rigged && owner != nullptr && reachedBefore <= 0.0f && model->head.mouth[0] > 0.0f)
        modelNoteJaw(model, owner);
}

void CHARMODEL_setTint(CHARMODEL* model, float r, float g, float b, float a) {
    model->tint[0] = r;
    model->tint[1] = g;
    model->tint[2] = b;
    model->tint[3] = a;
    LM_Instance* body = model->instance;
    if (body == nullptr) return;
    const auto byte = [](float v) { return static_cast<uint8_t>(v <= 0.0f ? 0 : v >= 1.0f ? 255 : v * 255.0f + 0.5f); };
    // The batches share their model's vertex buffers: every body of the model shows the last tint.
    for (uint32_t p = 0; p < body->partCount; ++p) {
        LM_Object* part = LMINSTANCE_getPart(body, p);
        if (part == nullptr) continue;
        for (uint32_t i = 0; i < part->batchCount; ++i)
            LMPB_setVertexColour(&part->batches[i], byte(r), byte(g), byte(b), byte(a));
    }
}

namespace {

// The shrunk or swollen head: the head bone scales about its own origin once the animation has
// posed it, so the body's skin bound to it and every part hung from it (the head) follow.
void modelScaleHeadBone(ANM_SKELETON* skeleton, int bone, uintptr_t context) {
    auto* model = reinterpret_cast<CHARMODEL*>(context);
    const float s = CHARMODEL_boneScale(model);
    if (s == 1.0f) return;
    MATRIX* pose = ANM_getBoneMatrixAddress(skeleton, bone, -1);
    if (pose == nullptr) return;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) pose->m[r][c] *= s;
    }
}

void modelStartRamp(CHARMODEL* model, float target) {
    model->boneScale = CHARMODEL_boneScale(model);
    model->scaleTarget = target;
    model->scaleStart = model->head.clock;
    model->scaleDuration = kRampSeconds;
    if (ANM_SKELETON* skeleton = CHARMODEL_skeleton(model))
        ANM_setBoneCallback(skeleton, ANIM_HEAD_BONE, modelScaleHeadBone, reinterpret_cast<uintptr_t>(model));
}

}  // namespace

void CHARMODEL_rampBoneScaleDown(CHARMODEL* model, float amount) {
    modelStartRamp(model, 1.0f - 0.003f * amount);
}

void CHARMODEL_rampBoneScaleUp(CHARMODEL* model, float amount) {
    modelStartRamp(model, 1.0f + 0.002f * amount);
}

float CHARMODEL_boneScale(CHARMODEL* model) {
    if (model->scaleDuration <= 0.0f) return model->scaleTarget;
    const float t = (model->head.clock - model->scaleStart) / model->scaleDuration;
    if (t >= 1.0f) return model->scaleTarget;
    if (t <= 0.0f) return model->boneScale;
    return model->boneScale + (model->scaleTarget - model->boneScale) * t;
}

const MATRIX* CHARMODEL_getPartMatrix(CHARMODEL* model, int32_t part) {
    if (part < 0 || part >= model->partCount || model->parts[part] == nullptr) return nullptr;
    return LMINSTANCE_getWorldMatrix(model->parts[part]);
}

void MODELINST_rotateDirection(const MODELINST* model, VEC3* out, const VEC3* direction) {
    const MATRIX& m = model->instance->node.world;
    const VEC3 d = *direction;
    out->x = d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0];
    out->y = d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1];
    out->z = d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2];
}

void CHARMODEL_restartFaceDraws() {
    g_faceRandom = RAND_makeGenerator(kFaceRandomSeed);
}
