// vantrel-tool sound-bank: builds a bank pair (<out>.wwb and <out>.wsb) from WAV
// files, one sound per file named after the file, or from generated sounds given as
// tone:NAME:RATE:CHANNELS:FRAMES:AMPLITUDE:PERIOD (a 16-bit sine) or
// noise:NAME:RATE:CHANNELS:FRAMES:AMPLITUDE:SEED (16-bit white noise). Options apply
// to the sounds that follow them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/sound_bank_writer.h"

namespace tools {
namespace {

// Reads the command's words from left to right, gathering waves and a sound table side by side,
// and writes the two as a pair of files at the end. Options change running settings that each
// later sound copies, so their order on the command line matters. A sound comes from a WAV file
// or, through parseTone, from a sine or noise generator. Bad arguments return 2, while a file that
// cannot be loaded, played or written returns 1; nothing is written until every word has been
// accepted.
bool parseNumber(const std::string& text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

// tone:NAME:RATE:CHANNELS:FRAMES:AMPLITUDE:PERIOD or noise:NAME:RATE:CHANNELS:FRAMES:AMPLITUDE:SEED
bool parseTone(const std::string& toneText, std::string* name, PcmSound* sound) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Cuts the text at each colon and keeps empty fields, so a doubled colon shifts nothing:
    // "tone:beep:22050:1:2205:8000:50" gives seven fields, and leaving out the name still gives
    // seven with fields[1] empty.
    for (size_t at = toneText.find(':'); at != std::string::npos; at = toneText.find(':', start)) {
        fields.push_back(toneText.substr(start, at - start));
        start = at + 1;
    }
    // The last field has no colon after it, so the loop leaves it for this line.
    fields.push_back(toneText.substr(start));
    long v[5] = {};
    // Seven fields are the kind, the name and the five numbers read into v.
    if (fields.size() != 7 || fields[1].empty()) return false;
    for (int i = 0; i < 5; ++i) {
        if (!parseNumber(fields[2 + i], &v[i])) return false;
    }
    // In order: rate, channels, frames, amplitude, then the period or seed, which must be at least
    // 1. The limits on the first four keep the narrowing casts below from changing their values;
    // 32767 is the largest int16_t.
    if (v[0] < 100 || v[0] > 200000 || (v[1] != 1 && v[1] != 2) || v[2] < 1 || v[2] > 10000000 || v[3] < 0 ||
        v[3] > 32767 || v[4] < 1)
        return false;
    *name = fields[1];
    // Anything other than noise is made as a sine; run has already checked that the text starts
    // with "tone:" or "noise:".
    if (fields[0] == "noise") {
        *sound = makeNoise(static_cast<uint32_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint32_t>(v[2]),
                           static_cast<int16_t>(v[3]), static_cast<uint32_t>(v[4]));
        return true;
    }
    *sound = makeSine(static_cast<uint32_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint32_t>(v[2]),
                      static_cast<int16_t>(v[3]), static_cast<uint32_t>(v[4]));
    return true;
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "sound-bank: need an output name and at least one sound\n");
        return 2;
    }
    const std::string out = args[0];
    // Only the last part of the path names the bank: "out/ui" gives "ui", and a path ending in a
    // slash gives an empty name, which is refused.
    const std::string bank = std::filesystem::path(out).filename().string();
    if (bank.empty() || bank.size() > 31) {
        std::fprintf(stderr, "sound-bank: the bank name must have 1 to 31 characters\n");
        return 2;
    }
    // The running options: looping and fades are kept in list, the others in settings. Both start
    // from their types' defaults.
    SoundAlternative settings;
    WaveList list;
    // Unlike the other options this one belongs to the whole bank: it is read once after the loop,
    // so its place among the sounds makes no difference.
    uint32_t streamOnly = 0;
    std::vector<BankWave> waves;
    SoundTable table;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--loop" || a == "--once") {
            list.looping = a == "--loop";
        } else if (a == "--positional" || a == "--plain") {
            settings.positional = a == "--positional";
        } else if (a == "--stream-only") {
            streamOnly = 1;
        } else if (a == "--min-distance") {
            // Metres within which a positional sound plays at full volume.
            char* end = nullptr;
            const float metres = i + 1 < args.size() ? std::strtof(args[i + 1].c_str(), &end) : 0.0f;
            // end stays null when no value follows the option. The negated comparisons also refuse
            // "nan", which strtof accepts and which would pass a plain "metres <= 0" test.
            if (end == nullptr || *end != '\0' || !(metres > 0.0f) || !(metres < settings.maxDistance)) {
                std::fprintf(stderr, "sound-bank: --min-distance needs a number of metres above 0 and below %g\n",
                             static_cast<double>(settings.maxDistance));
                return 2;
            }
            settings.minDistance = metres;
            ++i;
        } else if (a == "--group" || a == "--volume" || a == "--fade-in" || a == "--fade-out" || a == "--mode") {
            long v = 0;
            if (i + 1 >= args.size() || !parseNumber(args[i + 1], &v)) {
                std::fprintf(stderr, "sound-bank: %s needs a number\n", a.c_str());
                return 2;
            }
            // Steps over the value, which would otherwise be taken as a sound file on the next
            // round.
            ++i;
            if (a == "--group") settings.group = static_cast<uint32_t>(v);
            if (a == "--volume") settings.volume = static_cast<int32_t>(v);
            if (a == "--fade-in") list.fadeInMs = static_cast<uint32_t>(v);
            if (a == "--fade-out") list.fadeOutMs = static_cast<uint32_t>(v);
            if (a == "--mode") settings.mode3D = static_cast<uint32_t>(v);
        } else if (a.rfind("--", 0) == 0) {
            // Catches mistyped options before they can be opened as WAV files.
            std::fprintf(stderr, "sound-bank: unknown option %s\n", a.c_str());
            return 2;
        } else {
            BankWave wave;
            // A WAV file's sound is named after the file without folder or extension; parseTone
            // replaces this with the name in its text.
            std::string name = std::filesystem::path(a).stem().string();
            std::string error, warning;
            if (a.rfind("tone:", 0) == 0 || a.rfind("noise:", 0) == 0) {
                if (!parseTone(a, &name, &wave.sound)) {
                    std::fprintf(stderr, "sound-bank: bad generated sound %s\n", a.c_str());
                    return 2;
                }
            } else {
                if (!loadWav(a, &wave.sound, &error, &warning)) {
                    std::fprintf(stderr, "sound-bank: %s\n", error.c_str());
                    return 1;
                }
                if (!warning.empty()) std::fprintf(stderr, "sound-bank: warning: %s\n", warning.c_str());
                // Only loaded files are checked here; generated sounds have passed parseTone's
                // limits instead.
                if (!checkBankWave(wave.sound, &error)) {
                    std::fprintf(stderr, "sound-bank: %s: the game cannot play it: %s\n", a.c_str(), error.c_str());
                    return 1;
                }
            }
            // Taken before the push, so it is the place this wave gets. Waves, alternatives and
            // sounds each grow by one per sound, so one number serves both the wave reference and
            // the sound's entry: the third sound uses 2 in both.
            const auto index = static_cast<uint32_t>(waves.size());
            waves.push_back(std::move(wave));
            // Copies, so that options further along leave this sound as it is.
            SoundAlternative alternative = settings;
            WaveList l = list;
            l.waves = {WaveRef{bank, index}};
            alternative.waveLists = {l};
            table.alternatives.push_back(alternative);
            table.sounds.push_back(SoundEntry{name, {index}});
        }
    }
    // Arguments such as "ui --loop" pass the count check at the top but add no sound.
    if (waves.empty()) {
        std::fprintf(stderr, "sound-bank: no sound given\n");
        return 2;
    }
    if (!writeFile(out + ".wwb", writeWaveBank(bank, waves, streamOnly))) return 1;
    if (!writeFile(out + ".wsb", writeSoundTable(table))) return 1;
    return 0;
}

const ToolCommand command(
    "sound-bank", tools::ToolGroup::GameData, "write a sound bank pair (.wsb, .wwb) from WAV files or tones",
    "<out> [--loop|--once] [--positional|--plain] [--group N] [--volume N] "
    "[--fade-in MS] [--fade-out MS] [--mode N] [--min-distance M] [--stream-only] "
    "<wav | tone:NAME:RATE:CHANNELS:FRAMES:AMPLITUDE:PERIOD | noise:NAME:RATE:CHANNELS:FRAMES:AMPLITUDE:SEED>...",
    run);

}  // namespace
}  // namespace tools
