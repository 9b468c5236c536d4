// Every move after every other: for each of the README's controls M, one game run (two, each
// with half of the others) plays M and then each other move N in turn, placing player1 where N is
// offered. Each N is judged from what the run shows of it, never from a value of the player's
// own: his feet moving under the walk keys, his head bone (of the drawn skeleton, which the
// game's view check logs each frame) coming down under the crouch key, `FireHand` and a shot
// line, a throw line, a cover line, the pause page, a blow, what the weapon keys left in his
// hand, the finishing move's start. A move that locks him (no more shots after a throw, rooted
// after cover) fails the rows after it, each naming M and N.
//
// A sanitized game runs four to five times slower: there every fifth move's runs stand for the
// others (VANTREL_EVERY_MOVE=all plays them all).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_checks.h"
#include "base/maths/math_types.h"
#include "support/temp_folder.h"

// A namespace of its own: the test sources share unity batches, where another file's file-local
// names (a Move, a Place) would meet these.
namespace {
namespace every_move {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// One drawn frame: the lines the game logged for it, his head bone and his feet.
struct MoveFrame {
    int frame = 0;
    VEC3 head{}, feet{};
    std::vector<std::string> lines;
};

// The call log's lines by the input script's frame: the VIEW lines close each frame, and the
// lines before them are that frame's.
std::vector<MoveFrame> readMoveFrames(const fs::path& callLog) {
    std::vector<MoveFrame> frames;
    std::vector<std::string> pending;
    MoveFrame current;
    std::ifstream in(callLog);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VIEW his head ", 0) == 0) {
            std::sscanf(line.c_str(), "VIEW his head %f %f %f feet %f %f %f", &current.head.x, &current.head.y,
                        &current.head.z, &current.feet.x, &current.feet.y, &current.feet.z);
        } else if (line.rfind("VIEW sees ", 0) == 0) {
            const size_t at = line.find(" frame ");
            if (at == std::string::npos) continue;
            current.frame = std::atoi(line.c_str() + at + 7);
            current.lines.swap(pending);
            frames.push_back(current);
            current = MoveFrame{};
        } else if (line.rfind("VIEW ", 0) != 0 && line.rfind("CAMERA ", 0) != 0) {
            // The trailing figure of a plain call is its time step.
            const size_t space = line.rfind(' ');
            pending.push_back(space != std::string::npos && line.compare(space, 3, " 0.") == 0 ? line.substr(0, space)
                                                                                               : line);
        }
    }
    return frames;
}

// The frames of one move's stretch.
struct Stretch {
    std::vector<const MoveFrame*> frames;

    // The first frame with a line that starts with `prefix` (-1: none).
    int lineAt(const std::string& prefix, int from = 0) const {
        for (const MoveFrame* f : frames) {
            if (f->frame < from) continue;
            for (const std::string& line : f->lines)
                if (line.rfind(prefix, 0) == 0) return f->frame;
        }
        return -1;
    }
    std::vector<std::string> linesFrom(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const MoveFrame* f : frames)
            for (const std::string& line : f->lines)
                if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    // How far his feet got from where they stood in the first frame, along the floor.
    float farthest(int from = 0) const {
        const MoveFrame* start = nullptr;
        float most = 0.0f;
        for (const MoveFrame* f : frames) {
            if (f->frame < from) continue;
            if (start == nullptr) start = f;
            most = std::max(most, std::hypot(f->feet.x - start->feet.x, f->feet.y - start->feet.y));
        }
        return most;
    }
    // The lowest his head bone came above his feet.
    float lowestHead() const {
        float lowest = 1e9f;
        for (const MoveFrame* f : frames) lowest = std::min(lowest, f->head.z - f->feet.z);
        return lowest;
    }
};

// What a move's stretch lacks ("" when the move happened).
using Judge = std::function<std::string(const Stretch&)>;

