// Cell entities and point lights, the cell entity lists, the move from cell to
// cell through portals and the filtered iterator.
#include "game/cells/cell_entity.h"

#include "base/text/name_hash.h"
#include "game/cells/portal.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"

// Callers test cellList before they use the result: RemoveFromCell dereferences the header without
// a null check.
CELL_ENTITY_LIST* CELL_entityList(const ENTITY* entity) {
    // cellList points at the first member of the header (see CELL_ENTITY_LIST).
    return reinterpret_cast<CELL_ENTITY_LIST*>(entity->cellList);
}

// --- CELL_ENTITY ----------------------------------------------------------------------------

CELL_ENTITY::CELL_ENTITY(ENTITY_MANAGER* owner, const char* text, uint32_t typeCode, uint32_t kind)
    : ENTITY(owner, text, nullptr), type(typeCode), subKind(kind) {}

CELL_ENTITY::CELL_ENTITY(ENTITY_MANAGER* owner, Unnamed unnamed, uint32_t id, uint32_t typeCode, uint32_t kind)
    : ENTITY(owner, unnamed, id, nullptr), type(typeCode), subKind(kind) {}

CELL_ENTITY::~CELL_ENTITY() {
    // The list holds plain pointers through cellNext, so an entity destroyed while still linked
    // would leave its predecessor or the header pointing at freed memory.
    if (cellList != nullptr) RemoveFromCell(CELL_entityList(this), this);
}

int CELL_ENTITY::HitTest(const VEC3*, const VEC3*, float*) {
    return 0;
}

void CELL_ENTITY::ApplyHit(const VEC3*, const VEC3*) {}

void CELL_ENTITY::SetActive(int) {}

void CELL_ENTITY::HideRender() {}

void CELL_ENTITY::Render() {}

int CELL_ENTITY::IsDamageable() {
    return 0;
}

// The entity must be out of its old list first. Its cellNext is overwritten here, which would cut
// off the rest of a list it was still in.
void CELL_ENTITY::AddToList(CELL_ENTITY_LIST* list, ENTITY* entity) {
    // The address of the header's first member also serves as the membership test: SetCell and
    // MoveToCell compare it with the target's entities.first.
    entity->cellList = &list->first;
    entity->cellNext = list->first;
    list->first = entity;
    ++list->count;
}

void CELL_ENTITY::RemoveFromCell(CELL_ENTITY_LIST* list, ENTITY* entity) {
    // The walk goes over the links rather than the entities, so the head needs no case of its own.
    // In A, B, C, removing B finds it through A's cellNext, which then points at C.
    for (ENTITY** at = &list->first; *at != nullptr; at = &(*at)->cellNext) {
        if (*at == entity) {
            *at = entity->cellNext;
            --list->count;
            break;
        }
    }
    // Cleared only after the unlinking above has used cellNext. An entity not found in the list
    // loses its links too, but the count stays as it was.
    entity->cellList = nullptr;
    entity->cellNext = nullptr;
}

ENTITY* CELL_ENTITY::Next(const ENTITY* entity) {
    return entity->cellNext;
}

void CELL_ENTITY::SetCell(CELL_ENTITY* entity, CELL* target) {
    entity->cell = target;
    if (target == nullptr) {
        if (entity->cellList != nullptr) RemoveFromCell(CELL_entityList(entity), entity);
        entity->cellList = nullptr;
        return;
    }
    // An entity already in the list keeps its place, so setting the same cell again does not
    // reorder the list.
    if (entity->cellList == &target->entities.first) return;
    if (entity->cellList != nullptr) RemoveFromCell(CELL_entityList(entity), entity);
    AddToList(&target->entities, entity);
}

void CELL_ENTITY::UpdateCellAtPosition(CELL_ENTITY* entity, VEC3 point) {
    SetCell(entity, CELL::FindCellAtPoint(point));
}

