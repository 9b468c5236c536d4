/*
 * Runs the game's menu pages. A single manager holds a list of pips, one of them current, and each
 * pip owns its loaded pages, the page it shows and a stack of pages to go back to. Changing the
 * page tells the old screen to leave before the new one enters. PIPS_init has to run first, as
 * without a manager there is no current pip and nothing can be opened. PIPS_update then runs each
 * frame: it updates and draws the pips, then the message box, then settles the mouse cursor. A pip
 * destroyed from inside that pass is only queued, and deleted when the pass ends.
 */
#include "game/ui/pips.h"

#include <algorithm>
#include <vector>

#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/audio/game_sounds.h"
#include "game/camera/camera.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/startup_tables.h"
#include "game/core/ui_hooks.h"
#include "game/ui/frontend_screen.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/message_box.h"
#include "game/ui/page_vocab.h"
#include "game/ui/pip_file.h"
#include "game/ui/ui_font.h"
#include "game/ui/ui_sound.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_lib.h"

#include <cstdio>
#include <cstring>
#include <new>

// Tells a screen why its enter() is being called, since that one method runs both on arriving at a
// page and on leaving it.
int32_t PIPS_uiState;
// Non-zero holds time still for the current pip only; its screen is still updated, with a dt of 0.
int32_t PIPS_uiFreeze;

namespace {

constexpr const char* kPipsButtonIcons[4] = {"ui\\textures\\controls_but0", "ui\\textures\\controls_but1",
                                             "ui\\textures\\controls_but2", "ui\\textures\\controls_but3"};

struct PipsState {
    PIPS_MANAGER* manager;
    PIPS_CLOSE_CALLBACK closeCallback;
    void* closeArgument;
    int32_t cursorWanted;
    int32_t cursorAsked;  // by a page or box in this frame's update
    // What CONTROLS was last told, so that it is called only on a change.
    int32_t cursorShown;
    char uiFolder[260];
    LM_GlyphSet icons[4];
    // A flag, not a count: shutdown removes the glyph sets only if init got as far as adding them.
    int iconsAdded;
};

PipsState g_pips;
// Kept apart from the manager's state, which shutdown clears before the camera is released.
LM_Camera* g_pipsCamera = nullptr;

// The slot at index depth mirrors the page being shown, and the slots below it are the pages to
// return to. The index is held to the last slot.
PIP_PAGE*& pipsStackTop(PIP* pip) {
    return pip->stack[pip->depth < PIP_STACK_DEPTH ? pip->depth : PIP_STACK_DEPTH - 1];
}

void pipsTellScreen(PIP_PAGE* page, int32_t state) {
    if (page == nullptr || page->screen == nullptr) return;
    PIPS_uiState = state;
    page->screen->enter();
    // A page that opens under a resting pointer (the click that opened it, a pointer left where
    // the last page had it) keeps its cursor where it puts it until the mouse moves: the menu
    // follows a mouse that moved, and one that rests over a row has not chosen it.
    if (state != UI_STATE_ENTER) return;
    if (auto* menu = dynamic_cast<MenuScreen*>(page->screen)) MENU_restMouse(&menu->style);
}

// While the pips update, a screen may end a pip (a level started from a menu unloads the level
// and closes the pips): the pip, its pages and the screen still running are freed once the
// update pass is over.
int g_pipsUpdating = 0;
// These pips are already out of the manager's list. Each is held once, as a second entry would be
// deleted twice.
std::vector<PIP*> g_pipsEndedDuringUpdate;

bool pipsEndedDuringUpdate(const PIP* pip) {
    return std::find(g_pipsEndedDuringUpdate.begin(), g_pipsEndedDuringUpdate.end(), pip) !=
           g_pipsEndedDuringUpdate.end();
}

// Callers unlink the pip first, so that a queued one can no longer be found by name or updated in
// a later pass.
void pipsFree(PIP* pip) {
    if (g_pipsUpdating > 0) {
        if (!pipsEndedDuringUpdate(pip)) g_pipsEndedDuringUpdate.push_back(pip);
        return;
    }
    delete pip;
}

// The current pip when there is a manager, else null.
PIP* pipsTarget() {
    return g_pips.manager != nullptr ? g_pips.manager->current : nullptr;
}

}  // namespace

// --- Pips -----------------------------------------------------------------------------------

