// The control redefinition page driven by keys: a key taken from the row that had it, the
// defaults restored at once and written on leaving, and the key-name glyphs of the hints.
#include "game/ui/control_redefine.h"
#include "base/text/name_hash.h"
#include "game/core/game_state.h"
#include "game/ui/lay_object.h"
#include "game/ui/screen_objects.h"
#include "game/ui/ui_font.h"
#include "lib/sample_option_pages.h"
#include "lib/tdb_writer.h"
#include "sample_strings.h"
#include "screen_fixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

using namespace screentest;

constexpr uint32_t kStringW = 558;  // the name of key code 'w'
constexpr uint32_t kStringI = 564;  // of 'i'

class ControlRedefinePage : public FrontendPageTest {
protected:
    void SetUp() override {
        FrontendPageTest::SetUp();
        for (const REDEFINE_ROW& row : REDEFINE_PAGE_TABLE) {
            object(row.label);
            rowTexts.push_back(static_cast<LayText*>(text(row.textObject)));
        }
        object(0xAE763F08u);            // defaults
        object(0xFBD97407u);            // back
        ASSERT_EQ(REDEFINE_load(), 0);  // keeps control.ini's keys as the defaults
        screen = std::make_unique<ControlRedefine>(&page, pip.get());
        enter();
    }
    void TearDown() override {
        REDEFINE_clearKeyGlyphs();
        FrontendPageTest::TearDown();
    }
    ControlRedefine* redefine() { return static_cast<ControlRedefine*>(screen.get()); }
    static INPUT_ACTION* action(int id) { return CONTROLS::Action(CONTROLS::Pad(0), id); }
    static bool red(const LayObject* o) { return o->colour[0] == 1.0f && o->colour[1] == 0.0f; }
    static bool white(const LayObject* o) { return o->colour[0] == 1.0f && o->colour[1] == 1.0f; }

    std::vector<LayText*> rowTexts;
};

TEST_F(ControlRedefinePage, RowTableMatchesTheRedefinitionItemsAndKeyNames) {
    for (int row = 0; row < REDEFINE_ROWS; ++row) {
        EXPECT_EQ(REDEFINE_PAGE_TABLE[row].label, NAMEID(REDEFINE_ITEMS[row].text)) << row;
        EXPECT_EQ(REDEFINE_PAGE_TABLE[row].action, REDEFINE_ITEMS[row].value) << row;
    }
    EXPECT_EQ(REDEFINE_keyNameId('w'), kStringW);
    EXPECT_EQ(REDEFINE_keyNameId(6), 506u);
    EXPECT_EQ(REDEFINE_keyNameId(170), 0u);
    EXPECT_EQ(REDEFINE_keyNameId(178), 0u);
    EXPECT_EQ(rowTexts[0]->stringId, kStringW);
    EXPECT_TRUE(white(rowTexts[0]));
    EXPECT_EQ(rowTexts[4]->stringId, REDEFINE_NO_KEY_TEXT) << "walk has no key in this control.ini";
    EXPECT_TRUE(red(rowTexts[4]));
}

TEST_F(ControlRedefinePage, BindingAKeyAnotherRowUsesTakesItFromThatRowAndSaysSo) {
    const LayObject* note = text(REDEFINE_KEPT_KEY_OBJECT);
    step({kKeyNext});  // row 1, backward
    step({kKeyAccept});
    ASSERT_EQ(redefine()->waitingRow, 1);
    GAME_STATE.frameCounter = 5;
    step({});
    EXPECT_NEAR(rowTexts[1]->colour[1], 1.0f - std::sin(0.5f), 1e-5f) << "no key yet: the text blinks";
    GAME_STATE.frameCounter = 0;
    step({'w'});
    EXPECT_EQ(redefine()->waitingRow, -1);
    EXPECT_EQ(rowTexts[1]->stringId, kStringW);
    EXPECT_TRUE(white(rowTexts[1]));
    EXPECT_EQ(action(ACTION_BACKWARD)->codes[0], uint32_t{'w'});
    EXPECT_EQ(action(ACTION_BACKWARD)->devices[0], CONTROLS_DEVICE_KEYBOARD);
    EXPECT_EQ(rowTexts[0]->stringId, REDEFINE_NO_KEY_TEXT);
    EXPECT_TRUE(red(rowTexts[0]));
    EXPECT_EQ(action(ACTION_FORWARD)->bindingCount, 0);
    // The page says so in words, and a key given to the red row takes the words away.
    EXPECT_EQ(note->flags & LAY_HIDDEN, 0u);
    EXPECT_EQ(UI_textIdOf(note), REDEFINE_TAKEN_KEY_TEXT);
    step({kKeyPrevious});  // row 0, forward
    step({kKeyAccept});
    step({'i'});
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'i'});
    EXPECT_NE(note->flags & LAY_HIDDEN, 0u);
    step({kKeyNext});  // back to row 1

    // Moving away while a row waits ends the wait unchanged.
    step({kKeyAccept});
    step({kKeyNext});
    EXPECT_EQ(redefine()->waitingRow, -1);
    EXPECT_EQ(action(ACTION_BACKWARD)->codes[0], uint32_t{'w'});
}

