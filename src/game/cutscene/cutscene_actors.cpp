/*
 * Carries out the cutscene commands that act on actors: scripted player moves, timed placements, a
 * health top-up, way point moves and waking NPC groups. Constructors turn a script line's tokens
 * into fields; execute then starts the command when it is fired or forced, and state tells later
 * steps that it is under way. Before steering the player, a command saves the player's state word
 * in its own hold, and actorGiveBack restores it only while that hold is set. NPCs have no such
 * hold and are looked up by id at each use. Where reset or signal is overridden, the base version
 * runs first and the command's own clean-up follows.
 */
#include "game/cutscene/cutscene_actors.h"

#include <cmath>
#include <cstring>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_tokens.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/nav/waypoint.h"
#include "game/player/player.h"
#include "game/script/script.h"

namespace {

constexpr const char* kCutsceneNpcManager = "NPCS";

// A point past the farthest a script may name is no place in a level: walking there never ends.
VEC3 actorPoint(const INIFILE_TOKENS* tokens, uint32_t first) {
    // The coordinates stand in three consecutive tokens: first = 2 reads tokens 2, 3 and 4, so a
    // caller's next value is at first + 3.
    const float most = SCRIPT_FARTHEST_POINT;
    return VEC3{CUTSCENE_numberFrom(tokens, first, -most, most), CUTSCENE_numberFrom(tokens, first + 1, -most, most),
                CUTSCENE_numberFrom(tokens, first + 2, -most, most)};
}

// The player when the name is one the main entity manager knows as the player.
PLAYER* actorMainCharacter(uint32_t nameId) {
    const ENTITY_MANAGER* players = ENTITY_MANAGER::Find(PLAYER_MANAGER_NAME);
    // Id 0 stands for no name and is never searched for.
    ENTITY* found = players != nullptr && nameId != 0 ? ENTITY_MANAGER::FindById(players, nameId) : nullptr;
    PLAYER* player = GAME_getPlayer1();
    // Being in the player manager is not enough: the entity must be player 1 itself. The null test
    // on found keeps a missing entity from matching a missing player.
    return found != nullptr && static_cast<ENTITY*>(player) == found ? player : nullptr;
}

// Holds the player in the scripted state, remembering the state it had.
void actorHold(CUTSCENE_HOLD* hold, PLAYER* player) {
    // The state word has to be read before SetMoveState. Holding again with the same hold would
    // overwrite the saved state with whatever state is current by then.
    hold->savedState = player->stateWord;
    hold->held = 1;
    PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
}

// Gives the held player its state back, with that state's routine.
void actorGiveBack(CUTSCENE_HOLD* hold) {
    // Makes the call harmless for a command that never took the player or has already given the
    // player back.
    if (!hold->held) return;
    // The hold is dropped before the player is looked up, so it does not outlive a player who is
    // gone.
    hold->held = 0;
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->stance = PLAYER_NO_STANCE;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, hold->savedState);
    // The saved word indexes stateFunctions, so anything outside 0 to PLAYER_STATE_COUNT - 1 falls
    // back to state 0; a saved -1, for instance, becomes 0.
    const int32_t state = hold->savedState >= 0 && hold->savedState < PLAYER_STATE_COUNT ? hold->savedState : 0;
    player->stateWord = state;
    // stateWord and currentState have to change together, or the player would run one state's
    // routine under another state's number.
    player->currentState = player->stateFunctions[state];
    PLAYER::AddToRenderList(player);
}

void actorPlacePlayer(const VEC3& at, float heading) {
    PLAYER::SetPosition(at.x, at.y, at.z, heading);
}

}  // namespace

namespace {

// A cutscene puts an NPC down where it says: its moves and falls start over from there.
void cutscenePlaceNpc(ENTITY* npc, const VEC3& at, float heading) {
    auto* character = static_cast<CHARACTER*>(npc);
    CHAR_setPosition(character, at.x, at.y, at.z);
    // Fall state, ground height and vertical speed belong to the spot the NPC has left; kept, they
    // would carry an old fall on from the new position.
    character->fallState = 0.5f;
    character->groundHeight = -10000.0f;
    character->verticalSpeed = 0.0f;
    // The heading lives in the animation data, so an NPC without any is moved but not turned.
    if (character->animation != nullptr) character->animation->orientation[2] = heading;
}

}  // namespace

