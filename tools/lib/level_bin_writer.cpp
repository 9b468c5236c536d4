/*
 * Lays a level description out as one binary file, and reads the line-based text form such a
 * description comes from. writeLevelBin builds sections A, B and C in separate buffers, because
 * the header in front of them needs their sizes, and gathers strings in a fourth buffer that
 * follows section C. The parser fills the same LevelBinDescription that the writer takes. Effect
 * and sound lines go to the type read last, so line order matters there. The sample and the fuzz
 * seeds feed fixed descriptions through the writer.
 */
#include "lib/level_bin_writer.h"

#include <cstdlib>
#include <sstream>

#include "base/text/name_hash.h"
#include "lib/byte_writer.h"
#include "lib/description_text.h"

namespace tools {

namespace {

constexpr uint32_t kLevelBinHeaderSize = 24;
// A node's fixed part: 32 zero bytes, the link count, then 4 more zero bytes. Its links follow it
// at 8 bytes apiece, so nodes with links are further apart than this.
constexpr uint32_t kNodeSize = 40;
// 41 words of 4 bytes, which is also the limit parseLevelBinDescription puts on an npc line.
constexpr uint32_t kNpcSize = 164;
constexpr uint32_t kTypeSize = 396;
// Marks an effect or sound that is not there. Zero cannot do that, because the first string stored
// gets offset 0.
constexpr uint32_t kNoString = 0xFFFFFFFFu;

// Section A has two forms that exclude each other: named definitions replace the raw graph
// completely. The raw form of sampleLevelBin takes 8 bytes of counts, 3 x 40 of nodes, 3 x 8 of
// links, 2 x 4 of targets and a tail of 16: 176 bytes.
std::vector<uint8_t> sectionA(const LevelBinDescription& level) {
    if (level.named.hasDefinitions()) return writeNpcDefinitions(level.named);
    ByteWriter a;
    a.u32(static_cast<uint32_t>(level.nodeLinks.size()));
    a.u32(static_cast<uint32_t>(level.targets.size()));
    for (uint32_t links : level.nodeLinks) {
        a.zeros(32);
        a.u32(links);
        a.zeros(kNodeSize - 36);
        a.zeros(size_t{links} * 8);
    }
    for (uint32_t target : level.targets) a.u32(target);
    a.zeros(level.tailBytes);
    return a.take();
}

// The count covers both kinds of record, so it must stay the sum of the two lists written below
// it.
std::vector<uint8_t> sectionB(const LevelBinDescription& level) {
    ByteWriter b;
    b.u32(static_cast<uint32_t>(level.npcs.size() + level.named.placements.size()));
    for (const std::vector<uint32_t>& words : level.npcs) {
        const size_t start = b.size();
        for (size_t i = 0; i < words.size() && i < kNpcSize / 4; ++i) b.u32(words[i]);
        // Padding is measured from this record's own start, since the buffer already holds the
        // count and earlier records. An npc of {1, 2, 3} gets 12 bytes of words and 152 zeros.
        b.zeros(kNpcSize - (b.size() - start));
    }
    for (const auto& record : level.named.placements) b.raw(record.data(), record.size());
    return b.take();
}

// Returns the place in the string area, taken before anything is appended. The sample's
// "crate_smash" lands at 0 and takes 4 + 11 + 1 = 16 bytes, so the crate's sound starts at 16.
uint32_t addEffect(ByteWriter* strings, const LevelBinEffect& effect) {
    if (!effect.present) return kNoString;
    const auto offset = static_cast<uint32_t>(strings->size());
    strings->u32(effect.parameter);
    strings->text(effect.name);
    strings->u8(0);
    strings->alignTo(4);
    return offset;
}

uint32_t addSound(ByteWriter* strings, const LevelBinSound& sound) {
    if (!sound.present) return kNoString;
    const auto offset = static_cast<uint32_t>(strings->size());
    strings->text(sound.bank);
    strings->u8(0);
    strings->alignTo(4);  // the sample starts at the next multiple of 4 from the bank name
    strings->text(sound.sample);
    strings->u8(0);
    strings->alignTo(4);
    return offset;
}

// The trailing numbers are offsets from the record's start. The fields have to stay in this order,
// because the zero runs between them are worked out from those offsets.
void typeRecord(ByteWriter* c, const LevelBinType& type) {
    const size_t start = c->size();
    c->u32(NAMEID(type.name));
    c->u32(type.flags);  // 4
    c->zeros(20 - 8);
    c->f32(type.mass[0]);     // 20
    c->f32(type.contact[0]);  // 24
    c->f32(type.contact[1]);  // 28
    c->f32(type.mass[1]);     // 32
    c->f32(type.massWord);    // 36
    c->u32(type.material);    // 40
    c->zeros(116 - 44);
    c->u32(type.explodes.empty() ? 0u : 1u);                     // 116
    c->u32(type.explodes.empty() ? 0u : NAMEID(type.explodes));  // 120
    for (int32_t count : type.joints) c->i32(count);             // 124: point joints, hinges, universal joints
    c->u32(type.pushExempt ? 1u : 0u);                           // 136
    c->f32(type.rest[0]);                                        // 140
    c->f32(type.rest[1]);                                        // 144
    c->u32(type.kind);                                           // 148
    c->f32(type.toughness);
    c->i32(type.stages);
    // Eight slots are filled whatever the list's length: the sample crate's three thresholds are
    // followed by five zeros.
    for (size_t i = 0; i < 8; ++i) c->f32(i < type.thresholds.size() ? type.thresholds[i] : 0.0f);
    // Toughness is at 152, stages at 156 and the thresholds at 160 to 191; zeros then run up to
    // the folder at 332, whose 64 bytes end the record at 396.
    c->zeros(332 - (c->size() - start));
    c->fixedText(type.folder, 64);
    c->zeros(kTypeSize - (c->size() - start));
}

}  // namespace

std::vector<uint8_t> writeLevelBin(const LevelBinDescription& level) {
    const std::vector<uint8_t> a = sectionA(level);
    const std::vector<uint8_t> b = sectionB(level);
    ByteWriter c;
    ByteWriter strings;
    c.u32(static_cast<uint32_t>(level.types.size()));
    for (const LevelBinType& type : level.types) typeRecord(&c, type);
    // A second pass, because the records stand together ahead of the offset blocks. A type's block
    // is seven words: three effects, three sounds and the idle effect, in the order of the types.
    for (const LevelBinType& type : level.types) {
        for (const LevelBinEffect& effect : type.effects) c.u32(addEffect(&strings, effect));
        for (const LevelBinSound& sound : type.sounds) c.u32(addSound(&strings, sound));
        c.u32(addEffect(&strings, type.idle));
    }
    ByteWriter file;
    const auto offsetA = kLevelBinHeaderSize;
    // With no definitions, nodes, NPCs or types, section A is 8 bytes and B and C are 4 each, so
    // the offsets are 24, 32 and 36 and the file is 40 bytes long.
    const auto offsetB = static_cast<uint32_t>(offsetA + a.size());
    const auto offsetC = static_cast<uint32_t>(offsetB + b.size());
    file.u32(offsetA);
    file.u32(offsetB);
    file.u32(offsetC);
    file.u32(static_cast<uint32_t>(a.size()));
    file.u32(static_cast<uint32_t>(b.size()));
    // The string area has no header entry of its own: it begins where section C ends, which is why
    // it must be appended directly after it.
    file.u32(static_cast<uint32_t>(c.size()));
    file.raw(a.data(), a.size());
    file.raw(b.data(), b.size());
    file.raw(c.bytes().data(), c.size());
    file.raw(strings.bytes().data(), strings.size());
    return file.take();
}

namespace {

// "destruction", "stage", "last" (and "idle" where allowed): the slot, or -1.
int eventSlot(const std::string& word, bool allowIdle) {
    if (word == "destruction") return 0;
    if (word == "stage") return 1;
    if (word == "last") return 2;
    if (allowIdle && word == "idle") return 3;
    return -1;
}

}  // namespace

// Splits at the first '=', so a value may hold further ones. A failed option can leave the type
// partly changed; parseLevelBinDescription drops such a type instead of storing it.
bool parseLevelBinTypeOption(const std::string& option, LevelBinType* type) {
    const size_t equals = option.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = option.substr(0, equals);
    const std::string value = option.substr(equals + 1);
    uint32_t number = 0;
    if (key == "stages") {
        if (!parseNumber(value, &number)) return false;
        type->stages = static_cast<int32_t>(number);
        return true;
    }
    if (key == "kind") {
        if (!parseNumber(value, &number)) return false;
        type->kind = number;
        return true;
    }
    if (key == "folder") {
        type->folder = value;
        return true;
    }
    if (key == "flags") {
        if (!parseNumber(value, &number)) return false;
        type->flags = number;
        return true;
    }
    if (key == "mass") return parseFloatList(value, type->mass, 2);
    if (key == "contact") return parseFloatList(value, type->contact, 2);
    if (key == "rest") return parseFloatList(value, type->rest, 2);
    if (key == "joints") {
        float counts[3] = {};
        if (!parseFloatList(value, counts, 3)) return false;
        // The counts are read as floats, and the conversion cuts off a fraction: "0,0,1" gives one
        // universal joint.
        for (int i = 0; i < 3; ++i) type->joints[i] = static_cast<int32_t>(counts[i]);
        return true;
    }
    if (key == "nopush") {
        if (!parseNumber(value, &number)) return false;
        type->pushExempt = number != 0;
        return true;
    }
    if (key == "toughness") return parseFloat(value, &type->toughness);
    if (key == "massword") return parseFloat(value, &type->massWord);
    if (key == "material") return parseNumber(value, &type->material);
    if (key == "explodes") {
        type->explodes = value;
        return !value.empty();
    }
    if (key == "thresholds") {
        std::stringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) {
            float threshold = 0.0f;
            // A repeated thresholds option goes on with the list already there, so the limit of 8
            // holds for the type as a whole; a ninth value is refused.
            if (!parseFloat(item, &threshold) || type->thresholds.size() >= 8) return false;
            type->thresholds.push_back(threshold);
        }
        return true;
    }
    return false;
}

