#include "dynamics/solver_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "base/system/debug.h"
#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/contact_constraint.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/point_joint.h"
#include "dynamics/sim_info.h"
#include "dynamics/universal_joint.h"
#include "physics/rigid_body.h"

namespace {

PHYS_STEP_TRACE* gTrace = nullptr;

enum Kind : int32_t { kContact = 0, kPoint = 1, kHinge = 2, kUniversal = 3 };

struct Arrays {
    CONTACT* contacts;
    int32_t contactCount;
    PHYS_POINT* points;
    int32_t pointCount;
    PHYS_HINGE* hinges;
    int32_t hingeCount;
    PHYS_UNIVERSAL* universals;
    int32_t universalCount;
};

void clearLists(RIGIDBODY* body) {
    if (body == nullptr) return;
    PHYS_CONSTRAINT_LISTS& l = body->lists;
    l.contactCount[0] = l.contactCount[1] = 0;
    l.pointCount[0] = l.pointCount[1] = 0;
    l.hingeCount[0] = l.hingeCount[1] = 0;
    l.universalCount[0] = l.universalCount[1] = 0;
}

// One side's list of one kind in a body.
struct ListRef {
    int16_t* count;
    int16_t* entries;
    int32_t capacity;
};

// Registers a constraint with its bodies (side 0 for body A, side 1 for body
// B); whether either list took it. A full list takes no more entries.
template <class Access>
bool registerWith(RIGIDBODY* a, RIGIDBODY* b, int32_t index, Access access) {
    bool registered = false;
    RIGIDBODY* bodies[2] = {a, b};
    for (int side = 0; side < 2; ++side) {
        if (bodies[side] == nullptr) continue;
        const ListRef list = access(bodies[side]->lists, side);
        if (*list.count < list.capacity) {
            list.entries[(*list.count)++] = static_cast<int16_t>(index);
            registered = true;
        }
    }
    return registered;
}

ListRef contactList(PHYS_CONSTRAINT_LISTS& l, int side) {
    return ListRef{&l.contactCount[side], l.contacts[side], PHYS_BODY_CONTACTS_PER_SIDE};
}

ListRef pointList(PHYS_CONSTRAINT_LISTS& l, int side) {
    return ListRef{&l.pointCount[side], l.points[side], PHYS_BODY_POINTS_PER_SIDE};
}

ListRef hingeList(PHYS_CONSTRAINT_LISTS& l, int side) {
    return ListRef{&l.hingeCount[side], l.hinges[side], PHYS_BODY_HINGES_PER_SIDE};
}

ListRef universalList(PHYS_CONSTRAINT_LISTS& l, int side) {
    return ListRef{&l.universalCount[side], l.universals[side], PHYS_BODY_UNIVERSALS_PER_SIDE};
}

void PHYS_notifyVelocityChange(const RIGIDBODY* body, const float dv[3], const float dw[3], const Arrays& arrays) {
    const PHYS_CONSTRAINT_LISTS& l = body->lists;
    CONTACT_velocityChangedList(arrays.contacts, l.contacts[0], l.contactCount[0], true, dv, dw);
    CONTACT_velocityChangedList(arrays.contacts, l.contacts[1], l.contactCount[1], false, dv, dw);
    for (int k = 0; k < l.pointCount[0]; ++k) POINT_velocityChangedA(&arrays.points[l.points[0][k]], dv, dw);
    for (int k = 0; k < l.pointCount[1]; ++k) POINT_velocityChangedB(&arrays.points[l.points[1][k]], dv, dw);
    for (int k = 0; k < l.hingeCount[0]; ++k) HINGE_velocityChangedA(&arrays.hinges[l.hinges[0][k]], dv, dw);
    for (int k = 0; k < l.hingeCount[1]; ++k) HINGE_velocityChangedB(&arrays.hinges[l.hinges[1][k]], dv, dw);
    for (int k = 0; k < l.universalCount[0]; ++k) {
        UNIVERSAL_velocityChangedA(&arrays.universals[l.universals[0][k]], dv, dw);
    }
    for (int k = 0; k < l.universalCount[1]; ++k) {
        UNIVERSAL_velocityChangedB(&arrays.universals[l.universals[1][k]], dv, dw);
    }
}

void PHYS_notifyMotionChange(const RIGIDBODY* body, const float dv[3], const float dw[3], float time,
                             const Arrays& arrays) {
    const PHYS_CONSTRAINT_LISTS& l = body->lists;
    CONTACT_motionChangedList(arrays.contacts, l.contacts[0], l.contactCount[0], true, dv, dw, time);
    CONTACT_motionChangedList(arrays.contacts, l.contacts[1], l.contactCount[1], false, dv, dw, time);
    for (int k = 0; k < l.pointCount[0]; ++k) POINT_motionChangedA(&arrays.points[l.points[0][k]], dv, dw, time);
    for (int k = 0; k < l.pointCount[1]; ++k) POINT_motionChangedB(&arrays.points[l.points[1][k]], dv, dw, time);
    for (int k = 0; k < l.hingeCount[0]; ++k) HINGE_motionChangedA(&arrays.hinges[l.hinges[0][k]], dv, dw, time);
    for (int k = 0; k < l.hingeCount[1]; ++k) HINGE_motionChangedB(&arrays.hinges[l.hinges[1][k]], dv, dw, time);
    for (int k = 0; k < l.universalCount[0]; ++k) {
        UNIVERSAL_motionChangedA(&arrays.universals[l.universals[0][k]], dv, dw, time);
    }
    for (int k = 0; k < l.universalCount[1]; ++k) {
        UNIVERSAL_motionChangedB(&arrays.universals[l.universals[1][k]], dv, dw, time);
    }
}

// Runs the velocity (or motion) notification for body A then body B of a
// resolved constraint, each with its third of the blocks.
void notifyPairVelocity(RIGIDBODY* a, RIGIDBODY* b, const float lin[6], const float ang[6], const Arrays& arrays) {
    if (a != nullptr) PHYS_notifyVelocityChange(a, lin, ang, arrays);
    if (b != nullptr) PHYS_notifyVelocityChange(b, lin + 3, ang + 3, arrays);
}

void notifyPairMotion(RIGIDBODY* a, RIGIDBODY* b, const float lin[6], const float ang[6], float time,
                      const Arrays& arrays) {
    if (a != nullptr) PHYS_notifyMotionChange(a, lin, ang, time, arrays);
    if (b != nullptr) PHYS_notifyMotionChange(b, lin + 3, ang + 3, time, arrays);
}

// Resolves one joint's position (then its motion is reported) or velocity row, and reports the
// velocity change to both bodies; the three joint kinds differ only in their solvers.
template <typename Joint, typename SolvePosition, typename SolveVelocity>
void resolveJoint(Joint* joint, bool position, const SIMINFO* info, const Arrays& arrays, SolvePosition solvePosition,
                  SolveVelocity solveVelocity) {
    float lin[6], ang[6];
    if (position) {
        solvePosition(joint, info, lin, ang);
        notifyPairMotion(joint->bodyA, joint->bodyB, lin, ang, info->projection_time, arrays);
    } else {
        solveVelocity(joint, info, lin, ang);
    }
    notifyPairVelocity(joint->bodyA, joint->bodyB, lin, ang, arrays);
}

void applyVelocityChange(RIGIDBODY* body, const float dv[3], const float dw[3], const Arrays& arrays) {
    body->velocity = cv::add(body->velocity, VEC3{dv[0], dv[1], dv[2]});
    PHYS_clampComponents(&body->velocity, PHYS_MAX_LINEAR_VELOCITY);
    body->angularVelocity = cv::add(body->angularVelocity, VEC3{dw[0], dw[1], dw[2]});
    PHYS_clampComponents(&body->angularVelocity, PHYS_MAX_ANGULAR_VELOCITY);
    PHYS_notifyVelocityChange(body, dv, dw, arrays);
}

void applyContactVelocity(CONTACT* c, const float lin[6], const float ang[6], const Arrays& arrays) {
    if (c->bodyA != nullptr) applyVelocityChange(c->bodyA, lin, ang, arrays);
    if (c->bodyB != nullptr) applyVelocityChange(c->bodyB, lin + 3, ang + 3, arrays);
}

void resolveContactVelocity(int32_t index, const Arrays& arrays, const SIMINFO* info) {
    CONTACT* c = &arrays.contacts[index];
    float lin[6], ang[6], posLin[6], posAng[6];
    bool errorPending = false;
    if (info->use_contact_pairs) {
        CONTACT_trialNormalResponse(c, lin, ang);
        if (PHYS_resolveContactCone(arrays.contacts, index, lin, ang, info)) {
            applyContactVelocity(c, lin, ang, arrays);
            if (info->do_error_resolution_for_contacts) {
                errorPending = PHYS_resolveContactPairPosition(arrays.contacts, index, posLin, posAng, info) != 0;
            }
        } else {
            if (c->friction != 0.0f) {
                errorPending = CONTACT_resolveVelocity(c, lin, ang, posLin, posAng, info, 0.0f) != 0;
            } else if (c->displacement[0] < 0.0f && info->do_error_resolution_for_contacts) {
                CONTACT_resolvePosition(c, posLin, posAng, info);
                errorPending = true;
            }
            applyContactVelocity(c, lin, ang, arrays);
        }
    } else {
        errorPending = CONTACT_resolveVelocity(c, lin, ang, posLin, posAng, info, 0.0f) != 0;
        applyContactVelocity(c, lin, ang, arrays);
    }
    if (errorPending) {
        notifyPairMotion(c->bodyA, c->bodyB, posLin, posAng, info->projection_time, arrays);
    }
}

void resolveContactPosition(int32_t index, const Arrays& arrays, const SIMINFO* info) {
    CONTACT* c = &arrays.contacts[index];
    float lin[6], ang[6];
    CONTACT_resolvePosition(c, lin, ang, info);
    notifyPairMotion(c->bodyA, c->bodyB, lin, ang, info->projection_time, arrays);
}

// The violation measures of every constraint, one entry a constraint holding
// the larger of its two measures, in blocks of kBlock entries that each keep
// their own winner. Measures are ranked the way a full scan would visit them
// (contact velocity, contact position, point position, point velocity, hinge
// position, hinge velocity, universal position, universal velocity; by index
// within each), and of two equal violations the one of lower rank counts as the
// larger, so the winner of the blocks' winners is the first of the most
// violated: exactly the winner of a scan that takes a candidate only when it is
// strictly greater. A resolution changes only the cached errors of the
// constraints on its two bodies, so after each one only their entries are
// measured again; a block that holds one of them finds its winner again before
// the next winner is read, a pass over kBlock keys done a few lanes at a time,
// and the blocks' winners are compared in a short pass. That is cheaper than
// keeping a tree of all the entries ordered: an entry's measure is a float or
// two, and a tree spends more on the branches of its compares than a pass spends on its loads.
class ViolationOrder {
public:
    struct Winner {
        int32_t kind;
        int32_t index;
        bool position;
    };

