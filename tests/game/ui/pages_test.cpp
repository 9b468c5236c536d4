// Pages of pips: layout files read into LAY objects (kinds, positions, order values, group
// sub-shapes, key flags and the script lines of a key, the buttons of the other control
// scheme), pip files (record counts, widgets, stray sections), and the page stack told to a
// recording screen (UI states, sounds, frozen pages, closing keys, the callback page).
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/core/settings.h"
#include "game/script/script.h"
#include "game/ui/front_screens.h"
#include "game/ui/frontend_screen.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/message_box.h"
#include "game/ui/page_commands.h"
#include "game/ui/page_vocab.h"
#include "game/ui/pip_file.h"
#include "game/ui/pips.h"
#include "game/ui/ui_fixture.h"
#include "game/ui/ui_sound.h"
#include "lib/ui_page_writer.h"
#include "lm/camera/lm_camera.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Tells the test every UI state it is sent and every dt it is updated with.
class RecordingScreen : public FrontendScreen {
public:
    // The screen keeps a pointer to the caller's log, so the log must outlive it. The fixture's
    // log does: it is destroyed after TearDown has shut the pips down.
    RecordingScreen(PIP_PAGE* page, PIP* pip, std::vector<std::string>* log) : FrontendScreen(page, pip), log(log) {}
    // The state is read from the global PIPS_uiState, and the line is logged before the base class
    // runs, so nothing the base does can get ahead of it in the log. In these tests 16 arrives
    // when a page becomes the current one and 17 when it is left.
    void enter() override {
        log->push_back(std::string(page->path) + " " + std::to_string(PIPS_uiState));
        FrontendScreen::enter();
    }
    // The base update is not called, so a recorded page does nothing of its own. std::to_string
    // prints six decimals, which is why the expected lines read "dt 0.500000".
    void update(float dt) override { log->push_back(std::string(page->path) + " dt " + std::to_string(dt)); }
    std::vector<std::string>* log;
};

class PagesTest : public uitest::UiTest {
protected:
    // The control scheme is set before a page is loaded, since loading hides the buttons of the
    // scheme not in use. The sound log outlasts a single test and is emptied here, so a last sound
    // seen later was played by the running test.
    void SetUp() override {
        UiTest::SetUp();
        SETTINGS_get()->keyboard = 1;
        *UI_soundLog() = UI_SOUND_LOG{};
        PIPS_init("VANTREL");
    }
    void TearDown() override {
        // The pips go before the base fixture they were started on. The scheme is put back
        // afterwards because the button test leaves it at 2.
        PIPS_shutdown();
        SETTINGS_get()->keyboard = 1;
        UiTest::TearDown();
    }

    // Writes the page through the tool writer and reads it back through the game's reader, so the
    // two must agree on the format. The caller must hand the result to a PageDeleter, as its
    // script lines are put into the fixture's arena.
    PIP_PAGE* loadPage(const tools::SlfPage& page, const char* name = "ui/test.slf") {
        plant(name, bytesOf(tools::writeSlfPage(page)));
        // The folder is taken from the path of a pip file. No ui/x.ini is planted; the path just
        // serves for its folder part.
        PIPS_setUiFolder("ui/x.ini");
        return LayPage_create(name, &arena);
    }

    // A pip of three pages "a", "b", "c" (screen type "hud": no screen of its own), each
    // given a recording screen.
    PIP* threePagePip() {
        tools::PipFile file;
        for (const char* name : {"a", "b", "c"}) {
            file.screens.push_back({"hud", name, {}, {}});
            tools::SlfPage page;
            tools::SlfObject object;
            object.name = "box";
            object.width = object.height = 10;
            page.objects.push_back(object);
            plant(std::string("ui/") + name + ".slf", bytesOf(tools::writeSlfPage(page)));
        }
        // The start page is the middle record, so PIPS_gotoStart cannot pass by simply taking the
        // first page.
        file.start = "b";
        plant("ui/pages.ini", bytesOf(tools::writePipFile(file)));
        PIP* pip = PIPS_open("TESTUI", "ui\\pages.ini");
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a pointer. The failure is noted here, and the caller stops at its own check for null.
        EXPECT_NE(pip, nullptr);
        if (pip == nullptr) return nullptr;
        PIPS_setCurrent(pip);
        // The recording screens take the place of the screens the pages made ("hud" makes the HUD).
        for (uint32_t i = 0; i < pip->pageCount; ++i) {
            // The page's pointer is about to be overwritten, so the screen it holds is deleted by
            // hand first; otherwise it would leak.
            delete pip->pages[i]->screen;
            pip->pages[i]->screen = new RecordingScreen(pip->pages[i], pip, &log);
        }
        return pip;
    }

