/*
 * Gives cameras an entity to follow that outlasts the character it stands for. Init has to run
 * before ForCharacter can return a watcher, and DestroyManager ends that again. Update moves a
 * watcher one way only, from character to corpse, and looks the body up afresh instead of keeping
 * a pointer.
 */
#include "game/camera/npc_watcher.h"

#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/entities/entity_manager.h"

namespace {

struct WatcherState {
    ENTITY_MANAGER manager;
    // The manager is held by value, so its address is never null; this flag alone tells whether it
    // exists.
    bool made;
};
WatcherState g_watchers = {};

// The first manager with that id decides the result. Null means either no such manager or no such
// body.
ENTITY* watcherBody(uint32_t managerId, uint32_t nameId) {
    for (ENTITY_MANAGER* m = ENTITY_MANAGER_first(); m != nullptr; m = m->next) {
        if (m->nameId == managerId) return ENTITY_MANAGER::FindById(m, nameId);
    }
    return nullptr;
}

bool watcherLeaving(const ENTITY* body) {
    return (body->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0;
}

}  // namespace

// The character must not be null. Copying its place here gives the watcher a valid position before
// its first Update.
NPCWATCHER::NPCWATCHER(ENTITY_MANAGER* owner, ENTITY* character)
    : ENTITY(owner, ENTITY::Unnamed{}, character->nameId, nullptr) {
    character->GetPosition(&position);
    heading = CAMERA_personHeading(character);
}

void NPCWATCHER::Update(float) {
    if (kind == NPCWATCHER_CHARACTER) {
        ENTITY* character = watcherBody(NAMEID("npcs"), nameId);
        if (character != nullptr && !watcherLeaving(character)) {
            character->GetPosition(&position);
            heading = CAMERA_personHeading(character);
            return;
        }
        // Gone or going: its corpse carries on from the next frame, once there is one.
        if (watcherBody(NAMEID("corpses"), nameId) != nullptr) kind = NPCWATCHER_CORPSE;
        // Position and heading keep their last values this frame; with no corpse found, the search
        // repeats on the next Update.
        return;
    }
    ENTITY* corpse = watcherBody(NAMEID("corpses"), nameId);
    if (corpse == nullptr) {
        RequestDelete();
        return;
    }
    corpse->GetPosition(&position);
    heading = CAMERA_personHeading(corpse);
    // Asked for after the copy, so the watcher ends at the corpse's last place.
    if (watcherLeaving(corpse)) RequestDelete();
}

void NPCWATCHER::Init() {
    CAMERA::SetStartingUp(0);
    if (ENTITY_MANAGER* cameras = CAMERA::Manager()) {
        for (ENTITY* e = ENTITY_MANAGER::First(cameras); e != nullptr; e = ENTITY_MANAGER::Next(cameras, e)) {
            auto* camera = static_cast<CAMERA*>(e);
            if (!(camera->cameraFlags & CAMERA_FLAG_PERSISTENT)) continue;
            camera->Setup(camera->settings, true);
            camera->forcedLookAtCell = nullptr;
            camera->portalCrossed = nullptr;
            CAMERA_resetCollision(&camera->collision, 0);
        }
    }
    // A repeated Init drops the earlier manager before Create reuses its storage.
    DestroyManager();
    ENTITY_MANAGER::Create(&g_watchers.manager, NPCWATCHER_MANAGER_NAME, static_cast<uint32_t>(sizeof(NPCWATCHER)), 4,
                           6);
    g_watchers.made = true;
}

void NPCWATCHER::DestroyManager() {
    if (!g_watchers.made) return;
    ENTITY_MANAGER::Destroy(&g_watchers.manager);
    g_watchers.made = false;
}

ENTITY_MANAGER* NPCWATCHER::Manager() {
    return g_watchers.made ? &g_watchers.manager : nullptr;
}

NPCWATCHER* NPCWATCHER::ForCharacter(uint32_t nameId, bool create) {
    if (!g_watchers.made) return nullptr;
    auto* watcher = static_cast<NPCWATCHER*>(ENTITY_MANAGER::FindById(&g_watchers.manager, nameId));
    // An existing watcher is returned whatever create says, even one already on a corpse, which
    // prevents duplicates.
    if (watcher != nullptr || !create) return watcher;
    ENTITY* character = watcherBody(NAMEID("npcs"), nameId);
    if (character == nullptr) return nullptr;
    return ENTITY_MANAGER_new<NPCWATCHER>(&g_watchers.manager, character);
}
