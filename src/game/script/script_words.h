// The script vocabulary: every command keyword, group selector and argument word a script
// line, a trigger outcome or a timers file may use, with the command kind each one makes
// and the arena bytes of that kind. Readers, the parser and the tools' writers all take
// their words from here, so a word changes in one place.
//
// Words are compared as name ids (any case); "fade", "hud" and "speech" are also compared
// as text by their commands, and keep those spellings.
#pragma once

#include <cstdint>

#include "base/text/name_hash.h"

// The command kinds a line can make.
enum SCRIPT_KIND : uint16_t {
    SCRIPT_KIND_NONE = 0,
    // Level, screen and sound commands.
    SCRIPT_KIND_PARTICLE_CLEANUP,
    SCRIPT_KIND_CORPSE_CLEANUP,
    SCRIPT_KIND_NOOP,
    SCRIPT_KIND_WAR_BUBBLE,
    SCRIPT_KIND_GENERATOR,
    SCRIPT_KIND_PROJECTOR,
    SCRIPT_KIND_SOUND_ENTITY,
    SCRIPT_KIND_OBJECTIVE,
    SCRIPT_KIND_TRIGGER,
    SCRIPT_KIND_BACKGROUND_LOOPS,
    SCRIPT_KIND_SLOW_MOTION,
    SCRIPT_KIND_SCREEN_FLASH,
    SCRIPT_KIND_SCREEN_TINT,
    SCRIPT_KIND_SOUND_ALIAS,
    SCRIPT_KIND_CAR,
    SCRIPT_KIND_CAR_DRIVER,
    SCRIPT_KIND_EXPLOSION_PUSH,
    SCRIPT_KIND_PLAYER_DEATH,
    SCRIPT_KIND_ANIMATE,
    SCRIPT_KIND_SCREEN_EFFECT,
    SCRIPT_KIND_HUD_MESSAGE,
    SCRIPT_KIND_TIMER,
    SCRIPT_KIND_DEBUG_TEXT,
    SCRIPT_KIND_VIEW_CAMERA,
    SCRIPT_KIND_PIPS,
    SCRIPT_KIND_CUTSCENE,
    SCRIPT_KIND_SOUND_2D,
    SCRIPT_KIND_SOUND_POSITIONAL,
    SCRIPT_KIND_DOOR_TIME,
    SCRIPT_KIND_DOOR_ACTION,
    SCRIPT_KIND_FOG_CELLS,
    SCRIPT_KIND_FOG_SPRITES,
    SCRIPT_KIND_FOG_DISTANCE,
    SCRIPT_KIND_FOG_COLOUR,
    // Player commands.
    SCRIPT_KIND_PLAYER_RESET_AIM,
    SCRIPT_KIND_PLAYER_ANIMATED_MOVE,
    SCRIPT_KIND_PLAYER_SPEECH,
    SCRIPT_KIND_PLAYER_DAMAGE,
    SCRIPT_KIND_PLAYER_STANCE,
    SCRIPT_KIND_PLAYER_SCRIPTED_MOVE,
    SCRIPT_KIND_PLAYER_SPAWN,
    SCRIPT_KIND_PLAYER_POSITION,
    SCRIPT_KIND_PLAYER_CONTROL_MODE,
    SCRIPT_KIND_PLAYER_KILL,
    SCRIPT_KIND_PLAYER_SCALAR,
    // NPC and NPC group commands.
    SCRIPT_KIND_NPC_WIDE_SWITCH,
    SCRIPT_KIND_NPC_LIFE_STATE,
    SCRIPT_KIND_NPC_HUD_MARKER,
    SCRIPT_KIND_NPC_HEAD,
    SCRIPT_KIND_NPC_SPEECH,
    SCRIPT_KIND_NPC_DAMAGE,
    SCRIPT_KIND_NPC_AI_STATE,
    SCRIPT_KIND_NPC_PATROL,
    SCRIPT_KIND_NPC_INT_SETTING,
    SCRIPT_KIND_NPC_VALUE_SETTING,
    SCRIPT_KIND_NPC_FLAG_SWITCH,
    SCRIPT_KIND_NPC_FIRE_AT,
    SCRIPT_KIND_NPC_GO_TO,
    SCRIPT_KIND_NPC_BEHAVIOUR,
    SCRIPT_KIND_NPC_PLACE_AT_ENTITY,
    SCRIPT_KIND_NPC_PLACE_AT_POINT,
    SCRIPT_KIND_NPC_FLOAT_A,
    SCRIPT_KIND_NPC_TARGET_MODE,
    SCRIPT_KIND_NPC_FLOAT_PAIR,
    SCRIPT_KIND_NPC_FLOAT_B,
    // Object commands.
    SCRIPT_KIND_OBJECT_MOTION,
    SCRIPT_KIND_OBJECT_EFFECT,
    SCRIPT_KIND_OBJECT_DAMAGE,
    SCRIPT_KIND_OBJECT_STATE,
    SCRIPT_KIND_OBJECT_SOUND,
    // A line that only reports itself: "SCRIPT command " and the words after the keyword go
    // to the call log when it runs. Tests and the sample level watch their lists through it.
    SCRIPT_KIND_RECORD,
    SCRIPT_KIND_COUNT
};

