// The level builder and the COLLISION.BIN writer: the entries' layout, the
// files of a level folder, and descriptions refused by line.
#include "lib/level_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "base/text/name_hash.h"
#include "lib/collision_bin_writer.h"
#include "platform/little_endian.h"

namespace {

TEST(CollisionBinWriter, EntriesFollowEachOtherWithoutHeaderOrPadding) {
    std::vector<tools::CollisionBinCell> cells(2);
    const float centre[3] = {0.0f, 0.0f, 1.0f};
    const float half[3] = {2.0f, 3.0f, 1.0f};
    cells[1].hasModel = true;
    cells[1].mesh = tools::boxFloorMesh(centre, half);
    cells[1].materials = {7};
    cells[1].shapes = {1, 2, 3};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::writeCollisionBin(cells, &bytes, &error)) << error;
    // A cell without model or shapes is two zero words.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(LE_getU32(bytes.data()), 0u);
    EXPECT_EQ(LE_getU32(bytes.data() + 4), 0u);
    EXPECT_EQ(LE_getU32(bytes.data() + 8), 1u);
    // The tail of the second entry: two triangles, their materials, then the shape image.
    const uint8_t* end = bytes.data() + bytes.size();
    EXPECT_EQ(end[-1], 3);
    EXPECT_EQ(LE_getU32(end - 7), 3u);
    EXPECT_EQ(LE_getU16(end - 9), 0u);  // the second triangle has no material given
    EXPECT_EQ(LE_getU16(end - 11), 7u);
    EXPECT_EQ(LE_getU32(end - 11 - 24 - 4), 2u);

    // A cell whose mesh cannot carry a model is refused.
    cells[0].hasModel = true;
    EXPECT_FALSE(tools::writeCollisionBin(cells, &bytes, &error));
    EXPECT_NE(error.find("cell 0"), std::string::npos) << error;
}

