/*
 * Writes small collis.ini texts, loads them into the collision material table and checks the
 * records that come out. The table asks for sounds, particles and decals through registered
 * services; here these are fakes that log each request in a recorder and answer with made-up
 * addresses. A test usually builds materials, has the writer turn them into ini text, loads that
 * through the fixture and then looks the materials up by index, in section order. The table, the
 * registered services, the recorder pointer and the random generator are global, so each test that
 * loads a table has it freed before the next test, and random draws are reseeded before they are
 * compared.
 */
#include "physics/collision_material.h"
#include "support/source_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_layer_fixture.h"
#include "base/maths/random.h"
#include "base/sound/sound_test_support.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "lib/collis_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

using tools::CollisMaterial;
using tools::CollisParticle;
using tools::IniTextWriter;

// What the fake services saw. Sound references get the bank pointer of a fake
// bank per bank name and a sample number per sample name, so tests can tell
// which line filled which slot.
struct Recorder {
    // Each name is stored once, and its position serves as its identity: the bank's offset into
    // the fake addresses, or the sample number.
    std::vector<std::string> banks;
    std::vector<std::string> samples;
    std::vector<std::string> found;                                  // particle names looked up
    std::vector<std::string> loaded;                                 // "count file name" per load
    std::vector<int32_t> loadGroups;                                 // the group at each find or load
    std::vector<std::string> decals;                                 // decal names loaded
    std::vector<int32_t> groupChanges;                               // every setParticleLoadGroup
    std::set<std::string> known;                                     // particle names find answers
    // Banks start at offset 0, found particles sit at 256, loaded particles follow 512 and
    // textures follow 768, so the kinds stay apart while a test uses fewer than 256 of each. The
    // fakes hand out these addresses for comparison only; no real object lies behind them.
    std::unique_ptr<char[]> fakes = std::make_unique<char[]>(1024);  // fake bank, particle and texture addresses
    // Stays -1 until the table sets a group, so a lookup made too early shows up in loadGroups.
    int32_t group = -1;

    template <typename T>
    T* fake(const std::vector<std::string>& names, const std::string& name, size_t offset) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return reinterpret_cast<T*>(fakes.get() + offset + i);
        }
        return nullptr;
    }
};

// The services are plain functions without a context argument, so they reach the current test's
// recorder through this pointer. It must be set whenever a service can be called.
Recorder* g_recorder = nullptr;

// Gives the position of the name, adding it at the end when it is new. Positions don't change
// afterwards, so a sound filled early can still be traced back to its names.
size_t indexOf(std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    names.push_back(name);
    return names.size() - 1;
}

// Fills bank and sample and leaves voice as the table set it. For the first bank and its second
// sample the result is offset 0 and sample 1.
void fakeFindEffect(GAMESOUND* sound, const char* bank, const char* effect) {
    const size_t b = indexOf(g_recorder->banks, bank);
    sound->bank = reinterpret_cast<SOUND_BANK*>(g_recorder->fakes.get() + b);
    sound->sample = static_cast<int32_t>(indexOf(g_recorder->samples, effect));
}

PARTICLEDEF* fakeFindParticle(const char* name) {
    // Logged before the answer is known, so lookups that find nothing are counted too.
    g_recorder->found.push_back(name);
    g_recorder->loadGroups.push_back(g_recorder->group);
    if (g_recorder->known.count(name) == 0) return nullptr;
    // Any known name gets this same address.
    return reinterpret_cast<PARTICLEDEF*>(g_recorder->fakes.get() + 256);
}

PARTICLEDEF* fakeLoadParticle(int32_t instances, const char* file, const char* name) {
    // Logged before the address is formed, so the list's size is already at least 1: the first
    // load gets offset 513, the second 514, and two loads give different pointers.
    g_recorder->loaded.push_back(std::to_string(instances) + " " + file + " " + name);
    g_recorder->loadGroups.push_back(g_recorder->group);
    return reinterpret_cast<PARTICLEDEF*>(g_recorder->fakes.get() + 512 + g_recorder->loaded.size());
}

void fakeSetGroup(int32_t group) {
    // The current group is what the find and load fakes note down; the list beside it keeps the
    // whole sequence of changes.
    g_recorder->group = group;
    g_recorder->groupChanges.push_back(group);
}

void fakeLoadDecal(const char* name, LM_Texture** texture) {
    g_recorder->decals.push_back(name);
    *texture = reinterpret_cast<LM_Texture*>(g_recorder->fakes.get() + 768 + g_recorder->decals.size());
}

