// Level, screen and sound commands: what a trigger, timer or objective does to the level's
// objects, the screen and the sounds. Names are kept as name ids and looked up when the
// command runs, so a line may name something made after it was read.

#include <cstring>

#include "base/maths/colour.h"
#include "base/text/ini_file.h"
#include "game/audio/game_audio.h"
#include "game/objectives/objective.h"
#include "game/script/script_commands.h"
#include "game/script/script_tokens.h"
#include "game/script/timer.h"
#include "platform/ascii_case.h"

namespace {

// The words of a table by index; -1 when the token is none of them.
template <size_t N>
int32_t wordIndex(const char* const (&words)[N], uint32_t id) {
    // An id of 0 stands for an absent token, so it is turned away before any word is hashed and
    // can't match by accident.
    if (id == 0) return -1;
    for (size_t i = 0; i < N; ++i) {
        // The table words are hashed here without regard to case, so a token matches through its
        // id alone and its text isn't needed. The first match wins, and its position is the value
        // the command keeps, so reordering a table changes what its lines do.
        if (STRING_hashNoCase(0, words[i]) == id) return static_cast<int32_t>(i);
    }
    return -1;
}

// Searches the keyword table for a kind and gives the id of the first entry that has it, or 0 when
// there is none. Where several keywords share a kind, the later ones are not seen here.
uint32_t keywordId(SCRIPT_KIND kind) {
    for (const SCRIPT_WORD& word : SCRIPT_KEYWORDS) {
        if (word.kind == kind) return word.id;
    }
    return 0;
}

// A copy of a token's text in the arena (the bytes were reserved by the builder).
const char* copyText(SCRIPT_ARENA* arena, const char* text) {
    // A missing token stays null and takes nothing from the arena, which agrees with the 0 that
    // textBytes gives for it.
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    // The extra byte holds the terminator, so "abc" takes 4 bytes. The size must stay equal to
    // what textBytes counts, because the room was set aside from that figure.
    auto* copy = static_cast<char*>(arena->Alloc(static_cast<uint32_t>(length + 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Counts the bytes copyText will ask for when it is given the same token. A builder must pass the
// index that the command's constructor copies, or the reservation and the copy no longer agree.
uint32_t textBytes(const INIFILE_TOKENS* tokens, uint32_t index) {
    const char* text = SCRIPT_tokenText(tokens, index);
    return text != nullptr ? static_cast<uint32_t>(std::strlen(text) + 1) : 0u;
}

// The bytes of a list of words from `first` on.
uint32_t idListBytes(const INIFILE_TOKENS* tokens, uint32_t first) {
    // The test comes before the subtraction because both values are unsigned: with 2 tokens and
    // first 3 the difference would wrap to a huge size. With 5 tokens and first 3 the list has two
    // words, so 8 bytes.
    return tokens->count > first ? 4u * (tokens->count - first) : 0u;
}

// A token as the sound name table knows it (0 when absent).
uint32_t soundHashAt(const INIFILE_TOKENS* tokens, uint32_t index) {
    const char* text = SCRIPT_tokenText(tokens, index);
    return text != nullptr ? AUDIO::SoundNameHash(text) : 0u;
}

// The sound names of the tokens from `first` on, copied into the arena (the bytes were reserved
// by the builder, idListBytes).
const uint32_t* copySoundHashes(SCRIPT_ARENA* arena, const INIFILE_TOKENS* tokens, uint32_t first, int32_t* count) {
    *count = tokens->count > first ? static_cast<int32_t>(tokens->count - first) : 0;
    // The count is already written by now, so an empty list leaves the caller with a null pointer
    // and a count of 0, and no arena block is taken.
    if (*count == 0) return nullptr;
    auto* hashes = static_cast<uint32_t*>(arena->Alloc(4u * static_cast<uint32_t>(*count)));
    for (int32_t i = 0; i < *count; ++i) hashes[i] = soundHashAt(tokens, first + static_cast<uint32_t>(i));
    return hashes;
}

// --- clean-up, switches and plain settings ---

class CLEANUP_COMMAND final : public SCRIPT_COMMAND {
public:
    // A line without the reset word still builds a command, but Execute returns at once for it.
    CLEANUP_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : reset(SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_CLEANUP_RESET) ? 1 : 0) {}
    void Execute() override {
        if (reset == 0) return;
        // Two kinds share this class, and the kind field tells them apart when the command runs:
        // flagged particles for the one, corpses for the other.
        if (kind == SCRIPT_KIND_PARTICLE_CLEANUP) {
            SCRIPT_services()->ParticlesKillFlagged();
        } else {
            SCRIPT_services()->CorpsesRemoveAll();
        }
    }
    int32_t reset;
};

// A name and a boolean: the no-op, generator, projector, sound entity and objective switches.
class SWITCH_COMMAND final : public SCRIPT_COMMAND {
public:
    // The name is token 2 and the boolean token 3. How the name becomes an id depends on the
    // keyword in token 1, and Execute then picks the service from the kind.
    SWITCH_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : on(SCRIPT_tokenBool(tokens, 3)) {
        const char* name = SCRIPT_tokenText(tokens, 2);
        if (name != nullptr && SCRIPT_tokenId(tokens, 1) == keywordId(SCRIPT_KIND_OBJECTIVE)) {
            // Objective names get their id from OBJECTIVE_textId instead of the plain token id, so
            // that ObjectiveEnable is given the form that function makes. Treating this branch
            // like the others would hand over a different sort of id.
            OBJECTIVE_textId(&nameId, name);
        } else {
            nameId = SCRIPT_tokenId(tokens, 2);
        }
    }
    // The id and the boolean were settled when the line was read, so a run is a single service
    // call, chosen by kind.
    void Execute() override {
        switch (kind) {
            case SCRIPT_KIND_GENERATOR: SCRIPT_services()->GeneratorEnable(nameId, on); break;
            case SCRIPT_KIND_PROJECTOR: SCRIPT_services()->ProjectorEnable(nameId, on); break;
            case SCRIPT_KIND_SOUND_ENTITY: SCRIPT_services()->SoundEntityEnable(nameId, on); break;
            case SCRIPT_KIND_OBJECTIVE: SCRIPT_services()->ObjectiveEnable(nameId, on); break;
            default: break;  // the no-op command
        }
    }
    uint32_t nameId = 0;
    int32_t on;
};

// Sets a named war bubble from a boolean in token 4, or passes mode 2 when that token is the
// toggle word. Token 3 is not read.
class WAR_BUBBLE_COMMAND final : public SCRIPT_COMMAND {
public:
    WAR_BUBBLE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : nameId(SCRIPT_tokenId(tokens, 2)),
          mode(SCRIPT_tokenIs(tokens, 4, SCRIPT_WORD_TOGGLE) ? 2 : SCRIPT_tokenBool(tokens, 4)) {}
    void Execute() override { SCRIPT_services()->WarBubbleSet(nameId, mode); }
    uint32_t nameId;
    int32_t mode;
};

class TRIGGER_COMMAND final : public SCRIPT_COMMAND {
public:
    // The fire and clear-inside words are tested before the boolean reading, which takes every
    // other token. That keeps actions 2 and 3 apart from the enable values that Execute passes
    // straight on.
    TRIGGER_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : nameId(SCRIPT_tokenId(tokens, 2)) {
        if (SCRIPT_tokenIs(tokens, 3, SCRIPT_WORD_TRIGGER_FIRE)) {
            action = 2;
        } else if (SCRIPT_tokenIs(tokens, 3, SCRIPT_WORD_TRIGGER_CLEAR_INSIDE)) {
            action = 3;
        } else {
            action = SCRIPT_tokenBool(tokens, 3);
        }
    }
    void Execute() override {
        if (action == 2) {
            SCRIPT_services()->TriggerFire(nameId);
        } else if (action == 3) {
            SCRIPT_services()->TriggerClearInside(nameId);
        } else {
            // Here the action is itself the boolean, so it is handed over as the new enabled
            // state.
            SCRIPT_services()->TriggerEnable(nameId, action);
        }
    }
    uint32_t nameId;
    int32_t action = 0;  // 0 or 1 the enabled bit, 2 fire, 3 clear inside
};

class LOOPS_COMMAND final : public SCRIPT_COMMAND {
public:
    // Both switches are sent together on each run, so a line can't change the ambience and leave
    // the music as it was.
    LOOPS_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : ambience(SCRIPT_tokenBool(tokens, 2)), music(SCRIPT_tokenBool(tokens, 3)) {}
    void Execute() override { SCRIPT_services()->BackgroundLoops(ambience, music); }
    int32_t ambience;
    int32_t music;
};

// Starts or cancels slow motion, acting only when the request differs from the present state.
class SLOW_MOTION_COMMAND final : public SCRIPT_COMMAND {
public:
    // The count includes the tokens before the first argument, so a line with a time has at least
    // 4 tokens. A shorter one gets 2 seconds.
    SLOW_MOTION_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : on(SCRIPT_tokenBool(tokens, 2)), seconds(tokens->count < 4 ? 2.0f : SCRIPT_tokenFloat(tokens, 3)) {}
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        // Without a player the command does nothing, and the request is not kept for later.
        if (!s->PlayerExists()) return;
        const bool running = s->SlowMotionRunning();
        // A start while slow motion is running is dropped, so its seconds neither extend nor
        // restart the current one.
        if (on != 0 && !running) s->SlowMotionStart(seconds);
        if (on == 0 && running) s->SlowMotionCancel();
    }
    int32_t on;
    float seconds;
};

// Replaces any running screen flash with the one described by four numbers, or just stops them.
class FLASH_COMMAND final : public SCRIPT_COMMAND {
public:
    FLASH_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) {
        // Returning early leaves the four values at 0, which Execute takes as a request to stop
        // without starting anything.
        if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_CLEAR)) return;
        for (uint32_t i = 0; i < 4; ++i) values[i] = SCRIPT_tokenFloat(tokens, 2 + i);
    }
    void Execute() override {
        // Earlier flashes are stopped first on every run, so a new flash does not add to one still
        // showing. An intensity of 0 or less ends here.
        SCRIPT_services()->FlashStopAll();
        if (values[0] > 0.0f) SCRIPT_services()->FlashStart(values[0], values[1], values[2], values[3]);
    }
    float values[4] = {};  // intensity, fade-in, hold, fade-out; all 0 for "clear"
};

