// The game cameras: camera sections read through the line handler (text made by the tools'
// writer), the spherical conversions and the player camera's worked values, the view states'
// fixed and spring-smoothed points, shakes, cells across a portal and the NPC watcher.
#include "game/camera/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../characters/char_body_support.h"
#include "../characters/standing_pose_support.h"
#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"
#include "base/maths/vector.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/audio/sound_entity.h"
#include "game/camera/npc_watcher.h"
#include "game/collision/collision_fixture.h"
#include "game/entities/entity_manager.h"
#include "game/player/player_fixture.h"
#include "lib/cameras_ini_writer.h"
#include "lm/camera/lm_camera.h"
#include "support/source_file.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

// An entity standing where a test puts it.
class Marker : public ENTITY {
public:
    Marker(ENTITY_MANAGER* manager, const char* name) : ENTITY(manager, name, nullptr) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = position; }
    void GetSecondPosition(VEC3* out) override { *out = position; }
    VEC3 position = {};
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = *CAMERA_globalSettings();
        CAMERA_globalSettings()->fov = 60.0f;
        CAMERA_globalSettings()->nearClip = 0.1f;
        CAMERA_globalSettings()->farClip = 300.0f;
        view_ = VIEWPORT::Create("main", 0.0f, 0.0f, 1.0f, 1.0f, 0);
        // As the level start leaves it: the camera height at the eye.
        PLAYER::ResetLocomotion(playertest::makePlayer1());
    }
    void TearDown() override {
        CAMERA::Destroy();
        VIEWPORT::DestroyAll();
        *CAMERA_globalSettings() = saved_;
        PLAYER::DestroyAll();
    }

    // Every line of the text through the camera sections' handler, as the reader passes them.
    static void readSections(const std::string& text) {
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        const char* at = text.c_str();
        const char* end = at + text.size();
        while (at < end) {
            const char* next = std::strchr(at, '\n');
            if (next == nullptr) next = end;
            std::string line(at, next);
            at = next + 1;
            const bool section = !line.empty() && line[0] == '[';
            if (section) line = line.substr(1, line.size() - 2);
            INIFILE_tokenizeLine(line.c_str(), line.c_str() + line.size(), tokens);
            if (tokens->count > 0) CAMERA::ReadLine(section ? 1 : 0, tokens);
        }
        INIFILE_freeTokens(tokens);
    }
    static int countNamed(const char* name) {
        int n = 0;
        ENTITY_MANAGER* m = CAMERA::ExistingManager();
        for (ENTITY* e = m ? ENTITY_MANAGER::First(m) : nullptr; e != nullptr; e = ENTITY_MANAGER::Next(m, e)) {
            n += e->nameId == NAMEHASH_fromString(name);
        }
        return n;
    }
    static CAMERA* make(const std::vector<std::pair<std::string, std::vector<std::string>>>& lines,
                        const char* name = "cam") {
        tools::CameraSection section;
        section.name = name;
        section.lines = {{"viewport", {"main"}}};
        section.lines.insert(section.lines.end(), lines.begin(), lines.end());
        readSections(tools::writeCameraSections({section}));
        return CAMERA::FindByName(name);
    }

    // Player1 stands at the point after standing idle for that long.
    static void placePlayer(const VEC3& at, float idleTime) {
        PLAYER::SetPosition(at.x, at.y, at.z, HEADING_NONE);
        GAME_getPlayer1()->idleTime = idleTime;
    }

    CAMERA_GLOBAL_SETTINGS saved_ = {};
    VIEWPORT* view_ = nullptr;
};

TEST_F(CameraTest, SectionsMakeCamerasOnlyAtEnableAndKeepTheirOffsetKind) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> lines;
        std::optional<std::string> enable;
        int cameras;
        uint32_t enabled;
    };
    const Case cases[] = {
        {"enable 1", {}, "1", 1, CAMERA_FLAG_ENABLED},
        {"enable alone", {}, "", 1, 0},
        {"no enable", {}, std::nullopt, 0, 0},
        {"enable twice", {{"enable", {"1"}}}, "1", 2, CAMERA_FLAG_ENABLED},
    };
    for (const Case& c : cases) {
        tools::CameraSection section;
        section.name = "cam";
        section.lines = {{"viewport", {"main"}}};
        section.lines.insert(section.lines.end(), c.lines.begin(), c.lines.end());
        section.enable = c.enable;
        readSections(tools::writeCameraSections({section}));
        EXPECT_EQ(countNamed("cam"), c.cameras) << c.what;
        if (CAMERA* camera = CAMERA::FindByName("cam")) {
            EXPECT_EQ(camera->cameraFlags & CAMERA_FLAG_ENABLED, c.enabled) << c.what;
            EXPECT_EQ(camera->view.view, view_) << c.what;
        }
        CAMERA::Destroy();
    }

    // The single-component keys keep the offset's kind: spherical stays spherical (degrees
    // turned into radians), Cartesian writes x.
    CAMERA* spherical = make({{"source_offset_spherical", {"10", "20", "3"}}, {"source_offset_azimuth", {"45"}}}, "s");
    ASSERT_NE(spherical, nullptr);
    EXPECT_EQ(spherical->settings.sourceSpherical, 1);
    EXPECT_NEAR(spherical->source.desiredOffset.x, 45.0f * kRadiansPerDegree, 1e-6f);
    EXPECT_NEAR(spherical->source.desiredOffset.y, 20.0f * kRadiansPerDegree, 1e-6f);
    CAMERA* cartesian = make({{"source_offset", {"0", "2", "0"}}, {"source_offset_azimuth", {"3"}}}, "c");
    ASSERT_NE(cartesian, nullptr);
    EXPECT_EQ(cartesian->settings.sourceSpherical, 0);
    EXPECT_FLOAT_EQ(cartesian->settings.sourceOffset[0], 3.0f);
    EXPECT_NEAR(cartesian->source.desiredOffset.z, std::sqrt(13.0f), 1e-5f);
    // A mode word that is not in the table: no behaviour bits at all.
    CAMERA* unknown = make({{"source_mode", {"sideways"}}, {"dest_mode", {"fixed"}}}, "u");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->source.mode, 0u);
    EXPECT_EQ(unknown->dest.mode, uint32_t(CAMERA_MODE_FIXED));
    // A name longer than its field is refused, not cut to another camera's name.
    EXPECT_EQ(make({}, "a_camera_name_of_25_chars"), nullptr);
    EXPECT_EQ(countNamed("a_camera_name_of_25_char"), 0);
}

