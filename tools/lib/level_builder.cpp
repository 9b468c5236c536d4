/*
 * Turns one text description of a level into the set of files that make up its folder.
 * levelReadText sorts the text line by line into a LevelText, where later lines may add to the
 * section, type or cutscene an earlier one opened. buildLevelFiles then derives the files from
 * that state in memory, with names relative to the level folder, and writeLevelFolder puts them on
 * disk. Cell lines are passed on to the cellport parser, while set-up, objective, timer, speech
 * and entity text is copied through with little or no checking. Two built-in descriptions close
 * the file, the second made by editing the first.
 */
#include "level_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "ani_writer.h"
#include "audio_ini_writer.h"
#include "byte_writer.h"
#include "cell_scene_writer.h"
#include "cellport_writer.h"
#include "collision_bin_writer.h"
#include "cpr_writer.h"
#include "cutscene_writer.h"
#include "description_text.h"
#include "ins_writer.h"
#include "level_bin_writer.h"
#include "lmd_writer.h"
#include "smd_writer.h"
#include "texture_file_writer.h"

namespace tools {

namespace {

// One section's block in the set-up file. buildLevelFiles writes the head, then startLine if there
// is one, then lines in the order they were added.
struct LevelSectionText {
    std::string head;
    std::string startLine;
    // Words of the section line itself (alert, checkpoint, skybox) come first, then the load and
    // objective lines that follow it in the text.
    std::vector<std::string> lines;
};

// One "model" line. buildLevelFiles makes three files from it under "furn": a collision shape, a
// mesh and a texture, all named after the model.
struct LevelModelText {
    std::string name;
    float size[3] = {1.0f, 1.0f, 1.0f};
    // The box's centre in the model's frame: a hand-held model's frame is the hand's.
    float at[3] = {0.0f, 0.0f, 0.0f};
    // Alpha in the top byte, then red, green and blue. The default is opaque white.
    uint32_t colour = 0xFFFFFFFFu;
    // A model that the model lighting does not reach (held in a hand): its texture as it is.
    bool unlit = false;
};

// What levelReadText gathers and buildLevelFiles uses up. Checks that need the whole text, such as
// whether a furniture line's cell exists, wait until the second step, so lines may name cells that
// come later.
struct LevelText {
    std::string cellport;  // the CELLPORT.BIN lines; others blanked, so line numbers hold
    // Names of cells that get a collision entry without a model in it.
    std::vector<std::string> noCollision;
    // The level's own types. "default" is refused here, because buildLevelFiles puts it in front
    // of them.
    std::vector<LevelBinType> types;
    NpcLevelText npcs;
    std::vector<LevelModelText> models;
    // Per cell, in the order first named: the cell and its instances' text lines.
    std::vector<std::pair<std::string, std::string>> instances;
    // The last entry is the open one: load and objective lines are added to it.
    std::vector<LevelSectionText> sections;
    // Text of the "setup" lines, which goes to the head of the set-up file, before the blocks that
    // buildLevelFiles adds.
    std::string setup;
    std::string objectives;  // the lines of "objectives.ini"; empty: no such file
    std::string timers;      // the lines of "timers.ini"; empty: no such file
    std::string speech;      // the lines of the speech table ("speech/<set-up name>"); empty: none
    // The rows after the "entities" line, unparsed and with their comments.
    std::string entities;
    // Per cutscene, in the order first named: its name and time sections.
    std::vector<std::pair<std::string, std::vector<CutsceneSection>>> cutscenes;
    // The DisplayText files beside the cutscenes, by file name in the order first named.
    std::vector<std::pair<std::string, CutsceneTextFile>> cutsceneTexts;
    std::string levelPath;  // the level folder inside the data tree; empty: not given
    std::vector<AudioIniSection> audio;
    std::vector<LevelFile> animations;  // "path" lines: the files they make
};

// "cutscene <name> <time> <command> [arguments]": the time in seconds, or "f<n>" in frames; a
// line at the time of the name's last section joins it.
bool levelReadCutsceneLine(const std::vector<std::string>& words, LevelText* level, std::string* what) {
    // The shortest line has a command without arguments: the keyword, name, time and command make
    // four words.
    if (words.size() < 4) {
        *what = "cutscene: expected cutscene <name> <seconds or f<frames>> <command> [arguments]";
        return false;
    }
    CutsceneSection section;
    const std::string& time = words[2];
    // "f15" means frame 15 and "0.5" half a second. The letter is skipped before the number is
    // read.
    section.byFrame = !time.empty() && time[0] == 'f';
    char* end = nullptr;
    const char* number = time.c_str() + (section.byFrame ? 1 : 0);
    section.at = std::strtof(number, &end);
    // The number has to use up the whole word: "f" alone has no digits and "2x" leaves a rest, so
    // both are refused.
    if (end == number || *end != '\0') {
        *what = "cutscene: bad time '" + time + "'";
        return false;
    }
    auto named = std::find_if(level->cutscenes.begin(), level->cutscenes.end(),
                              [&](const auto& cutscene) { return cutscene.first == words[1]; });
    if (named == level->cutscenes.end()) {
        level->cutscenes.emplace_back(words[1], std::vector<CutsceneSection>{});
        // Adding an element may move the vector's storage, so the iterator has to be taken again
        // from the new end.
        named = level->cutscenes.end() - 1;
    }
    const std::vector<std::string> command(words.begin() + 3, words.end());
    // Checked before a section is opened for it, so that a refused command leaves no empty time
    // section behind.
    if (!checkCutsceneCommand(command, what)) {
        *what = "cutscene: " + *what;
        return false;
    }
    std::vector<CutsceneSection>& sections = named->second;
    // The unit counts as well as the number, so "0" and "f0" open separate sections, while "1" and
    // "1.0" share one. Going back to an earlier time opens a new section, since the comparison is
    // with the last one alone.
    if (sections.empty() || sections.back().byFrame != section.byFrame || sections.back().at != section.at) {
        sections.push_back(section);
    }
    // For "cutscene intro 0 CameraCutTo 2 intro_cam" the stored command is the three words from
    // CameraCutTo on; the name and time are kept by the entry and its section.
    sections.back().commands.emplace_back(words.begin() + 3, words.end());
    return true;
}

// "cutscenetext <file> <key> <values>": a line of a DisplayText file beside the cutscenes. Keys:
// teletype, scroll (the kind), font <name>, size <w> <h>, startpos <x> <y>, colour <r> <g> <b> <a>,
// delay <seconds>, text <words...> (the rest of the line).
bool levelReadCutsceneTextLine(const std::vector<std::string>& words, LevelText* level, std::string* what) {
    if (words.size() < 3) {
        *what = "cutscenetext: expected cutscenetext <file> <key> [values]";
        return false;
    }
    // Lines of one file need not stand together: the entry is found again by name, and keys that
    // are not given keep the defaults of CutsceneTextFile.
    auto named = std::find_if(level->cutsceneTexts.begin(), level->cutsceneTexts.end(),
                              [&](const auto& text) { return text.first == words[1]; });
    if (named == level->cutsceneTexts.end()) {
        level->cutsceneTexts.emplace_back(words[1], CutsceneTextFile{});
        named = level->cutsceneTexts.end() - 1;
    }
    CutsceneTextFile& file = named->second;
    const std::string& key = words[2];
    const size_t values = words.size() - 3;
    // Reads exactly count numbers from the words after the key; one too many fails like one too
    // few. A bad number in the middle leaves the ones before it stored, which does no harm because
    // the caller stops at the failure.
    auto numbers = [&](float* out, size_t count) {
        if (values != count) return false;
        for (size_t i = 0; i < count; ++i) {
            if (!parseFloat(words[3 + i], &out[i])) return false;
        }
        return true;
    };
    bool fits = true;
    if (key == "teletype" || key == "scroll") {
        // The two keys set the same field, so the later line decides the kind.
        file.teletype = key == "teletype";
        fits = values == 0;
    } else if (key == "font") {
        fits = values == 1;
        if (fits) file.font = words[3];
    } else if (key == "size") {
        fits = numbers(file.size, 2);
    } else if (key == "startpos") {
        fits = numbers(file.startPos, 2);
    } else if (key == "colour") {
        fits = numbers(file.colour, 4);
    } else if (key == "delay") {
        fits = numbers(&file.letterDelay, 1);
    } else if (key == "text") {
        file.text.clear();
        // The words are joined by single spaces, so runs of spaces in the line are not kept. A
        // second text line replaces the first instead of adding to it.
        for (size_t i = 3; i < words.size(); ++i) file.text += (i > 3 ? " " : "") + words[i];
    } else {
        *what = "cutscenetext: unknown key '" + key + "'";
        return false;
    }
    if (!fits) *what = "cutscenetext: bad values for '" + key + "'";
    return fits;
}

// Decides which rows levelReadText hands to parseCellportDescription. It is asked before the other
// keywords, so a word added here hides a keyword of the same name there, and a cellport word left
// out is reported as an unknown line.
bool levelIsCellportWord(const std::string& word) {
    static const char* const kWords[] = {"cell",  "subbox", "blockb", "grid1", "grid2",
                                         "light", "ref",    "portal", "door"};
    for (const char* w : kWords) {
        if (word == w) return true;
    }
    return false;
}

// Gives "yard" for the word "cell=yard" and the key "cell". Another key and an empty value both
// give an empty string, so callers that test for empty treat "cell=" as a word they do not know.
std::string levelValueOf(const std::string& word, const char* key) {
    const std::string prefix = std::string(key) + "=";
    return word.compare(0, prefix.size(), prefix) == 0 ? word.substr(prefix.size()) : std::string();
}

// One "section" line: the INI block head and its "cell" line.
bool levelReadSectionLine(const std::vector<std::string>& words, LevelSectionText* section, std::string* what) {
    uint32_t number = 0;
    if (words.size() < 2 || !parseNumber(words[1], &number)) {
        *what = "section: expected a section number";
        return false;
    }
    // Built from the parsed number and not from the word, so that the head holds plain decimal
    // digits.
    section->head = "[section " + std::to_string(number) + "]";
    std::string cell;
    std::string pos;
    std::string angle;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!levelValueOf(w, "cell").empty()) {
            cell = levelValueOf(w, "cell");
        } else if (!levelValueOf(w, "pos").empty()) {
            float value = 0.0f;
            std::string p = levelValueOf(w, "pos");
            std::istringstream parts(p);
            int n = 0;
            for (std::string part; std::getline(parts, part, ',');) {
                // The parts are parsed to check them, but their values are dropped: the text as
                // given goes into the file. A fourth part fails here, and fewer than three fail
                // after the loop.
                if (n >= 3 || !parseFloat(part, &value)) {
                    *what = "section: pos= wants x,y,z";
                    return false;
                }
                ++n;
            }
            if (n != 3) {
                *what = "section: pos= wants x,y,z";
                return false;
            }
            pos = p;
            // The INI line wants spaces between the numbers: "20,0,0.1" becomes "20 0 0.1".
            for (char& c : pos) {
                if (c == ',') c = ' ';
            }
        } else if (!levelValueOf(w, "angle").empty()) {
            angle = levelValueOf(w, "angle");
        } else if (!levelValueOf(w, "alert").empty()) {
            // Added to lines straight away, so these keep the order they have on the section line.
            section->lines.push_back("alert " + levelValueOf(w, "alert"));
        } else if (!levelValueOf(w, "checkpoint").empty()) {
            section->lines.push_back("checkpoint " + levelValueOf(w, "checkpoint"));
        } else if (!levelValueOf(w, "skybox").empty()) {
            section->lines.push_back("skybox " + levelValueOf(w, "skybox"));
        } else {
            *what = "section: unknown word '" + w + "'";
            return false;
        }
    }
    // The words may come in any order, so the line is put together once they have all been read.
    // Its fields go by position, which is why an angle is written only behind a pos, and both only
    // behind a cell. The sample's section 2 gives "cell yard 20 0 0.1 90".
    if (!cell.empty()) {
        section->startLine = "cell " + cell;
        if (!pos.empty()) section->startLine += " " + pos + (angle.empty() ? "" : " " + angle);
    }
    return true;
}

