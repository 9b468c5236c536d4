// Writer of particle system files (".pea"): one line per command ("group", "newsystem",
// "selfdestruct", "duplicatesystem", "addpop"), each key written with its value in one token
// ("COUNT:20", "POSITION:(0,1,0)", "COLOR:[255,128,0,255]"). The one writer of particle
// definitions for the tests and the sample tree.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// A key and its value as written after the key's colon.
using PeaKey = std::pair<std::string, std::string>;
using PeaKeys = std::vector<PeaKey>;

class PeaWriter {
public:
    PeaWriter& comment(std::string_view text);
    PeaWriter& group(std::string_view name, int enabled = 1);
    // COUNT first, then the other keys (NAME, WARMUP, ENABLED, MATRIX, POSITION, SINGLESHOT).
    PeaWriter& newSystem(int count, const PeaKeys& keys = {});
    PeaWriter& selfDestruct(float time);
    PeaWriter& duplicateSystem(const PeaKeys& keys = {});
    // "addpop TYPE:<type>" and the type's keys.
    PeaWriter& addpop(std::string_view type, const PeaKeys& keys = {});
    // A line exactly as given, for fixtures that must hold what no command makes.
    PeaWriter& raw(std::string_view line);

    const std::string& text() const { return text_; }

private:
    void command(std::string_view word, const PeaKeys& keys);
    std::string text_;
};

// Values in the file's spelling.
std::string peaNumber(float value);
std::string peaVector(float x, float y, float z);
std::string peaColour(float r, float g, float b, float a);

// Every "TYPE:" word with each key it reads and a value that exercises it.
struct PeaTypeKeys {
    std::string type;
    PeaKeys keys;
};
const std::vector<PeaTypeKeys>& peaEveryTypeKeys();

// The sample effects of the data tree ({file name, text}); together they use every TYPE.
std::vector<std::pair<std::string, std::string>> peaSampleEffects();
// A damaged copy of a file: every run of digits (with its decimal point) becomes the number
// 99999999999999999999, too large for any count the file may give.
std::string peaEveryNumberHuge(std::string_view text);
// Seeds of the ".pea" fuzz target.
std::vector<std::pair<std::string, std::string>> peaFuzzSeeds();

}  // namespace tools
