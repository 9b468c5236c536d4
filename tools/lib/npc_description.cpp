#include "lib/npc_description.h"

#include <cstring>
#include <utility>

#include "base/text/name_hash.h"
#include "game/npc/npc_names.h"
#include "lib/byte_writer.h"
#include "lib/description_text.h"
#include "platform/ascii_case.h"
#include "platform/little_endian.h"

namespace tools {

namespace {

constexpr uint16_t kNoParameter = 0xFFFF;

bool stateId(const std::string& word, uint16_t* id) {
    for (uint16_t i = 0; i < 13; ++i) {
        if (PLATFORM_equalsIgnoringCase(NPC_stateNames[i], word)) {
            *id = i;
            return true;
        }
    }
    uint32_t n = 0;
    if (!parseNumber(word, &n) || n > 0xFFFF) return false;
    *id = static_cast<uint16_t>(n);
    return true;
}

bool eventId(const std::string& word, uint16_t* id) {
    for (const NPC_EVENT_NAME& e : NPC_eventNames) {
        if (PLATFORM_equalsIgnoringCase(e.name, word)) {
            *id = e.id;
            return true;
        }
    }
    uint32_t n = 0;
    if (!parseNumber(word, &n) || n > 23) return false;
    *id = static_cast<uint16_t>(n);
    return true;
}

bool isWord(const std::string& word, const char* keyword) {
    return PLATFORM_equalsIgnoringCase(word, keyword);
}

bool parseParam(const std::vector<std::string>& w, std::vector<uint8_t>* record, std::string* what) {
    ByteWriter r;
    const std::string& kind = w[1];
    uint32_t n = 0;
    if (isWord(kind, "anim")) {
        uint32_t flags = 0;
        std::vector<uint32_t> animations;
        for (size_t i = 2; i < w.size(); ++i) {
            if (isWord(w[i], "loop"))
                flags |= 1;
            else if (isWord(w[i], "looplast"))
                flags |= 2;
            else if (isWord(w[i], "random"))
                flags |= 4;
            else if (isWord(w[i], "single"))
                flags |= 8;
            else if (isWord(w[i], "blend"))
                flags |= 16;
            else if (isWord(w[i], "pin"))
                flags |= 32;
            else if (parseNumber(w[i], &n) && animations.size() < 8)
                animations.push_back(n);
            else
                return (*what = "param anim: bad word '" + w[i] + "'"), false;
        }
        r.u32(static_cast<uint32_t>(animations.size()));
        r.u32(flags);
        for (size_t i = 0; i < 8; ++i) r.u32(i < animations.size() ? animations[i] : 0);
    } else if (isWord(kind, "flee")) {
        r.u32(w.size() > 2 ? NAMEID(w[2]) : 0);
    } else if (isWord(kind, "cower")) {
        if (w.size() != 3 || !parseNumber(w[2], &n)) return (*what = "expected param cower <animation>"), false;
        r.u32(n);
    } else if (isWord(kind, "die")) {
        uint32_t flags = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            if (isWord(w[i], "onfire"))
                flags |= 1;
            else if (isWord(w[i], "delete"))
                flags |= 2;
            else
                return (*what = "param die: bad word '" + w[i] + "'"), false;
        }
        r.u32(flags);
    } else if (isWord(kind, "driver") || isWord(kind, "passenger")) {
        const bool driver = isWord(kind, "driver");
        size_t at = 2;
        if (w.size() <= at) return (*what = "param " + kind + ": a car name is needed"), false;
        r.u32(NAMEID(w[at++]));
        if (driver) {
            if (w.size() <= at) return (*what = "param driver: a path name or nospline is needed"), false;
            r.u32(isWord(w[at], "nospline") ? 0 : NAMEID(w[at]));
            ++at;
        }
        uint32_t flags = 0, place = 0;
        for (; at < w.size(); ++at) {
            if (isWord(w[at], "enter"))
                flags |= 1;
            else if (isWord(w[at], "exit"))
                flags |= 2;
            else
                place = NAMEID(w[at]);
        }
        r.u32(flags);
        r.u32(place);
    } else if (isWord(kind, "mental")) {
        uint32_t group = 0, preanim = 0xFFFFFFFFu;
        for (size_t i = 2; i < w.size(); ++i) {
            if (isWord(w[i], "preanim")) {
                if (i + 1 >= w.size() || !parseNumber(w[i + 1], &preanim))
                    return (*what = "param mental: preanim needs an animation number"), false;
                ++i;
            } else {
                group = NAMEID(w[i]);
            }
        }
        r.u32(group);
        r.u32(preanim);
    } else if (isWord(kind, "gang")) {
        r.u32(w.size() > 2 && isWord(w[2], "boss") ? 1 : 0);
    } else if (isWord(kind, "patrol")) {
        if (w.size() < 3) return (*what = "param patrol: a path name is needed"), false;
        static const std::pair<const char*, uint32_t> kFlags[] = {{"run", 1},
                                                                  {"trigger", 2},
                                                                  {"group", 4},
                                                                  {"delay", 8},
                                                                  {"random", 64},
                                                                  {"cannot_fall", 128},
                                                                  {"pickuphealth", 0x100000}};
        uint32_t flags = 0, anim = 0, moveanim = 0xFFFFFFFFu, navigate = 0, start = 0;
        for (size_t i = 3; i < w.size(); ++i) {
            const bool last = i + 1 >= w.size();
            bool known = false;
            for (const auto& [word, bit] : kFlags) {
                if (isWord(w[i], word)) flags |= bit, known = true;
            }
            if (known) continue;
            if (isWord(w[i], "anim") || isWord(w[i], "moveanim") || isWord(w[i], "navigate") || isWord(w[i], "start")) {
                if (last) continue;  // a keyword without its value is left out
                const std::string& value = w[++i];
                if (isWord(w[i - 1], "navigate")) {
                    flags |= 256, navigate = NAMEID(value);
                } else if (isWord(w[i - 1], "start")) {
                    start = NAMEID(value);
                } else if (!parseNumber(value, &n)) {
                    return (*what = "param patrol: " + w[i - 1] + " needs a number"), false;
                } else if (isWord(w[i - 1], "anim")) {
                    flags |= 16, anim = n - 1;
                } else {
                    flags |= 32, moveanim = n;
                }
                continue;
            }
            return (*what = "param patrol: bad word '" + w[i] + "'"), false;
        }
        r.u32(NAMEID(w[2]));
        r.u32(flags);
        r.u32(anim);
        r.u32(moveanim);
        r.u32(navigate);
        r.u32(start);
    } else if (isWord(kind, "attack") || isWord(kind, "defend")) {
        uint32_t group = 0, target = 0, preanim = 0xFFFFFFFFu, flags = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            const bool hasValue = i + 1 < w.size();
            if (isWord(w[i], "target") && hasValue) {
                target = NAMEID(w[++i]);
            } else if (isWord(w[i], "preanim") && hasValue) {
                if (!parseNumber(w[++i], &preanim))
                    return (*what = "param " + kind + ": preanim needs a number"), false;
            } else if (isWord(w[i], "crouch")) {
                flags |= 1;
            } else if (isWord(w[i], "stay")) {
                flags |= 2;
            } else if (isWord(w[i], "locked")) {
                flags |= 4;
            } else if (isWord(w[i], "lock")) {
                flags |= 64;
            } else {
                group = NAMEID(w[i]);
            }
        }
        r.u32(group);
        r.u32(target);
        r.u32(preanim);
        r.u32(flags);
    } else if (isWord(kind, "attach")) {
        r.u32(w.size() > 2 ? NAMEID(w[2]) : 0);
        r.u32(0);
    } else if (isWord(kind, "words")) {
        for (size_t i = 2; i < w.size(); ++i) {
            if (!parseNumber(w[i], &n)) return (*what = "param words: bad word '" + w[i] + "'"), false;
            r.u32(n);
        }
    } else {
        *what = "unknown param kind '" + kind + "'";
        return false;
    }
    *record = r.take();
    return true;
}

