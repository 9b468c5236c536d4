// What every game run of the app tests is judged on besides its row's own asserts: the run's
// whole call log read once more for what no player should ever meet, whichever keys the row
// pressed. A row that meets one of these for a fault still open states it with `exempt`, and the
// reason names the fault.
#pragma once

#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/maths/math_types.h"

namespace run_checks {

// The sample level's shape as its own description gives it: the rooms (each cell's box), the
// doorways between them (the portals' boxes) and the furniture that stands still on the floor
// (boxes of the models of types without a mass, not turned).
struct SampleBox {
    VEC3 lo, hi;
    bool holds(const VEC3& p, float grow = 0.0f) const {
        return p.x >= lo.x - grow && p.x <= hi.x + grow && p.y >= lo.y - grow && p.y <= hi.y + grow &&
               p.z >= lo.z - grow && p.z <= hi.z + grow;
    }
};
struct SampleLevelShape {
    std::vector<std::pair<std::string, SampleBox>> rooms;
    std::vector<SampleBox> doorways;
    std::vector<SampleBox> solids;
};

// A description line's words, without its comment.
std::vector<std::string> sampleWords(const std::string& line);
// The three figures of a "key=x,y,z" word of a description line (zeros when it has none).
VEC3 sampleTriple(const std::string& line, const std::string& key);
SampleBox sampleCentredBox(const VEC3& c, const VEC3& h);
SampleLevelShape sampleLevelShape(const std::string& description);

enum class Check {
    UnseenShot,     // an NPC fires at player1 before he has ever seen him in the run
    ActsWhenDead,   // a blow, a shot or a step of a character whose health has reached 0
    CorpseMoves,    // a body's hips travel more than half a metre once it lay on the floor
    EyeInside,      // the view's eye in a wall, a door or a body for more than 3 frames running
    HealthBar,      // the HUD's bar of a character apart from the health that kills him
    OutOfTheLevel,  // a thrown object or a body below the floor or outside the rooms
};
const char* checkName(Check check);

// A fault still open: after the close finishing move, a grenade thrown by the first room's north
// wall is logged for a frame 2 cm beyond the wall's plane, below its top (inside the wall's
// thickness, not over it); its cause is not found yet.
inline constexpr const char* kGrenadeInTheWall =
    "a grenade thrown by the first room's north wall is logged a frame inside the wall's thickness: still open";

// One thing a call log shows wrong; `flip` is the count of presented frames before it.
struct Fault {
    Check check;
    int flip = 0;
    std::string what;
};

// Everything wrong in one call log, the first of each kind for each character or object only
// (one fault is enough to name; a body that skates does so for many frames).
std::vector<Fault> judgeCallLog(std::istream& log);

// One row's judge: the call log of each run is read as soon as the run ends (a later run of the
// row may write the same file), and the faults are reported when the row is over.
class RunJudge {
public:
    // The row meets this check for a fault still open, named by the reason.
    void exempt(Check check, const std::string& reason);
    // A finished run: its call log, if it wrote one, by the path given to the game's calllog= word
    // among `words` (relative paths from `folder`).
    void judgeRun(const std::string& words, const std::filesystem::path& folder);
    void judgeCallLogFile(const std::filesystem::path& callLog, const std::string& run);
    // Fails the row once for each fault it is not exempt from; names each exemption it used and
    // each it no longer needs.
    void report() const;
    const std::vector<std::pair<std::string, Fault>>& faults() const { return faults_; }

private:
    std::vector<std::pair<std::string, Fault>> faults_;  // the run's name and the fault
    std::map<Check, std::string> exempt_;
    int runs_ = 0;
};

}  // namespace run_checks