// Passes a colour and a time to the screen tint. The time in token 5 is multiplied by
// SCRIPT_FRAME_SECONDS, and a line with fewer than 6 tokens gets a time of 0.
class TINT_COMMAND final : public SCRIPT_COMMAND {
public:
    TINT_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : red(SCRIPT_tokenFloat(tokens, 2)),
          green(SCRIPT_tokenFloat(tokens, 3)),
          blue(SCRIPT_tokenFloat(tokens, 4)),
          time(tokens->count < 6 ? 0.0f : SCRIPT_tokenFloat(tokens, 5) * SCRIPT_FRAME_SECONDS) {}
    void Execute() override { SCRIPT_services()->Tint(red, green, blue, time); }
    float red, green, blue, time;
};

// The names are kept as the sound name table knows them (as the banks hash a sound's name), not
// as name ids: a bank keeps no names, only those hashes, so a name id could never be found there.
class ALIAS_COMMAND final : public SCRIPT_COMMAND {
public:
    // The aliases start at token 3 and the first name is token 2. The ids block is taken from the
    // arena before the text block, since members are initialised in the order they are declared.
    ALIAS_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena)
        : ids(copySoundHashes(arena, tokens, 3, &count)), name(copyText(arena, SCRIPT_tokenText(tokens, 2))) {}
    // The first name is kept as text, which its message names; its hash is taken when it runs.
    void Execute() override {
        SCRIPT_services()->SoundAlias(name != nullptr ? AUDIO::SoundNameHash(name) : 0u, ids, count, name);
    }
    // This must stay declared above ids: copySoundHashes writes the count while ids is
    // initialised, and a later initialiser would set it back to 0.
    int32_t count = 0;
    const uint32_t* ids;
    const char* name;
};

