// Keyboard events: repeat timing on both keyboard paths, modifier tracking,
// capture, the key ring and the key tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "base/input/input_test_support.h"
#include "base/input/keyboard_device.h"
#include "base/input/keys.h"
#include "base/input/mouse.h"
#include "platform/dinput/dinput_keys.h"
#include "platform/window/message_queue.h"

using namespace input_test;

namespace {

// (message, code, key, time since the first event)
using Seen = std::tuple<std::string, int, int, uint32_t>;

// Picks the keyboard messages out of the recorded events and makes them comparable. KEYBOARD_ASCII
// carries the character as its first argument, so the recorder's code field holds a letter there;
// INPUT_CHARACTER replaces it to give both message kinds the same tuple form.
std::vector<Seen> keyboardEventsSince(uint32_t start) {
    std::vector<Seen> out;
    for (const Event& e : events()) {
        if (e.message == "KEYBOARD_INPUT" || e.message == "KEYBOARD_ASCII") {
            out.emplace_back(e.message, e.message == "KEYBOARD_ASCII" ? INPUT_CHARACTER : e.code, e.key,
                             e.time - start);
        }
    }
    return out;
}

// The events of a key held for 100 frames, shared by the tests of both keyboard paths. With 10 ms
// steps, 450 is not yet more than the delay, so the first repeat falls on 460. From there 760 is
// exactly 300 later and still too early, which gives 770. The next would come at 1080, after the
// release.
std::vector<Seen> heldForOneSecondExpected() {
    std::vector<Seen> expected;
    // 10 ms frames: the first repeat comes once more than 450 ms have passed, the
    // next ones once more than 300 ms have passed since the last.
    for (uint32_t t : {0u, 460u, 770u}) {
        expected.emplace_back("KEYBOARD_INPUT", INPUT_KEY_PRESS, 'a', t);
        expected.emplace_back("KEYBOARD_INPUT", INPUT_CHARACTER, 'a', t);
        expected.emplace_back("KEYBOARD_ASCII", INPUT_CHARACTER, 'a', t);
    }
    // The first held frame is time 0 and the hundredth is 990, so the release is seen at 1000.
    expected.emplace_back("KEYBOARD_INPUT", INPUT_KEY_RELEASE, 'a', 1000);
    return expected;
}

class Keyboard : public InputTest {};

TEST_F(Keyboard, HeldKeyThroughTheDeviceRepeatsAfter450AndEvery300) {
    show();
    frame();  // the keyboard opens
    events().clear();
    PLATFORM_hostKey(DIK_A, 1);
    // The key is noticed by the next frame's poll, and frame() moves the clock on by 10 before
    // polling. That moment is time 0.
    const uint32_t start = now() + 10;
    for (int i = 0; i < 100; ++i) frame();
    PLATFORM_hostKey(DIK_A, 0);
    frame();
    EXPECT_EQ(keyboardEventsSince(start), heldForOneSecondExpected());
    // The ring gets one entry for each press that passes the filter, here the first press and two
    // repeats.
    EXPECT_EQ(KEYBOARD_popKey(), 'a');
    EXPECT_EQ(KEYBOARD_popKey(), 'a');
    EXPECT_EQ(KEYBOARD_popKey(), 'a');
    EXPECT_EQ(KEYBOARD_popKey(), 0);
}

TEST_F(Keyboard, WindowKeyMessagesGiveTheSameEvents) {
    // With the device off, the events can only come from the window's key messages, which the pump
    // added below delivers.
    INPUT_enableKeyboard(0);
    pumpEachFrame();
    show();
    frame();
    events().clear();
    const uint32_t start = now() + 10;
    // The window system repeats a held key's down message on its own; here every frame.
    for (int i = 0; i < 100; ++i) {
        PLATFORM_hostKey(DIK_A, 1);
        frame();
    }
    PLATFORM_hostKey(DIK_A, 0);
    frame();
    EXPECT_EQ(keyboardEventsSince(start), heldForOneSecondExpected());
    // Three presses pass the filter; the first is the fresh one, so only those at 460 and 770
    // carry the repeat flag.
    int repeats = 0;
    for (const Event& e : named("KEYBOARD_INPUT")) {
        if (e.code == INPUT_KEY_PRESS && (e.extra & INPUT_MOD_REPEAT)) ++repeats;
    }
    EXPECT_EQ(repeats, 2) << "the window system's repeats carry bit 8";
}

// No key up or button up reaches a window without the focus: losing it lets go of every key and
// mouse button held (their releases are sent then), and no press is read until it returns, through
// the keyboard device as through the window's key messages. A key still held then is pressed anew.
TEST_F(Keyboard, LosingTheFocusLetsGoOfHeldKeysAndButtonsAndReadsNoPressUntilItReturns) {
    // Both passes run in one fixture, so each has to leave no key held, the device enabled and the
    // pump removed for the next.
    for (const bool throughDevice : {true, false}) {
        SCOPED_TRACE(throughDevice ? "the keyboard device" : "the window's key messages");
        INPUT_enableKeyboard(throughDevice ? 1 : 0);
        if (!throughDevice) pumpEachFrame();
        show();
        PLATFORM_hostFocus(WINDOW_getHandle(), 1);
        frame();  // the devices open
        frame();
        PLATFORM_hostKey(DIK_A, 1);
        PLATFORM_hostKey(DIK_S, 1);
        PLATFORM_hostMouseButton(0, 1);
        frame();
        ASSERT_EQ(KEYBOARD_isKeyDown('a'), 1);
        ASSERT_EQ(MOUSE_isButtonDown(0), 1);
        events().clear();
        // No frame runs between this call and the checks below, so the releases must come from the
        // focus change itself and not from a later poll.
        PLATFORM_hostFocus(WINDOW_getHandle(), 0);
        EXPECT_EQ(KEYBOARD_isKeyDown('a'), 0);
        EXPECT_EQ(KEYBOARD_isKeyDown('s'), 0);
        EXPECT_EQ(MOUSE_isButtonDown(0), 0);
        // Two keys and one button were held, so two key releases and one left-button release are
        // expected.
        int releases = 0, ups = 0;
        for (const Event& e : named("KEYBOARD_INPUT")) releases += e.code == INPUT_KEY_RELEASE;
        for (const Event& e : named("MOUSE_INPUT")) ups += e.code == INPUT_LEFT_UP;
        EXPECT_EQ(releases, 2);
        EXPECT_EQ(ups, 1);
        // Pressed while the focus is away: nothing.
        events().clear();
        // The held key goes up and others go down on the host while the window cannot see it; the
        // three frames give a poll or the pump the chance to report them wrongly.
        PLATFORM_hostKey(DIK_A, 0);
        PLATFORM_hostKey(DIK_D, 1);
        PLATFORM_hostMouseButton(1, 1);
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(KEYBOARD_isKeyDown('d'), 0);
        EXPECT_EQ(MOUSE_isButtonDown(1), 0);
        for (const Event& e : named("KEYBOARD_INPUT")) EXPECT_NE(e.code, INPUT_KEY_PRESS) << e.key;
        for (const Event& e : named("MOUSE_INPUT")) EXPECT_NE(e.code, INPUT_RIGHT_DOWN);
        // All that is still held on the host is let go before the focus returns, because a held
        // key would be pressed anew then and carry over into the next pass.
        for (const int key : {DIK_S, DIK_D}) PLATFORM_hostKey(key, 0);
        PLATFORM_hostMouseButton(0, 0);
        PLATFORM_hostMouseButton(1, 0);
        PLATFORM_hostFocus(WINDOW_getHandle(), 1);
        frame();
        INPUT_enableKeyboard(1);
        MSG_removeHandlerCallback("SYSMSG_FRAMESYNC", WINDOW_pumpMessages);
    }
}

// The device path compares key states at each poll, so a press and release between two polls leave
// no trace. With repeat off, the filter lets every frame's press through, and five frames give
// five presses with no delay.
TEST_F(Keyboard, KeysAreSampledEachFrameAndRepeatOffPassesEveryPress) {
    show();
    frame();
    events().clear();
    PLATFORM_hostKey(DIK_B, 1);
    PLATFORM_hostKey(DIK_B, 0);
    frame();
    EXPECT_TRUE(events().empty()) << "pressed and released between two polls";

    KEYBOARD_setRepeat(0);
    PLATFORM_hostKey(DIK_F1, 1);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(named("KEYBOARD_INPUT").size(), 5u);
    EXPECT_TRUE(named("KEYBOARD_ASCII").empty()) << "F1 types nothing";
    EXPECT_EQ(named("KEYBOARD_INPUT")[0].key, KEY_F1);
}

// The right-hand Shift and Alt set the same flags as any other, and each of the three events
// carries all three flags. The modifiers are therefore worked out from the whole keyboard state,
// not built up key by key as the events go out.
TEST_F(Keyboard, ModifiersComeFromTheDeviceState) {
    show();
    frame();
    events().clear();
    PLATFORM_hostKey(DIK_RSHIFT, 1);
    PLATFORM_hostKey(DIK_LCONTROL, 1);
    PLATFORM_hostKey(DIK_RMENU, 1);
    frame();
    const auto got = named("KEYBOARD_INPUT");
    ASSERT_EQ(got.size(), 3u);
    for (const Event& e : got) EXPECT_EQ(e.extra, INPUT_MOD_SHIFT | INPUT_MOD_CTRL | INPUT_MOD_ALT);
    // Control was pressed second but is sent first, since the order follows the key index and not
    // the order of pressing.
    EXPECT_EQ(got[0].key, KEY_LEFT_CTRL) << "key indices in ascending order";
    EXPECT_EQ(got[1].key, KEY_RIGHT_SHIFT);
    EXPECT_EQ(got[2].key, KEY_RIGHT_ALT);
}

// The filter is called directly with characters on a clock moved by hand. Counted from the start,
// the modifier change comes at 100, the blocked 'a' at 200 and the passing one at 600. That is 500
// after the change, which exceeds the 450 delay.
TEST_F(Keyboard, ModifierChangeRestartsCharacterTimingAndDropsTheSameCharacter) {
    struct Step {
        uint32_t advance;
        uint32_t modifiers;
        int character;
        bool passes;
    };
    const Step steps[] = {
        {0, INPUT_MOD_SHIFT, 'A', true},     // first character
        {100, INPUT_MOD_SHIFT, 'A', false},  // held, inside the delay
        {0, 0, 'a', false},                  // Shift let go: stamps cleared, same letter dropped
        {100, 0, 'a', false},                // held again, timing restarted
        {400, 0, 'a', true},                 // 500 ms after the restart
        {0, INPUT_MOD_CTRL, 'b', true},      // another letter passes the change
    };
    for (const Step& s : steps) {
        now() += s.advance;
        INPUT_KEYBOARD_EVENT e{s.character, s.modifiers};
        EXPECT_EQ(KEYBOARD_repeatFilter(&e, INPUT_CHARACTER), s.passes ? 1 : 0) << s.character << " at " << now();
    }
}

// A release is sent only for a key that is registered as down, so the first one here vanishes and
// the one after a press goes through.
TEST_F(Keyboard, ReleaseOfAnUnregisteredKeySendsNothing) {
    INPUT_KEYBOARD_EVENT e{'q', 0};
    INPUT_send(&e, INPUT_KEY_RELEASE);
    EXPECT_TRUE(events().empty());
    INPUT_send(&e, INPUT_KEY_PRESS);
    INPUT_send(&e, INPUT_KEY_RELEASE);
    ASSERT_EQ(named("KEYBOARD_INPUT").size(), 2u);
    EXPECT_EQ(named("KEYBOARD_INPUT")[1].code, INPUT_KEY_RELEASE);
    EXPECT_FALSE(KEYBOARD_isKeyDown('q'));
}

// Capture hook that writes to the same list as the normal recorder, with a prefix on the message
// name so the two routes can be told apart. The cast is valid only while the hook is set for the
// keyboard.
void swallow(MSG_MESSAGE* message, int code, void* record) {
    Event e{};
    e.message = std::string("captured ") + message->name;
    e.code = code;
    e.key = static_cast<INPUT_KEYBOARD_EVENT*>(record)->key;
    events().push_back(e);
}

// Does nothing; it serves as a second hook with a different address.
void other(MSG_MESSAGE*, int, void*) {}

TEST_F(Keyboard, CaptureHookTakesTheEventsWhileStateStillFollows) {
    INPUT_setCapture(INPUT_DEVICE_KEYBOARD, swallow);
    INPUT_KEYBOARD_EVENT press{'z', 0};
    INPUT_send(&press, INPUT_KEY_PRESS);
    INPUT_KEYBOARD_EVENT character{'z', 0};
    INPUT_send(&character, INPUT_CHARACTER);
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0].message, "captured KEYBOARD_INPUT");
    EXPECT_EQ(events()[1].code, INPUT_CHARACTER) << "no KEYBOARD_ASCII either";
    // While a hook holds the keyboard, the plain query answers 0, and only a query naming the hook
    // in force sees the key. The state itself is still kept, as the checks after the capture is
    // released show.
    EXPECT_EQ(KEYBOARD_isKeyDown('z'), 0);
    EXPECT_EQ(KEYBOARD_isKeyDownFor('z', swallow), 1);
    EXPECT_EQ(KEYBOARD_isKeyDownFor('z', other), 0);
    EXPECT_EQ(KEYBOARD_popKey(), 0);

    // Setting a second hook keeps the one before it, so restoring brings swallow back rather than
    // ending the capture.
    INPUT_setCapture(INPUT_DEVICE_KEYBOARD, other);
    INPUT_restoreCapture(INPUT_DEVICE_KEYBOARD);
    EXPECT_EQ(KEYBOARD_isKeyDownFor('z', swallow), 1) << "the hook before is back";
    // With no hook left, the key and the ring entry gathered during the capture become visible to
    // plain queries.
    INPUT_releaseCapture(INPUT_DEVICE_KEYBOARD);
    EXPECT_EQ(KEYBOARD_isKeyDown('z'), 1);
    EXPECT_EQ(KEYBOARD_popKey(), 'z') << "the ring followed the key";
}

