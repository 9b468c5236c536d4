/*
 * Checks the Win32-style file search calls against a small folder tree written on the host before
 * each test. One test runs a table of patterns through a helper that walks a whole search and
 * turns it into a single string, either the names found or the error number. The other steps
 * through a search by hand to check size, attributes, write time and the life of the handle. Both
 * rely on the last error being read straight after the call that set it.
 */
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "scratch_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DirectorySearch : public ScratchFolders {
protected:
    void SetUp() override {
        ScratchFolders::SetUp();
        // The five bytes here are the size the attribute test expects.
        writeHostFile("SaveGame/Alpha.dat", "12345");
        writeHostFile("SaveGame/beta.DAT", "");
        writeHostFile("SaveGame/gamma.txt", "");
        // Has .dat in the middle of its name, so *.dat must not list it.
        writeHostFile("SaveGame/old.dat.bak", "");
        std::filesystem::create_directory(dataRoot() / "SaveGame" / "Backups");
    }

    // The names a search lists, in order, each with "/" after a folder; or "error N".
    std::string search(const char* pattern) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(pattern, &data);
        if (find == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
        std::string names;
        // FindFirstFileA has already filled in the first entry, so the body runs before the next
        // one is asked for.
        do {
            if (!names.empty()) names += ' ';
            names += data.cFileName;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names += '/';
        } while (FindNextFileA(find, &data));
        // Read before FindClose, which could change the last error.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return names;
    }
};

TEST_F(DirectorySearch, PatternsMatchIgnoringCaseInNameOrder) {
    struct Case {
        const char* pattern;
        std::string expected;
    } cases[] = {
        {"SaveGame\\*.dat", "Alpha.dat beta.DAT"},
        {"SAVEGAME/*.DAT", "Alpha.dat beta.DAT"},
        {"savegame\\?ETA.dat", "beta.DAT"},
        {"savegame\\*", "Alpha.dat Backups/ beta.DAT gamma.txt old.dat.bak"},
        {"savegame\\*.*", "Alpha.dat Backups/ beta.DAT gamma.txt old.dat.bak"},
        {"savegame", "SaveGame/"},  // a plain name finds the entry itself
        {"savegame\\*.sav", "error 2"},
        {"missing\\*.dat", "error 3"},
        {"..\\*", "error 5"},
    };
    // Errors 2, 3 and 5 are file not found, path not found and access denied: no match in a real
    // folder, a missing folder, and a pattern that climbs out of the root.
    for (const Case& c : cases) EXPECT_EQ(search(c.pattern), c.expected) << c.pattern;
}

TEST_F(DirectorySearch, FoundEntriesCarrySizeAndAttributes) {
    // Taking away the host's write permission is what makes the second entry report read-only
    // below.
    std::filesystem::permissions(dataRoot() / "SaveGame" / "beta.DAT", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("savegame\\*.dat", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "Alpha.dat");
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    // Written just now: after 2020-01-01 in the 1601-based time.
    uint64_t written = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // The unit is 100 ns: 13222310400 seconds from 1601 to 2020, times ten million.
    EXPECT_GT(written, 132223104000000000ull);
    ASSERT_TRUE(FindNextFileA(find, &data));
    EXPECT_STREQ(data.cFileName, "beta.DAT");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(FindNextFileA(find, &data));
    // Asking again after the end must fail the same way.
    EXPECT_FALSE(FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_FALSE(CloseHandle(find));  // searches close with FindClose only
    // Succeeds because the refused CloseHandle left the search open.
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileA(find, &data));
}

}  // namespace
