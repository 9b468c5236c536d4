/*
 * Hands every caller the same static system, so a changed tick persists.
 */
#include "anim/standins_anim.h"

ANM_SYSTEM* ANM_initSystem() {
    static ANM_SYSTEM system{1.0f / 30.0f};
    return &system;
}
