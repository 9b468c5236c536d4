// Templates and instances: making and destroying them, light slots, transforms, names, bounds and
// animation hooks.
#include "lm/instance/lm_instance.h"

#include "anim/anm_system.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "lm/camera/lm_camera.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_texture.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Returns zeroed storage for a record or part array from the calling thread's default pool. An
// array slot that is not filled later therefore reads as null, which the part loops here test for.
void* allocRecord(size_t size) {
    void* record = MEM_allocMemory(MEM_getThreadDefaultPool(), size, MEM_ZERO);
    std::memset(record, 0, size);
    return record;
}

LM_Object* partAt(const LM_Instance* instance, uint32_t index) {
    return LMINSTANCE_getPart(instance, index);
}

// Holds only while MATRIX and D3DXMATRIX have the same layout, since the pointer is reinterpreted
// and nothing is converted.
const D3DXMATRIX* asD3DX(const MATRIX* m) {
    return reinterpret_cast<const D3DXMATRIX*>(m);
}

// Row vector times the 3x3 part of the matrix.
void rotateRow(const float in[3], const D3DXMATRIX& m, float out[3]) {
    // The inputs are read out before anything is written, so in and out may be the same array.
    const float x = in[0], y = in[1], z = in[2];
    for (int c = 0; c < 3; ++c) out[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c];
}

// Moves the part's centre through its world matrix, translation included, and passes the radius on
// as it stands. The result is only as current as part->world, so LMINSTANCE_updateWorld has to run
// after any move.
VEC4 partWorldSphere(const LM_Object* part) {
    D3DXVECTOR3 centre(part->sphere.x, part->sphere.y, part->sphere.z);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &centre, asD3DX(&part->world));
    return VEC4{world.x, world.y, world.z, part->sphere.w};
}

}  // namespace

static_assert(sizeof(LM_Instance) <= LMINSTANCE_RECORD_SIZE, "the record must fit the bytes it owns");

// Sets up the record only: counts and pointers stay zero until the template is filled. The
// template flag is what later makes LMINSTANCE_destroy free the bone table along with the record.
LM_Instance* LMINSTANCE_createTemplate(uint32_t kind) {
    auto* instance = new (allocRecord(LMINSTANCE_RECORD_SIZE)) LM_Instance{};
    if (kind != 0) instance->kind = kind;
    instance->size = LMINSTANCE_RECORD_SIZE;
    instance->flags &= ~(LMINSTANCE_FLAG4 | LMINSTANCE_FLAG8);
    instance->flags |= LMINSTANCE_FLAG1 | LMINSTANCE_TEMPLATE;
    return instance;
}

// Starts from a byte copy of the template and then replaces whatever must not be shared: the part
// array, the node, the link and counters, and the animation. The bones pointer stays shared, so
// the template has to outlive its instances.
LM_Instance* LMINSTANCE_create(LM_Instance* source) {
    auto* instance = static_cast<LM_Instance*>(allocRecord(LMINSTANCE_RECORD_SIZE));
    std::memcpy(static_cast<void*>(instance), source, sizeof(LM_Instance));
    ++source->instanceCount;
    // Without the template flag, LMINSTANCE_destroy leaves the shared bone table alone when this
    // copy goes.
    instance->flags &= ~LMINSTANCE_TEMPLATE;
    instance->size = LMINSTANCE_RECORD_SIZE;
    instance->instanceWord = 0;
    instance->instanceCount = 0;
    instance->templateLink = source;
    // The copied pointer is the template's own array; it is dropped here so that destroying the
    // instance cannot free it.
    instance->parts = nullptr;
    // The first part lives in firstPart, so the array holds one entry fewer than partCount. With 3
    // parts it has 2 entries, parts[0] being part 1; with a single part it stays null.
    if (instance->partCount >= 2) {
        const size_t bytes = sizeof(LM_Object*) * (instance->partCount - 1);
        instance->parts = static_cast<LM_Object**>(allocRecord(bytes));
        instance->size += 4 * (instance->partCount - 1);
    }
    // The byte copy brought the template's node along. It is set up afresh before the loop below
    // hangs parts from it.
    LMNODE_init(&instance->node);
    // The copy holds its own references on the name textures: destroying it gives them back,
    // and the template's must survive that.
    for (uint32_t i = 0; i < instance->nameCount && i < LMINSTANCE_MAX_NAMES; ++i) {
        if (instance->names[i].texture) LMTEXTURE_addRef(instance->names[i].texture);
    }
    for (uint32_t i = 0; i < source->partCount; ++i) {
        LM_Object* copy = LMOBJECT_instance(partAt(source, i));
        if (i == 0) {
            instance->firstPart = copy;
        } else {
            instance->parts[i - 1] = copy;
        }
        // A part that could not be copied leaves a null entry and keeps its index, so the other
        // parts still line up with the template's.
        if (!copy) continue;
        copy->ownerInstance = instance;
        // A posed part hangs below the instance's node: whoever moves the instance and updates
        // its node (the lighting does, after the skeleton's pose) moves the part with it in the
        // same frame.
        if (copy->flags & LMOBJECT_TRANSFORM) LMNODE_attach(copy, &instance->node);
    }
    instance->flags &= ~LMINSTANCE_FLAG1;
    instance->flags |= LMINSTANCE_CHANGED;
    instance->animation = nullptr;
    // Runs after the parts are attached, so that they have world matrices before the first draw or
    // bounds query.
    LMINSTANCE_updateWorld(instance);
    return instance;
}

