/*
 * Checks how mounted archives and the disk share one set of names, and which archive files are
 * accepted at all. Most tests build a small archive from pairs of names and bytes, mount it, and
 * then read through the ordinary FILE calls, which ask the archives in mount order and then the
 * disk. The MFS calls are used beside them to see what the archives alone know. The last part
 * takes a good archive, alters chosen header or table fields and expects either a mount that reads
 * the altered ranges or a refusal with a message.
 */
#include "base/files/mfs_archive.h"
#include "base/files/file_layer_fixture.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tools::MfsFile;
using tools::MfsOptions;

class Archives : public FileLayerTest {
protected:
    // This override replaces the one of the base class, so it has to call it, and does so before
    // setting the macro that the $(INIS) names below depend on.
    void SetUp() override {
        FileLayerTest::SetUp();
        ASSERT_EQ(ENV_setValue("INIS", "global\\inis"), ENV_DONE);
    }
};

TEST(ArchiveHash, AnySpellingOfAPathGivesTheUpperCaseHash) {
    // The reference is the plain hash of the upper-case path with backslashes.
    // MFS_hashRelativePath brings a path into that form first, so case and separators do not
    // change its result.
    const uint32_t expected = STRING_hash("GLOBAL\\INIS\\CONTROL.INI");
    EXPECT_EQ(MFS_hashName("GLOBAL\\INIS\\CONTROL.INI"), expected);
    for (const char* spelling : {"global/inis/control.ini", "Global\\Inis/Control.INI", "GLOBAL\\INIS\\CONTROL.INI"}) {
        EXPECT_EQ(MFS_hashRelativePath(spelling), expected) << spelling;
    }
    // Upper-case, unlike the lower-case name ids.
    EXPECT_NE(expected, STRING_hashNoCase(0, "global\\inis\\control.ini"));
}

TEST_F(Archives, ArchiveIsAskedBeforeTheDiskAndTheDiskAfterIt) {
    writeHostFile("global/inis/control.ini", "from disk");
    writeHostFile("global/inis/other.ini", "other from disk");
    // control.ini is in both places with different texts and other.ini on the disk only, so the
    // text that comes back tells which source answered.
    ASSERT_NE(mount("DUVU.MFS", {{"GLOBAL\\INIS\\CONTROL.INI", bytesOf("[keys]\nfrom archive\n")}}), nullptr);
    EXPECT_EQ(MFS_isMounted(), 1);
    EXPECT_EQ(load("$(INIS)/control.ini"), "[keys]\nfrom archive\n");
    EXPECT_EQ(load("$(INIS)/other.ini"), "other from disk");

    // The INI reader goes the same way.
    std::unique_ptr<BinifileClass> ini(INIFILE_open("$(INIS)/control.ini", 0));
    ASSERT_NE(ini->text, nullptr);
    EXPECT_EQ(std::string(ini->text, ini->textSize), "[keys]\nfrom archive\n");

    // Opened for writing, the name is the disk file.
    FILE_RECORD* record = FILE_open("$(INIS)/control.ini", FILE_OPEN_WRITE);
    ASSERT_NE(record, nullptr);
    // Archives are only read, so an open for writing passes over the archived copy even though a
    // plain read of the same name would get it.
    EXPECT_EQ(record->inArchive, 0u);
    FILE_close(record);
    EXPECT_EQ(readHostFile("global/inis/control.ini"), "from disk");
}

TEST_F(Archives, AnArchiveWithoutTheNameLeavesItToTheDisk) {
    writeHostFile("global/inis/control.ini", "from disk");
    // Packed with slashes and in lower case, unlike the entry of the test before; the writer has
    // to bring it to the same form for the lookup to succeed.
    ASSERT_NE(mount("KVT.MFS", {{"global/inis/weapons.ini", bytesOf("w")}}), nullptr);
    EXPECT_EQ(load("$(INIS)/control.ini"), "from disk");
    EXPECT_EQ(load("$(INIS)/weapons.ini"), "w");
}