// A data tree per test with the fake services registered; the table is freed
// after each test.
class CollisionMaterials : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // Set before the services are registered, because each of them goes straight through this
        // pointer.
        g_recorder = &recorder;
        const COLLISMATERIAL_SERVICES services = {fakeFindEffect, fakeFindParticle, fakeLoadParticle, fakeSetGroup,
                                                  fakeLoadDecal};
        COLLISMATERIAL_setServices(&services);
    }

    void TearDown() override {
        // The table is freed first, and the services are withdrawn before the recorder pointer is
        // cleared, so none of them can run with a null recorder.
        COLLISMATERIAL_free();
        COLLISMATERIAL_setServices(nullptr);
        g_recorder = nullptr;
        FileLayerTest::TearDown();
    }

    void loadText(const std::string& text) {
        writeHostFile("global/inis/collis.ini", text);
        COLLISMATERIAL_load();
    }
    void loadMaterials(const std::vector<CollisMaterial>& materials) { loadText(tools::writeCollisIni(materials)); }

    // A material with nothing but a name, which is written as a section without keys. What it
    // reads back as is therefore the table's own defaults or values carried over from earlier
    // sections.
    static CollisMaterial named(const std::string& name) {
        CollisMaterial m;
        m.name = name;
        return m;
    }

    // The bank name and sample name a sound reference was filled from ("" for an empty one).
    std::string soundOf(const GAMESOUND& sound) const {
        if (sound.bank == nullptr) return "";
        // Undoes what fakeFindEffect did: the distance from the start of the fake addresses is the
        // bank's position in the list. This works only for sounds that fake filled; a position
        // outside the list makes at() throw, which fails the test.
        const auto bank = static_cast<size_t>(reinterpret_cast<const char*>(sound.bank) - recorder.fakes.get());
        return recorder.banks.at(bank) + "/" + recorder.samples.at(static_cast<size_t>(sound.sample));
    }

    Recorder recorder;
};

// Leaves the name hash to the caller, since a freshly initialised record has hash 0 while the
// fallback record carries that of DEFAULT.
void expectDefaultValues(const COLLISMATERIAL* m) {
    EXPECT_FLOAT_EQ(m->coefficient1, 0.6f);
    EXPECT_FLOAT_EQ(m->coefficient2, 1.3f);
    EXPECT_EQ(m->coefficient3, 0.0f);
    EXPECT_EQ(m->queryFlags, 0u);
    EXPECT_EQ(m->collidePercent, 100);
    EXPECT_EQ(m->impactParticle, nullptr);
    EXPECT_EQ(m->impactDecal, nullptr);
    EXPECT_EQ(m->footstepParticle, nullptr);
    EXPECT_EQ(m->impactSoundCount, 0);
    // All slots are looked at, not just the count, so a stale reference behind a count of 0 is
    // caught.
    for (const GAMESOUND& s : m->impactSounds) {
        EXPECT_EQ(s.bank, nullptr);
        EXPECT_EQ(s.voice, -1);
    }
    EXPECT_EQ(m->footstepSound.bank, nullptr);
    EXPECT_EQ(m->footstepSound.voice, -1);
    EXPECT_EQ(m->ricochetChance, 0);
    EXPECT_EQ(m->ricochetReact, 0);
    EXPECT_EQ(m->type, 0);
}

TEST(CollisionMaterial, FreshRecordValues) {
    COLLISMATERIAL m;
    // Values that are not the defaults, so the checks show that the init really writes these
    // fields.
    m.collidePercent = -3;
    m.queryFlags = 77;
    m.ricochetChance = 5;
    COLLISMATERIAL_init(&m);
    EXPECT_EQ(m.nameHash, 0u);
    expectDefaultValues(&m);
}

// The value RAND_next gives after seeding with `seed`.
uint32_t firstDraw(uint32_t seed) {
    // This uses up the first draw, so a caller has to seed again before running the code under
    // test.
    RAND_seed(seed);
    return RAND_next();
}

TEST(CollisionMaterial, RollPercentDrawsOnlyBetweenTheLimits) {
    COLLISMATERIAL m;
    COLLISMATERIAL_init(&m);
    // At the limits the answer is fixed and the generator is left alone: the
    // next draw is still the seed's first.
    struct Fixed {
        int32_t percent;
        bool stopped;
    };
    // Both limits and a value beyond each: 0 and below never stops, 100 and above always does.
    for (const Fixed& c : {Fixed{-5, false}, Fixed{0, false}, Fixed{100, true}, Fixed{250, true}}) {
        m.collidePercent = c.percent;
        const uint32_t first = firstDraw(11);
        RAND_seed(11);
        EXPECT_EQ(COLLISMATERIAL_rollPercent(&m), c.stopped) << c.percent;
        // Had the roll taken a number, this would be the seed's second draw.
        EXPECT_EQ(RAND_next(), first) << c.percent;
    }
    // In between: stopped when the draw modulo 100 is below the percentage.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // A remainder of 29 stops at 30 percent, a remainder of 30 does not. The comparison is
        // strict, so 1 percent stops only on remainder 0.
        const uint32_t remainder = firstDraw(seed) % 100u;
        for (int32_t percent : {1, 30, 99}) {
            m.collidePercent = percent;
            RAND_seed(seed);
            EXPECT_EQ(COLLISMATERIAL_rollPercent(&m), remainder < static_cast<uint32_t>(percent))
                << "seed " << seed << " percent " << percent;
        }
    }
}

