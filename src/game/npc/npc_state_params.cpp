// The state parameter readers: the words after a state's name on a script line become the same
// records level.bin carries for its responses. Keywords match without case, names become name
// hashes and animation names the database's index (-1 when the database has none of that name).
// A word a kind cannot take is left out with a message; the rest of the line still counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "base/text/name_hash.h"
#include "game/characters/anim_db.h"
#include "game/npc/npc_combat.h"
#include "game/npc/npc_patrol.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "platform/ascii_case.h"

namespace npcparams {

// Holds what a driver's or a passenger's line can say. readRecord copies it field by field into
// the record of the kind; a passenger's path stays 0 and is dropped there.
struct VehicleWords {
    uint32_t car;
    uint32_t path;
    uint32_t flags;
    uint32_t place;
};

// A borrowed view of the line's words, valid while the caller's token array is. Its methods do no
// range check, so callers keep i below count.
struct ParamWords {
    uint16_t id;
    const char* const* tokens;
    int32_t count;

    // A null token reads as an empty word, so comparing, hashing and printing get a real string.
    const char* at(int32_t i) const { return tokens[i] != nullptr ? tokens[i] : ""; }
    bool is(int32_t i, std::string_view keyword) const { return PLATFORM_equalsIgnoringCase(at(i), keyword); }
    uint32_t hash(int32_t i) const { return STRING_hashNoCase(0, at(i)); }
    void refuse(int32_t i, const char* why) const {
        std::fprintf(stderr, "NPC > %s: '%s' left out (%s)\n", NPCSTATE_name(id), at(i), why);
    }
};

struct FlagWord {
    const char* word;
    uint32_t flag;
};
using FlagWords = std::initializer_list<FlagWord>;

// Whether word i is one of the flag words (its flag then joins *flags).
bool takeFlagWord(const ParamWords& w, int32_t i, FlagWords words, uint32_t* flags) {
    for (const FlagWord& f : words) {
        if (w.is(i, f.word)) {
            *flags |= f.flag;
            return true;
        }
    }
    // Nothing was added to the flags, so the caller decides whether the word is a name or gets
    // refused.
    return false;
}

int32_t animationIndex(const char* name) {
    return ANIMDB_findByName(name);
}

bool zeroesOldRoot(int32_t animation) {
    const ANIMDB_FILEENTRY* entry = ANIMDB_getEntry(animation);
    // An animation without a database entry answers false, which is enough to keep readAnim from
    // pinning the whole line.
    return entry != nullptr && (entry->flags & ANIMDB_ZERO_OLD_ROOT) != 0;
}

NPC_ANIM_RECORD readAnim(const ParamWords& w) {
    NPC_ANIM_RECORD r{};
    const FlagWords flagWords = {{"loop", NPC_ANIM_LOOP},
                                 {"looplast", NPC_ANIM_LOOP_LAST},
                                 {"random", NPC_ANIM_RANDOM},
                                 {"single", NPC_ANIM_SINGLE},
                                 {"blend", NPC_ANIM_BLEND}};
    // Pinned to home unless a named animation moves its own root.
    bool allZeroRoot = true;
    // Flag words are tried first, so they may stand anywhere among the names.
    for (int32_t i = 0; i < w.count; ++i) {
        if (takeFlagWord(w, i, flagWords, &r.flags)) continue;
        // The limit guards the fixed array but does not end the loop: after nine names, the ninth
        // is refused and a following "loop" still sets its flag.
        if (r.count >= NPC_ANIM_RECORD_MOST) {
            w.refuse(i, "a line names at most 8 animations");
            continue;
        }
        const int32_t animation = animationIndex(w.at(i));
        if (!zeroesOldRoot(animation)) allZeroRoot = false;
        // An unknown name still takes its place in the list, as -1.
        r.animations[r.count++] = animation;
    }
    // A line without animations also gets this flag, because nothing on it cleared allZeroRoot.
    if (allZeroRoot) r.flags |= NPC_ANIM_PIN_HOME;
    return r;
}

NPC_PATROL_RECORD readPatrol(const ParamWords& w) {
    NPC_PATROL_RECORD r{};
    // Set before the early return, since 0 would pass for an animation index.
    r.moveanim = -1;
    if (w.count == 0) return r;
    // The first word is the path whatever it says: a line of just "run" hashes "run" as a path and
    // sets no flag.
    r.path = w.hash(0);
    const FlagWords flagWords = {{"run", NPC_PATROL_RUN},
                                 {"trigger", NPC_PATROL_TRIGGER},
                                 {"group", NPC_PATROL_GROUP},
                                 {"delay", NPC_PATROL_DELAY},
                                 {"random", NPC_PATROL_RANDOM},
                                 {"cannot_fall", NPC_PATROL_CANNOT_FALL},
                                 {"pickuphealth", NPC_PATROL_PICKUP_HEALTH}};
    for (int32_t i = 1; i < w.count; ++i) {
        if (takeFlagWord(w, i, flagWords, &r.flags)) continue;
        const bool takesValue = w.is(i, "anim") || w.is(i, "moveanim") || w.is(i, "navigate") || w.is(i, "start");
        if (!takesValue) {
            w.refuse(i, "not a patrol word");
            continue;
        }
        // A keyword without its value is ignored.
        if (i + 1 >= w.count) continue;
        // The word after the keyword is its value even if it spells a flag. In "path1 anim run",
        // "run" is refused as a list number and does not set the run flag.
        const int32_t value = i + 1;
        if (w.is(i, "anim")) {
            char* end = nullptr;
            const long list = std::strtol(w.at(value), &end, 10);
            // The whole word must be a number: without digits end stays at the start, and "3x"
            // leaves end on the x.
            if (end == w.at(value) || *end != '\0') {
                w.refuse(value, "anim takes a list number");
            } else {
                r.flags |= NPC_PATROL_ANIM;
                // The script counts lists from 1 and the record from 0, so "anim 3" stores 2.
                r.anim = static_cast<int32_t>(list) - 1;
            }
        } else if (w.is(i, "moveanim")) {
            r.flags |= NPC_PATROL_MOVEANIM;
            r.moveanim = animationIndex(w.at(value));
        } else if (w.is(i, "navigate")) {
            r.flags |= NPC_PATROL_NAVIGATE;
            r.navigate = w.hash(value);
        } else {
            // Unlike the other three keywords, "start" sets no flag; its hash alone carries the
            // choice.
            r.start = w.hash(value);
        }
        // Steps over the value, also when it was refused, so it is not read again as a keyword.
        i = value;
    }
    return r;
}

// Serves attack and defend, which share "target" and "preanim" but have different flag words. No
// match is tried for the other kind's flags, so those fall through to the group name.
NPC_COMBAT_RECORD readCombat(const ParamWords& w) {
    const bool attack = w.id == NPC_STATE_ATTACK;
    NPC_COMBAT_RECORD r{};
    r.preanim = -1;
    for (int32_t i = 0; i < w.count; ++i) {
        if (w.is(i, "target") || w.is(i, "preanim")) {
            // Refusing here keeps a trailing "target" or "preanim" from being hashed as a group
            // name.
            if (i + 1 >= w.count) {
                w.refuse(i, "its value is missing");
                continue;
            }
            if (w.is(i, "target")) {
                r.target = w.hash(i + 1);
            } else {
                r.preanim = animationIndex(w.at(i + 1));
            }
            ++i;
        } else if (!attack && w.is(i, "crouch")) {
            r.flags |= NPC_DEFEND_CROUCH;
        } else if (!attack && w.is(i, "stay")) {
            r.flags |= NPC_DEFEND_STAY;
        } else if (!attack && w.is(i, "locked")) {
            r.flags |= NPC_DEFEND_LOCKED;
        } else if (attack && w.is(i, "lock")) {
            r.flags |= NPC_ATTACK_LOCK;
        } else {
            // The last such word wins. On an attack line "crouch" lands here and becomes the
            // group's hash; on a defend line "lock" does.
            r.group = w.hash(i);
        }
    }
    return r;
}

VehicleWords readVehicle(const ParamWords& w) {
    const bool driver = w.id == NPC_STATE_DRIVER;
    VehicleWords r{};
    int32_t i = 0;
    // Leading words count by position, not by spelling. With "car7 enter", a driver takes "enter"
    // as the path's name, while a passenger sets the enter flag.
    if (i < w.count) r.car = w.hash(i++);
    if (driver && i < w.count) {
        // Path 0 is what NpcVehicleState::seated takes as no path to set.
        r.path = w.is(i, "nospline") ? 0 : w.hash(i);
        ++i;
    }
    for (; i < w.count; ++i) {
        if (w.is(i, "enter")) {
            r.flags |= NPC_VEHICLE_ENTER;
        } else if (w.is(i, "exit")) {
            r.flags |= NPC_VEHICLE_EXIT;
        } else {
            // With several place names the last one stands.
            r.place = w.hash(i);
        }
    }
    return r;
}

NPC_MENTAL_RECORD readMental(const ParamWords& w) {
    NPC_MENTAL_RECORD r{0, -1};
    for (int32_t i = 0; i < w.count; ++i) {
        if (!w.is(i, "preanim")) {
            r.group = w.hash(i);
        } else if (i + 1 >= w.count) {
            w.refuse(i, "its animation is missing");
        } else {
            // The increment moves to the value and the loop then moves past it.
            r.preanim = animationIndex(w.at(++i));
        }
    }
    return r;
}

// Flag words: every word is one of the kind's keywords.
uint32_t readFlagWords(const ParamWords& w, FlagWords words) {
    uint32_t flags = 0;
    for (int32_t i = 0; i < w.count; ++i) {
        // No name can stand on such a line, so an unmatched word is refused rather than hashed.
        if (!takeFlagWord(w, i, words, &flags)) w.refuse(i, "not a keyword of the state");
    }
    return flags;
}

// A record of one name: the first word's hash (0 without one); further words are refused.
uint32_t readOneName(const ParamWords& w) {
    for (int32_t i = 1; i < w.count; ++i) w.refuse(i, "the state takes one name");
    return w.count > 0 ? w.hash(0) : 0;
}

// Writes the whole record or nothing. A driver's 16 bytes offered a 12-byte buffer give 0 and
// leave it untouched. The size comes from the caller and must not exceed sizeof(Record), or memcpy
// would read past r.
template <typename Record>
uint32_t put(const Record& r, uint32_t size, void* out, uint32_t bytes) {
    static_assert(sizeof(Record) <= 64);
    if (out == nullptr || bytes < size) return 0;
    std::memcpy(out, &r, size);
    return size;
}

uint32_t readRecord(uint16_t id, const char* const* tokens, int32_t count, void* out, uint32_t bytes) {
    // A null token array or a negative count becomes an empty line, for which the readers return
    // their defaults.
    const ParamWords w{id, tokens, tokens != nullptr && count > 0 ? count : 0};
    const uint32_t size = NPCSTATE_recordSize(id);
    // The words are read before put checks the buffer, so messages about refused words appear even
    // if no record is written.
    switch (id) {
        case NPC_STATE_ANIM: return put(readAnim(w), size, out, bytes);
        case NPC_STATE_PATROL: return put(readPatrol(w), size, out, bytes);
        case NPC_STATE_FLEE: return put(NPC_FLEE_RECORD{readOneName(w)}, size, out, bytes);
        case NPC_STATE_COWER: {
            for (int32_t i = 1; i < w.count; ++i) w.refuse(i, "the state takes one animation");
            // Without a word the record holds -1, and NpcCowerState then picks an animation by the
            // character's side.
            return put(NPC_COWER_RECORD{w.count > 0 ? animationIndex(w.at(0)) : -1}, size, out, bytes);
        }
        case NPC_STATE_DIE:
            return put(NPC_DIE_RECORD{readFlagWords(w, {{"onfire", NPC_DIE_ON_FIRE}, {"delete", NPC_DIE_DELETE}})},
                       size, out, bytes);
        case NPC_STATE_DRIVER: {
            const VehicleWords v = readVehicle(w);
            return put(NPC_DRIVER_RECORD{v.car, v.path, v.flags, v.place}, size, out, bytes);
        }
        case NPC_STATE_PASSENGER: {
            const VehicleWords v = readVehicle(w);
            return put(NPC_PASSENGER_RECORD{v.car, v.flags, v.place}, size, out, bytes);
        }
        case NPC_STATE_MENTAL: return put(readMental(w), size, out, bytes);
        case NPC_STATE_ATTACK:
        case NPC_STATE_DEFEND: return put(readCombat(w), size, out, bytes);
        case NPC_STATE_ATTACH: return put(NPC_ATTACH_RECORD{readOneName(w), 0}, size, out, bytes);
        case NPC_STATE_GANG: return put(NPC_GANG_RECORD{readFlagWords(w, {{"boss", NPC_GANG_BOSS}})}, size, out, bytes);
        default:
            if (w.count > 0) std::fprintf(stderr, "NPC > %s takes no parameters\n", NPCSTATE_name(id));
            // A state without a record answers 0, the same as a buffer that is too small.
            return 0;
    }
}

}  // namespace npcparams

// Returns the number of bytes written to out, or 0 if nothing was written.
uint32_t NPCSTATE_readParams(uint16_t id, const char* const* tokens, int32_t count, void* out, uint32_t bytes) {
    return npcparams::readRecord(id, tokens, count, out, bytes);
}
