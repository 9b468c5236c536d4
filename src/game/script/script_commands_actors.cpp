// Player, NPC and object commands. Player lines read their arguments from token 3 on (token 2
// is the selector); NPC and object lines from token 4 on (token 2 names the NPC, the group or
// the object, token 3 is the selector).

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/wide_string.h"
#include "game/cells/section.h"
#include "game/entities/entity_group.h"
#include "game/furniture/furniture_door.h"
#include "game/npc/npc_state.h"
#include "game/script/script_commands.h"
#include "game/script/script_kinds.h"
#include "game/script/script_tokens.h"
#include "platform/ascii_case.h"

namespace {

// The names NPC lines gave, by name id, so that a run-time message can name what a line named;
// the oldest goes when the book is full. Each is said missing at most once.
struct ScriptNameEntry {
    // 0 marks a free slot: scriptNoteName refuses id 0, so no noted name can have it.
    uint32_t id;
    // Set when scriptFindNpc first reports the name. It belongs to the slot, so a name that was
    // pushed out and noted again can be reported again.
    bool said;
    // Holds 31 characters and the terminator; a longer name is cut here. Lookups go by id, so the
    // cut shows only in messages.
    char text[32];
};
constexpr int kScriptNameBookSize = 128;
ScriptNameEntry g_scriptNames[kScriptNameBookSize] = {};
// The slot the next new name takes. It runs from 0 to 127 and wraps, so the slot it points at
// holds the oldest name once the book is full: the 129th different name replaces the first.
int g_scriptNamesNext = 0;

// Walks the whole book and gives a pointer into it, so the caller can change the entry. Id 0 must
// not match, as each unused slot has that id and a missing name would otherwise find an empty
// entry.
ScriptNameEntry* scriptNameEntry(uint32_t id) {
    for (ScriptNameEntry& entry : g_scriptNames) {
        if (entry.id == id && id != 0) return &entry;
    }
    return nullptr;
}

// Called while commands are being constructed. A name already in the book is left alone, which
// keeps its said mark; a missing token or an id of 0 takes no slot.
void scriptNoteName(const INIFILE_TOKENS* tokens, uint32_t index) {
    const char* text = SCRIPT_tokenText(tokens, index);
    const uint32_t id = SCRIPT_tokenId(tokens, index);
    if (text == nullptr || id == 0 || scriptNameEntry(id) != nullptr) return;
    ScriptNameEntry& entry = g_scriptNames[g_scriptNamesNext];
    g_scriptNamesNext = (g_scriptNamesNext + 1) % kScriptNameBookSize;
    // The entry is replaced as a whole, so the said mark of the name pushed out cannot silence the
    // new one.
    entry = ScriptNameEntry{id, false, {}};
    std::snprintf(entry.text, sizeof entry.text, "%s", text);
}

// A line naming an NPC that is not there does nothing; said once a name, as a misspelt name
// would otherwise leave the level's scripted moment out without a trace.
ENTITY* scriptFindNpc(uint32_t nameId) {
    ENTITY* npc = SCRIPT_services()->NpcFind(nameId);
    if (npc != nullptr) return npc;
    // There is no entry when the name was pushed out of the book or never noted, as on a group
    // line that looks up a single NPC. Such a name has no said mark either, so its message, which
    // can give only the id, comes at each failed lookup.
    ScriptNameEntry* entry = scriptNameEntry(nameId);
    if (entry == nullptr) {
        DEBUG_printf("script: %sno NPC of name id 0x%08X is in the level; its npc line does nothing\n",
                     SCRIPT::RunningPlace(), nameId);
    } else if (!entry->said) {
        entry->said = true;
        DEBUG_printf("script: %sno NPC named '%s' is in the level; its npc line does nothing\n", SCRIPT::RunningPlace(),
                     entry->text);
    }
    return nullptr;
}

// Whether `count` tokens from `first` are each a number within the farthest point.
bool scriptPointTokens(const INIFILE_TOKENS* tokens, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        // The range test is written as "not within" so that a NaN is refused too: a comparison
        // with NaN is false, and a plain "greater than" would let it pass.
        if (!INIFILE_isFloat(SCRIPT_tokenText(tokens, first + i), &value) ||
            !(std::fabs(value) <= SCRIPT_FARTHEST_POINT))
            return false;
    }
    return true;
}

// Whether the three tokens from `first` are a point within the farthest point of the level's
// origin: each number within it is not enough, as 99999 99999 lies 141 km away.
bool scriptPointWithin(const INIFILE_TOKENS* tokens, uint32_t first) {
    // Each token must pass as a number first, as the sum below has no check of its own for words
    // or NaN.
    if (!scriptPointTokens(tokens, first, 3)) return false;
    double squared = 0.0;
    for (uint32_t i = 0; i < 3; ++i) {
        const double value = static_cast<double>(SCRIPT_tokenFloat(tokens, first + i));
        squared += value * value;
    }
    const double farthest = static_cast<double>(SCRIPT_FARTHEST_POINT);
    // Compares squares, which needs no root. If the farthest point were 100, then 80 80 0 would
    // pass number by number but give 12800 against 10000 and be refused.
    return squared <= farthest * farthest;
}

// Makes no check of its own. Constructors also use it on lines whose tokens are not a point, and
// then leave the result unread; the range is tested by scriptPointWithin, from
// SCRIPT_npcLineFault.
VEC3 pointAt(const INIFILE_TOKENS* tokens, uint32_t first) {
    return {SCRIPT_tokenFloat(tokens, first), SCRIPT_tokenFloat(tokens, first + 1),
            SCRIPT_tokenFloat(tokens, first + 2)};
}

