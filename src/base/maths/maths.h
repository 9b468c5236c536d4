#pragma once

// The whole maths library: vectors, matrices and quaternions.
#include "base/maths/math_types.h"
#include "base/maths/matrix.h"
#include "base/maths/quaternion.h"
#include "base/maths/vector.h"
