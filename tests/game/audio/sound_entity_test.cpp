// Sound entities over the game audio: range with its one-second grace, the
// four cell kinds against the listener's cell and the portals, and what the
// mix receives.
#include <gtest/gtest.h>

#include <string>

#include "base/text/ini_file.h"
#include "game/audio/game_audio_fixture.h"
#include "game/audio/sound_entity.h"
#include "game/audio/standins_sound_entity.h"
#include "game/nav/nav_sections.h"
#include "lib/ini_text_writer.h"

namespace {

class SoundEntities : public GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        startAudio();
        room_ = SOUNDSTANDIN_addCell("room", VEC3{0, 0, 0}, VEC3{10, 10, 10});
        hall_ = SOUNDSTANDIN_addCell("hall", VEC3{10, 0, 0}, VEC3{20, 10, 10});
        yard_ = SOUNDSTANDIN_addCell("yard", VEC3{20, 0, 0}, VEC3{30, 10, 10});
        door_ = SOUNDSTANDIN_addPortal("door", true);
        gate_ = SOUNDSTANDIN_addPortal("gate", true);
        SOUNDSTANDIN_setListener(VEC3{5, 5, 5}, room_);
        // The entities' frame outlives a test: an entity made now is stamped as updated in the
        // frame before, and the next step must be a frame after it.
        frame_ = 1;
        ENTITY_setFrame(frame_, 0.0f);
    }
    void TearDown() override {
        SOUNDENTITY::DestroyManager();
        SOUNDSTANDIN_reset();
        GameAudioFixture::TearDown();
    }

    // One sound entity from its section text.
    static SoundEntity* make(const std::string& type,
                             const std::vector<std::pair<std::string, std::vector<std::string>>>& extra = {},
                             const std::string& sample = "engine") {
        tools::IniTextWriter ini;
        ini.section("hum");
        ini.line("pos", {"5", "5", "-5"});  // "-" negates: z is -5
        ini.line("bank", {"global_effects"});
        ini.line("sound_name", {sample});
        ini.line("active", {"on"});
        ini.line("distance", {"8"});
        ini.line("type", {type});
        for (const auto& [key, values] : extra) ini.line(key, values);
        SoundEntity* made = nullptr;
        NAVTEST_feed<SOUNDENTITY_DESCRIPTION>(ini.text(), SOUNDENTITY::ReadKey,
                                              [&made](SOUNDENTITY_DESCRIPTION* description, const std::string& name) {
                                                  made = SOUNDENTITY::Create(name.c_str(), description);
                                              });
        return made;
    }

    // One frame of the sound entities and the audio.
    void step(float dt = 0.25f) {
        ENTITY_setFrame(++frame_, dt);
        SOUNDENTITY::UpdateAll(dt);
        frame(dt);
    }

    static bool playing(const SoundEntity* entity) {
        return (entity->soundFlags & SOUNDENTITY_PLAYING) != 0 && SOUND_isPlaying(entity->sound.voice);
    }

    CELL* room_ = nullptr;
    CELL* hall_ = nullptr;
    CELL* yard_ = nullptr;
    PORTAL* door_ = nullptr;
    PORTAL* gate_ = nullptr;
    uint32_t frame_ = 0;
};

TEST_F(SoundEntities, SectionKeysFillTheEntity) {
    SoundEntity* hum = make("cell-", {{"cell1", {"hall", "door", "gate"}}, {"cellar", {"yard"}}, {"cell3", {}}});
    ASSERT_NE(hum, nullptr);
    EXPECT_EQ(hum->position.z, -5.0f);
    EXPECT_EQ(hum->kind, SOUNDENTITY_CELL_MINUS);
    EXPECT_FLOAT_EQ(hum->rangeSquared, 64.0f);
    EXPECT_EQ(hum->lists[0].cell, hall_);
    EXPECT_EQ(hum->lists[0].portals[0], door_);
    EXPECT_EQ(hum->lists[0].portals[1], gate_);
    EXPECT_EQ(hum->lists[0].portals[2], nullptr);
    EXPECT_EQ(hum->lists[1].cell, yard_);
    EXPECT_EQ(hum->lists[2].cell, nullptr);  // a cell line without a word is no list
    EXPECT_EQ(hum->cell, nullptr);           // (5, 5, -5) lies in no cell
    EXPECT_NE(hum->sound.bank, nullptr);     // names are upper-cased to find the sound

    SOUNDENTITY_DESCRIPTION bare{};
    SoundEntity* quiet = SOUNDENTITY::Create("quiet", &bare);
    EXPECT_FLOAT_EQ(quiet->rangeSquared, 25.0f);  // no distance: 5 units
    EXPECT_NE(quiet->flags & ENTITY_FLAG_FROZEN, 0u);
}