// What a keyword, once matched, hands the line to.
enum SCRIPT_GROUP : uint8_t {
    SCRIPT_GROUP_PLAIN = 0,  // the row's kind
    SCRIPT_GROUP_DISPLAY,    // screen effect or HUD message
    SCRIPT_GROUP_SOUND,
    SCRIPT_GROUP_DOOR,
    SCRIPT_GROUP_SCREEN_FOG,
    SCRIPT_GROUP_PLAYER,
    SCRIPT_GROUP_NPC,
    SCRIPT_GROUP_NPC_GROUP,
    SCRIPT_GROUP_OBJECT,
};

struct SCRIPT_KIND_INFO {
    const char* name;  // how logs and tests name the kind
    uint16_t bytes;    // arena bytes of the object, a multiple of 8
};

// Indexed by SCRIPT_KIND. Sizes are the commands' objects rounded up to 8 bytes (the builder
// checks each against its class).
inline constexpr SCRIPT_KIND_INFO SCRIPT_KINDS[SCRIPT_KIND_COUNT] = {
    {"none", 16},
    {"particles", 24},
    {"corpses", 24},
    {"noop", 32},
    {"warbubble", 32},
    {"generator", 32},
    {"projector", 32},
    {"soundentity", 32},
    {"objective", 32},
    {"trigger", 32},
    {"loops", 32},
    {"slowmo", 32},
    {"flash", 40},
    {"tint", 40},
    {"alias", 40},
    {"car", 32},
    {"cardriver", 40},
    {"explosion", 40},
    {"death", 24},
    {"animate", 32},
    {"screen effect", 32},
    {"hud message", 24},
    {"timer", 40},
    {"debugtext", 48},
    {"viewcam", 24},
    {"pips", 32},
    {"cutscene", 32},
    {"sound 2d", 72},
    {"sound positional", 72},
    {"door time", 32},
    {"door action", 32},
    {"screenfog cells", 72},
    {"screenfog sprites", 32},
    {"screenfog distance", 32},
    {"screenfog colour", 40},
    {"player resetaim", 24},
    {"player anim", 48},
    {"player speech", 64},
    {"player damage", 24},
    {"player stance", 32},
    {"player move", 48},
    {"player spawn", 24},
    {"player place", 40},
    {"player target", 48},
    {"player kill", 24},
    {"player speed", 32},
    {"npc allnpcs", 24},
    {"npc life", 56},
    {"npc marker", 48},
    {"npc head", 40},
    {"npc speech", 72},
    {"npc damage", 56},
    {"npc state", 104},
    {"npc patrol", 40},
    {"npc setting", 56},
    {"npc value", 56},
    {"npc flag", 56},
    {"npc fireat", 48},
    {"npc goto", 48},
    {"npc team", 56},
    {"npc place entity", 48},
    {"npc place point", 48},
    {"npc range", 56},
    {"npc target", 56},
    {"npc fov", 56},
    {"npc alertness", 56},
    {"object motion", 64},
    {"object effect", 56},
    {"object damage", 56},
    {"object state", 56},
    {"object sound", 64},
    {"record", 32},
};

// A word of a table: the text we write and its name id.
struct SCRIPT_WORD {
    const char* text;
    uint32_t id;
    uint16_t kind;  // SCRIPT_KIND made by the word (keywords and selectors), else 0
    uint8_t group;  // SCRIPT_GROUP of a keyword
};