// One class for two forms of line: moving a part of a car, or giving the car a path. The word in
// token 3 decides which.
class CAR_COMMAND final : public SCRIPT_COMMAND {
public:
    CAR_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : carId(SCRIPT_tokenId(tokens, 2)) {
        // In the part form token 3 is open or close and the part's name follows in token 4. In the
        // path form token 3 is itself the path's name, so these two words can't serve as path
        // names.
        if (SCRIPT_tokenIs(tokens, 3, SCRIPT_WORD_CAR_OPEN) || SCRIPT_tokenIs(tokens, 3, SCRIPT_WORD_CAR_CLOSE)) {
            part = 1;
            open = SCRIPT_tokenIs(tokens, 3, SCRIPT_WORD_CAR_OPEN) ? 1 : 0;
            nameId = SCRIPT_tokenId(tokens, 4);
            return;
        }
        nameId = SCRIPT_tokenId(tokens, 3);
        const char* mode = SCRIPT_tokenText(tokens, 4);
        for (int32_t i = 0; mode != nullptr && i < 4; ++i) {
            // The mode is stored as its table position plus one, so the second word gives 2. An
            // absent or unknown word leaves 0, which Execute passes on as it is.
            if (PLATFORM_compareIgnoringCase(mode, SCRIPT_CAR_PATH_MODES[i]) == 0) open = i + 1;
        }
    }
    void Execute() override {
        if (part != 0) {
            SCRIPT_services()->CarTogglePart(carId, nameId, open);
        } else {
            SCRIPT_services()->CarSetPath(carId, nameId, open);
        }
    }
    uint32_t carId;
    uint32_t nameId = 0;  // the part or the path
    int16_t part = 0;
    int16_t open = 0;  // the part's direction, or the path mode
};

// Gives a car a driver or clears it. The number of tokens is part of the form, so it is checked as
// well as the words.
class CAR_DRIVER_COMMAND final : public SCRIPT_COMMAND {
public:
    CAR_DRIVER_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : carId(SCRIPT_tokenId(tokens, 2)) {
        // The clear form keeps driverId at 0 and side at 0, and sends a range of 99999 in place of
        // one read from the line.
        if (tokens->count == 4 && SCRIPT_tokenIs(tokens, 3, SCRIPT_WORD_CLEAR)) {
            valid = 1;
            range = 99999.0f;
        } else if (tokens->count == 6) {
            valid = 1;
            driverId = SCRIPT_tokenId(tokens, 3);
            // A side word that is neither left nor right gives 0 and the line still counts as
            // valid.
            side = SCRIPT_tokenIs(tokens, 4, SCRIPT_WORD_LEFT)    ? 1
                   : SCRIPT_tokenIs(tokens, 4, SCRIPT_WORD_RIGHT) ? 2
                                                                  : 0;
            range = SCRIPT_tokenFloat(tokens, 5);
        }
    }
    void Execute() override {
        if (valid != 0) SCRIPT_services()->CarSetDriver(carId, driverId, side, range);
    }
    uint32_t carId;
    uint32_t driverId = 0;  // 0 clears the driver
    int16_t side = 0;
    int16_t valid = 0;  // lines of other lengths do nothing
    float range = 0.0f;
};