Judge line(const std::string& prefix, const std::string& what) {
    return [prefix, what](const Stretch& s) { return s.lineAt(prefix) >= 0 ? "" : "no " + what; };
}

// A shot: the hand fired and its bullet went out (along the view, or from cover at the aim).
std::string shot(const Stretch& s) {
    const int fired = s.lineAt("PLAYER::FireHand");
    if (fired < 0) return "no FireHand";
    if (s.lineAt("PLAYER shoots", fired) < 0 && s.lineAt("HITFX_impact", fired) < 0) return "FireHand but no shot";
    return "";
}

// A cover entry of the sub-state that marks the way in, then settled against the wall (9).
Judge coverEntry(const std::string& way, const std::string& what) {
    return [way, what](const Stretch& s) -> std::string {
        const int in = s.lineAt("PLAYER cover " + way);
        if (in < 0) return "no cover taken " + what + " (cover " + way + ")";
        if (s.lineAt("PLAYER cover 9", in) < 0) return "cover " + way + " but never settled (cover 9)";
        return "";
    };
}

// A place for player1 at a stretch's start: his feet and heading (0: along +y, 90: along +x).
struct Place {
    float x, y, heading;
};

struct Key {
    int at;  // frames after the stretch's start
    std::string event;
};

std::vector<Key> tap(int at, const char* key) {
    return {{at, std::string("key_down ") + key}, {at, std::string("key_up ") + key}};
}
std::vector<Key> hold(int from, int to, const char* key) {
    return {{from, std::string("key_down ") + key}, {to, std::string("key_up ") + key}};
}
std::vector<Key> click(int at) {
    return {{at, "mouse_down left"}, {at + 1, "mouse_up left"}};
}
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The sample's first room: the start at 0 0; the cover wall behind it to the right (x -4.2 to
// -0.6, its north face at y -2.4, its east end open to the room); the wounded guard in the corner
// at -3.2 3.2; the pistol on the floor at 3 -3 beside the right-hand guard at 4 -3. The yard's
// mounted gun stands at 22 2, pointing back at the hall (west).
const Place kOpen{0.0f, -1.0f, 0.0f};          // facing the north wall, clear of everyone's line
const Place kThrow{0.0f, -4.0f, 270.0f};       // along the south wall, west: the blast clear of the guards
const Place kWallAPace{-2.0f, -1.4f, 180.0f};  // facing the cover wall's north face a pace from it
const Place kStart{0.0f, 0.0f, 90.0f};
const Place kByTheWounded{-2.55f, 2.6f, 312.7f};  // within a blow's reach of the wounded guard, facing it

// One move: where it is played, its keys, its stretch's length in frames (enough for the move and
// for him to be free again after it) and what shows that it happened.
struct Move {
    const char* name;
    int part;     // which of the two runs of every other move plays it as N
    Place place;  // where he is put at the stretch's start
    std::vector<Key> keys;
    int frames;
    Judge happened;
    const char* cannot = nullptr;  // why the sample cannot offer it anywhere (then never played)
};