// An entity is either crossing a portal (portal set) or inside a cell. The new cell and portal are
// worked out in locals, and the entity, its activity and its list are brought up to date at the
// end.
void CELL_ENTITY::MoveToCell(CELL_ENTITY* entity, VEC3 point) {
    CELL* cell = entity->cell;
    PORTAL* portal = entity->portal;
    if (portal != nullptr) {
        // Inside the portal's box nothing changes: the entity keeps the cell it came from until it
        // leaves the box.
        if (!CELL_boxContains(portal->volume.min, portal->volume.max, point)) {
            CELL* found = nullptr;
            if (portal->firstCell != nullptr && CELL::ContainsPoint(portal->firstCell, point)) {
                found = portal->firstCell;
            } else if (portal->secondCell != nullptr && CELL::ContainsPoint(portal->secondCell, point)) {
                found = portal->secondCell;
            } else {
                // The point is in neither cell of the portal, as after a long step, so the
                // neighbours of both sides are tried. If none holds it, cell and portal stay and
                // the next call tries again.
                found = CELL::NeighbourAtPoint(portal->firstCell, point);
                if (found == nullptr) found = CELL::NeighbourAtPoint(portal->secondCell, point);
            }
            if (found != nullptr) {
                cell = found;
                portal = nullptr;
            }
        }
    } else if (cell != nullptr) {
        PORTAL* entered = nullptr;
        // Portals are tested before the cell's own volume, so where the two overlap the entity
        // enters the portal. The first match in portal order wins.
        for (int32_t i = 0; i < cell->portalCount && entered == nullptr; ++i) {
            PORTAL* p = CELL_portal(cell, i);
            if (p != nullptr && CELL_boxContains(p->volume.min, p->volume.max, point)) entered = p;
        }
        if (entered != nullptr) {
            portal = entered;
        } else if (!CELL::ContainsPoint(cell, point)) {
            // With no neighbour at the point the old cell is kept, so an entity that strays
            // outside does not lose its cell.
            CELL* beyond = CELL::NeighbourAtPoint(cell, point);
            if (beyond != nullptr) cell = beyond;
        }
    }
    if (cell != entity->cell) {
        // The cell is not null here, since it changes only to one that was found. SetActive runs
        // before the new cell is stored, so an override still sees the old one.
        entity->SetActive((cell->flags & CELL_FLAG_AWAKE) != 0 ? 1 : 0);
        entity->cell = cell;
    }
    if (cell != nullptr) {
        // Checked apart from the change of cell, so an entity that has a cell but is in no list,
        // or in another one, is linked as well.
        if (entity->cellList != &cell->entities.first) {
            if (entity->cellList != nullptr) RemoveFromCell(CELL_entityList(entity), entity);
            AddToList(&cell->entities, entity);
        }
    } else if (entity->cellList != nullptr) {
        RemoveFromCell(CELL_entityList(entity), entity);
    }
    entity->portal = portal;
}

// --- Lists of a cell ------------------------------------------------------------------------

void CELL::ClearEntityList(CELL_ENTITY_LIST* list) {
    while (list->first != nullptr) CELL_ENTITY::RemoveFromCell(list, list->first);
    list->count = 0;
}

// Only name ids are compared, and a null name looks for id 0. Among equal ids the one added last
// is found, because AddToList inserts at the head.
ENTITY* CELL::FindEntityByName(const char* name, const CELL_ENTITY_LIST* list) {
    const uint32_t id = name == nullptr ? 0 : STRING_hashNoCase(0, name);
    for (ENTITY* e = list->first; e != nullptr; e = e->cellNext) {
        if (e->nameId == id) return e;
    }
    return nullptr;
}