    PIP_PAGE* page(const char* name) { return PIPS_findPageByName(name); }

    // Holds the command lists of pages made directly with LayPage_create. Pips opened from a file
    // keep their lists in an arena of their own.
    PAGE_COMMANDS arena{};
    std::vector<std::string> log;

    // Frees a directly loaded page when the scope ends, also when a failed ASSERT leaves the test
    // early. The page goes before the arena because its keys point at lists inside that arena.
    // Freeing the arena also leaves it ready for the next load in a loop.
    struct PageDeleter {
        PAGE_COMMANDS* arena;
        PIP_PAGE* page;
        ~PageDeleter() {
            PIPS_releasePage(page);
            PAGECMD_free(arena);
        }
    };
};

// Four objects go through one file: an image with two keys, a text, a group and its sub-shape. The
// expected numbers below are worked out from the values set here.
TEST_F(PagesTest, LayoutFilesGiveTheirObjectsKeysAndScriptLines) {
    tools::SlfPage slf;
    tools::SlfObject logo;
    logo.name = "logo";
    logo.x = 10.0f;
    logo.y = 20.0f;
    logo.z = 0.5f;
    logo.width = 100;
    logo.height = 50;
    logo.layer = 3;
    logo.colour[0] = 255;
    logo.colour[1] = 128;
    logo.colour[2] = 0;
    logo.colour[3] = 255;
    tools::SlfKey first;
    first.time = 0.0f;
    tools::SlfKey paused;
    paused.time = 10.0f;
    paused.x = 40.0f;
    paused.outcome = "PAUSE";
    // The middle line is no known command, so three lines written must come back as a list of two,
    // and the line after the refused one must still be read.
    paused.commands = {"pip noop", "pip nosuchcommand", "pip noop"};
    tools::SlfKey closing;
    closing.time = 20.0f;
    closing.outcome = "CLOSE";
    closing.hide = true;
    logo.keys = {paused, closing};
    tools::SlfObject label;
    label.name = "title";
    label.type = "TEXT_EX";
    label.stringId = 7;
    tools::SlfObject group;
    group.name = "group";
    group.type = "MULT_SHAPES";
    group.x = 100.0f;
    group.y = 200.0f;
    group.layer = 5;
    tools::SlfObject piece;
    piece.name = "piece";
    piece.type = "SUBSHAPE";
    piece.subOffset[0] = 7.0f;
    piece.subOffset[1] = 9.0f;
    piece.uv[2] = 0.5f;
    piece.uv[3] = 0.25f;
    // Order matters here: the sub-shape stands directly after the group whose position and layer
    // it takes.
    slf.objects = {logo, label, group, piece};
    slf.drawWords[0] = 4;
    slf.style = 9;
    PIP_PAGE* p = loadPage(slf);
    ASSERT_NE(p, nullptr);
    PageDeleter deleter{&arena, p};
    EXPECT_EQ(p->drawWords[0], 4u);
    EXPECT_EQ(p->style, 9u);
    ASSERT_EQ(p->lay.count, 4u);

    LayObject* o = p->lay.objects[0];
    EXPECT_NE(dynamic_cast<LayImage*>(o), nullptr);
    EXPECT_EQ(o->nameId, NAMEID("logo"));
    EXPECT_EQ(o->x, 10.0f);
    EXPECT_EQ(o->y, 20.0f);
    EXPECT_EQ(o->z, 0.5f);
    // The order value is 200 plus the layer: layer 3 gives 203 here, and layer 5 gives the group
    // 205 below.
    EXPECT_EQ(o->order, 203u);
    EXPECT_FLOAT_EQ(o->colour[0], 1.0f);
    // Colours are stored as bytes and read as fractions of 255, so 128 becomes 128 / 255 =
    // 0.50196.
    EXPECT_NEAR(o->colour[1], 0.50196f, 1e-5f);
    EXPECT_EQ(o->colour[2], 0.0f);
    EXPECT_FLOAT_EQ(o->colour[3], 1.0f);
    ASSERT_NE(o->track, nullptr);
    // Two keys were written but the track has three slots. The written ones start at index 1, so
    // keys[1] is the pausing key and keys[2] the closing one.
    ASSERT_EQ(o->track->capacity, 3u);
    const LayKey& k1 = o->track->keys[1];
    const LayKey& k2 = o->track->keys[2];
    EXPECT_EQ(k1.time, 10.0f);
    EXPECT_EQ(k1.x, 40.0f);
    // The flags are compared whole, so a stray extra flag fails as well. The outcome word PAUSE
    // gives LAY_FREEZE, while CLOSE and the separate hide setting combine in the next key.
    EXPECT_EQ(k1.flags, LAY_FREEZE);
    EXPECT_EQ(k2.flags, LAY_CLOSE | LAY_HIDE_AT_KEY);
    // The script lines belong to the key they were written under; a line the parser refuses
    // adds nothing.
    ASSERT_EQ(PAGECMD_length(k1.commands), 2u);
    EXPECT_EQ(static_cast<const SCRIPT_LIST*>(k1.commands)->nameId, NAMEID("$PIP"));
    // A key without script lines has a null list; it does not inherit the list of the key before
    // it.
    EXPECT_EQ(k2.commands, nullptr);

    EXPECT_NE(dynamic_cast<LayText*>(p->lay.objects[1]), nullptr);
    EXPECT_EQ(dynamic_cast<LayText*>(p->lay.objects[1])->stringId, 7u);
    EXPECT_EQ(p->lay.objects[2]->order, 205u);
    // A sub-shape sits at its offset from the group and takes the group's layer as it is.
    auto* sub = dynamic_cast<LayImage*>(p->lay.objects[3]);
    ASSERT_NE(sub, nullptr);
    // The group stands at 100, 200 and the offset is 7, 9, which gives 107, 209.
    EXPECT_EQ(sub->x, 107.0f);
    EXPECT_EQ(sub->y, 209.0f);
    // The group's layer 5 is used bare, without the 200 added for the group itself.
    EXPECT_EQ(sub->order, 5u);
    EXPECT_EQ(sub->uv[2], 0.5f);
    EXPECT_EQ(sub->uv[3], 0.25f);
}

