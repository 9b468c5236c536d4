/*
 * Turns a SimSettings into text by passing each field to one of two `line` overloads, chosen by
 * the field's type, which append to a single string in call order.
 */
#include "sim_settings_writer.h"

#include <cstdio>

namespace tools {

namespace {

// Nine significant digits without trailing zeros: 1.4 becomes "1.4" and 8.0 becomes "8". snprintf
// cuts a line that would not fit the buffer.
void line(std::string* out, const char* key, double value) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%s %.9g\n", key, value);
    *out += buffer;
}

void line(std::string* out, const char* key, int value) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%s %d\n", key, value);
    *out += buffer;
}

}  // namespace

std::string simSettingsText(const SimSettings& s) {
    std::string out;
// The field's own name becomes the key, so renaming a member of SimSettings, or correcting its
// spelling, changes the file. Reordering these lines changes the file's order as well.
#define SIM_SETTINGS_LINE(name) line(&out, #name, s.name)
    SIM_SETTINGS_LINE(timestep);
    SIM_SETTINGS_LINE(linear_damping_in_timesteps);
    SIM_SETTINGS_LINE(angular_damping_in_timesteps);
    SIM_SETTINGS_LINE(projection_timestep_multiplier);
    SIM_SETTINGS_LINE(penetration_tolerance);
    SIM_SETTINGS_LINE(angular_tolerance);
    SIM_SETTINGS_LINE(max_linear_error_to_compensate);
    SIM_SETTINGS_LINE(max_angular_error_to_compensate);
    SIM_SETTINGS_LINE(implicit_force_to_constraint_error);
    SIM_SETTINGS_LINE(implicit_force_to_constraint_velocity);
    SIM_SETTINGS_LINE(max_NO_iterations_coeffecient);
    SIM_SETTINGS_LINE(contacts_relaxation_timestep_multiplier);
    SIM_SETTINGS_LINE(contact_buffer_width);
    SIM_SETTINGS_LINE(do_collision_resolution_for_hinges);
    SIM_SETTINGS_LINE(do_error_resolution_for_hinges);
    SIM_SETTINGS_LINE(do_collision_resolution_for_joints);
    SIM_SETTINGS_LINE(do_error_resolution_for_joints);
    SIM_SETTINGS_LINE(do_collision_resolution_for_contacts);
    SIM_SETTINGS_LINE(do_error_resolution_for_contacts);
    SIM_SETTINGS_LINE(do_shock_propogation);
    SIM_SETTINGS_LINE(fast_limits);
    SIM_SETTINGS_LINE(use_capsules);
#undef SIM_SETTINGS_LINE
    return out;
}

}  // namespace tools