// box= is required and the other words are optional, in any order. The entry the caller has added
// is filled in place.
bool levelReadModelLine(const std::vector<std::string>& words, LevelModelText* model, std::string* what) {
    if (words.size() < 3) {
        *what = "model: expected model <name> box=x,y,z [at=x,y,z] [colour=AARRGGBB] [unlit]";
        return false;
    }
    model->name = words[1];
    bool box = false;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A box= whose numbers do not parse falls through the tests below and ends up as a bad
        // word, while one that parses with a size of 0 or less gets the message about sizes.
        if (w.compare(0, 4, "box=") == 0 && parseFloatList(w.substr(4), model->size, 3)) {
            box = model->size[0] > 0.0f && model->size[1] > 0.0f && model->size[2] > 0.0f;
            // Leaves box false, so the check after the loop reports it.
            if (!box) break;
        } else if (w.compare(0, 3, "at=") == 0) {
            if (!parseFloatList(w.substr(3), model->at, 3)) {
                *what = "model: at= wants three numbers";
                return false;
            }
        } else if (w == "unlit") {
            model->unlit = true;
        } else if (w.compare(0, 7, "colour=") != 0 || !parseNumber("0x" + w.substr(7), &model->colour)) {
            *what = "model: bad word '" + w + "'";
            return false;
        }
    }
    if (!box) *what = "model: box= wants three sizes above 0";
    return box;
}

// A "furniture <cell> <name> <model> [options]" line: the instance's line in
// its cell's instance file, checked as that file's reader checks it.
bool levelReadFurnitureLine(const std::vector<std::string>& words, LevelText* level, std::string* what) {
    if (words.size() < 4) {
        *what = "furniture: expected furniture <cell> <name> <model> [pos=x,y,z] [rot=x,y,z] [scale=x,y,z]";
        return false;
    }
    std::string line = "instance";
    // Drops the keyword and the cell: "furniture entry crate1 crate pos=1.5,2,0.4" becomes
    // "instance crate1 crate pos=1.5,2,0.4".
    for (size_t i = 2; i < words.size(); ++i) line += " " + words[i];
    // The parsed records are thrown away. Parsing here serves to report a mistake at its line of
    // the level text; buildLevelFiles parses the cell's joined lines again.
    std::vector<InsRecord> records;
    std::string error;
    // The reader sees a text of one line, so its own line number would mislead. Everything up to
    // the colon and the space after it is cut, and levelReadText puts the right number in front.
    if (!parseInsDescription(line, &records, &error)) {
        *what = "furniture: " + error.substr(error.find(':') + 2);
        return false;
    }
    // Instances are grouped by cell, because a cell gets one instance file. Within it they keep
    // the order of the text.
    for (auto& cell : level->instances) {
        if (cell.first == words[1]) {
            cell.second += line + "\n";
            return true;
        }
    }
    level->instances.emplace_back(words[1], line + "\n");
    return true;
}

// audio <default|cell|swap> [cell ...] [misc=] [speech=] [ambient=] [music=] [reverb=]
bool levelReadAudioLine(const std::vector<std::string>& words, LevelText* level, std::string* what) {
    if (words.size() < 2 || (words[1] != "default" && words[1] != "cell" && words[1] != "swap")) {
        *what = "expected audio <default|cell|swap> [cell ...] [key=value ...]";
        return false;
    }
    AudioIniSection section;
    section.head = words[1];
    for (size_t i = 2; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        // A word without '=' is a cell name, wherever it stands: "audio cell yard ambient=yardhum"
        // has the one cell yard.
        if (equals == std::string::npos) {
            section.cells.push_back(words[i]);
            continue;
        }
        const std::string key = words[i].substr(0, equals);
        const std::string value = words[i].substr(equals + 1);
        // Points at the section's field for the key, so that one assignment serves all five. A key
        // given twice keeps its last value.
        std::string* field = key == "misc"      ? &section.misc
                             : key == "speech"  ? &section.speech
                             : key == "ambient" ? &section.ambient
                             : key == "music"   ? &section.music
                             : key == "reverb"  ? &section.reverb
                                                : nullptr;
        if (field == nullptr) {
            *what = "audio: unknown key '" + key + "'";
            return false;
        }
        *field = value;
    }
    level->audio.push_back(section);
    return true;
}

