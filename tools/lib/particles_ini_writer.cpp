/*
 * Produces the sample particle data as text: the particles ini, the effect files and the list of
 * decal textures. ParticlesIniWriter opens its section on construction and appends lines in call
 * order, each adding method returning the writer so that calls chain. The effect files come from
 * two templates, a single-shot burst and a continuous plume, varied by name, colour and either
 * count or emitter name. Nothing is written to disk here; callers get names and texts.
 */
#include "lib/particles_ini_writer.h"

#include "lib/pea_writer.h"

namespace tools {

ParticlesIniWriter::ParticlesIniWriter() {
    // Opened here so that lines added later fall inside the section without the caller naming it.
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
    // Paths here start at effects and use backslashes, while particlesGameEffects gives them below
    // effects with forward slashes. The burning person has two lines, and its emitter name flames
    // must equal the one particlesGameEffects passes for that plume.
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

namespace {

// A burst of small red kites thrown from the point, gone within a second.
std::string particlesBurst(std::string_view name, const char* colour, int count) {
    PeaWriter w;
    w.comment(std::string(name) + ": a burst");
    // The count serves twice, as the system's COUNT and as the emitter's COUNT: for 24, both keys
    // read 24.
    w.group(name)
        .newSystem(count, {{"NAME", "burst"}, {"ENABLED", "1"}, {"SINGLESHOT", "1"}})
        .addpop("POINTEMITTERS",
                {{"COUNT", std::to_string(count)}, {"VELOCITY", peaVector(0, 0, 0.05f)}, {"LIFESPAN", "20"}})
        .addpop("RGBACOLORINIT", {{"COLOR", colour}})
        .addpop("WIND", {{"DIRECTION", peaVector(0, 0, -0.01f)}})
        .addpop("UPDATEPOS_VEL")
        .addpop("RENDERBILLBOARDS", {{"SIZE", "0.06"}})
        .addpop("TICKAGE")
        .addpop("KILLBYAGE");
    return w.text();
}

// A looping plume (smoke, flames, dust behind wheels).
std::string particlesPlume(std::string_view name, std::string_view emitter, const char* colour) {
    PeaWriter w;
    w.comment(std::string(name) + ": a plume");
    // There is no SINGLESHOT key, unlike in the burst. The caller names the emitter because a fire
    // line of the ini refers to it by that name.
    w.group(name)
        .newSystem(80, {{"NAME", std::string(emitter)}, {"ENABLED", "1"}})
        .addpop("POINTEMITTERS", {{"COUNT", "0.5"}, {"VELOCITY", peaVector(0, 0, 0.03f)}, {"LIFESPAN", "60"}})
        .addpop("RGBACOLORINIT", {{"COLOR", colour}})
        .addpop("UPDATEPOS_VEL")
        .addpop("RENDERBILLBOARDS", {{"SIZE", "0.3"}})
        .addpop("TICKAGE")
        .addpop("KILLBYAGE");
    return w.text();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> particlesGameEffects() {
    const char* blood = "[160,0,0,255]";
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* part : {"body", "head", "limb"}) {
        for (const char* variant : {"", "2", "3"}) {
            // The empty variant gives the plain name, so body yields bodyblood, bodyblood2 and
            // bodyblood3. The nine names are those particlesSampleIni gives radii for.
            const std::string name = std::string(part) + "blood" + variant;
            files.emplace_back(name + ".pea", particlesBurst(name, blood, 24));
        }
    }
    files.emplace_back("weapons/cartridge.pea", particlesBurst("cartridge", "[200,170,60,255]", 1));
    for (const char* hit : {"hit_stone", "hit_wood", "hit_metal", "hit_glass", "splash_small"}) {
        files.emplace_back(std::string(hit) + ".pea", particlesBurst(hit, "[180,170,150,255]", 12));
    }
    for (const char* step : {"step_dust", "splash_step"}) {
        files.emplace_back(std::string(step) + ".pea", particlesBurst(step, "[150,140,120,160]", 4));
    }
    // A folder stands in the file path only; the group inside gets the bare name.
    files.emplace_back("weapons/Body-splash.pea", particlesBurst("Body-splash", "[200,220,255,200]", 16));
    files.emplace_back("m26/bodyripple.pea", particlesBurst("bodyripple", "[200,220,255,120]", 6));
    files.emplace_back("cardust.pea", particlesPlume("cardust", "dust", "[150,140,120,120]"));
    files.emplace_back("m02/helismoke.pea", particlesPlume("helismoke", "smoke", "[60,60,60,160]"));
    files.emplace_back("corpse_smoke.pea", particlesPlume("corpse_smoke", "smoke", "[60,60,60,160]"));
    files.emplace_back("jfireperson.pea", particlesPlume("jfireperson", "flames", "[255,140,20,200]"));
    return files;
}

std::vector<std::string> particlesDecalTextures() {
    return {"decal_spt1", "decal_spt2", "decal_spt3", "decal_spt4", "decal_poo1", "decal_dst1", "decal_dst2",
            "decal_dst3", "decal_dst4", "decal_srch", "hole_stone", "hole_wood",  "hole_metal", "hole_glass"};
}

}  // namespace tools
