// The seed files of the image, WAV, engine database, redefinitions, profile and animation fuzz targets are what our
// writers make.
// VANTREL_WRITE_FUZZ_SEEDS=1 writes them afresh (after a writer changes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lib/ani_writer.h"
#include "lib/byte_writer.h"
#include "lib/image_writer.h"
#include "lib/lmd_writer.h"
#include "lib/profile_writer.h"
#include "lib/redefine_bin_writer.h"
#include "lib/script_writer.h"
#include "lib/tdb_writer.h"
#include "lib/texture_file_writer.h"
#include "lib/ui_font_writer.h"
#include "lib/wav.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, Bytes>;  // file name -> bytes

// Rebuilds every fuzz seed in memory from fixed inputs and holds the checked-in corpus to it.
// seedSets returns one map of file names to bytes for each fuzz target, keyed by the target's
// folder name under tests/fuzz/corpus. The test walks those folders and expects the same files
// with the same bytes. When the environment asks for it, the seeds are written first and then
// checked in the same run. A change in a writer's output therefore fails here until the corpus is
// written again.
std::vector<uint32_t> pattern(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y) {
        // The left half is one solid colour, which gives run-length encoders a run to pack, and
        // the right half changes alpha at every x and colour at every y. At width 7, x = 0 to 2
        // are solid, and x = 3 to 6 take alpha 0xC0, 0x00, 0x40 and 0x80.
        for (uint32_t x = 0; x < width; ++x)
            pixels.push_back(x < width / 2 ? 0xFF2040A0u : (0x40000000u * (x % 4)) | (y * 0x00112233u));
    }
    return pixels;
}

