#include "app/run_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "lib/level_builder.h"

namespace run_checks {

namespace fs = std::filesystem;

std::vector<std::string> sampleWords(const std::string& line) {
    std::istringstream in(line.substr(0, line.find(';')));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

VEC3 sampleTriple(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    VEC3 v{};
    if (at != std::string::npos) std::sscanf(line.c_str() + at + key.size() + 2, "%f,%f,%f", &v.x, &v.y, &v.z);
    return v;
}

SampleBox sampleCentredBox(const VEC3& c, const VEC3& h) {
    return SampleBox{VEC3{c.x - h.x, c.y - h.y, c.z - h.z}, VEC3{c.x + h.x, c.y + h.y, c.z + h.z}};
}

SampleLevelShape sampleLevelShape(const std::string& description) {
    SampleLevelShape shape;
    std::map<std::string, VEC3> boxes;
    std::set<std::string> moving;
    std::istringstream in(description);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = sampleWords(line);
        if (w.size() < 2) continue;
        if (w[0] == "cell" && line.find(" half=") != std::string::npos) {
            shape.rooms.emplace_back(w[1], sampleCentredBox(sampleTriple(line, "centre"), sampleTriple(line, "half")));
        } else if (w[0] == "portal") {
            shape.doorways.push_back(sampleCentredBox(sampleTriple(line, "centre"), sampleTriple(line, "half")));
        } else if (w[0] == "type" && line.find(" mass=") != std::string::npos) {
            moving.insert(w[1]);
        } else if (w[0] == "model" && line.find(" box=") != std::string::npos) {
            boxes[w[1]] = sampleTriple(line, "box");
        } else if (w[0] == "furniture" && w.size() >= 4 && boxes.count(w[3]) != 0 && moving.count(w[3]) == 0 &&
                   line.find(" rot=") == std::string::npos) {
            // Only what stands on the floor: a hanging sign swings on its joint.
            const VEC3 size = boxes[w[3]];
            const VEC3 at = sampleTriple(line, "pos");
            if (std::fabs(at.z - size.z * 0.5f) < 0.05f)
                shape.solids.push_back(sampleCentredBox(at, VEC3{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f}));
        }
    }
    return shape;
}

const char* checkName(Check check) {
    switch (check) {
        case Check::UnseenShot: return "unseen shot";
        case Check::ActsWhenDead: return "acts when dead";
        case Check::CorpseMoves: return "corpse moves";
        case Check::EyeInside: return "eye inside";
        case Check::HealthBar: return "health bar";
        case Check::OutOfTheLevel: return "out of the level";
    }
    return "?";
}

namespace judging {

// A body has come to rest once its hips lie this close to the floor and all but still (a body
// toppling from its knees, or thrown by a blast, still slides as it lands); from then on they may
// shift along the floor (a limb settling) but not travel further than kCorpseTravel.
constexpr float kLyingHeight = 0.3f;
constexpr float kStillInAFrame = 0.01f;
constexpr float kCorpseTravel = 0.5f;
// The eye may pass through a wall's face or a body for as long as the view takes to ease out
// of it; longer and the picture is the wall's inside.
constexpr int kEyeInsideFrames = 3;
// How far a character at 0 health may be carried (a blow's push, a flinch) without a step.
constexpr float kStepAtZero = 0.3f;
// The bar's fill is a fraction of the whole; a hundredth is within its rounding.
constexpr float kBarRounding = 0.01f;
// A thrown object's centre sinks this far into the floor when it lands on it.
constexpr float kBelowTheFloor = 0.02f;

// Every level of the sample tree is built from the one description: the same rooms. Another
// level's positions are judged on nothing that needs its shape.
const SampleLevelShape& sampleShape() {
    static const SampleLevelShape shape = sampleLevelShape(tools::sampleLevelDescription());
    return shape;
}

struct Character {
    float health = 0.0f;
    bool hurt = false;    // health known from a hit
    bool atZero = false;  // his health has reached 0
    bool killed = false;  // a body from here on
    bool hasHips = false;
    VEC3 hips{};
    bool zeroHipsKnown = false;
    VEC3 zeroHips{};  // where he stood when his health reached 0
    bool resting = false;
    VEC3 rest{};  // where his body first lay
    std::set<Check> reported;
};

class Judge {
public:
    std::vector<Fault> faults;

