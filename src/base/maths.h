#pragma once

// The whole maths library: vectors, matrices and quaternions.
#include "base/math_matrix.h"
#include "base/math_quaternion.h"
#include "base/math_types.h"
#include "base/math_vector.h"
