#include "collide/sphere_box_pairs.h"

#include <cmath>

#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "physics/contact.h"

int COLL_boxSphere(const CSpherePrimitive& sphere, CONTACT* record, const CBoxPrimitive& box) {
    const float r = sphere.radius;
    const VEC3 x = cv::toFrame(box.orientation, cv::sub(sphere.position, box.position));
    const VEC3& h = box.halfExtents;

    // Closest box point q in box coordinates and how many coordinates lie
    // outside (a coordinate exactly on a face counts as inside).
    VEC3 q = x;
    int outside = 0;
    for (int k = 0; k < 3; ++k) {
        const float xk = cv::at(x, k);
        const float hk = cv::at(h, k);
        if (xk > hk) {
            cv::set(q, k, hk);
            ++outside;
        } else if (xk < -hk) {
            cv::set(q, k, -hk);
            ++outside;
        }
    }

    if (outside > 0) {
        const VEC3 delta = cv::sub(q, x);
        const float distSq = cv::lengthSq(delta);
        if (outside == 1) {
            // A face region: the one non-zero component is the distance.
            const float dist = std::fabs(delta.x) + std::fabs(delta.y) + std::fabs(delta.z);
            if (dist > r) {
                return 0;
            }
        } else if (distSq > r * r) {
            return 0;
        }
        if (record == nullptr) {
            return 1;
        }
        // delta is non-zero here: some coordinate lies strictly outside.
        const float dist = std::sqrt(distSq);
        record->depth = r - dist;
        record->normal = cv::scale(cv::fromFrame(box.orientation, delta), 1.0f / dist);
        record->point = cv::add(box.position, cv::fromFrame(box.orientation, q));
        return 1;
    }

    // The centre is inside the box: always a contact, pushed out through the
    // face that needs the least travel.
    if (record == nullptr) {
        return 1;
    }
    const float e0 = h.x - std::fabs(x.x) + r;
    const float e1 = h.y - std::fabs(x.y) + r;
    const float e2 = h.z - std::fabs(x.z) + r;
    // The smallest travel, ties to the later axis (so a sphere at a cube's
    // centre leaves through z). Ties between x and y go to y even when z is
    // deeper: sending them to z would push out by far more than needed.
    int k = 2;
    if (e1 < e2) {
        k = 1;
    }
    if (e0 < (k == 1 ? e1 : e2)) {
        k = 0;
    }
    const float ek = k == 0 ? e0 : (k == 1 ? e1 : e2);
    const float xk = cv::at(x, k);
    // xk = 0 takes the negative face.
    const float sigma = xk > 0.0f ? -1.0f : 1.0f;
    VEC3 onFace = x;
    cv::set(onFace, k, -sigma * cv::at(h, k));
    record->normal = cv::scale(box.orientation[k], sigma);
    record->depth = ek;
    record->point = cv::add(box.position, cv::fromFrame(box.orientation, onFace));
    return 1;
}

float COLL_sphereSphere(const CSpherePrimitive& a, const CSpherePrimitive& b, VEC3* normal, VEC3* point) {
    const VEC3 n = cv::sub(a.position, b.position);
    *normal = n;
    const float distSq = cv::lengthSq(n);
    // Concentric spheres (below the smallest normal float) give no direction to
    // push along, so they make no contact.
    constexpr float kSmallestNormal = 1.17549435e-38f;
    if (distSq < kSmallestNormal) {
        return 0.0f;
    }
    const float radiusSum = a.radius + b.radius;
    if (radiusSum * radiusSum <= distSq) {
        return 0.0f;
    }
    const float dist = std::sqrt(distSq);
    *point = cv::madd(b.position, n, b.radius / radiusSum);
    *normal = cv::scale(n, 1.0f / dist);
    return radiusSum - dist;
}

int COLL_sphereBoxOverlap(const CBoxPrimitive& box, const CSpherePrimitive& sphere) {
    const double d[3] = {double(sphere.position.x) - double(box.position.x),
                         double(sphere.position.y) - double(box.position.y),
                         double(sphere.position.z) - double(box.position.z)};
    const float half[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
    int outsideCount = 0;
    double lastOutside = 0.0, outsideSq = 0.0;
    for (int i = 0; i < 3; ++i) {
        const VEC3& axis = box.orientation[i];
        const double along = std::fabs(d[0] * axis.x + d[1] * axis.y + d[2] * axis.z);
        const double beyond = along - double(half[i]);
        if (beyond > 0.0) {
            ++outsideCount;
            lastOutside = beyond;
            outsideSq += beyond * beyond;
        }
    }
    const double radius = sphere.radius;
    if (outsideCount == 0) return 1;
    // Beyond one face only: the distance to the box is that face's.
    if (outsideCount == 1) return radius >= lastOutside ? 1 : 0;
    return radius * radius >= outsideSq ? 1 : 0;
}