// Pushes outwards from a point given in tokens 2 to 4, with the radius in token 5 and the strength
// in token 6. All of it is fixed when the line is read.
class EXPLOSION_COMMAND final : public SCRIPT_COMMAND {
public:
    EXPLOSION_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : centre{SCRIPT_tokenFloat(tokens, 2), SCRIPT_tokenFloat(tokens, 3), SCRIPT_tokenFloat(tokens, 4)},
          radius(SCRIPT_tokenFloat(tokens, 5)),
          strength(SCRIPT_tokenFloat(tokens, 6)) {}
    void Execute() override { SCRIPT_services()->ExplosionPush(centre, radius, strength); }
    VEC3 centre;
    float radius;
    float strength;
};

// Looks its action up by word while the line is read and keeps the table position. A word outside
// the table gives -1, and Execute then makes no call.
class ANIMATE_COMMAND final : public SCRIPT_COMMAND {
public:
    ANIMATE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : objectId(SCRIPT_tokenId(tokens, 2)),
          action(wordIndex(SCRIPT_ANIMATE_ACTIONS, SCRIPT_tokenId(tokens, 3))),
          value(SCRIPT_tokenFloat(tokens, 4)) {}
    void Execute() override {
        if (action >= 0) SCRIPT_services()->Animate(objectId, action, value);
    }
    uint32_t objectId;
    int32_t action;
    float value;
};

// --- screen ---

class SCREEN_EFFECT_COMMAND final : public SCRIPT_COMMAND {
public:
    SCREEN_EFFECT_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : on(SCRIPT_tokenBool(tokens, 2)) {
        const char* keyword = SCRIPT_tokenText(tokens, 1);
        // The defaults are in seconds already, while a time on the line is scaled by
        // SCRIPT_FRAME_SECONDS. Any keyword other than the two tested below keeps slot 0 and this
        // third of a second.
        float defaultTime = 1.0f / 3.0f;
        if (PLATFORM_compareIgnoringCase(keyword, "fade") == 0) {
            slot = 3;
            defaultTime = 1.0f;
        } else if (PLATFORM_compareIgnoringCase(keyword, "hud") == 0) {
            slot = 4;
            defaultTime = 0.5f;
        }
        // A line without a time takes the slot's own.
        time = tokens->count > 3 ? SCRIPT_tokenFloat(tokens, 3) * SCRIPT_FRAME_SECONDS : defaultTime;
    }
    void Execute() override { SCRIPT_services()->ScreenEffect(slot, on, time); }
    int32_t slot = 0;
    int32_t on;
    float time;
};

class HUD_MESSAGE_COMMAND final : public SCRIPT_COMMAND {
public:
    // Exclusive is set only when token 2 is the second entry of the message words; any other word
    // gives 0. A negative text number becomes 0, so -5 is sent as 0.
    HUD_MESSAGE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : exclusive(SCRIPT_tokenId(tokens, 2) == SCRIPT_MESSAGE_WORDS[1].id ? 1 : 0),
          textId(SCRIPT_tokenInt(tokens, 3) < 0 ? 0 : SCRIPT_tokenInt(tokens, 3)) {}
    void Execute() override { SCRIPT_services()->HudMessage(exclusive, textId); }
    int16_t exclusive;
    int32_t textId;
};

// Has two forms: a list that arms or disarms several timers, and a single name with a boolean that
// goes through TIMER::Start. A count of -1 marks the single form, which keeps it apart from a list
// with no names.
class TIMER_COMMAND final : public SCRIPT_COMMAND {
public:
    // Works out the arena bytes before the object exists, which is why it is static. It uses the
    // same isList test as the constructor: two names after the enable word make 8 bytes, and the
    // single form needs none because its id lives in the object.
    static uint32_t Extra(const INIFILE_TOKENS* tokens) { return isList(tokens) ? idListBytes(tokens, 3) : 0u; }
    TIMER_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
        if (!isList(tokens)) {
            count = -1;
            // This points into the object itself, so a bytewise copy of the command would still
            // refer to the first one's id.
            timerIds = &single;
            single = SCRIPT_timerIdOf(SCRIPT_tokenText(tokens, 2));
            on = SCRIPT_tokenBool(tokens, 3);
            return;
        }
        on = SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_TIMER_ENABLE) ? 1 : 0;
        count = tokens->count > 3 ? static_cast<int32_t>(tokens->count - 3) : 0;
        auto* ids = count > 0 ? static_cast<uint32_t*>(arena->Alloc(4u * static_cast<uint32_t>(count))) : nullptr;
        // Each name goes through SCRIPT_timerIdOf, the same route as the single form, so both give
        // ids that TIMER::Find can be asked for.
        for (int32_t i = 0; i < count; ++i) ids[i] = SCRIPT_timerIdOf(tokens->tokens[3 + i]);
        timerIds = ids;
    }
    void Execute() override {
        if (count < 0) {
            // The timer is looked up on each run and not kept as a pointer. If there is none by
            // that name, the command does nothing.
            TIMER_RECORD* timer = TIMER::Find(single);
            if (timer != nullptr) TIMER::Start(timer, on);
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            TIMER_RECORD* timer = TIMER::Find(timerIds[i]);
            // Finished timers are passed over, so a list line can't arm one again. An unknown name
            // skips just that entry and the rest of the list goes on.
            if (timer == nullptr || (timer->flags & TIMER_FLAG_FINISHED) != 0) continue;
            if (on != 0) {
                // Only the armed bit changes here. Unlike the single form, the list does not call
                // TIMER::Start.
                timer->flags |= TIMER_FLAG_ARMED;
            } else {
                timer->flags &= ~TIMER_FLAG_ARMED;
            }
        }
    }
    static bool isList(const INIFILE_TOKENS* tokens) {
        return SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_TIMER_ENABLE) ||
               SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_TIMER_DISABLE);
    }
    int32_t count = 0;  // -1: one timer started or stopped
    int32_t on = 0;
    uint32_t single = 0;
    const uint32_t* timerIds = nullptr;
};

