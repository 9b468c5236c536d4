// The level's navigation graph: named nodes with up to four one-way links,
// grouped into named sets; a node may carry a cover point with an angle window
// telling from which headings it protects. NPCs ask for the nearest free node
// of a set, the nearest suitable cover and routes between nodes.
//
// Occupancy is a lease: a user stamps a node or cover with the game time and it
// counts as taken for 0.075 s (node) or 0.1 s (cover); releasing stamps it one
// second in the past. Leases need no bookkeeping when an NPC dies mid-use.
//
// Headings lie in the x-y plane: 0 degrees along +y, 90 along +x.
#pragma once

#include <cstdint>

class ENTITY;
struct INIFILE_TOKENS;
struct NAVCOVER;

constexpr float NAVNODE_LEASE_SECONDS = 0.075f;
constexpr float NAVCOVER_LEASE_SECONDS = 0.1f;
// Searches start from this squared distance, so nothing beyond about 316 units is found.
constexpr float NAV_SEARCH_LIMIT_SQUARED = 99999.0f;
constexpr int NAVNODE_LINKS = 4;
constexpr int NAV_NAME_SIZE = 32;
constexpr int NAVROUTE_INLINE = 32;

constexpr uint32_t NAVCOVER_KNEEL_LEFT = 0x01;
constexpr uint32_t NAVCOVER_KNEEL_RIGHT = 0x02;
constexpr uint32_t NAVCOVER_STAND_LEFT = 0x04;
constexpr uint32_t NAVCOVER_STAND_RIGHT = 0x08;
constexpr uint32_t NAVCOVER_STAND = 0x10;
constexpr uint32_t NAVCOVER_OVER = 0x20;  // protects all round
constexpr uint32_t NAVCOVER_FIXED_GUN = 0x40;

struct NAV_POSITION {
    float x, y, z, w;  // w rides along and is never read
};

struct NAVNODE;

struct NAVNODE_LINK {
    uint32_t targetId;  // the target's name id until the links are resolved
    NAVNODE* target;    // null for an empty or unresolved link
    float length;
};

// What the entities.ini reader gathers for one navigation-node section; zero it
// before the section's key lines.
struct NAVNODE_SECTION {
    char name[NAV_NAME_SIZE];
    char set[NAV_NAME_SIZE];
    NAV_POSITION position;
    char links[NAVNODE_LINKS][NAV_NAME_SIZE];
    int32_t coverStand;
    int32_t coverOver;
    int32_t coverKneelLeft;
    int32_t coverKneelRight;
    int32_t coverStandLeft;
    int32_t coverStandRight;
    int32_t fixedGun;
    float coverAngle;
    float coverRangeMinus;
    float coverRangePlus;
    float coverWidth;
    char furnObject[NAV_NAME_SIZE];
    int32_t furnFrames;
};

struct NAVROUTE;

struct NAVNODE {
    uint32_t nameId;
    NAVNODE* next;  // next node of the same set
    NAV_POSITION position;
    NAVNODE_LINK links[NAVNODE_LINKS];
    NAVCOVER* cover;
    float lastUse;
    // Route search state, valid only for the search whose counter the stamp matches.
    uint32_t stamp;
    NAVNODE* parent;
    float g;
    float h;
    NAVNODE* openPrevious;
    NAVNODE* openNext;

    static void Init();
    // One key line of a navigation-node section into the record; unknown keys are ignored.
    static void ReadKey(NAVNODE_SECTION* record, const INIFILE_TOKENS* tokens);
    // A fresh item of the "NAVNODE" list, or null.
    static NAVNODE* Allocate();
    static NAVNODE* Add(NAVNODE* node, const NAVNODE_SECTION* record);
    static void ResolveLinks();
    static void Shutdown();

    static NAVNODE* FindByName(uint32_t nameId);
    static NAVNODE* FindNearest(uint32_t set, NAV_POSITION p);
    static NAVNODE* FindInGroup(uint32_t set, uint32_t nameId);
    static bool GroupExists(uint32_t set);
    static int ClaimCover(NAVNODE* node);
    static int ReleaseCover(NAVNODE* node);
    static int IsCoverTaken(const NAVNODE* node);

    static int FindRoute(NAVROUTE* route, NAVNODE* start, NAVNODE* goal);
    static void SearchRoute(NAVNODE* start, NAVROUTE* route, NAVNODE* goal);
    static void InvalidateRoutes();
    static uint32_t RouteGeneration();
};

struct NAVCOVER {
    NAVNODE* owner;
    NAVNODE* next;  // next node (not cover) of the same cover set
    uint32_t flags;
    float* matrix;  // copy of the furniture's world matrix, null until cached
    float angle;
    float windowLow;
    float windowHigh;
    float width;
    float lastUse;
    uint32_t furnitureId;
    int32_t frames;

    static NAVCOVER* Init(NAVCOVER* cover, NAVNODE* owner, const NAVNODE_SECTION* record);
    static bool FindFree(uint32_t set);
    static NAVNODE* FindNearest(uint32_t set, NAV_POSITION a, NAV_POSITION threat);
    static NAVNODE* FindNearestFacing(uint32_t set, NAV_POSITION a, NAV_POSITION threat);
    static bool CoversHeading(const NAVCOVER* cover, float heading);
    // The window test of both cover searches; bounds are exclusive.
    static bool WindowPasses(const NAVCOVER* cover, float heading);
    static ENTITY* CacheFurnitureMatrix(NAVCOVER* cover);
    static void FreeMatrix(NAVCOVER* cover);
};

// The world matrix (4x4, rows) of a furniture entity's render instance; false when it has none.
// Furniture stands a floor above navigation and registers the look-up; with none registered no
// cover keeps a matrix. Returns the hook it replaces.
using NAV_FURNITURE_MATRIX_HOOK = bool (*)(ENTITY* furniture, float out[16]);
NAV_FURNITURE_MATRIX_HOOK NAV_setFurnitureMatrixHook(NAV_FURNITURE_MATRIX_HOOK hook);

// The route list each NPC keeps: the goal end is appended first.
struct NAVROUTE {
    uint32_t position;  // next route node to go to
    NAVNODE* cachedStart;
    NAVNODE* cachedGoal;
    int32_t count;
    int32_t capacity;  // of the overflow array
    NAVNODE* inlineNodes[NAVROUTE_INLINE];
    NAVNODE** overflow;
    uint32_t generation;

    // The n-th node from the start, or null.
    static NAVNODE* GetNode(const NAVROUTE* route, int n);
    static int GetCount(const NAVROUTE* route);
    static void Clear(NAVROUTE* route);
    static void Append(NAVROUTE* route, NAVNODE* node);
};

// The heading from the threat to a point in degrees, within [0, 360); HEADING_NONE (-1.0) when
// the threat stands on the point.
float NAV_headingFrom(NAV_POSITION threat, NAV_POSITION point);
