// Layout objects: kinds made from descriptions, colour packing with the page alpha, keyframe
// playback (equal times, interpolation, hidden objects, freeze, close, command lists),
// restart, hit tests, and image draws on the software device (scales about the centre, fills,
// the used part of a padded texture).
#include "game/ui/lay_object.h"

#include <cstring>
#include <memory>

#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/entities/entity_manager.h"
#include "game/script/script.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/page_commands.h"
#include "game/ui/pips.h"
#include "game/ui/ui_fixture.h"
#include "game/view/viewport.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/state/lm_render_state.h"

namespace {

class LayTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        LayPage_init(&page);
    }

    void TearDown() override {
        LayPage_destroyAll(&page);
        UiTest::TearDown();
    }

    static LayDescription description(const char* type, int32_t keys = 0) {
        LayDescription d{};
        d.name = "obj";
        d.type = type;
        d.x = 10.0f;
        d.y = 20.0f;
        d.width = 100;
        d.height = 40;
        d.colour[0] = d.colour[1] = d.colour[2] = d.colour[3] = 1.0f;
        d.keyCount = keys;
        return d;
    }

    static LayKey key(float time, float x, uint32_t flags = 0) {
        LayKey k{};
        k.time = time;
        k.x = x;
        k.width = 100;
        k.height = 40;
        k.colour[0] = k.colour[1] = k.colour[2] = k.colour[3] = 1.0f;
        k.flags = flags;
        return k;
    }

    // One page update at a page time given in frames of 1/30 s (between whole frames, so that
    // no key falls on the rounding of the time).
    void toFrame(float frames) {
        page.time = frames / LAY_FRAMES_PER_SECOND;
        LayPage_update(&page, 0.0f);
    }

    LayPage page{};
};

TEST_F(LayTest, DescriptionsMakeTheirKindAndBadKeyCountsAreRefused) {
    const struct {
        const char* type;
        bool image, text;
    } cases[] = {{"SHAPE", true, false},   {"RECTANGLE", true, false}, {"keyframe_object", true, false},
                 {"TEXT_EX", false, true}, {"OBJECT", false, false},   {"WHATEVER", false, false}};
    for (const auto& c : cases) {
        LayDescription d = description(c.type);
        d.layer = 3;
        LayObject* object = LAY_create(&page, d);
        ASSERT_NE(object, nullptr) << c.type;
        EXPECT_EQ(dynamic_cast<LayImage*>(object) != nullptr, c.image) << c.type;
        EXPECT_EQ(dynamic_cast<LayText*>(object) != nullptr, c.text) << c.type;
        EXPECT_EQ(object->order, 203u);
        EXPECT_EQ(page.last, object);
    }
    EXPECT_EQ(LAY_kindOf("pip"), LAYKIND_PIP);
    EXPECT_EQ(LAY_kindOf("nothing"), LAYKIND_UNKNOWN);
    for (int32_t keys : {-1, LAY_MAX_KEYS + 1}) EXPECT_EQ(LAY_create(&page, description("SHAPE", keys)), nullptr);
    EXPECT_EQ(page.count, 6u);
    EXPECT_EQ(LayPage_indexOf(&page, NAMEHASH_fromString("obj")), 0);
    EXPECT_EQ(LayPage_findObjectByName(&page, "none"), nullptr);
}

TEST_F(LayTest, ColourPacksWithThePageAlphaTruncated) {
    LayObject* object = LAY_create(&page, description("OBJECT"));
    ASSERT_NE(object, nullptr);
    page.alpha = 0.5f;
    EXPECT_EQ(object->getColour(), 0x7FFFFFFFu);  // 127.5 truncated
    object->colour[0] = 0.5f;
    object->colour[2] = 0.0f;
    object->packColour(1.0f);
    EXPECT_EQ(object->packed, 0xFF7FFF00u);
    // A page alpha change repacks every object at the next update.
    page.alpha = 1.0f;
    page.lastAlpha = 0.5f;
    object->packed = 0x12345678u;
    LayPage_update(&page, 0.0f);
    EXPECT_EQ(object->packed, 0xFF7FFF00u);
}

