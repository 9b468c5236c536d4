// cameras.ini: the global block, the camera sections' line table and the readers that turn a
// section into a CAMERA.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/files/environment.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/entities/entity_manager.h"
#include "platform/ascii_case.h"

namespace {

// Never reset: the file is the only source, and what it leaves out or gives a refused value for
// stays as it was, from the built-in values on.
CAMERA_GLOBAL_SETTINGS g_cameraGlobals;

struct CameraReader {
    CAMERA_SETTINGS staging;
    void (*handler)(int section, INIFILE_TOKENS* tokens);
    // The file being read and its reader, for messages about refused lines.
    const char* path;
    const BinifileClass* ini;
};
CameraReader g_cameraReader = {};

#define CAMERA_GLOBAL(key, field) \
    { key, INIFILE_FLOATS, 1, offsetof(CAMERA_GLOBAL_SETTINGS, field) }

const INFILE_LINE_DATA kCameraGlobalKeys[] = {
    CAMERA_GLOBAL("fov", fov),
    CAMERA_GLOBAL("nearClip", nearClip),
    CAMERA_GLOBAL("farClip", farClip),
    CAMERA_GLOBAL("minSpeedForMove", minSpeedForMove),
    CAMERA_GLOBAL("orientTightness", orientTightness),
    CAMERA_GLOBAL("orientDelay", orientDelay),
    CAMERA_GLOBAL("orientForwardDeadZone", orientForwardDeadZone),
    CAMERA_GLOBAL("portalMinRadius", portalMinRadius),
    CAMERA_GLOBAL("obstructionResponseSpring", obstructionResponseSpring),
    CAMERA_GLOBAL("obstructionResponseDamper", obstructionResponseDamper),
    CAMERA_GLOBAL("upDownUserControlStickThreshold", upDownUserControlStickThreshold),
    CAMERA_GLOBAL("upDownUserControlDelay", upDownUserControlDelay),
    CAMERA_GLOBAL("upDownUserControlRate", upDownUserControlRate),
    CAMERA_GLOBAL("coverStrafeAngle", coverStrafeAngle),
    CAMERA_GLOBAL("coverPeepAngle", coverPeepAngle),
    CAMERA_GLOBAL("coverPeepTargetDistance", coverPeepTargetDistance),
    CAMERA_GLOBAL("userRotateSpeed", userRotateSpeed),
    CAMERA_GLOBAL("freeLookPolarSpeed", freeLookPolarSpeed),
    CAMERA_GLOBAL("freeLookPolarSweep", freeLookPolarSweep),
    CAMERA_GLOBAL("freeLookMaxPolar", freeLookMaxPolar),
    CAMERA_GLOBAL("freeLookMinPolar", freeLookMinPolar),
    {nullptr, 0, 0, 0},
};
#undef CAMERA_GLOBAL

const INIFILE_ENUM kCameraObstruction[] = {
    {"none", 0}, {"dest_side", 1}, {"maintain_length", 2}, {"angle_bounce", 4}, {nullptr, 0},
};
const INIFILE_ENUM kCameraControl[] = {
    {"none", 0}, {"system_1", 1}, {"freecam", 2}, {"dropcam", 3}, {nullptr, 0},
};
const INIFILE_ENUM kCameraModes[] = {
    {"animated", 1},     {"target_entity", 2},     {"spline_path", 4},         {"orbit", 8},
    {"fixed", 16},       {"entity_spline", 6},     {"entity_orbit", 10},       {"spline_orbit", 12},
    {"fixed_orbit", 24}, {"target_relative", 514}, {"target_entity_ns", 2050}, {nullptr, 0},
};

#define CAMERA_FIELD(field) offsetof(CAMERA_SETTINGS, field)
#define CAMERA_ELEMENT(field, i) (offsetof(CAMERA_SETTINGS, field) + (i) * sizeof(float))

const INFILE_LINE_DATA kCameraKeys[] = {
    {"name", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(name)},
    {"viewport", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(viewportName)},
    {"obstruction_strategy", INIFILE_CHOICE, kCameraObstruction, CAMERA_FIELD(obstructionStrategy)},
    {"control_mode", INIFILE_CHOICE, kCameraControl, CAMERA_FIELD(controlMode)},
    {"source_mode", INIFILE_CHOICE, kCameraModes, CAMERA_FIELD(sourceMode)},
    {"dest_mode", INIFILE_CHOICE, kCameraModes, CAMERA_FIELD(destMode)},
    {"source_object", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(sourceObject)},
    {"source_type", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(sourceType)},
    {"source_spline", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(sourceSpline)},
    {"dest_object", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(destObject)},
    {"dest_type", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(destType)},
    {"dest_spline", INIFILE_TEXT, CAMERA_NAME_SIZE, CAMERA_FIELD(destSpline)},
    {"source_offset_spherical", INIFILE_FLOATS, 3, CAMERA_FIELD(sourceOffset)},
    {"source_offset", INIFILE_FLOATS, 3, CAMERA_FIELD(sourceOffset)},
    {"source_position", INIFILE_FLOATS, 3, CAMERA_FIELD(sourcePosition)},
    {"source_position_spring", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceSprings, 0)},
    {"source_position_damper", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceSprings, 1)},
    {"source_offset_spring", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceSprings, 2)},
    {"source_offset_damper", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceSprings, 3)},
    {"dest_offset_spherical", INIFILE_FLOATS, 3, CAMERA_FIELD(destOffset)},
    {"dest_offset", INIFILE_FLOATS, 3, CAMERA_FIELD(destOffset)},
    {"dest_position", INIFILE_FLOATS, 3, CAMERA_FIELD(destPosition)},
    {"dest_position_spring", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destSprings, 0)},
    {"dest_position_damper", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destSprings, 1)},
    {"dest_offset_spring", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destSprings, 2)},
    {"dest_offset_damper", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destSprings, 3)},
    {"use_default_springs", INIFILE_BOOL, 0, CAMERA_FIELD(useDefaultSprings)},
    {"enable", INIFILE_BOOL, 0, CAMERA_FIELD(enable)},
    {"source_offset_azimuth", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceOffset, 0)},
    {"source_offset_polar", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceOffset, 1)},
    {"source_offset_radius", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceOffset, 2)},
    {"dest_offset_azimuth", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destOffset, 0)},
    {"dest_offset_polar", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destOffset, 1)},
    {"dest_offset_radius", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destOffset, 2)},
    {"source_offset_x", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceOffset, 0)},
    {"source_offset_y", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceOffset, 1)},
    {"source_offset_z", INIFILE_FLOATS, 1, CAMERA_ELEMENT(sourceOffset, 2)},
    {"dest_offset_x", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destOffset, 0)},
    {"dest_offset_y", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destOffset, 1)},
    {"dest_offset_z", INIFILE_FLOATS, 1, CAMERA_ELEMENT(destOffset, 2)},
    {"camera_enable", INIFILE_BOOL, 0, CAMERA_FIELD(trailing)},
    {"pos", INIFILE_FLOATS, 3, CAMERA_FIELD(trailing)},
    {"roll", INIFILE_FLOATS, 1, CAMERA_FIELD(roll)},
    {"is_sniper_cam", INIFILE_BOOL, 0, CAMERA_FIELD(isSniperCam)},
    {nullptr, 0, 0, 0},
};
#undef CAMERA_FIELD
#undef CAMERA_ELEMENT

