// The controls: control.ini's bindings, how an action combines them, the device state each
// binding reads, the typed-key ring and the mouse, and the player's redefinitions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"
#include "base/input/events.h"
#include "base/input/keyboard.h"
#include "base/input/manager.h"
#include "base/messages/message.h"
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "lib/redefine_bin_writer.h"

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        CONTROLS::Reset();
        INPUT_reset();
        keyboard_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
    }
    void TearDown() override {
        SETTINGS_get()->keyboard = keyboard_;
        CONTROLS::Reset();
        INPUT_reset();
    }

    static void parse(const std::string& text) { CONTROLS::ParseSettings(text.data(), text.size()); }
    static INPUT_ACTION* action(int id) { return CONTROLS::Action(CONTROLS::Pad(0), id); }
    static float held(int id, int slot = 0) {
        return CONTROLS::IsActionActive(action(id), CONTROLS_QUERY_HELD, CONTROLS::Pad(slot));
    }
    static void key(int code, bool down) { INPUT_state().down[code] = down ? 1 : 0; }

    int keyboard_ = 1;
};

TEST_F(Controls, KeysBindByTheirNamesAndLettersKeepTheCaseWritten) {
    parse("[keyboard_game]\nforward KEY_a KEY_A KEY_SPACE KEY_1 KEY_. KEY_ESCAPE KEY_RIGHT_ALT KEY_SPARE\n");
    const INPUT_ACTION* forward = action(ACTION_FORWARD);
    ASSERT_EQ(forward->bindingCount, 8);
    const uint32_t codes[] = {97, 65, 32, '1', '.', 128, 177, 178};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(forward->codes[i], codes[i]) << i;
        EXPECT_EQ(forward->devices[i], CONTROLS_DEVICE_KEYBOARD) << i;
    }
    // Named keys map in table order onto the codes from 128, whatever the case they are written in.
    parse("[keyboard_game]\nbackward key_up KEY_PAD_0 mouse_button_middle RAD\n");
    const INPUT_ACTION* backward = action(ACTION_BACKWARD);
    ASSERT_EQ(backward->bindingCount, 4);
    EXPECT_EQ(backward->codes[0], 147u);
    EXPECT_EQ(backward->codes[1], 151u);
    EXPECT_EQ(backward->codes[2], CONTROLS_MOUSE_MIDDLE);
    EXPECT_EQ(backward->devices[2], CONTROLS_DEVICE_MOUSE);
    EXPECT_EQ(backward->codes[3], CONTROLS_PAD_RAD);
    EXPECT_EQ(backward->devices[3], CONTROLS_DEVICE_PAD);
}

TEST_F(Controls, BindingLinesKeepSixteenSkipUnknownTokensAndReadTheirKeywords) {
    std::string twenty = "[keyboard_game]\nforward";
    for (int i = 0; i < 20; ++i) twenty += " KEY_" + std::string(1, static_cast<char>('a' + i));
    parse(twenty +
          "\nbackward KEY_a KEY_NOWHERE KEY_b\nleft KEY_a KEY_b NAME Strafe_left_with_a_long_name\n"
          "right KEY_d NAME\naim_up PLUS KEY_a KEY_b\naim_down KEY_a PLUS NOT KEY_b\n");
    EXPECT_EQ(action(ACTION_FORWARD)->bindingCount, 16);
    EXPECT_EQ(action(ACTION_FORWARD)->codes[15], static_cast<uint32_t>('p'));
    EXPECT_EQ(action(ACTION_BACKWARD)->bindingCount, 2);
    EXPECT_EQ(action(ACTION_BACKWARD)->codes[1], static_cast<uint32_t>('b'));
    EXPECT_STREQ(action(ACTION_LEFT)->name, "Strafe_left_with_a_");  // 19 characters kept
    EXPECT_EQ(action(ACTION_LEFT)->bindingCount, 2);
    // A "NAME" that ends the line names nothing and binds nothing.
    EXPECT_STREQ(action(ACTION_RIGHT)->name, "");
    EXPECT_EQ(action(ACTION_RIGHT)->bindingCount, 1);
    EXPECT_EQ(action(38)->mode, CONTROLS_MODE_ALL);
    EXPECT_EQ(action(39)->mode, CONTROLS_MODE_FIRST_ONLY);
    // A line read again starts the action afresh.
    parse("[keyboard_game]\naim_up KEY_c\n");
    EXPECT_EQ(action(38)->mode, CONTROLS_MODE_ANY);
    EXPECT_EQ(action(38)->bindingCount, 1);
}

