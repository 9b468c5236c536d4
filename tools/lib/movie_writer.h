// Test movies: a picture track of MJPEG frames (each frame one solid colour, or a colour with a
// marker square) and a 16-bit stereo PCM tone, in an AVI container, written with FFmpeg's own
// encoders. The engine opens any movie FFmpeg decodes under its ".BIK" name, so the writer
// takes the file name as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct MovieDescription {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t framesPerSecond = 25;
    std::vector<uint32_t> frameColours;  // 0xRRGGBB, one per frame
    uint32_t toneHz = 440;               // 0: no sound track
    uint32_t sampleRate = 22050;
    int16_t toneAmplitude = 8000;
};

// The colour of frame i of a generated sequence: steps far apart in every channel, so that
// neighbouring frames differ by more than a lossy encoding blurs.
uint32_t movieFrameColour(uint32_t index);
// A description of frames coloured movieFrameColour(0..frames-1).
MovieDescription makeTestMovie(uint32_t frames, uint32_t framesPerSecond, uint32_t width, uint32_t height);

// Writes the movie; false with a message otherwise.
bool writeMovie(const std::string& path, const MovieDescription& movie, std::string* error);

}  // namespace tools
