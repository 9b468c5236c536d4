/*
 * Turns a car description into the text of a car file, and supplies a sample car, a sample
 * helicopter and seed texts for the reader's fuzz target. Fields left at zero or empty produce no
 * line, so a default value means "not given". The seeds pass the samples through the same writer,
 * and raw extra lines let one seed hold text that the typed fields cannot express.
 */
#include "car_ini_writer.h"

#include "ini_text_writer.h"

namespace tools {
namespace {

// Leaves out everything below 0.001, negative values included: 0.3 gives a line, 0 gives none.
void carWriteLength(IniTextWriter& ini, const char* key, float value) {
    if (value >= 0.001f) ini.line(key, {iniNumber(value)});
}

void carWriteName(IniTextWriter& ini, const char* key, const std::string& value) {
    if (!value.empty()) ini.line(key, {value});
}

}  // namespace

std::string writeCarIni(const CarIni& car) {
    IniTextWriter ini;
    ini.section("buildinfo");
    carWriteName(ini, "description", car.description);
    // The two speeds are compared with exact zero, so a tiny or negative one still gets its line,
    // unlike the lengths below.
    if (car.maxForwardSpeed != 0.0f) ini.line("max_forward_speed", {iniNumber(car.maxForwardSpeed)});
    if (car.accelSpeedFactor != 0.0f) ini.line("accel_speed_factor", {iniNumber(car.accelSpeedFactor)});
    carWriteLength(ini, "front_wheel_radius", car.frontWheelRadius);
    carWriteLength(ini, "back_wheel_radius", car.backWheelRadius);
    carWriteLength(ini, "front_wheel_width", car.frontWheelWidth);
    carWriteLength(ini, "back_wheel_width", car.backWheelWidth);
    carWriteLength(ini, "spanzf", car.frontTrack);
    carWriteLength(ini, "spanzb", car.backTrack);
    carWriteLength(ini, "spanx", car.wheelbase);
    carWriteName(ini, "engine_start", car.engineStart);
    carWriteName(ini, "engine_idle_loop", car.engineIdleLoop);
    carWriteName(ini, "engine_loop", car.engineLoop);
    carWriteName(ini, "engine_loop_nonhr", car.engineLoopShown);
    carWriteName(ini, "engine_stop", car.engineStop);
    // These come last, so a section line among them cannot take the keys above out of [buildinfo].
    for (const std::string& line : car.extraLines) ini.raw(line);
    return ini.text();
}

CarIni sampleCarIni() {
    CarIni car;
    car.description = "saloon";
    car.maxForwardSpeed = 30.0f;
    car.accelSpeedFactor = 10.0f;
    car.frontWheelRadius = 0.3f;
    car.backWheelRadius = 0.3f;
    car.engineStart = "car_start";
    car.engineIdleLoop = "car_idle";
    car.engineLoop = "car_loop";
    car.engineLoopShown = "car_loop_near";
    car.engineStop = "car_stop";
    return car;
}

CarIni sampleHelicopterIni() {
    CarIni heli;
    heli.description = "helicopter";
    heli.maxForwardSpeed = 60.0f;
    heli.accelSpeedFactor = 5.0f;
    heli.engineLoop = "heli_loop";
    return heli;
}

std::vector<std::pair<std::string, std::string>> carIniFuzzSeeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    seeds.emplace_back("car.ini", writeCarIni(sampleCarIni()));
    seeds.emplace_back("helicopter.ini", writeCarIni(sampleHelicopterIni()));

    // Every value type, wrong value counts, keys outside the section, an over-long name.
    CarIni odd;
    odd.description = "HeliCopter";
    // After "[other]" the list reopens the section in upper case, so spanx appears once outside it
    // and once inside, the second time with an equals sign.
    odd.extraLines = {"front_wing_position 1 2 3",
                      "rear_wing_position 1 2",
                      "rpm_table 1 2 3 4 5 6 7 8 9 10 11",
                      "torque_table 1 2 3",
                      "num_wheels 4",
                      "num_wheels 4 5",
                      "drag nonsense",
                      "engine_loop " + std::string(100, 'x'),
                      "[other]",
                      "spanx 99",
                      "[BUILDINFO]",
                      "spanx = 2.5",
                      "unknown_key 1"};
    // A key ahead of the first section line has to be joined on in front, because writeCarIni
    // opens with [buildinfo].
    IniTextWriter before;
    before.raw("spanx 7");
    seeds.emplace_back("odd_lines.ini", before.text() + writeCarIni(odd));
    return seeds;
}

}  // namespace tools