// The farthest an offset reaches, in metres or degrees: no level is a kilometre across, and an eye
// or a look-at point past that shows nothing of the scene.
constexpr float CAMERA_FARTHEST_OFFSET = 1000.0f;

// The offset keys and how many values each takes.
struct CameraOffsetKey {
    const char* key;
    uint32_t count;
};
constexpr CameraOffsetKey kCameraOffsetKeys[] = {
    {"source_offset", 3},         {"source_offset_spherical", 3}, {"dest_offset", 3},
    {"dest_offset_spherical", 3}, {"source_offset_azimuth", 1},   {"source_offset_polar", 1},
    {"source_offset_radius", 1},  {"dest_offset_azimuth", 1},     {"dest_offset_polar", 1},
    {"dest_offset_radius", 1},    {"source_offset_x", 1},         {"source_offset_y", 1},
    {"source_offset_z", 1},       {"dest_offset_x", 1},           {"dest_offset_y", 1},
    {"dest_offset_z", 1},
};

const char* cameraReadingPath() {
    return g_cameraReader.path != nullptr ? g_cameraReader.path : "a camera file";
}

uint32_t cameraReadingLine() {
    return g_cameraReader.ini != nullptr ? g_cameraReader.ini->line : 0u;
}

// An offset line whose values the camera cannot place itself by: a word (read as 0 it silently
// gives back the centred camera), a wrong count, a value no float holds or one past the farthest
// offset. Such a line is refused with a message naming the file, line and camera, and the offset
// and its kind keep what they had.
bool cameraOffsetRefused(const CAMERA_SETTINGS& s, const INIFILE_TOKENS* tokens) {
    const char* key = tokens->tokens[0];
    const CameraOffsetKey* row = nullptr;
    for (const CameraOffsetKey& candidate : kCameraOffsetKeys) {
        if (STRING_hashNoCase(0, candidate.key) == STRING_hashNoCase(0, key)) row = &candidate;
    }
    if (row == nullptr) return false;
    bool sound = tokens->count == row->count + 1;
    for (uint32_t i = 0; sound && i < row->count; ++i) {
        float value = 0.0f;
        sound = INIFILE_isFloat(tokens->tokens[1 + i], &value) && std::fabs(value) <= CAMERA_FARTHEST_OFFSET;
    }
    if (sound) return false;
    char given[160];
    const bool source = PLATFORM_equalsIgnoringCase(std::string_view(key).substr(0, 6), "source");
    const float* kept = source ? s.sourceOffset : s.destOffset;
    DEBUG_printf(
        "CAMERA > %s line %u: [CAMERA %s] %s%s is refused: it takes %u number%s of -%g to %g; the offset stays %g %g "
        "%g\n",
        cameraReadingPath(), cameraReadingLine(), s.name, key, INIFILE_valuesText(tokens, given, sizeof given),
        row->count, row->count > 1 ? "s" : "", static_cast<double>(CAMERA_FARTHEST_OFFSET),
        static_cast<double>(CAMERA_FARTHEST_OFFSET), static_cast<double>(kept[0]), static_cast<double>(kept[1]),
        static_cast<double>(kept[2]));
    return true;
}