    void build(const Arrays& arrays, const SIMINFO* info) {
        arrays_ = arrays;
        info_ = info;
        const int32_t counts[kKinds] = {arrays.contactCount, arrays.pointCount, arrays.hingeCount,
                                        arrays.universalCount};
        gated_[kContact][0] = info->do_collision_resolution_for_contacts != 0;
        gated_[kContact][1] = info->do_error_resolution_for_contacts != 0;
        gated_[kPoint][0] = info->do_collision_resolution_for_joints != 0;
        gated_[kPoint][1] = info->do_error_resolution_for_joints != 0;
        gated_[kHinge][0] = info->do_collision_resolution_for_hinges != 0;
        gated_[kHinge][1] = info->do_error_resolution_for_hinges != 0;
        gated_[kUniversal][0] = info->do_collision_resolution_for_universals != 0;
        gated_[kUniversal][1] = info->do_error_resolution_for_universals != 0;
        // An ungated measure multiplies by 0, which `positive` turns into 0 whatever the error.
        velocityScale_ = gated_[kContact][0] ? -info->timestep : 0.0f;
        positionScale_ = gated_[kContact][1] ? -1.0f : 0.0f;
        int32_t entries = 0;
        for (int32_t kind = 0; kind < kKinds; ++kind) {
            if (counts[kind] > kIndexMask) {
                DEBUG_abortPrintf("PHYS_step: %d constraints of one kind, more than the solver orders",
                                  static_cast<int>(counts[kind]));
            }
            first_[kind] = entries;
            entries += counts[kind];
        }
        blocks_ = (entries + kBlock - 1) / kBlock;
        const size_t padded = static_cast<size_t>(blocks_) * kBlock;
        // Padding never wins: its key is 0 and only positive keys do.
        keys_.assign(padded, 0.0f);
        orders_.assign(padded, ~0u);
        best_.assign(static_cast<size_t>(blocks_), Entry{0.0f, ~0u});
        stale_.assign(static_cast<size_t>((blocks_ + 63) / 64), 0u);
        for (int32_t kind = 0; kind < kKinds; ++kind) {
            for (int32_t index = 0; index < counts[kind]; ++index) {
                const Entry entry = measure(kind, index);
                const size_t id = static_cast<size_t>(first_[kind] + index);
                keys_[id] = entry.key;
                orders_[id] = entry.order;
            }
        }
        for (int32_t b = 0; b < blocks_; ++b) best_[b] = blockWinner(b);
    }