TEST_F(Archives, TheArchiveMountedFirstAnswers) {
    MFS_ARCHIVE* first = mount("DUVU.MFS", {{"shared.txt", bytesOf("first")}, {"a.txt", bytesOf("a")}});
    MFS_ARCHIVE* second = mount("KVT.MFS", {{"shared.txt", bytesOf("second")}, {"b.txt", bytesOf("b")}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(load("shared.txt"), "first");
    EXPECT_EQ(load("b.txt"), "b");
    MFS_ARCHIVE* found = nullptr;
    // The last argument is null because the entry is not wanted here; only the archive that
    // answered is of interest.
    ASSERT_EQ(MFS_findFile("SHARED.TXT", &found, nullptr), 1);
    EXPECT_EQ(found, first);

    // Unmounted archives are passed over, and a later mount (even in a reused record) comes after
    // the archives mounted before it.
    EXPECT_EQ(MFS_close(first), 1);
    EXPECT_EQ(load("shared.txt"), "second");
    // The first record is free by now and may be taken again. If the order followed the place of
    // the record instead of the time of mounting, this archive would wrongly come before the
    // second one.
    MFS_ARCHIVE* third = mount("THIRD.MFS", {{"shared.txt", bytesOf("third")}});
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(load("shared.txt"), "second");
    EXPECT_EQ(MFS_close(second), 1);
    EXPECT_EQ(load("shared.txt"), "third");
}

TEST_F(Archives, ClosingTwiceIsHarmless) {
    MFS_ARCHIVE* archive = mount("DUVU.MFS", {{"a.txt", bytesOf("a")}});
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(MFS_close(archive), 1);
    // The pointer may still be passed after the close; the second call recognises an archive that
    // is no longer mounted and returns 0 without doing anything.
    EXPECT_EQ(MFS_close(archive), 0);
    EXPECT_EQ(MFS_close(nullptr), 0);
    EXPECT_EQ(MFS_isMounted(), 0);
    EXPECT_EQ(load("a.txt"), "<none>");
}

TEST_F(Archives, AnArchiveInUseStaysButIsNoLongerAsked) {
    MFS_ARCHIVE* archive = mount("DUVU.MFS", {{"a.txt", bytesOf("a")}});
    ASSERT_NE(archive, nullptr);
    // Sets the mark by hand, as if the archive were being used at this moment.
    archive->flags |= MFS_IN_USE;
    // Here 0 means that the close is not finished. The archive is already marked as unmounted and
    // no longer answers lookups, but its record stays until a later close finds the use mark gone
    // and returns 1.
    EXPECT_EQ(MFS_close(archive), 0);
    EXPECT_NE(archive->flags & MFS_UNMOUNTED, 0u);
    EXPECT_EQ(MFS_exists("a.txt"), 0);
    archive->flags &= ~MFS_IN_USE;
    EXPECT_EQ(MFS_close(archive), 1);
}

TEST_F(Archives, ArchiveAndDeleteFlagsRemoveTheFileOnUnmount) {
    MFS_ARCHIVE* archive = mount("temp.mfs", {{"a.txt", bytesOf("a")}});
    ASSERT_NE(archive, nullptr);
    // Both marks are set together before the close, and the file must then be gone from the host
    // as well as from the lookup.
    archive->flags |= MFS_DELETE_ON_UNMOUNT_A | MFS_DELETE_ON_UNMOUNT_B;
    EXPECT_EQ(MFS_close(archive), 1);
    EXPECT_FALSE(hostExists("temp.mfs"));
}

TEST_F(Archives, ExistenceAndSizeQueriesAskTheArchivesFirst) {
    // The name is in the archive only, so a size of 1234 can come from nowhere but its table
    // entry.
    ASSERT_NE(mount("DUVU.MFS", {{"only/in/archive.bin", std::vector<uint8_t>(1234, 7)}}), nullptr);
    writeHostFile("only/on/disk.bin", "12");
    EXPECT_EQ(FILE_exists("Only/In/Archive.BIN"), 1);
    EXPECT_EQ(MFS_exists("only\\in\\archive.bin"), 1);
    EXPECT_EQ(FILE_getSize("only/in/archive.bin"), 1234u);
    EXPECT_EQ(FILE_exists("only/on/disk.bin"), 1);
    // FILE_exists falls through to the disk and finds this file; MFS_exists asks the archives
    // alone and must say no.
    EXPECT_EQ(MFS_exists("only/on/disk.bin"), 0);
    EXPECT_EQ(FILE_getSize("only/on/disk.bin"), 2u);
    const MFS_ENTRY* entry = nullptr;
    // The name is given in the form that is hashed, upper case with backslashes. The archive
    // argument is null, as only the entry is looked at.
    ASSERT_EQ(MFS_findHashed("ONLY\\IN\\ARCHIVE.BIN", nullptr, &entry), 1);
    EXPECT_EQ(entry->size, 1234u);
}

TEST_F(Archives, LinearArchivesAreSearchedInTableOrder) {
    MfsOptions linear;
    // Has the writer mark the table as unsorted, so the reader must go through it entry by entry;
    // halving the table by hash would depend on an order that is not promised here.
    linear.linear = true;
    std::vector<MfsFile> files;
    for (int i = 0; i < 20; ++i)
        files.push_back({"file" + std::to_string(i) + ".txt", bytesOf("n" + std::to_string(i))});
    MFS_ARCHIVE* archive = mount("linear.mfs", files, linear);
    ASSERT_NE(archive, nullptr);
    // Confirms that the linear form was really mounted; otherwise the loads below would test the
    // sorted search a second time.
    EXPECT_EQ(archive->sorted, 0u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(load(("FILE" + std::to_string(i) + ".TXT").c_str()), "n" + std::to_string(i));
}

TEST_F(Archives, EntriesReadWithinTheirRangeOnly) {
    // Two neighbours in one file, with blocks small enough that a read buffer spans both.
    MfsOptions options;
    // 20000 is exactly 1250 blocks of 16, so no padding is needed after the first file to hide a
    // read that runs over its end.
    options.blockSize = 16;
    std::vector<uint8_t> first(20000);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> second(5000, 0xEE);
    ASSERT_NE(mount("pair.mfs", {{"first.bin", first}, {"second.bin", second}}, options), nullptr);
    for (uint32_t flags : {0u, FILE_OPEN_BUFFERED}) {
        FILE_RECORD* record = FILE_open("first.bin", flags);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->inArchive, 1u);
        EXPECT_EQ(record->size, first.size());
        // The entry begins after the header and the table, so its data cannot start at byte 0 of
        // the archive file. Positions and sizes seen by the caller still count from the start of
        // the entry.
        EXPECT_NE(FILE_getStart(record), 0u);
        EXPECT_EQ(record->entryKey, MFS_hashRelativePath("FIRST.BIN"));
        // Larger than the entry and zeroed, so bytes read beyond it would show. The reads of 7000
        // give 7000, 7000 and 6000 and then 0, which stops at 20000.
        std::vector<uint8_t> got(30000, 0);
        uint32_t total = 0;
        while (uint32_t n = FILE_read(7000, got.data() + total, record)) total += n;
        EXPECT_EQ(total, first.size());
        EXPECT_TRUE(std::equal(first.begin(), first.end(), got.begin()));
        EXPECT_EQ(got[first.size()], 0);  // nothing of the neighbour
        // The end meant here is the end of the entry: 20000 - 10 = 19990. Measured from the end of
        // the archive file, the position would be different.
        EXPECT_EQ(FILE_seek(10, STREAM_SEEK_END, record), first.size() - 10);
        EXPECT_EQ(FILE_read(100, got.data(), record), 10u);
        EXPECT_EQ(FILE_getSizeOpen(record), first.size());
        FILE_close(record);
    }
    FILE_RECORD* raw = FILE_open("second.bin", 0);
    ASSERT_NE(raw, nullptr);
    std::vector<uint8_t> got(6000, 0);
    // The raw read is clipped to the entry as well: 5000 of the 6000 bytes asked for, with the
    // next byte of the buffer left at zero.
    EXPECT_EQ(FILE_readRaw(6000, got.data(), raw), 5000u);
    EXPECT_EQ(got[4999], 0xEE);
    EXPECT_EQ(got[5000], 0);
    FILE_close(raw);
}

TEST_F(Archives, AMissingArchiveFileFallsBackToTheDisk) {
    writeHostFile("a.txt", "disk");
    ASSERT_NE(mount("gone.mfs", {{"a.txt", bytesOf("archive")}}), nullptr);
    EXPECT_EQ(load("a.txt"), "archive");
    // Removed while still mounted, so the table in memory goes on knowing the name. The read must
    // open the archive file again, fails there, and is then answered from the disk instead of
    // being reported as missing.
    std::filesystem::remove(dataRoot() / "gone.mfs");
    EXPECT_EQ(load("a.txt"), "disk");
}

TEST_F(Archives, ArchivesBelowTheCurrentDirectoryUseTheirOwnPath) {
    std::filesystem::create_directories(dataRoot() / "sub");
    ASSERT_NE(mount("sub/pack.mfs", {{"x.txt", bytesOf("x")}}), nullptr);
    EXPECT_EQ(load("x.txt"), "x");
    // From here on, "sub/pack.mfs" taken relative to the thread would mean sub\sub\pack.mfs. The
    // archive must therefore remember its path independently of the current directory.
    ASSERT_EQ(PATH_setCurrentDirectory("sub"), 1);
    // Names are relative to the calling thread's directory; the archive file is still found.
    EXPECT_EQ(load("x.txt"), "x");
}

TEST_F(Archives, AFolderPacksIntoAnArchive) {
    const std::filesystem::path source = base() / "source";
    std::filesystem::create_directories(source / "Global" / "Inis");
    std::ofstream(source / "Global" / "Inis" / "Control.ini") << "packed";
    std::ofstream(source / "top.txt") << "top";
    std::vector<MfsFile> files;
    std::string error;
    ASSERT_TRUE(tools::collectMfsFolder(source.string(), &files, &error)) << error;
    // Two folders and two files went in; only the files become entries.
    ASSERT_EQ(files.size(), 2u);
    // The stored path is relative to the packed folder, with backslashes and the original case.
    // The case does not matter for lookup, since hashing turns it to upper case.
    EXPECT_EQ(files[0].path, "Global\\Inis\\Control.ini");
    ASSERT_TRUE(tools::writeMfsArchiveFile((dataRoot() / "packed.mfs").string(), files, {}, &error)) << error;
    ASSERT_NE(MFS_open("packed.mfs"), nullptr);
    EXPECT_EQ(load("$(INIS)/control.ini"), "packed");
    EXPECT_EQ(load("top.txt"), "top");
}

TEST(ArchiveWriter, RefusesNamesTheReaderCouldNotTellApart) {
    std::vector<uint8_t> out;
    std::string error;
    // Both names become A\B.TXT before hashing. The table holds the hash to search by, so two such
    // entries could not be told apart and the writer refuses the pair.
    EXPECT_FALSE(tools::buildMfsArchive({{"a/b.txt", {}}, {"A\\B.TXT", {}}}, {}, &out, &error));
    EXPECT_NE(error.find("same name hash"), std::string::npos);
    MfsOptions zero;
    zero.blockSize = 0;
    // The writer rejects block size 0 even with no files to store, although the reader further
    // down accepts it in an archive whose entries are empty.
    EXPECT_FALSE(tools::buildMfsArchive({}, zero, &out, &error));
}

// --- Archive shapes the reader takes or refuses -------------------------------------------------

void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    // Stores the low byte first whatever the host's byte order, so 0x10000000 becomes 00 00 00 10.
    // The four bytes must already exist; nothing here grows the vector.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The counterpart of putU32. Each byte is widened to uint32_t before the shift, because a byte
// promoted to int and shifted by 24 could run into the sign bit.
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

// Entry i of the table: hash at +0, start block at +4, size at +8.
size_t entryAt(uint32_t i) {
    // A header of 64 bytes and 20 bytes per entry put entry 1 at 84 and entry 2 at 104.
    return 64 + 20 * size_t{i};
}

// Each file has its own letter and length, so the bytes read back reveal which data an entry
// points at.
const std::vector<std::pair<std::string, std::vector<uint8_t>>>& shapeFiles() {
    static const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"a.txt", std::vector<uint8_t>(40, 'a')},
        {"b.txt", std::vector<uint8_t>(20, 'b')},
        {"c.txt", std::vector<uint8_t>(10, 'c')}};
    return files;
}

