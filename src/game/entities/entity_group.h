// ENTITY_GROUP: named groups of entities (in practice NPCs) that scripts
// address all at once and count. A group is made on first use, by the first
// member that joins or the first lookup that asks for it, and lives until the
// level unload frees every group. Each member holds one link that ties it into
// one group at a time.
#pragma once

#include <cstdint>

class ENTITY;
struct ENTITY_GROUP;

struct ENTITY_GROUP_LINK {
    ENTITY_GROUP* group;  // null when in no group
    ENTITY_GROUP_LINK* next;
    ENTITY* member;
};

struct ENTITY_GROUP {
    uint32_t key;  // name id of the group's name, 0 for a group joined without a name
    ENTITY_GROUP* next;
    ENTITY_GROUP_LINK* first;  // newest member first
    int32_t memberCount;
    int32_t totalCount;  // joins ever, leaves not subtracted
    uint32_t spare[2];

    // Leaves the current group, then joins the group of key (made when absent)
    // at the front of its list. Without memory for a new group the link stays
    // in no group.
    static void Join(ENTITY_GROUP_LINK* link, uint32_t key);
    static void JoinByName(ENTITY_GROUP_LINK* link, const char* name);
    static void SetAndJoin(ENTITY_GROUP_LINK* link, ENTITY* member, uint32_t key);
    static void SetAndJoinByName(ENTITY_GROUP_LINK* link, ENTITY* member, const char* name);
    static void Leave(ENTITY_GROUP_LINK* link);
    // The group of key; made empty when absent and create is non-zero, else null.
    static ENTITY_GROUP* Find(uint32_t key, int create);
    static ENTITY_GROUP* FindByName(const char* name, int create);
    // Caller storage made an empty group of key, linked at the head of the list.
    static ENTITY_GROUP* Make(ENTITY_GROUP* record, uint32_t key);
    static void Unlink(ENTITY_GROUP* group);
    // Frees every group record and empties the list; Forget only empties it.
    static void FreeAll();
    static void Forget();
    static ENTITY_GROUP* First();
};
