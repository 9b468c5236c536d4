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
#include "game/core/game_state.h"
#include "game/core/startup_tables.h"
#include "game/entities/level_table.h"
#include "game/ui/frontend_screen.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/options_screens.h"
#include "game/ui/page_commands.h"
#include "game/ui/page_vocab.h"
#include "lib/ui_page_writer.h"
#include "sample_strings.h"
#include "screen_fixture.h"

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

// The screens that show the level row's texts, and the option screens, each built over its
// page as the data build writes it and run through its rows, with a level current and the
// in-game pip where a screen shows more there.
class SampleUiPages : public screentest::FrontendPageTest {
protected:
    void SetUp() override {
        FrontendPageTest::SetUp();
        LEVEL_resetSelection();
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.paused = 1;  // the pause page's music is not asked for
        holdLevel(LEVEL_rowByIndex(0)->folder);
        LEVEL_start(LEVEL_rowByIndex(0), 1);
        g_lookedUp.clear();
        FRONTEND_setLookupObserver([](uint32_t nameId) { g_lookedUp.insert(nameId); });
    }
    void TearDown() override {
        FRONTEND_setLookupObserver(nullptr);
        screen.reset();
        LayPage_destroyAll(&page.lay);
        PAGECMD_free(&arena);
        LEVEL_resetSelection();
        GAME_STATE = GAME_STATE_RECORD{};
        FrontendPageTest::TearDown();
    }

    static std::set<uint32_t> g_lookedUp;
    PAGE_COMMANDS arena{};
};
std::set<uint32_t> SampleUiPages::g_lookedUp;

// Invert Y once showed no On or Off, and the profile page in a level never said which level a
// save takes: their screens wrote to objects the sample pages lacked. Every object a screen looks
// up (its menu's rows, values, sliders' knobs and bars, ticks, notes, level texts, frames) is on
// the page the tool writes. The hidden rows a menu only hides are left out.
TEST_F(SampleUiPages, EveryObjectTheScreensLookUpIsOnTheirPage) {
    const struct {
        const char* file;
        int32_t screenId;
        bool inGame;
    } pages[] = {
        {"Options.slf", FRONTEND_SCREEN_OPTIONS, false},
        {"AudioOptions.slf", FRONTEND_SCREEN_AUDIO_OPTIONS, false},
        {"ControlOptions.slf", FRONTEND_SCREEN_CONTROL_OPTIONS, false},
        {"DifficultyOptions.slf", FRONTEND_SCREEN_DIFFICULTY_OPTIONS, false},
        {"PerformanceOptions.slf", FRONTEND_SCREEN_PERFORMANCE_OPTIONS, false},
        {"ControlRedefine.slf", FRONTEND_SCREEN_CONTROL_REDEFINE, false},
        {"Profile.slf", FRONTEND_SCREEN_PROFILE, true},
        {"Profile.slf", FRONTEND_SCREEN_PROFILE, false},
        {"PAUSE.slf", FRONTEND_SCREEN_PAUSE, true},
        {"LevelSelect.slf", FRONTEND_SCREEN_LEVEL_SELECT, false},
    };
    const std::map<std::string, std::string> files = sampleFiles();
    for (const auto& p : pages) {
        SCOPED_TRACE(p.file);
        ASSERT_EQ(files.count(p.file), 1u);
        screen.reset();
        LayPage_destroyAll(&page.lay);
        LayPage_init(&page.lay);
        const std::string& text = files.at(p.file);
        LayPage_loadText(&page, text.data(), text.size(), &arena);
        pip->nameId = p.inGame ? UI_INGAME_PIP : 0u;
        g_lookedUp.clear();
        screen.reset(FRONTEND_createScreen(p.screenId, &page, pip.get()));
        ASSERT_NE(screen, nullptr);
        enter();
        // Every row in turn, both ways, with time passing: what a row shows is set up for each.
        for (int i = 0; i < 30; ++i) step({i < 15 ? screentest::kKeyNext : screentest::kKeyPrevious});
        for (int i = 0; i < 30; ++i) step({i < 15 ? screentest::kKeyRaise : screentest::kKeyLower});
        std::set<uint32_t> wanted = g_lookedUp;
        if (auto* menu = dynamic_cast<MenuScreen*>(screen.get())) {
            for (const MenuEntry* e = menu->style.entries; e->nameId != 0; ++e) {
                if (e->kind != MENU_HIDDEN) wanted.insert(e->nameId);
            }
        }
        if (p.screenId == FRONTEND_SCREEN_LEVEL_SELECT) {
            // The carousel hides the pictures of every row and the labels of its side slots
            // each frame; the sample's page holds the pictures of its own levels and one label,
            // the chosen level's.
            for (int32_t r = 0; r < LEVEL_ROW_COUNT; ++r) wanted.erase(LEVEL_rowByIndex(r)->nameId);
            for (const char* side : {"leveltext1", "leveltext2", "leveltext4", "leveltext5"})
                wanted.erase(NAMEID(side));
        }
        EXPECT_GT(wanted.size(), 3u);
        const std::set<uint32_t> objects = pageObjects(text);
        for (uint32_t id : wanted) EXPECT_EQ(objects.count(id), 1u) << std::hex << "0x" << id;
    }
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
