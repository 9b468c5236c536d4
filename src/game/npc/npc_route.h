// NPCs walking the level's navigation graph: the nearest free nodes to the NPC and to its goal,
// a route between them from the world, the nodes of the route stamped in use as the NPC passes
// them, and arrival reported.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CHARACTER;
struct NAVNODE;
struct NPC_BRAIN;
struct NPC_ROUTE;

// 1 when the character has reached the point, 0 while it moves.
int NPCNAV_moveTo(NPC_ROUTE* route, CHARACTER* character, const VEC3& point, uint32_t set);
// The NPC's own route to a point through the nodes of its group's set.
int NPC_moveTo(NPC_BRAIN* brain, const VEC3& point);
// To a node: 0 moving, 1 arrived, 2 no route, 3 the node's cover is held by another or the
// character may not move. With useRouteStep 0 the character moves, else it turns and walks.
int NPCNAV_goToNode(NPC_ROUTE* route, CHARACTER* character, NAVNODE* node, int useRouteStep, uint32_t set);
// Towards the NPC's target: 1 when close enough (or no route is needed), 0 while moving.
int NPCNAV_findApproach(NPC_ROUTE* route, CHARACTER* character, uint32_t set);
// Empties the route (its overflow nodes freed).
void NPCNAV_clear(NPC_ROUTE* route);
