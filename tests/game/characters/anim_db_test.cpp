// The animation database over ENT/DAT pairs written by the project's writer into a test data
// tree, the "animclass" section, morph-map reading and morph transitions.
#include "game/characters/anim_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "anim_db_support.h"
#include "base/files/file_layer_fixture.h"
#include "base/text/ini_file.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "lib/byte_writer.h"

namespace {

using tools::AnimDbEntry;

// The builder puts rootX in both the root offset and the bone's positions, so a test can recognise
// which animation a controller reads by its rootOffset[0]. The rotation keys go from no turn to a
// quarter turn about z and back over a length of 2; the layout argument writes the same
// description in one of the older forms.
std::vector<uint8_t> smallAni(float rootX = 0.0f, tools::AniLayout layout = tools::AniLayout::Chunked) {
    tools::AniDescription d;
    d.layout = layout;
    d.length = 2.0f;
    d.hasRootOffset = true;
    d.rootOffset[0] = rootX;
    tools::AniBone bone;
    bone.rotations = {{0, {0, 0, 0, 1}}, {1, {0, 0, 0.7071068f, 0.7071068f}}, {2, {0, 0, 0, 1}}};
    bone.positions = {{0, {rootX, 0, 0}}, {2, {rootX, 0, 0}}};
    d.bones.push_back(bone);
    return tools::writeAni(d);
}

// The default morph index lies beyond any map count, so an entry built without one gets no morph
// map. Tests give different rootX values when they must tell two loaded animations apart.
AnimDbEntry anim(const std::string& name, float rootX = 1.0f, uint32_t flags = 0, uint32_t morph = 0xFFFFFFFFu) {
    AnimDbEntry e;
    e.name = name;
    e.animation = smallAni(rootX);
    e.flags = flags;
    e.morphMap = morph;
    return e;
}

// An entry without animation bytes: the table keeps its name and index, its size is 0 and it has
// no controller until a class with a matching run of names fills it.
AnimDbEntry placeholder(const std::string& name) {
    AnimDbEntry e;
    e.name = name;
    return e;
}

class AnimDbTest : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // The database's controllers live in the animation system's lists, which these tests
        // read whole: they start empty, as a run of the program starts them, whatever an earlier
        // test in this process loaded there (the tear-down below empties them again).
        ANIMDB_shutdown();
        // The database goes first, because its controllers live in this system's lists; the
        // tear-down keeps the same order.
        ANM_shutdown();
        folder = dataRoot();
        std::filesystem::create_directories(temp / "CHARS");
        // Files are written under both spellings of the folder. Where names ignore case the second
        // call finds the folder already there and does nothing; elsewhere it makes a separate one.
        std::filesystem::create_directories(temp / "chars");
        // The order of the heads gives the indices: "upper" is map 0 and "lower" is map 1. The
        // maps are loaded before any test loads a table, so an entry's morph index can be turned
        // into a map pointer.
        writeText("chars/morph_maps.ini", "[PALETTE upper]\nspine 1\n[PALETTE lower]\nhead 0.5\n");
        MORPHMAPS_load();
    }
    void TearDown() override {
        ANIMDB_shutdown();
        ANM_shutdown();
        FileLayerTest::TearDown();
    }

    // A failed ASSERT in a helper returns from the helper alone, so the test body goes on after
    // the failure is recorded.
    void writeText(const std::string& name, const std::string& text) {
        ASSERT_TRUE(tools::writeFile((temp / name).string(), std::vector<uint8_t>(text.begin(), text.end())));
    }
    void writeDb(const std::string& name, const std::vector<AnimDbEntry>& entries) {
        animdbtest::writeDatabase(folder, name, entries);
    }
    // Null means either that no loaded record was found for the name or that the record has no
    // controller. Tests that must tell the two apart also check ANIMDB_findByName. Where two
    // entries share a name, a test reaches a particular one by index instead.
    static const ANM_FILECONTROLLER* controllerOf(const char* name) {
        const ANIMDB_LOADED* loaded = ANIMDB_getLoaded(ANIMDB_findByName(name));
        return loaded != nullptr ? loaded->controller : nullptr;
    }

    std::filesystem::path folder;
    // Holds a pointer rather than a copy, because the folder is still empty when the fixture is
    // built and gets its path in SetUp; a copy would stay empty.
    struct Root {
        const std::filesystem::path* path;
        std::filesystem::path operator/(const std::string& relative) const { return *path / relative; }
    } temp{&folder};
};