// control.ini's lines that name nothing or give numbers the pad cannot use are said naming the
// file, line and key: a binding line that binds nothing is refused and the action keeps what it
// had (F12 still takes a picture), numbers that are no fractions or slopes keep the pad's values,
// and a binding past the sixteenth, a keyword over one binding or a label-less NAME is said.
TEST_F(Controls, LinesThatNameNothingOrGiveUnusableNumbersAreSaidAndKeepWhatWasThere) {
    struct Case {
        const char* line;    // in [system] when it binds, else in [keyboard_settings]
        const char* said;    // after "control.ini line 6: "; empty for nothing
        uint32_t firstCode;  // the picture action's first binding after the line; 0 for settings lines
        int bindings;        // and how many it holds
    };
    std::string seventeen = "screenshot";
    for (int i = 0; i < 16; ++i) seventeen += " KEY_" + std::string(1, static_cast<char>('a' + i));
    seventeen += " KEY_F12";
    const Case cases[] = {
        {"screenshot KEY_F11", "", 139, 1},
        {"screenshot KEY_NOPE NAME Screenshot",
         "screenshot: 'KEY_NOPE' names no key, pad button or mouse control; the line binds nothing and is refused, "
         "the action keeps its bindings",
         140, 1},
        {"screenshot KEY_NOPE KEY_F11",
         "screenshot: 'KEY_NOPE' names no key, pad button or mouse control; it is passed over", 139, 1},
        {"screenshoot KEY_F11", "'screenshoot' names no action this section binds; the line is passed over", 140, 1},
        {"pause KEY_F11", "'pause' names no action this section binds; the line is passed over", 140, 1},
        {seventeen.c_str(), "screenshot: an action holds 16 bindings; 'KEY_F12' and those after it are passed over",
         'a', 16},
        {"screenshot KEY_F11 PLUS", "screenshot: PLUS needs two bindings or more; the action answers its binding alone",
         139, 1},
        {"screenshot NOT KEY_F11",
         "screenshot: NOT needs two bindings or more, one alone never answers; the line is refused, the action keeps "
         "its bindings",
         140, 1},
        {"screenshot KEY_F11 NAME", "screenshot: NAME ends the line and names nothing; it is passed over", 139, 1},
        {"[nowhere]\nscreenshot KEY_F11", "[nowhere] is no section of the file; its lines are passed over", 140, 1},
        {"[\x89PNG]\nscreenshot KEY_F11", "[?PNG] is no section of the file; its lines are passed over", 140, 1},
        {"analogue_stick_deadzones 0.2 0.9", "", 0, 0},
        {"analogue_stick_deadzones nan 1e39",
         "analogue_stick_deadzones nan 1e39 is refused: it takes an inner and an outer fraction of 0 to 1; the pad "
         "keeps its values",
         0, 0},
        {"analogue_stick_deadzones 0.9 0.2",
         "analogue_stick_deadzones 0.9 0.2 is refused: the inner fraction must be below the outer", 0, 0},
        {"stick_c 1 2 3 4 5", "", 0, 0},
        {"stick_c nan 1e39 -1",
         "stick_c nan 1e39 -1 is refused: it takes five slopes of 0 to 100; the pad keeps its values", 0, 0},
        {"stick_x 0.1 0.2 2 0.4",
         "stick_x 0.1 0.2 2 0.4 is refused: it takes four breakpoints of 0 to 1; the pad keeps its values", 0, 0},
        {"stick_x 0.2 0.6 0.4 0.8", "stick_x 0.2 0.6 0.4 0.8 is refused: the breakpoints must not fall", 0, 0},
        {"stick_s 1 1 lots 1",
         "stick_s 1 1 lots 1 is refused: it takes four numbers of 0 to 100; the pad keeps its values", 0, 0},
        {"invert_y 1 0", "", 0, 0},
        {"invert_y nan lots", "invert_y nan lots is refused: it takes two flags, 0 or 1; the pad keeps its values", 0,
         0},
        {"invert_y 0.5 1", "invert_y 0.5 1 is refused: it takes two flags, 0 or 1; the pad keeps its values", 0, 0},
        {"invert_y 1", "invert_y 1 is refused: it takes two flags, 0 or 1; the pad keeps its values", 0, 0},
    };
    for (const Case& c : cases) {
        CONTROLS::Reset();
        const bool binding = c.firstCode != 0;
        testing::internal::CaptureStderr();
        parse("[system]\nscreenshot KEY_F12\n[keyboard_settings]\nstick_c 0.5 1 1.5 2.5 4\n[" +
              std::string(binding ? "system" : "keyboard_settings") + "]\n" + c.line + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        std::string expected = c.said[0] == '\0' ? "" : "control.ini line 6: " + std::string(c.said) + "\n";
        // A line taken replaces what line 2 bound, which is said.
        if (binding && c.firstCode != 140) {
            expected +=
                "control.ini line 6: screenshot is bound a second time (first at line 2); this line replaces "
                "the first\n";
        }
        EXPECT_EQ(said, expected) << c.line;
        const INPUT_PAD* pad = CONTROLS::Pad(0);
        if (binding) {
            ASSERT_EQ(action(ACTION_SCREENSHOT)->bindingCount, c.bindings) << c.line;
            EXPECT_EQ(action(ACTION_SCREENSHOT)->codes[0], c.firstCode) << c.line;
            EXPECT_EQ(action(ACTION_SCREENSHOT)->mode, CONTROLS_MODE_ANY) << c.line;
        } else if (c.said[0] != '\0') {
            EXPECT_EQ(pad->deadZoneInner, 0.0f) << c.line;
            EXPECT_EQ(pad->stickC[0], 0.5f) << c.line;
            EXPECT_EQ(pad->stickC[4], 4.0f) << c.line;
            EXPECT_EQ(pad->stickX[2], 0.0f) << c.line;
            EXPECT_EQ(pad->stickS[2], 0.0f) << c.line;
            EXPECT_EQ(pad->invertFirst, 0) << c.line;
            EXPECT_EQ(pad->invertSecond, 0) << c.line;
        }
    }
}

// A file that binds nothing the game needs is said: one of other bytes says its first lines and
// counts the rest, as every reader does, and one without [system] (or with nothing in it) leaves
// the picture and system keys unbound, which is said.
TEST_F(Controls, AFileOfOtherBytesOrWithoutItsSystemSectionIsSaid) {
    std::string bytes;
    for (int line = 0; line < 12; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    std::string bytesSaid;
    for (int line = 1; line <= 8; ++line) {
        bytesSaid += "control.ini line " + std::to_string(line) +
                     ": '?PNG?"
                     "?' stands before any section; the line is passed over\n";
    }
    bytesSaid += "control.ini: 4 more lines are passed over\n";
    const std::string noSystem =
        "control.ini: no [system] section; the screenshot and system_26 actions answer no key\n";
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {"[system]\nscreenshot KEY_F12\n", ""},
        {bytes, bytesSaid + noSystem},
        {"screenshot KEY_F12\n[system]\n",
         "control.ini line 1: 'screenshot' stands before any section; the line is "
         "passed over\n"},
        {"[keyboard_game]\nforward KEY_w\n", noSystem},
        {"", "control.ini: the file holds nothing; the screenshot and system_26 actions answer no key\n"},
    };
    for (const auto& c : cases) {
        CONTROLS::Reset();
        testing::internal::CaptureStderr();
        parse(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.text;
    }
}

// control.ini read where the game reads it: emptied, it binds nothing, which is said as a file
// without its [system] section is, not taken as a missing file without a word.
class ControlsFile : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        CONTROLS::Reset();
        INPUT_reset();
        // In the pad set the load leaves the keyboard device as it found it.
        keyboard_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 0;
        ASSERT_EQ(ENV_setValue("INIS", "global/inis"), ENV_DONE);
    }
    void TearDown() override {
        SETTINGS_get()->keyboard = keyboard_;
        CONTROLS::Reset();
        INPUT_reset();
        FileLayerTest::TearDown();
    }
    int keyboard_ = 1;
};

