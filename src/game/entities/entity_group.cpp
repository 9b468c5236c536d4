/*
 * Keeps entity groups in one global singly linked list, newest group first, and threads members
 * into them through links that the members own. A join resolves the key to a group, making one
 * when needed, and pushes the link at the front of that group's chain. Leaving needs only the
 * link, which remembers its group.
 */
#include "game/entities/entity_group.h"

#include <cstring>

#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"

namespace {

ENTITY_GROUP* g_firstGroup = nullptr;

// Null and empty names share key 0, so everything joined without a name lands in one common group.
uint32_t groupKeyOf(const char* name) {
    return name != nullptr && name[0] != '\0' ? STRING_hashNoCase(0, name) : 0;
}

}  // namespace

ENTITY_GROUP* ENTITY_GROUP::First() {
    return g_firstGroup;
}

ENTITY_GROUP* ENTITY_GROUP::Make(ENTITY_GROUP* record, uint32_t key) {
    std::memset(record, 0, sizeof *record);
    record->key = key;
    record->next = g_firstGroup;
    g_firstGroup = record;
    return record;
}

ENTITY_GROUP* ENTITY_GROUP::Find(uint32_t key, int create) {
    for (ENTITY_GROUP* group = g_firstGroup; group != nullptr; group = group->next) {
        if (group->key == key) return group;
    }
    if (create == 0) return nullptr;
    auto* record = static_cast<ENTITY_GROUP*>(MEM_allocThreadPoolFlagged(sizeof(ENTITY_GROUP)));
    return record != nullptr ? Make(record, key) : nullptr;
}

ENTITY_GROUP* ENTITY_GROUP::FindByName(const char* name, int create) {
    return Find(groupKeyOf(name), create);
}

void ENTITY_GROUP::Join(ENTITY_GROUP_LINK* link, uint32_t key) {
    if (link->group != nullptr) Leave(link);
    ENTITY_GROUP* group = Find(key, 1);
    if (group == nullptr) return;
    link->group = group;
    link->next = group->first;
    group->first = link;
    ++group->memberCount;
    // Only this counter ignores leaves: after three joins and one leave, memberCount is 2 and
    // totalCount is 3.
    ++group->totalCount;
}

void ENTITY_GROUP::JoinByName(ENTITY_GROUP_LINK* link, const char* name) {
    Join(link, groupKeyOf(name));
}

void ENTITY_GROUP::SetAndJoin(ENTITY_GROUP_LINK* link, ENTITY* member, uint32_t key) {
    link->member = member;
    Join(link, key);
}

void ENTITY_GROUP::SetAndJoinByName(ENTITY_GROUP_LINK* link, ENTITY* member, const char* name) {
    link->member = member;
    JoinByName(link, name);
}

void ENTITY_GROUP::Leave(ENTITY_GROUP_LINK* link) {
    ENTITY_GROUP* group = link->group;
    if (group == nullptr) return;
    // The walk holds the address of the pointer to each link, so removing the first member needs
    // no special case.
    for (ENTITY_GROUP_LINK** at = &group->first; *at != nullptr; at = &(*at)->next) {
        if (*at == link) {
            *at = link->next;
            --group->memberCount;
            break;
        }
    }
    link->group = nullptr;
    link->next = nullptr;
}

// Takes the group out of the global list without freeing it or touching its members.
void ENTITY_GROUP::Unlink(ENTITY_GROUP* group) {
    for (ENTITY_GROUP** at = &g_firstGroup; *at != nullptr; at = &(*at)->next) {
        if (*at == group) {
            *at = group->next;
            group->next = nullptr;
            return;
        }
    }
}

void ENTITY_GROUP::FreeAll() {
    ENTITY_GROUP* group = g_firstGroup;
    // Members' links are not reset here and still name their group, so they must not be used for
    // leaving or joining afterwards.
    g_firstGroup = nullptr;
    while (group != nullptr) {
        ENTITY_GROUP* next = group->next;
        MEM_freeMemory(group);
        group = next;
    }
}

void ENTITY_GROUP::Forget() {
    g_firstGroup = nullptr;
}
