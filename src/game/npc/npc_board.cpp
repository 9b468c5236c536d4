/*
 * Keeps the state that the NPCs of a level share in one global record, which NPC_initAi resets at
 * level load and NPC_stepBoard advances once a game step. NPCs call NPC_takeTurn with their own
 * tickets to spread costly work over frames, and post noises into one stimulus bank while they
 * read the other. The tuning constants start from the difficulty's defaults, and lines of the
 * level's "ai" section then overwrite them one by one. The side and name lookups are plain tables
 * without state.
 */
#include "game/npc/npc_board.h"

#include <algorithm>
#include <cfloat>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/entities/level_setup.h"
#include "game/npc/npc_names.h"
#include "platform/ascii_case.h"

namespace {

// Side s is the friend of side s alone; the hostility masks set player1's side against sides
// 2-5, those four against each other and player1, side 6 against player1 and side 7 against
// player1 and side 4.
constexpr uint32_t kNpcFriendMasks[NPC_SIDE_COUNT] = {0, 2, 4, 8, 0x10, 0x20, 0x40, 0x80};
constexpr uint32_t kNpcHostileMasks[NPC_SIDE_COUNT] = {0, 0x3C, 0x3A, 0x36, 0x2E, 0x1E, 2, 0x12};

// Both queues hand out tickets from 1, because 0 in a caller's ticket means it has none. Their
// frame starts at 0xFFFFFFFF so that the first call normally counts as a new frame.
struct NpcBoard {
    NPC_TURN_QUEUE sight{1, 0, 0xFFFFFFFFu, 0};
    NPC_TURN_QUEUE shot{1, 0, 0xFFFFFFFFu, 0};
    uint32_t frame = 0;
    NPC_STIMULUS banks[2][NPC_STIMULUS_BANK_SIZE]{};
    int32_t counts[2] = {0, 0};
    int32_t readIndex = 0;
    float grenadeCooldown = 0.0f;
    int32_t difficulty = 1;
    NPC_AI_CONSTANTS constants{10, 1.0f, 1.0f, 50.0f, 50.0f};
};
NpcBoard g_npcBoard;

NPC_AI_CONSTANTS npcAiDefaults(int32_t difficulty) {
    switch (difficulty) {
        case 0: return NPC_AI_CONSTANTS{12, 1.2f, 0.8f, 30.0f, 30.0f};
        case 2: return NPC_AI_CONSTANTS{7, 0.75f, 1.3f, 50.0f, 50.0f};
        default: return NPC_AI_CONSTANTS{10, 1.0f, 1.0f, 50.0f, 50.0f};
    }
}

// A float of the section, scaled for easy and hard as the defaults are.
float npcAiScaled(float value, float easy, float hard) {
    if (g_npcBoard.difficulty == 0) return value * easy;
    if (g_npcBoard.difficulty == 2) return value * hard;
    return value;
}

}  // namespace

uint16_t NPC_eventFromName(const char* name) {
    if (name == nullptr) return NPC_EVENT_NONE;
    for (const NPC_EVENT_NAME& e : NPC_eventNames) {
        if (PLATFORM_equalsIgnoringCase(e.name, name)) return e.id;
    }
    return NPC_EVENT_NONE;
}

const char* NPC_eventName(uint16_t id) {
    for (const NPC_EVENT_NAME& e : NPC_eventNames) {
        if (e.id == id) return e.name;
    }
    return nullptr;
}

int32_t NPC_codeFromHash(uint32_t nameId) {
    switch (nameId) {
        case NAMEID("neutral"): return 0;
        case NAMEID("player"): return 1;
        case NAMEID("enemy_1"): return 3;
        case NAMEID("enemy_2"): return 4;
        case NAMEID("enemy_3"): return 5;
        default: return 2;
    }
}

uint32_t NPC_friendMask(int32_t side) {
    return side >= 0 && side < NPC_SIDE_COUNT ? kNpcFriendMasks[side] : 0;
}

uint32_t NPC_hostileMask(int32_t side) {
    return side >= 0 && side < NPC_SIDE_COUNT ? kNpcHostileMasks[side] : 0;
}

bool NPC_sidesFriendly(int32_t side, int32_t other) {
    // The range test on other keeps the shift below 32, where it is defined; a side outside the
    // table gets an empty mask.
    return other >= 0 && other < 32 && (NPC_friendMask(side) & (1u << other)) != 0;
}

bool NPC_sidesHostile(int32_t side, int32_t other) {
    return other >= 0 && other < 32 && (NPC_hostileMask(side) & (1u << other)) != 0;
}

// The first call in a frame makes the smallest ticket noted during the previous frame current.
// Callers that are not current note theirs for the next frame, so a ticket whose holder stops
// calling is skipped rather than waited for. With a fresh queue, a first caller takes ticket 1 and
// gets 0, and in the next frame ticket 1 is current and it gets 1.
int NPC_takeTurn(NPC_TURN_QUEUE* queue, uint32_t* ticket, uint32_t frame) {
    if (queue->frame != frame) {
        queue->frame = frame;
        queue->current = queue->smallestWaiting;
        // The farthest ticket ahead in signed terms, so that a waiting ticket replaces it at once.
        queue->smallestWaiting = queue->current + 0x7FFFFFFFu;
    }
    if (*ticket != 0 && *ticket == queue->current) return 1;
    if (*ticket == 0) NPC_requeue(queue, ticket);
    // Nearness to the current ticket, as signed differences: tickets wrap.
    const auto ahead = [queue](uint32_t t) { return static_cast<int32_t>(t - queue->current); };
    if (ahead(*ticket) < ahead(queue->smallestWaiting)) queue->smallestWaiting = *ticket;
    return 0;
}