TEST_F(ControlsFile, AnEmptiedFileIsSaidToBindNothing) {
    writeHostFile("global/inis/control.ini", "");
    testing::internal::CaptureStderr();
    CONTROLS::LoadSettings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "global/inis/control.ini: the file holds nothing; the screenshot and system_26 actions answer no key\n");
    EXPECT_EQ(CONTROLS::Action(CONTROLS::Pad(0), ACTION_SCREENSHOT)->bindingCount, 0);
}

TEST_F(Controls, SectionsBindOnlyTheirOwnActionsAndOnlyTheSetOfTheCurrentMode) {
    const std::string text =
        "[pad_game]\nforward DU\n[keyboard_game]\nbackward KEY_s\npause KEY_p\n[keyboard_general]\npause "
        "KEY_ESCAPE\nforward KEY_w\n[nowhere]\nleft KEY_a\n[system]\nscreenshot KEY_F12\n";
    parse(text);
    EXPECT_EQ(action(ACTION_FORWARD)->bindingCount, 0);  // pad set, and a game action in general
    EXPECT_EQ(action(ACTION_BACKWARD)->bindingCount, 1);
    EXPECT_EQ(action(ACTION_PAUSE)->codes[0], 128u);  // not "KEY_p": pause is no game action
    EXPECT_EQ(action(ACTION_LEFT)->bindingCount, 0);
    EXPECT_EQ(action(ACTION_SCREENSHOT)->codes[0], 140u);

    CONTROLS::Reset();
    SETTINGS_get()->keyboard = 0;
    parse(text);
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], 2u);
    EXPECT_EQ(action(ACTION_BACKWARD)->bindingCount, 0);
    EXPECT_EQ(action(ACTION_SCREENSHOT)->codes[0], 140u);  // [system] serves both sets
}