TEST_F(AnimDbTest, TheGlobalTableGivesEachAnimationItsControllerAndEveryNameItsIndex) {
    AnimDbEntry zeroed;
    zeroed.name = "old_zeroed";
    zeroed.animation = smallAni(2.0f, tools::AniLayout::Old16);
    zeroed.flags = ANIMDB_ZERO_OLD_ROOT;
    // The two entries differ in name and flag alone, so the different root offsets checked at the
    // end (0 against 2) can come from nothing but ANIMDB_ZERO_OLD_ROOT.
    AnimDbEntry kept = zeroed;
    kept.name = "old_kept";
    kept.flags = 0;
    writeDb("GLOBAL",
            {anim("idle", 1.0f, ANIMDB_LOOPS, 1), placeholder("slot"), anim("walk", 3.0f, 0, 7), zeroed, kept});
    ANIMDB_loadGlobal();

    ANIMDB* db = ANIMDB_get();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->count, 5);
    // The global DAT counts as the first data image, so each class loaded later adds to 1, not to
    // 0.
    EXPECT_EQ(db->dataCount, 1);
    EXPECT_EQ(ANIMDB_findByName("IDLE"), 0) << "names are matched ignoring case";
    EXPECT_EQ(ANIMDB_findByName("slot"), 1);
    EXPECT_EQ(ANIMDB_findByName("walk"), 2);
    EXPECT_EQ(ANIMDB_findByName("run"), -1);
    EXPECT_EQ(ANIMDB_getEntry(0)->flags, ANIMDB_LOOPS);
    // With five entries the valid indices are 0 to 4, so this is the first one past the end.
    EXPECT_EQ(ANIMDB_getEntry(5), nullptr);
    EXPECT_EQ(ANIMDB_getEntry(-1), nullptr);

    const ANM_FILECONTROLLER* idle = controllerOf("idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_NE(ANM_findTrack(idle, ANM_TRACK_ROTATION), nullptr);
    EXPECT_FLOAT_EQ(idle->rootOffset[0], 1.0f) << "the controller reads its own animation, not the first";
    EXPECT_FLOAT_EQ(controllerOf("walk")->rootOffset[0], 3.0f);
    EXPECT_EQ(controllerOf("slot"), nullptr);
    EXPECT_EQ(ANIMDB_getLoaded(1)->data, nullptr);

    // "idle" was written with morph index 1, the second of the fixture's two maps; "walk" asks for
    // index 7, which does not exist.
    EXPECT_EQ(ANIMDB_getLoaded(0)->morphMap, MORPHMAP_findByName("lower"));
    EXPECT_EQ(ANIMDB_getLoaded(2)->morphMap, nullptr) << "an index beyond the map count gives no map";

    EXPECT_FLOAT_EQ(controllerOf("old_zeroed")->rootOffset[0], 0.0f);
    EXPECT_FLOAT_EQ(controllerOf("old_kept")->rootOffset[0], 2.0f);
}

