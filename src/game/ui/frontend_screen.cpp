#include "game/ui/frontend_screen.h"

#include "game/controls/controls.h"
#include "game/ui/page_vocab.h"
#include "game/ui/pips.h"

#include <new>

FrontendScreen::FrontendScreen(PIP_PAGE* ownerPage, PIP* ownerPip) : page(ownerPage), pip(ownerPip) {}

FrontendScreen::~FrontendScreen() {
    page = nullptr;
    pip = nullptr;
}

void FrontendScreen::enter() {
    if (PIPS_uiState == UI_STATE_ENTER && page != nullptr) LayPage_restart(&page->lay);
}

LayObject* FrontendScreen::findObject(uint32_t nameId) const {
    return page != nullptr ? LayPage_findObject(&page->lay, nameId) : nullptr;
}

void CloseScreen::update(float dt) {
    if (dt == 0.0f || pip == nullptr) return;
    if (CONTROLS::IsActionActive(UI_ACTION_CLOSE, CONTROLS_QUERY_PRESSED) != 0.0f) {
        if (PIP_PAGE* current = pip->current) {
            PIPS_uiState = UI_STATE_LEAVE;
            if (current->screen != nullptr) current->screen->enter();
        }
        pip->current = nullptr;
        pip->currentIndex = -1;
        pip->stack[pip->depth < PIP_STACK_DEPTH ? pip->depth : PIP_STACK_DEPTH - 1] = nullptr;
        pip->finished = 1;
    } else if (CONTROLS::IsActionActive(UI_ACTION_BACK, CONTROLS_QUERY_PRESSED) != 0.0f) {
        PIPS_popPage(pip);
    }
}

void CallbackScreen::enter() {
    if (PIPS_uiState == UI_STATE_LEAVE) {
        PIPS_runCloseCallback();
        return;
    }
    FrontendScreen::enter();
}

void CallbackScreen::update(float) {}

int32_t FRONTEND_screenIdOf(uint32_t typeNameId) {
    for (int32_t i = 0; i < FRONTEND_SCREEN_COUNT; ++i) {
        if (FRONTEND_SCREEN_TYPE_IDS[i] == typeNameId) return i;
    }
    return FRONTEND_SCREEN_NONE;
}

FrontendScreen* FRONTEND_createScreen(int32_t screenId, PIP_PAGE* page, PIP* pip) {
    page->screen = nullptr;
    FrontendScreen* screen = nullptr;
    switch (screenId) {
        case FRONTEND_SCREEN_CLOSE: screen = new (std::nothrow) CloseScreen(page, pip); break;
        case FRONTEND_SCREEN_CALLBACK: screen = new (std::nothrow) CallbackScreen(page, pip); break;
        // The other screens' classes are not built yet: their pages show and animate alone.
        default: break;
    }
    page->screen = screen;
    return screen;
}
