// Cameras: projection from the viewport, view from the world matrix, planes and clip codes,
// world-to-screen, visibility ids, look-at, and viewports with their sphere tests.
#include "lm/camera/lm_camera.h"
#include "base/maths/matrix.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "lm/camera/lm_viewport.h"
#include "lm/objects/lm_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// As the angle across the view, it puts the sides 45 degrees off the view axis. The tangent is 1,
// so at distance d the view reaches d to either side, and expected values can be worked out by
// hand.
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2.0f;

// Both sizes used in these tests, 640 by 480 and 800 by 600, are 4:3, so a whole-screen projection
// has a y scale of 4/3 under either.
void setScreen(int width, int height) {
    const SYS_VIDEOMODE_VALUES mode{{0, 0}, width, height, 32, 0};
    SYS_setVideoMode(&mode);
}

// Every test starts from the same camera: near 1, far 101, a quarter turn across, aspect 0 and no
// visibility id. Far minus near is 100, which keeps the depth terms of the projection easy to
// read.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        setScreen(640, 480);
        // Visibility ids are shared by all cameras in the process. Starting from an empty set
        // makes the first camera that asks get bit 0, whatever ran earlier.
        LMCAMERA_resetVisibilityIds();
        LM_initCamera(&camera, kQuarterTurn, 0.0f, 1.0f, 101.0f, 0);
    }
    // A test may end with ids still taken, as the one with sixteen cameras does. Without this
    // reset the next camera to ask for an id would find none.
    void TearDown() override { LMCAMERA_resetVisibilityIds(); }

    // The camera at the origin looking along +y with z up, its planes built.
    void lookAlongY() {
        const D3DXVECTOR3 from(0, 0, 0), to(0, 10, 0);
        // The assertion only leaves this helper, not the calling test, so a failed look-at is
        // reported but the caller's later checks still run.
        ASSERT_EQ(LMCAMERA_lookAt(&camera, &from, &to, 0.0f, 0.0f), 0);
        // Must be set before the update, which builds the seventh plane from it.
        camera.fogStart = 50.0f;
        // The update builds the planes from the world matrix, so it has to follow the look-at. The
        // view matrix is a separate step, needed by the tests that go from world to screen.
        LMCAMERA_update(&camera);
        LMCAMERA_viewFromWorld(&camera);
    }

    LM_Camera camera{};
};
using CameraDeathTest = CameraTest;