std::vector<Move> everyMove() {
    std::vector<Move> moves;
    const auto add = [&](Move m) { moves.push_back(std::move(m)); };
    add({"walk", 0, kOpen, hold(5, 25, "DIK_W"), 40,
         [](const Stretch& s) { return s.farthest() >= 0.4f ? "" : "his feet did not move under W"; }});
    add({"crouch", 1, kOpen, hold(5, 35, "DIK_LCONTROL"), 55, [](const Stretch& s) {
             char figures[96];
             std::snprintf(figures, sizeof figures, "his head bone came no lower than %.2f above his feet",
                           s.lowestHead());
             return s.lowestHead() <= 1.35f ? std::string() : std::string(figures);
         }});
    add({"fire", 0, kOpen, click(5), 40, shot});
    add({"reload", 1, kOpen, click(5) + tap(25, "DIK_R"), 90,
         line("PLAYER reload sound", "reload after a shot and R")});
    add({"the grenade tapped", 0, kThrow, tap(5, "DIK_G"), 70, line("PLAYER throws Grenade", "throw line")});
    add({"the melee strike", 0, kOpen, tap(5, "DIK_V"), 60, [](const Stretch& s) -> std::string {
             const int blow = s.lineAt("PLAYER blow ");
             return blow >= 0 ? "" : "no blow";
         }});
    add({"holster", 1, kOpen, tap(5, "DIK_H") + tap(25, "DIK_1"), 45,
         line("PLAYER holds nothing", "weapons put away under H")});
    add({"weapon key 1", 0, kOpen, tap(5, "DIK_1"), 25, line("PLAYER holds Beretta", "pistol in hand under 1")});
    add({"weapon key 2", 1, kOpen, tap(5, "DIK_2") + tap(25, "DIK_1"), 45,
         line("PLAYER holds nothing", "empty hands under 2 (an empty slot)")});
    add({"weapon key 3", 0, kOpen, tap(5, "DIK_3") + tap(25, "DIK_1"), 45,
         line("PLAYER holds nothing", "empty hands under 3 (an empty slot)")});
    add({"weapon key 5", 1, kOpen, tap(5, "DIK_5"), 25, line("PLAYER holds", "second pistol"),
         "the sample's player1 carries one pistol, so 5 has no pair to put in his hands and does nothing"});
    add({"the wheel",
         1,
         kOpen,
         {{5, "mouse_wheel -120"}, {25, "mouse_wheel 120"}},
         45,
         line("PLAYER holds Grenade", "grenade in hand under the wheel")});
    // The way in goes by his distance from the wall: the slide from about two to three metres.
    add({"cover by the slide from a walk", 0, Place{-2.0f, 1.6f, 180.0f},
         hold(5, 25, "DIK_W") + tap(21, "DIK_Q") + tap(80, "DIK_Q"), 120, coverEntry("4", "by the slide")});
    add({"cover by the step in from a pace", 1, Place{-2.0f, 0.3f, 180.0f},
         hold(5, 20, "DIK_W") + tap(45, "DIK_Q") + tap(100, "DIK_Q"), 140, coverEntry("2", "by the step in")});
    add({"cover from a placement", 0, kWallAPace, tap(5, "DIK_Q") + tap(60, "DIK_Q"), 100,
         coverEntry("2", "from the place")});
    add({"shuffle", 1, kWallAPace, tap(5, "DIK_Q") + hold(45, 75, "DIK_D") + tap(85, "DIK_Q"), 125,
         [](const Stretch& s) -> std::string {
             const int settled = s.lineAt("PLAYER cover 9");
             if (settled < 0) return "never settled in cover";
             const int left = s.lineAt("PLAYER leaves cover", settled);
             if (left >= 0 && left < settled + 30) return "left cover before the shuffle";
             return s.farthest(settled) >= 0.3f ? "" : "his feet did not move along the wall under D";
         }});
    add({"lean and fire", 0, Place{-1.1f, -1.4f, 180.0f},
         tap(5, "DIK_Q") + hold(40, 70, "DIK_D") +
             std::vector<Key>{{75, "mouse_down right"}, {100, "mouse_move 175 0"}, {135, "mouse_up right"}} +
             click(120) + tap(140, "DIK_Q"),
         180, [](const Stretch& s) -> std::string {
             const int right = s.lineAt("PLAYER cover 18"), left = s.lineAt("PLAYER cover 19");
             const int lean = right < 0 || (left >= 0 && left < right) ? left : right;
             if (lean < 0) return "never leant out (cover 18 or 19)";
             const int fired = s.lineAt("PLAYER::FireHand", lean);
             return fired >= 0 ? "" : "leant out, but the click fired nothing";
         }});
    add({"leave cover", 1, kWallAPace, tap(5, "DIK_Q") + tap(50, "DIK_Q"), 90, [](const Stretch& s) -> std::string {
             const int settled = s.lineAt("PLAYER cover 9");
             if (settled < 0) return "never settled in cover";
             return s.lineAt("PLAYER leaves cover", settled) >= 0 ? "" : "Q in cover: he never left it";
         }});
    // The finishing moves: the wounded guard struck dead from a step away (a blow needs no aim, which
    // a placed view's framing would spoil), the fight quiet for two seconds, then F: with the pistol
    // in hand the far move, with it put away (H) the close one, the pistol drawn again after it.
    add({"the close finishing move", 0, kByTheWounded,
         tap(5, "DIK_V") + tap(40, "DIK_H") + tap(85, "DIK_F") + tap(215, "DIK_1"), 240,
         line("PLAYER::StartWumo close", "close finishing move")});
    add({"the far finishing move", 1, kByTheWounded, tap(5, "DIK_V") + tap(85, "DIK_F"), 220,
         line("PLAYER::StartWumo far", "far finishing move")});
    // The held grenade comes after the far finishing move in its half. Thrown west along the south
    // wall, always the same way, it strikes the west wall and goes off in the corner behind the
    // cover wall 6.4 to 8.1 units from the wounded guard, by how it bounces there (which differs
    // with the moves played before it); its blast hurts characters through walls and kills the
    // wounded guard (health 5) within about 6.9 units, so thrown first it can leave no victim.
    add({"the grenade held", 1, kThrow, hold(5, 28, "DIK_G"), 80, [](const Stretch& s) -> std::string {
             if (s.lineAt("PLAYER throws Grenade") < 0) return "no throw line";
             float charge = 0.0f;
             for (const std::string& l : s.linesFrom("PLAYER throw charge "))
                 charge = std::max(charge, std::strtof(l.c_str() + 20, nullptr));
             return charge >= 0.5f ? "" : "thrown, but with the charge of a tap";
         }});
    // Slow motion wants a kill: the right-hand guard shot in the head from the start. Its stretch
    // lasts until slow motion has run out (eight seconds), so the next move is played at full speed.
    add({"slow motion", 1, kStart, std::vector<Key>{{3, "mouse_move 239 -7"}} + click(15) + tap(35, "DIK_SPACE"), 320,
         line("SLOWMOTION::Start", "slow motion after a head shot and Space")});
    // Last of its half: after it the view keeps the gun's framing (below).
    add({"the mounted gun taken and left", 1, Place{22.8f, 2.0f, 270.0f}, tap(10, "DIK_E") + tap(50, "DIK_E"), 90,
         [](const Stretch& s) -> std::string {
             const int manned = s.lineAt("PLAYER mans the mounted gun");
             if (manned < 0) return "E behind the gun: not manned";
             return s.lineAt("PLAYER leaves the mounted gun", manned) >= 0 ? "" : "E on the gun: not left";
         }});
    add({"pause and resume", 0, kOpen, tap(5, "DIK_ESCAPE") + tap(35, "DIK_ESCAPE"), 55,
         [](const Stretch& s) -> std::string {
             const int paused = s.lineAt("PAUSE");
             if (paused < 0) return "Escape opened no pause page";
             return s.lineAt("HUD", paused + 1) >= 0 ? "" : "Escape on the pause page did not resume";
         }});
    add({"a pickup", 0, Place{3.0f, -1.8f, 180.0f}, hold(5, 25, "DIK_W"), 45,
         line("PLAYER takes", "pickup walking over the floor's pistol")});
    return moves;
}

