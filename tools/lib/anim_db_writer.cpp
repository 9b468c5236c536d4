/*
 * Turns a text list of animations, one entry a line, into the two byte images of an animation
 * database. The parser builds each entry's animation in memory, from a file or from the generators
 * of ani_writer.h, and the writer then lays out one record an entry in one image and the animation
 * bytes in the other. A record's place is the entry's place in the list, so order matters and gaps
 * must be filled with empty entries. A ready-made list holding a single walk can be written
 * without any text.
 */
#include "lib/anim_db_writer.h"

#include "base/text/name_hash.h"
#include "lib/ani_writer.h"
#include "lib/byte_writer.h"
#include "lib/description_text.h"
#include "lib/input_file.h"

#include <filesystem>

namespace tools {

// An entry without animation gets offset 0 and size 0. The first animation stored also starts at
// offset 0, so the size tells the two apart.
AnimDbFiles writeAnimDb(const std::vector<AnimDbEntry>& entries) {
    ByteWriter ent;
    ByteWriter dat;
    for (const AnimDbEntry& entry : entries) {
        uint32_t offset = 0;
        if (!entry.animation.empty()) {
            // Chunk padding inside an animation is counted from that animation's own start, so a
            // start on a multiple of 16 keeps it in step with the whole image. The offset is taken
            // after the padding: a first animation of 100 bytes puts the second at 112.
            dat.alignTo(16);
            offset = static_cast<uint32_t>(dat.bytes().size());
            dat.raw(entry.animation.data(), entry.animation.size());
        }
        ent.u32(offset);
        ent.u32(static_cast<uint32_t>(entry.animation.size()));
        ent.u32(entry.morphMap);
        // The record holds this hash, not the name's text, and names are not checked for
        // duplicates here.
        ent.u32(STRING_hashNoCase(0, entry.name.c_str()));
        ent.u32(entry.flags);
        ent.f32(entry.speed);
        for (float v : entry.vector) ent.f32(v);
        ent.u32(entry.word);
    }
    return AnimDbFiles{ent.bytes(), dat.bytes()};
}

namespace {

bool animDbOption(const std::string& word, AnimDbEntry* entry, std::string* what) {
    // The split is at the first equals sign. Without one the whole word is the key and the value
    // is empty.
    const size_t equals = word.find('=');
    const std::string key = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    // Stays false for an unknown key, which is thus reported like a bad value.
    bool ok = false;
    if (key == "flags") ok = parseNumber(value, &entry->flags);
    if (key == "speed") ok = parseFloat(value, &entry->speed);
    if (key == "morph") ok = parseNumber(value, &entry->morphMap);
    if (key == "vector") ok = parseFloatList(value, entry->vector, 3);
    if (key == "word") ok = parseNumber(value, &entry->word);
    if (!ok) *what = "bad option \"" + word + "\"";
    return ok;
}

}  // namespace

// Entries of the lines read before a failing one stay in the list.
bool parseAnimDbList(const std::string& text, const std::string& folder, std::vector<AnimDbEntry>* entries,
                     std::string* error) {
    entries->clear();
    return forEachDescriptionLine(
        text,
        [&](const std::vector<std::string>& words, std::string* what) {
            const std::string& kind = words[0];
            // Index of the first option word: 2 after kind and name, 3 for the kinds that take one
            // more argument.
            size_t options = 2;
            AnimDbEntry entry;
            if (kind == "fill") {
                uint32_t count = 0;
                if (words.size() != 2 || !parseNumber(words[1], &count)) {
                    *what = "expected fill <count>";
                    return false;
                }
                // The count is the list's total length, not a number to add: after three entries,
                // fill 5 adds unused_3 and unused_4, and fill 2 adds nothing.
                while (entries->size() < count) {
                    AnimDbEntry unused;
                    unused.name = "unused_" + std::to_string(entries->size());
                    entries->push_back(unused);
                }
                return true;
            }
            const bool crouchWalk = kind == "crouchwalk";
            const bool travels = kind == "walk" || crouchWalk;
            if (words.size() < 2 || (kind != "anim" && kind != "walk" && kind != "stand" && kind != "pose" &&
                                     kind != "blow" && kind != "headblow" && kind != "throw" && kind != "sweep" &&
                                     kind != "crouch" && !crouchWalk && kind != "placeholder" && kind != "fall")) {
                *what =
                    "expected anim, walk, stand, crouch, crouchwalk, sweep, pose, blow, headblow, throw, fall, "
                    "placeholder or "
                    "fill "
                    "with a name";
                return false;
            }
            entry.name = words[1];
            // A placeholder matches no branch below and keeps its animation empty.
            if (kind == "anim") {
                if (words.size() < 3) {
                    *what = "expected anim <name> <file.ani>";
                    return false;
                }
                // An absolute path in the list replaces the folder.
                const std::string path = (std::filesystem::path(folder) / words[2]).string();
                if (!readInputFile(path, &entry.animation, what)) return false;
                options = 3;
            } else if (kind == "walk") {
                entry.animation = writeAni(walkCycleAni());
            } else if (kind == "stand") {
                entry.animation = writeAni(standAni());
            } else if (kind == "crouch") {
                entry.animation = writeAni(crouchAni(false));
            } else if (crouchWalk) {
                entry.animation = writeAni(crouchAni(true));
            } else if (kind == "blow") {
                entry.animation = writeAni(blowAni());
            } else if (kind == "headblow") {
                entry.animation = writeAni(headBlowAni());
            } else if (kind == "throw") {
                entry.animation = writeAni(blowAni(30.0f, false));
            } else if (kind == "sweep") {
                entry.animation = writeAni(turnSweepAni());
            } else if (kind == "fall") {
                if (words.size() < 3 || (words[2] != "back" && words[2] != "front")) {
                    *what = "expected fall <name> <back|front>";
                    return false;
                }
                entry.animation = writeAni(fallAni(words[2] == "back"));
                options = 3;
            } else if (kind == "pose") {
                if (words.size() < 3 || (words[2] != "one" && words[2] != "both")) {
                    *what = "expected pose <name> <one|both>";
                    return false;
                }
                entry.animation = writeAni(weaponPoseAni(words[2] == "both"));
                options = 3;
            }
            for (size_t i = options; i < words.size(); ++i) {
                // A walk's travel per cycle (x, y): side-steps, back-steps and cycles on the spot.
                float stride[2] = {0.0f, 0.0f};
                // Other kinds fall through to animDbOption, which does not know this key and
                // refuses it. The 7 below is the length of the prefix.
                if (travels && words[i].rfind("travel=", 0) == 0) {
                    if (!parseFloatList(words[i].substr(7), stride, 2)) {
                        *what = "bad option \"" + words[i] + "\"";
                        return false;
                    }
                    // Replaces the animation built above with the default stride; flags and the
                    // other fields are kept, so the order of options does not matter.
                    entry.animation = writeAni(crouchWalk ? crouchAni(true, stride[0], stride[1])
                                                          : walkCycleAni(stride[0], stride[1]));
                    continue;
                }
                // A blow's length in frames (the arm's swing and its hit window fit into it).
                if (kind == "blow" && words[i].rfind("frames=", 0) == 0) {
                    float frames = 0.0f;
                    // blowAni holds the arm out from frame 8 to ten frames before the end: 19
                    // frames give key times 0, 8, 9 and 18, while 18 would put two keys at frame
                    // 8. The negated test also refuses NaN.
                    if (!parseFloat(words[i].substr(7), &frames) || !(frames >= 19.0f && frames <= 600.0f)) {
                        *what = "bad option \"" + words[i] + "\" (a blow of 19 to 600 frames)";
                        return false;
                    }
                    entry.animation = writeAni(blowAni(frames));
                    continue;
                }
                if (kind == "placeholder") {
                    *what = "a placeholder takes no options";
                    return false;
                }
                if (!animDbOption(words[i], &entry, what)) return false;
            }
            // Reached only when every option was read, so a failing line adds no entry.
            entries->push_back(entry);
            return true;
        },
        error);
}

// Eleven empty entries take indices 0 to 10, which puts the walk at index 11. The loop flag is set
// here by hand; a walk line in a list gets its flags from its own option.
std::vector<AnimDbEntry> walkAnimDbEntries(const std::string& walkName) {
    std::vector<AnimDbEntry> entries(11);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = "reserved" + std::to_string(i);
    AnimDbEntry walk;
    walk.name = walkName;
    walk.animation = writeAni(walkCycleAni());
    walk.flags = 0x2;  // loops
    entries.push_back(walk);
    return entries;
}

}  // namespace tools