TEST(CollisionMaterial, LookupBeforeLoadingAborts) {
    // The death test runs the lookup in a process of its own. It needs a state without a table, so
    // a test that left one loaded would break it.
    EXPECT_DEATH(COLLISMATERIAL_get(0), "looked up before loading");
}

TEST_F(CollisionMaterials, IndexesOutsideTheTableGiveDefault) {
    loadMaterials({named("A"), named("B"), named("C")});
    ASSERT_EQ(COLLISMATERIAL_count(), 3u);
    // The highest index is far outside the table and gives the fallback record, which serves below
    // as the reference for the others.
    const COLLISMATERIAL* fallback = COLLISMATERIAL_get(0xFFFFFFFFu);
    EXPECT_EQ(fallback->nameHash, NAMEID("DEFAULT"));
    expectDefaultValues(fallback);
    // Index 3 is the first one past the three materials. The large values would go wrong if the
    // index were treated as signed or used before its range is checked.
    for (uint32_t index : {3u, 4u, 65535u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
        EXPECT_EQ(COLLISMATERIAL_get(index), fallback) << index;
    }
    const char* names[] = {"A", "B", "C"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NE(COLLISMATERIAL_get(i), fallback);
        EXPECT_EQ(COLLISMATERIAL_get(i)->nameHash, NAMEID(names[i])) << i;
    }
}

TEST_F(CollisionMaterials, TablesWithoutMaterialsGiveDefaultEverywhere) {
    struct Case {
        const char* what;
        bool writeFile;
        std::string text;
        bool message;  // about the file
    };
    // An empty file and a missing one give the same message. A file that has keys but no section
    // holds something, so it passes without a message even though it yields no materials either.
    const Case cases[] = {
        {"empty file", true, "", true},
        {"keys without a section", true, "static_friction 0.1\ntype liquid\n", false},
        {"missing file", false, "", true},
    };
    for (const Case& c : cases) {
        // Takes away the previous case's file; otherwise the missing-file case would read that
        // one.
        std::filesystem::remove_all(dataRoot() / "global");
        if (c.writeFile) writeHostFile("global/inis/collis.ini", c.text);
        // Captured around the load alone, so what the lookups might print does not mix in.
        testing::internal::CaptureStderr();
        COLLISMATERIAL_load();
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(COLLISMATERIAL_count(), 0u) << c.what;
        for (uint32_t index : {0u, 1u, 0xFFFFFFFFu}) {
            // Even index 0 falls back, as there is no first material to return.
            EXPECT_EQ(COLLISMATERIAL_get(index)->nameHash, NAMEID("DEFAULT")) << c.what;
        }
        expectDefaultValues(COLLISMATERIAL_get(0));
        EXPECT_EQ(messages,
                  c.message ? "COLLISMATERIAL > no materials: 'global\\inis/collis.ini' is missing or empty\n" : "")
            << c.what;
        // Each case has to show what its own load does, not what the one before left behind.
        COLLISMATERIAL_free();
    }
    EXPECT_TRUE(recorder.loaded.empty());
}

TEST_F(CollisionMaterials, KeysFillTheMaterial) {
    CollisMaterial m = named("Full");
    m.staticFriction = 0.25f;
    // Negative, to show that a coefficient is not limited to a range.
    m.dynamicFriction = -1.5f;
    m.rollingResistance = 3.0f;
    // Mixed case on purpose: flag names are matched without regard to it, as is the ricochet word
    // below.
    m.flags = {"CAMERA", "player"};
    m.collisionOpacity = 30;
    m.bulletParticle = CollisParticle{"effects\\hit.pea", "hit", 7};
    m.bulletSoundBank = "GLOBAL_EFFECTS";
    m.bulletSounds = {"HIT1", "HIT2"};
    m.bulletDecal = "effects\\textures\\hole";
    m.ricochetChance = 45;
    m.ricochetReact = "Ping90";
    // Without a count the effect is loaded with 10 instances, where the bullet particle above asks
    // for 7.
    m.footstepParticle = CollisParticle{"effects\\dust.pea", "dust", std::nullopt};
    m.footstepSoundBank = "STEPS";
    m.footstepSound = "STEP";
    m.type = "soft";
    loadMaterials({m});
    const COLLISMATERIAL* got = COLLISMATERIAL_get(0);
    // The section is written as Full, so equal hashes show that case does not matter in material
    // names.
    EXPECT_EQ(got->nameHash, NAMEID("full"));
    EXPECT_FLOAT_EQ(got->coefficient1, 0.25f);
    EXPECT_FLOAT_EQ(got->coefficient2, -1.5f);
    EXPECT_FLOAT_EQ(got->coefficient3, 3.0f);
    EXPECT_EQ(got->queryFlags, COLLISMATERIAL_FLAG_CAMERA | COLLISMATERIAL_FLAG_PLAYER);
    EXPECT_EQ(got->collidePercent, 30);
    EXPECT_EQ(got->ricochetChance, 45);
    EXPECT_EQ(got->ricochetReact, COLLISMATERIAL_RICOCHET_PING90);
    EXPECT_EQ(got->type, COLLISMATERIAL_TYPE_SOFT);
    EXPECT_EQ(got->impactSoundCount, 2);
    EXPECT_EQ(soundOf(got->impactSounds[0]), "GLOBAL_EFFECTS/HIT1");
    EXPECT_EQ(soundOf(got->impactSounds[1]), "GLOBAL_EFFECTS/HIT2");
    // The line names two samples, so the third slot must still be empty.
    EXPECT_EQ(soundOf(got->impactSounds[2]), "");
    EXPECT_EQ(soundOf(got->footstepSound), "STEPS/STEP");
    // Effects not yet loaded are loaded under their file name, with the line's
    // count or 10, while the particle load group is the start-up group.
    EXPECT_EQ(recorder.found, (std::vector<std::string>{"effects\\hit.pea", "effects\\dust.pea"}));
    EXPECT_EQ(recorder.loaded, (std::vector<std::string>{"7 effects\\hit.pea effects\\hit.pea",
                                                         "10 effects\\dust.pea effects\\dust.pea"}));
    // Four entries, a find and a load for each of the two effects, all made while group 1 was set.
    EXPECT_EQ(recorder.loadGroups, (std::vector<int32_t>{1, 1, 1, 1}));
    // One change to group 1 and one back to 0 cover the whole load; the group is not switched for
    // each effect. Leaving it at 1 would put later particle loads in the wrong group.
    EXPECT_EQ(recorder.groupChanges, (std::vector<int32_t>{1, 0}));
    EXPECT_NE(got->impactParticle, nullptr);
    EXPECT_NE(got->footstepParticle, nullptr);
    EXPECT_NE(got->impactParticle, got->footstepParticle);
    EXPECT_EQ(recorder.decals, (std::vector<std::string>{"effects\\textures\\hole"}));
    EXPECT_NE(got->impactDecal, nullptr);
}

TEST_F(CollisionMaterials, LoadedEffectsAreFoundNotLoadedAgain) {
    // The find fake will answer for this file, so the table has no cause to load it.
    recorder.known = {"effects\\known.pea"};
    CollisMaterial m = named("M");
    m.bulletParticle = CollisParticle{"effects\\known.pea", "second", 3};
    // Same file but another second name: the file name alone decides, so both references end up on
    // one effect.
    m.footstepParticle = CollisParticle{"effects\\known.pea", "other", std::nullopt};
    loadMaterials({m});
    EXPECT_TRUE(recorder.loaded.empty());
    EXPECT_EQ(COLLISMATERIAL_get(0)->impactParticle, COLLISMATERIAL_get(0)->footstepParticle);
    EXPECT_NE(COLLISMATERIAL_get(0)->impactParticle, nullptr);
}

TEST_F(CollisionMaterials, ValuesCarryIntoSectionsWithoutThem) {
    CollisMaterial first = named("FIRST");
    first.ricochetChance = 40;
    first.ricochetReact = "through";
    first.type = "liquid";
    first.staticFriction = 0.1f;
    first.flags = {"bullet"};
    CollisMaterial second = named("SECOND");
    CollisMaterial third = named("THIRD");
    // Sets just the reaction, so its chance of 40 has to come from FIRST, by way of SECOND, which
    // sets nothing.
    third.ricochetReact = "reflect";
    // ZERO comes first to show the values before any section sets them. The four materials take
    // indexes 0 to 3, so index 4 below is the fallback record.
    loadMaterials({named("ZERO"), first, second, third});
    // Before any section sets them the three values are 0.
    EXPECT_EQ(COLLISMATERIAL_get(0)->ricochetChance, 0);
    EXPECT_EQ(COLLISMATERIAL_get(0)->ricochetReact, 0);
    EXPECT_EQ(COLLISMATERIAL_get(0)->type, 0);
    // They carry over; nothing else does.
    const COLLISMATERIAL* carried = COLLISMATERIAL_get(2);
    EXPECT_EQ(carried->ricochetChance, 40);
    EXPECT_EQ(carried->ricochetReact, COLLISMATERIAL_RICOCHET_THROUGH);
    EXPECT_EQ(carried->type, COLLISMATERIAL_TYPE_LIQUID);
    // FIRST has 0.1 here. A section without the key goes back to the default of 0.6, unlike the
    // three values that carry over.
    EXPECT_FLOAT_EQ(carried->coefficient1, 0.6f);
    EXPECT_EQ(carried->queryFlags, 0u);
    EXPECT_EQ(COLLISMATERIAL_get(3)->ricochetReact, COLLISMATERIAL_RICOCHET_REFLECT);
    EXPECT_EQ(COLLISMATERIAL_get(3)->ricochetChance, 40);
    // "DEFAULT" takes nothing from the file.
    expectDefaultValues(COLLISMATERIAL_get(4));
}

TEST_F(CollisionMaterials, FlagLines) {
    struct Case {
        std::vector<std::vector<std::string>> lines;
        uint32_t flags;
    };
    // A second line replaces the first instead of adding to it, so camera and cover followed by
    // bullet leaves bullet alone. An unknown name is skipped without spoiling its neighbours; on a
    // line of its own it leaves no flags.
    const Case cases[] = {
        {{{"camera", "cover"}}, COLLISMATERIAL_FLAG_CAMERA | COLLISMATERIAL_FLAG_COVER},
        {{{"camera", "cover"}, {"bullet"}}, COLLISMATERIAL_FLAG_BULLET},
        {{{"bullet", "no_such_flag", "Player"}}, COLLISMATERIAL_FLAG_BULLET | COLLISMATERIAL_FLAG_PLAYER},
        {{{"no_such_flag"}}, 0},
        {{{"cover"}, {}}, COLLISMATERIAL_FLAG_COVER},  // a line without names changes nothing
    };
    IniTextWriter ini;
    // Each case gets its own section, so case i is read back as material i although the sections
    // share a name.
    for (const Case& c : cases) {
        ini.section("M");
        for (const auto& line : c.lines) ini.line("primitive_collision", line);
    }
    loadText(ini.text());
    ASSERT_EQ(COLLISMATERIAL_count(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(COLLISMATERIAL_get(i)->queryFlags, cases[i].flags) << i;
    }
}

TEST_F(CollisionMaterials, ImpactSoundLines) {
    struct Case {
        std::vector<std::vector<std::string>> lines;
        std::vector<std::string> sounds;
    };
    // A sound line is the key, a bank and one to five samples, so 3 to 7 tokens; any other length
    // is ignored as a whole. A later line overwrites slots from the first on and leaves the rest:
    // three sounds from B, then one from C, give C/T1, B/S2, B/S3 and still a count of 3.
    const Case cases[] = {
        {{}, {}},
        {{{"B", "S1", "S2", "S3"}}, {"B/S1", "B/S2", "B/S3"}},
        {{{"B", "S1", "S2", "S3", "S4", "S5"}}, {"B/S1", "B/S2", "B/S3", "B/S4", "B/S5"}},
        {{{"B", "S1", "S2", "S3", "S4", "S5", "S6"}}, {}},  // 8 tokens: not a sound line
        {{{"B"}}, {}},                                      // a bank alone
        {{{"B", "S1", "S2", "S3"}, {"C", "T1"}}, {"C/T1", "B/S2", "B/S3"}},
        {{{"B", "S1", "S2", "S3"}, {"B"}, {"B", "S1", "S2", "S3", "S4", "S5", "S6", "S7"}}, {"B/S1", "B/S2", "B/S3"}},
    };
    IniTextWriter ini;
    for (const Case& c : cases) {
        ini.section("M");
        for (const auto& line : c.lines) ini.line("bullet_sound", line);
    }
    loadText(ini.text());
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const COLLISMATERIAL* m = COLLISMATERIAL_get(i);
        ASSERT_EQ(m->impactSoundCount, static_cast<int32_t>(cases[i].sounds.size())) << i;
        // Runs over all slots, so those past the count are shown to be empty as well.
        for (int32_t s = 0; s < COLLISMATERIAL_IMPACT_SOUNDS; ++s) {
            const std::string expected = s < m->impactSoundCount ? cases[i].sounds[static_cast<size_t>(s)] : "";
            EXPECT_EQ(soundOf(m->impactSounds[s]), expected) << i << " slot " << s;
        }
    }
}

TEST_F(CollisionMaterials, RandomImpactSoundPicksAmongTheFilledOnes) {
    CollisMaterial three = named("THREE");
    three.bulletSoundBank = "B";
    three.bulletSounds = {"S1", "S2", "S3"};
    loadMaterials({three, named("NONE")});
    COLLISMATERIAL* m = COLLISMATERIAL_get(0);
    std::set<GAMESOUND*> picked;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        // The pick is the draw modulo the number of filled slots. With three sounds a draw of 7
        // gives slot 1, and the empty slots 3 and 4 cannot come up.
        const uint32_t expected = firstDraw(seed) % 3u;
        RAND_seed(seed);
        GAMESOUND* sound = COLLISMATERIAL_pickImpactSound(m, -1);
        EXPECT_EQ(sound, &m->impactSounds[expected]) << seed;
        picked.insert(sound);
    }
    // Guards the loop itself: the sixty seeds have to reach every filled slot, or the comparisons
    // would say little.
    EXPECT_EQ(picked.size(), 3u);
    // A variant of 0 or more is taken as the slot itself, without regard to the count, so 3 and 4
    // give empty references here.
    for (int32_t variant = 0; variant < COLLISMATERIAL_IMPACT_SOUNDS; ++variant) {
        EXPECT_EQ(COLLISMATERIAL_pickImpactSound(m, variant), &m->impactSounds[variant]);
    }
    // Without sounds the pick is the first, empty reference, and nothing is drawn.
    COLLISMATERIAL* none = COLLISMATERIAL_get(1);
    // With a count of 0 there is nothing to take a remainder by, so the pick has to return before
    // drawing. The generator must still stand at the seed's first number.
    const uint32_t first = firstDraw(5);
    RAND_seed(5);
    GAMESOUND* sound = COLLISMATERIAL_pickImpactSound(none, -1);
    EXPECT_EQ(sound, &none->impactSounds[0]);
    EXPECT_EQ(sound->bank, nullptr);
    EXPECT_EQ(RAND_next(), first);
    // There are five slots, so 5 is the first variant outside them.
    EXPECT_DEATH(COLLISMATERIAL_pickImpactSound(m, 5), "variant 5 out of range");
}