// A control or target mode: a mode word and a name or a boolean after it, or a point.
SCRIPT_AIM readAim(const INIFILE_TOKENS* tokens, uint32_t at, bool npc) {
    // Starts as a point at zero with no name, so a mode that sets neither field hands over zeroes.
    SCRIPT_AIM aim = {SCRIPT_AIM_POINT, 0, 0, {}};
    if (SCRIPT_tokenIs(tokens, at, SCRIPT_WORD_NPC)) {
        aim.mode = SCRIPT_AIM_NPC;
    } else if (SCRIPT_tokenIs(tokens, at, SCRIPT_WORD_OBJECT)) {
        // The name after the word is read at the end, together with that of the NPC mode.
        aim.mode = SCRIPT_AIM_OBJECT;
    } else if (npc && SCRIPT_tokenIs(tokens, at, SCRIPT_WORD_PLAYER)) {
        // The player is a possible aim only on NPC lines. On a player line this word is not a mode
        // and goes on to the point branch.
        aim.mode = SCRIPT_AIM_PLAYER;
    } else if (SCRIPT_tokenIs(tokens, at, SCRIPT_WORD_RESET)) {
        aim.mode = SCRIPT_AIM_RESET;
    } else if (SCRIPT_tokenIs(tokens, at, SCRIPT_WORD_GO_TO)) {
        aim.mode = SCRIPT_AIM_GO_TO;
        aim.on = SCRIPT_tokenBool(tokens, at + 1);
    } else {
        // Whatever is no mode word is read as a point, a misspelt mode included. For NPC target
        // lines SCRIPT_npcLineFault uses this same function and then refuses a point that is not
        // three numbers in range.
        aim.point = pointAt(tokens, at);
        return aim;
    }
    if (aim.mode == SCRIPT_AIM_NPC || aim.mode == SCRIPT_AIM_OBJECT) aim.nameId = SCRIPT_tokenId(tokens, at + 1);
    return aim;
}

// Tells talk from the other speech selector by its text, in any case. A missing token counts as
// not talk.
bool isSpeechWord(const INIFILE_TOKENS* tokens, uint32_t index) {
    const char* word = SCRIPT_tokenText(tokens, index);
    return word != nullptr && PLATFORM_compareIgnoringCase(word, SCRIPT_WORD_SPEECH) == 0;
}

// --- player ---

class PLAYER_DEATH_COMMAND final : public SCRIPT_COMMAND {
public:
    // The three words become negative codes, so section numbers from 0 up can share the field. A
    // written -1 fails the number test and becomes kNoSection, so it cannot pass for the kill
    // code.
    PLAYER_DEATH_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) {
        if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_DEATH_KILL)) {
            section = -1;
        } else if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_DEATH_END_LEVEL)) {
            section = -2;
        } else if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_DEATH_SCRIPTED)) {
            section = -3;
        } else {
            // A number past an int would be read as the largest one, a section no level has.
            double number = 0.0;
            const char* word = SCRIPT_tokenText(tokens, 2);
            // The range is tested before the conversion, since converting a double that does not
            // fit an int32_t is undefined. 3 gives section 3; 2.5 is not equal to its floor and
            // gives kNoSection.
            const bool whole = word != nullptr && INIFILE_isNumber(word, &number) && number >= 0.0 &&
                               number <= static_cast<double>(INT32_MAX) && number == std::floor(number);
            section = whole ? static_cast<int32_t>(number) : kNoSection;
        }
    }
    // The two deaths need a living player, so running the line again on a dead one does nothing.
    // Ending the level and changing section do not ask about the player.
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        switch (section) {
            case -1:
                if (s->PlayerAlive()) s->PlayerKill();
                break;
            case -2: s->EndLevel(); break;
            case -3:
                if (s->PlayerAlive()) s->PlayerScriptedDeath();
                break;
            default:
                // kNoSection also arrives here and is stopped by the test.
                if (section >= 0) s->SectionSetCurrent(section);
                break;
        }
    }
    static constexpr int32_t kNoSection = -4;  // a word that is no section: the command does nothing
    // -1 kills, -2 ends the level, -3 is the scripted death, -4 does nothing, and 0 or more is
    // passed on as the section.
    int32_t section;
};

class PLAYER_RESET_AIM_COMMAND final : public SCRIPT_COMMAND {
public:
    PLAYER_RESET_AIM_COMMAND(const INIFILE_TOKENS*, SCRIPT_ARENA*) {}
    void Execute() override {
        if (SCRIPT_services()->PlayerExists()) SCRIPT_services()->PlayerResetAim();
    }
};

// Family 2: the player is taken out of its state for a move and given it back when the move
// ends, the time-out passes, or (with no slot to be updated in) at once.
class PLAYER_MOVE_COMMAND final : public SCRIPT_COMMAND {
public:
    // Reads one of two layouts. The animation form has its name at token 3 and the time-out at 4;
    // the walk or run form has a point at tokens 3 to 5 and the time-out at 6.
    PLAYER_MOVE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) {
        if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_ANIM)) {
            const int32_t index = SCRIPT_services()->PlayerAnimIndex(SCRIPT_tokenText(tokens, 3));
            // A failed lookup must not be stored as -1: that is kWalkOrRun, and the command would
            // then send the player to the unset target at 0 0 0.
            animation = static_cast<int16_t>(index >= 0 ? index : kUnknownAnimation);
            // The line gives the time-out in frames, kept here in seconds. A count of 4 or less
            // means token 4 is absent, and the negative value then means no time-out. A written 0
            // is a time-out, and ends the move at the first update.
            timeOut = tokens->count <= 4 ? -1.0f : SCRIPT_tokenFloat(tokens, 4) * SCRIPT_FRAME_SECONDS;
            return;
        }
        run = SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_RUN) ? 1 : 0;
        target = pointAt(tokens, 3);
        timeOut = tokens->count <= 6 ? -1.0f : SCRIPT_tokenFloat(tokens, 6) * SCRIPT_FRAME_SECONDS;
    }
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        if (!s->PlayerExists()) return;
        // Run again while the move lasts, the state to give back is still the one from before.
        if (active == 0) savedState = s->PlayerStateWord();
        // Comes after the state was saved above; in the other order the scripted state itself
        // would be saved and given back.
        s->PlayerEnterScripted();
        // An animation the table lacks starts no move: the next update ends it where he stands.
        if (animation == kWalkOrRun) {
            s->PlayerRunTo(target, run);
        } else if (animation >= 0) {
            s->PlayerAnimMove(animation);
        }
        // A second run during the move starts the time-out again along with the move.
        elapsed = 0.0f;
        // The command already holds its slot from the first run, so it must not be activated a
        // second time.
        if (active != 0) return;
        // Without a slot Update would not be called and the player would stay in the scripted
        // state, so the move is finished on the spot.
        if (!SCRIPT::Activate(this)) {
            Finish();
            return;
        }
        // Set only once the slot is held. In the failed case above it is still 0, which keeps End
        // from giving back a slot that was never taken.
        active = 1;
    }
    void Update(float dt) override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        // With no player there is no state to restore, so only the slot is given back.
        if (!s->PlayerExists()) {
            End();
            return;
        }
        // The clock runs only when there is a time-out to compare it with.
        if (timeOut >= 0.0f) elapsed += dt;
        const bool timedOut = timeOut >= 0.0f && elapsed >= timeOut;
        // Ends on whichever comes first: the time-out, or a move mode of 0, which is read as the
        // move being over. A move that never started is therefore ended here as well.
        if (timedOut || s->PlayerMoveMode() == 0) Finish();
    }
    // A walk or run is put on its target, so a move cut short by the time-out still ends where the
    // line says. An animated move has no target and leaves the player where he is.
    void Finish() {
        SCRIPT_SERVICES* s = SCRIPT_services();
        if (animation == kWalkOrRun) s->PlayerSetPosition(target, -1.0f);
        s->PlayerRestoreState(savedState);
        End();
    }
    // Clears active as well, so that the next Execute saves the player's state afresh.
    void End() {
        if (active != 0) SCRIPT::Deactivate(this);
        active = 0;
    }
    VEC3 target = {};
    float timeOut = -1.0f;
    float elapsed = 0.0f;
    // Meaningful only from the first Execute of a move to its Finish.
    int32_t savedState = 0;
    // The animated move's animation, or one of the two words below.
    static constexpr int16_t kWalkOrRun = -1;
    static constexpr int16_t kUnknownAnimation = -2;  // a name the player's table lacks
    int16_t animation = kWalkOrRun;
    int8_t run = 0;
    int8_t active = 0;
};

