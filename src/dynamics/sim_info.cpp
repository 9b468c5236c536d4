/*
 * Fills the solver's parameter record from one of three sources: built-in start values, level-load
 * values or a settings text. The text is read into a separate SIMINFO_FILE, driven by a table that
 * pairs a line's scan format with the field it fills, and is copied over once the whole read has
 * succeeded. The level load and the conversion write just part of the record, so what they leave
 * out, such as the derived times, keeps its earlier value.
 */
#include "dynamics/sim_info.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/files/file.h"
#include "base/system/debug.h"

namespace {

// The values before the first level load, fields 1-23 in order; the derived fields start at 0.
constexpr SIMINFO kInitialInfo = {0.1f, 1.5f, 10.0f, 0.01f, 0.1f, 0.01f, -1.0f, 0.3f, 0, 0, 6.0f, 1.0f, 1.1f, 1, 1,
                                  1,    1,    1,     1,     1,    1,     1,     0,    0, 0, 0,    0,    0,    0};

}  // namespace

// Usable before any level load. max_linear_error_to_compensate starts at -1, which leaves the
// point joint's error clamp off until a positive limit is written, such as the level load's 0.1.
SIMINFO SimInfo = kInitialInfo;

// Unlike the level load, this also resets the universal gates to 1 and the derived fields to 0.
// While inverse_projection_time is 0, a point joint's position pass asks for no correction.
void SIM_initialInfo(SIMINFO* info) {
    *info = kInitialInfo;
}

void SIM_levelLoadInfo(SIMINFO* info) {
    info->timestep = 0.01f;
    info->projection_timestep_multiplier = 1.4f;
    info->contacts_relaxation_timestep_multiplier = 5.0f;
    info->penetration_tolerance = 0.01f;
    info->angular_tolerance = 0.01f;
    info->contact_buffer_width = 0.01f;
    info->max_linear_error_to_compensate = 0.1f;
    info->max_angular_error_to_compensate = 0.1f;
    info->implicit_force_to_constraint_error = 1;
    info->implicit_force_to_constraint_velocity = 1;
    info->max_NO_iterations_coeffecient = 8.0f;
    info->do_shock_propogation = 0.0f;
    info->pair_diagonal_scale = 1.1f;
    info->do_collision_resolution_for_contacts = 1;
    info->do_error_resolution_for_contacts = 1;
    info->do_collision_resolution_for_joints = 1;
    info->do_error_resolution_for_joints = 1;
    info->do_collision_resolution_for_hinges = 1;
    info->do_error_resolution_for_hinges = 1;
    info->use_contact_pairs = 1;
    info->fast_limits = 0;
}

