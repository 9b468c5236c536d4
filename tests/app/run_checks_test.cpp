// The checks every game run's call log goes through, on call logs written by hand: each check
// finds the fault it is for, names the frame it began in, and passes the near miss beside it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_checks.h"
#include "support/temp_folder.h"

namespace {
namespace run_checks_test {

using run_checks::Check;
using run_checks::Fault;

// A call log as the game writes it: each step with its time step, "|" for a presented frame.
std::string callLog(const std::vector<std::string>& steps) {
    std::string log = "LEVEL places/sample/s01\\setup running 0.000000\n";
    for (const std::string& step : steps) log += (step == "|" ? std::string("LM_immFlip") : step) + " 0.033333\n";
    return log;
}

std::vector<Fault> judged(const std::vector<std::string>& steps) {
    std::istringstream in(callLog(steps));
    return run_checks::judgeCallLog(in);
}

// n presented frames, each with the given steps.
std::vector<std::string> frames(int n, const std::vector<std::string>& each) {
    std::vector<std::string> steps;
    for (int i = 0; i < n; ++i) {
        steps.insert(steps.end(), each.begin(), each.end());
        steps.push_back("|");
    }
    return steps;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string drawn(const std::string& who, float x, float y, float z) {
    std::ostringstream line;
    line << "DRAWN " << who << " head 0 0 0 neck 0 0 0 hips " << x << " " << y << " " << z;
    return line.str();
}

std::string eye(float x, float y, float z, const std::string& inside = "-") {
    std::ostringstream line;
    line << "VIEW eye " << x << " " << y << " " << z << " dir 1 0 0 aim 1 0 0 hips 0 0 0|"
         << "VIEW sees him 0.1 middle 0.0 colour 0.3 band 0.0 hidden 4 frame 9 camera player1 inside " << inside;
    return line.str();
}

// The two lines of a view frame as separate steps.
std::vector<std::string> view(float x, float y, float z, const std::string& inside = "-") {
    const std::string both = eye(x, y, z, inside);
    const size_t bar = both.find('|');
    return {both.substr(0, bar), both.substr(bar + 1)};
}

struct Case {
    const char* what;
    std::vector<std::string> steps;
    bool fault;
    Check check;
    int flip;  // the frame the fault is named at
};

TEST(RunChecks, EachCheckFindsItsFaultAtItsFrameAndPassesTheNearMiss) {
    const std::vector<std::string> kill = {drawn("guard", 3, 1, 1.0f), "CHAR_health guard part 1 -5.0",
                                           "CHAR_kill guard"};
    const Case cases[] = {
        // A shot at him before any sight of him; after his own sight; another's sight is not his.
        {"a shot unseen", frames(2, {}) + std::vector<std::string>{"NPC shot gunner"}, true, Check::UnseenShot, 2},
        {"a shot after his sight", {"NPC gunner sees player1", "|", "NPC shot gunner"}, false, Check::UnseenShot, 0},
        {"a shot after another's sight",
         {"NPC sentry sees player1", "|", "NPC shot gunner"},
         true,
         Check::UnseenShot,
         1},
        {"a shot after his sight was lost again",
         {"NPC gunner sees player1", "NPC gunner loses player1", "|", "NPC shot gunner"},
         false,
         Check::UnseenShot,
         0},
        // Blows, shots and steps at 0 health, his own or player1's.
        {"a blow at 0 health by a shot",
         {"NPC guard sees player1", "CHAR_health guard part 1 0.0", "|", "|", "NPC blow guard"},
         true,
         Check::ActsWhenDead,
         2},
        {"a blow at 0 health by his blows",
         {"PLAYER blow lands on guard_right, damage 20, health 0", "|", "NPC blow guard_right"},
         true,
         Check::ActsWhenDead,
         1},
        {"a blow at 5 health", {"CHAR_health guard part 1 5.0", "|", "NPC blow guard"}, false, Check::ActsWhenDead, 0},
        {"a step at 0 health",
         {drawn("guard", 3, 1, 1.0f), "CHAR_health guard part 1 0.0", "|", drawn("guard", 3.2f, 1, 1.0f), "|",
          drawn("guard", 3.5f, 1, 1.0f)},
         true,
         Check::ActsWhenDead,
         2},
        {"a shot of his after he died",
         {"PLAYER dies", "|", "PLAYER shoots along the view 12.0"},
         true,
         Check::ActsWhenDead,
         1},
        {"a shot of his after he died and came back",
         {"PLAYER dies", "|", "PLAYER::Spawn", "PLAYER shoots along the view 12.0"},
         false,
         Check::ActsWhenDead,
         0},
        // A body that came to rest and travels on; one that shifts; one a blast throws.
        {"a body skating",
         kill + frames(3, {}) +
             std::vector<std::string>{drawn("guard", 3, 1, 0.2f), "|", drawn("guard", 3.005f, 1, 0.2f), "|",
                                      drawn("guard", 3.4f, 1, 0.2f), "|", drawn("guard", 3.8f, 1, 0.2f)},
         true, Check::CorpseMoves, 6},
        {"a body falling and settling",
         kill + std::vector<std::string>{drawn("guard", 3.3f, 1, 0.6f), "|", drawn("guard", 3.6f, 1, 0.25f), "|",
                                         drawn("guard", 3.9f, 1.2f, 0.15f), "|", drawn("guard", 3.95f, 1.2f, 0.12f)},
         false, Check::CorpseMoves, 0},
        {"a body toppling flat from its knees",
         kill + std::vector<std::string>{drawn("guard", 10.54f, -0.75f, 0.3f), "|", drawn("guard", 10.3f, -0.5f, 0.2f),
                                         "|", drawn("guard", 10.21f, -0.41f, 0.11f)},
         false, Check::CorpseMoves, 0},
        {"a body thrown by a blast, sliding on as it lands",
         {drawn("player1", 4.6f, 1, 1.0f), "PROJECTILE hurt player", "PLAYER dies", "|",
          drawn("player1", 4.14f, 0.89f, 0.7f), "|", drawn("player1", 3.7f, 0.68f, 0.27f), "|",
          drawn("player1", 3.37f, 0.5f, 0.23f), "|", drawn("player1", 2.94f, 0.37f, 0.21f), "|",
          drawn("player1", 2.46f, 0.31f, 0.19f), "|", drawn("player1", 2.455f, 0.31f, 0.19f), "|",
          drawn("player1", 2.45f, 0.31f, 0.15f)},
         false,
         Check::CorpseMoves,
         0},
        {"a body thrown by a blast",
         kill + std::vector<std::string>{drawn("guard", 3, 1, 0.2f), "|", "PROJECTILE push corpse",
                                         drawn("guard", 4, 1, 0.6f), "|", drawn("guard", 4.5f, 1, 0.2f)},
         false, Check::CorpseMoves, 0},
        // The eye in the wall between the first room and the hall, in the doorway, in a body.
        {"the eye in a wall for 4 frames", frames(1, {}) + frames(4, view(2, 5.3f, 1.5f)), true, Check::EyeInside, 1},
        {"the eye in a wall for 3 frames", frames(3, view(2, 5.3f, 1.5f)) + frames(2, view(4.5f, 3, 1.5f)), false,
         Check::EyeInside, 0},
        {"the eye in the doorway", frames(6, view(5.05f, 0, 1.5f)), false, Check::EyeInside, 0},
        {"the eye in the door", frames(2, view(4, 0, 1.5f)) + frames(5, view(15, 0, 2, "hall_yard_door")), true,
         Check::EyeInside, 2},
        {"the eye under the floor", frames(5, view(2, 0, -0.2f)), true, Check::EyeInside, 0},
        // The boss bar behind his health by more than a frame.
        {"a full bar over 70 health",
         {"HUD meter sentry shown health 100.0 of 100.0", "HUD meter fill 1.000", "|", "CHAR_health sentry part 1 70.4",
          "HUD meter fill 1.000", "|", "HUD meter fill 1.000"},
         true,
         Check::HealthBar,
         2},
        {"a bar a frame behind",
         {"HUD meter sentry shown health 100.0 of 100.0", "HUD meter fill 1.000", "|", "CHAR_health sentry part 1 70.4",
          "HUD meter fill 1.000", "|", "HUD meter fill 0.704", "|", "CHAR_kill sentry", "HUD meter fill 0.704"},
         false,
         Check::HealthBar,
         0},
        // Thrown objects and bodies out of the rooms.
        {"a grenade under the floor",
         {"PROJECTILE at 8.00 2.00 0.10", "|", "PROJECTILE at 8.88 2.39 -0.06"},
         true,
         Check::OutOfTheLevel,
         1},
        {"a grenade's blast far outside",
         {"|", "PROJECTILE explodes at 25.8 9.4 -31.9"},
         true,
         Check::OutOfTheLevel,
         1},
        {"a grenade through the doorway",
         {"PROJECTILE at 15.00 0.50 1.20", "PROJECTILE at 4.90 -4.90 0.05"},
         false,
         Check::OutOfTheLevel,
         0},
        {"a body through the wall",
         {drawn("guard", 2, 4.8f, 0.9f), "|", drawn("guard", 2, 5.3f, 0.9f)},
         true,
         Check::OutOfTheLevel,
         1},
    };
    for (const Case& c : cases) {
        const std::vector<Fault> faults = judged(c.steps);
        std::string all;
        for (const Fault& f : faults) all += std::string(run_checks::checkName(f.check)) + ": " + f.what + "; ";
        const auto found =
            std::find_if(faults.begin(), faults.end(), [&c](const Fault& f) { return f.check == c.check; });
        if (!c.fault) {
            EXPECT_EQ(found, faults.end()) << c.what << ": " << all;
            continue;
        }
        ASSERT_NE(found, faults.end()) << c.what << ": " << all;
        EXPECT_EQ(found->flip, c.flip) << c.what << ": " << found->what;
        EXPECT_EQ(std::count_if(faults.begin(), faults.end(), [&c](const Fault& f) { return f.check == c.check; }), 1)
            << c.what << ": one fault is enough to name: " << all;
    }
}

// A level other than the sample's: no rooms to judge positions by, the rest still judged.
TEST(RunChecks, ALevelOfUnknownShapeIsJudgedOnlyOnWhatNeedsNoShape) {
    std::string log = "LEVEL places/range/r01\\setup running 0.000000\n";
    for (int i = 0; i < 5; ++i)
        log +=
            "VIEW eye 50 50 -3 dir 1 0 0 aim 1 0 0 hips 0 0 0 0.0\n"
            "VIEW sees him 0 middle 0 colour 0 band 0 hidden 4 frame 9 camera player1 "
            "inside - 0.0\nLM_immFlip 0.0\n";
    log += "PROJECTILE at 90.00 90.00 -5.00 0.0\nNPC shot shooter 0.0\n";
    std::istringstream in(log);
    const std::vector<Fault> faults = run_checks::judgeCallLog(in);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].check, Check::UnseenShot);
}

// The row's judge reads the log a run's words name, fails the row for what it is not exempt
// from, naming the check and the frame, and lets an exempt check pass.
TEST(RunChecks, TheRowFailsNamingTheCheckAndFrameUnlessItIsExempt) {
    test_support::TempFolder folder;
    std::ofstream(folder.path() / "calls.txt")
        << callLog({"|", "|", "NPC shot gunner", "|", "PLAYER dies", "|", "PLAYER throws grenade, 2 left"});
    run_checks::RunJudge judge;
    judge.judgeRun("data=tree frames=10 calllog='calls.txt' width=320,height=240", folder.path());
    judge.judgeRun("data=tree frames=10 calllog=never-written.txt", folder.path());
    ASSERT_EQ(judge.faults().size(), 2u);
    run_checks::RunJudge shotOnly = judge;
    shotOnly.exempt(Check::ActsWhenDead, "he throws from the grave");
    EXPECT_NONFATAL_FAILURE(shotOnly.report(), "\"unseen shot\" fails in run 1 (calls.txt) after flip 2");
    run_checks::RunJudge deadOnly = judge;
    deadOnly.exempt(Check::UnseenShot, "the yard's gunner fires unseen");
    EXPECT_NONFATAL_FAILURE(deadOnly.report(), "\"acts when dead\" fails in run 1 (calls.txt) after flip 4");
    judge.exempt(Check::UnseenShot, "the yard's gunner fires unseen");
    judge.exempt(Check::ActsWhenDead, "he throws from the grave");
    judge.report();  // no failure
}

}  // namespace run_checks_test
}  // namespace