// The visibility pass hears from the last drawing camera that is not a sniper camera, in
// either order of the two, and a frame with only the scope drawing keeps the last listener.
TEST_F(CameraTest, TheListenerIsTheLastDrawingCameraThatIsNotASniperCamera) {
    VIEWPORT* scopeView = VIEWPORT::Create("scope", 0.0f, 0.0f, 1.0f, 1.0f, 0);
    LM_Camera engines[2] = {};
    for (LM_Camera& engine : engines) LM_initCamera(&engine, 1.0f, 1.0f, 0.1f, 100.0f, 0);
    view_->engineCamera = &engines[0];
    scopeView->engineCamera = &engines[1];
    view_->active = 1;
    scopeView->active = 1;
    const VEC3 followEye = {1.0f, 2.0f, 3.0f};
    const VEC3 scopeEye = {7.0f, 8.0f, 9.0f};
    for (const bool scopeFirst : {false, true}) {
        SOUNDENTITY::ResetListener();
        CAMERA* follow = nullptr;
        CAMERA* scope = nullptr;
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == scopeFirst) {
                scope = make({{"viewport", {"scope"}}, {"is_sniper_cam", {"1"}}}, "scope");
            } else {
                follow = make({}, "follow");
            }
        }
        ASSERT_NE(follow, nullptr);
        ASSERT_NE(scope, nullptr);
        ASSERT_NE(scope->cameraFlags & CAMERA_FLAG_SNIPER, 0u);
        follow->eye = followEye;
        scope->eye = scopeEye;
        EXPECT_EQ(CAMERA_visibilityPass(), 2) << scopeFirst;
        EXPECT_EQ(CAMERA::Current(), scopeFirst ? follow : scope) << scopeFirst;
        EXPECT_EQ(CAMERA_listener(), follow) << scopeFirst;
        VEC3 heard = {};
        CELL* cell = nullptr;
        SOUNDENTITY::Listener(&heard, &cell);
        EXPECT_EQ(heard.x, followEye.x) << scopeFirst;
        EXPECT_EQ(heard.z, followEye.z) << scopeFirst;
        // The scope alone draws: nothing is heard from it, the listener stays where it was.
        follow->cameraFlags &= ~CAMERA_FLAG_ENABLED;
        EXPECT_EQ(CAMERA_visibilityPass(), 1) << scopeFirst;
        EXPECT_EQ(CAMERA::Current(), scope) << scopeFirst;
        EXPECT_EQ(CAMERA_listener(), nullptr) << scopeFirst;
        SOUNDENTITY::Listener(&heard, &cell);
        EXPECT_EQ(heard.x, followEye.x) << scopeFirst;
        CAMERA::Destroy();
    }
    view_->engineCamera = nullptr;
    scopeView->engineCamera = nullptr;
}

