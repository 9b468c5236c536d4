// What player1 sees, judged from the drawn pictures: the game drawn with viewcheck=on draws each
// frame also without his body and logs, frame by frame, how much of the picture his body covers
// (the pixels the two pictures do not share: the guards wear his colours, so colour tells
// nothing), the largest share of one colour, the view's direction and the aim's, his head bone
// and any body of the level's entity lists the eye stands in. The tours put him by every wall and
// in every corner of the sample level's rooms, crouched, sweeping the view up and down, in cover
// and leant out; the moves play what a player met worst (a doorway, a door shutting, the deaths,
// the WUMO move, a crate stack).
//
// VANTREL_VIEW_TOUR=long runs the cover tour in every room (CI runs it in the first room and at
// the standing wall).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/run_checks.h"
#include "base/maths/math_types.h"
#include "lib/level_builder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Rows whose fault is still open, each with the reason docs/modules.md gives. A row whose name
// holds one of these is played, and judged on every fault but the open kinds (`kinds`, words of
// the fault's text; none: the row is not judged at all). VANTREL_VIEW_TOUR_ALL=1 judges them too.
struct OpenRow {
    const char* name;
    const char* reason;
    std::vector<const char*> kinds;
};
// With nothing moving near him the eye holds still, and no long jump of it comes back: open where a
// row names it.
#define VIEW_STILL_OPEN "with nothing moving the eye", "the eye jumps"
const char* const kBoundCutReason =
    "in cover the eye's bound a frame gives way where a wall's end or a turning crate cuts the line from his head "
    "to where the eye stood";
const char* const kLeanFirstFramePistolReason =
    "on the lean's first frame the pistol's first aim follows the eye's place before the lean";
const char* const kLookAtAcrossReason =
    "settled at a wall's right end, the view's turn along the wall carries the look-at across him (and after a "
    "shot his held-out arm moves with the view) and the eye steps a few frames towards the view's side and back";
const char* const kOpenJumpReason = "out of cover the eye still jumps a metre and back as the view turns by a corner";
const OpenRow kOpenRows[] = {
    // At a room's south wall's left end, as he sets off along the wall and stops at its end, the cover's bound gives way
    // and the eye comes back, and for a frame his back takes a tenth of the middle.
    {"south wall's left end", kBoundCutReason, {VIEW_STILL_OPEN, "of the middle"}},
    // In cover the eye's bound gives way where the line from his head to where the eye stood is cut
    // (a wall's end as he sets off along it, a crate turning between): the eye goes where his head
    // sees it, however far.
    {"entry's north wall's left end", kBoundCutReason, {"with no mouse turn the eye jumps"}},
    {"west wall's left end", kBoundCutReason, {"with no mouse turn the eye jumps"}},
    {"the standing wall's north face, its west end", kBoundCutReason, {"with no mouse turn the eye jumps"}},
    {"in cover in the hall's north-east corner", kBoundCutReason, {"with no mouse turn the eye jumps"}},
    // At the first room's walls' right ends (and the standing wall's south face's east end),
    // settled, the view's own turn along the wall carries the eased look-at across him, and after a
    // shot his arm held out at the crosshair moves with the view: the eye steps towards the view's
    // side for a few frames and back.
    {"entry's south wall's right end", kLookAtAcrossReason, {"with nothing moving the eye goes"}},
    {"entry's west wall's right end", kLookAtAcrossReason, {"with nothing moving the eye goes"}},
    {"entry's north wall's right end", kLookAtAcrossReason, {"with nothing moving the eye goes"}},
    {"entry's east wall's right end", kLookAtAcrossReason, {"with nothing moving the eye goes"}},
    {"the standing wall's south face, its east end", kLookAtAcrossReason, {"with nothing moving the eye goes"}},
    // Leant out at the first room's east wall's left end, on the lean's first frame the pistol
    // points 28 degrees off the aim where the eye stood a step further aside before the lean.
    {"entry's east wall's left end", kLeanFirstFramePistolReason, {"leant out, the pistol points"}},
    // Out of cover: crouched in a corner and turned, and the finishing move's view by the north
    // wall, the eye still jumps a metre and comes back.
    {"crouched in the first room's north-east corner and turned", kOpenJumpReason, {"and is back"}},
    {"the finishing move with the north wall at his back", kOpenJumpReason, {"and is back"}},
    // Walked onto the fallen victim and crouched by it, the eye comes in close behind him.
    {"the finishing move's victim walked into and crouched by",
     "walked onto the fallen victim and crouched by it, the eye comes in behind him and his body covers the middle",
     {"of the middle", VIEW_STILL_OPEN}},
};
#undef VIEW_STILL_OPEN

// Rows judged on every fault, the kinds still open elsewhere too: by the hall-yard door, which
// stands open along its jamb, the view through the doorway holds still and never cuts into him,
// walked into or placed there, as its door swings shut or turns back; leaving cover where he slid
// in, the eye eases back out and, settled before, holds still; out of cover, turning slowly by a
// wall, the eye comes in at once and eases back out.
const char* const kJudgedWhole[] = {"yard doorway", "leaving cover where he slid in",
                                    "turning slowly with his back to the west wall"};

const OpenRow* openRow(const std::string& row) {
    const char* all = std::getenv("VANTREL_VIEW_TOUR_ALL");
    if (all != nullptr && std::string(all) == "1") return nullptr;
    for (const char* whole : kJudgedWhole) {
        if (row.find(whole) != std::string::npos) return nullptr;
    }
    // The most particular entry a row's name holds is its own.
    const OpenRow* found = nullptr;
    for (const OpenRow& open : kOpenRows) {
        if (row.find(open.name) == std::string::npos) continue;
        if (found == nullptr || std::strlen(open.name) > std::strlen(found->name)) found = &open;
    }
    return found;
}

// The faults an open row is still judged on.
std::vector<std::string> judgedFaults(const OpenRow* open, std::vector<std::string> faults) {
    if (open == nullptr) return faults;
    std::erase_if(faults, [open](const std::string& fault) {
        return std::any_of(open->kinds.begin(), open->kinds.end(),
                           [&fault](const char* kind) { return fault.find(kind) != std::string::npos; });
    });
    return faults;
}

// A sanitized game runs four to five times slower; there the first room's tour stands for the
// others, which play the same code in other rooms.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool longTour() {
    const char* tour = std::getenv("VANTREL_VIEW_TOUR");
    return tour != nullptr && std::string(tour) == "long";
}