PIP::PIP(const char* name, const char* pipFile) {
    word = 0;
    finished = 0;
    pageCount = 0;
    std::memset(pages, 0, sizeof pages);
    next = nullptr;
    depth = 0;
    std::memset(stack, 0, sizeof stack);
    current = nullptr;
    currentIndex = -1;
    nameId = NAMEHASH_fromString(name);
    screenCount = 0;
    startPage = 0;
    std::memset(screens, 0, sizeof screens);
    commands = PAGE_COMMANDS{};
    // A pip without a file starts with no pages; PIPS_loadPage adds them later.
    if (pipFile == nullptr) return;
    // The order matters: the records must be read before they are looped over, and the folder set
    // before PIPS_loadSlfPage builds paths from it. The folder is shared, so each pip with a file
    // replaces it.
    PIPS_readPipFile(pipFile, this);
    PIPS_setUiFolder(pipFile);
    for (uint32_t i = 0; i < screenCount; ++i) PIPS_loadSlfPage(this, screens[i]);
}

// Screens are deleted here without being told to leave; a caller that needs the leave step closes
// the page first. The commands go last because the pages were created with a pointer to them.
PIP::~PIP() {
    for (uint32_t i = 0; i < pageCount; ++i) PIPS_releasePage(pages[i]);
    pageCount = 0;
    for (PIP_SCREEN_RECORD& record : screens) {
        for (uint32_t i = 0; i < record.widgetCount; ++i) delete record.widgets[i];
        record.widgetCount = 0;
    }
    PAGECMD_free(&commands);
}

void PIPS_createCamera() {
    // Without the engine there is no camera list to take one from.
    if (g_pipsCamera != nullptr || !LMLIB_isOpen()) return;
    // The pages need no visibility id: they are never culled against the world's instances.
    g_pipsCamera = LMCAMERA_create(PIPS_CAMERA_FIELD_OF_VIEW, 0.0f, PIPS_CAMERA_NEAR, PIPS_CAMERA_FAR, 0);
    LMCAMERA_apply(g_pipsCamera);
}

void PIPS_releaseCamera() {
    if (g_pipsCamera == nullptr) return;
    LMCAMERA_destroy(g_pipsCamera);
    g_pipsCamera = nullptr;
}

LM_Camera* PIPS_camera() {
    return g_pipsCamera;
}

// Can be called again: the hooks are set and any pending close callback is dropped each time,
// while the manager, camera and icons are made only when there is no manager yet.
void PIPS_init(const char* name) {
    UI_hooks().loadCallbackPage = PIPS_loadCallbackPage;
    UI_hooks().currentPageName = PIPS_currentPageName;
    UI_hooks().hasPage = PIPS_hasPage;
    UI_hooks().setPageFlag = PIPS_setFlag;
    UI_hooks().closePage = PIPS_closePage;
    UI_hooks().shakeCamera = [](uint32_t cameraId, float intensity, float seconds) {
        CAMERA* camera = CAMERA::FindById(cameraId);
        if (camera == nullptr) return false;
        CAMERA::StartShake(camera, intensity, seconds);
        return true;
    };
    g_pips.closeCallback = nullptr;
    g_pips.closeArgument = nullptr;
    if (g_pips.manager != nullptr) return;
    PIPS_createCamera();
    g_pips.manager = new (std::nothrow) PIPS_MANAGER{};
    if (g_pips.manager == nullptr) DEBUG_abortPrintf("[UI] No memory for the pip manager\n");
    std::snprintf(g_pips.manager->name, sizeof g_pips.manager->name, "%s", name != nullptr ? name : "");
    // The icons' textures need the engine; a manager made without it has none.
    if (!LMLIB_isOpen()) return;
    for (uint16_t i = 0; i < 4; ++i) {
        // The icons take four consecutive codes, PIPS_BUTTON_ICON_FIRST + 0 to + 3, in the order
        // of the texture list.
        LMFONT_addGlyphSet(kPipsButtonIcons[i], static_cast<uint16_t>(PIPS_BUTTON_ICON_FIRST + i), &g_pips.icons[i]);
        g_pips.iconsAdded = 1;
    }
}

PIPS_MANAGER* PIPS_manager() {
    return g_pips.manager;
}