// Needs at least one word. Both kinds of line take exactly four, and a second line for the same
// event replaces the first.
bool parseLevelBinEventLine(const std::vector<std::string>& words, LevelBinType* type, std::string* what) {
    uint32_t value = 0;
    if (words[0] == "effect") {
        const int slot = words.size() == 4 ? eventSlot(words[1], true) : -1;
        if (slot < 0 || !parseNumber(words[2], &value)) {
            *what = "expected effect <event> <parameter> <name>";
            return false;
        }
        // Slot 3 lies past the end of the effects array and stands for the separate idle field.
        // Sounds have no such field, so their lookup below does not accept "idle".
        LevelBinEffect& effect = slot == 3 ? type->idle : type->effects[slot];
        effect = LevelBinEffect{true, value, words[3]};
        return true;
    }
    const int slot = words.size() == 4 && words[0] == "sound" ? eventSlot(words[1], false) : -1;
    if (slot < 0) {
        *what = "expected sound <event> <bank> <sample>";
        return false;
    }
    type->sounds[slot] = LevelBinSound{true, words[2], words[3]};
    return true;
}

bool parseLevelBinDescription(const std::string& text, LevelBinDescription* level, std::string* error) {
    *level = {};
    const bool read = forEachDescriptionLine(
        text,
        [&](const std::vector<std::string>& w, std::string* what) {
            auto fail = [&](const std::string& message) {
                *what = message;
                return false;
            };
            uint32_t value = 0;
            if (w[0] == "node" || w[0] == "target" || w[0] == "tail") {
                if (w.size() != 2 || !parseNumber(w[1], &value)) return fail("expected " + w[0] + " <number>");
                if (w[0] == "node") level->nodeLinks.push_back(value);
                if (w[0] == "target") level->targets.push_back(value);
                // A second tail line replaces the size, where node and target lines add to their
                // lists.
                if (w[0] == "tail") level->tailBytes = value;
            } else if (w[0] == "npc") {
                std::vector<uint32_t> record;
                for (size_t i = 1; i < w.size(); ++i) {
                    if (!parseNumber(w[i], &value) || record.size() >= 41) return fail("bad npc word '" + w[i] + "'");
                    record.push_back(value);
                }
                level->npcs.push_back(record);
            } else if (w[0] == "type") {
                if (w.size() < 2) return fail("expected type <name> [options]");
                LevelBinType type;
                type.name = w[1];
                for (size_t i = 2; i < w.size(); ++i) {
                    if (!parseLevelBinTypeOption(w[i], &type)) return fail("bad type option '" + w[i] + "'");
                }
                // Stored once its options have all parsed; from here it is the type that effect
                // and sound lines change.
                level->types.push_back(type);
            } else if (w[0] == "effect" || w[0] == "sound") {
                if (level->types.empty()) return fail(w[0] + " before any type");
                return parseLevelBinEventLine(w, &level->types.back(), what);
            } else {
                std::string problem;
                // A false return means that the word is no NPC item at all; a bad line of a known
                // item is reported through problem instead.
                if (!parseNpcLine(w, &level->named, &problem)) return fail("unknown item '" + w[0] + "'");
                if (!problem.empty()) return fail(problem);
            }
            return true;
        },
        error);
    if (!read) return false;
    // sectionA writes either the definitions or the raw graph, so accepting both would drop the
    // raw lines without a word.
    if (level->named.hasDefinitions() &&
        (!level->nodeLinks.empty() || !level->targets.empty() || level->tailBytes != 0)) {
        *error = "named NPC definitions and raw node, target or tail lines cannot share section A";
        return false;
    }
    return true;
}

