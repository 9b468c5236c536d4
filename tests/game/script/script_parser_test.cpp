// Lines to command kinds: every keyword and group selector, the token counts that pick a
// variant, and the arena bytes each kind takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text/ini_file.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/script_kinds.h"
#include "game/script/script_words.h"
#include "lib/script_writer.h"

namespace {

using ScriptParser = ScriptFixture;

// What one line came to: the kind of command made, or SCRIPT_KIND_NONE when it was refused, and
// the arena bytes that went either way.
struct Made {
    SCRIPT_KIND kind;
    uint32_t bytes;
};

// Parses a line without putting it in a list. The command stays in the level's arena, so
// successive calls in one test keep using it up.
Made parse(const char* line) {
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
    // Read just before ParseCommand, so the difference is what that call alone took: the object
    // and any texts or names it keeps.
    const uint32_t before = SCRIPT::LevelArena()->remaining;
    SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
    // The tokens go before the command is looked at, so a command must hold its own copy of any
    // words it needs later.
    INIFILE_freeTokens(tokens);
    const uint32_t used = before - SCRIPT::LevelArena()->remaining;
    // The bytes are reported for a refused line too, which lets callers check that a refusal left
    // nothing taken.
    if (command == nullptr) return {SCRIPT_KIND_NONE, used};
    // A fresh command is linked to nothing; joining a list is a separate step from parsing.
    EXPECT_EQ(command->next, nullptr) << line;
    return {SCRIPT_kindOf(command), used};
}

// The second token is the keyword. For the group words a selector follows, third for "player" and
// fourth for "npc", "npcgroup" and "object", where the third names the target. All rows share one
// arena, which has to hold every command in the table.
TEST_F(ScriptParser, EveryKeywordAndSelectorMakesItsKindInItsBytes) {
    struct Case {
        const char* line;
        SCRIPT_KIND kind;
        uint32_t extra = 0;  // arena bytes of the texts and names the command keeps beside it
    };
    // The word after a keyword can also move a line to another kind: "hud off" is a screen effect
    // but "hud message 12" a message, and "door time" is apart from the other door lines. The
    // extra bytes are rounded to 8 as well: "hello" with its end mark is 6 bytes and takes 8,
    // "what ran" is 9 and takes 16.
    const Case cases[] = {
        {"O particles reset", SCRIPT_KIND_PARTICLE_CLEANUP},
        {"O corpses reset", SCRIPT_KIND_CORPSE_CLEANUP},
        {"O noop thing on", SCRIPT_KIND_NOOP},
        {"O warbubble bubble1 x toggle", SCRIPT_KIND_WAR_BUBBLE},
        {"O generator gen1 on", SCRIPT_KIND_GENERATOR},
        {"O projector lamp off", SCRIPT_KIND_PROJECTOR},
        {"O soundentity drip on", SCRIPT_KIND_SOUND_ENTITY},
        {"O objective reach_yard on", SCRIPT_KIND_OBJECTIVE},
        {"O trigger gate fire", SCRIPT_KIND_TRIGGER},
        {"O loops on off", SCRIPT_KIND_BACKGROUND_LOOPS},
        {"O slowmo on 3", SCRIPT_KIND_SLOW_MOTION},
        {"O flash 1 0.1 0.2 0.3", SCRIPT_KIND_SCREEN_FLASH},
        {"O tint 1 0.5 0.5 30", SCRIPT_KIND_SCREEN_TINT},
        {"O alias guns gun1 gun2", SCRIPT_KIND_SOUND_ALIAS, 16},  // two hashes and "guns"
        {"O car van open boot", SCRIPT_KIND_CAR},
        {"O cardriver van player left 1", SCRIPT_KIND_CAR_DRIVER},
        {"O explosion 1 2 3 4 5", SCRIPT_KIND_EXPLOSION_PUSH},
        {"O death die", SCRIPT_KIND_PLAYER_DEATH},
        {"O animate lift start 0", SCRIPT_KIND_ANIMATE},
        {"O fade on 30", SCRIPT_KIND_SCREEN_EFFECT},
        {"O hud off", SCRIPT_KIND_SCREEN_EFFECT},
        {"O letterbox on", SCRIPT_KIND_SCREEN_EFFECT},
        {"O hud message 12", SCRIPT_KIND_HUD_MESSAGE},
        {"O fade exclusive 3", SCRIPT_KIND_HUD_MESSAGE},
        {"O timer alarm on", SCRIPT_KIND_TIMER},
        {"O debugtext 60 10 20 hello", SCRIPT_KIND_DEBUG_TEXT, 8},
        {"O viewcam x 0.5", SCRIPT_KIND_VIEW_CAMERA},
        {"O pips pause", SCRIPT_KIND_PIPS},
        {"O cutscene intro", SCRIPT_KIND_CUTSCENE, 8},
        {"O door time hall_yard 2", SCRIPT_KIND_DOOR_TIME},
        {"O door hall_yard open", SCRIPT_KIND_DOOR_ACTION},
        {"O door", SCRIPT_KIND_DOOR_ACTION},
        {"O screenfog mist cells entry hall", SCRIPT_KIND_FOG_CELLS},
        {"O screenfog mist sprites puffs 2", SCRIPT_KIND_FOG_SPRITES},
        {"O screenfog mist distance 5 50", SCRIPT_KIND_FOG_DISTANCE},
        {"O screenfog mist colour 10 20 30 255", SCRIPT_KIND_FOG_COLOUR},
        {"O player resetaim", SCRIPT_KIND_PLAYER_RESET_AIM},
        {"O player anim wave 30", SCRIPT_KIND_PLAYER_ANIMATED_MOVE},
        {"O player speech bank hello", SCRIPT_KIND_PLAYER_SPEECH},
        {"O player sound bank step", SCRIPT_KIND_PLAYER_SPEECH},
        {"O player damage 10", SCRIPT_KIND_PLAYER_DAMAGE},
        {"O player stance on", SCRIPT_KIND_PLAYER_STANCE},
        {"O player walk 1 2 3", SCRIPT_KIND_PLAYER_SCRIPTED_MOVE},
        {"O player run 1 2 3 60", SCRIPT_KIND_PLAYER_SCRIPTED_MOVE},
        {"O player npc", SCRIPT_KIND_PLAYER_SPAWN},
        {"O player player", SCRIPT_KIND_PLAYER_SPAWN},
        {"O player place 1 2 3 90", SCRIPT_KIND_PLAYER_POSITION},
        {"O player target npc guard", SCRIPT_KIND_PLAYER_CONTROL_MODE},
        {"O player kill", SCRIPT_KIND_PLAYER_KILL},
        {"O player speed 0.5", SCRIPT_KIND_PLAYER_SCALAR},
        {"O npc allnpcs on", SCRIPT_KIND_NPC_WIDE_SWITCH},
        {"O npc guard wake", SCRIPT_KIND_NPC_LIFE_STATE},
        {"O npcgroup gang sleep", SCRIPT_KIND_NPC_LIFE_STATE},
        {"O npc guard remove", SCRIPT_KIND_NPC_LIFE_STATE},
        {"O npc guard marker on off text", SCRIPT_KIND_NPC_HUD_MARKER, 16},
        {"O npc guard head talk on", SCRIPT_KIND_NPC_HEAD},
        {"O npc guard speech bank hi", SCRIPT_KIND_NPC_SPEECH},
        {"O npc guard sound bank hi alarm", SCRIPT_KIND_NPC_SPEECH},
        {"O npcgroup gang damage 20", SCRIPT_KIND_NPC_DAMAGE},
        {"O npc guard state state_patrol", SCRIPT_KIND_NPC_AI_STATE},
        {"O npc guard patrol 3", SCRIPT_KIND_NPC_PATROL},
        {"O npc guard setting 4 m", SCRIPT_KIND_NPC_INT_SETTING},
        {"O npc guard value 2", SCRIPT_KIND_NPC_VALUE_SETTING},
        {"O npc guard invulnerable on", SCRIPT_KIND_NPC_FLAG_SWITCH},
        {"O npc guard noshoot on", SCRIPT_KIND_NPC_FLAG_SWITCH},
        {"O npc guard nolook on", SCRIPT_KIND_NPC_FLAG_SWITCH},
        {"O npc guard nofollow on", SCRIPT_KIND_NPC_FLAG_SWITCH},
        {"O npc guard fireat 1 2 3", SCRIPT_KIND_NPC_FIRE_AT},
        {"O npc guard goto 1 2 3", SCRIPT_KIND_NPC_GO_TO},
        {"O npc guard team enemy_1", SCRIPT_KIND_NPC_BEHAVIOUR},
        {"O npc guard place door1", SCRIPT_KIND_NPC_PLACE_AT_ENTITY},
        {"O npc guard place 1 2 3 90", SCRIPT_KIND_NPC_PLACE_AT_POINT},
        {"O npc guard place", SCRIPT_KIND_NPC_PLACE_AT_POINT},
        {"O npc guard range 5", SCRIPT_KIND_NPC_FLOAT_A},
        {"O npc guard target player", SCRIPT_KIND_NPC_TARGET_MODE},
        {"O npc guard fov 1 2", SCRIPT_KIND_NPC_FLOAT_PAIR},
        {"O npc guard alertness 3", SCRIPT_KIND_NPC_FLOAT_B},
        {"O object crate1 motion 1 2 3 4 5", SCRIPT_KIND_OBJECT_MOTION},
        {"O object crate1 effect smoke", SCRIPT_KIND_OBJECT_EFFECT},
        {"O object crate1 damage 50", SCRIPT_KIND_OBJECT_DAMAGE},
        {"O object crate1 wake", SCRIPT_KIND_OBJECT_STATE},
        {"O object crate1 sleep", SCRIPT_KIND_OBJECT_STATE},
        {"O object crate1 remove", SCRIPT_KIND_OBJECT_STATE},
        {"O object crate1 show", SCRIPT_KIND_OBJECT_STATE},
        {"O object crate1 speech bank creak", SCRIPT_KIND_OBJECT_SOUND},
        {"O object crate1 sound bank creak", SCRIPT_KIND_OBJECT_SOUND},
        // Words in any case; the owner's tag is never read.
        {"anything PLAYER Kill", SCRIPT_KIND_PLAYER_KILL},
        {"O note what ran", SCRIPT_KIND_RECORD, 16},
    };
    // These checks do not stop the loop, so one run reports every row that fails, each with its
    // line.
    for (const Case& c : cases) {
        const Made made = parse(c.line);
        EXPECT_EQ(made.kind, c.kind) << c.line;
        // The arena falls in steps of 8, so the table's size for a kind must already be the
        // rounded one, or the sum would not match.
        EXPECT_EQ(made.bytes, SCRIPT_KINDS[c.kind].bytes + c.extra) << c.line;
    }
}

// Some words stand for two kinds, and the number of tokens, tag included, decides between them.
// Changing how many arguments such a line takes can therefore silently change what it makes.
TEST_F(ScriptParser, TokenCountsPickTheSoundAndPlaceVariants) {
    struct Case {
        const char* line;
        SCRIPT_KIND kind;
    };
    // For "sound", four or five tokens make the 2D kind, while three, or six and more, make the
    // positional one: "O sound bank effect alarm" has five and "O sound bank effect 1 2" six. For
    // "place", five tokens name an entity and six or eight give a point.
    const Case cases[] = {
        {"O sound bank", SCRIPT_KIND_SOUND_POSITIONAL},
        {"O sound bank effect", SCRIPT_KIND_SOUND_2D},
        {"O sound bank effect alarm", SCRIPT_KIND_SOUND_2D},
        {"O sound bank effect 1 2", SCRIPT_KIND_SOUND_POSITIONAL},
        {"O sound bank effect 1 2 3", SCRIPT_KIND_SOUND_POSITIONAL},
        {"O sound bank effect 1 2 3 alarm", SCRIPT_KIND_SOUND_POSITIONAL},
        {"O npc guard place door1", SCRIPT_KIND_NPC_PLACE_AT_ENTITY},
        {"O npc guard place 1 2", SCRIPT_KIND_NPC_PLACE_AT_POINT},
        {"O npc guard place 1 2 3 90", SCRIPT_KIND_NPC_PLACE_AT_POINT},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.line).kind, c.kind) << c.line;
    // 2D and positional sounds take their own bytes.
    EXPECT_EQ(parse("O sound bank effect alarm").bytes, SCRIPT_KINDS[SCRIPT_KIND_SOUND_2D].bytes);
    // The trailing alarm word adds nothing to the size, unlike the texts that a debug text or a
    // cutscene keeps beside its object.
    EXPECT_EQ(parse("O sound bank effect 1 2 3 alarm").bytes, SCRIPT_KINDS[SCRIPT_KIND_SOUND_POSITIONAL].bytes);
}