// Shows a text at a screen position for a while. Execute only registers the command; the printing
// is done by Update, which takes the command off again when the time is up.
class DEBUG_TEXT_COMMAND final : public SCRIPT_COMMAND {
public:
    DEBUG_TEXT_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena)
        : x(SCRIPT_tokenInt(tokens, 3)),
          y(SCRIPT_tokenInt(tokens, 4)),
          text(copyText(arena, SCRIPT_tokenText(tokens, 5))),
          duration(SCRIPT_tokenFloat(tokens, 2) * SCRIPT_FRAME_SECONDS) {}
    void Execute() override {
        // Starting from 0 lets the same command run again, and a run while the text is showing
        // gives it the full duration once more.
        elapsed = 0.0f;
        SCRIPT::Activate(this);
    }
    void Update(float dt) override {
        // The step is added before the test, so a duration of 0 prints nothing and is taken off at
        // the first update. With a duration of 1.0 and steps of 0.5 the text is printed once, and
        // the second step reaches 1.0 and ends it.
        elapsed += dt;
        if (elapsed < duration) {
            SCRIPT_services()->PrintAt(x, y, text != nullptr ? text : "");
        } else {
            SCRIPT::Deactivate(this);
        }
    }
    int32_t x;
    int32_t y;
    const char* text;
    float duration;
    float elapsed = 0.0f;
};

// Takes its value from token 3; token 2 is not read.
class VIEW_CAMERA_COMMAND final : public SCRIPT_COMMAND {
public:
    VIEW_CAMERA_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : value(SCRIPT_tokenFloat(tokens, 3)) {}
    void Execute() override { SCRIPT_services()->ViewCameraEffect(value); }
    float value;
};

// --- sounds, pages and cutscenes ---

// Family 3: a sound found when the line is read, played into an optional timer.
class SOUND_COMMAND final : public SCRIPT_COMMAND {
public:
    SOUND_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) {
        // The record is put in its initial state before SoundFind is given it, so the command does
        // not hold leftover memory if nothing is written there.
        GAMESOUND_init(&sound);
        SCRIPT_services()->SoundFind(SCRIPT_tokenText(tokens, 2), SCRIPT_tokenText(tokens, 3), &sound);
        // The number of tokens decides between flat and positional play, not the kind. Lines of 4
        // or 5 tokens have an optional timer name in token 4; other lengths have a position in
        // tokens 4 to 6 and the timer in token 7.
        if (tokens->count == 4 || tokens->count == 5) {
            positional = 0;
            timerId = SCRIPT_timerIdOf(SCRIPT_tokenText(tokens, 4));
        } else {
            positional = 1;
            at = {SCRIPT_tokenFloat(tokens, 4), SCRIPT_tokenFloat(tokens, 5), SCRIPT_tokenFloat(tokens, 6)};
            timerId = SCRIPT_timerIdOf(SCRIPT_tokenText(tokens, 7));
        }
    }
    ~SOUND_COMMAND() override { GAMESOUND_init(&sound); }
    void Execute() override {
        voice = positional != 0 ? SCRIPT_services()->SoundPlayAt(&sound, at) : SCRIPT_services()->SoundPlay2D(&sound);
        // The new voice is handed over right after the sound is started, so the timer refers to
        // this play and not to an earlier one. With no timer named, the id is 0 and the call
        // returns at once.
        SCRIPT_feedTimer(timerId, voice);
    }
    GAMESOUND sound;
    int32_t voice = -1;
    uint32_t timerId = 0;
    int32_t positional = 0;
    VEC3 at = {};
};