// A "path" line: an animation of one bone that moves from one place to another at an even pace
// over the frames, then stays.
bool levelReadPathLine(const std::vector<std::string>& words, LevelText* level, std::string* what) {
    const char* usage = "path: expected path <file> frames=<n> from=x,y,z to=x,y,z";
    // Five words leave room for exactly three options. Since all three flags must be set at the
    // end, a repeated or unknown option is caught by the flag that stays false.
    if (words.size() != 5) {
        *what = usage;
        return false;
    }
    float frames = 0.0f;
    float from[3] = {};
    float to[3] = {};
    bool haveFrames = false;
    bool haveFrom = false;
    bool haveTo = false;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!levelValueOf(w, "frames").empty()) {
            // With at least 2 frames the end key, at frames - 1, comes after the start key at 0;
            // with 1 frame both would fall on the same time.
            haveFrames = parseFloat(levelValueOf(w, "frames"), &frames) && frames >= 2.0f;
        } else if (!levelValueOf(w, "from").empty()) {
            haveFrom = parseFloatList(levelValueOf(w, "from"), from, 3);
        } else if (!levelValueOf(w, "to").empty()) {
            haveTo = parseFloatList(levelValueOf(w, "to"), to, 3);
        }
    }
    if (!haveFrames || !haveFrom || !haveTo) {
        *what = usage;
        return false;
    }
    AniDescription ani;
    ani.length = frames;
    AniBone bone;
    // One rotation key at the start and no other: the bone moves without turning.
    bone.rotations = {{0.0f, {0.0f, 0.0f, 0.0f, 1.0f}}};
    // A played-out animation rests on its last whole frame.
    bone.positions = {{0.0f, {from[0], from[1], from[2]}}, {frames - 1.0f, {to[0], to[1], to[2]}}};
    ani.bones.push_back(bone);
    // The finished file is kept under the name from the line, so it lands where that name says,
    // relative to the level folder. The sample's cargo path has 90 frames, with position keys at 0
    // and 89.
    level->animations.emplace_back(words[1], writeAni(ani));
    return true;
}

