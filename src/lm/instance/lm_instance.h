// Model instances. A model read from an engine database becomes a template; what is drawn is an
// instance made from it: a record of the same layout that shares the template's bone table and
// materials but owns copies of the drawable parts, its own transform node, four light slots, a
// colour and an animation object. Templates and instances are used by one thread at a time;
// each thread allocates from its own default pool.
#pragma once

#include "lm/node/lm_node.h"
#include "lm/resources/lm_light.h"

#include "base/maths/math_types.h"

#include <cstdint>

struct LM_Object;
struct LM_Texture;
struct LM_Camera;
struct ANM_SKELETON;
struct LM_PBatch;
struct LM_MATERIAL;
struct LM_ModifierDesc;

// Instance flags.
constexpr uint32_t LMINSTANCE_FLAG1 = 1;     // the owner's use; cleared in a new instance
constexpr uint32_t LMINSTANCE_TEMPLATE = 2;  // owns the bone table; the parts are its own
// Cleared in a new template. The World context turns the parts that have their own matrix to
// face its camera (billboards: signs and sprites that must never be seen edge-on).
constexpr uint32_t LMINSTANCE_FLAG4 = 4;
constexpr uint32_t LMINSTANCE_FLAG8 = 8;     // cleared in a new template
constexpr uint32_t LMINSTANCE_CHANGED = 16;  // lights, colour, or a new instance

// A part flag: the part is not drawn and gives the instance no bounds.
constexpr uint32_t LMINSTANCE_PART_HIDDEN = 4;

// The bytes a record owns before its part array or bone table.
constexpr uint32_t LMINSTANCE_RECORD_SIZE = 752;
constexpr uint32_t LMINSTANCE_LIGHT_SLOTS = 4;
constexpr uint32_t LMINSTANCE_MAX_NAMES = 4;
constexpr uint32_t LMINSTANCE_BONE_SIZE = 64;

struct LM_InstanceName {
    uint32_t hash;        // no-case hash of a model name
    LM_Texture* texture;  // bound to the name, holding one reference; null when none
};

// One layout for templates and instances. A database reader fills a template's names, bones,
// parts and bounds; an instance is a copy that links back to its template.
struct LM_Instance {
    uint32_t kind;      // from the template's creator, copied into instances
    uint32_t size;      // bytes owned: the record, plus the part array or the bone table
    uint64_t viewMask;  // four bits per camera at its visibility bit, from the last draw for it
    uint32_t flags;
    float colour[4];
    uint16_t instanceCount;     // instances made from this template
    uint16_t instanceWord;      // cleared in every new instance
    LM_Instance* templateLink;  // null in a template
    uint32_t lightCount;
    LM_BaseResource* lights[LMINSTANCE_LIGHT_SLOTS];  // an LM_LIGHT or LM_DirectionalLight each, or null
    uint32_t nameCount;
    LM_InstanceName names[LMINSTANCE_MAX_NAMES];
    LM_Node node;  // parts with their own transform hang below it
    uint32_t partCount;
    LM_Object* firstPart;
    LM_Object** parts;  // partCount - 1 further parts; null with one part
    uint32_t boneCount;
    MATRIX* bones;  // boneCount 64-byte records, owned by the template
    ANM_SKELETON* animation;
    // Filled in a template by the database reader: the model's bounds, and its link in the
    // model cache's loaded-model list.
    float boundingBox[6];  // minimum x, y, z, then maximum x, y, z
    VEC4 boundingSphere;   // centre and radius
    LM_Instance* nextModel;
    // The camera the World context last brought the instance's camera-relative lights up to
    // date for: an instance seen by several cameras in a frame turns them once per camera.
    const LM_Camera* preparedFor;
};

// A zero-filled template from the thread's default pool: the kind when non-zero, size 752,
// flags 1 and 2.
LM_Instance* LMINSTANCE_createTemplate(uint32_t kind);
// A new instance of the template: its own copies of the parts, hanging below its own node.
LM_Instance* LMINSTANCE_create(LM_Instance* source);
// Lights detached, animation returned, parts released, name textures dropped, record freed.
void LMINSTANCE_destroy(LM_Instance* instance);

// A light already held, or a fifth one, changes nothing. The light goes into the highest empty
// slot.
void LMINSTANCE_attachLight(LM_Instance* instance, LM_BaseResource* light);
// Clears the highest slot holding the light; nothing when it is not held.
void LMINSTANCE_detachLight(LM_Instance* instance, LM_BaseResource* light);
inline void LMINSTANCE_attachLight(LM_Instance* instance, LM_LIGHT* light) {
    LMINSTANCE_attachLight(instance, &light->resource);
}
inline void LMINSTANCE_attachLight(LM_Instance* instance, LM_DirectionalLight* light) {
    LMINSTANCE_attachLight(instance, &light->resource);
}
inline void LMINSTANCE_detachLight(LM_Instance* instance, LM_LIGHT* light) {
    LMINSTANCE_detachLight(instance, &light->resource);
}
inline void LMINSTANCE_detachLight(LM_Instance* instance, LM_DirectionalLight* light) {
    LMINSTANCE_detachLight(instance, &light->resource);
}

