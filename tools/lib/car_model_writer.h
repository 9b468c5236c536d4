// The sample car and helicopter models: an engine database whose objects are named after the
// car's part nodes (wheels, bonnet, boot, doors, windows, rotors), each a small quad where the
// part sits, a collision primitive image with the body's box and the five seat markers, and the
// car file. Cars face +y with +x to their right; wheel centres lie at z = 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/maths/math_types.h"
#include "car_ini_writer.h"
#include "cpr_writer.h"
#include "lmd_writer.h"

namespace tools {

struct CarModelNode {
    std::string name;
    VEC3 position;
};

struct CarModel {
    std::string name;  // the furniture model's name: "<name>.lmd", "<name>.cpr", "<name>.ini"
    std::vector<CarModelNode> nodes;
    std::vector<CarModelNode> seats;  // "driver", "passf", "passbl", "passbr", "passb"
    VEC3 bodySize;
    CarIni ini;
};

CarModel sampleCarModel();
CarModel sampleHelicopterModel();

LmdMesh carModelMesh(const CarModel& model);
CprDescription carModelCpr(const CarModel& model);

}  // namespace tools
