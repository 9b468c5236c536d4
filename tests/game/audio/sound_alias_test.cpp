// The sound name table's aliases: a listed name that a loaded bank holds plays the sound of the
// first name when that one is found too, through handles resolved before the alias as well, and
// the aliases go with the banks.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/sound/library.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_audio_fixture.h"

namespace {

class SoundAliases : public GameAudioFixture {
protected:
    // The volume group of what a 2D play of the named effect starts (-1: nothing plays). The
    // effects bank is group 0 and the music bank group 3, so the group tells whose sound played.
    static int groupOf(const char* bank, const char* effect) {
        const int32_t voice = AUDIO::PlayEffect2D(bank, effect);
        return voice < 0 ? -1 : SOUND_getGroup(voice);
    }
    static int32_t alias(const char* name, std::initializer_list<const char*> listed) {
        std::vector<uint32_t> hashes;
        for (const char* each : listed) hashes.push_back(AUDIO::SoundNameHash(each));
        return AUDIO::AliasSounds(AUDIO::SoundNameHash(name), hashes.data(), static_cast<int32_t>(hashes.size()));
    }
};

TEST_F(SoundAliases, AListedNameTakesTheEntryOfTheFirstName) {
    startAudio();
    ASSERT_EQ(groupOf("GLOBAL_EFFECTS", "BANG"), 0);
    GAMESOUND before;
    AUDIO::FindEffect("GLOBAL_EFFECTS", "ENGINE", &before);

    // Names as a script writes them: any case.
    EXPECT_EQ(alias("calm", {"bang", "Missing", "ENGINE"}), 2) << "a name no bank holds is passed over";
    EXPECT_EQ(AUDIO::GetAliasCount(), 2);
    EXPECT_EQ(groupOf("GLOBAL_EFFECTS", "BANG"), 3);
    AUDIO::PlayHandle2D(&before);
    ASSERT_GE(before.voice, 0);
    EXPECT_EQ(SOUND_getGroup(before.voice), 3) << "a handle found before the alias follows it";
    const float at[3] = {0.0f, 0.0f, 0.0f};
    const int32_t positional = AUDIO::PlayHandleAt(&before, at);
    ASSERT_GE(positional, 0);
    EXPECT_EQ(SOUND_getGroup(positional), 3);
    EXPECT_EQ(groupOf("MUSICBANK", "FIGHT"), 3);
    EXPECT_EQ(groupOf("STREAMS", "WIND"), 1) << "names not listed keep their sounds";
}

TEST_F(SoundAliases, NothingChangesWithoutTheFirstNameAndEntriesAreCopied) {
    startAudio();
    EXPECT_EQ(alias("NOSUCH", {"BANG"}), 0);
    EXPECT_EQ(AUDIO::GetAliasCount(), 0);
    EXPECT_EQ(groupOf("GLOBAL_EFFECTS", "BANG"), 0);

    // ENGINE takes BANG's entry as it stands (WIND's sound); BANG aliased again later does not
    // carry ENGINE along.
    EXPECT_EQ(alias("WIND", {"BANG"}), 1);
    EXPECT_EQ(alias("BANG", {"ENGINE"}), 1);
    EXPECT_EQ(groupOf("GLOBAL_EFFECTS", "ENGINE"), 1);
    EXPECT_EQ(alias("CALM", {"BANG"}), 1);
    EXPECT_EQ(AUDIO::GetAliasCount(), 2) << "an aliased name takes its new entry in its old place";
    EXPECT_EQ(groupOf("GLOBAL_EFFECTS", "BANG"), 3);
    EXPECT_EQ(groupOf("GLOBAL_EFFECTS", "ENGINE"), 1);
}

TEST_F(SoundAliases, TheAliasesGoWithTheBanksAndANameHoldsOneEntry) {
    startAudio();
    EXPECT_EQ(alias("CALM", {"BANG"}), 1);
    AUDIO::Shutdown();
    AUDIO::UnloadBanks();
    EXPECT_EQ(AUDIO::GetAliasCount(), 0);
    startAudio();
    EXPECT_EQ(groupOf("GLOBAL_EFFECTS", "BANG"), 0);

    // Every name aliased to every other one, over and over, holds one entry each.
    const char* names[] = {"BANG", "ENGINE", "WIND", "RAIN", "FIGHT", "SLOWDOWN", "SPEEDUP"};
    for (const char* target : names) {
        for (const char* name : names) alias(target, {name});
    }
    EXPECT_EQ(AUDIO::GetAliasCount(), 7);
}

}  // namespace