// Appends at the tail, so pips update and draw in the order they were linked. The pip must not be
// in the list already: clearing its next would cut off those behind it.
void PIPS_link(PIP* pip) {
    if (g_pips.manager == nullptr || pip == nullptr) return;
    pip->next = nullptr;
    PIP** slot = &g_pips.manager->first;
    while (*slot != nullptr) slot = &(*slot)->next;
    *slot = pip;
}

void PIPS_unlink(PIP* pip) {
    if (g_pips.manager == nullptr || pip == nullptr) return;
    // Walks the links rather than the pips, so removing the first one needs no special case. A pip
    // that is not in the list is left untouched.
    for (PIP** slot = &g_pips.manager->first; *slot != nullptr; slot = &(*slot)->next) {
        if (*slot == pip) {
            *slot = pip->next;
            pip->next = nullptr;
            return;
        }
    }
}

// A pip of the same name is returned as it is and pipFile is then not read. Opening does not make
// the pip current; that takes PIPS_setCurrent.
PIP* PIPS_open(const char* name, const char* pipFile) {
    if (g_pips.manager == nullptr) return nullptr;
    if (PIP* existing = PIPS_find(name)) return existing;
    PIP* pip = new (std::nothrow) PIP(name, pipFile);
    if (pip == nullptr) return nullptr;
    PIPS_link(pip);
    return pip;
}

// Unlike PIPS_current, makes an empty pip and sets it as current when there is none.
PIP* PIPS_get() {
    if (g_pips.manager == nullptr) return nullptr;
    if (g_pips.manager->current == nullptr) {
        PIP* pip = new (std::nothrow) PIP("PIPS", nullptr);
        if (pip == nullptr) return nullptr;
        PIPS_link(pip);
        g_pips.manager->current = pip;
    }
    return g_pips.manager->current;
}

PIP* PIPS_current() {
    return pipsTarget();
}

void PIPS_setCurrent(PIP* pip) {
    if (g_pips.manager != nullptr) g_pips.manager->current = pip;
}

PIP* PIPS_find(const char* name) {
    if (g_pips.manager == nullptr) return nullptr;
    const uint32_t id = NAMEHASH_fromString(name);
    for (PIP* pip = g_pips.manager->first; pip != nullptr; pip = pip->next) {
        if (pip->nameId == id) return pip;
    }
    return nullptr;
}

// Frees the current pip without closing its page; PIPS_closeForLevel calls PIPS_closePage first
// for that reason.
void PIPS_destroy() {
    PIP* pip = pipsTarget();
    if (pip == nullptr) return;
    PIPS_unlink(pip);
    g_pips.manager->current = nullptr;
    pipsFree(pip);
}

void PIPS_freeAll() {
    if (g_pips.manager == nullptr) return;
    // Ends because PIPS_unlink moves first on each round, even when pipsFree only queues the pip.
    while (PIP* pip = g_pips.manager->first) {
        PIPS_unlink(pip);
        pipsFree(pip);
    }
    g_pips.manager->current = nullptr;
}

void PIPS_shutdown() {
    // A box left open is answered by nobody now.
    MSGBOX_destroyAll();
    PIPS_freeAll();
    if (g_pips.iconsAdded) {
        for (LM_GlyphSet& icon : g_pips.icons) LMFONT_removeGlyphSetRecord(&icon, 0);
    }
    delete g_pips.manager;
    // Also forgets the callback, the cursor state and the icon flag, so a later PIPS_init starts
    // afresh.
    g_pips = PipsState{};
    PIPS_releaseCamera();
    PIPS_uiState = 0;
    PIPS_uiFreeze = 0;
}

// The game UI pip lives to shutdown: only another current pip is destroyed.
void PIPS_closeForLevel(PIP* gameUi) {
    if (g_pips.manager == nullptr) return;
    PIP* current = g_pips.manager->current;
    if (current != nullptr && current != gameUi) {
        PIPS_closePage();
        PIPS_destroy();
    }
    if (gameUi == nullptr) return;
    // Done by hand because PIPS_closePage reaches only the current pip, and the game UI pip need
    // not be that one.
    pipsTellScreen(gameUi->current, UI_STATE_LEAVE);
    gameUi->current = nullptr;
    gameUi->currentIndex = -1;
    pipsStackTop(gameUi) = nullptr;
}

// --- Pages ----------------------------------------------------------------------------------

