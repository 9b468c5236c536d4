// Writer of car files ("<furniture model>.ini"): a [buildinfo] section of key lines. The game
// knows the keys only by their name ids; the key texts here are readable names with those ids.
// Sound name 3 had no known readable key; "engine_loop_nonhr" is a lower-case text with its id.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct CarIni {
    std::string description;  // the vehicle kind: "helicopter" makes a helicopter
    // Values below 0.001 are left out, so the reader takes the model's wheel geometry.
    float maxForwardSpeed = 0.0f;   // miles per hour
    float accelSpeedFactor = 0.0f;  // the drive speed grows by this x 120 per second
    float frontWheelRadius = 0.0f;
    float backWheelRadius = 0.0f;
    float frontWheelWidth = 0.0f;
    float backWheelWidth = 0.0f;
    float frontTrack = 0.0f;  // "spanzf"
    float backTrack = 0.0f;   // "spanzb"
    float wheelbase = 0.0f;   // "spanx"
    // Sound effect names of the "STREAMS" bank, names 0-4: engine start, idle loop, loop, the
    // loop while the driver's picture is shown, stop.
    std::string engineStart;
    std::string engineIdleLoop;
    std::string engineLoop;
    std::string engineLoopShown;
    std::string engineStop;
    // Further lines written as they stand after the section's keys (fixtures).
    std::vector<std::string> extraLines;
};

std::string writeCarIni(const CarIni& car);

// The sample data tree's car and helicopter.
CarIni sampleCarIni();
CarIni sampleHelicopterIni();

// Seed files for the car file reader's fuzz target: {file name, text}.
std::vector<std::pair<std::string, std::string>> carIniFuzzSeeds();

}  // namespace tools