TEST_F(Controls, ActionsCombineTheirBindingsByMode) {
    parse(
        "[keyboard_game]\nforward KEY_a PLUS KEY_b\nbackward KEY_a NOT KEY_b\nleft KEY_a KEY_b NOT KEY_c\n"
        "right KEY_a KEY_b\naim_up NOT KEY_a\n");
    struct Case {
        bool a, b, c;
        float plus, notTwo, notThree, any, notOne;
    };
    const Case cases[] = {
        {false, false, false, 0, 0, 0, 0, 0}, {true, false, false, 0, 1, 1, 1, 0}, {true, true, false, 1, 0, 0, 1, 0},
        {false, true, false, 0, 0, 0, 1, 0},  {true, false, true, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        key('a', c.a);
        key('b', c.b);
        key('c', c.c);
        CONTROLS::Update();
        const std::string at = std::to_string(c.a) + std::to_string(c.b) + std::to_string(c.c);
        EXPECT_EQ(held(ACTION_FORWARD), c.plus) << at;
        EXPECT_EQ(held(ACTION_BACKWARD), c.notTwo) << at;
        EXPECT_EQ(held(ACTION_LEFT), c.notThree) << at;
        EXPECT_EQ(held(ACTION_RIGHT), c.any) << at;
        EXPECT_EQ(held(38), c.notOne) << at;
    }
}

TEST_F(Controls, PlusAnswersTheLastBindingsValueAndNotTheFirsts) {
    // Analogue values: a stick half and a key.
    parse("[keyboard_game]\nforward KEY_a PLUS LAU\nbackward LAU NOT KEY_b\n");
    INPUT_state().pads[0].stickY[0] = 0.5f;
    key('a', true);
    CONTROLS::Update();
    EXPECT_EQ(held(ACTION_FORWARD), 0.5f);
    EXPECT_EQ(held(ACTION_BACKWARD), 0.5f);
    EXPECT_EQ(action(ACTION_BACKWARD)->firstValue, 0.5f);
}

TEST_F(Controls, PadButtonsSticksAndTheirInversion) {
    parse(
        "[keyboard_settings]\ninvert_y 0 0\n[keyboard_game]\nforward LAU\nbackward LAD\nleft X\nright DU\n"
        "aim_up RAU\naim_down RAD\n");
    PAD_STATE& state = INPUT_state().pads[0];
    state.stickY[0] = 0.75f;
    state.stickY[1] = -0.25f;
    state.held = 1u << 9 | PAD_UP;
    state.pressed = PAD_UP;
    CONTROLS::Update();
    EXPECT_EQ(held(ACTION_FORWARD), 0.75f);
    EXPECT_EQ(held(ACTION_BACKWARD), 0.0f);
    EXPECT_EQ(held(38), 0.0f);
    EXPECT_EQ(held(39), 0.25f);
    EXPECT_EQ(held(ACTION_LEFT), 1.0f);  // the settings line set the button values
    const INPUT_PAD* pad = CONTROLS::Pad(0);
    EXPECT_EQ(CONTROLS::IsActionActive(action(ACTION_LEFT), CONTROLS_QUERY_PRESSED, pad), 0.0f);
    EXPECT_EQ(CONTROLS::IsActionActive(action(ACTION_RIGHT), CONTROLS_QUERY_PRESSED, pad), 1.0f);
    // A stick half asked for a press is the d-pad press of its direction: LAU is up.
    EXPECT_EQ(CONTROLS::IsActionActive(action(ACTION_FORWARD), CONTROLS_QUERY_PRESSED, pad), 1.0f);

    // Invert first swaps the left stick's halves, invert second the right one's.
    CONTROLS::Pad(0)->invertFirst = 1;
    CONTROLS::Pad(0)->invertSecond = 1;
    EXPECT_EQ(held(ACTION_FORWARD), 0.0f);
    EXPECT_EQ(held(ACTION_BACKWARD), 0.75f);
    EXPECT_EQ(held(38), 0.25f);
    EXPECT_EQ(held(39), 0.0f);
}

TEST_F(Controls, WithoutASettingsSectionPadButtonsAnswerNothing) {
    parse("[keyboard_game]\nleft X\nforward LAU\n");
    INPUT_state().pads[0].held = 1u << 9;
    INPUT_state().pads[0].stickY[0] = 1.0f;
    CONTROLS::Update();
    EXPECT_EQ(held(ACTION_LEFT), 0.0f);
    EXPECT_EQ(held(ACTION_FORWARD), 1.0f);  // sticks still answer
}

TEST_F(Controls, TheMouseScalesItsCountsAndInvertsByNegating) {
    parse(
        "[keyboard_game]\naim_up MOUSE_Y_MINUS\naim_down MOUSE_Y_PLUS\naim_left MOUSE_X_MINUS\n"
        "aim_right MOUSE_X_PLUS\nnext_weapon MOUSE_WHEEL_UP\nprevious_weapon MOUSE_WHEEL_DOWN\n"
        "attack MOUSE_BUTTON_LEFT\n");
    // The input manager's message, as its start-up registers it.
    MSG_register("INPUT", nullptr, MSG_TYPES(), MSG_KEEP);
    MSG_register("MOUSE_INPUT", "INPUT", MSG_TYPES(MSG_ARG_INT, MSG_ARG_WORD), MSG_KEEP | MSG_IMMEDIATE);
    CONTROLS::InitMouse();
    CONTROLS::SetMouseSensitivity(0.5f);
    INPUT_MOUSE_EVENT motion{};
    motion.dx = -10;
    motion.dy = 4;
    motion.wheel = -120;
    INPUT_setMode(INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE);
    MSG_send("MOUSE_INPUT", INPUT_MOTION, &motion);
    MSG_send("MOUSE_INPUT", INPUT_MOTION, &motion);
    MSG_send("MOUSE_INPUT", INPUT_LEFT_DOWN, &motion);
    CONTROLS::Update();
    const float scale = 0.5f * 0.34f + 0.06f;
    EXPECT_FLOAT_EQ(CONTROLS::Pad(0)->mouseX, -20.0f * scale);
    EXPECT_FLOAT_EQ(held(40), 20.0f * scale);
    EXPECT_EQ(held(41), 0.0f);
    EXPECT_FLOAT_EQ(held(39), 8.0f * scale);
    EXPECT_EQ(held(38), 0.0f);
    EXPECT_EQ(held(43), 1.0f);
    EXPECT_EQ(held(42), 0.0f);
    EXPECT_EQ(CONTROLS::IsActionActive(action(58), CONTROLS_QUERY_PRESSED, CONTROLS::Pad(0)), 1.0f);
    // With the second invert flag the Y actions answer negative values.
    CONTROLS::SetInvertY(1);
    EXPECT_FLOAT_EQ(held(39), -8.0f * scale);

    // The next frame: no motion, the button still down but no longer pressed.
    CONTROLS::Update();
    EXPECT_EQ(held(39), 0.0f);
    EXPECT_EQ(held(58), 1.0f);
    EXPECT_EQ(CONTROLS::IsActionActive(action(58), CONTROLS_QUERY_PRESSED, CONTROLS::Pad(0)), 0.0f);
    MSG_send("MOUSE_INPUT", INPUT_LEFT_UP, &motion);
    CONTROLS::Update();
    EXPECT_EQ(held(58), 0.0f);
    CONTROLS::ReleaseMouse();
    // Without the handler the motion reaches nothing.
    MSG_send("MOUSE_INPUT", INPUT_MOTION, &motion);
    CONTROLS::Update();
    EXPECT_EQ(CONTROLS::Pad(0)->mouseX, 0.0f);
}

TEST_F(Controls, KeysPressedInOneFrameReachTheTypedKeyOnSuccessiveFrames) {
    const auto press = [](int code) {
        INPUT_KEYBOARD_EVENT event{code, 0};
        KEYBOARD_recordEvent(&event, INPUT_KEY_PRESS);
    };
    press('x');
    press('y');
    CONTROLS::Update();
    EXPECT_EQ(CONTROLS::Pad(0)->typedKey, static_cast<uint32_t>('x'));
    EXPECT_EQ(CONTROLS::Pad(0)->keys['y'], 1);
    CONTROLS::Update();
    EXPECT_EQ(CONTROLS::Pad(0)->typedKey, static_cast<uint32_t>('y'));
    CONTROLS::Update();
    EXPECT_EQ(CONTROLS::Pad(0)->typedKey, 0u);

    // The ring holds 127 unread codes: the next one drops the oldest.
    for (int i = 0; i < 127; ++i) press(1 + i % 100);
    press(200);
    CONTROLS::Update();
    EXPECT_EQ(CONTROLS::Pad(0)->typedKey, 2u);
}

TEST_F(Controls, AnyPadAsksTheEnabledSlotsInOrder) {
    parse("[keyboard_settings]\ninvert_y 0 0\n[keyboard_game]\nforward LAU\n");
    for (int slot = 1; slot < CONTROLS_PAD_COUNT; ++slot) *CONTROLS::Pad(slot) = *CONTROLS::Pad(0);
    INPUT_state().pads[0].stickY[0] = 0.25f;
    INPUT_state().pads[1].stickY[0] = 0.5f;
    INPUT_state().pads[3].stickY[0] = 0.75f;
    CONTROLS::Update();
    EXPECT_EQ(CONTROLS::IsActionActiveAnyPad(ACTION_FORWARD, CONTROLS_QUERY_HELD), 0.25f);
    CONTROLS::EnablePad(0, 0);
    EXPECT_EQ(CONTROLS::IsActionActiveAnyPad(ACTION_FORWARD, CONTROLS_QUERY_HELD), 0.5f);
    CONTROLS::EnablePad(1, 0);
    EXPECT_EQ(CONTROLS::IsActionActiveAnyPad(ACTION_FORWARD, CONTROLS_QUERY_HELD), 0.75f);
    EXPECT_EQ(CONTROLS::IsActionActiveAnyPad(2, CONTROLS_QUERY_HELD), 0.0f);  // no action 2
    EXPECT_EQ(CONTROLS::IsActionActiveAnyPad(64, CONTROLS_QUERY_HELD), 0.0f);
}

TEST_F(Controls, RedefinitionsBindOneInputAndSkipRecordsThatNameNothing) {
    parse("[keyboard_game]\nforward KEY_w KEY_UP\nattack MOUSE_BUTTON_LEFT\ncrouch KEY_c\n");
    const std::vector<uint8_t> file = tools::writeRedefineBinIds({
        {NAMEID("forward_text"), 'i'},
        {NAMEID("nothing_here"), 'k'},  // names no row
        {NAMEID("crouch_text"), 300},   // past the key table
        {NAMEID("attack_text"), CONTROLS_MOUSE_RIGHT},
    });
    EXPECT_EQ(CONTROLS::ApplyRedefinitions(file.data(), file.size()), 2);
    EXPECT_EQ(action(ACTION_FORWARD)->bindingCount, 1);
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], static_cast<uint32_t>('i'));
    EXPECT_EQ(action(ACTION_FORWARD)->devices[0], CONTROLS_DEVICE_KEYBOARD);
    EXPECT_EQ(action(58)->codes[0], CONTROLS_MOUSE_RIGHT);
    EXPECT_EQ(action(58)->devices[0], CONTROLS_DEVICE_MOUSE);
    EXPECT_EQ(action(63)->codes[0], static_cast<uint32_t>('c'));

    // A zero id ends the list; a cut record is not read.
    const std::vector<uint8_t> ended = tools::writeRedefineBin({{"backward_text", 'j'}, {"", 0}, {"left_text", 'k'}});
    EXPECT_EQ(CONTROLS::ApplyRedefinitions(ended.data(), ended.size()), 1);
    EXPECT_EQ(action(ACTION_LEFT)->bindingCount, 0);
    EXPECT_EQ(CONTROLS::ApplyRedefinitions(ended.data(), 7), 0);
}

