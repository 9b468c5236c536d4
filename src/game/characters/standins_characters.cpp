#include "game/characters/standins_characters.h"

namespace {

bool standinIsPersonOrCorpse(const CELL_ENTITY* entity) {
    return entity != nullptr && (CELL_ENTITY_isPerson(entity->type) || entity->type == CELL_ENTITY_CORPSE);
}

}  // namespace

void CHARMODEL_update(CHARMODEL* model, CELL_ENTITY*, int32_t) {
    if (model != nullptr) ++model->updates;
}

void CHARANIM::Update(int32_t) {
    ++updates;
    CHARMODEL_SKELETON* skeleton = model.skeleton;
    if (skeleton == nullptr) return;
    for (MATRIX& bone : skeleton->buffers[skeleton->current & 1]) {
        bone.m[3][0] += tickMotion.x;
        bone.m[3][1] += tickMotion.y;
        bone.m[3][2] += tickMotion.z;
    }
}

void ANIM_endBlend(CHARANIM* animation) {
    if (animation != nullptr) ++animation->endBlends;
}

void ANIM_queueRequest(ANIM_REQUEST_RING* ring, int32_t intArgument, float floatArgument, int32_t animation,
                       float first, float second, float third, float fourth) {
    if (ring == nullptr) return;
    const int32_t at = ((ring->write % ANIM_REQUEST_RING_SIZE) + ANIM_REQUEST_RING_SIZE) % ANIM_REQUEST_RING_SIZE;
    ring->entries[at] = ANIM_REQUEST{intArgument, floatArgument, animation, {first, second, third, fourth}};
    ring->write = (at + 1) % ANIM_REQUEST_RING_SIZE;
}

STANDIN_PERSON::STANDIN_PERSON(ENTITY_MANAGER* manager, const char* name, uint32_t type)
    : CELL_ENTITY(manager, name, type, 0) {}

STANDIN_PERSON::~STANDIN_PERSON() {
    RAGDOLL_forgetEntity(this);
}

void STANDIN_PERSON::Update(float) {}

void STANDIN_PERSON::GetPosition(VEC3* out) {
    if (animation != nullptr) {
        const MATRIX& w = animation->model.world;
        *out = VEC3{w.m[3][0], w.m[3][1], w.m[3][2]};
        return;
    }
    *out = position;
}

void STANDIN_PERSON::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

RAGDOLL* CHAR_ragdollOf(CELL_ENTITY* entity) {
    return standinIsPersonOrCorpse(entity) ? &static_cast<STANDIN_PERSON*>(entity)->ragdoll : nullptr;
}

CHARANIM* CHAR_animationOf(CELL_ENTITY* entity) {
    return standinIsPersonOrCorpse(entity) ? static_cast<STANDIN_PERSON*>(entity)->animation : nullptr;
}

float CHAR_floorHeightOf(CELL_ENTITY* entity) {
    return standinIsPersonOrCorpse(entity) ? static_cast<STANDIN_PERSON*>(entity)->floorHeight : 0.0f;
}
