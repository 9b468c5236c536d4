// Fuzzes the WAV reader: whatever it accepts is whole frames of a format it
// claims to read, and writing it out again reads back the same sound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    tools::PcmSound sound;
    std::string error;
    if (!tools::decodeWav(file, &sound, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if ((sound.channels != 1 && sound.channels != 2) || (sound.bits != 8 && sound.bits != 16) || sound.rate == 0 ||
        sound.data.size() % sound.blockAlign() != 0)
        __builtin_trap();
    tools::PcmSound again;
    if (!tools::decodeWav(tools::encodeWav(sound), &again, &error) || again.data != sound.data ||
        again.rate != sound.rate || again.channels != sound.channels || again.bits != sound.bits)
        __builtin_trap();
    return 0;
}