// A bad line must be turned down before it costs anything, since a level's script shares one arena
// and the bytes would be lost to later lines.
TEST_F(ScriptParser, LinesThatNameNothingOrLackTheirSelectorTakeNoBytes) {
    // The rows go from no tokens at all, through a lone tag and an unknown keyword, to group words
    // whose selector is absent or not theirs. "O npc allnpcs" shows that the NPC-wide word needs a
    // fourth token like any other name.
    const char* refused[] = {
        "",
        "O",
        "O unknownword 1 2",
        "O player",                  // selector missing
        "O player jump",             // not a player word
        "O npc guard",               // three tokens
        "O npc allnpcs",             // three tokens, even with the NPC-wide word
        "O npc guard dance",         // not an NPC word
        "O object crate1",           // selector missing
        "O object crate1 dance",     // not an object word
        "O screenfog mist",          // selector missing
        "O screenfog mist shimmer",  // not a fog word
        "O speech bank effect",      // a selector word is not a keyword
    };
    for (const char* line : refused) {
        const Made made = parse(line);
        EXPECT_EQ(made.kind, SCRIPT_KIND_NONE) << line;
        EXPECT_EQ(made.bytes, 0u) << line;
    }
}

TEST_F(ScriptParser, AFullArenaRefusesALineWholeAndKeepsItsBytes) {
    // The arithmetic below rests on both objects being exactly 32 bytes, so a change in either
    // size stops the test here instead of failing obscurely later.
    ASSERT_EQ(SCRIPT_KINDS[SCRIPT_KIND_RECORD].bytes, 32u);
    ASSERT_EQ(SCRIPT_KINDS[SCRIPT_KIND_CUTSCENE].bytes, 32u);
    SCRIPT::Alloc(SCRIPT::LevelArena()->remaining - 32);
    // A record or a cutscene start needs its object and its text: 32 and 8 do not fit in 32.
    EXPECT_EQ(parse("O note words").kind, SCRIPT_KIND_NONE);
    // The object alone would fit, so a parser that took it first and then failed on the text would
    // show up in the next check as fewer than 32 left.
    EXPECT_EQ(parse("O cutscene intro").kind, SCRIPT_KIND_NONE);
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, 32u);
    // This kind needs more than the 32 bytes left, so it is refused as well and the space stays
    // free for the next line.
    EXPECT_EQ(parse("O npc guard fireat 1 2 3").kind, SCRIPT_KIND_NONE);
    // A command without texts takes the last 32 bytes exactly, which proves that the refusals
    // before it gave up nothing. The arena is then empty and even a short line makes no command.
    EXPECT_EQ(parse("O noop thing on").bytes, 32u);
    EXPECT_EQ(parse("O player kill").kind, SCRIPT_KIND_NONE);
}

