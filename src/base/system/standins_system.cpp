/*
 * Gives the extern detail level its storage, starting at the highest setting.
 */
#include "base/system/standins_system.h"

int32_t SYS_detailLevel = 2;