    // False when nothing is violated.
    bool worst(Winner* winner) {
        for (size_t word = 0; word < stale_.size(); ++word) {
            for (uint64_t bits = stale_[word]; bits != 0; bits &= bits - 1) {
                const int32_t b = static_cast<int32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
                best_[b] = blockWinner(b);
            }
            stale_[word] = 0;
        }
        Entry top{0.0f, ~0u};
        for (const Entry& entry : best_) {
            if (entry.key > top.key || (entry.key == top.key && entry.order < top.order)) top = entry;
        }
        if (!(top.key > 0.0f)) return false;
        const uint32_t rank = top.order >> kRankShift;
        winner->kind = static_cast<int32_t>(rank >> 1);
        winner->index = static_cast<int32_t>(top.order & kIndexMask);
        // Contacts are visited velocity first, joints position first.
        winner->position = (rank & 1u) == (winner->kind == kContact ? 1u : 0u);
        return true;
    }

    // Measures one constraint again, after its cached errors may have changed;
    // its block finds its winner again before the next winner is read.
    void refresh(int32_t kind, int32_t index) {
        if (kind == kContact) {
            refreshContact(index);
        } else {
            store(first_[kind] + index, measure(kind, index));
        }
    }

    // Measures again every constraint that a change of `body` reaches (one
    // between the two moved bodies is measured twice, to the same entry).
    void refreshBody(const RIGIDBODY* body) {
        if (body == nullptr) return;
        const PHYS_CONSTRAINT_LISTS& l = body->lists;
        for (int side = 0; side < 2; ++side) {
            for (int k = 0; k < l.contactCount[side]; ++k) refreshContact(l.contacts[side][k]);
            for (int k = 0; k < l.pointCount[side]; ++k) refresh(kPoint, l.points[side][k]);
            for (int k = 0; k < l.hingeCount[side]; ++k) refresh(kHinge, l.hinges[side][k]);
            for (int k = 0; k < l.universalCount[side]; ++k) refresh(kUniversal, l.universals[side][k]);
        }
    }

private:
    static constexpr int32_t kKinds = 4;
    // An entry's order: the measure's rank (kind x 2, plus 1 for the one visited second) above the index.
    static constexpr uint32_t kRankShift = 28;
    static constexpr int32_t kIndexMask = (1 << kRankShift) - 1;
    // Entries a block: a multiple of the four lanes its pass takes at a time.
    static constexpr int32_t kBlock = 32;