TEST_F(PagesTest, KeyCommandListsBelongToThePipAndOutliveALevel) {
    tools::PipFile file;
    // The record says "HUD" while the file is planted as hud.slf, so the page has its object only
    // if the lookup ignores case.
    file.screens = {{"hud", "HUD", {}, {}}};
    tools::SlfPage slf;
    tools::SlfObject object;
    object.name = "flash";
    tools::SlfKey key;
    key.time = 1.0f;
    key.commands = {"pip note ran"};
    object.keys = {key};
    slf.objects = {object};
    plant("ui/hud.slf", bytesOf(tools::writeSlfPage(slf)));
    plant("ui/game.ini", bytesOf(tools::writePipFile(file)));
    // The script system is started before the pip is opened, so a level arena exists that the list
    // could wrongly have been placed in. Shutting it down below would then take the list away.
    SCRIPT::Init();
    PIP* pip = PIPS_open("GAMEUI", "ui\\game.ini");
    ASSERT_NE(pip, nullptr);
    ASSERT_EQ(pip->pageCount, 1u);
    // The list's address is taken before the shutdown and read again after it, which shows that
    // the memory itself stayed and was not merely rebuilt.
    const void* list = pip->pages[0]->lay.objects[0]->track->keys[1].commands;
    SCRIPT::Shutdown();  // the level's arena goes; the HUD's list stays
    EXPECT_EQ(PAGECMD_length(list), 1u);
    EXPECT_EQ(SCRIPT::FindList(NAMEID("$PIP")), nullptr);
    PIPS_setCurrent(pip);
    PIPS_setPage(pip->pages[0]);
    uitest::NotedCalls noted;
    PIPS_update(0.1f);
    // The key ran its list, and the list's one command ran from the pip's own arena.
    const std::vector<std::string>& steps = uitest::NotedCalls::steps();
    const auto run = std::find(steps.begin(), steps.end(), "SCRIPT::RunList");
    ASSERT_NE(run, steps.end());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "SCRIPT::RunList"), 1);
    // rfind with position 0 is a prefix test. The space in "SCRIPT " tells a command's own step
    // from "SCRIPT::RunList", and the search starts behind the list's step because a command can
    // run only after its list was started.
    EXPECT_NE(std::find_if(run + 1, steps.end(), [](const std::string& step) { return step.rfind("SCRIPT ", 0) == 0; }),
              steps.end());
}