void PIPS_setUiFolder(const char* pipFilePath) {
    const char* end = nullptr;
    for (const char* c = pipFilePath; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') end = c;
    }
    // Keeps what stands before the last separator of either kind: for "ui\pause.pip" the separator
    // is at index 2, so the length is 2 and the folder is "ui".
    const int length = end != nullptr ? static_cast<int>(end - pipFilePath) : 0;
    std::snprintf(g_pips.uiFolder, sizeof g_pips.uiFolder, "%.*s", length, pipFilePath);
}

const char* PIPS_uiFolder() {
    return g_pips.uiFolder;
}

int32_t PIPS_pageIndexOf(uint32_t nameId) {
    return STARTUP_findName(STARTUP_PAGE_NAMES, nameId);
}

PIP_PAGE* PIPS_findPageIn(PIP* pip, uint32_t nameId) {
    if (pip == nullptr) return nullptr;
    for (uint32_t i = 0; i < pip->pageCount; ++i) {
        if (pip->pages[i]->nameId == nameId) return pip->pages[i];
    }
    return nullptr;
}

static void pipsAppend(PIP* pip, PIP_PAGE* page) {
    // The page belongs to this function from the call on: it is either stored or released. The
    // loaders test the limit themselves beforehand, to avoid reading a layout they cannot keep.
    if (pip->pageCount >= PIP_MAX_PAGES) {
        DEBUG_printf("[UI] %s: more than %u pages in a pip\n", page->path, PIP_MAX_PAGES);
        PIPS_releasePage(page);
        return;
    }
    pip->pages[pip->pageCount++] = page;
}

// The id is the hash of the whole path as given, so later lookups need the same spelling. A page
// already loaded comes back with the screen it has, and screenId is ignored.
PIP_PAGE* PIPS_loadPage(PIP* pip, const char* path, int32_t screenId) {
    if (g_pips.manager == nullptr || pip == nullptr) return nullptr;
    const uint32_t nameId = NAMEHASH_fromString(path);
    if (PIP_PAGE* loaded = PIPS_findPageIn(pip, nameId)) return loaded;
    if (pip->pageCount >= PIP_MAX_PAGES) {
        DEBUG_printf("[UI] %s: more than %u pages in a pip\n", path, PIP_MAX_PAGES);
        return nullptr;
    }
    PIP_PAGE* page = LayPage_create(path, &pip->commands);
    if (page == nullptr) return nullptr;
    page->nameId = nameId;
    page->screenId = screenId;
    // Comes after the ids are filled in, so that a screen can read them from its page while it is
    // being made.
    FRONTEND_createScreen(screenId, page, pip);
    pipsAppend(pip, page);
    return page;
}

uint32_t PIPS_loadCallbackPage(const char* path) {
    PIP_PAGE* page = PIPS_loadPage(pipsTarget(), path, FRONTEND_SCREEN_CALLBACK);
    return page != nullptr ? page->nameId : 0;
}

void PIPS_loadSlfPage(PIP* pip, const PIP_SCREEN_RECORD& record) {
    char path[400];
    // With folder "ui" and layout "pause" the file is "ui\pause.slf", but the page id is the hash
    // of "pause" alone. The record's own nameId is the screen type and only chooses the screen.
    std::snprintf(path, sizeof path, "%s\\%s.slf", g_pips.uiFolder, record.layFile);
    const uint32_t nameId = NAMEHASH_fromString(record.layFile);
    if (PIPS_findPageIn(pip, nameId) != nullptr) return;
    if (pip->pageCount >= PIP_MAX_PAGES) {
        DEBUG_printf("[UI] %s: more than %u pages in a pip\n", path, PIP_MAX_PAGES);
        return;
    }
    PIP_PAGE* page = LayPage_create(path, &pip->commands);
    if (page == nullptr) return;
    page->nameId = nameId;
    page->screenId = FRONTEND_screenIdOf(record.nameId);
    FRONTEND_createScreen(page->screenId, page, pip);
    pipsAppend(pip, page);
}

void PIPS_releasePage(PIP_PAGE* page) {
    if (page == nullptr) return;
    // The screen goes first, while the layout objects of its page still exist.
    delete page->screen;
    page->screen = nullptr;
    LayPage_destroyAll(&page->lay);
    delete page;
}

PIP_PAGE* PIPS_findPage(uint32_t nameId) {
    return PIPS_findPageIn(pipsTarget(), nameId);
}

PIP_PAGE* PIPS_findPageByName(const char* name) {
    return PIPS_findPage(NAMEHASH_fromString(name));
}

