// Route search (A*) over the node links and the per-NPC route lists. The search
// keeps its whole state in the nodes and tells searches apart by a counter that
// advances by 4 a search, so no search clears the graph or allocates.
#include <cstring>

#include "base/maths/vector.h"
#include "base/memory/memory_pool.h"
#include "game/nav/game_clock.h"
#include "game/nav/navigation.h"

namespace {

constexpr uint32_t kRouteOverflowFlags = 0x20000;

uint32_t g_navRouteGeneration = 0;
uint32_t g_navSearchCounter = 0;

float navDistance(const NAVNODE* a, const NAVNODE* b) {
    const VEC3 from = {a->position.x, a->position.y, a->position.z};
    const VEC3 to = {b->position.x, b->position.y, b->position.z};
    return VEC_distance(&from, &to);
}

// Threaded through the nodes' own link fields and sorted by g + h, lowest first, so a node's g and
// h must not change while it is listed.
struct NAV_OPEN_LIST {
    NAVNODE* head = nullptr;

    // Before the first node of f at least f; equal costs keep their arrival order.
    void insert(NAVNODE* node, float f) {
        NAVNODE* previous = nullptr;
        NAVNODE* at = head;
        // A newcomer with an equal cost goes in front: into 3, 5, 7 a new 5 goes second.
        while (at != nullptr && at->g + at->h < f) {
            previous = at;
            at = at->openNext;
        }
        node->openPrevious = previous;
        node->openNext = at;
        if (at != nullptr) at->openPrevious = node;
        if (previous != nullptr) {
            previous->openNext = node;
        } else {
            head = node;
        }
    }

    // Needs a non-empty list; SearchRoute tests head before the call.
    NAVNODE* takeFirst() {
        NAVNODE* node = head;
        head = node->openNext;
        if (head != nullptr) head->openPrevious = nullptr;
        node->openNext = nullptr;
        node->openPrevious = nullptr;
        return node;
    }
};

}  // namespace

// Returns 0 whether or not a route was found; the count tells. A route from an older generation
// drops its nodes first.
int NAVNODE::FindRoute(NAVROUTE* route, NAVNODE* start, NAVNODE* goal) {
    if (route->generation != g_navRouteGeneration) {
        route->generation = g_navRouteGeneration;
        NAVROUTE::Clear(route);
        route->cachedStart = nullptr;
        route->cachedGoal = nullptr;
    }
    if (start == route->cachedStart && goal == route->cachedGoal) return 0;
    SearchRoute(start, route, goal);
    route->position = 0;
    return 0;
}

void NAVNODE::SearchRoute(NAVNODE* start, NAVROUTE* route, NAVNODE* goal) {
    // The first search stamps 4, 5 or 6 and the second 8, 9 or 10, so a node left at 6 counts as
    // unreached again. Searches must not overlap, as they share the nodes.
    g_navSearchCounter += 4;
    const uint32_t reached = g_navSearchCounter;
    const uint32_t bestNew = reached + 1;
    const uint32_t closed = reached + 2;
    NAVROUTE::Clear(route);
    if (start == nullptr || goal == nullptr) return;
    const float now = GAMECLOCK_now();

    start->g = 0.0f;
    start->parent = nullptr;
    start->openPrevious = nullptr;
    start->openNext = nullptr;
    NAV_OPEN_LIST open;
    NAVNODE* current = start;
    for (;;) {
        NAVNODE* best = nullptr;
        float bestF = 0.0f;
        for (const NAVNODE_LINK& link : current->links) {
            NAVNODE* target = link.target;
            if (target == nullptr) continue;
            // Leases bar the goal too: a leased goal leaves the route empty, unless it is also the
            // start, which is expanded untested.
            if (target->cover != nullptr && now - target->cover->lastUse < NAVCOVER_LEASE_SECONDS) continue;
            if (now - target->lastUse < NAVNODE_LEASE_SECONDS) continue;
            if (target->stamp == bestNew || target->stamp == closed) continue;
            const bool fresh = target->stamp != reached;
            if (fresh) {
                target->h = navDistance(target, goal);
                target->openPrevious = nullptr;
                target->openNext = nullptr;
            }
            const float g = current->g + link.length;
            const float f = target->h + g;
            // Only the first link to reach a node sets its parent and g, which also keeps the open
            // list sorted.
            if (fresh) {
                target->parent = current;
                target->g = g;
                open.insert(target, f);
                if (best == nullptr || f < bestF) {
                    best = target;
                    bestF = f;
                }
            }
            target->stamp = reached;
        }
        // The goal ends the search at once when it is the cheapest new node; otherwise it waits
        // its turn in the open list.
        if (current == goal || best == goal) break;
        if (best != nullptr) best->stamp = bestNew;
        // Closed after the bestNew stamp, so a node linked to itself still ends up closed.
        current->stamp = closed;
        while (current->stamp == closed && open.head != nullptr) current = open.takeFirst();
        // The list ran dry before the goal, so the route stays empty.
        if (current->stamp == closed) return;
    }

    // The goal end goes in first, so the route reads from the start by counting back.
    for (NAVNODE* node = goal; node != nullptr; node = node->parent) {
        NAVROUTE::Append(route, node);
        // Ends at the start, even if a self-link made it its own parent.
        if (node->parent == node || node == start) break;
    }
}

// Touches no route: each is emptied at its next FindRoute, and until then GetNode still returns
// the old nodes.
void NAVNODE::InvalidateRoutes() {
    ++g_navRouteGeneration;
}

uint32_t NAVNODE::RouteGeneration() {
    return g_navRouteGeneration;
}

// With A, B, C stored as C, B, A, n = 0 gives index 2, the start A; n = 3 gives -1, so null.
NAVNODE* NAVROUTE::GetNode(const NAVROUTE* route, int n) {
    const int index = route->count - n - 1;
    if (index < 0 || index >= route->count) return nullptr;
    return index < NAVROUTE_INLINE ? route->inlineNodes[index] : route->overflow[index - NAVROUTE_INLINE];
}

int NAVROUTE::GetCount(const NAVROUTE* route) {
    return route->count;
}

// Leaves capacity stale; Append sets it anew when it next allocates.
void NAVROUTE::Clear(NAVROUTE* route) {
    if (route->overflow != nullptr) MEM_freeMemory(route->overflow);
    route->overflow = nullptr;
    route->count = 0;
}

void NAVROUTE::Append(NAVROUTE* route, NAVNODE* node) {
    if (route->overflow == nullptr && route->count < NAVROUTE_INLINE) {
        route->inlineNodes[route->count++] = node;
        return;
    }
    if (route->overflow == nullptr) {
        route->capacity = 64;
        route->overflow = static_cast<NAVNODE**>(
            MEM_alloc(sizeof(NAVNODE*) * static_cast<size_t>(route->capacity), kRouteOverflowFlags));
    } else if (route->count == NAVROUTE_INLINE + route->capacity) {
        // A full overflow of 64 grows to 128; the inline nodes stay put, so only the overflow is
        // copied.
        auto** grown = static_cast<NAVNODE**>(
            MEM_alloc(sizeof(NAVNODE*) * static_cast<size_t>(route->capacity) * 2, kRouteOverflowFlags));
        std::memcpy(grown, route->overflow, sizeof(NAVNODE*) * static_cast<size_t>(route->capacity));
        MEM_freeMemory(route->overflow);
        route->overflow = grown;
        route->capacity *= 2;
    }
    route->overflow[route->count - NAVROUTE_INLINE] = node;
    ++route->count;
}
