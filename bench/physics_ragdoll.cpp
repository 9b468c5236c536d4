// One ragdoll update of a 1/30 s frame (three sub-steps) with four limp
// characters falling onto a generated floor: the sample humanoid rig of 11
// bodies and 10 joints in each of the four slots, seeded from a standing pose
// 1 m above the floor, each run covering the first second of the fall (the
// landing included). The goal is 1 ms or less a frame.
//
// When Bullet is found (VANTREL_BULLET) four rigs of the same bodies (boxes,
// a sphere and capsules of the same sizes and masses, hinges at the elbows and
// knees, cone-twist joints elsewhere, at the same anchors) fall onto the same
// floor, stepped three times per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "bench_data_tree.h"
#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"
#include "dynamics/crib_build.h"
#include "dynamics/sim_world.h"
#include "dynamics/tree_contacts.h"
#include "game/cells/cell.h"
#include "game/cells/cellport_bin.h"
#include "game/cells/portal.h"
#include "game/characters/char_anim.h"
#include "game/characters/corpse.h"
#include "game/entities/level_selection.h"
#include "game/furniture/furniture.h"
#include "game/ragdoll/ragdoll.h"
#include "lib/cellport_writer.h"
#include "lib/collision_model_writer.h"
#include "lib/cribs_ini_writer.h"
#include "lib/mesh_generator.h"
#include "lm/instance/lm_instance.h"
#include "physics/crib.h"
#include "physics/sim.h"
#include "platform/kernel/platform_folders.h"

#ifdef VANTREL_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr int kRagdolls = 4;
constexpr float kFrame = 1.0f / 30.0f;
// 30 frames of 1/30 s make one second of falling before runFalls stands the rigs up again.
constexpr int kFramesPerRun = 30;

// Spreads the rigs 3 m apart along x, with every second one shifted in y. k = 0 to 3 gives x =
// -4.5, -1.5, 1.5, 4.5 and y = 0, 0.5, 0, 0.5, all inside the hall's half extents of 10.
VEC3 dropPoint(int k) {
    return VEC3{-4.5f + 3.0f * float(k), 0.5f * float(k % 2), 1.0f};
}

