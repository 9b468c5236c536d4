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

namespace {

using ScriptParser = ScriptFixture;

struct Made {
    SCRIPT_KIND kind;
    uint32_t bytes;
};

Made parse(const char* line) {
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
    const uint32_t before = SCRIPT::LevelArena()->remaining;
    SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
    INIFILE_freeTokens(tokens);
    const uint32_t used = before - SCRIPT::LevelArena()->remaining;
    if (command == nullptr) return {SCRIPT_KIND_NONE, used};
    EXPECT_EQ(command->next, nullptr) << line;
    return {SCRIPT_kindOf(command), used};
}

TEST_F(ScriptParser, EveryKeywordAndSelectorMakesItsKindInItsBytes) {
    struct Case {
        const char* line;
        SCRIPT_KIND kind;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"O particles reset", SCRIPT_KIND_PARTICLE_CLEANUP, 16},
        {"O corpses reset", SCRIPT_KIND_CORPSE_CLEANUP, 16},
        {"O noop thing on", SCRIPT_KIND_NOOP, 16},
        {"O warbubble bubble1 x toggle", SCRIPT_KIND_WAR_BUBBLE, 16},
        {"O generator gen1 on", SCRIPT_KIND_GENERATOR, 16},
        {"O projector lamp off", SCRIPT_KIND_PROJECTOR, 16},
        {"O soundentity drip on", SCRIPT_KIND_SOUND_ENTITY, 16},
        {"O objective reach_yard on", SCRIPT_KIND_OBJECTIVE, 16},
        {"O trigger gate fire", SCRIPT_KIND_TRIGGER, 16},
        {"O loops on off", SCRIPT_KIND_BACKGROUND_LOOPS, 16},
        {"O slowmo on 3", SCRIPT_KIND_SLOW_MOTION, 16},
        {"O flash 1 0.1 0.2 0.3", SCRIPT_KIND_SCREEN_FLASH, 24},
        {"O tint 1 0.5 0.5 30", SCRIPT_KIND_SCREEN_TINT, 24},
        {"O alias guns gun1 gun2", SCRIPT_KIND_SOUND_ALIAS, 24},
        {"O car van open boot", SCRIPT_KIND_CAR, 24},
        {"O cardriver van player left 1", SCRIPT_KIND_CAR_DRIVER, 32},
        {"O explosion 1 2 3 4 5", SCRIPT_KIND_EXPLOSION_PUSH, 32},
        {"O death die", SCRIPT_KIND_PLAYER_DEATH, 16},
        {"O animate lift start 0", SCRIPT_KIND_ANIMATE, 24},
        {"O fade on 30", SCRIPT_KIND_SCREEN_EFFECT, 24},
        {"O hud off", SCRIPT_KIND_SCREEN_EFFECT, 24},
        {"O letterbox on", SCRIPT_KIND_SCREEN_EFFECT, 24},
        {"O hud message 12", SCRIPT_KIND_HUD_MESSAGE, 16},
        {"O fade exclusive 3", SCRIPT_KIND_HUD_MESSAGE, 16},
        {"O timer alarm on", SCRIPT_KIND_TIMER, 24},
        {"O debugtext 60 10 20 hello", SCRIPT_KIND_DEBUG_TEXT, 32},
        {"O viewcam x 0.5", SCRIPT_KIND_VIEW_CAMERA, 16},
        {"O pips pause", SCRIPT_KIND_PIPS, 24},
        {"O cutscene intro", SCRIPT_KIND_CUTSCENE, 24},
        {"O door time hall_yard 2", SCRIPT_KIND_DOOR_TIME, 16},
        {"O door hall_yard open", SCRIPT_KIND_DOOR_ACTION, 16},
        {"O door", SCRIPT_KIND_DOOR_ACTION, 16},
        {"O screenfog mist cells entry hall", SCRIPT_KIND_FOG_CELLS, 56},
        {"O screenfog mist sprites puffs 2", SCRIPT_KIND_FOG_SPRITES, 24},
        {"O screenfog mist distance 5 50", SCRIPT_KIND_FOG_DISTANCE, 24},
        {"O screenfog mist colour 10 20 30 255", SCRIPT_KIND_FOG_COLOUR, 32},
        {"O player resetaim", SCRIPT_KIND_PLAYER_RESET_AIM, 16},
        {"O player anim wave 30", SCRIPT_KIND_PLAYER_ANIMATED_MOVE, 24},
        {"O player speech bank hello", SCRIPT_KIND_PLAYER_SPEECH, 32},
        {"O player sound bank step", SCRIPT_KIND_PLAYER_SPEECH, 32},
        {"O player damage 10", SCRIPT_KIND_PLAYER_DAMAGE, 16},
        {"O player stance on", SCRIPT_KIND_PLAYER_STANCE, 16},
        {"O player walk 1 2 3", SCRIPT_KIND_PLAYER_SCRIPTED_MOVE, 40},
        {"O player run 1 2 3 60", SCRIPT_KIND_PLAYER_SCRIPTED_MOVE, 40},
        {"O player npc", SCRIPT_KIND_PLAYER_SPAWN, 16},
        {"O player player", SCRIPT_KIND_PLAYER_SPAWN, 16},
        {"O player place 1 2 3 90", SCRIPT_KIND_PLAYER_POSITION, 24},
        {"O player target npc guard", SCRIPT_KIND_PLAYER_CONTROL_MODE, 32},
        {"O player kill", SCRIPT_KIND_PLAYER_KILL, 16},
        {"O player speed 0.5", SCRIPT_KIND_PLAYER_SCALAR, 16},
        {"O npc allnpcs on", SCRIPT_KIND_NPC_WIDE_SWITCH, 16},
        {"O npc guard wake", SCRIPT_KIND_NPC_LIFE_STATE, 24},
        {"O npcgroup gang sleep", SCRIPT_KIND_NPC_LIFE_STATE, 24},
        {"O npc guard remove", SCRIPT_KIND_NPC_LIFE_STATE, 24},
        {"O npc guard marker on off text", SCRIPT_KIND_NPC_HUD_MARKER, 24},
        {"O npc guard head talk on", SCRIPT_KIND_NPC_HEAD, 24},
        {"O npc guard speech bank hi", SCRIPT_KIND_NPC_SPEECH, 32},
        {"O npc guard sound bank hi alarm", SCRIPT_KIND_NPC_SPEECH, 32},
        {"O npcgroup gang damage 20", SCRIPT_KIND_NPC_DAMAGE, 24},
        {"O npc guard state patrol", SCRIPT_KIND_NPC_AI_STATE, 88},
        {"O npc guard patrol 3", SCRIPT_KIND_NPC_PATROL, 24},
        {"O npc guard setting 4 m", SCRIPT_KIND_NPC_INT_SETTING, 24},
        {"O npc guard value 2", SCRIPT_KIND_NPC_VALUE_SETTING, 24},
        {"O npc guard invulnerable on", SCRIPT_KIND_NPC_FLAG_SWITCH, 24},
        {"O npc guard noshoot on", SCRIPT_KIND_NPC_FLAG_SWITCH, 24},
        {"O npc guard nolook on", SCRIPT_KIND_NPC_FLAG_SWITCH, 24},
        {"O npc guard nofollow on", SCRIPT_KIND_NPC_FLAG_SWITCH, 24},
        {"O npc guard fireat 1 2 3", SCRIPT_KIND_NPC_FIRE_AT, 40},
        {"O npc guard goto 1 2 3", SCRIPT_KIND_NPC_GO_TO, 40},
        {"O npc guard team enemy_1", SCRIPT_KIND_NPC_BEHAVIOUR, 24},
        {"O npc guard place door1", SCRIPT_KIND_NPC_PLACE_AT_ENTITY, 16},
        {"O npc guard place 1 2 3 90", SCRIPT_KIND_NPC_PLACE_AT_POINT, 32},
        {"O npc guard place", SCRIPT_KIND_NPC_PLACE_AT_POINT, 32},
        {"O npc guard range 5", SCRIPT_KIND_NPC_FLOAT_A, 24},
        {"O npc guard target player", SCRIPT_KIND_NPC_TARGET_MODE, 40},
        {"O npc guard fov 1 2", SCRIPT_KIND_NPC_FLOAT_PAIR, 24},
        {"O npc guard alertness 3", SCRIPT_KIND_NPC_FLOAT_B, 24},
        {"O object crate1 motion 1 2 3 4 5", SCRIPT_KIND_OBJECT_MOTION, 32},
        {"O object crate1 effect smoke", SCRIPT_KIND_OBJECT_EFFECT, 16},
        {"O object crate1 damage 50", SCRIPT_KIND_OBJECT_DAMAGE, 16},
        {"O object crate1 wake", SCRIPT_KIND_OBJECT_STATE, 16},
        {"O object crate1 sleep", SCRIPT_KIND_OBJECT_STATE, 16},
        {"O object crate1 remove", SCRIPT_KIND_OBJECT_STATE, 16},
        {"O object crate1 show", SCRIPT_KIND_OBJECT_STATE, 16},
        {"O object crate1 speech bank creak", SCRIPT_KIND_OBJECT_SOUND, 32},
        {"O object crate1 sound bank creak", SCRIPT_KIND_OBJECT_SOUND, 32},
        // Words in any case; the owner's tag is never read.
        {"anything PLAYER Kill", SCRIPT_KIND_PLAYER_KILL, 16},
        {"O note what ran", SCRIPT_KIND_RECORD, 24 + 16},
    };
    for (const Case& c : cases) {
        const Made made = parse(c.line);
        EXPECT_EQ(made.kind, c.kind) << c.line;
        EXPECT_EQ(made.bytes, c.bytes) << c.line;
    }
}