// A page file's colour channels are bytes: one far past a byte once packed outside the range of
// an int, and one just past it wrapped round to a dark channel. Both are taken as the nearest byte.
TEST_F(LayTest, PageFileColoursOutsideAByteAreTakenAsTheNearestByte) {
    auto pip = std::make_unique<PIP_PAGE>();
    LayPage_init(&pip->lay);
    PAGE_COMMANDS arena{};
    const char text[] = "[object p]\ntype RECTANGLE\ncolour 2147483647 -5 128 300\n";
    LayPage_loadText(pip.get(), text, sizeof text - 1, &arena);
    ASSERT_EQ(pip->lay.count, 1u);
    LayObject* object = pip->lay.objects[0];
    object->packColour(1.0f);
    EXPECT_EQ(object->packed, 0xFFFF0080u);
    LayPage_destroyAll(&pip->lay);
    PAGECMD_free(&arena);
}

TEST_F(LayTest, KeysOfOneTimeAreReachedAFrameApartAndInterpolationFollowsTheClock) {
    LayObject* object = LAY_create(&page, description("OBJECT", 3));
    ASSERT_NE(object, nullptr);
    object->addKey(key(10.0f, 100.0f, LAY_INTERPOLATE));
    object->addKey(key(10.0f, 200.0f));
    object->addKey(key(20.0f, 300.0f));
    // Key 0 (time 0) to key 1 (time 10): not interpolating yet, so nothing moves.
    toFrame(5.0f);
    EXPECT_FLOAT_EQ(object->x, 10.0f);
    toFrame(10.5f);  // key 1 reached; it switches interpolation on
    EXPECT_FLOAT_EQ(object->x, 100.0f);
    EXPECT_EQ(object->track->next, 2u);
    // Key 2 has the same time: a span of 0 makes f the frames since key 1, so key 2 is taken
    // a frame later, and interpolated towards until then.
    toFrame(11.0f);
    EXPECT_FLOAT_EQ(object->x, 150.0f);
    EXPECT_EQ(object->track->next, 2u);
    toFrame(11.6f);
    EXPECT_FLOAT_EQ(object->x, 200.0f);
    EXPECT_EQ(object->track->next, 3u);
    toFrame(15.0f);  // interpolation is off since key 2: x holds
    EXPECT_FLOAT_EQ(object->x, 200.0f);
    toFrame(21.7f);
    EXPECT_FLOAT_EQ(object->x, 300.0f);
    EXPECT_EQ(object->flags & LAY_FINISHED, 0u);
    toFrame(22.0f);
    EXPECT_NE(object->flags & LAY_FINISHED, 0u);
}

