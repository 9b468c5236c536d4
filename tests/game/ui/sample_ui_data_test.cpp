// The sample's UI files as the data build writes them, against what the screens ask of them:
// every page a screen pushes is in that screen's pip, and every string a page's text shows is in
// each language's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "game/core/startup_tables.h"
#include "game/ui/control_redefine.h"
#include "game/ui/profile_screen.h"
#include "lib/ui_page_writer.h"
#include "sample_strings.h"

namespace {

struct SampleScreen {
    std::string type;
    std::string page;
};

// The screen records of a pip file: each "[screen TYPE]" section and its "layfilename".
std::vector<SampleScreen> pipScreens(const std::string& text) {
    std::vector<SampleScreen> screens;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("[screen", 0) == 0) {
            const size_t space = line.find(' ');
            const size_t close = line.find(']');
            screens.push_back({space == std::string::npos ? "" : line.substr(space + 1, close - space - 1), ""});
        } else if (line.rfind("layfilename ", 0) == 0 && !screens.empty()) {
            screens.back().page = line.substr(12);
        }
    }
    return screens;
}

std::map<std::string, std::string> sampleFiles() {
    std::map<std::string, std::string> files;
    for (auto& [name, text] : tools::sampleUiFiles()) files[name] = text;
    return files;
}

// Pause -> Options once froze the game: the in-game pip lacked the option pages.
TEST(SampleUiData, EveryPageAScreenPushesIsInItsPipWithItsLayoutFile) {
    // The pages each screen type pushes, by the page table's index.
    const std::map<std::string, std::vector<int>> pushes = {
        {"fe_mainmenu", {3, 4, 5}},    // level select, profiles, options
        {"pause", {4, 5}},             // profiles, options
        {"fe_options", {6, 7, 8, 9}},  // audio, controls, difficulty, performance
        {"fe_controloptions", {10}},   // key redefinition
    };
    const std::map<std::string, std::string> files = sampleFiles();
    for (const char* pip : {"ui.INI", "ui_InGame.ini"}) {
        SCOPED_TRACE(pip);
        ASSERT_EQ(files.count(pip), 1u);
        const std::vector<SampleScreen> screens = pipScreens(files.at(pip));
        ASSERT_FALSE(screens.empty());
        std::set<uint32_t> pages;
        for (const SampleScreen& screen : screens) {
            pages.insert(NAMEHASH_fromString(screen.page.c_str()));
            EXPECT_EQ(files.count(screen.page + ".slf"), 1u) << screen.page;
        }
        for (const SampleScreen& screen : screens) {
            const auto pushed = pushes.find(screen.type);
            if (pushed == pushes.end()) continue;
            for (int index : pushed->second) {
                EXPECT_EQ(pages.count(STARTUP_PAGE_NAMES.ids[index]), 1u)
                    << screen.type << " pushes " << STARTUP_PAGE_NAMES.names[index];
            }
        }
    }
}

// "Error: String not Found" on a page: a text whose string the language lacks.
TEST(SampleUiData, EveryTextOfEveryPageHasItsStringInEachLanguage) {
    std::map<std::string, std::vector<uint32_t>> used;  // page file -> string ids
    for (const auto& [name, text] : sampleFiles()) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("stringid ", 0) == 0)
                used[name].push_back(static_cast<uint32_t>(std::stoul(line.substr(9))));
        }
    }
    ASSERT_FALSE(used.empty());
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::set<uint32_t> held;
        for (const auto& [table, ids] : uitest::sampleStringIds(language)) held.insert(ids.begin(), ids.end());
        for (const auto& [page, ids] : used) {
            for (uint32_t id : ids) EXPECT_EQ(held.count(id), 1u) << page << ": string " << id;
        }
    }
}

// The names of a page file's objects, as name ids.
std::set<uint32_t> pageObjects(const std::string& text) {
    std::set<uint32_t> ids;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("[object ", 0) != 0) continue;
        const size_t end = line.find_first_of(" ]", 8);
        ids.insert(NAMEHASH_fromString(line.substr(8, end - 8).c_str()));
    }
    return ids;
}

// Invert Y once showed no On or Off: its screen wrote to a text the sample page lacked. Every
// object the option screens look up by name (rows, values, sliders' knobs and bars, ticks, the
// notes) is on the page the tool writes. The hidden rows a screen only hides are left out.
TEST(SampleUiData, EveryObjectTheOptionScreensLookUpIsOnTheirPage) {
    struct Lookup {
        const char* page;
        std::vector<std::string> names;
    };
    std::vector<Lookup> lookups = {
        {"Options.slf", {"audiooptions", "controloptions", "difficultyoptions", "performanceoptions", "pc_button1"}},
        {"AudioOptions.slf",
         {"musicvolume", "sfxvolume", "musicvolumevalue", "musicvolumeframe", "sfxvolumevalue", "sfxvolumeframe",
          "pc_button1"}},
        {"ControlOptions.slf",
         {"inverty", "invertyvalue", "redefinekeys", "sensitivity", "sensitivityvalue", "sensitivityvalueframe",
          "pc_button1"}},
        {"DifficultyOptions.slf",
         {"easy", "medium", "hard", "easycheckbox", "mediumcheckbox", "hardcheckbox", "check", "pc_button1"}},
        {"PerformanceOptions.slf",
         {"low", "medium", "high", "lowcheckbox", "mediumcheckbox", "highcheckbox", "check", "pc_button1"}},
        {"ControlRedefine.slf", {"restore", "pc_button1", "keptkey"}},
        {"Profile.slf",
         {"profiledim1", "profiledim2", "profiledim3", "pc_button1", "profile1", "profile2", "profile3", "levelname",
          "leveldate", "levelnum"}},
    };
    const std::map<std::string, std::string> files = sampleFiles();
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.page);
        ASSERT_EQ(files.count(lookup.page), 1u);
        const std::set<uint32_t> objects = pageObjects(files.at(lookup.page));
        for (const std::string& name : lookup.names) EXPECT_EQ(objects.count(NAMEID(name)), 1u) << name;
    }
    // The objects known by id alone: the key redefinition page's 23 rows (a label and a key name
    // each) and the profile page's heading.
    const std::set<uint32_t> redefine = pageObjects(files.at("ControlRedefine.slf"));
    for (const REDEFINE_ROW& row : REDEFINE_PAGE_TABLE) {
        EXPECT_EQ(redefine.count(row.label), 1u) << std::hex << row.label;
        EXPECT_EQ(redefine.count(row.textObject), 1u) << std::hex << row.textObject;
    }
    EXPECT_EQ(pageObjects(files.at("Profile.slf")).count(PROFILE_HEADING_OBJECT), 1u);
}

// The overwrite question once read "Reload": the key redefinition rows' labels held its id too,
// in a table read before its own, and the first table holding an id gives its text. No id is in
// two tables of a language.
TEST(SampleUiData, NoStringIdIsInTwoTablesOfALanguage) {
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::map<uint32_t, std::string> first;
        for (const auto& [table, ids] : uitest::sampleStringIds(language)) {
            for (uint32_t id : ids) {
                const auto [at, added] = first.emplace(id, table);
                EXPECT_TRUE(added) << "string " << id << " in " << at->second << " and " << table;
            }
        }
    }
}

}  // namespace
