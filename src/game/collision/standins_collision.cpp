#include "game/collision/standins_collision.h"

#include <cmath>

#include "collide/contact_dispatch.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

namespace {

float g_standinCameraSpring = 0.0f;
float g_standinCameraDamper = 0.0f;

}  // namespace

STANDIN_CHARACTER::STANDIN_CHARACTER(uint32_t entityType, const char* name)
    : CELL_ENTITY(nullptr, name, entityType, 0) {
    CHARMOTION_initBody(&body);
    body.rigidBody = nullptr;
    body.shape = &body.capsule;
    body.query = &body.capsuleQuery;
    body.offset = VEC3{0.0f, 0.0f, 0.0f};
    collisionShape = &body.capsule;
}

STANDIN_CHARACTER::~STANDIN_CHARACTER() {
    CHARMOTION_releaseBody(&body);
}

STANDIN_CHARACTER* STANDIN_asCharacter(CELL_ENTITY* entity) {
    return dynamic_cast<STANDIN_CHARACTER*>(entity);
}

void STANDIN_damageCharacter(CELL_ENTITY* person, float amount) {
    STANDIN_CHARACTER* character = STANDIN_asCharacter(person);
    if (character == nullptr) return;
    if (person->type != CELL_ENTITY_PLAYER && person->type != CELL_ENTITY_CHARACTER) return;
    if (character->invulnerable) return;
    character->health -= amount;
}

bool STANDIN_queryBodyParts(const CLinePrimitive& line, CELL_ENTITY* entity, uint32_t* count, CONTACT* record) {
    *count = 0;
    STANDIN_CHARACTER* character = STANDIN_asCharacter(entity);
    if (character == nullptr || (character->stateWord & 3u) != 1u || character->collisionShape == nullptr) return false;
    CONTACT hit{};
    uint32_t n = 1;
    COLSHAPE_lineContactDispatch(&n, &hit, *character->collisionShape, line);
    if (n == 0) return false;
    record->point = hit.point;
    record->normal = hit.normal;
    *count = 1;
    return true;
}

void STANDIN_cameraBuildViewMatrix(STANDIN_CAMERA* camera, const VEC3& eye, const VEC3& lookAt) {
    VEC3 z = cv::sub(lookAt, eye);
    VEC3_normalize(&z);
    VEC3 x = cv::cross(VEC3{0.0f, 0.0f, 1.0f}, z);
    if (VEC3_normalize(&x) == 0.0f) x = VEC3{1.0f, 0.0f, 0.0f};
    const VEC3 y = cv::cross(z, x);
    MATRIX& m = camera->viewMatrix;
    m = MATRIX{};
    const VEC3 axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = cv::at(axes[c], 0);
        m.m[1][c] = cv::at(axes[c], 1);
        m.m[2][c] = cv::at(axes[c], 2);
        m.m[3][c] = -cv::dot(axes[c], eye);
    }
    m.m[3][3] = 1.0f;
    ++camera->viewBuilds;
}

void STANDIN_cameraSnap(STANDIN_VIEW_STATE* state) {
    state->current = state->desired;
    state->previous = state->desired;
}

void STANDIN_cameraSettings(float* spring, float* damper) {
    *spring = g_standinCameraSpring;
    *damper = g_standinCameraDamper;
}

void STANDIN_setCameraSettings(float spring, float damper) {
    g_standinCameraSpring = spring;
    g_standinCameraDamper = damper;
}