std::map<std::string, Seeds> seedSets() {
    using tools::BmpEncoding;
    // The odd width exercises row padding: seven 24-bit pixels take 21 bytes, which BMP pads to
    // 24.
    const std::vector<uint32_t> image = pattern(7, 5);
    std::vector<uint32_t> fewColours = image;
    // Keeps only the two lowest bits of each pixel and spreads them over red, so at most four
    // colours remain and even a 4-bit palette can hold them. Row 1 of the right half ends in 0x33,
    // whose low bits are 3, and becomes 0xFFFF0010.
    for (uint32_t& c : fewColours) c = 0xFF000000u | ((c & 0x3u) * 0x550000u) | 0x10u;
    std::map<std::string, Seeds> sets;
    sets["image_tga"] = {
        {"rgba_bottom_up.tga", tools::writeTga(7, 5, image, true)},
        {"rgb_top_down_right_to_left.tga", tools::writeTga(7, 5, image, false, false, true)},
        {"rgba_run_length.tga", tools::writeTga(7, 5, image, true, true, false, true)},
        {"rgb_run_length_right_to_left.tga", tools::writeTga(7, 5, image, false, false, true, true)},
    };
    sets["image_bmp"] = {
        {"rgb24.bmp", tools::writeBmp(7, 5, image)},
        {"rgb24_top_down.bmp", tools::writeBmp(7, 5, image, BmpEncoding::Rgb24, true)},
        {"palette8.bmp", tools::writeBmp(7, 5, fewColours, BmpEncoding::Palette8)},
        {"rle8.bmp", tools::writeBmp(7, 5, fewColours, BmpEncoding::Rle8)},
        {"rle4.bmp", tools::writeBmp(7, 5, fewColours, BmpEncoding::Rle4)},
        {"fields32_top_down.bmp", tools::writeBmp(7, 5, image, BmpEncoding::BitFields32, true)},
    };
    const std::vector<uint32_t> square = pattern(8, 8);
    const auto chain = tools::makeMipChain(8, 8, square);
    // The cube has six faces of one level each, passed as six images with a level count of 1 and a
    // face count of 6.
    std::vector<std::vector<uint32_t>> cube;
    for (int face = 0; face < 6; ++face) cube.push_back(pattern(4, 4));
    sets["image_dds"] = {
        {"argb_mips.dds",
         tools::writeDds(tools::DdsFormat::A8R8G8B8, 8, 8, static_cast<uint32_t>(chain.size()), chain)},
        {"dxt1.dds", tools::writeDds(tools::DdsFormat::DXT1, 8, 8, 1, {square})},
        {"dxt5_mips.dds", tools::writeDds(tools::DdsFormat::DXT5, 8, 8, static_cast<uint32_t>(chain.size()), chain)},
        {"argb_cube.dds", tools::writeDds(tools::DdsFormat::A8R8G8B8, 4, 4, 1, cube, 6)},
    };
    using tools::WimFormat;
    auto wimImage = [](WimFormat format, uint16_t width, uint16_t height, bool roundUp, uint32_t levels,
                       uint32_t tint) {
        return tools::makeWimImage(format, width, height, roundUp, levels,
                                   [tint](uint32_t level, uint32_t x, uint32_t y) {
                                       // Squares of 4 x 4 texels alternate between the tint and
                                       // its complement, matching the block size of the DXT
                                       // formats. The shift binds before the OR, so colours fade
                                       // by level but alpha stays full: tint 0x00FF8000 gives
                                       // 0xFFFF8000 at level 0 and 0xFF7FC000 at level 1.
                                       return ((x / 4 + y / 4) % 2 ? tint : ~tint) >> level | 0xFF000000u;
                                   });
    };
    std::vector<tools::WimImage> cubeFaces;
    for (uint32_t face = 0; face < 6; ++face) cubeFaces.push_back(wimImage(WimFormat::R5G6B5, 4, 4, false, 3, face));
    sets["texture_wim"] = {
        {"argb_8x8_levels.wim", tools::writeWim({wimImage(WimFormat::A8R8G8B8, 8, 8, false, 4, 0x00FF8000u)})},
        {"dxt1_16x8_levels.wim", tools::writeWim({wimImage(WimFormat::DXT1, 16, 8, false, 3, 0x0000FF00u)})},
        {"dxt5_rounded.wim", tools::writeWim({wimImage(WimFormat::DXT5, 6, 5, true, 2, 0x00FF00FFu)})},
        {"r5g6b5_cube.wim", tools::writeWim(cubeFaces)},
        {"p8_one_level.wim", tools::writeWim({wimImage(WimFormat::P8, 5, 3, false, 1, 0x00123456u)})},
    };
    sets["texture_wff"] = {
        {"dxt5_records.wff", tools::writeWff(wimImage(WimFormat::DXT5, 8, 8, false, 4, 0x00FF0000u), 3)},
        {"argb_rounded.wff", tools::writeWff(wimImage(WimFormat::A8R8G8B8Alt, 3, 2, true, 2, 0x000000FFu))},
        {"dxt3.wff", tools::writeWff(wimImage(WimFormat::DXT3, 4, 4, false, 1, 0x00808080u))},
    };
    tools::PcmSound eightBit;
    eightBit.rate = 8000;
    eightBit.bits = 8;
    // Five one-byte samples make an odd-sized data chunk, which RIFF follows with a pad byte.
    // 8-bit WAV samples are unsigned, so 128 is silence and 0 and 255 are the extremes.
    eightBit.data = {0, 64, 128, 192, 255};
    sets["wav"] = {
        {"mono16.wav", tools::encodeWav(tools::makeRamp(22050, 1, 24, -300, 25))},
        {"stereo16.wav", tools::encodeWav(tools::makeSine(44100, 2, 32, 9000, 8))},
        {"mono8_odd.wav", tools::encodeWav(eightBit)},
    };
    for (const auto& [name, bytes] : tools::sampleLmdDatabases()) sets["lmd_database"][name] = bytes;
    sets["redefine_bin"] = {
        {"three_rows.bin", tools::writeRedefineBin({{"forward_text", 'i'}, {"attack_text", 6}, {"crouch_text", 174}})},
        {"ended_early.bin", tools::writeRedefineBin({{"reload_text", 'r'}, {"", 0}, {"zoom_text", 'z'}})},
        {"unknown_rows.bin", tools::writeRedefineBinIds({{0x12345678u, 'q'}, {0xFFFFFFFFu, 300}})},
        {"odd_length.bin",
         tools::writeRedefineBin({{"forward_text", 'i'}, {"attack_text", 6}}, tools::RedefineCut::OddLength)},
        {"short.bin", tools::writeRedefineBin({{"forward_text", 'i'}, {"attack_text", 6}}, tools::RedefineCut::Short)},
    };
    // The variants all start from the same empty block, so each differs from empty_slot.dat only
    // in the way its name says. The last seed is a file of no bytes.
    sets["profile_file"] = {
        {"empty_slot.dat", tools::writeProfile(tools::emptyProfileBlock())},
        {"short.dat", tools::writeProfile(tools::emptyProfileBlock(), tools::ProfileVariant::Short)},
        {"bad_crc.dat", tools::writeProfile(tools::emptyProfileBlock(), tools::ProfileVariant::BadCrc)},
        {"version_2.dat", tools::writeProfile(tools::emptyProfileBlock(), tools::ProfileVariant::Version2)},
        {"empty.dat", {}},
    };
    for (const auto& [name, bytes] : tools::aniFuzzSeeds()) sets["ani_image"][name] = bytes;
    // The second table gives two strings the same id, 12, so the reader also meets a duplicate.
    sets["string_table"] = {
        {"two_strings.tdb", tools::writeTdb({{1, u"Yes"}, {2, u"No"}})},
        {"extra_words.tdb", tools::writeTdb({{12, u"Loading..."}, {12, u"again"}}, {1, 2, 3})},
        {"empty.tdb", tools::writeTdb({})},
    };
    // The characters are given out of ascending order. The seed without glyphs keeps this image
    // and swaps in a default table, so the two files differ only in their tables.
    const tools::UiFont box = tools::makeBoxFont({'B', 'A', ' '}, 4, 4, 3, 1, 16, 8);
    sets["font_table"] = {
        {"three_glyphs.wff", tools::writeWff(box.image, box.table)},
        {"no_glyphs.wff", tools::writeWff(box.image, tools::WffTable{})},
    };
    const auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    // Designated initialisers leave the unnamed fields at their defaults, so the three timers
    // cover a full entry, a sparse one and one whose condition is a word. The first and last share
    // the name "alarm".
    sets["timers_file"] = {
        {"every_key.ini", bytesOf(tools::writeTimersFile({{.name = "alarm",
                                                           .hasTime = true,
                                                           .time = 2.0f,
                                                           .run = 1,
                                                           .armed = 1,
                                                           .state = "patrol",
                                                           .condition = 2,
                                                           .npc = "guard",
                                                           .outcomes = {tools::scriptNoteLine("rang"),
                                                                        tools::scriptLine(SCRIPT_KIND_PLAYER_KILL)}},
                                                          {.name = "after", .armed = 1, .condition = 4},
                                                          {.name = "alarm", .run = 0, .conditionWord = "sometimes"}}))},
    };
    // One line of every kind, in a trigger outcome's form and in an owner's tag form.
    std::string everyKind;
    // The loop follows the enum, so a new kind joins the seed by itself and the comparison fails
    // until the corpus is rewritten. Every kind gets the same four words, however many it uses.
    for (int kind = SCRIPT_KIND_NONE + 1; kind < SCRIPT_KIND_COUNT; ++kind) {
        everyKind += "O " + tools::scriptLine(static_cast<SCRIPT_KIND>(kind), {"a", "1", "2", "3"}) + "\n";
    }
    // Lines that fill the fuzz target's 1024-byte arena up to an alias's object and 16 bytes,
    // then an alias whose three hashes and first name take 16 and 8 more.
    std::string fullArena;
    // The sizes come from SCRIPT_KINDS, so the filling still ends at the same distance from the
    // arena's end when an object's size changes.
    const uint32_t fill = 1024 - (SCRIPT_KINDS[SCRIPT_KIND_SOUND_ALIAS].bytes + 16);
    const uint32_t noteBytes = SCRIPT_KINDS[SCRIPT_KIND_RECORD].bytes + 8;  // a one-letter note
    // Finds the fewest notes after which no-ops fill the rest exactly. If fill were 920, a note 24
    // and a no-op 16, then 920 leaves a remainder of 8, but one note leaves 896, which is 56
    // no-ops. The sizes must allow such a count before the notes exceed fill, because the
    // subtraction is unsigned.
    uint32_t notes = 0;
    while ((fill - notes * noteBytes) % SCRIPT_KINDS[SCRIPT_KIND_NOOP].bytes != 0) ++notes;
    for (uint32_t n = 0; n < notes; ++n) fullArena += "O " + tools::scriptNoteLine("w") + "\n";
    for (uint32_t n = 0; n < (fill - notes * noteBytes) / SCRIPT_KINDS[SCRIPT_KIND_NOOP].bytes; ++n) {
        fullArena += "O " + tools::scriptLine(SCRIPT_KIND_NOOP, {"x", "on"}) + "\n";
    }
    // The alias has to come last, since it is the line meant to meet the nearly full arena.
    fullArena += "O " + tools::scriptLine(SCRIPT_KIND_SOUND_ALIAS, {"a", "1", "2", "3"}) + "\n";
    // The short lines stop before a kind's words are complete, and the last of them uses commas
    // where the others use spaces.
    sets["script_line"] = {
        {"every_kind.txt", bytesOf(everyKind)},
        {"short_lines.txt", bytesOf("O\nO npc guard\nO player\nO sound a b\nO,note,x,y\n")},
        {"alias_in_a_full_arena.txt", bytesOf(fullArena)},
    };
    return sets;
}