ENTITY* CUTSCENE_findNpc(uint32_t nameId) {
    if (nameId == 0) return nullptr;
    const ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(kCutsceneNpcManager);
    return npcs != nullptr ? ENTITY_MANAGER::FindById(npcs, nameId) : nullptr;
}

// --- Scripted player moves ------------------------------------------------------------------

void CutscenePlayerMove::execute(CUTSCENE* cutscene, int fired, int forced, float) {
    if (state == 0) {
        if (!fired && !forced) return;
        PLAYER* player = GAME_getPlayer1();
        if (player == nullptr) return;
        // The hold comes before start, so the state saved is the one from before the move.
        actorHold(&hold, player);
        start(cutscene, player);
        state = 1;
        return;
    }
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) {
        state = 0;
        // With no player left there is nobody to place or give back, so the hold is simply
        // forgotten.
        hold.held = 0;
        return;
    }
    // The end of a move is polled from the step after the start. A start that set nothing in
    // motion therefore ends here too, once the mode reads PLAYER_MOVE_NONE.
    if (player->moveMode == PLAYER_MOVE_NONE) end();
}

void CutscenePlayerMove::end() {
    // Reached both from execute and from reset or signal. Without a hold only state is cleared, so
    // calling it on an idle command moves nobody.
    state = 0;
    if (!hold.held) return;
    // Arrival must come before the give-back, while the player is still held.
    if (PLAYER* player = GAME_getPlayer1()) arrive(player);
    actorGiveBack(&hold);
}

CutscenePlayerMoveTo::CutscenePlayerMoveTo(const INIFILE_TOKENS* tokens) : CutscenePlayerMove(12) {
    target = actorPoint(tokens, 1);
    run = CUTSCENE_isWord(tokens, 4, "Run") ? 1 : 0;
}

void CutscenePlayerMoveTo::execute(CUTSCENE* cutscene, int fired, int forced, float step) {
    // A signal leaves cancelled set and state at 0, so the move cannot start again, even when
    // forced, until reset clears the flag.
    if (state == 0 && cancelled) return;
    CutscenePlayerMove::execute(cutscene, fired, forced, step);
}

void CutscenePlayerMoveTo::start(CUTSCENE*, PLAYER*) {
    if (run) {
        PLAYER::RunTo(target);
    } else {
        PLAYER::WalkTo(target);
    }
}

void CutscenePlayerMoveTo::arrive(PLAYER*) {
    // The line gives no heading for this command, so -1.0f is passed in its place.
    actorPlacePlayer(target, -1.0f);
}

void CutscenePlayerMoveTo::reset() {
    CutsceneCommand::reset();
    // A move still running when the command is reset counts as arrived: the player is put at the
    // target, then given back.
    end();
}

// A cancelled move is no longer watched: the player is neither snapped to the target nor given
// back by this command.
void CutscenePlayerMoveTo::signal() {
    CutsceneCommand::signal();
    hold.held = 0;
}

CutscenePlayerFace::CutscenePlayerFace(uint32_t commandId, const INIFILE_TOKENS* tokens)
    : CutscenePlayerMove(commandId) {
    // Id 14 names a character, which puts the option in token 2; the other form has three
    // coordinates first, which puts it in token 4.
    if (commandId == 14) {
        CUTSCENE_copyText(tokens, 1, character);
        snap = CUTSCENE_isWord(tokens, 2, "Snap") ? 1 : 0;
    } else {
        target = actorPoint(tokens, 1);
        snap = CUTSCENE_isWord(tokens, 4, "Snap") ? 1 : 0;
    }
}