// Scratch memory carved from the global animations' image: the image is read and parsed again
// when the lending ends, so the animations play as before whatever was written over them.
TEST_F(AnimDbTest, ScratchLentFromTheGlobalImageIsGivenBackAsTheFileWas) {
    writeDb("GLOBAL", {anim("idle", 1.0f), anim("walk", 3.0f)});
    ANIMDB_loadGlobal();
    const ANIMDB* db = ANIMDB_get();
    ASSERT_NE(db, nullptr);
    // Makes sure the two small blocks below fit: 3 bytes, up to 15 of padding for the alignment
    // and 24 more come to 42.
    ASSERT_GT(db->globalDataSize, 64u);
    const uint8_t* image = db->data[0];
    // A copy taken before the lending, to compare with the image byte for byte once the lending
    // has ended.
    const std::vector<uint8_t> before(image, image + db->globalDataSize);
    const auto inImage = [&](const void* p) {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= image && b < image + db->globalDataSize;
    };

    void* unlent = ANIMDB_scratchAlloc(16, 0);
    EXPECT_FALSE(inImage(unlent)) << "nothing lent: the pool";
    ANIMDB_scratchFree(unlent);

    ANIMDB_lendScratch();
    void* first = ANIMDB_scratchAlloc(3, 0);
    // The second argument is a shift, not a size: the alignment is 2 << 3 = 16 bytes here and 2 <<
    // 0 = 2 for the block before.
    void* second = ANIMDB_scratchAlloc(24, 3);
    ASSERT_TRUE(inImage(first));
    ASSERT_TRUE(inImage(second));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16u, 0u) << "alignment 2 << 3";
    EXPECT_GE(static_cast<uint8_t*>(second), static_cast<uint8_t*>(first) + 3);
    // A request for the whole image cannot fit once two blocks have been carved from it, so it has
    // to be served from elsewhere.
    void* tooBig = ANIMDB_scratchAlloc(db->globalDataSize, 0);
    EXPECT_FALSE(inImage(tooBig)) << "full: the pool";
    std::memset(second, 0xEE, 24);
    // Spoils far more than the blocks that were handed out, including animation data the
    // controllers read, so the checks below pass only if the whole image and what was parsed from
    // it are restored.
    std::memset(const_cast<uint8_t*>(image), 0xCD, db->globalDataSize / 2);
    // One call gives back blocks of both kinds, from the image and from the pool. All are returned
    // before the lending ends, since the image's bytes are then replaced.
    ANIMDB_scratchFree(first);
    ANIMDB_scratchFree(second);
    ANIMDB_scratchFree(tooBig);
    ANIMDB_endScratch();

    EXPECT_TRUE(std::equal(before.begin(), before.end(), image)) << "the image holds the file again";
    // The controllers are looked up again rather than kept from before the lending, because the
    // image is parsed anew.
    const ANM_FILECONTROLLER* idle = controllerOf("idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_NE(ANM_findTrack(idle, ANM_TRACK_ROTATION), nullptr);
    EXPECT_FLOAT_EQ(idle->rootOffset[0], 1.0f);
    EXPECT_FLOAT_EQ(controllerOf("walk")->rootOffset[0], 3.0f);
    void* after = ANIMDB_scratchAlloc(8, 0);
    EXPECT_FALSE(inImage(after)) << "the lending is over";
    ANIMDB_scratchFree(after);
}

TEST_F(AnimDbTest, AnAnimationsLengthComesFromItsLayoutAndIsOneWithoutOne) {
    AnimDbEntry old = anim("old");
    // The same description of length 2 measures 3 in this older layout, as the table of cases
    // below expects, so the length depends on the layout as well as on the description.
    old.animation = smallAni(0.0f, tools::AniLayout::Old8);
    AnimDbEntry broken = anim("broken");
    // The entry has bytes, so it is no placeholder, but they do not form an animation that can be
    // read. It still gets a controller, and its length falls back to 1.
    broken.animation = {'N', 'O', 'P', 'E', 0, 0, 0, 0};
    AnimDbEntry walk = anim("walk");
    walk.animation = tools::writeAni(tools::walkCycleAni());
    writeDb("GLOBAL", {anim("chunked"), old, placeholder("slot"), broken, walk});
    ANIMDB_loadGlobal();
    // Length 1 is the answer for a placeholder (2), an unreadable image (3) and indices outside
    // the table (5 and -1), so a caller gets a usable non-zero length in each of these cases.
    const struct {
        int32_t id;
        float length;
    } cases[] = {{0, 2.0f}, {1, 3.0f}, {2, 1.0f}, {3, 1.0f}, {4, 30.0f}, {5, 1.0f}, {-1, 1.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ANIMDB_getAnimLength(c.id), c.length) << c.id;
    EXPECT_NE(ANIMDB_getLoaded(3)->controller, nullptr) << "a refused image keeps its controller";
}

TEST_F(AnimDbTest, AClassFillsItsPlaceholdersAndNamesThenFindItsAnimations) {
    // "idle" is loaded globally; the class's "idle" goes to the later placeholder of that name.
    writeDb("GLOBAL",
            {anim("idle"), placeholder("walk"), placeholder("idle"), placeholder("crouch"), placeholder("tail")});
    writeDb("SOLDIER", {anim("idle", 4.0f), anim("crouch", 5.0f)});
    ANIMDB_loadGlobal();
    EXPECT_EQ(ANIMDB_findByName("crouch"), 3);
    EXPECT_EQ(controllerOf("crouch"), nullptr) << "before the class, the name finds its placeholder";

    // The class needs neighbouring placeholders named "idle" and "crouch". Entry 0 is already
    // loaded, so the run starts at 2 and fills 2 and 3; "walk" at 1 and "tail" at 4 stay empty.
    EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), "SOLDIER"), 1);
    EXPECT_EQ(ANIMDB_get()->dataCount, 2);
    // Two loaded entries now share this name and the lookup gives the class's one, which is why
    // the global "idle" is checked by its index 0 below.
    EXPECT_EQ(ANIMDB_findByName("idle"), 2);
    EXPECT_EQ(ANIMDB_findByName("crouch"), 3);
    ASSERT_NE(controllerOf("crouch"), nullptr);
    EXPECT_FLOAT_EQ(controllerOf("crouch")->rootOffset[0], 5.0f) << "offsets are relative to the class DAT";
    EXPECT_FLOAT_EQ(ANIMDB_getLoaded(2)->controller->rootOffset[0], 4.0f);
    EXPECT_FLOAT_EQ(ANIMDB_getLoaded(0)->controller->rootOffset[0], 1.0f) << "the global idle stays";
    EXPECT_EQ(ANIMDB_getLoaded(1)->controller, nullptr);
    EXPECT_EQ(ANIMDB_getLoaded(4)->controller, nullptr);
}