    void line(const std::string& step) {
        if (step == "LM_immFlip") {
            ++flip_;
            return;
        }
        if (step.rfind("LEVEL ", 0) == 0 && step.size() > 14 && step.compare(step.size() - 8, 8, " running") == 0) {
            // A level (re)loaded: its characters are new.
            shape_ = step.rfind("LEVEL places/sample/", 0) == 0 ? &sampleShape() : nullptr;
            characters_.clear();
            meterOwner_.clear();
            return;
        }
        if (step == "PLAYER::Spawn" || step == "PLAYER respawns") {
            characters_.erase("player1");
            return;
        }
        if (step.rfind("NPC ", 0) == 0) return npc(step);
        if (step.rfind("DRAWN ", 0) == 0) return drawn(step);
        if (step.rfind("CHAR_health ", 0) == 0) {
            char name[64] = {};
            float health = 0.0f;
            if (std::sscanf(step.c_str(), "CHAR_health %63s part %*d %f", name, &health) == 2) hurt(name, health);
            return;
        }
        if (step.rfind("PLAYER blow lands on ", 0) == 0) {
            const size_t comma = step.find(',', 21);
            const size_t at = step.find(", health ");
            if (comma != std::string::npos && at != std::string::npos)
                hurt(step.substr(21, comma - 21), std::stof(step.substr(at + 9)));
            return;
        }
        if (step.rfind("CHAR_kill ", 0) == 0) return killed(step.substr(10));
        if (step.rfind("PROJECTILE kills ", 0) == 0) return killed(step.substr(17));
        if (step == "PLAYER dies") {
            hurt("player1", 0.0f);
            return killed("player1");
        }
        if (step.rfind("PLAYER shoots", 0) == 0 || step.rfind("PLAYER throws ", 0) == 0 ||
            (step.rfind("PLAYER blow ", 0) == 0 && step.find(" starts") != std::string::npos)) {
            return acts("player1", step);
        }
        if (step == "PROJECTILE push corpse") {
            // A blast throws the bodies about: each is judged again from where it comes to rest.
            for (auto& [name, c] : characters_) c.resting = false;
            return;
        }
        VEC3 p{};
        if (std::sscanf(step.c_str(), "PROJECTILE at %f %f %f", &p.x, &p.y, &p.z) == 3 ||
            std::sscanf(step.c_str(), "PROJECTILE explodes at %f %f %f", &p.x, &p.y, &p.z) == 3) {
            const std::string where = outOfTheLevel(p, kBelowTheFloor);
            if (!where.empty() && !projectileReported_) {
                projectileReported_ = true;
                add(Check::OutOfTheLevel, "a thrown object " + where + " at " + text(p));
            }
            return;
        }
        if (step.rfind("HUD meter ", 0) == 0) return meter(step);
        if (step.rfind("VIEW eye ", 0) == 0) {
            std::sscanf(step.c_str(), "VIEW eye %f %f %f", &eye_.x, &eye_.y, &eye_.z);
            return;
        }
        if (step.rfind("VIEW sees ", 0) == 0) return view(step);
    }

private:
    void add(Check check, const std::string& what) { faults.push_back(Fault{check, flip_, what}); }

    // Once for each character and check.
    void add(Character& c, Check check, const std::string& what) {
        if (c.reported.insert(check).second) add(check, what);
    }

    static std::string text(const VEC3& p) {
        char out[64];
        std::snprintf(out, sizeof out, "%.2f %.2f %.2f", static_cast<double>(p.x), static_cast<double>(p.y),
                      static_cast<double>(p.z));
        return out;
    }

    // The floor under a point: the lowest of the rooms it stands over.
    float floorUnder(const VEC3& p) const {
        float floor = 0.0f;
        bool found = false;
        if (shape_ == nullptr) return floor;
        for (const auto& [name, box] : shape_->rooms) {
            if (p.x < box.lo.x || p.x > box.hi.x || p.y < box.lo.y || p.y > box.hi.y) continue;
            floor = found ? std::min(floor, box.lo.z) : box.lo.z;
            found = true;
        }
        return floor;
    }

    // Why the point is out of the level ("" when it is in): over no room's floor nor in a
    // doorway, or below the floor. The rooms open to the sky have no ceiling to judge.
    std::string outOfTheLevel(const VEC3& p, float belowTheFloor) const {
        if (shape_ == nullptr) return {};
        const auto over = [&p](const SampleBox& box, float grow) {
            return p.x >= box.lo.x - grow && p.x <= box.hi.x + grow && p.y >= box.lo.y - grow &&
                   p.y <= box.hi.y + grow && p.z >= box.lo.z - grow;
        };
        const bool inRoom = std::any_of(shape_->rooms.begin(), shape_->rooms.end(),
                                        [&](const auto& room) { return over(room.second, 0.0f); });
        const bool inDoorway = std::any_of(shape_->doorways.begin(), shape_->doorways.end(),
                                           [&](const SampleBox& box) { return box.holds(p, 0.02f); });
        if (inRoom || inDoorway) return {};
        for (const auto& [name, box] : shape_->rooms) {
            if (p.x >= box.lo.x && p.x <= box.hi.x && p.y >= box.lo.y && p.y <= box.hi.y &&
                p.z < box.lo.z - belowTheFloor)
                return "below the floor of the " + name;
        }
        return "outside the rooms";
    }

