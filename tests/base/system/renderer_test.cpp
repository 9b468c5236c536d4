/*
 * Checks the table of renderer callbacks: registering it, calling a slot with a record, and
 * clearing it. The callbacks count their calls and keep the record pointer in globals, which the
 * fixture resets together with the renderer before each test.
 */
#include "base/system/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

int g_calls[SYS_RENDERER_SLOTS];
void* g_lastRecord;

// One function per slot, so the result 100 + Slot tells which one ran and cannot be mistaken for
// the 0 of a skipped slot.
template <int Slot>
int slotCallback(void* record) {
    ++g_calls[Slot];
    g_lastRecord = record;
    return 100 + Slot;
}

class RendererTest : public testing::Test {
protected:
    void SetUp() override {
        SYS_clearRenderer();
        std::fill(std::begin(g_calls), std::end(g_calls), 0);
        g_lastRecord = nullptr;
    }
    void TearDown() override { SYS_clearRenderer(); }
};

}  // namespace

TEST_F(RendererTest, NothingIsCalledBeforeARendererRegisters) {
    int record = 0;
    for (int slot = 0; slot < SYS_RENDERER_SLOTS; ++slot) {
        EXPECT_EQ(SYS_callRenderer(slot, &record), 0);
    }
    EXPECT_FALSE(SYS_isRendererRegistered());
}

TEST_F(RendererTest, RegisteredSlotsAreCalledWithTheRecordAndEmptySlotsAreSkipped) {
    const SYS_RENDERER_CALLBACK slots[SYS_RENDERER_SLOTS] = {
        slotCallback<0>, slotCallback<1>, nullptr, slotCallback<3>, slotCallback<4>, nullptr, slotCallback<6>};
    EXPECT_EQ(SYS_setRenderer("Lumora Engine", slots), 1);
    EXPECT_TRUE(SYS_isRendererRegistered());
    EXPECT_STREQ(SYS_getRenderer()->name, "Lumora Engine");
    int record = 0;
    struct Case {
        int slot;
        int result;
    };
    for (const Case& c : {Case{0, 100}, Case{1, 101}, Case{2, 0}, Case{3, 103}, Case{4, 104}, Case{5, 0}, Case{6, 106},
                          Case{7, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.slot);
        // Cleared for each case, so a pointer left by the previous slot cannot pass for this
        // one's.
        g_lastRecord = nullptr;
        EXPECT_EQ(SYS_callRenderer(c.slot, &record), c.result);
        EXPECT_EQ(g_lastRecord, c.result != 0 ? &record : nullptr);
    }
    for (int slot : {2, 5}) {
        EXPECT_EQ(g_calls[slot], 0);
    }
}

TEST_F(RendererTest, ALongNameIsCutToFitItsField) {
    const std::string name(300, 'n');
    SYS_setRenderer(name.c_str(), nullptr);
    // One character of the field is kept for the terminating zero.
    EXPECT_EQ(std::string(SYS_getRenderer()->name), name.substr(0, SYS_RENDERER_NAME_SIZE - 1));
    EXPECT_EQ(SYS_callRenderer(3, nullptr), 0);  // a null table leaves every slot empty
}