void putF32(uint8_t* record, uint32_t at, float v) {
    LE_putF32(record + at, v);
}

bool placementOption(const std::string& option, uint8_t* record, std::string* what) {
    const size_t equals = option.find('=');
    if (equals == std::string::npos) return (*what = "placement: bad option '" + option + "'"), false;
    const std::string key = option.substr(0, equals);
    const std::string value = option.substr(equals + 1);
    float f = 0.0f;
    uint32_t n = 0;
    struct FloatKey {
        const char* key;
        uint32_t at;
    };
    static constexpr FloatKey kFloats[] = {
        {"heading", 48},       {"health", 112},    {"sight", 120},        {"view", 124},       {"hearing", 128},
        {"shotinterval", 132}, {"burstsize", 136}, {"burstpause", 140},   {"shottiming", 144}, {"memory", 148},
        {"propdrop", 156},     {"accuracy", 160},  {"pushstrength", 100},
    };
    for (const FloatKey& k : kFloats) {
        if (key == k.key) {
            if (!parseFloat(value, &f)) return (*what = "placement: bad number in '" + option + "'"), false;
            putF32(record, k.at, f);
            return true;
        }
    }
    struct NameKey {
        const char* key;
        uint32_t at;
    };
    static constexpr NameKey kNames[] = {{"model", 24}, {"namea", 32},   {"group", 52},
                                         {"nameb", 56}, {"weapon1", 60}, {"weapon2", 64}};
    for (const NameKey& k : kNames) {
        if (key == k.key) {
            LE_putU32(record + k.at, value.empty() || value == "none" ? 0 : NAMEID(value));
            return true;
        }
    }
    if (key == "pos" || key == "push") {
        float v[3] = {};
        if (!parseFloatList(value, v, 3)) return (*what = "placement: " + key + " needs x,y,z"), false;
        for (int i = 0; i < 3; ++i) putF32(record, (key == "pos" ? 36 : 88) + 4 * i, v[i]);
        return true;
    }
    if (key == "extra") {
        const size_t comma = value.find(',');
        uint32_t count = 0, index = 0;
        if (comma == std::string::npos || !parseNumber(value.substr(0, comma), &count) ||
            !parseNumber(value.substr(comma + 1), &index)) {
            return (*what = "placement: extra needs <count>,<index>"), false;
        }
        LE_putU32(record + 68, count);
        LE_putU32(record + 72, index);
        return true;
    }
    if (key == "state") {
        uint16_t id = 0;
        if (value == "-1" || value == "none") {
            LE_putU16(record + 104, 0xFFFF);
            return true;
        }
        if (!stateId(value, &id)) return (*what = "placement: unknown state '" + value + "'"), false;
        LE_putU16(record + 104, id);
        return true;
    }
    const struct {
        const char* key;
        uint32_t at;
        int bytes;
    } kNumbers[] = {{"side", 116, 4},  {"value", 76, 4},       {"flags", 80, 4},    {"idle", 84, 4},
                    {"param", 106, 2}, {"definition", 108, 4}, {"headmode", 152, 4}};
    for (const auto& k : kNumbers) {
        if (key != k.key) continue;
        if (value == "-1") {
            n = 0xFFFFFFFFu;
        } else if (!parseNumber(value, &n)) {
            return (*what = "placement: bad number in '" + option + "'"), false;
        }
        if (k.bytes == 2) {
            LE_putU16(record + k.at, static_cast<uint16_t>(n));
        } else {
            LE_putU32(record + k.at, n);
        }
        return true;
    }
    *what = "placement: unknown key '" + key + "'";
    return false;
}

}  // namespace

