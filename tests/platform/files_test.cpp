#include "platform/kernel/files.h"
#include "platform/kernel/file_faults.h"
#include "platform/kernel/file_to_read.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "scratch_folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Files : public ScratchFolders {
protected:
    HANDLE open(const char* name, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    }

    std::string readAll(const char* name) {
        HANDLE file = open(name, GENERIC_READ, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
        std::string text;
        char buffer[7];  // small on purpose: several reads per file
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
        CloseHandle(file);
        return text;
    }

    bool writeAll(const char* name, const std::string& text, DWORD disposition = CREATE_ALWAYS) {
        HANDLE file = open(name, GENERIC_WRITE, disposition);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD put = 0;
        bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
        CloseHandle(file);
        return ok;
    }
};

TEST_F(Files, NamesInAnyCaseAndWithBackslashesFindTheStoredFile) {
    writeHostFile("global/inis/control.ini", "[keys]\nfire=ctrl\n");
    EXPECT_EQ(readAll("GLOBAL\\INIS\\Control.INI"), "[keys]\nfire=ctrl\n");
    ASSERT_TRUE(writeAll("Global\\Inis\\CONTROL.INI", "rewritten"));
    EXPECT_EQ(readHostFile("global/inis/control.ini"), "rewritten");
    EXPECT_FALSE(hostExists("Global"));
}

TEST_F(Files, CreationDispositionsBehaveAsOnWindows) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;           // last error after the call
        std::string contents;  // file contents afterwards ("-" when it must not exist)
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old contents"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},  // truncated
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old contents"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old contents"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition
                                        << (c.exists ? " on a file" : " on nothing"));
        std::filesystem::remove(dataRoot() / "case.bin");
        std::filesystem::remove(dataRoot() / "CASE.BIN");
        if (c.exists) writeHostFile("case.bin", "old contents");
        SetLastError(ERROR_SUCCESS);
        HANDLE file = open("CASE.BIN", GENERIC_READ | GENERIC_WRITE, c.disposition);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (c.contents == "-") {
            EXPECT_FALSE(hostExists("case.bin"));
            EXPECT_FALSE(hostExists("CASE.BIN"));
        } else {
            EXPECT_EQ(readHostFile(c.exists ? "case.bin" : "CASE.BIN"), c.contents);
        }
    }
}

TEST_F(Files, CreateAlwaysTruncatesALongerFile) {
    writeHostFile("save.txt", "0123456789abcdef");
    ASSERT_TRUE(writeAll("SAVE.TXT", "abc"));
    EXPECT_EQ(readHostFile("save.txt"), "abc");
    HANDLE file = open("save.txt", GENERIC_READ, OPEN_EXISTING);
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 3u);
    EXPECT_EQ(high, 0u);
    CloseHandle(file);
}

TEST_F(Files, FilePointerMovesAndTheEndCanBeSet) {
    writeHostFile("data.bin", "0123456789");
    HANDLE file = open("data.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 2u);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_END), 9u);
    char c = 0;
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, &c, 1, &got, nullptr));
    EXPECT_EQ(c, '9');
    ASSERT_TRUE(ReadFile(file, &c, 1, &got, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(got, 0u);

    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u);  // unchanged
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    LONG high = 1;  // 4 GiB + 5 with the high half
    EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER distance, position;
    distance.QuadPart = 6;
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_BEGIN));
    EXPECT_EQ(position.QuadPart, 6);

    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 6u);
    EXPECT_EQ(SetFilePointer(file, 8, nullptr, FILE_BEGIN), 8u);
    ASSERT_TRUE(SetEndOfFile(file));  // extends with zeros
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 8);
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ(readHostFile("data.bin"), std::string("012345\0\0", 8));
}

