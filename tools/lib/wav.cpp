/*
 * Converts between PcmSound and the bytes of a WAV file, and generates 16-bit test signals.
 * Loading reads the whole file into memory and hands it to decodeWav, which walks the chunks and
 * needs the format chunk ahead of the samples; saving writes out what encodeWav builds. The
 * generators share make16, which asks a callable for one value per channel and frame and stores it
 * little-endian.
 */
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "byte_writer.h"
#include "input_file.h"
#include "platform/dsound/wav_file.h"
#include "platform/little_endian.h"

namespace tools {

namespace {

// Neither this nor le16 checks bounds: the caller must know that the bytes at the offset exist.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return LE_getU32(b.data() + at);
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return LE_getU16(b.data() + at);
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// Low byte first. Going through uint16_t makes the shift work on the bit pattern: -2 is 0xFFFE and
// gives FE, FF.
void put16(std::vector<uint8_t>& out, int16_t v) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}

// Calls sample in interleaved order, the channels of a frame before the next frame, once per
// stored value. makeNoise relies on this, since its callable carries state from call to call.
template <typename Sample>
PcmSound make16(uint32_t rate, uint16_t channels, uint32_t frames, Sample sample) {
    PcmSound s;
    s.rate = rate;
    s.channels = channels;
    s.bits = 16;
    s.data.reserve(static_cast<size_t>(frames) * channels * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < channels; ++c) put16(s.data, sample(f, c));
    }
    return s;
}

}  // namespace

std::vector<uint8_t> encodeWav(const PcmSound& sound) {
    const auto bytes = static_cast<uint32_t>(sound.data.size());
    // RIFF chunks are padded to an even length, while the header gets the unpadded count: 5 data
    // bytes take 6 after the header, the last staying 0.
    std::vector<uint8_t> file(dsound::WAV_HEADER_SIZE + bytes + (bytes & 1u), 0);
    dsound::WAV_writeHeader(file.data(), bytes, sound.rate, sound.channels, sound.bits);
    if (bytes != 0) std::memcpy(file.data() + dsound::WAV_HEADER_SIZE, sound.data.data(), bytes);
    return file;
}

// The result is built in a local and moved out at the data chunk, so *sound is untouched on
// failure. Chunks after the data are not looked at.
bool decodeWav(const std::vector<uint8_t>& file, PcmSound* sound, std::string* error, std::string* warning) {
    if (warning) warning->clear();
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    PcmSound out;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = le32(file, at + 4);
        const size_t body = at + 8;
        const bool data = std::memcmp(file.data() + at, "data", 4) == 0;
        // Only the samples may be cut short: every chunk before them must be whole.
        if (size > file.size() - body && !data) return fail(error, "a chunk runs past the end of the file");
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            if (size < 16) return fail(error, "format chunk too short");
            if (le16(file, body) != 1) return fail(error, "not PCM");
            out.channels = le16(file, body + 2);
            out.rate = le32(file, body + 4);
            out.bits = le16(file, body + 14);
            if (out.channels < 1 || out.channels > 2) return fail(error, "only mono and stereo are supported");
            if (out.bits != 8 && out.bits != 16) return fail(error, "only 8 and 16 bits are supported");
            // With channels and bits already checked, blockAlign() is 1, 2 or 4 from here on, so
            // the data branch can divide by it.
            if (le16(file, body + 12) != out.blockAlign()) return fail(error, "block align does not match");
            if (out.rate == 0) return fail(error, "sample rate 0");
            haveFormat = true;
        } else if (data) {
            if (!haveFormat) return fail(error, "data before the format chunk");
            // The whole sample frames the file holds; a partial one at the end (a size that is no
            // whole number of frames, or a file cut short in its samples) is dropped with a warning.
            const size_t present = std::min<size_t>(size, file.size() - body);
            // For 16-bit stereo a frame is 4 bytes: 10 bytes present give partial 2 and whole 8.
            const size_t partial = present % out.blockAlign();
            const size_t whole = present - partial;
            // Both causes can apply at once: 50 of 100 bytes present in 16-bit stereo is cut short
            // and also drops 2 bytes, so the two messages are joined.
            if (warning && whole != size) {
                if (present < size) {
                    *warning = "the file is cut short in its data chunk (" + std::to_string(present) + " of " +
                               std::to_string(size) + " bytes)";
                }
                if (partial != 0) {
                    if (!warning->empty()) *warning += "; ";
                    *warning += "the data ends in a partial sample frame: its last " + std::to_string(partial) +
                                (partial == 1 ? " byte is" : " bytes are") + " dropped";
                }
            }
            out.data.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                            file.begin() + static_cast<std::ptrdiff_t>(body + whole));
            *sound = std::move(out);
            return true;
        }
        // Skips the pad byte of an odd-sized chunk: a size of 5 moves on by 6 from the body.
        at = body + size + (size & 1u);
    }
    return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool loadWav(const std::string& path, PcmSound* sound, std::string* error, std::string* warning) {
    std::vector<uint8_t> file;
    if (!readInputFile(path, &file, error)) return false;
    if (decodeWav(file, sound, error, warning)) {
        if (warning && !warning->empty()) *warning = path + ": " + *warning;
        return true;
    }
    // decodeWav sets a message whenever it fails, so there is text to prefix with the path.
    if (error) *error = path + ": " + *error;
    return false;
}

bool saveWav(const std::string& path, const PcmSound& sound) {
    return writeFile(path, encodeWav(sound));
}

// Channels carry the same value. A period of 4 at amplitude 1000 gives 0, 1000, 0, -1000; a period
// of 0 counts as 1, which rounds to silence.
PcmSound makeSine(uint32_t rate, uint16_t channels, uint32_t frames, int16_t amplitude, uint32_t periodFrames) {
    const double w = 2.0 * 3.14159265358979323846 / static_cast<double>(periodFrames == 0 ? 1 : periodFrames);
    return make16(rate, channels, frames,
                  [&](uint32_t f, uint16_t) { return static_cast<int16_t>(std::lround(amplitude * std::sin(w * f))); });
}

PcmSound makeRamp(uint32_t rate, uint16_t channels, uint32_t frames, int16_t start, int16_t step) {
    return make16(rate, channels, frames, [&](uint32_t f, uint16_t c) {
        // The channel number is added, so the second channel runs one above the first. The sum is
        // unsigned and wraps: start 32767 with step 1 gives -32768 at frame 1.
        return static_cast<int16_t>(static_cast<uint16_t>(start + f * step + c));
    });
}

PcmSound makeConstant(uint32_t rate, uint16_t channels, uint32_t frames, int16_t value) {
    return make16(rate, channels, frames, [&](uint32_t, uint16_t) { return value; });
}

PcmSound makeNoise(uint32_t rate, uint16_t channels, uint32_t frames, int16_t amplitude, uint32_t seed) {
    // Xorshift never leaves state 0, so seed 0 is replaced by 1 and gives the same noise as seed
    // 1.
    uint32_t state = seed != 0 ? seed : 1u;
    return make16(rate, channels, frames, [&](uint32_t, uint16_t) {
        // xorshift32: enough for a noise that must only be the same everywhere.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the state, 1 to 4294967295, onto just above -1 up to 1.
        const double unit = static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
        return static_cast<int16_t>(std::lround(amplitude * unit));
    });
}

std::vector<int16_t> samples16(const PcmSound& sound) {
    // The bits field is not consulted, so the caller must pass 16-bit data; an odd last byte is
    // ignored.
    std::vector<int16_t> out(sound.data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(LE_getU16(sound.data.data() + 2 * i));
    return out;
}

}  // namespace tools
