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

}  // namespace