// Flushing treats a key as if it had just been pressed, even one that was never down. A press
// exactly 450 ms later is still blocked, and one more millisecond lets it through as a repeat.
TEST_F(Keyboard, FlushedKeyComesBackOnlyAsARepeat) {
    INPUT_KEYBOARD_EVENT e{'x', 0};
    KEYBOARD_flushKeys();
    now() += 450;
    EXPECT_EQ(KEYBOARD_repeatFilter(&e, INPUT_KEY_PRESS), 0);
    now() += 1;
    EXPECT_EQ(KEYBOARD_repeatFilter(&e, INPUT_KEY_PRESS), 1);
    EXPECT_EQ(KEYBOARD_isKeyNew('x'), 0) << "a repeat is not a new press";
}

// The new-press flag belongs to each key and falls at that key's next press, even one the filter
// blocks. The recent-press flag is separate: reading it with KEYBOARD_takeKeyPress clears it, so a
// second read gives 0, and it also expires by itself.
TEST_F(Keyboard, NewPressAndRecentPressFlags) {
    INPUT_KEYBOARD_EVENT a{'a', 0};
    INPUT_KEYBOARD_EVENT b{'b', 0};
    INPUT_send(&a, INPUT_KEY_PRESS);
    EXPECT_EQ(KEYBOARD_isKeyNew('a'), 1);
    INPUT_send(&b, INPUT_KEY_PRESS);
    EXPECT_EQ(KEYBOARD_isKeyNew('a'), 1) << "another key's press leaves it";
    INPUT_send(&a, INPUT_KEY_PRESS);
    EXPECT_EQ(KEYBOARD_isKeyNew('a'), 0) << "its own blocked press clears it";
    EXPECT_EQ(KEYBOARD_takeKeyPress('a'), 1);
    EXPECT_EQ(KEYBOARD_takeKeyPress('a'), 0);
    // The countdown runs out after 255 filter calls.
    for (int i = 0; i < 254; ++i) KEYBOARD_repeatFilter(&a, 20);
    // The second press of 'a' and the 254 calls of the loop make 255 since 'b' was pressed, which
    // uses up its countdown.
    EXPECT_EQ(KEYBOARD_takeKeyPress('b'), 0);

    // Pressing by call sets both the down state and the recent-press flag, with no event record
    // passed in.
    KEYBOARD_pressKey('c');
    EXPECT_EQ(KEYBOARD_isKeyDown('c'), 1);
    EXPECT_EQ(KEYBOARD_takeKeyPress('c'), 1);
    KEYBOARD_releaseKey('c');
    EXPECT_EQ(KEYBOARD_isKeyDown('c'), 0);
}