constexpr SCRIPT_WORD SCRIPT_word(const char* text, uint16_t kind = SCRIPT_KIND_NONE,
                                  uint8_t group = SCRIPT_GROUP_PLAIN) {
    return {text, NAMEID(text), kind, group};
}

inline constexpr const char* SCRIPT_WORD_NPC_GROUP = "npcgroup";

// Command keywords (token 1).
inline constexpr SCRIPT_WORD SCRIPT_KEYWORDS[] = {
    SCRIPT_word("particles", SCRIPT_KIND_PARTICLE_CLEANUP),
    SCRIPT_word("corpses", SCRIPT_KIND_CORPSE_CLEANUP),
    SCRIPT_word("noop", SCRIPT_KIND_NOOP),
    SCRIPT_word("warbubble", SCRIPT_KIND_WAR_BUBBLE),
    SCRIPT_word("generator", SCRIPT_KIND_GENERATOR),
    SCRIPT_word("projector", SCRIPT_KIND_PROJECTOR),
    SCRIPT_word("soundentity", SCRIPT_KIND_SOUND_ENTITY),
    SCRIPT_word("objective", SCRIPT_KIND_OBJECTIVE),
    SCRIPT_word("trigger", SCRIPT_KIND_TRIGGER),
    SCRIPT_word("loops", SCRIPT_KIND_BACKGROUND_LOOPS),
    SCRIPT_word("slowmo", SCRIPT_KIND_SLOW_MOTION),
    SCRIPT_word("flash", SCRIPT_KIND_SCREEN_FLASH),
    SCRIPT_word("tint", SCRIPT_KIND_SCREEN_TINT),
    SCRIPT_word("alias", SCRIPT_KIND_SOUND_ALIAS),
    SCRIPT_word("car", SCRIPT_KIND_CAR),
    SCRIPT_word("cardriver", SCRIPT_KIND_CAR_DRIVER),
    SCRIPT_word("explosion", SCRIPT_KIND_EXPLOSION_PUSH),
    SCRIPT_word("death", SCRIPT_KIND_PLAYER_DEATH),
    SCRIPT_word("animate", SCRIPT_KIND_ANIMATE),
    SCRIPT_word("fade", SCRIPT_KIND_SCREEN_EFFECT, SCRIPT_GROUP_DISPLAY),
    SCRIPT_word("hud", SCRIPT_KIND_SCREEN_EFFECT, SCRIPT_GROUP_DISPLAY),
    SCRIPT_word("letterbox", SCRIPT_KIND_SCREEN_EFFECT, SCRIPT_GROUP_DISPLAY),
    SCRIPT_word("timer", SCRIPT_KIND_TIMER),
    SCRIPT_word("debugtext", SCRIPT_KIND_DEBUG_TEXT),
    SCRIPT_word("viewcam", SCRIPT_KIND_VIEW_CAMERA),
    SCRIPT_word("pips", SCRIPT_KIND_PIPS),
    SCRIPT_word("cutscene", SCRIPT_KIND_CUTSCENE),
    SCRIPT_word("sound", SCRIPT_KIND_NONE, SCRIPT_GROUP_SOUND),
    SCRIPT_word("door", SCRIPT_KIND_NONE, SCRIPT_GROUP_DOOR),
    SCRIPT_word("player", SCRIPT_KIND_NONE, SCRIPT_GROUP_PLAYER),
    SCRIPT_word("npc", SCRIPT_KIND_NONE, SCRIPT_GROUP_NPC),
    SCRIPT_word(SCRIPT_WORD_NPC_GROUP, SCRIPT_KIND_NONE, SCRIPT_GROUP_NPC_GROUP),
    SCRIPT_word("object", SCRIPT_KIND_NONE, SCRIPT_GROUP_OBJECT),
    SCRIPT_word("screenfog", SCRIPT_KIND_NONE, SCRIPT_GROUP_SCREEN_FOG),
    SCRIPT_word("note", SCRIPT_KIND_RECORD),
};

// Display group: token 2 of "fade", "hud" or "letterbox" lines.
inline constexpr SCRIPT_WORD SCRIPT_MESSAGE_WORDS[] = {
    SCRIPT_word("message", SCRIPT_KIND_HUD_MESSAGE),
    SCRIPT_word("exclusive", SCRIPT_KIND_HUD_MESSAGE),
};

