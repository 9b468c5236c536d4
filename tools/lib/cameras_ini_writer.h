// Writer of camera files ("global/inis/cameras.ini", and the camera sections of a level's
// entities.ini): one [GLOBAL_CAMERA_SETTINGS] section with the 21 global values, then one
// [CAMERA name] section per camera, its key lines in the order given and its "enable" line last
// (the line that makes the camera).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct CameraGlobals {
    float fov = 65.0f;  // degrees
    float nearClip = 0.1f;
    float farClip = 380.0f;
    float minSpeedForMove = 0.1f;
    float orientTightness = 1.0f;
    float orientDelay = 0.5f;
    float orientForwardDeadZone = 10.0f;
    float portalMinRadius = 0.5f;
    float obstructionResponseSpring = 4.0f;
    float obstructionResponseDamper = 1.0f;
    float upDownUserControlStickThreshold = 0.5f;
    float upDownUserControlDelay = 0.25f;
    float upDownUserControlRate = 1.0f;
    float coverStrafeAngle = 30.0f;
    float coverPeepAngle = 20.0f;
    float coverPeepTargetDistance = 2.0f;
    float userRotateSpeed = 90.0f;
    float freeLookPolarSpeed = 45.0f;
    float freeLookPolarSweep = 60.0f;
    float freeLookMaxPolar = 60.0f;
    float freeLookMinPolar = -30.0f;
};

struct CameraSection {
    std::string name;
    bool adjust = false;  // an "adjust_camera" section: [CAMERA adjust_camera name]
    // Key lines ("viewport", "source_mode", "source_offset_spherical", ...) and their values.
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;
    // The closing "enable" line's value: "" writes "enable" alone, nothing writes no line.
    std::optional<std::string> enable = "1";
};

struct CamerasIni {
    std::optional<CameraGlobals> globals = CameraGlobals{};
    std::vector<CameraSection> cameras;
};

// The whole file.
std::string writeCamerasIni(const CamerasIni& file);
// The camera sections alone, for a level's entities.ini.
std::string writeCameraSections(const std::vector<CameraSection>& cameras);

// The sample tree's cameras: "player1" behind and above the player, looking at it, in the
// "player1" view; "overview", a fixed camera over the first room, disabled.
CamerasIni sampleCameras();

}  // namespace tools
