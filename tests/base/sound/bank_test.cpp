// Loading, finding and unloading banks from files made by the bank writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sound/sound_test_support.h"

using soundtest::SoundSpec;
using soundtest::SoundTest;

namespace {

// The order fixes the indices the tests use: "Door" is sound 0 and "Shot" is sound 1.
std::vector<SoundSpec> twoSounds() {
    return {
        {"Door", tools::makeConstant(soundtest::kRate, 1, 2000, 1000), soundtest::unattenuated(), {}},
        {"Shot", tools::makeSine(soundtest::kRate, 1, 3000, 8000, 50), soundtest::unattenuated(1), {}},
    };
}

// Adds nothing to SoundTest; it only gives these tests their own suite name. The tests open the
// library, write a .wsb table and a .wwb wave bank under one path prefix, and load both by that
// prefix.
class SoundBank : public SoundTest {};

TEST_F(SoundBank, ResidentBankLoadsOnceAndFindsItsSounds) {
    open();
    const std::string prefix = writeBank("EFFECTS", twoSounds());
    SOUND_BANK* bank = SOUND_loadBankInMemory(prefix.c_str());
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(SOUND_isBankStreamed(bank));
    EXPECT_EQ(SOUND_loadBankInMemory(prefix.c_str()), bank);  // already loaded under its name
    EXPECT_EQ(SOUND_findBank("EFFECTS"), bank);               // found without the directory
    EXPECT_EQ(SOUND_findBank("effects"), nullptr);            // names keep their case
    EXPECT_EQ(SOUND_findSample(bank, "Shot"), 1);
    EXPECT_EQ(SOUND_findSample(bank, "Missing"), -1);
    // Starts at a value neither lookup returns, so the 0 and the later -1 must both have been
    // written, the -1 even though the call fails.
    int index = 7;
    EXPECT_EQ(SOUND_findSampleInBank("Door", bank, &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(SOUND_findSampleInBank("Missing", bank, &index), E_FAIL);
    EXPECT_EQ(index, -1);

    const auto sizes = static_cast<uint32_t>(std::filesystem::file_size(hostPath(prefix) + ".wsb") +
                                             std::filesystem::file_size(hostPath(prefix) + ".wwb"));
    // A resident bank counts as the full size of its two files. The second load above returned the
    // same bank and must not have counted them again.
    EXPECT_EQ(SOUND_getMemoryUsed(), sizes);
    SOUND_unloadBank(bank);
    EXPECT_EQ(SOUND_getMemoryUsed(), 0u);
    EXPECT_EQ(SOUND_findBank("EFFECTS"), nullptr);
}

TEST_F(SoundBank, StreamedBankPlaysFromItsOpenFile) {
    open();
    const std::string prefix = writeBank("STREAMS", twoSounds(), 1);
    // A stream-only wave bank is refused resident and accepted streamed.
    EXPECT_EQ(SOUND_loadBankInMemory(prefix.c_str()), nullptr);
    SOUND_BANK* bank = SOUND_loadBank(prefix.c_str());
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(SOUND_isBankStreamed(bank));
    const int32_t handle = SOUND_play2D(bank, 0);
    ASSERT_NE(handle, SOUND_NO_HANDLE);
    char usage[128];
    SOUND_formatVoiceUsage(usage, sizeof usage);
    // After "CU:" comes one character per voice, and a free voice shows as a dot. The first voice
    // plays from the streamed bank and shows as '!'.
    EXPECT_EQ(std::string(usage).substr(0, 4), "CU:!");
    EXPECT_EQ(std::string(usage).size(), 3u + SOUND_VOICES);
}

TEST_F(SoundBank, BadBankIsRefusedAndLeavesItsSlotFree) {
    open();
    const std::string prefix = writeBank("BROKEN", twoSounds());
    // Cut the wave bank inside its last wave: its data would run past the end.
    std::filesystem::resize_file(hostPath(prefix) + ".wwb", std::filesystem::file_size(hostPath(prefix) + ".wwb") - 2);
    // The cut takes 2 bytes, one 16-bit sample of "Shot". Both ways of loading must refuse it,
    // then leave no name to find and no memory in use.
    EXPECT_EQ(SOUND_loadBankInMemory(prefix.c_str()), nullptr);
    EXPECT_EQ(SOUND_loadBank(prefix.c_str()), nullptr);
    EXPECT_EQ(SOUND_findBank("BROKEN"), nullptr);
    EXPECT_EQ(SOUND_getMemoryUsed(), 0u);
    EXPECT_EQ(SOUND_loadBank(path("NOWHERE").c_str()), nullptr);

    // All 50 slots are still there for good banks; the 51st load fails.
    const std::string good = writeBank("GOOD", twoSounds());
    std::vector<std::string> names;
    // The three failed loads above must not have kept a slot, or one of these loads would fail.
    // The copies have the same contents under different file names, so each has to count as a bank
    // of its own.
    for (int i = 0; i < SOUND_BANK_SLOTS; ++i) {
        names.push_back(path("B" + std::to_string(i)));
        std::filesystem::copy_file(hostPath(good) + ".wsb", hostPath(names.back()) + ".wsb");
        std::filesystem::copy_file(hostPath(good) + ".wwb", hostPath(names.back()) + ".wwb");
        EXPECT_NE(SOUND_loadBankInMemory(names.back().c_str()), nullptr) << i;
    }
    // "GOOD" was written but not loaded before, so this call cannot be answered with an existing
    // bank and needs a free slot.
    EXPECT_EQ(SOUND_loadBankInMemory(good.c_str()), nullptr);
}

TEST_F(SoundBank, SoundWhoseWaveBankIsNotLoadedDoesNotPlay) {
    open();
    // The table names waves of "ELSEWHERE", which is never loaded.
    tools::SoundTable table = tools::soundTableForWaves("ELSEWHERE", {"Lost"}, soundtest::unattenuated(), {});
    // The table and the wave bank share the prefix ORPHAN, so the pair loads, but the table's
    // sound points at waves of another bank.
    ASSERT_TRUE(tools::writeFile(hostPath("ORPHAN.wsb"), tools::writeSoundTable(table)));
    ASSERT_TRUE(
        tools::writeFile(hostPath("ORPHAN.wwb"),
                         tools::writeWaveBank("ORPHAN", {{tools::makeConstant(soundtest::kRate, 1, 10, 1), 0, 0}})));
    SOUND_BANK* bank = SOUND_loadBankInMemory(path("ORPHAN").c_str());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(SOUND_play2D(bank, 0), SOUND_NO_HANDLE);
    const float at[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(SOUND_play(at, bank, 0, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_play(at, bank, 5, 0), SOUND_NO_HANDLE);  // no such sound
    EXPECT_EQ(SOUND_play(at, bank, -1, 0), SOUND_NO_HANDLE);
    EXPECT_EQ(SOUND_play(at, nullptr, 0, 0), SOUND_NO_HANDLE);
    // A refused play must leave nothing behind: no buffer here, and no voice marked in use below.
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
    char usage[128];
    SOUND_formatVoiceUsage(usage, sizeof usage);
    EXPECT_EQ(std::string(usage), "CU:" + std::string(SOUND_VOICES, '.'));

    // Once the wave bank is there, the same sound plays.
    writeBank("ELSEWHERE", {{"Other", tools::makeConstant(soundtest::kRate, 1, 10, 1), {}, {}}});
    ASSERT_NE(SOUND_loadBank(path("ELSEWHERE").c_str()), nullptr);
    // The orphan bank was not loaded again, so its wave bank must be looked up when the sound is
    // played rather than when the table is loaded.
    EXPECT_NE(SOUND_play2D(bank, 0), SOUND_NO_HANDLE);
}

TEST_F(SoundBank, BankListKeepsNamedResidentBanksOnly) {
    open();
    const std::string a = writeBank("A", twoSounds());
    const std::string b = writeBank("B", twoSounds());
    const std::string c = writeBank("C", twoSounds());
    SOUND_BANK* streamed = SOUND_loadBank(c.c_str());
    ASSERT_NE(streamed, nullptr);
    // The list is a run of names, each ended by a zero byte, with an empty name closing it.
    // Appending '\0' as a char keeps the zeros inside the std::string, and c_str() then points at
    // the whole run.
    const std::string first = a + '\0' + b + '\0' + '\0';
    SOUND_loadBanks(first.c_str());
    SOUND_BANK* bankA = SOUND_findBank("A");
    ASSERT_NE(bankA, nullptr);
    ASSERT_NE(SOUND_findBank("B"), nullptr);
    const std::string second = b + '\0' + '\0';
    // The new list names only B: A is resident and missing from it, so it goes, while B stays
    // loaded.
    SOUND_loadBanks(second.c_str());
    EXPECT_EQ(SOUND_findBank("A"), nullptr);
    EXPECT_NE(SOUND_findBank("B"), nullptr);
    EXPECT_EQ(SOUND_findBank("C"), streamed);  // streamed banks are not the list's business
    SOUND_unloadResidentBanks();
    EXPECT_EQ(SOUND_findBank("B"), nullptr);
    EXPECT_EQ(SOUND_findBank("C"), streamed);
}

// A voice depends on two banks, the one whose table it was started from and the one holding its
// wave. Unloading the second must stop the voice even when the first stays loaded.
TEST_F(SoundBank, UnloadingABankStopsItsVoicesAndOthersUsingItsWaves) {
    open();
    const std::string waves = writeBank("WAVES", twoSounds());
    SOUND_BANK* own = SOUND_loadBankInMemory(waves.c_str());
    // A second table that plays the first bank's waves.
    tools::SoundTable table = tools::soundTableForWaves("WAVES", {"Borrowed"}, soundtest::unattenuated(), {});
    ASSERT_TRUE(tools::writeFile(hostPath("USER.wsb"), tools::writeSoundTable(table)));
    ASSERT_TRUE(tools::writeFile(
        hostPath("USER.wwb"), tools::writeWaveBank("USER", {{tools::makeConstant(soundtest::kRate, 1, 10, 1), 0, 0}})));
    SOUND_BANK* user = SOUND_loadBankInMemory(path("USER").c_str());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(user, nullptr);
    const int32_t mine = SOUND_play2D(own, 0);
    const int32_t borrowed = SOUND_play2D(user, 0);
    ASSERT_TRUE(SOUND_isPlaying(mine));
    ASSERT_TRUE(SOUND_isPlaying(borrowed));
    SOUND_unloadBank(own);
    EXPECT_FALSE(SOUND_isPlaying(mine));
    EXPECT_FALSE(SOUND_isPlaying(borrowed));
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
    tick(3);  // nothing left behind for the service to trip on
    // The USER bank is still loaded, but the waves its table names are gone, so playing fails
    // cleanly with no handle.
    EXPECT_EQ(SOUND_play2D(user, 0), SOUND_NO_HANDLE);
}

}  // namespace