TEST_F(CameraTest, SetUpTakesTheGlobalClipsAndTheReachFromTheFieldOfView) {
    CAMERA* camera = make({});
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->obstructionReach, 0.1f * 8.0f / std::tan(60.0f * kRadiansPerDegree * 0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(camera->minimumEyeHeight, -10000.0f);
    EXPECT_FLOAT_EQ(camera->shakeIntensity, 1.0f);
}

TEST(CameraSpherical, ConversionsRoundTripAndStraightUpIsPlusHalfPi) {
    const VEC3 vectors[] = {{1, 0, 0}, {0, 1, 0}, {0, -3, 0}, {-2, 5, 1}, {0.3f, -0.2f, -4}, {7, 7, 7}, {0, 0, 2}};
    for (const VEC3& v : vectors) {
        float a = 0, p = 0, l = 0;
        VEC3_toSpherical(&v, &a, &p, &l);
        VEC3 back;
        VEC3_fromSpherical(&back, a, p, l);
        EXPECT_NEAR(back.x, v.x, 1e-5f);
        EXPECT_NEAR(back.y, v.y, 1e-5f);
        EXPECT_NEAR(back.z, v.z, 1e-5f);
    }
    float polar = 0;
    const VEC3 up{0, 0, 5};
    VEC3_toSpherical(&up, nullptr, &polar, nullptr);
    EXPECT_NEAR(polar, 1.5707964f, 1e-6f);
    const VEC3 none{0, 0, 0};
    VEC3_toSpherical(&none, nullptr, &polar, nullptr);
    EXPECT_EQ(polar, 0.0f);
    VEC3 zero;
    VEC3_fromSpherical(&zero, 1.0f, 0.5f, 1e-8f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST_F(CameraTest, OrbitLimitsHoldTheAzimuthAndAZeroPolarLimitIsNotApplied) {
    CAMERA* camera = make({{"source_offset_spherical", {"0", "5", "3"}}});
    ASSERT_NE(camera, nullptr);
    struct Case {
        float azimuth;
        float expected;
    };
    // Heading 180 turns by nothing: the limits 300 and 60 degrees stay.
    for (const Case& c : {Case{90.0f, 60.0f}, Case{250.0f, 300.0f}, Case{10.0f, 10.0f}, Case{330.0f, 330.0f}}) {
        camera->source.smoothedOffset = VEC3{c.azimuth * kRadiansPerDegree, 0.5f, 3.0f};
        CAMERA::RotateOrbit(camera, 180.0f, 0.0f, 0.0f, 300.0f * kRadiansPerDegree, 60.0f * kRadiansPerDegree, 0.0f,
                            0.2f, 0.0f, 0);
        EXPECT_NEAR(camera->source.desiredOffset.x / kRadiansPerDegree, c.expected, 1e-3f) << c.azimuth;
        // One polar limit is 0: the polar angle 0.5 passes the other, 0.2.
        EXPECT_NEAR(camera->source.desiredOffset.y, 0.5f, 1e-6f);
    }
}

TEST_F(CameraTest, TheCoverCodesRememberTheLastTwoSeenAndLeavingCoverIsTheLastAfterIt) {
    CAMERA* camera = make({});
    ASSERT_NE(camera, nullptr);
    COVER_RECORD cover{};
    cover.cameraFactor = 1.0f;
    struct Step {
        int32_t code;
        int32_t last, previous;
    };
    // 5 is no code the camera acts on: it is not remembered.
    const Step steps[] = {{2, 2, -1}, {2, 2, -1}, {3, 3, 2}, {5, 3, 2}, {22, 22, -1}, {22, 22, -1}, {4, 4, 22}};
    int32_t* codes = CAMERA_coverCodes();
    codes[0] = codes[1] = -1;
    for (const Step& step : steps) {
        CAMERA::UpdatePlayerCamera(camera, step.code, &cover);
        EXPECT_EQ(codes[0], step.last) << step.code;
        EXPECT_EQ(codes[1], step.previous) << step.code;
    }
    EXPECT_NE(camera->cameraFlags & CAMERA_FLAG_COVER, 0u);
    codes[0] = codes[1] = -1;
}

TEST_F(CameraTest, DeathViewStopsAtItsRadiusAndHeightAndKeepsTurning) {
    CAMERA* camera = make({});
    ASSERT_NE(camera, nullptr);
    placePlayer(VEC3{1, 2, 0}, 0.0f);
    CAMERA::StartDeathView(camera);
    EXPECT_EQ(camera->controlMode, CAMERA_CONTROL_DEATH_VIEW);
    for (int i = 0; i < 60 * 60; ++i) CAMERA::DeathStep(&camera->source, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(camera->source.deathRadius, 2.0f);
    EXPECT_FLOAT_EQ(camera->source.deathHeight, 4.0f);
    EXPECT_FLOAT_EQ(camera->source.deathSpeed, 0.005f);
    EXPECT_FLOAT_EQ(camera->source.fixedPosition.z, 4.0f);
}

TEST_F(CameraTest, AScopeWithAClearLineSitsTwoBeforeItsLookAt) {
    CAMERA* camera = make({{"is_sniper_cam", {"1"}}});
    ASSERT_NE(camera, nullptr);
    camera->eye = VEC3{0, 0, 0};
    camera->lookAt = VEC3{10, 0, -0.2f};
    CAMERA::ScopeStep(camera, 1.0f / 30.0f);
    EXPECT_NEAR(camera->eye.x, 2.0f, 1e-5f);  // the first frame steps 2 ahead
    camera->eye = VEC3{0, 0, 0};
    camera->lookAt = VEC3{10, 0, -0.2f};
    CAMERA::ScopeStep(camera, 1.0f / 30.0f);
    EXPECT_NEAR(camera->eye.x, 8.0f, 1e-5f);
    EXPECT_NEAR(camera->lookAt.z, 0.0f, 1e-6f);
}

TEST_F(CameraTest, AFixedEyeIsItsPointPlusOffsetAndATargetIsReachedBySprings) {
    CAMERA* fixed = make({{"source_mode", {"fixed"}},
                          {"source_position", {"1", "2", "3"}},
                          {"source_offset", {"0", "0", "1"}},
                          {"dest_mode", {"fixed"}},
                          {"dest_position", {"5", "2", "3"}}},
                         "fixed");
    ASSERT_NE(fixed, nullptr);
    for (int i = 0; i < 3; ++i) {
        fixed->Update(1.0f / 30.0f);
        EXPECT_NEAR(fixed->eye.x, 1.0f, 1e-5f);
        EXPECT_NEAR(fixed->eye.z, 4.0f, 1e-5f);
    }

    ENTITY_MANAGER markers{};
    ENTITY_MANAGER::Create(&markers, "MARKERS", sizeof(Marker), 4, 4);
    Marker* marker = ENTITY_MANAGER_new<Marker>(&markers, "m1");
    CAMERA* follow = make({{"source_mode", {"fixed"}},
                           {"source_position", {"0", "-5", "0"}},
                           {"dest_mode", {"target_entity"}},
                           {"dest_type", {"MARKERS"}},
                           {"dest_object", {"m1"}},
                           {"use_default_springs", {"1"}}},
                          "follow");
    ASSERT_NE(follow, nullptr);
    follow->Update(1.0f / 30.0f);
    marker->position = VEC3{10, 0, 0};  // the target jumps
    for (int i = 0; i < 30; ++i) follow->Update(1.0f / 30.0f);
    EXPECT_NEAR(follow->lookAt.x, 10.0f, 0.1f);
    // Asked to go: the camera keeps to where it was and never looks it up again.
    marker->RequestDelete();
    follow->Update(1.0f / 30.0f);
    EXPECT_EQ(follow->dest.mode & CAMERA_MODE_TARGET, 0u);
    ENTITY_MANAGER::Destroy(&markers);
    for (int i = 0; i < 3; ++i) follow->Update(1.0f / 30.0f);
    EXPECT_NEAR(follow->lookAt.x, 10.0f, 0.1f);
}

// A camera on the player follows its camera anchor; while the player has stood idle for 2 s
// the anchor moves only once it is 2 from where the camera last took it.
TEST_F(CameraTest, ThePlayersAnchorHasADeadZoneWhileThePlayerIdles) {
    placePlayer(VEC3{0, 0, 0}, 0.0f);
    CAMERA* camera = make({{"source_mode", {"fixed"}},
                           {"source_position", {"-4", "0", "2"}},
                           {"dest_mode", {"target_entity_ns"}},
                           {"dest_type", {"PLAYERS"}},
                           {"dest_object", {"player1"}}});
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera->dest.mode & CAMERA_MODE_PLAYER_ANCHOR, 0u);
    camera->Update(1.0f / 30.0f);
    EXPECT_NEAR(camera->lookAt.z, 1.6f, 1e-5f);  // the anchor stands above the player's feet
    struct Step {
        float x;
        float idle;
        float lookAtX;
    };
    const Step steps[] = {
        {1.0f, 0.0f, 1.0f}, {2.0f, 3.0f, 1.0f}, {2.9f, 3.0f, 1.0f}, {3.5f, 3.0f, 3.5f}, {4.0f, 0.0f, 4.0f}};
    for (const Step& step : steps) {
        placePlayer(VEC3{step.x, 0, 0}, step.idle);
        camera->Update(1.0f / 30.0f);
        EXPECT_NEAR(camera->lookAt.x, step.lookAtX, 1e-5f) << step.x;
    }
}

TEST_F(CameraTest, ASecondShakeChangesNothingAndTheRectangleEndsAsSaved) {
    CAMERA* camera = make({});
    ASSERT_NE(camera, nullptr);
    VIEWPORT::SetRect(view_, 10.0f, 20.0f, 300.0f, 200.0f);
    CAMERA::StartShake(camera, 2.0f, 0.5f);
    camera->Update(0.1f);
    CAMERA::StartShake(camera, 9.0f, 5.0f);
    EXPECT_FLOAT_EQ(camera->shakeIntensity, 2.0f);
    EXPECT_FLOAT_EQ(camera->shakeDuration, 0.5f);
    EXPECT_LE(view_->rect[0], 10.0f);  // always toward negative x
    for (int i = 0; i < 10; ++i) camera->Update(0.1f);
    EXPECT_EQ(camera->cameraFlags & CAMERA_FLAG_SHAKING, 0u);
    EXPECT_EQ(view_->rect[0], 10.0f);
    EXPECT_EQ(view_->rect[1], 20.0f);
    EXPECT_EQ(view_->rect[2], 300.0f);
    EXPECT_EQ(view_->rect[3], 200.0f);
}

TEST_F(CameraTest, AnEyeOnItsLookAtBuildsZeroRowsWithoutNaNs) {
    CAMERA* camera = make({});
    ASSERT_NE(camera, nullptr);
    CAMERA::BuildViewMatrix(camera, VEC3{1, 2, 3}, VEC3{1, 2, 3});
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(camera->transform.m[r][c], 0.0f);
    }
    EXPECT_EQ(camera->transform.m[3][2], 3.0f);
    CAMERA::BuildViewMatrix(camera, VEC3{0, 0, 0}, VEC3{0, 0, 5});  // straight up
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(camera->transform.m[r][c]));
    }
}

