#include "lib/cameras_ini_writer.h"

#include "lib/ini_text_writer.h"

namespace tools {

namespace {

void camerasWriteSections(IniTextWriter* out, const std::vector<CameraSection>& cameras) {
    for (const CameraSection& camera : cameras) {
        // A section line of two or three words: the section writer would quote them as one.
        out->raw(camera.adjust ? "[CAMERA adjust_camera " + camera.name + "]" : "[CAMERA " + camera.name + "]");
        for (const auto& [key, values] : camera.lines) out->line(key, values);
        if (camera.enable.has_value()) {
            out->line("enable",
                      camera.enable->empty() ? std::vector<std::string>{} : std::vector<std::string>{*camera.enable});
        }
    }
}

}  // namespace

std::string writeCameraSections(const std::vector<CameraSection>& cameras) {
    IniTextWriter out;
    camerasWriteSections(&out, cameras);
    return out.text();
}

std::string writeCamerasIni(const CamerasIni& file) {
    IniTextWriter out;
    out.comment("Game cameras: the global settings, then one section per camera; \"enable\" makes it.");
    if (file.globals.has_value()) {
        const CameraGlobals& g = *file.globals;
        out.section("GLOBAL_CAMERA_SETTINGS");
        const std::pair<const char*, float> rows[] = {
            {"fov", g.fov},
            {"nearClip", g.nearClip},
            {"farClip", g.farClip},
            {"minSpeedForMove", g.minSpeedForMove},
            {"orientTightness", g.orientTightness},
            {"orientDelay", g.orientDelay},
            {"orientForwardDeadZone", g.orientForwardDeadZone},
            {"portalMinRadius", g.portalMinRadius},
            {"obstructionResponseSpring", g.obstructionResponseSpring},
            {"obstructionResponseDamper", g.obstructionResponseDamper},
            {"upDownUserControlStickThreshold", g.upDownUserControlStickThreshold},
            {"upDownUserControlDelay", g.upDownUserControlDelay},
            {"upDownUserControlRate", g.upDownUserControlRate},
            {"coverStrafeAngle", g.coverStrafeAngle},
            {"coverPeepAngle", g.coverPeepAngle},
            {"coverPeepTargetDistance", g.coverPeepTargetDistance},
            {"userRotateSpeed", g.userRotateSpeed},
            {"freeLookPolarSpeed", g.freeLookPolarSpeed},
            {"freeLookPolarSweep", g.freeLookPolarSweep},
            {"freeLookMaxPolar", g.freeLookMaxPolar},
            {"freeLookMinPolar", g.freeLookMinPolar},
        };
        for (const auto& [key, value] : rows) out.line(key, {iniNumber(value)});
    }
    camerasWriteSections(&out, file.cameras);
    return out.text();
}

CamerasIni sampleCameras() {
    CamerasIni file;
    // 1.2 radians across the width.
    file.globals->fov = 68.754936f;
    CameraSection player;
    player.name = "player1";
    player.lines = {
        {"viewport", {"player1"}},
        {"obstruction_strategy", {"maintain_length"}},
        {"control_mode", {"system_1"}},
        {"source_mode", {"target_entity"}},
        {"source_type", {"PLAYERS"}},
        {"source_object", {"player1"}},
        // Behind the player (azimuth 90 puts the eye on -x), 10 degrees above, 4 away.
        {"source_offset_spherical", {"90", "10", "4"}},
        {"dest_mode", {"target_entity"}},
        {"dest_type", {"PLAYERS"}},
        {"dest_object", {"player1"}},
        // The eye looks past the player's shoulder, a little above his eye height, so what the
        // middle of the view (where he aims) shows straight ahead of him is not behind his head.
        // The offset is held 0.6 from the anchor: 0.42 to his left and 0.42 up.
        {"dest_offset", {"0.6", "0", "0.6"}},
        {"use_default_springs", {"1"}},
    };
    file.cameras.push_back(player);
    CameraSection overview;
    overview.name = "overview";
    overview.lines = {
        {"viewport", {"player1"}}, {"source_mode", {"fixed"}},           {"source_position", {"-4", "-4", "3.5"}},
        {"dest_mode", {"fixed"}},  {"dest_position", {"2", "2", "0.5"}},
    };
    overview.enable = "0";
    file.cameras.push_back(overview);
    // The WUMO move's own view: off until the move shows it, then aimed by the player's move.
    CameraSection wumo;
    wumo.name = "WUMO";
    wumo.lines = {
        {"viewport", {"player1"}}, {"source_mode", {"fixed"}},         {"source_position", {"0", "0", "2"}},
        {"dest_mode", {"fixed"}},  {"dest_position", {"0", "1", "1"}},
    };
    wumo.enable = "0";
    file.cameras.push_back(wumo);
    return file;
}

}  // namespace tools
