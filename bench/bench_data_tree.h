// A throw-away data tree for the benchmarks that load a level: a temporary folder holding
// "data", "user" and "temp", made the game's folders and the file layer started on them; the
// destructor stops the file layer and removes the folder. Declare it first among a scene's
// members, so that the scene's level is gone before the tree is.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "game/entities/level_selection.h"
#include "platform/kernel/platform_folders.h"

class BenchDataTree {
public:
    // False when no temporary folder could be made; the tree is then unusable.
    bool open(const char* levelFolder) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        base_ = pattern;
        for (const char* sub : {"data", "user", "temp"}) std::filesystem::create_directory(base_ / sub);
        PLATFORM_setDataRoot((base_ / "data").c_str());
        PLATFORM_setUserDataFolder((base_ / "user").c_str());
        PLATFORM_setTempFolder((base_ / "temp").c_str());
        FILE_clear();
        ENV_close();
        ENV_reset();
        ENV_open();
        FILE_init();
        LEVEL::Select(levelFolder, 1, LEVEL_MODE_FRONTEND_BACKGROUND);
        return true;
    }

    ~BenchDataTree() {
        if (base_.empty()) return;
        FILE_clear();
        ENV_close();
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    // Writes a file of the data tree, its folders made as needed.
    void write(const std::string& relative, const std::string& contents) const {
        const std::filesystem::path path = base_ / "data" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

private:
    std::filesystem::path base_;
};