class CameraCellsTest : public collision_test::WorldCollisionTest {
protected:
    void TearDown() override {
        CAMERA::Destroy();
        VIEWPORT::DestroyAll();
        WorldCollisionTest::TearDown();
    }
};

TEST_F(CameraCellsTest, AnEyeCrossingThePortalChangesCellByItsPlane) {
    buildRow(2);
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    camera.eye = VEC3{3, 0, 0};
    camera.lookAt = VEC3{3, 0, 0};
    CAMERA::UpdateCells(&camera);
    EXPECT_EQ(camera.eyeCell, cellAt(0));
    const float steps[] = {4.9f, 5.05f, 6.0f, 4.95f};
    CELL* expected[] = {cellAt(0), cellAt(1), cellAt(1), cellAt(0)};
    for (int i = 0; i < 4; ++i) {
        camera.eye = VEC3{steps[i], 0, 0};
        CAMERA::UpdateCells(&camera);
        EXPECT_EQ(camera.eyeCell, expected[i]) << steps[i];
    }
}

TEST_F(CameraTest, AWatcherFollowsItsCharacterToTheCorpseAndIsShared) {
    NPCWATCHER::Init();
    ENTITY_MANAGER npcs{};
    ENTITY_MANAGER corpses{};
    ENTITY_MANAGER::Create(&npcs, "NPCS", sizeof(Marker), 4, 4);
    ENTITY_MANAGER::Create(&corpses, "CORPSEs", sizeof(Marker), 4, 4);
    Marker* guard = ENTITY_MANAGER_new<Marker>(&npcs, "guard");
    guard->position = VEC3{1, 1, 0};
    const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
        {"source_mode", {"target_entity"}}, {"source_type", {"NPCS"}}, {"source_object", {"guard"}}};
    CAMERA* a = make(lines, "a");
    CAMERA* b = make(lines, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(NPCWATCHER::Manager(), nullptr);
    EXPECT_EQ(NPCWATCHER::Manager()->count, 1);
    EXPECT_EQ(CAMERA::ResolveTarget(&a->source), CAMERA::ResolveTarget(&b->source));

    NPCWATCHER* watcher = NPCWATCHER::ForCharacter(NAMEHASH_fromString("guard"), false);
    ASSERT_NE(watcher, nullptr);
    guard->position = VEC3{2, 1, 0};
    watcher->Update(0.1f);
    EXPECT_FLOAT_EQ(watcher->position.x, 2.0f);
    // The character goes; no corpse yet: the watcher waits where it was.
    guard->Delete(1);
    watcher->Update(0.1f);
    EXPECT_EQ(watcher->kind, NPCWATCHER_CHARACTER);
    EXPECT_FLOAT_EQ(watcher->position.x, 2.0f);
    Marker* body = ENTITY_MANAGER_new<Marker>(&corpses, "guard");
    body->position = VEC3{2, 3, 0};
    watcher->Update(0.1f);
    EXPECT_EQ(watcher->kind, NPCWATCHER_CORPSE);
    watcher->Update(0.1f);
    EXPECT_FLOAT_EQ(watcher->position.y, 3.0f);
    body->RequestDelete();
    watcher->Update(0.1f);
    EXPECT_NE(watcher->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    ENTITY_MANAGER::Destroy(&corpses);
    ENTITY_MANAGER::Destroy(&npcs);
}

}  // namespace