// The sample control.ini spells every name the way the code's one table does.
TEST_F(Controls, TheSampleFileBindsEveryActionItNames) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/control.ini");
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int keyboard = 0; keyboard < 2; ++keyboard) {
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard;
        // The shipped bindings read without a word.
        testing::internal::CaptureStderr();
        parse(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << keyboard;
        std::istringstream lines(text);
        std::string line;
        std::string section;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                section = line;
                continue;
            }
            const bool read = section == "[system]" || section.rfind(keyboard ? "[keyboard_" : "[pad_", 0) == 0;
            if (!read || section.find("settings") != std::string::npos) continue;
            std::istringstream words(line);
            std::string name;
            words >> name;
            int id = 0;
            for (const CONTROLS_NAME& n : CONTROLS_ACTION_NAMES) {
                if (name == n.text) id = n.value;
            }
            ASSERT_NE(id, 0) << section << " " << line;
            std::string token;
            int tokens = 0;
            while (words >> token) {
                if (token == "NAME") {
                    words >> token;
                    continue;
                }
                if (token != "PLUS" && token != "NOT") ++tokens;
            }
            EXPECT_EQ(action(id)->bindingCount, tokens) << section << " " << line;
        }
        EXPECT_EQ(CONTROLS::Pad(0)->buttonValueCount, 16);
        EXPECT_GT(action(ACTION_PAUSE)->bindingCount, 0);
    }
}

}  // namespace