void CutscenePlayerFace::start(CUTSCENE*, PLAYER*) {
    VEC3 point = target;
    if (id == 14) {
        // The NPC is looked up when the turn starts, and its position is read just once, so the
        // turn does not follow an NPC that walks on. An empty name becomes id 0, which finds
        // nobody.
        ENTITY* faced = CUTSCENE_findNpc(character[0] != '\0' ? NAMEHASH_fromString(character) : 0);
        if (faced == nullptr) return;
        point = CHAR_position(static_cast<CHARACTER*>(faced));
    }
    PLAYER::TurnInPlace(point, snap);
}

void CutscenePlayerFace::reset() {
    CutsceneCommand::reset();
    // This class has no arrival step of its own, so ending early only gives the player back, at
    // whatever angle the turn had reached.
    end();
}

void CutscenePlayerFace::signal() {
    CutsceneCommand::signal();
    end();
}

CutscenePlayerAnim::CutscenePlayerAnim(const INIFILE_TOKENS* tokens) : CutscenePlayerMove(25) {
    const char* name = CUTSCENE_token(tokens, 1);
    const int32_t index = name != nullptr ? ANIMDB_findByName(name) : -1;
    // Every negative index is stored as -1, and start tests for that before asking for a move.
    animation = index >= 0 ? index : -1;
}

void CutscenePlayerAnim::start(CUTSCENE*, PLAYER* player) {
    // An animation the database does not have starts no move: the player is given back next step.
    if (animation >= 0) PLAYER::AnimMoveTo(player, animation);
}

CutscenePlayerDive::CutscenePlayerDive(const INIFILE_TOKENS* tokens) : CutscenePlayerMove(26) {
    target = actorPoint(tokens, 1);
    value = CUTSCENE_number(tokens, 4);
    slide = CUTSCENE_isWord(tokens, 5, "slide") ? 1 : 0;
    left = CUTSCENE_isWord(tokens, 6, "left") ? 1 : 0;
}

void CutscenePlayerDive::start(CUTSCENE* cutscene, PLAYER*) {
    // 12 is the id CutscenePlayerMoveTo hands to its base. By now execute has already taken this
    // command's own hold, which the signal to those moves leaves alone.
    CUTSCENE_signalCommands(cutscene, 12);
}

// --- Placements -----------------------------------------------------------------------------

void CutscenePlacement::readOptions(const INIFILE_TOKENS* tokens, uint32_t first) {
    // The two words may come in either order, since both are tried against both tokens; with first
    // = 6, tokens 6 and 7 are read.
    for (uint32_t i = first; i < first + 2; ++i) {
        if (CUTSCENE_isWord(tokens, i, "locked")) locked = 1;
        if (CUTSCENE_isWord(tokens, i, "restore")) restore = 1;
    }
}

void CutscenePlacement::execute(CUTSCENE*, int fired, int forced, float step) {
    if (state == 0) {
        if (!fired && !forced) return;
        // The countdown starts even if place finds no actor: the command still lasts its full
        // duration, but placed stays 0 and nothing is moved.
        countdown = duration;
        placed = place();
        state = 1;
        return;
    }
    countdown -= step;
    // Zero still counts as running. With a duration of 1 and steps of 0.25 the countdown goes
    // 0.75, 0.5, 0.25, 0, and the fifth step after the start, at -0.25, ends it.
    if (countdown >= 0.0f) {
        if (locked && placed) replace();
        return;
    }
    countdown = -1.0f;
    state = 0;
    finish();
}

void CutscenePlacement::finish() {
    if (!placed) return;
    // Cleared before release, so a later reset or signal cannot release the same actor twice.
    placed = 0;
    release(restore);
}

CutscenePlayerPosition::CutscenePlayerPosition(const INIFILE_TOKENS* tokens) : CutscenePlacement(11) {
    duration = CUTSCENE_number(tokens, 1);
    target = actorPoint(tokens, 2);
    heading = CUTSCENE_number(tokens, 5);
    readOptions(tokens, 6);
}

int CutscenePlayerPosition::place() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return 0;
    // Position and heading must be saved before the player is moved, or restore would bring the
    // player back to the target.
    savedPosition = player->ModelPosition();
    savedHeading = player->heading;
    actorPlacePlayer(target, heading);
    PLAYER::ReturnToIdleAnim(player);
    actorHold(&hold, player);
    return 1;
}