    struct Entry {
        float key;  // the violation; 0 when not violated
        uint32_t order;
    };

    // Most neighbours' measures do change, so an entry is written and its block marked without a compare.
    void store(int32_t id, const Entry& entry) {
        keys_[id] = entry.key;
        orders_[id] = entry.order;
        const uint32_t b = static_cast<uint32_t>(id) / kBlock;
        stale_[b >> 6] |= uint64_t{1} << (b & 63u);
    }

    // Contacts come first in the numbering, so a contact's entry is its index.
    void refreshContact(int32_t index) { store(index, measureContact(index)); }

    // The block's largest key, of equal keys the lowest order; a key of 0 never wins, so a
    // block with nothing violated reports 0 and whichever order.
    Entry blockWinner(int32_t b) const {
        const float* keys = keys_.data() + static_cast<size_t>(b) * kBlock;
        const uint32_t* orders = orders_.data() + static_cast<size_t>(b) * kBlock;
#if defined(__SSE2__)
        // Keys are never NaN (a NaN measure counts as 0), so the lanes' maxima are the block's.
        __m128 top = _mm_loadu_ps(keys);
        for (int32_t i = 4; i < kBlock; i += 4) top = _mm_max_ps(top, _mm_loadu_ps(keys + i));
        top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
        top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 0, 1)));
        const float key = _mm_cvtss_f32(top);
        if (!(key > 0.0f)) return Entry{0.0f, ~0u};
        uint32_t order = ~0u;
        for (int32_t i = 0; i < kBlock; i += 4) {
            int mask = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(keys + i), top));
            while (mask != 0) {
                const int lane = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                if (orders[i + lane] < order) order = orders[i + lane];
            }
        }
        return Entry{key, order};
