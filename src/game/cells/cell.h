// CELL: one box-shaped room or zone of a level, with its lights, colour map,
// entity list and scene, joined to other cells by portals (portal.h).
//
// The level's cells live in one array in CELLPORT.BIN order; those set up
// successfully also sit in the cell list (set-up order, which the point
// queries walk) and the cell table (by name id). The level load builds them
// with CELL::BeginLevel, CELL::SetupCells, PORTAL::SetupAll and
// CELL::LinkPortals, and frees them with CELL::EndLevel.
//
// Game thread, apart from the flags the scene loader sets (0x20, 0x40, 0x80):
// see CELL_FLAGS.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/maths/math_types.h"
#include "base/memory/hash_table.h"
#include "colltree/model/mesh_interface.h"
#include "game/cells/cell_collision.h"
#include "game/cells/cellport_bin.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/decals.h"

class ENTITY;
class CELL_ENTITY;
class CPrimitive;
struct CRIB;
struct CELL_CONSTRAINT_SET;
struct RIGIDBODY;
struct PHYS_UNIVERSAL;
class GroupedCollisionModel;
struct COLLISMATERIAL;
struct FILE_RECORD;
struct PORTAL;
struct TREE_OWNER;
struct LIGHT;
struct LIGHTS_OBJECT;
struct CELL_SCENE;
struct LM_LIGHT;
struct INIFILE_TOKENS;

// Cell flags.
constexpr uint32_t CELL_FLAG_VISIBLE = 0x1;
constexpr uint32_t CELL_FLAG_AWAKE = 0x2;
constexpr uint32_t CELL_FLAG_START = 0x8;  // a visibility pass started from it this frame
constexpr uint32_t CELL_FLAG_KEPT = 0x10;
constexpr uint32_t CELL_FLAG_LOADING = 0x20;
constexpr uint32_t CELL_FLAG_LOADED = 0x40;
constexpr uint32_t CELL_FLAG_ACTIVE = 0x80;
constexpr uint32_t CELL_FLAG_VISITING = 0x100;
constexpr uint32_t CELL_FLAG_NO_SKY = 0x200;
constexpr uint32_t CELL_FLAG_SKYBOX_SET = 0x400;
constexpr uint32_t CELL_FLAG_NO_OBJECT_CULL = 0x800;
constexpr uint32_t CELL_FLAG_PORTAL_SCENES = 0x2000;

// Mode words of a cell's cell list (the cell INI keys "on", "off", ...).
constexpr uint32_t CELL_MODE_NONE = 0;
constexpr uint32_t CELL_MODE_OFF = 1;
constexpr uint32_t CELL_MODE_UPDATE_CELL = 3;
constexpr uint32_t CELL_MODE_UPDATE_CONTENTS = 5;
constexpr uint32_t CELL_MODE_ON = 7;
constexpr uint32_t CELL_MODE_ENTERED = 2;  // the bit that lets the visibility pass in

constexpr int CELL_LIGHT_SLOTS = 8;
constexpr int CELL_POINT_SLOT = 4;  // the "point" record: its colour tints the point lights
constexpr int CELL_HELD_PORTALS = 8;
constexpr uint32_t CELL_NO_COLOUR_DATA = 0xF81FF81Fu;

// The head of a list of entities chained through ENTITY::cellNext. Entities in
// it point their cellList at `first`, the header's first member, which is how
// the list operations find the header again.
struct CELL_ENTITY_LIST {
    ENTITY* first;
    int32_t count;
};

// A box with its derived values. The widened copy is the box made 0.005 thick
// around the centre along its thinnest axis.
struct CELL_VOLUME {
    VEC3 centre;
    VEC3 halfExtents;
    float radius;
    float radiusSquared;
    VEC3 min;
    VEC3 max;
    VEC3 widenedMin;
    VEC3 widenedMax;
};

// The height a floor search answers when it finds no surface, and the hit height
// that makes a line query a floor probe.
constexpr float CELL_NO_FLOOR = -1000.0f;
constexpr float CELL_FLOOR_PROBE = -10000.0f;

// A line query through the cells' static collision (CELL::LineTest): the ground
// probes of cars and characters, and lines in any direction.
struct CELL_LINE_QUERY {
    // How far the line reaches from its start; a floor probe's tolerance.
    float length = 0.5f;
    // CELL_FLOOR_PROBE makes the query a floor probe; the tests leave the
    // height of the surface they found here.
    float hitHeight = CELL_FLOOR_PROBE;
    // The normal of the surface found.
    VEC3 normal{};
    // The triangle of the cell model that was hit; -1 for none or for a shape.
    int32_t hitIndex = -1;
    // Unit direction of a line query; straight down unless set.
    VEC3 direction{0.0f, 0.0f, -1.0f};
    // 1 while a line query has met nothing.
    uint32_t clear = 1;
    // The nearest hit so far along the line: 0 at its start, 1 at its end.
    float fraction = 1.0f;
    VEC3 hitPoint{};
};

