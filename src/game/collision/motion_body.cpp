/*
 * Sets up, resets and tears down the collision body that a moving entity carries. Defaults are
 * written first, then the owner chooses a shape and query record, here through the character
 * set-up. A reset forgets the last place but keeps the shapes and the rigid body, while release
 * also gives up the rigid body. Both follow pointers that the defaults do not write, so the owner
 * must have set them, or cleared them to null, beforehand.
 */
#include "game/collision/motion_body.h"

#include <cmath>

#include "game/collision/character_motion.h"
#include "physics/rigid_body.h"

namespace {

void motionFreeQueryList(QueryRecord* record) {
    if (record != nullptr) record->touched.empty();
}

}  // namespace

MOTIONBODY* CHARMOTION_initBody(MOTIONBODY* body) {
    body->mode = MOTION_MODE_FRAME;
    COLSHAPE_initSphereDefault(&body->sphere);
    COLSHAPE_initCapsuleDefault(&body->capsule);
    COLSHAPE_initBoxDefault(&body->box);
    COLLIDER_initSphereQuery(body->sphereQuery);
    COLLIDER_initCapsuleQuery(body->capsuleQuery);
    COLLIDER_initBoxQuery(body->boxQuery);
    body->lastPosition = VEC3{MOTION_UNSET, MOTION_UNSET, MOTION_UNSET};
    body->direction = VEC3{0.0f, 0.0f, 0.0f};
    body->frame = MATRIX{};
    body->touchedCount = 0;
    for (CELL_ENTITY*& t : body->touched) t = nullptr;
    body->lineRadiusScale = 1.0f;
    body->nearestPoint = VEC3{0.0f, 0.0f, 0.0f};
    body->nearestBone = -1;
    body->collideWorld = 1;
    body->stuck = 0;
    body->fallSpeed = 0.0f;
    body->upright = 0;
    body->revertOnHit = 0;
    body->ignore = nullptr;
    body->mover = nullptr;
    body->onTouchFurniture = CHARMOTION_onTouchFurniture;
    body->onTouchCar = CHARMOTION_onTouchCar;
    return body;
}

void CHARMOTION_resetBody(MOTIONBODY* body) {
    motionFreeQueryList(&body->sphereQuery);
    motionFreeQueryList(&body->capsuleQuery);
    motionFreeQueryList(&body->boxQuery);
    // After the character set-up this is the capsule record again, so the call must cope with a
    // list that has just been emptied.
    motionFreeQueryList(body->query);
    body->lastPosition = VEC3{MOTION_UNSET, MOTION_UNSET, MOTION_UNSET};
    body->touchedCount = 0;
}

void CHARMOTION_releaseBody(MOTIONBODY* body) {
    delete body->rigidBody;
    body->rigidBody = nullptr;
    // The shapes used the rigid body's address as their id, which would dangle after the delete
    // above.
    body->sphere.id = nullptr;
    body->capsule.id = nullptr;
    body->box.id = nullptr;
    motionFreeQueryList(&body->sphereQuery);
    motionFreeQueryList(&body->capsuleQuery);
    motionFreeQueryList(&body->boxQuery);
}

void CHARMOTION_setCharacterShapes(MOTIONBODY* body, RIGIDBODY* rigidBody) {
    body->rigidBody = rigidBody;
    body->sphere.id = rigidBody;
    body->capsule.id = rigidBody;
    body->box.id = rigidBody;
    body->sphere.radius = 0.35f;
    body->capsule.radius = 0.35f;
    body->capsule.length = 0.7f;
    // Half the length plus one radius, 0.35 + 0.35 = 0.7: the reach from the segment's middle to
    // the tip of a round end. It must follow any change of radius or length.
    body->capsule.centreRadius = 0.7f * 0.5f + 0.35f;
    body->box.halfExtents = VEC3{0.4f, 0.4f, 0.6f};
    // Distance from the centre to a corner, the root of 0.16 + 0.16 + 0.36 = 0.68, about 0.825; it
    // must follow the half extents.
    body->box.halfDiagonal = std::sqrt(0.4f * 0.4f + 0.4f * 0.4f + 0.6f * 0.6f);
    body->shape = &body->capsule;
    body->query = &body->capsuleQuery;
    body->offset = VEC3{0.0f, 0.0f, 0.2f};
    body->lineRadiusScale = 1.0f;
}
