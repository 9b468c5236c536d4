/*
 * Turns in-memory sound descriptions into the bytes of wave banks and sound tables. Both writers
 * work out where each variable-length part will land before emitting it, then emit the parts in
 * that same order, so the size sums and the emitting code must change together. soundTableForWaves
 * builds a table that refers to waves by bank name and index, ready for writeSoundTable.
 * checkBankWave runs a one-wave bank through the game library's own entry parser.
 */
#include "sound_bank_writer.h"

#include <cstring>

#include "base/sound/bank_format.h"
#include "base/text/name_hash.h"
#include "byte_writer.h"

namespace tools {

namespace {

// Sizes in bytes of the fixed parts. The offset sums below rely on them: a wave entry, for
// example, is 4 + 4 + 2 + 2 + 4 + 4 + 4 = 24 bytes, so a new field means a new size here.
constexpr size_t kWaveBankHeader = 40;
constexpr size_t kWaveEntry = 24;
constexpr size_t kTableHeader = 48;
constexpr size_t kAlternativeFixed = 56;
constexpr size_t kWaveListFixed = 56;

// Copies the bits instead of converting the value, and memcpy does so without breaking the
// aliasing rules: 1.0f becomes 0x3F800000.
uint32_t floatBits(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void writeAlternative(ByteWriter& w, const SoundAlternative& a, const std::vector<uint32_t>& listOffsets) {
    const size_t at = w.size();
    // The fixed part is zeroed first and then patched, so every word not patched below stays 0 in
    // the file.
    w.zeros(kAlternativeFixed);
    w.patchU32(at + 4, a.group);
    w.patchU32(at + 12, a.positional ? 1 : 0);
    w.patchU32(at + 16, a.noAttenuation ? 1 : 0);
    // A negative volume keeps its two's complement bits: -600 is stored as 0xFFFFFDA8.
    w.patchU32(at + 20, static_cast<uint32_t>(a.volume));
    w.patchU32(at + 28, static_cast<uint32_t>(listOffsets.size()));
    w.patchU32(at + 32, a.mode3D);
    w.patchU32(at + 36, floatBits(a.minDistance));
    w.patchU32(at + 40, floatBits(a.maxDistance));
    w.patchU32(at + 44, floatBits(a.distanceScale));
    for (uint32_t offset : listOffsets) w.u32(offset);
}

void writeWaveList(ByteWriter& w, const WaveList& l) {
    const size_t at = w.size();
    w.zeros(kWaveListFixed);
    w.patchU32(at + 0, static_cast<uint32_t>(l.waves.size()));
    w.patchU32(at + 8, l.pitchDown);
    w.patchU32(at + 12, l.pitchUp);
    w.patchU32(at + 28, l.fadeInMs);
    w.patchU32(at + 40, l.fadeOutMs);
    w.patchU32(at + 52, l.looping ? 1 : 0);
    // Each wave takes 8 bytes, its bank's name hash and its index, which is the 8 that
    // waveListSize multiplies by.
    for (const WaveRef& r : l.waves) {
        w.u32(soundNameHash(r.bank));
        w.u32(r.index);
    }
}

// Must equal what writeWaveList emits, or every later list offset is wrong. Two waves give 56 + 16
// = 72 bytes.
size_t waveListSize(const WaveList& l) {
    return kWaveListFixed + 8 * l.waves.size();
}

}  // namespace

uint32_t soundNameHash(const std::string& name) {
    return NAMETABLE_hashString(name.c_str(), static_cast<uint32_t>(name.size()), 0, 0);
}

std::vector<uint8_t> writeWaveBank(const std::string& bankName, const std::vector<BankWave>& waves,
                                   uint32_t streamOnlyFlag) {
    ByteWriter w;
    w.fixedText(bankName.substr(0, 31), 32);
    w.u32(static_cast<uint32_t>(waves.size()));
    w.u32(streamOnlyFlag);
    // Wave data starts behind the header and all entries: two waves give 40 + 48 = 88.
    size_t data = kWaveBankHeader + kWaveEntry * waves.size();
    for (const BankWave& wave : waves) {
        // Rounds up to a multiple of 4, in step with alignTo(4) in the second loop. After a 5-byte
        // wave at 88 the next one goes to 96, not 93.
        data = (data + 3) & ~size_t{3};
        w.u32(static_cast<uint32_t>(data));
        w.u32(wave.sound.rate);
        w.u16(wave.sound.bits);
        w.u16(wave.sound.channels);
        w.u32(static_cast<uint32_t>(wave.sound.data.size()));
        w.u32(wave.loopStart);
        w.u32(wave.loopLength);
        data += wave.sound.data.size();
    }
    for (const BankWave& wave : waves) {
        w.alignTo(4);
        w.raw(wave.sound.data.data(), wave.sound.data.size());
    }
    return w.take();
}

std::vector<uint8_t> writeSoundTable(const SoundTable& table) {
    const size_t n = table.alternatives.size();
    const size_t m = table.sounds.size();
    // Layout: header, the two offset tables, sounds, alternatives, wave lists.
    size_t at = kTableHeader + 4 * (n + m);
    std::vector<uint32_t> soundOffsets;
    // These loops rehearse the writing below without emitting anything. One sound with one
    // alternative, holding one list of one wave, gives: sound at 48 + 8 = 56, alternative at 56 +
    // 12 = 68, list at 68 + 60 = 128, end of file at 128 + 64 = 192.
    for (const SoundEntry& s : table.sounds) {
        soundOffsets.push_back(static_cast<uint32_t>(at));
        at += 8 + 4 * s.alternatives.size();
    }
    std::vector<uint32_t> alternativeOffsets;
    for (const SoundAlternative& a : table.alternatives) {
        alternativeOffsets.push_back(static_cast<uint32_t>(at));
        at += kAlternativeFixed + 4 * a.waveLists.size();
    }
    // Kept per alternative, because all lists lie behind the last alternative while each
    // alternative stores the offsets of its own.
    std::vector<std::vector<uint32_t>> listOffsets(n);
    for (size_t i = 0; i < n; ++i) {
        for (const WaveList& l : table.alternatives[i].waveLists) {
            listOffsets[i].push_back(static_cast<uint32_t>(at));
            at += waveListSize(l);
        }
    }

    ByteWriter w;
    w.u32(static_cast<uint32_t>(n));
    w.u32(static_cast<uint32_t>(m));
    w.zeros(kTableHeader - 8);
    // The alternatives' offsets come first here, although the sounds themselves lie first in the
    // file.
    for (uint32_t offset : alternativeOffsets) w.u32(offset);
    for (uint32_t offset : soundOffsets) w.u32(offset);
    for (const SoundEntry& s : table.sounds) {
        w.u32(soundNameHash(s.name));
        w.u32(static_cast<uint32_t>(s.alternatives.size()));
        for (uint32_t index : s.alternatives) w.u32(index);
    }
    for (size_t i = 0; i < n; ++i) writeAlternative(w, table.alternatives[i], listOffsets[i]);
    for (const SoundAlternative& a : table.alternatives) {
        for (const WaveList& l : a.waveLists) writeWaveList(w, l);
    }
    return w.take();
}

SoundTable soundTableForWaves(const std::string& bankName, const std::vector<std::string>& names,
                              const SoundAlternative& settings, const WaveList& listSettings) {
    SoundTable table;
    for (size_t i = 0; i < names.size(); ++i) {
        SoundAlternative a = settings;
        WaveList l = listSettings;
        // Sound i, alternative i and wave i share one index. Only the waves and the wave lists of
        // the copied templates are replaced; all other settings carry over.
        l.waves = {WaveRef{bankName, static_cast<uint32_t>(i)}};
        a.waveLists = {l};
        table.alternatives.push_back(a);
        table.sounds.push_back(SoundEntry{names[i], {static_cast<uint32_t>(i)}});
    }
    return table;
}

bool checkBankWave(const PcmSound& sound, std::string* error) {
    // The library's own parser judges a one-wave bank, so the tool refuses
    // exactly what the game would.
    const std::vector<uint8_t> bank = writeWaveBank("check", {BankWave{sound}});
    SOUND_WAVE wave{};
    // Zeroed so that it reads as an empty string if the parser leaves no reason.
    char reason[160] = {};
    if (SOUND_parseWaveEntries(bank.data() + SOUND_WAVEBANK_HEADER_SIZE, 1, static_cast<uint32_t>(bank.size()), &wave,
                               reason, sizeof reason))
        return true;
    std::string text = reason;
    const std::string entryPrefix = "wave 0: ";
    // The wave number means nothing to a caller who passed a single sound, so the prefix goes.
    // rfind from position 0 matches at the start only.
    if (text.rfind(entryPrefix, 0) == 0) text.erase(0, entryPrefix.size());
    if (error) *error = text;
    return false;
}

}  // namespace tools