void LMINSTANCE_setPosition(LM_Instance* instance, float x, float y, float z);
// The rotation about a unit axis by an angle in radians; the translation is kept.
void LMINSTANCE_setRotation(LM_Instance* instance, float x, float y, float z, float angle);
MATRIX* LMINSTANCE_getLocalMatrix(LM_Instance* instance);
MATRIX* LMINSTANCE_getWorldMatrix(LM_Instance* instance);
LM_Node* LMINSTANCE_getNode(LM_Instance* instance);
// The instance node's world matrix from its parent, and the world matrices of the parts that
// hang below it.
void LMINSTANCE_updateWorld(LM_Instance* instance);
// Sets the changed flag.
void LMINSTANCE_setColour(LM_Instance* instance, float c0, float c1, float c2, float c3);

int LMINSTANCE_isFlag1(const LM_Instance* instance);
void LMINSTANCE_setFlag1(LM_Instance* instance);
void LMINSTANCE_clearFlag1(LM_Instance* instance);

// The index of the first name-table entry with the hash, -1 when none.
int LMINSTANCE_findName(const LM_Instance* instance, uint32_t hash);
// By the name's no-case hash (a null name hashes as 0).
int LMINSTANCE_findNameByString(const LM_Instance* instance, const char* name);
// The instance's part whose name hash is the given one: the first part, then the part array in
// order; null when none is. A part with its own transform is a node the owner may pose through
// its local matrix (a car's wheels and doors).
LM_Object* LMINSTANCE_findNode(const LM_Instance* instance, uint32_t nameHash);
// Binds a texture to a name-table entry, moving the reference from the old texture to the new.
void LMINSTANCE_setTexture(LM_Instance* instance, int index, LM_Texture* texture);

// A skeleton of bone count + part count nodes from the animation library (null when none is
// left); an existing one is given back first. Skinned parts take no node.
void LMINSTANCE_createAnimation(LM_Instance* instance, int arg);
// Copies the skeleton's bone matrices into the parts' local matrices, bone 0 to the first part;
// skinned parts keep theirs (their palette poses them).
void LMINSTANCE_applyAnimation(LM_Instance* instance);
// Part `index` (below the part count): the first part, then the part array.
LM_Object* LMINSTANCE_getPart(const LM_Instance* instance, uint32_t index);
// 1 when a batch of the part has bone influences.
int LMINSTANCE_isSkinnedPart(const LM_Object* part);
// Turns the directions of camera-relative lights by the camera's orientation.
void LMINSTANCE_updateLightDirections(const LM_Camera* camera, LM_Instance* instance);

// Spheres are (centre x, y, z, radius).
VEC4 LMINSTANCE_getBoundingSphere(const LM_Instance* instance);
VEC4 LMINSTANCE_getBoundingSphereOf(LM_Instance* const* instances, uint32_t count);
VEC4 LMINSTANCE_mergeSpheres(const VEC4& a, const VEC4& b);

// Hands (a, b) to the modifier notice of every batch of every part, the first part's first.
void LMINSTANCE_notifyBatches(LM_Instance* instance, uint32_t a, uint32_t b);

// What a batch may run around one pass of its draw in place of the standard draw.
struct LM_BatchCallback {
    void (*before)(LM_PBatch* batch, uint32_t pass);  // each may be null
    void (*draw)(LM_PBatch* batch, uint32_t pass);
};

// How instances reach the registered modifiers (null members: none of that kind).
struct LMINSTANCE_ModifierHooks {
    // Runs the modifier's own pass set-up: 1, or 0 when the modifier has none.
    int (*setUpPass)(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass);
    // The batch's callback object for the pass, or null.
    LM_BatchCallback* (*callback)(LM_PBatch* batch, uint32_t pass);
    // The per-batch modifier notice.
    void (*notice)(LM_PBatch* batch, uint32_t a, uint32_t b);
};
// Installs the hooks (null: no modifier is registered).
void LMINSTANCE_setModifierHooks(const LMINSTANCE_ModifierHooks* hooks);

// Visibility bits of a part for the camera from its world bounding sphere: bit 0 visible, bit 1
// crossing a plane. A part without a sphere (radius 0) counts as wholly visible.
uint32_t LMOBJECT_visibility(const LM_Object* part, const LM_Camera* camera);

// Tests each part against the camera, records the results in the view masks, and draws every
// pass of the visible parts' batches.
void LMINSTANCE_draw(LM_Instance* instance, LM_Camera* camera);
// 1 when the last draw for the camera found the instance visible.
int LMINSTANCE_isVisibleFrom(const LM_Camera* camera, const LM_Instance* instance);

// Gives a part back to the cache that shares parts between loads (defined by the cache).
void LM_releaseSharedObject(LM_Object* object);