TEST_F(PagesTest, SectionFormsMakeKeysFullScreenObjectsOrNothing) {
    // Written by hand to mix the section headings freely. Five sections make two objects: base and
    // the full-screen one; the TIMELINE section adds a key, and the last two add nothing.
    const char* text =
        "[object base]\ntype SHAPE\nx 5\nwidth 20\nheight 20\nnumkeys 2\n"
        "[object base KEYFRAME 1 full]\nkeytime 4\nnumkeys 2\n"  // a full-screen keyframe object
        "[object base TIMELINE t KEYFRAME]\nkeytime 8\n"         // shifted by two: a key
        "[object odd WHATEVER]\nx 99\n"                          // makes nothing
        "[object kind SUBTYPE]\n";
    plant("ui/forms.slf", bytesOf(text));
    PIP_PAGE* p = LayPage_create("ui/forms.slf", &arena);
    ASSERT_NE(p, nullptr);
    PageDeleter deleter{&arena, p};
    ASSERT_EQ(p->lay.count, 2u);
    LayObject* full = p->lay.objects[1];
    EXPECT_EQ(full->kindId, NAMEID("SHAPE"));
    // The full-screen object takes neither the 20 by 20 size nor the x of 5 from the base object
    // it is named after.
    EXPECT_EQ(full->width, 640);
    EXPECT_EQ(full->height, 480);
    EXPECT_EQ(full->x, 0.0f);
    ASSERT_NE(full->track, nullptr);
    EXPECT_EQ(full->track->keys[1].time, 4.0f);
    // The TIMELINE section names base, yet its key at 8 lands on the full-screen object, the one
    // made last before it.
    EXPECT_EQ(full->track->keys[2].time, 8.0f);
}

TEST_F(PagesTest, TheOtherControlSchemesButtonsAreHidden) {
    tools::SlfPage slf;
    for (const char* name : {"pc_button1", "button1", "button1text", "other"}) {
        tools::SlfObject object;
        object.name = name;
        slf.objects.push_back(object);
    }
    // Scheme 0 hides the pc_ button, while 1 and 2 both hide the plain button and its text. The
    // object named other belongs to neither scheme and stays visible.
    const struct {
        int32_t scheme;
        bool pcHidden, padHidden;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}};
    for (const auto& c : cases) {
        // The scheme is set before the load because the flags are checked straight after it, with
        // no update in between. The page is therefore loaded afresh for each scheme.
        SETTINGS_get()->keyboard = c.scheme;
        PIP_PAGE* p = loadPage(slf);
        ASSERT_NE(p, nullptr);
        PageDeleter deleter{&arena, p};
        const auto hidden = [&](const char* name) {
            return (LayPage_findObjectByName(&p->lay, name)->flags & LAY_HIDDEN) != 0;
        };
        EXPECT_EQ(hidden("pc_button1"), c.pcHidden) << c.scheme;
        EXPECT_EQ(hidden("button1"), c.padHidden) << c.scheme;
        EXPECT_EQ(hidden("button1text"), c.padHidden) << c.scheme;
        EXPECT_FALSE(hidden("other"));
    }
}

