#include "game/core/ui_hooks.h"

namespace {

UI_HOOKS g_uiHooks = {
    [](const char*) { return 0u; }, [] { return 0u; }, [] { return 0; }, [](const char*) {}, [] {},
};

}  // namespace

UI_HOOKS& UI_hooks() {
    return g_uiHooks;
}
