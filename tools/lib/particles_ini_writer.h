// Writer of the particles ini: the "particle_bounds" section, one line per effect giving the
// bounding radius of its emitters ("radius <effect> <value>") or the emitter whose flames burn
// what stands in them ("fire <effect> <emitter>"). The first line for an effect wins.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tools
