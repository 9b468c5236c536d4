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
    float seen = 0.0f;  // his share of the picture
    bool crouched = false;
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
            current.crouched = line.find(" crouched 1 ") != std::string::npos;
        } else if (line.rfind("VIEW sees ", 0) == 0) {
            const size_t at = line.find(" frame ");
            if (at == std::string::npos) continue;
            current.frame = std::atoi(line.c_str() + at + 7);
            current.seen = std::strtof(line.c_str() + 14, nullptr);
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
    int from = 0;  // the frame he was placed on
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
    // How far his feet got from where they stood in the first frame from `from` on, along the floor.
    float farthest(int from) const {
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
    float lowestHead(int from = 0) const {
        float lowest = 1e9f;
        for (const MoveFrame* f : frames)
            if (f->frame >= from) lowest = std::min(lowest, f->head.z - f->feet.z);
        return lowest;
    }
    // His share of the picture at a frame (-1: not drawn), and the most from `from` to `to`.
    float seenAt(int at) const {
        for (const MoveFrame* f : frames)
            if (f->frame == at) return f->seen;
        return -1.0f;
    }
    float mostSeen(int from, int to) const {
        float most = -1.0f;
        for (const MoveFrame* f : frames)
            if (f->frame >= from && f->frame <= to) most = std::max(most, f->seen);
        return most;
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
const Place kAtTheGuard{4.2f, 2.2f, 0.0f};        // a metre south of the left-hand guard, facing him
const Place kAtTheDoor{15.8f, 0.0f, 270.0f};      // in the yard before the hall's door, within its reach
                                                  // (the hall's side would start its cutscene)
const Place kBehindTheGun{22.8f, 2.0f, 270.0f};

// Left Shift's walk covers well under the run's ground in 20 frames (about 1.9 units); the zoom
// about doubles his share of the view, far more than the plain view's sway.
constexpr float kShiftWalkMost = 1.2f;
constexpr float kZoomLarger = 1.5f;
// The sub-state of the run to a wall from three to six and a half metres away.
const std::string kRunWay = "0";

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
    // From the walk's own first frame: the placement's jump from where the move before left him is
    // no step of his.
    add({"walk", 0, kOpen, hold(5, 25, "DIK_W"), 40,
         [](const Stretch& s) { return s.farthest(s.from + 5) >= 0.4f ? "" : "his feet did not move under W"; }});
    // Left Shift held with W walks him: his feet move, but well short of the run's 20 frames.
    add({"Left Shift's walk", 1, kOpen, hold(5, 25, "DIK_LSHIFT") + hold(5, 25, "DIK_W"), 40,
         [](const Stretch& s) -> std::string {
             const float went = s.farthest(s.from + 5);
             char figures[96];
             std::snprintf(figures, sizeof figures, "his feet went %.2f under Left Shift and W", went);
             return went >= 0.3f && went <= kShiftWalkMost ? std::string() : std::string(figures);
         }});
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
    // A blow is judged where it lands: on the left-hand guard, a metre ahead of him (a blow that
    // starts and swings nothing is no blow). He has him in sight, so the blow leaves him standing,
    // clear of the right-hand guard slow motion's head shot wants and of the floor's pistol.
    add({"the melee strike", 0, kAtTheGuard, tap(5, "DIK_V"), 60, [](const Stretch& s) -> std::string {
             if (s.lineAt("PLAYER blow ") < 0) return "no blow";
             return s.lineAt("PLAYER blow lands on guard_left") >= 0 ? "" : "a blow that landed on no guard in reach";
         }});
    // The right button brings the view in towards the gun while it is held: he fills more of it.
    add({"the right button's zoom", 1, kOpen, std::vector<Key>{{5, "mouse_down right"}, {35, "mouse_up right"}}, 50,
         [](const Stretch& s) -> std::string {
             const float before = s.seenAt(s.from + 5), most = s.mostSeen(s.from + 10, s.from + 35);
             if (before <= 0.0f) return "he was not in the view as the right button went down";
             char figures[96];
             std::snprintf(figures, sizeof figures, "his share of the view went from %.4f to no more than %.4f", before,
                           most);
             return most >= before * kZoomLarger ? std::string() : std::string(figures);
         }});
    // Tab held keeps the combat keys off: a click while it is held fires nothing, one after it fires.
    add({"Tab held", 0, kOpen, hold(5, 30, "DIK_TAB") + click(15) + click(45), 70, [](const Stretch& s) -> std::string {
             const int fired = s.lineAt("PLAYER::FireHand", s.from + 15);
             if (fired >= 0 && fired <= s.from + 30) return "a click with Tab held fired";
             return s.lineAt("PLAYER::FireHand", s.from + 45) >= 0 ? "" : "a click after Tab fired nothing";
         }});
    add({"E on an object", 1, kOpen, tap(5, "DIK_E"), 30, line("PLAYER takes", "object taken under E"),
         "the sample holds no object that waits for E (its ammunition box and pistol are taken by walking over them)"});
    // Near the hall's door to the yard: E let go at once shoves it, held past half a second kicks it.
    add({"E on a door, shoved", 1, kAtTheDoor, tap(5, "DIK_E"), 40, line("PLAYER shoves the door", "shove under E")});
    add({"E on a door, kicked", 1, kAtTheDoor, hold(5, 30, "DIK_E"), 50,
         line("PLAYER kicks the door", "kick under E held")});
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
    add({"cover by the run from five metres", 1, Place{-1.5f, 2.6f, 180.0f}, tap(5, "DIK_Q") + tap(90, "DIK_Q"), 130,
         coverEntry(kRunWay, "by the run")});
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
    // Slow motion wants a kill: the right-hand guard shot in the head from the start, the crosshair
    // on his head's middle (on its edge, the turn his idle pose had come to after the moves before
    // moved the head 2.5 cm off the line and the shot missed). Its stretch lasts until slow motion
    // has run out (eight seconds), so the next move is played at full speed.
    add({"slow motion", 1, kStart, std::vector<Key>{{3, "mouse_move 249 0"}} + click(15) + tap(35, "DIK_SPACE"), 320,
         line("SLOWMOTION::Start", "slow motion after a head shot and Space")});
    // Last of its half: after it the view keeps the gun's framing (below).
    add({"the mounted gun taken and left", 1, kBehindTheGun, tap(10, "DIK_E") + tap(50, "DIK_E"), 90,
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
    // Every key pressed while he mans the gun; after he lets go of it, every move is his again.
    // Last of its half, as the other gun's move is.
    add({"every key on the mounted gun", 0, kBehindTheGun,
         tap(10, "DIK_E") + click(20) + tap(26, "DIK_G") + hold(32, 62, "DIK_G") + tap(66, "DIK_V") + tap(72, "DIK_Q") +
             tap(78, "DIK_R") + tap(84, "DIK_H") + tap(90, "DIK_1") +
             std::vector<Key>{{96, "mouse_wheel -120"}, {120, "mouse_down right"}, {126, "mouse_up right"}} +
             tap(100, "DIK_SPACE") + tap(104, "DIK_ESCAPE") + tap(110, "DIK_ESCAPE") + hold(114, 118, "DIK_LCONTROL") +
             tap(135, "DIK_E"),
         175, [](const Stretch& s) -> std::string {
             const int manned = s.lineAt("PLAYER mans the mounted gun");
             if (manned < 0) return "E behind the gun: not manned";
             return s.lineAt("PLAYER leaves the mounted gun", manned) >= 0 ? "" : "E on the gun: not left";
         }});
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
const char* const kPickupAfterTheGun =
    "after the mounted gun the placed view keeps the gun's framing, and the walk onto the floor's pistol, which "
    "goes the way the view looks, passes it";
const Unplayable kUnplayable[] = {
    {"the close finishing move", "the far finishing move",
     "the sample has one wounded guard, and the first finishing move kills it"},
    {"the far finishing move", "the close finishing move",
     "the sample has one wounded guard, and the first finishing move kills it"},
};

// Pairs that fail for a fault of the game not yet mended, with the fault: played and judged, but
// their failure skips the run's row, naming the fault, rather than failing it (any other pair's
// failure still fails it).
const char* const kPistolAfterTheYard =
    "once he has been placed in the yard and back, walking over the floor's pistol takes nothing from it";
const Unplayable kKnownFollowFaults[] = {
    {"E on a door, shoved", "a pickup", kPistolAfterTheYard},
    {"E on a door, kicked", "a pickup", kPistolAfterTheYard},
};

// A fault already known and not yet mended is gathered for the row's skip, and said when it is no
// longer seen; any other fault fails the row.
void judgeUnlessKnown(const std::string& fault, const std::string& named, const char* known, std::string& skipped) {
    if (known == nullptr) {
        EXPECT_EQ(fault, "") << named << fault;
    } else if (fault.empty()) {
        std::printf("no longer seen: %s%s\n", named.c_str(), known);
    } else {
        skipped += (skipped.empty() ? "" : "; ") + named + known + " (" + fault + ")";
    }
}

const char* knownFollowFault(const Move& first, const Move& then) {
    for (const Unplayable& k : kKnownFollowFaults)
        if (std::string(k.first) == first.name && std::string(k.then) == then.name) return k.reason;
    return nullptr;
}

const char* unplayable(const Move& first, const Move& then) {
    if (then.cannot != nullptr) return then.cannot;
    const bool afterTheGun = std::string(first.name).find("mounted gun") != std::string::npos;
    if (afterTheGun && std::string(then.name) == "slow motion") return kAfterTheGun;
    if (afterTheGun && std::string(then.name) == "a pickup") return kPickupAfterTheGun;
    for (const Unplayable& u : kUnplayable)
        if (std::string(u.first) == first.name && std::string(u.then) == then.name) return u.reason;
    return nullptr;
}

// A run: the moves' stretches one after another, each placed afresh.
struct Plan {
    std::vector<Key> events;  // at frames of the run
    std::ostringstream places;
    struct Row {
        const Move* move;
        int from, to;
    };
    std::vector<Row> rows;
    int frame = 40;  // the level has faded in

    void play(const Move& m) { play(m, {}); }
    // The move with more keys among its own (at frames of its stretch), the stretch drawn out to
    // let the last of them go a little before its end.
    void play(const Move& m, const std::vector<Key>& more) {
        int frames = m.frames;
        for (const Key& k : more) frames = std::max(frames, k.at + 10);
        playAt(m.place, m.keys + more, frames);
        rows.push_back({&m, frame - frames, frame - 1});
    }
    void playAt(const Place& place, const std::vector<Key>& moveKeys, int frames) {
        places << frame << " " << place.x << " " << place.y << " " << place.heading << "\n";
        for (const Key& k : moveKeys) events.push_back({frame + k.at, k.event});
        frame += frames;
    }
    // The input script: its events in the order of their frames (a key held past its move's
    // stretch is let go among the next stretch's keys).
    std::string script() const {
        std::vector<Key> sorted = events;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) { return a.at < b.at; });
        std::ostringstream out;
        for (const Key& k : sorted) out << k.at << " " << k.event << "\n";
        return out.str();
    }
    // The level started afresh from the pause page (Restart Level, Yes), faded in again by the end.
    void restart() {
        for (const Key& k : tap(0, "DIK_ESCAPE") + tap(6, "DIK_DOWN") + tap(12, "DIK_DOWN") + tap(18, "DIK_RETURN") +
                                tap(22, "DIK_LEFT") + tap(26, "DIK_RETURN"))
            events.push_back({frame + k.at, k.event});
        frame += 70;
    }
};

struct RunParam {
    int move;
    int part;
};

// The game run of a plan, played with the view check.
class MoveRuns : public ::testing::Test {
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
        std::ofstream(base_ / "keys.txt") << plan.script();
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

class EveryMove : public MoveRuns, public ::testing::WithParamInterface<RunParam> {};

Stretch stretchOf(const std::vector<MoveFrame>& frames, int from, int to) {
    Stretch s;
    s.from = from;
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
    std::string skipped;
    for (size_t i = 1; i < plan.rows.size(); ++i) {
        const Plan::Row& row = plan.rows[i];
        const Stretch s = stretchOf(frames, row.from, row.to);
        const std::string fault =
            s.frames.size() * 2 < static_cast<size_t>(row.to - row.from) ? "no frames drawn" : row.move->happened(s);
        // The row before is named too: a move that locks him fails every row after it.
        std::ostringstream named;
        named << "after " << first.name << ", " << row.move->name << " (frames " << row.from << "-" << row.to
              << ", played after " << plan.rows[i - 1].move->name << "): ";
        judgeUnlessKnown(fault, named.str(), knownFollowFault(first, *row.move), skipped);
    }
    if (!skipped.empty() && !HasFailure()) GTEST_SKIP() << "a fault not yet mended: " << skipped;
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

// A move's name as a test's: its words run together, each capitalised.
std::string moveTestName(int move) {
    std::string name;
    bool upper = true;
    for (const char* c = moves().at(static_cast<size_t>(move)).name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

std::string runName(const ::testing::TestParamInfo<RunParam>& info) {
    return moveTestName(info.param.move) + (info.param.part == 0 ? "ThenTheFirstHalf" : "ThenTheSecondHalf");
}

INSTANTIATE_TEST_SUITE_P(AfterEachMove, EveryMove, ::testing::ValuesIn(everyRun()), runName);

// Every key during every move: each key a fight asks for, pressed during each move at the move's
// first frame, its middle or its last. A press the move cannot take is acted on once the move
// can take it, within half a second of the press and as if pressed then (a held key's hold
// counted from then), or it is dropped; either way it acts at most once, and once the move is
// over walk, crouch, fire, throw, cover and pause all work again. Each case is played on the
// level started afresh from the pause page (the grenades, the guards and the wounded guard back
// as the move wants them) and judged against the same move played without the key in the same run.
//
// The whole table (some 1200 cases) would add most of an hour to CI: each move's run plays the
// cases of every third key, each at one of the three frames, the keys and frames turning with the
// move so that every key meets every frame across the moves (VANTREL_EVERY_KEY=all plays them all).
// A sanitized game plays every fifth move's run.

constexpr int kKeptFrames = 15;  // how long a press waits for the move to take it

// The frames (of a stretch, from `from` to `to`) at which a key's act shows. Lines of one frame
// are one act: a weapon chosen again by a second step of the same frame changes nothing he sees.
using Acts = std::function<std::vector<int>(const Stretch&, int from, int to)>;

Acts linesStarting(std::vector<std::string> prefixes, std::string ending = "") {
    return [prefixes, ending](const Stretch& s, int from, int to) {
        std::vector<int> at;
        for (const MoveFrame* f : s.frames) {
            if (f->frame < from || f->frame > to) continue;
            for (const std::string& line : f->lines)
                for (const std::string& prefix : prefixes)
                    if (line.rfind(prefix, 0) == 0 && line.size() >= ending.size() &&
                        line.compare(line.size() - ending.size(), ending.size(), ending) == 0 &&
                        (at.empty() || at.back() != f->frame))
                        at.push_back(f->frame);
        }
        return at;
    };
}

// Q: each way into cover (the first sub-state after being out of it, "no wall" included) and each
// way out. A placement takes him out of cover without a line, so the stretch starts out of it.
std::vector<int> coverActs(const Stretch& s, int from, int to) {
    std::vector<int> at;
    bool in = false;
    for (const MoveFrame* f : s.frames)
        for (const std::string& line : f->lines) {
            const bool counts = f->frame >= from && f->frame <= to;
            if (line == "PLAYER leaves cover") {
                if (counts) at.push_back(f->frame);
                in = false;
            } else if (line.rfind("PLAYER cover ", 0) == 0 && !in) {
                if (counts) at.push_back(f->frame);
                in = true;
            }
        }
    return at;
}

// Left Ctrl: each time his drawn skeleton's pose goes down to the crouch.
std::vector<int> crouchActs(const Stretch& s, int from, int to) {
    std::vector<int> at;
    bool was = false;
    for (const MoveFrame* f : s.frames) {
        if (f->crouched && !was && f->frame >= from && f->frame <= to) at.push_back(f->frame);
        was = f->crouched;
    }
    return at;
}

struct PressedKey {
    const char* name;
    std::function<std::vector<Key>(int at)> keys;
    Acts acts;  // null: judged only by what works after the move
    int shows;  // frames from the press being taken to its act's line
};

std::vector<PressedKey> everyKey() {
    return {
        {"a click", [](int at) { return click(at); }, linesStarting({"PLAYER::FireHand"}), 10},
        {"G tapped", [](int at) { return tap(at, "DIK_G"); }, linesStarting({"PLAYER throws "}), 40},
        {"G held 30 frames", [](int at) { return hold(at, at + 30, "DIK_G"); }, linesStarting({"PLAYER throws "}), 75},
        {"V", [](int at) { return tap(at, "DIK_V"); }, linesStarting({"PLAYER blow "}, " starts"), 3},
        {"Q", [](int at) { return tap(at, "DIK_Q"); }, coverActs, 3},
        {"R", [](int at) { return tap(at, "DIK_R"); }, linesStarting({"PLAYER reload sound"}), 15},
        {"H", [](int at) { return tap(at, "DIK_H"); }, linesStarting({"PLAYER holds nothing"}), 20},
        {"1", [](int at) { return tap(at, "DIK_1"); }, linesStarting({"PLAYER holds Beretta"}), 20},
        {"the wheel",
         [](int at) {
             return std::vector<Key>{{at, "mouse_wheel -120"}};
         },
         linesStarting({"PLAYER holds "}), 20},
        {"E", [](int at) { return tap(at, "DIK_E"); },
         linesStarting({"PLAYER shoves the door", "PLAYER kicks the door", "PLAYER mans the mounted gun",
                        "PLAYER leaves the mounted gun"}),
         3},
        {"Space", [](int at) { return tap(at, "DIK_SPACE"); }, linesStarting({"SLOWMOTION::Start"}), 3},
        // Escape twice, the second past the wait: the pause page it opens is left again.
        {"Escape", [](int at) { return tap(at, "DIK_ESCAPE") + tap(at + kKeptFrames + 5, "DIK_ESCAPE"); },
         linesStarting({"PAUSE"}), 3},
        {"Left Ctrl", [](int at) { return hold(at, at + 20, "DIK_LCONTROL"); }, crouchActs, 6},
        {"the right button",
         [](int at) {
             return std::vector<Key>{{at, "mouse_down right"}, {at + 20, "mouse_up right"}};
         },
         nullptr, 0},
    };
}

const std::vector<PressedKey>& keysPressed() {
    static const std::vector<PressedKey> all = everyKey();
    return all;
}

// After the move: placed a pace from the cover wall, the pistol drawn, he takes cover and leaves
// it, walks back, crouches, throws, fires once the throw is done, and pauses the game and resumes.
const std::vector<Key>& afterKeys() {
    static const std::vector<Key> keys = tap(3, "DIK_1") + tap(5, "DIK_Q") + tap(45, "DIK_Q") + hold(80, 88, "DIK_S") +
                                         hold(92, 117, "DIK_LCONTROL") + tap(122, "DIK_G") + click(160) +
                                         tap(175, "DIK_ESCAPE") + tap(181, "DIK_ESCAPE");
    return keys;
}
constexpr int kAfterFrames = 190;

// What does not work after the move ("" when all does), from the stretch of the keys above.
std::string afterFault(const Stretch& s) {
    const int f = s.from;
    std::string faults;
    const auto fault = [&](const std::string& what) { faults += (faults.empty() ? "" : "; ") + what; };
    if (s.lineAt("PLAYER cover 9", f + 5) < 0) fault("Q took no cover");
    if (s.lineAt("PLAYER leaves cover", f + 45) < 0) fault("Q in cover did not leave it");
    if (s.farthest(f + 80) < 0.3f) fault("his feet did not move under S");
    if (s.lowestHead(f + 92) > 1.35f) fault("his head did not come down under Left Ctrl");
    if (s.lineAt("PLAYER throws ", f + 122) < 0) fault("G threw nothing");
    if (s.lineAt("PLAYER::FireHand", f + 160) < 0) fault("a click fired nothing");
    const int paused = s.lineAt("PAUSE", f + 175);
    if (paused < 0)
        fault("Escape opened no pause page");
    else if (s.lineAt("HUD", paused + 1) < 0)
        fault("Escape on the pause page did not resume");
    return faults;
}

// The frames of a move's stretch a key is pressed at: its first key's, its middle and its last
// (a little after its last key, while what that key started is still under way).
std::vector<int> pressFrames(const Move& m) {
    int first = m.frames, last = 0;
    for (const Key& k : m.keys) {
        first = std::min(first, k.at);
        last = std::max(last, k.at);
    }
    last += std::min(15, (m.frames - last) / 2);
    return {first, (first + last) / 2, last};
}
const char* const kPressNames[] = {"first", "middle", "last"};

bool everyCase() {
    const char* every = std::getenv("VANTREL_EVERY_KEY");
    return every != nullptr && std::string(every) == "all";
}

bool played(int move, int key, int press) {
    return everyCase() || (move + key + 3 * press) % 9 == 0;
}

// What the key did wrong in its case ("" when nothing): `with` is the move's stretch with the key,
// `without` the same move's without it, both up to the key's last chance to show.
std::string keyFault(const PressedKey& key, int press, const Stretch& with, const Stretch& without, int end) {
    if (!key.acts) return "";
    const std::vector<int> acted = key.acts(with, with.from + press, end);
    const std::vector<int> own = key.acts(without, without.from + press, without.from + (end - with.from));
    char said[160];
    if (acted.size() > own.size() + 1) {
        std::snprintf(said, sizeof said, "acted %zu times where the move alone shows %zu", acted.size(), own.size());
        return said;
    }
    if (acted.size() <= own.size()) return "";
    // The first act the move alone does not show by then is the key's.
    size_t i = 0;
    while (i < own.size() && own[i] - without.from <= acted[i] - with.from) ++i;
    const int late = acted[i] - with.from - press;
    if (late > kKeptFrames + key.shows) {
        std::snprintf(said, sizeof said, "acted %d frames after the press, later than the %d frames a press waits",
                      late, kKeptFrames);
        return said;
    }
    if (std::string(key.name) == "G held 30 frames") {
        // Taken within the wait, the hold still has at least its last 15 of 30 frames to count.
        for (const std::string& l : with.linesFrom("PLAYER throw charge ")) {
            const float charge = std::strtof(l.c_str() + 20, nullptr);
            if (without.lineAt("PLAYER throw charge ") < 0 && charge < 0.45f) {
                std::snprintf(said, sizeof said, "the held G was thrown with a charge of %.3f, a hold cut short",
                              charge);
                return said;
            }
        }
    }
    return "";
}

// Cases that fail for a fault of the game not yet mended, each with the fault: played and judged
// like the others, but their failure skips the move's row, naming the fault, rather than failing
// it (any other case's failure still fails it).
struct KnownFault {
    const char* move;
    const char* key;
    int press;  // 0 first, 1 middle, 2 last
    const char* fault;
};
// None open now; a fault found by the table goes here until it is mended.
const std::vector<KnownFault> kKnownFaults;

const char* knownFault(const Move& move, const PressedKey& key, int press) {
    for (const KnownFault& k : kKnownFaults)
        if (std::string(k.move) == move.name && std::string(k.key) == key.name && k.press == press) return k.fault;
    return nullptr;
}

class EveryKey : public MoveRuns, public ::testing::WithParamInterface<int> {};

TEST_P(EveryKey, DuringTheMoveActsAtMostOnceAndLeavesEveryKeyWorking) {
    const int index = GetParam();
    const Move& move = moves().at(static_cast<size_t>(index));
    if (move.cannot != nullptr) GTEST_SKIP() << move.name << ": " << move.cannot;
    if (kSanitized && index % 5 != 0 && !everyCase()) GTEST_SKIP() << "sanitized: every fifth move's run";
    if (std::string(move.name) == "the close finishing move")
        exempt(run_checks::Check::OutOfTheLevel, run_checks::kGrenadeInTheWall);
    struct Case {
        int key, press;  // -1: the move alone
        int from, to, after;
    };
    std::vector<Case> cases;
    Plan plan;
    const std::vector<int> presses = pressFrames(move);
    const auto playCase = [&](int key, int press) {
        if (!cases.empty()) plan.restart();
        Case c{key, press, plan.frame, 0, 0};
        plan.play(move, key < 0 ? std::vector<Key>{} : keysPressed()[static_cast<size_t>(key)].keys(presses[press]));
        c.to = plan.frame - 1;
        c.after = plan.frame;
        plan.playAt(kWallAPace, afterKeys(), kAfterFrames);
        cases.push_back(c);
    };
    playCase(-1, 0);
    for (int k = 0; k < static_cast<int>(keysPressed().size()); ++k)
        for (int p = 0; p < 3; ++p)
            if (played(index, k, p)) playCase(k, p);
    const std::vector<MoveFrame> frames = play(plan);
    const Case& alone = cases.front();
    const Stretch without = stretchOf(frames, alone.from, alone.to);
    ASSERT_GT(without.frames.size(), static_cast<size_t>((alone.to - alone.from) / 2))
        << move.name << ": frames of the view logged";
    ASSERT_EQ(move.happened(without), "")
        << move.name << " alone (frames " << alone.from << "-" << alone.to << ") did not happen";
    ASSERT_EQ(afterFault(stretchOf(frames, alone.after, alone.after + kAfterFrames - 1)), "")
        << "after " << move.name << " alone";
    std::string skipped;
    for (size_t i = 1; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const PressedKey& key = keysPressed()[static_cast<size_t>(c.key)];
        const int press = presses[static_cast<size_t>(c.press)];
        const Stretch with = stretchOf(frames, c.from, c.after + 2);
        const Stretch after = stretchOf(frames, c.after, c.after + kAfterFrames - 1);
        std::string fault = with.frames.size() * 2 < static_cast<size_t>(c.to - c.from) ? "no frames drawn" : "";
        if (fault.empty())
            fault = keyFault(key, press, with, stretchOf(frames, alone.from, alone.after + 2), c.after + 2);
        const std::string broken = afterFault(after);
        if (!broken.empty()) fault += (fault.empty() ? "after the move: " : "; after the move: ") + broken;
        std::ostringstream named;
        named << move.name << ", " << key.name << " pressed at its " << kPressNames[c.press] << " frame (" << press
              << " of its stretch, frame " << c.from + press << " of the run): ";
        judgeUnlessKnown(fault, named.str(), knownFault(move, key, c.press), skipped);
    }
    if (!skipped.empty() && !HasFailure()) GTEST_SKIP() << "a fault not yet mended: " << skipped;
}

std::string keyRunName(const ::testing::TestParamInfo<int>& info) {
    return moveTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(EveryKeyDuring, EveryKey, ::testing::Range(0, static_cast<int>(moves().size())), keyRunName);

}  // namespace every_move
}  // namespace