TEST_F(LayTest, InterpolationHiddenObjectsFreezeCloseAndCommandLists) {
    LayObject* moving = LAY_create(&page, description("OBJECT", 1));
    LayDescription d = description("OBJECT", 2);
    d.name = "hidden";
    d.flags = LAY_HIDDEN;
    LayObject* hidden = LAY_create(&page, d);
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(hidden, nullptr);
    moving->flags |= LAY_INTERPOLATE;
    LayKey far = key(10.0f, 110.0f);
    far.width = 200;
    static const SCRIPT_LIST kCommands{};
    far.commands = &kCommands;
    moving->addKey(far);
    hidden->addKey(key(2.0f, 500.0f, LAY_HIDE_AT_KEY));
    hidden->addKey(key(4.0f, 600.0f, LAY_CLOSE));
    uitest::NotedCalls noted;
    toFrame(5.0f);
    EXPECT_FLOAT_EQ(moving->x, 60.0f);  // halfway from 10 to 110
    EXPECT_EQ(moving->width, 150);
    // The hidden object went through its first key but kept its values.
    EXPECT_FLOAT_EQ(hidden->x, 10.0f);
    EXPECT_EQ(hidden->track->previous, 1u);
    EXPECT_NE(hidden->flags & LAY_HIDDEN, 0u);
    // Its second key shows it again and asks the page to close: the next update closes it.
    toFrame(7.1f);
    EXPECT_EQ(hidden->flags & LAY_HIDDEN, 0u);
    EXPECT_FLOAT_EQ(hidden->x, 600.0f);
    EXPECT_NE(page.flags & LAYPAGE_CLOSING, 0u);
    EXPECT_EQ(page.closed, 0u);
    toFrame(7.2f);
    EXPECT_EQ(page.closed, 1u);
    EXPECT_EQ(noted.count("SCRIPT::RunList"), 0);
    // After a restart the moving object's key runs its command list when reached.
    LayPage_restart(&page);
    EXPECT_EQ(page.flags, 0u);
    EXPECT_FLOAT_EQ(moving->x, 10.0f);
    EXPECT_EQ(moving->getColour(), 0u);  // key 0 is transparent
    toFrame(10.5f);
    EXPECT_EQ(noted.count("SCRIPT::RunList"), 1);
    // A freezing key stops the page clock.
    LayPage_restart(&page);
    moving->track->keys[1].flags = LAY_FREEZE;
    toFrame(10.5f);
    EXPECT_NE(page.flags & LAYPAGE_FROZEN, 0u);
    const float frozenAt = page.time;
    LayPage_update(&page, 0.5f);
    EXPECT_FLOAT_EQ(page.time, frozenAt);
}

TEST_F(LayTest, HitTestsScaleTheMouseToTheVirtualScreen) {
    LayObject* object = LAY_create(&page, description("OBJECT"));
    ASSERT_NE(object, nullptr);
    const struct {
        float mx, my;
        bool hit;
    } cases[] = {{20.0f, 40.0f, true},   {10.0f, 20.0f, false}, {220.0f, 120.0f, false},
                 {219.0f, 119.0f, true}, {18.0f, 40.0f, false}, {20.0f, 38.0f, false}};
    // A 1,280 x 960 screen: the mouse is twice the virtual position.
    for (const auto& c : cases) EXPECT_EQ(object->hitTest(c.mx, c.my, 1280.0f, 960.0f), c.hit) << c.mx << "," << c.my;
    EXPECT_FLOAT_EQ(object->mouseX(40.0f, 1280.0f), 10.0f);
}

TEST_F(LayTest, ImagesScaleAboutTheirCentreAndFillsShowTheUsedPart) {
    // A 6 x 4 picture padded to 8 x 4: green where the image is, red in the padding.
    plant("ui/pics/bar.wim", tools::writeWim({tools::makeWimImage(
                                 tools::WimFormat::A8R8G8B8, 6, 4, true, 1,
                                 [](uint32_t, uint32_t x, uint32_t) { return x < 6 ? 0xFF00FF00u : 0xFFFF0000u; })}));
    LayDescription flat = description("RECTANGLE");
    flat.colour[1] = flat.colour[2] = 0.0f;  // red
    LayImage* scaled = dynamic_cast<LayImage*>(LAY_create(&page, flat));
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->texture, nullptr);
    scaled->scale[0] = scaled->scale[1] = 0.5f;
    scaled->fill[0] = 0.0f;  // ignored without a texture
    LayDescription pic = description("SHAPE");
    pic.folder = "ui\\pics";
    pic.file = "bar.tga";
    pic.y = 200.0f;
    LayImage* image = dynamic_cast<LayImage*>(LAY_create(&page, pic));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->texture, nullptr);
    EXPECT_FLOAT_EQ(image->uv[2], 0.75f);
    image->fill[0] = 0.5f;

    startImmediate();
    LayPage_draw(&page);
    const std::vector<uint32_t> pixels = drawFrame();
    // 100 x 40 at (10, 20) at half scale spans (35, 30) to (85, 50).
    EXPECT_EQ(at(pixels, 60.0f, 40.0f), 0xFF0000u);
    EXPECT_EQ(at(pixels, 30.0f, 40.0f), 0u);
    EXPECT_EQ(at(pixels, 60.0f, 26.0f), 0u);
    // The picture fills the left half of its box with its own texels, never the padding.
    for (float x : {20.0f, 40.0f, 56.0f}) EXPECT_EQ(at(pixels, x, 220.0f), 0x00FF00u) << x;
    EXPECT_EQ(at(pixels, 64.0f, 220.0f), 0u);

    // Pictures beside the object's own are found by name.
    EXPECT_TRUE(image->hasTexture("bar"));
    EXPECT_FALSE(image->hasTexture("none"));

    // Mirroring exchanges the used part's ends.
    image->flags |= LAY_MIRROR_X;
    image->setTexture(nullptr, false);
    EXPECT_FLOAT_EQ(image->uv[0], 1.0f);
    EXPECT_FLOAT_EQ(image->uv[2], 0.0f);
}