// Null means either that nothing changed (no pip, or the page is already shown, in which case no
// leave or enter is sent) or that the page was closed by passing null.
PIP_PAGE* PIPS_setPageOf(PIP* pip, PIP_PAGE* page) {
    if (pip == nullptr || pip->current == page) return nullptr;
    // The old screen leaves while it is still the current page, and the new one enters after it
    // has become current, so both see themselves as current.
    pipsTellScreen(pip->current, UI_STATE_LEAVE);
    pip->current = page;
    pip->currentIndex = -1;
    if (page == nullptr) {
        pipsStackTop(pip) = nullptr;
        return nullptr;
    }
    pip->currentIndex = PIPS_pageIndexOf(page->nameId);
    // A slowed or stopped scale from an earlier visit does not carry over.
    page->timeScale = 1.0f;
    pipsTellScreen(page, UI_STATE_ENTER);
    pipsStackTop(pip) = page;
    return page;
}

PIP_PAGE* PIPS_setPage(PIP_PAGE* page) {
    return PIPS_setPageOf(pipsTarget(), page);
}

// An unknown name finds no page, and setting none closes the one shown. PIPS_pushToPage keeps the
// current page in that case.
PIP_PAGE* PIPS_gotoPage(uint32_t nameId) {
    return PIPS_setPage(PIPS_findPage(nameId));
}

void PIPS_stackPage(PIP* pip, PIP_PAGE* page) {
    if (pip == nullptr) return;
    // One slot is kept back for the page that will be shown after the push. If the stack had 8
    // slots, a push at depth 6 would give depth 7, whose page uses slot 7, and a push at depth 7
    // would be refused.
    if (pip->depth + 1 >= PIP_STACK_DEPTH) {
        DEBUG_printf("[UI] Page stack full: push refused\n");
        return;
    }
    pip->stack[pip->depth] = page;
    pip->depth += 1;
    UI_playEffect(GAME_soundName(GAME_SOUND_EMPTY_CLICK), 1, 1.0f);
}

void PIPS_pushCurrent(PIP* pip) {
    if (pip != nullptr) PIPS_stackPage(pip, pip->current);
}

PIP_PAGE* PIPS_pushToPage(PIP* pip, uint32_t nameId) {
    // Tested here as well because PIPS_pushCurrent reports no failure: the page would change with
    // no way back to the old one.
    if (pip == nullptr || pip->depth + 1 >= PIP_STACK_DEPTH) {
        DEBUG_printf("[UI] Page stack full: push refused\n");
        return nullptr;
    }
    // A pip without the page keeps its current one: setting none would close the pip and leave
    // the player on a page that no key leaves (the pause page's options in a pip without them).
    PIP_PAGE* page = PIPS_findPageIn(pip, nameId);
    if (page == nullptr) {
        DEBUG_printf("[UI] No page %08X in the pip: push refused\n", nameId);
        return nullptr;
    }
    // Has to precede the page change, since it saves whatever page is current.
    PIPS_pushCurrent(pip);
    return PIPS_setPageOf(pip, page);
}

// The index is a position in STARTUP_PAGE_NAMES, the same numbering PIPS_pageIndexOf gives.
PIP_PAGE* PIPS_pushPage(PIP* pip, int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(PIP_PAGE_NAME_COUNT)) return nullptr;
    // The run's call log shows the way a player takes through the pages.
    GAME_noteCall(STARTUP_PAGE_NAMES.names[index]);
    return PIPS_pushToPage(pip, STARTUP_PAGE_NAMES.ids[index]);
}

// With A in slot 0 and B shown in slot 1, slot 1 is cleared, depth falls to 0 and A is shown
// again. The depth must fall before the page is set, because PIPS_setPageOf writes the slot at
// depth.
PIP_PAGE* PIPS_popPage(PIP* pip) {
    if (pip == nullptr || pip->depth == 0) return nullptr;
    pip->stack[pip->depth] = nullptr;
    pip->depth -= 1;
    PIP_PAGE* back = pip->stack[pip->depth];
    PIPS_setPageOf(pip, back);
    UI_playEffect(GAME_soundName(GAME_SOUND_BULLETHITCERAMIC2), 1, 1.0f);
    // Not the result of PIPS_setPageOf, which is null when the page was already the current one.
    return pip->current;
}