// Reads the rows in order and stops at the first bad one, with its number counted from 1. What was
// gathered before the failure stays in level, so a caller must not use it then.
bool levelReadText(const std::string& text, LevelText* level, std::string* error) {
    std::istringstream rows(text);
    std::string row;
    int number = 0;
    bool inEntities = false;
    while (std::getline(rows, row)) {
        ++number;
        // Nothing ends the entities part: once it is open, every further row belongs to it, even
        // one that begins with another keyword. Lines of other kinds therefore have to come before
        // it.
        if (inEntities) {
            level->entities += row + "\n";
            level->cellport += "\n";
            continue;
        }
        const std::vector<std::string> words = descriptionWords(row);
        if (!words.empty() && levelIsCellportWord(words[0])) {
            // The whole row is passed on unread; its syntax is checked when buildLevelFiles parses
            // the cellport text.
            level->cellport += row + "\n";
            continue;
        }
        level->cellport += "\n";
        if (words.empty()) continue;
        std::string what;
        const std::string& key = words[0];
        if (key == "entities") {
            inEntities = true;
        } else if (key == "levelpath" && words.size() == 2) {
            level->levelPath = words[1];
        } else if (key == "nocollision" && words.size() == 2) {
            level->noCollision.push_back(words[1]);
        } else if (key == "cutscene") {
            if (!levelReadCutsceneLine(words, level, &what)) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "cutscenetext") {
            if (!levelReadCutsceneTextLine(words, level, &what)) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "section") {
            // Added before the line is read, because the reader fills it in place. A failure ends
            // the whole read, so a half-filled entry is not used.
            level->sections.emplace_back();
            if (!levelReadSectionLine(words, &level->sections.back(), &what)) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if ((key == "load" || key == "objective") && words.size() == 2) {
            if (level->sections.empty()) {
                *error = "line " + std::to_string(number) + ": " + key + " before any section";
                return false;
            }
            level->sections.back().lines.push_back(key + " " + words[1]);
        } else if (key == "definition" || key == "response" || key == "param" || key == "placement") {
            // The return value tells whether the word is an NPC item, which the test above has
            // settled already; a bad line shows in what.
            parseNpcLine(words, &level->npcs, &what);
            if (!what.empty()) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "type") {
            LevelBinType type;
            type.name = words.size() >= 2 ? words[1] : std::string();
            // Goes on after a bad option, so with several of them the last one is reported.
            for (size_t i = 2; i < words.size() && !type.name.empty(); ++i) {
                if (!parseLevelBinTypeOption(words[i], &type)) what = "type: bad option '" + words[i] + "'";
            }
            if (type.name.empty()) what = "type: expected type <name> [options]";
            // buildLevelFiles adds that type itself as the first one, and a second of the same
            // name would stand beside it.
            if (type.name == "default") what = "type: \"default\" is always there";
            if (!what.empty()) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
            level->types.push_back(type);
        } else if (key == "effect" || key == "sound") {
            if (level->types.empty()) what = key + " before any type";
            // Works on the type read last, as in parseLevelBinDescription, so a type's effect and
            // sound lines have to follow it before the next type line.
            if (what.empty() && !parseLevelBinEventLine(words, &level->types.back(), &what)) what = key + ": " + what;
            if (!what.empty()) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "model" || key == "furniture") {
            // Only models are filled in place; a furniture line is stored by its reader, which
            // first has to find the cell's group.
            if (key == "model") level->models.emplace_back();
            const bool good = key == "model" ? levelReadModelLine(words, &level->models.back(), &what)
                                             : levelReadFurnitureLine(words, level, &what);
            if (!good) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "path") {
            if (!levelReadPathLine(words, level, &what)) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "audio") {
            if (!levelReadAudioLine(words, level, &what)) {
                *error = "line " + std::to_string(number) + ": " + what;
                return false;
            }
        } else if (key == "setup" || key == "objectives" || key == "timers" || key == "speech") {
            // The rest is taken from the raw row and not from the split words, so its spacing
            // stays as written. The keyword is the row's first word, so the first match is the
            // keyword itself.
            const size_t at = row.find(key);
            std::string& file = key == "setup"        ? level->setup
                                : key == "objectives" ? level->objectives
                                : key == "timers"     ? level->timers
                                                      : level->speech;
            // The space after the keyword is kept: "setup [bloom]" adds " [bloom]" as a line.
            // Lines of one keyword join in text order, even with other lines between them.
            file += row.substr(at + key.size()) + "\n";
        } else {
            *error = "line " + std::to_string(number) + ": unknown line '" + key + "'";
            return false;
        }
    }
    return true;
}

// A furniture model's texture: its colour framed by a darker edge, as planks round a crate.
std::vector<uint8_t> levelModelWim(uint32_t colour) {
    // Each colour channel is cut to three fifths in whole numbers, and alpha is set to opaque.
    // FFB08040 gives 176 x 3 / 5 = 105, 128 x 3 / 5 = 76 and 64 x 3 / 5 = 38, which is FF694C26.
    const uint32_t edge = 0xFF000000u | (((colour >> 16 & 0xFF) * 3 / 5) << 16) |
                          (((colour >> 8 & 0xFF) * 3 / 5) << 8) | ((colour & 0xFF) * 3 / 5);
    return writeWim(
        {makeWimImage(WimFormat::A8R8G8B8, 32, 32, false, 1, [colour, edge](uint32_t, uint32_t x, uint32_t y) {
            // The frame is two texels wide on every side: 0 and 1, then 30 and 31 of the 32.
            return x < 2 || y < 2 || x > 29 || y > 29 ? edge : colour;
        })});
}

// A furniture model of one box: moved as a whole, so its part carries its own transform, and
// (unless made unlit) lit, so that the model lighting's lights and ambient colour (the cell's level lights and the
// point lights near it) shade its texture. Its texture is "furn/<name>.wim" of the level (none
// without a level path: the default texture).
LmdMesh levelModelMesh(const LevelModelText& model, const std::string& levelPath) {
    LmdMesh mesh;
    mesh.partTransforms = true;
    mesh.names = {model.name};
    // Names the texture without its extension, for example "places/sample/s01/furn\crate". It must
    // match the "furn/<name>.wim" that buildLevelFiles writes for the model.
    const std::string texture = levelPath.empty() ? std::string() : levelPath + "/furn\\" + model.name;
    mesh.materials.push_back(LmdMeshMaterial{model.name, texture, model.unlit});
    LmdMeshPart box = lmdBoxPart(model.name, model.name, model.size, model.colour);
    // Moves the box inside the model's frame by shifting its vertices. buildLevelFiles gives the
    // collision shape the same offset, and the two must agree, or the model would be hit beside
    // where it is seen.
    for (LmdMeshVertex& vertex : box.vertices) {
        for (int axis = 0; axis < 3; ++axis) vertex.position[axis] += model.at[axis];
    }
    mesh.parts.push_back(std::move(box));
    return mesh;
}

// Copies the characters as they are, with no terminating zero and no change of line ends.
std::vector<uint8_t> levelTextBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// The two text parses come first, and files is cleared once both have passed. A later failure,
// such as furniture in an unknown cell, leaves the files made so far in the list, so the list
// counts only when the result is true. setupName goes in without an extension, because it names
// both the ".ini" and the speech file.
bool buildLevelFiles(const std::string& text, const std::string& setupName, std::vector<LevelFile>* files,
                     std::string* error) {
    LevelText level;
    if (!levelReadText(text, &level, error)) return false;
    CellportDescription cellport;
    if (!parseCellportDescription(level.cellport, &cellport, error)) return false;
    files->clear();
    files->emplace_back("cells/CELLPORT.BIN", writeCellport(cellport));

    // One entry per cell file, in the order of the cells. The entries carry no names, so their
    // position alone ties them to a cell.
    std::vector<CollisionBinCell> collision;
    const std::string textureFolder = level.levelPath.empty() ? std::string() : level.levelPath + "/cells";
    for (size_t i = 0; i < cellport.cells.size(); ++i) {
        const CellportCell& cell = cellport.cells[i];
        // A first cell named "setup" holds settings and no room, so it gets neither files nor a
        // collision entry. In the sample "entry" is cell 1 and collision entry 0. A cell of that
        // name further down is treated as a room.
        if (i == 0 && cell.name == "setup") continue;
        // The file is written empty.
        files->emplace_back("cells/" + cell.name + ".wcd", std::vector<uint8_t>());
        // One mesh feeds the drawn model, the tree file and the collision model, so the three
        // cannot drift apart.
        const LmdMesh scene = cellSceneMesh(cell, cellport.portals, textureFolder);
        files->emplace_back("cells/" + cell.name + ".lmd", lmdDatabaseBytes(buildLmdDatabase(scene)));
        files->emplace_back("cells/" + cell.name + ".smd", smdBytes(buildSmdTree(scene)));
        CollisionBinCell entry;
        bool solid = true;
        // solid ends up false when any nocollision line names this cell. A name that matches no
        // cell has no effect.
        for (const std::string& name : level.noCollision) solid = solid && name != cell.name;
        if (solid) {
            entry.hasModel = true;
            entry.mesh = cellSceneCollisionMesh(scene);
        }
        // Also done for a cell without collision: its empty entry keeps the entries of the cells
        // after it in their places.
        collision.push_back(std::move(entry));
    }
    std::vector<uint8_t> collisionBytes;
    if (!writeCollisionBin(collision, &collisionBytes, error)) return false;
    files->emplace_back("cells/COLLISION.BIN", std::move(collisionBytes));
    // The two textures the cell scenes use are written once and shared by the cells.
    files->emplace_back(std::string("cells/") + kCellSceneFloorTexture + ".wim", cellSceneFloorWim());
    files->emplace_back(std::string("cells/") + kCellSceneWallTexture + ".wim", cellSceneWallWim());

    LevelBinDescription levelBin;
    // "default" takes type index 0, so the level's own types start at 1 in text order; in the
    // sample crate is 1 and cargo is 2.
    levelBin.types.resize(1);
    levelBin.types[0].name = "default";
    levelBin.types[0].folder = "furniture";
    levelBin.types.insert(levelBin.types.end(), level.types.begin(), level.types.end());
    // The NPCs are passed on in named form. The raw graph and npc lists stay empty, so definitions
    // have section A to themselves.
    levelBin.named = level.npcs;
    files->emplace_back("level.bin", writeLevelBin(levelBin));

    // Goes through the models and not the types. The two lists are independent: a model such as
    // the fight level's bcrate1 has files here without a type line of its own.
    for (const LevelModelText& model : level.models) {
        CprDescription cpr;
        CprRecord shape = cprBox(model.name, model.size[0], model.size[1], model.size[2]);
        // The same offset as levelModelMesh adds to the vertices.
        std::copy(std::begin(model.at), std::end(model.at), std::begin(shape.position));
        cpr.records.push_back(shape);
        files->emplace_back("furn/" + model.name + ".cpr", writeCpr(cpr));
        files->emplace_back("furn/" + model.name + ".lmd",
                            lmdDatabaseBytes(buildLmdDatabase(levelModelMesh(model, level.levelPath))));
        files->emplace_back("furn/" + model.name + ".wim", levelModelWim(model.colour));
    }
    for (const auto& cell : level.instances) {
        bool known = false;
        // Compared with the whole cell list, which is complete only now; this is why
        // levelReadFurnitureLine does not look for the cell.
        for (const CellportCell& c : cellport.cells) known = known || c.name == cell.first;
        if (!known) {
            *error = "furniture in '" + cell.first + "', which is no cell";
            return false;
        }
        std::vector<InsRecord> records;
        // Each line has already passed this parser alone; here the cell's lines are read together,
        // to get the records in one list.
        if (!parseInsDescription(cell.second, &records, error)) return false;
        files->emplace_back("cells/" + cell.first + ".ins", writeIns(records));
    }

    files->insert(files->end(), level.animations.begin(), level.animations.end());

    // Starts with the author's own blocks. What is added below begins with a block head of its
    // own, so it does not run on into the last of them.
    std::string setup = level.setup;
    // The furniture models are looked for in the set-up's "furn" folders, the cutscenes in its
    // "CutScene" folders.
    // The speech table is the file of the set-up's name in its "speech" folder, which the game
    // takes as a path inside the data tree.
    if (!level.models.empty() || !level.cutscenes.empty() || !level.speech.empty()) setup += "[FOLDERS]\n";
    // Each folder line depends on the same condition as its part of the test for the [FOLDERS]
    // head above. A new folder has to be added in both places, or its line could end up under
    // another block.
    if (!level.models.empty()) setup += "furn furn\n";
    if (!level.cutscenes.empty()) setup += "CutScene cutscenes\n";
    if (!level.speech.empty()) {
        // For the sample this gives "speech places/sample/s01/speech"; without a level path it is
        // just "speech speech".
        setup += "speech " + (level.levelPath.empty() ? std::string() : level.levelPath + "/") + "speech\n";
        files->emplace_back("speech/" + setupName, levelTextBytes(level.speech));
    }
    for (const auto& cutscene : level.cutscenes) {
        // The ".ini" is added here, so a cutscene is named without it, while the text files below
        // carry their full names, such as intro_title.ini.
        files->emplace_back("cutscenes/" + cutscene.first + ".ini", levelTextBytes(writeCutsceneFile(cutscene.second)));
    }
    // This loop's text hides the parameter of the same name, which is not needed any more at this
    // point.
    for (const auto& text : level.cutsceneTexts) {
        files->emplace_back("cutscenes/" + text.first, levelTextBytes(writeCutsceneTextFile(text.second)));
    }
    // The objective definitions and the named timers are read from the files the set-up lists
    // as "objectives" and "timers".
    if (!level.objectives.empty() || !level.timers.empty()) setup += "[FILES]\n";
    // The line in the set-up and the file it names are added together, so the set-up does not list
    // a file that was not made.
    if (!level.objectives.empty()) {
        setup += "objectives objectives.ini\n";
        files->emplace_back("objectives.ini", levelTextBytes(level.objectives));
    }
    if (!level.timers.empty()) {
        setup += "timers timers.ini\n";
        files->emplace_back("timers.ini", levelTextBytes(level.timers));
    }
    // The section blocks come last in the set-up, in text order. Section 2 of the sample becomes
    // "[section 2]", "cell yard 20 0 0.1 90", "checkpoint true" and its three load lines.
    for (const LevelSectionText& section : level.sections) {
        setup += section.head + "\n";
        if (!section.startLine.empty()) setup += section.startLine + "\n";
        for (const std::string& line : section.lines) setup += line + "\n";
    }
    files->emplace_back(setupName + ".ini", levelTextBytes(setup));
    // The entity and audio files are not listed in the set-up by this function, and are left out
    // when the text has nothing for them.
    if (!level.entities.empty()) files->emplace_back("entities.ini", levelTextBytes(level.entities));
    if (!level.audio.empty()) files->emplace_back("audio.ini", levelTextBytes(writeAudioIni(level.audio)));
    return true;
}

// Builds every file in memory first, so a mistake in the text leaves the disk untouched. A failure
// while writing leaves the files already written in place, as nothing is rolled back.
bool writeLevelFolder(const std::string& folder, const std::string& text, std::string* error) {
    std::vector<LevelFile> files;
    // The fixed name gives "setup.ini" and, if there is speech, "speech/setup".
    if (!buildLevelFiles(text, "setup", &files, error)) return false;
    for (const LevelFile& file : files) {
        std::error_code failure;
        const std::filesystem::path within = std::filesystem::path(folder) / file.first;
        // Makes all the folders on the way. One that exists already is no error, so several files
        // can share a folder and a level can be written over an earlier one.
        std::filesystem::create_directories(within.parent_path(), failure);
        if (failure) {
            *error = "cannot make " + within.parent_path().string() + ": " + failure.message();
            return false;
        }
        if (!writeFile(folder + "/" + file.first, file.second)) {
            *error = "cannot write " + folder + "/" + file.first;
            return false;
        }
    }
    return true;
}

// NPC lines refer to each other by position, counted from 0 in text order. The definitions are
// guard 0, patroller 1, sentry 2 and wounded 3; the params are "anim loop" 0, "mental" 1, "patrol
// beat" 2, "attack post" 3 and "defend post" 4. So "state_attack 3" means "attack post". A
// definition or param put in between shifts the later numbers, here and in
// sampleFightLevelDescription, which counts on from them.
std::string sampleLevelDescription() {
    // A raw string, so backslashes as in "skies\dust" stand for themselves. Some of its lines are
    // searched for word by word in sampleFightLevelDescription; changing one of those here stops
    // that function until its search text is changed as well.
    return R"(# Five rooms in a row along x, streamed in three sections.
levelpath places/sample/s01
cell setup
# The lights' weights (params=own,tint,map) light the furniture and doors by their own colours:
# the model lighting halves the ambient, so its weight is 7. The point lights (a muzzle flash)
# have none and light no model.
light ambient colour=0.3,0.3,0.35 params=7,0,0
light light1 dir=0.3,0.2,-1 colour=0.9,0.85,0.8 shadow=1 params=1,0,0
light point colour=1,1,1
cell entry centre=0,0,2 half=5,5,2
ref entry_hall
# The hall's and the store's floors are lit from a dim colour of their own, so that a dynamic
# light (a muzzle flash) shows on them.
cell hall centre=10,0,2 half=5,5,2 litfloor=0.6,0.6,0.65
light lamp:12 pos=10,0,3.5 colour=1,0.9,0.7 params=1,0,0
ref entry_hall
ref hall_yard
cell yard centre=20,0,2 half=5,5,2
ref hall_yard
ref yard_store
cell store centre=30,0,2 half=5,5,2 litfloor=0.6,0.6,0.65
light light1:lock dir=0,0,1 colour=0.6,0.6,0.7 params=1,0,0
ref yard_store
ref store_roof
cell roof centre=40,0,2 half=5,5,2
ref store_roof
portal entry_hall entry hall centre=5,0,1.75 half=0.1,1,1.75
portal hall_yard hall yard centre=15,0,1.75 half=0.1,1,1.75
# The hall-yard door hangs on the doorway's south jamb (its model's frame is the hinge), so that
# open it stands along the jamb, out of the doorway: pushed from the hall it swings into the yard,
# from the yard into the hall.
door hall_yard_door door pos=15,-1,1.75
portal yard_store yard store centre=25,0,1.75 half=0.1,1,1.75
portal store_roof store roof centre=35,0,1.75 half=0.1,1,1.75

# The sections' starts face along the route (angle 90: towards the rooms ahead), the yard's
# checkpoint too, so that player1 comes back there facing the store, not the yard's side wall.
section 1 cell=entry pos=0,0,0.1 angle=90
load entry
load hall
section 2 cell=yard pos=20,0,0.1 angle=90 checkpoint=true
load hall
load yard
load store
section 3 cell=roof pos=40,0,0.1 angle=180 alert=1
load store
load roof

# A stack of six wooden crates (collis.ini's second material) beside the start, and a
# seventh thrown into it when the level starts.
type crate flags=1 mass=40,100 contact=0,0.8 rest=0.3,0.5 material=1
model crate box=0.8,0.8,0.8 colour=FFB08040
furniture entry crate1 crate pos=1.5,2,0.4
furniture entry crate2 crate pos=2.3,2,0.4
furniture entry crate3 crate pos=3.1,2,0.4
furniture entry crate4 crate pos=1.9,2,1.2
furniture entry crate5 crate pos=2.7,2,1.2
furniture entry crate6 crate pos=2.3,2,2.0 rot=0,0,30

# Reaching the yard, the second section, is the level's first objective: it has no condition
# and checks as soon as that section is current (the yard's gate makes it current).
objectives [objective reach_yard]
objectives active yes
objectives section 2
objectives outcome note yard_reached

# Taking cover in the first room: the player settled against a wall.
objectives [objective take_cover]
objectives type player cover
objectives active yes
objectives section 1
objectives outcome note took_cover

# The player's first shot is the second objective: the "fires" event of the player completes it.
objectives [objective first_shot]
objectives active yes
objectives type player fires
objectives outcome note first_shot_fired

# The intro cutscene (the script commands will start it from a trigger): the player held and
# made immortal at once, its weapons put away half a second in, infinite ammunition at 1 s, and
# all of it undone at 2 s. Meanwhile the view cuts to the camera "intro_cam" for 2 s, a
# voice-over speaks, smoke rises beside the start, the title types itself over the picture letter
# by letter from half a second on, and the player walks two metres forward from 1 s. (The hall's
# trigger starts it in the middle of play, under its own red tint: a fade from black there would
# open it on a black screen, as if the game had stopped.)
cutscene intro 0 PlayerPause
cutscene intro 0 PlayerImmortal
cutscene intro 0 CameraCutTo 2 intro_cam
cutscene intro 0 PlayVoiceOver INTRO
cutscene intro 0 PSystemCreate effects\smoke.pea 2 -2 2.5 0.1 0 0 0
cutscene intro f15 HolsterWeapons
cutscene intro f15 DisplayText 1.4 intro_title.ini 0.1 0.3
cutscene intro 1 PlayerInfiniteAmmo
cutscene intro 1 PlayerMoveTo 2 0 0.1
cutscene intro 2 PlayerFiniteAmmo
cutscene intro 2 PlayerMortal
cutscene intro 2 PlayerResume
# The title: near-black letters in the UI font, one every twentieth of a second, in a box across
# the upper middle of the screen, where the hall's pale wall (flashed red by its trigger) stands
# behind them from the intro camera: light letters there were lost in it.
cutscenetext intro_title.ini teletype
cutscenetext intro_title.ini font UI\FONTS\impact
cutscenetext intro_title.ini startpos 160 120
cutscenetext intro_title.ini size 320 60
cutscenetext intro_title.ini colour 0.1 0.03 0.02 1
cutscenetext intro_title.ini delay 0.05
cutscenetext intro_title.ini text THE SAMPLE LEVEL

# A named timer that counts 2 s from the first frame and then reports itself.
timers [timer first_wait]
timers time 2
timers run yes
timers outcome note first_wait_rang

# The hall's trigger arms this timer; half a second later it has player1 speak, and the speech
# feeds the second timer, which rings once the voice has ended.
timers [timer hall_speech]
timers time 0.5
timers outcome player speech GLOBAL_EFFECTS RELOAD speech_done
timers outcome note hall_speech_rang
timers [timer speech_done]
timers condition voicedone
timers outcome note speech_done_rang

# The car's nap (the trigger behind the start arms it): the car, parked out of the world by the
# trigger, comes back a second later.
timers [timer car_nap]
timers time 1
timers outcome object car1 wake
timers outcome note car_woken

# A crate apart from the stack, turning on its spot a quarter turn a second until something
# wakes it. It turns by the room's west wall, north of the start, out of the way behind the cover
# wall and along the south wall, where he walks and takes cover.
furniture entry turner crate pos=-4.2,2.2,0.4
setup [furniture turner]
setup transform rz 90

# A blue crate carried high overhead from the first room through the doorway into the hall over
# three seconds, changing cell on the way; arriving, it says so. It is solid, so it goes above
# every head and the view's eye, where it stops no one's walk through the doorway.
type cargo
model cargo box=0.8,0.8,0.8 colour=FF6080B0
furniture entry cargo cargo pos=1.5,-0.5,3
path cargo_path.ani frames=90 from=1.5,-0.5,3 to=7,-0.5,3
setup [animate cargo_run]
setup file cargo_path.ani
setup bone 0 cargo
setup traverse_cells yes
setup enable yes
setup frame 89 note cargo_in_hall
# The player: the sample character, placed by the level at the first section's start, with a
# pistol drawn: a full clip and three spare ones (four clips), and three grenades to throw.
setup [player player1]
setup model sample_guard
setup weapon_add Beretta 4
setup weapon_add Grenade 3
setup weapon_start 0
setup [player_var]
setup collision_radius 0.4

# Two guards of the sample character in the first room, ahead of the player on either side of
# the doorway, facing the start: they stand (animation 244, held) until they see player1, then
# turn their minds on it (the crate stack hides the start from the left-hand one until player1
# steps out from behind it). The guards of the level carry flags 97 (the usual 0x21 and 0x40): a
# head shot's corpse goes limp as any other, for the sample has no head-shot death animations.
definition guard
response state_anim event_see_enemy state_mental 1
response state_anim event_hear_warning state_mental 1
param anim loop 244
param mental
placement guard_right model=sample_guard pos=4,-3,0.1 heading=270 side=2 group=guards definition=0 state=state_anim param=0 flags=97
placement guard_left model=sample_guard pos=4.2,3.2,0.1 heading=270 side=2 group=guards definition=0 state=state_anim param=0 flags=97

# A patrolling guard (the sample character in a body colour of its own) walking the "beat"
# waypoints from the first room through the doorway into the hall, to its right-hand side out of
# the way to the yard's door, where it defends the "post" nodes at the beat's end; it sees no
# further than 2 units, so it sets off past player1 unaware. A sentry (the sample character with a
# rigged head) waits at the hall's cover point. Both attack player1 once they see it (the
# patroller too once it is hurt), taking cover among the "post" nodes.
definition patroller
response state_patrol event_see_enemy state_attack 3
response state_patrol event_health_injured state_attack 3
response state_patrol event_arrived state_defend 4
definition sentry
response state_defend event_see_enemy state_attack 3
param patrol beat
param attack post
param defend post target post1
placement patroller model=sample_patroller pos=2,-1.5,0.1 heading=90 sight=2 side=2 definition=1 state=state_patrol param=2 weapon1=Beretta flags=97 shottiming=1.0 shotinterval=2.0 burstsize=2 burstpause=2.5 accuracy=40
placement sentry model=sample_talker pos=12,-3,0.1 heading=90 sight=2 side=2 definition=2 state=state_defend param=4 weapon1=Beretta flags=97 shottiming=1.0 shotinterval=2.0 burstsize=2 burstpause=2.5 accuracy=40

# A wounded guard in the first room's back corner, behind and to the left of the start, unarmed,
# with a breath of health left and minded to nothing, turned towards the start (heading 100, some
# 35 degrees right of player1): from the level's start its head follows player1 (the start
# trigger aims it at player1). A shot finishes it, and dying it is a victim
# (flags 161: the usual 0x21 and 0x80), whose dying plays animation 25 (idle=25, a stride, left standing):
# once the shooting has stopped and player1 is near, it offers itself to the WUMO move.
definition wounded
placement wounded model=sample_guard pos=-3.2,3.2,0.1 heading=100 side=2 definition=3 state=state_anim param=0 health=5 flags=161 idle=25 nameb=wounded

# What the wounded guard says dying (the SPEECH bank's tones): a line at its body once player1 is
# near, and the last line that the WUMO move says at player1.
speech [logic doubletap]
speech wounded - DYING_WORDS
speech [player doubletap]
speech wounded - LAST_WORDS

# The first room's ammunition box (the armoury's record of the same name): two clips of the
# pistol, resting where it lies. The pistol beside it is the Beretta's own model (below), a weapon
# lying in the world.
type ammo_pickup kind=7
model ammo_pickup box=0.4,0.3,0.2 colour=FF405020

# The weapons' own models, held in the hand or dropped: each of its own type, so that it is
# looked for in the level's "furn" folder, of the held metal (collis.ini's eighth material). A held model's frame is the hand's: -z runs out of
# the fist along the forearm (down at rest, at the target when the arm is raised) and +y is the
# back of the hand, so each barrel lies along -z from the grip with its top towards +y, and the
# muzzle of armoury.ini sits at the barrel's end. Held, they show their textures unlit.
type beretta material=7
model beretta box=0.04,0.13,0.22 at=0,0.04,-0.14 colour=FF303030 unlit
type mossberg material=7
model mossberg box=0.06,0.15,1.0 at=0,0.04,-0.38 colour=FF503020 unlit
type deagle material=7
model deagle box=0.05,0.16,0.28 at=0,0.05,-0.16 colour=FF404040 unlit
type ak47 material=7
model ak47 box=0.06,0.2,0.9 at=0,0.05,-0.33 colour=FF402010 unlit
type sniper material=7
model sniper box=0.06,0.18,1.2 at=0,0.05,-0.45 colour=FF202020 unlit
type knife material=7
model knife box=0.02,0.03,0.3 at=0,0,-0.15 colour=FFC0C0C0 unlit
# The throwables fly as bodies of their own once they leave the hand; in the hand (chosen with
# the weapon keys, or on the way to a throw) they show their colour unlit like the guns.
type grenade flags=1 mass=4,10 contact=0,0.8 rest=0.3,0.5 material=7
model grenade box=0.1,0.1,0.12 colour=FF304020 unlit
type molotov flags=1 mass=6,10 contact=0,0.8 rest=0.2,0.3 material=7
model molotov box=0.08,0.08,0.3 colour=FF60A040 unlit

# A wall to take cover at, behind and to the right of the start, clear of the turning crate and
# of the way into the hall: long enough to shuffle along, with its east end open to the room to
# lean out from (its west end is close to the room's west wall). It stands far enough to the side
# that the view from behind player1 at the start passes it by.
type cover_wall
model cover_wall box=3.6,0.2,1.8 colour=FF707070
furniture entry cover_wall1 cover_wall pos=-2.4,-2.5,0.9
# A sign hanging in the yard by its south wall (of the hung wood, collis.ini's ninth material), on the way to the store: a universal joint at the
# top of its bounding sphere holds it, and a push sets it swinging. (It hangs in the second
# section: a joint in a cell takes part in that cell's solve, which the first section's scripted
# runs would feel.) It hangs over the head of anyone walking along the wall, 2.05 to 2.85 over
# the floor (his head's top is under 1.95): the walk leaves its wood out, so he passes under it.
type sign flags=1 mass=10,100 contact=0,0.8 rest=0.3,0.5 joints=0,0,1 material=8
model sign box=1.0,0.1,0.8 colour=FF2050A0
furniture yard sign1 sign pos=18,-4.5,2.45
# A machine gun on its tripod in the yard, pointing back across the yard at the hall's door, so
# that its rest view runs the yard's length: the armoury's "Maxim", of the mounted class, which
# the player mans with the action key and turns a quarter turn either way.
type maxim
model maxim box=1.2,0.12,0.2 colour=FF303828
furniture yard maxim1 maxim pos=22,2,1.0 rot=0,0,180

# The door between the hall and the yard, drawn closed: a leaf reaching from its hinge (the
# model's frame) across the doorway's width.
type door
model door box=0.1,2,3.5 at=0,1,0 colour=FF806040

# The sample car (the model and car file in the archives' "cars" folder) in the hall, the last
# room of the first section, facing the start: parked along the hall's north side, clear of the
# way along the rooms (where the hall's cutscene hands player1 back) and of the "post2" cover
# point by its back, and seen from the start beside the doorway.
type saloon kind=5 folder=cars/
furniture hall car1 saloon pos=10.6,1.9,0 rot=0,0,90

# The level's looks: one sky for every section, a grey mist with drifting dust in the yard, a
# pulsing lamp in the store, and the screen tint's speed.
setup [skybox]
setup model skies\sample_sky
setup [fog yard_mist]
setup colour 170 170 180
setup distance 4 40
setup cells yard
setup screenfog dust 0.6
setup [screenfog dust 8]
setup texture skies\dust
setup uvscale 0 0.2
setup alpharange 0 0.2 0.8
setup [projector store_lamp]
setup enable 1
setup fade 2 0 0.5 0.5
setup [bloom]
setup fadespeed 2
# The guards' blows: what one swing lands on player1, 15 of his 100, so that a guard beside him
# takes more than three seconds to beat him down. Two blows and two pistol shots (30 each, a
# little less over the fall-off) must not come to just under his 100: that leaves him standing
# with a sliver of health the bar cannot show, until the next blow.
setup [ai]
setup melee_reach_a 15

# The sounds: the global banks' reverb through the level, the misc bank of the player's splash
# into water, a hum in the yard, a lower tone in the store, and wind on the roof. (A stream's
# start draws on the game's random numbers, so the first section's rooms, where the scripted runs
# play, keep theirs quiet.)
audio default reverb=Room misc=MISC_26 speech=SPEECH
audio cell yard ambient=yardhum
audio cell store ambient=storetone
audio cell roof ambient=wind reverb=Mountains

entities
[furniture thrown_crate]
refname crate
pos -0.5 2 2.1
vel 8 0 1
[furniture pistol_on_floor]
refname beretta
pos 3 -3 0.02
[pickup ammo_pickup]
refname ammo_pickup
pos 4 -2 0.1
[navnode entry_point]
pos 0 0 0.1
set entry
[trigger start_area]
pos 0 0 1
primitive box
size 4 4 2
enabled yes
outcome1 note start_area_entered
outcome2 npc wounded target player
outcome3 npc wounded target goto on
[trigger car_nap]
pos -3.5 0 1
primitive box
size 1.5 2 2
enabled yes
outcome1 object car1 sleep
outcome2 timer car_nap on
outcome3 note car_parked
[trigger yard_gate]
pos 20 0 1
primitive sphere
radius 3
enabled yes
outcome1 note yard_gate_entered
outcome2 death 2
outcome3 npc sentry marker no no
[trigger level_exit]
pos 29 0 1
primitive sphere
radius 1.5
enabled yes
outcome1 note level_exit_reached
outcome2 death endlevel
[trigger hall_door]
pos 12 0 1
primitive box
size 4 10 2
enabled yes
outcome1 door hall_yard open
outcome2 cutscene intro
outcome3 timer hall_speech on
outcome4 tint 0.35 0.05 0.05 60
outcome5 flash 0.3 0.1 0.1 0.3
outcome6 npcgroup guards wake
outcome7 note hall_door_entered
outcome8 npc sentry marker yes no SENTRY
[waypoint beat1]
group beat
pos 2 -1.5 0.1
order 1
[waypoint beat2]
group beat
pos 4 -0.4 0.1
order 2
[waypoint beat3]
group beat
pos 6 -0.4 0.1
order 3
[waypoint beat4]
group beat
pos 8 -2.5 0.1
order 4
[waypoint beat5]
group beat
pos 10 -3.5 0.1
order 5
[navnode post1]
pos 12 -3 0.1
set post
cover_over 1
cover_angle 90
cover_range_minus -179
cover_range_plus 179
cover_width 2
[navnode post2]
pos 8 3 0.1
set post
cover_kneel_left 1
cover_kneel_right 1
cover_angle 90
cover_range_minus -179
cover_range_plus 179
[waypoint walk1]
group walk
pos 5 0 0.1
[waypoint walk2]
group walk
pos 15 0 0.1
[warbubble yard_battle]
pos 22 2 0.1
active yes
tracer_active yes
fixed_interval 2
rand_interval 1
exclude_radius 3
exclude_npc all
exclude_furn all
include_cell yard
effect1 1.5 effects\smoke.pea flak 2
[camera yard_watch]
viewport player1
source_mode fixed
source_position 24 -4 3
dest_mode fixed
dest_position 20 0 1
enable 0
[camera intro_cam]
viewport player1
source_mode fixed
source_position 4 -4 3
dest_mode fixed
dest_position 0 0 1
enable 0
)";
}