// 3 entries (the table ends at 124), block size 32, the first entry's data at block 4, about
// 232 bytes in all.
std::vector<uint8_t> goodArchive() {
    MfsOptions options;
    // With blocks of 32, the table end at 124 is rounded up to 128, which is block 4. The table is
    // in hash order, so entry 0 need not be a.txt.
    options.blockSize = 32;
    std::vector<MfsFile> files;
    for (const auto& [name, bytes] : shapeFiles()) files.push_back({name, bytes});
    std::vector<uint8_t> bytes;
    std::string error;
    tools::buildMfsArchive(files, options, &bytes, &error);
    return bytes;
}

// Entry 1 takes entry 0's start block, and its size (or the given one): two names on one copy.
void shareFirstData(std::vector<uint8_t>& b, uint32_t size) {
    // Only table fields change; the stored bytes stay as they are. A size of 0 stands for "same as
    // entry 0", so this helper cannot be used to make an empty entry.
    putU32(b, entryAt(1) + 4, getU32(b, entryAt(0) + 4));
    putU32(b, entryAt(1) + 8, size != 0 ? size : getU32(b, entryAt(0) + 8));
}

TEST_F(Archives, SharedDataMountsAndDataOutsideItsPlaceIsRefusedWithTheName) {
    // One altered archive. shape edits the bytes of a fresh good archive in place, and refusal is
    // a part of the message expected when the mount fails.
    struct Case {
        const char* what;
        void (*shape)(std::vector<uint8_t>&);
        const char* refusal;  // null: the archive mounts
    } cases[] = {
        {"unchanged", [](std::vector<uint8_t>&) {}, nullptr},
        // A writer stores identical files once: the archive is only read, so sharing is safe.
        {"two names on one stored copy", [](std::vector<uint8_t>& b) { shareFirstData(b, 0); }, nullptr},
        {"a name on the front of another's data", [](std::vector<uint8_t>& b) { shareFirstData(b, 5); }, nullptr},
        {"data reaching into the next entry's",
         [](std::vector<uint8_t>& b) { putU32(b, entryAt(1) + 8, getU32(b, entryAt(1) + 8) + 20); }, nullptr},
        {"block size 0 with empty entries only",
         [](std::vector<uint8_t>& b) {
             // The block size is at byte 16. At 0 it puts every start at byte 0, inside the
             // header, and that is accepted only because the loop below leaves no entry with data
             // to place there.
             putU32(b, 16, 0);
             for (uint32_t i = 0; i < 3; ++i) putU32(b, entryAt(i) + 8, 0);
         },
         nullptr},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(40); }, "shorter than"},
        {"truncated data", [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }, "past the end"},
        {"oversized count", [](std::vector<uint8_t>& b) { putU32(b, 0, 0x10000000); }, "entries, more than"},
        {"count just too big", [](std::vector<uint8_t>& b) { putU32(b, 0, 10); }, "entries, more than"},
        {"entry past the end", [](std::vector<uint8_t>& b) { putU32(b, entryAt(1) + 4, 1000); }, "past the end"},
        {"huge size", [](std::vector<uint8_t>& b) { putU32(b, entryAt(0) + 8, 0xFFFFFFF0); }, "past the end"},
        {"data in the table", [](std::vector<uint8_t>& b) { putU32(b, entryAt(0) + 4, 3); }, "inside the header"},
        {"data in the header", [](std::vector<uint8_t>& b) { putU32(b, entryAt(2) + 4, 0); }, "inside the header"},
        // Every entry's data would start at byte 0.
        {"block size 0 with data", [](std::vector<uint8_t>& b) { putU32(b, 16, 0); }, "inside the header"},
        {"unsorted with magic", [](std::vector<uint8_t>& b) { putU32(b, entryAt(0), 0xFFFFFFFF); },
         "out of hash order"},
    };
    // The refused numbers, worked out for blocks of 32: ten entries would need 64 + 200 = 264
    // bytes of about 232; block 3 starts at 96, before the table ends at 124; block 1000 starts at
    // 32000. The size 0xFFFFFFF0 added to a start of 128 would wrap to 112 in 32 bits, so the
    // range check has to be made in a wider type.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = goodArchive();
        // Makes sure that the build worked before the shapes write at fixed offsets into the
        // bytes.
        ASSERT_GT(bytes.size(), 200u);
        c.shape(bytes);
        writeHostFile("shape.mfs", std::string(bytes.begin(), bytes.end()));
        testing::internal::CaptureStderr();
        MFS_ARCHIVE* archive = MFS_open("shape.mfs");
        const std::string message = testing::internal::GetCapturedStderr();
        if (c.refusal == nullptr) {
            ASSERT_NE(archive, nullptr) << c.what << ": " << message;
            // Each name reads the bytes its entry points at, wherever they are stored.
            for (uint32_t i = 0; i < 3; ++i) {
                // Expected values come from the altered table, not from shapeFiles, because a
                // shape may have moved an entry or changed its size.
                const uint32_t hash = getU32(bytes, entryAt(i));
                // Multiplied in 64 bits, so that the start of an entry is not cut off by a large
                // block number.
                const uint64_t start = uint64_t{getU32(bytes, entryAt(i) + 4)} * getU32(bytes, 16);
                const uint32_t size = getU32(bytes, entryAt(i) + 8);
                for (const auto& file : shapeFiles()) {
                    // The table keeps hashes and no names here, so the file that belongs to entry
                    // i is found by hashing the three known names.
                    if (MFS_hashRelativePath(file.first.c_str()) != hash) continue;
                    EXPECT_EQ(MFS_exists(file.first.c_str()), 1) << c.what << ": " << file.first;
                    EXPECT_EQ(FILE_getSize(file.first.c_str()), size) << c.what << ": " << file.first;
                    if (size == 0) continue;  // an empty file loads as nothing
                    EXPECT_EQ(load(file.first.c_str()),
                              std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(start + size)))
                        << c.what << ": " << file.first;
                }
            }
            // Unmounted before the next case, as the archive mounted first would otherwise go on
            // answering for the same three names.
            MFS_close(archive);
            continue;
        }
        EXPECT_EQ(archive, nullptr) << c.what;
        EXPECT_NE(message.find("shape.mfs"), std::string::npos) << c.what << ": " << message;
        // The reason is checked apart from the file name, so a case refused for the wrong cause
        // fails too.
        EXPECT_NE(message.find(c.refusal), std::string::npos) << c.what << ": " << message;
    }
    // A refused archive must leave nothing mounted behind, and the accepted ones were closed in
    // the loop.
    EXPECT_EQ(MFS_isMounted(), 0);
}