// Pairs the sample cannot play, with the reason.
struct Unplayable {
    const char* first;
    const char* then;
    const char* reason;
};
// After the mounted gun the placed view looks straight along his heading and ten degrees down
// rather than past his shoulder, as the level's first view does, so the mouse's turn from the start
// no longer brings the crosshair onto the right-hand guard's head.
const char* const kAfterTheGun =
    "after the mounted gun a placed view keeps the gun's framing, and the scripted aim from the start misses";
// Slow motion waits for a head shot aimed by a fixed mouse turn from a placement at the start. A
// placement does not yet bring the level's first view back whole after every move (after leaving
// cover, a finishing move or the gun its framing differs by a few degrees), so after another move
// that shot can miss its guard: slow motion is played first in its own runs, with every move after it.
const char* const kSlowMotionAfterAnother =
    "the head shot slow motion waits for is aimed by a fixed turn from a placement, whose view is not yet the level's "
    "first after every move";
const Unplayable kUnplayable[] = {
    {"the mounted gun taken and left", "slow motion", kAfterTheGun},
    {"the mounted gun taken and left", "a pickup",
     "after the mounted gun the placed view keeps the gun's framing, and the walk onto the floor's pistol, which "
     "goes the way the view looks, passes it"},
    {"the close finishing move", "the far finishing move",
     "the sample has one wounded guard, and the first finishing move kills it"},
    {"the far finishing move", "the close finishing move",
     "the sample has one wounded guard, and the first finishing move kills it"},
};