// Finds its sound once, while being built, from the two names at tokens 3 and 4; token 5 names the
// timer. Each run then plays the same record and hands the voice to the timer.
class PLAYER_SPEECH_COMMAND final : public SCRIPT_COMMAND {
public:
    PLAYER_SPEECH_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : timerId(SCRIPT_timerIdOf(SCRIPT_tokenText(tokens, 5))), talk(isSpeechWord(tokens, 2) ? 1 : 0) {
        // The result of SoundFind is not looked at here, so the record gets a defined state before
        // the search.
        GAMESOUND_init(&sound);
        SCRIPT_services()->SoundFind(SCRIPT_tokenText(tokens, 3), SCRIPT_tokenText(tokens, 4), &sound);
    }
    ~PLAYER_SPEECH_COMMAND() override { GAMESOUND_init(&sound); }
    void Execute() override {
        // When the player is not alive nothing is played and the timer is not fed, so a timer that
        // depends on this voice gets nothing from this run.
        if (!SCRIPT_services()->PlayerAlive()) return;
        voice = SCRIPT_services()->PlayerSpeech(&sound, talk);
        SCRIPT_feedTimer(timerId, voice);
    }
    GAMESOUND sound;
    // The voice of the latest run, -1 until one has played.
    int32_t voice = -1;
    uint32_t timerId;
    int32_t talk;
};

// Serves both the damage and the kill lines. The kill word is stored as -1, and Execute takes a
// negative amount as a kill; an amount of 0 still goes to PlayerDamage.
class PLAYER_DAMAGE_COMMAND final : public SCRIPT_COMMAND {
public:
    PLAYER_DAMAGE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : amount(SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_KILL) ? -1.0f : SCRIPT_tokenFloat(tokens, 3)) {}
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        if (!s->PlayerAlive()) return;
        if (amount >= 0.0f) {
            s->PlayerDamage(amount);
        } else {
            s->PlayerKill();
        }
    }
    float amount;
};

// Serves two kinds. SCRIPT_build sets kind only after the constructor has returned, so the
// constructor cannot ask which one it is: it reads token 3 both as a number and as a boolean, and
// Execute picks one.
class PLAYER_SETTING_COMMAND final : public SCRIPT_COMMAND {
public:
    PLAYER_SETTING_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : value(SCRIPT_tokenFloat(tokens, 3)), on(SCRIPT_tokenBool(tokens, 3)) {}
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        if (!s->PlayerExists()) return;
        if (kind == SCRIPT_KIND_PLAYER_STANCE) {
            s->PlayerStance(on);
        } else {
            // Reached for the scalar kind, the other one that SCRIPT_makeActorCommand builds with
            // this class.
            s->PlayerScalar(value);
        }
    }
    float value;
    int32_t on;
};

// Goes both ways: the NPC word at token 2 takes the player to a character, any other word brings
// him back. The PlayerSpawned tests stop a second spawn on top of one in force, and a return when
// there is none.
class PLAYER_SPAWN_COMMAND final : public SCRIPT_COMMAND {
public:
    PLAYER_SPAWN_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : toCharacter(SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_NPC) ? 1 : 0) {}
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        if (!s->PlayerExists()) return;
        if (toCharacter != 0) {
            if (s->PlayerSpawned()) return;
            s->PlayerSpawnCharacter();
            // Follows the spawn, as it resets what the spawn has set up.
            s->PlayerResetAfterSpawn();
        } else if (s->PlayerSpawned()) {
            s->PlayerReturnFromCharacter();
        }
    }
    int32_t toCharacter;
};

// The point is at tokens 3 to 5 and the heading at 6.
class PLAYER_POSITION_COMMAND final : public SCRIPT_COMMAND {
public:
    PLAYER_POSITION_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : at(pointAt(tokens, 3)), heading(SCRIPT_tokenFloat(tokens, 6)) {}
    void Execute() override {
        if (SCRIPT_services()->PlayerExists()) SCRIPT_services()->PlayerSetPosition(at, heading);
    }
    VEC3 at;
    float heading;
};

class PLAYER_CONTROL_COMMAND final : public SCRIPT_COMMAND {
public:
    // Passing false keeps the player word from being taken as a mode on a player's own line.
    PLAYER_CONTROL_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : aim(readAim(tokens, 3, false)) {}
    void Execute() override {
        if (SCRIPT_services()->PlayerExists()) SCRIPT_services()->PlayerControlMode(aim);
    }
    SCRIPT_AIM aim;
};

