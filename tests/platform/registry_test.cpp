/*
 * Runs the Windows registry calls against a registry kept as text in registry.ini in the user's
 * folder. What was read or written is also held in memory across tests, so
 * PLATFORM_reloadRegistry() stands in for a restart: what is read after it has to come from the
 * disk. The tests make a key, change a value, then disturb the file, its folder or the write
 * itself, and check the error codes, the reported problem and what is left on disk. The tests at
 * the end drive the text reader and writer directly, on trees in memory.
 */
#include "platform/kernel/registry.h"
#include "platform/kernel/file_faults.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/registry_text.h"
#include "scratch_folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

const char kProductKey[] = "SOFTWARE\\Orbelle Studios Ltd.\\Vantrel";

class Registry : public ScratchFolders {
protected:
    void SetUp() override {
        ScratchFolders::SetUp();
        // Forgets what an earlier test left in memory. It follows the base class's set-up, so that
        // the next access finds this test's own folder.
        PLATFORM_reloadRegistry();
    }
    void TearDown() override {
        // Drops this test's keys while its folders still stand, in the reverse order of SetUp().
        PLATFORM_reloadRegistry();
        ScratchFolders::TearDown();
    }

    std::filesystem::path registryFile() const { return userFolder() / "registry.ini"; }

    // Hands back an open key that the caller has to close. A failure is recorded without stopping
    // the test, and the key is then null unless the call set it.
    HKEY create(const char* path) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }

    // The game's own read of the furthest level: 0 when the key or value is missing.
    DWORD readLevels() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
        // The query's result is not looked at: value starts at 0, so a key without Levels reads
        // the same as no key.
        DWORD value = 0, size = sizeof(value), type = 0;
        RegQueryValueExA(key, "Levels", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return value;
    }
};

TEST_F(Registry, ValuesSurviveARestart) {
    HKEY key = create(kProductKey);
    ASSERT_NE(key, nullptr);
    DWORD levels = 7;
    const char name[] = "Big Joe";
    const BYTE blob[] = {0, 1, 2, 0xFF};
    // Data goes in as raw bytes with its size: 4 for the number, and for the string sizeof(name),
    // which is 8 for the seven letters of "Big Joe" and the terminating zero.
    ASSERT_EQ(RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&levels), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name)), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The file is there without any call to save it, and no draft is left beside it.
    EXPECT_TRUE(std::filesystem::exists(registryFile()));
    EXPECT_FALSE(std::filesystem::exists(userFolder() / "registry.ini.tmp"));

    PLATFORM_reloadRegistry();
    // The path is spelled in other case than when it was made, and so are the value names below:
    // keys and values are found ignoring case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\orbelle studios ltd.\\VANTREL", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 4, value = 0;
    ASSERT_EQ(RegQueryValueExA(key, "LEVELS", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 7u);
    char text[32] = {};
    size = sizeof(text);
    ASSERT_EQ(RegQueryValueExA(key, "name", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The size comes back as stored, zero included, and not as the size of the larger buffer.
    EXPECT_EQ(size, sizeof(name));
    EXPECT_STREQ(text, name);
    BYTE bytes[8] = {};
    size = sizeof(bytes);
    ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, bytes, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, sizeof(blob));
    // Compared as bytes, because the blob starts with a zero and would be an empty string.
    EXPECT_EQ(std::memcmp(bytes, blob, sizeof(blob)), 0);
    RegCloseKey(key);
    EXPECT_EQ(readLevels(), 7u);
}

TEST_F(Registry, AMissingKeyIsNotFoundAndNotMadeByOpening) {
    EXPECT_EQ(readLevels(), 0u);
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key), ERROR_FILE_NOT_FOUND);
    // key was never initialised, so this holds only because the failed open writes a null into it.
    EXPECT_EQ(key, nullptr);
    // Neither reading nor a failed open may bring a registry file into being.
    EXPECT_FALSE(std::filesystem::exists(registryFile()));

    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // Other case, same key: it is opened, not made a second time.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\b", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key),
              ERROR_SUCCESS);  // parents are made too
    RegCloseKey(key);
}

