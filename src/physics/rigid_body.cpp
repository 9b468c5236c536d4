/*
 * Copies a body's pose into a row-vector matrix: a local point times it is turned by rows 0-2,
 * then shifted by row 3.
 */
#include "physics/rigid_body.h"

void PHYS_getTransform(const RIGIDBODY* body, MATRIX* out) {
    for (int r = 0; r < 3; ++r) {
        out->m[r][0] = body->rotation[r].x;
        out->m[r][1] = body->rotation[r].y;
        out->m[r][2] = body->rotation[r].z;
        out->m[r][3] = 0.0f;
    }
    out->m[3][0] = body->position.x;
    out->m[3][1] = body->position.y;
    out->m[3][2] = body->position.z;
    out->m[3][3] = 1.0f;
}