// Controls the pages: pause, resume, close or show. Any word that is not one of the commands is
// taken as a page name.
class PIPS_COMMAND final : public SCRIPT_COMMAND {
public:
    PIPS_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) {
        if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_PIPS_PAUSE)) {
            action = 1;
        } else if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_PIPS_RESUME) ||
                   SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_PIPS_OFF)) {
            action = 2;
        } else if (SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_CLEAR)) {
            action = 3;
        } else if (SCRIPT_tokenText(tokens, 2) != nullptr) {
            action = 4;
            // The page is loaded while the line is read, and the command keeps the number it gets
            // back for showing it later.
            pageId = SCRIPT_services()->PipsLoadPage(SCRIPT_tokenText(tokens, 2));
            const char* objective = SCRIPT_tokenText(tokens, 3);
            // The objective is optional; without one its id stays 0 and is passed on like that.
            if (objective != nullptr) OBJECTIVE_textId(&objectiveId, objective);
        }
    }
    void Execute() override {
        SCRIPT_SERVICES* s = SCRIPT_services();
        switch (action) {
            case 1: s->PipsSetPause(1); break;
            case 2: s->PipsSetPause(0); break;
            case 3: s->PipsClosePage(); break;
            case 4:
                // Slow motion is ended and the open page closed before the new page is shown.
                // Closing after the show would act on the page just put up.
                s->SlowMotionEnd();
                s->PipsClosePage();
                s->PipsShowPage(pageId, objectiveId);
                break;
            default: break;
        }
    }
    int32_t action = 0;
    int32_t pageId = -1;
    uint32_t objectiveId = 0;
};

// The whole name is kept, however long, so that the cutscene it loaded is the one it plays.
class CUTSCENE_COMMAND final : public SCRIPT_COMMAND {
public:
    CUTSCENE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena)
        : name(copyText(arena, SCRIPT_tokenText(tokens, 2))) {
        // Loading happens when the line is read, so that a later run has only to play. A line
        // without a name loads, plays and unloads nothing.
        if (name != nullptr) SCRIPT_services()->CutsceneLoad(name);
    }
    // Balances the load in the constructor. The name lies in the arena, so the arena's memory must
    // still be there when the command is destroyed.
    ~CUTSCENE_COMMAND() override {
        if (name != nullptr) SCRIPT_services()->CutsceneUnload(name);
    }
    void Execute() override {
        if (name != nullptr) SCRIPT_services()->CutscenePlay(name);
    }
    const char* name;
};

// Sets a door's time or performs an action on it. Both door kinds build this class, and token 2
// decides the form.
class DOOR_COMMAND final : public SCRIPT_COMMAND {
public:
    DOOR_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) {
        if (tokens->count >= 3 && SCRIPT_tokenId(tokens, 2) == SCRIPT_DOOR_TIME_WORD.id) {
            // The portal follows the door-time word; the time comes after it.
            portalId = SCRIPT_tokenId(tokens, 3);
            action = -1;
            time = SCRIPT_tokenFloat(tokens, 4);
            return;
        }
        portalId = SCRIPT_tokenId(tokens, 2);
        const uint32_t word = SCRIPT_tokenId(tokens, 3);
        // Starts as no action, so a missing or unknown word leaves a command that Execute ignores.
        // A match replaces it with the table position from 0 to 3.
        action = -2;
        for (int32_t i = 0; i < 4; ++i) {
            // The test for 0 keeps an absent word from matching a table entry.
            if (word != 0 && SCRIPT_DOOR_ACTIONS[i].id == word) action = i;
        }
    }
    void Execute() override {
        if (action == -1) {
            SCRIPT_services()->DoorTime(portalId, time);
        } else if (action >= 0) {
            SCRIPT_services()->DoorAction(portalId, action);
        }
    }
    uint32_t portalId = 0;
    int32_t action = -2;  // -1 the door time, -2 no action word
    float time = 0.0f;
};

// The ids are held inside the object, so this limit also sets its size, and no extra arena bytes
// are reserved for the list.
constexpr int32_t FOG_MOST_CELLS = 10;

class FOG_CELLS_COMMAND final : public SCRIPT_COMMAND {
public:
    FOG_CELLS_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : settingId(SCRIPT_tokenId(tokens, 2)) {
        // The cells begin at token 4; token 3 is not read. Names past the limit are dropped: a
        // line of 16 tokens has 12 names, and the first 10 are kept.
        for (uint32_t t = 4; t < tokens->count && count < FOG_MOST_CELLS; ++t)
            cellIds[count++] = SCRIPT_tokenId(tokens, t);
    }
    void Execute() override { SCRIPT_services()->FogCells(settingId, cellIds, count); }
    uint32_t settingId;
    int32_t count = 0;
    uint32_t cellIds[FOG_MOST_CELLS] = {};
};

// Gives a fog setting a set of sprites. A line with fewer than 6 tokens has no scale and gets 1.
class FOG_SPRITES_COMMAND final : public SCRIPT_COMMAND {
public:
    FOG_SPRITES_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : settingId(SCRIPT_tokenId(tokens, 2)),
          setId(SCRIPT_tokenId(tokens, 4)),
          scale(tokens->count < 6 ? 1.0f : SCRIPT_tokenFloat(tokens, 5)) {}
    void Execute() override { SCRIPT_services()->FogSprites(settingId, setId, scale); }
    uint32_t settingId;
    uint32_t setId;
    float scale;
};