TEST_F(Registry, QueriesFollowTheBufferProtocol) {
    HKEY key = create("Software\\Test");
    const char text[] = "twelve chars";
    // A null name and "" both mean the key's default value: it is set through one and read through
    // the other.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    DWORD size = 0, type = 0;
    // Without a buffer the query succeeds and gives the size needed, 13 for twelve characters and
    // the zero.
    EXPECT_EQ(RegQueryValueExA(key, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // the default value
    EXPECT_EQ(size, sizeof(text));
    char small[4];
    size = sizeof(small);
    // Four bytes cannot hold 13. The call fails, but size is raised to 13, so a caller can make
    // room and ask again.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    // A buffer without a size gives the call no limit to write within, so it is refused.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, KeyHandlesCarryTheirRightsAndGoStale) {
    RegCloseKey(create(kProductKey));
    HKEY reader, writer;
    // Two handles on one key with different rights. The refusals that follow depend on the handle
    // used, since the key is the same.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &reader), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    DWORD value = 3, size = 4;
    EXPECT_EQ(RegSetValueExA(reader, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExA(writer, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(writer, "Levels", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_ACCESS_DENIED);
    HKEY child;
    // Making a sub-key needs a right that a handle opened for queries does not have.
    EXPECT_EQ(RegCreateKeyExA(reader, "Child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr), ERROR_ACCESS_DENIED);

    HKEY parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orbelle Studios Ltd.", 0, KEY_ALL_ACCESS, &parent),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);  // it has sub-keys
    // The deletion goes through while reader and writer are open on the key; their handles stay
    // but no longer lead to it.
    EXPECT_EQ(RegDeleteKeyA(parent, "vantrel"), ERROR_SUCCESS);
    // ERROR_KEY_DELETED tells a handle whose key is gone from one that is not a handle, which
    // gives ERROR_INVALID_HANDLE below.
    EXPECT_EQ(RegQueryValueExA(reader, "Levels", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(parent, "vantrel"), ERROR_FILE_NOT_FOUND);

    // A handle to a deleted key must still be closed, and that works once.
    EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    // The predefined roots are not opened by the caller, but closing one still counts as a
    // success.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4321))), ERROR_INVALID_HANDLE);
}

// A write that fails is reported with the file and the reason and leaves the old file; what an
// older writer may have left beside it (a folder of a temporary file's name) is in no write's way.
TEST_F(Registry, AFailedWriteIsReportedAndLeavesTheOldFile) {
    struct Case {
        const char* what;
        bool fails;
    };
    const Case cases[] = {{"the new file cannot be made", true}, {"a folder beside the file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty folder and a reloaded registry, so the entries counted at
        // its end are its own.
        std::filesystem::remove_all(userFolder());
        std::filesystem::create_directories(userFolder());
        PLATFORM_reloadRegistry();
        HKEY key = create(kProductKey);
        DWORD value = 2;
        // Puts 2 on disk before the trouble starts; this is the old file that a failed write must
        // leave alone.
        ASSERT_EQ(RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
        if (c.fails) {
            // Root writes into a read-only folder: a full disk's refusal stands in.
            PLATFORM_failFileCall(PLATFORM_FILE_CREATE, ERROR_DISK_FULL, 1);
        } else {
            // Folders under these two names would block a writer that used either for its draft.
            std::filesystem::create_directory(userFolder() / "registry.ini.tmp");
            std::filesystem::create_directory(userFolder() / "registry.ini.new");
        }
        value = 9;
        EXPECT_EQ(RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) == ERROR_SUCCESS,
                  !c.fails);
        // Cleared before anything else is saved, so that a fault that was not used up cannot hit a
        // later write.
        PLATFORM_clearFileFaults();
        // The problem names the file and gives the system's reason; after a good save it is empty.
        EXPECT_EQ(PLATFORM_registrySaveProblem(),
                  c.fails ? (registryFile().string() + ": No space left on device").c_str() : "");
        RegCloseKey(key);
        PLATFORM_reloadRegistry();
        // After the reload the number comes from the disk: the 2 from before the fault, or the 9
        // that got through.
        EXPECT_EQ(readLevels(), c.fails ? 2u : 9u);
        if (!c.fails) {
            EXPECT_TRUE(std::filesystem::is_directory(userFolder() / "registry.ini.tmp"));
            EXPECT_TRUE(std::filesystem::is_directory(userFolder() / "registry.ini.new"));
        }
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userFolder())) ++entries;
        // One entry is registry.ini alone; three are the file and the two folders made above. A
        // draft left behind would add to either.
        EXPECT_EQ(entries, c.fails ? 1u : 3u) << "nothing is left beside the file";
    }
}

// A device or a FIFO where the registry file goes is read as no file, with a line, never waited
// on; a write is refused with the reason and leaves it where it stands, never put in its place.
// One beside the file, under a name a writer of a fixed draft name would take, is in no save's
// way and stays: the save's draft goes under a name of its own.
TEST_F(Registry, ADeviceOrFifoAsTheFileIsNamedAndLeftWhereItStands) {
    for (const bool fifo : {false, true}) {
        // The empty suffix puts the node where registry.ini itself belongs; the other two put it
        // beside a good file. With both kinds of node that makes six rows.
        for (const char* beside : {"", ".new", ".tmp"}) {
            SCOPED_TRACE(std::string(fifo ? "a FIFO" : "a device") + " at registry.ini" + beside);
            std::filesystem::remove_all(userFolder());
            std::filesystem::create_directories(userFolder());
            PLATFORM_reloadRegistry();
            const bool atTheFile = beside[0] == '\0';
            const std::filesystem::path node = registryFile().string() + beside;
            // With the node beside it, a real file holding 2 is saved first, so the later save has
            // something to replace.
            if (!atTheFile) {
                HKEY key = create(kProductKey);
                DWORD value = 2;
                ASSERT_EQ(RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                          ERROR_SUCCESS);
                RegCloseKey(key);
            }
            // The FIFO's other end is held here, so that an open that waited for a writer could not
            // hang the test; the null device's numbers make a device of the test's own.
            int fifoEnd = -1;
            if (fifo) {
                ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
                fifoEnd = open(node.c_str(), O_RDWR | O_NONBLOCK);
                ASSERT_GE(fifoEnd, 0);
            } else if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                // Making a device node takes a privilege that ordinary users lack, so a refusal
                // here leaves the row out and does not fail the test. The next row clears the
                // folder anyway.
                GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
                continue;
            }
            // Forgets the 2 held in memory, so that the read below has to go to the disk with the
            // node in place. The capture starts before that read, because that is when the line is
            // printed.
            PLATFORM_reloadRegistry();
            testing::internal::CaptureStderr();
            EXPECT_EQ(readLevels(), atTheFile ? 0u : 2u);
            const std::string said = testing::internal::GetCapturedStderr();
            if (atTheFile) {
                EXPECT_NE(said.find(registryFile().string() + " cannot be read"), std::string::npos) << said;
            } else {
                EXPECT_EQ(said, "");
            }
            HKEY key = nullptr;
            DWORD disposition = 0;
            const LSTATUS created =
                RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, &disposition);
            // With the node in the file's place the key cannot be made at all: a change that
            // cannot be saved is refused at once, not kept in memory alone.
            EXPECT_EQ(created == ERROR_SUCCESS, !atTheFile);
            // key started as null, so the refused rows skip the write.
            if (key != nullptr) {
                DWORD value = 9;
                EXPECT_EQ(RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                          ERROR_SUCCESS);
                RegCloseKey(key);
            }
            EXPECT_EQ(PLATFORM_registrySaveProblem(),
                      atTheFile ? (registryFile().string() + " cannot be read: it is not a regular file").c_str() : "");
            if (fifoEnd >= 0) close(fifoEnd);
            // Looks at the node without opening it; opening a FIFO could wait.
            const std::filesystem::file_status left = std::filesystem::symlink_status(node);
            EXPECT_TRUE(fifo ? std::filesystem::is_fifo(left) : std::filesystem::is_character_file(left));
            if (!atTheFile) {
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(registryFile())));
                PLATFORM_reloadRegistry();
                // Read from the disk after the reload, so the 9 was saved despite the node beside
                // the file.
                EXPECT_EQ(readLevels(), 9u);
            }
            size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userFolder())) ++entries;
            // The node alone, or the node and registry.ini; a draft would make one more.
            EXPECT_EQ(entries, atTheFile ? 1u : 2u) << "nothing is left beside it";
        }
    }
}

// A registry file that is there but cannot be read is no empty registry: it is said with its
// reason, and no save of the run replaces it (the progress it holds would be lost for good).
// Every kind here fails for root too.
TEST_F(Registry, AFileThatIsThereButCannotBeReadIsSaidAndLeftAsItStands) {
    struct Case {
        const char* what;
        const char* reason;
    };
    const Case cases[] = {
        {"a link loop", "it is a link that leads round in a loop"},
        {"a dangling link", "it is a link that leads nowhere"},
        {"a folder", "it is a folder"},
        {"a file past the size limit", "it is larger than 16 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(userFolder());
        std::filesystem::create_directories(userFolder());
        const std::string what(c.what);
        if (what == "a link loop") {
            // The link's target is its own name in the same folder, so following it never ends.
            std::filesystem::create_symlink("registry.ini", registryFile());
        } else if (what == "a dangling link") {
            std::filesystem::create_symlink("nowhere.ini", registryFile());
        } else if (what == "a folder") {
            std::filesystem::create_directory(registryFile());
        } else {
            std::ofstream(registryFile()) << "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n";
            // Grows the file to 16777217 bytes, one more than 16 MB. It opens with a well-formed
            // key line, so its size is what makes it unreadable.
            std::filesystem::resize_file(registryFile(), (16u << 20) + 1);
        }
        // Looks at the entry itself. Following the link would fail for the loop and find nothing
        // for the dangling one.
        const std::filesystem::file_status before = std::filesystem::symlink_status(registryFile());
        PLATFORM_reloadRegistry();
        testing::internal::CaptureStderr();
        EXPECT_EQ(readLevels(), 0u);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string problem = registryFile().string() + " cannot be read: " + c.reason;
        // Compared whole and not searched, so the line must be printed exactly once and with
        // nothing else around it.
        EXPECT_EQ(said, "registry: " + problem + "; progress is not recorded\n");
        HKEY key = nullptr;
        DWORD disposition = 0;
        // Making a key would lead to a save over the unreadable file, so it is refused.
        EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        if (key != nullptr) RegCloseKey(key);
        // The same text as in the printed line, without its "registry: " prefix and its remark on
        // progress.
        EXPECT_EQ(PLATFORM_registrySaveProblem(), problem.c_str());
        const std::filesystem::file_status after = std::filesystem::symlink_status(registryFile());
        // A link must still be a link and a folder a folder; for the large file, the size checked
        // below shows that it was not rewritten either.
        EXPECT_EQ(after.type(), before.type());
        if (std::filesystem::is_regular_file(after)) {
            EXPECT_EQ(std::filesystem::file_size(registryFile()), (16u << 20) + 1);
        }
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userFolder())) ++entries;
        EXPECT_EQ(entries, 1u) << "nothing is left beside it";
    }
}