// The codes run from 1 to 200, never 0, because 0 is what an empty ring returns. The 127 newest
// are those of i = 73 to 199, so the first code popped is 74 and the older 73 are gone.
TEST_F(Keyboard, RingKeepsTheNewest127Codes) {
    for (int i = 0; i < 200; ++i) {
        INPUT_KEYBOARD_EVENT e{1 + i % 250, 0};
        KEYBOARD_recordEvent(&e, INPUT_KEY_PRESS);
    }
    for (int i = 200 - 127; i < 200; ++i) ASSERT_EQ(KEYBOARD_popKey(), 1 + i % 250) << i;
    EXPECT_EQ(KEYBOARD_popKey(), 0);

    // The 0 is stored like any other code and marks where skipping stops: 5, 6 and the 0 itself
    // go, and 7 remains.
    for (int key : {5, 6, 0, 7}) {
        INPUT_KEYBOARD_EVENT e{key, 0};
        KEYBOARD_recordEvent(&e, INPUT_KEY_PRESS);
    }
    KEYBOARD_skipKeys();
    EXPECT_EQ(KEYBOARD_popKey(), 7) << "skipped up to and including the 0";
    // The ring is empty now; skipping must still come to an end without finding a 0.
    KEYBOARD_skipKeys();
    EXPECT_EQ(KEYBOARD_popKey(), 0);
}