TEST_F(PagesTest, MissingAndOverlongLayoutFiles) {
    PIPS_setUiFolder("ui/x.ini");
    PIP_PAGE* p = LayPage_create("ui/none.slf", &arena);
    ASSERT_NE(p, nullptr);
    // A missing layout still makes a page, just one without objects, so a caller cannot tell a
    // missing file by a null result. A path of 70 characters, in contrast, gives no page at all.
    EXPECT_EQ(p->lay.count, 0u);
    PIPS_releasePage(p);
    EXPECT_EQ(LayPage_create(std::string(70, 'a').c_str(), &arena), nullptr);
}

TEST_F(PagesTest, PipFilesGiveTheirScreenRecords) {
    tools::PipFile file;
    // The announced count is a limit: with 2 here, the third of the three records below is not
    // kept.
    file.numLayFiles = 2;
    file.start = "Main";
    tools::PipScreen first{"fe_mainmenu", "Main", {}, {"widget menu ok button 1 2 3", "widget panel v slider 1 2 3"}};
    tools::PipSlider slider;
    slider.name = "music";
    slider.values[0] = 0.0f;
    slider.values[1] = 1.0f;
    slider.values[2] = 0.05f;
    slider.names[0] = "musicbar";
    slider.names[1] = "musicknob";
    first.sliders.push_back(slider);
    // An unknown section: its lines go on filling the record before.
    first.rawLines = {"widget menu ok button 1 2 3", "[nonsense]", "layfilename Renamed"};
    tools::PipScreen unnamed{"", "Second", {}, {}};
    tools::PipScreen dropped{"hud", "Third", {}, {}};
    file.screens = {first, unnamed, dropped};
    plant("ui/menu.ini", bytesOf(tools::writePipFile(file)));
    // The file is read straight into a PIP on the stack, so the records can be checked without
    // planting the layout files they name.
    PIP pip("T", nullptr);
    PIPS_readPipFile("ui\\menu.ini", &pip);
    ASSERT_EQ(pip.screenCount, 2u);
    EXPECT_EQ(pip.startPage, NAMEID("Main"));
    EXPECT_EQ(pip.screens[0].nameId, NAMEID("fe_mainmenu"));
    // The layfilename line stands under an unknown heading but still belongs to the first record,
    // so it replaces "Main". The start page is kept apart and remains "Main".
    EXPECT_STREQ(pip.screens[0].layFile, "Renamed");
    // The raw "widget menu ok button" line adds no widget; the one counted is the slider.
    ASSERT_EQ(pip.screens[0].widgetCount, 1u);
    const PIP_WIDGET& w = *pip.screens[0].widgets[0];
    EXPECT_EQ(w.nameId, NAMEID("music"));
    EXPECT_EQ(w.type, 6u);
    EXPECT_EQ(w.names[0], NAMEID("musicbar"));
    EXPECT_EQ(w.names[1], NAMEID("musicknob"));
    EXPECT_EQ(w.one, 1.0f);
    EXPECT_EQ(w.values[2], 0.05f);
    EXPECT_EQ(pip.screens[1].nameId, 0u);
    EXPECT_STREQ(pip.screens[1].layFile, "Second");

    PIP missing("M", nullptr);
    PIPS_readPipFile("ui\\absent.ini", &missing);
    EXPECT_EQ(missing.screenCount, 0u);
    EXPECT_EQ(missing.startPage, 0u);
}