#else
        Entry best{0.0f, ~0u};
        for (int32_t i = 0; i < kBlock; ++i) {
            if (keys[i] > best.key || (keys[i] == best.key && orders[i] < best.order)) best = Entry{keys[i], orders[i]};
        }
        return best.key > 0.0f ? best : Entry{0.0f, ~0u};
#endif
    }

    // Only positive violations compete; anything else (NaN included) is a 0 that never wins.
    static float positive(float v) {
        return v > 0.0f ? v : 0.0f;
    }

    Entry measureContact(int32_t index) const {
        const CONTACT& c = arrays_.contacts[index];
        const float velocity = positive(velocityScale_ * c.velocity[0]);
        const float position = positive(positionScale_ * c.displacement[0]);
        // Velocity is visited first: position takes the entry only when strictly larger.
        return position > velocity ? Entry{position, (1u << kRankShift) | static_cast<uint32_t>(index)}
                                   : Entry{velocity, static_cast<uint32_t>(index)};
    }

    Entry measure(int32_t kind, int32_t index) const {
        if (kind == kContact) return measureContact(index);
        float velocity = 0.0f, position = 0.0f;
        switch (kind) {
            case kPoint: {
                const PHYS_POINT& p = arrays_.points[index];
                if (p.setUp < 0) break;
                if (gated_[kPoint][0]) velocity = positive(PHYS_pointVelocityViolation(&p, info_));
                if (gated_[kPoint][1]) position = positive(PHYS_pointPositionViolation(&p));
                break;
            }
            case kHinge: {
                const PHYS_HINGE& h = arrays_.hinges[index];
                if (h.setUp < 0) break;
                if (gated_[kHinge][0]) velocity = positive(PHYS_hingeVelocityViolation(&h, info_));
                if (gated_[kHinge][1]) position = positive(PHYS_hingePositionViolation(&h, info_));
                break;
            }
            default: {
                const PHYS_UNIVERSAL& u = arrays_.universals[index];
                if (u.setUp < 0) break;
                if (gated_[kUniversal][0]) velocity = positive(PHYS_universalVelocityViolation(&u, info_));
                if (gated_[kUniversal][1]) position = positive(PHYS_universalPositionViolation(&u, info_));
                break;
            }
        }
        // Joints are visited position first: velocity takes the entry only when strictly larger.
        const bool takePosition = !(velocity > position);
        const uint32_t rank = static_cast<uint32_t>(2 * kind) + (takePosition ? 0u : 1u);
        return Entry{takePosition ? position : velocity, (rank << kRankShift) | static_cast<uint32_t>(index)};
    }

    Arrays arrays_{};
    const SIMINFO* info_ = nullptr;
    // What a contact's normal velocity and separation are multiplied by to make its two measures.
    float velocityScale_ = 0.0f;
    float positionScale_ = 0.0f;
    // Whether each kind's velocity [0] and position [1] measures take part.
    bool gated_[kKinds][2]{};
    // Constraints are numbered kind after kind: contacts, points, hinges, universals.
    int32_t first_[kKinds]{};
    int32_t blocks_ = 0;
    // Each constraint's larger measure and its order, padded to whole blocks.
    std::vector<float> keys_;
    std::vector<uint32_t> orders_;
    // Each block's winner, and a bit for each block whose entries changed since it was found.
    std::vector<Entry> best_;
    std::vector<uint64_t> stale_;
};