TEST_F(AnimDbTest, TheAnimclassSectionLoadsTheClassOfEachLoadLine) {
    writeDb("GLOBAL", {placeholder("a"), placeholder("b")});
    writeDb("X", {anim("a")});
    writeDb("Y", {anim("b")});
    ANIMDB_loadGlobal();
    // The first line shows that case does not matter in the key or in the class name. The other
    // three must load nothing: a different key, a key without a name, and a class that has no
    // files.
    static constexpr char kText[] = "[animclass]\nLOAD x\nunload y\nload\nload missing\n";
    BinifileClass* ini = INIFILE_openMemory(kText, sizeof kText - 1);
    INIFILE_parse(
        ini, [](INIFILE_TOKENS* t) { ANIMDB_classSection(1, t); }, [](INIFILE_TOKENS* t) { ANIMDB_classSection(0, t); },
        nullptr);
    // The parse leaves the file object with the caller, who has to delete it.
    delete ini;
    EXPECT_NE(ANIMDB_getLoaded(0)->controller, nullptr);
    EXPECT_EQ(ANIMDB_getLoaded(1)->controller, nullptr);
    // The global image and class X make two; a failed or ignored line leaves no data image behind.
    EXPECT_EQ(ANIMDB_get()->dataCount, 2);
}

TEST_F(AnimDbTest, AClassThatDoesNotFitIsLeftOutAndTheTableIsUnchanged) {
    // Entry 0 is loaded and 1 to 3 are free, which makes one run of three placeholders at the very
    // end of the table.
    writeDb("GLOBAL", {anim("loaded"), placeholder("p1"), placeholder("p2"), placeholder("q")});
    struct Case {
        const char* name;
        std::vector<AnimDbEntry> entries;
    };
    // Each class but the first matches a placeholder with its first name and fails later. "OTHER",
    // for example, starts at 1 but then brings "q" where the table has "p2". The fit must
    // therefore be checked for the whole class before anything is written.
    const Case cases[] = {
        {"NONAME", {anim("nowhere")}},                    // no placeholder of its first name
        {"LONG", {anim("q"), anim("beyond")}},            // runs off the table's end
        {"OTHER", {anim("p1"), anim("q")}},               // the next placeholder has another name
        {"OVER", {anim("p2"), anim("q"), anim("more")}},  // longer than the run
    };
    for (const Case& c : cases) writeDb(c.name, c.entries);
    ANIMDB_loadGlobal();
    for (const Case& c : cases) {
        EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), c.name), 0) << c.name;
        EXPECT_EQ(ANIMDB_get()->dataCount, 1) << c.name;
        for (int32_t i = 1; i < 4; ++i) {
            // A size still 0 shows that no entry was filled before the class was refused.
            EXPECT_EQ(ANIMDB_getEntry(i)->size, 0u) << c.name;
            EXPECT_EQ(ANIMDB_getLoaded(i)->controller, nullptr) << c.name;
        }
    }
    EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), "ABSENT"), 0);

    // An ENT whose size is not a whole number of entries.
    std::vector<uint8_t> ent = tools::writeAnimDb({anim("p1")}).ent;
    // One byte too many for whole 40-byte entries. The name "p1" would fit placeholder 1 and the
    // DAT is in order, so the size is the sole reason to refuse the class.
    ent.push_back(0);
    ASSERT_TRUE(tools::writeFile((temp / "CHARS/ANIM_DB_ODD.ENT").string(), ent));
    ASSERT_TRUE(tools::writeFile((temp / "CHARS/ANIM_DB_ODD.DAT").string(), tools::writeAnimDb({anim("p1")}).dat));
    EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), "ODD"), 0);
    EXPECT_EQ(ANIMDB_getLoaded(1)->controller, nullptr);
}