TEST_F(PagesTest, PipFilesLoadAPagePerRecordWithItsScreen) {
    tools::PipFile file;
    file.screens = {{"testscreen", "closer", {}, {}},
                    {"pip", "callback", {}, {}},
                    {"fe_bootup", "Orbelle", {}, {}},
                    {"fe_debuglevelselect", "Level_Select", {}, {}}};
    plant("ui/ui.ini", bytesOf(tools::writePipFile(file)));
    // The path differs from the planted name in case and in its slashes, and must still find the
    // file. The pip's name ignores case too: opening "feui" below returns this pip instead of
    // making a second.
    PIP* pip = PIPS_open("FEUI", "UI\\ui.INI");
    ASSERT_NE(pip, nullptr);
    EXPECT_EQ(PIPS_open("feui", "UI\\ui.INI"), pip);
    EXPECT_EQ(PIPS_find("FEUI"), pip);
    // The folder keeps the spelling of the path it was opened with, and the page paths are built
    // on that spelling.
    EXPECT_STREQ(PIPS_uiFolder(), "UI");
    // None of the four layouts is planted. The pages are made all the same, which lets the test
    // look at the choice of screen alone.
    ASSERT_EQ(pip->pageCount, 4u);
    EXPECT_STREQ(pip->pages[0]->path, "UI\\closer.slf");
    EXPECT_EQ(pip->pages[0]->nameId, NAMEID("closer"));
    EXPECT_NE(dynamic_cast<CloseScreen*>(pip->pages[0]->screen), nullptr);
    EXPECT_NE(dynamic_cast<CallbackScreen*>(pip->pages[1]->screen), nullptr);
    EXPECT_EQ(pip->pages[2]->screenId, FRONTEND_SCREEN_LEGAL);
    EXPECT_NE(dynamic_cast<LegalScreen*>(pip->pages[2]->screen), nullptr);
    EXPECT_EQ(pip->pages[3]->screenId, FRONTEND_SCREEN_LEVEL_SELECT_PLAIN);
    // The page has a screen id but no screen object, so code that walks the pages must expect a
    // null screen.
    EXPECT_EQ(pip->pages[3]->screen, nullptr);  // a page without a screen
}

TEST_F(PagesTest, PushAndPopTellTheScreensAndPlayTheirSounds) {
    PIP* pip = threePagePip();
    ASSERT_NE(pip, nullptr);
    ASSERT_NE(PIPS_gotoStart(pip), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"ui\\b.slf 16"});
    log.clear();
    // Setting the current page again sends nothing.
    EXPECT_EQ(PIPS_setPage(page("b")), nullptr);
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(PIPS_pushToPage(pip, NAMEID("c")), page("c"));
    // The page being left is told first and the new one second; a pop below keeps the same order.
    EXPECT_EQ((std::vector<std::string>{"ui\\b.slf 17", "ui\\c.slf 16"}), log);
    EXPECT_STREQ(UI_soundLog()->last, "EMPTY_CLICK");
    EXPECT_EQ(pip->depth, 1u);
    log.clear();

    EXPECT_EQ(PIPS_popPage(pip), page("b"));
    EXPECT_EQ((std::vector<std::string>{"ui\\c.slf 17", "ui\\b.slf 16"}), log);
    EXPECT_STREQ(UI_soundLog()->last, "BULLETHITCERAMIC2");
    EXPECT_EQ(pip->depth, 0u);
    // A pop at depth 0 does nothing.
    log.clear();
    EXPECT_EQ(PIPS_popPage(pip), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pip->current, page("b"));

    // A page the pip does not hold is refused: the current page stays, told nothing.
    log.clear();
    EXPECT_EQ(PIPS_pushToPage(pip, NAMEID("options")), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pip->current, page("b"));
    EXPECT_EQ(pip->depth, 0u);

    // The stack holds 16 pages: the push that would fill its last slot is refused.
    for (int i = 0; i < 20; ++i) PIPS_pushToPage(pip, NAMEID(i % 2 == 0 ? "a" : "b"));
    // The pushes alternate between two pages because setting the page already shown does nothing.
    // Of the 20 pushes 15 go through, and the remaining five leave the depth at 15.
    EXPECT_EQ(pip->depth, PIP_STACK_DEPTH - 1);
}