TEST_F(CollisionMaterials, ShortAndUnknownLinesChangeNothing) {
    IniTextWriter ini;
    ini.section("M");
    // These three lines set values other than the defaults, so a later line that wrongly reset one
    // would be noticed.
    ini.line("collision_opacity", {"55"});
    ini.line("type", {"liquid"});
    ini.line("ricochet_react", {"reflect"});
    ini.line("bullet_particle", {"only_a_name"});  // needs a second name
    ini.line("footstep_particle", {"only_a_name"});
    ini.line("footstep_sound", {"BANK"});
    ini.line("bullet_decal");
    // A word the key does not know keeps the earlier reflect; the type lines below keep liquid in
    // the same way.
    ini.line("ricochet_react", {"sideways"});
    ini.line("type", {"gas"});
    ini.line("type");
    ini.line("not_a_key", {"1"});
    ini.line("static_friction");  // a number key without its value stores 0
    ini.line("ricochet_chance");
    loadText(ini.text());
    const COLLISMATERIAL* m = COLLISMATERIAL_get(0);
    EXPECT_EQ(m->collidePercent, 55);
    EXPECT_EQ(m->type, COLLISMATERIAL_TYPE_LIQUID);
    EXPECT_EQ(m->ricochetReact, COLLISMATERIAL_RICOCHET_REFLECT);
    // The default is 0.6, so 0 shows that the line without a value was stored and not skipped.
    EXPECT_EQ(m->coefficient1, 0.0f);
    EXPECT_EQ(m->ricochetChance, 0);
    EXPECT_TRUE(recorder.found.empty());
    EXPECT_TRUE(recorder.decals.empty());
    // The footstep line named a bank but no sample, and it must not have reached the sound finder
    // at all.
    EXPECT_TRUE(recorder.banks.empty());
}