// --- NPCs: family 1 ---

// Every NPC a command applies to: the one of the name, or each member of the group of the
// name (made empty on first use, so later members are found by the next run).
template <class F>
void forEachNpc(int32_t group, uint32_t nameId, F&& apply) {
    // Only this path reports a missing name; a group that is absent or empty is passed over
    // without a message.
    if (group == 0) {
        ENTITY* npc = scriptFindNpc(nameId);
        if (npc != nullptr) apply(npc);
        return;
    }
    ENTITY_GROUP* found = ENTITY_GROUP::Find(nameId, 1);
    if (found == nullptr) return;
    // The next link is read after apply returns, so whatever apply calls must leave the current
    // link readable.
    for (ENTITY_GROUP_LINK* link = found->first; link != nullptr; link = link->next) {
        // A link can be without a member and is then skipped, so apply always gets an entity.
        if (link->member != nullptr) apply(link->member);
    }
}

// What the NPC kinds share: whom the line is about. Commands that can act on many go through
// forEachNpc with group and nameId, those that act on one go through Single.
class NPC_COMMAND : public SCRIPT_COMMAND {
public:
    NPC_COMMAND(const INIFILE_TOKENS* tokens)
        : group(SCRIPT_tokenIs(tokens, 1, SCRIPT_WORD_NPC_GROUP) ? 1 : 0), nameId(SCRIPT_tokenId(tokens, 2)) {
        // A group's name is not noted, as forEachNpc prints nothing about groups and it would only
        // use up a slot.
        if (group == 0) scriptNoteName(tokens, 2);
    }
    // The NPC of the name, also on a group line.
    ENTITY* Single() const { return scriptFindNpc(nameId); }
    int32_t group;
    uint32_t nameId;
};

// Does not derive from NPC_COMMAND because it acts on no single NPC or group: token 3 is the one
// token it reads.
class NPC_WIDE_COMMAND final : public SCRIPT_COMMAND {
public:
    NPC_WIDE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : on(SCRIPT_tokenBool(tokens, 3)) {}
    void Execute() override { SCRIPT_services()->NpcWideSwitch(on); }
    int32_t on;
};

// One value or a few: the life state, damage, settings, flags, behaviour code.
class NPC_VALUE_COMMAND final : public NPC_COMMAND {
public:
    // kind is not yet set here, so token 4 is read in each form a kind might want: number,
    // integer, id and boolean. Apply later uses the one that fits and leaves the rest.
    NPC_VALUE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : NPC_COMMAND(tokens) {
        const uint32_t selector = SCRIPT_tokenId(tokens, 3);
        value = SCRIPT_tokenFloat(tokens, 4);
        second = SCRIPT_tokenFloat(tokens, 5);
        number = SCRIPT_tokenInt(tokens, 4);
        word = SCRIPT_tokenId(tokens, 4);
        on = SCRIPT_tokenBool(tokens, 4);
        const char* lifeWords[] = {SCRIPT_WORD_WAKE, SCRIPT_WORD_SLEEP, SCRIPT_WORD_REMOVE};
        for (int32_t i = 0; i < 3; ++i) {
            // The index in the list is what the service gets: wake 0, sleep 1, remove 2.
            if (selector == STRING_hashNoCase(0, lifeWords[i])) which = i;
        }
        for (int32_t i = 0; i < 4; ++i) {
            // The same field holds the flag's index, 0 to 3. The uses can share it because kind
            // decides which meaning Apply gives it.
            if (selector == STRING_hashNoCase(0, SCRIPT_NPC_FLAG_WORDS[i])) which = i;
        }
        // Gives the value that stands for float B; float A needs no line, as it is the default 0.
        if (selector == STRING_hashNoCase(0, SCRIPT_WORD_ALERTNESS)) which = 1;
        // The count is tested first because the first letter of token 5 is read without a null
        // test.
        if (tokens->count >= 6) {
            const char* mode = SCRIPT_tokenText(tokens, 5);
            // The cast is needed because tolower is undefined for a negative char, which a letter
            // outside ASCII can be.
            const int letter = std::tolower(static_cast<unsigned char>(mode[0]));
            // Only the first letter counts, in either case: m gives 1, p gives 2, and anything
            // else is 0, the same as no token.
            mode16 = letter == 'm' ? 1 : letter == 'p' ? 2 : 0;
        }
    }
    void Execute() override {
        forEachNpc(group, nameId, [this](ENTITY* npc) { Apply(npc); });
    }
    void Apply(ENTITY* npc) const {
        SCRIPT_SERVICES* s = SCRIPT_services();
        switch (kind) {
            case SCRIPT_KIND_NPC_LIFE_STATE: s->NpcLifeState(npc, which); break;
            // The group flag goes along, so the service can tell damage given to a group from
            // damage given to one NPC.
            case SCRIPT_KIND_NPC_DAMAGE: s->NpcDamage(npc, value, group); break;
            case SCRIPT_KIND_NPC_INT_SETTING: s->NpcIntSetting(npc, number, mode16); break;
            case SCRIPT_KIND_NPC_VALUE_SETTING: s->NpcValue(npc, value); break;
            case SCRIPT_KIND_NPC_FLAG_SWITCH: s->NpcFlag(npc, which, on); break;
            case SCRIPT_KIND_NPC_BEHAVIOUR: s->NpcBehaviour(npc, word); break;
            case SCRIPT_KIND_NPC_FLOAT_A:
            // Both floats make the same call; the value of which tells them apart.
            case SCRIPT_KIND_NPC_FLOAT_B: s->NpcFloat(npc, which, value); break;
            case SCRIPT_KIND_NPC_FLOAT_PAIR: s->NpcFloatPair(npc, value, second); break;
            default: break;
        }
    }
    float value = 0.0f;
    float second = 0.0f;
    int32_t number = 0;
    uint32_t word = 0;
    int16_t which = 0;  // the life state, the flag word, or float A (0) or B (1)
    int16_t mode16 = 0;
    int32_t on = 0;
};

