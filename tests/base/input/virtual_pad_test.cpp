// The virtual pad: owner callbacks fed by keys and mouse, merged into pad 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/input/input_test_support.h"
#include "base/input/pad.h"
#include "base/input/virtual_pad.h"
#include "platform/dinput/dinput_keys.h"

using namespace input_test;

namespace {

// Registers callbacks as virtual pads, feeds them keys and mouse through the simulated host, and
// checks both what the callbacks were given and what pad 0 shows afterwards. During a frame the
// input is gathered into a sample, the callback of the current owner fills in buttons and sticks,
// and the result goes through pad 0's own processing. The callbacks log what they receive in a
// static list that outlives a test, so SetUp empties it.
struct Call {
    uint32_t owner;
    uint32_t bits;
    float mouseDx;
    float deadZone;
};

std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}

// Presses button bit 0x10 while Z is held, and pushes stick 0 right by the mouse motion.
void zToButton(VPAD_SAMPLE* s) {
    calls().push_back(Call{s->servicedOwner, s->bits, s->mouseDx, s->deadZone});
    s->buttons = (s->bits & 0x80) ? 0x10u : 0u;
    s->stick0X = s->mouseDx / 100.0f;
    s->stick0Present = s->mouseDx != 0.0f;
}

void highBit(VPAD_SAMPLE* s) {
    calls().push_back(Call{s->servicedOwner, s->bits, s->mouseDx, s->deadZone});
    // Bit 16 lies just above the sixteen that have analogue values. The change flags of the sample
    // are left untouched on purpose for the test that reads them back.
    s->buttons = 0x10000;
}

class VirtualPad : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        show();
        frame();  // keyboard and mouse open
        frame();
        events().clear();
        calls().clear();
    }
};

TEST_F(VirtualPad, NothingRunsWithoutAnOwnerAndOnlyTheOwnersRecordsRun) {
    ASSERT_EQ(VPAD_add(7, zToButton, nullptr), 1);
    ASSERT_EQ(VPAD_add(8, highBit, nullptr), 1);
    frame();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(PAD_isConnected(0), 1) << "pad 0 counts as connected while the virtual pads are on";

    // The pads hold the address, not the number: the plain assignment of 7 further down switches
    // owners without another call. The variable therefore has to live as long as frames run with
    // it.
    uint32_t owner = 8;
    VPAD_setOwner(&owner);
    frame();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].owner, 8u);
    owner = 7;
    frame();
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].owner, 7u);
    // The sample's dead zone is slightly wider than the pad's own: 0.1 * (1 + 1/64) = 0.1015625.
    EXPECT_FLOAT_EQ(calls()[1].deadZone, 0.1f * 1.015625f);
}

TEST_F(VirtualPad, KeysAndMouseBecomeSampledBits) {
    VPAD_add(1, zToButton, nullptr);
    uint32_t owner = 1;
    VPAD_setOwner(&owner);
    PLATFORM_hostKey(DIK_LEFT, 1);
    PLATFORM_hostKey(DIK_DOWN, 1);
    PLATFORM_hostKey(DIK_SLASH, 1);
    PLATFORM_hostKey(DIK_LCONTROL, 1);
    PLATFORM_hostMouseButton(1, 1);
    PLATFORM_hostMouseMotion(12, 0, nullptr);
    PLATFORM_hostMouseMotion(8, 5, nullptr);
    frame();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].bits, VPAD_LEFT | VPAD_DOWN | 0x10000u | 0x2000u | VPAD_MOUSE_RIGHT);
    // The two motions of the frame are summed, 12 + 8.
    EXPECT_FLOAT_EQ(calls()[0].mouseDx, 20.0f);
}

TEST_F(VirtualPad, CallbackOutputMergesIntoPadZero) {
    VPAD_add(1, zToButton, nullptr);
    uint32_t owner = 1;
    VPAD_setOwner(&owner);
    PLATFORM_hostKey(DIK_Z, 1);
    PLATFORM_hostMouseMotion(50, 0, nullptr);
    frame();
    EXPECT_EQ(PAD_getButtons(0), 0x10u);
    EXPECT_EQ(PAD_getButtons(-1), 0x10u);
    EXPECT_FLOAT_EQ(PAD_getAnalogValue(0, 0x10), 1.0f);
    // The callback turns 50 into 50 / 100 = 0.5, and the default dead zone maps that to (0.5 -
    // 0.1) * 1.25 = 0.5.
    EXPECT_FLOAT_EQ(PAD_getState(0)->stickX[0], (0.5f - 0.1f) * 1.25f) << "through pad 0's dead zone";
    const auto buttons = named("PAD_BUTTON_INPUT");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].key, 0);
    EXPECT_EQ(buttons[0].extra, 0x10u);
    const auto sticks = named("PAD_STICK_INPUT");
    ASSERT_EQ(sticks.size(), 1u);
    EXPECT_FLOAT_EQ(sticks[0].fx, 0.5f);
    EXPECT_EQ(VPAD_getRecord(0)->sample.changes, PAD_CHANGE_BUTTONS | PAD_CHANGE_STICK0);
}

TEST_F(VirtualPad, HighButtonBitsReachTheButtonsButNoAnalogueValue) {
    VPAD_add(1, highBit, nullptr);
    uint32_t owner = 1;
    VPAD_setOwner(&owner);
    frame();
    EXPECT_EQ(PAD_getState(0)->current & 0x10000u, 0x10000u);
    for (int slot = 0; slot < 16; ++slot) EXPECT_FLOAT_EQ(PAD_getState(0)->analog[slot], 0.0f);
    EXPECT_EQ(VPAD_getRecord(0)->sample.changes, 0u) << "the callback owns the change flags";
}

TEST_F(VirtualPad, TheThirtyThirdRecordIsRefused) {
    // Records are added until the table is full. The extra one must return 0 and leave the count
    // where it was.
    for (int i = 0; i < VPAD_MAX_RECORDS; ++i) ASSERT_EQ(VPAD_add(static_cast<uint32_t>(i), highBit, nullptr), 1);
    EXPECT_EQ(VPAD_add(99, highBit, nullptr), 0);
    EXPECT_EQ(VPAD_getCount(), VPAD_MAX_RECORDS);
}

}  // namespace
