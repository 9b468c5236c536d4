/*
 * Runs the file layer against real files that the fixture lays out, comparing what comes back with
 * the bytes on the host. A typical test plants a host file, opens it by name, reads, seeks or
 * writes through the record, closes it and then looks at the result or the host tree. Several
 * reading tests repeat their steps with flags 0 and with FILE_OPEN_BUFFERED, so both ways must
 * give the same answers. The later tests turn to names, folders, searches and the layer's start
 * and shutdown; that started state outlives a single test, so the restart tests clear it before
 * and after their work.
 */
#include "base/files/file.h"
#include "base/files/file_layer_fixture.h"
#include "base/memory/memory_pool.h"
#include "base/system/library_test_support.h"
#include "base/system/startup.h"
#include "base/system/thread.h"
#include "base/text/ini_file.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using FileRecords = FileLayerTest;

// Letters that show a misplaced block. The step of 7 runs through the alphabet every 26 bytes, and
// i / 251 shifts that cycle by one letter every 251 bytes, so equal stretches do not line up at
// buffer distances. Two bytes 16384 apart differ by 15 or 16 letters: 16384 * 7 leaves 2 modulo
// 26, and the shift adds 65 or 66.
std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Reads the whole record in pieces of the given sizes, in turn.
std::string readAll(FILE_RECORD* record, std::vector<uint32_t> pieces) {
    std::string out;
    // Must hold the largest piece a caller asks for; the biggest used here is 65536.
    std::vector<char> buffer(70000);
    for (size_t i = 0;; ++i) {
        // The sizes repeat in order, so {7, 16383} reads 7, 16383, 7 and so on. The list must not
        // be empty, because of the modulo, nor hold a 0, because a read of nothing returns 0 and
        // would look like the end.
        const uint32_t got = FILE_read(pieces[i % pieces.size()], buffer.data(), record);
        if (got == 0) break;
        out.append(buffer.data(), got);
    }
    return out;
}

TEST_F(FileRecords, BufferedAndUnbufferedReadsDeliverTheSameBytes) {
    const std::string contents = pattern(40000);  // more than two read buffers
    writeHostFile("levels/big.bin", contents);
    // Sizes chosen around 16384: single bytes, pairs that drift across that boundary, exactly on
    // it, one byte over it, and 65536, which asks for more than the 40000 bytes there are and must
    // be cut short.
    const std::vector<std::vector<uint32_t>> pieceSizes = {{1}, {7, 16383}, {16384}, {16385, 3}, {20000}, {65536}};
    for (uint32_t flags : {0u, FILE_OPEN_BUFFERED}) {
        for (const auto& pieces : pieceSizes) {
            // Opened in another case and with a backslash, while the host file is levels/big.bin,
            // so the lookup has to bridge both differences.
            FILE_RECORD* record = FILE_open("LEVELS\\Big.bin", flags);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(FILE_getSizeOpen(record), contents.size());
            EXPECT_EQ(readAll(record, pieces), contents) << "flags " << flags << " first piece " << pieces[0];
            // The position counts bytes delivered to the caller, not bytes fetched ahead into a
            // buffer.
            EXPECT_EQ(FILE_tell(record), contents.size());
            FILE_close(record);
        }
    }
}

