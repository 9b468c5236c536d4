/*
 * Checks how path text is split, joined and mapped to device folders, first on plain strings and
 * then against the file layer that the fixture sets up. Table rows go through caller-owned
 * buffers, several of them filled with marker text beforehand so that a missing write shows up.
 * The normalisation and device tests share normalize(), which turns a refusal into a string that
 * can be compared. The DeviceTest cases also change the default device and the thread's current
 * directory, so the steps inside each of them depend on their order.
 */
#include "base/files/path.h"
#include "base/files/file_device.h"
#include "base/files/file_layer_fixture.h"
#include "base/system/startup.h"
#include "base/system/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// One table row. Both pointers must be non-null, and a source copied into a 64-byte buffer may
// have at most 63 characters.
struct PathCase {
    const char* source;
    const char* expected;
};

// The last dot counts only when no separator follows it. "file.tar.gz" loses ".gz" alone, while
// the dot in "dir.old/file" belongs to the folder and stays.
TEST(PathSplit, StripExtensionCutsOnlyTheLastComponent) {
    const PathCase cases[] = {
        {"file.tar.gz", "file.tar"},
        {"dir.old/file", "dir.old/file"},
        {"dir.old\\file", "dir.old\\file"},
        {"a/b/c.txt", "a/b/c"},
        {"noext", "noext"},
        {"", ""},
    };
    for (const PathCase& c : cases) {
        char buffer[64];
        // The extension is cut in place, so the literal is first copied to writable memory.
        std::strcpy(buffer, c.source);
        PATH_stripExtension(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source;
    }
    char name[] = "a.b/c.d";
    // The result points at the dot itself, index 5 of "a.b/c.d", not at the character after it.
    EXPECT_EQ(PATH_findExtension(name), name + 5);
    EXPECT_EQ(PATH_findExtension("x.y/z"), nullptr);
}

TEST(PathSplit, StripDirectoryKeepsTheLastComponent) {
    const PathCase cases[] = {
        {"a/b/c.txt", "c.txt"}, {"a\\b\\c.txt", "c.txt"}, {"exec:file.txt", "file.txt"}, {"plain.txt", "plain.txt"},
        {"a/b/", ""},           {"/top", "/top"},  // the first character is never taken for a separator
    };
    for (const PathCase& c : cases) {
        // The marker text proves that a row expecting "" had its terminator written, as for
        // "a/b/", where nothing follows the last separator.
        char buffer[64] = "untouched";
        PATH_stripDirectory(c.source, buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source;
    }
    // An empty source writes nothing at all, so a caller must give the buffer a value before the
    // call. PATH_getDirectory differs here: it does write "" for an empty source.
    char buffer[16] = "untouched";
    PATH_stripDirectory("", buffer);
    EXPECT_STREQ(buffer, "untouched");
}

// A name without a folder gives ".", so the result can still be used as a directory, and a device
// keeps its colon. A trailing separator is dropped together with the component before it: "a/b/"
// gives "a". "/top" gives "." because its leading slash does not count as a separator.
TEST(PathSplit, GetDirectoryKeepsTheFolderOrDevice) {
    const PathCase cases[] = {
        {"a/b/c.txt", "a/b"}, {"a\\b\\c.txt", "a\\b"},
        {"c.txt", "."},       {"exec:file.txt", "exec:"},
        {"a/b/", "a"},        {"", ""},
        {"/top", "."},
    };
    for (const PathCase& c : cases) {
        char buffer[64] = "untouched";
        PATH_getDirectory(c.source, buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source;
    }
}

// The text has to begin with a complete device name, in any case; whatever follows is ignored. So
// "dvdrom" finds the dvd row, but "ex" and "hd_" are too short to match one.
TEST(Devices, FindDeviceComparesTheRowNameOnly) {
    struct Case {
        const char* text;
        int code;  // -1: none
    } cases[] = {
        {"exec", 0}, {"HOST/x", 1}, {"dvdrom", 2}, {"hd_install\\a", 3}, {"Hd_Temp", 4}, {"hd_memcard", 5},
        {"hd_", -1}, {"ex", -1},    {"", -1},
    };
    for (const Case& c : cases) {
        const FILE_DEVICE* device = FILE_findDevice(c.text);
        // The sign is tested before the cast below, which would turn -1 into a large unsigned
        // code.
        if (c.code < 0) {
            EXPECT_EQ(device, nullptr) << c.text;
        } else {
            // ASSERT ends the test here, since the next line reads through the pointer.
            ASSERT_NE(device, nullptr) << c.text;
            EXPECT_EQ(device->code, static_cast<uint32_t>(c.code)) << c.text;
        }
    }
}

// Gives the normalised path as a string, copied out before the local buffer goes away. The size
// passed includes the terminator, and a null result becomes "<refused>", which keeps it apart from
// an empty path.
std::string normalize(const char* path, const char* directory) {
    char out[FILE_PATH_SIZE];
    return PATH_normalize(out, sizeof out, path, directory) != nullptr ? std::string(out) : "<refused>";
}

// A ".." removes one appended component and does nothing once none is left. In "a/../../../x" the
// first ".." removes "a", the other two find nothing, and "x" lands directly under the directory.
// The directory's own slashes are kept as given; only the appended part is turned to backslashes.
TEST(Normalize, DotsWorkOutWithinTheAppendedPart) {
    const char* dir = "/game/data\\";
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"a/b/../c", "/game/data\\a\\c"},
        {"../x", "/game/data\\x"},
        {"a/../../../x", "/game/data\\x"},
        {"./a/./b", "/game/data\\a\\b"},
        {"a/..", "/game/data\\"},
        {"..hidden/.x", "/game/data\\..hidden\\.x"},
        {"global\\inis/control.ini", "/game/data\\global\\inis\\control.ini"},
        // A path that starts with the directory (any case, either slash) keeps it once, and its
        // ".." cannot climb out of it.
        {"/GAME/data\\x/y", "/game/data\\x\\y"},
        {"\\game\\data/x", "/game/data\\x"},
        {"/game/data\\../../etc", "/game/data\\etc"},
        {"", "/game/data\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize(c.path, dir), c.expected) << c.path;
}

// Null and "" both mean that there is no directory. A leading ".." is then dropped instead of
// kept, and a trailing separator survives as a backslash.
TEST(Normalize, WithoutADirectoryOnlySlashesAndDotsChange) {
    EXPECT_EQ(normalize("a/b/../c", nullptr), "a\\c");
    EXPECT_EQ(normalize("../x", ""), "x");
    EXPECT_EQ(normalize("a/./b/", nullptr), "a\\b\\");
}

// One backslash is added when the directory lacks it, and the leading slash of the path does not
// produce a second one.
TEST(Normalize, ADirectoryWithoutSeparatorIsJoinedAtAComponentBoundary) {
    EXPECT_EQ(normalize("x", "/game/data"), "/game/data\\x");
    // "/game/database" does not start with the directory "/game/data".
    EXPECT_EQ(normalize("/game/database/x", "/game/data"), "/game/data\\game\\database\\x");
}

TEST(Normalize, AnOverLongPathIsRefusedNotCut) {
    std::string longName(300, 'a');
    // The old content shows that a refusal also empties the output, so no stale or partial path is
    // left in it.
    char out[FILE_PATH_SIZE] = "junk";
    EXPECT_EQ(PATH_normalize(out, sizeof out, longName.c_str(), nullptr), nullptr);
    EXPECT_STREQ(out, "");
    // One place is for the terminator and 11 are for the directory text, which makes this the
    // longest name that fits.
    std::string fits(FILE_PATH_SIZE - 1 - 11, 'b');  // "/game/data\" + fits = 259 characters
    EXPECT_EQ(normalize(fits.c_str(), "/game/data\\").size(), FILE_PATH_SIZE - 1);
    // One more character leaves no room for the terminator.
    fits += 'b';
    EXPECT_EQ(normalize(fits.c_str(), "/game/data\\"), "<refused>");
}

using DeviceTest = FileLayerTest;

// The trailing backslash is part of start(), which is why the tests below append names to it
// directly.
TEST_F(DeviceTest, StartDirectoryIsTheDataRootWithABackslash) {
    EXPECT_EQ(start(), dataRoot().string() + "\\");
    EXPECT_STREQ(FILE_threadCurrentDirectory(), start().c_str());
}

// A leading double slash of either kind followed by a device name, in any case, overrides the
// directory argument: "/elsewhere\" appears in none of the results.
TEST_F(DeviceTest, DevicesNameTheirFolders) {
    const std::string saves = userFolder().string() + "\\SAVEGAMES\\";
    const std::string temp = (base() / "temp").string() + "\\TEMP\\";
    EXPECT_EQ(normalize("//hd_memcard/slot1.sav", "/elsewhere\\"), saves + "slot1.sav");
    EXPECT_EQ(normalize("\\\\HD_MEMCARD\\a/b", nullptr), saves + "a\\b");
    EXPECT_EQ(normalize("//hd_temp/x.tmp", nullptr), temp + "x.tmp");
    for (const char* device : {"//exec/a.txt", "//host/a.txt", "//dvd/a.txt", "//hd_install/a.txt"}) {
        EXPECT_EQ(normalize(device, "/elsewhere\\"), start() + "a.txt") << device;
    }
    // ".." never climbs out of a device's folder.
    EXPECT_EQ(normalize("//hd_memcard/../../x", nullptr), saves + "x");
    // The save and temp folders are made on first use.
    EXPECT_TRUE(std::filesystem::is_directory(userFolder() / "SAVEGAMES"));
    EXPECT_TRUE(std::filesystem::is_directory(base() / "temp" / "TEMP"));
}

TEST_F(DeviceTest, TheDefaultDeviceIsWhatExecNames) {
    EXPECT_EQ(FILE_getDefaultDevice(), FILE_DEVICE_DVD);
    // An unknown name is reported with 0; a known one returns 1.
    EXPECT_EQ(FILE_setDefaultDevice("nothing"), 0);
    ASSERT_EQ(FILE_setDefaultDevice("hd_memcard"), 1);
    const std::string saves = userFolder().string() + "\\SAVEGAMES\\";
    EXPECT_EQ(normalize("//exec/a", nullptr), saves + "a");
    // The calling thread's directory went back to "//exec", which now names the save folder.
    EXPECT_STREQ(FILE_threadCurrentDirectory(), saves.c_str());
    // The start-up reset brings the default device back.
    FILE_clear();
    // The default device is already back after this call, while the thread's directory is looked
    // at only after FILE_init.
    FILE_reset();
    EXPECT_EQ(FILE_getDefaultDevice(), FILE_DEVICE_DVD);
    FILE_init();
    EXPECT_STREQ(FILE_threadCurrentDirectory(), start().c_str());
}

TEST_F(DeviceTest, EachThreadHasItsOwnCurrentDirectory) {
    // The name is taken relative to the start directory and stored with backslashes and a closing
    // one, ready for the next name to be appended.
    ASSERT_EQ(PATH_setCurrentDirectory("global/inis"), 1);
    EXPECT_EQ(std::string(FILE_threadCurrentDirectory()), start() + "global\\inis\\");
    // ".." cannot climb out of the directory a name is relative to; a device names a way back.
    ASSERT_EQ(PATH_setCurrentDirectory(".."), 1);
    // The call succeeded, yet the directory is the same as before.
    EXPECT_EQ(std::string(FILE_threadCurrentDirectory()), start() + "global\\inis\\");
    ASSERT_EQ(PATH_setCurrentDirectory("//exec/global"), 1);
    EXPECT_EQ(std::string(FILE_threadCurrentDirectory()), start() + "global\\");
    std::string other;
    // Joining before the comparison makes sure the thread has finished writing the string.
    std::thread([&] { other = FILE_threadCurrentDirectory(); }).join();
    EXPECT_EQ(other, start());
    std::string longName(300, 'd');
    // A refused name returns 0 and leaves the previous directory in force.
    EXPECT_EQ(PATH_setCurrentDirectory(longName.c_str()), 0);
    EXPECT_EQ(std::string(FILE_threadCurrentDirectory()), start() + "global\\");
}

// Runs on the worker thread and writes into the string passed as its argument. The caller owns
// that string and must keep it alive, and unread, until the worker has ended.
DWORD readOwnDirectory(void* argument) {
    *static_cast<std::string*>(argument) = FILE_threadCurrentDirectory();
    return 0;
}

TEST_F(DeviceTest, RegisteredThreadsKeepTheDirectoryInTheirRecord) {
    // Remembered so that the end of the test shuts the system down only if this test started it.
    const bool startedBefore = SYS_isInitialised() != 0;
    ASSERT_GE(SYS_init(), 0);  // the base start-up: the registry, the main thread's record, the file layer
    char* own = THREAD_getDirectory(nullptr);
    ASSERT_NE(own, nullptr);
    // The addresses are compared, not the text: the current directory lives in the thread's
    // record. That is why own shows the change made below without being fetched again.
    EXPECT_EQ(FILE_threadCurrentDirectory(), own);
    EXPECT_EQ(std::string(own), start());
    ASSERT_EQ(PATH_setCurrentDirectory("global"), 1);
    EXPECT_EQ(std::string(own), start() + "global\\");

    // A worker starts at "//exec", which it works out on its first name.
    std::string seen;
    THREAD_RECORD* worker = THREAD_start(readOwnDirectory, &seen, "Reader");
    ASSERT_NE(worker, nullptr);
    // Waiting for the worker comes first, because seen is written on its thread.
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    EXPECT_EQ(seen, start());

    // The main thread stands in "global" at this point, so the next check fails if its directory
    // is not reset.
    THREAD_resetDirectories();
    EXPECT_STREQ(FILE_threadCurrentDirectory(), start().c_str());
    if (!startedBefore) SYS_sendShutdown();  // later tests in this process expect it closed
}

// Text under the start directory loses that part and keeps its case and slashes; other text is
// copied unchanged. For this path both values of the first argument give the same result.
TEST_F(DeviceTest, StripPrefixMakesNamesRelative) {
    char out[FILE_PATH_SIZE];
    const std::string full = start() + "Global\\INIS\\a.ini";
    ASSERT_TRUE(PATH_stripPrefix(0, full.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "Global\\INIS\\a.ini");
    ASSERT_TRUE(PATH_stripPrefix(1, full.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "Global\\INIS\\a.ini");
    ASSERT_TRUE(PATH_stripPrefix(0, "other\\x", out, sizeof out));
    EXPECT_STREQ(out, "other\\x");
    // "other\x" needs eight bytes with its terminator, so a size of 4 is refused.
    EXPECT_FALSE(PATH_stripPrefix(0, "other\\x", out, 4));
}

TEST_F(DeviceTest, DeviceInfoReportsFreeSpaceOfWritableDevices) {
    FILE_DEVICE_INFO info;
    for (const char* path : {"//hd_memcard/x", "//hd_temp/x", "//host/x", "//hd_install/x"}) {
        FILE_getDeviceInfo(&info, path);
        EXPECT_EQ(info.words[0], 3u) << path;
        EXPECT_EQ(info.words[1], 0u);
        EXPECT_EQ(info.words[2], 1u);
        // The amount depends on the machine, so only zero is ruled out.
        EXPECT_GT(info.words[3], 0u) << path;
        EXPECT_EQ(info.words[4], 1u);
        EXPECT_EQ(info.words[5], 9999u);
    }
    for (const char* path : {"//dvd/x", "//exec/x", "plain/x", "/x"}) {
        // The same record is reused after the loop above, so the defaults match only if the call
        // overwrites all six words.
        FILE_getDeviceInfo(&info, path);
        const uint32_t defaults[6] = {1, 1, 0, 0, 0, 0};
        EXPECT_EQ(0, std::memcmp(info.words, defaults, sizeof defaults)) << path;
    }
}

}  // namespace