// An alias keeps its names' hashes and its first name in two blocks, each rounded to 8: three
// hashes (12 bytes, 16 taken) and "a" (2 bytes, 8 taken) need 24 beside the command, more than
// the 16 their rounded sum gives. With 16 left the line is refused whole; with 24 it is made.
TEST_F(ScriptParser, AnAliasTakesBothOfItsRoundedBlocksOrNothing) {
    // Taken from the table rather than written out, so the two limits follow the command if its
    // size changes.
    const uint32_t object = SCRIPT_KINDS[SCRIPT_KIND_SOUND_ALIAS].bytes;
    for (const uint32_t left : {object + 16u, object + 24u}) {
        // Each round needs an arena with nothing taken, because the first one leaves only a few
        // bytes. SetUp's Init is therefore undone and done again.
        SCRIPT::Shutdown();
        SCRIPT::Init();
        // Uses up all but the wanted amount in one call. The check after it matters because a
        // request that was not a multiple of 8 would be rounded up and leave less.
        SCRIPT::Alloc(SCRIPT::LevelArena()->remaining - left);
        ASSERT_EQ(SCRIPT::LevelArena()->remaining, left);
        const Made made = parse("O alias a 1 2 3");
        if (left < object + 24u) {
            EXPECT_EQ(made.kind, SCRIPT_KIND_NONE) << left;
            EXPECT_EQ(made.bytes, 0u) << left;
        } else {
            EXPECT_EQ(made.kind, SCRIPT_KIND_SOUND_ALIAS) << left;
            // Equal to what was left, so the object and its two blocks use the arena up to the
            // last byte.
            EXPECT_EQ(made.bytes, left) << left;
        }
    }
}

