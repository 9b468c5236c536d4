// DisplayText: the text file beside the cutscene, the fades, the letter-by-letter reveal and the
// text drawn in its font, colour and box onto the software device.
#include "game/cutscene/cutscene_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cutscene_lines.h"
#include "game/cutscene/cutscene.h"
#include "game/ui/ui_fixture.h"
#include "lib/ini_text_writer.h"

namespace {

using cutscenetest::CommandLines;
using cutscenetest::fire;
using cutscenetest::later;

// Runs DisplayText command lines from parsing through firing and timed updates, and checks the
// text state, stderr messages, glyph quads and pixels that result. The text file is read while the
// command line is added, so each test plants its files first and can inspect the loaded text, or
// the complaint about it, before anything fires. After that, fire starts the command and later
// moves its clock on by a step in seconds. The fixture supplies what these steps share: a planted
// box font and a global cutscene folder, which must be set before a line is added.
class CutsceneTextTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        plantBoxFont("ui/fonts/box.wff", u" %ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00e9");
        // Text file names are looked up under this folder, so "fade.ini" in a command line finds
        // the "cuts/fade.ini" that plantText wrote.
        std::snprintf(g_cutsceneFolder, sizeof g_cutsceneFolder, "cuts");
    }
    void TearDown() override {
        // The folder is a global buffer that outlives the test object, so it is emptied here
        // rather than left set for whichever test runs next.
        g_cutsceneFolder[0] = '\0';
        UiTest::TearDown();
    }
    // The bytes are copied unchanged, so a test can plant values outside ASCII and have the reader
    // meet them raw.
    void plantFile(const std::string& relative, const std::string& text) {
        plant(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A text file of one section, with the keys given as lines.
    void plantText(const std::string& name, const std::string& head,
                   const std::vector<std::vector<std::string>>& keys) {
        tools::IniTextWriter ini;
        ini.section(head);
        // The first element is the key and the rest are its values, so an entry must not be empty.
        // An entry with the key alone writes a line with no value.
        for (const auto& key : keys) ini.line(key[0], std::vector<std::string>(key.begin() + 1, key.end()));
        plantFile("cuts/" + name, ini.text());
    }
};

TEST_F(CutsceneTextTest, FadesRiseFromTheFiringAndFallOverTheLastSeconds) {
    // The file's alpha is 1, so the alpha read back equals the fade factor itself, and the 0.5
    // green shows whether fading touches the other channels.
    plantText("fade.ini", "Scroll", {{"Font", "ui/fonts/box"}, {"Colour", "1", "0.5", "0", "1"}, {"String", "AB"}});
    struct Case {
        const char* line;
        std::vector<std::pair<float, float>> steps;  // step, alpha after it
        // Alpha straight after firing, before any time has passed: 0 when there is a fade in, 1
        // when there is none.
        float firing;
    };
    // The numbers after the file name are the fade-in and fade-out seconds. With "4 fade.ini 0 1"
    // the fall covers seconds 3 to 4: at 3.0 alpha is still 1, at 3.5 half a second is left and it
    // is 0.5, at 3.75 it is 0.25. Left out, both fades count as none.
    const Case cases[] = {
        {"DisplayText 4 fade.ini 1 0", {{0.25f, 0.25f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.0f}}, 0.0f},
        {"DisplayText 4 fade.ini 0 1", {{3.0f, 1.0f}, {0.5f, 0.5f}, {0.25f, 0.25f}}, 1.0f},
        {"DisplayText 4 fade.ini 1 1", {{0.5f, 0.5f}, {2.5f, 1.0f}, {0.5f, 0.5f}}, 0.0f},
        {"DisplayText 4 fade.ini", {{1.0f, 1.0f}}, 1.0f},
    };
    for (const Case& c : cases) {
        CommandLines lines;
        auto* display = lines.add<CutsceneDisplayText>(c.line);
        ASSERT_NE(display, nullptr) << c.line;
        ASSERT_NE(display->text, nullptr) << c.line;
        fire(display);
        EXPECT_EQ(display->colour[3], c.firing) << c.line;
        float at = 0.0f;
        for (const auto& [step, alpha] : c.steps) {
            later(display, step);
            at += step;
            EXPECT_FLOAT_EQ(display->colour[3], alpha) << c.line << " at " << at;
            EXPECT_FLOAT_EQ(display->text->colour[3], alpha) << c.line << " at " << at;
            EXPECT_EQ(display->text->colour[1], 0.5f) << "the colour stays the file's";
        }
    }
}

TEST_F(CutsceneTextTest, ATeleTypeRevealsOneLetterPerDelayAndNeverTwoInAFrame) {
    plantText("slow.ini", "TeleType", {{"Font", "ui/fonts/box"}, {"String", "ABCDE"}, {"LetterDelay", "0.1"}});
    plantText("fast.ini", "TeleType", {{"Font", "ui/fonts/box"}, {"String", "ABC"}, {"ScrollSpeed", "3"}});
    plantText("scroll.ini", "Scroll", {{"String", "ABC"}, {"LetterDelay", "0.1"}});
    CommandLines lines;
    auto* slow = lines.add<CutsceneDisplayText>("DisplayText 5 slow.ini");
    ASSERT_NE(slow->text, nullptr);
    // This check must come before the cast below, which is valid only for the letter-by-letter
    // kind.
    ASSERT_EQ(slow->text->kind, CUTSCENE_TEXT_LETTERS);
    auto* teletype = static_cast<CutsceneTeleType*>(slow->text);
    EXPECT_EQ(teletype->letterDelay, 0.1f);
    EXPECT_STREQ(teletype->getString(), "ABCDE") << "the whole text shows until it starts";
    fire(slow);
    EXPECT_EQ(teletype->string, "A");
    // Unused time carries over, but each update adds at most one letter. At 0.05 the 0.1 delay has
    // not passed; at 0.11 B appears; 0.05 more is not enough for C. The long 1.0 step adds only C,
    // and its surplus then lets two steps of 0.001 add D and E.
    const std::pair<float, const char*> steps[] = {
        {0.05f, "A"}, {0.06f, "AB"}, {0.05f, "AB"}, {1.0f, "ABC"}, {0.001f, "ABCD"}, {0.001f, "ABCDE"},
    };
    for (const auto& [step, shown] : steps) {
        later(slow, step);
        EXPECT_EQ(teletype->string, shown);
        EXPECT_EQ(teletype->wideString, CUTSCENE_widen(shown));
    }
    // Once the last letter is out the clock goes to -1, which marks it as stopped.
    EXPECT_EQ(teletype->clock, -1.0f) << "done";

    auto* fast = lines.add<CutsceneDisplayText>("DisplayText 5 fast.ini");
    auto* each = static_cast<CutsceneTeleType*>(fast->text);
    // ScrollSpeed does not set the delay, so it stays at -1, its unset value. Even updates of zero
    // seconds then add a letter each: A at firing, then AB, then ABC.
    EXPECT_EQ(each->letterDelay, -1.0f);
    fire(fast);
    later(fast, 0.0f);
    EXPECT_EQ(each->string, "AB") << "without a delay a letter shows on every update";
    later(fast, 0.0f);
    EXPECT_EQ(each->string, "ABC");

    // The section name decides the kind: under Scroll, a LetterDelay does not turn on the reveal
    // and the whole string shows at firing.
    auto* scroll = lines.add<CutsceneDisplayText>("DisplayText 5 scroll.ini");
    EXPECT_EQ(scroll->text->kind, CUTSCENE_TEXT_PLAIN);
    fire(scroll);
    EXPECT_EQ(scroll->text->string, "ABC");
}

TEST_F(CutsceneTextTest, AMissingFileOrAnUnknownLastSectionRunsItsTimeAndDrawsNothing) {
    // The last section counts, so the valid Scroll section does not rescue a file that ends in an
    // unknown one.
    plantFile("cuts/other.ini", "[Scroll]\nString A\n[Marquee]\nString B\n");
    startImmediate();
    CommandLines lines;
    auto* missing = lines.add<CutsceneDisplayText>("DisplayText 1 nothing.ini");
    auto* other = lines.add<CutsceneDisplayText>("DisplayText 1 other.ini");
    EXPECT_EQ(missing->text, nullptr);
    EXPECT_EQ(other->text, nullptr);
    EXPECT_EQ(lines.add<CutsceneDisplayText>("DisplayText 2.5 nothing.ini")->duration, 2.5f);
    for (CutsceneDisplayText* display : {missing, other}) {
        fire(display);
        // Half a second into a one-second command it is still running; the next step brings it to
        // 1.1 and ends it, which resets the timer to -1.
        later(display, 0.5f);
        EXPECT_EQ(display->state, 1u);
        later(display, 0.6f);
        EXPECT_EQ(display->state, 0u);
        EXPECT_EQ(display->timer, -1.0f);
    }
    EXPECT_TRUE(quads.empty());
}

// A DisplayText whose text cannot be shown says why, naming the cutscene or text file and line:
// a file that is not there, a name making a path longer than the reader holds, a font that does
// not load. The step still runs its time.
TEST_F(CutsceneTextTest, ATextThatCannotShowSaysWhyNamingTheLine) {
    plantFile("cuts/nofont.ini", "[Scroll]\nFont UI\\FONTS\\nosuch\nString AB\n");
    plantFile("cuts/good.ini", "[Scroll]\nFont ui/fonts/box\nString AB\n");
    plantFile("cuts/bytes.ini", std::string("\x89PNG\xff\xfe\n", 7));
    startImmediate();
    struct Case {
        std::string line;
        std::string said;  // a part of the one line said; empty for nothing
    };
    // The 300 letters exceed the 259-character limit before the folder is even added. In the last
    // case each unprintable byte is reported as a question mark, and the expected string is split
    // because two question marks followed by a quote form a trigraph in older C++ standards.
    const Case cases[] = {
        {"DisplayText 1.4 good.ini 0.1 0.3", ""},
        {"DisplayText 1.4 nosuch.ini 0.1 0.3", "the text file cuts/nosuch.ini was not found; no text is shown"},
        {"DisplayText 1.4 " + std::string(300, 'x') + ".ini 0.1 0.3",
         "' makes a path longer than 259 characters; no text is shown"},
        {"DisplayText 1.4 nofont.ini 0.1 0.3",
         "nofont.ini line 2: Font UI\\FONTS\\nosuch names no font that loads; the text shows nothing"},
        {"DisplayText 1.4 bytes.ini 0.1 0.3",
         "bytes.ini line 1: '?PNG?"
         "?' stands before any section; the line is passed over"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        CommandLines lines;
        auto* display = lines.add<CutsceneDisplayText>(c.line);
        // The capture ends before the first ASSERT, since a failed ASSERT leaves the test at once
        // and googletest allows only one stderr capture at a time.
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(display, nullptr) << c.line;
        EXPECT_EQ(display->duration, 1.4f) << c.line;
        if (c.said.empty()) {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        EXPECT_EQ(said.rfind("[CUTSCENE] ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The first newline being the last character proves that exactly one line was written.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
}

TEST_F(CutsceneTextTest, TheTextIsPrintedAsTextWithItsBytesWidened) {
    plantFile("cuts/odd.ini", "[Scroll]\nFont ui/fonts/box\nString \"A%dB\xe9\"\n");
    CommandLines lines;
    auto* odd = lines.add<CutsceneDisplayText>("DisplayText 1 odd.ini");
    ASSERT_NE(odd->text, nullptr);
    EXPECT_EQ(odd->text->wideString, std::u16string(u"A%dB\u00e9"));
    fire(odd);
    // The "%" shows: nothing was read as a directive (the font has no 'd' to show).
    EXPECT_EQ(glyphCodes(), u"A%B\u00e9");
}

// A text file's numbers the printer cannot use are refused line by line, naming the file and the
// line, and the field keeps what it had: a colour channel outside 0..1 (which would wrap or overflow
// the packed byte), a position, box or letter delay past any screen or cutscene, a word, a value
// no float holds, or the wrong count.
TEST_F(CutsceneTextTest, NumbersThePrinterCannotUseAreRefusedNamingTheLine) {
    struct Case {
        std::vector<std::string> key;
        bool refused;
    };
    // Each key has an accepted entry beside its refused ones, so a refusal comes from the value
    // and not the key. Negative numbers are fine for StartPos but not for Size or LetterDelay, and
    // 1e39 is beyond the largest float, about 3.4e38.
    const Case cases[] = {
        {{"Colour", "1", "0.75", "0.1", "1"}, false},
        {{"Colour", "1e10", "0.75", "0.1", "1"}, true},
        {{"Colour", "9", "0.75", "0.1", "1"}, true},
        {{"Colour", "nan", "0.75", "0.1", "1"}, true},
        {{"Colour", "1", "0.75", "0.1", "-1e10"}, true},
        {{"Colour", "1", "0.75", "0.1"}, true},
        {{"Colour", "1", "0.75", "0.1", "1", "1"}, true},
        {{"Size", "300", "100"}, false},
        {{"Size", "1e20", "100"}, true},
        {{"Size", "300", "-5"}, true},
        {{"StartPos", "-100", "200"}, false},
        {{"StartPos", "1e20", "200"}, true},
        {{"StartPos", "100", "1e39"}, true},
        {{"StartPos", "left", "200"}, true},
        {{"LetterDelay", "0.5"}, false},
        {{"LetterDelay", "1e20"}, true},
        {{"LetterDelay", "-1"}, true},
        {{"LetterDelay"}, true},
    };
    for (const Case& c : cases) {
        plantText("odd.ini", "TeleType", {{"Font", "ui/fonts/box"}, {"String", "AB"}, c.key});
        testing::internal::CaptureStderr();
        CommandLines lines;
        auto* display = lines.add<CutsceneDisplayText>("DisplayText 3 odd.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        // Rebuilds the line as the message quotes it, with single spaces between the key and its
        // values.
        std::string line = c.key[0];
        for (size_t i = 1; i < c.key.size(); ++i) line += " " + c.key[i];
        ASSERT_NE(display, nullptr) << line;
        ASSERT_NE(display->text, nullptr) << line;
        const auto* teletype = static_cast<const CutsceneTeleType*>(display->text);
        if (!c.refused) {
            EXPECT_EQ(said, "") << line;
            continue;
        }
        EXPECT_EQ(said.rfind("[CUTSCENE] ", 0), 0u) << said;
        EXPECT_NE(said.find("odd.ini line 4: " + line + (c.key.size() == 1 ? " (no value)" : "") + " is refused"),
                  std::string::npos)
            << said;
        // A refusal covers the whole line: with "1 0.75 0.1 -1e10" the valid 0.75 is not kept
        // either, and all four channels stay at 1.
        const float unset[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(teletype->colour[i], unset[i]) << line;
        EXPECT_EQ(teletype->size[0], 0.0f) << line;
        EXPECT_EQ(teletype->startPos[0], 0.0f) << line;
        EXPECT_EQ(teletype->startPos[1], 0.0f) << line;
        EXPECT_EQ(teletype->letterDelay, -1.0f) << line;
        // Drawn with what it kept: nothing past 0..1 reaches the colour packer.
        fire(display);
    }
}

// Drawn: the text's glyph cells show in its colour inside its box, the pixels around stay black,
// and the printer's own style is as it was.
TEST_F(CutsceneTextTest, TheTextLandsInItsBoxInItsColour) {
    plantText("shown.ini", "TeleType",
              {{"Font", "ui/fonts/box"},
               {"StartPos", "100", "200"},
               {"Size", "300", "100"},
               {"Colour", "1", "0", "0", "1"},
               {"String", "AB"},
               {"LetterDelay", "0.5"}});
    startImmediate();
    // The printer is set to blue and the text is red, so a text colour left behind in the printer
    // would show as a changed blue channel.
    LMPRINT_setColour(0.0f, 0.0f, 1.0f, 1.0f);
    const LM_PrintStyle before = LMPRINT_getStyle();
    CommandLines lines;
    auto* display = lines.add<CutsceneDisplayText>("DisplayText 3 shown.ini");
    fire(display);
    EXPECT_EQ(LMPRINT_getStyle().colour[2], before.colour[2]);
    EXPECT_EQ(LMPRINT_getStyle().font, before.font);
    // No time passes between firing and drawing, so with a delay of 0.5 only the first letter is
    // out.
    const std::vector<uint32_t> pixels = drawFrame();
    auto at = [&](float x, float y) { return UiTest::at(pixels, x, y); };
    EXPECT_EQ(glyphCodes(), u"A") << "one letter so far";
    ASSERT_FALSE(quads.empty());
    const LM_PrintQuad& first = quads.front();
    EXPECT_GE(first.left, 100.0f);
    EXPECT_GE(first.top, 200.0f);
    // The sample is taken at the middle of the glyph cell, away from its edges.
    const float cx = (first.left + first.right) / 2.0f;
    const float cy = (first.top + first.bottom) / 2.0f;
    EXPECT_EQ(at(cx, cy), 0xFF0000u) << "inside A";
    EXPECT_EQ(at(cx + 16.0f, cy), 0u) << "no B yet";
    EXPECT_EQ(at(cx, cy + 30.0f), 0u) << "below the line";
    // This point lies 10 pixels left of and above the box corner at 100, 200.
    EXPECT_EQ(at(90.0f, 190.0f), 0u) << "before the box";
}

}  // namespace