TEST_F(FileRecords, SeekMovesTheReadPosition) {
    writeHostFile("s.bin", "0123456789");
    for (uint32_t flags : {0u, FILE_OPEN_BUFFERED}) {
        FILE_RECORD* record = FILE_open("s.bin", flags);
        ASSERT_NE(record, nullptr);
        char out[4] = {};
        // The return value of a seek is the new absolute position, which the following reads
        // confirm.
        EXPECT_EQ(FILE_seek(3, STREAM_SEEK_SET, record), 3u);
        EXPECT_EQ(FILE_read(2, out, record), 2u);
        EXPECT_EQ(std::string(out, 2), "34");
        // The two-byte read left the position at 5, so going back 4 gives 1. A buffered record has
        // to count from what the caller has consumed, not from where its last fetch ended.
        EXPECT_EQ(FILE_seek(-4, STREAM_SEEK_CUR, record), 1u);
        EXPECT_EQ(FILE_read(1, out, record), 1u);
        EXPECT_EQ(out[0], '1');
        // From the end the offset counts backwards: 2 means 10 - 2 = 8. This differs from C's
        // fseek, where a positive offset from the end lies beyond it.
        EXPECT_EQ(FILE_seek(2, STREAM_SEEK_END, record), 8u);
        EXPECT_EQ(FILE_read(4, out, record), 2u);
        EXPECT_EQ(std::string(out, 2), "89");
        // The two ends are treated differently. Going back 50 from position 10 stops at 0, while
        // 20 in a file of 10 bytes is kept as the position and the read there simply delivers
        // nothing.
        EXPECT_EQ(FILE_seek(-50, STREAM_SEEK_CUR, record), 0u);
        EXPECT_EQ(FILE_seek(20, STREAM_SEEK_SET, record), 20u);
        EXPECT_EQ(FILE_read(4, out, record), 0u);
        FILE_close(record);
    }
}

TEST_F(FileRecords, RawReadsClipToTheEnd) {
    writeHostFile("r.bin", "abcdef");
    FILE_RECORD* record = FILE_open("r.bin", 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->stream, nullptr);  // read through the OS
    EXPECT_NE(FILE_getHandle(record), INVALID_HANDLE_VALUE);
    // Zero-filled, so that the six bytes read below end in a terminator and can be compared as a C
    // string.
    char out[16] = {};
    EXPECT_EQ(FILE_readRaw(4, out, record), 4u);
    // Asks for 16 with two bytes left after the first four; the count returned is what was
    // delivered, and running short is no error.
    EXPECT_EQ(FILE_readRaw(16, out + 4, record), 2u);
    EXPECT_EQ(std::string(out), "abcdef");
    EXPECT_EQ(FILE_readRaw(1, out, record), 0u);
    EXPECT_EQ(FILE_read(0, out, record), 0u);
    FILE_close(record);
}

// A failed open is reported by null alone, and the size and close calls accept that null, so
// callers may close a record without checking whether it opened.
TEST_F(FileRecords, MissingFilesAndFoldersDoNotOpen) {
    std::filesystem::create_directories(dataRoot() / "folder");
    EXPECT_EQ(FILE_open("nothing.txt", 0), nullptr);
    EXPECT_EQ(FILE_open("folder", 0), nullptr);
    EXPECT_EQ(FILE_open(nullptr, 0), nullptr);
    EXPECT_EQ(FILE_getSizeOpen(nullptr), 0u);
    FILE_close(nullptr);
}

TEST_F(FileRecords, MemoryRecordsReadTheCallersBlock) {
    const char text[] = "line one\r\nline two\nlast";
    // The length leaves out the terminating zero, giving 23 bytes; otherwise the last line would
    // carry an extra byte.
    FILE_RECORD* record = FILE_openMemory(text, sizeof text - 1);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->flags & FILE_RECORD_MEMORY, 0u);
    ASSERT_NE(record->stream, nullptr);  // the memory image readers look for
    // The record points straight at the caller's block and makes no copy, so the block must stay
    // alive and unchanged until the record is closed.
    EXPECT_EQ(record->stream->buffer, reinterpret_cast<const uint8_t*>(text));
    // With no OS file behind it, a memory record cannot be handed to calls that want a handle.
    EXPECT_EQ(FILE_getHandle(record), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FILE_getSizeOpen(record), sizeof text - 1);
    char buffer[64];
    EXPECT_STREQ(FILE_readLine(record, buffer, sizeof buffer), "line one");
    EXPECT_STREQ(FILE_readLine(record, buffer, sizeof buffer), "line two");
    EXPECT_STREQ(FILE_readLine(record, buffer, sizeof buffer), "last");
    EXPECT_EQ(FILE_readLine(record, buffer, sizeof buffer), nullptr);
    // The first two lines take 10 and 9 bytes, so "last" starts at 19 and position 20 is its
    // second letter. Three bytes remain up to 23.
    FILE_seek(20, STREAM_SEEK_SET, record);
    // The filler shows whether the read touches more than the three bytes it reports: the fourth
    // must still be '#'.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FILE_read(10, buffer, record), 3u);  // only the bytes left
    EXPECT_EQ(std::string(buffer, 4), "ast#");
    EXPECT_EQ(FILE_write(3, "xyz", record), 0u);  // the block is read-only to the record
    FILE_close(record);
    EXPECT_STREQ(text, "line one\r\nline two\nlast");
}