class NPC_MARKER_COMMAND final : public NPC_COMMAND {
public:
    // The bytes for the widened text, two for each character and two for the terminator: "abc"
    // needs 8, "abcd" needs 10, which the arena rounds to 16. SCRIPT_build reserves by this figure
    // and the constructor allocates by it, so both must go on using this one function.
    static uint32_t Extra(const INIFILE_TOKENS* tokens) {
        const char* text = hasText(tokens) ? SCRIPT_tokenText(tokens, 6) : nullptr;
        return text != nullptr ? static_cast<uint32_t>(2 * std::strlen(text) + 2) : 0u;
    }
    // Text counts only when token 6 is there and token 4 switches the marker on; a line that hides
    // the marker takes no arena bytes for it.
    static bool hasText(const INIFILE_TOKENS* tokens) { return tokens->count >= 7 && SCRIPT_tokenBool(tokens, 4) != 0; }
    NPC_MARKER_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena)
        : NPC_COMMAND(tokens), show(SCRIPT_tokenBool(tokens, 4)), second(SCRIPT_tokenBool(tokens, 5)) {
        if (!hasText(tokens)) return;
        const char* narrow = SCRIPT_tokenText(tokens, 6);
        // Not tested for null, because SCRIPT_build has already made sure that the arena holds the
        // command and these bytes together.
        auto* wide = static_cast<WCHAR*>(arena->Alloc(Extra(tokens)));
        text = STRING_widen(narrow, wide, Extra(tokens));
    }
    void Execute() override {
        // Acts on one NPC even on a group line, where the name is then looked up as an NPC's.
        ENTITY* npc = Single();
        if (npc != nullptr) SCRIPT_services()->NpcMarker(npc, show, second, text);
    }
    int32_t show;
    int32_t second;
    // Points into the arena, so there is nothing to free here. Null when the line has no text or
    // hides the marker.
    const WCHAR* text = nullptr;
};

class NPC_HEAD_COMMAND final : public NPC_COMMAND {
public:
    NPC_HEAD_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : NPC_COMMAND(tokens) {
        const uint32_t id = SCRIPT_tokenId(tokens, 4);
        for (int32_t i = 0; i < 4; ++i) {
            // An id of 0 must not count as a match. A word that is not in the list leaves word at
            // -1, and Execute then does nothing.
            if (id != 0 && STRING_hashNoCase(0, SCRIPT_NPC_HEAD_WORDS[i]) == id) word = i;
        }
        // A value is taken only from a line of exactly 6 tokens; otherwise it stays 0. The first
        // head word takes a boolean, stored as a float so that all four words share one field, and
        // the others take a number.
        if (tokens->count == 6) {
            value = word == 0 ? static_cast<float>(SCRIPT_tokenBool(tokens, 5)) : SCRIPT_tokenFloat(tokens, 5);
        }
    }
    void Execute() override {
        if (word < 0) return;
        forEachNpc(group, nameId, [this](ENTITY* npc) { SCRIPT_services()->NpcHead(npc, word, value); });
    }
    int32_t word = -1;
    float value = 0.0f;
};

// Like the player's speech but with its tokens one place further on: selector 3, sound names 4 and
// 5, timer 6.
class NPC_SPEECH_COMMAND final : public NPC_COMMAND {
public:
    NPC_SPEECH_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : NPC_COMMAND(tokens), timerId(SCRIPT_timerIdOf(SCRIPT_tokenText(tokens, 6))), talk(isSpeechWord(tokens, 3)) {
        GAMESOUND_init(&sound);
        SCRIPT_services()->SoundFind(SCRIPT_tokenText(tokens, 4), SCRIPT_tokenText(tokens, 5), &sound);
    }
    ~NPC_SPEECH_COMMAND() override { GAMESOUND_init(&sound); }
    void Execute() override {
        ENTITY* npc = Single();
        // A missing NPC leaves both the voice and the timer as they were.
        if (npc == nullptr) return;
        voice = SCRIPT_services()->NpcSpeech(npc, &sound, talk);
        SCRIPT_feedTimer(timerId, voice);
    }
    GAMESOUND sound;
    int32_t voice = -1;
    uint32_t timerId;
    int32_t talk;
};

// The size counts in NPC_STATE_COMMAND, and SCRIPT_build asserts that the class matches its kind's
// bytes, so changing this also means changing the entry in SCRIPT_KINDS.
constexpr uint32_t NPC_STATE_PARAM_BYTES = 64;

class NPC_STATE_COMMAND final : public NPC_COMMAND {
public:
    NPC_STATE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : NPC_COMMAND(tokens) {
        // Negative for a name that is no state; Execute then does nothing.
        state = NPCSTATE_fromName(SCRIPT_tokenText(tokens, 4));
        // A fight's navnode set and held navnode are looked up when the line runs: their names
        // are kept so that one the level lacks can be named then.
        if (state == NPC_STATE_ATTACK || state == NPC_STATE_DEFEND) {
            for (uint32_t t = 5; t < tokens->count; ++t) scriptNoteName(tokens, t);
        }
        if (tokens->count > 5) {
            // The parameters begin at token 5, so a line of 8 tokens passes 3 of them.
            const int32_t count = static_cast<int32_t>(tokens->count - 5);
            // Parsed once, at build time, into the command's own buffer. When the service does not
            // accept them hasParams is 0, and Execute passes null in place of the buffer.
            hasParams =
                SCRIPT_services()->NpcStateParams(state, tokens->tokens + 5, count, params, sizeof params) ? 1 : 0;
        }
    }
    void Execute() override {
        if (state < 0) return;
        forEachNpc(group, nameId, [this](ENTITY* npc) {
            SCRIPT_services()->NpcEnterState(npc, state, hasParams != 0 ? params : nullptr);
        });
    }
    int32_t state = -1;
    int32_t hasParams = 0;
    // Raw storage that NpcStateParams fills and NpcEnterState is handed. The alignment lets it
    // hold a record whose fields need up to 8 bytes of alignment.
    alignas(8) unsigned char params[NPC_STATE_PARAM_BYTES] = {};
};