// With them goes the word about a key taken from another row: no row has lost its key now.
TEST_F(ControlRedefinePage, DefaultsComeBackAtOnceAndAreWrittenOnLeaving) {
    const LayObject* note = text(REDEFINE_KEPT_KEY_OBJECT);
    step({kKeyAccept});  // row 0, forward
    step({'i'});
    ASSERT_EQ(rowTexts[0]->stringId, kStringI);
    step({kKeyNext});  // row 1, backward, takes forward's key
    step({kKeyAccept});
    step({'i'});
    ASSERT_EQ(rowTexts[0]->stringId, REDEFINE_NO_KEY_TEXT);
    ASSERT_EQ(note->flags & LAY_HIDDEN, 0u);
    MENU_select(&redefine()->style, REDEFINE_ROWS);  // the defaults row follows the 23 rows
    step({kKeyAccept});
    EXPECT_EQ(rowTexts[0]->stringId, kStringW);
    EXPECT_EQ(rowTexts[1]->stringId, REDEFINE_keyNameId('s'));
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'w'});
    EXPECT_NE(note->flags & LAY_HIDDEN, 0u) << "the note about the taken key outlived it";
    EXPECT_FALSE(std::filesystem::exists(userFolder() / "redefine.bin"));

    step({kKeyBack});
    EXPECT_EQ(pip->depth, 0u);
    std::ifstream in(userFolder() / "redefine.bin", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 184u);
    EXPECT_EQ(bytes[4], 'w');
}

// The keys the game keeps for itself (those of the pause and screenshot actions) are refused
// with a word on the page: the row keeps its key and waits on, and the next key it is given
// takes and clears the word. A redefine.bin that binds one (written before they were refused)
// leaves the row its own key.
TEST_F(ControlRedefinePage, TheGamesOwnKeysAreRefusedWithAWordOnThePage) {
    const std::string kept = "[system]\nscreenshot KEY_F12\n[keyboard_general]\npause KEY_p\n";
    CONTROLS::ParseSettings(kept.data(), kept.size());
    constexpr uint32_t kF12 = 140;
    ASSERT_EQ(REDEFINE_keyNameId(kF12), 520u) << "F12's name";
    LayObject* note = text(REDEFINE_KEPT_KEY_OBJECT);
    enter();
    EXPECT_NE(note->flags & LAY_HIDDEN, 0u) << "no word before a key is refused";
    struct Case {
        const char* what;
        uint32_t key;
        bool kept;
    };
    const Case cases[] = {
        {"the screenshot key", kF12, true}, {"the pause key", 'p', true}, {"another key", 'i', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        step({kKeyAccept});  // row 0, forward
        ASSERT_EQ(redefine()->waitingRow, 0);
        step({static_cast<int>(c.key)});
        if (c.kept) {
            EXPECT_EQ(redefine()->waitingRow, 0) << "the row waits on";
            EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'w'});
            EXPECT_EQ(rowTexts[0]->stringId, kStringW);
            EXPECT_EQ(note->flags & LAY_HIDDEN, 0u);
            EXPECT_EQ(UI_textIdOf(note), REDEFINE_KEPT_KEY_TEXT);
            step({'w'});  // the row's own key again ends the wait
        } else {
            EXPECT_EQ(redefine()->waitingRow, -1);
            EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'i'});
        }
        EXPECT_NE(note->flags & LAY_HIDDEN, 0u) << "a key taken clears the word";
        REDEFINE_bind(action(ACTION_FORWARD), 'w');
    }
    EXPECT_EQ(action(ACTION_PAUSE)->codes[0], uint32_t{'p'}) << "the kept keys stay where they were";

    // A file that binds forward to F12 and backward to 'i': only the second is taken.
    uint8_t file[16];
    const auto put = [&](uint8_t* at, uint32_t value) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(file, REDEFINE_PAGE_TABLE[0].label);
    put(file + 4, kF12);
    put(file + 8, REDEFINE_PAGE_TABLE[1].label);
    put(file + 12, 'i');
    EXPECT_EQ(CONTROLS::ApplyRedefinitions(file, sizeof file), 1);
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'w'});
    EXPECT_EQ(action(ACTION_BACKWARD)->codes[0], uint32_t{'i'});
}