// The winner itself (whose own errors change even when a full list kept it from
// its bodies' notifications), its pair partner, and everything on its bodies.
void refreshAfterResolution(ViolationOrder& order, const Arrays& arrays, int32_t kind, int32_t index) {
    const RIGIDBODY* a = nullptr;
    const RIGIDBODY* b = nullptr;
    switch (kind) {
        case kContact: {
            const CONTACT& c = arrays.contacts[index];
            a = c.bodyA;
            b = c.bodyB;
            break;
        }
        case kPoint:
            a = arrays.points[index].bodyA;
            b = arrays.points[index].bodyB;
            break;
        case kHinge:
            a = arrays.hinges[index].bodyA;
            b = arrays.hinges[index].bodyB;
            break;
        default:
            a = arrays.universals[index].bodyA;
            b = arrays.universals[index].bodyB;
            break;
    }
    order.refresh(kind, index);
    if (kind == kContact && arrays.contacts[index].partner >= 0) {
        order.refresh(kContact, arrays.contacts[index].partner);
    }
    order.refreshBody(a);
    if (b != a) order.refreshBody(b);
}

// One order a thread: it keeps its storage from step to step, so a steady simulation allocates nothing here.
ViolationOrder& threadOrder() {
    thread_local ViolationOrder order;
    return order;
}

}  // namespace

void PHYS_setStepTrace(PHYS_STEP_TRACE* trace) {
    gTrace = trace;
}

void PHYS_writeDerivedInfo(SIMINFO* info) {
    const float ratio = info->penetration_tolerance / info->angular_tolerance;
    info->angular_error_weight = ratio * ratio;
    info->inverse_timestep = 1.0f / info->timestep;
    info->projection_time = info->projection_timestep_multiplier * info->timestep;
    info->inverse_projection_time = 1.0f / info->projection_time;
    info->contact_relaxation_time = info->contacts_relaxation_timestep_multiplier * info->timestep;
    if (info->contact_relaxation_time != 0.0f) {
        info->inverse_contact_relaxation_time = 1.0f / info->contact_relaxation_time;
    }
}

int32_t PHYS_iterationBudget(int32_t registered, float coefficient) {
    const float budget = static_cast<float>(registered) * coefficient;
    if (!(budget >= 1.0f)) {
        return 0;
    }
    if (budget >= 2147483520.0f) {
        return 2147483520;
    }
    return static_cast<int32_t>(budget);
}