TEST_F(FileRecords, ReadLineSplitsLinesOfAnyFile) {
    // Holds CR LF, a bare LF, an empty line, a CR with no LF after it, and a last line without an
    // ending. The lone CR is no line end and stays in the text.
    writeHostFile("lines.txt", "first\r\nsecond\n\nfourth\rstill fourth\r\n0123456789abc");
    for (uint32_t flags : {0u, FILE_OPEN_BUFFERED}) {
        FILE_RECORD* record = FILE_open("lines.txt", flags);
        ASSERT_NE(record, nullptr);
        // Room for nine characters and the terminator. The 19 characters of "fourth\rstill fourth"
        // therefore come as 9, 9 and 1, and a caller cannot tell such a piece from a whole line.
        // An empty line comes back as "" and only the end of the file as null.
        char buffer[10];
        std::vector<std::string> lines;
        while (const char* line = FILE_readLine(record, buffer, sizeof buffer)) lines.emplace_back(line);
        // Lines longer than the buffer come in pieces of size - 1.
        EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "fourth\rst", "ill fourt", "h", "012345678",
                                                   "9abc"}));
        FILE_close(record);
    }
}

TEST_F(FileRecords, LoadAddsZeroedExtraBytes) {
    writeHostFile("data.bin", "xyz");
    // Starts at a value no result here can have, so the checks prove that the call stored a size,
    // also when it fails.
    size_t size = 99;
    // Asks for two bytes beyond the contents. They are zeroed, which lets text be used as a C
    // string, but they are not counted in the size: five bytes are readable and size says 3. The
    // caller owns the block and gives it back with MEM_freeMemory.
    auto* data = static_cast<char*>(FILE_load(nullptr, "data.bin", 0, &size, 2));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(data, 5), std::string("xyz\0\0", 5));
    MEM_freeMemory(data);

    writeHostFile("empty.bin", "");
    size = 99;
    // An empty file loads as null with size 0, the same answer a missing file gives, so a caller
    // who must tell them apart needs FILE_exists.
    EXPECT_EQ(FILE_load("empty.bin", 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(FILE_load("missing.bin", 0, &size, 4), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(FILE_load("NoSuchPool", "data.bin", 0, &size, 0), nullptr);
}

// A file that is there but finds no room says so, naming the file and the pool, so that the
// reader's own "missing" line that follows is not the only word; a missing file says nothing of
// memory.
TEST_F(FileRecords, ALoadThatFindsNoRoomSaysSoRatherThanMissing) {
    // Twice the size of the whole pool area below, so the allocation fails whatever the pool keeps
    // for its own records.
    writeHostFile("big.bin", std::string(8192, 'b'));
    // Static storage, because the pool works inside this memory and must not outlive it.
    alignas(64) static unsigned char area[4096];
    ASSERT_NE(MEM_createPool("TinyLoadPool", area, sizeof area, 0), nullptr);
    testing::internal::CaptureStderr();
    size_t size = 99;
    EXPECT_EQ(FILE_load("TinyLoadPool", "big.bin", 0, &size, 0), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(FILE_load("TinyLoadPool", "missing.bin", 0, &size, 0), nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    // Destroyed as soon as the messages are taken, so the name and the area are free again before
    // the checks run.
    EXPECT_EQ(MEM_destroyPool("TinyLoadPool"), 1);
    EXPECT_NE(messages.find("big.bin: no memory for its 8192 bytes (pool \"TinyLoadPool\")"), std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("missing.bin"), std::string::npos) << messages;
}

TEST_F(FileRecords, LoadToBufferReadsAtMostCount) {
    writeHostFile("data.bin", "abcdef");
    char out[8] = {};
    // Reads 4 of the 6 bytes and adds no terminator of its own that the test relies on; the zeroed
    // array supplies it.
    EXPECT_EQ(FILE_loadToBuffer(4, out, "data.bin"), 4u);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(FILE_loadToBuffer(8, out, "missing.bin"), 0u);
}

TEST_F(FileRecords, SavingReplacesTheWholeFile) {
    const std::string longer = "a long first version of the file";
    EXPECT_EQ(FILE_saveBuffer("save.dat", longer.data(), static_cast<uint32_t>(longer.size())), longer.size());
    EXPECT_EQ(readHostFile("save.dat"), longer);
    // The second text is shorter on purpose. Without cutting the old file first, the result would
    // be "short" followed by "g first version of the file".
    EXPECT_EQ(FILE_saveBuffer("save.dat", "short", 5), 5u);
    EXPECT_EQ(readHostFile("save.dat"), "short");
}

TEST_F(FileRecords, WritingKeepsContentsUnlessSaving) {
    writeHostFile("log.txt", "old text");
    FILE_RECORD* record = FILE_open("log.txt", FILE_OPEN_WRITE);
    ASSERT_NE(record, nullptr);
    // Writes the three letters and then CR LF, hence 5. A plain open for writing starts at 0 and
    // does not truncate, so these five bytes cover "old t" and the "ext" of the old text stays
    // behind.
    EXPECT_EQ(FILE_writeLine("new", record), 5u);
    EXPECT_EQ(FILE_tell(record), 5u);
    FILE_close(record);
    EXPECT_EQ(readHostFile("log.txt"), "new\r\next");

    // The folder "fresh" does not exist on the host. The name is folded to made.txt before the
    // host is asked, so the open succeeds and creates the file in the data root.
    record = FILE_open("fresh/../made.txt", FILE_OPEN_WRITE);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FILE_writeLine("", record), 2u);
    EXPECT_EQ(FILE_getSizeOpen(record), 2u);
    FILE_close(record);
    EXPECT_EQ(readHostFile("made.txt"), "\r\n");
}

TEST_F(FileRecords, WritersUseTheOsHandle) {
    FILE_RECORD* record = FILE_open("out.bin", FILE_OPEN_WRITE);
    ASSERT_NE(record, nullptr);
    DWORD written = 0;
    // Writes past the record, straight through its handle. This works only if the handle stands at
    // the start of the file and the record holds no unwritten bytes of its own to put over them.
    ASSERT_TRUE(WriteFile(FILE_getHandle(record), "raw", 3, &written, nullptr));
    EXPECT_EQ(FILE_getStart(record), 0u);
    FILE_close(record);
    EXPECT_EQ(readHostFile("out.bin"), "raw");
}

TEST_F(FileRecords, SaveFolderLiesInTheUserDataFolder) {
    // The device prefix picks the folder: //hd_memcard leads to SAVEGAMES under the user folder,
    // not to the data root.
    EXPECT_EQ(FILE_saveBuffer("//hd_memcard/slot1.sav", "save", 4), 4u);
    std::ifstream in(userFolder() / "SAVEGAMES" / "slot1.sav");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "save");
    // Prefix, separator and file name are all spelt differently from the save, yet find the same
    // file.
    EXPECT_EQ(load("//HD_MEMCARD\\Slot1.SAV"), "save");
    EXPECT_EQ(FILE_saveBuffer("//hd_temp/t.tmp", "t", 1), 1u);
    EXPECT_TRUE(std::filesystem::exists(base() / "temp" / "TEMP" / "t.tmp"));
}

TEST_F(FileRecords, NamesCannotLeaveTheirFolders) {
    // Placed beside the data root, one level up, where a single ".." would reach it if the name
    // were taken as written.
    std::ofstream(base() / "outside.txt") << "secret";
    EXPECT_EQ(load("../outside.txt"), "<none>");
    EXPECT_EQ(load("//hd_memcard/../../../outside.txt"), "<none>");
    // A save name that tries to climb lands inside the save folder.
    EXPECT_EQ(FILE_saveBuffer("//hd_memcard/../../escape.txt", "x", 1), 1u);
    // Surplus ".." steps are dropped at the root of the device or data tree. The save still
    // succeeds, only under the name that is left, so the test checks both that nothing appeared
    // outside and where the file went.
    EXPECT_FALSE(std::filesystem::exists(base() / "escape.txt"));
    EXPECT_TRUE(std::filesystem::exists(userFolder() / "SAVEGAMES" / "escape.txt"));
    EXPECT_EQ(FILE_saveBuffer("../../escape2.txt", "x", 1), 1u);
    EXPECT_FALSE(std::filesystem::exists(base() / "escape2.txt"));
    EXPECT_TRUE(std::filesystem::exists(dataRoot() / "escape2.txt"));
}

TEST_F(FileRecords, AnOverLongNameFailsWithAMessage) {
    // Built by appending: GCC 12 warns falsely about operator+ on a temporary here.
    std::string name(200, 'n');
    // The name comes to 200 + 1 + 100 + 4 = 305 characters, while both parts stay under the usual
    // host limit of 255 for one part, so it is the length of the whole that fails.
    name.append("/").append(100, 'm').append(".txt");
    testing::internal::CaptureStderr();
    EXPECT_EQ(FILE_open(name.c_str(), FILE_OPEN_WRITE), nullptr);
    // The save reports the failure as 0 bytes written, since it returns a count and no record.
    EXPECT_EQ(FILE_saveBuffer(name.c_str(), "x", 1), 0u);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("too long"), std::string::npos) << messages;
}

// Something at a file's name that no read takes is told from a missing file: named once with its
// reason, however many readers ask and however (exists, open, buffered open, load), and never read
// as a file. A folder answers as no file; every other kind as one there, so that its reader goes
// on to the open and its own word on a file it cannot read. A plain file and a missing name are
// named by nobody.
TEST_F(FileRecords, AFileThatIsThereButCannotBeReadIsNamedOnceWhicheverReaderAsks) {
    namespace fs = std::filesystem;
    // One kind of thing that can stand at a name. make builds it at the host path and returns
    // whether that worked, exists is the answer FILE_exists must give, and reason is the end of
    // the one line expected on stderr.
    struct Row {
        const char* name;
        std::function<bool(const fs::path&)> make;
        int exists;
        const char* reason;  // null: no line
    };
    const std::vector<Row> rows = {
        {"folder.ini", [](const fs::path& p) { return fs::create_directory(p); }, 0, "it is a folder"},
        {"nothing.ini", [](const fs::path& p) { return symlink("gone.ini", p.c_str()) == 0; }, 1,
         "it is a link to nothing"},
        {"loop.ini", [](const fs::path& p) { return symlink("loop.ini", p.c_str()) == 0; }, 1, "it is a link loop"},
        {"two_loop.ini",
         [](const fs::path& p) {
             // Two links that point at each other, so the loop shows only after following more
             // than one. Relative targets are resolved from the folder the link lies in, which is
             // why bare names are enough.
             return symlink("other_loop.ini", p.c_str()) == 0 &&
                    symlink("two_loop.ini", (p.parent_path() / "other_loop.ini").c_str()) == 0;
         },
         1, "it is a link loop"},
        {"link_to_folder.ini",
         [](const fs::path& p) {
             // The link itself is neither missing nor a loop; it has to be followed to find that
             // it ends at a folder, and so it answers 0 like the folder itself.
             return fs::create_directory(p.parent_path() / "sub") && symlink("sub", p.c_str()) == 0;
         },
         0, "it is a folder"},
        {"fifo.ini", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; }, 1, "it is not a regular file"},
        {"closed.ini",
         [](const fs::path& p) {
             // The temporary stream is closed at the end of this statement, so the byte is on disk
             // before the mode changes.
             std::ofstream(p) << "x";
             return chmod(p.c_str(), 0) == 0;
         },
         // The superuser reads a file of mode 000.
         1, geteuid() == 0 ? nullptr : "Permission denied"},
        {"plain.ini",
         [](const fs::path& p) {
             std::ofstream(p) << "x";
             return true;
         },
         1, nullptr},
        {"missing.ini", [](const fs::path&) { return true; }, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The host path is in lower case while the name asked for below begins with LEVEL and a
        // backslash. The message must give the host path, not the spelling of the caller.
        const fs::path host = dataRoot() / "level" / row.name;
        fs::create_directories(host.parent_path());
        ASSERT_TRUE(row.make(host));
        const std::string name = std::string("LEVEL\\") + row.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(FILE_exists(name.c_str()), row.exists);
        // Both halves are needed: missing.ini also has no reason, but it does not exist and so
        // must not open.
        const bool readable = row.reason == nullptr && row.exists == 1;
        FILE_RECORD* record = FILE_open(name.c_str(), 0);
        EXPECT_EQ(record != nullptr, readable);
        FILE_close(record);
        record = FILE_open(name.c_str(), FILE_OPEN_BUFFERED);
        EXPECT_EQ(record != nullptr, readable);
        FILE_close(record);
        EXPECT_EQ(load(name.c_str()) != "<none>", readable);
        // Asked again after the opens and the load, to show that the failures did not change the
        // answer and that the repeated question adds no second line.
        EXPECT_EQ(FILE_exists(name.c_str()), row.exists);
        const std::string said = testing::internal::GetCapturedStderr();
        if (row.reason == nullptr) {
            EXPECT_EQ(said, "");
        } else {
            // Compares the whole output instead of searching in it, so a repeated line or a stray
            // extra message fails the test.
            EXPECT_EQ(said, "files: " + host.string() + " cannot be read: " + row.reason + "\n");
        }
    }
}

TEST_F(FileRecords, NameOperations) {
    writeHostFile("a/one.txt", "12345");
    EXPECT_EQ(FILE_exists("A/ONE.TXT"), 1);
    EXPECT_EQ(FILE_exists("a/two.txt"), 0);
    EXPECT_EQ(FILE_exists("a"), 0);  // a folder is not a file
    EXPECT_EQ(FILE_getSize("a\\one.txt"), 5u);
    // A missing file has size 0, so the size alone does not prove that a file is there.
    EXPECT_EQ(FILE_getSize("a/two.txt"), 0u);

    EXPECT_EQ(FILE_rename("a/one.txt", "a/two.txt"), 1);
    EXPECT_EQ(FILE_exists("a/one.txt"), 0);
    EXPECT_EQ(FILE_getSize("a/two.txt"), 5u);
    EXPECT_EQ(FILE_rename("a/missing.txt", "a/x.txt"), 0);

    EXPECT_EQ(FILE_isReadOnly("a/two.txt"), 0);
    // A missing file counts as not read-only, which means 0 here does not promise that the file
    // exists.
    EXPECT_EQ(FILE_isReadOnly("a/missing.txt"), 0);
    ASSERT_EQ(chmod((dataRoot() / "a" / "two.txt").c_str(), 0444), 0);
    EXPECT_EQ(FILE_isReadOnly("a/two.txt"), 1);
    // On the host, removing a file depends on the permissions of its folder, so the mode of the
    // file alone would not stop it. The refusal comes from the layer, which treats a read-only
    // file as one that cannot be deleted.
    EXPECT_EQ(FILE_deleteResolved("a/two.txt"), 0);
    ASSERT_EQ(chmod((dataRoot() / "a" / "two.txt").c_str(), 0644), 0);
    EXPECT_EQ(FILE_deleteResolved("a/two.txt"), 1);
    EXPECT_FALSE(hostExists("a/two.txt"));

    // The Raw calls get a full path, already resolved. The start directory ends in a backslash, so
    // the rest is appended directly.
    const std::string resolvedRaw = start() + "a\\raw.txt";
    writeHostFile("a/raw.txt", "r");
    EXPECT_EQ(FILE_isReadOnlyRaw(resolvedRaw.c_str()), 0);
    EXPECT_EQ(FILE_renameRaw(resolvedRaw.c_str(), (start() + "a\\raw2.txt").c_str()), 1);
    EXPECT_EQ(FILE_deleteRaw((start() + "a\\raw2.txt").c_str()), 1);
}

TEST_F(FileRecords, FolderOperations) {
    EXPECT_EQ(FILE_dirExists("saves"), 0);
    EXPECT_EQ(DIR_create("saves/"), 1);
    EXPECT_EQ(FILE_dirExists("SAVES"), 1);
    // DIR_create succeeds only if it made the folder, whereas DIR_ensure below is content if the
    // folder is there afterwards. A file of that name satisfies neither FILE_dirExists nor
    // DIR_ensure.
    EXPECT_EQ(DIR_create("saves"), 0);  // there already
    EXPECT_EQ(DIR_ensure("saves"), 1);
    EXPECT_EQ(DIR_ensure("more/"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dataRoot() / "more"));
    writeHostFile("file.txt", "x");
    EXPECT_EQ(FILE_dirExists("file.txt"), 0);
    EXPECT_EQ(DIR_ensure("file.txt"), 0);
    EXPECT_EQ(DIR_remove("saves"), 1);
    EXPECT_EQ(FILE_dirExists("saves"), 0);
    const std::string raw = start() + "rawdir";
    EXPECT_EQ(DIR_createRaw(raw.c_str()), 1);
    EXPECT_EQ(FILE_dirExistsRaw(raw.c_str()), 1);
    EXPECT_EQ(DIR_removeRaw(raw.c_str()), 1);
}

TEST_F(FileRecords, SearchesReportNamesSizesAndKinds) {
    writeHostFile("dir/b.txt", "12");
    writeHostFile("dir/a.txt", "1");
    std::filesystem::create_directories(dataRoot() / "dir" / "sub");
    // Only the mode sets b.txt apart in kind from a.txt; it appears as attribute 16 where the
    // ordinary file has 8. The folder is reported with 2 and size 0.
    ASSERT_EQ(chmod((dataRoot() / "dir" / "b.txt").c_str(), 0444), 0);
    FILE_FIND_RECORD found;
    HANDLE search = FILE_findFirst("dir/*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::string> seen;
    // The first call has already filled the record, so the entry is taken before asking for the
    // next one; a plain while loop would lose a.txt.
    do {
        seen.push_back(std::string(found.name) + ":" + std::to_string(found.size) + ":" +
                       std::to_string(found.attributes));
    } while (FILE_findNext(search, &found));
    FILE_findClose(search);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt:1:8", "b.txt:2:16", "sub:0:2"}));
    // A search without a match returns the invalid handle, so there is nothing to close.
    EXPECT_EQ(FILE_findFirst("dir/*.none", &found), INVALID_HANDLE_VALUE);
}

TEST(FileLayerStart, EntryPointsStartTheLayerThemselves) {
    FILE_clear();  // whatever an earlier test in this process left started
    EXPECT_EQ(FILE_isInitialised(), 0);
    // Opening a memory record names no file, yet it starts the layer too. The test uses no
    // fixture, so nothing else could have started it.
    FILE_RECORD* record = FILE_openMemory("abc", 3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FILE_isInitialised(), 1);
    FILE_close(record);
    FILE_close(record);  // a second close of the same record does nothing
    FILE_clear();
}

// After a shutdown the layer starts again on the first call that names a file, and names
// resolve against the restarted layer: its start directory is read anew (the data tree may
// have moved meanwhile) and the calling thread is back in it, also a registered thread, whose
// record keeps its current directory across the shutdown.
TEST_F(FileRecords, TheFirstNameAfterAShutdownResolvesInTheRestartedLayer) {
    closeLibraryIfStarted();
    ASSERT_GE(SYS_init(), 0);  // the registry with this thread's record
    ASSERT_NE(THREAD_getDirectory(nullptr), nullptr);
    // old.txt lies only in "sub" of the old tree and new.txt only at the top of the moved one.
    // Finding new.txt by its bare name therefore proves both that the new root is in use and that
    // the thread is back at the start directory.
    writeHostFile("sub/old.txt", "old");
    const std::filesystem::path moved = base() / "moved";
    std::filesystem::create_directories(moved);
    std::ofstream(moved / "new.txt", std::ios::binary) << "new";

    // One lambda for each kind of entry point. They cannot share a pass, because the first to run
    // starts the layer and the others would then find it running.
    const std::vector<std::function<bool()>> firstCalls = {
        [] {
            FILE_RECORD* record = FILE_open("new.txt", 0);
            FILE_close(record);
            return record != nullptr;
        },
        [] { return FILE_exists("new.txt") == 1; },
        [] { return FILE_getSize("new.txt") == 3; },
        [] { return load("new.txt") == "new"; },
        [] {
            char resolved[FILE_PATH_SIZE];
            return ENV_resolvePath("new.txt", resolved) != nullptr && FILE_existsResolved(resolved) == 1;
        },
    };
    for (size_t i = 0; i < firstCalls.size(); ++i) {
        // The layer as a run left it: started in the old tree, the thread in one of its folders.
        FILE_init();
        // Leaves the thread in a subfolder, so a current directory carried over the shutdown would
        // turn new.txt into sub\new.txt and the first call would fail.
        ASSERT_EQ(PATH_setCurrentDirectory("sub"), 1);
        ASSERT_EQ(FILE_exists("old.txt"), 1);
        FILE_clear();
        // The root must change while the layer is down, since the start directory is read when the
        // layer starts.
        ASSERT_TRUE(PLATFORM_setDataRoot(moved.c_str()));
        EXPECT_TRUE(firstCalls[i]()) << "first call " << i;
        EXPECT_EQ(FILE_isInitialised(), 1) << "first call " << i;
        EXPECT_EQ(start(), moved.string() + "\\") << "first call " << i;
        FILE_clear();
        // Puts the old root back for the next pass, whose checks look for sub/old.txt again.
        ASSERT_TRUE(PLATFORM_setDataRoot(dataRoot().c_str()));
    }
    closeLibraryIfStarted();
}

using IniThroughFiles = FileLayerTest;

TEST_F(IniThroughFiles, IniFilesLoadThroughMacrosAndDevices) {
    writeHostFile("global/inis/control.ini", "[keys]\nfire = 1\n");
    ASSERT_EQ(ENV_setValue("INIS", "global\\inis"), ENV_DONE);
    // The $(INIS) macro is expanded to global\inis before the file is looked up; the unique_ptr
    // deletes the reader at the end.
    std::unique_ptr<BinifileClass> ini(INIFILE_open("$(INIS)/control.ini", 0));
    ASSERT_NE(ini->text, nullptr);
    EXPECT_EQ(ini->ownsText, 1u);
    EXPECT_EQ(std::string(ini->text, ini->textSize), "[keys]\nfire = 1\n");
    // The text carries a zero just past textSize, so this index lies inside the block although it
    // is not part of the contents.
    EXPECT_EQ(ini->text[ini->textSize], '\0');
    EXPECT_EQ(INIFILE_parse(ini.get(), nullptr, nullptr, nullptr), 1u);
}

}  // namespace
