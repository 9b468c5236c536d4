// STAND-IN for what the player's blows, mounted gun and WUMO interaction show of modules that are
// not built yet: it notes its call through PLAYER_noteStep and goes when its module lands.
//   STANDIN_wumoView -> the "WUMO" camera and UI page, and the current camera's mounted and
//                       player modes (no named game camera or WUMO page exists yet)
#pragma once

void STANDIN_wumoView(const char* what);