// Door group: token 2 of a door line. The portal of a door-time line is token 3.
inline constexpr SCRIPT_WORD SCRIPT_DOOR_TIME_WORD = SCRIPT_word("time", SCRIPT_KIND_DOOR_TIME);
inline constexpr SCRIPT_WORD SCRIPT_DOOR_ACTIONS[] = {
    SCRIPT_word("open"),
    SCRIPT_word("lock"),
    SCRIPT_word("unlock"),
    SCRIPT_word("jam"),
};

// Screen fog group: token 3.
inline constexpr SCRIPT_WORD SCRIPT_FOG_SELECTORS[] = {
    SCRIPT_word("cells", SCRIPT_KIND_FOG_CELLS),
    SCRIPT_word("sprites", SCRIPT_KIND_FOG_SPRITES),
    SCRIPT_word("distance", SCRIPT_KIND_FOG_DISTANCE),
    SCRIPT_word("colour", SCRIPT_KIND_FOG_COLOUR),
};

// Words several groups share.
inline constexpr const char* SCRIPT_WORD_SPEECH = "speech";
inline constexpr const char* SCRIPT_WORD_SOUND = "sound";
inline constexpr const char* SCRIPT_WORD_DAMAGE = "damage";
inline constexpr const char* SCRIPT_WORD_TARGET = "target";
inline constexpr const char* SCRIPT_WORD_PLACE = "place";
inline constexpr const char* SCRIPT_WORD_NPC = "npc";
inline constexpr const char* SCRIPT_WORD_PLAYER = "player";
inline constexpr const char* SCRIPT_WORD_OBJECT = "object";
inline constexpr const char* SCRIPT_WORD_WAKE = "wake";
inline constexpr const char* SCRIPT_WORD_SLEEP = "sleep";
inline constexpr const char* SCRIPT_WORD_REMOVE = "remove";
inline constexpr const char* SCRIPT_WORD_RESET = "reset";
inline constexpr const char* SCRIPT_WORD_GO_TO = "goto";
inline constexpr const char* SCRIPT_WORD_KILL = "kill";
inline constexpr const char* SCRIPT_WORD_RUN = "run";
inline constexpr const char* SCRIPT_WORD_ANIM = "anim";
inline constexpr const char* SCRIPT_WORD_ALERTNESS = "alertness";
inline constexpr const char* SCRIPT_WORD_SHOW = "show";
inline constexpr const char* SCRIPT_WORD_EFFECT = "effect";
// NPC flag words, in the order the NPC flag switch numbers them.
inline constexpr const char* SCRIPT_NPC_FLAG_WORDS[] = {"invulnerable", "noshoot", "nolook", "nofollow"};

// Player group: token 2.
inline constexpr SCRIPT_WORD SCRIPT_PLAYER_SELECTORS[] = {
    SCRIPT_word("resetaim", SCRIPT_KIND_PLAYER_RESET_AIM),
    SCRIPT_word(SCRIPT_WORD_ANIM, SCRIPT_KIND_PLAYER_ANIMATED_MOVE),
    SCRIPT_word(SCRIPT_WORD_SPEECH, SCRIPT_KIND_PLAYER_SPEECH),
    SCRIPT_word(SCRIPT_WORD_SOUND, SCRIPT_KIND_PLAYER_SPEECH),
    SCRIPT_word(SCRIPT_WORD_DAMAGE, SCRIPT_KIND_PLAYER_DAMAGE),
    SCRIPT_word("stance", SCRIPT_KIND_PLAYER_STANCE),
    SCRIPT_word("walk", SCRIPT_KIND_PLAYER_SCRIPTED_MOVE),
    SCRIPT_word(SCRIPT_WORD_RUN, SCRIPT_KIND_PLAYER_SCRIPTED_MOVE),
    SCRIPT_word(SCRIPT_WORD_NPC, SCRIPT_KIND_PLAYER_SPAWN),
    SCRIPT_word(SCRIPT_WORD_PLAYER, SCRIPT_KIND_PLAYER_SPAWN),
    SCRIPT_word(SCRIPT_WORD_PLACE, SCRIPT_KIND_PLAYER_POSITION),
    SCRIPT_word(SCRIPT_WORD_TARGET, SCRIPT_KIND_PLAYER_CONTROL_MODE),
    SCRIPT_word(SCRIPT_WORD_KILL, SCRIPT_KIND_PLAYER_KILL),
    SCRIPT_word("speed", SCRIPT_KIND_PLAYER_SCALAR),
};

