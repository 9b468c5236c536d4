// Front-end screens over a hand-made page: objects named by the ids the screens look for, keys
// pressed through the controls frame by frame, a pip whose stack depth shows pushes and pops,
// and a fresh data root (strings) and user folder (profiles, redefine.bin).
#pragma once

#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/system/settings.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/ui/control_redefine.h"
#include "game/ui/frontend_screen.h"
#include "game/ui/message_box.h"
#include "game/ui/pips.h"
#include "game/ui/profile_file.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_sound.h"
#include "lib/ini_text_writer.h"
#include "lib/tdb_writer.h"
#include "lm/resources/lm_texture_fixture.h"
#include "platform/scratch_folders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace screentest {

constexpr int kKeyPrevious = 'u';
constexpr int kKeyNext = 'd';
constexpr int kKeyLower = 'l';
constexpr int kKeyRaise = 'r';
constexpr int kKeyAccept = 'a';
constexpr int kKeyBack = 'b';
constexpr int kKeyDelete = 'x';
constexpr int kKeyPause = 'p';
constexpr float kFrame = 1.0f / 30.0f;

class FrontendPageTest : public ScratchFolders {
protected:
    void SetUp() override {
        ScratchFolders::SetUp();
        lmtest::startFileLayerOn(dataRoot());
        STRDB_init();
        STRDB_setDefault();
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_get()->keyboard = 1;
        for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
        const std::string text =
            "[keyboard_menu]\nmenu_up KEY_u\nmenu_down KEY_d\nmenu_left KEY_l\nmenu_right KEY_r\n"
            "menu_pause KEY_x\nmenu_accept KEY_a\nmenu_back KEY_b\n"
            "[keyboard_general]\npause KEY_p\n"
            "[keyboard_game]\nforward KEY_w\nbackward KEY_s\nleft KEY_q\nright KEY_e\n";
        CONTROLS::ParseSettings(text.data(), text.size());
        LayPage_init(&page.lay);
        *UI_soundLog() = UI_SOUND_LOG{};
        SYS_resetVideoMode();
        MOUSE_setPosition(-100, -100);
        pip = std::make_unique<PIP>("FRONTEND", nullptr);
        pip->depth = 1;
        PROFILE_resetFiles();
        MSGBOX_destroyAll();
    }
    void TearDown() override {
        screen.reset();
        LayPage_destroyAll(&page.lay);
        if (pip != nullptr) pip->pageCount = 0;  // the held pages are the fixture's
        for (auto& held : heldPages) LayPage_destroyAll(&held->lay);
        heldPages.clear();
        pip.reset();
        PROFILE_resetFiles();
        MSGBOX_destroyAll();
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_reset();
        STRDB_shutdown();
        // A language's load names the keys in glyphs every font shares.
        REDEFINE_clearKeyGlyphs();
        lmtest::stopFileLayer();
        ScratchFolders::TearDown();
    }

    // The data tree holds the level of a level-table folder: its set-up file, which is what a
    // start of a row asks for.
    void holdLevel(const char* folder) const {
        tools::IniTextWriter setup;
        setup.section("FILES");
        writeHostFile(std::string(folder) + "/setup.ini", setup.text());
    }

    // An object the screens know by its id.
    LayObject* object(uint32_t id, const char* type = "OBJECT", float x = 0, float y = 0, int32_t w = 100,
                      int32_t h = 20) {
        LayDescription d{};
        d.name = "object";
        d.type = type;
        d.x = x;
        d.y = y;
        d.width = w;
        d.height = h;
        d.colour[0] = d.colour[1] = d.colour[2] = d.colour[3] = 1.0f;
        LayObject* made = LAY_create(&page.lay, d);
        made->nameId = id;
        return made;
    }
    LayObject* text(uint32_t id) { return object(id, "TEXT_EX"); }
    LayObject* find(uint32_t id) { return LayPage_findObject(&page.lay, id); }

    void plantStrings(const std::vector<tools::TdbString>& strings) {
        const std::vector<uint8_t> bytes = tools::writeTdb(strings);
        writeHostFile("main.tdb", std::string(bytes.begin(), bytes.end()));
        ASSERT_NE(STRDB_addTable("main.tdb", 1), nullptr);
    }

    // One frame with exactly these keys down (a key down in the frame before counts as held).
    static void keys(std::initializer_list<int> down) {
        INPUT_STATE& state = INPUT_state();
        int32_t was[256];
        std::memcpy(was, state.down, sizeof was);
        std::memset(state.down, 0, sizeof state.down);
        std::memset(state.newPress, 0, sizeof state.newPress);
        for (int key : down) {
            state.down[key] = 1;
            state.newPress[key] = was[key] == 0 ? 1 : 0;
        }
        CONTROLS::Update();
    }
    void enter() {
        PIPS_uiState = UI_STATE_ENTER;
        screen->enter();
    }
    // One frame of the screen with these keys down, then every key let go.
    void step(std::initializer_list<int> down, float dt = kFrame) {
        keys(down);
        screen->update(dt);
        keys({});
    }

    // A page of the pip, without a screen, for a push to find (a pip refuses a page it lacks).
    void holdPage(uint32_t nameId) {
        auto held = std::make_unique<PIP_PAGE>();
        LayPage_init(&held->lay);
        held->nameId = nameId;
        pip->pages[pip->pageCount++] = held.get();
        heldPages.push_back(std::move(held));
    }

    PIP_PAGE page{};
    std::vector<std::unique_ptr<PIP_PAGE>> heldPages;
    std::unique_ptr<PIP> pip;
    std::unique_ptr<FrontendScreen> screen;
};

}  // namespace screentest