TEST_F(CameraTest, WholeScreenProjectionHasTheWorkedValues) {
    setScreen(800, 600);
    LMCAMERA_apply(&camera);
    // A reference and not a copy, so the last check below reads the matrix as the second apply
    // left it.
    const D3DXMATRIX& p = camera.projectionMatrix;
    // A quarter turn across gives an x scale of 1; no target means the 4/3 aspect.
    EXPECT_FLOAT_EQ(p.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(p.m[1][1], 4.0f / 3.0f);
    // The depth terms are far / (far - near) and -near times that. They send z = 1 to (1.01 -
    // 1.01) / 1 = 0 and z = 101 to (102.01 - 1.01) / 101 = 1.
    EXPECT_FLOAT_EQ(p.m[2][2], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -101.0f / 100.0f);
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    // No sideways offset, since nothing is cut off. The zero below leaves w equal to the
    // camera-space z alone.
    EXPECT_EQ(p.m[2][0], 0.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_FALSE(camera.flags & LM_CAMERA_DIRTY);
    // A clean camera is not rebuilt.
    camera.nearDistance = 5.0f;
    // The near distance was written straight into the field, so the dirty flag stayed clear. A
    // rebuild would have given -5 * 101 / 96, about -5.26, in place of -1.01.
    LMCAMERA_apply(&camera);
    EXPECT_FLOAT_EQ(p.m[3][2], -101.0f / 100.0f);
}

// Where a camera-space point lands in pixels, through a projection drawn over a pixel rectangle.
D3DXVECTOR3 pixelOf(const D3DXMATRIX& p, float x, float y, float z, float left, float top, float width, float height) {
    // The third-row term is multiplied by z and divided by it again, so it shifts the picture by
    // the same amount at every depth. That is how an off-centre projection shows up here.
    const float ndcX = (p.m[0][0] * x + p.m[2][0] * z) / z;
    const float ndcY = (p.m[1][1] * y + p.m[2][1] * z) / z;
    // Pixel rows count downwards while projected y points up, hence 1 - ndcY. With an x scale of
    // 1, the point x = 0.1, z = 1 over a rectangle 0 to 640 lands at 1.1 * 0.5 * 640 = 352.
    return D3DXVECTOR3(left + (ndcX + 1.0f) * 0.5f * width, top + (1.0f - ndcY) * 0.5f * height, 0.0f);
}

// Cutting a viewport must crop the picture, not squeeze it. Each point is projected twice, by the
// uncut projection over the full rectangle and by the camera's projection over the visible part,
// and both must give the same pixel.
TEST_F(CameraTest, AViewportCutByTheScreenKeepsItsOnScreenPartInPlace) {
    struct Row {
        uint32_t type;
        float left, top, width, height;
    };
    // In pixels the first row hangs off the left, the second off the top and right, the third off
    // the right and bottom. The last lies wholly on the screen and tests the clipped type instead.
    const Row rows[] = {{LM_VIEWPORT_NORMAL, -0.5f, 0.0f, 1.0f, 1.0f},
                        {LM_VIEWPORT_NORMAL, 0.25f, -0.25f, 1.0f, 0.5f},
                        {LM_VIEWPORT_NORMAL, 0.75f, 0.5f, 0.5f, 0.75f},
                        {LM_VIEWPORT_CLIPPED, 0.5f, 0.25f, 0.5f, 0.5f}};
    LM_Viewport viewport{};
    LMVIEWPORT_init(&viewport);
    // Apply reads the viewport through this pointer alone. The viewport does not have to hold the
    // camera for the projection to follow it.
    camera.viewport = &viewport;
    for (const Row& row : rows) {
        viewport.type = row.type;
        viewport.left = row.left;
        viewport.top = row.top;
        viewport.width = row.width;
        viewport.height = row.height;
        // The uncut rectangle and the projection it would have had.
        const float x0 = std::trunc(row.left * 640), y0 = std::trunc(row.top * 480);
        const float w0 = std::trunc(row.width * 640), h0 = std::trunc(row.height * 480);
        D3DXMATRIX uncut{};
        // A normal viewport fits the projection to its own shape, so the second row, 640 by 240,
        // has a y scale of 640 / 240. A clipped one is a window onto the whole-screen picture and
        // keeps 4/3.
        const float aspect = row.type == LM_VIEWPORT_CLIPPED ? 4.0f / 3.0f : w0 / h0;
        uncut.m[0][0] = 1.0f;
        uncut.m[1][1] = aspect;
        const float rx = row.type == LM_VIEWPORT_CLIPPED ? 0 : x0, ry = row.type == LM_VIEWPORT_CLIPPED ? 0 : y0;
        // The rectangle the uncut projection is stretched over: the viewport's own for the normal
        // type, the full 640 by 480 for the clipped type.
        const float rw = row.type == LM_VIEWPORT_CLIPPED ? 640 : w0, rh = row.type == LM_VIEWPORT_CLIPPED ? 480 : h0;
        // The cut rectangle on the screen.
        const float x = std::max(0.0f, x0), y = std::max(0.0f, y0);
        // The far edge is limited first and the cut origin then taken off. The second row runs
        // from x 160 to 800 and y -120 to 120, which leaves 480 by 120 at (160, 0).
        const float w = std::min(640.0f, x0 + w0) - x, h = std::min(480.0f, y0 + h0) - y;
        // The viewport's fields were written directly, which marks nothing. Without this flag,
        // apply would keep the projection of the previous row.
        camera.flags |= LM_CAMERA_DIRTY;
        LMCAMERA_apply(&camera);
        ASSERT_FALSE(camera.flags & LM_CAMERA_EMPTY_VIEWPORT);
        // The points lie at different depths, so an offset that was wrongly scaled by z could not
        // match at all of them.
        for (const D3DXVECTOR3& point :
             {D3DXVECTOR3(0.1f, 0.2f, 1.0f), D3DXVECTOR3(-0.4f, 0.3f, 2.0f), D3DXVECTOR3(0.7f, -0.5f, 3.0f)}) {
            const D3DXVECTOR3 want = pixelOf(uncut, point.x, point.y, point.z, rx, ry, rw, rh);
            const D3DXVECTOR3 got = pixelOf(camera.projectionMatrix, point.x, point.y, point.z, x, y, w, h);
            EXPECT_NEAR(got.x, want.x, 0.01f) << row.left << " " << row.top;
            EXPECT_NEAR(got.y, want.y, 0.01f) << row.left << " " << row.top;
        }
    }
    // Half off the left edge: twice the scale and an offset of -1.
    viewport.type = LM_VIEWPORT_NORMAL;
    viewport.left = -0.5f;
    viewport.top = 0.0f;
    viewport.width = 1.0f;
    viewport.height = 1.0f;
    camera.flags |= LM_CAMERA_DIRTY;
    LMCAMERA_apply(&camera);
    // The visible half covers 0 to 1 of the uncut range and must fill -1 to 1, so x becomes 2x -
    // 1: 0 goes to -1 and 1 stays at 1.
    EXPECT_FLOAT_EQ(camera.projectionMatrix.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(camera.projectionMatrix.m[2][0], -1.0f);
}

TEST_F(CameraTest, AViewportOffTheScreenLeavesAnIdentityProjection) {
    LM_Viewport viewport{};
    LMVIEWPORT_init(&viewport);
    // 1.5 screen widths is pixel 960 of 640, so no part of the rectangle is left to project onto.
    viewport.left = 1.5f;
    camera.viewport = &viewport;
    LMCAMERA_apply(&camera);
    EXPECT_TRUE(camera.flags & LM_CAMERA_EMPTY_VIEWPORT);
    // The camera stays dirty because no real projection was built. The next apply therefore tries
    // again by itself.
    EXPECT_TRUE(camera.flags & LM_CAMERA_DIRTY);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(std::memcmp(&camera.projectionMatrix, &identity, sizeof(identity)), 0);
    viewport.left = 0.0f;
    // Nobody marked the camera after the viewport moved back. This apply rebuilds only because the
    // failed one left the dirty flag set.
    LMCAMERA_apply(&camera);
    EXPECT_FALSE(camera.flags & (LM_CAMERA_EMPTY_VIEWPORT | LM_CAMERA_DIRTY));
}

TEST_F(CameraTest, AnOrthographicCameraTakesItsHalfExtents) {
    camera.projectionFlags |= LM_CAMPROJ_ORTHO;
    LMCAMERA_setOrthoSize(&camera, 4.0f, 2.0f);
    LMCAMERA_apply(&camera);
    // The sizes are half extents: x from -4 to 4 maps to -1 to 1, a scale of 1/4. Read as full
    // widths they would give 2/4.
    EXPECT_FLOAT_EQ(camera.projectionMatrix.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(camera.projectionMatrix.m[1][1], 0.5f);
    // A w of 1 at every depth: an orthographic view has no perspective divide.
    EXPECT_FLOAT_EQ(camera.projectionMatrix.m[3][3], 1.0f);
}

TEST_F(CameraDeathTest, AnUnknownViewportTypeIsFatal) {
    LM_Viewport viewport{};
    LMVIEWPORT_init(&viewport);
    viewport.type = 3;
    camera.viewport = &viewport;
    // The death test runs its statement in a child process and matches the text it prints on the
    // way out, so the camera here is left as it was.
    EXPECT_DEATH(LMCAMERA_apply(&camera), "Squash viewport type not implemented yet!");
}

TEST_F(CameraTest, TheViewPutsTheEyeAtTheOriginLookingDownZWithXToTheRight) {
    const D3DXVECTOR3 from(5, 5, 2), to(5, 15, 2);
    ASSERT_EQ(LMCAMERA_lookAt(&camera, &from, &to, 0.0f, 0.0f), 0);
    // The look-at matrix has row 0 along -x here, yet a point 2 to the east must get view x +2.
    // The view is therefore not the plain inverse of the world matrix: its x axis runs against row
    // 0.
    LMCAMERA_viewFromWorld(&camera);
    struct Row {
        D3DXVECTOR3 world, view;
    };
    // Looking along +y with z up, the screen's right is +x of the world.
    const Row rows[] = {
        {{5, 5, 2}, {0, 0, 0}}, {{5, 15, 2}, {0, 0, 10}}, {{7, 5, 2}, {2, 0, 0}}, {{5, 5, 5}, {0, 3, 0}}};
    for (const Row& row : rows) {
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &row.world, &camera.view);
        EXPECT_NEAR(out.x, row.view.x, 1e-5f);
        EXPECT_NEAR(out.y, row.view.y, 1e-5f);
        EXPECT_NEAR(out.z, row.view.z, 1e-5f);
    }
}

TEST_F(CameraTest, ClipCodesNameThePlanesAPointIsOutside) {
    lookAlongY();
    // Half extents at distance 50: 50 across (scale 1), 37.5 up (scale 4/3). Row 0 of the
    // world matrix points to -x, the side the "right" plane bounds.
    struct Row {
        D3DXVECTOR3 point;
        uint32_t code;
    };
    // The corner case (-300, 150, 200) is past the far plane at 101, and at distance 150 the view
    // reaches only 150 across and 112.5 up. The point behind the eye is outside all four sides at
    // once, because they cross at the eye, but not outside the far plane.
    const Row rows[] = {{{0, 50, 0}, 0},
                        {{0, 1, 0}, 0},    // on the near plane: inside
                        {{0, 101, 0}, 0},  // on the far plane
                        {{0, 0.5f, 0}, LM_CLIP_NEAR},
                        {{0, 150, 0}, LM_CLIP_FAR},
                        {{0, 50, 40}, LM_CLIP_TOP},
                        {{0, 50, -40}, LM_CLIP_BOTTOM},
                        {{-60, 50, 0}, LM_CLIP_RIGHT},
                        {{60, 50, 0}, LM_CLIP_LEFT},
                        {{-300, 150, 200}, LM_CLIP_RIGHT | LM_CLIP_FAR | LM_CLIP_TOP},
                        {{0, -5, 0}, LM_CLIP_NEAR | LM_CLIP_TOP | LM_CLIP_BOTTOM | LM_CLIP_LEFT | LM_CLIP_RIGHT}};
    for (const Row& row : rows) {
        EXPECT_EQ(LMCAMERA_clipCode(&camera, &row.point), row.code)
            << row.point.x << ", " << row.point.y << ", " << row.point.z;
    }
    // The seventh plane stands at the fog start.
    EXPECT_NEAR(camera.planes[LM_PLANE_FOG][1], 1.0f, 1e-6f);
    // The plane's value is y - 50: negative short of the fog start, zero on it and positive
    // beyond. Its normal points ahead, like that of the far plane.
    EXPECT_NEAR(camera.planes[LM_PLANE_FOG][3], -50.0f, 1e-4f);
}

// A projector's camera takes its light's matrix with the third row negated: a mirrored basis.
// Its volume must still hold what lies ahead inside its sides, whichever way the basis turns.
TEST_F(CameraTest, AMirroredBasisKeepsItsVolumeAhead) {
    struct Basis {
        const char* what;
        float xSign;  // row 0 along -x keeps the handedness (as look-at makes it), +x mirrors it
    };
    for (const Basis& basis : {Basis{"kept", -1.0f}, Basis{"mirrored", 1.0f}}) {
        // The basis is written by hand because look-at only makes the unmirrored kind. The eye
        // stays at the origin.
        std::memset(&camera.world, 0, sizeof camera.world);
        // Up (z) cross ahead (y) is -x, so a row 0 along -x agrees with the other two rows and +x
        // contradicts them.
        camera.world.m[0][0] = basis.xSign;
        camera.world.m[1][2] = 1.0f;  // up along z
        camera.world.m[2][1] = 1.0f;  // ahead along y
        camera.world.m[3][3] = 1.0f;
        LMCAMERA_update(&camera);
        struct Row {
            D3DXVECTOR3 point;
            bool inside;
        };
        // The side points come in pairs of opposite sign and only inside or outside is compared,
        // so one table serves both bases, whichever side is called left or right.
        const Row rows[] = {{{0, 50, 0}, true},   {{20, 50, 10}, true},  {{-20, 50, -10}, true},
                            {{0, -50, 0}, false}, {{60, 50, 0}, false},  {{-60, 50, 0}, false},
                            {{0, 50, 40}, false}, {{0, 50, -40}, false}, {{0, 150, 0}, false}};
        for (const Row& row : rows) {
            EXPECT_EQ(LMCAMERA_clipCode(&camera, &row.point) == 0, row.inside)
                << basis.what << ": " << row.point.x << ", " << row.point.y << ", " << row.point.z;
        }
    }
}

TEST_F(CameraTest, HalfSizeHalvesTheSides) {
    lookAlongY();
    const D3DXVECTOR3 point(30, 50, 0);
    EXPECT_EQ(LMCAMERA_clipCode(&camera, &point), 0u);
    camera.projectionFlags |= LM_CAMPROJ_HALF;
    // The flag alone changes nothing. The planes move when the update rebuilds them: at distance
    // 50 the sides come in from 50 to 25, so x = 30 falls outside and x = 20 stays in.
    LMCAMERA_update(&camera);
    EXPECT_EQ(LMCAMERA_clipCode(&camera, &point), LM_CLIP_LEFT);
    const D3DXVECTOR3 inside(20, 50, 0);
    EXPECT_EQ(LMCAMERA_clipCode(&camera, &inside), 0u);
}

TEST_F(CameraTest, EightPointsAreInvisibleOnlyWhenOnePlaneRejectsThemAll) {
    lookAlongY();
    D3DXVECTOR3 beyond[8], straddling[8], around[8];
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i pick the signs of x, z and y, which gives the eight corners of a
        // box.
        const float dx = (i & 1) ? 5.0f : -5.0f, dz = (i & 2) ? 5.0f : -5.0f, dy = (i & 4) ? 5.0f : -5.0f;
        beyond[i] = D3DXVECTOR3(dx, 200 + dy, dz);
        straddling[i] = D3DXVECTOR3(dx, 100 + dy, dz);
        // Each corner outside some plane, but no plane rejects all of them.
        around[i] = D3DXVECTOR3(dx * 40, 50 + dy, dz * 40);
    }
    // All corners have y of 195 or 205, past the far plane at 101, so that one plane rejects the
    // box. The straddling box has corners at y = 95, still short of it.
    EXPECT_EQ(LMCAMERA_pointsVisible(&camera, beyond), 0);
    EXPECT_EQ(LMCAMERA_pointsVisible(&camera, straddling), 1);
    // This box reaches 200 to each side around the view axis. Every corner is outside, but on
    // different sides, and the box fills the view, so judging corners one by one would wrongly
    // drop it.
    EXPECT_EQ(LMCAMERA_pointsVisibleAt(&camera, around), 1);
}

TEST_F(CameraTest, WorldToScreenDividesByTheShiftedDepth) {
    lookAlongY();
    struct Row {
        D3DXVECTOR3 point, screen;
    };
    // The view's z moved out by the near distance (1) is w.
    const Row rows[] = {{{0, 50, 0}, {0, 0, 51}},
                        {{10, 50, 0}, {10.0f / 51.0f, 0, 51}},
                        {{0, 9, 3}, {0, 4.0f / 10.0f, 10}},
                        {{7, -1, 7}, {0, 0, 0}}};  // in the camera's shifted plane
    // The third value returned is w itself. For (0, 9, 3) it is 9 + 1 = 10, and y is 3 * 4/3 / 10
    // = 0.4. Where w is 0, at y = -1, the result is all zeros and no division is made.
    for (const Row& row : rows) {
        D3DXVECTOR3 out;
        LMCAMERA_worldToScreen(&camera, &row.point, &out);
        EXPECT_NEAR(out.x, row.screen.x, 1e-5f) << row.point.x << ", " << row.point.y;
        EXPECT_NEAR(out.y, row.screen.y, 1e-5f) << row.point.x << ", " << row.point.y;
        EXPECT_NEAR(out.z, row.screen.z, 1e-4f) << row.point.x << ", " << row.point.y;
    }
}

TEST_F(CameraTest, CornersLieOnTheNearAndFarPlanes) {
    lookAlongY();
    LMCAMERA_computeCorners(&camera);
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 corner(camera.corners[i][0], camera.corners[i][1], camera.corners[i][2]);
        // The first four corners belong to the near plane at y = 1, the last four to the far plane
        // at y = 101.
        EXPECT_NEAR(corner.y, i < 4 ? 1.0f : 101.0f, 1e-3f) << i;
        // On the edge of the volume: outside no plane by more than rounding.
        for (int plane = 0; plane < 6; ++plane) {
            // A positive value means outside. Only the first six planes bound the volume; the far
            // corners lie 51 beyond the seventh, at the fog start, and would fail this check.
            const float* p = camera.planes[plane];
            EXPECT_LE(p[0] * corner.x + p[1] * corner.y + p[2] * corner.z + p[3], 1e-3f) << i << " " << plane;
        }
    }
    // At distance 101 the view reaches 101 / (4/3) = 75.75 up, so corner 4 is one of the upper
    // ones.
    EXPECT_NEAR(camera.corners[4][2], 101.0f * 0.75f, 1e-3f);
}

TEST_F(CameraTest, LookAtRefusesDegenerateDirections) {
    const D3DXVECTOR3 from(1, 2, 3), down(1, 2, -7);
    // With the eye and the target in one place there is no direction to look along, and the call
    // reports -1.
    EXPECT_EQ(LMCAMERA_lookAt(&camera, &from, &from, 0.0f, 0.0f), -1);
    // Straight down lies along up: only a second angle rescues it.
    EXPECT_EQ(LMCAMERA_lookAt(&camera, &from, &down, 0.0f, 0.0f), -1);
    ASSERT_EQ(LMCAMERA_lookAt(&camera, &from, &down, 0.0f, kQuarterTurn), 0);
    // Row 2 is the direction of view, here straight down, and row 3 is the eye's position.
    EXPECT_NEAR(camera.world.m[2][2], -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(camera.world.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(camera.world.m[3][2], 3.0f);
    // A roll turns up about the direction: a quarter turn puts row 1 (up) across.
    const D3DXVECTOR3 ahead(1, 12, 3);
    ASSERT_EQ(LMCAMERA_lookAt(&camera, &from, &ahead, kQuarterTurn, 0.0f), 0);
    // The absolute value leaves open which way a positive roll turns. The check is only that up
    // now lies along x.
    EXPECT_NEAR(std::fabs(camera.world.m[1][0]), 1.0f, 1e-5f);
    EXPECT_NEAR(camera.world.m[1][2], 0.0f, 1e-5f);
}

TEST_F(CameraTest, VisibilityIdsGiveEachCameraFourBits) {
    // Sixteen cameras at four bits each use up the whole 64-bit word.
    LM_Camera cameras[16] = {};
    for (int i = 0; i < 16; ++i) {
        LM_initCamera(&cameras[i], 1.0f, 0.0f, 1.0f, 10.0f, 1);
        EXPECT_EQ(cameras[i].visibilityBit, 4 * i);
    }
    const LM_Camera& third = cameras[2];
    EXPECT_EQ(third.masks[LM_CAMMASK_VISIBLE], uint64_t{1} << 8);
    EXPECT_EQ(third.masks[LM_CAMMASK_PARTIAL], uint64_t{2} << 8);
    EXPECT_EQ(third.masks[LM_CAMMASK_EXTRA_PLANE], uint64_t{4} << 8);
    // The keep mask has every bit set but the camera's own four. Combined by AND, it clears this
    // camera's results in a word and leaves those of the others.
    EXPECT_EQ(third.masks[LM_CAMMASK_KEEP], ~(uint64_t{15} << 8));
    // Camera 15 starts at bit 60. The B half holds the upper 32 bits, so the bit appears there at
    // 60 - 32 = 28, and the A half has nothing.
    EXPECT_EQ(LMCAMERA_maskB(&cameras[15], LM_CAMMASK_VISIBLE), 1u << 28);
    EXPECT_EQ(LMCAMERA_maskA(&cameras[15], LM_CAMMASK_VISIBLE), 0u);
    // Released, an id goes to the next camera that asks.
    LMCAMERA_release(&cameras[5]);
    EXPECT_EQ(cameras[5].visibilityBit, -1);
    EXPECT_EQ(cameras[5].masks[LM_CAMMASK_KEEP], 0u);
    LM_Camera late{};
    LM_initCamera(&late, 1.0f, 0.0f, 1.0f, 10.0f, 1);
    // Camera 5 held bits 20 to 23, the only free ones, so the newcomer gets bit 20.
    EXPECT_EQ(late.visibilityBit, 20);
    // Without an id: bit -1 and no masks.
    EXPECT_EQ(camera.visibilityBit, -1);
    for (uint64_t mask : camera.masks) EXPECT_EQ(mask, 0u);
}

TEST_F(CameraDeathTest, TheSeventeenthVisibilityIdIsFatal) {
    // A seventeenth camera would need bits 64 to 67. The cameras are made in the child process, so
    // no ids are taken in this one, and the exit code is checked along with the message.
    EXPECT_EXIT(
        {
            LM_Camera cameras[17] = {};
            for (LM_Camera& c : cameras) LM_initCamera(&c, 1.0f, 0.0f, 1.0f, 10.0f, 1);
        },
        ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Out of camera visibility IDs");
}

TEST_F(CameraTest, SettersMarkTheCameraOnlyWhenTheProjectionChanges) {
    struct Row {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*set)(LM_Camera*);
        bool marks;
    };
    const Row rows[] = {{"near", [](LM_Camera* c) { LMCAMERA_setNear(c, 2.0f); }, true},
                        {"far", [](LM_Camera* c) { LMCAMERA_setFar(c, 50.0f); }, true},
                        {"fov", [](LM_Camera* c) { LMCAMERA_setFieldOfView(c, 1.0f); }, true},
                        {"ortho", [](LM_Camera* c) { LMCAMERA_setOrthoSize(c, 1.0f, 2.0f); }, true},
                        {"target", [](LM_Camera* c) { LMCAMERA_setRenderTarget(c, nullptr); }, true},
                        {"fog start", [](LM_Camera* c) { LMCAMERA_setFogStart(c, 3.0f); }, false},
                        {"fog", [](LM_Camera* c) { LMCAMERA_enableFog(c); }, false},
                        {"colour", [](LM_Camera* c) { LMCAMERA_setColour(c, 2.0f, -1.0f, 0.5f, 1.0f); }, false}};
    for (const Row& row : rows) {
        // The flag stays set until an apply clears it, so without this line each row would see the
        // mark left by the one before.
        camera.flags &= ~LM_CAMERA_DIRTY;
        row.set(&camera);
        EXPECT_EQ((camera.flags & LM_CAMERA_DIRTY) != 0, row.marks) << row.name;
    }
    // No render target leaves the aspect at 0, the value with which apply falls back on 4/3.
    EXPECT_EQ(camera.aspect, 0.0f);
    EXPECT_TRUE(camera.projectionFlags & LM_CAMPROJ_FOG);
    // Colour parts are held to the range 0 to 1: 2 became 1, and -1 became 0.
    EXPECT_EQ(camera.colour[0], 1.0f);
    EXPECT_EQ(camera.colour[1], 0.0f);
    LMCAMERA_setFogColour(&camera, 0.5f, 1.5f, 0.0f, 1.0f);
    EXPECT_EQ(camera.fogColour[1], 1.0f);
    // The byte form cuts off the fraction: 0.5 * 255 = 127.5 gives 127.
    EXPECT_EQ(camera.fogColourBytes[0], 127u);
}

// --- Viewports ---------------------------------------------------------------------------------

class ViewportTest : public CameraTest {
protected:
    void SetUp() override {
        // The base fixture goes first, so the screen size and the camera are in place before the
        // viewport is prepared.
        CameraTest::SetUp();
        LMVIEWPORT_init(&viewport);
    }
    LM_Viewport viewport{};
};
using ViewportDeathTest = ViewportTest;

TEST_F(ViewportTest, AttachCountsTheCameraAndReleaseFreesIt) {
    // The counts are compared with this starting value, so the test does not depend on what the
    // init sets.
    const uint16_t count = viewport.resource.count;
    LM_attachCamera(&viewport, &camera);
    // The link has two ends. The attach fills the viewport's slot and raises its count, and the
    // test sets the camera's pointer itself.
    camera.viewport = &viewport;
    EXPECT_EQ(viewport.resource.count, count + 1);
    EXPECT_EQ(LMVIEWPORT_holdsCamera(&viewport, &camera), 1);
    camera.flags &= ~LM_CAMERA_DIRTY;
    LMVIEWPORT_touchCamera(&viewport);
    EXPECT_TRUE(camera.flags & LM_CAMERA_DIRTY);
    camera.flags &= ~LM_CAMERA_DIRTY;
    LMVIEWPORT_releaseCamera(&viewport);
    EXPECT_EQ(camera.viewport, nullptr);
    // Losing its viewport changes the camera's projection, so the release marks it for a rebuild
    // as well as clearing both ends of the link.
    EXPECT_TRUE(camera.flags & LM_CAMERA_DIRTY);
    EXPECT_EQ(viewport.resource.count, count);
    EXPECT_EQ(LMVIEWPORT_holdsCamera(&viewport, &camera), 0);
}

TEST_F(ViewportTest, ACameraThatWasNeverAttachedIsNotDetached) {
    LMCAMERA_detach(&camera);
    EXPECT_EQ(camera.viewport, nullptr);
    // A camera that names a viewport which does not hold it is left off it too.
    camera.viewport = &viewport;
    LMCAMERA_release(&camera);
    EXPECT_EQ(camera.viewport, nullptr);
    EXPECT_EQ(viewport.cameras[0], nullptr);
}

TEST_F(ViewportDeathTest, ASecondCameraOrAStrangerIsFatal) {
    LM_Camera other{};
    // Both attaches happen in a child process, so the viewport is still empty here when the second
    // death test begins.
    EXPECT_DEATH(
        {
            LM_attachCamera(&viewport, &camera);
            LM_attachCamera(&viewport, &camera);
        },
        "No more cameras can be attached to this viewport!");
    EXPECT_DEATH(
        {
            LM_attachCamera(&viewport, &camera);
            LM_attachCamera(&viewport, &other);
        },
        "LM_MAX_CAMERAS_PER_VIEWPORT");
}

// The count may fall only when a slot is really emptied. A detach that lowered it for an empty
// viewport, a stranger or a repeat would upset the count for the remaining holders.
TEST_F(ViewportTest, DetachingACameraThatIsNotAttachedChangesNothing) {
    const uint16_t count = viewport.resource.count;
    LM_detachCamera(&viewport, &camera);  // an empty viewport
    EXPECT_EQ(viewport.resource.count, count);
    LM_Camera other{};
    LM_attachCamera(&viewport, &other);
    LM_detachCamera(&viewport, &camera);  // a viewport holding another camera
    EXPECT_EQ(viewport.cameras[0], &other);
    EXPECT_EQ(viewport.resource.count, count + 1);
    // A null viewport is accepted and ignored.
    LM_detachCamera(nullptr, &camera);
    LM_detachCamera(&viewport, &other);
    EXPECT_EQ(viewport.cameras[0], nullptr);
    EXPECT_EQ(viewport.resource.count, count);
    LM_detachCamera(&viewport, &other);  // a second time
    EXPECT_EQ(viewport.resource.count, count);
}

TEST_F(ViewportTest, SpheresAgainstThePlanes) {
    lookAlongY();
    // The result is 0 for outside, 1 for wholly inside and 2 for cut by a plane. A distance from a
    // plane of exactly plus or minus the radius counts as 2, so y = 102 with radius 1 is still
    // cut, while 102.5 is out.
    struct Row {
        float centre[3];
        float radius;
        int result;
    };
    const Row rows[] = {
        {{0, 50, 0}, 1.0f, 1},     {{0, 102, 0}, 1.0f, 2},  // one unit past the far plane: touching from outside
        {{0, 102.5f, 0}, 1.0f, 0}, {{0, 100, 0}, 1.0f, 2},  // -radius from the far plane: intersecting
        {{0, 50, 0}, 1000.0f, 2},  {{-80, 50, 0}, 5.0f, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(LMCAMERA_testSphere(&camera, row.centre, row.radius), row.result)
            << row.centre[0] << ", " << row.centre[1] << " r " << row.radius;
        // The second form of the test must agree with the first on every row.
        EXPECT_EQ(LMCAMERA_testSphereAt(&camera, row.centre, row.radius), row.result);
    }
    // The seventh plane at 50: reached from 49 with radius 1, not from 48.
    const float near49[3] = {0, 49, 0}, near48[3] = {0, 48, 0};
    EXPECT_EQ(LMCAMERA_testSphereExtraPlane(&camera, near49, 1.0f), 1);
    EXPECT_EQ(LMCAMERA_testSphereExtraPlane(&camera, near48, 1.0f), 0);
    // A part's sphere: its centre through the world matrix, its radius unscaled.
    struct PartRow {
        float lift;  // the world matrix's y translation; the local centre is 8 along y
        float radius;
        uint32_t bits;
    };
    const PartRow parts[] = {
        {40.0f, 1.0f, LMCAMERA_OBJECT_SEEN},                                // at 48: short of the seventh plane
        {41.0f, 1.0f, LMCAMERA_OBJECT_SEEN | LMCAMERA_OBJECT_EXTRA_PLANE},  // at 49: reaches it
        {94.0f, 1.0f, LMCAMERA_OBJECT_SEEN | LMCAMERA_OBJECT_PARTLY | LMCAMERA_OBJECT_EXTRA_PLANE},  // at 102
        {94.5f, 1.0f, 0},                                                                            // at 102.5
    };
    for (const PartRow& row : parts) {
        // The local centre 8/3 is scaled by 3 to 8 and then lifted, so a lift of 40 puts the
        // sphere at y = 48. Were the radius scaled too, it would reach 48 + 3 = 51, pass the plane
        // at 50 and fail the first row.
        LM_Object part{};
        MAT_identity(&part.world);
        for (int k = 0; k < 3; ++k) part.world.m[k][k] = 3.0f;  // a scale the radius does not take
        part.world.m[3][1] = row.lift;
        part.sphere = VEC4{0.0f, 8.0f / 3.0f, 0.0f, row.radius};
        float centre[3], radius;
        LMOBJECT_getWorldSphere(&part, centre, &radius);
        EXPECT_FLOAT_EQ(centre[1], row.lift + 8.0f);
        EXPECT_EQ(radius, row.radius);
        // The last part lies well past the seventh plane, yet gets no bits: the extra-plane bit is
        // given only to a part that is seen.
        EXPECT_EQ(LMCAMERA_classifyObject(&camera, &part), row.bits) << "lift " << row.lift;
        EXPECT_EQ(LMCAMERA_testObject(&camera, &part),
                  row.bits == 0 ? 0 : ((row.bits & LMCAMERA_OBJECT_PARTLY) != 0 ? 2 : 1));
    }
    const float point[3] = {1, 2, 3};
    float out[3];
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, 10, 20, 30);
    LMCAMERA_transformPoint(&move, point, out);
    // The translation sits in the matrix's last row and is added to the point: 1 + 10 and 3 + 30.
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[2], 33.0f);
}

}  // namespace