const char* unplayable(const Move& first, const Move& then) {
    if (then.cannot != nullptr) return then.cannot;
    if (std::string(then.name) == "slow motion") return kSlowMotionAfterAnother;
    for (const Unplayable& u : kUnplayable)
        if (std::string(u.first) == first.name && std::string(u.then) == then.name) return u.reason;
    return nullptr;
}

// A run: the moves' stretches one after another, each placed afresh.
struct Plan {
    std::ostringstream keys, places;
    struct Row {
        const Move* move;
        int from, to;
    };
    std::vector<Row> rows;
    int frame = 40;  // the level has faded in

    void play(const Move& m) {
        places << frame << " " << m.place.x << " " << m.place.y << " " << m.place.heading << "\n";
        std::vector<Key> keys_ = m.keys;
        std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.at < b.at; });
        for (const Key& k : keys_) keys << frame + k.at << " " << k.event << "\n";
        rows.push_back({&m, frame, frame + m.frames - 1});
        frame += m.frames;
    }
};

struct RunParam {
    int move;
    int part;
};

class EveryMove : public ::testing::TestWithParam<RunParam> {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "user");
        ASSERT_TRUE(fs::is_directory(VANTREL_SAMPLE_TREE)) << VANTREL_SAMPLE_TREE << " was not built";
        fs::create_directory_symlink(VANTREL_SAMPLE_TREE, base_ / "tree");
    }

    // Every run's whole call log is judged once the row's own asserts are done.
    void TearDown() override { judge_.report(); }

    // The row meets the run check for a fault still open, which the reason names.
    void exempt(run_checks::Check check, const std::string& reason) { judge_.exempt(check, reason); }

    // The game with the view check (which logs his head bone each frame) at the smallest window,
    // on one thread (ctest runs a test on every core).
    std::vector<MoveFrame> play(const Plan& plan) const {
        std::ofstream(base_ / "keys.txt") << plan.keys.str();
        std::ofstream(base_ / "places.txt") << plan.places.str();
        std::ostringstream command;
        command << "cd '" << base_.string() << "' && env VANTREL_BACKEND=headless VANTREL_RASTER_THREADS=1 "
                << "VANTREL_DATA_DIR='" << (base_ / "no-such-tree").string() << "' VANTREL_USER_DIR='"
                << (base_ / "user").string() << "' '" << VANTREL_GAME << "' data=tree level=places/sample/s01 "
                << "inputscript=keys.txt placescript=places.txt calllog=calls.txt viewcheck=on width=320,height=240 "
                << "frames=" << plan.frame + 5;
        std::string output;
        EXPECT_EQ(test_support::runCommand(command.str(), base_ / "run.log", &output), 0) << output;
        judge_.judgeCallLogFile(base_ / "calls.txt", "calls.txt");
        // VANTREL_EVERY_MOVE_KEEP=FOLDER keeps the run's script and places there, to play it by hand.
        if (const char* keep = std::getenv("VANTREL_EVERY_MOVE_KEEP")) {
            fs::copy_file(base_ / "keys.txt", fs::path(keep) / "keys.txt", fs::copy_options::overwrite_existing);
            fs::copy_file(base_ / "places.txt", fs::path(keep) / "places.txt", fs::copy_options::overwrite_existing);
        }
        return readMoveFrames(base_ / "calls.txt");
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
    // Read by the const runs: the faults of their call logs are the row's to report.
    mutable run_checks::RunJudge judge_;
};

