#include "collis_ini_writer.h"

#include "ini_text_writer.h"

namespace tools {
namespace {

void particleLine(IniTextWriter& ini, const char* key, const std::optional<CollisParticle>& particle) {
    if (!particle) return;
    std::vector<std::string> values = {particle->name, particle->second};
    if (particle->instances) values.push_back(iniNumber(*particle->instances));
    ini.line(key, values);
}

void numberLine(IniTextWriter& ini, const char* key, const std::optional<float>& value) {
    if (value) ini.line(key, {iniNumber(*value)});
}

void integerLine(IniTextWriter& ini, const char* key, const std::optional<int32_t>& value) {
    if (value) ini.line(key, {iniNumber(*value)});
}

void textLine(IniTextWriter& ini, const char* key, const std::string& value) {
    if (!value.empty()) ini.line(key, {value});
}

void writeMaterial(IniTextWriter& ini, const CollisMaterial& m) {
    ini.section(m.name);
    numberLine(ini, "static_friction", m.staticFriction);
    numberLine(ini, "dynamic_friction", m.dynamicFriction);
    numberLine(ini, "rolling_resistance", m.rollingResistance);
    if (!m.flags.empty()) ini.line("primitive_collision", m.flags);
    integerLine(ini, "collision_opacity", m.collisionOpacity);
    particleLine(ini, "bullet_particle", m.bulletParticle);
    if (!m.bulletSounds.empty()) {
        std::vector<std::string> values = {m.bulletSoundBank};
        values.insert(values.end(), m.bulletSounds.begin(), m.bulletSounds.end());
        ini.line("bullet_sound", values);
    }
    textLine(ini, "bullet_decal", m.bulletDecal);
    integerLine(ini, "ricochet_chance", m.ricochetChance);
    textLine(ini, "ricochet_react", m.ricochetReact);
    particleLine(ini, "footstep_particle", m.footstepParticle);
    if (!m.footstepSound.empty()) ini.line("footstep_sound", {m.footstepSoundBank, m.footstepSound});
    textLine(ini, "type", m.type);
}

// A material with every key but the query flags: the shape most materials of the sample take.
CollisMaterial solid(const std::string& name, const std::string& surface, float staticFriction, float dynamicFriction,
                     int32_t ricochetChance, const std::string& react) {
    CollisMaterial m;
    m.name = name;
    m.staticFriction = staticFriction;
    m.dynamicFriction = dynamicFriction;
    m.rollingResistance = 0.0f;
    // No query class of its own: every class-specific flag makes the surface stop only the
    // queries that ask for that class, and hides it from the character walk (bits 0x02, 0x20)
    // and from the view's probes (0x08, 0x20). An ordinary wall, crate or car stops them all.
    m.collisionOpacity = 100;
    m.bulletParticle = CollisParticle{"effects\\hit_" + surface + ".pea", "hit_" + surface, 10};
    m.bulletSoundBank = "GLOBAL_EFFECTS";
    for (int i = 1; i <= 3; ++i) m.bulletSounds.push_back("IMPACT_" + name + std::to_string(i));
    m.bulletDecal = "effects\\textures\\hole_" + surface;
    m.ricochetChance = ricochetChance;
    m.ricochetReact = react;
    m.footstepParticle = CollisParticle{"effects\\step_dust.pea", "step_dust", 4};
    m.footstepSoundBank = "GLOBAL_EFFECTS";
    m.footstepSound = "STEP_" + name;
    m.type = "solid";
    return m;
}

}  // namespace

std::string writeCollisIni(const std::vector<CollisMaterial>& materials) {
    IniTextWriter ini;
    ini.comment("Collision materials: one section per material, indexed in file order.");
    for (const CollisMaterial& m : materials) {
        ini.blankLine();
        writeMaterial(ini, m);
    }
    return ini.text();
}

std::vector<CollisMaterial> sampleCollisMaterials() {
    std::vector<CollisMaterial> materials;
    materials.push_back(solid("STONE", "stone", 0.7f, 1.2f, 20, "reflect"));
    materials.push_back(solid("WOOD", "wood", 0.5f, 1.0f, 10, "through"));
    materials.push_back(solid("METAL", "metal", 0.4f, 0.9f, 60, "ping90"));

    CollisMaterial glass = solid("GLASS", "glass", 0.3f, 0.8f, 100, "through");
    glass.flags = {"camera", "cover"};
    glass.bulletSounds.resize(2);
    materials.push_back(glass);

    CollisMaterial fence;
    fence.name = "CHAINLINK";
    fence.flags = {"camera"};
    fence.collisionOpacity = 25;
    fence.bulletSoundBank = "GLOBAL_EFFECTS";
    fence.bulletSounds = {"IMPACT_CHAINLINK1"};
    fence.ricochetChance = 0;
    fence.ricochetReact = "none";
    materials.push_back(fence);

    CollisMaterial water;
    water.name = "WATER";
    water.staticFriction = 0.1f;
    water.dynamicFriction = 0.2f;
    water.rollingResistance = 2.5f;
    water.collisionOpacity = 0;
    water.bulletParticle = CollisParticle{"effects\\splash_small.pea", "splash_small", 6};
    water.bulletSoundBank = "GLOBAL_EFFECTS";
    water.bulletSounds = {"IMPACT_WATER1", "IMPACT_WATER2"};
    water.ricochetChance = 0;
    water.ricochetReact = "none";
    water.footstepParticle = CollisParticle{"effects\\splash_step.pea", "splash_step", std::nullopt};
    water.footstepSoundBank = "GLOBAL_EFFECTS";
    water.footstepSound = "STEP_WATER";
    water.type = "liquid";
    materials.push_back(water);

    CollisMaterial moving = solid("MOVING", "metal", 0.6f, 1.3f, 0, "none");
    moving.flags = {"camera", "cover", "bullet", "player"};
    materials.push_back(moving);

    // The weapons' own models, held in a hand or lying on the floor: bullets and the aim find
    // them, but no one walks into them (the walk leaves out the bullet class), so the gun in
    // his hand never pushes him about, and he walks over a dropped one to take it. They keep the
    // stone's friction, the first material's, which they had before, so a grenade rolls as far.
    CollisMaterial held = solid("HELD", "metal", 0.7f, 1.2f, 60, "ping90");
    held.flags = {"bullet"};
    held.bulletSounds = {"IMPACT_METAL1", "IMPACT_METAL2", "IMPACT_METAL3"};
    held.footstepSound = "STEP_METAL";
    materials.push_back(held);

    // Wood hung overhead (the yard's sign): the aim finds it as bullets do, and the bullet class
    // that keeps it from the walk costs nothing where no one walks.
    CollisMaterial hanging = solid("HANGING", "wood", 0.5f, 1.0f, 10, "through");
    hanging.flags = {"bullet"};
    hanging.bulletSounds = {"IMPACT_WOOD1", "IMPACT_WOOD2", "IMPACT_WOOD3"};
    hanging.footstepSound = "STEP_WOOD";
    materials.push_back(hanging);
    return materials;
}

std::vector<std::pair<std::string, std::string>> collisIniFuzzSeeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    seeds.emplace_back("sample.ini", writeCollisIni(sampleCollisMaterials()));
    seeds.emplace_back("no_sections.ini", "; nothing but a key before any section\nstatic_friction 0.5\n");

    // Lines the reader must absorb: short, long, unknown and repeated keys.
    IniTextWriter odd;
    odd.raw("ricochet_chance 7");
    odd.section("FIRST");
    odd.line("bullet_sound", {"BANK"});
    odd.line("bullet_sound", {"BANK", "A", "B", "C", "D", "E", "F"});
    odd.line("bullet_sound", {"BANK", "A", "B", "C", "D", "E"});
    odd.line("primitive_collision", {"camera", "nothing", "bullet"});
    odd.line("primitive_collision");
    odd.line("collision_opacity");
    odd.line("bullet_particle", {std::string(400, 'p'), "second"});
    odd.line("footstep_particle", {"only_one"});
    odd.line("ricochet_react", {"sideways"});
    odd.line("type", {"LIQUID"});
    odd.line("unknown_key", {"1", "2"});
    odd.section("FIRST");
    odd.line("footstep_sound", {"BANK"});
    odd.line("bullet_decal", {"with blanks; and = separators"});
    odd.raw("[]");
    odd.raw("[ \"\" ]");
    odd.line("static_friction", {"-", "1.5e3"});
    seeds.emplace_back("odd_lines.ini", odd.text());
    return seeds;
}

}  // namespace tools