// Leaves the stack depth alone, so pages pushed earlier can still be popped. A start page that was
// not loaded closes the current one.
PIP_PAGE* PIPS_gotoStart(PIP* pip) {
    if (pip == nullptr) return nullptr;
    return PIPS_setPageOf(pip, PIPS_findPageIn(pip, pip->startPage));
}

PIP_PAGE* PIPS_showPage(uint32_t nameId, PIPS_CLOSE_CALLBACK callback, void* argument) {
    PIP* pip = pipsTarget();
    // Works only when no page is shown; otherwise the callback already stored stays in place.
    if (pip == nullptr || pip->current != nullptr) return nullptr;
    pip->finished = 0;
    PIP_PAGE* page = PIPS_setPageOf(pip, PIPS_findPageIn(pip, nameId));
    g_pips.closeCallback = callback;
    g_pips.closeArgument = argument;
    return page;
}

// Closing a page does not itself run the callback; it waits for this call. It is cleared before it
// runs, so it runs once and may store a new one through PIPS_showPage.
void PIPS_runCloseCallback() {
    PIPS_CLOSE_CALLBACK callback = g_pips.closeCallback;
    void* argument = g_pips.closeArgument;
    g_pips.closeCallback = nullptr;
    g_pips.closeArgument = nullptr;
    if (callback != nullptr) callback(argument);
}

void PIPS_closePage() {
    PIP* pip = pipsTarget();
    if (pip == nullptr || pip->current == nullptr) return;
    PIP_PAGE* page = pip->current;
    page->lay.flags |= LAYPAGE_STOPPED | LAYPAGE_CLOSING;
    // One last update lets the objects see the closing flags set above. Three objects run as 2, 1,
    // 0; counting i down to 1 avoids an unsigned index passing below zero.
    for (uint32_t i = page->lay.count; i > 0; --i) page->lay.objects[i - 1]->update(static_cast<int>(i - 1));
    pipsTellScreen(page, UI_STATE_LEAVE);
    pip->current = nullptr;
    pip->currentIndex = -1;
    pipsStackTop(pip) = nullptr;
}

int PIPS_hasPage() {
    PIP* pip = pipsTarget();
    return pip != nullptr && pip->current != nullptr ? 1 : 0;
}

uint32_t PIPS_currentPageName() {
    PIP* pip = pipsTarget();
    return pip != nullptr && pip->current != nullptr ? pip->current->nameId : 0;
}

// Only the LAYPAGE_FROZEN bits of the argument count. The old bits are returned in the same form,
// so passing them back restores the earlier state.
uint32_t PIPS_setFlag(uint32_t on) {
    PIP* pip = pipsTarget();
    if (pip == nullptr || pip->current == nullptr) return 0;
    uint32_t& flags = pip->current->lay.flags;
    const uint32_t old = flags & LAYPAGE_FROZEN;
    flags = (flags & ~LAYPAGE_FROZEN) | (on & LAYPAGE_FROZEN);
    return old;
}

// Takes "off": non-zero makes the page fully transparent, and zero makes it opaque.
void PIPS_setPageAlpha(int off) {
    PIP* pip = pipsTarget();
    if (pip == nullptr || pip->current == nullptr) return;
    pip->current->lay.alpha = off != 0 ? 0.0f : 1.0f;
}

void PIPS_setPageTimeScale(float scale) {
    PIP* pip = pipsTarget();
    if (pip == nullptr || pip->current == nullptr) return;
    pip->current->timeScale = scale;
}

// Lasts until PIPS_update settles the cursor, which hides it again unless something asked for it.
// A page that wants the cursor calls PIPS_askForCursor every frame.
void PIPS_showCursor() {
    g_pips.cursorWanted = 1;
    if (g_pips.cursorShown != 1) CONTROLS::ShowMouseCursor(1);
    g_pips.cursorShown = 1;
}

void PIPS_askForCursor() {
    g_pips.cursorAsked = 1;
}

void PIPS_hideCursor() {
    g_pips.cursorWanted = 0;
    if (g_pips.cursorShown != 0) CONTROLS::ShowMouseCursor(0);
    g_pips.cursorShown = 0;
}

// --- Update ---------------------------------------------------------------------------------