TEST_F(Registry, AHandEditedFileKeepsWhatParses) {
    // Written after SetUp() reloaded the registry and still seen by the next read, so the file is
    // loaded at first use and not by the reload. Both kinds of line ending occur on purpose.
    std::ofstream(registryFile()) << "; edited by hand\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orbelle Studios Ltd.\\Vantrel]\r\n"
                                     "\"Broken\"=dword:xyz\n"
                                     "\"Unterminated=\"abc\n"
                                     "\"Levels\"=dword:0000000c\n"
                                     "[HKEY_NOWHERE\\Software]\n"
                                     "\"Lost\"=dword:00000001\n";
    // 0x0000000c is 12. The damaged lines above it cost only themselves, and the key they stand
    // under goes on.
    EXPECT_EQ(readLevels(), 12u);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    // A value that does not parse is absent; it does not turn up as 0 or as an empty value.
    EXPECT_EQ(RegQueryValueExA(key, "Broken", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, ChangingTheUserFolderSwitchesRegistries) {
    HKEY key = create(kProductKey);
    DWORD value = 5;
    RegSetValueExA(key, "Levels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    RegCloseKey(key);
    std::filesystem::path other = base() / "other-user";
    ASSERT_TRUE(PLATFORM_setUserDataFolder(other.c_str()));
    // No reload is called: the change of folder is enough to leave the first registry and its 5
    // behind.
    EXPECT_EQ(readLevels(), 0u);
    ASSERT_TRUE(PLATFORM_setUserDataFolder(userFolder().c_str()));
    // Going back finds the 5 again, so the second folder's registry did not overwrite the first
    // one's.
    EXPECT_EQ(readLevels(), 5u);
}

// The reader names the first line it had to leave out (1-based), or 0 when it read every line.
TEST(RegistryText, TheFirstDamagedLineIsNamed) {
    struct Case {
        const char* text;
        size_t line;
    };
    // A dword takes no sign and no more than 32 bits, so -1 and 1ffffffff are damage and are not
    // wrapped round. A value before any key line is damaged itself. Under an unknown root the key
    // line is the one named, not the value below it, since the first damaged line counts.
    const Case cases[] = {
        {"; fine\n[HKEY_LOCAL_MACHINE\\A]\n\"Levels\"=dword:00000002\n", 0},
        {"", 0},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"Levels\"=dword:-1\n", 2},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"Levels\"=dword:1ffffffff\n", 2},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"Levels=dword:00000002\n", 2},
        {"\"Levels\"=dword:00000002\n", 1},
        {"[HKEY_NOWHERE\\A]\n\"Levels\"=dword:00000002\n", 1},
        {"[HKEY_LOCAL_MACHINE\\A\n", 1},
        {"[HKEY_LOCAL_MACHINE\\A]\n\x01\x02\xff binary\n\"x\"=dword:00000001\n", 2},
    };
    for (const Case& c : cases) {
        // A tree of its own for each row, so keys from one text cannot serve the next.
        RegistryTree tree;
        EXPECT_EQ(REGTEXT_parse(c.text, &tree), c.line) << c.text;
    }
}