TEST_F(Archives, NamesThatCannotBeMountedGiveNull) {
    EXPECT_EQ(MFS_open("missing.mfs"), nullptr);
    EXPECT_EQ(MFS_open(""), nullptr);
    EXPECT_EQ(MFS_open(nullptr), nullptr);
    testing::internal::CaptureStderr();
    // 64 letters and the extension make 68 characters, over the 63 that the message names as the
    // limit.
    std::string longName(64, 'n');
    longName.append(".mfs");
    EXPECT_EQ(MFS_open(longName.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 63"), std::string::npos);
    // An empty archive mounts and holds nothing.
    ASSERT_NE(mount("empty.mfs", {}), nullptr);
    EXPECT_EQ(MFS_exists("a.txt"), 0);
}

TEST_F(Archives, CloseAllUnmountsEachAndFreesTheArray) {
    // Taken from MEM_alloc because MFS_closeAll frees the array itself. An array on the stack
    // could not be passed, and this one must not be touched after the call.
    auto** array = static_cast<MFS_ARCHIVE**>(MEM_alloc(2 * sizeof(MFS_ARCHIVE*), 0));
    ASSERT_NE(array, nullptr);
    array[0] = mount("DUVU.MFS", {{"a.txt", bytesOf("a")}});
    array[1] = mount("KVT.MFS", {{"b.txt", bytesOf("b")}});
    MFS_closeAll(array, 2);
    EXPECT_EQ(MFS_isMounted(), 0);
}

}  // namespace