LevelBinDescription sampleLevelBin() {
    LevelBinDescription level;
    level.nodeLinks = {2, 0, 1};
    // Both offsets fall inside the 16-byte tail that follows the offset array.
    level.targets = {0, 8};
    level.tailBytes = 16;
    level.npcs = {{1, 2, 3}, {4}};
    LevelBinType fallback;
    fallback.name = "default";
    LevelBinType crate;
    crate.name = "crate";
    crate.stages = 3;
    crate.thresholds = {0.0f, 10.0f, 20.0f};
    crate.effects[0] = LevelBinEffect{true, 7, "crate_smash"};
    crate.sounds[0] = LevelBinSound{true, "FURN", "WOODBREAK"};
    LevelBinType barrel;
    barrel.name = "barrel";
    barrel.kind = 6;
    barrel.folder = "props";
    barrel.idle = LevelBinEffect{true, 2, "barrel_drip"};
    barrel.sounds[2] = LevelBinSound{true, "BANK5", "CLANG"};
    level.types = {fallback, crate, barrel};
    return level;
}

// The named NPCs need a seed of their own, because definitions take the place of the raw graph
// that the sample and graph seeds carry in section A.
std::vector<std::pair<std::string, std::vector<uint8_t>>> levelBinFuzzSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("empty_level.bin", writeLevelBin(LevelBinDescription{}));
    seeds.emplace_back("sample_level.bin", writeLevelBin(sampleLevelBin()));
    LevelBinDescription graphOnly;
    graphOnly.nodeLinks = {3, 1};
    graphOnly.targets = {0, 4, 12};
    graphOnly.tailBytes = 20;
    seeds.emplace_back("graph_level.bin", writeLevelBin(graphOnly));
    LevelBinDescription npcs;
    std::string error;
    parseLevelBinDescription(
        "definition guard\n"
        "response state_anim event_see_enemy state_mental 1\n"
        "response state_anim event_hear_noise state_cower\n"
        "definition driver listen=event_arrived,event_force\n"
        "response state_driver event_arrived state_anim 0\n"
        "param anim loop 31 32\n"
        "param mental squad preanim 40\n"
        "param driver van road enter exit\n"
        "placement first side=3 definition=1 state=state_anim param=0\n"
        "placement second definition=0 state=-1\n",
        &npcs, &error);
    seeds.emplace_back("npc_level.bin", writeLevelBin(npcs));
    return seeds;
}

}  // namespace tools