// The tools write lines from the same words: each kind's line parses back to that kind.
TEST_F(ScriptParser, TheWritersLineOfEveryKindParsesBackToIt) {
    // Runs over the enum itself, so a kind added between the two ends is tested without a new row
    // here, and fails if the writer or the parser does not know it.
    for (int k = SCRIPT_KIND_NONE + 1; k < SCRIPT_KIND_COUNT; ++k) {
        const auto kind = static_cast<SCRIPT_KIND>(k);
        // Four arguments suit most kinds, as the parser looks at the words and the token count and
        // does not refuse these values.
        std::vector<std::string> arguments = {"a", "1", "2", "3"};
        // With the usual four arguments the line would have six tokens and parse as a positional
        // sound. Two arguments give "O sound bank effect", four tokens, which is the 2D kind.
        if (kind == SCRIPT_KIND_SOUND_2D) arguments = {"bank", "effect"};
        // The entity form is likewise picked by its count: a target and one name make five tokens,
        // where more would be read as a point.
        if (kind == SCRIPT_KIND_NPC_PLACE_AT_ENTITY) arguments = {"guard", "door1"};
        // The writer's line starts at the keyword. The tag has to go in front, or the parser would
        // skip the keyword as the owner's tag.
        const std::string line = "O " + tools::scriptLine(kind, arguments);
        EXPECT_EQ(parse(line.c_str()).kind, kind) << line;
    }
}

}  // namespace
