/*
 * Builds two sample vehicles as plain data and turns such data into a mesh, its textures and a
 * collision image. The sample functions fill in named nodes, seats and a body size; carModelMesh
 * then picks each node's shape and material from its name alone, while carModelCpr uses only the
 * body size and the seats. The mesh's materials are named from kCarTextureNames, so the material
 * names given to parts here must be in that list.
 */
#include "car_model_writer.h"

namespace tools {
namespace {

constexpr uint32_t kCarPaint = 0xFF3060A0u;
constexpr uint32_t kCarTyre = 0xFF202020u;
constexpr uint32_t kCarGlass = 0xFF90B8D0u;
// The body stands on the wheels: its underside at the height of their tops.
constexpr float kCarBodyClearance = 0.25f;
// The height of 0.5 about a centre at z = 0 puts the tyre's top at 0.25, so kCarBodyClearance has
// to change along with it.
constexpr float kCarWheelSize[3] = {0.3f, 0.5f, 0.5f};

// Something must stand before the suffix: "front_left_wheel" passes, "_wheel" alone does not.
bool carNodeIsWheel(const std::string& name) {
    return name.size() > 6 && name.compare(name.size() - 6, 6, "_wheel") == 0;
}

// "back_window" matches by the text inside it; "windscreen" does not contain "window" and needs
// its own test.
bool carNodeIsGlass(const std::string& name) {
    return name.find("window") != std::string::npos || name == "windscreen";
}

// halfWidth is half the body's width, which puts the parts on its sides: 0.9 for the saloon, whose
// body is 1.8 wide.
std::vector<CarModelNode> carDoorsAndWindows(float halfWidth, float height) {
    return {
        {"front_right_door", {halfWidth, 0.6f, height}},
        {"back_right_door", {halfWidth, -0.5f, height}},
        {"back_left_door", {-halfWidth, -0.5f, height}},
        {"front_left_door", {-halfWidth, 0.6f, height}},
        {"front_right_window", {halfWidth, 0.6f, height + 0.4f}},
        {"back_right_window", {halfWidth, -0.5f, height + 0.4f}},
        {"back_left_window", {-halfWidth, -0.5f, height + 0.4f}},
        {"front_left_window", {-halfWidth, 0.6f, height + 0.4f}},
    };
}

// The driver sits on the right (+x), and "passb" lies midway between the two other back seats.
std::vector<CarModelNode> carSeats(float height) {
    return {{"driver", {0.4f, 0.3f, height}},
            {"passf", {-0.4f, 0.3f, height}},
            {"passbl", {-0.4f, -0.6f, height}},
            {"passbr", {0.4f, -0.6f, height}},
            {"passb", {0.0f, -0.6f, height}}};
}

}  // namespace

CarModel sampleCarModel() {
    CarModel car;
    car.name = "saloon";
    car.nodes = {{"front_right_wheel", {0.8f, 1.3f, 0.0f}},
                 {"back_right_wheel", {0.8f, -1.3f, 0.0f}},
                 {"back_left_wheel", {-0.8f, -1.3f, 0.0f}},
                 {"front_left_wheel", {-0.8f, 1.3f, 0.0f}},
                 {"bonnet", {0.0f, 1.6f, 0.5f}},
                 {"boot", {0.0f, -1.8f, 0.5f}},
                 {"windscreen", {0.0f, 0.9f, 0.9f}},
                 {"back_window", {0.0f, -1.2f, 0.9f}}};
    for (const CarModelNode& node : carDoorsAndWindows(0.9f, 0.3f)) car.nodes.push_back(node);
    car.seats = carSeats(0.3f);
    car.bodySize = {1.8f, 4.2f, 1.2f};
    car.ini = sampleCarIni();
    return car;
}

CarModel sampleHelicopterModel() {
    CarModel heli;
    heli.name = "helicopter";
    // There are no wheel nodes here, so no part of this model uses the tyre material.
    heli.nodes = {{"extra_propel1", {0.0f, 0.0f, 2.2f}}, {"extra_propel2", {0.3f, -5.0f, 1.6f}}};
    for (const CarModelNode& node : carDoorsAndWindows(1.0f, 0.8f)) heli.nodes.push_back(node);
    heli.seats = carSeats(0.8f);
    heli.bodySize = {2.0f, 4.0f, 2.0f};
    heli.ini = sampleHelicopterIni();
    return heli;
}

std::vector<uint8_t> carModelTextureWim(const char* name) {
    const std::string which(name);
    // Every name other than "tyre" and "glass" gets the paint colour.
    const uint32_t colour = which == "tyre" ? kCarTyre : which == "glass" ? kCarGlass : kCarPaint;
    return writeWim(
        {makeWimImage(WimFormat::A8R8G8B8, 8, 8, false, 1, [colour](uint32_t, uint32_t, uint32_t) { return colour; })});
}

LmdMesh carModelMesh(const CarModel& model, const std::string& textureFolder) {
    LmdMesh mesh;
    mesh.partTransforms = true;
    mesh.names = {model.name};
    // Unlit: the parts show their textures as they are until the model lighting lights them.
    for (const char* name : kCarTextureNames) {
        // For the folder "cars" the saloon's paint becomes "cars\saloon_paint"; the part after the
        // folder must match the name the texture file is written under.
        const std::string texture =
            textureFolder.empty() ? std::string() : textureFolder + "\\" + model.name + "_" + name;
        mesh.materials.push_back(LmdMeshMaterial{name, texture, true});
    }
    // The clearance comes off the height so that the top stays at bodySize.z. For the saloon the
    // shell is 1.2 - 0.25 = 0.95 high and centred at 0.25 + 0.475 = 0.725, which puts its top at
    // 1.2. bodySize.z must be greater than the clearance.
    const float body[3] = {model.bodySize.x, model.bodySize.y, model.bodySize.z - kCarBodyClearance};
    LmdMeshPart shell = lmdBoxPart("body", "paint", body, kCarPaint);
    shell.origin[2] = kCarBodyClearance + body[2] * 0.5f;
    mesh.parts.push_back(shell);
    for (const CarModelNode& node : model.nodes) {
        LmdMeshPart part = carNodeIsWheel(node.name)
                               ? lmdBoxPart(node.name, "tyre", kCarWheelSize, kCarTyre)
                               : lmdQuadPart(node.name, carNodeIsGlass(node.name) ? "glass" : "paint", 0.4f, kCarPaint);
        part.origin[0] = node.position.x;
        part.origin[1] = node.position.y;
        part.origin[2] = node.position.z;
        mesh.parts.push_back(part);
    }
    return mesh;
}

CprDescription carModelCpr(const CarModel& model) {
    CprDescription image;
    CprRecord body = cprBox("body", model.bodySize.x, model.bodySize.y, model.bodySize.z);
    // Raised by half the full height, so the box stands on z = 0 and reaches lower than the drawn
    // shell, which starts at the clearance.
    body.position[2] = model.bodySize.z * 0.5f;
    image.records.push_back(body);
    for (const CarModelNode& seat : model.seats)
        image.records.push_back(cprMarker(":" + seat.name, seat.position.x, seat.position.y, seat.position.z));
    return image;
}

}  // namespace tools