class NPC_PATROL_COMMAND final : public NPC_COMMAND {
public:
    NPC_PATROL_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : NPC_COMMAND(tokens) {
        const char* where = SCRIPT_tokenText(tokens, 4);
        if (where == nullptr) return;
        // The first character decides: "3" is a post number, "gate3" a navnode name. The cast
        // keeps isdigit within the range it is defined for.
        if (std::isdigit(static_cast<unsigned char>(where[0])) != 0) {
            point = SCRIPT_tokenInt(tokens, 4);
        } else {
            nodeId = SCRIPT_tokenId(tokens, 4);
            scriptNoteName(tokens, 4);
        }
    }
    void Execute() override {
        // Nothing was named on the line. Otherwise one of the two fields is set and the other
        // still has its default, which is how the service can tell them apart.
        if (point < 0 && nodeId == 0) return;
        ENTITY* npc = Single();
        if (npc != nullptr) SCRIPT_services()->NpcPatrol(npc, point, nodeId);
    }
    int32_t point = -1;
    uint32_t nodeId = 0;
};

// Both kinds have a point at tokens 4 to 6 and a target at 7. The bone at token 8 is read for both
// but passed on only when firing.
class NPC_AIM_COMMAND final : public NPC_COMMAND {
public:
    NPC_AIM_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : NPC_COMMAND(tokens),
          at(pointAt(tokens, 4)),
          targetId(SCRIPT_tokenId(tokens, 7)),
          boneId(SCRIPT_tokenId(tokens, 8)) {}
    void Execute() override {
        forEachNpc(group, nameId, [this](ENTITY* npc) {
            if (kind == SCRIPT_KIND_NPC_FIRE_AT) {
                SCRIPT_services()->NpcFireAt(npc, at, targetId, boneId);
            } else {
                SCRIPT_services()->NpcGoTo(npc, at, targetId);
            }
        });
    }
    VEC3 at;
    uint32_t targetId;  // 0 none; the player keyword, the reset word or a name
    uint32_t boneId;
};

class NPC_PLACE_COMMAND final : public NPC_COMMAND {
public:
    // kind is not set yet, so the token count tells the two layouts apart. The point and heading
    // are read in either case, and Execute leaves them alone when placing at an entity.
    NPC_PLACE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : NPC_COMMAND(tokens),
          entityId(tokens->count == SCRIPT_NPC_PLACE_AT_ENTITY_TOKENS ? SCRIPT_tokenId(tokens, 4) : 0u),
          at(pointAt(tokens, 4)),
          heading(SCRIPT_tokenFloat(tokens, 7)) {}
    void Execute() override {
        ENTITY* npc = Single();
        if (npc == nullptr) return;
        if (kind == SCRIPT_KIND_NPC_PLACE_AT_ENTITY) {
            SCRIPT_services()->NpcPlaceAtEntity(npc, entityId);
        } else {
            SCRIPT_services()->NpcPlaceAtPoint(npc, at, heading);
        }
    }
    uint32_t entityId;
    VEC3 at;
    float heading;
};

class NPC_TARGET_COMMAND final : public NPC_COMMAND {
public:
    NPC_TARGET_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : NPC_COMMAND(tokens), aim(readAim(tokens, 4, true)) {
        // Notes the target's name as well as the NPC's own, so that Execute can name a target that
        // is missing.
        if (aim.mode == SCRIPT_AIM_NPC) scriptNoteName(tokens, 5);
    }
    void Execute() override {
        // A target NPC the level lacks would clear the target without a word: the line does
        // nothing, and says so once.
        if (aim.mode == SCRIPT_AIM_NPC && scriptFindNpc(aim.nameId) == nullptr) return;
        // The aim carries the target's name id, not the entity found above, which was looked up
        // only to see that it exists.
        forEachNpc(group, nameId, [this](ENTITY* npc) { SCRIPT_services()->NpcTarget(npc, aim); });
    }
    SCRIPT_AIM aim;
};

// --- objects ---

class OBJECT_COMMAND final : public SCRIPT_COMMAND {
public:
    OBJECT_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : nameId(SCRIPT_tokenId(tokens, 2)) {
        // Read before the selector is looked at; on a line whose token 4 is a word these values
        // are simply not used.
        for (uint32_t i = 0; i < 5; ++i) values[i] = SCRIPT_tokenFloat(tokens, 4 + i);
        const uint32_t selector = SCRIPT_tokenId(tokens, 3);
        const char* stateWords[] = {SCRIPT_WORD_WAKE, SCRIPT_WORD_SLEEP, SCRIPT_WORD_REMOVE, SCRIPT_WORD_SHOW};
        for (int32_t i = 0; i < 4; ++i) {
            // wake 0, sleep 1, remove 2, show 3: the number ObjectState gets.
            if (selector == STRING_hashNoCase(0, stateWords[i])) state = i;
        }
        // The effect is looked up at build time, and only on effect lines, since on the others
        // token 4 is not an effect's name.
        if (selector == STRING_hashNoCase(0, SCRIPT_WORD_EFFECT))
            effect = SCRIPT_services()->ObjectEffectFind(SCRIPT_tokenText(tokens, 4));
    }
    // Objects are passed on by name id. Unlike the NPC commands, this one does no lookup and
    // prints no message of its own.
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        switch (kind) {
            case SCRIPT_KIND_OBJECT_EFFECT: s->ObjectEffect(nameId, effect); break;
            case SCRIPT_KIND_OBJECT_DAMAGE: s->ObjectDamage(nameId, values[0]); break;
            case SCRIPT_KIND_OBJECT_STATE: s->ObjectState(nameId, state); break;
            default: break;
        }
    }
    uint32_t nameId;
    int32_t state = 0;
    int32_t effect = -1;
    float values[5] = {};  // the line's first five values: the damage's amount is the first
};

// The motion keeps the record the moved object reads while it slides: the object does not own
// it, and a second run starts the slide again from the line's values.
class OBJECT_MOTION_COMMAND final : public SCRIPT_COMMAND {
public:
    OBJECT_MOTION_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : nameId(SCRIPT_tokenId(tokens, 2)) {
        for (uint32_t i = 0; i < 5; ++i) values[i] = SCRIPT_tokenFloat(tokens, 4 + i);
    }
    void Execute() override { SCRIPT_services()->ObjectMotion(nameId, values, &slide); }
    uint32_t nameId;
    float values[5] = {};
    // Its address is given out by Execute, so the command must stay where it is for as long as an
    // object slides by it.
    FURNITURE_SLIDE slide{};
};

