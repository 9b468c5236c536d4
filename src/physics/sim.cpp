/*
 * Defines the one shared world pointer, null at program start.
 */
#include "physics/sim.h"

SIM* SIM_world = nullptr;