MATRIX identity() {
    MATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Both scenes take their floor from this one call, so changing its arguments changes the ground
// for both simulators together.
tools::TriangleMesh floorMesh() {
    tools::TriangleMesh mesh;
    tools::appendTerrain(mesh, 20, 20, 1.0f, 0.0f, 1);
    return mesh;
}

class RagdollLevel {
public:
    // Builds the level from written files and in-memory data. A step that fails returns early and
    // leaves ok false, which the benchmark must test before it calls reset() or frame().
    RagdollLevel() {
        if (!tree_.open("places/bench/r01")) return;
        write("chars/global/cribs.ini", tools::writeCribsIni(tools::sampleCribRig()));

        tools::CellportDescription level;
        tools::CellportCell hall;
        hall.name = "hall";
        hall.centre = VEC3{0.0f, 0.0f, 0.0f};
        hall.halfExtents = VEC3{10.0f, 10.0f, 5.0f};
        level.cells.push_back(hall);
        write("places/bench/r01/cells/hall.wcd", "");
        const std::vector<uint8_t> bytes = tools::writeCellport(level);
        if (CELLBIN_loadMemory(&bin_, bytes.data(), bytes.size(), "CELLPORT.BIN") != 1) return;
        SIM_create();
        CRIBS_init();
        FURNITURE::Init();
        CELL::BeginLevel();
        CELL::SetupCells(&bin_, 0);
        PORTAL::SetupAll(&bin_);
        CELL::LinkPortals(&bin_, 0);
        cell_ = CELL::FindByName(STRING_hashNoCase(0, "hall"));
        // A crib with no live bodies counts as a failure too, since the benchmark would otherwise
        // time an update with nothing to simulate.
        if (cell_ == nullptr || RAGDOLL_slotCrib(0) == nullptr || RAGDOLL_slotCrib(0)->liveBodyCount == 0) return;
        // The flags are set by hand because hall.wcd is empty: the cell's collision comes from the
        // model built below, not from its file.
        cell_->flags |= CELL_FLAG_LOADED | CELL_FLAG_ACTIVE;
        mesh_ = floorMesh();
        std::vector<uint8_t> model;
        if (!tools::buildCollisionModel(mesh_, {}, model, nullptr)) return;
        view_ = mesh_.view();
        SpanModelReader reader(model.data(), model.size());
        if (!model_.load(reader) || !AABBTREE_attachMesh(model_, &view_)) return;
        // The cell receives the addresses of model_ and view_, so both are members and must stay
        // in place until the destructor clears the tree.
        cell_->collision.tree = TREE_OWNER{&model_, &view_};

        // Identity first, so that a bone the crib does not write still holds a usable matrix.
        for (MATRIX& bone : restPose_) bone = identity();
        CRIB_writeBoneMatrices(RAGDOLL_slotCrib(0), restPose_);
        for (int k = 0; k < kRagdolls; ++k) people_.push_back(std::make_unique<Person>());
        ok = true;
    }

    // The characters go first, while their cell and the simulation still exist. The cell's tree is
    // cleared before the level ends because it points at members of this object, and the
    // simulation world goes last.
    ~RagdollLevel() {
        people_.clear();
        if (cell_ != nullptr) cell_->collision.tree = {};
        CRIBS_shutdown();
        FURNITURE::Unload();
        CELL::EndLevel();
        SIM_destroy(SIM_world);
    }

    // Every character standing again at its drop point, then killed.
    void reset() {
        for (int k = 0; k < kRagdolls; ++k) {
            Person& p = *people_[size_t(k)];
            // Gives up the ragdoll of the last fall before a new one is started, so the four
            // characters do not ask for more than the four slots.
            RAGDOLL_release(&p.entity.ragdoll);
            ANM_SKELETON* skeleton = CHARMODEL_skeleton(&p.animation.model);
            // The rest pose goes into pose[0] and current is set to 0, so the skeleton no longer
            // shows the pose in which the last fall ended.
            for (int i = 0; i < CHARMODEL_BONES; ++i) skeleton->pose[0][i] = restPose_[i];
            skeleton->current = 0;
            MATRIX& world = *CHARMODEL_world(&p.animation.model);
            // world is a reference into the model, so this wipes the old rotation and position
            // there. The translation then goes into row 3 of the matrix.
            world = identity();
            const VEC3 at = dropPoint(k);
            world.m[3][0] = at.x;
            world.m[3][1] = at.y;
            world.m[3][2] = at.z;
            CELL_ENTITY::SetCell(&p.entity, cell_);
            // Started last, because the ragdoll is seeded from the pose, the world matrix and the
            // cell set above.
            RAGDOLL_start(&p.entity, &p.entity.ragdoll, RAGDOLL_MODE_ANY_SLOT, 1, VEC3{});
        }
    }

    void frame() { RAGDOLL_update(kFrame); }

    // Each comparison adds 1 for a slot in use, so the result runs from 0 to RAGDOLL_SLOTS.
    int active() const {
        int n = 0;
        for (int slot = 0; slot < RAGDOLL_SLOTS; ++slot) n += RAGDOLL_slotFlag(slot) == RAGDOLL_SLOT_IN_USE;
        return n;
    }

    bool ok = false;

private:
    struct Person {
        // A body of 20 bones with nothing to draw, from a template of its own.
        Person() : body(LMINSTANCE_createTemplate(0)), entity(nullptr) {
            // The bone count is set before the instance and its animation are created from the
            // template, so that they are made for a body that already has its bones.
            body->boneCount = CHARMODEL_BONES;
            LM_Instance* instance = LMINSTANCE_create(body);
            LMINSTANCE_createAnimation(instance, 0);
            CHARMODEL_setBody(&animation.model, instance);
            entity.animation = &animation;
        }
        // animation is declared after entity and so is destroyed before it. The pointer has to be
        // cleared here, or entity's destructor would see an object that is already gone. The body
        // is detached before its template is destroyed.
        ~Person() {
            entity.animation = nullptr;  // the bench's own, not the corpse's to delete
            CHARMODEL_setBody(&animation.model, nullptr);
            LMINSTANCE_destroy(body);
        }
        LM_Instance* body;
        CORPSE entity;  // a dead body goes limp as a corpse
        CHARANIM animation;
    };

    void write(const std::string& relative, const std::string& contents) const { tree_.write(relative, contents); }

    BenchDataTree tree_;  // first: the level goes before its files
    CELLBIN bin_{};
    CELL* cell_ = nullptr;
    tools::TriangleMesh mesh_;
    MeshInterface view_;
    GroupedCollisionModel model_;
    MATRIX restPose_[CHARMODEL_BONES];
    // Held by pointer because entity.animation points at a member of the same Person, whose
    // address must not change when the vector grows.
    std::vector<std::unique_ptr<Person>> people_;
};

// The timed loop shared by both simulators. Scene needs only reset() and frame(), so the two are
// measured over the same stretch of the fall.
template <typename Scene>
void runFalls(benchmark::State& state, Scene& scene) {
    int frames = 0;
    scene.reset();
    for (auto _ : state) {
        // Tested before the frame, so frames 1 to 30 run and the 31st begins a new fall. A run
        // that stops at exactly 30 keeps its fallen rigs for the caller to inspect. The reset is
        // kept out of the measured time.
        if (frames == kFramesPerRun) {
            state.PauseTiming();
            scene.reset();
            frames = 0;
            state.ResumeTiming();
        }
        scene.frame();
        ++frames;
    }
    // One item is one frame of all four rigs, not one rig.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_RagdollUpdateFourFalling(benchmark::State& state) {
    RagdollLevel level;
    if (!level.ok) {
        state.SkipWithError("the ragdoll level could not be built");
        return;
    }
    runFalls(state, level);
    // Read after the last frame. A value below 4 shows that the timing did not cover four
    // simulated characters.
    state.counters["active_ragdolls"] = double(level.active());
}
BENCHMARK(BM_RagdollUpdateFourFalling)->Unit(benchmark::kMillisecond);

#ifdef VANTREL_BULLET

// Four rigs of the sample crib's bodies and joints in Bullet.
class BulletRagdolls {
public:
    // The initialisers depend on the order of the members: the world takes pointers to the four
    // objects before it, and the floor shape is built over array_. Bullet's index-vertex array
    // does not copy the mesh, so mesh_ must outlive it. Three indices make a triangle and three
    // floats a vertex, hence the divisions by 3 and the strides of 12 bytes.
    BulletRagdolls()
        : dispatcher_(&configuration_),
          world_(&dispatcher_, &broadphase_, &solver_, &configuration_),
          mesh_(floorMesh()),
          array_(int(mesh_.indices.size() / 3), reinterpret_cast<int*>(mesh_.indices.data()), 3 * sizeof(uint32_t),
                 int(mesh_.vertices.size() / 3), mesh_.vertices.data(), 3 * sizeof(float)),
          floorShape_(&array_, true) {
        // z is up here, whereas Bullet's default gravity acts along y.
        world_.setGravity(btVector3(0, 0, -9.81f));
        // A mass of 0 makes the body static in Bullet.
        floor_ = std::make_unique<btRigidBody>(0.0f, nullptr, &floorShape_);
        world_.addRigidBody(floor_.get());
        const std::string text = tools::writeCribsIni(tools::sampleCribRig());
        std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.data(), text.size()));
        CRIB_construct(&crib_);
        ok = CRIB_read(&crib_, ini.get(), "cribs.ini") == 1;
        if (!ok) return;
        for (int32_t i = 0; i < crib_.bodyCount; ++i) {
            const CCribBody& b = crib_.bodies[i];
            const btVector3 size(b.size.x, b.size.y, b.size.z);
            // One shape is made for each crib body and shared by all four rigs. Bullet's box takes
            // half extents, so a full size of 0.4 is passed as 0.2. Its capsule takes the radius
            // and the length between the centres of the two end caps, here along z.
            switch (b.shape) {
                case CRIB_SHAPE_SPHERE: shapes_.push_back(std::make_unique<btSphereShape>(b.size.x)); break;
                case CRIB_SHAPE_CAPSULE:
                    shapes_.push_back(std::make_unique<btCapsuleShapeZ>(b.size.x, b.size.z));
                    break;
                default: shapes_.push_back(std::make_unique<btBoxShape>(size * 0.5f)); break;
            }
        }
        for (int k = 0; k < kRagdolls; ++k) addRig(dropPoint(k));
    }

    // The vectors that own the bodies and joints are declared after world_ and are destroyed
    // before it. Everything is therefore taken out of the world first, or its destructor would
    // follow dangling pointers. Joints go before the bodies they refer to.
    ~BulletRagdolls() {
        for (auto& joint : joints_) world_.removeConstraint(joint.get());
        for (auto& body : bodies_) world_.removeRigidBody(body.get());
        world_.removeRigidBody(floor_.get());
        CRIB_free(&crib_);
    }

    void reset() {
        for (size_t i = 0; i < bodies_.size(); ++i) {
            btRigidBody& body = *bodies_[i];
            body.setWorldTransform(starts_[i]);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            // Bullet puts bodies that have come to rest to sleep, and moving one does not wake it.
            // Without this call a rig that had settled could hang at its start position.
            body.activate(true);
        }
    }

    // The frame is cut into fixed steps of 1/90 s, with at most three in a call, to match the
    // three sub-steps of the ragdoll update.
    void frame() { world_.stepSimulation(kFrame, 3, kFrame / 3.0f); }

    bool ok = false;