TEST_F(ControlRedefinePage, AHintGlyphJoinsTheNamesOfTheRowsThatShareIt) {
    plantStrings({{505, u"[?]"},
                  {568, u"A"},
                  {584, u"B"},
                  {582, u"C"},
                  {570, u"D"},
                  {559, u"E"},
                  {558, u"W"},
                  {569, u"S"},
                  {557, u"Q"}});
    const int actions[5] = {42, 43, 46, 47, 48};  // rows 13-17
    const char keys[5] = {'a', 'b', 'c', 'd', 'e'};
    for (int i = 0; i < 5; ++i) REDEFINE_bind(action(actions[i]), static_cast<uint32_t>(keys[i]));
    REDEFINE_buildKeyGlyphs();
    ASSERT_NE(REDEFINE_glyphText(0xE105), nullptr);
    EXPECT_EQ(std::u16string(REDEFINE_glyphText(0xE105)), u"ABCDE");
    EXPECT_EQ(std::u16string(REDEFINE_glyphText(0xE100)), u"[?]");
    EXPECT_EQ(std::u16string(REDEFINE_glyphText(0xE101)), u"WSQE") << "the four movement rows";
    EXPECT_EQ(REDEFINE_glyphText(0xE10F), nullptr) << "no key, no glyph";
    ASSERT_NE(LMFONT_findGlyph(nullptr, 0xE105), nullptr) << "the fonts' extra sets hold it";
}

}  // namespace

namespace {

// In both languages of the sample the page reads: a name for every key code the screen names
// (in the keyboard table, held by no table before it, which would win), a text for each row's
// action and for a key-less row.
TEST(ControlRedefineSampleStrings, EveryRowAndEveryNamedKeyHasItsTextInBothLanguages) {
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::map<std::string, std::set<uint32_t>> ids = uitest::sampleStringIds(language);
        std::set<uint32_t> beforeKeyboard;
        for (const auto& [name, table] : ids) {
            if (name != "KEYBOARD") beforeKeyboard.insert(table.begin(), table.end());
        }
        for (uint32_t code = 0; code < REDEFINE_KEY_NAMES; ++code) {
            const uint32_t id = REDEFINE_keyNameId(code);
            if (id == 0) continue;
            EXPECT_EQ(ids["KEYBOARD"].count(id), 1u) << "key code " << code << ", string " << id;
            EXPECT_EQ(beforeKeyboard.count(id), 0u) << "key code " << code << ", string " << id;
        }
        // The first key-name glyph carries the pause key's name before any row's.
        EXPECT_EQ(ids["KEYBOARD"].count(505), 1u);
        EXPECT_EQ(beforeKeyboard.count(505), 0u);
        for (int row = 0; row < REDEFINE_ROWS; ++row)
            EXPECT_EQ(beforeKeyboard.count(tools::SAMPLE_REDEFINE_FIRST_LABEL + row), 1u) << "row " << row;
        EXPECT_EQ(beforeKeyboard.count(tools::SAMPLE_REDEFINE_NO_KEY), 1u);
        EXPECT_EQ(beforeKeyboard.count(REDEFINE_NO_KEY_TEXT), 1u);
        for (uint32_t note : {REDEFINE_KEPT_KEY_TEXT, REDEFINE_TAKEN_KEY_TEXT})
            EXPECT_EQ(beforeKeyboard.count(note), 1u) << note;
    }
}

}  // namespace
