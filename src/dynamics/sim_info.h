// The solver's parameter record and the settings text that can fill it.
//
// One static record, `SimInfo`, serves the whole program: the level load
// writes its run-time values, the simulation step writes the frame time into
// `timestep`, and every solver step writes the derived fields at the end.
// Field names are also the settings file's keys, spelling included.
#pragma once

#include <cstdint>

struct SIMINFO {
    float timestep;
    // Position corrections are spread over this many steps.
    float projection_timestep_multiplier;
    // Contact separation is relaxed over this many steps.
    float contacts_relaxation_timestep_multiplier;
    float penetration_tolerance;
    float angular_tolerance;
    // Contact skin: a contact's separation is this width minus its depth.
    float contact_buffer_width;
    // Largest errors corrected in one step.
    float max_linear_error_to_compensate;
    float max_angular_error_to_compensate;
    int32_t implicit_force_to_constraint_error;
    int32_t implicit_force_to_constraint_velocity;
    // Solver iterations allowed per registered constraint.
    float max_NO_iterations_coeffecient;
    // Not read by the solver step.
    float do_shock_propogation;
    // Factor on the six diagonal entries of a contact pair's matrix.
    float pair_diagonal_scale;
    // Gates: the collision-resolution gate switches a kind's velocity pass, the
    // error-resolution gate its position pass. "joints" are point joints.
    int32_t do_collision_resolution_for_contacts;
    int32_t do_error_resolution_for_contacts;
    int32_t do_collision_resolution_for_joints;
    int32_t do_error_resolution_for_joints;
    int32_t do_collision_resolution_for_hinges;
    int32_t do_error_resolution_for_hinges;
    int32_t do_collision_resolution_for_universals;
    int32_t do_error_resolution_for_universals;
    // Resolve a chosen contact together with a partner.
    int32_t use_contact_pairs;
    int32_t fast_limits;
    // Derived fields, written by every solver step.
    float angular_error_weight;
    float inverse_timestep;
    float projection_time;
    float inverse_projection_time;
    float contact_relaxation_time;
    float inverse_contact_relaxation_time;
};

// The settings file's 22 values in file order.
struct SIMINFO_FILE {
    float timestep;
    float linear_damping_in_timesteps;
    float angular_damping_in_timesteps;
    float projection_timestep_multiplier;
    float penetration_tolerance;
    float angular_tolerance;
    float max_linear_error_to_compensate;
    float max_angular_error_to_compensate;
    int32_t implicit_force_to_constraint_error;
    int32_t implicit_force_to_constraint_velocity;
    float max_NO_iterations_coeffecient;
    float contacts_relaxation_timestep_multiplier;
    float contact_buffer_width;
    int32_t do_collision_resolution_for_hinges;
    int32_t do_error_resolution_for_hinges;
    int32_t do_collision_resolution_for_joints;
    int32_t do_error_resolution_for_joints;
    int32_t do_collision_resolution_for_contacts;
    int32_t do_error_resolution_for_contacts;
    int32_t do_shock_propogation;
    int32_t fast_limits;
    int32_t use_capsules;
};

// The live record.
extern SIMINFO SimInfo;

// The values before the first level load.
void SIM_initialInfo(SIMINFO* info);
// The run-time values the level load writes (the universal gates keep theirs).
void SIM_levelLoadInfo(SIMINFO* info);
// Reads the 22 settings lines in order into `out`: 1 when all were read, 0 when
// a line did not match its key and format (the values before it are stored).
// A missing file is fatal ("File does not exist").
int32_t SIM_readInfo(const char* fileName, SIMINFO_FILE* out);
// Fills `info` from a settings file; after a failed read `info` is left
// unchanged and the result is 0.
int32_t SIM_convertInfo(const char* fileName, SIMINFO* info);