// A number a material cannot use is refused naming the file, the line, the material and the key,
// and the material keeps what it had: nan or a value no float holds for a coefficient, a
// percentage past 0..100 or not whole.
TEST_F(CollisionMaterials, NumbersAMaterialCannotUseAreRefusedNamingTheLine) {
    struct Case {
        const char* line;
        const char* takes;  // empty when taken
    };
    // 1e39 is a valid number but lies above the largest float, about 3.4e38. 1e10 would not fit a
    // 32-bit integer, so it has to be refused before any conversion rather than wrapped into
    // range.
    const Case cases[] = {
        {"static_friction 0.4", ""},
        {"static_friction nan", "one number"},
        {"dynamic_friction 1e39", "one number"},
        {"rolling_resistance slow", "one number"},
        {"collision_opacity 40", ""},
        {"collision_opacity 1e10", "a whole percentage of 0 to 100"},
        {"collision_opacity -5", "a whole percentage of 0 to 100"},
        {"collision_opacity 50.5", "a whole percentage of 0 to 100"},
        {"ricochet_chance 101", "a whole percentage of 0 to 100"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new table, so the values checked below are those of its own
        // load.
        COLLISMATERIAL_free();
        testing::internal::CaptureStderr();
        loadText(std::string("; materials\n[M]\n") + c.line + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        const COLLISMATERIAL* m = COLLISMATERIAL_get(0);
        // For a number that is taken, silence is all this test asks; other tests check the stored
        // values.
        if (c.takes[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        const std::string line(c.line);
        EXPECT_NE(
            said.find("collis.ini line 3: [M] " + line + " is refused: it takes " + c.takes + "; the material keeps "),
            std::string::npos)
            << said;
        // The first line break is also the last character, so there is exactly one message, on one
        // line.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        EXPECT_EQ(said.rfind("COLLISMATERIAL > ", 0), 0u) << said;
        // The section has no other key, so what the material keeps are the defaults, whichever key
        // was refused.
        EXPECT_FLOAT_EQ(m->coefficient1, 0.6f) << c.line;
        EXPECT_FLOAT_EQ(m->coefficient2, 1.3f) << c.line;
        EXPECT_EQ(m->coefficient3, 0.0f) << c.line;
        EXPECT_EQ(m->collidePercent, 100) << c.line;
        EXPECT_EQ(m->ricochetChance, 0) << c.line;
    }
}

TEST_F(CollisionMaterials, LongValuesAreCutToTheirField) {
    const std::string longName(400, 'x');
    CollisMaterial m = named("LONG");
    m.bulletParticle = CollisParticle{longName, longName, std::nullopt};
    m.bulletDecal = longName;
    m.bulletSoundBank = longName;
    // The y lies beyond the cut. If it turned up in the recorded sample name, the name would not
    // have been shortened from its end.
    m.bulletSounds = {longName + "y"};
    loadMaterials({m});
    const std::string cut(COLLISMATERIAL_TEXT_LENGTH, 'x');
    // The names are cut before the services see them, so an effect or decal with a longer name is
    // looked up under its shortened form.
    EXPECT_EQ(recorder.found, std::vector<std::string>{cut});
    EXPECT_EQ(recorder.decals, std::vector<std::string>{cut});
    EXPECT_EQ(soundOf(COLLISMATERIAL_get(0)->impactSounds[0]), cut + "/" + cut);
}

TEST_F(CollisionMaterials, SameNamedSectionsAreTwoMaterials) {
    CollisMaterial a = named("TWICE");
    a.collisionOpacity = 10;
    // Differs from the first in case alone, so both names hash alike.
    CollisMaterial b = named("twice");
    b.collisionOpacity = 20;
    loadMaterials({a, b});
    ASSERT_EQ(COLLISMATERIAL_count(), 2u);
    // The sections are not merged: one name can stand for two materials, and the index tells them
    // apart, not the hash.
    EXPECT_EQ(COLLISMATERIAL_get(0)->nameHash, COLLISMATERIAL_get(1)->nameHash);
    EXPECT_EQ(COLLISMATERIAL_get(0)->collidePercent, 10);
    EXPECT_EQ(COLLISMATERIAL_get(1)->collidePercent, 20);
}

TEST_F(CollisionMaterials, ReadFileAddsTheSeparatorOnlyWhenMissing) {
    writeHostFile("mats/collis.ini", "[ONE]\n[TWO]\n");
    // The table is not freed between these reads. The count stays at 2 instead of growing to 4, so
    // a read replaces the table and does not add to it.
    for (const char* folder : {"mats", "mats/", "mats\\"}) {
        COLLISMATERIAL_readFile(folder);
        EXPECT_EQ(COLLISMATERIAL_count(), 2u) << folder;
    }
}

TEST_F(CollisionMaterials, UnregisteredServicesLeaveReferencesEmpty) {
    // Takes back the fakes that the fixture registered, before anything is loaded.
    COLLISMATERIAL_setServices(nullptr);
    loadMaterials(tools::sampleCollisMaterials());
    for (uint32_t i = 0; i < COLLISMATERIAL_count(); ++i) {
        const COLLISMATERIAL* m = COLLISMATERIAL_get(i);
        EXPECT_EQ(m->impactParticle, nullptr);
        EXPECT_EQ(m->impactDecal, nullptr);
        EXPECT_EQ(m->footstepParticle, nullptr);
        for (const GAMESOUND& s : m->impactSounds) {
            EXPECT_EQ(s.bank, nullptr);
            // An untouched reference has sample -1, since 0 would be a valid sample number.
            EXPECT_EQ(s.sample, -1);
        }
    }
}

// The table finds no sound by itself: until the game registers its audio's finder, every
// reference stays empty even with the named bank open (the game's finder is tested with
// the game audio).
using CollisionMaterialSounds = soundtest::SoundTest;

TEST_F(CollisionMaterialSounds, WithoutARegisteredFinderNoSoundIsFoundEvenInOpenBanks) {
    // The services are global and this fixture does not set them, so the test clears them itself.
    COLLISMATERIAL_setServices(nullptr);
    open();
    const tools::PcmSound tone = tools::makeSine(soundtest::kRate, 1, 100, 1000, 20);
    writeBank("FX", {{"HIT1", tone, soundtest::unattenuated(), {}}, {"HIT2", tone, soundtest::unattenuated(), {}}});
    // The bank has to be really open, or the empty references below would prove nothing.
    ASSERT_NE(SOUND_loadBankInMemory("FX"), nullptr);
    CollisMaterial m;
    m.name = "M";
    m.bulletSoundBank = "FX";
    m.bulletSounds = {"HIT1", "HIT2"};
    m.footstepSoundBank = "FX";
    m.footstepSound = "HIT1";
    const std::string text = tools::writeCollisIni({m});
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.data(), text.size()));
    COLLISMATERIAL_readIni(ini.get());
    const COLLISMATERIAL* read = COLLISMATERIAL_get(0);
    // The count comes from the names on the line, not from what was found: it is 2 although both
    // references are empty. Code that plays a picked sound has to check its bank.
    EXPECT_EQ(read->impactSoundCount, 2);
    for (const GAMESOUND& s : read->impactSounds) {
        EXPECT_EQ(s.bank, nullptr);
        EXPECT_EQ(s.sample, -1);
        EXPECT_EQ(s.voice, -1);
    }
    EXPECT_EQ(read->footstepSound.bank, nullptr);
    EXPECT_EQ(read->footstepSound.sample, -1);
    // This fixture knows nothing of the material table, so the test frees it here; left loaded, it
    // would spoil the test of a lookup before loading.
    COLLISMATERIAL_free();
}

// The sample data tree's table is the writer's sample, and reads as written.
TEST_F(CollisionMaterials, SampleTableIsTheWritersAndLoads) {
    const std::string sample = tools::writeCollisIni(tools::sampleCollisMaterials());
    // Compared byte for byte, so a change to the writer or its sample needs the data file written
    // again, and an edit to the file alone fails here.
    EXPECT_EQ(readSourceFile("data/global/inis/collis.ini"), sample);
    loadText(sample);
    const auto materials = tools::sampleCollisMaterials();
    ASSERT_EQ(COLLISMATERIAL_count(), materials.size());
    int found = 0;
    for (uint32_t i = 0; i < COLLISMATERIAL_count(); ++i) {
        const COLLISMATERIAL* m = COLLISMATERIAL_get(i);
        EXPECT_EQ(m->nameHash, STRING_hashNoCase(0, materials[i].name.c_str()));
        // The count must match the writer's list for each material, so no sample line may have
        // more sounds than there are slots.
        EXPECT_EQ(m->impactSoundCount, static_cast<int32_t>(materials[i].bulletSounds.size()));
        if (m->nameHash == NAMEID("WATER")) {
            ++found;
            EXPECT_EQ(m->type, COLLISMATERIAL_TYPE_LIQUID);
            // With 0 percent the roll answers false without a draw: water stops nothing.
            EXPECT_EQ(m->collidePercent, 0);
        }
        if (m->nameHash == NAMEID("MOVING")) ++found;
    }
    // WATER and MOVING have to be in the table, once each; without this count the checks inside
    // the loop could pass by not running.
    EXPECT_EQ(found, 2);
}

// The fuzz target's seed files are the writer's.
TEST(CollisionMaterial, FuzzSeedsAreWriterOutput) {
    const auto seeds = tools::collisIniFuzzSeeds();
    for (const auto& [name, text] : seeds) {
        // Reads each seed from the corpus by its name, so a missing or changed file fails with
        // that name.
        EXPECT_EQ(readSourceFile("tests/fuzz/corpus/collis_ini/" + name), text) << name;
    }
    // The loop above cannot see a file that no seed stands for. Counting the folder's entries
    // catches such leftovers, for example after a seed is renamed.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VANTREL_SOURCE_DIR) /
                                                                 "tests/fuzz/corpus/collis_ini")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(static_cast<size_t>(files), seeds.size());
}

}  // namespace