private:
    void addRig(const VEC3& at) {
        // The crib's joints number bodies within one rig, while bodies_ holds all the rigs in a
        // row. With 11 bodies a rig, the third rig has first = 22, so its body 3 is bodies_[25].
        const size_t first = bodies_.size();
        for (int32_t i = 0; i < crib_.bodyCount; ++i) {
            const CCribBody& b = crib_.bodies[i];
            const float mass = b.density * b.size.x * b.size.y * b.size.z;
            btVector3 inertia;
            shapes_[size_t(i)]->calculateLocalInertia(mass, inertia);
            btTransform start;
            start.setIdentity();
            // Every drop point has z = 1, so the height offset cancels to 0 and the crib's own z
            // is the starting height.
            start.setOrigin(btVector3(b.position.x + at.x, b.position.y + at.y, b.position.z + at.z - 1.0f));
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes_[size_t(i)].get(), inertia);
            // With no motion state passed in, Bullet takes the first transform from this field.
            // The same transform is kept in starts_, at the body's own index, for reset().
            info.m_startWorldTransform = start;
            auto body = std::make_unique<btRigidBody>(info);
            world_.addRigidBody(body.get());
            starts_.push_back(start);
            bodies_.push_back(std::move(body));
        }
        // Turns an anchor in crib space into a frame relative to one body. Subtracting is enough
        // because the bodies start unrotated, and the drop point plays no part as both positions
        // leave it out. A body at z = 1.0 with its anchor at 1.3 gives 0.3.
        auto local = [&](int32_t bodyIndex, const VEC3& anchor) {
            const VEC3& c = crib_.bodies[bodyIndex].position;
            btTransform frame;
            frame.setIdentity();
            frame.setOrigin(btVector3(anchor.x - c.x, anchor.y - c.y, anchor.z - c.z));
            return frame;
        };
        for (int32_t i = 0; i < crib_.hingeCount; ++i) {
            const CCribHinge& h = crib_.hinges[i];
            // A negative index names no body, so a joint without both ends is left out.
            if (h.bodyA < 0 || h.bodyB < 0) continue;
            btRigidBody& a = *bodies_[first + size_t(h.bodyA)];
            btRigidBody& b = *bodies_[first + size_t(h.bodyB)];
            const btTransform fa = local(h.bodyA, h.position);
            const btTransform fb = local(h.bodyB, h.position);
            const btVector3 axis(h.axis.x, h.axis.y, h.axis.z);
            // The one axis serves both bodies because neither is rotated when the joint is made.
            auto joint = std::make_unique<btHingeConstraint>(a, b, fa.getOrigin(), fb.getOrigin(), axis, axis);
            // The true argument turns off collision between the two linked bodies, which meet at
            // the joint and would otherwise push each other apart.
            world_.addConstraint(joint.get(), true);
            joints_.push_back(std::move(joint));
        }
        for (int32_t i = 0; i < crib_.universalCount; ++i) {
            const CCribUniversal& u = crib_.universals[i];
            if (u.bodyA < 0 || u.bodyB < 0) continue;
            btRigidBody& a = *bodies_[first + size_t(u.bodyA)];
            btRigidBody& b = *bodies_[first + size_t(u.bodyB)];
            auto joint =
                std::make_unique<btConeTwistConstraint>(a, b, local(u.bodyA, u.position), local(u.bodyB, u.position));
            // Limits in radians: about 34 degrees for each of the two swings and 23 for the twist.
            joint->setLimit(0.6f, 0.6f, 0.4f);
            world_.addConstraint(joint.get(), true);
            joints_.push_back(std::move(joint));
        }
    }

    // Order matters from here down: each member is built after those it points to and destroyed
    // before them. Shapes come before bodies, and bodies before joints, for the same reason.
    btDefaultCollisionConfiguration configuration_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    tools::TriangleMesh mesh_;
    btTriangleIndexVertexArray array_;
    btBvhTriangleMeshShape floorShape_;
    std::unique_ptr<btRigidBody> floor_;
    CRIB crib_{};
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<btTransform> starts_;
    std::vector<std::unique_ptr<btTypedConstraint>> joints_;
};

// Runs through the same loop and reports in the same unit as the engine's benchmark, so the two
// times can be compared directly.
void BM_BulletRagdollsFourFalling(benchmark::State& state) {
    BulletRagdolls rigs;
    if (!rigs.ok) {
        state.SkipWithError("the rig could not be read");
        return;
    }
    runFalls(state, rigs);
}
BENCHMARK(BM_BulletRagdollsFourFalling)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
