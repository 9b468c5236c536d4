// The solver settings text file: 22 lines, each a key and its value, in a
// fixed order. Writes the file the settings reader of the dynamics reads.
#pragma once

#include <string>

namespace tools {

// The values, in the file's order; the defaults are the game's level-load values.
struct SimSettings {
    double timestep = 0.01;
    double linear_damping_in_timesteps = 0.0;
    double angular_damping_in_timesteps = 0.0;
    double projection_timestep_multiplier = 1.4;
    double penetration_tolerance = 0.01;
    double angular_tolerance = 0.01;
    double max_linear_error_to_compensate = 0.1;
    double max_angular_error_to_compensate = 0.1;
    int implicit_force_to_constraint_error = 1;
    int implicit_force_to_constraint_velocity = 1;
    double max_NO_iterations_coeffecient = 8.0;
    double contacts_relaxation_timestep_multiplier = 5.0;
    double contact_buffer_width = 0.01;
    int do_collision_resolution_for_hinges = 1;
    int do_error_resolution_for_hinges = 1;
    int do_collision_resolution_for_joints = 1;
    int do_error_resolution_for_joints = 1;
    int do_collision_resolution_for_contacts = 1;
    int do_error_resolution_for_contacts = 1;
    int do_shock_propogation = 0;
    int fast_limits = 0;
    int use_capsules = 0;
};

// The file's text, one "key value" line per field, lines ended by "\n".
std::string simSettingsText(const SimSettings& settings);

}  // namespace tools