TEST_F(LayTest, TheTwoRenderStateFlagsGiveAQuadItsDepthTestAndDepthWrite) {
    plant("ui/pics/dot.wim", tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, true, 1,
                                                                  [](uint32_t, uint32_t, uint32_t) { return ~0u; })}));
    struct Case {
        uint32_t flags;
        uint32_t test, write;
    };
    const Case cases[] = {{0, 0, 0}, {LAY_STATE_A, 1, 0}, {LAY_STATE_B, 0, 1}, {LAY_STATE_A | LAY_STATE_B, 1, 1}};
    startImmediate();
    for (bool textured : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (textured ? "picture" : "flat") << " flags " << std::hex << c.flags);
            LayPage_destroyAll(&page);
            LayDescription d = description(textured ? "SHAPE" : "RECTANGLE");
            if (textured) {
                d.folder = "ui\\pics";
                d.file = "dot.tga";
            }
            d.flags = c.flags;
            ASSERT_NE(LAY_create(&page, d), nullptr);
            LayPage_draw(&page);
            EXPECT_EQ(LMRS_getZEnable(), c.test);
            EXPECT_EQ(LMRS_getZWrite(), c.write);
            // A picture clamps at its edges as a UI shape does; a flat quad leaves them as reset.
            EXPECT_EQ(LMRS_getStage(0)->addressU, textured ? LMRS_ADDRESS_CLAMP : LMRS_ADDRESS_WRAP);
            EXPECT_EQ(LMRS_getStage(0)->addressV, textured ? LMRS_ADDRESS_CLAMP : LMRS_ADDRESS_WRAP);
        }
    }
}

TEST_F(LayTest, TheObjectAfterTheLastAPageHoldsEndsTheProgram) {
    for (uint32_t i = 0; i < LAY_MAX_OBJECTS; ++i) ASSERT_NE(LAY_create(&page, description("OBJECT")), nullptr);
    EXPECT_DEATH(LAY_create(&page, description("OBJECT")), "Too may objects in LAY file");
}

}  // namespace

namespace {

// Views need the render contexts: the World context is current, as during play.
class LayPipTest : public LayTest {
protected:
    void SetUp() override {
        LayTest::SetUp();
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        LMCONTEXT_setCurrent(CONTEXT_get(CONTEXT_WORLD));
        camera = makeCamera();
    }

    void TearDown() override {
        LayPage_destroyAll(&page);
        CAMERA::Destroy();
        VIEWPORT::DestroyAll();
        CONTEXT_destroyAll();
        LMCONTEXT_destroyAll();
        LayTest::TearDown();
    }

    LayPipView* makeView() {
        LayDescription d = description("RECTANGLE");
        d.viewKey = "PIP";
        d.camera = "cam1";
        d.x = 64.0f;
        d.y = 48.0f;
        d.width = 320;
        d.height = 240;
        return dynamic_cast<LayPipView*>(LAY_create(&page, d));
    }