std::array<uint8_t, 164> defaultNpcPlacement(const std::string& name) {
    std::array<uint8_t, 164> r{};
    std::strncpy(reinterpret_cast<char*>(r.data()), name.c_str(), 23);
    LE_putU32(r.data() + 80, 0x21);
    LE_putU32(r.data() + 84, 0xFFFFFFFFu);
    LE_putU16(r.data() + 104, 0xFFFF);
    LE_putU16(r.data() + 106, 0xFFFF);
    putF32(r.data(), 112, 100.0f);
    LE_putU32(r.data() + 116, 2);
    putF32(r.data(), 120, 30.0f);
    putF32(r.data(), 124, 90.0f);
    putF32(r.data(), 128, 30.0f);
    putF32(r.data(), 132, 0.3f);
    putF32(r.data(), 136, 4.0f);
    putF32(r.data(), 140, 0.3f);
    putF32(r.data(), 148, 4.0f);
    putF32(r.data(), 160, 100.0f);
    return r;
}

bool parseNpcLine(const std::vector<std::string>& w, NpcLevelText* npcs, std::string* what) {
    const std::string& item = w[0];
    if (item == "definition") {
        if (w.size() < 2 || w.size() > 3 || w[1].size() > 32) {
            *what = "expected definition <name of at most 32 characters> [listen=...]";
            return true;
        }
        NpcDefinitionText d;
        d.name = w[1];
        if (w.size() == 3) {
            if (w[2].rfind("listen=", 0) != 0) {
                *what = "definition: bad option '" + w[2] + "'";
                return true;
            }
            d.listenGiven = true;
            std::string list = w[2].substr(7);
            size_t start = 0;
            while (start <= list.size()) {
                const size_t comma = list.find(',', start);
                const std::string one =
                    list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                uint16_t id = 0;
                if (!one.empty()) {
                    if (!eventId(one, &id)) {
                        *what = "definition: unknown event '" + one + "'";
                        return true;
                    }
                    d.listenMask |= 1u << id;
                }
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        npcs->definitions.push_back(d);
        return true;
    }
    if (item == "response") {
        NpcResponseText r;
        uint32_t parameter = kNoParameter;
        if (npcs->definitions.empty()) {
            *what = "response before any definition";
        } else if ((w.size() != 4 && w.size() != 5) || !stateId(w[1], &r.fromState) || !eventId(w[2], &r.event) ||
                   !stateId(w[3], &r.newState) || (w.size() == 5 && !parseNumber(w[4], &parameter))) {
            *what = "expected response <from state> <event> <new state> [<parameter index>]";
        } else {
            r.parameter = static_cast<uint16_t>(parameter);
            npcs->definitions.back().responses.push_back(r);
        }
        return true;
    }
    if (item == "param") {
        std::vector<uint8_t> record;
        if (w.size() < 2) {
            *what = "expected param <kind> ...";
        } else if (parseParam(w, &record, what)) {
            npcs->parameters.push_back(record);
        }
        return true;
    }
    if (item == "placement") {
        if (w.size() < 2 || w[1].size() > 23) {
            *what = "expected placement <name of at most 23 characters> [key=value ...]";
            return true;
        }
        std::array<uint8_t, 164> record = defaultNpcPlacement(w[1]);
        for (size_t i = 2; i < w.size(); ++i) {
            if (!placementOption(w[i], record.data(), what)) return true;
        }
        npcs->placements.push_back(record);
        return true;
    }
    return false;
}

std::vector<uint8_t> writeNpcDefinitions(const NpcLevelText& npcs) {
    ByteWriter a;
    a.u32(static_cast<uint32_t>(npcs.definitions.size()));
    a.u32(static_cast<uint32_t>(npcs.parameters.size()));
    for (const NpcDefinitionText& d : npcs.definitions) {
        a.fixedText(d.name, 32);
        a.u32(static_cast<uint32_t>(d.responses.size()));
        uint32_t listen = d.listenMask;
        if (!d.listenGiven) {
            for (const NpcResponseText& r : d.responses) listen |= 1u << r.event;
        }
        a.u32(listen);
        for (const NpcResponseText& r : d.responses) {
            a.u16(r.fromState);
            a.u16(r.event);
            a.u16(r.newState);
            a.u16(r.parameter);
        }
    }
    uint32_t offset = 0;
    for (const std::vector<uint8_t>& p : npcs.parameters) {
        a.u32(offset);
        offset += static_cast<uint32_t>(p.size());
    }
    for (const std::vector<uint8_t>& p : npcs.parameters) a.raw(p.data(), p.size());
    return a.take();
}

}  // namespace tools