// Sound names at tokens 4 and 5, timer at 6. There is no test for the object first: whatever voice
// ObjectSound gives back, the timer is fed with it.
class OBJECT_SOUND_COMMAND final : public SCRIPT_COMMAND {
public:
    OBJECT_SOUND_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : nameId(SCRIPT_tokenId(tokens, 2)), timerId(SCRIPT_timerIdOf(SCRIPT_tokenText(tokens, 6))) {
        GAMESOUND_init(&sound);
        SCRIPT_services()->SoundFind(SCRIPT_tokenText(tokens, 4), SCRIPT_tokenText(tokens, 5), &sound);
    }
    ~OBJECT_SOUND_COMMAND() override { GAMESOUND_init(&sound); }
    void Execute() override {
        voice = SCRIPT_services()->ObjectSound(nameId, &sound);
        SCRIPT_feedTimer(timerId, voice);
    }
    GAMESOUND sound;
    int32_t voice = -1;
    uint32_t nameId;
    uint32_t timerId;
};

}  // namespace

// Frees each slot and starts the book again from the first. It belongs before a level's lines are
// built: called after that, it drops their names, and messages can then give only ids.
void SCRIPT_forgetNames() {
    for (ScriptNameEntry& entry : g_scriptNames) entry = ScriptNameEntry{};
    g_scriptNamesNext = 0;
}

// The text lies in the book itself, so it changes when the slot is reused or the names are
// forgotten; a caller who needs it longer must copy it. Null when the id is not in the book.
const char* SCRIPT_nameText(uint32_t id) {
    const ScriptNameEntry* entry = scriptNameEntry(id);
    return entry != nullptr ? entry->text : nullptr;
}

// True means a fault, with its reason written to why; on false why is left untouched. Lines of
// other kinds are never at fault here.
bool SCRIPT_sectionLineFault(const INIFILE_TOKENS* tokens, char* why, uint32_t size) {
    if (tokens == nullptr || tokens->count < 2 || SCRIPT_kindOfLine(tokens) != SCRIPT_KIND_PLAYER_DEATH) return false;
    // The same three words the PLAYER_DEATH_COMMAND constructor accepts; a new word has to be
    // added in both places.
    if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_DEATH_KILL) || SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_DEATH_END_LEVEL) ||
        SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_DEATH_SCRIPTED)) {
        return false;
    }
    // 0 leaves every section; another number must be one of the level's sections, or the switch
    // would unload the level around the player and load nothing.
    double number = 0.0;
    const char* word = SCRIPT_tokenText(tokens, 2);
    // The order matters: the whole-number and range tests come before the conversion for the
    // lookup. 0 passes without a lookup, 2.5 is refused, and 7 passes only if the level has a
    // section 7.
    if (word != nullptr && INIFILE_isNumber(word, &number) && number >= 0.0 &&
        number <= static_cast<double>(INT32_MAX) && number == std::floor(number) &&
        (number == 0.0 || SECTION::Find(static_cast<int32_t>(number)) != nullptr)) {
        return false;
    }
    std::snprintf(why, size, "it takes %s, %s, %s, 0 or a section the level has", SCRIPT_WORD_DEATH_KILL,
                  SCRIPT_WORD_DEATH_END_LEVEL, SCRIPT_WORD_DEATH_SCRIPTED);
    return true;
}

bool SCRIPT_npcLineFault(const INIFILE_TOKENS* tokens, char* why, uint32_t size) {
    // Fewer than 4 tokens means there is no selector at token 3 to judge by.
    if (tokens == nullptr || tokens->count < 4) return false;
    if (!SCRIPT_tokenIs(tokens, 1, SCRIPT_WORD_NPC) && !SCRIPT_tokenIs(tokens, 1, SCRIPT_WORD_NPC_GROUP)) return false;
    const SCRIPT_KIND kind = SCRIPT_kindOfLine(tokens);
    const char* selector = SCRIPT_tokenText(tokens, 3);
    // Returns true so that a case can write its reason and report the fault in one statement.
    const auto fault = [&](const char* text) {
        std::snprintf(why, size, "%s", text);
        return true;
    };
    switch (kind) {
        case SCRIPT_KIND_NPC_TARGET_MODE: {
            // Read just as NPC_TARGET_COMMAND reads it, so the check and the command agree on what
            // the line means.
            const SCRIPT_AIM aim = readAim(tokens, 4, true);
            // With fewer than 6 tokens there is no token 5, where the name belongs.
            if ((aim.mode == SCRIPT_AIM_NPC || aim.mode == SCRIPT_AIM_OBJECT) && tokens->count < 6) {
                return fault("a target npc or object takes the name after it");
            }
            // Exactly 7 tokens: the four up to the selector and three numbers. A misspelt mode
            // word is read as a point and so ends here too, which is why the message also lists
            // the modes.
            if (aim.mode == SCRIPT_AIM_POINT && (tokens->count != 7 || !scriptPointWithin(tokens, 4))) {
                std::snprintf(why, size,
                              "a %s point takes three numbers within %g of the level's origin (or npc, object, "
                              "player, reset or goto)",
                              selector, static_cast<double>(SCRIPT_FARTHEST_POINT));
                return true;
            }
            return false;
        }
        case SCRIPT_KIND_NPC_GO_TO:
        case SCRIPT_KIND_NPC_FIRE_AT:
        case SCRIPT_KIND_NPC_PLACE_AT_POINT: {
            // The heading at token 7 is optional, and is tested only when placing at a point: on
            // the other two kinds token 7 is a target's name.
            const bool heading = kind == SCRIPT_KIND_NPC_PLACE_AT_POINT && tokens->count >= 8;
            if (tokens->count < 7 || !scriptPointWithin(tokens, 4) || (heading && !scriptPointTokens(tokens, 7, 1))) {
                std::snprintf(why, size, "a %s point takes three numbers within %g of the level's origin", selector,
                              static_cast<double>(SCRIPT_FARTHEST_POINT));
                return true;
            }
            return false;
        }
        case SCRIPT_KIND_NPC_AI_STATE:
            if (tokens->count < 5 || NPCSTATE_fromName(SCRIPT_tokenText(tokens, 4)) < 0) {
                return fault("the state is none an NPC has");
            }
            return false;
        case SCRIPT_KIND_NPC_PATROL: {
            const char* where = SCRIPT_tokenText(tokens, 4);
            if (where == nullptr) return fault("patrol takes a post number or a navnode name");
            // A navnode name is accepted without looking it up.
            if (std::isdigit(static_cast<unsigned char>(where[0])) == 0) return false;
            // A leading digit makes NPC_PATROL_COMMAND read a post number, so the rest must be
            // digits too: "12a" is refused.
            for (const char* c = where; *c != '\0'; ++c) {
                if (std::isdigit(static_cast<unsigned char>(*c)) == 0) return fault("the post is not a whole number");
            }
            return false;
        }
        default: return false;
    }
}