TEST_F(AnimDbTest, ALevelHoldsAtMostSevenClasses) {
    std::vector<AnimDbEntry> global;
    // Eight placeholders for eight classes, so the last class would have a place and is refused
    // for the limit alone.
    for (int i = 0; i < 8; ++i) global.push_back(placeholder("c" + std::to_string(i)));
    writeDb("GLOBAL", global);
    for (int i = 0; i < 8; ++i) writeDb("C" + std::to_string(i), {anim("c" + std::to_string(i))});
    ANIMDB_loadGlobal();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), ("C" + std::to_string(i)).c_str()), 1);
    EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), "C7"), 0) << "a ninth data image is refused";
    // Seven classes and the global image fill the limit; the refused class does not change the
    // count.
    EXPECT_EQ(ANIMDB_get()->dataCount, ANIMDB_MAX_DATA);
    EXPECT_EQ(ANIMDB_getLoaded(7)->controller, nullptr);
}

TEST_F(AnimDbTest, AnAnimationOutsideItsDatIsLeftAName) {
    tools::AnimDbFiles files = tools::writeAnimDb({anim("inside"), anim("outside")});
    // Cuts into the last animation, "outside", while the bytes of "inside" remain whole. The ENT
    // still gives the full size, so the range has to be checked against the real length of the
    // DAT.
    files.dat.resize(files.dat.size() - 4);
    ASSERT_TRUE(tools::writeFile((temp / "CHARS/ANIM_DB_GLOBAL.ENT").string(), files.ent));
    ASSERT_TRUE(tools::writeFile((temp / "CHARS/ANIM_DB_GLOBAL.DAT").string(), files.dat));
    ANIMDB_loadGlobal();
    EXPECT_NE(controllerOf("inside"), nullptr);
    EXPECT_EQ(ANIMDB_findByName("outside"), 1);
    EXPECT_EQ(controllerOf("outside"), nullptr);
}

TEST_F(AnimDbTest, FreeingTheLevelGivesBackEveryControllerAndAllowsALoadAgain) {
    writeDb("GLOBAL", {anim("a"), placeholder("b")});
    writeDb("K", {anim("b")});
    ANIMDB_loadGlobal();
    ANIMDB_loadClass(ANIMDB_get(), "K");
    // Despite its name this call empties the whole database, the global table as well as the
    // class, as the checks below show.
    ANIMDB_freeClass(ANIMDB_get());
    EXPECT_EQ(ANIMDB_get()->count, 0);
    EXPECT_EQ(ANIMDB_get()->dataCount, 0);
    EXPECT_EQ(ANIMDB_findByName("a"), -1);
    // An empty first place means no controller is left in the list. This holds because SetUp
    // emptied the animation system first, so none can remain from another test.
    EXPECT_EQ(BLOCKLIST_getAt(ANM_getSystem()->fileControllers, 0), nullptr) << "every controller is given back";
    ANIMDB_loadGlobal();
    EXPECT_NE(controllerOf("a"), nullptr);
    EXPECT_EQ(controllerOf("b"), nullptr) << "the class is gone until its line loads it again";
}