// NPC and NPC group: token 2 names the NPC (or the group) unless it is this switch word.
inline constexpr SCRIPT_WORD SCRIPT_NPC_WIDE_SWITCH = SCRIPT_word("allnpcs", SCRIPT_KIND_NPC_WIDE_SWITCH);
// Token 3. A "place" line of exactly 5 tokens places at an entity, any other at a point.
inline constexpr SCRIPT_WORD SCRIPT_NPC_SELECTORS[] = {
    SCRIPT_word(SCRIPT_WORD_WAKE, SCRIPT_KIND_NPC_LIFE_STATE),
    SCRIPT_word(SCRIPT_WORD_SLEEP, SCRIPT_KIND_NPC_LIFE_STATE),
    SCRIPT_word(SCRIPT_WORD_REMOVE, SCRIPT_KIND_NPC_LIFE_STATE),
    SCRIPT_word("marker", SCRIPT_KIND_NPC_HUD_MARKER),
    SCRIPT_word("head", SCRIPT_KIND_NPC_HEAD),
    SCRIPT_word(SCRIPT_WORD_SPEECH, SCRIPT_KIND_NPC_SPEECH),
    SCRIPT_word(SCRIPT_WORD_SOUND, SCRIPT_KIND_NPC_SPEECH),
    SCRIPT_word(SCRIPT_WORD_DAMAGE, SCRIPT_KIND_NPC_DAMAGE),
    SCRIPT_word("state", SCRIPT_KIND_NPC_AI_STATE),
    SCRIPT_word("patrol", SCRIPT_KIND_NPC_PATROL),
    SCRIPT_word("setting", SCRIPT_KIND_NPC_INT_SETTING),
    SCRIPT_word("value", SCRIPT_KIND_NPC_VALUE_SETTING),
    SCRIPT_word(SCRIPT_NPC_FLAG_WORDS[0], SCRIPT_KIND_NPC_FLAG_SWITCH),
    SCRIPT_word(SCRIPT_NPC_FLAG_WORDS[1], SCRIPT_KIND_NPC_FLAG_SWITCH),
    SCRIPT_word(SCRIPT_NPC_FLAG_WORDS[2], SCRIPT_KIND_NPC_FLAG_SWITCH),
    SCRIPT_word(SCRIPT_NPC_FLAG_WORDS[3], SCRIPT_KIND_NPC_FLAG_SWITCH),
    SCRIPT_word("fireat", SCRIPT_KIND_NPC_FIRE_AT),
    SCRIPT_word(SCRIPT_WORD_GO_TO, SCRIPT_KIND_NPC_GO_TO),
    SCRIPT_word("team", SCRIPT_KIND_NPC_BEHAVIOUR),
    SCRIPT_word(SCRIPT_WORD_PLACE, SCRIPT_KIND_NPC_PLACE_AT_POINT),
    SCRIPT_word("range", SCRIPT_KIND_NPC_FLOAT_A),
    SCRIPT_word(SCRIPT_WORD_TARGET, SCRIPT_KIND_NPC_TARGET_MODE),
    SCRIPT_word("fov", SCRIPT_KIND_NPC_FLOAT_PAIR),
    SCRIPT_word(SCRIPT_WORD_ALERTNESS, SCRIPT_KIND_NPC_FLOAT_B),
};
inline constexpr uint32_t SCRIPT_NPC_PLACE_AT_ENTITY_TOKENS = 5;

