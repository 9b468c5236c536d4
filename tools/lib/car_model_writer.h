// The sample car and helicopter models: an engine database of a painted body box and, named
// after the car's part nodes, a tyre box at each wheel and a small quad at each other part
// (bonnet, boot, doors, windows, rotors), every part with its own transform at its node so that
// the car can turn and open it; the three textures the parts show; a collision primitive image
// with the body's box and the five seat markers; and the car file. Cars face +y with +x to
// their right; wheel centres lie at z = 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/maths/math_types.h"
#include "car_ini_writer.h"
#include "cpr_writer.h"
#include "lmd_writer.h"
#include "texture_file_writer.h"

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

// The parts' textures, written beside the model as "<model>_<name>.wim" for each name.
constexpr const char* kCarTextureNames[] = {"paint", "tyre", "glass"};
std::vector<uint8_t> carModelTextureWim(const char* name);
// textureFolder is the folder the model's textures are read from as the game names it ("cars");
// empty: the materials name no texture and show the engine's default one.
LmdMesh carModelMesh(const CarModel& model, const std::string& textureFolder = std::string());
CprDescription carModelCpr(const CarModel& model);

}  // namespace tools
