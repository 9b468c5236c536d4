// Contact generation of resting shapes against a level's collision tree: box,
// sphere and capsule generations per second (CONSTRAINTS_generateContacts,
// query through the world's collider, triangle fetch, mesh contacts) on a
// generated floor of about 100,000 triangles, at seeded spots so that every
// generation touches a few triangles as a resting body does. The goal for a
// box resting on a floor is 200,000 generations per second or more.
//
// Then the game's frame over a level: 256 crates (the moving-body limit) over
// 8 cells of floor, each frame the furniture updates and SIM_step at 1/30 s,
// while they fall and once they have settled. The goal is 8 ms or less a step
// while falling.
//
// When Bullet is found (VANTREL_BULLET) the same work runs in it beside ours:
// a box's contact test against the same 100,000-triangle floor, and the same
// 256 boxes over the same floors stepped once per 1/30 s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/text/name_hash.h"
#include "bench_data_tree.h"
#include "collide/primitive.h"
#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"
#include "dynamics/body.h"
#include "dynamics/sim_world.h"
#include "dynamics/tree_contacts.h"
#include "game/cells/cell.h"
#include "game/cells/cellport_bin.h"
#include "game/cells/portal.h"
#include "game/entities/entity.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_selection.h"
#include "game/furniture/data_blob.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/simulation/sim_step.h"
#include "lib/cellport_writer.h"
#include "lib/collision_model_writer.h"
#include "lib/mesh_generator.h"
#include "lm/database/lm_database.h"
#include "lm/instance/lm_instance.h"
#include "physics/sim.h"
#include "platform/kernel/platform_folders.h"

#ifdef VANTREL_BULLET
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr uint32_t kCells = 224;  // 224 x 224 x 2 = 100,352 triangles, 1 m apart
// The benchmarks walk this fixed set of places in a ring, so no random number is drawn inside a
// timed loop.
constexpr size_t kSpots = 1024;

// Builds the large floor once, as a collision model tied to its triangle mesh, with the places to
// rest shapes on. The owner and the attached model hold the addresses of the view and model
// members, so an instance must stay where it was built; floorWorld() keeps it in a static.
struct FloorWorld {
    tools::TriangleMesh mesh;
    MeshInterface view;
    GroupedCollisionModel model;
    TREE_OWNER owner;
    std::vector<VEC3> spots;
    bool ok = false;

    FloorWorld() {
        tools::appendTerrain(mesh, kCells, kCells, 1.0f, 0.0f, 1);
        std::vector<uint8_t> bytes;
        // An early return leaves ok false and spots empty, so ok has to be tested before a spot is
        // picked.
        if (!tools::buildCollisionModel(mesh, {}, bytes, nullptr)) return;
        view = mesh.view();
        SpanModelReader reader(bytes.data(), bytes.size());
        ok = model.load(reader) && AABBTREE_attachMesh(model, &view);
        owner.model = &model;
        owner.mesh = &view;
        // The seed is fixed so that repeated runs visit the same places and their rates can be
        // compared.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-100.0f, 100.0f);
        for (size_t k = 0; k < kSpots; ++k) spots.push_back(VEC3{place(random), place(random), 0.0f});
        // Contacts are written to the global world, so one has to exist; it is created only when
        // none is there yet. The next line keeps an earlier failure, as a working world must not
        // hide a model that did not load.
        if (SIM_world == nullptr) SIM_create();
        ok = ok && SIM_world != nullptr;
    }
};

// Built on the first call and shared after that. The benchmark library may enter a benchmark
// function several times while it chooses an iteration count, and the tree should not be rebuilt
// each time.
FloorWorld& floorWorld() {
    static FloorWorld world;
    return world;
}