TEST_F(AnimDbTest, AGlobalTableThatCannotBeReadLeavesTheDatabaseEmpty) {
    const tools::AnimDbFiles files = tools::writeAnimDb({anim("a")});
    std::vector<uint8_t> shortEnt = files.ent;
    // An entry is 40 bytes, so a one-entry ENT without its last byte has 39.
    shortEnt.resize(shortEnt.size() - 1);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* ent;  // null: no file
        const std::vector<uint8_t>* dat;
    };
    const Case cases[] = {
        {"no ENT", nullptr, &files.dat},
        {"no DAT", &files.ent, nullptr},
        {"an ENT of 39 bytes", &shortEnt, &files.dat},
    };
    for (const Case& c : cases) {
        // Both files are removed first, so that a file written by the case before cannot stand in
        // for the one this case leaves out. Removing a file that is not there is no error.
        std::filesystem::remove(temp / "CHARS/ANIM_DB_GLOBAL.ENT");
        std::filesystem::remove(temp / "CHARS/ANIM_DB_GLOBAL.DAT");
        if (c.ent) {
            ASSERT_TRUE(tools::writeFile((temp / "CHARS/ANIM_DB_GLOBAL.ENT").string(), *c.ent));
        }
        if (c.dat) {
            ASSERT_TRUE(tools::writeFile((temp / "CHARS/ANIM_DB_GLOBAL.DAT").string(), *c.dat));
        }
        // This class is readable and its name would suit the table, so its refusal below comes
        // from the empty database and not from its own files.
        writeDb("K", {anim("a")});
        ANIMDB_loadGlobal();
        EXPECT_EQ(ANIMDB_get()->count, 0) << c.what;
        EXPECT_EQ(ANIMDB_findByName("a"), -1) << c.what;
        EXPECT_EQ(ANIMDB_getLoaded(0), nullptr) << c.what;
        EXPECT_EQ(ANIMDB_loadClass(ANIMDB_get(), "K"), 0) << c.what;
    }
    // A good table loads over the empty database afterwards.
    writeDb("GLOBAL", {anim("a")});
    // No shutdown comes between the failed load and this one: a failed load must leave a state
    // that can be loaded over.
    ANIMDB_loadGlobal();
    EXPECT_NE(controllerOf("a"), nullptr);
}

// --- Morph maps ---------------------------------------------------------------------------------