void CELL::UnloadInstances(CELL* cell, int release) {
    for (ENTITY* e = cell->entities.first; e != nullptr;) {
        // Read before anything else, because Delete may destroy the entity and leaving the list
        // clears cellNext.
        ENTITY* next = e->cellNext;
        auto* entity = static_cast<CELL_ENTITY*>(e);
        const uint32_t type = entity->type;
        const bool instance = type == CELL_ENTITY_FURNITURE || type == CELL_ENTITY_CAR ||
                              type == CELL_ENTITY_FURNITURE_SECOND || type == CELL_ENTITY_PICKUP;
        // A character that the level updates globally stops being updated once
        // its cell is released; its record stays with its manager.
        if (CELL_ENTITY_isPerson(type) && release != 0 && (entity->flags & ENTITY_FLAG_GLOBAL) != 0 &&
            (entity->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0) {
            LEVEL::RemoveGlobalEntity(entity);
            entity->HideRender();
        }
        // A body lying in a released cell goes with it.
        if (type == CELL_ENTITY_CORPSE && release != 0) {
            entity->RequestDelete();
            entity->HideRender();
        }
        // An instance held by another entity is passed over, whether the cell is released or not.
        if (instance && entity->owner == nullptr) {
            if (release != 0) {
                entity->Delete(1);
            } else {
                // Every record of these codes is furniture in a level; a record that is not
                // (a test's probe) has no render instance to take off the lists.
                if (auto* furniture = dynamic_cast<FURNITURE*>(e)) FURNITURE_hideRender(furniture);
                entity->flags |= ENTITY_FLAG_FROZEN | ENTITY_FLAG_DELETE_REQUESTED;
            }
        }
        e = next;
    }
}

// --- POINTLIGHT -----------------------------------------------------------------------------

POINTLIGHT::POINTLIGHT(ENTITY_MANAGER* owner, const char* text) : ENTITY(owner, text, nullptr) {}

POINTLIGHT::~POINTLIGHT() {
    // Point lights hang in a cell's pointLights, not its entities, but cellList leads to the right
    // header for either.
    if (cellList != nullptr) CELL_ENTITY::RemoveFromCell(CELL_entityList(this), this);
}

void POINTLIGHT::Update(float) {}

void POINTLIGHT::GetPosition(VEC3* out) {
    *out = position;
}

void POINTLIGHT::GetSecondPosition(VEC3* out) {
    *out = position;
}

void POINTLIGHT::SetPosition(VEC3 value) {
    position = value;
}

// --- Iterator -------------------------------------------------------------------------------

void CELL_ENTITY_ITER_skip(CELL_ENTITY_ITER* iter) {
    if ((iter->flags & (CELL_ITER_MATCH_TYPE | CELL_ITER_MATCH_SUBKIND)) == 0) return;
    // With both match flags set the type decides and the sub-kind is not looked at.
    const bool byType = (iter->flags & CELL_ITER_MATCH_TYPE) != 0;
    while (iter->current != nullptr) {
        const auto* entity = static_cast<const CELL_ENTITY*>(iter->current);
        const uint32_t value = byType ? entity->type : entity->subKind;
        if (value == iter->wanted[0] || value == iter->wanted[1]) return;
        iter->current = iter->current->cellNext;
    }
}

void CELL_ENTITY_ITER_restart(CELL_ENTITY_ITER* iter, CELL* cell) {
    iter->current = cell->entities.first;
    CELL_ENTITY_ITER_skip(iter);
}

void CELL_ENTITY_ITER_nextCell(CELL_ENTITY_ITER* iter) {
    if ((iter->flags & CELL_ITER_NEIGHBOURS) == 0) return;
    CELL* home = iter->home;
    CELL* found = nullptr;
    int32_t index = iter->portalIndex;
    for (; index < home->portalCount && found == nullptr; ++index) {
        CELL* other = CELL_otherCell(CELL_portal(home, index), home);
        if (other == nullptr) continue;
        bool seen = false;
        // A neighbour reached through several portals is visited once. With portals to B, C and B,
        // index 2 finds B again at index 0 and passes it over.
        for (int32_t earlier = 0; earlier < index && !seen; ++earlier) {
            seen = CELL_otherCell(CELL_portal(home, earlier), home) == other;
        }
        if (!seen) found = other;
    }
    // The loop has already stepped past the portal it took, so the next search starts at the one
    // after it.
    iter->portalIndex = index;
    if (found != nullptr) CELL_ENTITY_ITER_restart(iter, found);
}

void CELL_ENTITY_ITER_init(CELL_ENTITY_ITER* iter, CELL* cell, uint32_t flags, uint32_t a, uint32_t b) {
    iter->home = cell;
    iter->flags = flags;
    iter->wanted[0] = a;
    iter->wanted[1] = b;
    iter->portalIndex = 0;
    iter->current = nullptr;
    if ((flags & CELL_ITER_SKIP_HOME) == 0) CELL_ENTITY_ITER_restart(iter, cell);
    // A neighbour may hold no match, so the search goes on until one does or the portals run out.
    // Each round raises portalIndex, which ends the loop.
    while (iter->current == nullptr && (flags & CELL_ITER_NEIGHBOURS) != 0 && iter->portalIndex < cell->portalCount) {
        CELL_ENTITY_ITER_nextCell(iter);
    }
}

ENTITY* CELL_ENTITY_ITER_advance(CELL_ENTITY_ITER* iter) {
    if (iter->current == nullptr) return nullptr;
    // The current entity must still be linked here. Once removed from its list its cellNext is
    // null, and the rest of that cell would be skipped.
    iter->current = iter->current->cellNext;
    CELL_ENTITY_ITER_skip(iter);
    while (iter->current == nullptr && (iter->flags & CELL_ITER_NEIGHBOURS) != 0 &&
           iter->portalIndex < iter->home->portalCount) {
        CELL_ENTITY_ITER_nextCell(iter);
    }
    return iter->current;
}