// Times one contact generation per iteration. The caller's place function moves the shape to the
// next spot, so that small write is part of the timed work; as a template parameter it can be
// inlined.
template <typename Shape, typename Place>
void runGenerations(benchmark::State& state, Shape& shape, Place place) {
    FloorWorld& world = floorWorld();
    // Without a floor the spots may be empty, and the wrap-around below would then divide by zero.
    if (!world.ok) {
        state.SkipWithError("the floor could not be built");
        return;
    }
    size_t next = 0, contacts = 0;
    for (auto _ : state) {
        place(shape, world.spots[next]);
        next = (next + 1) % world.spots.size();
        // Empties the world's contact list so that each generation starts from the same state, not
        // from what earlier iterations left in it.
        SIM_world->contactCount = 0;
        contacts += size_t(CONSTRAINTS_generateContacts(nullptr, SIM_world, shape, world.owner, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The average shows whether the shapes really touch the floor: a value near zero would mean
    // that the rate measures misses.
    state.counters["contacts_per_generation"] = double(contacts) / double(state.iterations());
}

void BM_BoxRestingOnFloor(benchmark::State& state) {
    CBoxPrimitive box;
    COLSHAPE_initBox(&box, VEC3{0, 0, 0}, 1.0f, 1.0f, 1.0f, nullptr);
    // The box has no body to take its pose from, so its axes are set by hand to the world's.
    box.orientation[0] = VEC3{1, 0, 0};
    box.orientation[1] = VEC3{0, 1, 0};
    box.orientation[2] = VEC3{0, 0, 1};
    // Half the 1 m side is 0.5, so a centre at 0.49 sinks the box 1 cm into the floor at z = 0 and
    // gives real contacts.
    runGenerations(state, box, [](CBoxPrimitive& b, const VEC3& at) { b.position = VEC3{at.x, at.y, 0.49f}; });
}
BENCHMARK(BM_BoxRestingOnFloor);

void BM_SphereRestingOnFloor(benchmark::State& state) {
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, VEC3{0, 0, 0}, 0.5f, nullptr);
    // With a radius of 0.5 the sphere also reaches 1 cm below z = 0.
    runGenerations(state, sphere, [](CSpherePrimitive& s, const VEC3& at) { s.position = VEC3{at.x, at.y, 0.49f}; });
}
BENCHMARK(BM_SphereRestingOnFloor);

void BM_CapsuleLyingOnFloor(benchmark::State& state) {
    CCapsulePrimitive capsule;
    COLSHAPE_initCapsule(&capsule, VEC3{0, 0, 0}, 0.3f, 1.0f, nullptr);
    // An axis along x lays the capsule flat, so its side touches the floor and not just one end; a
    // radius of 0.3 at height 0.29 again gives 1 cm of overlap.
    capsule.axis = VEC3{1, 0, 0};
    runGenerations(state, capsule, [](CCapsulePrimitive& c, const VEC3& at) { c.position = VEC3{at.x, at.y, 0.29f}; });
}
BENCHMARK(BM_CapsuleLyingOnFloor);

// --- The game's frame over 8 cells of crates ---

constexpr int kLevelCells = 8;
// Must equal kLevelCells times the 32 crates a cell holds: 8 x 32 = 256. Crate k belongs to cell k
// / 32, so a larger count would index past the last cell.
constexpr int kCrates = 256;
constexpr float kFrame = 1.0f / 30.0f;
// Equal to the width of a cell's floor and to twice the cells' 5 m half extent, so neighbours meet
// edge to edge. Change those together with it.
constexpr float kCellSpacing = 10.0f;

// Where crate k starts: 32 per cell in two layers of 4 x 4, 1.25 m apart, up in the air.
VEC3 crateStart(int k) {
    // For example k = 53 gives cell 1 and i = 21, so layer 1, row 1, column 1, and a start at
    // (9.375, -0.625, 3.5).
    const int cell = k / 32, i = k % 32;
    const int layer = i / 16, row = (i % 16) / 4, column = i % 4;
    // The offset of 1.875 is one and a half spacings, which centres four crates on the cell.
    // Crates 1 m wide start 0.25 m apart sideways and 0.5 m apart in height, so none touch at the
    // drop.
    return VEC3{kCellSpacing * float(cell) - 1.875f + 1.25f * float(column), -1.875f + 1.25f * float(row),
                2.0f + 1.5f * float(layer)};
}

// A floor of 10 x 10 m under cell `index`.
tools::TriangleMesh cellFloor(int index) {
    tools::TriangleMesh mesh;
    tools::appendTerrain(mesh, 10, 10, 1.0f, 0.0f, 1);
    // Vertices are packed as x, y, z, so a stride of 3 shifts x alone; cell 2 moves by 20 m.
    for (size_t v = 0; v < mesh.vertices.size(); v += 3) mesh.vertices[v] += kCellSpacing * float(index);
    return mesh;
}

// A level of eight cells in a row, built in memory, with 256 crates that share one model. It sets
// up and tears down the global simulation, cell and furniture state, so only one may exist at a
// time. Each failed step returns early with ok still false; callers test ok before using reset()
// or frame().
class CrateLevel {
public:
    CrateLevel() {
        if (!tree_.open("places/bench/b01")) return;

        tools::CellportDescription level;
        for (int i = 0; i < kLevelCells; ++i) {
            tools::CellportCell cell;
            cell.name = "c" + std::to_string(i);
            cell.centre = VEC3{kCellSpacing * float(i), 0.0f, 0.0f};
            cell.halfExtents = VEC3{5.0f, 5.0f, 5.0f};
            // Portal i joins cells i and i + 1, so a cell names the portal before it and its own:
            // c3 names p2 and p3, while the end cells c0 and c7 name one each.
            if (i > 0) cell.portalRefs.push_back("p" + std::to_string(i - 1));
            if (i + 1 < kLevelCells) cell.portalRefs.push_back("p" + std::to_string(i));
            level.cells.push_back(cell);
            write("places/bench/b01/cells/" + cell.name + ".wcd", "");
        }
        for (int i = 0; i + 1 < kLevelCells; ++i) {
            tools::CellportPortal portal;
            portal.name = "p" + std::to_string(i);
            portal.firstCell = "c" + std::to_string(i);
            portal.secondCell = "c" + std::to_string(i + 1);
            // The portal sits on the face two cells share, 5 m past the first one's centre. It is
            // 2 m wide and reaches from z = -0.5 to 2.5, so it crosses floor level.
            portal.centre = VEC3{kCellSpacing * float(i) + 5.0f, 0.0f, 1.0f};
            portal.halfExtents = VEC3{0.1f, 1.0f, 1.5f};
            level.portals.push_back(portal);
        }
        const std::vector<uint8_t> bytes = tools::writeCellport(level);
        if (CELLBIN_loadMemory(&bin_, bytes.data(), bytes.size(), "CELLPORT.BIN") != 1) return;
        SIM_create();
        FURNITURE::Init();
        CELL::BeginLevel();
        // Cells and portals are both set up before LinkPortals connects them by what the
        // description names.
        CELL::SetupCells(&bin_, 0);
        PORTAL::SetupAll(&bin_);
        CELL::LinkPortals(&bin_, 0);

        type_.flags = FURNTYPE_FLAG_MOVES;
        type_.massFactorA = 100.0f;
        type_.massFactorB = 100.0f;
        type_.contactCoefficients[1] = 1.0f;
        type_.restSpeed = 0.3f;
        type_.restTime = 0.5f;
        type_.kind = FURNTYPE_KIND_FURNITURE;
        type_.toughness = 1.0f;
        model_ = FURNITURE_MODEL::New();
        // A template of no parts: the crates are placed by render matrices with nothing to draw.
        database_.model = LMINSTANCE_createTemplate(0);
        model_->database = &database_;
        model_->type = &type_;
        model_->primitiveCount = 1;
        model_->primitives = new CPrimitive*[1];
        // The single collision box has 1 m sides. The spacing in crateStart() and the resting
        // height of 0.5 in lowest() both depend on that size.
        model_->primitives[0] = COLSHAPE_initBox(new CBoxPrimitive, VEC3{}, 1.0f, 1.0f, 1.0f, nullptr);
        type_.models[0] = model_;

        for (int i = 0; i < kLevelCells; ++i) {
            // Looked up by the hash of the same name the description used. Cells are appended in
            // index order, which the k / 32 lookup for the crates relies on.
            CELL* cell = CELL::FindByName(STRING_hashNoCase(0, ("c" + std::to_string(i)).c_str()));
            if (cell == nullptr) return;
            // The flags are set by hand because the floor is built here and not read from the
            // cell's file, which is empty.
            cell->flags |= CELL_FLAG_LOADED | CELL_FLAG_ACTIVE;
            // Each floor has its own heap block because its owner points at its own members;
            // growing the vector then moves only the pointers.
            auto floor = std::make_unique<Floor>(cellFloor(i));
            if (!floor->ok) return;
            // The cell receives a copy of the owner's pointers while the Floor keeps the data, so
            // the destructor has to clear the copy.
            cell->collision.tree = floor->owner;
            cells_.push_back(cell);
            floors_.push_back(std::move(floor));
        }
        for (int k = 0; k < kCrates; ++k) {
            BLOB blob{};
            INSTANCE_buildBlob(&blob, VEC3{1, 1, 1}, VEC3{0, 0, 0}, crateStart(k), "crate", "crate");
            FURNITURE* f =
                FURNITURE::CreateInstance(cells_[size_t(k / 32)], blob.data, INSTANCE_record(&blob, 0), model_);
            // The blob is only needed during creation, and freeing it before the null test covers
            // the failing path too.
            BLOB_free(&blob);
            if (f == nullptr) return;
            crates_.push_back(f);
        }
        ok = true;
    }

    ~CrateLevel() {
        // The trees are detached first, so no cell still points at a floor during the rest of the
        // teardown. The crates then go before the model they share, the model before its template,
        // and the simulation world last. The Floor objects themselves are freed after this body,
        // with the members.
        for (CELL* cell : cells_) cell->collision.tree = {};
        FURNITURE::Unload();
        FURNITURE_MODEL::Delete(model_);
        LMINSTANCE_destroy(database_.model);
        CELL::EndLevel();
        SIM_destroy(SIM_world);
    }

    // Back to the start, every crate moving.
    void reset() {
        for (int k = 0; k < kCrates; ++k) {
            FURNITURE* f = crates_[size_t(k)];
            // The crate is taken out of the active set while its pose is rewritten and put back
            // once position and orientation are both in place.
            FURNITURE::Deactivate(f);
            FURNITURE::MoveTo(f, crateStart(k));
            // MoveTo is given only a position, so a crate that tipped over in the last run needs
            // its identity rotation restored here.
            PHYS_setOrientation(f->body, QUAT{0, 0, 0, 1});
            FURNITURE::Activate(f, 0);
        }
    }

    int moving() const { return FURNITURE::ActiveCount(); }
    // The lowest crate centre: 0.5 when they all stand on the floors.
    float lowest() const {
        // The starting value lies above any crate in this scene, so the first one replaces it;
        // with no crates it is returned unchanged.
        float z = 1e9f;
        for (const FURNITURE* f : crates_) z = std::min(z, f->body->position.z);
        return z;
    }

    void frame() {
        // The frame number is raised before use and is not rewound by reset(), so a number does
        // not come round again when the fall is restarted. Entities update before the physics
        // step.
        ENTITY_setFrame(++frame_, kFrame);
        for (CELL* cell : cells_) ENTITY_updateCellList(&cell->entities.first, kFrame);
        SIM_step(kFrame);
    }

    bool ok = false;

private:
    // The same build as FloorWorld for one cell's floor. The mesh is moved into the member first,
    // and the view is taken from that member, not from the argument.
    struct Floor {
        explicit Floor(tools::TriangleMesh source) : mesh(std::move(source)) {
            std::vector<uint8_t> bytes;
            if (!tools::buildCollisionModel(mesh, {}, bytes, nullptr)) return;
            view = mesh.view();
            SpanModelReader reader(bytes.data(), bytes.size());
            ok = model.load(reader) && AABBTREE_attachMesh(model, &view);
            owner.model = &model;
            owner.mesh = &view;
        }
        tools::TriangleMesh mesh;
        MeshInterface view;
        GroupedCollisionModel model;
        TREE_OWNER owner;
        bool ok = false;
    };

    void write(const std::string& relative, const std::string& contents) const { tree_.write(relative, contents); }

    BenchDataTree tree_;  // first: the level goes before its files
    CELLBIN bin_{};
    FURNITURE_TYPE type_{};
    FURNITURE_MODEL* model_ = nullptr;
    LM_Database database_{};
    std::vector<CELL*> cells_;
    std::vector<std::unique_ptr<Floor>> floors_;
    std::vector<FURNITURE*> crates_;
    uint32_t frame_ = 1;
};

// The first second of the fall (30 frames), started again as often as needed.
template <typename Scene>
void runFalling(benchmark::State& state, Scene& scene) {
    // Counts frames since the last drop. Both simulations go through this one loop, since it needs
    // only reset() and frame() from a scene. The lower crates start with 1.5 m of clearance, which
    // at 9.81 m/s² takes about 0.55 s, so the timed second holds landings as well as free fall.
    int frames = 0;
    scene.reset();
    for (auto _ : state) {
        if (frames == 30) {
            state.PauseTiming();
            // The restart is kept off the clock, so moving 256 crates back does not count as a
            // step.
            scene.reset();
            frames = 0;
            state.ResumeTiming();
        }
        scene.frame();
        ++frames;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Frames once the crates lie still (at most 20 s after the drop).
template <typename Scene>
void runSettled(benchmark::State& state, Scene& scene) {
    // The reset has to leave the crates active, or the wait below would end at once with nothing
    // dropped.
    scene.reset();
    for (int i = 0; i < 600 && scene.moving() > 0; ++i) scene.frame();
    // Taken before the timed loop: a value above zero means the 600-frame limit ran out, so the
    // timing covers crates that were still awake.
    state.counters["still_moving"] = double(scene.moving());
    for (auto _ : state) scene.frame();
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SimStepFalling(benchmark::State& state) {
    CrateLevel level;
    if (!level.ok) {
        state.SkipWithError("the crate level could not be built");
        return;
    }
    runFalling(state, level);
}
BENCHMARK(BM_SimStepFalling)->Unit(benchmark::kMillisecond);

void BM_SimStepSettled(benchmark::State& state) {
    CrateLevel level;
    if (!level.ok) {
        state.SkipWithError("the crate level could not be built");
        return;
    }
    runSettled(state, level);
    // A value near 0.5 confirms that the crates came to rest on the floors; one far below it would
    // mean that a crate fell through.
    state.counters["lowest_crate_z"] = double(level.lowest());
}
BENCHMARK(BM_SimStepSettled)->Unit(benchmark::kMillisecond);

#ifdef VANTREL_BULLET

// A Bullet triangle mesh over one of our generated meshes (the arrays are shared).
struct BulletMesh {
    // Counts are in triangles and vertices, hence the division by 3, and strides are in bytes.
    // Bullet reads the mesh's own arrays, so the mesh must outlive this object and must not be
    // resized. The unsigned indices may be read as int because they stay far below the signed
    // limit.
    explicit BulletMesh(tools::TriangleMesh& mesh)
        : array(int(mesh.indices.size() / 3), reinterpret_cast<int*>(mesh.indices.data()), 3 * sizeof(uint32_t),
                int(mesh.vertices.size() / 3), mesh.vertices.data(), 3 * sizeof(float)),
          shape(&array, true) {}
    // Declared before the shape, which is built from its address and reads through it.
    btTriangleIndexVertexArray array;
    btBvhTriangleMeshShape shape;
};

// Bullet calls this once for each contact point it reports, so the count is comparable with the
// number of contacts our generator returns.
struct CountContacts : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        ++count;
        return 0;
    }
    size_t count = 0;
};

// Bullet's contact test of a box resting on the same 100,000-triangle floor.
void BM_BulletBoxRestingOnFloor(benchmark::State& state) {
    FloorWorld& world = floorWorld();
    BulletMesh floor(world.mesh);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld collisionWorld(&dispatcher, &broadphase, &configuration);
    btCollisionObject floorObject;
    floorObject.setCollisionShape(&floor.shape);
    collisionWorld.addCollisionObject(&floorObject);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btCollisionObject box;
    box.setCollisionShape(&boxShape);
    size_t next = 0, contacts = 0;
    for (auto _ : state) {
        const VEC3& at = world.spots[next];
        next = (next + 1) % world.spots.size();
        // Only the origin changes; the rotation stays the identity the object was constructed
        // with, matching the axes set for our box.
        box.getWorldTransform().setOrigin(btVector3(at.x, at.y, 0.49f));
        CountContacts counter;
        // Tests the two objects directly, so the box need not be added to the world and no
        // broadphase pass is timed.
        collisionWorld.contactPairTest(&box, &floorObject, counter);
        contacts += counter.count;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["contacts_per_generation"] = double(contacts) / double(state.iterations());
}
BENCHMARK(BM_BulletBoxRestingOnFloor);

// The 256 crates over the 8 cell floors in Bullet, one step per 1/30 s frame.
class BulletCrates {
public:
    BulletCrates()
        : dispatcher_(&configuration_),
          world_(&dispatcher_, &broadphase_, &solver_, &configuration_),
          box_(btVector3(0.5f, 0.5f, 0.5f)) {
        world_.setGravity(btVector3(0, 0, -9.81f));
        for (int i = 0; i < kLevelCells; ++i) {
            meshes_.push_back(cellFloor(i));
        }
        // A second loop, so that all the meshes are in place before Bullet is given pointers into
        // their arrays; growing the vector afterwards could invalidate them.
        for (tools::TriangleMesh& mesh : meshes_) {
            floors_.push_back(std::make_unique<BulletMesh>(mesh));
            // A mass of zero makes the body static in Bullet.
            auto body = std::make_unique<btRigidBody>(0.0f, nullptr, &floors_.back()->shape);
            world_.addRigidBody(body.get());
            statics_.push_back(std::move(body));
        }
        btVector3 inertia;
        box_.calculateLocalInertia(100.0f, inertia);
        for (int k = 0; k < kCrates; ++k) {
            // Every crate is created at the origin, one inside another. reset() gives them their
            // places and must run before the first frame, as both runners see to.
            btRigidBody::btRigidBodyConstructionInfo info(100.0f, nullptr, &box_, inertia);
            auto body = std::make_unique<btRigidBody>(info);
            world_.addRigidBody(body.get());
            crates_.push_back(std::move(body));
        }
    }
    ~BulletCrates() {
        // The world keeps plain pointers to the bodies, and the body vectors are destroyed before
        // it, so they are taken out here first.
        for (auto& body : crates_) world_.removeRigidBody(body.get());
        for (auto& body : statics_) world_.removeRigidBody(body.get());
    }
    void reset() {
        for (int k = 0; k < kCrates; ++k) {
            btRigidBody& body = *crates_[size_t(k)];
            const VEC3 at = crateStart(k);
            btTransform start;
            start.setIdentity();
            start.setOrigin(btVector3(at.x, at.y, at.z));
            body.setWorldTransform(start);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            // Crates that fell asleep in the last run would otherwise stay frozen at the new
            // position; the flag forces the wake-up.
            body.activate(true);
        }
    }
    // One substep at most, with the fixed step equal to the frame time, so each call is one full
    // step and Bullet does not split it at its default rate.
    void frame() { world_.stepSimulation(kFrame, 1, kFrame); }
    int moving() const {
        int count = 0;
        for (const auto& body : crates_) count += body->isActive() ? 1 : 0;
        return count;
    }

private:
    // The order of the members matters: the world is built from the four above it, and the meshes
    // further down outlive the shapes and bodies that refer to them, since destruction runs in
    // reverse.
    btDefaultCollisionConfiguration configuration_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    btBoxShape box_;
    std::vector<tools::TriangleMesh> meshes_;
    std::vector<std::unique_ptr<BulletMesh>> floors_;
    std::vector<std::unique_ptr<btRigidBody>> statics_;
    std::vector<std::unique_ptr<btRigidBody>> crates_;
};

void BM_BulletStepFalling(benchmark::State& state) {
    BulletCrates crates;
    runFalling(state, crates);
}
BENCHMARK(BM_BulletStepFalling)->Unit(benchmark::kMillisecond);

void BM_BulletStepSettled(benchmark::State& state) {
    BulletCrates crates;
    runSettled(state, crates);
}
BENCHMARK(BM_BulletStepSettled)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
