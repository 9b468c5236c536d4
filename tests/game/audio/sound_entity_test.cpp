// Sound entities over the game audio: range with its one-second grace, the
// four cell kinds against the listener's cell and the doors of the level's
// portals, and what the mix receives.
#include <gtest/gtest.h>

#include <string>

#include "../cells/cells_fixture.h"
#include "base/text/ini_file.h"
#include "game/audio/game_audio_fixture.h"
#include "game/audio/sound_entity.h"
#include "game/nav/nav_sections.h"
#include "lib/ini_text_writer.h"

namespace {

// Three rooms in a row along x: the room and the hall joined by a door, the
// hall and the yard by a gate and by an arch without doors. Doors start shut.
const char* const kSoundCells = R"(
cell room centre=5,5,5 half=5,5,5
ref door
cell hall centre=15,5,5 half=5,5,5
ref door
ref gate
ref arch
cell yard centre=25,5,5 half=5,5,5
ref gate
ref arch
portal door room hall centre=10,5,5 half=0.1,1,1.5
door door_wing door_model
portal gate hall yard centre=20,5,5 half=0.1,1,1.5
door gate_wing door_model
portal arch hall yard centre=20,8,5 half=0.1,1,1.5
)";

class SoundEntities : public GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        startAudio();
        cellstest::openLevel(&pointLights_);
        cellstest::buildLevel(&bin_, kSoundCells);
        room_ = CELL::FindByName(STRING_hashNoCase(0, "room"));
        hall_ = CELL::FindByName(STRING_hashNoCase(0, "hall"));
        yard_ = CELL::FindByName(STRING_hashNoCase(0, "yard"));
        door_ = PORTAL::FindByName("door");
        gate_ = PORTAL::FindByName("gate");
        ASSERT_TRUE(room_ && hall_ && yard_ && door_ && gate_);
        SOUNDENTITY::SetListener(VEC3{5, 5, 5}, room_, nullptr, nullptr);
        // The entities' frame outlives a test: an entity made now is stamped as updated in the
        // frame before, and the next step must be a frame after it.
        frame_ = 1;
        ENTITY_setFrame(frame_, 0.0f);
    }
    void TearDown() override {
        SOUNDENTITY::DestroyManager();
        SOUNDENTITY::ResetListener();
        cellstest::closeLevel(&pointLights_);
        LEVEL_resetSelection();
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
    ENTITY_MANAGER pointLights_{};
    CELLBIN bin_;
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

    // The entity's own cell is the level's cell that holds its position; names that name no
    // cell or portal of the level resolve to none.
    SOUNDENTITY_DESCRIPTION inHall{};
    inHall.position = VEC3{15, 5, 5};
    inHall.listCount = 1;
    inHall.lists[0].cell = STRING_hashNoCase(0, "cellar");
    inHall.lists[0].portals[0] = STRING_hashNoCase(0, "hatch");
    SoundEntity* hall = SOUNDENTITY::Create("in_hall", &inHall);
    EXPECT_EQ(hall->cell, hall_);
    EXPECT_EQ(hall->lists[0].cell, nullptr);
    EXPECT_EQ(hall->lists[0].portals[0], nullptr);
}

TEST_F(SoundEntities, LeavingTheRangeIsForgivenForOneSecond) {
    SoundEntity* hum = make("world");
    SOUNDENTITY::SetListener(VEC3{5, 5, -5}, nullptr, nullptr, nullptr);
    step();
    ASSERT_TRUE(playing(hum));
    const int32_t voice = hum->sound.voice;
    // Out of range: plays on for a second of game time, coming back resets the count.
    SOUNDENTITY::SetListener(VEC3{100, 0, 0}, nullptr, nullptr, nullptr);
    for (int i = 0; i < 4; ++i) step();
    EXPECT_TRUE(playing(hum));
    SOUNDENTITY::SetListener(VEC3{5, 5, 0}, room_, nullptr, nullptr);
    step();
    EXPECT_EQ(hum->outOfRangeTime, 0.0f);
    SOUNDENTITY::SetListener(VEC3{100, 0, 0}, nullptr, nullptr, nullptr);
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
        const char* portal;
        bool open;  // the portal's doors opened
        bool plays;
    };
    const Case kCases[] = {
        {"cell", 0, "door", false, true},   {"cell", 1, "door", false, false},
        {"cell+", 1, "door", false, false},  // every portal of the hall's list is shut
        {"cell+", 1, "door", true, true},   {"cell+", 2, "door", false, true},
        {"cell+", 1, "arch", false, true},  // a portal without doors is never shut
        {"cell-", 0, "door", false, true},  {"cell-", 1, "door", true, true},
        {"cell-", 1, "door", false, false},  // a shut portal: the hall does not hear it
        {"cell-", 1, "arch", false, true},  {"cell-", 2, "door", true, false},
        {"world", 2, "door", false, true},
    };
    for (const Case& c : kCases) {
        SOUNDENTITY::DestroyManager();
        PORTAL::SetDoorsTime(door_, c.open ? 90.0f : 0.0f);
        SoundEntity* hum = make(c.type, {{"cell", {"hall", c.portal}}});
        hum->position = VEC3{5, 5, 5};
        hum->cell = room_;
        CELL* const cells[] = {room_, hall_, yard_};
        SOUNDENTITY::SetListener(VEC3{9, 5, 5}, cells[c.listenerCell], nullptr, nullptr);
        step();
        EXPECT_EQ(playing(hum), c.plays) << c.type << " " << c.portal << " open " << c.open;
    }
}

TEST_F(SoundEntities, ADisabledEntityIsSilentUntilEnabledAndAMissingSoundStaysSilent) {
    SoundEntity* hum = make("world", {{"active", {"off"}}});
    SOUNDENTITY::SetListener(VEC3{5, 5, -5}, nullptr, nullptr, nullptr);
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