int32_t PHYS_step(CONTACT* contacts, int32_t contactCount, PHYS_POINT* points, int32_t pointCount, PHYS_HINGE* hinges,
                  int32_t hingeCount, PHYS_UNIVERSAL* universals, int32_t universalCount, SIMINFO* info) {
    if (!std::isfinite(info->timestep) || !(info->timestep > 0.0f)) {
        return 0;
    }
    if (contacts == nullptr) contactCount = 0;
    if (points == nullptr) pointCount = 0;
    if (hinges == nullptr) hingeCount = 0;
    if (universals == nullptr) universalCount = 0;
    const Arrays arrays{contacts, contactCount, points, pointCount, hinges, hingeCount, universals, universalCount};
    PHYS_writeDerivedInfo(info);

    for (int32_t i = 0; i < contactCount; ++i) {
        clearLists(contacts[i].bodyA);
        clearLists(contacts[i].bodyB);
    }
    for (int32_t i = 0; i < pointCount; ++i) {
        clearLists(points[i].bodyA);
        clearLists(points[i].bodyB);
    }
    for (int32_t i = 0; i < hingeCount; ++i) {
        clearLists(hinges[i].bodyA);
        clearLists(hinges[i].bodyB);
    }
    for (int32_t i = 0; i < universalCount; ++i) {
        clearLists(universals[i].bodyA);
        clearLists(universals[i].bodyB);
    }

    int32_t registered = 0;
    for (int32_t i = 0; i < contactCount; ++i) {
        CONTACT* c = &contacts[i];
        if (c->bodyA == nullptr && c->bodyB == nullptr) {
            // Nothing can move: never scanned, so it must not count toward the budget either.
            c->velocity[0] = 0.0f;
            c->displacement[0] = 0.0f;
            continue;
        }
        CONTACT_prepare(c, info);
        if (registerWith(c->bodyA, c->bodyB, i, contactList)) {
            ++registered;
        }
    }

    for (int32_t i = 0; i < pointCount; ++i) {
        PHYS_preparePoint(&points[i], info);
        if (registerWith(points[i].bodyA, points[i].bodyB, i, pointList)) {
            ++registered;
        }
    }

    for (int32_t i = 0; i < hingeCount; ++i) {
        PHYS_prepareHinge(&hinges[i], info);
        if (registerWith(hinges[i].bodyA, hinges[i].bodyB, i, hingeList)) {
            ++registered;
        }
    }

    for (int32_t i = 0; i < universalCount; ++i) {
        PHYS_prepareUniversal(&universals[i], info);
        if (registerWith(universals[i].bodyA, universals[i].bodyB, i, universalList)) {
            ++registered;
        }
    }

    const int32_t budget = PHYS_iterationBudget(registered, info->max_NO_iterations_coeffecient);
    if (gTrace != nullptr) {
        gTrace->registered = registered;
        gTrace->iterations = 0;
        gTrace->recorded = 0;
    }
    ViolationOrder& order = threadOrder();
    order.build(arrays, info);
    for (int32_t iteration = 0; iteration < budget; ++iteration) {
        ViolationOrder::Winner best;
        if (!order.worst(&best)) {
            break;
        }
        if (gTrace != nullptr) {
            ++gTrace->iterations;
            if (gTrace->recorded < PHYS_STEP_TRACE::kCapacity) {
                gTrace->winners[gTrace->recorded++] = {best.kind, best.index, best.position ? 1 : 0};
            }
        }
        if (best.kind == kContact) {
            if (best.position) {
                resolveContactPosition(best.index, arrays, info);
            } else {
                resolveContactVelocity(best.index, arrays, info);
            }
        } else if (best.kind == kPoint) {
            resolveJoint(
                &points[best.index], best.position, info, arrays,
                [](PHYS_POINT* j, const SIMINFO* si, float* lin, float* ang) {
                    PHYS_solvePointPosition(j, lin, ang, si);
                },
                [](PHYS_POINT* j, const SIMINFO* si, float* lin, float* ang) {
                    PHYS_solvePointVelocity(j, lin, ang, si);
                });
        } else if (best.kind == kHinge) {
            resolveJoint(&hinges[best.index], best.position, info, arrays, PHYS_solveHingePosition,
                         PHYS_solveHingeVelocity);
        } else {
            resolveJoint(&universals[best.index], best.position, info, arrays, PHYS_solveUniversalPosition,
                         PHYS_solveUniversalVelocity);
        }
        refreshAfterResolution(order, arrays, best.kind, best.index);
    }
    return 0;
}