// Object group: token 3.
inline constexpr SCRIPT_WORD SCRIPT_OBJECT_SELECTORS[] = {
    SCRIPT_word("motion", SCRIPT_KIND_OBJECT_MOTION),
    SCRIPT_word(SCRIPT_WORD_EFFECT, SCRIPT_KIND_OBJECT_EFFECT),
    SCRIPT_word(SCRIPT_WORD_DAMAGE, SCRIPT_KIND_OBJECT_DAMAGE),
    SCRIPT_word(SCRIPT_WORD_WAKE, SCRIPT_KIND_OBJECT_STATE),
    SCRIPT_word(SCRIPT_WORD_SLEEP, SCRIPT_KIND_OBJECT_STATE),
    SCRIPT_word(SCRIPT_WORD_REMOVE, SCRIPT_KIND_OBJECT_STATE),
    SCRIPT_word(SCRIPT_WORD_SHOW, SCRIPT_KIND_OBJECT_STATE),
    SCRIPT_word(SCRIPT_WORD_SPEECH, SCRIPT_KIND_OBJECT_SOUND),
    SCRIPT_word(SCRIPT_WORD_SOUND, SCRIPT_KIND_OBJECT_SOUND),
};

// Argument words of the commands.
inline constexpr const char* SCRIPT_WORD_CLEANUP_RESET = "reset";
inline constexpr const char* SCRIPT_WORD_TRIGGER_FIRE = "fire";
inline constexpr const char* SCRIPT_WORD_TRIGGER_CLEAR_INSIDE = "clearinside";
inline constexpr const char* SCRIPT_WORD_TOGGLE = "toggle";
inline constexpr const char* SCRIPT_WORD_TIMER_ENABLE = "enable";
inline constexpr const char* SCRIPT_WORD_TIMER_DISABLE = "disable";

// The timers file: "[timer <name>]" sections and these keys; the command key is the
// objectives file's.
inline constexpr const char* TIMER_WORD_SECTION = "timer";
inline constexpr SCRIPT_WORD TIMER_KEY_TIME = SCRIPT_word("time");
inline constexpr SCRIPT_WORD TIMER_KEY_RUN = SCRIPT_word("run");
inline constexpr SCRIPT_WORD TIMER_KEY_ARMED = SCRIPT_word("armed");
inline constexpr SCRIPT_WORD TIMER_KEY_STATE = SCRIPT_word("state");
inline constexpr SCRIPT_WORD TIMER_KEY_CONDITION = SCRIPT_word("condition");
inline constexpr SCRIPT_WORD TIMER_KEY_ENTITY = SCRIPT_word("npc");
inline constexpr SCRIPT_WORD TIMER_KEY_COMMAND = SCRIPT_word("outcome");
// Start conditions 0 to 4, in order.
inline constexpr SCRIPT_WORD TIMER_CONDITIONS[] = {
    SCRIPT_word("none"),     SCRIPT_word("awake"),     SCRIPT_word("npcstate"),
    SCRIPT_word("speaking"), SCRIPT_word("voicedone"),
};

// The keyword of a trigger outcome line's owner slot (token 0).
inline constexpr const char* TRIGGER_OUTCOME_TAG = "O";

// Argument words of the level commands, by role.
inline constexpr const char* SCRIPT_WORD_CLEAR = "clear";  // flash, car driver, pips
inline constexpr const char* SCRIPT_WORD_CAR_OPEN = "open";
inline constexpr const char* SCRIPT_WORD_CAR_CLOSE = "close";
// Car path modes 1 to 4, compared as text; any other text is mode 0.
inline constexpr const char* SCRIPT_CAR_PATH_MODES[] = {"looped", "pingpong", "oneshotkill", "oneshothide"};
inline constexpr const char* SCRIPT_WORD_LEFT = "left";
inline constexpr const char* SCRIPT_WORD_RIGHT = "right";
inline constexpr const char* SCRIPT_WORD_PIPS_PAUSE = "pause";
inline constexpr const char* SCRIPT_WORD_PIPS_RESUME = "resume";
inline constexpr const char* SCRIPT_WORD_PIPS_OFF = "off";
// Animated object actions, in SCRIPT_ANIMATE_ACTION order.
inline constexpr const char* SCRIPT_ANIMATE_ACTIONS[] = {"stop", "speed", "start", "hold", "playfrom"};
// Player death words: kill, end of level, scripted death.
inline constexpr const char* SCRIPT_WORD_DEATH_KILL = "die";
inline constexpr const char* SCRIPT_WORD_DEATH_END_LEVEL = "endlevel";
inline constexpr const char* SCRIPT_WORD_DEATH_SCRIPTED = "scripted";
// NPC head control words: talking, mouth level, shrink, grow.
inline constexpr const char* SCRIPT_NPC_HEAD_WORDS[] = {"talk", "mouth", "shrink", "grow"};