// One drawn frame as its VIEW line gives it.
struct ViewFrame {
    int frame = 0;
    VEC3 eye{}, dir{}, aim{}, head{}, feet{};
    VEC3 hips{};    // his posed skeleton's
    VEC3 placed{};  // the direction the view states put the view in: the mouse's orbit, before any hold
    float him = 0, middle = 0, colour = 0, band = 0, gun = 0, health = 0;
    VEC3 headAt{};  // across, up (-1 to 1) and depth in the picture
    VEC3 handAt{};  // the same of the gun in his hand
    bool handSeen = false;
    VEC3 victimAt{};  // the same of his finishing move's victim's head, while the move runs
    bool victimSeen = false;
    int state = 0;
    int wumo = 0;
    int crouched = 0;
    int cover = -1;  // the cover sub-state (-1 out of cover)
    int mode = -1;   // the camera's control mode as its last line before the frame gave it
    std::string camera, inside;
};

// The camera's control modes of the view that follows him and of the death view.
constexpr int kFollowMode = 1;
constexpr int kDeathViewMode = 4;
// How far from his hips the line the death view looks along may pass.
constexpr float kDeathViewOffBody = 0.5f;
// How far the eye may move about his feet in a frame the mouse does not turn the view: the
// camera's bound about his anchor (0.3, docs/modules.md), and a little for the anchor's own ease
// down and up as he crouches and stands.
constexpr float kEyeTravelMost = 0.35f;
// Going into cover he turns his back to the wall and the cover places the view at once: the bound
// holds from the frames after.
constexpr int kCoverEntryFrames = 3;
// The lean's first frames, in which he comes out from behind the wall's end.
constexpr int kLeanFirstFrames = 3;
// Frames after cover in which the view may still be coming round to where the orbit puts it.
constexpr int kHeldAfterCover = 60;
// Leant out, his share of the drawn picture: below it a player sees a strip of sleeve at its edge.
constexpr float kLeantOutShare = 0.03f;
// With no mouse turn and nothing moving near him (his feet and head, and the cover's framing, still
// for a second), how far the eye may move in a frame.
constexpr float kStillEyeMost = 0.02f;
constexpr int kStillFrames = 30;
constexpr float kStillBodyMost = 0.01f;
// A view still coming round to where the cover places it (its turn held to a few degrees a frame)
// is not still: the eye swings with it.
constexpr float kStillTurnMost = 0.05f;
// With his body still and no mouse turn (the view itself may still be coming round by a little),
// an eye step this long that comes back to within the second length of where it set out, within a
// second, is the picture shimmering to and fro: the picture rule moves the eye once, to a place it
// keeps.
constexpr float kToAndFroStep = 0.05f;
constexpr float kToAndFroBack = 0.03f;
constexpr float kToAndFroTurnMost = 1.0f;
// An eye jump this long about his feet, undone within a second, is the picture cutting to and fro.
constexpr float kEyeJumpLong = 1.0f;
constexpr int kEyeJumpUndoneWithin = 30;
constexpr float kEyeJumpUndone = 0.5f;
// How far his feet may go to and fro in a lean, beyond the way the lean carries him out: a turning
// crate beside him pushed them 0.17 back and forth along the wall.
constexpr float kLeanFeetToAndFro = 0.05f;

std::vector<ViewFrame> readViewFrames(const fs::path& callLog) {
    std::vector<ViewFrame> frames;
    std::ifstream in(callLog);
    int cover = -1;
    int mode = -1;
    VEC3 placed{};
    for (std::string line; std::getline(in, line);) {
        int sub = 0;
        float ignored[12];
        if (line.rfind("CAMERA eye ", 0) == 0) {
            char name[32] = {};
            std::sscanf(line.c_str(),
                        "CAMERA eye %f %f %f dir %f %f %f from %f %f %f feet %f %f %f mode %d %31s placed %f %f %f",
                        &ignored[0], &ignored[1], &ignored[2], &ignored[3], &ignored[4], &ignored[5], &ignored[6],
                        &ignored[7], &ignored[8], &ignored[9], &ignored[10], &ignored[11], &mode, name, &placed.x,
                        &placed.y, &placed.z);
        } else if (line.rfind("PLAYER leaves cover", 0) == 0) {
            cover = -1;
        } else if (std::sscanf(line.c_str(), "PLAYER cover %d", &sub) == 1) {
            cover = sub == 22 ? -1 : sub;
        } else if (line.rfind("VIEW eye ", 0) == 0) {
            ViewFrame f;
            f.cover = cover;
            f.mode = mode;
            f.placed = placed;
            if (std::sscanf(line.c_str(), "VIEW eye %f %f %f dir %f %f %f aim %f %f %f hips %f %f %f", &f.eye.x,
                            &f.eye.y, &f.eye.z, &f.dir.x, &f.dir.y, &f.dir.z, &f.aim.x, &f.aim.y, &f.aim.z, &f.hips.x,
                            &f.hips.y, &f.hips.z) == 12)
                frames.push_back(f);
        } else if (line.rfind("VIEW his ", 0) == 0 && !frames.empty()) {
            ViewFrame& f = frames.back();
            std::sscanf(line.c_str(),
                        "VIEW his head %f %f %f feet %f %f %f headat %f %f %f gun %f state %d health %f wumo %d "
                        "crouched %d",
                        &f.head.x, &f.head.y, &f.head.z, &f.feet.x, &f.feet.y, &f.feet.z, &f.headAt.x, &f.headAt.y,
                        &f.headAt.z, &f.gun, &f.state, &f.health, &f.wumo, &f.crouched);
        } else if (line.rfind("VIEW hand ", 0) == 0 && !frames.empty()) {
            ViewFrame& f = frames.back();
            f.handSeen =
                std::sscanf(line.c_str(), "VIEW hand handat %f %f %f", &f.handAt.x, &f.handAt.y, &f.handAt.z) == 3;
        } else if (line.rfind("VIEW victim ", 0) == 0 && !frames.empty()) {
            ViewFrame& f = frames.back();
            f.victimSeen = std::sscanf(line.c_str(), "VIEW victim headat %f %f %f", &f.victimAt.x, &f.victimAt.y,
                                       &f.victimAt.z) == 3;
        } else if (line.rfind("VIEW sees ", 0) == 0 && !frames.empty()) {
            ViewFrame& f = frames.back();
            char camera[64] = {}, inside[64] = {};
            int hidden = 0;
            if (std::sscanf(line.c_str(),
                            "VIEW sees him %f middle %f colour %f band %f hidden %d frame %d camera %63s inside %63s",
                            &f.him, &f.middle, &f.colour, &f.band, &hidden, &f.frame, camera, inside) == 8) {
                f.camera = camera;
                f.inside = inside;
            }
        }
    }
    return frames;
}

float degreesBetween(const VEC3& a, const VEC3& b) {
    const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    const float c = std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb), -1.0f, 1.0f);
    return std::acos(c) * 57.29578f;
}

