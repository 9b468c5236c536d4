// PORTAL: the opening between two cells, a thin box reduced to a quad in its
// mid-plane, with up to two doors that close it. Portals decide which cells are
// seen from which (portal_visibility.cpp) and carry the doors.
//
// Game thread.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/memory/hash_table.h"
#include "base/sound/game_sound.h"
#include "game/cells/cell.h"
#include "game/cells/cellport_bin.h"

class FURNITURE;
struct LM_Camera;
struct INIFILE_TOKENS;

// Portal flags.
constexpr uint32_t PORTAL_FLAG_LOCKED = 0x1;
constexpr uint32_t PORTAL_FLAG_TRANSPARENT = 0x2;
constexpr uint32_t PORTAL_FLAG_ENCLOSED = 0x4;
constexpr uint32_t PORTAL_FLAG_VERTEX_TINT = 0x8;
constexpr uint32_t PORTAL_FLAG_DIFFUSE_TINT = 0x10;
constexpr uint32_t PORTAL_FLAG_BULLET_TIME = 0x20;
constexpr uint32_t PORTAL_FLAG_OPEN = 0x10000;
constexpr uint32_t PORTAL_FLAG_SEEN = 0x20000;
constexpr uint32_t PORTAL_FLAG_FULLY_OPEN = 0x40000;
constexpr uint32_t PORTAL_FLAG_ON_CHAIN = 0x80000;

// Door direction modes ("doordir").
constexpr uint32_t PORTAL_DOORS_IN = 1;
constexpr uint32_t PORTAL_DOORS_OUT = 2;
constexpr uint32_t PORTAL_DOORS_SLIDE = 3;

constexpr int PORTAL_MAX_DOORS = 2;

// Lighting flags a door's tints set on its model.
constexpr uint32_t PORTAL_DOOR_DIFFUSE_TINT = 2;
constexpr uint32_t PORTAL_DOOR_VERTEX_TINT = 4;

struct PORTAL_PLANE {
    VEC3 normal;
    float d;
};

struct PORTAL {
    uint32_t nameId;
    CELL* firstCell;
    CELL* secondCell;
    uint32_t visitStamp;
    uint32_t flags;
    uint32_t doorDirection;
    int32_t doorCount;
    FURNITURE* doors[PORTAL_MAX_DOORS];  // door furniture, owned by the "Furniture" manager
    uint32_t cleared;
    GAMESOUND doorSound;  // played when the doors start to open; no bank: silent doors
    VEC3 corners[4];
    PORTAL_PLANE plane;
    CELL* frontCell;  // the cell on the plane's positive side
    uint32_t planeStamp;
    uint32_t cameraBehind;
    uint32_t inView;
    PORTAL_PLANE edges[4];
    CELL_VOLUME volume;
    int32_t thinAxis;  // 0 x, 1 y, 2 z

    // Builds the array from the file's portal records and runs Setup on each.
    static int32_t SetupAll(const CELLBIN* bin);
    // Frees the portals; their door instances go with the "Furniture" manager.
    static void FreeAll();
    static int32_t Count();
    static PORTAL* At(int32_t index);

    // Builds one portal from its record.
    static void Setup(PORTAL* portal, const CELLBIN_PORTAL& record);
    static PORTAL* FindById(uint32_t nameId);
    static PORTAL* FindByName(const char* name);

    // The plane normal, negated when cell is not the front cell.
    static VEC3 GetNormal(const PORTAL* portal, const CELL* cell);
    // The door portal of the cell whose middle lies nearest the point, closer than the root of
    // reach2; with unlockedOnly a locked one is passed over. Null when there is none.
    static PORTAL* NearestDoor(const CELL* cell, const VEC3& at, float reach2, bool unlockedOnly);
    static bool OpenDoors(PORTAL* portal, const CELL* fromCell, int force, float speed);
    // The door portal of the cell one of whose wings, as they stand now, stands in an upright body
    // of that radius at feet; null when none does.
    static PORTAL* DoorInBody(const CELL* cell, const VEC3& feet, float radius);
    // The way (+1 or -1, as the first wing's direction) the portal's doors, full open, stand clear
    // of an upright body at feet: the way they open when pushed from fromCell first, then the
    // other; 0 when neither clears it. The doors are left as they stood.
    static float ClearingDirection(PORTAL* portal, const CELL* fromCell, const VEC3& feet, float radius);
    // Stands the portal's doors full open that way at once (the wings of a double door apart); they
    // close after their open time as pushed doors do.
    static void OpenDoorsAtOnce(PORTAL* portal, float direction);
    static bool CloseDoors(PORTAL* portal, int force);
    static void SetDoorsTime(PORTAL* portal, float angle);
    // Steps each door once a frame; a closing leaf that would pass through a person turns back.
    static void UpdateDoors(PORTAL* portal, float dt);
    static void SetDoorLighting(PORTAL* portal, int on);
    // Lights the doors when either cell of the portal is visible.
    static void UpdateDoorLighting(PORTAL* portal);
    static bool FirstDoorHasModelFlag(const PORTAL* portal);

    // The level INI handler of the section type "portal".
    static void ReadPortalLine(int isHead, INIFILE_TOKENS* tokens);

    // Visibility, once per frame: BeginFrame, UpdateVisibility for each
    // enabled camera, then UpdateActivity (portal_visibility.cpp).
    static void BeginFrame();
    // One pass from the camera's cell (startCell, or the cell holding the
    // camera when null) and from the focus cell when it is another one.
    static void UpdateVisibility(CELL* focusCell, CELL* startCell, const LM_Camera* camera);
    // Shows and hides scenes, switches projectors, wakes and sleeps entities
    // and lights doors after the passes of the frame.
    static void UpdateActivity();
    static bool SphereInView(VEC3 centre, const CELL* cell, float radius);
    static bool PointInView(const PORTAL* portal, VEC3 point, float eps);
    // The visibility frame of the last pass.
    static uint32_t VisibilityFrame();
    // The visibility passes made since the frame began: the views rendered this frame.
    static int32_t ViewsThisFrame();
    // Forgets the visibility state (level start).
    static void ResetVisibility();
};