Stretch stretchOf(const std::vector<MoveFrame>& frames, int from, int to) {
    Stretch s;
    for (const MoveFrame& f : frames)
        if (f.frame >= from && f.frame <= to) s.frames.push_back(&f);
    return s;
}

const std::vector<Move>& moves() {
    static const std::vector<Move> all = everyMove();
    return all;
}

TEST_P(EveryMove, EachOtherMoveFollows) {
    const Move& first = moves().at(static_cast<size_t>(GetParam().move));
    if (first.cannot != nullptr) GTEST_SKIP() << first.name << ": " << first.cannot;
    const char* every = std::getenv("VANTREL_EVERY_MOVE");
    if (kSanitized && GetParam().move % 5 != 0 && (every == nullptr || std::string(every) != "all"))
        GTEST_SKIP() << "sanitized: every fifth move's runs";
    Plan plan;
    plan.play(first);
    for (const Move& then : moves()) {
        if (&then == &first || then.part != GetParam().part) continue;
        if (const char* reason = unplayable(first, then)) {
            std::printf("not played: %s after %s: %s\n", then.name, first.name, reason);
            continue;
        }
        plan.play(then);
    }
    const std::vector<MoveFrame> frames = play(plan);
    const Plan::Row& own = plan.rows.front();
    const Stretch firstStretch = stretchOf(frames, own.from, own.to);
    ASSERT_GT(firstStretch.frames.size(), static_cast<size_t>((own.to - own.from) / 2))
        << first.name << ": frames of the view logged";
    const std::string missing = first.happened(firstStretch);
    ASSERT_EQ(missing, "") << first.name << " (frames " << own.from << "-" << own.to << ") did not happen";
    for (size_t i = 1; i < plan.rows.size(); ++i) {
        const Plan::Row& row = plan.rows[i];
        const Stretch s = stretchOf(frames, row.from, row.to);
        const std::string fault =
            s.frames.size() * 2 < static_cast<size_t>(row.to - row.from) ? "no frames drawn" : row.move->happened(s);
        // The row before is named too: a move that locks him fails every row after it.
        EXPECT_EQ(fault, "") << "after " << first.name << ", " << row.move->name << " (frames " << row.from << "-"
                             << row.to << ", played after " << plan.rows[i - 1].move->name << "): " << fault;
    }
}

std::vector<RunParam> everyRun() {
    std::vector<RunParam> runs;
    for (int m = 0; m < static_cast<int>(moves().size()); ++m)
        for (int part = 0; part < 2; ++part) runs.push_back({m, part});
    return runs;
}

void PrintTo(const RunParam& p, std::ostream* out) {
    *out << moves().at(static_cast<size_t>(p.move)).name << ", part " << p.part + 1;
}

std::string runName(const ::testing::TestParamInfo<RunParam>& info) {
    std::string name;
    bool upper = true;
    for (const char* c = moves().at(static_cast<size_t>(info.param.move)).name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name + (info.param.part == 0 ? "ThenTheFirstHalf" : "ThenTheSecondHalf");
}

INSTANTIATE_TEST_SUITE_P(AfterEachMove, EveryMove, ::testing::ValuesIn(everyRun()), runName);

}  // namespace every_move
}  // namespace