TEST_F(SoundEntities, LeavingTheRangeIsForgivenForOneSecond) {
    SoundEntity* hum = make("world");
    SOUNDSTANDIN_setListener(VEC3{5, 5, -5}, nullptr);
    step();
    ASSERT_TRUE(playing(hum));
    const int32_t voice = hum->sound.voice;
    // Out of range: plays on for a second of game time, coming back resets the count.
    SOUNDSTANDIN_setListener(VEC3{100, 0, 0}, nullptr);
    for (int i = 0; i < 4; ++i) step();
    EXPECT_TRUE(playing(hum));
    SOUNDSTANDIN_setListener(VEC3{5, 5, 0}, room_);
    step();
    EXPECT_EQ(hum->outOfRangeTime, 0.0f);
    SOUNDSTANDIN_setListener(VEC3{100, 0, 0}, nullptr);
    for (int i = 0; i < 4; ++i) step();
    EXPECT_TRUE(playing(hum));
    EXPECT_EQ(hum->sound.voice, voice);  // never restarted
    step();
    EXPECT_FALSE(playing(hum));
    EXPECT_EQ(hum->sound.voice, -1);
    EXPECT_FALSE(SOUND_isPlaying(voice));
}

TEST_F(SoundEntities, KindsFollowTheListenersCellAndThePortals) {
    struct Case {
        const char* type;
        int listenerCell;  // 0 room, 1 hall, 2 yard
        bool doorPasses;
        bool plays;
    };
    const Case
        kCases[] =
            {
                {"cell", 0, true, true},    {"cell", 1, true, false},
                {"cell+", 1, true, false},  // every portal of the hall's list passes
                {"cell+", 1, false, true},  {"cell+", 2, true, true},
                {"cell-", 0, true, true},   {"cell-", 1, false, true},
                {"cell-", 1, true, false},  // a passing portal: the hall hears it some other way
                {"cell-", 2, false, false}, {"world", 2, true, true},
            };
    for (const Case& c : kCases) {
        SOUNDENTITY::DestroyManager();
        SOUNDSTANDIN_setPortalPasses(door_, c.doorPasses);
        SoundEntity* hum = make(c.type, {{"cell", {"hall", "door"}}});
        hum->position = VEC3{5, 5, 5};
        hum->cell = room_;
        CELL* const cells[] = {room_, hall_, yard_};
        SOUNDSTANDIN_setListener(VEC3{9, 5, 5}, cells[c.listenerCell]);
        step();
        EXPECT_EQ(playing(hum), c.plays) << c.type << " door " << c.doorPasses;
    }
}

TEST_F(SoundEntities, ADisabledEntityIsSilentUntilEnabledAndAMissingSoundStaysSilent) {
    SoundEntity* hum = make("world", {{"active", {"off"}}});
    SOUNDSTANDIN_setListener(VEC3{5, 5, -5}, nullptr);
    step();
    EXPECT_FALSE(playing(hum));
    hum->soundFlags |= SOUNDENTITY_IN_RANGE;
    hum->Enable(true);
    EXPECT_TRUE(playing(hum));
    const int32_t voice = hum->sound.voice;

    // The mix carries the loop while it plays and goes quiet once it stopped.
    DSOUND_clearCapture();
    tick(4);
    EXPECT_GT(soundtest::peakOf(DSOUND_getCapture(), 0, DSOUND_getCapture().size()), 0);
    hum->Enable(false);
    EXPECT_FALSE(SOUND_isPlaying(voice));
    tick(60);  // the fade-out runs its course
    DSOUND_clearCapture();
    tick(4);
    EXPECT_EQ(soundtest::peakOf(DSOUND_getCapture(), 0, DSOUND_getCapture().size()), 0);

    SoundEntity* mute = make("world", {}, "no_such_sound");
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->sound.bank, nullptr);
    step();
    EXPECT_FALSE(playing(mute));
}

}  // namespace
