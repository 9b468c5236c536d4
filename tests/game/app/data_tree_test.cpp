// Which folder holds a data tree, and the installed tree found beside the program.
#include "game/app/data_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(DataTree, AFolderWithTheSettingsFileOrEitherArchiveIsOne) {
    test_support::TempFolder temp;
    struct Case {
        const char* file;  // made in the folder, or "" for nothing
        bool folder;       // made as a folder rather than a file
        int tree;
    };
    const Case cases[] = {
        {"", false, 0},           {"settings.ini", false, 1}, {"DUVU.MFS", false, 1},
        {"kvt.mfs", false, 1},    {"Settings.INI", false, 1}, {"settings.ini", true, 0},
        {"readme.txt", false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = temp / std::to_string(n++);
        fs::create_directories(folder);
        if (c.folder)
            fs::create_directories(folder / c.file);
        else if (*c.file)
            std::ofstream(folder / c.file) << "x";
        EXPECT_EQ(DATATREE_isDataTree(folder.c_str()), c.tree) << c.file;
    }
    EXPECT_EQ(DATATREE_isDataTree((temp / "missing").c_str()), 0);
    EXPECT_EQ(DATATREE_isDataTree(""), 0);
    EXPECT_EQ(DATATREE_isDataTree(nullptr), 0);
}

TEST(DataTree, TheInstalledTreeIsShareVantrelBesideTheProgramsFolder) {
    test_support::TempFolder temp;
    const fs::path prefix = temp / "usr";
    fs::create_directories(prefix / "bin");
    EXPECT_EQ(DATATREE_installedTree((prefix / "bin").c_str()), "") << "nothing installed";
    fs::create_directories(prefix / "share/vantrel");
    EXPECT_EQ(DATATREE_installedTree((prefix / "bin").c_str()), "") << "a folder that holds no tree";
    std::ofstream(prefix / "share/vantrel/KVT.MFS") << "x";
    EXPECT_EQ(DATATREE_installedTree((prefix / "bin").c_str()), (prefix / "share/vantrel").string());
    // The program's folder may be reached through a link; the tree is named by its real path.
    fs::create_directory_symlink(prefix / "bin", temp / "linked-bin");
    EXPECT_EQ(DATATREE_installedTree((temp / "linked-bin").c_str()), (prefix / "share/vantrel").string());
    EXPECT_EQ(DATATREE_installedTree(""), "");
}

}  // namespace