namespace {

class CamerasFile : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        saved_ = *CAMERA_globalSettings();
        view_ = VIEWPORT::Create("player1", 0.0f, 0.0f, 1.0f, 1.0f, 0);
        // A view of the engine's as far as the cameras touch it.
        engine_ = LM_Camera{};
        view_->engineCamera = &engine_;
    }
    void TearDown() override {
        CAMERA::Destroy();
        view_->engineCamera = nullptr;
        VIEWPORT::DestroyAll();
        *CAMERA_globalSettings() = saved_;
        *VIEWPORT::CameraSettings() = VIEWPORT_CAMERA_SETTINGS{65.0f, 0.1f, 500.0f};
        FileLayerTest::TearDown();
    }

    CAMERA_GLOBAL_SETTINGS saved_ = {};
    VIEWPORT* view_ = nullptr;
    LM_Camera engine_ = {};
};

// The sample tree's file is the writer's sample: "player1" attached to its view, the engine
// camera given the global field of view in radians and the global clips, every global set.
TEST_F(CamerasFile, TheSampleFileMakesPlayer1OnItsViewWithTheGlobalClips) {
    const std::string sample = tools::writeCamerasIni(tools::sampleCameras());
    EXPECT_EQ(readSourceFile("data/global/inis/cameras.ini"), sample);
    writeHostFile("global/inis/cameras.ini", sample);
    CAMERA::Init("global/inis/cameras.ini");  // where $(INIS) leads
    CAMERA* player1 = CAMERA::FindByName("player1");
    ASSERT_NE(player1, nullptr);
    EXPECT_EQ(CAMERA::Current(), player1);
    EXPECT_EQ(view_->camera, &player1->view);
    EXPECT_NE(player1->cameraFlags & CAMERA_FLAG_ENABLED, 0u);
    EXPECT_NE(player1->cameraFlags & CAMERA_FLAG_PERSISTENT, 0u);
    const CAMERA_GLOBAL_SETTINGS* g = CAMERA_globalSettings();
    EXPECT_FLOAT_EQ(engine_.fieldOfView, g->fov * 0.017453292f);
    EXPECT_FLOAT_EQ(engine_.nearDistance, g->nearClip);
    EXPECT_FLOAT_EQ(engine_.farDistance, g->farClip);
    const float* values = reinterpret_cast<const float*>(g);
    for (size_t i = 0; i < sizeof(CAMERA_GLOBAL_SETTINGS) / sizeof(float); ++i) {
        EXPECT_NE(values[i], 0.0f) << "global " << i;
    }
    // The fixed camera is there, and disabled.
    CAMERA* overview = CAMERA::FindByName("overview");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->cameraFlags & CAMERA_FLAG_ENABLED, 0u);
    // The level's unload keeps cameras.ini's cameras and forgets their targets.
    CAMERA::Shutdown();
    EXPECT_EQ(CAMERA::FindByName("player1"), player1);
    EXPECT_EQ(player1->source.targetId, 0u);
}

// The file's cameras outlast a level only while the file is being read in: once they are all
// destroyed, a camera a level makes goes with that level's unload.
TEST_F(CamerasFile, ACameraMadeAfterTheCamerasAreDestroyedGoesWithTheLevel) {
    writeHostFile("global/inis/cameras.ini", tools::writeCamerasIni(tools::sampleCameras()));
    CAMERA::Init("global/inis/cameras.ini");
    CAMERA::Destroy();
    CAMERA_SETTINGS settings{};
    std::snprintf(settings.name, sizeof settings.name, "%s", "levelcam");
    settings.enable = 1;
    CAMERA* made = ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->cameraFlags & CAMERA_FLAG_PERSISTENT, 0u);
    CAMERA::Shutdown();
    EXPECT_EQ(CAMERA::FindByName("levelcam"), nullptr);
}