float distance(const VEC3& a, const VEC3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A stretch of frames of one place or move, and what is asked of it beyond every frame's checks.
struct ViewRow {
    std::string name;
    int from = 0;
    int to = 0;
    bool leanHoldsGun = false;   // leant out, the pistol points within 10 degrees of the aim
    bool leansOut = false;       // the row is of him leant out at a wall's end: first, that he leant out there
    bool headBelowBand = false;  // the WUMO move: his head and the victim's in the picture below the letterbox
    bool doorMoves = false;      // a door swings near him: the eye may move with nothing else moving
};

// Whether a point's place in the picture (across, up, depth) lies inside it.
bool inPicture(const VEC3& at) {
    return at.z > 0.0f && std::fabs(at.x) <= 1.0f && std::fabs(at.y) <= 1.0f;
}

// What the row's frames show wrongly, one line each. `steered` holds the frames in which the
// mouse (or a placement) may turn the view.
std::vector<std::string> viewFaults(const std::vector<ViewFrame>& frames, const ViewRow& row,
                                    const std::set<int>& steered, const std::set<int>& placedAt = {}) {
    std::vector<std::string> faults;
    const ViewFrame* before = nullptr;
    int leaning = 0;
    float lowestDeadHead = 1e9f;
    // Going down into a crouch: the eye's and his head's heights at the key.
    const ViewFrame* crouchKey = nullptr;
    const ViewFrame* previous = nullptr;
    int lastInCover = -100000;
    int coverEntered = -100000;
    VEC3 leanFeet{};  // where his feet stood as the lean began
    const VEC3* previousLeanFeet = nullptr;
    float leanPath = 0.0f;  // how far they went since, frame by frame
    int stillFor = 0;       // frames in a row with nothing moving near him and no mouse turn
    // Jumps of the eye about his feet not yet undone: the frame and where the eye stood before.
    std::vector<std::pair<int, VEC3>> jumps;
    // The same of the eye's steps while his body stands still, with the step's length.
    struct Step {
        int frame;
        VEC3 from;
        float length;
    };
    std::vector<Step> stillSteps;
    for (const ViewFrame& f : frames) {
        if (f.cover >= 0 && f.frame - lastInCover > 1) coverEntered = f.frame;
        if (f.cover >= 0) lastInCover = f.frame;
        // The crouch key may fall on the row's first frame: the frame before it counts.
        if (f.crouched == 0) {
            crouchKey = nullptr;
        } else if (crouchKey == nullptr && previous != nullptr && previous->crouched == 0 &&
                   previous->frame == f.frame - 1) {
            crouchKey = previous;
        }
        previous = &f;
        if (f.frame < row.from || f.frame > row.to) continue;
        const std::string at = row.name + " frame " + std::to_string(f.frame) + ": ";
        const auto fault = [&](const std::string& what) { faults.push_back(at + what); };
        // The views that follow him; a cutscene's camera is placed by its maker.
        const bool follows = f.camera == "player1" || f.wumo != 0;
        if (!follows) {
            before = nullptr;
            continue;
        }
        char figures[160];
        // The death view looks at the body where it lies: there he fills the middle by rule.
        const bool dying = f.health <= 0.0f;
        if (f.him > 0.30f && !dying) {
            std::snprintf(figures, sizeof figures, "his body covers %.2f of the picture", f.him);
            fault(figures);
        }
        // Crouched, his view drops further than his head does (its fixed crouched height), so his
        // head rises into the middle fifth, under the crosshair. His gun arm held out at the point
        // under the crosshair reaches into the middle fifth from his shoulder, the pistol in his
        // hand inside it or at its edge (within half its width again): as much again as his
        // crouched head, where his back alone is kept to less.
        const bool armAtCrosshair =
            f.handSeen && f.handAt.z > 0.0f && std::fabs(f.handAt.x) <= 0.3f && std::fabs(f.handAt.y) <= 0.3f;
        const float middleMost = f.crouched != 0 || armAtCrosshair ? 0.15f : 0.10f;
        if (f.middle > middleMost && !dying) {
            std::snprintf(figures, sizeof figures, "his body covers %.2f of the middle", f.middle);
            fault(figures);
        }
        // Aimed steeply at the sky or the ground, a picture of one colour is what he asked for;
        // nearer level it is a wall or his back pressed against the eye.
        const float aimPitch = std::asin(std::clamp(f.aim.z, -1.0f, 1.0f)) * 57.29578f;
        if (f.colour > 0.90f && std::fabs(aimPitch) <= 40.0f) {
            std::snprintf(figures, sizeof figures, "one colour fills %.2f of the picture", f.colour);
            fault(figures);
        }
        if (distance(f.eye, f.head) >= 1.5f && f.him <= 0.0f) fault("he is not in the picture");
        if (f.inside != "-") fault("the eye is inside " + f.inside);
        // The death view looks at his body where it lies, and follows it as it falls: the line it
        // looks along passes by his hips.
        if (dying && f.mode == kDeathViewMode) {
            const VEC3 to{f.hips.x - f.eye.x, f.hips.y - f.eye.y, f.hips.z - f.eye.z};
            const float along = std::max(0.0f, to.x * f.dir.x + to.y * f.dir.y + to.z * f.dir.z);
            const VEC3 nearest{f.eye.x + f.dir.x * along, f.eye.y + f.dir.y * along, f.eye.z + f.dir.z * along};
            const float off = distance(nearest, f.hips);
            if (off > kDeathViewOffBody) {
                std::snprintf(figures, sizeof figures, "the death view looks %.2f past his body", off);
                fault(figures);
            }
        }
        // A dead body that has come down stays down until the fade.
        if (dying && f.state == 2) {
            lowestDeadHead = std::min(lowestDeadHead, f.head.z);
            if (f.head.z > lowestDeadHead + 0.5f) fault("his dead body gets up");
        }
        const bool aimed = f.state == 0 && f.health > 0.0f && f.wumo == 0;
        if (aimed && degreesBetween(f.dir, f.aim) > 1.0f) {
            std::snprintf(figures, sizeof figures, "the view looks %.1f degrees off the aim",
                          degreesBetween(f.dir, f.aim));
            fault(figures);
        }
        // Out of cover the view is where the mouse's orbit puts it, in the frame the mouse moves it
        // too: only leaving cover may the view come round more slowly, for a second or two.
        if (aimed && f.mode == kFollowMode && f.frame - lastInCover > kHeldAfterCover &&
            degreesBetween(f.dir, f.placed) > 1.0f) {
            std::snprintf(figures, sizeof figures, "the view looks %.1f degrees off the mouse's orbit",
                          degreesBetween(f.dir, f.placed));
            fault(figures);
        }
        // A view that takes over cuts to its own picture: another camera's (the WUMO move's) or the
        // death view's orbit above the body, on its first frame.
        const bool cut = before != nullptr &&
                         (f.camera != before->camera || (f.mode == kDeathViewMode && before->mode != kDeathViewMode));
        if (before != nullptr && before->frame == f.frame - 1 && steered.count(f.frame) == 0 && !cut &&
            degreesBetween(f.dir, before->dir) > 5.0f) {
            std::snprintf(figures, sizeof figures, "the view turns %.1f degrees unasked",
                          degreesBetween(f.dir, before->dir));
            fault(figures);
        }
        // In cover, with no turn of the mouse the eye moves smoothly about him: no more than the
        // camera's bound a frame beyond what his body moves.
        if (f.health > 0.0f && f.wumo == 0 && f.mode == kFollowMode && f.cover >= 0 && before != nullptr &&
            before->cover >= 0 && f.frame - coverEntered > kCoverEntryFrames && before->frame == f.frame - 1 &&
            steered.count(f.frame) == 0 && !cut) {
            const VEC3 now{f.eye.x - f.feet.x, f.eye.y - f.feet.y, f.eye.z - f.feet.z};
            const VEC3 was{before->eye.x - before->feet.x, before->eye.y - before->feet.y,
                           before->eye.z - before->feet.z};
            const float travel = distance(now, was);
            if (travel > kEyeTravelMost) {
                std::snprintf(figures, sizeof figures, "with no mouse turn the eye jumps %.2f about him", travel);
                fault(figures);
            }
        }
        // With nothing moving near him and no mouse turn the view holds still: where the picture
        // rule moves the eye, it moves once to a place it keeps.
        const bool consecutive = before != nullptr && before->frame == f.frame - 1 && !cut;
        const bool still =
            consecutive && f.health > 0.0f && f.wumo == 0 && f.mode == kFollowMode && steered.count(f.frame) == 0 &&
            f.cover == before->cover && degreesBetween(f.dir, before->dir) < kStillTurnMost &&
            distance(f.feet, before->feet) < kStillBodyMost * 0.5f && distance(f.head, before->head) < kStillBodyMost;
        stillFor = still ? stillFor + 1 : 0;
        if (!row.doorMoves && stillFor > kStillFrames && distance(f.eye, before->eye) > kStillEyeMost) {
            std::snprintf(figures, sizeof figures, "with nothing moving the eye moves %.3f",
                          distance(f.eye, before->eye));
            fault(figures);
        }
        const bool bodyStill =
            consecutive && f.health > 0.0f && f.wumo == 0 && f.mode == kFollowMode && steered.count(f.frame) == 0 &&
            f.cover == before->cover && degreesBetween(f.dir, before->dir) < kToAndFroTurnMost &&
            distance(f.feet, before->feet) < kStillBodyMost * 0.5f && distance(f.head, before->head) < kStillBodyMost;
        if (!row.doorMoves && bodyStill) {
            std::erase_if(stillSteps, [&](const Step& step) {
                if (f.frame - step.frame > kEyeJumpUndoneWithin) return true;
                if (distance(f.eye, step.from) > kToAndFroBack) return false;
                std::snprintf(figures, sizeof figures,
                              "with nothing moving the eye goes %.2f at frame %d and is back %d frames later",
                              step.length, step.frame, f.frame - step.frame);
                fault(figures);
                return true;
            });
            if (distance(f.eye, before->eye) > kToAndFroStep)
                stillSteps.push_back(Step{f.frame, before->eye, distance(f.eye, before->eye)});
        } else {
            stillSteps.clear();
        }
        // A jump of the eye about his feet undone within a second cuts the picture to and fro.
        if (consecutive && f.health > 0.0f && f.wumo == 0 && f.mode == kFollowMode && placedAt.count(f.frame) == 0) {
            const VEC3 now{f.eye.x - f.feet.x, f.eye.y - f.feet.y, f.eye.z - f.feet.z};
            const VEC3 was{before->eye.x - before->feet.x, before->eye.y - before->feet.y,
                           before->eye.z - before->feet.z};
            std::erase_if(jumps, [&](const std::pair<int, VEC3>& jump) {
                if (f.frame - jump.first > kEyeJumpUndoneWithin) return true;
                if (distance(now, jump.second) > kEyeJumpUndone) return false;
                std::snprintf(figures, sizeof figures, "the eye jumps %.2f at frame %d and is back %d frames later",
                              distance(was, jump.second), jump.first, f.frame - jump.first);
                fault(figures);
                return true;
            });
            if (distance(now, was) > kEyeJumpLong) jumps.emplace_back(f.frame, was);
            // Leaving cover the eye eases back out to its own arm wherever he left from.
            if (f.cover < 0 && f.frame - lastInCover <= kHeldAfterCover && steered.count(f.frame) == 0 &&
                distance(now, was) > kEyeJumpLong) {
                std::snprintf(figures, sizeof figures, "leaving cover the eye jumps %.2f", distance(now, was));
                fault(figures);
            }
        } else {
            jumps.clear();
        }
        // The view comes down with his body, not ahead of it: while his head is still up the eye
        // holds its height.
        if (crouchKey != nullptr && f.head.z > crouchKey->head.z - 0.05f && f.eye.z < crouchKey->eye.z - 0.05f) {
            std::snprintf(figures, sizeof figures, "crouching, the view is %.2f down before his head comes down",
                          crouchKey->eye.z - f.eye.z);
            fault(figures);
        }
        const int leantBefore = leaning;
        leaning = f.cover == 18 || f.cover == 19 ? leaning + 1 : 0;
        // Leant out his feet stand still once the lean has carried him out: the carry goes one way
        // along the wall, so the way they went is the way from where they began.
        if (leaning == 1) {
            leanFeet = f.feet;
            leanPath = 0.0f;
        } else if (leaning > 1 && leantBefore == leaning - 1 && previousLeanFeet != nullptr) {
            leanPath += std::hypot(f.feet.x - previousLeanFeet->x, f.feet.y - previousLeanFeet->y);
            const float toAndFro = leanPath - std::hypot(f.feet.x - leanFeet.x, f.feet.y - leanFeet.y);
            if (toAndFro > kLeanFeetToAndFro) {
                std::snprintf(figures, sizeof figures, "leant out, his feet go %.2f to and fro", toAndFro);
                fault(figures);
            }
        }
        previousLeanFeet = leaning > 0 ? &f.feet : nullptr;
        // Leant out he is in the picture at its side, the pistol out: a player sees that he leans
        // and where his gun points.
        if (leaning > kLeanFirstFrames && f.him <= 0.0f) {
            fault("leant out he is not in the picture");
        } else if (leaning > kLeanFirstFrames && f.him < kLeantOutShare) {
            std::snprintf(figures, sizeof figures, "leant out he is a strip of %.3f of the picture", f.him);
            fault(figures);
        }
        if (leaning > kLeanFirstFrames && !inPicture(f.headAt) && !(f.handSeen && inPicture(f.handAt))) {
            fault("leant out neither his head nor his gun hand is in the picture");
        }
        // From the lean's first frame: for its first half second he faced out from the wall with
        // the pistol held ready.
        if (row.leanHoldsGun && leaning > 0 && !(f.gun >= 0.0f && f.gun <= 10.0f)) {
            std::snprintf(figures, sizeof figures, "leant out, the pistol points %.1f degrees off the aim", f.gun);
            fault(figures);
        }
        if (row.headBelowBand && f.wumo != 0) {
            const float top = 1.0f - 2.0f * f.band;  // the band's lower edge, from -1 to 1 up
            const auto shown = [&](const VEC3& at) {
                return at.z > 0.0f && std::fabs(at.x) <= 1.0f && at.y >= -1.0f + 2.0f * f.band && at.y <= top;
            };
            if (!shown(f.headAt)) fault("the WUMO view has his head outside the picture or behind its band");
            if (!f.victimSeen || !shown(f.victimAt))
                fault("the WUMO view has the victim's head outside the picture or behind its band");
        }
        before = &f;
    }
    return faults;
}

// The rooms of the sample level, from its own description.
struct Room {
    std::string name;
    VEC3 lo{}, hi{};
};

std::vector<Room> sampleRooms() {
    std::vector<Room> rooms;
    for (const auto& [name, box] : run_checks::sampleLevelShape(tools::sampleLevelDescription()).rooms)
        rooms.push_back(Room{name, box.lo, box.hi});
    return rooms;
}

// A heading that faces along (x, y).
float headingOf(float x, float y) {
    return std::fmod(std::atan2(x, y) * 57.29578f + 360.0f, 360.0f);
}

// A place by a wall: where he stands and the way into the room (a corner's is the diagonal).
struct WallPlace {
    std::string name;
    float x, y;
    float outX, outY;
};

std::vector<WallPlace> wallPlaces(const Room& room, float off) {
    const float mx = (room.lo.x + room.hi.x) * 0.5f, my = (room.lo.y + room.hi.y) * 0.5f;
    const float w = room.lo.x + off, e = room.hi.x - off, s = room.lo.y + off, n = room.hi.y - off;
    return {
        {room.name + "'s south wall", mx, s, 0, 1},        {room.name + "'s north wall", mx, n, 0, -1},
        {room.name + "'s west wall", w, my, 1, 0},         {room.name + "'s east wall", e, my, -1, 0},
        {room.name + "'s south-west corner", w, s, 1, 1},  {room.name + "'s south-east corner", e, s, -1, 1},
        {room.name + "'s north-west corner", w, n, 1, -1}, {room.name + "'s north-east corner", e, n, -1, -1},
    };
}

// The keys and places of one run, and its rows.
struct Tour {
    std::ostringstream places;
    std::ostringstream keys;
    std::vector<ViewRow> rows;
    std::set<int> steered;
    std::set<int> placedAt;
    int frame = 200;

    // The hall's trigger plays its cutscene the first time he is there: over before the rows.
    Tour() { places << "40 12 0 90\n"; }

    void place(float x, float y, float heading) {
        places << frame << " " << x << " " << y << " " << heading << "\n";
        // The view starts afresh behind him in the placement's frame.
        for (int f = frame; f <= frame + 2; ++f) {
            steered.insert(f);
            placedAt.insert(f);
        }
    }
    void mouse(int at, int dx, int dy) {
        keys << at << " mouse_move " << dx << " " << dy << "\n";
        steered.insert(at);
        steered.insert(at + 1);
    }
};

// One room: his back to each wall's middle and each corner and facing it; crouched in each
// corner; the view swept up and down by each wall.
Tour placesTour(const Room& room) {
    Tour tour;
    for (const WallPlace& p : wallPlaces(room, 0.45f)) {
        for (const bool back : {true, false}) {
            const float heading = back ? headingOf(p.outX, p.outY) : headingOf(-p.outX, -p.outY);
            tour.place(p.x, p.y, heading);
            tour.rows.push_back(
                ViewRow{p.name + (back ? ", his back to it" : ", facing it"), tour.frame + 3, tour.frame + 11});
            tour.frame += 12;
        }
        tour.place(p.x, p.y, headingOf(p.outX, p.outY));
        if (p.outX != 0 && p.outY != 0) {
            tour.keys << tour.frame + 3 << " key_down DIK_LCONTROL\n" << tour.frame + 40 << " key_up DIK_LCONTROL\n";
            // On past the key's release: the frames he stands up in.
            tour.rows.push_back(ViewRow{p.name + ", crouched and standing up", tour.frame + 3, tour.frame + 47});
            tour.frame += 48;
        } else {
            for (int i = 0; i < 5; ++i) tour.mouse(tour.frame + 5 + i * 5, 0, -150);
            tour.mouse(tour.frame + 30, 0, 300);
            tour.rows.push_back(ViewRow{p.name + ", the view swept up and down", tour.frame + 3, tour.frame + 44});
            tour.frame += 45;
        }
    }
    return tour;
}

// Cover at both ends of each wall of the rooms (a room's corners are its walls' ends) and of the
// standing wall's faces: placed facing the wall a step from it and from the end, the cover key,
// along the wall to the end, leant out with the right button, and out of cover.
void coverRow(Tour* tour, const std::string& name, float x, float y, float outX, float outY, bool left) {
    const int f = tour->frame;
    tour->place(x, y, headingOf(-outX, -outY));
    const char* key = left ? "DIK_A" : "DIK_D";
    tour->keys << f + 10 << " key_down DIK_Q\n"
               << f + 12 << " key_up DIK_Q\n"
               << f + 50 << " key_down " << key << "\n"
               << f + 100 << " key_up " << key << "\n"
               << f + 105 << " mouse_down right\n"
               << f + 150 << " mouse_up right\n"
               << f + 160 << " key_down DIK_Q\n"
               << f + 162 << " key_up DIK_Q\n";
    ViewRow row{name, f + 3, f + 199};
    row.leanHoldsGun = true;
    row.leansOut = true;
    tour->rows.push_back(row);
    tour->frame += 200;
}

void roomCoverRows(Tour* tour, const Room& room) {
    for (const WallPlace& p : wallPlaces(room, 1.0f)) {
        if (p.outX != 0 && p.outY != 0) continue;
        // Both ends: a step in from the corner at each.
        const float alongX = -p.outY, alongY = p.outX;  // his left, his back to the wall
        const float half = alongX != 0 ? (room.hi.x - room.lo.x) * 0.5f - 1.0f : (room.hi.y - room.lo.y) * 0.5f - 1.0f;
        coverRow(tour, p.name + "'s left end", p.x + alongX * half, p.y + alongY * half, p.outX, p.outY, true);
        coverRow(tour, p.name + "'s right end", p.x - alongX * half, p.y - alongY * half, p.outX, p.outY, false);
    }
}

// The standing cover wall behind the start (3.6 long across x, its middle at -2.4, -2.5): both
// faces' ends. His back to the north face he faces north, and the west end is on his left; on the
// south face it is on his right.
void standingWallCoverRows(Tour* tour) {
    for (const float side : {1.0f, -1.0f}) {
        const float y = -2.5f + side * 1.1f;
        const std::string face = side > 0 ? "the standing wall's north face" : "the standing wall's south face";
        coverRow(tour, face + ", its west end", -2.4f - 0.8f, y, 0, side, side > 0);
        coverRow(tour, face + ", its east end", -2.4f + 0.8f, y, 0, side, side < 0);
    }
}

class ViewTour : public ::testing::Test {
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

    // The game drawn twice a frame at the smallest window, on one thread (ctest runs a test on
    // every core).
    std::vector<ViewFrame> play(const std::string& level, const std::string& keys, const std::string& places,
                                int frames) const {
        std::ofstream(base_ / "keys.txt") << keys;
        std::string words = "data=tree level=places/sample/" + level +
                            " inputscript=keys.txt calllog=calls.txt viewcheck=on width=320,height=240 frames=" +
                            std::to_string(frames);
        if (!places.empty()) {
            std::ofstream(base_ / "places.txt") << places;
            words += " placescript=places.txt";
        }
        std::ostringstream command;
        command << "cd '" << base_.string() << "' && env VANTREL_BACKEND=headless VANTREL_RASTER_THREADS=1 "
                << "VANTREL_DATA_DIR='" << (base_ / "no-such-tree").string() << "' VANTREL_USER_DIR='"
                << (base_ / "user").string() << "' '" << VANTREL_GAME << "' " << words;
        std::string output;
        EXPECT_EQ(test_support::runCommand(command.str(), base_ / "run.log", &output), 0) << output;
        judge_.judgeCallLogFile(base_ / "calls.txt", "calls.txt");
        return readViewFrames(base_ / "calls.txt");
    }

    // Each row's faults, one failure a row that has any; how many rows failed.
    static int expectRows(const std::vector<ViewFrame>& frames, const std::vector<ViewRow>& rows,
                          const std::set<int>& steered, const std::set<int>& placedAt) {
        int failed = 0;
        for (const ViewRow& row : rows) {
            const OpenRow* open = openRow(row.name);
            if (open != nullptr && open->kinds.empty()) {
                std::printf("open, not judged: %s: %s\n", row.name.c_str(), open->reason);
                continue;
            }
            if (open != nullptr) std::printf("open in part: %s: %s\n", row.name.c_str(), open->reason);
            const auto seen = std::count_if(frames.begin(), frames.end(), [&](const ViewFrame& f) {
                return f.frame >= row.from && f.frame <= row.to;
            });
            EXPECT_GT(seen, (row.to - row.from) / 2) << row.name << ": frames of the view logged";
            if (row.leansOut) {
                // What the row is named for, whatever is open of it: in cover there, leant out.
                const auto leant = std::count_if(frames.begin(), frames.end(), [&](const ViewFrame& f) {
                    return f.frame >= row.from && f.frame <= row.to && (f.cover == 18 || f.cover == 19);
                });
                if (leant <= 10) {
                    ++failed;
                    ADD_FAILURE() << row.name << ": " << leant << " frames leant out of cover at the wall's end";
                    continue;
                }
            }
            const std::vector<std::string> faults = judgedFaults(open, viewFaults(frames, row, steered, placedAt));
            if (faults.empty()) continue;
            ++failed;
            ADD_FAILURE() << faults.size() << " faults, first: " << faults.front() << "; last: " << faults.back();
        }
        return failed;
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
    // Read by the const runs: the faults of their call logs are the row's to report.
    mutable run_checks::RunJudge judge_;
};

class ViewRoom : public ViewTour, public ::testing::WithParamInterface<int> {
protected:
    Room room() const {
        const std::vector<Room> rooms = sampleRooms();
        EXPECT_EQ(rooms.size(), 5u);
        return rooms.at(static_cast<size_t>(GetParam()) % rooms.size());
    }
};

TEST_P(ViewRoom, ByEveryWallAndInEveryCornerHeIsInSightAndTheViewLooksWhereHeAims) {
    if (GetParam() != 0 && kSanitized && !longTour()) GTEST_SKIP() << "sanitized, the first room's tour alone";
    Tour tour = placesTour(room());
    const std::vector<ViewFrame> frames = play("s01", tour.keys.str(), tour.places.str(), tour.frame + 5);
    EXPECT_EQ(expectRows(frames, tour.rows, tour.steered, tour.placedAt), 0) << "of " << tour.rows.size() << " rows";
}

TEST_P(ViewRoom, InCoverAndLeantOutAtEachWallsEndsTheViewKeepsClearOfHimAndTheGunUp) {
    if (GetParam() != 0 && !longTour()) GTEST_SKIP() << "the long tour's (VANTREL_VIEW_TOUR=long)";
    Tour tour;
    roomCoverRows(&tour, room());
    const std::vector<ViewFrame> frames = play("s01", tour.keys.str(), tour.places.str(), tour.frame + 5);
    EXPECT_EQ(expectRows(frames, tour.rows, tour.steered, tour.placedAt), 0) << "of " << tour.rows.size() << " rows";
}

INSTANTIATE_TEST_SUITE_P(EveryRoom, ViewRoom, ::testing::Range(0, 5));

TEST_F(ViewTour, InCoverAndLeantOutAtTheStandingWallsEndsTheViewKeepsClearOfHimAndTheGunUp) {
    Tour tour;
    standingWallCoverRows(&tour);
    const std::vector<ViewFrame> frames = play("s01", tour.keys.str(), tour.places.str(), tour.frame + 5);
    EXPECT_EQ(expectRows(frames, tour.rows, tour.steered, tour.placedAt), 0) << "of " << tour.rows.size() << " rows";
}

// The moves a player met worst, each played from the level's start.
struct Move {
    const char* name;
    const char* level;
    std::string keys;
    int frames;
    int from;           // the first frame judged: after the level start's second of fading in from black
    const char* fault;  // what a player met there before the camera was mended
    bool lean = false;
    bool wumo = false;
    // What the row is named for, asserted before anything else: he leans out of cover, he dies.
    bool leansOut = false;
    bool dies = false;
    const char* places = "";  // a placescript's lines
    bool takesCover = false;  // the row is of him in cover: first, that he took it
    bool crouches = false;    // the row is of him crouched: first, that he crouched
    // The furniture (its name in the level's description) he leans out by: first, that he leant
    // out at the wall's end it makes.
    const char* leansBy = nullptr;
    bool doorMoves = false;  // a door swings shut near him
};

std::string dataScript(const char* name) {
    std::ifstream in(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script up to (not including) a frame.
std::string scriptBefore(const std::string& script, int frame) {
    std::istringstream in(script);
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        int at = 0;
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%d", &at) != 1 || at < frame)
            out << line << "\n";
    }
    return out.str();
}

// The script with one line's text replaced.
std::string replaced(std::string script, const std::string& line, const std::string& with) {
    const size_t at = script.find(line);
    if (at != std::string::npos) script.replace(at, line.size(), with);
    return script;
}

const std::string kToHall = "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n";

// The sample's finishing move played from wherever he is placed: the victim shot, and F.
const std::string kVictimShotThenF =
    scriptBefore(dataScript("wumo_victim.txt"), 40) + "100 key_down DIK_F\n101 key_up DIK_F\n";

const Move kMoves[] = {
    {"backed to the first room's west wall, the view lifted", "s02",
     "5 key_down DIK_S\n60 key_up DIK_S\n70 mouse_move 0 -150\n80 mouse_move 0 -150\n90 mouse_move 0 -150\n"
     "100 key_down DIK_W\n112 key_up DIK_W\n",
     120, 35, "back to a wall the view looks at the floor and jumps when it clears"},
    {"walking through the yard doorway", "s01", scriptBefore(dataScript("door_and_gun.txt"), 601), 600, 500,
     "in the doorway the view looks at his scalp and the door leaf"},
    {"crouched in the first room's north-east corner and turned", "s01",
     "5 key_down DIK_W\n5 key_down DIK_A\n105 key_up DIK_W\n105 key_up DIK_A\n110 key_down DIK_LCONTROL\n"
     "150 mouse_move 160 0\n165 mouse_move 160 0\n180 mouse_move 160 0\n195 mouse_move 160 0\n"
     "215 key_up DIK_LCONTROL\n",
     235, 110, "crouched by a wall the eye stays at standing height and he leaves the picture", false, false, false,
     false, "", false, true},
    // Placed by the hall's north wall after the hall's cutscene has played, facing the wall: the
    // cover key, along the wall to its end at the room's east wall, leant out.
    {"in cover in the hall's north-east corner, leant out", "s01",
     "210 key_down DIK_Q\n212 key_up DIK_Q\n250 key_down DIK_A\n300 key_up DIK_A\n305 mouse_down right\n"
     "350 mouse_up right\n",
     360, 215, "settled in a corner the eye sits on his head", true, false, true, false,
     "40 12 0 90\n200 13.6 4.0 0\n"},
    {"leant out at the standing wall's west end", "s01",
     "30 mouse_move 650 0\n60 key_down DIK_Q\n60 key_up DIK_Q\n120 key_down DIK_A\n230 key_up DIK_A\n"
     "240 mouse_down right\n260 mouse_up right\n290 mouse_down right\n335 mouse_up right\n",
     340, 60, "leant out the pistol hangs", true, false, true},
    {"into the yard doorway as its door shuts", "s01",
     kToHall + "261 key_down DIK_W\n310 key_up DIK_W\n315 key_down DIK_A\n325 key_up DIK_A\n336 key_down DIK_W\n"
               "344 key_up DIK_W\n",
     420, 300, "a door shuts between the eye and him", false, false, false, false, "", false, false, nullptr, true},
    // Stopped in the hall-yard doorway, he stands there while its door comes to shut behind him.
    {"standing in the yard doorway as its door comes to shut", "s01",
     kToHall + "261 key_down DIK_W\n310 key_up DIK_W\n315 key_down DIK_A\n325 key_up DIK_A\n345 key_down DIK_W\n"
               "350 key_up DIK_W\n",
     560, 355, "each time the door came to shut the eye jumped 3 m into his head", false, false, false, false, "",
     false, false, nullptr, true},
    {"placed in the yard doorway", "s01", "", 300, 31, "the eye stood inside his head or the door's leaf", false, false,
     false, false, "5 15.00 0.00 90\n", false, false, nullptr, true},
    // His back to the first room's west wall by the cover wall's west end, the view turned slowly.
    {"turning slowly with his back to the west wall", "s01",
     [] {
         std::string keys = "5 key_down DIK_S\n60 key_up DIK_S\n";
         for (int at = 70; at <= 337; at += 3) keys += std::to_string(at) + " mouse_move 20 0\n";
         return keys;
     }(),
     340, 35, "the eye jumped 2.5 m in and back out within a few frames"},
    {"leaving cover where he slid in", "s02",
     "3 mouse_move 650 0\n20 key_down DIK_Q\n21 key_up DIK_Q\n"
     "120 key_down DIK_Q\n121 key_up DIK_Q\n",
     220, 30, "leaving, the eye went 2.37 m back out in one frame", false, false, false, false, "", true},
    {"the finishing move's victim walked into and crouched by", "s01",
     dataScript("wumo_victim.txt") + "200 key_down DIK_F\n201 key_up DIK_F\n315 key_down DIK_W\n335 key_up DIK_W\n"
                                     "340 key_down DIK_LCONTROL\n365 key_up DIK_LCONTROL\n",
     400, 20, "the eye jumped 3.9 m in and out and stayed in his head once he crouched"},
    // The hall's guards shoot him down by the hall's south wall: a death he plays out, its body
    // falling from where he stood.
    {"shot dead by the hall's guards", "s01",
     kToHall + "261 key_down DIK_A\n320 key_up DIK_A\n325 key_down DIK_Q\n326 key_up DIK_Q\n370 key_down DIK_D\n"
               "430 key_up DIK_D\n440 mouse_down right\n490 mouse_up right\n",
     620, 300, "the death view looks where he stood, not at his body", false, false, false, true},
    // In the doorway, turned back into the first room and down, the tap drops the grenade close by
    // his feet: the blast throws his limp body across the doorway, half of it over the hall's floor.
    {"killed by his own grenade in the first doorway", "s01",
     "5 key_down DIK_W\n55 key_up DIK_W\n58 mouse_move -550 250\n63 key_down DIK_G\n63 key_up DIK_G\n", 330, 63,
     "the death view loses the body", false, false, false, true},
    {"killed by the grenade thrown at the wall", "s01", dataScript("grenade_at_wall.txt"), 330, 60,
     "the death view loses the body", false, false, false, true},
    // Punched to death in cover by the right-hand guard, his body drops against the first room's
    // east wall (judged from a second before the death).
    {"punched to death against the first room's east wall", "s01", dataScript("punched_at_east_wall.txt"), 420, 290,
     "the death view's eye stood over the body looking past it at bare floor", false, false, false, true},
    {"the WUMO move on the wounded guard", "s01", dataScript("wumo_victim.txt"), 160, 20,
     "the WUMO move's band cuts his head off", false, true},
    // As a player does: he walks on into the dying guard and stands on it.
    {"the finishing move walked into", "s01",
     replaced(dataScript("wumo_victim.txt"), "60 key_up DIK_W", "70 key_up DIK_W"), 160, 20,
     "his body covers the middle of the finishing view", false, true},
    // Walked on through the victim to the room's north wall, half a metre from it (judged from the
    // shot on: on his way through the kneeling, dying guard the view's probes, setting out inside
    // the guard's head and shoulders, stopped at once and his own view's eye dropped into his
    // body); placed between the victim and the west wall, and in the room's corner behind him.
    // Each plays the move to its last frames.
    {"the finishing move with the north wall at his back", "s01",
     replaced(dataScript("wumo_victim.txt"), "60 key_up DIK_W", "88 key_up DIK_W"), 185, 40,
     "the wall held the view in by his head: the floor and the victim's legs, neither head", false, true},
    {"the finishing move placed with the west wall at his back", "s01", kVictimShotThenF, 185, 60,
     "the wall held the view in by his head: the floor, the victim at the picture's edge, neither head", false, true,
     false, false, "50 -4.45 3.0 90\n"},
    {"the finishing move placed in the room's corner", "s01", kVictimShotThenF, 185, 60,
     "the walls held the view in by his head: the floor and the crates, neither head", false, true, false, false,
     "50 -4.45 4.45 120\n"},
    {"placed facing the first room's north-east corner", "s01", "", 60, 31, "the eye stands inside the crate stack"},
    // Placed facing the first room's west wall, he takes cover and shuffles north along it until the
    // turning crate by the wall stops him (his side probe takes it for the wall's end), and leans
    // out there with a click.
    {"leant out by the turning crate", "s01",
     "35 key_down DIK_Q\n36 key_up DIK_Q\n70 key_down DIK_A\n205 key_up DIK_A\n220 mouse_down right\n"
     "245 mouse_down left\n246 mouse_up left\n260 mouse_up right\n",
     290, 40,
     "leant out, the crate turning beside him pushed his feet 0.17 back and forth along the wall, and the pistol "
     "pointed 21 degrees off the aim on the lean's first frame",
     true, false, true, false, "10 -3.95 -0.50 270\n", false, false, "turner"},
    {"settling at the sample wall", "s02", "30 mouse_move 650 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n", 360, 60,
     "settling, the eye jumps a metre and a half and back while the held turn swings it round", false, false, false,
     false, "", true},
};

// Leant out at the wall's end a piece of furniture makes, his feet stand this near its middle (the
// side probe finds it 0.45 to his side and 0.7 on).
constexpr float kByFurniture = 1.75f;

void PrintTo(const Move& move, std::ostream* out) {
    *out << move.name;
}

class ViewMove : public ViewTour, public ::testing::WithParamInterface<Move> {};

TEST_P(ViewMove, TheDrawnPicturesShowHimAndWhatHeAimsAt) {
    const Move& move = GetParam();
    const OpenRow* open = openRow(move.name);
    if (open != nullptr && open->kinds.empty()) GTEST_SKIP() << "open: " << open->reason;
    std::string places = move.places;
    if (std::string(move.name).find("placed facing") != std::string::npos) places = "5 4.55 4.55 45\n";
    const std::vector<ViewFrame> frames = play(move.level, move.keys, places, move.frames);
    if (move.leansOut) {
        ASSERT_GT(std::count_if(frames.begin(), frames.end(),
                                [](const ViewFrame& f) { return f.cover == 18 || f.cover == 19; }),
                  10)
            << "frames leant out of cover";
    }
    if (move.leansBy != nullptr) {
        const std::regex placed("furniture \\w+ " + std::string(move.leansBy) + R"( \w+ pos=([-\d.]+),([-\d.]+))");
        std::smatch m;
        const std::string level = tools::sampleLevelDescription();
        ASSERT_TRUE(std::regex_search(level, m, placed)) << move.leansBy << " in the level's description";
        const float x = std::stof(m[1]), y = std::stof(m[2]);
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                [&](const ViewFrame& f) {
                                    return (f.cover == 18 || f.cover == 19) &&
                                           std::hypot(f.feet.x - x, f.feet.y - y) < kByFurniture;
                                }))
            << "leant out within " << kByFurniture << " of " << move.leansBy;
    }
    if (move.dies) {
        ASSERT_GT(std::count_if(frames.begin(), frames.end(), [](const ViewFrame& f) { return f.health <= 0.0f; }), 10)
            << "frames after his death";
    }
    if (move.doorMoves) {
        // The rows by a swinging door are of him in its doorway: the hall-yard portal's opening, his
        // feet within a body's width of its plane.
        const std::regex portal(
            R"(portal hall_yard \w+ \w+ centre=([-\d.]+),([-\d.]+),[-\d.]+ half=[-\d.]+,([-\d.]+))");
        std::smatch m;
        const std::string level = tools::sampleLevelDescription();
        ASSERT_TRUE(std::regex_search(level, m, portal)) << "the hall-yard portal in the level's description";
        const float x = std::stof(m[1]), y = std::stof(m[2]), half = std::stof(m[3]);
        ASSERT_GT(std::count_if(frames.begin(), frames.end(),
                                [&](const ViewFrame& f) {
                                    return f.frame >= move.from && std::fabs(f.feet.x - x) < 0.5f &&
                                           std::fabs(f.feet.y - y) < half;
                                }),
                  30)
            << "frames standing in the doorway";
    }
    std::set<int> steered;
    std::istringstream keys(move.keys);
    for (std::string line; std::getline(keys, line);) {
        int at = 0;
        if (line.find("mouse_move") != std::string::npos && std::sscanf(line.c_str(), "%d", &at) == 1) {
            steered.insert(at);
            steered.insert(at + 1);
        }
    }
    std::set<int> placedAt;
    std::istringstream placed(places);
    for (std::string line; std::getline(placed, line);) {
        int at = 0;
        if (std::sscanf(line.c_str(), "%d", &at) != 1) continue;
        for (int f = at; f <= at + 2; ++f) {
            steered.insert(f);
            placedAt.insert(f);
        }
    }
    ViewRow row{move.name, move.from, move.frames};
    row.leanHoldsGun = move.lean;
    row.headBelowBand = move.wumo;
    row.doorMoves = move.doorMoves;
    if (move.takesCover) {
        EXPECT_GT(std::count_if(frames.begin(), frames.end(), [](const ViewFrame& f) { return f.cover >= 0; }), 20)
            << "frames in cover";
    }
    if (move.crouches) {
        ASSERT_GT(std::count_if(frames.begin(), frames.end(), [](const ViewFrame& f) { return f.crouched != 0; }), 60)
            << "frames crouched";
    }
    if (move.wumo) {
        EXPECT_GT(std::count_if(frames.begin(), frames.end(), [](const ViewFrame& f) { return f.wumo != 0; }), 20)
            << "frames of the WUMO move's view";
    }
    EXPECT_EQ(expectRows(frames, {row}, steered, placedAt), 0) << "what a player met there: " << move.fault;
}

std::string moveName(const ::testing::TestParamInfo<Move>& info) {
    std::string name;
    bool upper = true;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(WhatAPlayerMet, ViewMove, ::testing::ValuesIn(kMoves), moveName);

}  // namespace
