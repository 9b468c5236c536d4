// Cutscene commands that move, place, turn and animate the player and NPCs, top up the player's
// health and wake groups of NPCs. Actors are never kept by address between steps: the player is
// found again through GAME_getPlayer1 and NPCs by their name id, so one removed mid-cutscene is
// simply not there any more.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cutscene/cutscene_command.h"

class ENTITY;
class PLAYER;
struct INIFILE_TOKENS;

// The NPC of that name id in the NPC entity manager, or null.
ENTITY* CUTSCENE_findNpc(uint32_t nameId);

// What a command holds of the player or of a character it steers: the state word to give back.
struct CUTSCENE_HOLD {
    int32_t held = 0;
    int32_t savedState = 0;
};

// A scripted move of the player: the player is held in the scripted state while the move runs and
// given back its state when the player reports the move done.
class CutscenePlayerMove : public CutsceneCommand {
public:
    using CutsceneCommand::CutsceneCommand;
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;

    CUTSCENE_HOLD hold;

protected:
    // Starts the move on the held player.
    virtual void start(CUTSCENE* cutscene, PLAYER* player) = 0;
    // What arrival does before the player is given back.
    virtual void arrive(PLAYER*) {}
    // Arrival as the end of the move: the player is given back.
    void end();
};

// PlayerMoveTo x y z [Run]: runs or walks the player to the point and puts it exactly there.
class CutscenePlayerMoveTo final : public CutscenePlayerMove {
public:
    explicit CutscenePlayerMoveTo(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    VEC3 target = {};
    int32_t run = 0;

protected:
    void start(CUTSCENE* cutscene, PLAYER* player) override;
    void arrive(PLAYER* player) override;
};

// PlayerFacePoint x y z [Snap] and PlayerFaceCharacter name [Snap]: turns the player in place.
class CutscenePlayerFace final : public CutscenePlayerMove {
public:
    CutscenePlayerFace(uint32_t commandId, const INIFILE_TOKENS* tokens);
    void reset() override;
    void signal() override;

    VEC3 target = {};
    char character[128] = {};  // PlayerFaceCharacter: the character faced
    int32_t snap = 0;

protected:
    void start(CUTSCENE* cutscene, PLAYER* player) override;
};

// PlayerAnim name number: a full-body animation move.
class CutscenePlayerAnim final : public CutscenePlayerMove {
public:
    explicit CutscenePlayerAnim(const INIFILE_TOKENS* tokens);
    int32_t animation = -1;  // the animation database's index, -1 when it has none of that name

protected:
    void start(CUTSCENE* cutscene, PLAYER* player) override;
};

// PlayerDive x y z n [slide] [left]: cancels the PlayerMoveTo commands of its cutscene.
class CutscenePlayerDive final : public CutscenePlayerMove {
public:
    explicit CutscenePlayerDive(const INIFILE_TOKENS* tokens);
    VEC3 target = {};
    float value = 0.0f;
    int32_t slide = 0;
    int32_t left = 0;

protected:
    void start(CUTSCENE* cutscene, PLAYER* player) override;
};

// The placements: PlayerPosition, NPCPosition and PositionAtWayPoint put their actor at the target
// for the duration, holding it there every step when "locked", and put it back when "restore".
class CutscenePlacement : public CutsceneCommand {
public:
    using CutsceneCommand::CutsceneCommand;
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;

    VEC3 target = {};
    float heading = -1.0f;
    int32_t locked = 0;
    int32_t restore = 0;
    float countdown = -1.0f;
    VEC3 savedPosition = {};
    float savedHeading = 0.0f;
    int32_t placed = 0;  // an actor was found and placed
    CUTSCENE_HOLD hold;

protected:
    void readOptions(const INIFILE_TOKENS* tokens, uint32_t first);
    // Finds the actor, saves where it stands and places it; 0 when there is none.
    virtual int place() = 0;
    // Puts the actor at the target again.
    virtual void replace() = 0;
    // Gives the actor back, putting it back where it stood when moveBack is set.
    virtual void release(int moveBack) = 0;
    void finish();
};

class CutscenePlayerPosition final : public CutscenePlacement {
public:
    explicit CutscenePlayerPosition(const INIFILE_TOKENS* tokens);
    void reset() override;
    void signal() override;

protected:
    int place() override;
    void replace() override;
    void release(int moveBack) override;
};

class CutsceneNPCPosition final : public CutscenePlacement {
public:
    explicit CutsceneNPCPosition(const INIFILE_TOKENS* tokens);
    void reset() override;
    void signal() override;
    uint32_t npcId = 0;

protected:
    int place() override;
    void replace() override;
    void release(int moveBack) override;
};

class CutscenePositionAtWayPoint final : public CutscenePlacement {
public:
    explicit CutscenePositionAtWayPoint(const INIFILE_TOKENS* tokens);
    void reset() override;
    void signal() override;
    uint32_t characterId = 0;
    uint32_t waypointId = 0;
    int32_t onPlayer = 0;  // the actor placed is the player (else an NPC)

protected:
    int place() override;
    void replace() override;
    void release(int moveBack) override;
};

// PlayerHealthReplenish amount.
class CutscenePlayerHealthReplenish final : public CutsceneCommand {
public:
    explicit CutscenePlayerHealthReplenish(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    int32_t amount = 0;
};

// NPCMoveTo, NPCFacePoint and NPCFaceCharacter: their targets are read; the NPC is looked up when
// NPCMoveTo fires, and nothing moves or turns yet.
class CutsceneNPCMove final : public CutsceneCommand {
public:
    CutsceneNPCMove(uint32_t commandId, const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    uint32_t npcId = 0;
    uint32_t characterId = 0;
    VEC3 target = {};
    int32_t option = 0;  // "Run" or "Snap"
    int32_t found = 0;
};

// MoveToWayPoint name waypoint [Run] and TurnToWayPoint name waypoint [Snap]: the player (a
// character of the main entity manager) is moved or turned as in the scripted moves; a name only
// the NPC manager knows changes nothing.
class CutsceneWayPointMove final : public CutsceneCommand {
public:
    CutsceneWayPointMove(uint32_t commandId, const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    uint32_t characterId = 0;
    uint32_t waypointId = 0;
    int32_t option = 0;
    CUTSCENE_HOLD hold;

private:
    void giveBack();
};

// ActivateNPCGroup group [NotActiveAfter].
class CutsceneActivateNPCGroup final : public CutsceneCommand {
public:
    explicit CutsceneActivateNPCGroup(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;
    uint32_t groupId = 0;
    int32_t keepActive = 1;
    int32_t started = 0;

private:
    void undo();
};
