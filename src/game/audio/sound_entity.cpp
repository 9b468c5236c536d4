/*
 * Decides, frame by frame, whether each placed sound should be heard, and starts or stops its
 * voice to match. ReadKey gathers the keys of one section into a description, and Create builds
 * the entity from it in a manager made on first use. UpdateAll then runs Update on the entities,
 * which compares the shared listener with the entity's range and cells and sets or clears the
 * in-range flag. Refresh turns that flag and the frozen flag into a playing or a stopped voice.
 * SetListener has to run before UpdateAll if the decision is to follow the current frame.
 */
#include "game/audio/sound_entity.h"

#include "base/maths/vector.h"
#include "base/sound/library.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/entities/entity_manager.h"
#include "platform/ascii_case.h"

namespace {

ENTITY_MANAGER g_soundEntityManager = {};
bool g_soundEntityManagerLive = false;

const INIFILE_ENUM kSoundEntityKinds[] = {{"cell", SOUNDENTITY_CELL},
                                          {"cell+", SOUNDENTITY_CELL_PLUS},
                                          {"cell-", SOUNDENTITY_CELL_MINUS},
                                          {"world", SOUNDENTITY_WORLD},
                                          {nullptr, 0}};

void copyText(char* out, const char* text) {
    STRING_copyBounded(SOUNDENTITY_NAME_SIZE, out, text != nullptr ? text : "");
}

// A portal cuts the sound off while it has doors and none of them is open.
bool portalShut(const PORTAL* portal) {
    return portal->doorCount != 0 && (portal->flags & PORTAL_FLAG_OPEN) == 0;
}

// A list's portals up to its first empty one, all shut (every) or any shut.
bool portalsShut(const SOUNDENTITY_CELL_LIST& list, bool every) {
    // A null entry ends the list, so portals after it are not looked at. An empty list returns
    // `every`: it counts as all shut for cell+, which silences that cell, and as none shut for
    // cell-, which lets the sound play there.
    for (const PORTAL* portal : list.portals) {
        if (portal == nullptr) break;
        const bool shut = portalShut(portal);
        if (every && !shut) return false;
        if (!every && shut) return true;
    }
    return every;
}

VEC3 g_soundListener = {};
CELL* g_soundListenerCell = nullptr;

}  // namespace

SoundEntity::SoundEntity(ENTITY_MANAGER* owner, const char* text, const SOUNDENTITY_DESCRIPTION* description)
    : ENTITY(owner, text, nullptr), position(description->position) {
    AUDIO::PlaySpeech(description->bank, description->sample, &sound);
    // A distance of zero or less takes the default of 5. Update compares squared distances, so 25
    // is what gets stored.
    const float range = description->distance > 0.0f ? description->distance : SOUNDENTITY_DEFAULT_RANGE;
    rangeSquared = range * range;
    kind = description->kind;
    for (int i = 0; i < description->listCount && i < SOUNDENTITY_CELL_LISTS; ++i) {
        lists[i].cell = CELL::FindByName(description->lists[i].cell);
        for (int p = 0; p < SOUNDENTITY_LIST_PORTALS; ++p) {
            const uint32_t id = description->lists[i].portals[p];
            lists[i].portals[p] = id != 0 ? PORTAL::FindById(id) : nullptr;
        }
    }
    cell = CELL::FindCellContaining(position);
    // soundFlags is still zero here, so even an active entity stays silent until an Update sets
    // the in-range flag.
    Enable(description->active != 0);
}

SoundEntity::~SoundEntity() {
    // Freezing makes Refresh stop a voice that is still playing, before its number is lost with
    // the entity.
    Enable(false);
}

void SoundEntity::Enable(bool on) {
    if (on) {
        flags &= ~ENTITY_FLAG_FROZEN;
    } else {
        flags |= ENTITY_FLAG_FROZEN;
    }
    Refresh();
}

void SoundEntity::Refresh() {
    const bool wanted = (flags & ENTITY_FLAG_FROZEN) == 0 && (soundFlags & SOUNDENTITY_IN_RANGE) != 0;
    if (wanted) {
        // The flag alone does not show that the loop still sounds. A voice that has ended, or a
        // start that gave no voice, fails this test and is played again below.
        if ((soundFlags & SOUNDENTITY_PLAYING) != 0 && sound.voice >= 0 && SOUND_isPlaying(sound.voice)) return;
        const float at[3] = {position.x, position.y, position.z};
        AUDIO::PlayHandleStoreVoice(&sound, at);
        soundFlags |= SOUNDENTITY_PLAYING;
    } else if ((soundFlags & SOUNDENTITY_PLAYING) != 0) {
        if (sound.voice >= 0) SOUND_stop(sound.voice, 0);
        sound.voice = -1;
        soundFlags &= ~SOUNDENTITY_PLAYING;
    }
}

