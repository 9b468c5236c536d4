#include "lib/particles_ini_writer.h"

namespace tools {

ParticlesIniWriter::ParticlesIniWriter() {
    ini_.section("particle_bounds");
}

ParticlesIniWriter& ParticlesIniWriter::radius(std::string_view effect, float value) {
    ini_.line("radius", {std::string(effect), iniNumber(value)});
    return *this;
}

ParticlesIniWriter& ParticlesIniWriter::fire(std::string_view effect, std::string_view emitter) {
    ini_.line("fire", {std::string(effect), std::string(emitter)});
    return *this;
}

ParticlesIniWriter& ParticlesIniWriter::raw(std::string_view line) {
    ini_.raw(line);
    return *this;
}

std::string particlesSampleIni() {
    ParticlesIniWriter w;
    w.radius("effects\\bodyblood.pea", 1.5f)
        .radius("effects\\bodyblood2.pea", 1.5f)
        .radius("effects\\bodyblood3.pea", 1.5f)
        .radius("effects\\headblood.pea", 1.5f)
        .radius("effects\\headblood2.pea", 1.5f)
        .radius("effects\\headblood3.pea", 1.5f)
        .radius("effects\\limbblood.pea", 1.5f)
        .radius("effects\\limbblood2.pea", 1.5f)
        .radius("effects\\limbblood3.pea", 1.5f)
        .radius("effects\\weapons\\cartridge.pea", 1.0f)
        .radius("effects\\jfireperson.pea", 3.0f)
        .fire("effects\\jfireperson.pea", "flames");
    return w.text();
}

}  // namespace tools
