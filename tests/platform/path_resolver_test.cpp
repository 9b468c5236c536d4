/*
 * Checks how Windows-style paths are turned into paths on the host's disk: separators, letter
 * case, dots, links and the folders a path may reach. The fixture lays out a small tree, and
 * resolve() condenses each result into one string, a path below the data root or "error N", so
 * that tables can hold successes and failures side by side. The leaf mode decides whether the last
 * component must exist, may be missing or is a wildcard pattern. Relative paths depend on the
 * process's current directory, which one test moves. Wildcard matching is checked separately,
 * without a disk.
 */
#include "platform/kernel/path_resolver.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "scratch_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class PathResolver : public ScratchFolders {
protected:
    void SetUp() override {
        // The base class goes first, since the two files are written into its folders.
        ScratchFolders::SetUp();
        writeHostFile("global/inis/control.ini", "[keys]\n");
        writeHostFile("places/m01/setup.ini", "");
    }

    // The resolved path relative to the data root, or "error N".
    std::string resolve(const std::string& path, PathLeafMode mode = PathLeafMode::MustExist) {
        ResolvedPath out;
        DWORD error = PLATFORM_resolvePath(path.c_str(), mode, &out);
        if (error != ERROR_SUCCESS) return "error " + std::to_string(error);
        std::string root = dataRoot().string();
        std::string host(out.host.c_str());
        // A result outside the data root gets a prefix that none of the expected strings has, so
        // it cannot pass for a relative path.
        if (host.compare(0, root.size(), root) != 0) return "outside " + host;
        // The + 1 skips the slash after the root: with root "/r/data", the host path
        // "/r/data/global" gives "global". The root itself gives ".".
        return host.size() == root.size() ? "." : host.substr(root.size() + 1);
    }
};

TEST_F(PathResolver, MapsWindowsStylePathsOntoTheDisk) {
    const std::string root = dataRoot().string();
    // Error 2 is kept for a missing last component in a folder that exists; a failure at an
    // earlier component gives 3, also when that component is a file. Error 123 is
    // ERROR_INVALID_NAME, which a wildcard gets outside pattern mode. A trailing separator is
    // dropped, and repeated ones count as one.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"global/inis/control.ini", "global/inis/control.ini"},
        {"GLOBAL\\INIS\\Control.INI", "global/inis/control.ini"},
        {"Global\\inis/CONTROL.ini", "global/inis/control.ini"},
        {".\\global\\.\\inis\\\\control.ini", "global/inis/control.ini"},
        {"global\\inis\\..\\..\\places\\M01\\SETUP.INI", "places/m01/setup.ini"},
        {"global\\inis\\", "global/inis"},
        {root + "\\GLOBAL\\INIS\\control.ini", "global/inis/control.ini"},  // start folder + "\" + name
        {"\\" + root.substr(1) + "\\global\\inis\\control.ini", "global/inis/control.ini"},
        {".", "."},
        {"global\\inis\\missing.ini", "error 2"},     // ERROR_FILE_NOT_FOUND
        {"global\\missing\\control.ini", "error 3"},  // ERROR_PATH_NOT_FOUND
        {"global\\inis\\control.ini\\x", "error 3"},  // a file used as a folder
        {"", "error 3"},
        {"C:\\vantrel\\global", "error 3"},  // drives name nothing here
        {"global\\in*s\\control.ini", "error 123"},
        {"global\\inis\\con|trol.ini", "error 123"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.path), c.expected) << c.path;
}