void PIPS_updatePip(PIP* pip, float dt) {
    PIP_PAGE* page = pip->current;
    if (page == nullptr) return;
    LayPage& lay = page->lay;
    // The page's own scale applies on top of the frame time: 0.02 s at scale 0.5 moves the page on
    // by 0.01 s.
    dt *= page->timeScale;
    if ((lay.flags & LAYPAGE_FROZEN) != 0) {
        // Freezing stops the clock but not the calls: the screen and the objects below still
        // update, with no time passing.
        dt = 0.0f;
    } else {
        lay.time += dt;
    }
    if (page->screen != nullptr) page->screen->update(dt);
    // The screen may have ended its pip, or switched or closed the page.
    if (pipsEndedDuringUpdate(pip) || pip->current != page) return;
    // A page marked as closing before this point is finished off in this same frame, by the block
    // at the end.
    if ((lay.flags & LAYPAGE_CLOSING) != 0) lay.flags |= PIPPAGE_CLOSED;
    if ((lay.flags & LAYPAGE_STOPPED) == 0) {
        // The page time has been advanced above: the objects play at it, then draw.
        LayPage_update(&lay, 0.0f);
        // The flags are read again because the objects' update can set them. A page that starts
        // closing there is not drawn now and is closed on the next frame.
        if ((lay.flags & (LAYPAGE_STOPPED | LAYPAGE_CLOSING)) == 0) PIPS_drawPage(page);
    }
    if ((lay.flags & PIPPAGE_CLOSED) != 0) {
        pip->currentIndex = -1;
        // Sent before current is cleared, so the leaving screen still finds its page as the
        // current one.
        pipsTellScreen(page, UI_STATE_LEAVE);
        pip->current = nullptr;
        pipsStackTop(pip) = nullptr;
    }
}

namespace {

void pipsSettleCursor() {
    if (g_pips.cursorAsked != 0) {
        PIPS_showCursor();
    } else {
        PIPS_hideCursor();
    }
    // A request counts for one frame, so the cursor disappears by itself once no page or box
    // repeats it.
    g_pips.cursorAsked = 0;
}

}  // namespace

void PIPS_update(float dt) {
    // An open message box is modal: no screen reads input or moves on under it.
    if (MSGBOX_current() != nullptr) dt = 0.0f;
    // Message boxes and the pointer work without any pips.
    if (g_pips.manager == nullptr) {
        MSGBOX_update(dt);
        pipsSettleCursor();
        MSGBOX_drawPointer();
        return;
    }
    // From here until the matching decrement, pipsFree queues pips instead of deleting them.
    ++g_pipsUpdating;
    PIP* pip = g_pips.manager->first;
    while (pip != nullptr) {
        // Read in advance, as unlinking a finished pip clears its next and deleting it frees the
        // memory.
        PIP* next = pip->next;
        if (pipsEndedDuringUpdate(pip)) {
            // Ended by an earlier screen of this pass: it is out of the list already.
        } else if (pip->finished) {
            PIPS_unlink(pip);
            if (g_pips.manager != nullptr && g_pips.manager->current == pip) g_pips.manager->current = nullptr;
            // Between screens: nothing of it runs any more.
            delete pip;
            pip = next;
            continue;
        } else {
            const bool frozen = g_pips.manager != nullptr && pip == g_pips.manager->current && PIPS_uiFreeze != 0;
            PIPS_updatePip(pip, frozen ? 0.0f : dt);
        }
        // An ended pip's links may be stale: the pass stops there and goes on next frame.
        pip = pipsEndedDuringUpdate(pip) ? nullptr : next;
    }
    --g_pipsUpdating;
    // Only the outermost pass deletes, since an outer one could still be inside a screen of a
    // queued pip.
    if (g_pipsUpdating == 0) {
        for (PIP* ended : g_pipsEndedDuringUpdate) delete ended;
        g_pipsEndedDuringUpdate.clear();
    }
    // Drawn after the pages; a box opened by a screen just now starts with this frame's time.
    MSGBOX_update(dt);
    // Has to follow both the pages and the box, because either may have asked for the cursor in
    // this frame.
    pipsSettleCursor();
    MSGBOX_drawPointer();
}

// Draws in array order, so later objects lie over earlier ones. Hidden objects are skipped here
// but still updated.
void PIPS_drawPage(PIP_PAGE* page) {
    for (uint32_t i = 0; i < page->lay.count; ++i) {
        LayObject* object = page->lay.objects[i];
        if ((object->flags & LAY_HIDDEN) == 0) object->draw(page->drawWords[0], page->drawWords[1]);
    }
}