TEST_F(PagesTest, FrozenPagesGetNoTimeAndCloseKeysEndThePageOneUpdateLater) {
    PIP* pip = threePagePip();
    ASSERT_NE(pip, nullptr);
    PIPS_setPage(page("a"));
    log.clear();
    PIPS_update(0.5f);
    EXPECT_FLOAT_EQ(page("a")->lay.time, 0.5f);
    // PIPS_setFlag returns the value it replaces: 0 when freezing here, 1 when thawing below.
    EXPECT_EQ(PIPS_setFlag(1), 0u);
    PIPS_update(0.5f);
    EXPECT_FLOAT_EQ(page("a")->lay.time, 0.5f);
    // A frozen page's screen is still called once per update but with a dt of zero, and the
    // layout's time stands still at 0.5.
    EXPECT_EQ((std::vector<std::string>{"ui\\a.slf dt 0.500000", "ui\\a.slf dt 0.000000"}), log);
    EXPECT_EQ(PIPS_setFlag(0), 1u);

    // A key asked the page to close: the screen is updated once more, then told it is left.
    log.clear();
    // Sets by hand the flag that a closing key would set, so no key has to be reached first.
    page("a")->lay.flags |= LAYPAGE_CLOSING;
    PIPS_update(0.1f);
    EXPECT_EQ((std::vector<std::string>{"ui\\a.slf dt 0.100000", "ui\\a.slf 17"}), log);
    EXPECT_EQ(PIPS_hasPage(), 0);
    EXPECT_EQ(pip->currentIndex, -1);
}

TEST_F(PagesTest, AnOpenMessageBoxStillsEveryPipAndIsAskedEachFrame) {
    PIP* pip = threePagePip();
    ASSERT_NE(pip, nullptr);
    PIPS_setPage(page("a"));
    // A second pip, not the current one: the game's freeze word would leave it running.
    PIP* other = PIPS_open("OTHER", nullptr);
    ASSERT_NE(other, nullptr);
    // Assigned directly, so no UI state is sent and the log stays empty. The page is borrowed from
    // the first pip, which still owns it.
    other->current = page("c");
    // The box takes a plain function, so the lambda can capture nothing and counts in a static. A
    // static keeps its value when the test is repeated in one run, hence the reset on the next
    // line.
    static int asked = 0;
    asked = 0;
    MessageBox* box = MSGBOX_create([](MessageBox*) { return ++asked < 2 ? 1 : 0; }, 0);
    ASSERT_NE(box, nullptr);
    log.clear();
    PIPS_update(0.5f);
    EXPECT_EQ((std::vector<std::string>{"ui\\a.slf dt 0.000000", "ui\\c.slf dt 0.000000"}), log);
    EXPECT_FLOAT_EQ(page("a")->lay.time, 0.0f);
    EXPECT_EQ(asked, 1);
    // The second answer closes the box: the next frame has its time again.
    PIPS_update(0.5f);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    log.clear();
    PIPS_update(0.5f);
    EXPECT_EQ((std::vector<std::string>{"ui\\a.slf dt 0.500000", "ui\\c.slf dt 0.500000"}), log);
    // The borrowed page is let go before TearDown, since it belongs to the other pip and must not
    // be reached through this one during the shutdown.
    other->current = nullptr;
}

TEST_F(PagesTest, ClosingThePageAndTheDefaultPip) {
    PIP* pip = threePagePip();
    ASSERT_NE(pip, nullptr);
    PIPS_setPage(page("c"));
    EXPECT_EQ(PIPS_currentPageName(), NAMEID("c"));
    log.clear();
    PIPS_closePage();
    EXPECT_EQ(log, std::vector<std::string>{"ui\\c.slf 17"});
    // Both flags are compared together, so a page that is marked closing but not stopped would
    // fail.
    EXPECT_EQ(page("c")->lay.flags & (LAYPAGE_STOPPED | LAYPAGE_CLOSING), LAYPAGE_STOPPED | LAYPAGE_CLOSING);
    EXPECT_EQ(PIPS_currentPageName(), 0u);

    PIPS_setCurrent(nullptr);
    // With no current pip, PIPS_get makes one named "PIPS". The second call must return the same
    // one, so the manager's list ends with two: TESTUI and this default.
    PIP* defaultPip = PIPS_get();
    ASSERT_NE(defaultPip, nullptr);
    EXPECT_EQ(defaultPip->nameId, NAMEID("PIPS"));
    EXPECT_EQ(PIPS_get(), defaultPip);
    int pips = 0;
    for (PIP* p = PIPS_manager()->first; p != nullptr; p = p->next) ++pips;
    EXPECT_EQ(pips, 2);
}