TEST(FuzzSeeds, AreWhatOurWritersMake) {
    const std::filesystem::path corpus = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/fuzz/corpus";
    const char* write = std::getenv("VANTREL_WRITE_FUZZ_SEEDS");
    for (const auto& [target, seeds] : seedSets()) {
        const std::filesystem::path folder = corpus / target;
        // Only the exact value 1 writes. The null test comes first because a std::string cannot be
        // built from a null pointer.
        if (write && std::string(write) == "1") {
            std::filesystem::create_directories(folder);
            // Writing replaces files but removes none, so a seed that was renamed or dropped stays
            // in the folder and is reported below until it is deleted by hand.
            for (const auto& [name, bytes] : seeds) ASSERT_TRUE(tools::writeFile((folder / name).string(), bytes));
        }
        size_t files = 0;
        // The iterator throws when the folder does not exist, so a new target fails here until its
        // seeds have been written once.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++files;
            const auto it = seeds.find(entry.path().filename().string());
            // This must be an ASSERT, because the iterator is dereferenced below.
            ASSERT_NE(it, seeds.end()) << entry.path() << " is not made by a writer";
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes, it->second) << entry.path();
        }
        // Each file found has a distinct name that is among the seeds, so equal counts mean that
        // no seed is absent from the folder.
        EXPECT_EQ(files, seeds.size()) << target;
    }
}

}  // namespace