struct CELL_SUBBOX {
    VEC3 centre;
    VEC3 halfExtents;
    float radiusSquared;
    VEC3 min;
    VEC3 max;
};

// A cell's flag word. The scene loader changes a cell's load bits (0x20, 0x40,
// 0x80) while the game thread's visibility and activity passes change its other
// bits in the same word, so every change is one atomic read-modify-write and
// neither side can lose the other's bits. The word stays a plain uint32_t in the
// record (same size, trivially copyable); only its accesses are atomic.
struct CELL_FLAGS {
    uint32_t word;

    operator uint32_t() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
    }
    CELL_FLAGS& operator=(uint32_t value) {
        std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
        return *this;
    }
    CELL_FLAGS& operator|=(uint32_t bits) {
        std::atomic_ref<uint32_t>(word).fetch_or(bits, std::memory_order_acq_rel);
        return *this;
    }
    CELL_FLAGS& operator&=(uint32_t bits) {
        std::atomic_ref<uint32_t>(word).fetch_and(bits, std::memory_order_acq_rel);
        return *this;
    }
};

// What every pool, and the engine's pool alone, hold at one moment. A cell's memory totals grow
// by the difference of two samples taken around each of its load steps; other threads' work in
// between counts too, as the totals only say roughly what a cell costs.
struct CELL_MEMORY_SAMPLE {
    uint64_t all;
    uint64_t engine;
};

struct CELL {
    uint32_t nameId;
    char name[CELLBIN_NAME_SIZE];
    CELL_SCENE* scene;  // null while not loaded
    int32_t portalCount;
    PORTAL* heldPortals[CELL_HELD_PORTALS];
    PORTAL** portalArray;  // when portalCount exceeds CELL_HELD_PORTALS
    LIGHT* lights[CELL_LIGHT_SLOTS];
    CELL_ENTITY_LIST pointLights;
    // Marks left on the cell's surfaces, drawn with it.
    DECAL_LIST decals;
    // Marks cut out of the cell's own triangles, built and drawn by the cell's update.
    DECALMESH_LIST meshDecals;
    int32_t gridWidth;
    int32_t gridHeight;
    uint32_t* colourMap;  // gridWidth x gridHeight texels: grid 1 low half, grid 2 high half
    CELL_FLAGS flags;
    uint32_t previousFlags;
    CELL_ENTITY_LIST entities;
    int32_t furnitureCount;
    int32_t liveFurnitureCount;
    int32_t furnitureChanges;  // raised as furniture in the cell changes stage or is destroyed
    uint32_t projectorsOn[2];  // name ids of engine projectors, 0 for none
    uint32_t projectorsOff[2];
    uint64_t memoryAll;
    uint64_t memoryEngine;
    HASHTABLE* cellList;  // cell name id -> mode word (CELLLIST value encoding in cell.cpp)
    uint32_t bloomKind;   // 0 none, 1 directional, 2 point
    VEC3 bloomColour;
    VEC4 bloomVector;  // direction, or point and a fourth value
    float shadowIntensity;
    CELL_VOLUME volume;
    VEC3 baseMin;  // the box before sub-boxes enlarged it
    VEC3 baseMax;
    int32_t subBoxCount;
    CELL_SUBBOX* subBoxes;
    CELL_COLLISION collision;
    // The joints the simulation step solves with the cell's contacts: the constraint pool's rig,
    // or null without a pool.
    CRIB* crib;
    // The cell's constraint pool (cell_constraints.h), or null until furniture needs one.
    CELL_CONSTRAINT_SET* constraints;
    CELL* next;  // cell list
    CELL* previous;
    // What the cell's entry of COLLISION.BIN owns, and `collision` shows: the
    // triangle model over its mesh (the mesh's arrays and the per-triangle
    // material words are the cell's), and the static shapes with their
    // collision materials.
    GroupedCollisionModel* collisionModel;
    MeshInterface collisionMesh;
    uint16_t* triangleMaterials;
    int32_t staticCount;
    CPrimitive** staticPrimitives;
    COLLISMATERIAL** staticMaterials;

