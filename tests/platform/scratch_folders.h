// A fresh folder tree for each file-system test: data/ (the data root and
// current directory), user/ (the user's data folder) and temp/, all under one
// host temp folder that is removed afterwards.
#pragma once

#include "platform/kernel/platform_folders.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = std::filesystem::canonical(pattern);
        // Later tests in this process find the folders as they were, not these removed ones.
        before_[0] = PLATFORM_getDataRoot();
        before_[1] = PLATFORM_getUserDataFolder();
        before_[2] = PLATFORM_getTempFolder();
        for (const char* sub : {"data", "user", "temp"}) std::filesystem::create_directory(base_ / sub);
        ASSERT_TRUE(PLATFORM_setDataRoot(dataRoot().c_str()));
        ASSERT_TRUE(PLATFORM_setUserDataFolder(userFolder().c_str()));
        ASSERT_TRUE(PLATFORM_setTempFolder((base_ / "temp").c_str()));
    }

    void TearDown() override {
        if (!before_[0].empty()) PLATFORM_setDataRoot(before_[0].c_str());
        if (!before_[1].empty()) PLATFORM_setUserDataFolder(before_[1].c_str());
        if (!before_[2].empty()) PLATFORM_setTempFolder(before_[2].c_str());
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    std::filesystem::path base() const { return base_; }
    std::filesystem::path dataRoot() const { return base_ / "data"; }
    std::filesystem::path userFolder() const { return base_ / "user"; }

    // Host-side helpers, relative to the data root, with host separators.
    void writeHostFile(const std::string& relative, const std::string& contents) const {
        std::filesystem::path path = dataRoot() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    std::string readHostFile(const std::string& relative) const {
        std::ifstream in(dataRoot() / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool hostExists(const std::string& relative) const { return std::filesystem::exists(dataRoot() / relative); }

private:
    std::filesystem::path base_;
    std::string before_[3];
};
