#include "game/cutscene/cutscene_command.h"

#include <algorithm>
#include <new>

#include "base/memory/memory_pool.h"
#include "base/sound/library.h"
#include "base/text/ini_file.h"
#include "game/core/game_state.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_actors.h"
#include "game/cutscene/cutscene_prompts.h"
#include "game/cutscene/cutscene_scene_commands.h"
#include "game/cutscene/cutscene_text.h"
#include "game/cutscene/cutscene_tokens.h"
#include "game/player/player.h"
#include "game/weapons/inventory.h"
#include "platform/ascii_case.h"

namespace {

void (*g_cutscenePauseHandler)(int32_t) = nullptr;

void cutsceneKillPlayer(PLAYER* player, int32_t withEffect) {
    if (PLAYER::IsDead()) return;
    player->health = std::min(0.0f, GAME_STATE.minimumHealth);
    PLAYER::Die(withEffect);
}

}  // namespace

void CUTSCENE_setPauseHandler(void (*handler)(int32_t paused)) {
    g_cutscenePauseHandler = handler;
}

void* CutsceneCommand::operator new(size_t size) noexcept {
    return MEM_allocThreadPool(size);
}

void CutsceneCommand::operator delete(void* p) noexcept {
    MEM_freeMemory(p);
}

void CutsceneCommand::reset() {
    cancelled = 0;
    state = 0;
}

void CutsceneCommand::signal() {
    cancelled = 1;
    state = 0;
}

void CutsceneCommand::execute(CUTSCENE*, int fired, int forced, float) {
    if ((!fired && !forced) || cancelled || id >= CUTSCENE_COMMAND_COUNT) return;
    PLAYER* player = GAME_getPlayer1();
    switch (id) {
        case CUTSCENE_CMD_GAME_PAUSE:
            if (!forced && g_cutscenePauseHandler != nullptr) g_cutscenePauseHandler(1);
            return;
        case CUTSCENE_CMD_GAME_RESUME:
            if (g_cutscenePauseHandler != nullptr) g_cutscenePauseHandler(0);
            return;
        case CUTSCENE_CMD_STOP_ALL_SOUNDS: SOUND_stopAllSounds(); return;
        case CUTSCENE_CMD_GAME_OVER: GAME_requestLevelEnd(); return;
        default: break;
    }
    if (player == nullptr) return;
    switch (id) {
        case CUTSCENE_CMD_HOLSTER_WEAPONS:
            if (player->inventory != nullptr) {
                player->inventory->Holster(1);
                player->inventory->Holster(0);
            }
            break;
        case CUTSCENE_CMD_PLAYER_PAUSE:
            if (forced) break;
            PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
            // A pause taken mid-stride must not leave the walk cycle carrying him on.
            PLAYER::ResetStance(player);
            break;
        case CUTSCENE_CMD_PLAYER_RESUME:
            if ((GAME_STATE.modeWord & 3u) == 3u) break;
            PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
            // Handing the player back draws again the weapon a HolsterWeapons put away: a
            // scripted move still walking (its target out of reach) would never do it.
            PLAYER::AddToRenderList(player);
            break;
        case CUTSCENE_CMD_PLAYER_DISABLE_COMBAT:
            if (forced) break;
            PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
            player->moveMode = PLAYER_MOVE_STICK;
            break;
        case CUTSCENE_CMD_PLAYER_ALLOW_COMBAT: PLAYER::SetMoveState(PLAYER_STATE_NORMAL); break;
        case CUTSCENE_CMD_PLAYER_MORTAL:
            // A developer's placement keeps him from harm for the whole run, past any cutscene.
            if ((player->playerFlags & PLAYER_FLAG_PLACED) == 0) player->playerFlags &= ~PLAYER_FLAG_IMMORTAL;
            break;
        case CUTSCENE_CMD_PLAYER_IMMORTAL: player->playerFlags |= PLAYER_FLAG_IMMORTAL; break;
        case CUTSCENE_CMD_PLAYER_INFINITE_AMMO:
            if (player->inventory != nullptr) player->inventory->SetInfiniteAmmo(1);
            break;
        case CUTSCENE_CMD_PLAYER_FINITE_AMMO:
            // The guns keep what they hold: the fill is the cutscene's gift, not a loan.
            if (player->inventory != nullptr) player->inventory->SetInfiniteAmmo(0);
            break;
        case CUTSCENE_CMD_PLAYER_COVER: PLAYER::EnterCover(player); break;
        case CUTSCENE_CMD_PLAYER_COLLISION_ON: player->body.collideWorld = 1; break;
        case CUTSCENE_CMD_PLAYER_COLLISION_OFF: player->body.collideWorld = 0; break;
        case CUTSCENE_CMD_KILL_PLAYER: cutsceneKillPlayer(player, 1); break;
        case CUTSCENE_CMD_SECTION_RESET: cutsceneKillPlayer(player, 0); break;
        default: break;
    }
}

