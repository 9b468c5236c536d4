// A fresh data tree and user folder per test, with the level selection reset
// and the progress key of the registry made (the game never makes it itself).
#pragma once

#include <gtest/gtest.h>

#include "base/files/file_layer_fixture.h"
#include "game/entities/level_table.h"
#include "platform/kernel/registry.h"

class WorldLevelFixture : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        LEVEL_resetSelection();
    }
    void TearDown() override {
        LEVEL_resetSelection();
        FileLayerTest::TearDown();
    }

    static void makeProgressKey() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orbelle Studios Ltd.\\Vantrel", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        RegCloseKey(key);
    }
};