    void npc(const std::string& step) {
        // "NPC shot <name>", "NPC blow <name>", "NPC <name> sees player1".
        std::istringstream in(step.substr(4));
        std::string first, second;
        in >> first >> second;
        if (first == "shot" || first == "blow") {
            if (first == "shot" && seen_.count(second) == 0) {
                Character& c = characters_[second];
                add(c, Check::UnseenShot, second + " shoots at player1 before he has seen him");
            }
            return acts(second, step);
        }
        std::string third;
        in >> third;
        if (second == "sees" && third == "player1") seen_.insert(first);
    }

    void acts(const std::string& name, const std::string& step) {
        auto found = characters_.find(name);
        if (found == characters_.end() || !found->second.atZero) return;
        Character& c = found->second;
        add(c, Check::ActsWhenDead, "\"" + step + "\" with " + name + "'s health at " + std::to_string(c.health));
    }

    void hurt(const std::string& name, float health) {
        Character& c = characters_[name];
        c.health = health;
        c.hurt = true;
        if (health > 0.0f || c.atZero) return;
        c.atZero = true;
        c.zeroHipsKnown = c.hasHips;
        c.zeroHips = c.hips;
    }

    void killed(const std::string& name) {
        Character& c = characters_[name];
        c.killed = true;
        c.atZero = true;
    }

    void drawn(const std::string& step) {
        char name[64] = {};
        VEC3 hips{};
        if (std::sscanf(step.c_str(), "DRAWN %63s head %*f %*f %*f neck %*f %*f %*f hips %f %f %f", name, &hips.x,
                        &hips.y, &hips.z) != 4)
            return;
        Character& c = characters_[name];
        const bool still = c.hasHips && std::hypot(hips.x - c.hips.x, hips.y - c.hips.y) < kStillInAFrame;
        c.hips = hips;
        c.hasHips = true;
        const std::string where = outOfTheLevel(hips, 0.0f);
        if (!where.empty()) add(c, Check::OutOfTheLevel, std::string(name) + "'s hips " + where + " at " + text(hips));
        if (c.atZero && !c.killed) {
            // Still on his feet at 0 health: he may be carried a little, not walk.
            if (!c.zeroHipsKnown) {
                c.zeroHipsKnown = true;
                c.zeroHips = hips;
            }
            if (std::hypot(hips.x - c.zeroHips.x, hips.y - c.zeroHips.y) > kStepAtZero)
                add(c, Check::ActsWhenDead,
                    std::string(name) + " walks from " + text(c.zeroHips) + " to " + text(hips) + " at 0 health");
            return;
        }
        if (!c.killed) return;
        if (!c.resting) {
            if (still && hips.z - floorUnder(hips) < kLyingHeight) {
                c.resting = true;
                c.rest = hips;
            }
            return;
        }
        // Along the floor: a body toppling flat from its knees drops its hips a little further,
        // and that is a fall, not a skate.
        if (std::hypot(hips.x - c.rest.x, hips.y - c.rest.y) > kCorpseTravel)
            add(c, Check::CorpseMoves,
                std::string(name) + "'s body lay at " + text(c.rest) + " and its hips are now at " + text(hips));
    }

    void meter(const std::string& step) {
        char name[64] = {}, shown[16] = {};
        float health = 0.0f, most = 0.0f, fill = 0.0f;
        if (std::sscanf(step.c_str(), "HUD meter fill %f", &fill) == 1) {
            if (meterOwner_.empty()) return;
            const Character& c = characters_[meterOwner_];
            if (c.killed || meterMost_ <= 0.0f) return;
            const float now = std::clamp(c.health / meterMost_, 0.0f, 1.0f);
            // The bar may show the health of the frame before: the hit may land after the
            // character's own update in the frame.
            if (std::fabs(fill - now) > kBarRounding && std::fabs(fill - meterBefore_) > kBarRounding &&
                !meterReported_) {
                meterReported_ = true;
                char what[160];
                std::snprintf(what, sizeof what, "%s's bar shows %.0f%% of his health, which is %.0f%%",
                              meterOwner_.c_str(), static_cast<double>(fill * 100.0f),
                              static_cast<double>(now * 100.0f));
                add(Check::HealthBar, what);
            }
            meterBefore_ = now;
            return;
        }
        if (std::sscanf(step.c_str(), "HUD meter %63s %15s health %f of %f", name, shown, &health, &most) != 4) return;
        if (std::string(shown) != "shown") {
            if (meterOwner_ == name) meterOwner_.clear();
            return;
        }
        meterOwner_ = name;
        meterMost_ = most;
        Character& c = characters_[name];
        if (!c.hurt) c.health = health;
        meterBefore_ = most > 0.0f ? std::clamp(c.health / most, 0.0f, 1.0f) : 0.0f;
    }