namespace {

// The text with its one `from` replaced by `to`; the sample's text is ours, so a `from` that is
// not there is a fault of this file, which the variant's run tests show.
// A variant's edit of the base level's text: a line the base no longer holds would leave the
// variant silently as the base, so it stops the writer instead.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    // Searches from the start and takes the first match, so from should be long enough to occur
    // once; a later match would be left as it is without notice.
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        std::fprintf(stderr, "level builder: the base level no longer holds \"%s\"\n", from.c_str());
        std::abort();
    }
    // Ends the search as well: text that to brings in is not looked at again, so it may contain
    // from, as the edit that adds a load line after two existing ones does.
    text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The sample level with edits applied one after the other, each to the result of the one before.
// The new path moves the texture names and the speech folder to s02, as both are built from
// levelpath.
std::string sampleFightLevelDescription() {
    std::string text =
        replacedOnce(sampleLevelDescription(), "levelpath places/sample/s01", "levelpath places/sample/s02");
    // The first section takes the yard in as well, so that what goes on beyond the hall's door is
    // there from the start.
    text = replacedOnce(text, "load entry\nload hall\n", "load entry\nload hall\nload yard\n");
    // Here the hall's sentry answers player1's line at once with the SPEECH bank's low tone, its
    // rigged head talking. (A voice's start draws on the game's random numbers, which the first
    // level's scripted runs through the hall would feel.)
    text = replacedOnce(text, "timers outcome player speech GLOBAL_EFFECTS RELOAD speech_done\n",
                        "timers outcome player speech GLOBAL_EFFECTS RELOAD speech_done\n"
                        "timers outcome npc sentry speech SPEECH DYING_WORDS\n");
    // The wounded guard lies by the first room's north wall here, clear of where the thrower's
    // grenade goes off by the west wall.
    text = replacedOnce(text, "placement wounded model=sample_guard pos=-3.2,3.2,0.1 heading=100",
                        "placement wounded model=sample_guard pos=2.4,4.5,0.1 heading=100");
    // Puts the new lines in front of the entities row, since everything after that row is taken as
    // entity text. The inserted text ends with an entities row and blocks of its own, and the
    // sample's blocks follow directly. Its numbers go on from the sample's: doorman is definition
    // 4 with param 5, gunner 5 with param 6, thrower 6 with the shared param 0, and flanker 7 with
    // param 7.
    text = replacedOnce(text, "\nentities\n", R"(
# A crate that breaks, ahead of the start and to the left: it moves as the stack's crates do, and
# each pistol bullet does a fifth of its damage (toughness 0.15: 30 / (9.999 x 0.15) percent). At
# 30 percent it cracks (its darker second model), at 60 it falls apart to a low heap of planks
# (its third), each with a burst of splinters, and at 100 it is gone in a last burst and a crack.
type bcrate flags=9 mass=40,100 contact=0,0.8 rest=0.3,0.5 material=1 toughness=0.15 stages=3 thresholds=0,30,60
effect destruction 4 effects\hit_wood.pea
effect stage 4 effects\hit_wood.pea
sound destruction GLOBAL_EFFECTS IMPACT_WOOD1
sound stage GLOBAL_EFFECTS IMPACT_WOOD2
model bcrate box=0.8,0.8,0.8 colour=FFC89858
model bcrate1 box=0.8,0.8,0.8 colour=FF805028
model bcrate2 box=0.9,0.9,0.3 at=0,0,-0.25 colour=FF583818
furniture entry breaker bcrate pos=3.5,1.2,0.4

# A doorman (the sample character, unarmed) walking the "doorway" waypoints from beside the car's
# boot through the shut door into the yard: the door swings away from him as he comes near. He
# sees no further than 2 units, so player1 at the start goes unnoticed.
definition doorman
param patrol doorway
placement doorman model=sample_guard pos=13.3,2.5,0.1 heading=0 sight=2 side=2 definition=4 state=state_patrol param=5 flags=97

# A gunner at a second machine gun in the yard, by its north wall, pointing back towards the hall,
# and looking the way it points, so that he sees as far round as the gun swings: once he sees
# player1 he mans the gun of its "gunpost" point and turns the gun, and his body with it, from the
# gun's rest towards him, and fires it at him, or at where he last saw him. Nothing tells him of a
# player1 he has not seen: a gunner given player1 by a script would know where he is wherever he
# went, and fire at him through the walls between them. He hears nothing (hearing=0): a fighting
# state takes a noise for somewhere to go, and player1's steps or a bullet of his flying on down
# the row of rooms would send him to his gun for a player he has never seen.
furniture yard maxim2 maxim pos=19,3.5,1.0 rot=0,0,155
# The yard's camera looks at it for ten seconds (vantrel cutscene=gunwatch).
cutscene gunwatch 0 CameraCutTo 10 yard_watch
# The start trigger arms this timer: a second and a half in it notes the moment the gunner was once
# told to attack.
timers [timer gunner_call]
timers time 1.5
timers outcome note gunner_called
definition gunner
param attack gunpost
placement gunner model=sample_guard pos=19.6,3.5,0.1 heading=295 hearing=0 side=2 definition=5 state=state_attack param=6 weapon1=Beretta flags=97 shottiming=1.0 shotinterval=2.0 burstsize=2 burstpause=2.5 accuracy=40

# A thrower standing in the first room's far right-hand corner, beyond the right-hand guard,
# with one grenade. He stands as the guards do and nothing he sees, hears or feels near him moves
# him (a fighting state would take a player1 walking past for its target and throw at once,
# whoever stands by him) until player1 has gone to the far end of the cover wall's back and comes
# back out past the wall's near end (the "thrower_arm" trigger there arms "thrower_call" beyond
# the wall): then he takes his cover point and, in front of player1 walking out, throws over him
# to the room's west wall, north of the cover wall. It goes off there three seconds later, more
# than six units (the grenade's reach) from the guards, the wounded (which this variant places by
# the north wall, out of the west side's way) and himself, and more than four (its reach for
# player1) from where player1 stood when it was called and from the floor behind the cover wall:
# a player1 who stops there, or backs away from the thrower the way he came, lives. Thrown into
# the corner behind the wall, it would lie where backing away leads, out of the view that looks
# at the thrower; thrown at player1 himself, a player1 who walks on would carry its landing out
# towards the guards; thrown into the floor before him, it would roll on towards him and go off
# among the guards.
definition thrower
placement thrower model=sample_guard pos=4.4,-4.4,0.1 heading=270 sight=2 hearing=1 side=2 definition=6 state=state_anim param=0 weapon1=Beretta extra=1,0 flags=97 shottiming=1.0 shotinterval=2.0 burstsize=2 burstpause=2.5 accuracy=40

# A flanker in the yard at the first of its two "flank" cover points, in the yard camera's
# view: a timer two seconds in points it at the start, where player1 was (a point, not player1: it
# fires at no one it does not see). It cannot see the start from there, so after a while at a
# point it ducks, looks for another and walks over to it.
timers [timer flanker_call]
timers time 2.0
timers outcome npc flanker target 0 0 0.1
timers outcome note flanker_called
definition flanker
param attack flank target flank1
placement flanker model=sample_guard pos=21.5,-2,0.1 heading=270 sight=2 side=2 definition=7 state=state_attack param=7 weapon1=Beretta flags=97 shottiming=1.0 shotinterval=2.0 burstsize=2 burstpause=2.5 accuracy=40

entities
[waypoint doorway1]
group doorway
pos 13.3 2.5 0.1
order 1
[waypoint doorway2]
group doorway
pos 14.2 0.3 0.1
order 2
[waypoint doorway3]
group doorway
pos 17 0 0.1
order 3
[navnode gunpost1]
pos 19.6 3.5 0.1
set gunpost
cover_stand 1
fixed_gun 1
furn_object maxim2
cover_angle 180
cover_range_minus -179
cover_range_plus 179
[navnode flank1]
pos 21.5 -2 0.1
set flank
cover_kneel_left 1
cover_kneel_right 1
cover_angle 90
cover_range_minus -179
cover_range_plus 179
[navnode flank2]
pos 18.5 1.5 0.1
set flank
cover_kneel_left 1
cover_kneel_right 1
cover_angle 90
cover_range_minus -179
cover_range_plus 179
[navnode throw1]
pos 4.4 -4.4 0.1
set throwpost
cover_kneel_left 1
cover_kneel_right 1
cover_angle 90
cover_range_minus -90
cover_range_plus 90
[trigger gunner_wake]
pos 0 0 1
primitive box
size 4 4 2
enabled yes
outcome1 timer gunner_call on
outcome2 timer flanker_call on
[trigger thrower_arm]
pos -4.4 -3.8 1
primitive box
size 1.2 2.4 2
enabled yes
outcome1 trigger thrower_call yes
[trigger thrower_call]
pos 1.8 -3.8 1
primitive box
size 0.8 2.4 2
enabled no
outcome1 npc thrower state state_defend throwpost target throw1
outcome2 npc thrower target -3.8 0.6 0.1
outcome3 note thrower_called
)");
    // The result is still only a description; it becomes files through buildLevelFiles, like any
    // other level text.
    return text;
}

}  // namespace tools
