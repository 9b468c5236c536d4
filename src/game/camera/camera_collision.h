// Camera collision: keeps a game camera's eye out of walls. Once per frame,
// after the camera update has placed the eye and its look-at point, a thin
// segment is cast from the look-at point toward the eye through the cells and
// portals, a small sphere at the resulting point is pushed out of the cell's
// triangles, and the eye is pulled toward the look-at point by a distance that
// follows the obstruction through a spring and a damper.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct PORTAL;
class CAMERA;

// "obstruction_strategy" values.
enum : uint32_t {
    CAMERA_OBSTRUCTION_NONE = 0,             // "none": no collision
    CAMERA_OBSTRUCTION_DEST_SIDE = 1,        // "dest_side"
    CAMERA_OBSTRUCTION_MAINTAIN_LENGTH = 2,  // "maintain_length": the eye is pulled in
    CAMERA_OBSTRUCTION_ANGLE_BOUNCE = 4,     // "angle_bounce"
};

// Outcome of the last frame.
enum : uint32_t {
    CAMERA_COLLISION_NOTHING = 0,
    CAMERA_COLLISION_SEGMENT_HIT = 1,
    CAMERA_COLLISION_PUSHED = 2,
};

inline constexpr float CAMERA_COLLISION_RADIUS = 0.04f;
inline constexpr float CAMERA_COLLISION_MARGIN = 0.04f;
inline constexpr float CAMERA_LOOK_DISTANCE = 10.0f;

struct CameraCollision {
    uint32_t strategy;
    // Smoothed distance the eye is moved toward the look-at point.
    float pull;
    float obstruction;
    float previousObstruction;
    // The last hit's normal or push-out direction.
    VEC3 direction;
    uint32_t result;
    CELL* eyeCell;
    CELL* targetCell;
    CELL* hitCell;
    PORTAL* portal;
    // Where the eye of a view that follows his body stood last frame, from his anchor; kept is
    // false until such a frame has been placed (and after any other frame).
    VEC3 eyeFromBody;
    bool eyeKept;
    // Out of cover, how much longer (seconds) the eye keeps the cover's bound on its way back out.
    float leavingCover;
    // How far from his anchor the eye stood last frame (valid while eyeKept), where his anchor
    // stood, how long ago the mouse last turned the view, and whether he stood still out of cover
    // turning the view: then the eye goes out from there only by its ease.
    float fromHead;
    VEC3 lastOrigin;
    float sinceTurned;
    bool standing;
    // In cover, the step aside the eye took last frame, kept while it still clears him: across
    // the picture (asideSide +1 to the right, -1 to the left) or up (0), and how far. False: it
    // stood where the view placed it.
    bool asideKept;
    float asideSide;
    float asideLength;
};

// In cover, in a frame the mouse does not turn the view, the eye of the view that follows him moves at most
// this far about his body (metres): the held turn of a cover view swings it up to about 0.3.
inline constexpr float CAMERA_EYE_STEP_MOST = 0.3f;

// The lines each way of the grid through the picture that finds player1's body in it.
inline constexpr int CAMERA_PICTURE_LINES = 8;
// The lines of that grid (bit row * CAMERA_PICTURE_LINES + column; row 0 at the picture's foot,
// column 0 at its left) that may pass within `radius` of the segment from `from` to `to`, seen
// from an eye looking along `aim` with the picture's axes `right` and `up`, the picture `halfWide`
// across and `halfHigh` up from its middle at unit depth. Every line left out passes farther by a
// good margin; a segment about or behind the eye leaves out none.
uint64_t CAMERA_pictureLinesNear(const VEC3& eye, const VEC3& aim, const VEC3& right, const VEC3& up, float halfWide,
                                 float halfHigh, const VEC3& from, const VEC3& to, float radius);

// Whether the point lies in the portal's box, and the cell on the point's side of its plane
// (the front cell on the plane itself): how a camera near a portal tells its cell.
bool CAMERA_inPortalBox(const PORTAL* portal, const VEC3& p);
CELL* CAMERA_portalSide(const PORTAL* portal, const VEC3& p);
// Forgets cells and distances; the full reset also switches the collision off.
void CAMERA_resetCollision(CameraCollision* state, int full);
// The per-frame step (the camera's update skips "freecam" and "dropcam").
void CAMERA_collide(CAMERA* camera, CameraCollision* state, float dt);
// The radius a view's probes keep from the level: the near plane's reach from the eye, so that
// no wall comes between the eye and the picture.
float CAMERA_probeRadius();
// How far a sphere of the radius travels from `from` towards `to` before it touches the level
// (walls, doors, furniture, and characters unless told to pass them): the whole length when
// nothing is in the way.
float CAMERA_freeReach(const VEC3& from, const VEC3& to, float radius, bool meetsCharacters = true);
// The step of a view that follows a body: its eye on the line back from the look-at point along
// the aim (aimed), pulled in at once by what is in the way and let out by the spring, seen from
// the open point inside the body (origin), brought over his shoulder where it would stand in or
// against him and lifted out of other characters; the view looks along the aim wherever the eye
// stands. The death view (not aimed) stands its orbit eye out from origin towards the line from
// the look-at point (the body) to the orbit's eye as far as the level lets it, and looks along
// that line.
void CAMERA_collideFromBody(CAMERA* camera, CameraCollision* state, const VEC3& origin, bool aimed, float dt);
// An eye wanted at `wanted`, placed as far out from the open point inside a body (origin) as
// the level lets it and lifted out of the bodies it would come into.
VEC3 CAMERA_placeFromBody(const VEC3& origin, const VEC3& wanted);
// One call-log line for each character standing within five units of the eye.
void CAMERA_noteBodiesNear(const VEC3& eye);
// Casts the segment from the look-at point to the eye; on a hit writes the
// point and normal and records the hit cell.
bool CAMERA_segmentHit(CameraCollision* state, const VEC3& lookAt, VEC3* point, VEC3* normal, const VEC3& eye);
// Pushes a sphere at centre out of the triangles of the hit, eye or target
// cell: 2 with the pushed point, 0 when nothing pushed it.
uint32_t CAMERA_sphereContacts(CameraCollision* state, const VEC3& centre, const VEC3* previous, float radius,
                               VEC3* out);