bool cameraKeyEndsWith(const char* key, std::string_view ending) {
    const std::string_view text(key);
    return text.size() >= ending.size() &&
           PLATFORM_equalsIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

// Why a line of numbers cannot be taken, or null: each value it gives must be a number a float
// holds (a word, "nan" or 1e39 would reach the camera as 0 or as no number), a spring or damper
// must not push the wrong way, a clip distance must lie in front of the eye, and the field of view
// must open.
const char* cameraNumbersProblem(const INFILE_LINE_DATA* rows, const INIFILE_TOKENS* tokens) {
    const INFILE_LINE_DATA* row = rows;
    while (row->keyword != nullptr && STRING_hashNoCase(0, row->keyword) != STRING_hashNoCase(0, tokens->tokens[0])) {
        ++row;
    }
    if (row->keyword == nullptr || row->type != INIFILE_FLOATS) return nullptr;
    const char* key = tokens->tokens[0];
    const bool spring = cameraKeyEndsWith(key, "_spring") || cameraKeyEndsWith(key, "_damper");
    const bool clip = cameraKeyEndsWith(key, "Clip");
    const bool angle = rows == kCameraGlobalKeys && PLATFORM_equalsIgnoringCase(key, "fov");
    for (uint32_t i = 1; i <= row->parameter.number && i < tokens->count; ++i) {
        float value = 0.0f;
        if (!INIFILE_isFloat(tokens->tokens[i], &value)) return "numbers a float holds";
        if (spring && value < 0.0f) return "a strength of 0 or more";
        if (clip && !(value > 0.0f)) return "a distance above 0";
        // A division by tan 0, or a view turned inside out.
        if (angle && !(value > 0.0f && value < 180.0f)) return "an angle between 0 and 180 degrees";
    }
    return nullptr;
}

// A name that does not fit its 24-character field is refused whole: a cut name would find
// another camera, view or entity.
bool cameraNameFits(const char* key, const char* value) {
    if (std::strlen(value) < static_cast<size_t>(CAMERA_NAME_SIZE)) return true;
    DEBUG_printf("CAMERA > %s \"%s\" is longer than %d characters: refused\n", key, value, CAMERA_NAME_SIZE - 1);
    return false;
}

bool cameraWordIs(const char* word, uint32_t id) {
    return STRING_hashNoCase(0, word) == id;
}

bool cameraIsNameKey(const INFILE_LINE_DATA* rows, const char* key) {
    for (const INFILE_LINE_DATA* row = rows; row->keyword != nullptr; ++row) {
        if (STRING_hashNoCase(0, row->keyword) == STRING_hashNoCase(0, key)) return row->type == INIFILE_TEXT;
    }
    return false;
}

void cameraGlobalLine(int, INIFILE_TOKENS* tokens) {
    if (tokens->count < 2) return;
    if (const char* takes = cameraNumbersProblem(kCameraGlobalKeys, tokens)) {
        char given[160];
        DEBUG_printf("CAMERA > %s line %u: [GLOBAL_CAMERA_SETTINGS] %s%s is refused: it takes %s; the value is kept\n",
                     cameraReadingPath(), cameraReadingLine(), tokens->tokens[0],
                     INIFILE_valuesText(tokens, given, sizeof given), takes);
        return;
    }
    INIFILE_processLine(kCameraGlobalKeys, tokens, &g_cameraGlobals);
}

void cameraReadLineHandler(int section, INIFILE_TOKENS* tokens) {
    CAMERA::ReadLine(section, tokens);
}

void cameraOnSection(INIFILE_TOKENS* tokens) {
    g_cameraReader.handler = nullptr;
    if (tokens->count < 1) return;
    if (cameraWordIs(tokens->tokens[0], NAMEID("camera"))) {
        g_cameraReader.handler = cameraReadLineHandler;
        CAMERA::ReadLine(1, tokens);
    } else if (cameraWordIs(tokens->tokens[0], NAMEID("global_camera_settings"))) {
        g_cameraReader.handler = cameraGlobalLine;
    }
}

void cameraOnLine(INIFILE_TOKENS* tokens) {
    if (g_cameraReader.handler != nullptr) g_cameraReader.handler(0, tokens);
}

}  // namespace

