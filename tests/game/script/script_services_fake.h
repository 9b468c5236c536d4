// Script services that only write down what commands ask of them, one call a line with its
// arguments ("DoorAction(hall_yard, 0)"), names given back as the texts they were made from,
// and a small world of their own: player1's state and NPCs by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/entities/entity.h"
#include "game/script/script_services.h"

// Stands in for the game behind script commands. Each override turns its arguments into one line
// of text through Note and appends it to calls, which a test collects and empties with Take. Name
// ids read as words only once Learn, LearnLine or AddNpc has hashed those words into names.
// Questions such as PlayerAlive or PlayerMoveMode write no line and answer from public fields,
// which a test may set and a few commands change. NPC commands work on FakeNpc objects that the
// services own and NpcFind looks up.
class FakeNpc final : public ENTITY {
public:
    explicit FakeNpc(const char* text) : ENTITY(nullptr, text, nullptr) {}
    void Update(float) override {}
    // Three different coordinates, so a command that mixes up the axes shows it in the recorded "1
    // 2 3".
    void GetPosition(VEC3* out) override { *out = {1.0f, 2.0f, 3.0f}; }
    void GetSecondPosition(VEC3* out) override { GetPosition(out); }
};

// The lines keep one notation so that tests can compare them as plain text: ids go through N,
// points are three numbers parted by spaces, and a zero id reads "-". The numbers handed back
// (sample 7, voice 11, animation 12, page 5, effect 3) all differ, so a later line shows which
// result a command passed on.
class FakeScriptServices : public SCRIPT_SERVICES {
public:
    // Texts the calls give back for name ids: each word as it is, and as a timer's or an
    // objective's name.
    void Learn(const char* word) {
        // One word is entered under four hashes, since the id alone doesn't tell which kind of
        // name a command made. For "alarm" the plain hash reads "alarm", the sound hash
        // "sound:alarm", and the hashes of "$TIM_alarm" and "$OBJ_alarm" read "timer:alarm" and
        // "objective:alarm". A later entry with the same hash replaces the earlier one.
        names[STRING_hashNoCase(0, word)] = word;
        names[AUDIO::SoundNameHash(word)] = std::string("sound:") + word;
        names[STRING_hashNoCase(0, (std::string("$TIM_") + word).c_str())] = std::string("timer:") + word;
        names[STRING_hashNoCase(0, (std::string("$OBJ_") + word).c_str())] = std::string("objective:") + word;
    }
    // Learns every token of a line, numbers and command words included, so whichever of them a
    // command hashes can be read back.
    void LearnLine(const INIFILE_TOKENS* tokens) {
        for (uint32_t t = 0; t < tokens->count; ++t) Learn(tokens->tokens[t]);
    }
    // Turns an id back into text without changing anything. Zero gives "-", a learned id gives its
    // text, and an id never learned gives eight hex digits, so 0x1a2b reads "00001a2b" and a
    // test's failure shows the raw hash.
    std::string Name(uint32_t id) const {
        if (id == 0) return "-";
        const auto found = names.find(id);
        if (found != names.end()) return found->second;
        char text[16];
        std::snprintf(text, sizeof text, "%08x", id);
        return text;
    }
    // Gives a name as a C string for Note's format. The string is stored in kept first, because
    // Name returns a temporary whose characters would be gone before they were printed. One Note
    // call may hold several of these pointers at once.
    const char* N(uint32_t id) {
        kept.push_back(Name(id));
        return kept.back().c_str();
    }
    // A float passed through "..." becomes a double anyway; this makes the conversion explicit at
    // each call.
    static double D(float value) { return static_cast<double>(value); }
    // Every recorded line is made here. The attribute lets the compiler check arguments against
    // the format; it counts the hidden this as the first parameter, so the format is number 2 and
    // the arguments start at 3.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        // Bounded by the buffer: a line longer than 255 characters is cut there, and a test with a
        // long list of names would compare against the cut text.
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        calls.emplace_back(text);
    }
    // Hands over the lines noted since the last Take and leaves the record empty, so each check
    // sees only the commands run after the previous one. It does not touch names, kept or the
    // player's state.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    // The services keep ownership and the returned pointer is only borrowed. It stays good when
    // more NPCs are added, since the vector moves the unique_ptrs and not the NPCs they point to.
    // The name is learned as well, so ids made from it read as text.
    FakeNpc* AddNpc(const char* name) {
        npcs.push_back(std::make_unique<FakeNpc>(name));
        Learn(name);
        return npcs.back().get();
    }

    // --- sounds ---
    void SoundFind(const char* bank, const char* effect, GAMESOUND* sound) override {
        // Both names must be given for a sound to count as found. The 7 or -1 then turns up in the
        // play calls, as in "SoundPlay2D(7)", which ties a play to the find before it.
        sound->sample = bank != nullptr && effect != nullptr ? 7 : -1;
        Note("SoundFind(%s, %s)", bank != nullptr ? bank : "-", effect != nullptr ? effect : "-");
    }
    int32_t SoundPlay2D(GAMESOUND* sound) override {
        Note("SoundPlay2D(%d)", sound->sample);
        // The voice number does not count up: each play returns the same nextVoice until a test
        // sets another, for example a failing value.
        return nextVoice;
    }
    int32_t SoundPlayAt(GAMESOUND* sound, const VEC3& at) override {
        Note("SoundPlayAt(%d, %g %g %g)", sound->sample, D(at.x), D(at.y), D(at.z));
        return nextVoice;
    }
    int32_t SoundPlayAtEntity(GAMESOUND* sound, ENTITY* entity) override {
        Note("SoundPlayAtEntity(%d, %s)", sound->sample, N(entity->nameId));
        return nextVoice;
    }
    void SoundAlias(uint32_t nameId, const uint32_t* ids, int32_t count, const char*) override {
        std::string list;
        // Each name brings its own leading space, which is why the format below has none after the
        // comma. Two ids give "SoundAlias(a, b c)" and an empty list gives "SoundAlias(a,)". Name
        // is enough here because the text is copied into list at once.
        for (int32_t i = 0; i < count; ++i) list += " " + Name(ids[i]);
        Note("SoundAlias(%s,%s)", N(nameId), list.c_str());
    }
    void BackgroundLoops(int32_t ambience, int32_t music) override { Note("BackgroundLoops(%d, %d)", ambience, music); }
    void SoundEntityEnable(uint32_t id, int32_t on) override { Note("SoundEntityEnable(%s, %d)", N(id), on); }

    // --- level objects ---
    void ParticlesKillFlagged() override { Note("ParticlesKillFlagged()"); }
    void CorpsesRemoveAll() override { Note("CorpsesRemoveAll()"); }
    void WarBubbleSet(uint32_t id, int32_t mode) override { Note("WarBubbleSet(%s, %d)", N(id), mode); }
    void GeneratorEnable(uint32_t id, int32_t on) override { Note("GeneratorEnable(%s, %d)", N(id), on); }
    void ProjectorEnable(uint32_t id, int32_t on) override { Note("ProjectorEnable(%s, %d)", N(id), on); }
    void ObjectiveEnable(uint32_t id, int32_t on) override { Note("ObjectiveEnable(%s, %d)", N(id), on); }
    void TriggerFire(uint32_t id) override { Note("TriggerFire(%s)", N(id)); }
    void TriggerClearInside(uint32_t id) override { Note("TriggerClearInside(%s)", N(id)); }
    void TriggerEnable(uint32_t id, int32_t on) override { Note("TriggerEnable(%s, %d)", N(id), on); }
    void CarTogglePart(uint32_t car, uint32_t part, int32_t open) override {
        Note("CarTogglePart(%s, %s, %d)", N(car), N(part), open);
    }
    void CarSetPath(uint32_t car, uint32_t path, int32_t mode) override {
        Note("CarSetPath(%s, %s, %d)", N(car), N(path), mode);
    }
    void CarSetDriver(uint32_t car, uint32_t driver, int32_t side, float range) override {
        Note("CarSetDriver(%s, %s, %d, %g)", N(car), N(driver), side, D(range));
    }
    // %g drops trailing zeros, so a radius of 4.0 is recorded as "4" and a strength of 2.5 as
    // "2.5"; expected texts have to be written that way.
    void ExplosionPush(const VEC3& c, float radius, float strength) override {
        Note("ExplosionPush(%g %g %g, %g, %g)", D(c.x), D(c.y), D(c.z), D(radius), D(strength));
    }
    void Animate(uint32_t id, int32_t action, float value) override {
        Note("Animate(%s, %d, %g)", N(id), action, D(value));
    }
    void DoorAction(uint32_t id, int32_t action) override { Note("DoorAction(%s, %d)", N(id), action); }
    void DoorTime(uint32_t id, float time) override { Note("DoorTime(%s, %g)", N(id), D(time)); }
    void SectionSetCurrent(int32_t section) override { Note("SectionSetCurrent(%d)", section); }
    void EndLevel() override { Note("EndLevel()"); }

    // --- screen ---
    void FlashStopAll() override { Note("FlashStopAll()"); }
    void FlashStart(float i, float a, float h, float o) override {
        Note("FlashStart(%g, %g, %g, %g)", D(i), D(a), D(h), D(o));
    }
    // The time has four fixed decimals while the colours use %g, so a thirtieth of a second is
    // recorded as 0.0333 and a whole second as 1.0000.
    void Tint(float r, float g, float b, float t) override { Note("Tint(%g, %g, %g, %.4f)", D(r), D(g), D(b), D(t)); }
    void ScreenEffect(int32_t slot, int32_t on, float time) override {
        Note("ScreenEffect(%d, %d, %.4f)", slot, on, D(time));
    }
    void HudMessage(int32_t exclusive, int32_t id) override { Note("HudMessage(%d, %d)", exclusive, id); }
    void PrintAt(int32_t x, int32_t y, const char* text) override { Note("PrintAt(%d, %d, %s)", x, y, text); }
    void ViewCameraEffect(float value) override { Note("ViewCameraEffect(%g)", D(value)); }
    void FogDistance(uint32_t id, float n, float f) override { Note("FogDistance(%s, %g, %g)", N(id), D(n), D(f)); }
    // Reads four floats from c, so the caller's array must hold at least that many. Three decimals
    // keep divided colour values short: 128/255 is recorded as 0.502.
    void FogColour(uint32_t id, const float* c) override {
        Note("FogColour(%s, %.3f %.3f %.3f %.3f)", N(id), D(c[0]), D(c[1]), D(c[2]), D(c[3]));
    }
    void FogSprites(uint32_t id, uint32_t set, float scale) override {
        Note("FogSprites(%s, %s, %g)", N(id), N(set), D(scale));
    }
    void FogCells(uint32_t id, const uint32_t* cells, int32_t count) override {
        std::string list;
        // Built like the list in SoundAlias, with a space before each cell name and none in the
        // format.
        for (int32_t i = 0; i < count; ++i) list += " " + Name(cells[i]);
        Note("FogCells(%s,%s)", N(id), list.c_str());
    }

    // --- pages and cutscenes ---
    int32_t PipsLoadPage(const char* name) override {
        Note("PipsLoadPage(%s)", name);
        // A fixed page number; a PipsShowPage line that reads 5 proves that the loaded page was
        // carried through to the show call.
        return 5;
    }
    void PipsSetPause(int32_t on) override { Note("PipsSetPause(%d)", on); }
    void PipsClosePage() override { Note("PipsClosePage()"); }
    void PipsShowPage(int32_t page, uint32_t objective) override { Note("PipsShowPage(%d, %s)", page, N(objective)); }
    void CutsceneLoad(const char* name) override { Note("CutsceneLoad(%s)", name); }
    void CutscenePlay(const char* name) override { Note("CutscenePlay(%s)", name); }
    void CutsceneUnload(const char* name) override { Note("CutsceneUnload(%s)", name); }

    // --- player1 ---
    bool PlayerExists() override { return hasPlayer; }
    // Without a player the answer is false whatever alive says, so a test for the missing player
    // needs to clear hasPlayer only.
    bool PlayerAlive() override { return hasPlayer && alive; }
    bool SlowMotionRunning() override { return slowMotion; }
    // Only noted: slowMotion stays as the test set it, so a command that asks SlowMotionRunning
    // after a start still gets the old answer. PlayerKill and alive, and PlayerSpawnCharacter and
    // spawned, behave the same way.
    void SlowMotionStart(float s) override { Note("SlowMotionStart(%g)", D(s)); }
    void SlowMotionCancel() override { Note("SlowMotionCancel()"); }
    void SlowMotionEnd() override { Note("SlowMotionEnd()"); }
    void PlayerKill() override { Note("PlayerKill()"); }
    void PlayerScriptedDeath() override { Note("PlayerScriptedDeath()"); }
    void PlayerDamage(float amount) override { Note("PlayerDamage(%g)", D(amount)); }
    void PlayerResetAim() override { Note("PlayerResetAim()"); }
    void PlayerStance(int32_t on) override { Note("PlayerStance(%d)", on); }
    void PlayerSetPosition(const VEC3& at, float h) override {
        Note("PlayerSetPosition(%g %g %g, %g)", D(at.x), D(at.y), D(at.z), D(h));
    }
    void PlayerControlMode(const SCRIPT_AIM& aim) override {
        // The whole aim is written whatever its mode, so parts the mode does not use appear too,
        // an unset name as "-".
        Note("PlayerControlMode(%d, %s, %d, %g %g %g)", aim.mode, N(aim.nameId), aim.on, D(aim.point.x), D(aim.point.y),
             D(aim.point.z));
    }
    void PlayerScalar(float value) override { Note("PlayerScalar(%g)", D(value)); }
    int32_t PlayerSpeech(GAMESOUND* sound, int32_t talk) override {
        Note("PlayerSpeech(%d, %d)", sound->sample, talk);
        return nextVoice;
    }
    int32_t PlayerStateWord() override { return stateWord; }
    void PlayerEnterScripted() override {
        // Changes the state besides noting the call, so PlayerStateWord answers 6 from here on
        // until PlayerRestoreState or the test puts another value there.
        stateWord = 6;
        Note("PlayerEnterScripted()");
    }
    void PlayerRestoreState(int32_t state) override {
        // Takes the given word as it is; a script that saved PlayerStateWord before entering the
        // scripted state gets that same number back here.
        stateWord = state;
        Note("PlayerRestoreState(%d)", state);
    }
    void PlayerRunTo(const VEC3& at, int32_t run) override {
        // Leaves a move running: 2 when run is not zero, 1 otherwise. Nothing in this class sets
        // moveMode back to 0, so a test that wants the move to be over must do it itself.
        moveMode = run != 0 ? 2 : 1;
        Note("PlayerRunTo(%g %g %g, %d)", D(at.x), D(at.y), D(at.z), run);
    }
    void PlayerAnimMove(int32_t animation) override {
        // A move by animation has its own mode, 6, so a script waiting on PlayerMoveMode can tell
        // it from the 1 and 2 of PlayerRunTo.
        moveMode = 6;
        Note("PlayerAnimMove(%d)", animation);
    }
    // "typo" stands for a name the player's animation table lacks.
    int32_t PlayerAnimIndex(const char* name) override {
        // Null is ruled out before strcmp, which may not be given one, and gets the same -1 as an
        // unknown name. Every other name gets 12.
        return name != nullptr && std::strcmp(name, "typo") != 0 ? 12 : -1;
    }
    int32_t PlayerMoveMode() override { return moveMode; }
    bool PlayerSpawned() override { return spawned; }
    void PlayerSpawnCharacter() override { Note("PlayerSpawnCharacter()"); }
    void PlayerResetAfterSpawn() override { Note("PlayerResetAfterSpawn()"); }
    void PlayerReturnFromCharacter() override { Note("PlayerReturnFromCharacter()"); }

    // --- NPCs ---
    ENTITY* NpcFind(uint32_t id) override {
        // Walks the NPCs in the order they were added, so of two with the same id the first is
        // found. An unknown id gives null, and the lookup leaves no line in the record.
        for (const auto& npc : npcs) {
            if (npc->nameId == id) return npc.get();
        }
        return nullptr;
    }
    void NpcWideSwitch(int32_t on) override { Note("NpcWideSwitch(%d)", on); }
    void NpcLifeState(ENTITY* npc, int32_t state) override { Note("NpcLifeState(%s, %d)", npc->name, state); }
    void NpcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text) override {
        std::string narrow;
        // The marker text is UTF-16 and the record is plain char, so each unit below 0x80 is
        // copied as it is and any other is written as its code: u"é" becomes "U+00E9". A character
        // made of a surrogate pair gives two codes. The null test lets the loop be skipped when
        // there is no text.
        for (const char16_t* c = text; c != nullptr && *c != 0; ++c) {
            char code[12];
            std::snprintf(code, sizeof code, *c < 0x80 ? "%c" : "U+%04X", static_cast<unsigned>(*c));
            narrow += code;
        }
        // A null text reads "-" while an empty one leaves nothing before the bracket, so the two
        // can be told apart in the record.
        Note("NpcMarker(%s, %d, %d, %s)", npc->name, show, second, text != nullptr ? narrow.c_str() : "-");
    }
    void NpcHead(ENTITY* npc, int32_t word, float value) override {
        Note("NpcHead(%s, %d, %g)", npc->name, word, D(value));
    }
    int32_t NpcSpeech(ENTITY* npc, GAMESOUND* sound, int32_t talk) override {
        Note("NpcSpeech(%s, %d, %d)", npc->name, sound->sample, talk);
        return nextVoice;
    }
    void NpcDamage(ENTITY* npc, float amount, int32_t group) override {
        Note("NpcDamage(%s, %g, %d)", npc->name, D(amount), group);
    }
    void NpcEnterState(ENTITY* npc, int32_t state, const void* params) override {
        // Only whether parameters came along is recorded, as their layout depends on the state and
        // is not known here.
        Note("NpcEnterState(%s, %d, %s)", npc->name, state, params != nullptr ? "params" : "-");
    }
    bool NpcStateParams(int32_t, const char* const* tokens, int32_t count, void*, uint32_t) override {
        std::string words;
        // Joins the words with single spaces and none in front, so the tokens "a" and "b" give
        // "NpcStateParams(a b)".
        for (int32_t i = 0; i < count; ++i) words += std::string(i != 0 ? " " : "") + tokens[i];
        Note("NpcStateParams(%s)", words.c_str());
        // Accepts any words and leaves the caller's buffer untouched; a test must not expect
        // parsed values in it.
        return true;
    }
    void NpcPatrol(ENTITY* npc, int32_t point, uint32_t node) override {
        Note("NpcPatrol(%s, %d, %s)", npc->name, point, N(node));
    }
    void NpcIntSetting(ENTITY* npc, int32_t value, int32_t mode) override {
        Note("NpcIntSetting(%s, %d, %d)", npc->name, value, mode);
    }
    void NpcValue(ENTITY* npc, float value) override { Note("NpcValue(%s, %g)", npc->name, D(value)); }
    void NpcFlag(ENTITY* npc, int32_t word, int32_t on) override { Note("NpcFlag(%s, %d, %d)", npc->name, word, on); }
    void NpcFireAt(ENTITY* npc, const VEC3& at, uint32_t target, uint32_t bone) override {
        Note("NpcFireAt(%s, %g %g %g, %s, %s)", npc->name, D(at.x), D(at.y), D(at.z), N(target), N(bone));
    }
    void NpcGoTo(ENTITY* npc, const VEC3& at, uint32_t target) override {
        Note("NpcGoTo(%s, %g %g %g, %s)", npc->name, D(at.x), D(at.y), D(at.z), N(target));
    }
    void NpcBehaviour(ENTITY* npc, uint32_t code) override { Note("NpcBehaviour(%s, %s)", npc->name, N(code)); }
    void NpcPlaceAtEntity(ENTITY* npc, uint32_t entity) override {
        Note("NpcPlaceAtEntity(%s, %s)", npc->name, N(entity));
    }
    void NpcPlaceAtPoint(ENTITY* npc, const VEC3& at, float heading) override {
        Note("NpcPlaceAtPoint(%s, %g %g %g, %g)", npc->name, D(at.x), D(at.y), D(at.z), D(heading));
    }
    void NpcFloat(ENTITY* npc, int32_t which, float value) override {
        Note("NpcFloat(%s, %d, %g)", npc->name, which, D(value));
    }
    void NpcTarget(ENTITY* npc, const SCRIPT_AIM& aim) override {
        // Same layout as PlayerControlMode with the NPC's name in front, so both kinds of aim can
        // be checked alike.
        Note("NpcTarget(%s, %d, %s, %d, %g %g %g)", npc->name, aim.mode, N(aim.nameId), aim.on, D(aim.point.x),
             D(aim.point.y), D(aim.point.z));
    }
    void NpcFloatPair(ENTITY* npc, float a, float b) override {
        Note("NpcFloatPair(%s, %g, %g)", npc->name, D(a), D(b));
    }

    // --- objects ---
    void ObjectMotion(uint32_t id, const float* v, FURNITURE_SLIDE*) override {
        // Reads five floats from v, so the caller must supply that many. The slide argument is not
        // recorded.
        Note("ObjectMotion(%s, %g %g %g %g %g)", N(id), D(v[0]), D(v[1]), D(v[2]), D(v[3]), D(v[4]));
    }
    int32_t ObjectEffectFind(const char* name) override {
        Note("ObjectEffectFind(%s)", name != nullptr ? name : "-");
        // Returns 3 even for a null name, so this fake cannot show what a command does when an
        // effect is missing.
        return 3;
    }
    void ObjectEffect(uint32_t id, int32_t effect) override { Note("ObjectEffect(%s, %d)", N(id), effect); }
    void ObjectDamage(uint32_t id, float amount) override { Note("ObjectDamage(%s, %g)", N(id), D(amount)); }
    void ObjectState(uint32_t id, int32_t state) override { Note("ObjectState(%s, %d)", N(id), state); }
    int32_t ObjectSound(uint32_t id, GAMESOUND* sound) override {
        Note("ObjectSound(%s, %d)", N(id), sound->sample);
        return nextVoice;
    }

    std::map<uint32_t, std::string> names;
    // A deque because adding at its end never moves the strings already there. In a vector, growth
    // would move them, and a short text stored inside its string object would leave the pointers
    // from N dangling. Nothing empties it, so the pointers last as long as the services.
    std::deque<std::string> kept;  // texts handed out stay where they are
    std::vector<std::string> calls;
    // Owns the NPCs; pointers from AddNpc and NpcFind end with this object.
    std::vector<std::unique_ptr<FakeNpc>> npcs;
    // The defaults describe a living player1 who is neither moving nor in slow motion, so a test
    // sets only what it wants to differ.
    bool hasPlayer = true;
    bool alive = true;
    bool slowMotion = false;
    bool spawned = false;
    int32_t stateWord = 0;
    int32_t moveMode = 0;
    int32_t nextVoice = 11;
};
