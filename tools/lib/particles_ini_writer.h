// Writer of the particles ini: the "particle_bounds" section, one line per effect giving the
// bounding radius of its emitters ("radius <effect> <value>") or the emitter whose flames burn
// what stands in them ("fire <effect> <emitter>"). The first line for an effect wins.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/ini_text_writer.h"

namespace tools {

class ParticlesIniWriter {
public:
    ParticlesIniWriter();
    ParticlesIniWriter& radius(std::string_view effect, float value);
    ParticlesIniWriter& fire(std::string_view effect, std::string_view emitter);
    // A line exactly as given (fixtures with lines of other token counts).
    ParticlesIniWriter& raw(std::string_view line);

    const std::string& text() const { return ini_.text(); }

private:
    IniTextWriter ini_;
};

// The sample tree's particles.ini: the radius of each sample effect and the burning person's
// fire emitter.
std::string particlesSampleIni();

// Every effect file the game names ({path under effects/, text}): the blood and cartridge of the
// hit effects, the surfaces' impact and footstep effects of the sample collis.ini, the cars' dust
// and smoke, burning and smoking bodies, splashes and ripples.
std::vector<std::pair<std::string, std::string>> particlesGameEffects();
// The decal textures the game names (paths without extension under effects/textures/).
std::vector<std::string> particlesDecalTextures();

}  // namespace tools
