// The constraint solver on box scenes at 1/60 s: a stack of 10, a 15-box
// pyramid, and a pile that fills the world's 768-record contact list. Each
// benchmark settles its scene first, then times PHYS_step alone on a copy of
// one frame's contacts and bodies, so collision is not counted. The pile's
// goal is 2 ms or less a step.
//
// Then one box resting on the floor: the pair routine's contact generations a
// second (the goal is 200,000 or more).
//
// When Bullet is found (VANTREL_BULLET) the same scenes (boxes of the same
// sizes, masses and friction over the same floor, settled for the same frames;
// the rig's hinges as hinges and its universal joints as cone-twist joints at
// the same anchors) run in it beside ours, timing its constraint solver alone
// on one frame's contact manifolds and joints, each run from the same
// velocities and cached impulses.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "../tests/dynamics/scene_harness.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/universal_joint.h"

#ifdef VANTREL_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

using physics_test::BoxScene;

constexpr float kDt = 1.0f / 60.0f;

void settle(BoxScene& scene, int frames) {
    for (int i = 0; i < frames; ++i) scene.step(kDt);
    for (auto& b : scene.boxes) {
        PHYS_integrate(&b->body, kDt);
        b->shape.MatchBody(b->body);
    }
    scene.collide();
}

void runSolver(benchmark::State& state, BoxScene& scene) {
    std::vector<RIGIDBODY> bodies;
    for (auto& b : scene.boxes) bodies.push_back(b->body);
    const std::vector<CONTACT> contacts = scene.contacts;
    scene.info.timestep = kDt;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < bodies.size(); ++i) scene.boxes[i]->body = bodies[i];
        scene.contacts = contacts;
        state.ResumeTiming();
        scene.solve();
        benchmark::DoNotOptimize(scene.boxes[0]->body.velocity);
    }
    state.counters["contacts"] = static_cast<double>(scene.contactCount);
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StackOfTen(benchmark::State& state) {
    BoxScene scene;
    physics_test::addStackOfTen(scene);
    settle(scene, 120);
    runSolver(state, scene);
}
BENCHMARK(BM_StackOfTen);

void BM_Pyramid15(benchmark::State& state) {
    BoxScene scene;
    physics_test::addPyramid15(scene);
    settle(scene, 120);
    runSolver(state, scene);
}
BENCHMARK(BM_Pyramid15);

void BM_FullContactList(benchmark::State& state) {
    BoxScene scene;
    physics_test::addThreeLayerPile(scene);
    settle(scene, 90);
    runSolver(state, scene);
}
BENCHMARK(BM_FullContactList);

// An 11-body rig lying on the floor: hinges at the elbows and knees,
// universal joints elsewhere. A frame's 12 ragdoll sub-steps need about
// 10,000 solver steps per second to stay within 1.2 ms.
void BM_RagdollRig(benchmark::State& state) {
    BoxScene scene;
    physics_test::addRagdollRig(scene);
    settle(scene, 60);
    runSolver(state, scene);
}
BENCHMARK(BM_RagdollRig);

