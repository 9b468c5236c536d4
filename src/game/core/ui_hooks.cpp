/*
 * Keeps the one UI hook record, whose defaults do nothing, so callers need no null test before
 * registration.
 */
#include "game/core/ui_hooks.h"

namespace {

UI_HOOKS g_uiHooks = {
    [](const char*) { return 0u; },
    [] { return 0u; },
    [] { return 0; },
    [](const char*) {},
    [] {},
    [] { return 0; },
    [](uint32_t) { return 0u; },
    [](uint32_t, float, float) { return false; },
    [] {},
};

}  // namespace

UI_HOOKS& UI_hooks() {
    return g_uiHooks;
}
