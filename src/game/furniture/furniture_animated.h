// The animated transforms of the level INI's "furniture" sections: a record
// per named instance that moves it without its body (a swinging sign, a
// turning fan) until something wakes the body.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/entities/oscillator.h"

struct FURNITURE_ANIMATED {
    uint32_t nameId;
    MATRIX matrix;  // the instance's world matrix when it took the record
    OSCILLATOR oscillator;
};
