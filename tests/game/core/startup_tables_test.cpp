// The start-up tables: pages are found by the ids the UI compares, the
// repeated modifier names keep their places, and the library versions are
// registered before main() runs.
#include "game/core/startup_tables.h"

#include <gtest/gtest.h>

#include "base/system/version.h"
#include "base/text/name_hash.h"

namespace {

TEST(StartupTables, LookUpsAndVersionRecords) {
    EXPECT_EQ(STARTUP_findName(STARTUP_PAGE_NAMES, STRING_hashNoCase(0, "pause")), 13);
    EXPECT_EQ(STARTUP_findName(STARTUP_PAGE_NAMES, STRING_hashNoCase(0, "Orbelle")), 0);
    EXPECT_EQ(STARTUP_findName(STARTUP_PAGE_NAMES, STRING_hashNoCase(0, "Credits")), -1);
    EXPECT_EQ(STARTUP_PAD_BUTTONS.count, 24u);
    EXPECT_EQ(STARTUP_MODIFIER_NAMES.count, 13u);
    EXPECT_EQ(STARTUP_MODIFIER_NAMES.ids[10], STARTUP_MODIFIER_NAMES.ids[5]);
    EXPECT_EQ(STARTUP_PICKUP_KINDS[1].id, STRING_hashNoCase(0, "ammo silenced"));
    EXPECT_STREQ(STARTUP_PICKUP_KINDS[1].kind, "AMMO_BERETTA");
    for (const char* name : {"Base", "Video", "LMLib"}) {
        const SYS_VERSION* version = SYS_findVersion(name);
        ASSERT_NE(version, nullptr) << name;
        EXPECT_EQ(version->packed, 0x01000000u) << name;
    }
}

}  // namespace