// The order matters: parts are unhooked from the node and released while the part array still
// exists, and the node leaves its own parent before the record that contains it is freed. Null is
// accepted.
void LMINSTANCE_destroy(LM_Instance* instance) {
    if (!instance) return;
    for (int slot = static_cast<int>(LMINSTANCE_LIGHT_SLOTS) - 1; slot >= 0; --slot) {
        if (instance->lights[slot]) LMINSTANCE_detachLight(instance, instance->lights[slot]);
    }
    if (instance->animation) {
        ANM_freeSkeleton(instance->animation);
        instance->animation = nullptr;
    }
    for (uint32_t i = 0; i < instance->partCount; ++i) {
        LM_Object* part = partAt(instance, i);
        if (!part) continue;
        // Cleared only when it still names this instance, so a part that belongs to another owner
        // keeps its link.
        if (part->ownerInstance == instance) part->ownerInstance = nullptr;
        // The part may outlive the instance in the model cache; it must not keep a link into
        // the freed record, nor hold what was hung below it.
        if (!(instance->flags & LMINSTANCE_TEMPLATE) && part->parent == &instance->node) LMNODE_detach(part);
        LM_releaseSharedObject(part);
    }
    instance->firstPart = nullptr;
    if (instance->parts) MEM_freeMemory(instance->parts);
    instance->parts = nullptr;
    // Only a template frees the bones; an instance's pointer is borrowed from its template.
    if ((instance->flags & LMINSTANCE_TEMPLATE) && instance->bones) {
        MEM_freeMemory(instance->bones);
        instance->bones = nullptr;
    }
    for (uint32_t i = 0; i < instance->nameCount && i < LMINSTANCE_MAX_NAMES; ++i) {
        if (instance->names[i].texture) LMTEXTURE_removeRef(instance->names[i].texture);
        instance->names[i] = LM_InstanceName{};
    }
    LMNODE_unlink(&instance->node);
    MEM_freeMemory(instance);
}

// A single pass looks for the light and notes the last empty slot seen, so slots fill from the
// top: the first light goes to slot 3, the next to slot 2. No reference is taken, so the light
// must outlive its stay in the slot.
void LMINSTANCE_attachLight(LM_Instance* instance, LM_BaseResource* light) {
    int empty = -1;
    for (uint32_t slot = 0; slot < LMINSTANCE_LIGHT_SLOTS; ++slot) {
        if (instance->lights[slot] == light) return;
        if (!instance->lights[slot]) empty = static_cast<int>(slot);
    }
    if (empty < 0) return;
    instance->lights[empty] = light;
    ++instance->lightCount;
    instance->flags |= LMINSTANCE_CHANGED;
}

void LMINSTANCE_detachLight(LM_Instance* instance, LM_BaseResource* light) {
    if (instance->lightCount == 0) return;
    for (int slot = static_cast<int>(LMINSTANCE_LIGHT_SLOTS) - 1; slot >= 0; --slot) {
        if (instance->lights[slot] == light) {
            instance->lights[slot] = nullptr;
            --instance->lightCount;
            instance->flags |= LMINSTANCE_CHANGED;
            return;
        }
    }
}

// Row 3 holds the translation, as vectors are rows here. Only the local matrix changes; the world
// matrix follows at the next LMINSTANCE_updateWorld.
void LMINSTANCE_setPosition(LM_Instance* instance, float x, float y, float z) {
    instance->node.local.m[3][0] = x;
    instance->node.local.m[3][1] = y;
    instance->node.local.m[3][2] = z;
}