// Sends the near and far distances from tokens 4 and 5 as they were read, without ordering or
// clamping them.
class FOG_DISTANCE_COMMAND final : public SCRIPT_COMMAND {
public:
    FOG_DISTANCE_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*)
        : settingId(SCRIPT_tokenId(tokens, 2)),
          nearDistance(SCRIPT_tokenFloat(tokens, 4)),
          farDistance(SCRIPT_tokenFloat(tokens, 5)) {}
    void Execute() override { SCRIPT_services()->FogDistance(settingId, nearDistance, farDistance); }
    uint32_t settingId;
    float nearDistance;
    float farDistance;
};

// The colour gets the fog file's adjustment when read; it runs as fractions of 255.
class FOG_COLOUR_COMMAND final : public SCRIPT_COMMAND {
public:
    FOG_COLOUR_COMMAND(const INIFILE_TOKENS* tokens, SCRIPT_ARENA*) : settingId(SCRIPT_tokenId(tokens, 2)) {
        int32_t values[4];
        // Channels missing from the end of the line become 255. With 7 tokens the three colours
        // are given and the fourth value is 255, which runs as 1.0.
        for (uint32_t i = 0; i < 4; ++i) values[i] = tokens->count > 4 + i ? SCRIPT_tokenInt(tokens, 4 + i) : 255;
        COLOUR colour = {COLOUR_MODE_RGB, {values[0], values[1], values[2]}};
        // Only the three colour channels go through the adjustment. The fourth value is copied
        // across afterwards just as the line gave it.
        COLOUR_darkenContrast(&colour);
        for (int i = 0; i < 3; ++i) rgba[i] = static_cast<float>(colour.channel[i]);
        rgba[3] = static_cast<float>(values[3]);
    }
    void Execute() override {
        // The stored values stay on the 255 scale, so running again gives the same result: 51 is
        // sent as 0.2 each time.
        const float fractions[4] = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
        SCRIPT_services()->FogColour(settingId, fractions);
    }
    uint32_t settingId;
    float rgba[4];
};

}  // namespace

// Turns a timer's name into the id that TIMER::Find takes. A null name gives 0, which
// SCRIPT_feedTimer reads as no timer, so callers can pass an optional token unchecked.
uint32_t SCRIPT_timerIdOf(const char* name) {
    uint32_t id = 0;
    if (name != nullptr) TIMER::MakeName(&id, name);
    return id;
}

// Ties a voice to a named timer and arms it. An id of 0 or a timer that does not exist is no
// error: the sound simply plays without one.
void SCRIPT_feedTimer(uint32_t timerId, int32_t voice) {
    if (timerId == 0) return;
    TIMER_RECORD* timer = TIMER::Find(timerId);
    if (timer == nullptr) return;
    timer->voice = voice;
    // A finished timer still receives the voice above, but it is not armed again.
    if ((timer->flags & TIMER_FLAG_FINISHED) == 0) timer->flags |= TIMER_FLAG_ARMED;
}

