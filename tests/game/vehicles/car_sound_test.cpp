/*
 * Checks how a car's sound names become loaded slots, and how UpdateSound starts, renews and stops
 * a loop as speed, driver and shown picture change. The fixture adds the car manager to the audio
 * fixture, and carWithSounds builds a car with its slots filled. Tests set the speed by hand and
 * call UpdateSound, which carries soundState and soundHandle from call to call, so the order of
 * calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../audio/game_audio_fixture.h"
#include "game/vehicles/car.h"
#include "shown_pip_page.h"

namespace {

class CarSound : public GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        CCar::Init();
        startAudio();
    }
    void TearDown() override {
        CCar::Unload();
        GameAudioFixture::TearDown();
    }

    // A car without a car file, given its sound names.
    static CCar* carWithSounds(const char* name, const char* const (&sounds)[CAR_SOUND_NAMES]) {
        CCar* car = CCar::NewInstance(name);
        car->Build();
        // The names must be in the rig before LoadSounds, which fills soundSlots from them.
        for (int i = 0; i < CAR_SOUND_NAMES; ++i)
            std::snprintf(car->rig->soundNames[i], sizeof car->rig->soundNames[i], "%s", sounds[i]);
        car->LoadSounds();
        return car;
    }

    static int32_t sampleOf(const char* name) {
        GAMESOUND ref;
        GAMESOUND_init(&ref);
        AUDIO::FindEffect("STREAMS", name, &ref);
        return ref.sample;
    }
};

TEST_F(CarSound, NamesThreeAndFourGoToSlotsFourAndThree) {
    const char* const sounds[CAR_SOUND_NAMES] = {"WIND", "", "WIND", "RAIN", "WIND"};
    CCar* car = carWithSounds("saloon", sounds);
    // Two failed lookups could compare equal, so RAIN must be found before the slots are checked.
    ASSERT_GE(sampleOf("RAIN"), 0);
    // RAIN is entry 3 of the array and lands in slot 4; entry 4, WIND, lands in slot 3.
    EXPECT_EQ(car->soundSlots[4].sample, sampleOf("RAIN"));
    EXPECT_EQ(car->soundSlots[3].sample, sampleOf("WIND"));
    EXPECT_EQ(car->soundSlots[0].sample, sampleOf("WIND"));
    EXPECT_EQ(car->soundSlots[1].bank, nullptr);  // an empty name finds nothing
}

TEST_F(CarSound, AStoppedCarIsSilentAndItsSoundStartsAgainWhenItMoves) {
    const char* const sounds[CAR_SOUND_NAMES] = {"", "", "WIND", "RAIN", ""};
    CCar* car = carWithSounds("saloon", sounds);
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_SILENT);
    EXPECT_EQ(car->soundHandle, 0u);

    car->speed = 20.0f;
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_MOVING);
    const uint32_t moving = car->soundHandle;
    ASSERT_EQ(AUDIO::IsHandleValid(moving), 1);
    // Renewed every frame, the lease never runs out.
    for (int i = 0; i < 60; ++i) {
        frame();
        car->UpdateSound();
        ASSERT_EQ(AUDIO::IsHandleValid(moving), 1) << i;
    }
    car->speed = 0.0f;
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_SILENT);
    EXPECT_EQ(AUDIO::IsHandleValid(moving), 0);
    car->speed = 5.0f;
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_MOVING);
    EXPECT_EQ(AUDIO::IsHandleValid(car->soundHandle), 1);

    // With a live driver and a picture shown the other loop plays; paused, nothing changes.
    CCar* driver = CCar::NewInstance("driver");
    // CCar has a type member of its own, so the entity kind needs the qualified name.
    driver->CELL_ENTITY::type = CELL_ENTITY_PLAYER;
    car->SetDriver(driver, 0, 10.0f);
    ShownPipPage shown;
    // Driver and picture already call for the other loop, so staying at MOVING shows that the
    // pause holds the change back.
    GAME_STATE.paused = 1;
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_MOVING);
    GAME_STATE.paused = 0;
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_MOVING_SHOWN);
    EXPECT_EQ(AUDIO::IsHandleValid(car->soundHandle), 1);
}

TEST_F(CarSound, ALapsedSoundDropsToSilentSoThatTheNextFrameStartsItAgain) {
    const char* const sounds[CAR_SOUND_NAMES] = {"", "", "WIND", "", ""};
    CCar* car = carWithSounds("saloon", sounds);
    car->speed = 20.0f;
    car->UpdateSound();
    const uint32_t first = car->soundHandle;
    AUDIO::StopSound(first);
    // Speed is still 20, but the update that finds the handle dead only drops the state; starting
    // again takes a second call.
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_SILENT);
    car->UpdateSound();
    EXPECT_EQ(car->soundState, CAR_SOUND_MOVING);
    EXPECT_EQ(AUDIO::IsHandleValid(car->soundHandle), 1);
}

}  // namespace