TEST_F(PathResolver, NothingEscapesTheAllowedFolders) {
    // Some rows climb out and then head for a folder named data again. They are denied too, so
    // passing through a forbidden folder is enough for a refusal, wherever the path ends.
    const std::string denied = "error " + std::to_string(ERROR_ACCESS_DENIED);
    for (const std::string& path :
         {std::string("..\\..\\etc\\passwd"), std::string("../data/global"), std::string("global\\..\\..\\x"),
          std::string("/etc/passwd"), std::string("\\etc\\passwd"), dataRoot().string() + "/../user/../data/x",
          std::string("\\\\server\\share\\x")}) {
        // With a missing leaf allowed, a refusal cannot be put down to x not existing.
        EXPECT_EQ(resolve(path, PathLeafMode::MayBeMissing), denied) << path;
    }
    // The user's folder is one of the allowed folders, reached by its absolute path.
    ResolvedPath out;
    std::string save = userFolder().string() + "\\SaveGame\\profile.dat";
    // The folder on disk is in lower case and the path says SaveGame, so it is found ignoring
    // case; profile.dat does not exist and keeps the spelling it was given.
    std::filesystem::create_directory(userFolder() / "savegame");
    ASSERT_EQ(PLATFORM_resolvePath(save.c_str(), PathLeafMode::MayBeMissing, &out), ERROR_SUCCESS);
    EXPECT_EQ(std::string(out.host.c_str()), (userFolder() / "savegame" / "profile.dat").string());
}

