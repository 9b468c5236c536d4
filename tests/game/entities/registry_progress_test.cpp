// The furthest level reached in the registry file: clamped to 16, kept across
// a restart, never stored into a key that does not exist.
#include "game/entities/registry_progress.h"

#include <gtest/gtest.h>

#include "platform/kernel/registry.h"
#include "platform/scratch_folders.h"
#include "platform/windows.h"

namespace {

class ProgressRecord : public ScratchFolders {
protected:
    // The reload comes after the base set-up here and before the base teardown below, so no
    // registry contents are carried from one test into the next.
    void SetUp() override {
        ScratchFolders::SetUp();
        PLATFORM_reloadRegistry();
    }
    void TearDown() override {
        PLATFORM_reloadRegistry();
        ScratchFolders::TearDown();
    }
    // Writes through the Win32 calls to get round the cut in REGISTRY_setLevels. The key must
    // already exist, because RegOpenKeyExA does not create one. A failed ASSERT leaves this helper
    // but not the test that called it.
    static void storeRaw(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        RegSetValueExA(key, REGISTRY_PROGRESS_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        RegCloseKey(key);
    }
};

TEST_F(ProgressRecord, WithoutTheKeyNothingIsStoredAndZeroIsRead) {
    EXPECT_EQ(REGISTRY_getLevels(), 0u);
    EXPECT_NE(REGISTRY_setLevels(5), 0);
    PLATFORM_reloadRegistry();
    EXPECT_EQ(REGISTRY_getLevels(), 0u);
}

TEST_F(ProgressRecord, FirstStartCreatesTheKeyAndTheValueSurvivesARestart) {
    ASSERT_EQ(REGISTRY_createKey(), 0);
    EXPECT_EQ(REGISTRY_getLevels(), 0u);  // key without value
    EXPECT_EQ(REGISTRY_setLevels(7), 0);
    // The reload stands in for a restart: what is read next must have been stored and not just
    // remembered.
    PLATFORM_reloadRegistry();
    EXPECT_EQ(REGISTRY_getLevels(), 7u);
    ASSERT_EQ(REGISTRY_createKey(), 0);  // a second start keeps the value
    EXPECT_EQ(REGISTRY_getLevels(), 7u);
}

// The limit holds in both directions: a stored 40 is read as 16, and a 17 handed to the setter is
// stored as 16.
TEST_F(ProgressRecord, ValuesAboveSixteenAreCut) {
    ASSERT_EQ(REGISTRY_createKey(), 0);
    storeRaw(40);
    PLATFORM_reloadRegistry();
    EXPECT_EQ(REGISTRY_getLevels(), 16u);
    EXPECT_EQ(REGISTRY_setLevels(17), 0);
    PLATFORM_reloadRegistry();
    // The value is read back directly, since REGISTRY_getLevels cuts what it reads and would
    // report 16 even if 17 had been stored.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    RegQueryValueExA(key, REGISTRY_PROGRESS_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    EXPECT_EQ(value, 16u);
    EXPECT_EQ(type, REG_DWORD);
}

TEST_F(ProgressRecord, AValueOfAnotherTypeReadsAsNoProgress) {
    ASSERT_EQ(REGISTRY_createKey(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, REGISTRY_PROGRESS_KEY, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // The text is not parsed: a string "12" reads as 0, not as 12.
    const char text[] = "12";
    RegSetValueExA(key, REGISTRY_PROGRESS_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    EXPECT_EQ(REGISTRY_getLevels(), 0u);
}

}  // namespace