namespace {

// Selects what sscanf writes: a double for %lf, narrowed to float before it is stored, or an int
// for %d.
enum class ValueKind { Float, Int };

// The offset counts bytes from the start of SIMINFO_FILE, so one loop can fill float and integer
// fields alike.
struct SettingsLine {
    const char* format;
    ValueKind kind;
    size_t offset;
};

// The field name doubles as the key: SETTINGS_FLOAT(timestep) yields the format "timestep %lf".
// Renaming a field of SIMINFO_FILE therefore changes the text that the settings file must contain.
#define SETTINGS_FLOAT(name) \
    { #name " %lf", ValueKind::Float, offsetof(SIMINFO_FILE, name) }
#define SETTINGS_INT(name) \
    { #name " %d", ValueKind::Int, offsetof(SIMINFO_FILE, name) }

// The file's lines in their fixed order.
constexpr SettingsLine kSettingsLines[] = {
    SETTINGS_FLOAT(timestep),
    SETTINGS_FLOAT(linear_damping_in_timesteps),
    SETTINGS_FLOAT(angular_damping_in_timesteps),
    SETTINGS_FLOAT(projection_timestep_multiplier),
    SETTINGS_FLOAT(penetration_tolerance),
    SETTINGS_FLOAT(angular_tolerance),
    SETTINGS_FLOAT(max_linear_error_to_compensate),
    SETTINGS_FLOAT(max_angular_error_to_compensate),
    SETTINGS_INT(implicit_force_to_constraint_error),
    SETTINGS_INT(implicit_force_to_constraint_velocity),
    SETTINGS_FLOAT(max_NO_iterations_coeffecient),
    SETTINGS_FLOAT(contacts_relaxation_timestep_multiplier),
    SETTINGS_FLOAT(contact_buffer_width),
    SETTINGS_INT(do_collision_resolution_for_hinges),
    SETTINGS_INT(do_error_resolution_for_hinges),
    SETTINGS_INT(do_collision_resolution_for_joints),
    SETTINGS_INT(do_error_resolution_for_joints),
    SETTINGS_INT(do_collision_resolution_for_contacts),
    SETTINGS_INT(do_error_resolution_for_contacts),
    SETTINGS_INT(do_shock_propogation),
    SETTINGS_INT(fast_limits),
    SETTINGS_INT(use_capsules),
};

#undef SETTINGS_FLOAT
#undef SETTINGS_INT

// The next line that is neither empty nor a comment, or null at the end.
const char* nextSettingsLine(FILE_RECORD* file, char* buffer, uint32_t size) {
    while (FILE_readLine(file, buffer, size) != nullptr) {
        const char* p = buffer;
        // Blanks are skipped for the test below, so an indented ';' line still counts as a comment
        // and a line of blanks as empty.
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == ';') {
            continue;
        }
        return buffer;
    }
    return nullptr;
}

}  // namespace

int32_t SIM_readInfo(const char* fileName, SIMINFO_FILE* out) {
    FILE_RECORD* file = FILE_open(fileName, 0);
    if (file == nullptr) {
        DEBUG_ABORT("File does not exist");
    }
    char line[128];
    int32_t result = 1;
    // Lines are matched by position, not looked up by key, so a missing or swapped line ends the
    // read at the first mismatch. Anything after the last entry's line is not read.
    for (const SettingsLine& entry : kSettingsLines) {
        const char* text = nextSettingsLine(file, line, sizeof(line));
        if (text == nullptr) {
            result = 0;
            // Leaves the loop instead of returning, so that the file is still closed.
            break;
        }
        unsigned char* field = reinterpret_cast<unsigned char*>(out) + entry.offset;
        if (entry.kind == ValueKind::Float) {
            double value = 0.0;
            // The result is 1 only when the key matched and a number followed, so one test covers
            // a wrong key and a missing value. Text after the number is ignored: "timestep 0.01 ;
            // note" gives 0.01.
            if (std::sscanf(text, entry.format, &value) != 1) {
                result = 0;
                break;
            }
            const float stored = static_cast<float>(value);
            std::memcpy(field, &stored, sizeof(stored));
        } else {
            int value = 0;
            if (std::sscanf(text, entry.format, &value) != 1) {
                result = 0;
                break;
            }
            const int32_t stored = value;
            std::memcpy(field, &stored, sizeof(stored));
        }
    }
    FILE_close(file);
    return result;
}

int32_t SIM_convertInfo(const char* fileName, SIMINFO* info) {
    // A local record takes the values first, because a failed read can stop with some fields
    // already stored.
    SIMINFO_FILE file{};
    if (!SIM_readInfo(fileName, &file)) {
        return 0;
    }
    info->do_shock_propogation = 0.0f;
    info->timestep = file.timestep;
    info->projection_timestep_multiplier = file.projection_timestep_multiplier;
    info->contacts_relaxation_timestep_multiplier = file.contacts_relaxation_timestep_multiplier;
    info->penetration_tolerance = file.penetration_tolerance;
    info->angular_tolerance = file.angular_tolerance;
    info->contact_buffer_width = file.contact_buffer_width;
    info->max_linear_error_to_compensate = file.max_linear_error_to_compensate;
    info->max_angular_error_to_compensate = file.max_angular_error_to_compensate;
    info->implicit_force_to_constraint_error = file.implicit_force_to_constraint_error;
    info->implicit_force_to_constraint_velocity = file.implicit_force_to_constraint_velocity;
    // Fixed at the level-load value, whatever number the file gives; the pair scale below is fixed
    // as well and has no settings line.
    info->max_NO_iterations_coeffecient = 8.0f;
    info->do_shock_propogation = static_cast<float>(file.do_shock_propogation);
    info->pair_diagonal_scale = 1.1f;
    info->do_collision_resolution_for_contacts = file.do_collision_resolution_for_contacts;
    info->do_error_resolution_for_contacts = file.do_error_resolution_for_contacts;
    info->do_collision_resolution_for_joints = file.do_collision_resolution_for_joints;
    info->do_error_resolution_for_joints = file.do_error_resolution_for_joints;
    info->do_collision_resolution_for_hinges = file.do_collision_resolution_for_hinges;
    info->do_error_resolution_for_hinges = file.do_error_resolution_for_hinges;
    // No settings line exists for this switch, so it is always turned on here. The universal gates
    // have none either, but they keep their values.
    info->use_contact_pairs = 1;
    info->fast_limits = file.fast_limits;
    return 1;
}