void NPC_requeue(NPC_TURN_QUEUE* queue, uint32_t* ticket) {
    *ticket = queue->next;
    queue->next += 1;
    // After a wrap the count skips 0, which would read as having no ticket.
    if (queue->next == 0) queue->next = 1;
}

NPC_TURN_QUEUE* NPC_sightQueue() {
    return &g_npcBoard.sight;
}

NPC_TURN_QUEUE* NPC_shotQueue() {
    return &g_npcBoard.shot;
}

uint32_t NPC_frameCounter() {
    return g_npcBoard.frame;
}

void NPC_postStimulus(const VEC3& source, int32_t level, int32_t group, const VEC3& point) {
    // Posts go to the bank that is not being read, so NPCs that think early and late in a step
    // hear the same set.
    const int32_t write = 1 - g_npcBoard.readIndex;
    NPC_STIMULUS* bank = g_npcBoard.banks[write];
    int32_t& count = g_npcBoard.counts[write];
    const NPC_STIMULUS stimulus{{source.x, source.y, source.z, 1.0f}, {point.x, point.y, point.z, 1.0f}, level, group};
    if (count < NPC_STIMULUS_BANK_SIZE) {
        bank[count++] = stimulus;
        return;
    }
    // A full bank keeps its warnings: a plain noise is lost, anything louder takes the place of
    // the weakest record below level 5.
    if (level <= 1) return;
    int32_t weakest = -1;
    for (int32_t i = 0; i < count; ++i) {
        // Nothing ranks below a plain noise, so the search ends at the first one. Otherwise the
        // lowest level from 2 to 4 wins, the earlier record on a tie: levels 3, 2, 4, 2 give index
        // 1. If all are 5 or more, the new stimulus is dropped.
        if (bank[i].level < 2) {
            weakest = i;
            break;
        }
        if (bank[i].level < 5 && (weakest < 0 || bank[i].level < bank[weakest].level)) weakest = i;
    }
    if (weakest >= 0) bank[weakest] = stimulus;
}

int32_t NPC_stimulusCount() {
    return g_npcBoard.counts[g_npcBoard.readIndex];
}

const NPC_STIMULUS* NPC_stimulus(int32_t i) {
    if (i < 0 || i >= NPC_stimulusCount()) return nullptr;
    return &g_npcBoard.banks[g_npcBoard.readIndex][i];
}

float NPC_grenadeCooldown() {
    return g_npcBoard.grenadeCooldown;
}

void NPC_startGrenadeCooldown() {
    g_npcBoard.grenadeCooldown = NPC_GRENADE_COOLDOWN_SECONDS;
}

const NPC_AI_CONSTANTS* NPC_aiConstants() {
    return &g_npcBoard.constants;
}

void NPC_initAi(LEVEL_SETUP* setup, int32_t difficulty) {
    const uint32_t frame = g_npcBoard.frame;
    g_npcBoard = NpcBoard{};
    // The frame counter keeps running across levels: the queues compare it with their own.
    g_npcBoard.frame = frame;
    g_npcBoard.difficulty = std::clamp<int32_t>(difficulty, 0, 2);
    // The difficulty has to be stored first, since NPC_readAiKey scales the section's values by it
    // when the lines arrive.
    g_npcBoard.constants = npcAiDefaults(g_npcBoard.difficulty);
    if (setup != nullptr) LEVEL::RegisterSection(setup, "ai", NPC_readAiKey, 1);
}

void NPC_readAiKey(int sectionBegins, INIFILE_TOKENS* tokens) {
    // A key line needs the key and at least one value; the call that announces the section carries
    // nothing to read.
    if (sectionBegins != 0 || tokens == nullptr || tokens->count < 2) return;
    NPC_AI_CONSTANTS& c = g_npcBoard.constants;
    switch (NAMEHASH_fromString(tokens->tokens[0])) {
        case NAMEID("shot_allowance"): {
            int32_t value = INIFILE_getInt(0, tokens);
            // Integer division rounds the change down: 10 becomes 12 on easy and 8 on hard, while
            // 3 stays 3 on both.
            if (g_npcBoard.difficulty == 0) value += value / 5;
            if (g_npcBoard.difficulty == 2) value -= value / 4;
            // The aim error divides by it.
            c.shotAllowance = std::max<int32_t>(value, 1);
            break;
        }
        case NAMEID("npc_damage"): c.npcDamageFactor = npcAiScaled(INIFILE_getFloat(0, tokens), 1.2f, 0.85f); break;
        case NAMEID("player_damage"):
            c.playerDamageFactor = npcAiScaled(INIFILE_getFloat(0, tokens), 0.8f, 1.3f);
            break;
        case NAMEID("melee_reach_a"): c.meleeReachA = INIFILE_getFloat(0, tokens); break;
        case NAMEID("melee_reach_b"): c.meleeReachB = INIFILE_getFloat(0, tokens); break;
        default: break;
    }
}

void NPC_stepBoard(float dt) {
    // The bank just read is emptied before the swap, so it comes up clean as the next one to
    // write, and the posts since the last step become readable.
    g_npcBoard.counts[g_npcBoard.readIndex] = 0;
    g_npcBoard.readIndex = 1 - g_npcBoard.readIndex;
    // The cooldown may end slightly below 0, so ready means 0 or less.
    if (g_npcBoard.grenadeCooldown > 0.0f) g_npcBoard.grenadeCooldown -= dt;
    g_npcBoard.frame += 1;
}
