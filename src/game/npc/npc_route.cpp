#include "game/npc/npc_route.h"

#include "game/characters/character.h"
#include "game/nav/game_clock.h"
#include "game/nav/navigation.h"
#include "game/npc/npc_brain.h"

namespace {

constexpr float kNpcArrivedSquared = 0.010000001f;
constexpr float kNpcReleasedAge = 1.0f;
constexpr float kNpcRunSquared = 25.0f;
constexpr float kNpcApproachSquared = 4.0f;
constexpr float kNpcCloseApproachSquared = 1.0f;
constexpr float kNpcNoRouteApproachSquared = 4.2f;
constexpr uint32_t kNpcCloseApproachFlags = 0x18000000;
constexpr uint32_t kNpcRouteFirstLeg = 1;
constexpr uint32_t kNpcPinnedFlags2 = 0x20 | 0x40;
constexpr uint32_t kNpcDropRouteFlags2 = 0x40;
constexpr int32_t kNpcWalkKind = 1;
constexpr int32_t kNpcRunKind = 2;

float groundDistanceSquared(const VEC3& a, const VEC3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

NAV_POSITION navPosition(const VEC3& p) {
    return NAV_POSITION{p.x, p.y, p.z, 1.0f};
}

VEC3 nodePosition(const NAVNODE* node) {
    return VEC3{node->position.x, node->position.y, node->position.z};
}

void release(NAVNODE* node) {
    if (node != nullptr) node->lastUse = GAMECLOCK_now() - kNpcReleasedAge;
}

// The node for the route index: the route is walked from its start (the last node stored, which
// the route list's own numbering already counts from) to its goal.
NAVNODE* routeNode(const NPC_ROUTE* route) {
    return NAVROUTE::GetNode(&route->nodes, route->index);
}

// A fresh route of two or more nodes skips its first node when the character already stands
// nearer the second one than the first one is: it would otherwise walk back to it.
void skipPassedFirstNode(NPC_ROUTE* route, const VEC3& at) {
    route->index = 0;
    const int32_t count = NAVROUTE::GetCount(&route->nodes);
    if (count < 2) return;
    const VEC3 first = nodePosition(NAVROUTE::GetNode(&route->nodes, 0));
    const VEC3 second = nodePosition(NAVROUTE::GetNode(&route->nodes, 1));
    if (groundDistanceSquared(at, second) < groundDistanceSquared(first, second)) route->index = 1;
}

bool requestRoute(NPC_ROUTE* route, NAVNODE* start, NAVNODE* goal, const VEC3& at) {
    NAVROUTE::Clear(&route->nodes);
    route->index = 0;
    if (start == nullptr || goal == nullptr) return false;
    NAVNODE::FindRoute(&route->nodes, start, goal);
    skipPassedFirstNode(route, at);
    return NAVROUTE::GetCount(&route->nodes) > 0;
}

void setRunning(CHARACTER* character, const VEC3& at, const VEC3& goal) {
    if ((character->characterFlags & CHARACTER_FLAG_RUNS) == 0) return;
    if (groundDistanceSquared(at, goal) > kNpcRunSquared) {
        character->flags2 |= CHARACTER_FLAG2_RUNNING;
    } else {
        character->flags2 &= ~CHARACTER_FLAG2_RUNNING;
    }
}

// A route step plays the walk, or the run while the follower has set the running flag: the
// standing clip has no root motion, so a step that asked for it turned the NPC on the spot.
int32_t stepKind(const CHARACTER* character) {
    return (character->flags2 & CHARACTER_FLAG2_RUNNING) != 0 ? kNpcRunKind : kNpcWalkKind;
}

// One step along the route towards the node of the route index; 1 once past the last node.
int followRoute(NPC_ROUTE* route, CHARACTER* character, bool turnAndWalk) {
    NAVNODE* node = routeNode(route);
    if (node == nullptr) return 1;
    route->currentNode = node;
    node->lastUse = GAMECLOCK_now();
    const VEC3 p = nodePosition(node);
    const int32_t kind = stepKind(character);
    // A move (not a turn) faces the body at the node it goes to (a negative kind): with the body
    // left as it stood the walk would carry the NPC sideways or backwards along the route.
    const int reached =
        turnAndWalk ? CHAR_turnTowards(character, p, kind) : CHAR_moveTowards(character, p, -kind, p, 0);
    if (!reached) return 0;
    route->index += 1;
    if (route->index < NAVROUTE::GetCount(&route->nodes)) return 0;
    NPCNAV_clear(route);
    return 1;
}

}  // namespace

void NPCNAV_clear(NPC_ROUTE* route) {
    NAVROUTE::Clear(&route->nodes);
    route->index = 0;
}

int NPCNAV_moveTo(NPC_ROUTE* route, CHARACTER* character, const VEC3& point, uint32_t set) {
    const VEC3 at = CHAR_position(character);
    if (groundDistanceSquared(at, point) < kNpcArrivedSquared) return 1;
    release(route->currentNode);
    route->currentNode = nullptr;
    NAVNODE* goal = NAVNODE::FindNearest(set, navPosition(point));
    if (NAVROUTE::GetCount(&route->nodes) == 0) {
        NAVNODE* start = NAVNODE::FindNearest(set, navPosition(at));
        route->goalNode = goal;
        if (start == goal) return 1;
        requestRoute(route, start, goal, at);
    } else if (goal != route->goalNode) {
        route->goalNode = goal;
        requestRoute(route, NAVNODE::FindNearest(set, navPosition(at)), goal, at);
    }
    if (NAVROUTE::GetCount(&route->nodes) > 0) followRoute(route, character, true);
    return 0;
}

int NPC_moveTo(NPC_BRAIN* brain, const VEC3& point) {
    CHARACTER* c = brain->owner;
    return NPCNAV_moveTo(&brain->route, c, point, c->group.group != nullptr ? c->group.group->key : 0);
}

int NPCNAV_goToNode(NPC_ROUTE* route, CHARACTER* character, NAVNODE* node, int useRouteStep, uint32_t set) {
    release(route->currentNode);
    route->currentNode = nullptr;
    const VEC3 at = CHAR_position(character);
    const float now = GAMECLOCK_now();
    if (NAVROUTE::GetCount(&route->nodes) == 0) {
        route->flags |= kNpcRouteFirstLeg;
        if (node->cover != nullptr) node->cover->lastUse = now - kNpcReleasedAge;
        if (!requestRoute(route, NAVNODE::FindNearest(set, navPosition(at)), node, at)) return 2;
        setRunning(character, at, nodePosition(node));
    }
    if (node->cover != nullptr) node->cover->lastUse = now;
    NAVNODE* next = routeNode(route);
    if (next == nullptr) return 2;
    const bool free = next == node || next->cover == nullptr || now - next->cover->lastUse > NAVCOVER_LEASE_SECONDS;
    if (!free || (character->flags2 & kNpcPinnedFlags2) != 0) return 3;
    route->currentNode = next;
    next->lastUse = now;
    const VEC3 p = nodePosition(next);
    const NPC_BRAIN& brain = character->brain;
    const VEC3 face =
        NPC_hasTarget(&brain) ? VEC3{brain.target.position[0], brain.target.position[1], brain.target.position[2]} : p;
    // Moving (not turning) keeps the body towards the face point: a negative kind asks for that.
    const int32_t kind = stepKind(character);
    const int reached = useRouteStep == 0 ? CHAR_moveTowards(character, p, -kind, face,
                                                             static_cast<int>(route->flags & kNpcRouteFirstLeg))
                                          : CHAR_turnTowards(character, p, kind);
    if (reached) {
        route->index += 1;
        if (route->index >= NAVROUTE::GetCount(&route->nodes)) {
            NPCNAV_clear(route);
            return 1;
        }
        return 0;
    }
    route->flags &= ~kNpcRouteFirstLeg;
    return 0;
}

int NPCNAV_findApproach(NPC_ROUTE* route, CHARACTER* character, uint32_t set) {
    const NPC_BRAIN& brain = character->brain;
    const VEC3 goal{brain.target.position[0], brain.target.position[1], brain.target.position[2]};
    const VEC3 at = CHAR_position(character);
    const float d2 = groundDistanceSquared(at, goal);
    const float close =
        (character->characterFlags & kNpcCloseApproachFlags) != 0 ? kNpcCloseApproachSquared : kNpcApproachSquared;
    if (d2 < close) return 1;
    release(route->currentNode);
    route->currentNode = nullptr;
    if ((character->flags2 & kNpcDropRouteFlags2) != 0) NPCNAV_clear(route);
    NAVNODE* goalNode = NAVNODE::FindNearest(set, navPosition(goal));
    if (NAVROUTE::GetCount(&route->nodes) == 0) {
        if (d2 < kNpcNoRouteApproachSquared) return 1;
        NAVNODE* start = NAVNODE::FindNearest(set, navPosition(at));
        route->goalNode = goalNode;
        if (start == goalNode) return 1;
        requestRoute(route, start, goalNode, at);
        setRunning(character, at, goal);
    } else if (goalNode != route->goalNode) {
        route->goalNode = goalNode;
        requestRoute(route, NAVNODE::FindNearest(set, navPosition(at)), goalNode, at);
    }
    if (NAVROUTE::GetCount(&route->nodes) == 0) return 1;
    return followRoute(route, character, false);
}
