// Pips: sets of UI pages read from one pip file, each page a layout of LAY objects with an
// optional screen object behind it. A pip shows at most one current page and keeps a stack of
// the pages it came from; the manager keeps every pip in a list and one of them current, and
// the page operations below act on that current pip.
//
// Main thread only.
#pragma once

#include "game/ui/lay_object.h"
#include "game/ui/page_commands.h"

#include <cstdint>

class FrontendScreen;
struct LM_Camera;

constexpr uint32_t PIP_MAX_PAGES = 64;
constexpr uint32_t PIP_STACK_DEPTH = 16;
constexpr uint32_t PIP_MAX_SCREENS = 64;
constexpr uint32_t PIP_MAX_WIDGETS = 32;
constexpr uint32_t PIP_NAME_CHARS = 64;  // names and paths: 63 characters and the terminator
constexpr uint32_t PIP_PAGE_NAME_COUNT = 14;

// Page flags beyond those the LAY objects set (lay_object.h).
constexpr uint32_t PIPPAGE_CLOSED = 64;

// UI states a screen reads when told that its page changed.
constexpr int32_t UI_STATE_ENTER = 16;
constexpr int32_t UI_STATE_LEAVE = 17;

// The button icons added to the fonts as glyph codes.
constexpr uint32_t PIPS_BUTTON_ICON_FIRST = 0xE000;

// The UI camera's projection: the 640x480 UI space seen with a quarter-turn field of view.
constexpr float PIPS_CAMERA_FIELD_OF_VIEW = 0.785398f;
constexpr float PIPS_CAMERA_NEAR = 1.0f;  // the engine's default camera's
constexpr float PIPS_CAMERA_FAR = 5000.0f;

// A slider of a pip file's screen record.
struct PIP_WIDGET {
    uint32_t nameId;
    uint16_t widgetClass;  // 1: menu
    uint16_t type;         // 6: slider
    uint32_t names[2];
    float one;
    float values[3];
};

struct PIP_SCREEN_RECORD {
    uint32_t nameId;
    char layFile[PIP_NAME_CHARS];
    uint32_t widgetCount;
    PIP_WIDGET* widgets[PIP_MAX_WIDGETS];
};

struct PIP_PAGE {
    LayPage lay;  // objects, time, flags (LAYPAGE_* and PIPPAGE_CLOSED), alpha
    uint32_t nameId;
    int32_t screenId;
    uint32_t drawWords[2];
    uint32_t style;
    float timeScale;  // multiplies the page's dt; back to 1 whenever the page becomes current
    FrontendScreen* screen;
    char path[PIP_NAME_CHARS];
};

using PIPS_CLOSE_CALLBACK = void (*)(void* argument);

struct PIP {
    uint32_t word;
    uint32_t finished;
    uint32_t pageCount;
    PIP_PAGE* pages[PIP_MAX_PAGES];
    PIP* next;
    uint32_t depth;
    PIP_PAGE* stack[PIP_STACK_DEPTH];
    PIP_PAGE* current;
    int32_t currentIndex;
    uint32_t nameId;
    uint32_t screenCount;
    uint32_t startPage;
    PIP_SCREEN_RECORD screens[PIP_MAX_SCREENS];
    // The keyframe command lists of this pip's pages live and die with it.
    PAGE_COMMANDS commands;

    // Reads the pip file (none: no pages) and loads a page for every screen record.
    PIP(const char* name, const char* pipFile);
    ~PIP();
    PIP(const PIP&) = delete;
    PIP& operator=(const PIP&) = delete;
};

struct PIPS_MANAGER {
    char name[256];
    PIP* first;
    PIP* current;
};

// The UI state word screens read in their enter operation.
extern int32_t PIPS_uiState;
// The game's UI freeze word: the current pip's pages then update with dt 0.
extern int32_t PIPS_uiFreeze;

// Makes the UI camera and the manager once.
void PIPS_init(const char* name);
// The UI camera: made by the first PIPS_init while the engine is open, detached and given back
// to the engine's camera list by PIPS_releaseCamera (a second release does nothing).
void PIPS_createCamera();
void PIPS_releaseCamera();
LM_Camera* PIPS_camera();
PIPS_MANAGER* PIPS_manager();
PIP* PIPS_open(const char* name, const char* pipFile);
void PIPS_link(PIP* pip);
void PIPS_unlink(PIP* pip);
PIP* PIPS_get();
PIP* PIPS_current();
void PIPS_setCurrent(PIP* pip);
PIP* PIPS_find(const char* name);
void PIPS_destroy();
void PIPS_freeAll();
// The manager, the button icons, any message box and the UI camera go too (shutdown; tests).
void PIPS_shutdown();
void PIPS_closeForLevel(PIP* gameUi);
void PIPS_update(float dt);
void PIPS_updatePip(PIP* pip, float dt);

PIP_PAGE* PIPS_loadPage(PIP* pip, const char* path, int32_t screenId);
uint32_t PIPS_loadCallbackPage(const char* path);
void PIPS_loadSlfPage(PIP* pip, const PIP_SCREEN_RECORD& record);
void PIPS_releasePage(PIP_PAGE* page);
PIP_PAGE* PIPS_findPage(uint32_t nameId);
PIP_PAGE* PIPS_findPageByName(const char* name);
PIP_PAGE* PIPS_findPageIn(PIP* pip, uint32_t nameId);
PIP_PAGE* PIPS_setPage(PIP_PAGE* page);
PIP_PAGE* PIPS_setPageOf(PIP* pip, PIP_PAGE* page);
PIP_PAGE* PIPS_gotoPage(uint32_t nameId);
void PIPS_stackPage(PIP* pip, PIP_PAGE* page);
void PIPS_pushCurrent(PIP* pip);
PIP_PAGE* PIPS_pushPage(PIP* pip, int32_t index);
PIP_PAGE* PIPS_pushToPage(PIP* pip, uint32_t nameId);
PIP_PAGE* PIPS_popPage(PIP* pip);
PIP_PAGE* PIPS_gotoStart(PIP* pip);
PIP_PAGE* PIPS_showPage(uint32_t nameId, PIPS_CLOSE_CALLBACK callback, void* argument);
// Runs the stored close callback once (the callback page's leaving).
void PIPS_runCloseCallback();
void PIPS_closePage();
int PIPS_hasPage();
uint32_t PIPS_currentPageName();
uint32_t PIPS_setFlag(uint32_t on);
void PIPS_setPageAlpha(int off);
void PIPS_setPageTimeScale(float scale);
// A page that takes the mouse asks for the pointer in each frame it runs; at the end of the
// pips' update the pointer is shown when one did and hidden when none did.
void PIPS_askForCursor();
void PIPS_showCursor();
void PIPS_hideCursor();
// The index of a name id among the fourteen page names, or -1.
int32_t PIPS_pageIndexOf(uint32_t nameId);
// The current UI folder: texture folders starting with "\" and page files lie under it.
const char* PIPS_uiFolder();
void PIPS_setUiFolder(const char* pipFilePath);
// Queues the page's visible objects in the UI context (the pip update does it each frame).
void PIPS_drawPage(PIP_PAGE* page);