void CutscenePlayerPosition::replace() {
    actorPlacePlayer(target, heading);
}

void CutscenePlayerPosition::release(int moveBack) {
    // The move back happens first, while the player is still held, and the state is returned
    // whether or not there was a move.
    if (moveBack && GAME_getPlayer1() != nullptr) actorPlacePlayer(savedPosition, savedHeading);
    actorGiveBack(&hold);
}

void CutscenePlayerPosition::reset() {
    CutsceneCommand::reset();
    countdown = -1.0f;
    // Clearing placed without calling finish means an early end skips "restore": the player stays
    // at the current spot and only gets the state back.
    placed = 0;
    actorGiveBack(&hold);
}

void CutscenePlayerPosition::signal() {
    CutsceneCommand::signal();
    countdown = -1.0f;
    placed = 0;
    actorGiveBack(&hold);
}

CutsceneNPCPosition::CutsceneNPCPosition(const INIFILE_TOKENS* tokens) : CutscenePlacement(31) {
    npcId = CUTSCENE_nameId(tokens, 1);
    duration = CUTSCENE_number(tokens, 2);
    target = actorPoint(tokens, 3);
    heading = CUTSCENE_number(tokens, 6);
    readOptions(tokens, 7);
}

int CutsceneNPCPosition::place() {
    ENTITY* npc = CUTSCENE_findNpc(npcId);
    if (npc == nullptr) return 0;
    savedPosition = CHAR_position(static_cast<CHARACTER*>(npc));
    savedHeading = CHAR_heading(static_cast<CHARACTER*>(npc));
    cutscenePlaceNpc(npc, target, heading);
    return 1;
}

void CutsceneNPCPosition::replace() {
    if (ENTITY* npc = CUTSCENE_findNpc(npcId)) cutscenePlaceNpc(npc, target, heading);
}

void CutsceneNPCPosition::release(int moveBack) {
    ENTITY* npc = CUTSCENE_findNpc(npcId);
    // Brings the saved heading within one turn while keeping its sign: 725 becomes 5, and -90
    // stays -90.
    if (moveBack && npc != nullptr) cutscenePlaceNpc(npc, savedPosition, std::fmod(savedHeading, 360.0f));
}

void CutsceneNPCPosition::reset() {
    CutsceneCommand::reset();
    countdown = -1.0f;
    // An NPC has no saved state to return, so forgetting the placement is enough; it stays where
    // it is, even with "restore".
    placed = 0;
}

void CutsceneNPCPosition::signal() {
    CutsceneCommand::signal();
    countdown = -1.0f;
    placed = 0;
}

CutscenePositionAtWayPoint::CutscenePositionAtWayPoint(const INIFILE_TOKENS* tokens) : CutscenePlacement(37) {
    duration = CUTSCENE_number(tokens, 1);
    characterId = CUTSCENE_nameId(tokens, 2);
    waypointId = CUTSCENE_nameId(tokens, 3);
    readOptions(tokens, 4);
}

int CutscenePositionAtWayPoint::place() {
    const WAYPOINT* waypoint = waypointId != 0 ? WAYPOINTS::Find(waypointId) : nullptr;
    if (waypoint == nullptr) return 0;
    target = VEC3{waypoint->position[0], waypoint->position[1], waypoint->position[2]};
    // The player is tried first and the NPC manager second. onPlayer records which one matched, so
    // replace and release act on the same kind of actor.
    if (PLAYER* player = actorMainCharacter(characterId)) {
        onPlayer = 1;
        savedPosition = player->ModelPosition();
        savedHeading = player->heading;
        actorPlacePlayer(target, -1.0f);
        actorHold(&hold, player);
        return 1;
    }
    ENTITY* npc = CUTSCENE_findNpc(characterId);
    if (npc == nullptr) return 0;
    onPlayer = 0;
    savedPosition = CHAR_position(static_cast<CHARACTER*>(npc));
    savedHeading = CHAR_heading(static_cast<CHARACTER*>(npc));
    // The line gives no heading, so the NPC keeps the one it had.
    cutscenePlaceNpc(npc, target, savedHeading);
    return 1;
}