// A unit box resting on the floor, a millimetre into it as a settled body sits.
void BM_BoxOnFloorContacts(benchmark::State& state) {
    BoxScene scene;
    physics_test::BoxBody box;
    PHYS_initBody(&box.body);
    PHYS_setPosition(&box.body, VEC3{0.0f, 0.0f, 0.499f});
    PHYS_integrate(&box.body, 0.0f);
    COLSHAPE_initBox(&box.shape, box.body.position, 1.0f, 1.0f, 1.0f, &box.body);
    box.shape.MatchBody(box.body);
    CONTACT records[SIM_CONTACTS_PER_CALL];
    uint32_t found = 0;
    for (auto _ : state) {
        found = SIM_CONTACTS_PER_CALL;
        COLL_contacts(box.shape, scene.floor, records, &found);
        benchmark::DoNotOptimize(records[0].depth);
    }
    state.counters["contacts"] = static_cast<double>(found);
    state.counters["generations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxOnFloorContacts);

#ifdef VANTREL_BULLET

// One of our box scenes rebuilt in Bullet: the same boxes from their starting
// places, the floor as a box with its top face at z = 0.
class BulletBoxes {
public:
    explicit BulletBoxes(const BoxScene& scene)
        : dispatcher_(&configuration_), world_(&dispatcher_, &broadphase_, &solver_, &configuration_) {
        world_.setGravity(btVector3(physics_test::kGravity.x, physics_test::kGravity.y, physics_test::kGravity.z));
        const VEC3& floorHalf = scene.floor.halfExtents;
        addBody(btVector3(0.0f, 0.0f, -floorHalf.z), btVector3(floorHalf.x, floorHalf.y, floorHalf.z), 0.0f,
                scene.floor.coefficientB);
        std::map<const RIGIDBODY*, btRigidBody*> ours;
        for (const auto& b : scene.boxes) {
            const VEC3& half = b->shape.halfExtents;
            addBody(btVector3(b->body.position.x, b->body.position.y, b->body.position.z),
                    btVector3(half.x, half.y, half.z), b->body.mass, b->shape.coefficientB);
            ours[&b->body] = bodies_.back().get();
        }
        // The joints join bodies that have not turned yet, so each anchor in a body's own axes
        // is its pivot, and the hinge's axis in B's axes is its axis in A's too.
        auto pivot = [](const VEC3& anchor) { return btVector3(anchor.x, anchor.y, anchor.z); };
        for (const PHYS_HINGE& h : scene.hinges) {
            const btVector3 axis(h.axisInB.x, h.axisInB.y, h.axisInB.z);
            auto joint = std::make_unique<btHingeConstraint>(*ours[h.bodyA], *ours[h.bodyB], pivot(h.anchorA),
                                                             pivot(h.anchorB), axis, axis);
            joint->setLimit(h.lower, h.upper);
            addJoint(std::move(joint));
        }
        for (const PHYS_UNIVERSAL& u : scene.universals) {
            btTransform frameA, frameB;
            frameA.setIdentity();
            frameA.setOrigin(pivot(u.anchorA));
            frameB.setIdentity();
            frameB.setOrigin(pivot(u.anchorB));
            auto joint = std::make_unique<btConeTwistConstraint>(*ours[u.bodyA], *ours[u.bodyB], frameA, frameB);
            joint->setLimit(0.6f, 0.4f, 0.3f);
            addJoint(std::move(joint));
        }
    }

    ~BulletBoxes() {
        for (auto& joint : joints_) world_.removeConstraint(joint.get());
        for (auto& body : bodies_) world_.removeRigidBody(body.get());
    }

    void settle(int frames) {
        for (int i = 0; i < frames; ++i) world_.stepSimulation(kDt, 1, kDt);
        world_.performDiscreteCollisionDetection();
    }

    // Times the solver over the current manifolds; every run starts from the
    // same body velocities and cached impulses (its warm start).
    void runSolver(benchmark::State& state) {
        std::vector<btCollisionObject*> objects;
        std::vector<btVector3> linear, angular;
        for (auto& body : bodies_) {
            objects.push_back(body.get());
            linear.push_back(body->getLinearVelocity());
            angular.push_back(body->getAngularVelocity());
        }
        const int manifoldCount = dispatcher_.getNumManifolds();
        btPersistentManifold** manifolds = dispatcher_.getInternalManifoldPointer();
        std::vector<btTypedConstraint*> joints;
        for (auto& joint : joints_) joints.push_back(joint.get());
        std::vector<btManifoldPoint> points;
        for (int m = 0; m < manifoldCount; ++m) {
            for (int k = 0; k < manifolds[m]->getNumContacts(); ++k) points.push_back(manifolds[m]->getContactPoint(k));
        }
        for (auto _ : state) {
            state.PauseTiming();
            for (size_t i = 0; i < bodies_.size(); ++i) {
                bodies_[i]->setLinearVelocity(linear[i]);
                bodies_[i]->setAngularVelocity(angular[i]);
            }
            size_t next = 0;
            for (int m = 0; m < manifoldCount; ++m) {
                for (int k = 0; k < manifolds[m]->getNumContacts(); ++k) {
                    manifolds[m]->getContactPoint(k) = points[next++];
                }
            }
            state.ResumeTiming();
            solver_.solveGroup(objects.data(), static_cast<int>(objects.size()), manifolds, manifoldCount,
                               joints.empty() ? nullptr : joints.data(), static_cast<int>(joints.size()),
                               world_.getSolverInfo(), nullptr, &dispatcher_);
            benchmark::DoNotOptimize(bodies_.back()->getLinearVelocity());
        }
        state.counters["contacts"] = static_cast<double>(points.size());
        state.counters["steps/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }

private:
    void addJoint(std::unique_ptr<btTypedConstraint> joint) {
        // Joined bodies are still tested against each other, as ours are.
        world_.addConstraint(joint.get(), false);
        joints_.push_back(std::move(joint));
    }

    void addBody(const btVector3& centre, const btVector3& half, float mass, float friction) {
        shapes_.push_back(std::make_unique<btBoxShape>(half));
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) shapes_.back()->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes_.back().get(), inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(centre);
        info.m_friction = friction;
        info.m_restitution = 0.0f;
        auto body = std::make_unique<btRigidBody>(info);
        // Ours never sleep; neither may Bullet's, or the solver would have nothing to do.
        body->setActivationState(DISABLE_DEACTIVATION);
        world_.addRigidBody(body.get());
        bodies_.push_back(std::move(body));
    }

    btDefaultCollisionConfiguration configuration_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    std::vector<std::unique_ptr<btBoxShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<btTypedConstraint>> joints_;
};

void runBullet(benchmark::State& state, void (*build)(BoxScene&), int frames) {
    BoxScene scene;
    build(scene);
    BulletBoxes bullet(scene);
    bullet.settle(frames);
    bullet.runSolver(state);
}

void BM_BulletStackOfTen(benchmark::State& state) {
    runBullet(state, physics_test::addStackOfTen, 120);
}
BENCHMARK(BM_BulletStackOfTen);

void BM_BulletPyramid15(benchmark::State& state) {
    runBullet(state, physics_test::addPyramid15, 120);
}
BENCHMARK(BM_BulletPyramid15);

void BM_BulletFullContactList(benchmark::State& state) {
    runBullet(state, physics_test::addThreeLayerPile, 90);
}
BENCHMARK(BM_BulletFullContactList);

void BM_BulletRagdollRig(benchmark::State& state) {
    runBullet(
        state, [](BoxScene& scene) { physics_test::addRagdollRig(scene); }, 60);
}
BENCHMARK(BM_BulletRagdollRig);

#endif

}  // namespace