TEST(KeyTables, ScanCodesAndKeyIndicesMapToTheSameCodes) {
    struct Case {
        int keyIndex;
        int code;
    };
    // Num Lock and Pause share one code, so going from code back to key index cannot tell these
    // two apart.
    const Case cases[] = {
        {DIK_ESCAPE, KEY_ESCAPE},
        {DIK_1, '1'},
        {DIK_0, '0'},
        {DIK_EQUALS, '='},
        {DIK_Q, 'q'},
        {DIK_RBRACKET, ']'},
        {DIK_A, 'a'},
        {DIK_GRAVE, '`'},
        {DIK_BACKSLASH, '#'},
        {DIK_SLASH, '/'},
        {DIK_SPACE, ' '},
        {DIK_OEM_102, '\\'},
        {DIK_F10, KEY_F1 + 9},
        {DIK_F12, KEY_F12},
        {DIK_UP, KEY_UP},
        {DIK_RIGHT, KEY_RIGHT},
        {DIK_NUMPAD0, KEY_PAD_0},
        {DIK_NUMPAD9, KEY_PAD_1 + 8},
        {DIK_NUMLOCK, KEY_NUM_LOCK},
        {DIK_PAUSE, KEY_NUM_LOCK},
        {DIK_NUMPADENTER, KEY_PAD_ENTER},
        {DIK_RETURN, KEY_ENTER},
        {DIK_RMENU, KEY_RIGHT_ALT},
        {DIK_DIVIDE, KEY_PAD_DIVIDE},
        {DIK_MULTIPLY, KEY_PAD_MULTIPLY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(INPUT_keyCodeOfKeyIndex(c.keyIndex), c.code) << c.keyIndex;
        // Builds the parameter of a window key message: the scan code sits from bit 16 up and bit
        // 24 marks an extended key. Key indices mark extended keys with 0x80 instead, so that bit
        // is moved. DIK_RMENU, 0xB8, becomes scan code 0x38 with bit 24 set, or 0x01380000.
        const LPARAM param = static_cast<LPARAM>((c.keyIndex & 0x7F) << 16) | ((c.keyIndex & 0x80) ? (1 << 24) : 0);
        EXPECT_EQ(KEYBOARD_scanToKeyCode(param, nullptr), c.code) << c.keyIndex;
    }
    // The two lookups report a key without a code differently, 0 here and KEY_NONE below, so a
    // caller must test for the value that belongs to the function it used.
    EXPECT_EQ(INPUT_keyCodeOfKeyIndex(DIK_LWIN), 0) << "no pair: 0";
    EXPECT_EQ(INPUT_keyCodeOfScanCode(DIK_LWIN), KEY_NONE) << "no key: 255";
    EXPECT_EQ(INPUT_keyIndexOfKeyCode(KEY_LEFT), DIK_LEFT);
    EXPECT_EQ(INPUT_keyIndexOfKeyCode(200), 0);
}

}  // namespace