void CutscenePositionAtWayPoint::replace() {
    if (onPlayer) {
        if (GAME_getPlayer1() != nullptr) actorPlacePlayer(target, -1.0f);
    } else if (ENTITY* npc = CUTSCENE_findNpc(characterId)) {
        // The current heading is passed back in, so a locked NPC is pinned in place but remains
        // free to turn.
        cutscenePlaceNpc(npc, target, CHAR_heading(static_cast<CHARACTER*>(npc)));
    }
}

void CutscenePositionAtWayPoint::release(int moveBack) {
    if (onPlayer) {
        if (moveBack && GAME_getPlayer1() != nullptr) actorPlacePlayer(savedPosition, -1.0f);
        actorGiveBack(&hold);
    } else if (ENTITY* npc = moveBack ? CUTSCENE_findNpc(characterId) : nullptr) {
        // Only the position is restored; the NPC keeps facing the way it does now.
        cutscenePlaceNpc(npc, savedPosition, CHAR_heading(static_cast<CHARACTER*>(npc)));
    }
}

void CutscenePositionAtWayPoint::reset() {
    CutsceneCommand::reset();
    countdown = -1.0f;
    // Going through finish means "restore" is honoured on an early end as well, unlike in the two
    // other placements.
    finish();
}

void CutscenePositionAtWayPoint::signal() {
    CutsceneCommand::signal();
    countdown = -1.0f;
    finish();
}

// --- Health, NPC moves and way points -------------------------------------------------------

CutscenePlayerHealthReplenish::CutscenePlayerHealthReplenish(const INIFILE_TOKENS* tokens) : CutsceneCommand(21) {
    amount = CUTSCENE_token(tokens, 1) != nullptr ? INIFILE_getInt(0, tokens) : 0;
}

void CutscenePlayerHealthReplenish::execute(CUTSCENE*, int fired, int forced, float) {
    // The call after a top-up only returns state to 0, even if fired again, so firing on every
    // step adds health on every second one.
    if (state != 0) {
        state = 0;
        return;
    }
    if (!fired && !forced) return;
    if (PLAYER* player = GAME_getPlayer1()) PLAYER::AddHealth(player, static_cast<float>(amount));
    state = 1;
}

CutsceneNPCMove::CutsceneNPCMove(uint32_t commandId, const INIFILE_TOKENS* tokens) : CutsceneCommand(commandId) {
    npcId = CUTSCENE_nameId(tokens, 1);
    // Id 34 has a name where 32 and 33 have three coordinates, so its option word is token 3
    // instead of 5.
    if (commandId == 34) {
        characterId = CUTSCENE_nameId(tokens, 2);
        option = CUTSCENE_isWord(tokens, 3, "Snap") ? 1 : 0;
    } else {
        target = actorPoint(tokens, 2);
        option = CUTSCENE_isWord(tokens, 5, commandId == 32 ? "Run" : "Snap") ? 1 : 0;
    }
}

void CutsceneNPCMove::execute(CUTSCENE*, int fired, int forced, float) {
    if (state != 0 || (!fired && !forced)) return;
    if (id == 32) found = CUTSCENE_findNpc(npcId) != nullptr ? 1 : 0;
    // Nothing in execute sets state back, so the command acts once until a reset or signal.
    state = 1;
}

CutsceneWayPointMove::CutsceneWayPointMove(uint32_t commandId, const INIFILE_TOKENS* tokens)
    : CutsceneCommand(commandId) {
    characterId = CUTSCENE_nameId(tokens, 1);
    waypointId = CUTSCENE_nameId(tokens, 2);
    option = CUTSCENE_isWord(tokens, 3, commandId == 35 ? "Run" : "Snap") ? 1 : 0;
}