void SoundEntity::Update(float dt) {
    VEC3 listener;
    CELL* current = nullptr;
    SOUNDENTITY::Listener(&listener, &current);
    if (VEC_distanceSquared(&listener, &position) > rangeSquared) {
        outOfRangeTime += dt;
        // With a dt of 0.25 the time reaches 1.0 on the fourth frame, which is not yet past the
        // limit, and the fifth frame stops the sound. During the grace the code goes on to the
        // cell test, so a listener who enters a wrong cell loses the sound at once.
        if (outOfRangeTime > SOUNDENTITY_GRACE_SECONDS) {
            soundFlags &= ~SOUNDENTITY_IN_RANGE;
            Refresh();
            return;
        }
    } else {
        outOfRangeTime = 0.0f;
    }

    bool inRange = false;
    switch (kind) {
        case SOUNDENTITY_CELL: inRange = cell == current; break;
        case SOUNDENTITY_CELL_PLUS:
            inRange = true;
            for (const SOUNDENTITY_CELL_LIST& list : lists) {
                if (list.cell != nullptr && list.cell == current && portalsShut(list, true)) inRange = false;
            }
            break;
        case SOUNDENTITY_CELL_MINUS:
            inRange = cell == current;
            for (const SOUNDENTITY_CELL_LIST& list : lists) {
                if (list.cell != nullptr && list.cell == current && !portalsShut(list, false)) inRange = true;
            }
            break;
        default: inRange = true; break;
    }
    if (inRange) {
        soundFlags |= SOUNDENTITY_IN_RANGE;
    } else {
        soundFlags &= ~SOUNDENTITY_IN_RANGE;
    }
    Refresh();
}

void SOUNDENTITY::ReadKey(SOUNDENTITY_DESCRIPTION* description, const INIFILE_TOKENS* tokens) {
    if (tokens->count == 0) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        description->position =
            VEC3{INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
    } else if (PLATFORM_compareIgnoringCase(key, "bank") == 0) {
        copyText(description->bank, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "sound_name") == 0) {
        copyText(description->sample, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "active") == 0) {
        description->active = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "distance") == 0) {
        description->distance = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "type") == 0) {
        description->kind = INIFILE_getEnum(0, kSoundEntityKinds, tokens);
    } else if (PLATFORM_compareIgnoringCaseN(key, "cell", 4) == 0 && tokens->count >= 2) {
        // The key matched on its first four letters, so cell1 and cell2 get here as well. Each
        // such line takes the next free list, and a fifth is ignored.
        if (description->listCount >= SOUNDENTITY_CELL_LISTS) return;
        auto& list = description->lists[description->listCount++];
        list.cell = STRING_hashNoCase(0, tokens->tokens[1]);
        // Portals start at the third token: a line of four tokens fills two entries. The rest keep
        // the zero of the cleared description, which the constructor turns into null.
        for (uint32_t p = 0; p < SOUNDENTITY_LIST_PORTALS && p + 2 < tokens->count; ++p) {
            list.portals[p] = STRING_hashNoCase(0, tokens->tokens[p + 2]);
        }
    }
}

ENTITY_MANAGER* SOUNDENTITY::CreateManager() {
    if (!g_soundEntityManagerLive) {
        ENTITY_MANAGER::Create(&g_soundEntityManager, "Sound Entity", sizeof(SoundEntity), 32, 32);
        g_soundEntityManagerLive = true;
    }
    return &g_soundEntityManager;
}

void SOUNDENTITY::DestroyManager() {
    if (!g_soundEntityManagerLive) return;
    ENTITY_MANAGER::Destroy(&g_soundEntityManager);
    g_soundEntityManagerLive = false;
}

ENTITY_MANAGER* SOUNDENTITY::Manager() {
    // Asking does not create the manager, so a caller can tell that there are no sound entities.
    return g_soundEntityManagerLive ? &g_soundEntityManager : nullptr;
}

SoundEntity* SOUNDENTITY::Create(const char* name, const SOUNDENTITY_DESCRIPTION* description) {
    return ENTITY_MANAGER_new<SoundEntity>(CreateManager(), name, description);
}

void SOUNDENTITY::UpdateAll(float dt) {
    if (!g_soundEntityManagerLive) return;
    ENTITY_MANAGER::Update(&g_soundEntityManager, ENTITY_getFrameNumber(), dt);
}

void SOUNDENTITY::SetListener(const VEC3& position, CELL* cell, const float* front, const float* top) {
    g_soundListener = position;
    g_soundListenerCell = cell;
    if (front != nullptr && top != nullptr) {
        const float at[3] = {position.x, position.y, position.z};
        SOUND_setListener(at, front, top);
    }
}

void SOUNDENTITY::Listener(VEC3* position, CELL** cell) {
    *position = g_soundListener;
    *cell = g_soundListenerCell;
}

void SOUNDENTITY::ResetListener() {
    // CAMERA::Shutdown calls this so that the listener does not keep a cell of the level being
    // left.
    g_soundListener = VEC3{};
    g_soundListenerCell = nullptr;
}