TEST(RegistryText, EveryKindOfValueComesBackUnchanged) {
    RegistryTree tree;
    // The "]" in the name is also the character that closes a key line, so the reader must not
    // stop at the first one.
    RegistryKeyRecord& key = REGTEXT_addKey(&tree, "HKEY_LOCAL_MACHINE\\Software\\Odd ] Name");
    auto add = [&](const char* name, DWORD type, std::string bytes) {
        // Values are filed under the lower-case name, which makes look-ups ignore case, while
        // value.name keeps the spelling for the file.
        RegistryValue& value = key.values[REGTEXT_lower(name)];
        value.name = name;
        // The numbers are the Windows value types: 1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD, 7
        // REG_MULTI_SZ.
        value.type = type;
        value.data.assign(bytes.begin(), bytes.end());
    };
    // The length is given because a std::string made from the bare literal would end at its first
    // zero, and the stored zero is part of the data.
    add("plain", 1, std::string("text\0", 5));
    add("quotes \"and\" \\slashes\\", 1, std::string("say \"hi\" \\ there\0", 18));
    add("control", 1, std::string("line\nbreak\ttab\0", 15));
    // A string stored without its zero has to come back without one; the writer must not make it
    // look like a terminated string.
    add("unterminated", 1, "no zero");
    add("inner zero", 1, std::string("a\0b\0", 4));
    add("", 1, std::string("default\0", 8));
    add("dword", 4, std::string("\x78\x56\x34\x12", 4));
    // One byte does not fill a dword, so the value must come back as one byte and not widened to
    // four.
    add("short dword", 4, "\x01");
    add("binary", 3, std::string("\x00\xff\x10", 3));
    add("empty binary", 3, "");
    add("multi", 7, std::string("a\0b\0\0", 5));

    PlatformString written = REGTEXT_write(tree);
    // The bytes 78 56 34 12 are stored lowest first, so they are written as the number 12345678.
    EXPECT_NE(written.find("\"dword\"=dword:12345678\n"), PlatformString::npos) << written.c_str();
    EXPECT_NE(written.find("\"binary\"=hex:00,ff,10\n"), PlatformString::npos) << written.c_str();
    // A type without a form of its own is written as hex with the type number in brackets; the
    // zeros that separate and end the strings are kept as 00.
    EXPECT_NE(written.find("\"multi\"=hex(7):61,00,62,00,00\n"), PlatformString::npos) << written.c_str();
    // The value with the empty name is written as @ and not as a pair of empty quotes.
    EXPECT_NE(written.find("@=\"default\"\n"), PlatformString::npos) << written.c_str();

    RegistryTree reread;
    REGTEXT_parse(written, &reread);
    // Writing what was read gives the same text again. That alone would not notice a loss in the
    // first write, so the records are compared one by one below.
    EXPECT_EQ(REGTEXT_write(reread), written);
    const RegistryKeyRecord& back = reread.at(REGTEXT_lower("HKEY_LOCAL_MACHINE\\Software\\Odd ] Name"));
    // Equal counts, together with finding each original below, rule out values lost and values
    // added.
    ASSERT_EQ(back.values.size(), key.values.size());
    for (const auto& [lowerName, value] : key.values) {
        const RegistryValue& copy = back.values.at(lowerName);
        EXPECT_EQ(copy.name, value.name);
        EXPECT_EQ(copy.type, value.type) << value.name.c_str();
        EXPECT_EQ(copy.data, value.data) << value.name.c_str();
    }
    // Only the full path was added, so this parent was made along the way; the tree holds its keys
    // by lower-case path.
    EXPECT_EQ(reread.count("hkey_local_machine\\software"), 1u);  // parents exist
}

}  // namespace