    // The level's cell state: empty tables, no cells.
    static void BeginLevel();
    // Builds the array from the records from `first` on (the level-wide "setup"
    // record, when the file has one, is skipped by passing 1) and runs Setup on
    // each. Returns the cell count.
    static int32_t SetupCells(const CELLBIN* bin, uint32_t first, FILE_RECORD* collision = nullptr);
    // Fills every cell's portal slots from its record's references.
    static void LinkPortals(const CELLBIN* bin, uint32_t first);
    // Frees the cells, the portals and both tables.
    static void EndLevel();

    // The whole cell load of a level (cell_level.cpp), on the level loader
    // thread under the level lock: sections, CELLPORT.BIN (with the global
    // file's level-wide record when the level has no "setup" record),
    // COLLISION.BIN, cells, portals and the cell INI files. An unusable
    // CELLPORT.BIN or COLLISION.BIN ends the program with a message.
    static void LoadLevel();
    static void UnloadLevel();

    // One cell's entry of the COLLISION.BIN stream (cell_collision.cpp),
    // replacing what the cell held; bad data end the program with a message.
    static void LoadCollision(CELL* cell, FILE_RECORD* stream);
    // The same with the cell's memory totals bracketed.
    static void LoadCollisionCounted(CELL* cell, FILE_RECORD* stream);
    static CELL_MEMORY_SAMPLE SampleMemory();
    // Adds what the pools gained since `before` to the cell's totals (a loss takes away).
    static void AddMemorySince(CELL* cell, const CELL_MEMORY_SAMPLE& before);
    static void FreeCollision(CELL* cell);

    // Contents streaming (scene_loader.cpp): the engine scene of a cell, and
    // everything a section unload takes away from it.
    static void LoadScene(CELL* cell, const char* path);
    static void UnloadScene(CELL* cell, int release);
    static void UnloadContents(CELL* cell);
    // The "Scene Load" thread: one request at a time, polled through its busy
    // word. A request while busy is dropped; the caller asks again later.
    static void StartLoader();
    static bool IsLoaderIdle();
    // Sleeps until the loader has finished the request last posted, or `milliseconds` pass;
    // returns at once while it is idle. For the threads that would otherwise poll the busy word.
    static void WaitForLoader(uint32_t milliseconds);
    // True while a started loader works; starts nothing.
    static bool LoaderBusy();
    static void RequestInstanceLoad(CELL* cell, const char* name);
    static void RequestLoad(int32_t skySlot);
    static void StopLoader();

    // Builds one cell from its record: false (with a message) when the cell's
    // ".wcd" file is missing; the cell is then left out of the list and table.
    static bool Setup(CELL* cell, const CELLBIN_CELL& record);
    // The same, reading the cell's COLLISION.BIN entry from the stream (null: none).
    static bool Setup(CELL* cell, const CELLBIN_CELL& record, FILE_RECORD* collision);

    static int32_t Count();
    static CELL* At(int32_t index);  // array order
    static CELL* First();            // list order
    static CELL* FindByName(uint32_t nameId);

    static bool ContainsPoint(const CELL* cell, VEC3 point);
    static CELL* FindCellAtPoint(VEC3 point);
    static CELL* FindCellContaining(VEC3 point);
    static CELL* FindCellForVolume(const CPrimitive* primitive);
    static CELL* NeighbourAtPoint(const CELL* cell, VEC3 point);
    // Volume of a box, sphere or capsule shape; 0 for any other type.
    static float PrimitiveVolume(const CPrimitive* primitive);

    // Colour A and B of the map at a point; false with white and mid-grey when the
    // cell has no map or no sampled texel holds data.
    static bool SampleColourMap(const CELL* cell, VEC3 point, VEC3* colourA, VEC3* colourB);
    // A light colour (0 to 1) graded as the lights of cells are.
    static VEC3 GradeColour(VEC3 colour);
    // The same for a colour given in 0 to 255 (the result stays in 0 to 255).
    static VEC3 GradeColour255(VEC3 colour);
    // A light item of CELLPORT.BIN as the game's lights read it, its colour graded.
    static LIGHTS_OBJECT LightObject(const CELLBIN_LIGHT& item);

    // Cell INI handlers: a section head makes the named cell current (none when
    // unknown); key lines apply to the current cell.
    static void SetCurrentByName(INIFILE_TOKENS* tokens);
    static void ReadCellLine(INIFILE_TOKENS* tokens);
    // Parses one cell INI file whole; false when it cannot be read.
    static bool ReadCellIni(const char* path);