    void view(const std::string& step) {
        const size_t at = step.find(" inside ");
        const std::string body = at == std::string::npos ? "-" : step.substr(at + 8);
        const std::string wall = outOfTheLevel(eye_, 0.0f);
        const std::string inside = body != "-" ? body : !wall.empty() ? "a wall (" + wall + ")" : "";
        if (inside.empty()) {
            eyeRun_ = 0;
            return;
        }
        if (eyeRun_++ == 0) {
            eyeFrom_ = flip_;
            eyeIn_ = inside;
        }
        if (eyeRun_ == kEyeInsideFrames + 1 && eyeReported_.insert(eyeIn_).second) {
            faults.push_back(Fault{Check::EyeInside, eyeFrom_,
                                   "the view's eye stands in " + eyeIn_ + " at " + text(eye_) +
                                       " from this frame for " + std::to_string(kEyeInsideFrames + 1) +
                                       " frames or more"});
        }
    }

    int flip_ = 0;
    const SampleLevelShape* shape_ = nullptr;
    std::map<std::string, Character> characters_;
    std::set<std::string> seen_;  // the NPCs that have seen player1 in the run
    bool projectileReported_ = false;
    std::string meterOwner_;
    float meterMost_ = 0.0f;
    float meterBefore_ = 1.0f;
    bool meterReported_ = false;
    VEC3 eye_{};
    int eyeRun_ = 0;
    int eyeFrom_ = 0;
    std::string eyeIn_;
    std::set<std::string> eyeReported_;
};

}  // namespace judging

std::vector<Fault> judgeCallLog(std::istream& log) {
    judging::Judge judge;
    for (std::string line; std::getline(log, line);) {
        // Each line ends in its call's time step.
        const size_t space = line.rfind(' ');
        judge.line(space == std::string::npos ? line : line.substr(0, space));
    }
    return judge.faults;
}

void RunJudge::exempt(Check check, const std::string& reason) {
    exempt_[check] = reason;
}

void RunJudge::judgeRun(const std::string& words, const fs::path& folder) {
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        if (word.rfind("calllog=", 0) != 0) continue;
        std::string path = word.substr(8);
        path.erase(std::remove(path.begin(), path.end(), '\''), path.end());
        path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
        if (path.empty()) continue;
        const fs::path log = fs::path(path).is_absolute() ? fs::path(path) : folder / path;
        std::error_code error;
        if (fs::is_regular_file(log, error)) judgeCallLogFile(log, path);
    }
}

void RunJudge::judgeCallLogFile(const fs::path& callLog, const std::string& run) {
    std::ifstream in(callLog);
    const std::string name = "run " + std::to_string(++runs_) + " (" + run + ")";
    const std::vector<Fault> found = judgeCallLog(in);
    for (const Fault& fault : found) faults_.emplace_back(name, fault);
    // VANTREL_RUN_CHECKS_KEEP=FOLDER keeps each call log that shows a fault there, to read it whole.
    const char* keep = std::getenv("VANTREL_RUN_CHECKS_KEEP");
    const ::testing::TestInfo* row = ::testing::UnitTest::GetInstance()->current_test_info();
    if (keep == nullptr || found.empty() || row == nullptr) return;
    std::string kept = std::string(row->test_suite_name()) + "." + row->name() + "-" + std::to_string(runs_) + "-" +
                       callLog.filename().string();
    std::replace(kept.begin(), kept.end(), '/', '_');
    std::error_code error;
    fs::copy_file(callLog, fs::path(keep) / kept, fs::copy_options::overwrite_existing, error);
}

void RunJudge::report() const {
    std::set<Check> used;
    for (const auto& [run, fault] : faults_) {
        const auto exempt = exempt_.find(fault.check);
        if (exempt != exempt_.end()) {
            if (used.insert(fault.check).second)
                std::printf("run check \"%s\" exempt (%s): %s, after flip %d: %s\n", checkName(fault.check),
                            exempt->second.c_str(), run.c_str(), fault.flip, fault.what.c_str());
            continue;
        }
        ADD_FAILURE() << "the run check \"" << checkName(fault.check) << "\" fails in " << run << " after flip "
                      << fault.flip << ": " << fault.what;
    }
    for (const auto& [check, reason] : exempt_) {
        if (used.count(check) == 0)
            std::printf("run check \"%s\" exempt (%s) but met nothing to be exempt from\n", checkName(check),
                        reason.c_str());
    }
}

}  // namespace run_checks