void CutsceneWayPointMove::execute(CUTSCENE*, int fired, int forced, float) {
    if (state == 0) {
        if (!fired && !forced) return;
        const WAYPOINT* waypoint = waypointId != 0 ? WAYPOINTS::Find(waypointId) : nullptr;
        // state is still 0 here, so a later fired or forced call looks for the way point again.
        if (waypoint == nullptr) return;
        state = 1;
        PLAYER* player = actorMainCharacter(characterId);
        // A name only the NPC manager knows is looked up and left as it is.
        if (player == nullptr) return;
        const VEC3 point{waypoint->position[0], waypoint->position[1], waypoint->position[2]};
        actorHold(&hold, player);
        if (id == 36) {
            PLAYER::TurnInPlace(point, option);
        } else if (option) {
            PLAYER::RunTo(point);
        } else {
            PLAYER::WalkTo(point);
        }
        return;
    }
    if (!hold.held) return;
    PLAYER* player = GAME_getPlayer1();
    // A finished move gives the player back where it stopped, without placing the player on the
    // way point. If the player is gone, actorGiveBack just drops the hold.
    if (player == nullptr || player->moveMode == PLAYER_MOVE_NONE) {
        state = 0;
        actorGiveBack(&hold);
    }
}

void CutsceneWayPointMove::giveBack() {
    if (!hold.held) return;
    // A hold is taken only after a nonzero id found its way point, so the id needs no zero test;
    // the way point itself is looked up again and may be missing.
    const WAYPOINT* waypoint = WAYPOINTS::Find(waypointId);
    // Only id 35 travels, so only it is completed by placing the player on the way point; for the
    // turn, id 36, the position stays untouched.
    if (id == 35 && waypoint != nullptr && GAME_getPlayer1() != nullptr) {
        actorPlacePlayer(VEC3{waypoint->position[0], waypoint->position[1], waypoint->position[2]}, -1.0f);
    }
    actorGiveBack(&hold);
}

void CutsceneWayPointMove::reset() {
    CutsceneCommand::reset();
    giveBack();
}

void CutsceneWayPointMove::signal() {
    CutsceneCommand::signal();
    // Unlike a cancelled CutscenePlayerMoveTo, a signalled move to a way point still puts the
    // player at its destination.
    giveBack();
}

// --- NPC groups -----------------------------------------------------------------------------

CutsceneActivateNPCGroup::CutsceneActivateNPCGroup(const INIFILE_TOKENS* tokens) : CutsceneCommand(41) {
    groupId = CUTSCENE_nameId(tokens, 1);
    keepActive = CUTSCENE_isWord(tokens, 2, "NotActiveAfter") ? 0 : 1;
}

void CutsceneActivateNPCGroup::execute(CUTSCENE*, int fired, int forced, float) {
    if (state != 0 || (!fired && !forced)) return;
    state = 1;
    // Kept apart from state because the base reset and signal zero state before undo runs; started
    // still tells undo that the group was woken.
    started = 1;
    ENTITY_GROUP* group = groupId != 0 ? ENTITY_GROUP::Find(groupId, 0) : nullptr;
    if (group == nullptr) return;
    // A dead member stays as it is; enabling puts a global one on the level's global list.
    for (ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        // A group may hold entities that are not characters; the cast gives null for those and
        // they are passed over.
        auto* npc = dynamic_cast<CHARACTER*>(link->member);
        if (npc == nullptr || npc->Dead()) continue;
        CHAR_setEnabled(npc, 1);
    }
}

void CutsceneActivateNPCGroup::undo() {
    if (!started) return;
    // Cleared before the keepActive test, so one activation is undone at most once, however often
    // reset and signal follow.
    started = 0;
    if (keepActive) return;
    ENTITY_GROUP* group = groupId != 0 ? ENTITY_GROUP::Find(groupId, 0) : nullptr;
    if (group == nullptr) return;
    for (ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
        auto* npc = dynamic_cast<CHARACTER*>(link->member);
        // The test is on being active now, not on having been woken here, so members that were
        // active before the command are switched off too.
        if (npc == nullptr || (npc->characterFlags & CHARACTER_FLAG_ACTIVE) == 0) continue;
        CHAR_setEnabled(npc, 0);
    }
}

void CutsceneActivateNPCGroup::reset() {
    CutsceneCommand::reset();
    undo();
}

void CutsceneActivateNPCGroup::signal() {
    CutsceneCommand::signal();
    undo();
}