    // Entity lists (cell_entity.cpp): removes every entity of a list; the
    // first entity with the name's id (no name: id 0); the unloading of a
    // cell's furniture, cars and pickups (deleted with release, else frozen
    // and marked for deletion; held ones are skipped).
    static void ClearEntityList(CELL_ENTITY_LIST* list);
    static ENTITY* FindEntityByName(const char* name, const CELL_ENTITY_LIST* list);
    static void UnloadInstances(CELL* cell, int release);

    // The one dynamic light of the level (explosions, muzzle flashes): given
    // to the first model instance of the cell's scene and of the scenes of its
    // active neighbours, for lifetime seconds; a new one replaces the last.
    static void AddDynamicLight(VEC3 position, VEC3 colour, CELL* cell, float lifetime, float intensity);
    static void ReleaseDynamicLight();
    // The engine light (a point light; its parameter is the intensity) and the
    // cell it was given to (null when none).
    static const LM_LIGHT* DynamicLight();
    static CELL* DynamicLightCell();

    // The per-frame step: the entities, decals and doors of awake, active cells.
    static void UpdateTransition(float dt);
    // The frame's drawing walk, before the engine's frame: the render operation of every entity
    // of the cells the view sees (a person's model casts its shadow from here).
    static void RenderEntities();

    // World queries through the cells' static collision (cell_line_query.cpp),
    // game thread only: they share one ray collider.
    //
    // The height of the surface under the point (z up) that every cell's
    // collision model shows: the highest within tolerance of the point's
    // height, else the nearest to it; CELL_NO_FLOOR when there is none. The
    // normal, the cell of the surface and its collision material index (all
    // ones when its cell has no material per triangle) go where asked.
    // --- The constraint pool (cell_constraints.cpp) ---
    // Makes the cell's pool with room for that many records of each kind (bodies, point joints,
    // hinges, universal joints), every record empty and none in use. A pool the cell already has
    // is kept. False when the memory cannot be had.
    static bool CreateConstraintSet(CELL* cell, int32_t first, int32_t second, int32_t third, int32_t fourth);
    // Takes `count` point records for the body, all or none: the number taken (0 when the pool
    // has no room, with a message).
    static int32_t ReservePointConstraints(CELL* cell, RIGIDBODY* body, int32_t count);
    // The next free universal-joint record (counted in use), or null when the pool is full.
    static PHYS_UNIVERSAL* TakeUniversal(CELL* cell);
    // Removes every point record whose first or second body is the given one, and every
    // universal joint that holds it, moving the later records down and lowering the counts.
    static void RemoveBodyConstraints(CELL* cell, const RIGIDBODY* body);
    static void FreeConstraintSet(CELL* cell);

    static float FindFloorBelow(VEC3 point, float tolerance, VEC3* normal, CELL** cell, uint32_t* material = nullptr);
    // A floor probe (hit height CELL_FLOOR_PROBE) answers through
    // FindFloorBelow and is always true. Any other query is a line from the
    // point (none: the entity's position) tested in the entity's cell and in
    // the other cell of the portal it stands in; true on a hit. An entity in no
    // cell gives false.
    static bool LineTest(CELL_ENTITY* entity, const VEC3* point, CELL_LINE_QUERY* query);
    // The query's line from start against the cell's collision model, its
    // static shapes and the first four shapes of each of its furniture
    // entities; a hit nearer than the query's fraction is kept in it.
    static bool RayTestCell(const CELL* cell, VEC3 start, CELL_LINE_QUERY* query);
    // The same line against the cell's collision model alone (its ground and walls).
    static bool RayTestModel(const CELL* cell, VEC3 start, CELL_LINE_QUERY* query);
};

// One step of the volume set-up shared by cells and portals: the extents
// permuted by right-angle rotations, the radius, the box and its widened copy.
void CELL_buildVolume(CELL_VOLUME* volume, VEC3 centre, VEC3 halfExtents, VEC3 angles);
// The same from a box (min, max), with no rotation.
void CELL_volumeFromBox(CELL_VOLUME* volume, VEC3 min, VEC3 max);
bool CELL_boxContains(VEC3 min, VEC3 max, VEC3 point);

// The cell's portal of that index (below the portal count).
PORTAL* CELL_portal(const CELL* cell, int32_t index);
void CELL_setPortal(CELL* cell, int32_t index, PORTAL* portal);
// The other cell of a portal, seen from cell (null when none).
CELL* CELL_otherCell(const PORTAL* portal, const CELL* cell);
// The mode word of the named cell in a cell's cell list; CELL_MODE_NONE when absent.
uint32_t CELL_listMode(const CELL* owner, uint32_t nameId, bool* listed);

// How many shown cells use the engine projector of that name id (0 for one no cell has shown).
int32_t CELL_projectorUsers(uint32_t nameId);