// Picks the class for each kind and, where a constructor copies text or lists into the arena, adds
// the bytes they need. A new command that calls Alloc needs the matching extra size here. Kinds
// that share a class are still built under their own kind, which Execute may test.
SCRIPT_COMMAND* SCRIPT_makeLevelCommand(SCRIPT_KIND kind, const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
    switch (kind) {
        case SCRIPT_KIND_PARTICLE_CLEANUP:
            return SCRIPT_build<SCRIPT_KIND_PARTICLE_CLEANUP, CLEANUP_COMMAND>(tokens, arena);
        case SCRIPT_KIND_CORPSE_CLEANUP:
            return SCRIPT_build<SCRIPT_KIND_CORPSE_CLEANUP, CLEANUP_COMMAND>(tokens, arena);
        case SCRIPT_KIND_NOOP: return SCRIPT_build<SCRIPT_KIND_NOOP, SWITCH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_WAR_BUBBLE: return SCRIPT_build<SCRIPT_KIND_WAR_BUBBLE, WAR_BUBBLE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_GENERATOR: return SCRIPT_build<SCRIPT_KIND_GENERATOR, SWITCH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PROJECTOR: return SCRIPT_build<SCRIPT_KIND_PROJECTOR, SWITCH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_SOUND_ENTITY: return SCRIPT_build<SCRIPT_KIND_SOUND_ENTITY, SWITCH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_OBJECTIVE: return SCRIPT_build<SCRIPT_KIND_OBJECTIVE, SWITCH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_TRIGGER: return SCRIPT_build<SCRIPT_KIND_TRIGGER, TRIGGER_COMMAND>(tokens, arena);
        case SCRIPT_KIND_BACKGROUND_LOOPS:
            return SCRIPT_build<SCRIPT_KIND_BACKGROUND_LOOPS, LOOPS_COMMAND>(tokens, arena);
        case SCRIPT_KIND_SLOW_MOTION: return SCRIPT_build<SCRIPT_KIND_SLOW_MOTION, SLOW_MOTION_COMMAND>(tokens, arena);
        case SCRIPT_KIND_SCREEN_FLASH: return SCRIPT_build<SCRIPT_KIND_SCREEN_FLASH, FLASH_COMMAND>(tokens, arena);
        case SCRIPT_KIND_SCREEN_TINT: return SCRIPT_build<SCRIPT_KIND_SCREEN_TINT, TINT_COMMAND>(tokens, arena);
        // One alias takes 4 bytes and the name "abc" another 4. Rounded apart they reserve 8 + 8 =
        // 16, while their sum rounded once would reserve only 8.
        case SCRIPT_KIND_SOUND_ALIAS:
            // Two blocks, each rounded by the arena: reserving their rounded sum alone could leave
            // the second without room.
            return SCRIPT_build<SCRIPT_KIND_SOUND_ALIAS, ALIAS_COMMAND>(
                tokens, arena, SCRIPT_roundUp8(idListBytes(tokens, 3)) + SCRIPT_roundUp8(textBytes(tokens, 2)));
        case SCRIPT_KIND_CAR: return SCRIPT_build<SCRIPT_KIND_CAR, CAR_COMMAND>(tokens, arena);
        case SCRIPT_KIND_CAR_DRIVER: return SCRIPT_build<SCRIPT_KIND_CAR_DRIVER, CAR_DRIVER_COMMAND>(tokens, arena);
        case SCRIPT_KIND_EXPLOSION_PUSH:
            return SCRIPT_build<SCRIPT_KIND_EXPLOSION_PUSH, EXPLOSION_COMMAND>(tokens, arena);
        case SCRIPT_KIND_ANIMATE: return SCRIPT_build<SCRIPT_KIND_ANIMATE, ANIMATE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_SCREEN_EFFECT:
            return SCRIPT_build<SCRIPT_KIND_SCREEN_EFFECT, SCREEN_EFFECT_COMMAND>(tokens, arena);
        case SCRIPT_KIND_HUD_MESSAGE: return SCRIPT_build<SCRIPT_KIND_HUD_MESSAGE, HUD_MESSAGE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_TIMER:
            // The size comes from the class itself, so the test for the list form stays in one
            // place.
            return SCRIPT_build<SCRIPT_KIND_TIMER, TIMER_COMMAND>(tokens, arena, TIMER_COMMAND::Extra(tokens));
        case SCRIPT_KIND_DEBUG_TEXT:
            // Token 5 is the one the constructor copies; the two must change together.
            return SCRIPT_build<SCRIPT_KIND_DEBUG_TEXT, DEBUG_TEXT_COMMAND>(tokens, arena, textBytes(tokens, 5));
        case SCRIPT_KIND_VIEW_CAMERA: return SCRIPT_build<SCRIPT_KIND_VIEW_CAMERA, VIEW_CAMERA_COMMAND>(tokens, arena);
        case SCRIPT_KIND_PIPS: return SCRIPT_build<SCRIPT_KIND_PIPS, PIPS_COMMAND>(tokens, arena);
        case SCRIPT_KIND_CUTSCENE:
            return SCRIPT_build<SCRIPT_KIND_CUTSCENE, CUTSCENE_COMMAND>(tokens, arena, textBytes(tokens, 2));
        case SCRIPT_KIND_SOUND_2D: return SCRIPT_build<SCRIPT_KIND_SOUND_2D, SOUND_COMMAND>(tokens, arena);
        case SCRIPT_KIND_SOUND_POSITIONAL:
            return SCRIPT_build<SCRIPT_KIND_SOUND_POSITIONAL, SOUND_COMMAND>(tokens, arena);
        case SCRIPT_KIND_DOOR_TIME: return SCRIPT_build<SCRIPT_KIND_DOOR_TIME, DOOR_COMMAND>(tokens, arena);
        case SCRIPT_KIND_DOOR_ACTION: return SCRIPT_build<SCRIPT_KIND_DOOR_ACTION, DOOR_COMMAND>(tokens, arena);
        case SCRIPT_KIND_FOG_CELLS: return SCRIPT_build<SCRIPT_KIND_FOG_CELLS, FOG_CELLS_COMMAND>(tokens, arena);
        case SCRIPT_KIND_FOG_SPRITES: return SCRIPT_build<SCRIPT_KIND_FOG_SPRITES, FOG_SPRITES_COMMAND>(tokens, arena);
        case SCRIPT_KIND_FOG_DISTANCE:
            return SCRIPT_build<SCRIPT_KIND_FOG_DISTANCE, FOG_DISTANCE_COMMAND>(tokens, arena);
        case SCRIPT_KIND_FOG_COLOUR: return SCRIPT_build<SCRIPT_KIND_FOG_COLOUR, FOG_COLOUR_COMMAND>(tokens, arena);
        // A kind that is not a level command gives null, and nothing is taken from the arena.
        default: return nullptr;
    }
}