// An offset line the camera cannot place itself by is refused naming the file, the line and the
// camera, and the offset it had stays: a word, one value or none (read as 0, the centred camera),
// 1e39 (no float: the picture shows no scene), nan, inf, and a value past a kilometre.
TEST_F(CamerasFile, AnOffsetThatIsNotThreeNearNumbersIsRefusedAndTheOffsetStays) {
    const std::string sample = tools::writeCamerasIni(tools::sampleCameras());
    const std::string good = "dest_offset 0.6 0 0.6\n";
    const size_t at = sample.find(good);
    ASSERT_NE(at, std::string::npos);
    const std::string before = sample.substr(0, at + good.size());
    const int line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
    struct Case {
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        {"dest_offset 0.5 0 0.5", false},  {"dest_offset near far up", true},
        {"dest_offset 0.5", true},         {"dest_offset", true},
        {"dest_offset 1e39 0 0.6", true},  {"dest_offset nan 0 0.6", true},
        {"dest_offset inf 0 0.6", true},   {"dest_offset 1e6 0 0.6", true},
        {"dest_offset 0.5 0 0.5 1", true}, {"dest_offset_x 1e39", true},
        {"dest_offset_z 2", false},
    };
    for (const Case& c : cases) {
        writeHostFile("global/inis/cameras.ini", before + c.line + "\n" + sample.substr(at + good.size()));
        testing::internal::CaptureStderr();
        CAMERA::Init("global/inis/cameras.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        CAMERA* player1 = CAMERA::FindByName("player1");
        ASSERT_NE(player1, nullptr) << c.line;
        const float* offset = player1->settings.destOffset;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(offset[i])) << c.line;
        EXPECT_EQ(player1->settings.destSpherical, 0) << c.line;
        if (!c.refused) {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        EXPECT_FLOAT_EQ(offset[0], 0.6f) << c.line;
        EXPECT_FLOAT_EQ(offset[1], 0.0f) << c.line;
        EXPECT_FLOAT_EQ(offset[2], 0.6f) << c.line;
        const std::string given = std::string(c.line) == "dest_offset" ? "dest_offset (no value)" : c.line;
        EXPECT_EQ(said.rfind("CAMERA > global/inis/cameras.ini line " + std::to_string(line) + ": [CAMERA player1] " +
                                 given + " is refused: it takes ",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find("; the offset stays 0.6 0 0.6\n"), std::string::npos) << said;
        CAMERA::Destroy();
    }
}

// A global or camera number the camera cannot use is refused naming the file (its macros
// expanded), the line, the section and the key, and the value read before stays: a clip in
// front of no eye, a spring or damper pushing the wrong way, a word, nan or a value no float holds.
TEST_F(CamerasFile, NumbersTheCameraCannotUseAreRefusedAndTheValueStays) {
    const std::string sample = tools::writeCamerasIni(tools::sampleCameras());
    writeHostFile("global/inis/cameras.ini", sample);
    CAMERA::Init("global/inis/cameras.ini");
    const CAMERA_GLOBAL_SETTINGS globals = *CAMERA_globalSettings();
    const CAMERA_SETTINGS player1 = CAMERA::FindByName("player1")->settings;
    CAMERA::Destroy();
    struct Case {
        const char* section;  // the head the line goes under
        const char* line;
        const char* takes;  // empty when taken
    };
    const Case cases[] = {
        {"[GLOBAL_CAMERA_SETTINGS]", "nearClip 0.2", ""},
        {"[GLOBAL_CAMERA_SETTINGS]", "nearClip -1", "a distance above 0"},
        {"[GLOBAL_CAMERA_SETTINGS]", "farClip nan", "numbers a float holds"},
        {"[GLOBAL_CAMERA_SETTINGS]", "farClip 0", "a distance above 0"},
        {"[GLOBAL_CAMERA_SETTINGS]", "orientDelay 1e39", "numbers a float holds"},
        {"[CAMERA player1]", "dest_offset_spring 3", ""},
        {"[CAMERA player1]", "dest_offset_spring nan", "numbers a float holds"},
        {"[CAMERA player1]", "source_offset_damper -1e30", "a strength of 0 or more"},
        {"[CAMERA player1]", "source_position nan 1e39 3", "numbers a float holds"},
    };
    const bool wasOpen = ENV_isOpen() != 0;
    if (!wasOpen) ENV_open();
    const std::string had = ENV_getValue("INIS") != nullptr ? ENV_getValue("INIS") : "";
    const std::string hadGlobal = ENV_getValue("GLOBAL") != nullptr ? ENV_getValue("GLOBAL") : "";
    // As the game sets them: one macro leads through another.
    ASSERT_EQ(ENV_setValue("INIS", "$(GLOBAL)/inis"), ENV_DONE);
    ASSERT_EQ(ENV_setValue("GLOBAL", "global"), ENV_DONE);
    for (const Case& c : cases) {
        // Last in its section (a camera's before its "enable"), so that nothing read later hides it.
        const size_t head = sample.find(std::string(c.section) + "\n");
        ASSERT_NE(head, std::string::npos) << c.section;
        const bool camera = c.section[1] == 'C';
        const size_t after = sample.find(camera ? "\nenable" : "\n[", head) + 1;
        ASSERT_NE(after, 0u) << c.section;
        const std::string text = sample.substr(0, after) + c.line + "\n" + sample.substr(after);
        const int line =
            static_cast<int>(std::count(sample.begin(), sample.begin() + static_cast<long>(after), '\n')) + 1;
        writeHostFile("global/inis/cameras.ini", text);
        testing::internal::CaptureStderr();
        CAMERA::Init("$(INIS)/cameras.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        CAMERA* made = CAMERA::FindByName("player1");
        ASSERT_NE(made, nullptr) << c.line;
        if (c.takes[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            CAMERA::Destroy();
            continue;
        }
        const std::string section = std::string(c.section).substr(1, std::strlen(c.section) - 2);
        EXPECT_EQ(said, "CAMERA > global/inis/cameras.ini line " + std::to_string(line) + ": [" + section + "] " +
                            c.line + " is refused: it takes " + c.takes + "; the value is kept\n")
            << c.line;
        const CAMERA_GLOBAL_SETTINGS* g = CAMERA_globalSettings();
        EXPECT_EQ(g->nearClip, globals.nearClip) << c.line;
        EXPECT_EQ(g->farClip, globals.farClip) << c.line;
        EXPECT_EQ(g->orientDelay, globals.orientDelay) << c.line;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(made->settings.sourceSprings[i], player1.sourceSprings[i]) << c.line;
            EXPECT_EQ(made->settings.destSprings[i], player1.destSprings[i]) << c.line;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(made->settings.sourcePosition[i], player1.sourcePosition[i]) << c.line;
        CAMERA::Destroy();
    }
    if (had.empty()) {
        ENV_removeValue("INIS");
    } else {
        ENV_setValue("INIS", had.c_str());
    }
    if (hadGlobal.empty()) {
        ENV_removeValue("GLOBAL");
    } else {
        ENV_setValue("GLOBAL", hadGlobal.c_str());
    }
    if (!wasOpen) ENV_close();
}

// The field of view and the clips every view is drawn with: a file that leaves one out, or gives
// one that is refused, leaves the built-in value, with which the level is drawn (a far clip of 0
// showed the room's walls and sky, a field of view of 0 ended the game).
TEST_F(CamerasFile, AFieldOfViewOrClipLeftOutOrRefusedKeepsAValueTheViewCanBeDrawnWith) {
    const std::string sample = tools::writeCamerasIni(tools::sampleCameras());
    struct Case {
        const char* key;
        const char* line;  // in place of the sample's line; empty: the key is left out
        const char* takes;
    };
    const Case cases[] = {
        {"fov", "fov 1e39", "numbers a float holds"},
        {"fov", "fov 0", "an angle between 0 and 180 degrees"},
        {"fov", "fov 180", "an angle between 0 and 180 degrees"},
        {"fov", "", ""},
        {"farClip", "farClip nan", "numbers a float holds"},
        {"farClip", "farClip -5", "a distance above 0"},
        {"farClip", "", ""},
        {"nearClip", "nearClip 0", "a distance above 0"},
        {"nearClip", "", ""},
    };
    for (const Case& c : cases) {
        const std::string prefix = "\n" + std::string(c.key) + " ";
        const size_t at = sample.find(prefix);
        ASSERT_NE(at, std::string::npos) << c.key;
        const size_t end = sample.find('\n', at + 1);
        const std::string text =
            sample.substr(0, at + 1) + (c.line[0] != '\0' ? c.line + std::string("\n") : "") + sample.substr(end + 1);
        *CAMERA_globalSettings() = CAMERA_GLOBAL_SETTINGS{};
        writeHostFile("global/inis/cameras.ini", text);
        testing::internal::CaptureStderr();
        CAMERA::Init("global/inis/cameras.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string line = c.line[0] != '\0' ? c.line : std::string(c.key) + " left out";
        if (c.takes[0] != '\0') {
            EXPECT_NE(said.find(std::string(c.line) + " is refused: it takes " + c.takes + "; the value is kept\n"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said, "") << line;
        }
        const CAMERA_GLOBAL_SETTINGS* g = CAMERA_globalSettings();
        EXPECT_FLOAT_EQ(g->fov, 68.754936f) << line;
        EXPECT_FLOAT_EQ(g->nearClip, 0.1f) << line;
        EXPECT_FLOAT_EQ(g->farClip, 380.0f) << line;
        EXPECT_FLOAT_EQ(engine_.fieldOfView, 68.754936f * 0.017453292f) << line;
        EXPECT_FLOAT_EQ(engine_.farDistance, 380.0f) << line;
        EXPECT_FLOAT_EQ(engine_.nearDistance, 0.1f) << line;
        CAMERA::Destroy();
    }
}

}  // namespace

// The player writes its water surface into the current camera, turns it behind itself at the
// level start and, at a respawn, gives the death view back to the camera that follows it.
TEST_F(CameraTest, ThePlayerSetsTheCurrentCamerasWaterTurnsItBehindAndTakesItBackFromTheDeathView) {
    CAMERA* camera = make({{"dest_mode", {"target_entity_ns"}},
                           {"dest_type", {"PLAYERS"}},
                           {"dest_object", {"player1"}},
                           {"use_default_springs", {"1"}}});
    ASSERT_NE(camera, nullptr);
    CAMERA::SetCurrent(camera);
    playertest::readPlayerLine("water_level 1.5");
    EXPECT_FLOAT_EQ(camera->waterHeight, 1.8f);

    CAMERA::PlaceBehindPlayer(camera, 450.0f);
    EXPECT_NEAR(camera->source.desiredOffset.x / kRadiansPerDegree, 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(camera->source.smoothedOffset.x, camera->source.desiredOffset.x) << "snapped";
    EXPECT_FLOAT_EQ(camera->savedOrbit.x, camera->source.desiredOffset.x);

    placePlayer(VEC3{3, 0, 0}, 0.0f);
    CAMERA::StartDeathView(camera);
    CAMERA::SetPlayerMode(camera);
    EXPECT_EQ(camera->controlMode, CAMERA_CONTROL_SYSTEM_1);
    placePlayer(VEC3{5, 0, 0}, 0.0f);
    for (int i = 0; i < 60; ++i) camera->Update(1.0f / 30.0f);
    EXPECT_NEAR(camera->lookAt.x, 5.0f, 0.05f) << "the look-at point follows the player again";
    EXPECT_NEAR(camera->lookAt.z, 1.6f, 0.05f);
    CAMERA::SetCurrent(nullptr);
}

namespace {

// The sample's "player1" camera: behind and above him, its look-at off his left shoulder.
const std::vector<std::pair<std::string, std::vector<std::string>>> kPlayerCameraLines = {
    {"control_mode", {"system_1"}},
    {"source_mode", {"target_entity"}},
    {"source_type", {"PLAYERS"}},
    {"source_object", {"player1"}},
    {"source_offset_spherical", {"90", "10", "4"}},
    {"dest_mode", {"target_entity"}},
    {"dest_type", {"PLAYERS"}},
    {"dest_object", {"player1"}},
    {"dest_offset", {"0.6", "0", "0.6"}},
    {"use_default_springs", {"1"}},
};

float degreesApart(const MATRIX& a, const MATRIX& b) {
    const float c = a.m[2][0] * b.m[2][0] + a.m[2][1] * b.m[2][1] + a.m[2][2] * b.m[2][2];
    return std::acos(std::clamp(c, -1.0f, 1.0f)) / kRadiansPerDegree;
}

}  // namespace

// In cover, a move of the cover's own (here the orbit's azimuth thrown 40 degrees round at once,
// as a yaw limit given back does) turns the view at most 4.5 degrees a frame until it has come
// round; the mouse's own turn is not held.
TEST_F(CameraTest, InCoverTheViewTurnsAtMostFourAndAHalfDegreesAFrameTheMouseDidNotAsk) {
    CAMERA* camera = make(kPlayerCameraLines);
    ASSERT_NE(camera, nullptr);
    CAMERA::SetCurrent(camera);
    placePlayer(VEC3{0, 0, 0}, 0.0f);
    CAMERA::SetPlayerMode(camera);
    CAMERA::PlaceBehindPlayer(camera, 0.0f);
    camera->cameraFlags |= CAMERA_FLAG_COVER;
    constexpr float kFrame = 1.0f / 30.0f;
    for (int i = 0; i < 30; ++i) camera->Update(kFrame);
    const MATRIX settled = camera->transform;
    camera->source.desiredOffset.x += 40.0f * kRadiansPerDegree;
    CAMERA::Snap(&camera->source);
    MATRIX before = camera->transform;
    float largest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        camera->Update(kFrame);
        largest = std::max(largest, degreesApart(before, camera->transform));
        before = camera->transform;
    }
    EXPECT_LE(largest, 4.5f + 0.01f) << "the most the view turned in a frame";
    EXPECT_GT(degreesApart(settled, camera->transform), 20.0f) << "the view came round";
    // The mouse turns it 30 degrees in one frame.
    before = camera->transform;
    CAMERA::RotateOrbit(camera, 0.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kFrame, 0);
    camera->Update(kFrame);
    EXPECT_GT(degreesApart(before, camera->transform), 20.0f) << "the mouse's turn";
    CAMERA::SetCurrent(nullptr);
}

// Out of cover the eye goes back out to its own radius at 2 a second from where cover brought it
// in, never at once.
TEST_F(CameraTest, LeavingCoverTheEyeGoesBackOutToItsRadiusAtTwoASecond) {
    CAMERA* camera = make(kPlayerCameraLines);
    ASSERT_NE(camera, nullptr);
    const uint32_t frameNumber = ENTITY_getFrameNumber();
    const float frameTime = ENTITY_getFrameTime();
    constexpr float kFrame = 1.0f / 30.0f;
    ENTITY_setFrame(frameNumber, kFrame);
    camera->cameraFlags |= CAMERA_FLAG_COVER;
    camera->coverRadius = 1.5f;
    COVER_RECORD cover{};
    cover.cameraFactor = 1.0f;
    CAMERA::UpdatePlayerCamera(camera, 22, &cover);
    ASSERT_EQ(camera->cameraFlags & CAMERA_FLAG_COVER, 0u);
    const float own = camera->settings.sourceOffset[2];
    float previous = camera->coverRadius;
    int frames = 0;
    while (camera->coverRadius < own && frames < 100) {
        CAMERA::RotateOrbit(camera, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kFrame, 0);
        const float step = camera->coverRadius - previous;
        EXPECT_GT(step, 0.0f) << frames;
        EXPECT_LE(step, 2.0f * kFrame + 1e-4f) << frames;
        previous = camera->coverRadius;
        ++frames;
    }
    EXPECT_FLOAT_EQ(camera->coverRadius, own);
    EXPECT_EQ(frames, static_cast<int>(std::ceil((own - 1.5f) / (2.0f * kFrame) - 1e-3f)));
    ENTITY_setFrame(frameNumber, frameTime);
}

// Dead, the view looks at where his body lies (its skeleton's hips, a body that plays its death
// out rather than going limp), not at where he stood, and follows it as it moves.
TEST_F(CameraTest, TheDeathViewLooksAtWhereHisBodyLiesAndFollowsItAsItMoves) {
    CAMERA* camera = make(kPlayerCameraLines);
    ASSERT_NE(camera, nullptr);
    CAMERA::SetCurrent(camera);
    PLAYER* player = GAME_getPlayer1();
    ASSERT_NE(player, nullptr);
    chartest::BareTemplate figure;
    CHARMODEL_setBody(&player->anim.model, figure.instance());
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&player->anim.model);
    ASSERT_NE(skeleton, nullptr);
    chartest::poseStanding(skeleton);
    placePlayer(VEC3{1, 2, 0}, 0.0f);
    // The body lies a metre and a half from where he stood, its hips a metre over the floor.
    MAT_translation(CHARMODEL_world(&player->anim.model), 2.5f, 2.0f, 0.0f);
    player->health = 0.0f;
    player->stateWord = PLAYER_STATE_DEAD;
    CAMERA::StartDeathView(camera);
    for (int i = 0; i < 10; ++i) camera->Update(1.0f / 30.0f);
    EXPECT_NEAR(camera->lookAt.x, 2.5f, 0.05f);
    EXPECT_NEAR(camera->lookAt.y, 2.0f, 0.05f);
    EXPECT_NEAR(camera->lookAt.z, 1.0f, 0.05f);
    // The body slides on across the floor: the view goes with it.
    MAT_translation(CHARMODEL_world(&player->anim.model), 4.0f, 3.0f, 0.0f);
    for (int i = 0; i < 60; ++i) camera->Update(1.0f / 30.0f);
    EXPECT_NEAR(camera->lookAt.x, 4.0f, 0.05f);
    EXPECT_NEAR(camera->lookAt.y, 3.0f, 0.05f);
    player->stateWord = PLAYER_STATE_NORMAL;
    player->health = 100.0f;
    CHARMODEL_setBody(&player->anim.model, nullptr);
    CAMERA::SetCurrent(nullptr);
}