TEST(MorphMaps, ValueLinesSetBonesFromOneAndConfigSectionsAreIgnored) {
    const std::string text =
        "[PALETTE three]\n"
        "a 0.25\nb -0.5\nc 1\n"
        "[CONFIG]\n"
        "ignored 9\n"
        "[PALETTE empty_value]\n"
        "x\ny 0.75\n"
        "[notes]\n"
        "z 0.125\n"
        "[palette long]\n"
        "v0 1\nv1 2\nv2 3\nv3 4\nv4 5\nv5 6\nv6 7\nv7 8\nv8 9\nv9 10\nv10 11\nv11 12\nv12 13\n"
        "v13 14\nv14 15\nv15 16\nv16 17\nv17 18\nv18 19\nv19 20\nv20 21\n";
    // Values go to bones by their position after the head, starting at bone 1; the word before the
    // value is not a key. In "three", a, b and c set bones 1, 2 and 3, and bone 0 stays 0.
    MORPHMAPS_parse(text.data(), static_cast<uint32_t>(text.size()));
    // The table is shared by the whole process and other tests load maps into it, so exactly three
    // also shows that a parse replaces the earlier maps instead of adding to them.
    ASSERT_EQ(MORPHMAPS_count(), 3);
    struct Case {
        const char* name;
        std::vector<float> weights;  // the leading weights; the rest are 0
    };
    const Case cases[] = {
        {"three", {0.0f, 0.25f, -0.5f, 1.0f}},
        {"EMPTY_VALUE", {0.0f, 0.0f, 0.75f, 0.125f}},  // a missing value counts 0; other heads go on
        {"long", {0.0f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const Case& c : cases) {
        const MORPHMAP* map = MORPHMAP_findByName(c.name);
        ASSERT_NE(map, nullptr) << c.name;
        for (int32_t i = 0; i < MORPHMAP_BONES; ++i) {
            const float expected = i < static_cast<int32_t>(c.weights.size()) ? c.weights[i] : 0.0f;
            EXPECT_FLOAT_EQ(map->weights[i], expected) << c.name << " bone " << i;
        }
    }
    EXPECT_EQ(MORPHMAP_indexOf(MORPHMAP_findByName("long")), 2);
    EXPECT_EQ(MORPHMAP_findByName("CONFIG"), nullptr);
    EXPECT_EQ(MORPHMAP_get(3), nullptr);
    EXPECT_EQ(MORPHMAP_get(-1), nullptr);
}

TEST(MorphMaps, MapsBeyondTheTableAreIgnored) {
    std::string text;
    // The loop runs to MORPHMAP_MAX inclusive, which writes one map more than the table holds: m0
    // to m256 for 256 places.
    for (int i = 0; i <= MORPHMAP_MAX; ++i) text += "[PALETTE m" + std::to_string(i) + "]\nv 1\n";
    MORPHMAPS_parse(text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(MORPHMAPS_count(), MORPHMAP_MAX);
    EXPECT_EQ(MORPHMAP_findByName("m256"), nullptr);
    EXPECT_FLOAT_EQ(MORPHMAP_findByName("m255")->weights[1], 1.0f) << "the last map's values are not disturbed";
}

// Every bone gets the same weight, so a blend test can check any one index and know the value for
// all.
MORPHMAP flatMap(float value) {
    MORPHMAP map{};
    for (float& w : map.weights) w = value;
    return map;
}

TEST(MorphBlend, TransitionsMoveFromTheWeightsReached) {
    const MORPHMAP zero = flatMap(0.0f);
    const MORPHMAP one = flatMap(1.0f);
    const MORPHMAP four = flatMap(4.0f);
    // The blend keeps pointers to the maps it is given, so the maps are declared before it and
    // outlive it.
    MORPHBLEND blend{};
    EXPECT_FLOAT_EQ(MORPHMAP_setTarget(&blend, &one, 5.0f)[3], 1.0f) << "the first target is taken at once";
    EXPECT_EQ(blend.source, nullptr);

    MORPHMAP_setTarget(&blend, &zero, 1.0f);
    // A quarter of the way from 1 to 0 gives 0.75.
    MORPHMAP_update(&blend, 0.25f);
    EXPECT_FLOAT_EQ(blend.weights[0], 0.75f);
    // A new target mid-transition starts from 0.75, not from the old target's 0.
    MORPHMAP_setTarget(&blend, &four, 2.0f);
    EXPECT_FLOAT_EQ(blend.weights[7], 0.75f);
    // One second of two is half the way: 0.75 + 3.25 * 0.5 = 2.375.
    MORPHMAP_update(&blend, 1.0f);
    EXPECT_FLOAT_EQ(blend.weights[7], 0.75f + (4.0f - 0.75f) * 0.5f);
    MORPHMAP_setTarget(&blend, &four, 9.0f);
    EXPECT_FLOAT_EQ(blend.duration, 2.0f) << "the running target again changes nothing";
    // The elapsed time would be 8 against a duration of 2. The share must stop at 1, or the
    // weights would run far past 4; a null source then marks that no transition is running.
    MORPHMAP_update(&blend, 7.0f);
    EXPECT_EQ(blend.weights[19], 4.0f) << "overshooting ends exactly on the target";
    EXPECT_EQ(blend.source, nullptr);

    // A duration of 0 has to be handled apart, since a share of elapsed over duration cannot be
    // formed from it.
    MORPHMAP_setTarget(&blend, &zero, 0.0f);
    EXPECT_EQ(blend.weights[0], 0.0f) << "a transition of no length jumps";
    EXPECT_EQ(blend.source, nullptr);
}

TEST(MorphBlend, ReversingSwapsTheMapsAndScalesTheTimeLeft) {
    const MORPHMAP zero = flatMap(0.0f);
    const MORPHMAP one = flatMap(1.0f);
    MORPHBLEND blend{};
    MORPHMAP_setTarget(&blend, &zero, 0.0f);
    MORPHMAP_setTarget(&blend, &one, 4.0f);
    MORPHMAP_update(&blend, 1.0f);
    // After 1 of 4 seconds the weights stand at 0.25. Seen from the other end that is three
    // quarters of the way from 1 to 0, so over the new 2 seconds the elapsed time becomes 0.75 * 2
    // = 1.5 and half a second is left.
    MORPHMAP_reverse(&blend, 2.0f);
    EXPECT_EQ(blend.target, &zero);
    EXPECT_EQ(blend.source, &one);
    EXPECT_FLOAT_EQ(blend.elapsed, 1.5f);
    // A step of no time works out the weights from the swapped maps without moving on: 1 + (0 - 1)
    // * 0.75 = 0.25, the value before the reversal.
    MORPHMAP_update(&blend, 0.0f);
    EXPECT_FLOAT_EQ(blend.weights[2], 0.25f) << "the weights carry on from where they were";
}

}  // namespace