uint32_t CUTSCENE_commandId(const char* name) {
    if (name == nullptr) return CUTSCENE_COMMAND_COUNT;
    for (uint32_t id = 0; id < CUTSCENE_COMMAND_COUNT; ++id) {
        if (PLATFORM_compareIgnoringCase(name, CUTSCENE_commandNames[id]) == 0) return id;
    }
    return CUTSCENE_COMMAND_COUNT;
}

namespace {

// The object for id: the class of its own where it has one, else a generic command.
CutsceneCommand* cutsceneMakeCommand(const INIFILE_TOKENS* tokens, uint32_t id) {
    switch (id) {
        case 2: return new CutsceneResumeByButtons(tokens);
        case 3: return new CutsceneWaitForButtons(tokens);
        case 5: return new CutsceneDebugText(tokens);
        case 7: return new CutscenePSystemCreate(tokens);
        case 8: return new CutsceneUICreate(tokens);
        case 9: return new CutsceneScreenFade(tokens);
        case 10: {
            auto* pip = new CutscenePlayScaryPip(tokens);
            // Without a page there is nothing to show: the command is not kept.
            if (pip != nullptr && pip->pageId == 0) {
                delete pip;
                return nullptr;
            }
            return pip;
        }
        case 11: return new CutscenePlayerPosition(tokens);
        case 12: return new CutscenePlayerMoveTo(tokens);
        case 13:
        case 14: return new CutscenePlayerFace(id, tokens);
        case 21: return new CutscenePlayerHealthReplenish(tokens);
        case 25: return new CutscenePlayerAnim(tokens);
        case 26: return new CutscenePlayerDive(tokens);
        case 31: return new CutsceneNPCPosition(tokens);
        case 32:
        case 33:
        case 34: return new CutsceneNPCMove(id, tokens);
        case 35:
        case 36: return new CutsceneWayPointMove(id, tokens);
        case 37: return new CutscenePositionAtWayPoint(tokens);
        case 38: return new CutscenePlayVoiceOver(tokens);
        case 39: return new CutscenePlayNPCSpeech(tokens);
        case 40: return new CutscenePlaySound(tokens);
        case 42: return new CutsceneDisplayText(tokens);
        case 41: return new CutsceneActivateNPCGroup(tokens);
        case 43: return new CutsceneCameraCutTo(tokens);
        default:
            // The generic commands take no values: values after one are a slip, said and ignored.
            if (tokens != nullptr && tokens->count > 1) {
                CUTSCENE_malformed("%s takes no values; '%s' and what follows it are ignored", tokens->tokens[0],
                                   tokens->tokens[1]);
            }
            return new CutsceneCommand(id);
    }
}

}  // namespace

CutsceneCommand* CUTSCENE_createCommand(const INIFILE_TOKENS* tokens, uint32_t id, CUTSCENE_KEYFRAME* keyframe) {
    if (keyframe == nullptr || id >= CUTSCENE_COMMAND_COUNT) return nullptr;
    if (id >= CUTSCENE_CMD_FIRST_DROPPED && id <= CUTSCENE_CMD_LAST_DROPPED) return nullptr;
    // Each line is judged on its own values, wherever it stands.
    CUTSCENE_setReadingPlace(CUTSCENE_readingPath(), CUTSCENE_readingLine());
    CutsceneCommand* command = cutsceneMakeCommand(tokens, id);
    if (command == nullptr) return nullptr;
    if (CUTSCENE_lineRefused()) {
        // A value was refused and said: the step is left out rather than run with a stand-in.
        delete command;
        return nullptr;
    }
    CutsceneCommand** tail = &keyframe->commands;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = command;
    return command;
}