TEST_F(ScriptParser, TokenCountsPickTheSoundAndPlaceVariants) {
    struct Case {
        const char* line;
        SCRIPT_KIND kind;
    };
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
    EXPECT_EQ(parse("O sound bank effect alarm").bytes, 32u);
    EXPECT_EQ(parse("O sound bank effect 1 2 3 alarm").bytes, 40u);
}

TEST_F(ScriptParser, LinesThatNameNothingOrLackTheirSelectorTakeNoBytes) {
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
    SCRIPT::Alloc(SCRIPT::LevelArena()->remaining - 24);
    // A record needs its object and its text: 24 and 8 do not fit in 24.
    EXPECT_EQ(parse("O note words").kind, SCRIPT_KIND_NONE);
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, 24u);
    EXPECT_EQ(parse("O npc guard fireat 1 2 3").kind, SCRIPT_KIND_NONE);  // 40 bytes
    EXPECT_EQ(parse("O flash 1 1 1 1").bytes, 24u);
    EXPECT_EQ(parse("O player kill").kind, SCRIPT_KIND_NONE);
}

TEST_F(ScriptParser, ACommandReportsItsKindWhenItRuns) {
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(NAMEID("mixed"));
    parseInto("O npcgroup gang wake", list);
    parseInto("O note gang woken", list);
    parseInto("O door hall_yard open", list);
    SCRIPT::RunList(list);
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"<door action>", "gang woken", "<npc life>"}));
}

}  // namespace
