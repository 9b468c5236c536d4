// A pip whose current page the car tests can look at: made on construction, gone with the
// object so that no test leaves a page of its stack frame behind.
#pragma once

#include "game/ui/pips.h"

struct ShownPipPage {
    PIP_PAGE page{};

    explicit ShownPipPage(uint32_t flags = 0) {
        PIPS_init("CARTEST");
        page.lay.flags = flags;
        PIPS_get()->current = &page;
    }
    ~ShownPipPage() {
        if (PIPS_manager() != nullptr && PIPS_manager()->current != nullptr) PIPS_manager()->current->current = nullptr;
        PIPS_shutdown();
    }
    ShownPipPage(const ShownPipPage&) = delete;
    ShownPipPage& operator=(const ShownPipPage&) = delete;
};