// Builds a quaternion from the half angle and expands it into the upper 3x3, replacing any scale
// held there. The axis is not normalised, so it must have length 1. A quarter turn about z gives
// qz = qw = 0.707, row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0), which turns x towards y.
void LMINSTANCE_setRotation(LM_Instance* instance, float x, float y, float z, float angle) {
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    const float qx = x * s, qy = y * s, qz = z * s, qw = c;
    MATRIX& m = instance->node.local;
    m.m[0][0] = 1.0f - 2.0f * (qy * qy + qz * qz);
    m.m[0][1] = 2.0f * (qx * qy + qz * qw);
    m.m[0][2] = 2.0f * (qx * qz - qy * qw);
    m.m[1][0] = 2.0f * (qx * qy - qz * qw);
    m.m[1][1] = 1.0f - 2.0f * (qx * qx + qz * qz);
    m.m[1][2] = 2.0f * (qy * qz + qx * qw);
    m.m[2][0] = 2.0f * (qx * qz + qy * qw);
    m.m[2][1] = 2.0f * (qy * qz - qx * qw);
    m.m[2][2] = 1.0f - 2.0f * (qx * qx + qy * qy);
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

MATRIX* LMINSTANCE_getLocalMatrix(LM_Instance* instance) {
    return &instance->node.local;
}

// Holds the result of the last LMINSTANCE_updateWorld, so it lags behind local changes until that
// runs again.
MATRIX* LMINSTANCE_getWorldMatrix(LM_Instance* instance) {
    return &instance->node.world;
}

LM_Node* LMINSTANCE_getNode(LM_Instance* instance) {
    return &instance->node;
}

void LMINSTANCE_updateWorld(LM_Instance* instance) {
    // Must come first, because the loop below copies the node's new world matrix.
    LMNODE_updateWorld(&instance->node);
    // Posed parts came along as the node's children. A part without a transform has no node of
    // its own in the hierarchy; its bounds and the per-camera draw still want the instance's place.
    for (uint32_t i = 0; i < instance->partCount; ++i) {
        LM_Object* part = partAt(instance, i);
        if (part && !(part->flags & LMOBJECT_TRANSFORM)) part->world = instance->node.world;
    }
}

void LMINSTANCE_setColour(LM_Instance* instance, float c0, float c1, float c2, float c3) {
    instance->colour[0] = c0;
    instance->colour[1] = c1;
    instance->colour[2] = c2;
    instance->colour[3] = c3;
    instance->flags |= LMINSTANCE_CHANGED;
}

int LMINSTANCE_isFlag1(const LM_Instance* instance) {
    return (instance->flags & LMINSTANCE_FLAG1) ? 1 : 0;
}

void LMINSTANCE_setFlag1(LM_Instance* instance) {
    instance->flags |= LMINSTANCE_FLAG1;
}

void LMINSTANCE_clearFlag1(LM_Instance* instance) {
    instance->flags &= ~LMINSTANCE_FLAG1;
}

int LMINSTANCE_findName(const LM_Instance* instance, uint32_t hash) {
    // Both limits are needed: nameCount ends the used entries, and the maximum keeps a larger
    // count from reading past the table.
    for (uint32_t i = 0; i < instance->nameCount && i < LMINSTANCE_MAX_NAMES; ++i) {
        if (instance->names[i].hash == hash) return static_cast<int>(i);
    }
    return -1;
}

LM_Object* LMINSTANCE_findNode(const LM_Instance* instance, uint32_t nameHash) {
    if (!instance) return nullptr;
    for (uint32_t i = 0; i < instance->partCount; ++i) {
        LM_Object* part = partAt(instance, i);
        if (part && part->nameHash == nameHash) return part;
    }
    return nullptr;
}

int LMINSTANCE_findNameByString(const LM_Instance* instance, const char* name) {
    return LMINSTANCE_findName(instance, name ? STRING_hashNoCase(0, name) : 0);
}

void LMINSTANCE_setTexture(LM_Instance* instance, int index, LM_Texture* texture) {
    // An index from a failed look-up (-1) or past the table names no entry.
    if (index < 0 || static_cast<uint32_t>(index) >= LMINSTANCE_MAX_NAMES) return;
    LM_InstanceName& entry = instance->names[index];
    if (entry.texture) LMTEXTURE_removeRef(entry.texture);
    entry.texture = texture;
    if (texture) LMTEXTURE_addRef(texture);
}

// Index 0 is firstPart and index n is parts[n - 1]. There is no range check, so the caller keeps
// the index below partCount; the result may still be null.
LM_Object* LMINSTANCE_getPart(const LM_Instance* instance, uint32_t index) {
    return index == 0 ? instance->firstPart : instance->parts[index - 1];
}

// One batch with bone influences is enough to make the whole part skinned. A null part counts as
// not skinned.
int LMINSTANCE_isSkinnedPart(const LM_Object* part) {
    for (uint32_t b = 0; part && b < part->batchCount; ++b) {
        if (part->batches[b].boneInfluences != 0) return 1;
    }
    return 0;
}

void LMINSTANCE_createAnimation(LM_Instance* instance, int arg) {
    (void)arg;
    if (instance->animation) {
        ANM_freeSkeleton(instance->animation);
        instance->animation = nullptr;
    }
    // A skinned part follows the bones through its palette and needs no node of its own.
    uint32_t nodes = instance->boneCount;
    // With 5 bones, two rigid parts and one skinned part this asks for 7 nodes.
    for (uint32_t i = 0; i < instance->partCount; ++i) nodes += LMINSTANCE_isSkinnedPart(partAt(instance, i)) ? 0 : 1;
    // A skeleton holds at most 20 bones: a larger instance gets one with no bones (AnimLib's rule).
    instance->animation = ANM_createSkeleton(static_cast<int>(nodes), 0);
}

// Writes local matrices only, so LMINSTANCE_updateWorld has to follow. The pose shows only on
// parts with LMOBJECT_TRANSFORM, as the others are given the instance's world matrix there.
void LMINSTANCE_applyAnimation(LM_Instance* instance) {
    if (!instance->animation) return;
    for (uint32_t i = 0; i < instance->partCount; ++i) {
        LM_Object* part = partAt(instance, i);
        // Moving a skinned part with a bone as well would pose it twice.
        if (LMINSTANCE_isSkinnedPart(part)) continue;
        MATRIX bone;
        // The matrix is uninitialised until the call succeeds; on failure the part keeps its
        // previous local matrix.
        if (part && ANM_getBoneMatrix(instance->animation, static_cast<int>(i), &bone)) part->local = bone;
    }
}

// The result is stored in the light itself, so it is valid for one camera at a time and has to be
// redone before drawing through another. The turn starts from localDirection each time, so
// repeated calls do not accumulate.
void LMINSTANCE_updateLightDirections(const LM_Camera* camera, LM_Instance* instance) {
    for (LM_BaseResource* slot : instance->lights) {
        if (!slot) continue;
        if (slot->type == LMLIGHT_DIRECTIONAL_TYPE) {
            // The slot points at the light's resource member, so this cast relies on that member
            // being at the start of the light.
            auto* light = reinterpret_cast<LM_DirectionalLight*>(slot);
            if (light->flags & LMLIGHT_CAMERA_RELATIVE)
                rotateRow(light->localDirection, camera->world, light->direction);
        } else if (slot->type == LMLIGHT_TYPE) {
            LMLIGHT_prepareForCamera(reinterpret_cast<LM_LIGHT*>(slot), camera);
        }
    }
}

// Gives the smallest sphere around both. Radius 1 at the origin and radius 2 at x = 5 give t = (5
// + 2 - 1) / 10 = 0.6, so the centre is x = 3 and the radius (5 + 1 + 2) / 2 = 4, spanning -1 to
// 7.
VEC4 LMINSTANCE_mergeSpheres(const VEC4& a, const VEC4& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float distSquared = dx * dx + dy * dy + dz * dz;
    const float radiusDiff = b.w - a.w;
    // When the radii differ by at least the distance, one sphere contains the other and the larger
    // is the answer. This also catches equal centres, so the division below never sees a zero
    // distance.
    if (radiusDiff * radiusDiff >= distSquared) return b.w >= a.w ? b : a;
    const float dist = std::sqrt(distSquared);
    const float t = (dist + b.w - a.w) / (2.0f * dist);
    return VEC4{a.x + dx * t, a.y + dy * t, a.z + dz * t, (dist + a.w + b.w) * 0.5f};
}

VEC4 LMINSTANCE_getBoundingSphere(const LM_Instance* instance) {
    const LM_Object* first = instance->firstPart;
    if (!first || (first->flags & LMINSTANCE_PART_HIDDEN)) return VEC4{0.0f, 0.0f, 0.0f, 0.0f};
    VEC4 sphere = partWorldSphere(first);
    for (uint32_t i = 1; i < instance->partCount; ++i) {
        if (const LM_Object* part = partAt(instance, i))
            sphere = LMINSTANCE_mergeSpheres(sphere, partWorldSphere(part));
    }
    return sphere;
}

VEC4 LMINSTANCE_getBoundingSphereOf(LM_Instance* const* instances, uint32_t count) {
    if (count == 0) return VEC4{0.0f, 0.0f, 0.0f, 0.0f};
    VEC4 sphere = LMINSTANCE_getBoundingSphere(instances[0]);
    for (uint32_t i = 1; i < count; ++i)
        sphere = LMINSTANCE_mergeSpheres(sphere, LMINSTANCE_getBoundingSphere(instances[i]));
    return sphere;
}

int LMINSTANCE_isVisibleFrom(const LM_Camera* camera, const LM_Instance* instance) {
    // Tested against zero rather than returned, because viewMask has 64 bits and a bit in the
    // upper half would be lost in an int.
    return (camera->masks[LM_CAMMASK_VISIBLE] & instance->viewMask) ? 1 : 0;
}