// Each kind has a case of its own because SCRIPT_build takes it as a template argument, to check
// the class size against the kind's bytes at compile time. Kinds that share a class are told apart
// later, by the kind stored in the command.
SCRIPT_COMMAND* SCRIPT_makeActorCommand(SCRIPT_KIND kind, const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
    switch (kind) {
        case SCRIPT_KIND_PLAYER_DEATH:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_DEATH, PLAYER_DEATH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_RESET_AIM:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_RESET_AIM, PLAYER_RESET_AIM_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_ANIMATED_MOVE:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_ANIMATED_MOVE, PLAYER_MOVE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_SCRIPTED_MOVE:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_SCRIPTED_MOVE, PLAYER_MOVE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_SPEECH:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_SPEECH, PLAYER_SPEECH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_DAMAGE:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_DAMAGE, PLAYER_DAMAGE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_KILL:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_KILL, PLAYER_DAMAGE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_STANCE:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_STANCE, PLAYER_SETTING_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_SCALAR:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_SCALAR, PLAYER_SETTING_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_SPAWN:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_SPAWN, PLAYER_SPAWN_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_POSITION:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_POSITION, PLAYER_POSITION_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PLAYER_CONTROL_MODE:
            return SCRIPT_build<SCRIPT_KIND_PLAYER_CONTROL_MODE, PLAYER_CONTROL_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_WIDE_SWITCH:
            return SCRIPT_build<SCRIPT_KIND_NPC_WIDE_SWITCH, NPC_WIDE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_LIFE_STATE:
            return SCRIPT_build<SCRIPT_KIND_NPC_LIFE_STATE, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_DAMAGE: return SCRIPT_build<SCRIPT_KIND_NPC_DAMAGE, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_INT_SETTING:
            return SCRIPT_build<SCRIPT_KIND_NPC_INT_SETTING, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_VALUE_SETTING:
            return SCRIPT_build<SCRIPT_KIND_NPC_VALUE_SETTING, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_FLAG_SWITCH:
            return SCRIPT_build<SCRIPT_KIND_NPC_FLAG_SWITCH, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_BEHAVIOUR:
            return SCRIPT_build<SCRIPT_KIND_NPC_BEHAVIOUR, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_FLOAT_A: return SCRIPT_build<SCRIPT_KIND_NPC_FLOAT_A, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_FLOAT_B: return SCRIPT_build<SCRIPT_KIND_NPC_FLOAT_B, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_FLOAT_PAIR:
            return SCRIPT_build<SCRIPT_KIND_NPC_FLOAT_PAIR, NPC_VALUE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_HUD_MARKER:
            // The one kind here that takes arena bytes beyond its own, so their number is passed
            // for the check before anything is allocated.
            return SCRIPT_build<SCRIPT_KIND_NPC_HUD_MARKER, NPC_MARKER_COMMAND>(tokens, arena,
                                                                                NPC_MARKER_COMMAND::Extra(tokens));
        case SCRIPT_KIND_NPC_HEAD: return SCRIPT_build<SCRIPT_KIND_NPC_HEAD, NPC_HEAD_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_SPEECH: return SCRIPT_build<SCRIPT_KIND_NPC_SPEECH, NPC_SPEECH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_AI_STATE: return SCRIPT_build<SCRIPT_KIND_NPC_AI_STATE, NPC_STATE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_PATROL: return SCRIPT_build<SCRIPT_KIND_NPC_PATROL, NPC_PATROL_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_FIRE_AT: return SCRIPT_build<SCRIPT_KIND_NPC_FIRE_AT, NPC_AIM_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_GO_TO: return SCRIPT_build<SCRIPT_KIND_NPC_GO_TO, NPC_AIM_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_PLACE_AT_ENTITY:
            return SCRIPT_build<SCRIPT_KIND_NPC_PLACE_AT_ENTITY, NPC_PLACE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_PLACE_AT_POINT:
            return SCRIPT_build<SCRIPT_KIND_NPC_PLACE_AT_POINT, NPC_PLACE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NPC_TARGET_MODE:
            return SCRIPT_build<SCRIPT_KIND_NPC_TARGET_MODE, NPC_TARGET_COMMAND>(tokens, arena);
        case SCRIPT_KIND_OBJECT_MOTION:
            return SCRIPT_build<SCRIPT_KIND_OBJECT_MOTION, OBJECT_MOTION_COMMAND>(tokens, arena);
        case SCRIPT_KIND_OBJECT_EFFECT: return SCRIPT_build<SCRIPT_KIND_OBJECT_EFFECT, OBJECT_COMMAND>(tokens, arena);
        case SCRIPT_KIND_OBJECT_DAMAGE: return SCRIPT_build<SCRIPT_KIND_OBJECT_DAMAGE, OBJECT_COMMAND>(tokens, arena);
        case SCRIPT_KIND_OBJECT_STATE: return SCRIPT_build<SCRIPT_KIND_OBJECT_STATE, OBJECT_COMMAND>(tokens, arena);
        case SCRIPT_KIND_OBJECT_SOUND:
            return SCRIPT_build<SCRIPT_KIND_OBJECT_SOUND, OBJECT_SOUND_COMMAND>(tokens, arena);
        // A kind not made here gives null just as a full arena does, so null alone does not tell
        // the caller which it was.
        default: return nullptr;
    }
}