CAMERA_GLOBAL_SETTINGS* CAMERA_globalSettings() {
    return &g_cameraGlobals;
}

void CAMERA_setReadingFile(const char* path, const BinifileClass* ini) {
    g_cameraReader.path = path;
    g_cameraReader.ini = ini;
}

void CAMERA::ReadLine(int section, INIFILE_TOKENS* tokens) {
    CAMERA_SETTINGS& s = g_cameraReader.staging;
    if (section) {
        const char* name = "";
        if (tokens->count >= 2 && cameraWordIs(tokens->tokens[1], NAMEID("adjust_camera"))) {
            std::memset(&s, 0xFF, sizeof s);
            s.adjust = 1;
            if (tokens->count >= 3) name = tokens->tokens[2];
        } else {
            std::memset(&s, 0, sizeof s);
            s.adjust = 0;
            if (tokens->count >= 2) name = tokens->tokens[1];
        }
        std::memset(s.name, 0, sizeof s.name);
        if (cameraNameFits("camera", name)) std::strcpy(s.name, name);
        return;
    }
    if (tokens->count < 1) return;
    const char* key = tokens->tokens[0];
    if (cameraOffsetRefused(s, tokens)) return;
    if (const char* takes = cameraNumbersProblem(kCameraKeys, tokens)) {
        char given[160];
        DEBUG_printf("CAMERA > %s line %u: [CAMERA %s] %s%s is refused: it takes %s; the value is kept\n",
                     cameraReadingPath(), cameraReadingLine(), s.name, key,
                     INIFILE_valuesText(tokens, given, sizeof given), takes);
        return;
    }
    if (cameraWordIs(key, NAMEID("source_offset"))) s.sourceSpherical = 0;
    if (cameraWordIs(key, NAMEID("source_offset_spherical"))) s.sourceSpherical = 1;
    if (cameraWordIs(key, NAMEID("dest_offset"))) s.destSpherical = 0;
    if (cameraWordIs(key, NAMEID("dest_offset_spherical"))) s.destSpherical = 1;
    if (tokens->count >= 2 && (!cameraIsNameKey(kCameraKeys, key) || cameraNameFits(key, tokens->tokens[1]))) {
        INIFILE_processLine(kCameraKeys, tokens, &s);
    }
    if (cameraWordIs(key, NAMEID("enable")) && s.adjust == 0) {
        ENTITY_MANAGER* manager = CAMERA::Manager();
        if (manager == nullptr) return;
        ENTITY_MANAGER_new<CAMERA>(manager, s);
    }
}

void CAMERA::Init(const char* given) {
    Destroy();
    SetStartingUp(1);
    // Messages name the file read, its macros expanded: "$(INIS)/cameras.ini" says not which.
    char path[ENV_PATH_SIZE] = {};
    if (!ENV_expandAllMacros(given, path)) std::snprintf(path, sizeof path, "%s", given);
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini->text == nullptr) {
        // Every view renders through a camera of this file: without it there is nothing to show.
        DEBUG_ABORT("CAMERA > %s was not found: it must define the camera \"player1\"\n", path);
    }
    g_cameraReader.handler = nullptr;
    CAMERA_setReadingFile(path, ini);
    INIFILE_parse(ini, cameraOnSection, cameraOnLine, nullptr);
    CAMERA_setReadingFile(nullptr, nullptr);
    g_cameraReader.handler = nullptr;
    INIFILE_close(ini);
    delete ini;
    // Every engine camera takes its angle from here: a division by tan 0 or a turned-over view
    // would follow from any other value.
    const float fov = g_cameraGlobals.fov;
    if (!(fov > 0.0f && fov < 180.0f)) {
        DEBUG_ABORT("CAMERA > %s: \"fov\" of [GLOBAL_CAMERA_SETTINGS] is %g, not between 0 and 180 degrees\n", path,
                    static_cast<double>(fov));
    }
    *VIEWPORT::CameraSettings() = {fov, g_cameraGlobals.nearClip, g_cameraGlobals.farClip};
    CAMERA* player1 = FindByName("player1");
    if (player1 == nullptr) {
        DEBUG_ABORT("CAMERA > %s defines no camera \"player1\" (a [CAMERA player1] section ending in \"enable\")\n",
                    path);
    }
    SetCurrent(player1);
    if (player1->view.view != nullptr) VIEWPORT::AttachCamera(player1->view.view, &player1->view);
}