TEST(LevelBuilder, TheSampleGivesEveryFileOfALevelFolder) {
    std::vector<tools::LevelFile> files;
    std::string error;
    ASSERT_TRUE(tools::buildLevelFiles(tools::sampleLevelDescription(), "setup", &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byName(files.begin(), files.end());
    for (const char* name : {"cells/CELLPORT.BIN", "cells/COLLISION.BIN", "cells/entry.wcd", "cells/roof.wcd",
                             "level.bin", "setup.ini", "entities.ini", "objectives.ini", "timers.ini"}) {
        EXPECT_EQ(byName.count(name), 1u) << name;
    }
    EXPECT_EQ(byName.count("cells/setup.wcd"), 0u);  // the level-wide record is no cell
    const std::string setup(byName["setup.ini"].begin(), byName["setup.ini"].end());
    // One "[FILES]" list names both the objectives and the timers.
    EXPECT_NE(setup.find("[FILES]\nobjectives objectives.ini\ntimers timers.ini\n"), std::string::npos) << setup;
    EXPECT_NE(setup.find("[section 2]\ncell yard 20 0 0.1 90\ncheckpoint true\nload hall\n"), std::string::npos)
        << setup;
    // The carried crate's path sits in the level folder, named by its "animate" section.
    EXPECT_NE(setup.find("[animate cargo_run]\n file cargo_path.ani\n"), std::string::npos) << setup;
    ASSERT_EQ(byName.count("cargo_path.ani"), 1u);
    const std::vector<uint8_t>& path = byName["cargo_path.ani"];
    ANM_FILECONTROLLER* file = ANM_createFileController(path.data(), static_cast<uint32_t>(path.size()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->boneCount, 1);
    EXPECT_FLOAT_EQ(file->length, 90.0f);
    ANM_freeFileController(file);
    ANM_shutdown();
}

// Furniture: its types join level.bin after "default", each model gives a
// collision file and a database in the "furn" folder the set-up names, and
// the instances go to their cell's instance file.
TEST(LevelBuilder, FurnitureGivesTypesModelsAndInstanceFiles) {
    const char* text =
        "cell a centre=0,0,2 half=5,5,2\n"
        "cell b centre=10,0,2 half=5,5,2\n"
        "type crate flags=1 mass=40,100 contact=0,0.8 rest=0.3,0.5 toughness=2 material=3 explodes=Grenade "
        "joints=2,0,1 nopush=1\n"
        "model crate box=0.8,0.6,0.4\n"
        "furniture b c2 crate pos=10,1,0.2\n"
        "furniture a c1 crate pos=1,2,0.2 rot=0,0,30\n"
        "furniture b c3 crate pos=11,1,0.2\n";
    std::vector<tools::LevelFile> files;
    std::string error;
    ASSERT_TRUE(tools::buildLevelFiles(text, "setup", &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byName(files.begin(), files.end());
    for (const char* name : {"furn/crate.cpr", "furn/crate.lmd", "furn/crate.wim", "cells/a.ins", "cells/b.ins"}) {
        EXPECT_EQ(byName.count(name), 1u) << name;
    }
    const std::string setup(byName["setup.ini"].begin(), byName["setup.ini"].end());
    EXPECT_NE(setup.find("[FOLDERS]\nfurn furn\n"), std::string::npos) << setup;
    // Instance files: a word 0, the record count.
    EXPECT_EQ(LE_getU32(byName["cells/a.ins"].data() + 4), 1u);
    EXPECT_EQ(LE_getU32(byName["cells/b.ins"].data() + 4), 2u);
    // level.bin section C: the count, then "default" and "crate" with the values given.
    const std::vector<uint8_t>& bin = byName["level.bin"];
    const uint8_t* c = bin.data() + LE_getU32(bin.data() + 8);
    ASSERT_EQ(LE_getU32(c), 2u);
    const uint8_t* crate = c + 4 + 396;
    EXPECT_EQ(LE_getU32(crate + 4), 1u);
    EXPECT_FLOAT_EQ(LE_getF32(crate + 20), 40.0f);
    EXPECT_FLOAT_EQ(LE_getF32(crate + 28), 0.8f);
    EXPECT_FLOAT_EQ(LE_getF32(crate + 32), 100.0f);
    EXPECT_EQ(LE_getU32(crate + 40), 3u);  // the collision material's index
    EXPECT_FLOAT_EQ(LE_getF32(crate + 140), 0.3f);
    EXPECT_FLOAT_EQ(LE_getF32(crate + 144), 0.5f);
    EXPECT_EQ(LE_getU32(crate + 148), 1u);
    EXPECT_FLOAT_EQ(LE_getF32(crate + 152), 2.0f);
    // It goes off as the armoury's grenade when it breaks.
    EXPECT_EQ(LE_getU32(crate + 116), 1u);
    EXPECT_EQ(LE_getU32(crate + 120), NAMEID("Grenade"));
    // Its constraint counts: point joints, hinges, universal joints.
    EXPECT_EQ(LE_getU32(crate + 124), 2u);
    EXPECT_EQ(LE_getU32(crate + 128), 0u);
    EXPECT_EQ(LE_getU32(crate + 132), 1u);
    EXPECT_EQ(LE_getU32(crate + 136), 1u);  // a radial push passes it by
    // "default" does not.
    EXPECT_EQ(LE_getU32(c + 4 + 116), 0u);
    EXPECT_EQ(LE_getU32(c + 4 + 136), 0u);
}

// "audio" lines give the level's audio.ini, one section a line, in order; a level
// without them has none. The sample level has one, and its crates are of wood.
TEST(LevelBuilder, AudioLinesGiveTheLevelsAudioIni) {
    const char* text =
        "cell a centre=0,0,2 half=5,5,2\n"
        "audio default misc=LEVELFX reverb=Room\n"
        "audio cell a b ambient=wind music=CALM\n"
        "audio swap c speech=TALK\n";
    std::vector<tools::LevelFile> files;
    std::string error;
    ASSERT_TRUE(tools::buildLevelFiles(text, "setup", &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byName(files.begin(), files.end());
    ASSERT_EQ(byName.count("audio.ini"), 1u);
    const std::string audio(byName["audio.ini"].begin(), byName["audio.ini"].end());
    EXPECT_EQ(audio,
              "[default]\nmisc LEVELFX\nreverb Room\n[cell a b]\nambient wind\nmusic CALM\n[swap c]\nspeech TALK\n");

    ASSERT_TRUE(tools::buildLevelFiles("cell a centre=0,0,2 half=5,5,2\n", "setup", &files, &error)) << error;
    for (const tools::LevelFile& file : files) EXPECT_NE(file.first, "audio.ini");

    ASSERT_TRUE(tools::buildLevelFiles(tools::sampleLevelDescription(), "setup", &files, &error)) << error;
    bool sampleAudio = false;
    for (const tools::LevelFile& file : files) sampleAudio = sampleAudio || file.first == "audio.ini";
    EXPECT_TRUE(sampleAudio);
}

TEST(LevelBuilder, BadDescriptionsAreRefusedByLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"cell a\nload a\n", "line 2: load before any section"},
        {"cell a\nsection x\n", "line 2: section: expected a section number"},
        {"cell a\nsection 1 pos=1,2\n", "line 2: section: pos= wants x,y,z"},
        {"cell a\nbogus\n", "line 2: unknown line 'bogus'"},
        {"cell a\n\nportal p\n", "line 3:"},  // the cellport lines keep their numbers
        {"cell a\ntype crate mass=40\n", "line 2: type: bad option 'mass=40'"},
        {"cell a\ntype default flags=1\n", "line 2: type: \"default\" is always there"},
        {"cell a\nmodel crate box=1,0,1\n", "line 2: model: box= wants three sizes above 0"},
        {"cell a\nmodel crate\n", "line 2: model: expected"},
        {"cell a\nmodel crate box=1,1,1 shiny\n", "line 2: model: bad word 'shiny'"},
        {"cell a\nmodel crate box=1,1,1 at=0,1\n", "line 2: model: at= wants three numbers"},
        {"cell a\nfurniture a c1 crate pos=1,2\n", "line 2: furniture:"},
        {"cell a\nfurniture a c1\n", "line 2: furniture: expected"},
        {"cell a\nfurniture b c1 crate\n", "furniture in 'b', which is no cell"},
        {"cell a\naudio loud\n", "line 2: expected audio <default|cell|swap>"},
        {"cell a\naudio cell a volume=3\n", "line 2: audio: unknown key 'volume'"},
        {"cell a\ntype crate material=wood\n", "line 2: type: bad option 'material=wood'"},
        {"cell a\npath p.ani frames=10 from=0,0,0\n", "line 2: path: expected"},
        {"cell a\npath p.ani frames=1 from=0,0,0 to=1,0,0\n", "line 2: path: expected"},
        {"cell a\npath p.ani frames=9 from=0,0 to=1,0,0\n", "line 2: path: expected"},
        {"cell a\neffect destruction 4 effects\\hit_wood.pea\n", "line 2: effect before any type"},
        {"cell a\ntype box\nsound crash GLOBAL_EFFECTS IMPACT_WOOD1\n", "line 3: sound: expected sound <event>"},
        {"cell a\ntype box\neffect idle many smoke\n", "line 3: effect: expected effect <event>"},
    };
    for (const auto& c : cases) {
        std::vector<tools::LevelFile> files;
        std::string error;
        EXPECT_FALSE(tools::buildLevelFiles(c.text, "setup", &files, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