TEST_F(Files, HandlesOnlyAllowWhatTheyWereOpenedFor) {
    writeHostFile("both.txt", "text");
    HANDLE reader = open("both.txt", GENERIC_READ, OPEN_EXISTING);
    HANDLE writer = open("both.txt", GENERIC_WRITE, OPEN_EXISTING);
    char buffer[4];
    DWORD count = 0;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(writer, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(reader));
    OVERLAPPED overlapped{};
    EXPECT_FALSE(ReadFile(reader, buffer, 4, &count, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST_F(Files, ReadOnlyFilesRefuseWritingTruncatingAndDeleting) {
    writeHostFile("locked.txt", "keep");
    ASSERT_TRUE(SetFileAttributesA("LOCKED.TXT", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA("locked.txt"), FILE_ATTRIBUTE_READONLY);
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
        EXPECT_EQ(open("locked.txt", GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
    }
    EXPECT_FALSE(DeleteFileA("locked.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readAll("locked.txt"), "keep");

    ASSERT_TRUE(SetFileAttributesA("locked.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA("locked.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(writeAll("locked.txt", "changed"));
    EXPECT_TRUE(DeleteFileA("LOCKED.txt"));
    EXPECT_FALSE(hostExists("locked.txt"));
}

TEST_F(Files, AttributesOfFoldersAndMissingNames) {
    writeHostFile("global/readme.txt", "");
    EXPECT_EQ(GetFileAttributesA("GLOBAL"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("global\\README.TXT"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA("global\\missing.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("missing\\readme.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, MovingRenamesButNeverOverwritesUnlessAsked) {
    writeHostFile("a.txt", "A");
    writeHostFile("b.txt", "B");
    std::filesystem::create_directory(dataRoot() / "sub");

    EXPECT_FALSE(MoveFileA("A.TXT", "B.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readHostFile("a.txt"), "A");
    EXPECT_EQ(readHostFile("b.txt"), "B");

    EXPECT_TRUE(MoveFileExA("a.txt", "B.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(readHostFile("b.txt"), "A");
    EXPECT_FALSE(hostExists("a.txt"));

    EXPECT_TRUE(MoveFileA("b.txt", "SUB\\Moved.txt"));
    EXPECT_EQ(readHostFile("sub/Moved.txt"), "A");

    // A change of letter case only renames the entry.
    EXPECT_TRUE(MoveFileA("sub\\moved.txt", "sub\\MOVED.TXT"));
    EXPECT_TRUE(hostExists("sub/MOVED.TXT"));
    EXPECT_FALSE(hostExists("sub/Moved.txt"));

    EXPECT_TRUE(MoveFileA("Sub", "Renamed"));  // folders move too
    EXPECT_EQ(readHostFile("Renamed/MOVED.TXT"), "A");

    EXPECT_FALSE(MoveFileA("missing.txt", "x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileA("renamed\\moved.txt", "..\\escaped.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(std::filesystem::exists(base() / "escaped.txt"));
}

TEST_F(Files, DeletingNeedsAFile) {
    std::filesystem::create_directory(dataRoot() / "folder");
    EXPECT_FALSE(DeleteFileA("folder"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA("missing.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, FoldersAreMadeAndRemoved) {
    EXPECT_TRUE(CreateDirectoryA("SaveGame", nullptr));
    EXPECT_TRUE(hostExists("SaveGame"));
    EXPECT_FALSE(CreateDirectoryA("SAVEGAME", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("missing\\child", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    ASSERT_TRUE(writeAll("savegame\\slot.dat", "x"));
    EXPECT_FALSE(RemoveDirectoryA("savegame"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryA("savegame\\slot.dat"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(RemoveDirectoryA("."));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    ASSERT_TRUE(SetCurrentDirectoryA("savegame"));
    EXPECT_FALSE(RemoveDirectoryA("..\\SaveGame"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(SetCurrentDirectoryA(".."));

    EXPECT_TRUE(DeleteFileA("SaveGame\\SLOT.DAT"));
    EXPECT_TRUE(RemoveDirectoryA("SAVEGAME"));
    EXPECT_FALSE(hostExists("SaveGame"));
}

TEST_F(Files, TheCurrentDirectoryStartsAtTheDataRootAndStaysInside) {
    char buffer[MAX_PATH];
    const std::string root = dataRoot().string();
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), root.size());
    EXPECT_EQ(std::string(buffer), root);
    EXPECT_EQ(GetCurrentDirectoryA(3, buffer), root.size() + 1);  // too small: the size needed

    writeHostFile("global/inis/control.ini", "x");
    ASSERT_TRUE(SetCurrentDirectoryA("GLOBAL"));
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), root.size() + 7);
    EXPECT_EQ(std::string(buffer), root + "/global");
    EXPECT_EQ(readAll("inis\\control.ini"), "x");

    EXPECT_FALSE(SetCurrentDirectoryA("inis\\control.ini"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectoryA("..\\.."));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetCurrentDirectoryA("/usr"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    GetCurrentDirectoryA(MAX_PATH, buffer);
    EXPECT_EQ(std::string(buffer), root + "/global");

    EXPECT_GT(GetTempPathA(MAX_PATH, buffer), 0u);
    EXPECT_EQ(std::string(buffer), (base() / "temp").string() + "/");
}

TEST_F(Files, PathsOutsideTheAllowedFoldersAreRefused) {
    std::filesystem::path outside = base() / "outside.txt";
    for (const std::string& name : {std::string("..\\outside.txt"), std::string("../OUTSIDE.TXT"), outside.string(),
                                    std::string("/etc/passwd")}) {
        EXPECT_EQ(open(name.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(CreateDirectoryA("..\\made", nullptr));
    EXPECT_FALSE(std::filesystem::exists(base() / "made"));

    std::string tooLong = "global\\" + std::string(MAX_PATH, 'n') + ".txt";
    EXPECT_EQ(open(tooLong.c_str(), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(hostExists("global"));
}

TEST_F(Files, FoldersOpenOnlyWithBackupSemantics) {
    std::filesystem::create_directory(dataRoot() / "Folder");
    HANDLE folder = open("FOLDER", 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    char c;
    DWORD got;
    EXPECT_FALSE(ReadFile(folder, &c, 1, &got, nullptr));
    CloseHandle(folder);
    EXPECT_EQ(open("folder", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open("folder", GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS), INVALID_HANDLE_VALUE);
}

// Runs work in a child process, its stderr into saidPath, and answers whether the child ended on
// its own within the time (its exit status then in *status): an open that waits holds the child,
// which is then killed, never the suite.
bool endsWithin(int seconds, const std::filesystem::path& saidPath, const std::function<int()>& work, int* status) {
    const pid_t child = fork();
    if (child == 0) {
        const int said = ::open(saidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (said < 0 || dup2(said, STDERR_FILENO) < 0) _exit(125);
        _exit(work());
    }
    if (child < 0) return false;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        if (waitpid(child, status, WNOHANG) == child) return true;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

std::string hostText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A FIFO or a device is no file: every open of one, and every look at one, is refused at once,
// whatever it asks for, and it stays as it was (a write or a truncation never reaches it). Nobody
// holds the FIFO's other end, so an open that waited for one would wait for good: the opens run
// in a child that is killed when it has not ended in time.
TEST_F(Files, AFifoOrADeviceIsRefusedByEveryOpenAndNoOpenWaitsForIt) {
    struct Open {
        const char* what;
        DWORD access;
        DWORD disposition;
        DWORD flags;
    };
    static const Open opens[] = {
        {"read", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
        {"read as a folder", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS},
        {"write", GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
        {"read and write, always", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL},
        {"create always", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL},
        {"truncate", GENERIC_WRITE, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL},
    };
    const std::filesystem::path fifo = dataRoot() / "pipe.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The zero device's numbers, made in the test's own folder: it reads as endless zeros.
    const bool haveDevice = mknod((dataRoot() / "zero.ini").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    if (!haveDevice) GTEST_LOG_(INFO) << "no device node can be made here; its rows are left out";
    const std::filesystem::path said = base() / "said.txt";
    int status = 0;
    const bool ended = endsWithin(
        20, said,
        [&] {
            int wrong = 0;
            for (const char* name : {"pipe.ini", "ZERO.INI"}) {
                if (!haveDevice && std::string(name) == "ZERO.INI") continue;
                if (PLATFORM_lookAtFileToRead(name) != PLATFORM_FILE_TO_READ_UNREADABLE) {
                    std::fprintf(stderr, "wrong: %s looked at\n", name);
                    ++wrong;
                }
                for (const Open& o : opens) {
                    SetLastError(ERROR_SUCCESS);
                    HANDLE file = open(name, o.access, o.disposition, o.flags);
                    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) {
                        std::fprintf(stderr, "wrong: %s: %s gave error %u\n", name, o.what, unsigned(GetLastError()));
                        ++wrong;
                    }
                    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
                }
            }
            return wrong == 0 ? 0 : 1;
        },
        &status);
    const std::string text = hostText(said);
    ASSERT_TRUE(ended) << "an open waited for the FIFO's other end\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
    if (haveDevice) {
        EXPECT_TRUE(std::filesystem::is_character_file(std::filesystem::symlink_status(dataRoot() / "zero.ini")));
    }
    // Each path is named once, however often it is opened.
    const std::string line = fifo.string() + " cannot be read: it is not a regular file\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

// A file written through a run goes beside its path and takes the name only when finished whole:
// until then the old file is whole, and a failed write, or a FIFO put at the path meanwhile, leaves
// what stands there as it is and nothing beside it.
TEST_F(Files, AFileWrittenBesideItsPathTakesItOnlyWhenWholeAndLeavesWhatItDidNotMake) {
    enum Row { WHOLE, FLUSH_FAILS, FIFO_PUT_THERE };
    const char* const rows[] = {"whole", "the flush fails", "a FIFO put there meanwhile"};
    const std::filesystem::path target = dataRoot() / "log.txt";
    for (const Row row : {WHOLE, FLUSH_FAILS, FIFO_PUT_THERE}) {
        SCOPED_TRACE(rows[row]);
        std::filesystem::remove(target);
        std::ofstream(target) << "the old log";
        PLATFORM_HostFileDraft draft;
        ASSERT_EQ(PLATFORM_beginHostFile(target.c_str(), &draft), 0);
        PLATFORM_writeHostFile(&draft, "first ", 6);
        PLATFORM_writeHostFile(&draft, "second", 6);
        EXPECT_EQ(readHostFile("log.txt"), "the old log") << "untouched until the end";
        if (row == FLUSH_FAILS) PLATFORM_failFileCall(PLATFORM_FILE_FLUSH, ERROR_DISK_FULL, 1);
        if (row == FIFO_PUT_THERE) {
            std::filesystem::remove(target);
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        }
        const int failure = PLATFORM_finishHostFile(&draft);
        PLATFORM_clearFileFaults();
        EXPECT_EQ(failure, row == WHOLE ? 0 : row == FLUSH_FAILS ? ENOSPC : ENOTSUP);
        if (row == FIFO_PUT_THERE) {
            EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(target)));
        } else {
            EXPECT_EQ(readHostFile("log.txt"), row == WHOLE ? "first second" : "the old log");
        }
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dataRoot())) ++entries;
        EXPECT_EQ(entries, 1u) << "nothing is left beside it";
    }
    std::filesystem::remove(target);
}

TEST_F(Files, DeleteOnCloseRemovesTheFile) {
    HANDLE file = open("scratch.tmp", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(hostExists("scratch.tmp"));
    CloseHandle(file);
    EXPECT_FALSE(hostExists("scratch.tmp"));
}

TEST_F(Files, DiskSpaceIsReported) {
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, &total, &free));
    EXPECT_GT(available.QuadPart, 0u);
    EXPECT_GE(total.QuadPart, free.QuadPart);
    EXPECT_GE(free.QuadPart, available.QuadPart);
    std::filesystem::create_directory(dataRoot() / "Saves");
    EXPECT_TRUE(GetDiskFreeSpaceExA("SAVES", &available, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExA("missing", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// A failed flush or close reaches the caller with its error, as a full disk's would; the
// descriptor is gone either way and the handle with it. Files opened only for reading never
// take a close fault.
TEST_F(Files, AFailedFlushOrCloseIsReportedAndTheHandleIsGone) {
    HANDLE file = open("save.new", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    PLATFORM_failFileCall(PLATFORM_FILE_FLUSH, ERROR_DISK_FULL, 1);
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(FlushFileBuffers(file)) << "one fault queued, one taken";
    PLATFORM_failFileCall(PLATFORM_FILE_CLOSE, ERROR_DISK_FULL, 2);
    HANDLE reader = open("save.new", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "the handle went with the failed close";
    PLATFORM_clearFileFaults();
    HANDLE again = open("save.new", GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again)) << "cleared faults fail nothing";
}

// The number of a process that has ended (no process here has it until the numbers come round).
pid_t endedProcessNumber() {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    return gone > 0 && waitpid(gone, nullptr, 0) == gone ? gone : -1;
}

// A save that a kill cut short leaves its draft, "<name>.new-PID-N": the next save of that file
// clears the drafts of runs that have ended. A draft of a run still going (this one), another
// file's draft and anything but a regular file under such a name stay.
TEST_F(Files, TheNextSaveClearsTheDraftsOfItsFileThatEndedRunsLeft) {
    const pid_t gone = endedProcessNumber();
    ASSERT_GT(gone, 0);
    const std::filesystem::path folder = dataRoot();
    const std::string ended = std::to_string(gone);
    const std::string running = std::to_string(getpid());
    const std::vector<std::string> cleared = {"log.txt.new-" + ended + "-0", "log.txt.new-" + ended + "-17"};
    // Only names as the layer writes them are its own: no blank, sign or leading zero.
    const std::vector<std::string> kept = {"log.txt.new-" + running + "-999", "other.txt.new-" + ended + "-0",
                                           "log.txt.new-" + ended + "-x",     "log.txt.new-" + ended,
                                           "log.txt.new- " + ended + "-0",    "log.txt.new-+" + ended + "-0",
                                           "log.txt.new-0" + ended + "-0",    "log.txt.new-" + ended + "-07"};
    for (const std::string& name : cleared) std::ofstream(folder / name) << "half";
    for (const std::string& name : kept) std::ofstream(folder / name) << "half";
    std::filesystem::create_directory(folder / ("log.txt.new-" + ended + "-3"));
    const PLATFORM_FilePiece piece{"whole", 5};
    ASSERT_EQ(PLATFORM_saveHostFile((folder / "log.txt").c_str(), &piece, 1), 0);
    EXPECT_EQ(readHostFile("log.txt"), "whole");
    for (const std::string& name : cleared) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder / ("log.txt.new-" + ended + "-3")));
}

// A draft's writer may run where its process number means nothing here (another pid namespace,
// another machine on a shared folder): the draft is its writer's for as long as it holds it open,
// and another game's save on the same file leaves it be. Here the draft is given the number of a
// process that this namespace does not have, as a game in a container would show.
TEST_F(Files, ADraftStillHeldByItsWriterIsNeverTakenForAnEndedRunsWhateverItsNumber) {
    const std::filesystem::path target = dataRoot() / "shared.log";
    PLATFORM_HostFileDraft other;
    ASSERT_EQ(PLATFORM_beginHostFile(target.c_str(), &other), 0);
    PLATFORM_writeHostFile(&other, "the other game's log", 20);
    pid_t elsewhere = 0x7FFFFFF0;
    while (kill(elsewhere, 0) == 0 || errno != ESRCH) --elsewhere;
    const std::string seen = target.string() + ".new-" + std::to_string(elsewhere) + "-1";
    ASSERT_EQ(std::rename(other.beside.c_str(), seen.c_str()), 0);
    other.beside = seen;

    const PLATFORM_FilePiece piece{"this game's log", 15};
    ASSERT_EQ(PLATFORM_saveHostFile(target.c_str(), &piece, 1), 0);
    EXPECT_EQ(readHostFile("shared.log"), "this game's log");
    EXPECT_TRUE(std::filesystem::exists(seen)) << "the other game's draft stays";
    EXPECT_EQ(PLATFORM_finishHostFile(&other), 0);
    EXPECT_EQ(readHostFile("shared.log"), "the other game's log");
    EXPECT_FALSE(std::filesystem::exists(seen));
}

// The kernel's filter takes every call `call` of this process with `action` instead of running it.
// The filter cannot be taken back, so it is set only in a child process of its own. False when this
// kernel takes no filter.
bool filterCallInThisProcess(long call, uint32_t action) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The kernel answers every call `call` itself, as a file system or a sandbox without that call
// would: with `answer` as the errno, or (0) as done without anything done.
bool answerCallInThisProcess(long call, int answer) {
    return filterCallInThisProcess(call, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(answer) & SECCOMP_RET_DATA));
}

// Whether a child can run with a filter here (a container may refuse one): the tests that need
// one are skipped otherwise.
// Runs `body` in a child process: its exit status, or -1 when it did not exit.
int statusOfChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool callFiltersWork() {
    return statusOfChild([] {
               return answerCallInThisProcess(__NR_flock, ENOLCK) && flock(0, LOCK_SH) != 0 && errno == ENOLCK ? 0 : 1;
           }) == 0;
}

std::string readPipeLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// A writer whose lock on its draft is refused (ENOLCK) or granted without keeping anyone off (a
// file system whose locks do nothing) still keeps its draft: another game's save of the same file,
// to which the writer's process number means nothing (here the draft is given a number no process
// of this namespace has, as a game in a container would show), leaves the draft be, and the writer
// then saves whole.
TEST_F(Files, ADraftItsWriterCannotLockIsNeverTakenByAnotherGame) {
    if (!callFiltersWork()) GTEST_SKIP() << "no system call filter can be set here";
    const struct {
        const char* what;
        int answer;
    } cases[] = {{"the lock refused", ENOLCK}, {"a lock that does nothing", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path target = dataRoot() / "shared.log";
        std::filesystem::remove(target);
        int toParent[2], toChild[2];
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            if (!answerCallInThisProcess(__NR_flock, c.answer)) _exit(2);
            PLATFORM_HostFileDraft draft;
            if (PLATFORM_beginHostFile(target.c_str(), &draft) != 0) _exit(3);
            PLATFORM_writeHostFile(&draft, "the other game's log", 20);
            const std::string said = draft.beside + "\n";
            if (::write(toParent[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(4);
            draft.beside = readPipeLine(toChild[0]);
            _exit(PLATFORM_finishHostFile(&draft) == 0 ? 0 : 5);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        const std::string beside = readPipeLine(toParent[0]);
        ::close(toParent[0]);
        pid_t elsewhere = 0x7FFFFFF0;
        while (kill(elsewhere, 0) == 0 || errno != ESRCH) --elsewhere;
        std::string seen = beside;
        const std::string number = ".new-" + std::to_string(writer) + "-";
        const size_t at = seen.find(number);
        ASSERT_NE(at, std::string::npos) << beside;
        seen.replace(at, number.size(), ".new-" + std::to_string(elsewhere) + "-");
        ASSERT_EQ(std::rename(beside.c_str(), seen.c_str()), 0) << beside;

        const PLATFORM_FilePiece piece{"this game's log", 15};
        EXPECT_EQ(PLATFORM_saveHostFile(target.c_str(), &piece, 1), 0);
        EXPECT_TRUE(std::filesystem::exists(seen)) << "the other game's draft stays";
        const std::string go = seen + "\n";
        EXPECT_EQ(::write(toChild[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
        ::close(toChild[1]);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's save, status " << status;
        EXPECT_EQ(readHostFile("shared.log"), "the other game's log");
    }
}

#if defined(__x86_64__)
// The writer's draft removed by another game between its making and the writer's lock (the other
// game took it for an ended run's): the lock's call is trapped here, and the first one removes the
// draft it is asked for before it answers as a lock taken.
bool g_draftRemovedBeforeItsLock = false;

void removeTheDraftAtItsLock(int, siginfo_t*, void* context) {
    auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (!g_draftRemovedBeforeItsLock) {
        g_draftRemovedBeforeItsLock = true;
        char link[64];
        char path[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(registers[REG_RDI]));
        const ssize_t length = readlink(link, path, sizeof path - 1);
        if (length > 0) {
            path[length] = '\0';
            ::unlink(path);
        }
    }
    registers[REG_RAX] = 0;
}

// A draft removed before its writer holds it is no draft to write: the writer makes another and the
// save is whole.
TEST_F(Files, ADraftRemovedBeforeItsWriterLocksItIsMadeAgain) {
    if (!callFiltersWork()) GTEST_SKIP() << "no system call filter can be set here";
    const std::filesystem::path target = dataRoot() / "saved.txt";
    std::ofstream(target) << "old";
    const int status = statusOfChild([&] {
        struct sigaction trap {};
        trap.sa_sigaction = removeTheDraftAtItsLock;
        trap.sa_flags = SA_SIGINFO;
        sigaction(SIGSYS, &trap, nullptr);
        if (!filterCallInThisProcess(__NR_flock, SECCOMP_RET_TRAP)) return 2;
        const PLATFORM_FilePiece piece{"new", 3};
        const int failure = PLATFORM_saveHostFile(target.c_str(), &piece, 1);
        return !g_draftRemovedBeforeItsLock ? 3 : failure == 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "2: no filter, 3: no lock asked for, 4: the save failed";
    EXPECT_EQ(readHostFile("saved.txt"), "new");
}

// A file system whose rename cannot refuse to replace (EINVAL for the flag) has a new picture take
// its name by a second link, which no file standing there gives way to: what stands is kept and
// the draft goes.
TEST_F(Files, ANewFileWhereRenamingCannotRefuseToReplaceNeverReplacesWhatStands) {
    if (!callFiltersWork()) GTEST_SKIP() << "no system call filter can be set here";
    const std::filesystem::path target = dataRoot() / "screen_0000.bmp";
    std::ofstream(target) << "another game's picture";
    const int status = statusOfChild([&] {
        if (!answerCallInThisProcess(__NR_renameat2, EINVAL)) return 2;
        PLATFORM_HostFileDraft draft;
        if (PLATFORM_beginHostFile(target.c_str(), &draft) != 0) return 3;
        PLATFORM_writeHostFile(&draft, "this game's picture", 19);
        return PLATFORM_finishNewHostFile(&draft) == EEXIST ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "4: the new file's name was not refused";
    EXPECT_EQ(readHostFile("screen_0000.bmp"), "another game's picture");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dataRoot())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"screen_0000.bmp"}) << "no draft stays";
}
#endif

// The clearing of ended runs' drafts asks only regular files whether their writer holds them: a
// FIFO or a device node under a draft's name is never opened (the open of some devices acts).
TEST_F(Files, TheDraftClearingNeverOpensWhatIsNoRegularFile) {
    const pid_t gone = endedProcessNumber();
    ASSERT_GT(gone, 0);
    const std::filesystem::path folder = dataRoot();
    const std::string fifo = (folder / ("log.txt.new-" + std::to_string(gone) + "-0")).string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
    const PLATFORM_FilePiece piece{"whole", 5};
    ASSERT_EQ(PLATFORM_saveHostFile((folder / "log.txt").c_str(), &piece, 1), 0);
    alignas(inotify_event) char events[8192];
    std::vector<std::string> opened;
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0) opened.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), std::filesystem::path(fifo).filename().string()), 0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(fifo))) << "the FIFO stays";
}

}  // namespace