TEST_F(PagesTest, TheCallbackPageRunsItsCallbackOnceWhenLeft) {
    tools::PipFile file;
    file.screens = {{"pip", "ask", {}, {}}};
    plant("ui/cb.ini", bytesOf(tools::writePipFile(file)));
    PIP* pip = PIPS_open("CB", "ui\\cb.ini");
    ASSERT_NE(pip, nullptr);
    PIPS_setCurrent(pip);
    int calls = 0;
    // The counter travels through the callback's void pointer, because a lambda that captures
    // could not be passed as a plain function.
    ASSERT_NE(PIPS_showPage(
                  NAMEID("ask"), [](void* count) { ++*static_cast<int*>(count); }, &calls),
              nullptr);
    // Only with no page showing.
    EXPECT_EQ(PIPS_showPage(NAMEID("ask"), nullptr, nullptr), nullptr);
    PIPS_closePage();
    EXPECT_EQ(calls, 1);
    // The page is shown again without PIPS_showPage. The callback was dropped when it ran, so
    // leaving the page this time must not count again.
    PIPS_setPage(page("ask"));
    PIPS_setPage(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(PagesTest, LevelUnloadDestroysAnotherPipAndLeavesTheGameUi) {
    PIP* pip = threePagePip();
    ASSERT_NE(pip, nullptr);
    PIP* gameUi = PIPS_open("GAMEUI", nullptr);
    ASSERT_NE(gameUi, nullptr);
    PIPS_setPage(page("a"));
    log.clear();
    PIPS_closeForLevel(gameUi);
    EXPECT_EQ(PIPS_find("TESTUI"), nullptr);
    EXPECT_EQ(PIPS_find("GAMEUI"), gameUi);
    // The page shown belonged to the destroyed pip, so the current pointer is cleared and not
    // passed on to the game UI.
    EXPECT_EQ(PIPS_current(), nullptr);
    // The game UI pip stays current through a second unload.
    PIPS_setCurrent(gameUi);
    PIPS_closeForLevel(gameUi);
    EXPECT_EQ(PIPS_find("GAMEUI"), gameUi);
}

// The UI camera is made once with the manager, sits in no viewport, survives the pips being
// freed and goes with the shutdown; a later start makes a fresh one.
TEST_F(PagesTest, TheUiCameraLivesFromTheFirstStartToShutdown) {
    LM_Camera* camera = PIPS_camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->fieldOfView, PIPS_CAMERA_FIELD_OF_VIEW);
    EXPECT_FLOAT_EQ(camera->farDistance, PIPS_CAMERA_FAR);
    EXPECT_EQ(camera->viewport, nullptr);
    EXPECT_EQ(camera->visibilityBit, -1);
    EXPECT_EQ(camera->flags & LM_CAMERA_DIRTY, 0u);  // applied once at creation

    // A second start keeps the existing camera, so pointers to it stay good until PIPS_shutdown.
    PIPS_init("AGAIN");
    EXPECT_EQ(PIPS_camera(), camera);
    PIPS_freeAll();
    EXPECT_EQ(PIPS_camera(), camera);

    PIPS_shutdown();
    EXPECT_EQ(PIPS_camera(), nullptr);
    PIPS_releaseCamera();  // a second release does nothing
    PIPS_init("VANTREL");
    // Checked just for being there: a new camera may get the address of the old one, so comparing
    // pointers would prove nothing. The restart also leaves something for TearDown to shut down.
    EXPECT_NE(PIPS_camera(), nullptr);
}

}  // namespace