    // A camera of the level's entity file: it goes at the level's unload.
    static CAMERA* makeCamera() {
        CAMERA_SETTINGS settings{};
        std::strcpy(settings.name, "cam1");
        settings.enable = 1;
        return ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
    }
    bool enabled() const { return (camera->cameraFlags & CAMERA_FLAG_ENABLED) != 0; }

    CAMERA* camera = nullptr;
};

TEST_F(LayPipTest, AViewShowsItsCameraHidesWithTheObjectAndGoesWithTheCamera) {
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(enabled());  // no view of its own: made disabled
    LayPipView* pip = makeView();
    ASSERT_NE(pip, nullptr);
    EXPECT_EQ(pip->mode, 1u);
    LayPage_update(&page, 0.0f);
    ASSERT_NE(pip->view, nullptr);
    EXPECT_EQ(VIEWPORT::Find("pipVP"), pip->view);
    EXPECT_EQ(camera->view.view, pip->view);
    EXPECT_EQ(pip->view->camera, &camera->view);
    EXPECT_NE(pip->view->active, 0);
    EXPECT_TRUE(enabled());
    EXPECT_FLOAT_EQ(pip->view->rect[0], 64.0f);
    EXPECT_FLOAT_EQ(pip->view->rect[2], 320.0f);

    pip->flags |= LAY_HIDDEN;
    LayPage_update(&page, 0.0f);
    EXPECT_EQ(pip->view->active, 0);
    EXPECT_FALSE(enabled());
    pip->flags &= ~LAY_HIDDEN;

    // The level that held the camera is unloaded: the view goes rather than show it.
    CAMERA::Shutdown();
    ASSERT_EQ(CAMERA::FindByName("cam1"), nullptr);
    LayPage_update(&page, 0.0f);
    EXPECT_EQ(pip->view, nullptr);
    EXPECT_EQ(VIEWPORT::Find("pipVP"), nullptr);

    // A camera of that name again, then the page closes: the view goes, the object hides and the
    // camera is left disabled with no view to render into.
    camera = makeCamera();
    LayPage_update(&page, 0.0f);
    ASSERT_NE(pip->view, nullptr);
    EXPECT_TRUE(enabled());
    page.flags |= LAYPAGE_CLOSING;
    LayPage_update(&page, 0.0f);
    EXPECT_EQ(pip->view, nullptr);
    EXPECT_EQ(VIEWPORT::Find("pipVP"), nullptr);
    EXPECT_NE(pip->flags & LAY_HIDDEN, 0u);
    EXPECT_FALSE(enabled());
    EXPECT_EQ(camera->view.view, nullptr);

    // Shown again, the camera gets a new view of its own.
    pip->flags &= ~LAY_HIDDEN;
    page.flags &= ~LAYPAGE_CLOSING;
    LayPage_update(&page, 0.0f);
    ASSERT_NE(pip->view, nullptr);
    EXPECT_EQ(camera->view.view, pip->view);
}

// A view let go on the main game view hands that view back to the current game camera.
TEST_F(LayPipTest, LettingGoOfTheMainViewGivesItBackToTheCurrentCamera) {
    VIEWPORT::Init();
    VIEWPORT* main = VIEWPORT::Player1();
    ASSERT_NE(main, nullptr);
    CAMERA_SETTINGS settings{};
    std::strcpy(settings.name, "player1");
    settings.enable = 1;
    settings.viewport = main;
    CAMERA* player1 = ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
    CAMERA::SetCurrent(player1);
    VIEWPORT::AttachCamera(main, &camera->view);  // the pip shows cam1 full screen
    LayPipView* pip = makeView();
    LayPage_update(&page, 0.0f);
    ASSERT_EQ(pip->view, main);
    page.flags |= LAYPAGE_CLOSING;
    LayPage_update(&page, 0.0f);
    EXPECT_EQ(pip->view, nullptr);
    EXPECT_EQ(main->camera, &player1->view);
    EXPECT_NE(main->active, 0);
    EXPECT_EQ(VIEWPORT::Find("player1"), main);
}

}  // namespace