TEST_F(PathResolver, LinksAreFollowedOnlyWhileTheyStayInsideTheAllowedFolders) {
    namespace fs = std::filesystem;
    fs::create_directories(base() / "outside");
    std::ofstream(base() / "outside" / "secret.txt") << "secret";
    // A relative link target is read from the folder holding the link: alias.ini points to its
    // sibling, and ../places seen from global leads to places in the data root.
    fs::create_symlink("control.ini", dataRoot() / "global/inis/alias.ini");
    fs::create_directory_symlink("../places", dataRoot() / "global/places");
    fs::create_symlink(userFolder(), dataRoot() / "user");  // into another allowed folder
    fs::create_symlink(base() / "outside" / "secret.txt", dataRoot() / "leak.txt");
    fs::create_directory_symlink(base() / "outside", dataRoot() / "out");
    // The target would lie inside the data root, but there is none; the table expects a refusal
    // even when the leaf may be missing.
    fs::create_symlink("nothing.txt", dataRoot() / "dangling.txt");
    fs::create_symlink(base() / "outside" / "new.txt", dataRoot() / "escape.txt");  // a target yet to be made
    const std::string denied = "error " + std::to_string(ERROR_ACCESS_DENIED);
    struct Case {
        const char* path;
        PathLeafMode mode;
        std::string expected;
    };
    // An accepted link keeps its own name in the result: the path through global/places is not
    // rewritten to places, although that is where the file lies.
    const Case cases[] = {
        {"global\\inis\\ALIAS.ini", PathLeafMode::MustExist, "global/inis/alias.ini"},
        {"global\\places\\m01\\setup.ini", PathLeafMode::MustExist, "global/places/m01/setup.ini"},
        {"user", PathLeafMode::MustExist, "user"},
        {"leak.txt", PathLeafMode::MustExist, denied},
        {"LEAK.TXT", PathLeafMode::MustExist, denied},
        {"out\\secret.txt", PathLeafMode::MustExist, denied},
        {"out\\made.txt", PathLeafMode::MayBeMissing, denied},
        {"out\\*.txt", PathLeafMode::Pattern, denied},
        {"dangling.txt", PathLeafMode::MayBeMissing, denied},
        {"escape.txt", PathLeafMode::MayBeMissing, denied},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.path, c.mode), c.expected) << c.path;
    // Through the file interface too: the link out cannot be opened or written.
    EXPECT_EQ(CreateFileA("leak.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // CREATE_ALWAYS through a followed link would make the link's target, so the check that
    // new.txt does not exist shows that nothing was written outside.
    EXPECT_EQ(CreateFileA("escape.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs::exists(base() / "outside" / "new.txt"));
}

TEST_F(PathResolver, OverLongPathsAreRefusedNotCut) {
    // Error 206 is ERROR_FILENAME_EXCED_RANGE. MAX_PATH is 260 and counts the terminating zero, so
    // 260 letters are one too many for a path. One letter fewer would fit as a path, yet 259 is
    // still over the 255 a single name may have.
    std::string longName(MAX_PATH, 'a');
    EXPECT_EQ(resolve(longName, PathLeafMode::MayBeMissing), "error 206");
    EXPECT_EQ(resolve(std::string(MAX_PATH - 1, 'a'), PathLeafMode::MayBeMissing),
              "error 206");  // component > 255
    // Within both limits the name comes back at its full length.
    EXPECT_EQ(resolve(std::string(200, 'b'), PathLeafMode::MayBeMissing), std::string(200, 'b'));
}

TEST_F(PathResolver, MissingLeavesKeepTheCallersCaseUnderMatchedFolders) {
    // Folders take the spelling found on disk, while a new leaf keeps the caller's, since that is
    // the name a file made here would get.
    EXPECT_EQ(resolve("GLOBAL\\INIS\\NewFile.Ini", PathLeafMode::MayBeMissing), "global/inis/NewFile.Ini");
    // An existing leaf is matched like a folder, so no second file differing only in case comes
    // about.
    EXPECT_EQ(resolve("global\\inis\\CONTROL.INI", PathLeafMode::MayBeMissing), "global/inis/control.ini");
    EXPECT_EQ(resolve("Global\\Nowhere\\x.ini", PathLeafMode::MayBeMissing), "error 3");
}

TEST_F(PathResolver, AnExactNamePrevailsOverOnesThatDifferInCase) {
    // Needs a case-sensitive file system, where Data and data are two folders.
    writeHostFile("Data/file.txt", "upper");
    writeHostFile("data/file.txt", "lower");
    EXPECT_EQ(resolve("data\\file.txt"), "data/file.txt");
    EXPECT_EQ(resolve("Data\\file.txt"), "Data/file.txt");
    // DATA matches neither folder exactly. 'D' is 0x44 and 'd' is 0x64, so Data sorts first and is
    // taken, whatever order the disk lists them in.
    EXPECT_EQ(resolve("DATA\\FILE.TXT"), "Data/file.txt");  // first in byte order
}

TEST_F(PathResolver, RelativePathsStartAtTheCurrentDirectory) {
    // The folder change itself ignores case, and the paths below start from where it led.
    ASSERT_TRUE(SetCurrentDirectoryA("GLOBAL\\Inis"));
    EXPECT_EQ(resolve("control.ini"), "global/inis/control.ini");
    EXPECT_EQ(resolve("..\\..\\places\\m01\\setup.ini"), "places/m01/setup.ini");
    // Two steps up from global/inis reach the data root; the third leaves it and gives error 5,
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(resolve("..\\..\\..\\x", PathLeafMode::MayBeMissing), "error 5");
}

TEST_F(PathResolver, PatternsKeepTheirLastComponent) {
    ResolvedPath out;
    ASSERT_EQ(PLATFORM_resolvePath("GLOBAL\\inis\\*.INI", PathLeafMode::Pattern, &out), ERROR_SUCCESS);
    // The result is split: host holds the folder as spelled on disk, pattern the last component
    // exactly as the caller wrote it.
    EXPECT_EQ(std::string(out.host.c_str()), (dataRoot() / "global" / "inis").string());
    EXPECT_EQ(std::string(out.pattern.c_str()), "*.INI");
    // A wildcard is accepted in the last component alone; in a folder's name it is invalid even in
    // this mode.
    EXPECT_EQ(PLATFORM_resolvePath("glob*\\inis\\*.ini", PathLeafMode::Pattern, &out), ERROR_INVALID_NAME);
    EXPECT_EQ(PLATFORM_resolvePath(dataRoot().c_str(), PathLeafMode::Pattern, &out), ERROR_FILE_NOT_FOUND);
}

// The pattern has to cover the whole name: "*.dat" does not match profile.dat.bak. "*.*" also
// matches a name without a dot, as on Windows. Several stars may each take part of the name: in
// axxbxxc they take xx and xx, while axxbxx fails for want of a final c.
TEST(Wildcards, MatchLikeWindowsIgnoringCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"control.ini", "*.ini", true},
        {"CONTROL.INI", "*.ini", true},
        {"control.ini", "*.dat", false},
        {"profile.dat.bak", "*.dat", false},
        {"noextension", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abc", "*b*", true},
        {"abc", "ab", false},
        {"abc", "abc", true},
        {"ABC", "abc", true},
        {"a", "*", true},
        {"axxbxxc", "a*b*c", true},
        {"axxbxx", "a*b*c", false},
        {"SaveGame", "savegame", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLATFORM_matchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

}  // namespace
